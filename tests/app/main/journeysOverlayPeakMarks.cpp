// A record browser overlay of two sweeps, each in a group of its own as its record index says,
// with the peak box on: each sweep's maximum has its level line at the top of its own pulse
// (only the first group's level was drawn).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cmath>
#include <map>
#include <set>
#include <vector>

using namespace journey;

namespace qvj_journeysOverlayPeakMarks {

namespace {

// Two packets of 1000 samples 0.1 ms apart: 0, with a pulse over samples 300-319 of 10000 and of
// 20000 counts. Measure 1 of both headers: the maximum of channel 1 between 25 and 35 ms over a
// baseline from 0 to 2 ms; the others off. Beside them the index: one overlay of two groups of
// one packet each.
constexpr const char* kTwoPulses = R"PY(
import sys, struct
import numpy as np
n = 1000
size = 692 + 2 * n + 4
with open(sys.argv[1], 'wb') as f:
    for k, level in enumerate((10000, 20000)):
        h = bytearray(header(n, b'opk000000%d' % (k + 1), 0.1e-3))
        struct.pack_into('<hhi', h, 268, 192, 4, 0)
        for u in range(4):
            at = 268 + 8 + 36 * u
            if u == 0:
                struct.pack_into('<hhhiihhihHH', h, at, 0, 0, 1, 0, 0, -2000, 0, -25000, -10000, 0, 0)
            else:
                struct.pack_into('<hhh', h, at, -1, 1, 8)
        x = np.zeros(n, '<i2')
        x[300:320] = level
        f.write(bytes(h) + x.tobytes() + struct.pack('<I', size))
name = sys.argv[1].rsplit('/', 1)[-1].encode()
index = struct.pack('<fI', 1.2, len(name)) + name
index += struct.pack('<8i', 0, 0, 0, 0, 100, -1, -1, -1) + bytes(128)
# one overlay of two groups, rows closed, no names
index += struct.pack('<IIII', 1, 2, 0, 0)
for position in (0, size):
    index += struct.pack('<IIII', 1, 0, 0, position)
with open(sys.argv[1] + '.meta', 'wb') as f:
    f.write(index)
)PY";

} // namespace

JOURNEY(overlay_marks_the_peak_of_each_of_its_sweeps)
{
    const QString file = folder() + QStringLiteral("/pulses.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kTwoPulses), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("pulses"));
    bringToFront(QStringLiteral("pulses"));
    waitFor(QStringLiteral("the overlay of two groups shown"), [] {
        return onMain([] {
            auto* meta = dynamic_cast<AdMeta*>(AdOptionMenu::currentAdWindow());
            return meta && meta->tree.count() == 1 && meta->groups.count() == 2;
        });
    });
    step(QStringLiteral("the peak box"));
    click(QStringLiteral("pulses"), AdDialog::kTagPeakSwitch);
    // Columns at 27 ms (in the search window, before the pulses), 31 ms (on the pulses) and
    // 45 ms (outside every window and pulse) of the 100 ms sweep.
    struct Found {
        std::vector<int> tops;
        std::set<int> inWindow, outside;
    };
    Found found;
    waitFor(QStringLiteral("both pulses drawn with the peak marks"), [&found] {
        found = onMain([] {
            Found f;
            const QImage picture = journeySteps::adSweepPicture(QStringLiteral("pulses"));
            if (picture.isNull())
                return f;
            const int w = picture.width();
            f.tops = journeySteps::traceRedRuns(picture, int(std::lround(0.31 * w)));
            f.inWindow = journeySteps::rowsStandingOut(picture, int(std::lround(0.27 * w)));
            f.outside = journeySteps::rowsStandingOut(picture, int(std::lround(0.45 * w)));
            return f;
        });
        bool marked = false;
        for (int y : found.inWindow)
            marked = marked || !found.outside.count(y);
        return found.tops.size() >= 2 && marked;
    });
    std::set<int> lines;
    for (int y : found.inWindow)
        if (!found.outside.count(y))
            lines.insert(y);
    QStringList rows;
    for (int y : lines)
        rows << QString::number(y);
    step(QStringLiteral("pulse tops at rows %1 and %2; rows marked in the search window %3")
             .arg(found.tops[0])
             .arg(found.tops[1])
             .arg(rows.join(QLatin1Char(' '))));
    check(journeySteps::anyRowWithin(lines, found.tops[0], 2), QStringLiteral("a level line at the taller pulse's top"));
    check(journeySteps::anyRowWithin(lines, found.tops[1], 2), QStringLiteral("a level line at the shorter pulse's top"));
    quit();
}

} // namespace qvj_journeysOverlayPeakMarks
