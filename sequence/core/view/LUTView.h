#pragma once
// LUTView: the colour-table belt as a widget. It draws the belt of LutBelt with a colour table
// (rows, display-limit marks, belt edges) and hands the mouse to it; the delegate hears each
// drag step of a display handle and every release.

#include "image/core/LutBelt.h"

#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

class LUTView : public QWidget {
public:
    explicit LUTView(QWidget* parent = nullptr);

    LutBelt& belt() { return *belt_; }
    // A subclass of the belt (the image side panel's) may take its place.
    void setBelt(LutBelt* belt);
    // 256 colours 0xRRGGBB; empty: grey.
    std::vector<uint32_t> colours;
    std::function<void(LUTView*)> changing;
    std::function<void(LUTView*)> mouseUpDone;
    // A double click on the belt (with a model).
    std::function<void(LUTView*)> doubleClicked;
    // Before a paint or a press: brings the belt up to date with its model; false when there is
    // no model (nothing is drawn, no press taken).
    std::function<bool(LUTView*)> refresh;
    // After the belt is painted, with the painter and the belt frame.
    std::function<void(LUTView*, QPainter&, const rectT<double>&)> drawOver;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void wire();
    LutBelt own_;
    LutBelt* belt_ = &own_;
};

// The image side panel's belt is a LUTView on the panel's current image: called once at start
// by the window layer.
void installUtilPanelLutView();
