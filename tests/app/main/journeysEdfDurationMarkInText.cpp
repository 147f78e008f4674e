// An EDF+ recording whose annotation text, past its first 512 bytes, holds the duration mark 0x15
// is refused by its name and the annotation rule (it opened, the text read as if whole), while the
// same recording with another byte there opens.
#include "tests/app/main/journey.h"

#include "app/ResultWindow.h"

using namespace journey;

namespace qvj_journeysEdfDurationMarkInText {

namespace {

// EDF+C, one signal of 100 samples in each of 3 one-second records, and an "EDF Annotations"
// signal of 400 samples whose second record holds one annotation at 1.5 s: 550 letters, the
// byte given as the second argument (its code), then "b". Prints the annotations as MNE reads
// them: their count and the first one's onset.
constexpr const char* kWriteLongAnnotation = R"PY(
import sys, numpy as np
path, mark = sys.argv[1], int(sys.argv[2])
def field(text, width):
    return text.ljust(width)[:width].encode('ascii')
n, rate, records, annot = 2, 100, 3, 400
head = field('0', 8) + field('X X X X', 80) + field('Startdate 05-JAN-2027 X X X', 80)
head += field('05.01.27', 8) + field('10.00.00', 8) + field(str(256 * (n + 1)), 8) + field('EDF+C', 44)
head += field(str(records), 8) + field('1', 8) + field(str(n), 4)
head += field('EEG Fp1', 16) + field('EDF Annotations', 16)
head += field('', 80) * 2 + field('uV', 8) + field('', 8)
head += field('-500', 8) + field('-1', 8) + field('500', 8) + field('1', 8)
head += field('-2048', 8) + field('-32768', 8) + field('2047', 8) + field('32767', 8)
head += field('', 80) * 2 + field(str(rate), 8) + field(str(annot), 8) + field('', 32) * 2
assert len(head) == 256 * (n + 1)
body = bytearray()
for r in range(records):
    body += (np.arange(rate) * 10 - 500 + r).astype('<i2').tobytes()
    tal = ('+%d\x14\x14\x00' % r).encode()
    if r == 1:
        tal += b'+1.5\x14' + b'a' * 550 + bytes([mark]) + b'b\x14\x00'
    body += tal.ljust(2 * annot, b'\x00')
open(path, 'wb').write(head + bytes(body))
import mne
a = mne.io.read_raw_edf(path, verbose=False).annotations
print(len(a), round(float(a.onset[0]), 3) if len(a) else -1)
)PY";

} // namespace

// File › Open of the recording with byte 1 past the text's first 512 bytes: its viewer opens.
// File › Open of the recording with 0x15 there: one alert names the file and the annotation rule,
// the Log keeps it, and no viewer opens.
JOURNEY(edf_duration_mark_inside_a_long_annotation_text_is_refused)
{
    const QString kept = folder() + QStringLiteral("/longtext.edf");
    const QString marked = folder() + QStringLiteral("/marked.edf");
    const QString mneKept = python(QString::fromLatin1(kWriteLongAnnotation), {kept, QStringLiteral("1")}).trimmed();
    step(QStringLiteral("MNE reads the recording with byte 1 in the text: ") + mneKept);
    check(mneKept == QStringLiteral("1 1.5"), QStringLiteral("MNE finds its one annotation at 1.5 s: ") + mneKept);
    python(QString::fromLatin1(kWriteLongAnnotation), {marked, QStringLiteral("21")});

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({kept});
    waitWindow(QStringLiteral("longtext.edf"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({marked});
    const QString said = answerAlert();
    const QString rule = QStringLiteral("the annotations of data record 2 break EDF+'s rules for time-stamped annotation lists");
    check(said.contains(QStringLiteral("\"marked.edf\"")) && said.contains(rule),
          QStringLiteral("the refusal names the file and the rule: ") + said);
    waitFor(QStringLiteral("the refusal in the Log"), [rule] {
        const QString log = ResultWindow::shared().logPlainText();
        return log.contains(QStringLiteral("\"marked.edf\" can not be opened")) && log.contains(rule);
    });
    check(onMain([] { return window(QStringLiteral("marked.edf")) == nullptr; }), QStringLiteral("no viewer for the refused file"));
    quit();
}

} // namespace qvj_journeysEdfDurationMarkInText
