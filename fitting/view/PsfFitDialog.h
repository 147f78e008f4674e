#pragma once
// "PSF (point spread function) fitting...": the z range dialog ("DialogPSF") and the fit it
// runs. For every ROI the box of its rectangle in the current frame is read through the chosen
// planes and fitted twice (axis-aligned, then tilted); each fit writes one line to the Log.

#include "sequence/core/SeqImage.h"
#include "fitting/psfGaussianFit.h"

#include <QDialog>

#include <functional>

class QSpinBox;

// The points of ROI `roi`'s rectangle (binned pixels, clipped to the frame) through planes
// z0 .. z1 (0-based) of the current frame, channel 1. False when the rectangle lies outside the
// frame or the data cannot be read.
bool psfRoiPoints(SeqImage* seq, int32_t roi, int64_t z0, int64_t z1, PsfPoints* out);

// Fits every ROI through planes first .. last (1-based, as typed) and hands each Log line to
// `log`. 0; 266 with "no ROI selected" or "z range invalid." (fewer than two planes).
statusT fitPsfGaussian(SeqImage* seq, int64_t first, int64_t last, const std::function<void(const QString&)>& log);

class PsfFitDialog : public QDialog {
public:
    explicit PsfFitDialog(SeqImage* seq, QWidget* parent = nullptr);
    // Tags 4 (first plane) and 5 (last plane), 1-based.
    QSpinBox* field(int tag) const { return tag == 4 ? first_ : tag == 5 ? last_ : nullptr; }

private:
    QSpinBox* first_ = nullptr;
    QSpinBox* last_ = nullptr;
};

// The dialog, then the fit: 0 after the fit, 257 on Cancel, 266 for the refusals (shown by the
// caller). `log` receives the lines (default: the Log window).
statusT psfFitDialog(SeqImage* seq, QWidget* parent, std::function<void(const QString&)> log = nullptr);
