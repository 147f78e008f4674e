// Recordings in the EEG viewer on the values it offers: the annotations at their onsets and time
// labels on a screen of less than a second, a DC-coupled BioSemi recording read about its rows,
// a print of the traces alone; and the messages of files and pages the program cannot show.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"
#include "acquisition/BioImageDialog.h"
#include "ephys/formats/view/EEGPlotView.h"
#include "ephys/formats/view/EEGReader.h"
#include "platform/gui/WindowNS.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPrintDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysDefaultsEeg {

// The helpers and the journeys have a namespace of their own: the journeys of every file are
// compiled together.
namespace defaultsEegJourney {

namespace {

// A picture's pixels that are ink: darker than light grey, or strongly coloured.
bool isInk(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return qGray(p) < 160 || std::max({r, g, b}) - std::min({r, g, b}) > 80;
}


// A BioSemi recording as its amplifier writes it: 24-bit BDF, 72 DC-coupled electrodes at their
// own offsets (-8,900 to +14,500 uV) each with a 10 Hz wave of 40 uV, and the Status channel.
const char* const kWriteBiosemi = R"(
import sys, numpy as np
path = sys.argv[1]
rate, seconds = 512, 6
labels = ['A%d' % (i + 1) for i in range(32)] + ['B%d' % (i + 1) for i in range(32)] + ['EXG%d' % (i + 1) for i in range(8)] + ['Status']
n = len(labels)
levels = np.linspace(-8900.0, 14500.0, n - 1)
rng = np.random.default_rng(7)
t = np.arange(rate * seconds) / rate
uv_per_count = 524287.0 / 16777215.0
data = []
for k in range(n - 1):
    uv = levels[k] + 40.0 * np.sin(2 * np.pi * 10 * t + k) + rng.normal(0, 2, t.size)
    data.append(np.round((uv + 262144.0) / uv_per_count - 8388608).astype(np.int64))
data.append(np.full(t.size, 0xFF0000 - 16777216 + 0x100, np.int64))
def field(text, width):
    return text.ljust(width)[:width].encode('ascii')
head = b'\xffBIOSEMI' + field('X X X X', 80) + field('Startdate 01-JAN-2024 X X BIOSEMI', 80)
head += field('01.01.24', 8) + field('10.00.00', 8) + field(str(256 * (n + 1)), 8) + field('24BIT', 44)
head += field(str(seconds), 8) + field('1', 8) + field(str(n), 4)
for lab in labels: head += field(lab, 16)
for lab in labels: head += field('Active Electrode' if lab != 'Status' else 'Triggers and Status', 80)
for lab in labels: head += field('uV' if lab != 'Status' else 'Boolean', 8)
for lab in labels: head += field('-262144' if lab != 'Status' else '-8388608', 8)
for lab in labels: head += field('262143' if lab != 'Status' else '8388607', 8)
for lab in labels: head += field('-8388608', 8)
for lab in labels: head += field('8388607', 8)
for lab in labels: head += field('HP:DC LP:104 Hz' if lab != 'Status' else 'No filtering', 80)
for lab in labels: head += field(str(rate), 8)
for lab in labels: head += field('', 32)
assert len(head) == 256 * (n + 1)
body = bytearray()
for r in range(seconds):
    for k in range(n):
        v = data[k][r * rate:(r + 1) * rate] & 0xFFFFFF
        b = np.empty((rate, 3), np.uint8)
        b[:, 0] = v & 0xFF; b[:, 1] = (v >> 8) & 0xFF; b[:, 2] = (v >> 16) & 0xFF
        body += b.tobytes()
open(path, 'wb').write(head + bytes(body))
)";

} // namespace

// The Nihon Kohden recording opened on the offered scales: its annotation "A1+A2 OFF" is drawn
// at the onset the recording system's own EDF export gives (+1.14 s; MNE, which reads the log's
// whole seconds only, says 1 s), in red at that place; with the time scale at its finest end,
// the screen spans less than a second and still reads its times.
JOURNEY(defaults_eeg_annotation_onset_and_subsecond_time_labels)
{
    const QString eeg = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/nihonkohden/MB0400FU.EEG");
    const QString edf = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/nihonkohden/MB0400FU.EDF");
    const QString reference = python(QStringLiteral(
        "import sys, re, mne\n"
        "raw = open(sys.argv[2], 'rb').read()\n"
        "m = re.search(rb'\\+([0-9.]+)\\x14A1\\+A2 OFF\\x14', raw)\n"
        "assert m, 'no annotation in the export'\n"
        "r = mne.io.read_raw_nihon(sys.argv[1], verbose=False)\n"
        "whole = [o for o, d in zip(r.annotations.onset, r.annotations.description) if d.strip() == 'A1+A2 OFF']\n"
        "assert whole, list(r.annotations.description)\n"
        "print(float(m.group(1)), float(whole[0]))\n"),
        {eeg, edf});
    const QStringList parts = reference.trimmed().split(QLatin1Char(' '));
    check(parts.size() == 2, QStringLiteral("the onsets of the EDF export and of MNE: ") + reference.trimmed());
    const double exported = parts.value(0).toDouble(), mneWhole = parts.value(1).toDouble();
    check(std::fabs(exported - 1.14) < 1e-6 && std::floor(exported) == mneWhole,
          QStringLiteral("the export says %1 s, MNE %2 s").arg(exported).arg(mneWhole));

    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = QStringLiteral("MB0400FU.EEG");
    journeySteps::openThroughPanel(eeg);
    waitWindow(title);
    waitFor(QStringLiteral("the time axis draws both annotations"), [title] {
        EEGReader* c = journeySteps::eegViewer(title);
        return c && c->xaxisView()->lastAnnotationBoxes().size() == 2;
    });
    struct Drawn {
        double x = 0, want = 0;
        int redFrom = -1;
    };
    const Drawn drawn = onMain([title, exported] {
        Drawn d;
        EEGReader* c = journeySteps::eegViewer(title);
        EEGPlotViewAxisX* axis = c->xaxisView();
        const double W = c->eegPlotView()->bounds().width(), T = c->totalDurationSec();
        d.x = axis->lastAnnotationBoxes()[1].x();
        d.want = exported * W / T - c->visibleRect().x();
        // The red text of the second annotation: the first red column after the first text's end.
        const QImage pic = axis->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const double firstEnd = axis->lastAnnotationBoxes()[0].right();
        for (int x = int(firstEnd) + 1; x < pic.width() && d.redFrom < 0; ++x)
            for (int y = 0; y < pic.height(); ++y) {
                const QRgb p = pic.pixel(x, y);
                if (qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90) {
                    d.redFrom = x;
                    break;
                }
            }
        return d;
    });
    step(QStringLiteral("annotation 2 at x %1, its onset at %2, red from column %3").arg(drawn.x).arg(drawn.want).arg(drawn.redFrom));
    check(std::fabs(drawn.x - drawn.want) < 0.5, QStringLiteral("\"A1+A2 OFF\" is placed at 1.14 s"));
    check(drawn.redFrom >= 0 && std::fabs(drawn.redFrom - drawn.want) <= 3, QStringLiteral("its red text starts there"));

    step(QStringLiteral("the time scale at its finest: less than a second on the screen"));
    onMain([title] {
        EEGReader* c = journeySteps::eegViewer(title);
        c->xRangeSlider()->setValue(c->xRangeSlider()->minimum());
    });
    waitFor(QStringLiteral("the screen spans less than a second"), [title] {
        EEGReader* c = journeySteps::eegViewer(title);
        return c && c->visibleRect().width() * c->xgain() < 1.0 && !c->xaxisView()->lastTimeLabels().empty();
    });
    // The axis redraws after the change: read its labels once it has.
    waitFor(QStringLiteral("the time axis labels the screen"), [title] {
        EEGReader* c = journeySteps::eegViewer(title);
        c->xaxisView()->repaint();
        return c->xaxisView()->lastTimeLabels().size() >= 3;
    });
    struct Labels {
        QStringList texts;
        int inkFrom = -1, inkTo = -1, width = 0;
        double span = 0;
    };
    const Labels labels = onMain([title] {
        Labels l;
        EEGReader* c = journeySteps::eegViewer(title);
        EEGPlotViewAxisX* axis = c->xaxisView();
        for (const auto& [x, text] : axis->lastTimeLabels())
            l.texts << text;
        l.span = c->visibleRect().width() * c->xgain();
        // The label band of the axis: below the ticks, above the annotations.
        const QImage pic = axis->grab().toImage().convertToFormat(QImage::Format_RGB32);
        l.width = pic.width();
        for (int x = 0; x < pic.width(); ++x)
            for (int y = 4; y < pic.height() - 15; ++y)
                if (qGray(pic.pixel(x, y)) < 128) {
                    if (l.inkFrom < 0)
                        l.inkFrom = x;
                    l.inkTo = x;
                    break;
                }
        return l;
    });
    step(QStringLiteral("%1 s on the screen, labels %2, ink from %3 to %4 of %5")
             .arg(labels.span)
             .arg(labels.texts.join(QLatin1Char(' ')))
             .arg(labels.inkFrom)
             .arg(labels.inkTo)
             .arg(labels.width));
    check(labels.texts.size() >= 3, QStringLiteral("at least three time labels on a screen of %1 s").arg(labels.span));
    bool ordered = true;
    for (int i = 1; i < labels.texts.size(); ++i)
        ordered = ordered && labels.texts[i].toDouble() > labels.texts[i - 1].toDouble();
    check(ordered && labels.texts.value(1).toDouble() - labels.texts.value(0).toDouble() < 1.0,
          QStringLiteral("the labels step by less than a second"));
    check(labels.inkFrom >= 0 && labels.inkTo - labels.inkFrom > labels.width / 2,
          QStringLiteral("the labels are drawn across the axis"));

    step(QStringLiteral("the viewer closed and the recording opened again: the finest scale kept"));
    const double finest = onMain([title] { return journeySteps::eegViewer(title)->xRangeSlider()->minValue(); });
    bringToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(title);
    journeySteps::openThroughPanel(eeg);
    waitWindow(title);
    waitFor(QStringLiteral("the new viewer"), [title] { return journeySteps::eegViewer(title) != nullptr; });
    const double reopened = onMain([title] { return journeySteps::eegViewer(title)->xgain(); });
    check(std::fabs(reopened - finest) < 1e-6 * finest,
          QStringLiteral("the new viewer's time scale %1 s a point, the last one's %2").arg(reopened).arg(finest));
    quit();
}

// A DC-coupled BioSemi recording (72 electrodes at -8,900 to +14,500 uV): at a gain that shows
// its 40-uV waves every trace stays in its own row; its print holds the traces, labels and time
// axis only, none of the window's controls.
JOURNEY(defaults_eeg_dc_coupled_biosemi_in_rows_and_printed)
{
    const QString bdf = folder() + QStringLiteral("/dc.bdf");
    python(QString::fromUtf8(kWriteBiosemi), {bdf});
    const QString levels = python(QStringLiteral(
        "import sys, mne\n"
        "r = mne.io.read_raw_bdf(sys.argv[1], verbose=False)\n"
        "m = r.get_data(picks=list(range(72))).mean(axis=1) * 1e6\n"
        "print('%.0f %.0f' % (m.min(), m.max()))\n"),
        {bdf});
    step(QStringLiteral("MNE reads the channels' levels from %1 uV").arg(levels.trimmed().replace(QLatin1Char(' '), QStringLiteral(" to "))));
    const QStringList lv = levels.trimmed().split(QLatin1Char(' '));
    check(lv.size() == 2 && std::fabs(lv[0].toDouble() + 8900) < 50 && std::fabs(lv[1].toDouble() - 14500) < 50,
          QStringLiteral("the recording is DC-coupled at -8,900 to +14,500 uV"));

    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(bdf);
    const QString title = QStringLiteral("dc.bdf");
    waitWindow(title);
    step(QStringLiteral("the gain raised until the 40-uV waves show"));
    onMain([title] {
        EEGReader* c = journeySteps::eegViewer(title);
        EEGSlider* gain = c->yRangeSlider();
        // The slider's position for a gain of 2,500: a 40-uV wave about half a row high.
        const double t = std::log(2500.0 / gain->minValue()) / std::log(gain->maxValue() / gain->minValue());
        gain->setValue(int(std::lround(t * gain->maximum())));
    });
    waitFor(QStringLiteral("the gain taken"), [title] { return journeySteps::eegViewer(title)->yRangeSlider()->doubleValue() > 2000; });
    struct Rows {
        int checked = 0, outside = 0, flat = 0, empty = 0;
        QString first;
    };
    auto measure = [title] {
        Rows r;
        EEGReader* c = journeySteps::eegViewer(title);
        EEGPlotView* v = c->eegPlotView();
        v->repaint();
        QWidget* port = v->parentWidget();
        const QImage pic = port->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const double vI = c->vInterval(), vM = c->vMargin();
        const int scroll = c->scrollView()->verticalScrollBar()->value();
        for (int ch = 0; ch < c->chanN() - 1; ++ch) {   // the Status channel is not a wave
            const double top = vM + ch * vI - scroll, bottom = top + vI;
            if (top < 0 || bottom > pic.height())
                continue;
            ++r.checked;
            int lo = -1, hi = -1;
            for (int y = int(std::floor(top)); y < int(std::ceil(bottom)); ++y)
                for (int x = 0; x < pic.width(); ++x)
                    if (isInk(pic.pixel(x, y))) {
                        lo = lo < 0 ? y : lo;
                        hi = y;
                        break;
                    }
            if (lo < 0) {
                ++r.empty;
                continue;
            }
            // Ink touching the band's edges is a trace from another row or one cut by the row.
            if (lo <= int(std::floor(top)) || hi >= int(std::ceil(bottom)) - 1)
                ++r.outside;
            if (hi - lo < 6)
                ++r.flat;
            if (r.first.isEmpty())
                r.first = QStringLiteral("row %1: ink %2..%3 in %4..%5").arg(ch).arg(lo).arg(hi).arg(top).arg(bottom);
        }
        return r;
    };
    // The condition runs on the main thread already.
    waitFor(QStringLiteral("the traces drawn"), [measure] { return measure().checked > 0 && measure().empty == 0; });
    const Rows rows = onMain(measure);
    step(QStringLiteral("%1 rows in view: %2 leave their row, %3 flat, %4 empty (%5)")
             .arg(rows.checked)
             .arg(rows.outside)
             .arg(rows.flat)
             .arg(rows.empty)
             .arg(rows.first));
    check(rows.checked >= 5, QStringLiteral("several rows in view"));
    check(rows.empty == 0 && rows.outside == 0, QStringLiteral("every trace is drawn inside its own row"));
    check(rows.flat == 0, QStringLiteral("every trace shows its wave"));

    // Printed to a PDF: the page holds the white picture of the traces and axes, no grey window
    // background, slider or scroll bar.
    const QString pdf = folder() + QStringLiteral("/dc.pdf");
    bringToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Print...")});
    journeySteps::answerPrintDialogToPdf(pdf);
    waitFor(QStringLiteral("the print dialog gone"), [] { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()) == nullptr; });
    waitFor(QStringLiteral("the PDF written"), [pdf] { return QFileInfo(pdf).size() > 1000; }, 30000);
    waitFor(QStringLiteral("the PDF complete"), [pdf] {
        QFile f(pdf);
        return f.open(QIODevice::ReadOnly) && f.readAll().trimmed().endsWith("%%EOF");
    });
    const QString page = python(QStringLiteral(
        "import sys, subprocess, numpy as np\n"
        "subprocess.run(['pdftoppm', '-r', '40', '-singlefile', sys.argv[1], sys.argv[2]], check=True)\n"
        "raw = open(sys.argv[2] + '.ppm', 'rb').read()\n"
        "fields, at = [], 0\n"
        "while len(fields) < 4:\n"
        "    while raw[at:at + 1].isspace(): at += 1\n"
        "    end = at\n"
        "    while not raw[end:end + 1].isspace(): end += 1\n"
        "    fields.append(raw[at:end]); at = end\n"
        "w, h = int(fields[1]), int(fields[2])\n"
        "a = np.frombuffer(raw[at + 1:at + 1 + w * h * 3], np.uint8).reshape(h, w, 3).astype(int)\n"
        "grey = (a.max(axis=2) - a.min(axis=2) < 8) & (a.min(axis=2) >= 200) & (a.min(axis=2) <= 248)\n"
        "ink = a.min(axis=2) < 150\n"
        "print('%.4f %.4f' % (grey.mean(), ink.mean()))\n"),
        {pdf, folder() + QStringLiteral("/page")});
    const QStringList shares = page.trimmed().split(QLatin1Char(' '));
    step(QStringLiteral("the page: %1 light grey, %2 ink").arg(shares.value(0), shares.value(1)));
    // The window's grey background would fill the page's picture (more than half of it); the
    // traces' edges in light grey are a few hundredths.
    check(shares.size() == 2 && shares[0].toDouble() < 0.1, QStringLiteral("no window background or control on the page"));
    check(shares.size() == 2 && shares[1].toDouble() > 0.002, QStringLiteral("the traces are on the page"));
    quit();
}

// What cannot be done says why: an ABF file opened is refused by name as a format the program
// writes but does not read; the camera panel's sequence saved before a file was chosen asks for
// one; a manual page without a browser names the page.
JOURNEY(defaults_unshowable_files_and_pages_say_why)
{
    const QString abf = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/abf/File_axon_5.abf");
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(abf);
    const QString said = answerAlert();
    check(said.contains(QStringLiteral("File_axon_5.abf")) && said.contains(QStringLiteral("ABF")) &&
              said.contains(QStringLiteral("not read")),
          QStringLiteral("the ABF file is refused by name, as written but not read: ") + said);

    // The camera panel's sequence saved before a file was chosen: the user is told to choose one.
    chooseMenu({QStringLiteral("Window"), QStringLiteral("CCD")});
    waitWindow(QStringLiteral("CCD"));
    step(QStringLiteral("a run of the offered frames"));
    click(QStringLiteral("CCD"), 1);
    waitFor(
        QStringLiteral("the run taken"),
        [] {
            BioImageDialog* p = BioImageDialog::panel(0);
            return p && p->status == 0 && p->seqImage.frameCount.load() > 0 && p->seqImage.hasUnsavedRun;
        },
        120000);
    click(QStringLiteral("CCD"), 2);
    const QString save = answerAlert();
    check(save == QStringLiteral("No file is chosen for the sequence. Choose one with \"file...\" first."),
          QStringLiteral("the sequence save asks for a file first: ") + save);
    bringToFront(QStringLiteral("Log"));

    // This machine has no web browser (none on the PATH, no desktop handler for HTML pages).
    chooseMenu({QStringLiteral("Manual"), QStringLiteral("Contents")});
    const QString help = answerAlert();
    check(help == QStringLiteral("No web browser could be started to show the help page \"contents.html\"."),
          QStringLiteral("the manual page without a browser is named: ") + help);
    step(QStringLiteral("quit, the run left unsaved"));
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace defaultsEegJourney

} // namespace qvj_journeysDefaultsEeg
