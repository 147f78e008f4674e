// The plot-window base: a window of the window layer whose content is a plot
// view (a graph view carrying a flipped core view over its plot area, in which
// the derived window draws its own data) and a tool panel with four buttons:
// 1 the window's pop-up menu, 2 optimise y, 3 optimise x, 4 drag the shown
// ranges. The base keeps the window's shown ranges and the ranges of the
// graph's first x and y axis in step before every drawing.
#pragma once

#include "plot/view/GraphViewNS.h"
#include "core/cstring.h"
#include "ui/windowT.h"
#include "ui/wincNS.h"

#include <QPointer>
#include <QPushButton>

class PlotWindowViewNS;
class PlotWindowCoreView;
#include <QProgressBar>

class PlotWindowT : public windowToolPanelT {
public:
    // The nib of the standard plot window: plot view, progress bar and the
    // four tool buttons (registered on first use).
    static constexpr const char* kPlotWindowNib = "PlotWindow";
    static void registerNibs();
    // Builds the standard plot window around the given plot view (a subclass's own view).
    static WindowNS* buildWindow(WindowControllerNS* owner, PlotWindowViewNS* view);

    PlotWindowT();
    ~PlotWindowT() override;

    // Makes the window from a nib with a PlotWindowNS controller; 256 when the
    // nib cannot be loaded.
    int64_t openPlotWindow(const char* nibName = kPlotWindowNib);

    // ---- windowT ----------------------------------------------------------------------
    // Gives the core view the window's pop-up menu and the tool buttons their images.
    void awake() override;
    QWidget* mainView() override;
    bool takesFrameFromContent() override { return true; }
    // The bounds of the core view (zero without one).
    rectT<double> visibleRect() override;
    // 30067 on a visible window: appends the controller to the QList<QObject*>
    // whose address is the record's value1 and answers 0.
    int64_t doCommand(messageT* msg) override;
    // Tag 3 optimises x, tag 2 y.
    bool action(int64_t tag) override;

    // ---- the plot window's own operations -------------------------------------------------
    virtual rectT<double> plotRect();
    // Draws the window's own content into the core view (y down).
    virtual long drawCore(const rectT<double>& dirty);
    virtual void prepareDraw();
    virtual vec2<double> xRange();
    virtual void setXStart(double start);
    virtual void setXEnd(double end);
    virtual vec2<double> xOptimalRange() = 0;
    virtual QString xUnit();
    virtual void optimizeX();
    virtual vec2<double> yRange();
    virtual void setYRange(const vec2<double>& range);
    virtual void optimizeY();
    virtual vec2<double> yOptimalRange() = 0;
    virtual cstring yUnit();

    PlotWindowViewNS* plotView() const;
    PlotWindowCoreView* coreView() const;
};

// The controller of plot windows.
class PlotWindowNS : public wincNS {
    Q_OBJECT
public:
    PlotWindowNS() = default;
    PlotWindowViewNS* plotview() const { return plotview_; }
    void setPlotview(PlotWindowViewNS* v) { plotview_ = v; }
    QWidget* mainView() override;

private:
    QPointer<PlotWindowViewNS> plotview_;
};

// The plot view: a graph view whose core view covers the plot area.
class PlotWindowViewNS : public GraphViewNS {
    Q_OBJECT
public:
    explicit PlotWindowViewNS(QWidget* parent = nullptr);

    PlotWindowCoreView* plotCoreView() const { return plotCoreView_; }
    void setPlotCoreView(PlotWindowCoreView* v) { plotCoreView_ = v; }
    QProgressBar* progressIndicatorBar() const { return progressIndicatorBar_; }
    void setProgressIndicatorBar(QProgressBar* b) { progressIndicatorBar_ = b; }

    // The window object of the view's window when it is a plot window.
    PlotWindowT* plotWindow() const;
    // The plot window supplies its data itself.
    bool tryLoadData() override;
    void drawRect(GraphicsContextNS& ctx, const QRectF& dirty) override;
    // Brings the axes and the window's ranges into step (see the class comment); a plot with
    // more axes extends it.
    virtual void updateDispRange();
    bool mouseMoved(const EventNS& event) override;

private:
    QPointer<PlotWindowCoreView> plotCoreView_;
    QPointer<QProgressBar> progressIndicatorBar_;
};

// The flipped view over the plot area in which the window draws its data.
class PlotWindowCoreView : public ViewNS {
    Q_OBJECT
public:
    explicit PlotWindowCoreView(QWidget* parent = nullptr);
    bool isFlipped() const override { return true; }
    PlotWindowT* plotwin() const;
    void drawRect(GraphicsContextNS& ctx, const QRectF& dirty) override;
    bool mouseMoved(const EventNS& event) override;
    bool mouseDown(const EventNS& event) override;
    bool mouseDragged(const EventNS& event) override;
    bool mouseUp(const EventNS& event) override;
};

// Tool buttons 1 (pop-up menu) and 4 (drag the shown ranges). They send no action.
class PlotWindow_ClickButton : public QPushButton {
    Q_OBJECT
public:
    explicit PlotWindow_ClickButton(const QString& title, QWidget* parent = nullptr);
    PlotWindowT* plotWindow() const;

    vec2<double> mouse0{0, 0};
    // x range {start, end}, then y range {start, end}, at mouse down.
    vec2<vec2<double>> disprange0{{0, 0}, {0, 0}};

    // The drag steps, by position in the core view (the mouse handlers call them).
    void beginDrag(const vec2<double>& mouseInCore);
    void dragTo(const vec2<double>& mouseInCore);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    vec2<double> coreMouse(const QPointF& global) const;
};

// The plot window of a widget (through its window's controller), or null.
PlotWindowT* plotWindowOf(const QWidget* view);
