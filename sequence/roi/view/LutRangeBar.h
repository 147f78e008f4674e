#pragma once
// LutRangeBar: the colour-table bar. It draws a colour table over a full value range (`lutRange`):
// below the shown range (`dispRange`) in the table's first colour, above it in its last, and
// the 256 colours spread between the two shown limits. Dragging a limit marker with the mouse
// moves that limit inside the full range; the delegate hears lutRangeBarChanging after every move.
// Main thread only.

#include "ColorLut.h"
#include "geometry.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class LutRangeBar;

class LutRangeBarDelegate {
public:
    virtual ~LutRangeBarDelegate();
    // The shown range was changed by the user.
    virtual void lutRangeBarChanging(LutRangeBar* view) = 0;
};

class LutRangeBar : public QWidget {
    Q_OBJECT
public:
    explicit LutRangeBar(QWidget* parent = nullptr);

    LutRangeBarDelegate* delegate() const { return delegate_; }
    void setDelegate(LutRangeBarDelegate* d) { delegate_ = d; }

    // The shown range (low, high); setting a limit keeps low <= high by moving the other one.
    vec2<double> dispRange() const { return disp_; }
    void setDispRange(const vec2<double>& r);
    void setDispMin(double v);
    void setDispMax(double v);
    // The full range of the bar (low, high).
    vec2<double> lutRange() const { return lut_; }
    void setLutRange(const vec2<double>& r);
    // Widens the full range so that it holds the shown range.
    void widenLutRangeToDispRange();

    // The colour table; null keeps a grey ramp.
    void setClut(const ColorLutRef& lut);
    ColorLutRef clut() const { return lut_ref_; }
    // The table as 256 entries 0xRRGGBB, as indexed drawings take it.
    const std::vector<uint32_t>& colorTable() const { return table_; }

    // The value at a horizontal position of the bar and back.
    double valueAtX(double x) const;
    double xOfValue(double v) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    LutRangeBarDelegate* delegate_ = nullptr;
    vec2<double> disp_{0, 255};
    vec2<double> lut_{0, 255};
    ColorLutRef lut_ref_;
    std::vector<uint32_t> table_;
    int dragging_ = -1;   // 0 the low limit, 1 the high one
};
