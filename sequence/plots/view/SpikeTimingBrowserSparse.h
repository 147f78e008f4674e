#pragma once
// The pixel-pair spike-timing browser of a sparse-pixel plot and its window. The browser shows
// the plot's units (one per pixel row and per pair of rows, per channel) without editing: no
// drops, no deletion. Choosing units selects, in the plot's correlation browser, the curves of
// their pixel rows. The window is the spike-timing window's panel above the outline, titled by
// the units' file name ("<data ID>.spike"), and hides when its close box is clicked.

#include "events/view/SpikeTimingDialog.h"

#include <cstdint>
#include <functional>
#include <vector>

class SeqPlotWithCorrelation;

class SpikeTimingBrowserSparse : public SpikeTimingBrowser {
public:
    explicit SpikeTimingBrowserSparse(SeqPlotWithCorrelation* plot);

    SeqPlotWithCorrelation* plot() const { return plot_; }
    // The units of the selected rows (children included), from the last selected row up.
    std::vector<const SpikeTimingUnit*> selectedUnits();
    // Told with the correlation browser's rows (0 based) the selection now stands for.
    std::function<void(const std::vector<int32_t>&)> curvesSelected;

    void selectionChanged() override;

private:
    SeqPlotWithCorrelation* plot_;
};

class SpikeTimingSparseWindow : public dialogT {
public:
    explicit SpikeTimingSparseWindow(SeqPlotWithCorrelation* plot);
    ~SpikeTimingSparseWindow() override;

    SpikeTimingBrowserSparse browser;

    // Makes (once) and shows the window, titled by the units' file name, and rebuilds the
    // outline from the plot's units. 0, or 256 without a window.
    int64_t openWindow();

    // The close box hides the window; the plot keeps its units.
    void requestClose() override;
    bool hasOwnClose() override;
    // The browser's commands (Copy, Save As, Select All), then the window's.
    int64_t doCommand(messageT* msg) override;
    bool action(int64_t tag) override;
};
