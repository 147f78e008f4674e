// Events, second part: a spike-timing result saved from its window's File menu and from its
// browser's contextual menu, each file read back by Python; an A/D recording's detected events
// exported to Igor from the event information's Action menu, the Igor Text read back by numpy.
#include "tests/app/main/journey.h"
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

namespace {

// Writes (argv[1] "write") or checks (argv[1] "check") a ".spike" file of one pair unit: trains
// A and B of 2,000 spikes each over 100 s, laid out as the format stores it. The check walks the
// saved file's records by the format and prints "same" when a unit holds both trains exactly.
const char* const kSpikePairFile =
    "import sys, struct, numpy\n"
    "rng = numpy.random.default_rng(58)\n"
    "duration = 100.0\n"
    "a = numpy.sort(rng.uniform(0, duration, 2000))\n"
    "b = numpy.sort(rng.uniform(0, duration, 2000))\n"
    "def text(s):\n"
    "    s = s.encode()\n"
    "    return struct.pack('<I', len(s) + 4) + s\n"
    "def array(x, code):\n"
    "    raw = numpy.asarray(x, dtype=code).tobytes()\n"
    "    return struct.pack('<I', len(raw)) + raw\n"
    "if sys.argv[1] == 'write':\n"
    "    unit = (struct.pack('<Id', 102, 3.0) + array([], '<f4') + text('pair 1') +\n"
    "            struct.pack('<dI', duration, 0) + text('recording') + text('A') + text('B') +\n"
    "            array(a, '<f8') + array(b, '<f8') + struct.pack('<Id', 0, 0.0) +\n"
    "            array([], '<f4') + array([], '<f4') + struct.pack('<dddd', 0, 0, 0, 0))\n"
    "    record = struct.pack('<Idi', 100, 1.0, 1) + struct.pack('<Id', 101, 1.0) + unit + struct.pack('<i', 0)\n"
    "    open(sys.argv[2], 'wb').write(struct.pack('<II', 100, len(record)) + record)\n"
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

// Chooses an item of a pull-down button's menu (the event information's "Action") as its popup
// shows it; fails when the item is missing or disabled.
void chooseActionItem(const QString& title, const QString& buttonText, const QString& item)
{
    step(QStringLiteral("choose \"%1\" from \"%2\" of \"%3\"").arg(item, buttonText, title));
    auto find = [title, buttonText, item]() -> QAction* {
        auto* b = qobject_cast<QToolButton*>(button(title, buttonText));
        QMenu* m = b ? b->menu() : nullptr;
        if (!m)
            return nullptr;
        emit m->aboutToShow();
        for (QAction* a : m->actions())
            if (a->text() == item)
                return a;
        return nullptr;
    };
    check(onMain([&] { return find() != nullptr; }), QStringLiteral("no item \"%1\" under \"%2\"").arg(item, buttonText));
    check(onMain([&] { return find()->isEnabled(); }), QStringLiteral("the item \"%1\" is disabled").arg(item));
    post([find] {
        if (QAction* a = find(); a && a->isEnabled())
            a->trigger();
    });
}

// The first sweep of an ABF sample (current clamp, a ramp firing action potentials), read by neo
// and written by numpy as an A/D record file of the program (one packet, 0.05 ms a point, 0.01 mV
// a count); prints the spikes numpy finds (runs at or above 1 mV at least 1 ms long, gaps of up
// to 0.2 ms bridged).
const char* const kAdRecordForIgor =
    "import sys, struct, neo, numpy as np\n"
    "b = neo.io.AxonIO(sys.argv[1]).read_block()\n"
    "s = b.segments[0].analogsignals[0]\n"
    "c = np.round(np.asarray(s.rescale('mV').magnitude[:, 0], float) / 0.01).astype('<i2')\n"
    "n = c.size\n"
    "h = bytearray(692)\n"
    "interval = 5 * 0.01e-3\n"
    "size = 692 + 2 * n + 4\n"
    "struct.pack_into('<IHBB', h, 0, size, 692, 6, 0)\n"
    "struct.pack_into('<HIH', h, 10, 100, 1500000000 + 2082844800, 128)\n"
    "h[18:26] = b'17o05027'\n"
    "h[28:34] = b'neo IC'\n"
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
    "open(sys.argv[2], 'wb').write(bytes(h) + c.tobytes() + struct.pack('<I', size))\n"
    "v = c.astype(np.float32) * np.float32(0.01)\n"
    "a = (v >= 1).astype(np.int8)\n"
    "d = np.diff(np.concatenate(([0], a, [0])))\n"
    "runs = []\n"
    "for st, en in zip(np.flatnonzero(d == 1), np.flatnonzero(d == -1) - 1):\n"
    "    if runs and st - runs[-1][1] - 1 <= 4:\n"
    "        runs[-1][1] = en\n"
    "    else:\n"
    "        runs.append([st, en])\n"
    "print(sum(1 for st, en in runs if en - st + 1 >= 20))\n";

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
    python(QString::fromLatin1(kSpikePairFile), {QStringLiteral("write"), source});

    start();
    waitWindow(QStringLiteral("Log"));
    pause(2600);   // the about box goes
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({source});
    waitWindow(QStringLiteral("pairs.spike"));
    bringToFront(QStringLiteral("pairs.spike"));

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
    const QString first = python(QString::fromLatin1(kSpikePairFile), {QStringLiteral("check"), saved}).trimmed();
    check(first == QStringLiteral("same"), QStringLiteral("the saved file holds both trains: ") + first);

    step(QStringLiteral("the browser's contextual menu saves in the spike correlation format"));
    const QString again = QDir(folder()).filePath(QStringLiteral("again.spike"));
    waitFor(QStringLiteral("the browser rows"), [] { return spikeBrowserViewport() != nullptr; });
    chooseContextMenuItem([] { return spikeBrowserViewport(); }, QPoint(30, 8),
                      QStringLiteral("save as spike correlation format file..."));
    answerSavePanel(again);
    waitFor(QStringLiteral("the second file"), [again] { return QFileInfo(again).size() > 0; });
    const QString second = python(QString::fromLatin1(kSpikePairFile), {QStringLiteral("check"), again}).trimmed();
    check(second == QStringLiteral("same"), QStringLiteral("the second file holds both trains: ") + second);
    quit();
}

JOURNEY(events2_detected_events_exported_to_igor)
{
    const QString sample = QString::fromStdString(std::string(QV_SAMPLES_DIR) + "/abf/17o05027_ic_ramp.abf");
    const QString record = folder() + QStringLiteral("/ramp.DTA");
    const int expected = python(QString::fromLatin1(kAdRecordForIgor), {sample, record}).trimmed().toInt();
    check(expected > 0, QStringLiteral("the peer finds spikes in the sample"));

    start();
    waitWindow(QStringLiteral("Log"));
    pause(2600);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("ramp"));
    bringToFront(QStringLiteral("ramp"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    type(dialog, 27, QStringLiteral("1"));     // set 1: threshold 1 mV
    type(dialog, 28, QStringLiteral("1"));     // shortest event 1 ms
    type(dialog, 30, QStringLiteral("0.2"));   // gap 0.2 ms
    click(dialog, QStringLiteral("Detect"));
    waitFor(QStringLiteral("the dialog's event count"), [dialog] {
        QWidget* count = control(dialog, 33);
        const QString text = count ? count->property("text").toString() : QString();
        return !text.isEmpty() && text != QStringLiteral("-");
    });
    const int found = onMain([dialog] { return control(dialog, 33)->property("text").toString().toInt(); });
    check(found == expected, QStringLiteral("set 1 found %1 events, numpy %2").arg(found).arg(expected));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    waitWindow(QStringLiteral("Event Info"));
    chooseActionItem(QStringLiteral("Event Info"), QStringLiteral("Action"), QStringLiteral("Export to Igor..."));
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
