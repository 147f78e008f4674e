// The file plot's current-frame marker on a native file of two packets recorded a minute apart,
// each a dark frame at 0 s followed by data frames at 20 s and 40 s: the marker of the first
// packet stands at its first data frame, 20 s of the packets' 60 s, a third of the way along the
// curve. It used to take that frame's 20,000 ms for seconds and stood far beyond the plot's end,
// so no marker was drawn.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOffline.h"

#include <QColor>
#include <QImage>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace journey;

namespace qvj_journeysFilePlotMarkerAtFirstDataFrame {

namespace filePlotMarkerJourney {

// The columns of the curve (its red pixels) and those of the dashed marker: dark grey or black
// runs broken at least eight times down the column, between the curve's ends (the axes and the
// frame are solid lines, the curve is red).
struct MarkerColumns {
    int curveLeft = -1, curveRight = -1;
    std::vector<int> dashed;
};

MarkerColumns markerColumns(const QImage& picture)
{
    MarkerColumns out;
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90) {
                out.curveLeft = out.curveLeft < 0 ? x : out.curveLeft;
                out.curveRight = x;
                break;
            }
        }
    for (int x = out.curveLeft + 3; out.curveLeft >= 0 && x <= out.curveRight - 3; ++x) {
        int runs = 0;
        bool inRun = false;
        for (int y = 0; y < picture.height(); ++y) {
            const QColor c = picture.pixelColor(x, y);
            const bool dark = c.red() < 140 && std::abs(c.red() - c.green()) < 20 && std::abs(c.red() - c.blue()) < 20;
            if (dark && !inRun)
                ++runs;
            inRun = dark;
        }
        if (runs >= 8)
            out.dashed.push_back(x);
    }
    return out;
}

} // namespace filePlotMarkerJourney

JOURNEY(file_plot_marker_stands_at_the_first_data_frame)
{
    using namespace filePlotMarkerJourney;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/darkFirst.dts");
    const int64_t written = onMain([&] {
        return journeySteps::appendTwoU8Packets(
            path, 64, 48, 3, QStringLiteral("drk0000001"), QStringLiteral("drk0000002"), [](int k, SeqImageOffline& seq) {
                seq.timeStamps = {0, 20000, 40000};   // milliseconds
                seq.stored.intervalUnit = 20000;
                seq.stored.frameLayoutFlags = uint16_t(seq.stored.frameLayoutFlags | 0x1);   // a dark frame first
                seq.recordTimeSec = 1700000000u + 60u * uint32_t(k);
                for (int64_t f = 0; f < 3; ++f)
                    if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(f, 0, 0)))
                        std::memset(px, f == 0 ? 10 : 40 + 60 * k, 64 * 48);
            });
    });
    check(written == 0, QStringLiteral("the two packets written (%1)").arg(written));
    const QString title = journeySteps::openAndWaitForWindowOfDataId(path, QStringLiteral("drk0000001"));
    journeySteps::drawFirstRoi(title, QPoint(10, 8), QPoint(40, 30));

    // The side panel's "File plot" button.
    const QString plot = journeySteps::showFilePlot(title);
    waitFor(QStringLiteral("the file plot holds the two packets"),
            [title] { return journeySteps::filePlotPoints(title) == 2; });
    MarkerColumns c;
    waitFor(QStringLiteral("the file plot draws its curve from the first packet to the second"), [plot, &c] {
        c = markerColumns(grab(plot));
        return c.curveRight - c.curveLeft > 100;
    });
    // The first data frame's 20 s of the packets' 60 s.
    const double expected = c.curveLeft + double(c.curveRight - c.curveLeft) * 20.0 / 60.0;
    QStringList columns;
    for (int x : c.dashed)
        columns << QString::number(x);
    step(QStringLiteral("file plot: curve over x %1-%2, dashed columns %3 (20 s is x %4)")
             .arg(c.curveLeft).arg(c.curveRight).arg(columns.join(QLatin1Char(' '))).arg(expected));
    bool atExpected = !c.dashed.empty();
    for (int x : c.dashed)
        atExpected = atExpected && std::abs(x - expected) <= 3;
    check(atExpected, QStringLiteral("the marker stands at the first data frame, 20 s after the first packet"));
    quit();
}

} // namespace qvj_journeysFilePlotMarkerAtFirstDataFrame
