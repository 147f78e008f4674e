#include "SeqImageAutoRoiParticleDialog.h"

#include "ImageOptionMenu.h"
#include "SeqImageOnDisk.h"
#include "pref.h"

#include <QComboBox>

#include <algorithm>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>

SeqImageAutoRoiParticleDialog::SeqImageAutoRoiParticleDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SeqImageAutoROIParticleAnalysis"));
    setWindowTitle(QStringLiteral("automatic ROI set by particle analysis"));
    const SeqParticleSettings s = SeqParticleSettings::fromPrefs();
    auto* form = new QFormLayout(this);
    method = new QComboBox(this);
    for (int m = 0; m <= 5; ++m)
        method->addItem(particleMethodLabel(m, s.thresFixval, s.clusterDiff, s.clusterAreaLimit), m);
    method->setCurrentIndex(std::clamp(s.method, 0, 5));
    form->addRow(QStringLiteral("threshold"), method);
    thresFixval = new QDoubleSpinBox(this);
    thresFixval->setRange(-1e9, 1e9);
    thresFixval->setDecimals(2);
    thresFixval->setValue(s.thresFixval);
    form->addRow(QStringLiteral("fixed threshold"), thresFixval);
    clusterDiff = new QDoubleSpinBox(this);
    clusterDiff->setRange(0, 1e9);
    clusterDiff->setDecimals(3);
    clusterDiff->setValue(s.clusterDiff);
    form->addRow(QStringLiteral("cluster difference"), clusterDiff);
    const auto intField = [this, form](const char* label, int value, int lo) {
        auto* f = new QSpinBox(this);
        f->setRange(lo, 100000000);
        f->setValue(value);
        form->addRow(QString::fromLatin1(label), f);
        return f;
    };
    clusterAreaLimit = intField("cluster area limit", s.clusterAreaLimit, 0);
    minPix = intField("minimum number of pixels", s.minPix, 0);
    nLimit = intField("maximum particle number", s.nLimit, 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

SeqParticleSettings SeqImageAutoRoiParticleDialog::settings() const
{
    SeqParticleSettings s;
    s.method = method->currentData().toInt();
    s.thresFixval = float(thresFixval->value());
    s.clusterDiff = clusterDiff->value();
    s.clusterAreaLimit = clusterAreaLimit->value();
    s.minPix = minPix->value();
    s.nLimit = nLimit->value();
    return s;
}

void SeqImageAutoRoiParticleDialog::accept()
{
    const SeqParticleSettings s = settings();
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(s.method);
    Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(s.thresFixval);
    Pref(QStringLiteral("SeqImageParticleAnalysis_clusterDiff")).setValue(float(s.clusterDiff));
    Pref(QStringLiteral("SeqImageParticleAnalysis_clusterAreaLimit")).setValue(s.clusterAreaLimit);
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(s.minPix);
    Pref(QStringLiteral("SeqImageParticleAnalysis_particleNlimit")).setValue(s.nLimit);
    QDialog::accept();
}

statusT runSeqImageAutoRoiParticleDialog(SeqImageOnDisk* seq, QWidget* parent)
{
    if (!openCvAvailable())
        return kErrNotSupported;
    if (!seq)
        return 0;
    SeqImageAutoRoiParticleDialog d(parent);
    if (d.exec() != QDialog::Accepted)
        return kErrCancel;
    return seqImageAutoRoisByParticles(seq, SeqParticleSettings::fromPrefs());
}
