// The Log kept in a preference file as plain UTF-8 text (the record older versions wrote) comes
// back at the next launch, also when the text starts with a byte-order mark, as text written by
// other tools often does: the mark once made the text count as no UTF-8 and the Log came back
// empty. Python replaces the stored Log of a first run's preference file with such a record.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QString>

using namespace journey;

namespace qvj_journeysPreferenceLogPlainRecord {

namespace {

// The Log's records of the keyed archive: the rich ones (2005, 2006) taken out and the plain one
// (2003) put in, a byte-order mark and two lines of UTF-8; prints what it took out.
const char* const kPlainLog = R"PY(
import plistlib, sys
path = sys.argv[1]
raw = open(path, 'rb').read()
archive = plistlib.loads(raw)
objects = archive['$objects']
def deref(v):
    return objects[v.data] if isinstance(v, plistlib.UID) else v
root = deref(archive['$top']['root'])
keys, values = [], []
dropped = []
for k, v in zip(root['NS.keys'], root['NS.objects']):
    name = deref(k)
    if isinstance(name, str) and name in ('qvrnPref_71765072_2005', 'qvrnPref_71765072_2006',
                                          'qvrnPref_71765072_2003'):
        dropped.append(name[-4:])
        continue
    keys.append(k)
    values.append(v)
objects.append('qvrnPref_71765072_2003')
keys.append(plistlib.UID(len(objects) - 1))
objects.append(b'\xef\xbb\xbf' + 'Slice 3 stained at 20 \u00b0C\nbath 2 mM Ca\u00b2\u207a\n'.encode('utf-8'))
values.append(plistlib.UID(len(objects) - 1))
root['NS.keys'], root['NS.objects'] = keys, values
fmt = plistlib.FMT_BINARY if raw.startswith(b'bplist') else plistlib.FMT_XML
open(path, 'wb').write(plistlib.dumps(archive, fmt=fmt))
print('dropped', ' '.join(sorted(dropped)))
)PY";

} // namespace

JOURNEY(preference_log_kept_as_plain_text_with_a_byte_order_mark_comes_back)
{
    const QString pref = folder() + QStringLiteral("/config/Qorvane/Qorvane.pref");
    journeySteps::firstRunEndedBySessionEnd();
    const QString dropped = python(QString::fromLatin1(kPlainLog), {pref}).trimmed();
    check(dropped.startsWith(QStringLiteral("dropped")), QStringLiteral("the Log stored as plain text: ") + dropped);

    start();
    waitWindow(QStringLiteral("Log"));
    const QString want = QStringLiteral("Slice 3 stained at 20 \u00b0C\nbath 2 mM Ca\u00b2\u207a\n");
    waitFor(QStringLiteral("the Log holds the stored text"),
            [&want] { return journeySteps::logText().startsWith(want); });
    quit();
}

} // namespace qvj_journeysPreferenceLogPlainRecord
