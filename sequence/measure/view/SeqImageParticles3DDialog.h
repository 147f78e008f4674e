#pragma once
// "Particle analysis 3D...": the settings dialog, then the count, its Log table and the size
// histogram image.

#include "core/qvStatus.h"

#include <QDialog>

class QLineEdit;
class QSpinBox;
class SeqImage;
struct Particles3DSettings;

class SeqImageParticles3DDialog : public QDialog {
public:
    explicit SeqImageParticles3DDialog(const Particles3DSettings& s, QWidget* parent = nullptr);
    // Fields by tag: 5 low and 7 high threshold (text fields showing two decimals that take a
    // number with as many as typed); 9 steps, 11 least particle voxels, 13 bin width, 15
    // histogram top.
    QLineEdit* threshold(int tag) const { return tag == 5 ? low_ : tag == 7 ? high_ : nullptr; }
    QSpinBox* number(int tag) const;
    // The fields as settings, with the limits OK keeps.
    Particles3DSettings settings() const;

private:
    QLineEdit *low_ = nullptr, *high_ = nullptr;
    double lowOpened_ = 0, highOpened_ = 0;
    QSpinBox *steps_ = nullptr, *least_ = nullptr, *width_ = nullptr, *top_ = nullptr;
};

// The command: 270 for a sparse image, 266 "No ROI is specified." (shown), 257 on Cancel; else
// the table to the Log and the histogram image opened ("histogram of 3D particle analysis"),
// the status of making it.
statusT runSeqImageParticles3DCommand(SeqImage* seq, QWidget* parent);
