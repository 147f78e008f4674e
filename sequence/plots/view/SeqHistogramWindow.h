#pragma once
// The sequence histogram window: beside an image sequence, one histogram panel per displayed
// channel plane of the current frame (one coloured histogram per ROI, or one of the whole image),
// stacked top to bottom, with the bin count ("window#") for all panels and the "entire image"
// switch. Panels beyond the displayed planes are hidden, not deleted.

#include "sequence/core/SeqImage.h"
#include "plot/graphHistogram.h"

#include <QWidget>

#include <functional>
#include <vector>

class GraphViewNS;
class QCheckBox;
class QPainter;
class QSpinBox;

class SeqHistogramWindow : public QWidget {
public:
    // `planeCount` answers the number of displayed channel planes; `ratioDisplay` whether the
    // display is a ratio mode (both read from the image window).
    SeqHistogramWindow(SeqImage* seq, std::function<int64_t()> planeCount, std::function<bool()> ratioDisplay,
                       QWidget* parent = nullptr);
    ~SeqHistogramWindow() override;

    int64_t panelN() const { return planeCount_ ? std::max<int64_t>(planeCount_(), 1) : 1; }
    bool isEntireImage() const;
    int histWinN() const;
    // Makes, shows and hides panels for the displayed planes, and sizes the window so that each
    // keeps its height (within 10 %, the window is left as it is).
    void setupPanels();
    // Window records: 31038 display mode changed, 31040 rendered, 31059 data changed; `image`
    // names the image. True when handled.
    bool message(int64_t code, const BioImage* image);
    // The bin count entered for all panels.
    void binCountChanged(int value);
    void entireImageChanged();

    int64_t panelCount() const { return int64_t(panels_.size()); }
    GraphViewNS* panel(int64_t i) const;
    // The colour-table strip under panel i's graph.
    QWidget* lutStrip(int64_t i) const;
    // Draws panel i's colour-table strip: the channel's colours over its display range on the
    // graph's x axis, colour 0 left of it and colour 255 right of it.
    void drawLut(int64_t i, QPainter& painter);
    graph::Histogram* histogram(int64_t i) const;
    bool panelDirty(int64_t i) const;
    // Counts a dirty panel now (what the graph view does before it draws).
    bool loadPanel(int64_t i);
    // Sends every shown panel's graph to Igor Pro under `title`, or "title-k" for panel k (from
    // 1) when two or more planes are shown; a failed panel is reported and the others still go.
    void exportToIgor(const QString& title);
    // Set by the window that hosts this view: resizes the host so that its content gets the size
    // (this view is then its content). Without it the view resizes itself.
    std::function<void(QSize)> hostResize;
    QCheckBox* entireBox() const { return entire_; }
    QSpinBox* binField() const { return winN_; }
    double panelHeight() const { return panelH_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Panel;
    void updateEntireVisibility();
    void layoutPanels();
    SeqImage* seq_;
    std::function<int64_t()> planeCount_;
    std::function<bool()> ratioDisplay_;
    std::vector<Panel*> panels_;
    QSpinBox* winN_ = nullptr;
    QCheckBox* entire_ = nullptr;
    QWidget* bottom_ = nullptr;
    double panelH_ = 160;
    double bottomH_ = 30;
};
