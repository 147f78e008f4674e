// A trace shown over the whole 16-bit span and moved up with a Shift-drag in its display panel
// stays in view, drawn to the same scale, lower by what the move asked. Its upper end, offset +
// gain - 1, then passes 32,767 counts; taken as a 16-bit count it wrapped below the lower end, so
// the trace left the view (and the drag, measuring with the wrapped span, kept falling back).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QImage>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysAdTraceMovedUp {

namespace {

// One sweep of 1000 samples 0.1 ms apart, shown over the full span (header() of
// journeyAdRecord.h): 0 counts over the first half, 16000 counts over the second.
constexpr const char* kTwoLevels = R"PY(
import sys, struct
import numpy as np
n = 1000
h = header(n, b'lev0000001', 0.1e-3)
x = np.zeros(n, '<i2')
x[500:] = 16000
with open(sys.argv[1], 'wb') as f:
    f.write(h + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// The topmost row of the trace's red in column x, or -1.
int firstRedRow(const QImage& picture, int x)
{
    for (int y = 0; y < picture.height(); ++y)
        if (journeySteps::isTraceRed(picture.pixelColor(x, y)))
            return y;
    return -1;
}

struct Levels {
    int zeroRow = -1, highRow = -1, height = 0;
};

// The rows of the two levels, at a quarter and at three quarters of the sweep's width.
Levels levelsDrawn()
{
    return onMain([] {
        Levels l;
        const QImage picture = journeySteps::adSweepPicture(QStringLiteral("twolevels"));
        if (picture.isNull())
            return l;
        l.height = picture.height();
        l.zeroRow = firstRedRow(picture, picture.width() / 4);
        l.highRow = firstRedRow(picture, picture.width() * 3 / 4);
        return l;
    });
}

} // namespace

JOURNEY(ad_full_span_trace_moved_up_stays_in_view_at_its_scale)
{
    const QString file = folder() + QStringLiteral("/twolevels.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kTwoLevels), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("twolevels"));
    bringToFront(QStringLiteral("twolevels"));
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));
    const auto channel = [ad] { return ad->channels[0]; };   // on the main thread
    const AdConvChannel first = onMain(channel);
    check(first.scaleMode == 1 && first.gain == 65534 && first.offset == -32767,
          QStringLiteral("the record shown over the full span"));

    Levels before;
    waitFor(QStringLiteral("both levels drawn"), [&] {
        before = levelsDrawn();
        return before.zeroRow >= 0 && before.highRow >= 0 && before.zeroRow > before.highRow + 10;
    });
    step(QStringLiteral("0 counts drawn at row %1, 16000 counts at row %2").arg(before.zeroRow).arg(before.highRow));

    const auto panel = [ad]() -> QWidget* {
        auto* ctl = dynamic_cast<AdDialogNS*>(ad->controller());
        return ctl ? static_cast<QWidget*>(ctl->dispCntl1.data()) : nullptr;
    };
    const QSize size = onMain([&] { return panel() ? panel()->size() : QSize(); });
    check(size.height() > 40, QStringLiteral("the display panel of channel 1"));
    // Shift-dragged up by a quarter of the panel: the shown span moves up.
    drag(panel, QPoint(size.width() / 2, size.height() * 6 / 10), QPoint(size.width() / 2, size.height() * 35 / 100),
         Qt::ShiftModifier);
    waitFor(QStringLiteral("the offset moved up"), [&] { return channel().offset > -30000; });
    const AdConvChannel moved = onMain(channel);
    step(QStringLiteral("offset %1, gain %2").arg(moved.offset).arg(moved.gain));
    check(moved.gain == 65534, QStringLiteral("the span kept"));
    check(int(moved.offset) + int(moved.gain) - 1 > 32767, QStringLiteral("the upper end past 32,767 counts"));

    // The drawing's scale, from the first picture: rows per count.
    const double perCount = double(before.zeroRow - before.highRow) / 16000.0;
    const double shift = double(moved.offset - first.offset) * perCount;
    Levels after;
    waitFor(QStringLiteral("both levels drawn again"), [&] {
        after = levelsDrawn();
        return after.zeroRow >= 0 && after.highRow >= 0 && std::fabs(after.zeroRow - (before.zeroRow + shift)) <= 3;
    });
    step(QStringLiteral("0 counts drawn at row %1, 16000 counts at row %2 (expected %3 and %4)")
             .arg(after.zeroRow)
             .arg(after.highRow)
             .arg(before.zeroRow + shift, 0, 'f', 1)
             .arg(before.highRow + shift, 0, 'f', 1));
    check(std::fabs(after.highRow - (before.highRow + shift)) <= 3, QStringLiteral("16000 counts lower by the move"));
    check(std::abs((after.zeroRow - after.highRow) - (before.zeroRow - before.highRow)) <= 1,
          QStringLiteral("the levels as far apart as before"));
    quit();
}

} // namespace qvj_journeysAdTraceMovedUp
