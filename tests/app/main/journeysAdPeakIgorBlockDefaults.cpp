// The preference file of a first run, written through File › Update Preference file, carries in
// its peak-settings record (2114) the Igor peak-plot export's defaults: the raw and mean steps,
// their layouts, the error bars and colour on, a mean window of 300 s and the axis labels
// "peak1" … "base4", not a block of zeros. The record is read out of the file by Python's own
// reader of the keyed archive.
#include "tests/app/main/journey.h"

#include <QStringList>

using namespace journey;

namespace qvj_journeysAdPeakIgorBlockDefaults {

JOURNEY(ad_peak_settings_record_carries_the_igor_export_defaults)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString preferences = folder() + QStringLiteral("/config/Qorvane/Qorvane.pref");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Update Preference file")});
    waitFileWritten(preferences);

    const QString found = python(QStringLiteral(R"PY(
import plistlib, struct, sys
with open(sys.argv[1], 'rb') as f:
    archive = plistlib.load(f)
objects = archive['$objects']
def deref(v):
    return objects[v.data] if isinstance(v, plistlib.UID) else v
root = deref(archive['$top']['root'])
keys = [deref(k) for k in root['NS.keys']]
values = [deref(v) for v in root['NS.objects']]
records = {k: v for k, v in zip(keys, values) if isinstance(k, str) and k.startswith('qvrnPref_') and k.endswith('_2114')}
if len(records) != 1:
    print('records', sorted(records))
    sys.exit(0)
block = next(iter(records.values()))
if isinstance(block, dict):
    block = block.get('NS.data', b'')
igor = bytes(block)[48:48 + 292]
expected = bytearray(292)
for at in range(0, 12, 2):
    struct.pack_into('<H', expected, at, 1)
struct.pack_into('<H', expected, 38, 300)
for i, name in enumerate([b'peak1', b'peak2', b'peak3', b'peak4', b'base1', b'base2', b'base3', b'base4']):
    expected[56 + 20 * i:56 + 20 * i + len(name)] = name
print('length', len(block), 'same' if igor == bytes(expected) else 'differs ' + igor[:64].hex())
)PY"),
                                 {preferences})
                              .trimmed();
    step(QStringLiteral("record 2114 of the preference file: ") + found);
    check(found == QStringLiteral("length 428 same"),
          QStringLiteral("the peak-settings record holds the Igor export's defaults: ") + found);
    quit();
}

} // namespace qvj_journeysAdPeakIgorBlockDefaults
