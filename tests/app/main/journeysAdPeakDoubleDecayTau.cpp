// An A/D record whose header carries a double-exponential tau measure over a window that opens
// when the fast decay is nearly gone: with the peak box on, the panel's fit text gives the two
// time constants of the simulated decays once the window's fit button is pressed, the slow one first (the measure's value), within the
// precision the noise allows. The fitter stopped on this trace with 33 and 77 ms for 5 and 60 ms.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"

#include <QRegularExpression>
#include <QString>

#include <cmath>

using namespace journey;

namespace qvj_journeysAdPeakDoubleDecayTau {

namespace {

// One sweep of 2000 samples 0.1 ms apart: 200 + 8000·e^(−t/5) + 4000·e^(−t/60) counts with a
// noise of 10 counts. Measure 1: tau of channel 1, a double exponential fitted from 20 to 170 ms;
// the others off.
constexpr const char* kTwoDecays = R"PY(
import sys, struct
import numpy as np
n = 2000
h = bytearray(header(n, b'dcy0000001', 0.1e-3))
struct.pack_into('<hhi', h, 268, 192, 4, 0)
for u in range(4):
    at = 268 + 8 + 36 * u
    if u == 0:
        struct.pack_into('<hhhhff5f', h, at, 0, 0, 5, 1, 20.0, 150.0, 0, 0, 0, 0, 0)
    else:
        struct.pack_into('<hhh', h, at, -1, 1, 8)
t = np.arange(n) * 0.1
rng = np.random.default_rng(3)
x = np.round(200 + 8000 * np.exp(-t / 5) + 4000 * np.exp(-t / 60) + rng.normal(0, 10, n)).astype('<i2')
with open(sys.argv[1], 'wb') as f:
    f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

} // namespace

JOURNEY(ad_double_decay_tau_gives_the_simulated_time_constants)
{
    const QString file = folder() + QStringLiteral("/decays.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kTwoDecays), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("decays"));
    bringToFront(QStringLiteral("decays"));
    step(QStringLiteral("the peak box"));
    click(QStringLiteral("decays"), AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel"), [] {
        AdDialog::PeakDialog& panel = AdDialog::peakDialog();
        return panel.isOpen() && panel.window() && panel.window()->isVisibleNS();
    });
    step(QStringLiteral("the window's fit button"));
    click(QStringLiteral("decays"), AdDialog::kTagFit);
    QString text;
    waitFor(QStringLiteral("the fit's text with its time constants"), [&text] {
        text = onMain([] {
            AdDialog* w = AdDialog::peakDialog().shownAd;
            if (!w || !w->isPeak || !w->peak(0)->resultValid)
                return QString();
            return AdDialog::peakDialog().getString(AdDialog::kPeakFitText);
        });
        return text.contains(QStringLiteral("tau = "));
    });
    step(QStringLiteral("the panel reads: %1").arg(text));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("tau = ([-0-9.eE+]+), ([-0-9.eE+]+) msec")).match(text);
    check(m.hasMatch(), QStringLiteral("the text gives two time constants"));
    const double slow = m.captured(1).toDouble(), fast = m.captured(2).toDouble();
    // The noise leaves the slow constant within about half a percent and the fast one, a fiftieth
    // of its size at the window's start, within a few percent.
    check(std::fabs(slow - 60) < 0.03 * 60, QStringLiteral("the measure's time constant is the slow 60 ms"));
    check(std::fabs(fast - 5) < 0.1 * 5, QStringLiteral("the second is the fast 5 ms"));
    quit();
}

} // namespace qvj_journeysAdPeakDoubleDecayTau
