#pragma once
// The watershed segmentation window of a sequence image: the minimum intensity and size fields,
// the mark colour, its transparency, the line and cut switches, the histograms of particle means
// and sizes, the size-against-mean scatter with one series per ROI, and the histogram of the
// particle under the mouse. The image keeps one such window, draws its overlay and forwards its
// mouse moves and rendering notices to it.

#include "sequence/plots/SeqWatershedSegmentation.h"
#include "plot/graphPrimitives.h"

#include <QWidget>

#include <functional>
#include <vector>

class GraphViewNS;
class QCheckBox;
class QDoubleSpinBox;
class QEnterEvent;
class QPainter;
class QPushButton;
class QSlider;
class SlideTextEditNS;
namespace graph {
template <class X, class Y> class PlotXY;
}

class SeqWatershedSegmentationWindow : public QWidget {
public:
    // `channel` answers the channel on display (0 when not given).
    explicit SeqWatershedSegmentationWindow(SeqImage* seq, std::function<int32_t()> channel = {},
                                            QWidget* parent = nullptr);
    ~SeqWatershedSegmentationWindow() override;

    // One pass over the ROIs, then the plots.
    void analyze();
    void updateGraphs();
    // The recalculating controls changed: store the settings, then analyze.
    void settingsChanged();
    // The display controls changed: store them and ask for the image to redraw.
    void displayChanged();
    // Record 31040 naming this window's image (or 0 while it has none) analyses again; true then.
    bool message(int64_t code, const BioImage* image);
    // The mouse moved over the image view: `roi` the ROI under it (-1 none), (mx, my) the view
    // position, m the magnification and r the y ratio (percent), so that (mx 100 / m, my 10000 /
    // (m r)) is the frame's (binned) pixel; `overOwnWindow` when the screen position lies inside
    // this window. True when the highlight changed.
    bool mouseMoved(int32_t roi, double mx, double my, double m, double r, bool overOwnWindow);
    // Draws the overlay through the image view's mapping (offset, source, destination).
    void drawOverlay(QPainter& p, vec2<double> offset, const rectT<int>& source, const rectT<double>& dest) const;
    // Deletes the results and hides the window.
    void hideAndClear();
    // Fills histogram `which` now (what the graph view asks before drawing).
    bool loadHistogram(int which);

    SeqWatershedSegmentation& model() { return model_; }
    graph::Histogram* histogram(int which) const { return histo_[which == 0 ? 0 : 1]; }
    graph::Histogram* particleHistogram() const { return particleHisto_; }
    GraphViewNS* particleHistogramView() const { return particleView_; }
    graph::PlotXY<double, double>* scatterPlot() const { return scatter_; }
    // The drag-to-change minimum intensity field, and its number read as a float (the last one
    // read while its text is no number).
    SlideTextEditNS* minIntensityField() const { return minIntensity_; }
    double minIntensityValue() const;
    QDoubleSpinBox* minPixNField() const { return minPixN_; }
    QCheckBox* cutBox() const { return cut_; }
    QCheckBox* boundaryBox() const { return boundary_; }
    QSlider* transparencySlider() const { return alpha_; }
    bool histogramNeedsLoad(int which) const { return needLoad_[which == 0 ? 0 : 1]; }
    // Where the image's redraw requests go (the image view's update).
    std::function<void(const rectT<double>&)> redrawImage;

protected:
    // The mouse over this window: no particle of the image is under it.
    void enterEvent(QEnterEvent* event) override;

private:
    struct Delegate;
    void storeHistogramSettings(int which);
    SeqImage* seq_;
    std::function<int32_t()> channel_;
    SeqWatershedSegmentation model_;
    GraphViewNS* histoView_[2] = {nullptr, nullptr};
    graph::Histogram* histo_[2] = {nullptr, nullptr};
    GraphViewNS* particleView_ = nullptr;
    graph::Histogram* particleHisto_ = nullptr;
    GraphViewNS* scatterView_ = nullptr;
    graph::PlotXY<double, double>* scatter_ = nullptr;
    Delegate* delegate_ = nullptr;
    // The colours of the scatter's series, in the order the plot holds them.
    std::vector<graph::Color> scatterColours_;
    bool needLoad_[2] = {true, true};
    bool optimizeX_[2] = {true, true};
    SlideTextEditNS* minIntensity_ = nullptr;
    bool showingMinIntensity_ = false;
    QDoubleSpinBox* minPixN_ = nullptr;
    QCheckBox* cut_ = nullptr;
    QCheckBox* boundary_ = nullptr;
    QPushButton* colour_ = nullptr;
    QSlider* alpha_ = nullptr;
};
