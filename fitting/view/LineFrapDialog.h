#pragma once
// "line FRAP analysis" ("DialogLineFRAPfitNS"): the settings of the line FRAP fit, kept for the
// run. Controls by tag: 20 image sequence or line scan (cells 201, 202), 26 vertical, 14
// subtract the background ROI or not (cells 141, 142), 3 Fbase line first or not (cells 301,
// 302), 10 and 11 the post-bleach range, 13 the pre-bleach line or first frame, 29 the
// pre-bleach frame count, 4 binning, 12 smoothing, 5 highest or average, 25 ignore masked
// pixels, 15 the bleach region, 31 and 30 estimate or use field 7, 8 and 9 the estimate range,
// 16 the boundary method, 27 and 28 the division exponents, 32 and 33 the fixed immobile
// fraction, 22 line-scan only. Numbers shown from 1.

#include "fitting/frap/LineFrapAnalysis.h"

#include <QDialog>

#include <map>

class QSpinBox;

class LineFrapDialog : public QDialog {
public:
    LineFrapDialog(SeqImageOnDisk* image, const LineFrapSettings& settings, QWidget* parent = nullptr);
    QWidget* control(int tag) const;
    QSpinBox* number(int tag) const;
    LineFrapSettings settings() const;
    // The frames (image sequence) or rows (line scan) the ranges run over.
    int64_t lineCount() const;

private:
    void updateRanges();
    SeqImageOnDisk* image_;
    LineFrapSettings start_;
    std::map<int, QWidget*> controls_;
};

// The dialog, then the analysis: 257 on Cancel, else the analysis's status.
statusT doLineFrapFit(SeqImageOnDisk* image, const FrapHost& host, QWidget* parent);
