// A preference file whose camera-panel record ends before the background settings (an older,
// shorter record, read zero-padded): a background row switched on in the background dialog offers
// the least a live camera image takes, one time unit (1 ms on the dummy camera) at binning 1, not
// 0, and the preference file written afterwards stores those values.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>

using namespace journey;

namespace qvj_journeysCameraBackgroundShortRecord {

// Python's access to record 2201 (camera panel 0) of the keyed archive: "cut N" cuts the record
// to N bytes and writes the file in its own format; "unit K" prints background unit K's exposure
// count, binnings and in-use word as the record stores them.
const char* const kPanelRecord = R"PY(
import plistlib, struct, sys
path, what, arg = sys.argv[1], sys.argv[2], int(sys.argv[3])
raw = open(path, 'rb').read()
archive = plistlib.loads(raw)
objects = archive['$objects']
def deref(v):
    return objects[v.data] if isinstance(v, plistlib.UID) else v
root = deref(archive['$top']['root'])
found = [(deref(k), v) for k, v in zip(root['NS.keys'], root['NS.objects'])
         if isinstance(deref(k), str) and deref(k).startswith('qvrnPref_') and deref(k).endswith('_2201')]
if len(found) != 1:
    print('records', len(found))
    sys.exit(0)
ref = found[0][1]
block = deref(ref)
inner = isinstance(block, dict)
data = bytes(block['NS.data'] if inner else block)
if what == 'cut':
    data = data[:arg]
    if inner:
        block['NS.data'] = data
    elif isinstance(ref, plistlib.UID):
        objects[ref.data] = data
    else:
        sys.exit('the record is not an object of the archive')
    fmt = plistlib.FMT_BINARY if raw.startswith(b'bplist') else plistlib.FMT_XML
    open(path, 'wb').write(plistlib.dumps(archive, fmt=fmt))
    print('length', len(data))
else:
    at = 1758 + 52 * arg
    count, = struct.unpack_from('<i', data, at)
    print(count, *struct.unpack_from('<3h', data, at + 4))
)PY";

QString fieldText(const QString& dialog, int tag)
{
    return onMain([dialog, tag] {
        auto* field = qobject_cast<QLineEdit*>(control(dialog, tag));
        return field ? field->text() : QString();
    });
}

JOURNEY(camera_background_row_of_a_short_panel_record_offers_one_unit_at_binning_one)
{
    const QString pref = folder() + QStringLiteral("/config/Qorvane/Qorvane.pref");
    const QString panel = QStringLiteral("CCD");
    const QString dialog = QStringLiteral("Background images");
    journeySteps::firstRunEndedBySessionEnd();
    // The record as far as the background settings start (offset 1758), as a shorter record
    // of an older version ends.
    const QString cut = python(QString::fromLatin1(kPanelRecord), {pref, QStringLiteral("cut"), QStringLiteral("1758")})
                            .trimmed();
    check(cut == QStringLiteral("length 1758"), QStringLiteral("record 2201 cut short: ") + cut);

    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);
    click(panel, 78);
    waitWindow(dialog);
    click(dialog, 7);
    waitFor(QStringLiteral("row 1 shown with its settings"),
            [dialog] { return !fieldText(dialog, 11).isEmpty() && !fieldText(dialog, 8).isEmpty(); });
    const QString offered = fieldText(dialog, 8) + QLatin1Char(' ') + fieldText(dialog, 10) + QLatin1Char(' ') +
                            fieldText(dialog, 11);
    step(QStringLiteral("row 1 offers binning x, binning y and ms: ") + offered);
    check(offered == QStringLiteral("1 1 1"), QStringLiteral("row 1 offers binning 1 and 1 ms: ") + offered);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);

    step(QStringLiteral("File › Update Preference file"));
    const QDateTime before = QFileInfo(pref).lastModified();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Update Preference file")});
    waitFor(QStringLiteral("the preference file written again"), [&] { return QFileInfo(pref).lastModified() != before; });
    waitFileWritten(pref);
    const QString stored = python(QString::fromLatin1(kPanelRecord), {pref, QStringLiteral("unit"), QStringLiteral("0")})
                               .trimmed();
    step(QStringLiteral("background unit 0 as Python reads it (count, bin x, bin y, in use): ") + stored);
    check(stored == QStringLiteral("1 1 1 1"), QStringLiteral("the record stores 1 unit at binning 1, in use: ") + stored);
    quit();
}

} // namespace qvj_journeysCameraBackgroundShortRecord
