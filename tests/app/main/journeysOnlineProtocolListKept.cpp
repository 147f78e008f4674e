// The stimulus protocol list a user stored in an earlier session: the preference file holds it
// when the program starts; Window › Oscillo shows it in the outline (the open group expanded, the
// closed one not), and the quit with the window open stores the same list again, nothing lost.
// The file is written, and read back after the quit, by Python from the file's own layout: a
// keyed archive whose entry "qvrnPref_71767350_1000" holds the list's tagged blocks.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

using namespace journey;

namespace qvj_journeysOnlineProtocolListKept {

namespace protocolListKept {

// The list the user stored: two groups, the second closed; each unit with its own header and
// settings bytes and a user text, as the journey chose them.
const char* const kStoredList = R"JSON([
 {"title": "Patch clamp", "open": true, "units": [
   {"title": "Ramp 5 mV", "seed": 3, "texts": ["Vhold", "", ""]},
   {"title": "Steps \u00b180 mV", "seed": 5, "texts": ["", "gain 2", ""]}]},
 {"title": "Field potentials", "open": false, "units": [
   {"title": "Paired pulse 50 ms", "seed": 7, "texts": ["", "", "S1"]}]}])JSON";

// argv: "write" or "read", the preference file, the list. "write" makes the file as a save of
// an earlier session leaves it (the list, the dictionary's record 3001 and the dictionary's own
// entry); "read" decodes every record of the type 'qvsP' in the file and prints "same" when
// there is exactly id 1000 and it holds the list, else what it found.
const char* const kProtocolFile = R"PY(
import json, plistlib, struct, sys
mode, path, chosen = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
STIM = 'qvrnPref_%x_' % int.from_bytes(b'qvsP', 'big')
DICT = 'qvrnPref_%x_3001' % int.from_bytes(b'qvPr', 'big')

def item(tag, payload):
    return struct.pack('<II', tag, len(payload)) + payload

VERSION = item(1, struct.pack('<d', 1.0))

def header(seed):
    return bytes((seed + 7 * i) % 256 for i in range(692))

def settings(seed):
    return bytes((3 * seed + 11 * i) % 256 for i in range(3200))

def unit_block(u):
    texts = b''.join(item(9, t.encode('utf-8')) for t in u['texts'])
    info3 = VERSION + texts + item(10, struct.pack('<I', 0)) + item(11, struct.pack('<I', 0))
    return item(5, VERSION + item(2, u['title'].encode('utf-8')) + item(3, header(u['seed']))
                + item(4, settings(u['seed'])) + item(8, info3))

def group_block(g):
    return item(6, VERSION + item(2, g['title'].encode('utf-8')) + item(7, struct.pack('<I', int(g['open'])))
                + b''.join(unit_block(u) for u in g['units']))

def archive(entries):
    objects = ['$null']
    def ref(o):
        objects.append(o)
        return plistlib.UID(len(objects) - 1)
    root = {'NS.keys': [], 'NS.objects': []}
    top = ref(root)
    for k, v in entries.items():
        root['NS.keys'].append(ref(k))
        root['NS.objects'].append(ref(v))
    root['$class'] = ref({'$classname': 'NSMutableDictionary', '$classes': ['NSMutableDictionary', 'NSDictionary', 'NSObject']})
    return plistlib.dumps({'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': top},
                           '$objects': objects}, fmt=plistlib.FMT_BINARY, sort_keys=False)

def items(payload):
    at, out = 0, []
    while at + 8 <= len(payload):
        tag, n = struct.unpack_from('<II', payload, at)
        if at + 8 + n > len(payload):
            break
        out.append((tag, payload[at + 8:at + 8 + n]))
        at += 8 + n
    return out

def read_unit(p):
    u = {'title': None, 'seed': None, 'texts': []}
    info1 = info2 = None
    for tag, body in items(p):
        if tag == 2:
            u['title'] = body.decode('utf-8')
        elif tag == 3:
            info1 = body
        elif tag == 4:
            info2 = body
        elif tag == 8:
            for t, b in items(body):
                if t == 9:
                    u['texts'].append(b.decode('utf-8'))
                elif t in (10, 11) and b != struct.pack('<I', 0):
                    u['texts'].append('channels %d: %s' % (t, b.hex()))
    seeds = [s for s in range(256) if info1 == header(s) and info2 == settings(s)]
    u['seed'] = seeds[0] if seeds else 'other bytes'
    return u

def read_list(p):
    groups = []
    for tag, body in items(p):
        if tag != 6:
            continue
        g = {'title': None, 'open': None, 'units': []}
        for t, b in items(body):
            if t == 2:
                g['title'] = b.decode('utf-8')
            elif t == 7:
                g['open'] = struct.unpack('<I', b)[0] != 0
            elif t == 5:
                g['units'].append(read_unit(b))
        groups.append(g)
    return groups

if mode == 'write':
    stored = VERSION + b''.join(group_block(g) for g in chosen)
    dictionary = {'JourneyStoredProtocols': 'kept'}
    entries = dict(dictionary)
    entries[STIM + '1000'] = stored
    entries[DICT] = archive(dictionary)
    with open(path, 'wb') as f:
        f.write(archive(entries))
    print(len(stored))
    sys.exit(0)

with open(path, 'rb') as f:
    arch = plistlib.load(f)
objects = arch['$objects']
def deref(v):
    return objects[v.data] if isinstance(v, plistlib.UID) else v
root = deref(arch['$top']['root'])
found = {}
for k, v in zip(root['NS.keys'], root['NS.objects']):
    k, v = deref(k), deref(v)
    if isinstance(k, str) and k.startswith(STIM):
        found[k] = bytes(v['NS.data'] if isinstance(v, dict) else v)
if list(found) != [STIM + '1000']:
    print('protocol records:', sorted(found))
    sys.exit(0)
got = read_list(found[STIM + '1000'])
print('same' if got == chosen else 'differs: ' + json.dumps(got, ensure_ascii=False))
)PY";

} // namespace protocolListKept

// A session that only looks at the stored protocols: the list the file held at the start is in
// the file again after the quit, whole (titles, open flags, each unit's stored bytes and texts).
JOURNEY(online_protocol_list_stored_earlier_survives_a_session_that_leaves_it)
{
    using namespace protocolListKept;
    const QString pref = folder() + QStringLiteral("/config/Qorvane/Qorvane.pref");
    const QString chosen = QString::fromUtf8(kStoredList);
    check(QDir().mkpath(QFileInfo(pref).absolutePath()), QStringLiteral("the settings folder made"));
    const QString written = python(QString::fromLatin1(kProtocolFile), {QStringLiteral("write"), pref, chosen}).trimmed();
    step(QStringLiteral("the preference file of an earlier session, its protocol list of %1 bytes").arg(written));

    journeySteps::startAndOpenOscillo();
    const QString expected = QStringLiteral("Patch clamp+: Ramp 5 mV Steps \u00b180 mV | Field potentials-: Paired pulse 50 ms | ");
    const bool shown = waitUntil([expected] { return journeySteps::onlineProtocolOutlineText(true) == expected; }, 60000);
    const QString seen = journeySteps::onlineProtocolOutlineText(true);
    check(shown, QStringLiteral("the outline shows the stored protocols ") + expected + QStringLiteral("; it shows ") + seen);

    atQuit([pref, chosen] {
        const QString kept = python(QString::fromLatin1(kProtocolFile), {QStringLiteral("read"), pref, chosen}).trimmed();
        step(QStringLiteral("the protocol list in the preference file after the quit: ") + kept);
        check(kept == QStringLiteral("same"), QStringLiteral("the quit stored the list the file held: ") + kept);
    });
    quit();
}

} // namespace qvj_journeysOnlineProtocolListKept
