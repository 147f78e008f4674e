// The stroke of a drawing element (pencil stroke, box, circle) on rendered pixels: flat ends
// that stop at the path's ends, mitred corners, and a miter that is cut to a bevel only when
// it would reach more than ten line widths from the corner. Each probe lies where one of these
// rules and a rounded or bevelled stroke disagree, judged from the path's geometry alone.

#include "layout/LayoutElementDraw.h"
#include "layout/view/layoutDrawing.h"
#include "tests/layout/view/layoutViewTestSupport.h"

#include <QImage>

#include <cmath>
#include <numbers>

namespace {

struct DrawStrokeProbe {
    vec2<double> at;
    bool dark;
};

struct DrawStrokeCase {
    const char* name;
    LayoutPath path;
    std::vector<DrawStrokeProbe> probes;
};

LayoutPath drawStrokeOpen(std::initializer_list<vec2<double>> points, double width)
{
    LayoutPath p;
    bool first = true;
    for (const vec2<double>& q : points) {
        if (first)
            p.moveTo(q);
        else
            p.lineTo(q);
        first = false;
    }
    p.lineWidth = width;
    return p;
}

} // namespace

TEST(LayoutDrawStroke, EndsAreSquareAndCornersMitred)
{
    LayoutPath box = LayoutPath::box(rectT<double>(20, 20, 100, 60));
    box.lineWidth = 10;
    // A V of arms 10 degrees either side of the horizontal, its corner at (100, 50): the miter
    // reaches 5 / sin 10° = 28.8 points beyond the corner, under the limit of ten widths.
    const double arm = 80, half = 10.0 / 180 * std::numbers::pi;
    const vec2<double> corner(100, 50);
    const LayoutPath vee = drawStrokeOpen({vec2<double>(corner.x - arm * std::cos(half), corner.y - arm * std::sin(half)), corner,
                                           vec2<double>(corner.x - arm * std::cos(half), corner.y + arm * std::sin(half))},
                                          10);
    const DrawStrokeCase cases[] = {
        // The outer corner of the box, 5.7 points from the path's corner: inside the mitre,
        // outside a round join of radius 5.
        {"box corner", box, {{{16, 16}, true}, {{70, 20}, true}, {{70, 30}, false}}},
        // A horizontal stroke ends at its end points, not half a width beyond them.
        {"stroke ends",
         drawStrokeOpen({vec2<double>(20, 50), vec2<double>(120, 50)}, 10),
         {{{117, 50}, true}, {{123, 50}, false}, {{23, 50}, true}, {{17, 50}, false}}},
        {"sharp corner", vee, {{{corner.x + 20, corner.y}, true}, {{corner.x + 32, corner.y}, false}}},
    };
    const double scale = 4;
    for (const DrawStrokeCase& c : cases) {
        LayoutController layout;
        LayoutElementDraw d(&layout);
        d.setPath(c.path);
        d.setColor(LayoutColor{0, 0, 0, 1});
        // Drawn into the path's own bounds, the path is drawn where it lies.
        const rectT<double> r = c.path.bounds();
        QImage img(int(200 * scale), int(120 * scale), QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.scale(scale, scale);
            drawLayoutElement(p, d, r);
        }
        for (const DrawStrokeProbe& probe : c.probes) {
            const QPoint px(int(std::lround(probe.at.x * scale)), int(std::lround(probe.at.y * scale)));
            EXPECT_EQ(qGray(img.pixel(px)) < 128, probe.dark) << c.name << " at (" << probe.at.x << ", " << probe.at.y << ")";
        }
    }
}
