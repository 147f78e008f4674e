#pragma once
// The event counter window: a recorded train of on/off events (the pulses of a counter input)
// shown as an edge train and as a running event rate over a rate window whose length the user
// sets. One window per ".counter" file; the controller lives while its window is open.
// Main thread only.
//
// Counting live edges from a counter device is not part of this class: no such device exists
// in the program, so only saved recordings are shown.

#include "ephys/data/ElOp.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/WindowNS.h"   // before WindowControllerNS.h, whose inline window() needs the full class
#include "platform/gui/WindowControllerNS.h"
#include "devices/eventCounterFile.h"
#include "devices/eventSpeedCounter.h"
#include "core/geometry.h"

#include <QPointer>
#include <QUrl>

#include <functional>

class SlideTextEditNS;
class TinyEventCounter;
namespace graph {
class Axis;
template <class Y, class X> class PlotXY;
} // namespace graph

// What an owner of a counter (an image view that draws the counter's rate) hears when the
// counter goes away.
class TinyEventCounterOwner {
public:
    virtual ~TinyEventCounterOwner();
    virtual void IamDeallocating(TinyEventCounter* counter) = 0;
};

class TinyEventCounter : public WindowControllerNS, public GraphViewNSDelegate {
    Q_OBJECT
public:
    // Tags of the window's controls.
    enum { kTagSpeedGraph = 10, kTagSpeedWindow = 11 };

    // Reads the ".counter" file, builds and shows the window and returns its controller. On
    // failure the status is shown with alertErrorCode and null is returned (no window stays).
    // `owner` (may be null) is told with IamDeallocating when the counter goes away, when it
    // implements TinyEventCounterOwner.
    static TinyEventCounter* initWithURL(const QUrl& url, QObject* owner = nullptr);
    // Tells the owner, then closes the window.
    ~TinyEventCounter() override;

    // Start time of the recording in seconds since 1970.
    double expTimeSec() const;
    // Strokes the rate curve for the seconds `secRange` into `rect` of the current drawing,
    // in the text colour, clipped to the rectangle (nothing without a curve or a drawing).
    void drawSpeedSecRange(const vec2<double>& secRange, const rectT<double>& rect);

    // Extends the rate curve by the events not yet processed and hands curve and edges to
    // the graph.
    void catchup();
    // Starts the rate curve again and clears the graph's plots.
    void resetSpeedCounter();
    // The rate-window field changed: stores the value as the preference
    // "TinyEventCounterSpeedWindowSec" and recomputes the whole curve.
    void speedWindowChanged(QObject* sender = nullptr);
    // Writes the recording to its file, with the graph's time axis as the shown range. A
    // failure shows "save failed". Returns the status.
    statusT save();
    // Asks for a file (save panel) and saves there; 257 when cancelled.
    statusT saveAs();
    bool isOnline() const { return false; }

    // The save panel: the chosen URL, or an empty one when cancelled. Tests replace it.
    using SavePanel = std::function<QUrl(QWidget* window, const QString& suggestedName)>;
    static void setSavePanel(SavePanel panel);

    // ---- graph delegate ------------------------------------------------------------------
    std::optional<bool> graphViewLoadData(GraphViewNS* view) override;
    // "save..." (action save:), enabled when the recording holds at least one edge.
    void graphViewAddMenuItem(GraphViewNS* view, QMenu* menu) override;

    // ---- window ---------------------------------------------------------------------------
    void awakeFromNib() override;
    void windowDidLoad();
    void windowWillClose() override;
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;

    // ---- state -----------------------------------------------------------------------------
    const listT<double>& eventsSec() const { return recording_.eventsSec; }
    const EventSpeedCounter& speed() const { return speed_; }
    double speedWindowSec() const { return speed_.speedWindowSec; }
    vec2<double> disprangeSec() const { return recording_.disprangeSec; }
    QUrl url() const { return url_; }
    QObject* ownerOfMe() const { return ownerOfMe_.data(); }
    const ElOp& eo() const { return eo_; }
    GraphViewNS* speedGraph() const { return speedGraph_; }
    SlideTextEditNS* speedWindowTE() const { return speedWindowTE_; }
    graph::Axis* rateAxis() const { return rateAxis_; }
    graph::Axis* edgeAxis() const { return edgeAxis_; }
    graph::PlotXY<unsigned char, double>* edgePlot() const { return edgePlot_; }

private:
    TinyEventCounter(const QUrl& url, QObject* owner);
    friend WindowNS* buildTinyEventCounterWindow(WindowControllerNS* owner);
    friend class TinyEventCounterSpeedPlot;

    void loadEdgePlot();

    EventCounterRecording recording_;
    EventSpeedCounter speed_;
    ElOp eo_;
    QUrl url_;
    QPointer<QObject> ownerOfMe_;
    GraphViewNS* speedGraph_ = nullptr;
    SlideTextEditNS* speedWindowTE_ = nullptr;
    graph::Axis* rateAxis_ = nullptr;
    graph::Axis* edgeAxis_ = nullptr;
    graph::PlotXY<unsigned char, double>* edgePlot_ = nullptr;
    bool closing_ = false;
};
