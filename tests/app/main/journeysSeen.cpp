// What a user sees: failures that reach an alert, documents that open from the open panel, the
// EEG viewer as a document window, and recordings drawn at their true size.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include "ephys/formats/view/EEGPlotView.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/formats/view/EEGReader.h"
#include "platform/gui/WindowNS.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <typeinfo>
#include <vector>
#include <cstdlib>

using namespace journey;

namespace qvj_journeysSeen {

namespace {

// A recording of two channels (a 10 Hz and a 3 Hz sine, ±200 µV full scale, 256 Hz, 10 s),
// written by numpy once as EDF (16-bit) and once as BDF (24-bit), and read back by MNE: both
// files must hold the same physical signal.
const char* const kWriteEdfAndBdf = R"(
import sys, numpy as np
out = sys.argv[1]
fs, seconds = 256, 10
t = np.arange(fs * seconds) / fs
sig = [100 * np.sin(2 * np.pi * 10 * t), 150 * np.sin(2 * np.pi * 3 * t + 0.5)]
labels = ['Fz', 'Cz']
def field(text, n):
    b = text.encode('ascii')
    assert len(b) <= n
    return b + b' ' * (n - len(b))
def write(path, bdf):
    dmin, dmax = (-8388608, 8388607) if bdf else (-32768, 32767)
    pmin, pmax = -200.0, 200.0
    ns = len(sig)
    h = (b'\xffBIOSEMI' if bdf else field('0', 8))
    h += field('X X X X', 80) + field('Startdate 01-JAN-2020 X X X', 80)
    h += field('01.01.20', 8) + field('10.00.00', 8) + field(str(256 * (ns + 1)), 8)
    h += field('24BIT' if bdf else '', 44) + field(str(seconds), 8) + field('1', 8) + field(str(ns), 4)
    for name in ('label', 'trans', 'dim', 'pmin', 'pmax', 'dmin', 'dmax', 'pre', 'spr', 'res'):
        for i in range(ns):
            h += {'label': field(labels[i], 16), 'trans': field('AgAgCl', 80), 'dim': field('uV', 8),
                  'pmin': field('-200', 8), 'pmax': field('200', 8), 'dmin': field(str(dmin), 8),
                  'dmax': field(str(dmax), 8), 'pre': field('', 80), 'spr': field(str(fs), 8),
                  'res': field('', 32)}[name]
    scale = (dmax - dmin) / (pmax - pmin)
    digital = [np.clip(np.round((s - pmin) * scale + dmin), dmin, dmax).astype(np.int64) for s in sig]
    body = bytearray()
    for r in range(seconds):
        for d in digital:
            block = d[r * fs:(r + 1) * fs]
            if bdf:
                u = (block & 0xFFFFFF).astype(np.uint32)
                body += np.stack([u & 255, (u >> 8) & 255, (u >> 16) & 255], axis=1).astype(np.uint8).tobytes()
            else:
                body += block.astype('<i2').tobytes()
    open(path, 'wb').write(h + bytes(body))
write(out + '/sines.edf', False)
write(out + '/sines.bdf', True)
import mne
mne.set_log_level('ERROR')
a = mne.io.read_raw_edf(out + '/sines.edf', preload=True).get_data() * 1e6
b = mne.io.read_raw_bdf(out + '/sines.bdf', preload=True).get_data() * 1e6
assert a.shape == b.shape == (2, fs * seconds), (a.shape, b.shape)
assert np.max(np.abs(a - b)) < 0.02, np.max(np.abs(a - b))
assert abs(np.max(a[0]) - 100) < 0.1
print('ok')
)";

// The EEG viewer's window (by its title) and its trace view.
EEGPlotView* plotViewOf(const QString& title)
{
    for (QWidget* w : windows(title))
        for (QWidget* child : w->findChildren<QWidget*>())
            if (auto* v = dynamic_cast<EEGPlotView*>(child))
                return v;
    return nullptr;
}

// The rows of the trace view's picture that hold ink (a pixel of another colour than the
// background, the picture's most common colour).
QList<int> inkRows(const QImage& picture)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3)
            ++counts[picture.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    QList<int> rows;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != background) {
                rows << y;
                break;
            }
    return rows;
}

// The same on the main thread.
QImage tracePictureNow(const QString& title)
{
    EEGPlotView* v = plotViewOf(title);
    QWidget* port = v ? v->parentWidget() : nullptr;   // the scroll view's viewport: what shows
    return port ? port->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

QImage tracePicture(const QString& title)
{
    return onMain([title] { return tracePictureNow(title); });
}

} // namespace

// A failing image command says why: "FRAP analysis" on an image without a before-image, and a
// failing item of the application's own menus (File › Import of a text that holds no image).
JOURNEY(seen_menu_failures_alert)
{
    const QString tif = folder() + QStringLiteral("/frap.tif");
    python(QStringLiteral("import sys, numpy as np, tifffile\n"
                          "y, x = np.mgrid[0:64, 0:64]\n"
                          "tifffile.imwrite(sys.argv[1], (1000 + 10 * x + y).astype(np.uint16))\n"),
           {tif});
    const QString text = folder() + QStringLiteral("/notAnImage.txt");
    python(QStringLiteral("import sys\nopen(sys.argv[1], 'w').write('this is a note, not image data\\n')\n"), {text});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(tif);
    waitWindow(QStringLiteral("frap.tif"));
    bringToFront(QStringLiteral("frap.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("FRAP analysis")});
    const QString said = answerAlert();
    check(said.contains(QStringLiteral("'before' image")), QStringLiteral("the FRAP alert names the missing before-image: ") + said);

    chooseMenu({QStringLiteral("File"), QStringLiteral("Import"), QStringLiteral("image data as text")});
    answerOpenPanel({text});
    const QString importSaid = answerAlert();
    check(importSaid.contains(QStringLiteral("error")), QStringLiteral("the import alert says it failed: ") + importSaid);
    quit();
}

// File › Open opens a layout package (a folder the program writes) as a document instead of
// stepping into it.
JOURNEY(seen_open_layout_package)
{
    const QString notebook = folder() + QStringLiteral("/figure.dizirez");
    const QString layout = folder() + QStringLiteral("/figure.layout");
    start();
    waitWindow(QStringLiteral("Log"));
    // A new lab-notebook page asks at once where to go.
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Dizirez")});
    answerSavePanel(folder() + QStringLiteral("/figure"));
    waitFor(QStringLiteral("the lab-notebook package written"), [notebook] {
        return QFileInfo(notebook).isDir() && QFileInfo(notebook + QStringLiteral("/parameters")).isFile();
    });
    waitWindow(QStringLiteral("figure.dizirez"));
    bringToFront(QStringLiteral("figure.dizirez"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("figure.dizirez"));
    // The same package as a layout (the two kinds share one format; the extension tells them
    // apart), as a file manager's copy makes it.
    python(QStringLiteral("import sys, shutil\nshutil.copytree(sys.argv[1], sys.argv[2])\n"), {notebook, layout});

    for (const QString& package : {layout, notebook}) {
        const QString name = QFileInfo(package).fileName();
        bringToFront(QStringLiteral("Log"));
        journeySteps::openThroughPanel(package);
        waitWindow(name, 30000);
        check(onMain([] { return !QApplication::activeModalWidget(); }), QStringLiteral("the open panel has closed"));
        bringToFront(name);
        chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
        waitWindowGone(name);
    }
    quit();
}

// The EEG viewer is a document window: it carries the menus, Close closes it and frees its
// controller and recording, Print is offered, and a viewer left open at Quit goes with the
// program (nothing leaks).
JOURNEY(seen_eeg_viewer_menus_and_close)
{
    python(QString::fromUtf8(kWriteEdfAndBdf), {folder()});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(folder() + QStringLiteral("/sines.edf"));
    waitWindow(QStringLiteral("sines.edf"));
    bringToFront(QStringLiteral("sines.edf"));
    check(onMain([] {
              auto* w = qobject_cast<WindowNS*>(window(QStringLiteral("sines.edf")));
              return w && w->showsMenuBar();
          }),
          QStringLiteral("the viewer carries the menu bar"));
    check(menuItemEnabled({QStringLiteral("File"), QStringLiteral("Print...")}), QStringLiteral("Print is offered"));
    auto controller = std::make_shared<QPointer<QObject>>();
    onMain([controller] {
        auto* w = qobject_cast<WindowNS*>(window(QStringLiteral("sines.edf")));
        *controller = w ? w->windowController() : nullptr;
    });
    check(onMain([controller] { return qobject_cast<EEGReader*>(controller->data()) != nullptr; }),
          QStringLiteral("the viewer's controller is an EEG viewer"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("sines.edf"));
    waitFor(QStringLiteral("the viewer's controller freed"), [controller] { return controller->isNull(); });

    bringToFront(QStringLiteral("Log"));
    journeySteps::openThroughPanel(folder() + QStringLiteral("/sines.bdf"));
    waitWindow(QStringLiteral("sines.bdf"));
    quit();
}

// An EDF and a BDF of the same physical signal draw the same rows: each channel is drawn through
// its own digital-to-physical factor (the 24-bit counts are not taken for 16-bit ones).
JOURNEY(seen_bdf_draws_as_edf)
{
    python(QString::fromUtf8(kWriteEdfAndBdf), {folder()});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(folder() + QStringLiteral("/sines.edf"));
    waitWindow(QStringLiteral("sines.edf"));
    bringToFront(QStringLiteral("Log"));
    journeySteps::openThroughPanel(folder() + QStringLiteral("/sines.bdf"));
    waitWindow(QStringLiteral("sines.bdf"));
    const bool drawn = waitUntil([] {
        const QImage a = tracePictureNow(QStringLiteral("sines.edf")), b = tracePictureNow(QStringLiteral("sines.bdf"));
        return !a.isNull() && a.size() == b.size() && inkRows(a).size() > 20 && inkRows(b).size() > 20;
    }, 20000);
    const QImage edf = tracePicture(QStringLiteral("sines.edf"));
    const QImage bdf = tracePicture(QStringLiteral("sines.bdf"));
    check(!edf.isNull() && edf.size() == bdf.size(), QStringLiteral("both viewers show their traces at one size"));
    const QList<int> edfRows = inkRows(edf), bdfRows = inkRows(bdf);
    step(QStringLiteral("EDF ink rows %1..%2 (%3), BDF %4..%5 (%6)")
             .arg(edfRows.value(0))
             .arg(edfRows.value(edfRows.size() - 1))
             .arg(edfRows.size())
             .arg(bdfRows.value(0))
             .arg(bdfRows.value(bdfRows.size() - 1))
             .arg(bdfRows.size()));
    check(drawn, QStringLiteral("both viewers draw their traces at one size within 20 s"));
    check(edfRows.size() > 20, QStringLiteral("the EDF's traces are drawn"));
    check(edfRows.size() < edf.height() * 3 / 4, QStringLiteral("the EDF's traces stay in their rows"));
    check(std::abs(int(edfRows.size()) - int(bdfRows.size())) <= 2, QStringLiteral("the BDF's traces take as many rows as the EDF's"));
    check(std::abs(edfRows.front() - bdfRows.front()) <= 1 && std::abs(edfRows.back() - bdfRows.back()) <= 1,
          QStringLiteral("the BDF's traces span the EDF's rows"));
    quit();
}

// The Nihon Kohden recording's annotations at 0 s and 1.1 s are both legible: the later text
// starts after the earlier one instead of over it.
JOURNEY(seen_nihon_kohden_annotations_apart)
{
    const QString eeg = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/nihonkohden/MB0400FU.EEG");
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(eeg);
    waitWindow(QStringLiteral("MB0400FU.EEG"));
    auto boxes = [] {
        for (QWidget* w : windows(QStringLiteral("MB0400FU.EEG")))
            for (QWidget* child : w->findChildren<QWidget*>())
                if (auto* axis = dynamic_cast<EEGPlotViewAxisX*>(child))
                    return axis->lastAnnotationBoxes();
        return std::vector<QRectF>();
    };
    waitFor(QStringLiteral("the time axis draws the annotations"), [boxes] { return boxes().size() >= 2; });
    const std::vector<QRectF> drawn = onMain(boxes);
    for (size_t i = 1; i < drawn.size(); ++i)
        check(!drawn[i - 1].intersects(drawn[i]),
              QStringLiteral("annotation %1 is drawn clear of annotation %2").arg(i + 1).arg(i));
    quit();
}

namespace {
// The frames of the visible top-level windows titled `title`, with their kind's name.
// The window is shown on the screen (the window system has mapped it).
bool exposed(QWidget* w)
{
    return w && w->windowHandle() && w->windowHandle()->isExposed();
}

QList<QPair<QString, QRect>> framesOf(const QString& title)
{
    QList<QPair<QString, QRect>> out;
    for (QWidget* w : windows(title))
        out << qMakePair(QString::fromLatin1(w->metaObject()->className()), w->frameGeometry());
    return out;
}
} // namespace

// An image window and its side panel open on the screen, side by side: the panel does not cover
// the image and neither runs off the available screen; a new layout (its tool strip) opens on
// the screen too.
// needs: xvfb
JOURNEY(seen_windows_placed_on_screen)
{
    const QString tif = folder() + QStringLiteral("/placed.tif");
    python(QStringLiteral("import sys, numpy as np, tifffile\n"
                          "y, x = np.mgrid[0:256, 0:256]\n"
                          "tifffile.imwrite(sys.argv[1], (1000 + 10 * x + y).astype(np.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(tif);
    waitWindow(QStringLiteral("placed.tif"));
    waitFor(QStringLiteral("the image window and its side panel on screen"), [] {
        const QList<QWidget*> found = windows(QStringLiteral("placed.tif"));
        return found.size() >= 2 && std::all_of(found.begin(), found.end(), exposed);
    });
    const QRect screen = onMain([] { return QGuiApplication::primaryScreen()->availableGeometry(); });
    const auto frames = onMain([] { return framesOf(QStringLiteral("placed.tif")); });
    for (const auto& f : frames)
        step(QStringLiteral("%1 at %2,%3 %4x%5 (screen %6x%7)")
                 .arg(f.first)
                 .arg(f.second.x())
                 .arg(f.second.y())
                 .arg(f.second.width())
                 .arg(f.second.height())
                 .arg(screen.width())
                 .arg(screen.height()));
    for (const auto& f : frames)
        check(screen.contains(f.second), QStringLiteral("%1 lies on the screen").arg(f.first));
    for (int i = 0; i < frames.size(); ++i)
        for (int j = i + 1; j < frames.size(); ++j)
            check(!frames[i].second.intersects(frames[j].second),
                  QStringLiteral("%1 and %2 do not cover each other").arg(frames[i].first, frames[j].first));

    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    waitWindow(QStringLiteral("untitled"));
    waitFor(QStringLiteral("the layout window on screen"), [] { return exposed(window(QStringLiteral("untitled"))); });
    const QRect layout = onMain([] {
        QWidget* w = window(QStringLiteral("untitled"));
        return w ? w->frameGeometry() : QRect();
    });
    step(QStringLiteral("the layout at %1,%2 %3x%4").arg(layout.x()).arg(layout.y()).arg(layout.width()).arg(layout.height()));
    check(screen.contains(layout), QStringLiteral("the layout window with its tool strip lies on the screen"));
    bringToFront(QStringLiteral("untitled"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("untitled"));
    quit();
}

// On a small screen (the offscreen one, 800 x 800) a new layout, with the tool strip along its
// foot, still opens whole on the screen.
JOURNEY(seen_layout_on_small_screen)
{
    start();
    waitWindow(QStringLiteral("Log"));
    const QRect screen = onMain([] { return QGuiApplication::primaryScreen()->availableGeometry(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    waitWindow(QStringLiteral("untitled"));
    waitFor(QStringLiteral("the layout window on screen"), [] { return exposed(window(QStringLiteral("untitled"))); });
    const QRect layout = onMain([] {
        QWidget* w = window(QStringLiteral("untitled"));
        return w ? w->frameGeometry() : QRect();
    });
    step(QStringLiteral("the layout at %1,%2 %3x%4 on %5x%6")
             .arg(layout.x())
             .arg(layout.y())
             .arg(layout.width())
             .arg(layout.height())
             .arg(screen.width())
             .arg(screen.height()));
    check(screen.contains(layout), QStringLiteral("the layout window with its tool strip lies on the screen"));
    bringToFront(QStringLiteral("untitled"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("untitled"));
    quit();
}

namespace {
// An A/D packet file of recorded sweeps: the two sweeps of an ABF sample as neo reads them
// (20,000 samples of membrane potential at 20 kHz each), written as the program's packets
// (the 692-byte little-endian header, the samples as counts of 0.01 mV, the 4-byte trailer).
// Prints the first sweep's values in mV, one a line, into `values.txt` beside it.
const char* const kWriteAdPackets = R"(
import sys, struct, numpy as np, neo
abf, out = sys.argv[1], sys.argv[2]
block = neo.io.AxonIO(abf).read_block(lazy=False)
sweeps = [np.asarray(seg.analogsignals[0].rescale('mV').magnitude)[:, 0] for seg in block.segments]
scale = 0.01                                   # mV per count
interval = 0.05e-3                             # 20 kHz: board 1, 5 ticks of 0.01 ms
packets = bytearray()
for k, v in enumerate(sweeps):
    counts = np.clip(np.round(v / scale), -32767, 32767).astype('<i2')
    n = counts.size
    size = 692 + 2 * n + 4
    h = bytearray(692)
    struct.pack_into('<IHBB', h, 0, size, 692, 6, 0)
    struct.pack_into('<HIH', h, 10, 100, 1700000000 + 60 * k + 2082844800, 128)
    h[18:28] = ('abf%07d' % k).encode()[:10]
    c = ('sweep %d of %s' % (k + 1, abf.split('/')[-1])).encode()[:127]
    h[28:28 + len(c)] = c
    d = n * interval
    struct.pack_into('<dddHIddHH', h, 156, d, 0.0, d, 5, n, 1 / interval, interval * 1e6, 1, 1)
    struct.pack_into('<hh', h, 206, -8000, 8000)
    h[222] = 1
    struct.pack_into('<d', h, 224, scale)
    h[244:246] = b'mV'
    struct.pack_into('<H', h, 256, 1)
    struct.pack_into('<H', h, 260, 65534)
    struct.pack_into('<h', h, 264, -32767)
    packets += h + counts.tobytes() + struct.pack('<I', size)
open(out + '/ramp.dta', 'wb').write(bytes(packets))
np.savetxt(out + '/values.txt', np.round(sweeps[0] / scale) * scale, fmt='%.6f')
print(len(sweeps), sweeps[0].size)
)";
} // namespace

// An A/D record window opened from a packet file draws its sweep, and Text as File writes the
// sweep's values.
JOURNEY(seen_ad_record_window_from_file)
{
    const QString abf = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/abf/17o05027_ic_ramp.abf");
    const QString said = python(QString::fromUtf8(kWriteAdPackets), {abf, folder()});
    step(QStringLiteral("the peer wrote sweeps: ") + said.trimmed());
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(folder() + QStringLiteral("/ramp.dta"));
    waitWindow(QStringLiteral("ramp"));
    bringToFront(QStringLiteral("ramp"));

    // The sweep: dark trace pixels in the sweep view (the grid and the frame are light grey).
    waitFor(QStringLiteral("the sweep drawn"), [] {
        for (QWidget* w : windows(QStringLiteral("ramp")))
            for (QWidget* child : w->findChildren<QWidget*>())
                if (dynamic_cast<AdGraphView*>(child)) {
                    const QImage shot = child->grab().toImage().convertToFormat(QImage::Format_RGB32);
                    int dark = 0;
                    for (int y = 0; y < shot.height(); ++y)
                        for (int x = 0; x < shot.width(); ++x) {
                            const QRgb p = shot.pixel(x, y);
                            dark += qRed(p) + qGreen(p) + qBlue(p) < 300;
                        }
                    return dark > 200;
                }
        return false;
    }, 20000);

    // Text as File: the sweep's values come back.
    const QString text = folder() + QStringLiteral("/sweep1.txt");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    answerSavePanel(text);
    waitFileWritten(text, 100000);
    const QString compared = python(QStringLiteral(
        "import sys, numpy as np\n"
        "want = np.loadtxt(sys.argv[2])\n"
        "rows = [l.replace(',', ' ').split() for l in open(sys.argv[1])]\n"
        "vals = []\n"
        "for r in rows:\n"
        "    try: vals.append(float(r[-1]))\n"
        "    except (ValueError, IndexError): pass\n"
        "got = np.array(vals[:want.size])\n"
        "assert got.size == want.size, (got.size, want.size)\n"
        "err = np.max(np.abs(got - want))\n"
        "assert err < 0.011, err\n"
        "assert np.ptp(got) > 50, np.ptp(got)\n"
        "print('max difference %g mV over %d samples' % (err, got.size))\n"),
        {text, folder() + QStringLiteral("/values.txt")});
    step(QStringLiteral("Text as File holds the sweep: ") + compared.trimmed());

    // Printed to a PDF: the rendered page shows the trace.
    const QString pdf = folder() + QStringLiteral("/sweep.pdf");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Print...")});
    journeySteps::answerPrintDialogToPdf(pdf);
    waitFileWritten(pdf, 1000);
    const QString rendered = python(QStringLiteral(
        "import sys, subprocess, numpy as np\n"
        "subprocess.run(['pdftoppm', '-r', '60', '-singlefile', sys.argv[1], sys.argv[2]], check=True)\n"
        "raw = open(sys.argv[2] + '.ppm', 'rb').read()\n"
        "fields, at = [], 0\n"
        "while len(fields) < 4:\n"
        "    while raw[at:at + 1].isspace(): at += 1\n"
        "    end = at\n"
        "    while not raw[end:end + 1].isspace(): end += 1\n"
        "    fields.append(raw[at:end]); at = end\n"
        "assert fields[0] == b'P6' and fields[3] == b'255', fields\n"
        "w, h = int(fields[1]), int(fields[2])\n"
        "a = np.frombuffer(raw[at + 1:at + 1 + w * h * 3], np.uint8).reshape(h, w, 3).astype(int)\n"
        "trace = (a[..., 0] > 150) & (a[..., 1] < 110) & (a[..., 2] < 110)\n"
        "cols = np.flatnonzero(trace.any(axis=0))\n"
        "assert trace.sum() >= 30 and cols.size and cols[-1] - cols[0] > 80, (int(trace.sum()), cols[:3], cols[-3:])\n"
        "print('%d trace pixels over %d columns' % (trace.sum(), cols[-1] - cols[0] + 1))\n"),
        {pdf, folder() + QStringLiteral("/page")});
    step(QStringLiteral("the printed page shows the trace: ") + rendered.trimmed());

    // The record stepper's upper arrow shows the next record, the lower one the record before.
    auto sweepBox = [] () -> QSpinBox* {
        for (QWidget* w : windows(QStringLiteral("ramp")))
            if (auto* box = w->findChild<QSpinBox*>())
                return box;
        return nullptr;
    };
    check(onMain([sweepBox] { return sweepBox() && sweepBox()->value() == 1; }), QStringLiteral("the first record is shown"));
    bringToFront(QStringLiteral("ramp"));
    auto stepper = [] () -> QWidget* {
        for (QWidget* w : windows(QStringLiteral("ramp")))
            if (auto* s = w->findChild<QScrollBar*>(QStringLiteral("sweepStepper")))
                return s;
        return nullptr;
    };
    const QSize stepperSize = onMain([stepper] { return stepper() ? stepper()->size() : QSize(); });
    step(QStringLiteral("the stepper is %1 x %2").arg(stepperSize.width()).arg(stepperSize.height()));
    clickAt(stepper, QPoint(stepperSize.width() / 2, 3));
    waitFor(QStringLiteral("the second record shown"), [sweepBox] { return sweepBox() && sweepBox()->value() == 2; }, 10000);
    clickAt(stepper, QPoint(stepperSize.width() / 2, stepperSize.height() - 3));
    waitFor(QStringLiteral("the first record shown again"), [sweepBox] { return sweepBox() && sweepBox()->value() == 1; }, 10000);
    quit();
}

} // namespace qvj_journeysSeen
