#pragma once
// The ROI dialogs of a sequence image window: the ROI table editor, the ROI tracking settings and
// the ROI part of the image's context menu. The models (SeqImageRoiTable, seqImageTrackRois,
// roiContextItems) do the work; these only show them.

#include "sequence/core/SeqImageRoiContextMenu.h"
#include "sequence/core/SeqImageRoiTable.h"
#include "sequence/core/SeqImageTrackRois.h"
#include "core/rgbColor.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QItemSelection;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableWidget;

class QBoxLayout;
class QDialog;

// The Cancel and OK buttons of the ROI dialogs, right-aligned at the end of `layout`; OK is the
// default button and accepts, Cancel rejects. Answers OK.
QPushButton* addRoiDialogButtons(QDialog* dialog, QBoxLayout* layout);

// The system colour picker: the colour chosen, or false on Cancel. Tests install their own.
using RoiColourPicker = std::function<bool(const RGBColor& current, RGBColor* chosen)>;
RoiColourPicker& roiColourPicker();

class RoiTableDialog : public QDialog {
public:
    RoiTableDialog(SeqImage* seq, QWidget* parent = nullptr);
    ~RoiTableDialog() override;

    SeqImageRoiTable& model() { return *model_; }
    QTableWidget* table() const { return table_; }
    // Items by their numbers: 4 add, 5 remove, 101 OK, 102 Cancel, 110 copy, 111 paste.
    QPushButton* item(int number) const;
    // A double click on a cell: the colour column opens the picker, the others edit.
    void cellDoubleClicked(int row, int column);
    // Refills the table and selects the active ROI.
    void reload();
    // Called after the dialog closed: the model's finish (recompute, active ROI, notify).
    void finish();
    // The redraw of the image the edits ask for.
    std::function<void()> redrawImage;

private:
    void done(int r) override;
    // The row the active ROI follows after a selection change that selected `added`; -1 for none.
    int rowSelectedLast(const QItemSelection& added) const;
    SeqImage* seq_;
    std::unique_ptr<SeqImageRoiTable> model_;
    QTableWidget* table_ = nullptr;
    bool filling_ = false;
};

// Runs the ROI table editor modally beside the image; 0.
int runRoiTableDialog(SeqImage* seq, QWidget* parent, const std::function<void()>& redrawImage);

class TrackRoisDialog : public QDialog {
public:
    // Shows the stored settings; channel boxes beyond the image's channels are dimmed. With a
    // parent it opens left of the parent's window.
    TrackRoisDialog(const TrackRoisSettings& s, int64_t channelCount, QWidget* parent = nullptr);
    TrackRoisSettings settings() const;
    QCheckBox* fromFirst = nullptr;
    QCheckBox* channel[4] = {nullptr, nullptr, nullptr, nullptr};
    QSpinBox* searchWidth = nullptr;  // tag 100
    QComboBox* method = nullptr;
};

// The tracking command: the dialog (its answer, or `answer` when given, e.g. in tests), then the
// tracking from frame 0 or the current frame. 0, or 257 when cancelled.
int trackRoisCommand(SeqImage* seq, QWidget* parent, const std::function<void(int64_t)>& showFrame,
                     const std::function<int(TrackRoisDialog&)>& answer = {});

// The ROI ID dialog ("DialogSeqImageRoiID"): the text size of the ROI numbers in control 5.
// `answer` (tests) stands for the modal run: it gets the dialog and answers OK or Cancel. False
// on Cancel; otherwise the typed size (the caller keeps it within its limits).
bool runRoiIdDialog(int32_t current, int32_t* typed, QWidget* parent,
                    const std::function<int(QDialog&)>& answer = {});
// The click-placement dialog ("DialogClickPlaceRoi"): width in control 5, height in 7. False on
// Cancel; otherwise the typed size.
bool runClickPlaceDialog(vec2<int> current, vec2<int>* typed, QWidget* parent,
                         const std::function<int(QDialog&)>& answer = {});

// Adds the ROI items for the editor's last hit test to the menu; their actions run
// roiContextAction. Answers whether any item was added.
bool addRoiContextItems(QMenu* menu, SeqImage* seq, const SeqImageRoiEditor& hit, const RoiContextHost& host);
