// The stimulator's sweep image: each digital line is drawn on the digital channel with its own
// dash pattern (TTL0 solid, TTL1 2 on 1 off, TTL2 2 on 2 off, TTL3 1 on 2 off, in points), and
// nothing of the lines when that channel is hidden; printed frames (and so layout copies, which
// are printed frames) dash them the same way.

#include "ephys/online/view/AdOnline.h"
#include "ephys/online/view/Stimulator.h"
#include "ephys/windows/view/AdPrintCanvas.h"
#include "platform/gui/ApplicationNS.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

using StimDraw = std::function<void(Stimulator&, QPainter&, const QRectF&)>;

// The share of painted pixels along the row of the line's level, over the middle of the sweep
// (the line is high for the whole sweep).
double paintedShareOfLine(Stimulator& s, int line, const StimDraw& draw)
{
    constexpr int kW = 1000, kH = 200;
    QImage image(kW, kH, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        draw(s, p, QRectF(0, 0, kW, kH));
    }
    const int y = int(std::lround(s.channels[0].displayY(3200 + 640 * line, kH, 0)));
    int painted = 0, all = 0;
    for (int x = 100; x < 900; ++x, ++all) {
        bool hit = false;
        for (int dy = -1; dy <= 1; ++dy)
            if (y + dy >= 0 && y + dy < kH)
                hit = hit || image.pixel(x, y + dy) != qRgb(255, 255, 255);
        painted += hit ? 1 : 0;
    }
    return double(painted) / all;
}

} // namespace

TEST(StimulatorDrawing, eachDigitalLineHasItsOwnDashPattern)
{
    ApplicationNS::shared();
    AdOnline online;
    Stimulator& s = online.stimulator;
    ASSERT_EQ(s.openWindow(), 0);
    const struct {
        int line;
        double share;   // on / (on + off)
    } cases[] = {{0, 1.0}, {1, 2.0 / 3}, {2, 0.5}, {3, 1.0 / 3}};
    const struct {
        const char* where;
        StimDraw draw;
    } drawers[] = {
        {"screen", [](Stimulator& st, QPainter& p, const QRectF& r) { st.drawTraces(p, r); }},
        {"printed", [](Stimulator& st, QPainter& p, const QRectF& r) {
             AdPainterPrintCanvas canvas(p, 1.0);
             if (st.channels[0].dispsw)
                 canvas.drawChannel(st, 0, rectT<double>(r.x(), r.y(), r.width(), r.height()), 0, 0, 0);
         }},
    };
    for (const auto& drawer : drawers)
    for (const auto& c : cases) {
        for (int k = 0; k < 8; ++k) {
            s.output(k).param.useSw = 0;
            Stimulator::setCommand(s.output(k).param, "");
        }
        s.dout[c.line].param.useSw = 1;
        Stimulator::setCommand(s.dout[c.line].param, "1,1000");
        ASSERT_EQ(s.buildWaveforms(0), 0);
        ASSERT_EQ(s.channel_num, 1);
        ASSERT_EQ(s.dout[c.line].lastStatus, 0);
        EXPECT_NEAR(paintedShareOfLine(s, c.line, drawer.draw), c.share, 0.08) << drawer.where << " TTL" << c.line;
        // The digital channel hidden: none of its lines is drawn.
        s.channels[0].dispsw = false;
        EXPECT_EQ(paintedShareOfLine(s, c.line, drawer.draw), 0.0) << drawer.where << " TTL" << c.line;
        s.channels[0].dispsw = true;
    }
}
