// GraphViewNS: the view that shows a graph::Graph. It owns the graph, asks its
// delegate for data whenever a plot is empty, draws plots, axes and title
// through the platform's one drawing routine (screen, PDF, image; y up), and
// lets the user pan, zoom and move axes, optimise them with a double click,
// drag the fit band, move and resize the info box, hover data points (placard),
// copy the hovered point with the space key, and drag the whole graph out as
// PDF and text. Its context menus, pasteboard contents and exports follow the
// model's graphExport.h. Main thread only.
#pragma once

#include "platform/gui/ViewNS.h"
#include "platform/gui/ResponderNS.h"
#include "plot/view/TextInfoBox.h"
#include "plot/graph.h"
#include "plot/graphPrimitives.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class GraphViewNS;
class QMenu;
class GraphPlacardNS;

// The optional delegate protocol: a method that answers std::nullopt (the
// default) counts as not implemented.
class GraphViewNSDelegate {
public:
    virtual ~GraphViewNSDelegate();
    // true forces a reload even when no plot is empty.
    virtual std::optional<bool> graphViewLoadDataNeeded(GraphViewNS* view);
    // Fills the graph's plots; true when data are there.
    virtual std::optional<bool> graphViewLoadData(GraphViewNS* view);
    // Drawing under the plots (after the layout) and over everything.
    virtual void graphViewDrawPre(GraphViewNS* view, graph::Canvas* canvas);
    virtual void graphViewDrawPost(GraphViewNS* view, graph::Canvas* canvas);
    virtual void graphViewAxisChanged(GraphViewNS* view, graph::Axis* axis);
    virtual void graphViewLineWidthChanged(GraphViewNS* view, double width);
    virtual void graphViewMouseMoved(GraphViewNS* view);
    // Appends own items to the plot menu.
    virtual void graphViewAddMenuItem(GraphViewNS* view, QMenu* menu);
    virtual PasteboardWritersNS graphViewExtraPasteboardItems(GraphViewNS* view);
    // Replaces the view's own CSV text.
    virtual std::optional<QString> csvOfGraphView(GraphViewNS* view);
};

class GraphViewNS : public ViewNS, public MenuDelegateNS {
    Q_OBJECT
public:
    explicit GraphViewNS(QWidget* parent = nullptr);
    ~GraphViewNS() override;

    GraphViewNSDelegate* delegate() const { return delegate_; }
    void setDelegate(GraphViewNSDelegate* d) { delegate_ = d; }
    graph::Graph* graph() const { return graph_.get(); }
    // The colour table (256 entries 0xRRGGBB) that plots drawn through one
    // use, as the window's colour-table view gives it; empty for none.
    std::vector<uint32_t> colorTable;
    // Background of printing and PDF; none means the override, else white.
    std::optional<graph::Color> backgroundColor;
    bool scaleChangedFlag = false;
    // The export name: the own name when set, else the title's text.
    QString name() const;
    void setName(const QString& n) { name_ = n; }
    int32_t contextualMenuTargetPlotIndex() const { return contextualMenuTargetPlotIndex_; }

    // ---- data -------------------------------------------------------------------------
    bool loadData();
    virtual bool tryLoadData();
    void freeData();
    void clearDataAndSetNeedsDisplay();

    // ---- axes -----------------------------------------------------------------------------
    // The delegate hears of it, the scale-changed flag is set and the view redraws.
    void axisChanged(graph::Axis* axis);
    graph::Axis* whichAxis(const vec2<double>& p);
    graph::Plot* whichFit(const vec2<double>& p);
    void updateTrackingAreas();

    // ---- info box -----------------------------------------------------------------------
    const QString& infotext() const { return infotext_; }
    void setInfotext(const QString& text);
    void setInfotextByString(const QString& text) { setInfotext(text); }
    void updateTextInfoBox();
    TextInfoBox* textInfoBox() const { return textInfoBox_; }
    GraphPlacardNS* placard() const { return placard_.get(); }

    // ---- menus, pasteboard, exports --------------------------------------------------------
    // The menu for a click at the point (view coordinates): the axis menu over an axis (the
    // axis is remembered), else the plot menu (rebuilt before it shows).
    QMenu* menuForLocation(const vec2<double>& p);
    QMenu* axisMenu() const { return axisMenu_; }
    QMenu* plotMenu() const { return plotMenu_; }
    void menuNeedsUpdate(QMenu* menu) override;
    // The view itself (PDF of its bounds and the fit results text), then the
    // delegate's extra items.
    PasteboardWritersNS pasteboardWriters() override;
    // PDF of the whole bounds, drawn as for printing, with the subviews.
    QByteArray pdfOfBounds();
    QString csv();
    void copyAsCSV();
    // "append to Layout": the pasteboard writers, with the title of the view's window, go to
    // the frontmost layout (appendItemsToFrontLayout, messageT.h); true when it added them.
    bool appendToFrontLayout();
    int64_t sendToIgor();
    // Sends the graph to R, named after the graph's title, else the view's own name, else its
    // window's title; a failure is shown with its message. Returns the status.
    int64_t exportToR();

    // ---- ResponderNS -----------------------------------------------------------------------
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;
    // "export to Igor" and "export to R" only for a graph that has a plot with such a form.
    bool validateMenuItem(QAction* item) override;

    // ---- drawing and events ------------------------------------------------------------------
    void drawRect(GraphicsContextNS& ctx, const QRectF& dirty) override;
    bool mouseDown(const EventNS& event) override;
    bool mouseDragged(const EventNS& event) override;
    bool mouseUp(const EventNS& event) override;
    bool mouseMoved(const EventNS& event) override;
    bool keyDown(const EventNS& event) override;
    bool flagsChanged(const EventNS& event) override;
    // The axis the mouse entered (null: left every axis), as tracking areas report it.
    void mouseInOut(graph::Axis* axis, bool entered);

    // The host through which the model reaches this view.
    graph::GraphHost* host() const;
    // The mouse position the model reads: the last event location while one is
    // being handled, else the pointer's position.
    vec2<double> modelMousePos() const;
    rectT<double> boundsRect() const;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // The pointer left the view: no move outside it arrives, so what a move off the view and
    // leaving an axis would clear is cleared here.
    void leaveEvent(QEvent* e) override;
    // Draws the graph into a canvas (steps 2 to 8 of the drawing).
    void drawGraph(graph::Canvas& canvas, bool toScreen);

private:
    class Host;
    void optimizeAxisAction();
    void optimizeAllAxes();
    void plotMenuAction(QObject* sender);
    void chooseLineWidth();
    void copyHoveredText();
    void dragOut(const EventNS& event);
    void setCursorForFlags(uint64_t flags);

    GraphViewNSDelegate* delegate_ = nullptr;
    std::unique_ptr<graph::Graph> graph_;
    std::unique_ptr<Host> host_;
    graph::Axis* mouseDownAxis_ = nullptr;
    double minmaxOnMouseDown_[2] = {0, 0};
    double valOnMouseDown_ = 0;
    vec2<double> mouseDownLoc_{0, 0};
    bool mouseDownOnFitbox_ = false;
    graph::Plot* mouseDownPlot_ = nullptr;
    double mouseDownFitRange_[2] = {0, 0};
    QMenu* axisMenu_ = nullptr;
    QMenu* plotMenu_ = nullptr;
    graph::Axis* axisForContextualMenu_ = nullptr;
    std::unique_ptr<GraphPlacardNS> placard_;
    QPointer<TextInfoBox> textInfoBox_;
    QString infotext_;
    QString name_;
    int32_t contextualMenuTargetPlotIndex_ = -1;
    std::optional<vec2<double>> eventLocation_;
    std::optional<vec2<double>> menuLocation_;
    // Tracking areas: each axis's hit area, and the axis the pointer is in.
    std::vector<std::pair<graph::Axis*, rectT<double>>> tracking_;
    graph::Axis* trackedAxis_ = nullptr;
};
