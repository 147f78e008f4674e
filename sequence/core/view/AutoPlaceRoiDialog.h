#pragma once
// "automatic ROI set by watershed...": ROI size (fields 5, 7), threshold (9), minimum pixel count
// (11), channel (pop-up 12), SD factor (13) with the threshold taken from the plane's statistics
// (button 14), and the number of ROIs placed (15). Every change places the ROIs again on the
// image; OK keeps them, Cancel puts back the ROIs from before.

#include "sequence/core/SeqImageAutoPlace.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

class AutoPlaceRoiDialog : public QDialog {
public:
    explicit AutoPlaceRoiDialog(SeqImage* seq, QWidget* parent = nullptr);
    ~AutoPlaceRoiDialog() override;

    QSpinBox* width = nullptr;         // 5
    QSpinBox* height = nullptr;        // 7
    QDoubleSpinBox* threshold = nullptr;  // 9
    QSpinBox* minPixels = nullptr;     // 11
    QComboBox* channel = nullptr;      // 12
    QDoubleSpinBox* sdFactor = nullptr;   // 13
    QPushButton* fromStatistics = nullptr;  // 14
    QLabel* placed = nullptr;          // 15
    // Places the ROIs with the fields' values.
    void place();
    // Puts the dialog right of `window` (2 points off its edge, their tops even), kept on the
    // screen, so that the image the ROIs appear on stays in view; the placement of first shows
    // leaves it there. The constructor does it for the window of its parent.
    void placeBeside(const QWidget* window);

private:
    void done(int r) override;
    std::unique_ptr<SeqAutoPlaceRoiWatershed> model_;
    bool filling_ = false;
};
