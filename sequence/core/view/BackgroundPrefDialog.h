#pragma once
// "Average, Bleach, Autofluorescence...": the background and crosstalk settings of a sequence
// image as a dialog over SeqBackgroundPrefDialog. Radio buttons 4, 5, 6, 8 choose the mode at
// once; fields 10, 9, 17 (fixed values) and 16, 20, 21, 22 (thresholds) take effect as typed, a
// threshold field previews the mask while its slider is held; boxes 3, 13, 15 are taken on OK,
// and so are the crosstalk correction's switch and coefficients.

#include "sequence/core/SeqImageBackgroundPref.h"

#include <QDialog>
#include <QList>

#include <array>
#include <map>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QDoubleSpinBox;
class QRadioButton;
class QSlider;

class BackgroundPrefDialog : public QDialog {
public:
    explicit BackgroundPrefDialog(SeqImage* seq, QWidget* parent = nullptr);
    ~BackgroundPrefDialog() override;

    // The control with a tag (radio buttons, fields, boxes), or null.
    QWidget* control(int tag) const;
    QRadioButton* radio(int tag) const;
    QDoubleSpinBox* field(int tag) const;
    QCheckBox* box(int tag) const;
    // The threshold sliders by field tag: pressing one previews, releasing restores.
    QSlider* slider(int tag) const;
    // The crosstalk correction's switch and its nine coefficients (0 to 5).
    static constexpr int kCrosstalkFields = 9;
    QCheckBox* crosstalkBox() const { return crosstalkBox_; }
    QDoubleSpinBox* crosstalkField(int i) const { return crosstalkFields_[size_t(i)]; }
    // 0 after OK, 257 after Cancel or closing.
    statusT status() const { return status_; }

private:
    void done(int r) override;
    std::unique_ptr<SeqBackgroundPrefDialog> model_;
    std::map<int, QWidget*> controls_;
    std::map<int, QSlider*> sliders_;
    QCheckBox* crosstalkBox_ = nullptr;
    std::array<QDoubleSpinBox*, kCrosstalkFields> crosstalkFields_{};
    statusT status_ = kErrCancel;
};

// Runs the dialog modally; 0 after OK, 257 after Cancel.
statusT runBackgroundPrefDialog(SeqImage* seq, QWidget* parent);
// The same, with the windows that keep taking input while it is up (the image window and the
// side panel); they cannot be closed under it and no menu command runs meanwhile.
statusT runBackgroundPrefDialog(SeqImage* seq, QWidget* parent, const QList<QWidget*>& liveWindows);
