// An image recorded with an A/D sweep whose data ID is time-based, so it starts with a digit
// ("7A03141501"), sent to Igor Pro by the image's Igor export with its linked A/D channels and
// their traces under the time course: the wave went to Igor under its legal name, while the
// channel's graph and the traces named the raw ID, a wave Igor Pro never received.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysIgorLayoutLinkedAdDigitFirst {

namespace igorLayoutLinkedAdDigitFirstJourney {

JOURNEY(igorlayout_linked_ad_channels_of_a_digit_first_id_name_their_waves)
{
    const QString title = journeySteps::startWithAnImageLinkedToItsRecord();
    journeySteps::drawFirstRoi(title, QPoint(8, 6), QPoint(30, 24));
    journeySteps::bringImageWindowToFront(title);
    const QString dialog = journeySteps::openIgorExport();
    step(QStringLiteral("the linked A/D channels and their traces under the time course"));
    setChecked(dialog, 9, true);
    setChecked(dialog, 11, true);
    click(dialog, 1);
    const QString itx = journeySteps::igorTextWritten();
    // Read as Igor Pro reads its commands: every wave a Display, AppendToGraph or lsize() names is
    // one the file holds, and the record's samples are among them.
    const QString out = python(QStringLiteral(R"py(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='utf-8').read()
waves = {}
for name, body in re.findall(r'^WAVES\S*\t(\S+)\nBEGIN\n(.*?)END\n', text, re.S | re.M):
    waves[name] = np.array(body.split(), dtype=float)
named = []
for line in (l[2:] for l in text.splitlines() if l.startswith('X ')):
    for st in line.split(';'):
        st = st.strip()
        m = re.match(r'Display\s+(?:/\S+\s+)*([^ ]+?)(?: vs \S+)?(?: as .*)?$', st)
        if m:
            named.extend(n for n in m.group(1).split(',') if n)
        m = re.match(r'AppendToGraph\s+(?:/\S+\s+)*(\S+)', st)
        if m:
            named.append(m.group(1))
        named.extend(re.findall(r'lsize\((\w+)\)', st))
ad = [n for n, v in waves.items() if v.size == 1000 and np.allclose(np.diff(v), v[1] - v[0]) and v[1] > v[0]]
assert ad, 'no wave holds the record: %r' % sorted(waves)
assert any(n == ad[0] for n in named), 'the record wave %s in no graph: %r' % (ad[0], named)
for n in named:
    assert n in waves, '%s named but not in the file (waves: %r)' % (n, sorted(waves))
print(ad[0], len(named))
)py"),
                               {itx});
    step(QStringLiteral("the record's wave and the names the commands give: ") + out.trimmed());
    quit();
}

} // namespace igorLayoutLinkedAdDigitFirstJourney

} // namespace qvj_journeysIgorLayoutLinkedAdDigitFirst
