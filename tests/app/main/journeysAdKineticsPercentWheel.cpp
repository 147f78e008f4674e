// The kinetics percentages of the peak panel slid with the wheel are the ones the Log is given:
// numpy writes a sweep of 0.1 ms samples rising linearly from 0 to 20000 counts over 10 ms, its
// measure the maximum between 25 and 45 ms over a baseline from 0 to 2 ms. With the peak box on,
// the panel offers 10 to 90 %; one notch up over "from" makes it 11, and "to Log" writes the
// kinetics from 11 % to 90 %: a rise of 79 % of the 10 ms ramp, 7.90 ms (the panel's own 10 %
// had stayed in the preference, and the Log said 10-90 % and 8.00 ms).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"

#include <QApplication>
#include <QWheelEvent>

using namespace journey;

namespace qvj_journeysAdKineticsPercentWheel {

namespace {

// 1000 samples 0.1 ms apart: 0 up to sample 260, then 200 counts a sample up to 20000 at sample
// 360, held to sample 380, then 0. Measure 1: the maximum of channel 1 (single samples) between
// 25 and 45 ms over a baseline from 0 to 2 ms; the others off.
constexpr const char* kRampPulse = R"PY(
import sys, struct
import numpy as np
n = 1000
h = bytearray(header(n, b'rmp0000001', 0.1e-3))
struct.pack_into('<hhi', h, 268, 192, 4, 0)
for u in range(4):
    at = 268 + 8 + 36 * u
    if u == 0:
        struct.pack_into('<hhhiihhihHH', h, at, 0, 0, 1, 0, 0, -2000, 0, -25000, -20000, 0, 0)
    else:
        struct.pack_into('<hhh', h, at, -1, 1, 8)
x = np.zeros(n, '<i2')
x[260:361] = 200 * np.arange(101)
x[361:380] = 20000
with open(sys.argv[1], 'wb') as f:
    f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

} // namespace

JOURNEY(ad_kinetics_percent_slid_on_the_peak_panel_reaches_the_log)
{
    const QString file = folder() + QStringLiteral("/ramp.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kRampPulse), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("ramp"));
    bringToFront(QStringLiteral("ramp"));
    step(QStringLiteral("the peak box"));
    click(QStringLiteral("ramp"), AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel with the ramp's maximum measured"), [] {
        AdDialog::PeakDialog& panel = AdDialog::peakDialog();
        AdDialog* w = panel.shownAd;
        return panel.isOpen() && panel.window() && panel.window()->isVisibleNS() && w && w->isPeak &&
               w->peak(0)->resultValid && w->peak(0)->peakval == 20000;
    });
    const int from = int(AdDialog::kPeakKineticsFrom), to = int(AdDialog::kPeakKineticsTo);
    const QString offered =
        onMain([from, to] { return AdDialog::peakDialog().getString(from) + QLatin1Char('-') + AdDialog::peakDialog().getString(to); });
    step(QStringLiteral("the panel offers the kinetics from %1 %").arg(offered));
    check(offered == QStringLiteral("10-90"), QStringLiteral("the panel offers 10 to 90 %"));

    step(QStringLiteral("one notch of the wheel up over the kinetics' \"from\" field"));
    post([from] {
        QWidget* f = AdDialog::peakDialog().viewWithTag(from);
        if (!f)
            return;
        const QPointF at(f->width() / 2.0, f->height() / 2.0);
        QWheelEvent notch(at, f->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(f, &notch);
    });
    waitFor(QStringLiteral("the field at 11"), [from] { return AdDialog::peakDialog().getString(from) != QStringLiteral("10"); });
    const QString slid = onMain([from] { return AdDialog::peakDialog().getString(from); });
    check(slid == QStringLiteral("11"), QStringLiteral("the field shows 11: ") + slid);

    const QString before = journeySteps::logText();
    click(QStringLiteral("ramp"), QStringLiteral("to Log"));
    waitFor(QStringLiteral("the kinetics in the Log"), [before] { return journeySteps::logText().size() > before.size(); });
    const QStringList lines = journeySteps::logText().mid(before.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(lines.size() == 2, QStringLiteral("a title row and a row of values: ") + lines.join(QStringLiteral(" | ")));
    step(QStringLiteral("the Log's kinetics: ") + lines.join(QStringLiteral(" | ")));
    check(lines[0].contains(QString::fromUtf8("rise time(11.0\u201490.0%)")),
          QStringLiteral("the title names the rise from 11 to 90 %"));
    const QStringList cells = lines[1].split(QLatin1Char('\t'));
    check(cells.size() > 4 && cells[0] == QStringLiteral("rmp0000001"), QStringLiteral("the row of the ramp's record"));
    check(cells[4] == QStringLiteral("7.90"), QStringLiteral("the rise from 11 to 90 % of the 10 ms ramp takes 7.90 ms: ") + cells[4]);
    quit();
}

} // namespace qvj_journeysAdKineticsPercentWheel
