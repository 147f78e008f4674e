// Events detected in one A/D window, exported as "Detected Events (binary)" and imported into a
// second window of the same sweep, are drawn there as where they were found: each peak marker
// just beyond its plateau, with the threshold and baseline lines off as at a first start. The
// events read back come without a baseline, and the markers, which stand on it, were drawn on a
// baseline of 0, some 500 counts below the plateaus.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "events/eventDetect.h"

#include <QFile>
#include <QImage>

#include <tuple>

using namespace journey;

namespace qvj_journeysAdImportedEventsOnTheirPeaks {

namespace adImportedEventsJourney {

// One sweep of 10000 samples 0.1 ms apart (1 s, ten times the moving baseline's offered window):
// a level of 500 counts with plateaus of 700 over samples 3000-3099 and 7000-7099. Prints the
// plateaus' count.
constexpr const char* kPlateausOnALevel = R"PY(
import sys, struct
import numpy as np
n = 10000
h = header(n, b'dsp0000001', 0.1e-3)
x = np.full(n, 500, '<i2')
x[3000:3100] = 700
x[7000:7100] = 700
for path in sys.argv[1:]:
    with open(path, 'wb') as f:
        f.write(h + x.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
print(int(np.sum(np.diff((x > 600).astype(int)) == 1)))
)PY";

// The window's detector: its events in set 1, and the set and event selected (-1 without one).
std::tuple<int64_t, int, int> detectorState(const QString& title)
{
    return onMain([title] {
        for (QWidget* w : windows(title))
            for (AdGraphView* graph : w->findChildren<AdGraphView*>())
                if (AdDialog* ad = graph->ad(); ad && ad->eventDetect)
                    return std::make_tuple(ad->eventDetect->sets[0].events.count(), int(ad->eventDetect->selectedSet),
                                           int(ad->eventDetect->selectedEvent));
        return std::make_tuple(int64_t(-1), -1, -1);
    });
}

// The right half of a sweep picture: the second plateau's marks, away from the first event's,
// which blink while that event is selected.
QImage rightHalf(const QImage& picture)
{
    return picture.copy(picture.width() / 2, 0, picture.width() - picture.width() / 2, picture.height());
}

QImage sweepOnceIdle(const QString& title, const QString& what, const QImage& unlike = QImage())
{
    QImage picture;
    waitFor(what, [&picture, title, unlike] {
        picture = onMain([title] { return journeySteps::adSweepPicture(title); });
        return !picture.isNull() && (unlike.isNull() || picture != unlike) && programIdle();
    });
    return picture;
}

} // namespace adImportedEventsJourney

JOURNEY(ad_events_imported_into_another_window_are_drawn_on_their_peaks)
{
    using namespace adImportedEventsJourney;
    const QString first = folder() + QStringLiteral("/first.dta");
    const QString second = folder() + QStringLiteral("/second.dta");
    const QString events = folder() + QStringLiteral("/events.bin");
    const int plateaus = python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kPlateausOnALevel),
                                {first, second})
                             .trimmed()
                             .toInt();
    check(plateaus == 2, QStringLiteral("numpy counts two plateaus in the sweep"));
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({first});
    const QString one = QStringLiteral("first");
    waitWindow(one);
    bringToFront(one);
    const QImage plain = sweepOnceIdle(one, QStringLiteral("the first sweep drawn"));

    step(QStringLiteral("events detected in the first window"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    // A baseline estimated from the sweep: the one offered is the fixed value 0, far below the level.
    journeySteps::choosePopUpItemByKeys(dialog, 405, QStringLiteral("moving average"));
    const int found = journeySteps::detectedEventCount(dialog);
    check(found == plateaus, QStringLiteral("set 1 finds the sweep's %1 plateaus: %2").arg(plateaus).arg(found));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    const QImage detected = sweepOnceIdle(one, QStringLiteral("the events drawn over the first sweep"), plain);
    const auto [foundCount, foundSet, foundEvent] = detectorState(one);
    check(foundCount == 2 && foundSet == 0 && foundEvent == 0,
          QStringLiteral("two events, the first selected: %1 (%2, %3)").arg(foundCount).arg(foundSet).arg(foundEvent));
    check(rightHalf(detected) != rightHalf(plain), QStringLiteral("the second plateau's events are marked"));

    step(QStringLiteral("the events exported"));
    bringToFront(one);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Detected Events (binary)")});
    answerSavePanel(events);
    waitFileWritten(events);
    waitFor(QStringLiteral("the export done"), [] { return programIdle(); });

    step(QStringLiteral("the same sweep opened in a second window, the events imported"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({second});
    const QString two = QStringLiteral("second");
    waitWindow(two);
    bringToFront(two);
    const QImage plainTwo = sweepOnceIdle(two, QStringLiteral("the second sweep drawn"));
    check(plainTwo.size() == plain.size() && plainTwo == plain,
          QStringLiteral("the second window draws the sweep as the first did"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("Detected Events (binary)")});
    answerOpenPanel({events});
    waitFor(QStringLiteral("the second window's detector holding the two events"),
            [two] { return std::get<0>(detectorState(two)) == 2 && programIdle(); });
    const QImage imported = sweepOnceIdle(two, QStringLiteral("the imported events drawn"), plainTwo);
    const auto [readCount, readSet, readEvent] = detectorState(two);
    check(readCount == 2 && readSet == 0 && readEvent == 0,
          QStringLiteral("two events, the first selected there too: %1 (%2, %3)").arg(readCount).arg(readSet).arg(readEvent));

    const QImage want = rightHalf(detected), got = rightHalf(imported);
    int differing = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            differing += want.pixel(x, y) != got.pixel(x, y);
    step(QStringLiteral("pixels of the second plateau's marks differing from those of the detection: %1").arg(differing));
    check(differing == 0, QStringLiteral("the imported events are marked where the detection marked them"));
    quit();
}

} // namespace qvj_journeysAdImportedEventsOnTheirPeaks
