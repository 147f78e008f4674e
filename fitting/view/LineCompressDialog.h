#pragma once
// "Line Compress..." ("DialogCreateLineCompressImage"): the settings of the line compression of
// a sequence, edited for the run. Controls by tag: 5 area (1 whole frame, 2 active ROI only),
// 7 direction (1 vertical, 2 horizontal), 12 algorithm (1 highest, 2 lowest, 3 average), 15
// ignore pixels under the display range (with its note 100, only for average), 21 ignore masked
// pixels, 16 ratio to Fbase, 18 follow a moving ROI with its number 19 (from 1) and note 20,
// 22 N of highest and lowest.

#include "fitting/frap/lineCompress.h"

#include "core/qvStatus.h"

#include <QDialog>

#include <map>

class QAbstractButton;
class QSpinBox;
class SeqImageOnDisk;

class LineCompressDialog : public QDialog {
public:
    LineCompressDialog(SeqImageOnDisk* image, const LineCompressSettings& settings, QWidget* parent = nullptr);
    // The control of a tag; for the radio groups 5, 7 and 12 the cell: tag * 10 + cell.
    QWidget* control(int tag) const;
    QSpinBox* number(int tag) const;
    // The settings the controls hold, as read back on OK.
    LineCompressSettings settings() const;

private:
    void updateEnabled();
    SeqImageOnDisk* image_;
    LineCompressSettings start_;
    std::map<int, QWidget*> controls_;
};

// 0 after OK (the settings kept for the run), 257 after Cancel (unchanged).
statusT dialogLineCompress(SeqImageOnDisk* image, QWidget* parent);
