// The info box of a graph view: a small read-only text view over the plot area
// showing the owner's info text and the readable fit results. The graph view
// moves and resizes it; its own context menu copies the text or sends it to
// the Log window.
#pragma once

#include "core/geometry.h"

#include <QTextEdit>

#include <functional>

class GraphViewNS;
class QMenu;

class TextInfoBox : public QTextEdit {
    Q_OBJECT
public:
    // Made over the right half of the top third of the view's bounds and added
    // to the view.
    explicit TextInfoBox(GraphViewNS* superview);

    // Hit state of the last test: 0 none, 1 inside, 2 one edge, 3 corner.
    int32_t stat() const { return stat_; }
    void clearStat() { stat_ = 0; }
    rectT<double> originalFrame() const { return originalFrame_; }
    void setOriginalFrame(const rectT<double>& r) { originalFrame_ = r; }
    bool lf() const { return lf_; }
    bool tp() const { return tp_; }
    bool rt() const { return rt_; }
    bool bm() const { return bm_; }

    // Hit test of the frame (view coordinates of the graph view) with a
    // tolerance of 5 points; stores and answers the hit state.
    int32_t test(const vec2<double>& point);
    // The frame in the graph view's coordinates (y up), and setting it.
    rectT<double> frameRect() const;
    void setFrameRect(const rectT<double>& r);

    QMenu* boxMenu() const { return menu_; }
    void copyText();
    void logText();

    // Where "to Log" sends its text (the Log window of the application shell);
    // nothing is sent while none is set.
    static void setLogSink(std::function<void(const QString&)> sink);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    GraphViewNS* graphView_;
    QMenu* menu_ = nullptr;
    int32_t stat_ = 0;
    rectT<double> originalFrame_;
    bool lf_ = false, tp_ = false, rt_ = false, bm_ = false;
};
