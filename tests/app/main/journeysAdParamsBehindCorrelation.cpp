// A sweep whose parameter file begins with a correlation entry the program cannot read (another
// program's record, a newer version's) still gets the entries stored behind it: the file opened
// from File > Open and its second sweep shown with the stepper's arrow, channel 1 is filtered
// with the running median the sweep's parameter file gives.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdMeta.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QImage>
#include <QScrollBar>
#include <QStringList>

#include <utility>

using namespace journey;

namespace qvj_journeysAdParamsBehindCorrelation {

namespace adParamsBehindCorrelationJourney {

// Two sweeps of one channel of 400 samples (a slow sine), data IDs cor0000001 and cor0000002,
// written to sys.argv[1], and the second's parameter file in the file's parameter folder: first
// an entry 6000 holding a record the correlation code does not know, then an entry 6002 with the
// channel's filter, a running median of 9 (the header stores none). Prints the filter's type and
// width as stored.
constexpr const char* kRecordAndParams = R"PY(
import os, sys, struct
import numpy as np
n = 400
def sweep(id):
    t = np.arange(n)
    data = np.round(300 * np.sin(2 * np.pi * t / 200)).astype('<i2').tobytes()
    return header(n, id, 0.1e-3) + data + struct.pack('<I', 692 + len(data) + 4)
with open(sys.argv[1], 'wb') as f:
    f.write(sweep(b'cor0000001') + sweep(b'cor0000002'))
def block(tag, payload):
    return struct.pack('<II', len(payload), tag) + payload
def filt(mode, k):
    return struct.pack('<iiii', 1, mode, k, 5) + struct.pack('<5d', 0, 0, 0, 0, 0)
folder = sys.argv[1] + '.qvprm'
os.makedirs(folder, exist_ok=True)
name = os.path.basename(sys.argv[1]) + '_cor0000002.qvprm'
unknown = bytes([9, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4])
filters = struct.pack('<II', 1, 1) + filt(7, 9)
with open(os.path.join(folder, name), 'wb') as f:
    f.write(block(6000, unknown) + block(6002, filters))
print(7, 9)
)PY";

// The record the record browser `browser` shows: the first of its shown overlay (null when it
// shows none).
AdDialog* shownBrowserRecord(AdDialog* browser)
{
    auto* meta = dynamic_cast<AdMeta*>(browser);
    return meta && meta->groups.count() > 0 && meta->groups.elementAt(0)->count() > 0 ? meta->groups.elementAt(0)->elementAt(0)
                                                                                      : nullptr;
}

} // namespace adParamsBehindCorrelationJourney

JOURNEY(ad_parameter_file_entries_behind_an_unreadable_correlation_entry_are_applied)
{
    using namespace adParamsBehindCorrelationJourney;
    const QString file = folder() + QStringLiteral("/corr.dta");
    const QStringList stored =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kRecordAndParams), {file})
            .trimmed()
            .split(QLatin1Char(' '));
    check(stored.size() == 2, QStringLiteral("the filter of channel 1 as stored"));
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    const QString title = QStringLiteral("corr");
    waitWindow(title);
    bringToFront(title);
    waitFor(QStringLiteral("the first sweep drawn"), [title] {
        return !onMain([title] { return journeySteps::adSweepPicture(title); }).isNull() && programIdle();
    });
    AdDialog* const browser = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(dynamic_cast<AdMeta*>(browser) != nullptr, QStringLiteral("the file opens in a record browser"));
    waitFor(QStringLiteral("both sweeps listed"), [browser] {
        return onMain([browser] { return static_cast<AdMeta*>(browser)->tree.count(); }) == 2 && programIdle();
    });
    step(QStringLiteral("the stepper's upper arrow"));
    const auto stepper = [title] {
        return window(title) ? static_cast<QWidget*>(window(title)->findChild<QScrollBar*>(QStringLiteral("sweepStepper")))
                             : nullptr;
    };
    check(onMain([stepper] { return stepper() != nullptr; }), QStringLiteral("the browser's stepper"));
    // Its upper arrow, at the top of the stepper.
    const QPoint up = onMain([stepper] { return QPoint(stepper()->width() / 2, 3); });
    clickAt(stepper, up);
    waitFor(QStringLiteral("the second sweep shown, the program idle"), [browser] {
        return onMain([browser] {
                   AdDialog* shown = shownBrowserRecord(browser);
                   return shown ? shown->dataIDString() : QString();
               }) == QStringLiteral("cor0000002") &&
               programIdle();
    });
    const auto [type, width] = onMain([browser] {
        AdDialog* ad = shownBrowserRecord(browser);
        return ad ? std::make_pair(int(ad->filters[0].type), int(ad->filters[0].k))
                  : std::make_pair(-1, -1);
    });
    check(QString::number(type) == stored[0] && QString::number(width) == stored[1],
          QStringLiteral("channel 1 filtered as its parameter file says (%1 %2): %3 %4")
              .arg(stored[0], stored[1])
              .arg(type)
              .arg(width));
    quit();
}

} // namespace qvj_journeysAdParamsBehindCorrelation
