#pragma once
// What the ensemble plot window draws, worked out without a display: a grid of colN columns
// (the total, then one per cluster) and rowN rows (the histogram or dot plot of the main
// parameter, then the waveforms of the plot's own channel and of each further channel asked
// for), each cell a list of data sets with their colours and names, and the column captions.
// The window turns this into the plots of its graph view.

#include "events/eventEnsemble.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class EventEnsemble;

// Counts outside the bins of a histogram (as proportions when normalised).
struct EventEnsembleHistogramOutside {
    double below = 0, above = 0;
};

// Bins values of [start, end) with the width; m = ceil((end - start) / width) bins (none for a
// width that is not above 0 or not finite). Non-finite values are dropped first; a value's bin
// is floor((v - start) / width), the quotient rounded to single precision, so a value below the
// start never lands in bin 0 and one on a bin's lower edge fills that bin. Normalised:
// fractions of the values kept; cumulative: each bin adds all before it and the values below.
std::vector<double> eventEnsembleHistogram(const std::vector<float>& values, bool normalize, bool cumulative,
                                           double width, double start, double end,
                                           EventEnsembleHistogramOutside* outside = nullptr);

struct EventEnsemblePlotDataSet {
    std::vector<double> x, y, xErrors, yErrors;   // x empty: bin indexes of a histogram
    uint32_t rgb = 0;
    QString xName, yName;
};

struct EventEnsemblePlotCell {
    // 0 line, 1 dots, 2 bars.
    int32_t style = 0;
    std::vector<EventEnsemblePlotDataSet> sets;
};

struct EventEnsemblePlotGrid {
    int colN = 1, rowN = 1;
    bool histogram = true;
    // Row-major: cell (c, r) at r * colN + c.
    std::vector<EventEnsemblePlotCell> cells;
    QStringList yLabels;   // per row
    QString xLabel;        // main-row x axes
    // Histogram x axes: bin i is at binStart + i * binW.
    double binStart = 0, binW = 1;
    // Columns captions ("total (3, 1)", "cluster 1 (2, 0)"); none with one column.
    QStringList captions;
    EventEnsemblePlotCell& at(int c, int r) { return cells[size_t(r * colN + c)]; }
};

// Colours of the grid: per period (index from 0), and the text colour for what has none.
struct EventEnsemblePlotColors {
    std::vector<uint32_t> periods;
    uint32_t text = 0;
    uint32_t period(int64_t p) const { return p >= 0 && size_t(p) < periods.size() ? periods[size_t(p)] : text; }
};

// Number of columns: the total and one per cluster of the clustering shown.
int eventEnsemblePlotColumnN(const EventEnsemble& ensemble);
// (waveform cluster, parameter cluster) that column c shows; (-1, -1) for the total.
EventEnsembleClusterIDs eventEnsemblePlotColumnClusterIDs(const EventEnsemble& ensemble, int c);

// Fills the grid of the ensemble's plot descriptor over the experiments (the window's
// selection), recalculating the clustering first when asked. The waveforms are cut over the
// display range. Leaves the grid empty when the descriptor names no detection set.
EventEnsemblePlotGrid eventEnsemblePlotGrid(EventEnsemble& ensemble,
                                            const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                                            const EventEnsemblePlotColors& colors, bool recalc,
                                            vec2<double> dispRangeSec);

// The histogram's events as delimited text over the used periods: the header once, then each
// period's lines once (a grid of cluster columns does not repeat them). Null when the
// descriptor names no detection set; empty for a dot plot or an ensemble without periods.
QString eventEnsemblePlotText(const EventEnsemble& ensemble, const std::vector<std::shared_ptr<EventEnsembleExp>>& exps,
                              const QString& delimiter);

// One entry of a parameter menu: what the menu shows and what the descriptor reads back
// (readIdentifier:tag:).
struct EventEnsembleParamItem {
    QString title;
    QString identifier;
    int64_t tag = 0;
    QString toolTip;
    bool selected = false;
};

// The parameters a plot-type menu offers, in menu order: "(histogram)" first for the compared
// parameter only, then every kind, then one smallest-jitter item per pair of times of two
// different detection sets. `selected` marks what `single` shows.
std::vector<EventEnsembleParamItem> eventEnsembleParamList(const EventEnsemble& ensemble,
                                                           const EventEnsemblePlotSingle& single, bool isMain);
