// The peak plot of an A/D data file, as the peak panel opens it: with its channel in µV (the byte
// 0xB5 as the Mac program writes it), "Export to Igor" from its context menu, the dialog taken as
// it comes, hands Igor the waves in "µV" as Python reads the Igor Text; and the plot opens at the
// frame the preference file keeps (record 2114, a Rect of four int16 at byte 340) and writes its
// new place there when moved, as Python's own reader of the keyed archive reads it back.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "platform/gui/WindowNS.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

using namespace journey;

namespace qvj_journeysPeakPlotFrameAndUnits {

namespace {

// The four level sweeps of journeyAdRecord.h with their channel's unit bytes replaced.
QString levelSweepsInUnit(const char* unitBytesLiteral)
{
    return QString::fromLatin1(kAdRecordHeader) +
           QStringLiteral("_header = header\n"
                          "def header(n, id, dt=0.02e-3):\n"
                          "    h = bytearray(_header(n, id, dt))\n"
                          "    h[244:250] = (%1 + bytes(6))[:6]\n"
                          "    return bytes(h)\n")
               .arg(QString::fromLatin1(unitBytesLiteral)) +
           QString::fromLatin1(kAdLevelSweeps);
}

// Opens the file, its peak box, the plot switch of the peak panel; waits for the plot window.
void openPeakPlotOf(const QString& file, const QString& title)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(title);
    bringToFront(title);
    click(title, AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel"), [] {
        AdDialog::PeakDialog& panel = AdDialog::peakDialog();
        return panel.isOpen() && panel.window() && panel.window()->isVisibleNS();
    });
    const auto plotSwitch = [] { return AdDialog::peakDialog().viewWithTag(AdDialog::kPeakPlotSwitch); };
    clickAt(plotSwitch, onMain([plotSwitch] { return plotSwitch()->rect().center(); }));
    waitWindow(title + QStringLiteral(" peak plot"));
}

QRectF frameOf(const QString& title)
{
    return onMain([title] {
        auto* w = qobject_cast<WindowNS*>(window(title));
        return w ? w->frame() : QRectF();
    });
}

QString frameText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Python's access to record 2114 of the keyed archive: with four numbers after the file, the
// record's Rect (top, left, bottom, right) is replaced and the file written in its own format;
// without, the Rect is printed.
const char* const kPeakFrameRecord = R"PY(
import plistlib, struct, sys
path = sys.argv[1]
raw = open(path, 'rb').read()
archive = plistlib.loads(raw)
objects = archive['$objects']
def deref(v):
    return objects[v.data] if isinstance(v, plistlib.UID) else v
root = deref(archive['$top']['root'])
found = [(deref(k), v) for k, v in zip(root['NS.keys'], root['NS.objects'])
         if isinstance(deref(k), str) and deref(k).startswith('qvrnPref_') and deref(k).endswith('_2114')]
if len(found) != 1:
    print('records', len(found))
    sys.exit(0)
ref = found[0][1]
block = deref(ref)
inner = isinstance(block, dict)
data = bytearray(block['NS.data'] if inner else block)
if len(sys.argv) == 6:
    struct.pack_into('<4h', data, 340, *[int(a) for a in sys.argv[2:6]])
    if inner:
        block['NS.data'] = bytes(data)
    elif isinstance(ref, plistlib.UID):
        objects[ref.data] = bytes(data)
    else:
        sys.exit('the record is not an object of the archive')
    fmt = plistlib.FMT_BINARY if raw.startswith(b'bplist') else plistlib.FMT_XML
    open(path, 'wb').write(plistlib.dumps(archive, fmt=fmt))
print(*struct.unpack_from('<4h', data, 340))
)PY";

} // namespace

JOURNEY(peak_plot_export_to_igor_keeps_a_micro_unit)
{
    const QString file = folder() + QStringLiteral("/micro.dta");
    python(levelSweepsInUnit("b'\\xb5V'"), {file, QStringLiteral("peak")});
    start();
    waitWindow(QStringLiteral("Log"));
    openPeakPlotOf(file, QStringLiteral("micro"));
    const QString plot = QStringLiteral("micro peak plot");
    waitFor(QStringLiteral("the replot button"), [] { return !AdDialog::peakDialog().isControlHidden(AdDialog::kPeakReplot); });
    const auto replot = [] { return AdDialog::peakDialog().viewWithTag(AdDialog::kPeakReplot); };
    clickAt(replot, onMain([replot] { return replot()->rect().center(); }));
    waitWindow(QStringLiteral("replot"));
    click(QStringLiteral("replot"), 1);
    waitWindowGone(QStringLiteral("replot"));

    step(QStringLiteral("Export to Igor from the peak plot's context menu, the dialog as it comes"));
    const auto graph = journeySteps::plotGraphInFront(plot);
    const QPoint graphAt = onMain([graph] { return QPoint(graph()->width() / 2, graph()->height() / 2); });
    chooseContextMenuItem(graph, graphAt, QStringLiteral("Export to Igor"));
    const QString dialog = QStringLiteral("Export peak plot to Igor");
    waitWindow(dialog);
    const QString itx = journeySteps::okAndIgorTextWritten(dialog);
    const QString units = python(QStringLiteral(R"PY(
import re, sys
text = open(sys.argv[1], encoding='utf-8').read()
units = re.findall(r'SetScale d [^,]+,[^,]+,"([^"]*)", (microRaw(?:Peak|Base)1)\b', text)
print(ascii(sorted(set(units))))
)PY"),
                                 {itx})
                              .trimmed();
    step(QStringLiteral("the units Python reads: ") + units);
    check(units == QStringLiteral("[('\\xb5V', 'microRawBase1'), ('\\xb5V', 'microRawPeak1')]"),
          QStringLiteral("the peak and base waves are in \u00b5V: ") + units);
    quit();
}

JOURNEY(peak_plot_opens_where_it_was_left)
{
    const QString pref = folder() + QStringLiteral("/config/Qorvane/Qorvane.pref");
    const QString file = folder() + QStringLiteral("/levels.dta");
    python(levelSweepsInUnit("b'mV'"), {file, QStringLiteral("peak")});
    journeySteps::firstRunEndedBySessionEnd();
    // Where a peak plot was left in an earlier run: top 140, left 260, bottom 440, right 760.
    const QString set = python(QString::fromLatin1(kPeakFrameRecord),
                               {pref, QStringLiteral("140"), QStringLiteral("260"), QStringLiteral("440"), QStringLiteral("760")})
                            .trimmed();
    check(set == QStringLiteral("140 260 440 760"), QStringLiteral("the preference file keeps the frame: ") + set);

    start();
    waitWindow(QStringLiteral("Log"));
    openPeakPlotOf(file, QStringLiteral("levels"));
    const QString plot = QStringLiteral("levels peak plot");
    const QRectF kept(260, 140, 500, 300);
    const bool there = waitUntil([&] { return frameOf(plot) == kept; }, 20000);
    check(there, QStringLiteral("the plot opens at the kept frame %1; it is at %2").arg(frameText(kept), frameText(frameOf(plot))));

    step(QStringLiteral("the plot moved, as the window manager moves it"));
    runOnMain([plot] {
        if (auto* w = qobject_cast<WindowNS*>(window(plot)))
            w->setFrameOrigin(QPointF(330, 185));
    });
    const QRectF moved(330, 185, 500, 300);
    check(waitUntil([&] { return frameOf(plot) == moved; }, 20000),
          QStringLiteral("the plot is at %1").arg(frameText(frameOf(plot))));

    step(QStringLiteral("File › Update Preference file"));
    const QDateTime before = QFileInfo(pref).lastModified();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Update Preference file")});
    waitFor(QStringLiteral("the preference file written again"), [&] { return QFileInfo(pref).lastModified() != before; });
    waitFileWritten(pref);
    const QString written = python(QString::fromLatin1(kPeakFrameRecord), {pref}).trimmed();
    step(QStringLiteral("record 2114's frame as Python reads it: ") + written);
    check(written == QStringLiteral("185 330 485 830"), QStringLiteral("the preference file keeps the new place: ") + written);
    quit();
}

} // namespace qvj_journeysPeakPlotFrameAndUnits
