// A/D records whose headers carry a peak measure: with the peak box on, the window draws the
// measure's marks at the heights where it draws the trace, not mirrored about the baseline. A
// maximum over the first of two pulses has its level line at the pulse's top; a count of the
// events of the second stands its pointer on the pulse where the event was found, pointing down
// at it (the channel's scale of 0.5 mV per count does not halve its height).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace journey;

namespace qvj_journeysAdPeakMarksOnTheTrace {

namespace {

// One sweep of 1000 samples 0.1 ms apart: 0, with pulses of 20000 counts over samples 300-319
// and 600-619. Measure 1: the maximum of channel 1 (single samples) between 25 and 35 ms over a
// baseline from 0 to 2 ms; the others off.
constexpr const char* kLevelPulses = R"PY(
import sys, struct
import numpy as np
n = 1000
h = bytearray(header(n, b'lvl0000001', 0.1e-3))
struct.pack_into('<hhi', h, 268, 192, 4, 0)
for u in range(4):
    at = 268 + 8 + 36 * u
    if u == 0:
        struct.pack_into('<hhhiihhihHH', h, at, 0, 0, 1, 0, 0, -2000, 0, -25000, -10000, 0, 0)
    else:
        struct.pack_into('<hhh', h, at, -1, 1, 8)
x = np.zeros(n, '<i2')
x[300:320] = 20000
x[600:620] = 20000
with open(sys.argv[1], 'wb') as f:
    f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// The same sweep with measure 1 a count of channel 1's events between 50 and 70 ms.
constexpr const char* kCountPulses = R"PY(
import sys, struct
import numpy as np
n = 1000
h = bytearray(header(n, b'cnt0000001', 0.1e-3))
struct.pack_into('<hhi', h, 268, 192, 4, 0)
for u in range(4):
    at = 268 + 8 + 36 * u
    if u == 0:
        struct.pack_into('<hhhiihhihHH', h, at, 0, 0, 10, 0, 0, -2000, 0, -50000, -20000, 0, 0)
    else:
        struct.pack_into('<hhh', h, at, -1, 1, 8)
x = np.zeros(n, '<i2')
x[300:320] = 20000
x[600:620] = 20000
with open(sys.argv[1], 'wb') as f:
    f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// The topmost row of the trace's red in column x, or -1.
int topTraceRow(const QImage& picture, int x)
{
    for (int y = 0; y < picture.height(); ++y)
        if (journeySteps::isTraceRed(picture.pixelColor(x, y)))
            return y;
    return -1;
}

// The rows of column x that stand out there but not in column `plainX` (the trace's baseline and
// the grid stand out in both).
std::set<int> markRows(const QImage& picture, int x, int plainX)
{
    const std::set<int> marked = journeySteps::rowsStandingOut(picture, x), plain = journeySteps::rowsStandingOut(picture, plainX);
    std::set<int> rows;
    for (int y : marked)
        if (!plain.count(y))
            rows.insert(y);
    return rows;
}

QString rowList(const std::set<int>& rows)
{
    QStringList out;
    for (int y : rows)
        out << QString::number(y);
    return out.join(QLatin1Char(' '));
}

} // namespace

JOURNEY(ad_peak_level_line_stands_at_the_drawn_pulse_top)
{
    const QString file = folder() + QStringLiteral("/levels.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kLevelPulses), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("levels"));
    bringToFront(QStringLiteral("levels"));
    step(QStringLiteral("the peak box"));
    click(QStringLiteral("levels"), AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel"), [] {
        AdDialog::PeakDialog& panel = AdDialog::peakDialog();
        return panel.isOpen() && panel.window() && panel.window()->isVisibleNS();
    });
    waitFor(QStringLiteral("the pulse's maximum measured"), [] {
        return onMain([] {
            AdDialog* w = AdDialog::peakDialog().shownAd;
            return w && w->isPeak && w->peak(0)->resultValid && w->peak(0)->peakval == 20000;
        });
    });
    // Columns of the picture at 27 ms (in the search window, before the pulse), 31 ms (on the
    // pulse) and 45 ms (outside every window and pulse) of the 100 ms sweep.
    struct Found {
        int width = 0, pulseTop = -1, baseline = -1;
        std::set<int> lineRows;
    };
    Found found;
    waitFor(QStringLiteral("the sweep drawn with its marks"), [&found] {
        found = onMain([] {
            Found f;
            const QImage picture = journeySteps::adSweepPicture(QStringLiteral("levels"));
            if (picture.isNull())
                return f;
            f.width = picture.width();
            const int inWindow = int(std::lround(0.27 * f.width)), onPulse = int(std::lround(0.31 * f.width)),
                      outside = int(std::lround(0.45 * f.width));
            f.pulseTop = topTraceRow(picture, onPulse);
            f.baseline = topTraceRow(picture, outside);
            f.lineRows = markRows(picture, inWindow, outside);
            return f;
        });
        return found.pulseTop >= 0 && found.baseline > found.pulseTop + 10 && !found.lineRows.empty();
    });
    step(QStringLiteral("pulse top drawn at row %1, baseline at %2; the level line's rows %3")
             .arg(found.pulseTop)
             .arg(found.baseline)
             .arg(rowList(found.lineRows)));
    check(journeySteps::anyRowWithin(found.lineRows, found.pulseTop, 2), QStringLiteral("the level line stands at the pulse's top"));
    check(!journeySteps::anyRowWithin(found.lineRows, 2 * found.baseline - found.pulseTop, 2),
          QStringLiteral("nothing stands at the mirrored height below the baseline"));
    quit();
}

JOURNEY(ad_count_measure_hangs_its_pointer_from_the_drawn_event)
{
    const QString file = folder() + QStringLiteral("/counts.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kCountPulses), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("counts"));
    bringToFront(QStringLiteral("counts"));
    step(QStringLiteral("the peak box"));
    click(QStringLiteral("counts"), AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel"), [] {
        AdDialog::PeakDialog& panel = AdDialog::peakDialog();
        return panel.isOpen() && panel.window() && panel.window()->isVisibleNS();
    });
    waitFor(QStringLiteral("an event counted"), [] {
        return onMain([] {
            AdDialog* w = AdDialog::peakDialog().shownAd;
            return w && w->isPeak && w->peak(0)->eventPositions.count() == 1;
        });
    });
    const int event = onMain([] { return *AdDialog::peakDialog().shownAd->peak(0)->eventPositions.elementAt(0); });
    step(QStringLiteral("the event found at sample %1").arg(event));
    check(event >= 600 && event < 620, QStringLiteral("the event lies on the second pulse"));
    struct Found {
        int pulseTop = -1, baseline = -1, pointerX = -1;
        std::set<int> pointerRows;
    };
    Found found;
    waitFor(QStringLiteral("the sweep drawn with its marks"), [&found, event] {
        found = onMain([event] {
            Found f;
            const QImage picture = journeySteps::adSweepPicture(QStringLiteral("counts"));
            if (picture.isNull())
                return f;
            const double w = picture.width();
            // The pointer is 6 pixels wide about the event: two pixels right of it, past the
            // pulse's falling edge, only the pointer is drawn above the baseline.
            f.pointerX = int(std::lround(event / 1000.0 * w)) + 2;
            f.pulseTop = topTraceRow(picture, int(std::lround(0.61 * w)));
            f.baseline = topTraceRow(picture, int(std::lround(0.45 * w)));
            f.pointerRows = markRows(picture, f.pointerX, int(std::lround(0.45 * w)));
            return f;
        });
        return found.pulseTop >= 0 && found.baseline > found.pulseTop + 10 && !found.pointerRows.empty();
    });
    step(QStringLiteral("pulse top drawn at row %1, baseline at %2; the pointer's rows in column %3: %4")
             .arg(found.pulseTop)
             .arg(found.baseline)
             .arg(found.pointerX)
             .arg(rowList(found.pointerRows)));
    // The pointer stands on the pulse's top, pointing down at the event: its rows lie from 6
    // above the drawn top down to the top itself, none below it.
    bool above = !found.pointerRows.empty(), reachesAboveTop = false;
    for (int y : found.pointerRows) {
        above = above && y >= found.pulseTop - 6 && y <= found.pulseTop;
        reachesAboveTop = reachesAboveTop || y < found.pulseTop - 1;
    }
    check(above && reachesAboveTop, QStringLiteral("the pointer stands above the pulse's top, its tip on it"));
    quit();
}

} // namespace qvj_journeysAdPeakMarksOnTheTrace
