// A/D record whose header carries a count measure over 20 to 40 ms: with the peak box on and a
// threshold typed into the panel, it counts the first of the sweep's two pulses. Typing a search width of 1e30 ms into the
// panel makes the window run to the sweep's end, and both pulses are counted (the width is far
// past every sample index the sweep can have). A count over 40000 pulses shows 32767, the most its
// value holds, rather than a negative count.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"

#include "ephys/windows/view/AdDialog.h"
#include "ui/SlideTextEditNS.h"

#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>

using namespace journey;

namespace qvj_journeysPeakCountWideWindow {

namespace {

// One sweep of 1000 samples 0.1 ms apart: 0, with pulses of 20000 counts over samples 300-319
// and 600-619. Measure 1: a count of channel 1's events between 20 and 40 ms; the others off.
constexpr const char* kTwoPulses = R"PY(
import sys, struct
import numpy as np
n = 1000
h = bytearray(header(n, b'wid0000001', 0.1e-3))
struct.pack_into('<hhi', h, 268, 192, 4, 0)
for u in range(4):
    at = 268 + 8 + 36 * u
    if u == 0:
        struct.pack_into('<hhhiihhihHH', h, at, 0, 0, 10, 0, 0, -2000, 0, -20000, -20000, 0, 0)
    else:
        struct.pack_into('<hhh', h, at, -1, 1, 8)
x = np.zeros(n, '<i2')
x[300:320] = 20000
x[600:620] = 20000
with open(sys.argv[1], 'wb') as f:
    f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// A 20 s sweep (200000 samples 0.1 ms apart) of 0 with a one-sample pulse of 20000 counts every
// fifth sample, 40000 pulses; measure 1 counts channel 1's events over all of it (0 to 20000 ms).
constexpr const char* kManyPulses = R"PY(
import sys, struct
import numpy as np
n = 200000
h = bytearray(header(n, b'man0000001', 0.1e-3))
struct.pack_into('<hhi', h, 268, 192, 4, 0)
for u in range(4):
    at = 268 + 8 + 36 * u
    if u == 0:
        struct.pack_into('<hhhiihhihHH', h, at, 0, 0, 10, 0, 0, -2000, 0, 0, 20000, 0, 0)
    else:
        struct.pack_into('<hhh', h, at, -1, 1, 8)
x = np.zeros(n, '<i2')
x[2::5] = 20000
with open(sys.argv[1], 'wb') as f:
    f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
)PY";

// A field of the peak panel (the panel bears its A/D window's title, so its fields are found
// through the panel itself).
QWidget* panelField(int64_t tag)
{
    AdDialog::PeakDialog& panel = AdDialog::peakDialog();
    QWidget* f = panel.isOpen() ? panel.viewWithTag(tag) : nullptr;
    return f && f->isVisible() ? f : nullptr;
}

// Types into a field of the panel as a user does: a double-click for typing, the text, Return.
void typeIntoPanel(int64_t tag, const QString& text)
{
    step(QStringLiteral("type \"%1\" into item %2 of the peak panel").arg(text).arg(tag));
    const auto field = [tag] { return panelField(tag); };
    waitFor(QStringLiteral("item %1 of the peak panel").arg(tag), [field] { return onMain(field) != nullptr; });
    doubleClickAt(field, onMain([field] { return field()->rect().center(); }));
    waitFor(QStringLiteral("item %1 taking typing").arg(tag), [field] {
        auto* f = qobject_cast<SlideTextEditNS*>(field());
        return f && f->typingMode() && f->hasFocus();
    });
    post([field, text] {
        if (auto* e = qobject_cast<QLineEdit*>(field())) {
            e->selectAll();
            QTest::keyClicks(e, text);
            QTest::keyClick(e, Qt::Key_Return);
        }
    });
}

// The shown window's first measure: its event count and positions, once its search width is
// `width`; -1 before.
struct Counted {
    int events = -1;
    int first = -1, second = -1;
};

Counted countedAtWidth(double width)
{
    Counted c;
    AdDialog* w = AdDialog::peakDialog().shownAd;
    const AdPeak::Peak* m = w ? w->peak(0) : nullptr;
    if (!m || m->peak_search_width_ms != width)
        return c;
    c.events = m->peakval;
    if (m->eventPositions.count() >= 1)
        c.first = *m->eventPositions.elementAt(0);
    if (m->eventPositions.count() >= 2)
        c.second = *m->eventPositions.elementAt(1);
    return c;
}

} // namespace

JOURNEY(peak_count_window_typed_past_every_sample_runs_to_the_sweeps_end)
{
    const QString file = folder() + QStringLiteral("/wide.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kTwoPulses), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("wide"));
    bringToFront(QStringLiteral("wide"));
    step(QStringLiteral("the peak box"));
    click(QStringLiteral("wide"), AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel"), [] { return onMain([] { return panelField(AdDialog::kPeakThreshold) != nullptr; }); });
    // A threshold of 1000 mV over the level (the pulses stand 10000 mV high).
    typeIntoPanel(AdDialog::kPeakThreshold, QStringLiteral("1000"));
    waitFor(QStringLiteral("the threshold taken, the first pulse counted"), [] {
        return onMain([] {
            const Counted c = countedAtWidth(20);
            return AdDialog::peakDialog().getString(AdDialog::kPeakThreshold) == QStringLiteral("1000") &&
                   !qobject_cast<SlideTextEditNS*>(panelField(AdDialog::kPeakThreshold))->typingMode() && c.events == 1;
        });
    });
    const int first = onMain([] { return countedAtWidth(20).first; });
    check(first >= 300 && first < 320, QStringLiteral("the counted event lies on the first pulse"));

    typeIntoPanel(AdDialog::kPeakSearchWidth, QStringLiteral("1e30"));
    Counted found;
    waitFor(QStringLiteral("the width taken by the measure"), [&found] {
        found = onMain([] { return countedAtWidth(1e30); });
        return found.events >= 0;
    });
    step(QStringLiteral("%1 events counted, at samples %2 and %3").arg(found.events).arg(found.first).arg(found.second));
    check(found.events == 2, QStringLiteral("both pulses are counted"));
    check(found.first >= 300 && found.first < 320 && found.second >= 600 && found.second < 620,
          QStringLiteral("the events lie on the two pulses"));
    quit();
}

JOURNEY(peak_count_of_more_events_than_its_value_holds_shows_the_largest)
{
    const QString file = folder() + QStringLiteral("/many.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kManyPulses), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("many"));
    bringToFront(QStringLiteral("many"));
    step(QStringLiteral("the peak box"));
    click(QStringLiteral("many"), AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel"), [] { return onMain([] { return panelField(AdDialog::kPeakThreshold) != nullptr; }); });
    typeIntoPanel(AdDialog::kPeakThreshold, QStringLiteral("1000"));
    struct Shown {
        int positions = -1, value = 0;
        QString text;
    };
    Shown shown;
    waitFor(QStringLiteral("the threshold taken and the events counted"), [&shown] {
        shown = onMain([] {
            Shown s;
            AdDialog::PeakDialog& panel = AdDialog::peakDialog();
            auto* field = qobject_cast<SlideTextEditNS*>(panelField(AdDialog::kPeakThreshold));
            const AdPeak::Peak* m = panel.shownAd ? panel.shownAd->peak(0) : nullptr;
            if (!m || !field || field->typingMode() || panel.getString(AdDialog::kPeakThreshold) != QStringLiteral("1000"))
                return s;
            s.positions = int(m->eventPositions.count());
            s.value = m->peakval;
            s.text = panel.getString(AdDialog::kPeakValue);
            return s;
        });
        return shown.positions >= 0;
    });
    step(QStringLiteral("%1 events found; the measure's value %2, the panel shows \"%3\"")
             .arg(shown.positions)
             .arg(shown.value)
             .arg(shown.text));
    check(shown.positions == 40000, QStringLiteral("every pulse is found"));
    check(shown.value == 32767 && shown.text == QStringLiteral("32767"), QStringLiteral("the count shows its largest value"));
    quit();
}

} // namespace qvj_journeysPeakCountWideWindow
