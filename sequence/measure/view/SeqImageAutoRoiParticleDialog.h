#pragma once
// "automatic ROI set by particle analysis": the six particle settings (method, fixed threshold,
// cluster difference and area limit, smallest particle, particle limit), which the dialog edits
// in the preferences on OK; then the image's ROIs are replaced by the particles' outlines.

#include "sequence/measure/view/SeqParticleSettingsFields.h"

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

class SeqImageAutoRoiParticleDialog : public QDialog {
public:
    explicit SeqImageAutoRoiParticleDialog(QWidget* parent = nullptr);
    QComboBox* method = nullptr;
    QDoubleSpinBox* thresFixval = nullptr;
    QDoubleSpinBox* clusterDiff = nullptr;
    QSpinBox* clusterAreaLimit = nullptr;
    QSpinBox* minPix = nullptr;
    QSpinBox* nLimit = nullptr;
    // The settings as shown.
    SeqParticleSettings settings() const;
    // OK: the settings go into the preferences.
    void accept() override;

private:
    SeqParticleSettingsFields fields_;
};

// The dialog, then the automatic ROIs on the current frame: 0, 257 after Cancel (ROIs untouched),
// 270 when OpenCV is not installed (no dialog), or the counting's status.
statusT runSeqImageAutoRoiParticleDialog(SeqImageOnDisk* seq, QWidget* parent);
