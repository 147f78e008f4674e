// Exports and opens on the values their panels offer, and the words of a refusal: the A/D
// record's ABF export (it failed with "general error", both channel boxes unticked), the image's
// plain binary export named without an extension (it wrote "zbin.1.1." where its note said
// "zbin.1.1"), the EEG viewer's Copy (a picture of the window with its scroll bars, no values),
// an EDF+ recording whose annotation signal's header is filled in where EDF+ asks for blanks (it
// was refused), and an EDF file the program cannot read (refused without its name or the rule,
// and not in the Log).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"
#include "ephys/formats/view/EEGReader.h"
#include "platform/gui/WindowNS.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>

using namespace journey;

namespace qvj_journeysOfferedExportsAndRefusals {

namespace offeredExportsJourney {

QString logText()
{
    return onMain([] { return ResultWindow::shared().logPlainText(); });
}

EEGReader* viewerOf(const QString& title)
{
    for (QWidget* w : windows(title))
        if (auto* ns = qobject_cast<WindowNS*>(w))
            if (auto* c = qobject_cast<EEGReader*>(ns->windowController()))
                return c;
    return nullptr;
}

// A recording as a widely used brain-computer-interface recorder writes it (and as large public
// EEG data sets hold them): EDF+C, 64 signals at 128 Hz in 124 one-second records, 38 annotations
// of 4.1 s ("T0", "T1", "T2"), its "EDF Annotations" signal's physical dimension "-" and
// prefiltering "HP:0Hz LP:0Hz N:0Hz" where EDF+ asks for blanks. With a second argument, signal 2's
// physical maximum equals its minimum: a file that breaks a rule.
const char* const kWriteBciRecording = R"(
import sys, numpy as np
path = sys.argv[1]
broken = len(sys.argv) > 2
ns, rate, records = 64, 128, 124
labels = ['Fc%d.' % (k + 1) for k in range(ns)]
rng = np.random.default_rng(11)
t = np.arange(rate * records) / rate
data = [np.round(3000 * np.sin(2 * np.pi * (5 + k % 7) * t + k) + rng.normal(0, 300, t.size)).astype('<i2') for k in range(ns)]
annot_bytes = 60 * 2
def field(text, width):
    return text.ljust(width)[:width].encode('ascii')
n = ns + 1
head = field('0', 8) + field('X X X X', 80) + field('Startdate 12-AUG-2009 X X BCI2000', 80)
head += field('12.08.09', 8) + field('16.15.00', 8) + field(str(256 * (n + 1)), 8) + field('EDF+C', 44)
head += field(str(records), 8) + field('1', 8) + field(str(n), 4)
for lab in labels + ['EDF Annotations']: head += field(lab, 16)
for lab in labels + ['EDF Annotations']: head += field('', 80)
for lab in labels: head += field('uV', 8)
head += field('-', 8)
for k in range(ns): head += field('-8092', 8)
head += field('-1', 8)
for k in range(ns): head += field('-8092' if broken and k == 1 else '8092', 8)
head += field('1', 8)
for k in range(n): head += field('-32768', 8)
for k in range(n): head += field('32767', 8)
for lab in labels: head += field('HP:0Hz LP:0Hz N:0Hz', 80)
head += field('HP:0Hz LP:0Hz N:0Hz', 80)
for lab in labels: head += field(str(rate), 8)
head += field('60', 8)
for k in range(n): head += field('', 32)
assert len(head) == 256 * (n + 1)
body = bytearray()
count = 0
for r in range(records):
    for k in range(ns):
        body += data[k][r * rate:(r + 1) * rate].tobytes()
    tal = ('+%d\x14\x14\x00' % r).encode()
    if r % 3 == 0 and count < 38:
        tal += ('+%d.5\x154.1\x14T%d\x14\x00' % (r, count % 3)).encode()
        count += 1
    body += tal.ljust(annot_bytes, b'\x00')
open(path, 'wb').write(head + bytes(body))
)";

} // namespace offeredExportsJourney

using namespace offeredExportsJourney;

// File › Export › Axon ABF file(s) on the A/D record as offered: its channel comes ticked, and the
// file written holds the record's samples, as neo and stfio read it.
JOURNEY(offered_abf_export_writes_the_shown_channel)
{
    const QString record = journeySteps::startAndOpenRampRecord();
    bringToFront(QStringLiteral("ramp"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Axon ABF file(s)")});
    const QString abf = folder() + QStringLiteral("/ramp.abf");
    answerSavePanel(abf);
    waitFileWritten(abf, 2048);
    const QString peers = python(QStringLiteral(
        "import sys, struct, numpy as np, neo, stfio\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "n = (len(raw) - 692 - 4) // 2\n"
        "want = np.frombuffer(raw[692:692 + 2 * n], '<i2').astype(float) * 0.01\n"
        "b = neo.io.AxonIO(sys.argv[2]).read_block(signal_group_mode='split-all')\n"
        "sig = b.segments[0].analogsignals\n"
        "got = np.asarray(sig[0].magnitude[:, 0], float)\n"
        "rec = stfio.read(sys.argv[2])\n"
        "st = np.asarray(rec[0][0], float)\n"
        "step = np.abs(want).max() / 32000\n"
        "print(len(sig), len(rec), got.size, st.size, n, np.abs(got - want).max() <= step, np.abs(st - want).max() <= step)\n"),
        {record, abf}).trimmed();
    step(QStringLiteral("neo and stfio: ") + peers);
    const QStringList f = peers.split(QLatin1Char(' '));
    check(f.size() == 7 && f[0] == QStringLiteral("1") && f[1] == QStringLiteral("1") && f[2] == f[4] && f[3] == f[4] &&
              f[5] == QStringLiteral("True") && f[6] == QStringLiteral("True"),
          QStringLiteral("the ABF file holds the record's one channel, sample for sample: ") + peers);
    quit();
}

// File › Export › binary... of a time lapse named "zbin" (no extension), the offered values taken:
// the note names "zbin.1.1", and that file (no trailing dot) holds the first frame's samples.
JOURNEY(offered_binary_export_is_named_as_its_note_says)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    // Twelve pages, read as the frames of a time lapse (a few pages would open as channels).
    journeySteps::openTimeLapseTiff(QStringLiteral("lapse.tif"), 24, 16, 12);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("binary...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    click(panel, QStringLiteral("Browse..."));
    const QString target = folder() + QStringLiteral("/zbin");
    answerSavePanel(target);
    const QString written = folder() + QStringLiteral("/zbin.1.1");
    const auto shownNote = [panel] {
        QWidget* w = window(panel);
        auto* label = w ? w->findChild<QLabel*>(QStringLiteral("exportWrittenNote")) : nullptr;
        return label && label->isVisible() ? label->text() : QString();
    };
    waitFor(QStringLiteral("the note naming the chosen file"), [shownNote] { return shownNote().contains(QStringLiteral("zbin")); });
    const QString note = onMain(shownNote);
    step(QStringLiteral("the panel says: ") + note);
    check(note.contains(QStringLiteral("\"zbin.1.1\"")), QStringLiteral("the note names zbin.1.1"));
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    waitFileWritten(written, 24 * 16);
    check(!QFileInfo::exists(written + QLatin1Char('.')), QStringLiteral("no file with a trailing dot"));
    const QString same = python(QStringLiteral("import sys, numpy, tifffile\n"
                                               "a = tifffile.imread(sys.argv[1])[0]\n"
                                               "b = numpy.fromfile(sys.argv[2], a.dtype.newbyteorder('='))\n"
                                               "print(b.size == a.size and bool((b == a.ravel()).all()))\n"),
                                {folder() + QStringLiteral("/lapse.tif"), written})
                             .trimmed();
    check(same == QStringLiteral("True"), QStringLiteral("zbin.1.1 holds the first frame's samples as tifffile reads them"));
    quit();
}

// The recorder's EDF+ file opens (MNE reads it too), the Log naming its two departures; Edit ›
// Copy puts the traces in view as a picture without the window's scroll bars and their values as
// text, time first and units in the header, MNE's values at those times.
JOURNEY(eeg_annotation_header_departure_opens_and_copy_gives_values)
{
    const QString edf = folder() + QStringLiteral("/S001R04.edf");
    python(QString::fromLatin1(kWriteBciRecording), {edf});
    const QString mne = python(QStringLiteral("import sys, mne\n"
                                              "r = mne.io.read_raw_edf(sys.argv[1], verbose=False)\n"
                                              "print(len(r.ch_names), r.info['sfreq'], r.n_times, len(r.annotations))\n"),
                               {edf})
                            .trimmed();
    check(mne == QStringLiteral("64 128.0 15872 38"), QStringLiteral("MNE reads the recording: ") + mne);

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({edf});
    const QString title = QStringLiteral("S001R04.edf");
    waitWindow(title);
    check(onMain([title] { return viewerOf(title) && viewerOf(title)->chanN() == 64; }), QStringLiteral("all 64 signals"));
    waitFor(QStringLiteral("the Log naming the departures"), [] {
        const QString log = ResultWindow::shared().logPlainText();
        return log.contains(QStringLiteral("\"S001R04.edf\" departs from its format")) &&
               log.contains(QStringLiteral("its physical dimension reads \"-\"")) &&
               log.contains(QStringLiteral("its prefiltering reads \"HP:0Hz LP:0Hz N:0Hz\""));
    });

    step(QStringLiteral("Edit › Copy"));
    onMain([] { QGuiApplication::clipboard()->clear(); });
    bringToFront(title);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
    waitFor(QStringLiteral("the values on the clipboard"), [] { return !QGuiApplication::clipboard()->text().isEmpty(); });
    struct Copied {
        QString text;
        QSize picture, print, window;
    };
    const Copied copied = onMain([title] {
        Copied c;
        const QMimeData* m = QGuiApplication::clipboard()->mimeData();
        c.text = m ? m->text() : QString();
        // As another program pastes it: the PNG offered beside the text.
        if (m && m->hasFormat(QStringLiteral("image/png")))
            c.picture = QImage::fromData(m->data(QStringLiteral("image/png")), "PNG").size();
        if (EEGReader* v = viewerOf(title)) {
            c.print = v->printPicture(GraphicsContextNS::Destination::Screen).size();
            c.window = v->window()->contentView()->size();
        }
        return c;
    });
    check(copied.picture.isValid() && copied.picture == copied.print && copied.picture.width() < copied.window.width(),
          QStringLiteral("the picture is the traces in view (%1 x %2), not the window (%3 x %4)")
              .arg(copied.picture.width()).arg(copied.picture.height()).arg(copied.window.width()).arg(copied.window.height()));
    const QStringList lines = copied.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(lines.size() > 2, QStringLiteral("rows of values: ") + copied.text.left(200));
    step(QStringLiteral("the header: ") + lines.front());
    check(lines.front().startsWith(QStringLiteral("time (s)\t")) && lines.front().contains(QStringLiteral(" (uV)")),
          QStringLiteral("time first, units in the header"));
    const QString copiedFile = folder() + QStringLiteral("/copied.txt");
    {
        QFile f(copiedFile);
        check(f.open(QIODevice::WriteOnly) && f.write(copied.text.toUtf8()) > 0, QStringLiteral("the copied text kept"));
    }
    const QString agree = python(QStringLiteral(
        "import sys, mne, numpy as np\n"
        "r = mne.io.read_raw_edf(sys.argv[1], preload=True, verbose=False)\n"
        "d = r.get_data(units='uV')\n"
        "lines = open(sys.argv[2]).read().strip('\\n').split('\\n')\n"
        "head = lines[0].split('\\t')\n"
        "names = [h.rsplit(' (', 1)[0] for h in head[1:]]\n"
        "rows = np.array([[float(v) for v in l.split('\\t')] for l in lines[1:]])\n"
        "idx = np.round(rows[:, 0] * r.info['sfreq']).astype(int)\n"
        "worst = 0.0\n"
        "for j, name in enumerate(names):\n"
        "    k = r.ch_names.index(name)\n"
        "    worst = max(worst, float(np.abs(d[k][idx] - rows[:, 1 + j]).max()))\n"
        "steps = np.diff(rows[:, 0])\n"
        "print(len(names), len(rows), bool(np.allclose(steps, 1 / 128)), worst < 1e-3)\n"),
        {edf, copiedFile}).trimmed();
    step(QStringLiteral("columns, rows, 1/128 s apart, all within 0.001 uV of MNE: ") + agree);
    const QStringList a = agree.split(QLatin1Char(' '));
    check(a.size() == 4 && a[0].toInt() > 0 && a[1].toInt() > 1 && a[2] == QStringLiteral("True") &&
              a[3] == QStringLiteral("True"),
          QStringLiteral("the copied values are MNE's: ") + agree);
    quit();
}

// A recording that breaks a rule is refused by its name and the rule, and the Log keeps the words.
JOURNEY(eeg_refusal_names_the_file_and_the_rule_in_the_log)
{
    const QString edf = folder() + QStringLiteral("/flat.edf");
    python(QString::fromLatin1(kWriteBciRecording), {edf, QStringLiteral("broken")});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({edf});
    const QString said = answerAlert();
    const QString rule = QStringLiteral("signal 2 (\"Fc2.\"): its physical minimum must differ from its maximum");
    check(said.contains(QStringLiteral("\"flat.edf\"")) && said.contains(rule),
          QStringLiteral("the refusal names the file and the rule: ") + said);
    waitFor(QStringLiteral("the refusal in the Log"), [rule] {
        const QString log = ResultWindow::shared().logPlainText();
        return log.contains(QStringLiteral("\"flat.edf\" can not be opened")) && log.contains(rule);
    });
    check(onMain([] { return window(QStringLiteral("flat.edf")) == nullptr; }), QStringLiteral("no viewer for the refused file"));
    quit();
}

} // namespace qvj_journeysOfferedExportsAndRefusals
