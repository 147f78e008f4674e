#pragma once
// The settings dialog of the 3-D view's surface analysis: the threshold of each channel, the
// standard-deviation masks, the tables and images the run writes, the particle limits, the
// plane fit and the drawing of the particle table in the view. OK writes them into the view
// and the program-wide analysis settings; Cancel leaves both as they were.

#include <QDialog>

#include <vector>

class BioImageOpenGL;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QSpinBox;

class StackSurfaceDialog : public QDialog {
    Q_OBJECT
public:
    // Shows the view's current settings.
    StackSurfaceDialog(BioImageOpenGL* gl, QWidget* parent);

    // The controls, for the window's tests.
    std::vector<QDoubleSpinBox*> thresholdBoxes;
    QComboBox* sdMode = nullptr;          // none, along the time axis, in each frame
    QDoubleSpinBox* sdFactor = nullptr;
    QCheckBox* timeWindow = nullptr;
    QSpinBox* windowFrames = nullptr;
    QCheckBox* particleTable = nullptr;
    QCheckBox* simpleTable = nullptr;
    QCheckBox* drawParticleTable = nullptr;
    QCheckBox* showRaw = nullptr;
    QCheckBox* showResult = nullptr;
    QCheckBox* showSdStack = nullptr;
    QSpinBox* minParticleSize = nullptr;
    QCheckBox* limitParticles = nullptr;
    QSpinBox* maxParticles = nullptr;
    QCheckBox* fitPlane = nullptr;

    // Writes the controls into the view and the shared analysis settings (OK does this).
    void store();

private:
    void updateEnabled();
    BioImageOpenGL* gl_;
    QFormLayout* form_ = nullptr;
};
