#pragma once
// AdFrequencyChart: the time-frequency chart of an A/D window ("AdFrequencyChart"). The first
// channel is cut into consecutive windows of the time field's length; each window's magnitude
// spectrum is one column of a colour image drawn through the colour bar's table. The colour
// range is set on the bar or optimised from the columns; the frequency field sets the band
// averaged into one pixel row. The A/D window lists its charts and deletes them with itself;
// closing a chart's window stores its preferences and deletes the chart. Main thread only.

#include "plot/view/GraphViewNS.h"
#include "image/core/ColorLut.h"
#include "sequence/core/view/LUTView.h"
#include "core/arrayT.h"
#include "core/geometry.h"
#include "core/refsT.h"
#include "ui/wincNS.h"

#include <QPointer>

class AdDialog;
#include "ui/SlideTextEditNS.h"
namespace graph {
class FrequencyChartPlot;
}

class AdFrequencyChart : public wincNS, public GraphViewNSDelegate {
    Q_OBJECT
public:
    static constexpr const char* kNibName = "AdFrequencyChart";
    enum Tag : int64_t { kTagGraph = 1, kTagLut = 2, kTagTimeWidth = 3, kTagFreqWidth = 4, kTagOptimize = 5 };

    // Loads the layout for the A/D window, joins the window's list of charts and shows the
    // window; null when the layout cannot be had.
    static AdFrequencyChart* initWithAd(AdDialog* ad);
    // Leaves the A/D window's list.
    ~AdFrequencyChart() override;

    // Stores the axis ranges, the bar's ranges and the two fields as preferences.
    void putPref();
    // The colour range from the columns (kept until new columns come), to the plot and the bar.
    void optimizeLUT();
    void freqWidthAction();
    void timeWidthAction();
    // 31015 (another sweep: recompute), 31016 (redraw when value1 is this chart's A/D window),
    // 30004 (store the preferences); everything is passed on but 31016.
    int64_t message(messageT* msg) override;

    AdDialog* ad() const { return ad_; }
    GraphViewNS* graphView() const { return graphView_; }
    // The colour-table belt: its display range is the chart's colour range, its LUT range the
    // values it covers.
    LUTView* lutView() const { return lutView_; }
    SlideTextEditNS* timeWidthTE() const { return timeWidthTE_; }
    SlideTextEditNS* freqWidthTE() const { return freqWidthTE_; }
    graph::FrequencyChartPlot* plot() const;
    vec2<double> powerMinmax() const { return powerMinmax_; }
    // The magnitude spectra of the windows, as the last load computed them.
    const refsT<heapT<float>>& spectra() const { return spectra_; }

    // ---- delegates ------------------------------------------------------------------------
    // The belt's display range became the plot's colour range.
    void LUTViewChanging(LUTView* view);
    std::optional<bool> graphViewLoadData(GraphViewNS* view) override;
    // Grey lines at the A/D window's display start and stop.
    void graphViewDrawPost(GraphViewNS* view, graph::Canvas* canvas) override;

    // ---- window ---------------------------------------------------------------------------
    void awakeFromNib() override;
    void windowWillClose() override;
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;

private:
    explicit AdFrequencyChart(AdDialog* ad) : ad_(ad) {}
    friend WindowNS* buildAdFrequencyChartWindow(WindowControllerNS* owner);
    friend class AdDialog;
    double fieldValue(SlideTextEditNS* field, double fallback) const;
    // The belt's display range, its LUT range widened to hold it.
    void setLutDispRange(vec2<double> shown);
    // The Log says why a chart has no column: its time width is longer than the record.
    void sayWhenNoColumnFits(int64_t count, double tw);

    AdDialog* ad_ = nullptr;   // not owned; cleared when the A/D window goes first
    QPointer<GraphViewNS> graphView_;
    QPointer<LUTView> lutView_;
    QPointer<SlideTextEditNS> timeWidthTE_, freqWidthTE_;
    vec2<double> powerMinmax_{0, 0};
    vec2<double> saidNoColumnsFor_{0, 0};   // (time width, duration) the Log was told of
    refsT<heapT<float>> spectra_;
    bool closing_ = false;
};
