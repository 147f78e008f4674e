// A data file of five sweeps whose headers carry a peak measure, averaged with the Average
// button of its record browser window: the Average window's measure is that of the average of
// the five sweeps, as numpy takes it, not of the first sweep alone.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeyAverageWindow.h"


#include <cmath>

using namespace journey;

namespace qvj_journeysAverageWindowPeaks {

namespace {

// Five packets of 100 samples 0.1 ms apart: 0, with a plateau over samples 40-60 of 100, 200,
// 300, 400 and 500 counts. Measure 1 of every header: the maximum of channel 1 between 3 and
// 8 ms (single samples) over a baseline from 0 to 2 ms; the others off. Prints the physical
// value of the averaged plateau (scale 0.5 mV per count).
constexpr const char* kPeakSweeps = R"PY(
import sys, struct
import numpy as np
sweeps = []
with open(sys.argv[1], 'wb') as f:
    for k in range(5):
        n = 100
        h = bytearray(header(n, b'avg000000%d' % (k + 1), 0.1e-3))
        struct.pack_into('<hhi', h, 268, 192, 4, 0)
        for u in range(4):
            at = 268 + 8 + 36 * u
            if u == 0:
                # channel 0, on, mode 1; times in microseconds (negative)
                struct.pack_into('<hhhiihhihHH', h, at, 0, 0, 1, 0, 0, -2000, 0, -3000, -5000, 0, 0)
            else:
                struct.pack_into('<hhh', h, at, -1, 1, 8)
        x = np.zeros(n, '<i2')
        x[40:61] = 100 * (k + 1)
        sweeps.append(x)
        f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
mean = np.trunc(np.sum(np.array(sweeps, np.int64), axis=0) / 5).astype(np.int64)
print((mean[40:61].max() - int(np.trunc(mean[0:20].mean()))) * 0.5)
)PY";

} // namespace

JOURNEY(average_button_measures_the_peaks_of_the_average)
{
    const QString file = folder() + QStringLiteral("/peaks.dta");
    const double truth =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kPeakSweeps), {file}).trimmed().toDouble();
    check(truth > 0, QStringLiteral("numpy's value of the averaged plateau: %1").arg(truth));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("peaks"));
    bringToFront(QStringLiteral("peaks"));

    const auto [count, value] = averageFiveSweepsWithTheButton(QStringLiteral("peaks"));
    step(QStringLiteral("Average: %1 sweeps, measure 1 = %2 (numpy %3)").arg(count).arg(value).arg(truth));
    check(std::fabs(value - truth) < 1e-9, QStringLiteral("the Average window's measure is the average's"));
    quit();
}

} // namespace qvj_journeysAverageWindowPeaks
