#pragma once
// The six particle settings as dialog fields, shared by the dialogs that edit them: the
// threshold method pop-up, the fixed threshold, the small-cluster difference and area limit,
// the smallest particle and the largest particle number.

#include "sequence/measure/SeqImageParticles.h"

class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QSpinBox;
class QWidget;

struct SeqParticleSettingsFields {
    QComboBox* method = nullptr;
    QDoubleSpinBox* thresFixval = nullptr;
    QDoubleSpinBox* clusterDiff = nullptr;
    QSpinBox* clusterAreaLimit = nullptr;
    QSpinBox* minPix = nullptr;
    QSpinBox* nLimit = nullptr;
    // The row labels: threshold, fixed threshold, cluster difference, cluster area limit,
    // smallest particle, particle number.
    QLabel* labels[6] = {};

    // Adds one row per setting to `form`, showing `s`.
    void build(QWidget* parent, QFormLayout* form, const SeqParticleSettings& s);
    // The settings as shown.
    SeqParticleSettings settings() const;
};

// Writes the six settings into their preferences.
void storeParticleSettingsPrefs(const SeqParticleSettings& s);
