#pragma once
// The journeys' A/D data files, laid out byte by byte: the packet header of one channel of `n`
// 16-bit samples `dt` seconds apart (0.02 ms unless given; a whole number of 0.02 ms) with data ID `id` (10 characters), as
// the A/D data files store it; Python defining header(n, id, dt). A file is the header, the
// samples and the packet length again (struct.pack('<I', 692 + 2 * n + 4)). And the first curve
// of a record's correlation window, and a record's correlation fitted as the window offers.

#include "tests/app/main/journey.h"

#include "fcs/Correlation.h"
#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"

#include <QString>

namespace journey {

// An A/D record of one channel at 20 kHz, 3 s of a 8 kHz tone of 3000 counts (0.01 mV a count)
// with a little noise: the format of the program's own records.
inline constexpr const char* kAdToneRecord =
    "import sys, struct, numpy as np\n"
    "interval = 50e-6\n"
    "n = 60000\n"
    "t = np.arange(n) * interval\n"
    "rng = np.random.default_rng(8)\n"
    "c = np.round(3000 * np.sin(2 * np.pi * 8000 * t + 0.3) + rng.normal(0, 20, n)).astype('<i2')\n"
    "h = bytearray(692)\n"
    "size = 692 + 2 * n + 4\n"
    "struct.pack_into('<IHBB', h, 0, size, 692, 6, 0)\n"
    "struct.pack_into('<HIH', h, 10, 100, 1500000000 + 2082844800, 128)\n"
    "h[18:26] = b'17o05028'\n"
    "h[28:34] = b'numpy '\n"
    "struct.pack_into('<ddd', h, 156, n * interval, 0.0, n * interval)\n"
    "struct.pack_into('<HI', h, 180, 5, n)\n"
    "struct.pack_into('<dd', h, 186, 1 / interval, interval * 1e6)\n"
    "struct.pack_into('<HH', h, 202, 1, 1)\n"
    "struct.pack_into('<hh', h, 206, -1000, 1000)\n"
    "h[222] = 1\n"
    "struct.pack_into('<d', h, 224, 0.01)\n"
    "h[244:246] = b'mV'\n"
    "struct.pack_into('<H', h, 256, 1)\n"
    "struct.pack_into('<H', h, 260, 65534)\n"
    "struct.pack_into('<h', h, 264, -32767)\n"
    "open(sys.argv[1], 'wb').write(bytes(h) + c.tobytes() + struct.pack('<I', size))\n";

inline constexpr const char* kAdRecordHeader = R"PY(
import struct
def header(n, id, dt=0.02e-3):
    h = bytearray(692)
    struct.pack_into('<IH', h, 0, 692 + 2 * n + 4, 692)
    h[6] = 6
    struct.pack_into('<H', h, 10, 100)
    struct.pack_into('<IH', h, 12, 1700000000 + 2082844800, 128)
    h[18:28] = id
    h[28:37] = b'simulated'
    struct.pack_into('<ddd', h, 156, n * dt, 0.0, n * dt)
    # the interval in steps of the board's 0.02 ms (board 0, below)
    struct.pack_into('<HI', h, 180, round(dt / 0.02e-3), n)
    struct.pack_into('<dd', h, 186, 1 / dt, dt * 1e6)
    struct.pack_into('<HH', h, 202, 0, 1)
    struct.pack_into('<hH', h, 206, -1000, 0)
    struct.pack_into('<H', h, 210, 1000)
    h[222] = 1
    struct.pack_into('<d', h, 224, 0.5)
    h[244:246] = b'mV'
    struct.pack_into('<H', h, 256, 1)
    struct.pack_into('<H', h, 260, 65534)
    struct.pack_into('<h', h, 264, -32767)
    return bytes(h)
)PY";

// Four packets of 100 samples recorded 100 s apart (header() above), written to sys.argv[1] with
// data IDs of the prefix sys.argv[2] ("<prefix>000001" ...). The first has every measure off; the
// others measure 1 as a level of channel 1 (40 counts). Prints each sweep's recording time in
// seconds as stored.
inline constexpr const char* kAdLevelSweeps = R"PY(
import sys, struct
import numpy as np
n = 100
first = 1700000000 + 2082844800
prefix = sys.argv[2].encode()
with open(sys.argv[1], 'wb') as f:
    for k in range(4):
        h = bytearray(header(n, prefix + b'00000%d' % (k + 1), 0.1e-3))
        struct.pack_into('<I', h, 12, first + 100 * k)
        struct.pack_into('<hhi', h, 268, 192, 4, 0)
        for u in range(4):
            at = 268 + 8 + 36 * u
            if u == 0 and k > 0:
                # channel 0, on, mode 2 (a level), its level 40 counts
                struct.pack_into('<hhh', h, at, 0, 0, 2)
                struct.pack_into('<h', h, at + 34, 40)
            else:
                # off, but valid: channel 0, a level
                struct.pack_into('<hhh', h, at, 0, 1, 2)
        x = np.zeros(n, '<i2')
        f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
        print(first + 100 * k)
)PY";

// The unit of the first curve of the record's correlation window (data ID `id`), or null.
inline qv::corr::FcsUnit* firstCorrelationCurve(const QString& id)
{
    for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows()) {
        if (!w->doc || !w->window() || !w->window()->title().startsWith(id))
            continue;
        auto& points = w->doc->pointList();
        if (!points.empty() && points.front() && !points.front()->units.empty())
            return points.front()->units.front().get();
    }
    return nullptr;
}

// What the correlation window's fit of its first curve holds: the settings it fitted with and
// its results.
struct OfferedFit {
    bool weighted = false, ginfFitted = false;
    int geometry = -1, components = 0;
    double kappa = 0, g0 = 0, tauD = 0, ginf = 0, firstLag = 0, lastLag = 0;
};

// Writes the A/D data file `name` in the journey's folder with the Python `record` (which has
// header() and writes sys.argv[1]), starts the program, opens the file, chooses A/D Option ›
// time correlation and waits until the window fits the first curve of the record (data ID `id`)
// as it draws it; the fit, also shown as a step.
inline OfferedFit correlateAsOffered(const QString& name, const char* record, const QString& id)
{
    const QString file = folder() + QStringLiteral("/") + name;
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(record), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    const QString data = QStringLiteral("re:^") + name.section(QLatin1Char('.'), 0, 0);
    waitWindow(data);
    bringToFront(data);
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("time correlation")});
    waitWindow(QStringLiteral("re:^") + id);
    step(QStringLiteral("the window fits its curve as it draws it"));
    waitFor(QStringLiteral("the first curve fitted"), [id] {
        qv::corr::FcsUnit* u = firstCorrelationCurve(id);
        return u && u->fit.fitted;
    }, 120000);
    const OfferedFit fit = onMain([id] {
        OfferedFit f;
        if (qv::corr::FcsUnit* u = firstCorrelationCurve(id)) {
            const CorrelationParam& p = u->fit.settings;
            f.weighted = p.weighted != 0;
            f.ginfFitted = p.fitGinf != 0;
            f.geometry = p.geometry;
            f.components = p.componentCount;
            f.kappa = p.rxy != 0 ? p.rz / p.rxy : 0;
            f.g0 = u->fit.g0;
            f.tauD = u->fit.tauD[0];
            f.ginf = u->fit.ginf;
            f.firstLag = u->tau.empty() ? 0 : u->tau.front();
            f.lastLag = u->tau.empty() ? 0 : u->tau.back();
        }
        return f;
    });
    step(QStringLiteral("fitted G0 %1, tauD %2 ms, Ginf %3 over lags %4 to %5 ms")
             .arg(fit.g0)
             .arg(fit.tauD)
             .arg(fit.ginf)
             .arg(fit.firstLag)
             .arg(fit.lastLag));
    return fit;
}

} // namespace journey
