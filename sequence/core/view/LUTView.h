#pragma once
// LUTView: the colour-table belt as a widget. It draws the belt of LutBelt with a colour table
// (rows, display-limit marks, belt edges) and hands the mouse to it; the delegate hears each
// drag step of a display handle and every release.

#include "LutBelt.h"

#include <QWidget>

#include <functional>
#include <vector>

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void wire();
    LutBelt own_;
    LutBelt* belt_ = &own_;
};
