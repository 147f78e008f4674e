#include "sequence/measure/view/SeqParticleSettingsFields.h"

#include "core/pref.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>

#include <algorithm>

void SeqParticleSettingsFields::build(QWidget* parent, QFormLayout* form, const SeqParticleSettings& s)
{
    const auto row = [&](int i, const char* text, QWidget* field) {
        labels[i] = new QLabel(QString::fromLatin1(text), parent);
        form->addRow(labels[i], field);
    };
    method = new QComboBox(parent);
    for (int m = 0; m <= 5; ++m)
        method->addItem(particleMethodLabel(m, s.thresFixval, s.clusterDiff, s.clusterAreaLimit), m);
    method->setCurrentIndex(std::clamp(s.method, 0, 5));
    row(0, "threshold", method);
    thresFixval = new QDoubleSpinBox(parent);
    thresFixval->setRange(-1e9, 1e9);
    thresFixval->setDecimals(2);
    thresFixval->setValue(s.thresFixval);
    row(1, "fixed threshold", thresFixval);
    clusterDiff = new QDoubleSpinBox(parent);
    clusterDiff->setRange(0, 1e9);
    clusterDiff->setDecimals(3);
    clusterDiff->setValue(s.clusterDiff);
    row(2, "cluster difference", clusterDiff);
    const auto intField = [&](int i, const char* text, int value) {
        auto* f = new QSpinBox(parent);
        f->setRange(0, 100000000);
        f->setValue(value);
        row(i, text, f);
        return f;
    };
    clusterAreaLimit = intField(3, "cluster area limit", s.clusterAreaLimit);
    minPix = intField(4, "minimum number of pixels", s.minPix);
    nLimit = intField(5, "maximum particle number", s.nLimit);
}

SeqParticleSettings SeqParticleSettingsFields::settings() const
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

void storeParticleSettingsPrefs(const SeqParticleSettings& s)
{
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(s.method);
    Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(s.thresFixval);
    Pref(QStringLiteral("SeqImageParticleAnalysis_clusterDiff")).setValue(float(s.clusterDiff));
    Pref(QStringLiteral("SeqImageParticleAnalysis_clusterAreaLimit")).setValue(s.clusterAreaLimit);
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(s.minPix);
    Pref(QStringLiteral("SeqImageParticleAnalysis_particleNlimit")).setValue(s.nLimit);
}
