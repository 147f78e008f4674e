#pragma once
// On-image mouse tools: objects that draw over every panel of an image view and take mouse events
// before the image does. A tool keeps its two points in unbinned sensor pixels and converts them
// to binned pixels (the view's pixel positions) and to screen points of the first panel. The line
// knob is a straight line with a knob at each end that can be dragged by either knob or whole,
// kept inside the frame.

#include "core/geometry.h"

#include <QColor>

class BioImageView;
class QMenu;
class QPainter;
class SeqImageOnDisk;

class BioImageMouseHandling;

// An optional partner of a tool: vetoes, draws with and follows it.
class BioImageMouseHandlingDelegate {
public:
    virtual ~BioImageMouseHandlingDelegate() = default;
    virtual bool mouseHandlingAvail(BioImageMouseHandling*) { return true; }
    virtual void mouseHandlingDrawInImage(BioImageMouseHandling*, QPainter&, vec2<double>) {}
    virtual void mouseHandlingMouseDragged(BioImageMouseHandling*) {}
};

class BioImageMouseHandling {
public:
    // Attaches itself to the view (asked first); default points (10, 10)-(100, 100), or the
    // visible part of the first panel (inset by 30 points when at least 80 points wide and high).
    explicit BioImageMouseHandling(BioImageView* view);
    virtual ~BioImageMouseHandling();
    BioImageMouseHandling(const BioImageMouseHandling&) = delete;
    BioImageMouseHandling& operator=(const BioImageMouseHandling&) = delete;

    // Detaches from the current view and attaches to another (null: none).
    void setView(BioImageView* view);
    BioImageView* view() const { return view_; }
    // The view is being destroyed: the tool stays, attached to nothing.
    void viewGone() { view_ = nullptr; }

    // The two points: x first, y second.
    vec2<vec2<double>> nonbinPos() const { return nonbinPos_; }
    void setNonbinPos(const vec2<vec2<double>>& p) { nonbinPos_ = p; }
    vec2<vec2<double>> binnedPos() const;
    vec2<vec2<double>> scrPos() const;
    void setBinnedPos(const vec2<vec2<double>>& p);

    int mouseStatus = 0;   // 0 nothing, 1 first point, 2 second point, 3 the whole line
    BioImageMouseHandlingDelegate* delegate = nullptr;

    // Which part lies under a binned position (0 nothing).
    virtual int testMouse(vec2<double> binned);
    virtual void drawInImage(QPainter& painter, vec2<double> panelOffset);
    // True: the event is used up.
    virtual bool mouseMovedInImage(vec2<double> binned);
    virtual bool mouseDownInImage(vec2<double> binned);
    // `travel`: the mouse's travel since the mouse-down in binned pixels.
    virtual bool mouseDraggedInImage(vec2<double> travel);
    virtual bool mouseUpInImage();
    // The view's contextual menu over this tool (testMouse not 0): the tool adds its items.
    virtual void adjustContextualMenu(QMenu* menu) { (void)menu; }
    // A modifier key went down or up (the keys now held); nothing here.
    virtual void flagsChanged(Qt::KeyboardModifiers modifiers) { (void)modifiers; }

    // The segment a-b clipped to the frame (0, 0)-(width, height), edges included; false when it
    // misses the frame (the points are then left as they are).
    static bool clipToFrame(vec2<double>& a, vec2<double>& b, double width, double height);

protected:
    SeqImageOnDisk* image() const;
    vec2<double> binning() const;
    vec2<double> scale() const;

    BioImageView* view_ = nullptr;
    vec2<vec2<double>> nonbinPos_{vec2<double>(10, 10), vec2<double>(100, 100)};
    vec2<vec2<double>> posOnMouseDown_{vec2<double>(0, 0), vec2<double>(0, 0)};
};

class BioImageMouseHandlingLineKnob : public BioImageMouseHandling {
public:
    BioImageMouseHandlingLineKnob(BioImageView* view, const QColor& color);
    QColor knobColor;
    bool showCircles = true;
    double lineWidth = 1.0;
    // The stroke width at the view's zoom.
    double strokeWidth() const;
    int testMouse(vec2<double> binned) override;
    void drawInImage(QPainter& painter, vec2<double> panelOffset) override;
};
