#pragma once
// The ROI table editor's model: every ROI of a sequence image as a row (colour, number, left,
// top, right, bottom, width, height of its integer rectangle at the current frame), typed values,
// adding and removing ROIs, the ROI list as text, and Cancel, which puts back the ROIs as they
// were when the editor opened. Edits act on the live ROI list at once.

#include "sequence/core/SeqImage.h"
#include "core/qvStatus.h"
#include "core/rgbColor.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The colour drawn for ROI `index`: its entry, or red (61440, 0, 0) beyond the list.
RGBColor seqImageRoiColor(const SeqImage* seq, int64_t index);
// Stores the colour of ROI `index`, filling a gap in the list with grey (24576, 24576, 24576).
void seqImageSetRoiColor(SeqImage* seq, int64_t index, const RGBColor& c);

class SeqImageRoiTable {
public:
    // Column identifiers.
    enum Column : int32_t {
        kColour = 1000,
        kNumber = 1001,
        kLeft = 1002,
        kTop = 1003,
        kRight = 1004,
        kBottom = 1005,
        kWidth = 1006,
        kHeight = 1007,
    };

    // Takes the backup of the ROIs for Cancel and notes the active ROI.
    explicit SeqImageRoiTable(SeqImage* seq);

    // What the editor tells: redraw the image; post a command with the image to every window.
    std::function<void()> redrawImage;
    std::function<void(int64_t code)> postToWindows;

    int64_t rowCount() const;
    // The cell's text ("%d"); empty for the colour column and unknown columns.
    QString text(int32_t column, int64_t row) const;
    // A typed value: moves the edge or sets the size, then a rectangle ROI (one shape from
    // frame 0) replaces the row's ROI. False when nothing changed (unknown column or row).
    bool setValue(int32_t column, int64_t row, int32_t v);

    // Item 4: a 40 x 40 rectangle at (10, 10) at the end; it becomes the active ROI.
    statusT addRoi();
    // Item 5: the rows given, removed from the highest down.
    void removeRows(std::vector<int64_t> rows);
    // The selection changed: the active ROI is the row (clamped), -1 for none.
    void selectRow(int64_t row);
    // Item 101: keeps the edits and notes the active ROI.
    void accept();
    // Item 102: the ROIs as they were at the opening.
    void cancel();
    // After the dialog closed: recomputes, restores the noted active ROI and tells the windows.
    void finish();

    // Item 110: the text of the ROI list. Item 111: replaces the ROIs by those of the text
    // (format 1 or 2); 0, or 266 with its message and the ROIs unchanged.
    QString copyText() const;
    statusT pasteText(const QString& text, int format, bool perFrame);

    int32_t notedActive() const { return noted_; }

private:
    int32_t activeInList() const;
    SeqImage* seq_;
    refsT<Roi> backup_{0, 100};
    int32_t noted_ = -1;
};
