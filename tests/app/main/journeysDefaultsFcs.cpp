// Correlation analysis on the values the program offers: a simulated FCS recording (an A/D data
// file laid out byte by byte by numpy) opened and correlated through A/D Option › time
// correlation, its default (weighted) fit checked against the simulation's truth; and an A/D
// recording's events detected with the detection dialog's offered settings, whose correlogram is
// made from the correlation window's "spike timing" tab and checked against numpy's count of the
// spike intervals.
#include "tests/app/main/journey.h"

#include "events/eventDetect.h"
#include "events/view/SpikeTimingDialog.h"
#include "fcs/Correlation.h"
#include "fcs/view/CorrelationWindow.h"

#include <QTabWidget>
#include <QTreeView>

#include <cmath>
#include <vector>

using namespace journey;

// The journeys of every file are compiled together: these helpers have a namespace of their own.
namespace defaultsFcs {

// The A/D packet header of one channel at 0.02 ms a sample, `n` samples, data ID `id` (10
// characters), as the A/D data files store it; Python defining header(n, id).
constexpr const char* kAdHeader = R"PY(
import struct
def header(n, id):
    h = bytearray(692)
    struct.pack_into('<IH', h, 0, 692 + 2 * n + 4, 692)
    h[6] = 6
    struct.pack_into('<H', h, 10, 100)
    struct.pack_into('<IH', h, 12, 1700000000 + 2082844800, 128)
    h[18:28] = id
    h[28:37] = b'simulated'
    dt = 0.02e-3
    struct.pack_into('<ddd', h, 156, n * dt, 0.0, n * dt)
    struct.pack_into('<HI', h, 180, 1, n)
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

// 10 s of fluorescence at 0.02 ms a sample whose fluctuations have the correlation of one 3D
// diffusing species: G(tau) = G0 / (1 + tau/tauD) / sqrt(1 + tau/(kappa^2 tauD)) with G0 0.1,
// tauD 1 ms and kappa 20 (the program's offered Rz/Rxy, 4.0/0.2). A stationary Gaussian process
// of that covariance about a mean of 3000 counts, made through the spectrum of its circular
// covariance.
constexpr const char* kFcsRecord = R"PY(
import sys, numpy
n = 500000
dt = 0.02
L = 1 << 21
k = numpy.arange(L)
lag = numpy.minimum(k, L - k) * dt
g = 0.1 / (1 + lag / 1.0) / numpy.sqrt(1 + lag / (400.0 * 1.0))
mean = 3000.0
s = numpy.fft.fft(mean * mean * g).real
s[s < 0] = 0
rng = numpy.random.default_rng(2024)
z = rng.standard_normal(L) + 1j * rng.standard_normal(L)
x = numpy.fft.fft(numpy.sqrt(s / L) * z).real[:n]
d = numpy.round(mean + x).astype('<i2')
open(sys.argv[1], 'wb').write(header(n, b'fcs0000001') + d.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// The unit of the first curve of the record's correlation window (data ID `id`), or null.
qv::corr::FcsUnit* firstCurve(const QString& id)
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

} // namespace defaultsFcs

// The recording's correlation window fits its curve with the settings it offers (weighted, G∞
// fitted, every lag): the fit lands on the simulated G0 and diffusion time. It used to count its
// weights twice over and missed both several-fold.
JOURNEY(defaults_fcs_record_fit_lands_on_the_simulation)
{
    const QString dta = folder() + QStringLiteral("/fcs.dta");
    python(QString::fromLatin1(defaultsFcs::kAdHeader) + QString::fromLatin1(defaultsFcs::kFcsRecord), {dta});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({dta});
    waitWindow(QStringLiteral("re:^fcs"));
    bringToFront(QStringLiteral("re:^fcs"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("time correlation")});
    const QString correlation = QStringLiteral("re:^fcs0000001");
    waitWindow(correlation);
    step(QStringLiteral("the window fits its curve as it draws it"));
    waitFor(QStringLiteral("the first curve fitted"), [] {
        qv::corr::FcsUnit* u = defaultsFcs::firstCurve(QStringLiteral("fcs0000001"));
        return u && u->fit.fitted;
    }, 120000);
    struct Fit {
        bool weighted = false;
        double g0 = 0, tauD = 0, firstLag = 0, lastLag = 0;
    };
    const Fit fit = onMain([] {
        Fit f;
        if (qv::corr::FcsUnit* u = defaultsFcs::firstCurve(QStringLiteral("fcs0000001"))) {
            f.weighted = u->fit.settings.weighted != 0;
            f.g0 = u->fit.g0;
            f.tauD = u->fit.tauD[0];
            f.firstLag = u->tau.empty() ? 0 : u->tau.front();
            f.lastLag = u->tau.empty() ? 0 : u->tau.back();
        }
        return f;
    });
    step(QStringLiteral("fitted G0 %1, tauD %2 ms over lags %3 to %4 ms")
             .arg(fit.g0)
             .arg(fit.tauD)
             .arg(fit.firstLag)
             .arg(fit.lastLag));
    check(fit.weighted, QStringLiteral("the offered fit is weighted"));
    check(std::fabs(fit.g0 - 0.1) <= 0.01, QStringLiteral("G0 within 10 % of 0.1 (%1)").arg(fit.g0));
    check(std::fabs(fit.tauD - 1.0) <= 0.1, QStringLiteral("tauD within 10 % of 1 ms (%1)").arg(fit.tauD));
    quit();
}
