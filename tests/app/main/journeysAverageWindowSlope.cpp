// A data file of five sweeps sampled at 25 kHz whose headers carry a slope measure with a lag of
// 0.5 ms (twelve and a half sampling intervals), averaged with the Average button of its record
// browser window: the Average window's slope is the averaged ramp's, as numpy fits it, although
// the lag spans twelve samples, 0.48 ms.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeyAverageWindow.h"


#include <cmath>

using namespace journey;

namespace qvj_journeysAverageWindowSlope {

namespace {

// Five packets of 200 samples 0.04 ms apart, ramps of 1 to 5 counts per sample. Measure 1 of
// every header: the steepest rise of channel 1 between 1 and 6 ms over a lag of 0.5 ms, without
// smoothing; the others off. Prints the slope of the averaged ramp fitted by numpy, in mV per ms
// (scale 0.5 mV per count).
constexpr const char* kSlopeSweeps = R"PY(
import sys, struct
import numpy as np
dt = 0.04e-3
n = 200
sweeps = []
with open(sys.argv[1], 'wb') as f:
    for k in range(5):
        h = bytearray(header(n, b'slp000000%d' % (k + 1), dt))
        struct.pack_into('<hhi', h, 268, 192, 4, 0)
        for u in range(4):
            at = 268 + 8 + 36 * u
            if u == 0:
                # channel 0, on, mode 6; times in microseconds (negative); lag 5 x 0.1 ms
                struct.pack_into('<hhhiihhihHH', h, at, 0, 0, 6, 0, 0, -2000, 0, -1000, -5000, 5, 0)
            else:
                struct.pack_into('<hhh', h, at, -1, 1, 8)
        x = ((k + 1) * np.arange(n)).astype('<i2')
        sweeps.append(x)
        f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
mean = np.trunc(np.sum(np.array(sweeps, np.int64), axis=0) / 5)
t = np.arange(n) * dt * 1e3
inside = (t >= 1) & (t <= 6)
print(repr(np.polyfit(t[inside], mean[inside] * 0.5, 1)[0]))
)PY";

} // namespace

JOURNEY(average_button_measures_a_slope_over_the_time_its_lag_spans)
{
    const QString file = folder() + QStringLiteral("/slopes.dta");
    const double truth =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kSlopeSweeps), {file}).trimmed().toDouble();
    check(truth > 0, QStringLiteral("numpy's slope of the averaged ramp: %1 mV/ms").arg(truth));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("slopes"));
    bringToFront(QStringLiteral("slopes"));

    const auto [count, value] = averageFiveSweepsWithTheButton(QStringLiteral("slopes"));
    step(QStringLiteral("Average: %1 sweeps, slope = %2 mV/ms (numpy %3)").arg(count).arg(value).arg(truth));
    check(std::fabs(value - truth) < 1e-6 * truth, QStringLiteral("the Average window's slope is the ramp's"));
    quit();
}

} // namespace qvj_journeysAverageWindowSlope
