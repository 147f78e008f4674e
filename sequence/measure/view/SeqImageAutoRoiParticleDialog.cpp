#include "sequence/measure/view/SeqImageAutoRoiParticleDialog.h"

#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QDialogButtonBox>
#include <QFormLayout>

SeqImageAutoRoiParticleDialog::SeqImageAutoRoiParticleDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SeqImageAutoROIParticleAnalysis"));
    setWindowTitle(QStringLiteral("automatic ROI set by particle analysis"));
    auto* form = new QFormLayout(this);
    fields_.build(this, form, SeqParticleSettings::fromPrefs());
    method = fields_.method;
    thresFixval = fields_.thresFixval;
    clusterDiff = fields_.clusterDiff;
    clusterAreaLimit = fields_.clusterAreaLimit;
    minPix = fields_.minPix;
    nLimit = fields_.nLimit;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

SeqParticleSettings SeqImageAutoRoiParticleDialog::settings() const
{
    return fields_.settings();
}

void SeqImageAutoRoiParticleDialog::accept()
{
    storeParticleSettingsPrefs(settings());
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
