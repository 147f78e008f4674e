// Events, second part: a spike-timing result saved from its window's File menu and from its
// browser's contextual menu, each file read back by Python; an A/D recording's detected events
// exported to Igor from the event information's Action menu, the Igor Text read back by numpy.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/itxNumpy.h"
#include "tests/support/testPaths.h"

#include "events/eventDetect.h"
#include "events/eventDetectExport.h"
#include "events/eventDetectInfo.h"
#include "events/eventDetectRec.h"
#include "events/view/SpikeTimingDialog.h"
#include "ui/windowList.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <string>

using namespace journey;

namespace qvj_journeysEvents2 {

namespace {

// Writes (argv[1] "write") or checks (argv[1] "check") a ".spike" file of one pair unit: trains
// A and B of 2,000 spikes each over 100 s, laid out as the format stores it. The check walks the
// saved file's records by the format and prints "same" when a unit holds both trains exactly.
const char* const kSpikePairScript =
    "import sys, struct, numpy\n"
    "rng = numpy.random.default_rng(58)\n"
    "duration = 100.0\n"
    "a = numpy.sort(rng.uniform(0, duration, 2000))\n"
    "b = numpy.sort(rng.uniform(0, duration, 2000))\n"
    "%1"
    "if sys.argv[1] == 'write':\n"
    "    write_spike_pair(sys.argv[2], a, b, duration)\n"
    "    sys.exit(0)\n"
    "data = open(sys.argv[2], 'rb').read()\n"
    "pos = 0\n"
    "def take(fmt):\n"
    "    global pos\n"
    "    v = struct.unpack_from(fmt, data, pos)\n"
    "    pos += struct.calcsize(fmt)\n"
    "    return v\n"
    "def string():\n"
    "    global pos\n"
    "    n, = take('<I')\n"
    "    s = data[pos:pos + n - 4]\n"
    "    pos += n - 4\n"
    "    return s.decode()\n"
    "def arr(code):\n"
    "    global pos\n"
    "    n, = take('<I')\n"
    "    v = numpy.frombuffer(data[pos:pos + n], dtype=code)\n"
    "    pos += n\n"
    "    return v\n"
    "units = []\n"
    "def unit():\n"
    "    tag, version = take('<Id')\n"
    "    assert tag == 102, tag\n"
    "    arr('<f4'); label = string()\n"
    "    u = {'label': label}\n"
    "    if version >= 2:\n"
    "        take('<dI'); string(); string(); string()\n"
    "        u['a'] = arr('<f8'); u['b'] = arr('<f8')\n"
    "    if version >= 3:\n"
    "        take('<Id'); arr('<f4'); arr('<f4'); take('<dddd')\n"
    "    units.append(u)\n"
    "tag, length = take('<II')\n"
    "assert tag == 100 and length == len(data) - 8, (tag, length, len(data))\n"
    "tag, version, sums = take('<Idi')\n"
    "for s in range(sums):\n"
    "    tag, version = take('<Id')\n"
    "    assert tag == 101, tag\n"
    "    unit()\n"
    "    children, = take('<i')\n"
    "    for c in range(children):\n"
    "        unit()\n"
    "assert pos == len(data), (pos, len(data))\n"
    "same = any(len(u.get('a', [])) == 2000 and numpy.array_equal(u['a'], a) and numpy.array_equal(u['b'], b) for u in units)\n"
    "print('same' if same else 'different: ' + repr([(u['label'], len(u.get('a', []))) for u in units]))\n";

QString spikePairFile()
{
    return QString::fromLatin1(kSpikePairScript).arg(journeySteps::spikePairWriterPython());
}

// The browser view of the spike-timing window, or null.
QWidget* spikeBrowserViewport()
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* d = dynamic_cast<SpikeTimingDialog*>(all.data()[i]))
            if (QTreeView* v = d->browser.outlineView(); v && v->isVisible())
                return v->viewport();
    return nullptr;
}

// What the shown detector's set 1 holds, per event: the peak time, the time since the previous
// event's end (the first from point 0) and the peak value, times in milliseconds.
struct HeldEvents {
    std::vector<double> peakMs, closedMs, peak;
};

HeldEvents heldEvents()
{
    HeldEvents h;
    EventDetect* d = EventDetectInfoDialog::shownDetector();
    if (!d)
        return h;
    const auto& events = d->sets[0].events;
    int64_t previousEnd = 0;
    for (int64_t k = 0; k < events.count(); ++k) {
        const EventDetectUnit& u = *events.elementAt(k);
        h.peakMs.push_back(d->msOfPoint(eventDetectPeakPoint(u)));
        h.closedMs.push_back(d->msOfPoint(eventDetectStartPoint(u) - previousEnd));
        h.peak.push_back(double(eventDetectPeakValue(u)));
        previousEnd = eventDetectEndPoint(u);
    }
    return h;
}

// The wave of the file whose name ends with `suffix`, or null.
const std::vector<double>* waveEndingWith(const ItxByNumpy& f, const std::string& suffix)
{
    for (const auto& [name, values] : f.waves)
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return &values;
    return nullptr;
}

bool sameValues(const std::vector<double>* got, const std::vector<double>& want, double scale)
{
    if (!got || got->size() != want.size())
        return false;
    for (size_t k = 0; k < want.size(); ++k)
        if (!(std::fabs((*got)[k] - want[k] * scale) <= 1e-4 * (1 + std::fabs(want[k] * scale))))
            return false;
    return true;
}

} // namespace

JOURNEY(events2_spike_timing_saved_from_its_menus)
{
    const QString source = QDir(folder()).filePath(QStringLiteral("pairs.spike"));
    step(QStringLiteral("a pair of 2,000-spike trains written to a .spike file by Python"));
    python(spikePairFile(), {QStringLiteral("write"), source});

    journeySteps::startAndOpenInFront(source);

    step(QStringLiteral("File › Save as... into a new file"));
    const QString saved = QDir(folder()).filePath(QStringLiteral("saved.spike"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(saved);
    waitFor(QStringLiteral("the saved file"), [saved] { return QFileInfo(saved).size() > 0; });
    // Save As keeps the title and enables the timed save (box 1605) on the new file.
    waitFor(QStringLiteral("the timed save enabled"), [] {
        QWidget* box = control(QStringLiteral("pairs.spike"), 1605);
        return box && box->isEnabled();
    });
    const QString first = python(spikePairFile(), {QStringLiteral("check"), saved}).trimmed();
    check(first == QStringLiteral("same"), QStringLiteral("the saved file holds both trains: ") + first);

    step(QStringLiteral("the browser's contextual menu saves in the spike correlation format"));
    const QString again = QDir(folder()).filePath(QStringLiteral("again.spike"));
    waitFor(QStringLiteral("the browser rows"), [] { return spikeBrowserViewport() != nullptr; });
    chooseContextMenuItem([] { return spikeBrowserViewport(); }, QPoint(30, 8),
                      QStringLiteral("save as spike correlation format file..."));
    answerSavePanel(again);
    waitFor(QStringLiteral("the second file"), [again] { return QFileInfo(again).size() > 0; });
    const QString second = python(spikePairFile(), {QStringLiteral("check"), again}).trimmed();
    check(second == QStringLiteral("same"), QStringLiteral("the second file holds both trains: ") + second);
    quit();
}

JOURNEY(events2_detected_events_exported_to_igor)
{
    const int found = journeySteps::detectRampEvents();
    journeySteps::choosePullDown(QStringLiteral("Event Info"), QStringLiteral("Action"),
                                 QStringLiteral("Export to Igor..."));
    const QString igorDialog = QStringLiteral("Send detected events to Igor Pro");
    waitWindow(igorDialog);
    setChecked(igorDialog, 8, true);     // close time
    setChecked(igorDialog, 33, true);    // pulse count
    setChecked(igorDialog, 100, true);   // max amplitude
    setChecked(igorDialog, 5, true);     // histograms
    click(igorDialog, QStringLiteral("OK"));
    const QString igor = folder() + QStringLiteral("/igor");
    QDir().mkpath(igor);
    answerFolderPanel(QStringLiteral("Choose the folder for Igor Pro files"), igor);
    waitFor(QStringLiteral("the Igor Text file written"),
            [igor] { return !QDir(igor).entryList({QStringLiteral("*.itx")}).isEmpty(); });
    const QString itx = igor + QLatin1Char('/') + QDir(igor).entryList({QStringLiteral("*.itx")}).constFirst();
    const ItxByNumpy f = readItxWithNumpy(itx);
    check(f.ok, QStringLiteral("numpy reads the Igor Text: ") + QString::fromStdString(f.error));

    // Times in the export's unit: milliseconds divided by t = 1000 x that unit's seconds.
    const HeldEvents held = onMain([] { return heldEvents(); });
    check(int(held.peakMs.size()) == found, QStringLiteral("the detector holds the events counted"));
    const double t = onMain([] {
        const int code = eventDetectIgorSettings().timeUnitCode;
        return 1000.0 * eventIgorTimeUnitSeconds(code);
    });
    check(sameValues(waveEndingWith(f, "_1_lapse"), held.peakMs, 1.0 / t), QStringLiteral("the peak times"));
    check(sameValues(waveEndingWith(f, "_1_pulsecount"), held.peakMs, 1.0 / t),
          QStringLiteral("the pulse counts are the peak times"));
    check(sameValues(waveEndingWith(f, "_1_closetm"), held.closedMs, 1.0 / t),
          QStringLiteral("the closed times, the first from point 0"));
    check(sameValues(waveEndingWith(f, "_1_maxamp"), held.peak, 1.0), QStringLiteral("the largest amplitudes are the peaks"));
    // The closed times' histogram from their smallest value in bins of the dialog's width.
    double smallest = INFINITY;
    for (double ms : held.closedMs)
        smallest = std::min(smallest, ms / t);
    bool histogram = false;
    for (const std::string& c : f.commands) {
        const size_t at = c.find("_1_closetm_hist;Histogram /B={");
        if (c.rfind("Make ", 0) == 0 && at != std::string::npos)
            histogram = std::fabs(std::stod(c.substr(at + 30)) - smallest) <= 1e-6 * (1 + std::fabs(smallest));
    }
    check(histogram, QStringLiteral("the closed times' histogram is made in Igor from their smallest value"));
    quit();
}

} // namespace qvj_journeysEvents2
