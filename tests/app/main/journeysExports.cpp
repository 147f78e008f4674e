// What a user keeps: a z-stack and a deconvolved result exported whole (menu and D-Bus), a
// result window saved, a tomography's section exported, a time-frequency chart copied as CSV,
// and an EEG recording exported as EDF and copied, each read back by the field's own readers
// (tifffile, numpy, MNE).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include "analysis/Deconvolution3DWorker.h"
#include "app/BioImageWindow.h"
#include "app/ResultWindow.h"
#include "app/model/imageDocuments.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdFrequencyChart.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "plot/frequencyChartPlot.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/TomographyWindow.h"
#include "ui/wincNS.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>

#include <csignal>
#include <utility>

#include <sys/prctl.h>

using namespace journey;

namespace qvj_journeysExports {

namespace {

// The image of the window titled `title` (main thread).
SeqImageOnDisk* imageOfWindow(const QString& title)
{
    // The image's side panel carries the image's title too.
    for (QWidget* w : windows(title))
        if (auto* ns = qobject_cast<WindowNS*>(w))
            if (auto* bw = dynamic_cast<BioImageWindow*>(windowtOf(ns)); bw && bw->image)
                return bw->image;
    return nullptr;
}

// Every plane of channel 0 of the image, frame after frame and z slice after z slice, written as
// its stored bytes into `path`; false when a plane cannot be had.
bool dumpPlanes(SeqImageOnDisk* image, const QString& path)
{
    QFile out(path);
    if (!image || !out.open(QIODevice::WriteOnly))
        return false;
    const int64_t bytes = int64_t(image->planeBytes());
    for (int64_t f = 0; f < image->frameCount; ++f)
        for (int64_t z = 0; z < std::max<int64_t>(1, image->zCount); ++z) {
            const void* p = image->rawDataPtr(f, 0, z);
            if (!p || out.write(static_cast<const char*>(p), bytes) != bytes)
                return false;
        }
    return true;
}

// File › Export › TIFF... of the window in front, the offered values taken (with All frames, and
// Pack into one file when `pack`), into `target` chosen through Browse. The file written: the
// target, or unpacked, the first segment's first frame "<target>.1.1.tif", as the panel's note
// says before OK.
QString exportTiffFromMenu(const QString& target, bool pack)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("TIFF...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    click(panel, QStringLiteral("All frames"));
    click(panel, QStringLiteral("Browse..."));
    answerSavePanel(target);
    if (pack)
        click(panel, QStringLiteral("Pack into one file"));
    const QFileInfo info(target);
    const QString written = pack ? target : info.dir().filePath(info.completeBaseName() + QStringLiteral(".1.1.tif"));
    const auto shownNote = [panel] {
        QWidget* w = window(panel);
        auto* label = w ? w->findChild<QLabel*>(QStringLiteral("exportWrittenNote")) : nullptr;
        return label && label->isVisible() ? label->text() : QString();
    };
    // Packed, the note no longer speaks of a file per frame.
    if (pack)
        waitFor(QStringLiteral("the panel's note on the packed file"),
                [shownNote] { return !shownNote().contains(QStringLiteral("a file each")); });
    const QString note = onMain(shownNote);
    step(QStringLiteral("the panel says: ") + note);
    check(note.contains(QStringLiteral("Each frame is written with its 16 z slices.")),
          QStringLiteral("the panel says that every z slice is written"));
    if (!pack)
        check(note.contains(QLatin1Char('"') + QFileInfo(written).fileName() + QLatin1Char('"')),
              QStringLiteral("the panel names the file written"));
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    waitFor(QStringLiteral("the TIFF file written"), [written] { return QFileInfo(written).size() > 0; });
    return written;
}

// A session bus of the journey's own, which the program joins at start.
struct OwnSessionBus {
    QProcess daemon;
    OwnSessionBus()
    {
        // A journey that fails ends its process at once: the daemon goes with it.
        daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(30000))
            fail(QStringLiteral("dbus-daemon does not start"));
        while (!daemon.canReadLine() && daemon.waitForReadyRead(30000)) {
        }
        const QByteArray address = daemon.readLine().trimmed();
        if (address.isEmpty())
            fail(QStringLiteral("dbus-daemon names no address"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    ~OwnSessionBus()
    {
        daemon.terminate();
        daemon.waitForFinished(30000);
    }
};

} // namespace

// 3D › Deconvolution 3D... on a z-stack tifffile wrote, the widths typed (their offered 0 is
// refused): the "deconvolved" result can be saved, and File › Export › TIFF... with the offered
// values (and All frames; the panel names the one file its whole segment gives) writes every
// slice of it, as tifffile reads them, equal to the
// result's own slices.
JOURNEY(exports_deconvolved_stack_whole)
{
    const QString tif = folder() + QStringLiteral("/stack.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:16, 0:64, 0:64]\n"
                          "d = (100 + 2000 * numpy.exp(-((x - 32) ** 2 + (y - 32) ** 2 + 4 * (z - 8) ** 2) / 20.0)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("stack.tif"));
    bringToFront(QStringLiteral("stack.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("Deconvolution 3D...")});
    const QString settings = QStringLiteral("Deconvolution 3D");
    waitWindow(settings);
    for (const auto& [tag, value] : {std::pair{3, QStringLiteral("1.5")}, std::pair{4, QStringLiteral("1")}, std::pair{5, QStringLiteral("3")}}) {
        doubleClick(settings, tag);
        type(settings, tag, value);
        key(settings, Qt::Key_Tab);
    }
    click(settings, 1);
    waitWindowGone(settings);
    const QString result = QStringLiteral("deconvolved");
    waitFor(QStringLiteral("the deconvolution's result, or an alert that it refused to start"), [result] {
        return window(result) != nullptr || qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    });
    if (onMain([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }))
        fail(QStringLiteral("the deconvolution refused to start: ") + answerAlert());
    waitFor(QStringLiteral("the deconvolution done"), [] { return deconvolutionRunsActive() == 0; });
    bringToFront(result);

    step(QStringLiteral("the result can be saved"));
    check(menuItemEnabled({QStringLiteral("File"), QStringLiteral("Save")}), QStringLiteral("File › Save is enabled for the result"));
    check(menuItemEnabled({QStringLiteral("File"), QStringLiteral("Save as...")}),
          QStringLiteral("File › Save as... is enabled for the result"));

    const QString exported = exportTiffFromMenu(folder() + QStringLiteral("/deconvolved.tif"), false);
    const QString planes = folder() + QStringLiteral("/result.raw");
    check(onMain([result, planes] { return dumpPlanes(imageOfWindow(result), planes); }),
          QStringLiteral("the result's slices can be read"));
    const QString verdict = python(QStringLiteral(
        "import sys, numpy, tifffile\n"
        "a = tifffile.imread(sys.argv[1])\n"
        "want = numpy.fromfile(sys.argv[2], dtype=a.dtype).reshape(-1, 64, 64)\n"
        "print(a.shape, a.dtype, bool(a.shape == want.shape and (a == want).all()), float(want.std()) > 0)\n"),
        {exported, planes});
    step(QStringLiteral("tifffile reads ") + verdict.trimmed());
    check(verdict.trimmed() == QStringLiteral("(16, 64, 64) uint16 True True"),
          QStringLiteral("tifffile reads the result's 16 slices as the result holds them: ") + verdict.trimmed());

    step(QStringLiteral("File › Save as... writes the result, which opens again with its slices"));
    const QString saved = folder() + QStringLiteral("/deconvolved.dts");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(saved);
    waitFor(QStringLiteral("the result saved"), [saved] { return QFileInfo(saved).size() > 64 * 64 * 16 * 2; });
    const size_t before = onMain([] { return ImageDocumentList::shared().documents().size(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the saved result open"),
            [before] { return ImageDocumentList::shared().documents().size() > before; });
    const QString again = folder() + QStringLiteral("/again.raw");
    check(onMain([again] { return dumpPlanes(ImageDocumentList::shared().last(), again); }),
          QStringLiteral("the saved result's slices can be read"));
    const QString same = python(QStringLiteral("import sys\n"
                                               "print(open(sys.argv[1], 'rb').read() == open(sys.argv[2], 'rb').read())\n"),
                                {planes, again});
    check(same.trimmed() == QStringLiteral("True"), QStringLiteral("the saved result holds the result's slices"));
    quit();
}

// ImageOption › Tomography on a z-stack tifffile wrote as ImageJ does, 0.5 µm per pixel and 2 µm
// between planes, on the line the knob offers: the section opens in an image window of its own,
// which the source's Window submenu lists as "tomography" and brings forward, which can be
// saved, and File › Export › TIFF... with the offered values writes it; tifffile reads the
// planes' rows, as numpy samples the stack along the same line (a quarter pixel apart, bilinear,
// truncated into 16 bits).
JOURNEY(exports_tomography_section_as_tiff)
{
    const QString tif = folder() + QStringLiteral("/cells.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:8, 0:48, 0:64]\n"
                          "d = (z * 3000 + (x * x * 7 + y * y * 5) % 2000).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, resolution=(2.0, 2.0),\n"
                          "                 metadata={'axes': 'ZYX', 'spacing': 2.0, 'unit': 'um'})\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("cells.tif"));
    const QString calibration = onMain([] {
        const SeqImageOnDisk* s = imageOfWindow(QStringLiteral("cells.tif"));
        return s ? QString::asprintf("%g %g", double(s->pixelSizeUm), double(s->stored.zIntervalUm)) : QString();
    });
    check(calibration == QStringLiteral("0.5 2"),
          QStringLiteral("the stack opens at 0.5 µm per pixel, 2 µm between planes: ") + calibration);
    bringToFront(QStringLiteral("cells.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Tomography")});
    const auto tomography = [] {
        BioImageWindow* w = BioImageWindow::windowFor(imageOfWindow(QStringLiteral("cells.tif")));
        return w ? w->tomographyWindow() : nullptr;
    };
    waitFor(QStringLiteral("the tomography made"), [tomography] { return tomography() && tomography()->showsSection(); });
    const QString title = onMain([tomography] { return tomography()->windowTitle(); });
    step(QStringLiteral("the section's window: ") + title);
    waitWindow(title);
    // The line the knob offers, in the stack's pixels.
    const QStringList line = onMain([tomography] {
        const vec2<vec2<double>> p = tomography()->knob()->binnedPos();
        QStringList out;
        for (double v : {p.x.x, p.x.y, p.y.x, p.y.y})
            out << QString::number(v, 'g', 17);
        return out;
    });
    step(QStringLiteral("the knob's line: ") + line.join(QLatin1Char(' ')));
    // The section's window scaled as the stack: a quarter pixel per column, its rows drawn 2 µm
    // over 0.125 µm as tall as a column is wide.
    const QString scale = onMain([title] {
        const SeqImageOnDisk* s = imageOfWindow(title);
        return s ? QString::asprintf("%g %d", double(s->pixelSizeUm), int(s->stored.yRatio)) : QString();
    });
    check(scale == QStringLiteral("0.125 1600"), QStringLiteral("the section's µm per pixel and y-ratio: ") + scale);

    step(QStringLiteral("the source's Window submenu brings the section forward"));
    bringToFront(QStringLiteral("cells.tif"));
    chooseMenu({QStringLiteral("Window"), QStringLiteral("cells.tif"), QStringLiteral("tomography")});
    waitFor(QStringLiteral("the section's window in front"), [title] {
        auto* w = qobject_cast<WindowNS*>(window(title));
        return w && w->isKeyWindow();
    });
    bringToFront(title);
    check(menuItemEnabled({QStringLiteral("File"), QStringLiteral("Save as...")}),
          QStringLiteral("File › Save as... is enabled for the section"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("TIFF...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    click(panel, QStringLiteral("Browse..."));
    const QString target = folder() + QStringLiteral("/section.tif");
    answerSavePanel(target);
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    // One frame: the file named, or numbered as a segment's first frame when the offered
    // choice goes by segments.
    QString written;
    waitFor(QStringLiteral("the section's TIFF written"), [&written, dir = folder()] {
        for (const char* name : {"section.tif", "section.1.1.tif", "section.1.tif"})
            if (QFileInfo(dir + QLatin1Char('/') + QLatin1String(name)).size() > 0) {
                written = dir + QLatin1Char('/') + QLatin1String(name);
                return programIdle();
            }
        return false;
    });
    step(QStringLiteral("written: ") + QFileInfo(written).fileName());
    const QString verdict = python(QStringLiteral(
        "import sys, numpy, tifffile\n"
        "a = tifffile.imread(sys.argv[2])\n"
        "s = tifffile.imread(sys.argv[1]).astype(numpy.float64)\n"
        "x0, y0, x1, y1 = map(float, sys.argv[3:7])\n"
        "W = int(numpy.hypot(x1 - x0, y1 - y0) * 4)\n"
        "i = numpy.arange(W)\n"
        "x = x0 + (x1 - x0) * i / W; y = y0 + (y1 - y0) * i / W\n"
        "fx = numpy.floor(x).astype(int); fy = numpy.floor(y).astype(int); ax = x - fx; ay = y - fy\n"
        "p = numpy.pad(s, ((0, 0), (1, 1), (1, 1)))\n"
        "g = lambda dy, dx: p[:, fy + 1 + dy, fx + 1 + dx]\n"
        "want = numpy.trunc(g(0, 0) * (1 - ax) * (1 - ay) + g(0, 1) * ax * (1 - ay) + g(1, 0) * (1 - ax) * ay + g(1, 1) * ax * ay)\n"
        "same = a.shape == want.shape and int(numpy.abs(a.astype(numpy.int64) - want.astype(numpy.int64)).max()) <= 1\n"
        "print(a.shape[0] if a.ndim == 2 else a.shape, a.dtype, W > 8 and a.shape[-1] == W, same, float(want.std()) > 0)\n"),
        QStringList{tif, written} + line).trimmed();
    step(QStringLiteral("tifffile reads ") + verdict);
    check(verdict == QStringLiteral("8 uint16 True True True"),
          QStringLiteral("the section's TIFF holds the 8 planes sampled along the line as numpy samples them: ") + verdict);
    quit();
}

// A/D Option › frequency chart of the ramp sample's sweep, its time field set to 0.1 s (the
// offered 10 s is longer than the sample's first sweep of 1 s, which the Log says): the plot menu's "copy as CSV" copies the chart
// (it copied an empty text), its first line the bins' frequencies, 1 / ((k + 1) × 50 µs) as
// numpy computes them for the sample's 20 kHz, then a line per column at its time, 0.1 s apart,
// with the chart's values; "export to Igor" and "export to R", which the chart cannot serve,
// show disabled.
JOURNEY(exports_frequency_chart_copied_as_csv)
{
    journeySteps::startAndOpenRampRecord();
    bringToFront(QStringLiteral("ramp"));
    // The A/D window, which stays open to the end (the chart's window then is in front).
    AdDialog* const ad = onMain([] { return AdOptionMenu::currentAdWindow(); });
    check(ad != nullptr, QStringLiteral("the A/D window"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("frequency chart")});
    const QString title = QStringLiteral("frequency chart: ramp");
    waitWindow(title);
    const auto chart = [ad] { return !ad->frequencyCharts.isEmpty() ? ad->frequencyCharts.front() : nullptr; };
    waitFor(QStringLiteral("the chart"), [chart] { return chart() && chart()->plot(); });
    // On the offered width the chart is empty, and the Log says so and what to do.
    waitFor(QStringLiteral("the Log saying the offered time width is longer than the sweep"), [chart] {
        // The graph view loads the columns when it draws.
        if (AdFrequencyChart* c = chart(); c && c->graphView())
            c->graphView()->update();
        return ResultWindow::shared().logPlainText().contains(
            QStringLiteral("frequency chart: ramp: the time width (10 s) is longer than the record (1 s)"));
    });
    doubleClick(title, AdFrequencyChart::kTagTimeWidth);
    type(title, AdFrequencyChart::kTagTimeWidth, QStringLiteral("0.1"));
    key(title, Qt::Key_Return);
    // The graph view loads the columns again when it draws.
    waitFor(QStringLiteral("the chart's columns of 0.1 s"), [chart] {
        AdFrequencyChart* c = chart();
        if (c && c->graphView())
            c->graphView()->update();
        return c && c->plot() && c->plot()->columnCount >= 10 && c->plot()->binCount > 0 && !c->plot()->needsData;
    });
    const auto view = [chart]() -> QWidget* {
        AdFrequencyChart* c = chart();
        return c ? c->graphView() : nullptr;
    };
    const QPoint middle = onMain([view] { return view()->rect().center(); });
    onMain([] {
        QGuiApplication::clipboard()->clear();
        return true;
    });
    const QStringList items = chooseContextMenuItem(view, middle, QStringLiteral("copy as CSV"));
    step(QStringLiteral("the plot menu: ") + items.join(QStringLiteral(", ")));
    const QStringList disabled = onMain([chart] {
        QStringList out;
        GraphViewNS* v = chart()->graphView();
        for (QAction* a : v && v->plotMenu() ? v->plotMenu()->actions() : QList<QAction*>())
            if (!a->isSeparator() && !a->isEnabled())
                out << a->text();
        return out;
    });
    check(disabled == QStringList({QStringLiteral("export to Igor"), QStringLiteral("export to R")}),
          QStringLiteral("the chart's plot menu offers Igor and R disabled: ") + disabled.join(QStringLiteral(", ")));
    waitFor(QStringLiteral("the CSV on the clipboard"), [] { return !QGuiApplication::clipboard()->text().isEmpty(); });
    const QString csv = folder() + QStringLiteral("/chart.csv"), values = folder() + QStringLiteral("/columns.txt");
    check(onMain([csv, values, chart] {
              QFile out(csv), cols(values);
              if (!out.open(QIODevice::WriteOnly) || !cols.open(QIODevice::WriteOnly))
                  return false;
              out.write(QGuiApplication::clipboard()->text().toUtf8());
              // The chart's own columns, to compare the copied values with.
              const graph::FrequencyChartPlot* p = chart()->plot();
              for (int64_t j = 0; j < p->columns.count(); ++j) {
                  QStringList line;
                  const heapT<float>* c = p->columns.elementAt(j);
                  for (int64_t k = 0; k < p->binCount; ++k)
                      line << (c && k < c->count() ? QString::number(double(c->data()[k]), 'g', 9) : QStringLiteral("nan"));
                  cols.write(line.join(QLatin1Char(' ')).toUtf8() + '\n');
              }
              return true;
          }),
          QStringLiteral("the copied text and the chart's columns kept"));
    const QString verdict = python(QStringLiteral(
        "import sys, numpy\n"
        "rows = [l.split(',') for l in open(sys.argv[1]).read().splitlines()]\n"
        "f = numpy.array([float(v) for v in rows[0][1:]])\n"
        "want_f = 1.0 / ((numpy.arange(f.size) + 1) * (1.0 / 20000))\n"
        "t = numpy.array([float(r[0]) for r in rows[1:]])\n"
        "v = numpy.array([[float(x) if x else numpy.nan for x in r[1:]] for r in rows[1:]])\n"
        "c = numpy.loadtxt(sys.argv[2], ndmin=2)\n"
        "print(rows[0][0] == '', numpy.allclose(f, want_f, rtol=1e-6), numpy.allclose(t, 0.1 * numpy.arange(t.size), atol=1e-6),\n"
        "      v.shape == c.shape and numpy.allclose(v, c, rtol=1e-5, atol=1e-6, equal_nan=True), t.size >= 10, float(numpy.nanmax(v)) > 0)\n"),
        {csv, values}).trimmed();
    step(QStringLiteral("numpy reads ") + verdict);
    check(verdict == QStringLiteral("True True True True True True"),
          QStringLiteral("the copied CSV holds the chart's frequencies, times and values: ") + verdict);
    quit();
}

// A 16-slice z-stack exported through File › Export › TIFF... packed into one file and through
// D-Bus "export" "tiff": 16 pages each, the source's slices, under the very names asked (".tif").
JOURNEY(exports_zstack_every_slice_menu_and_dbus)
{
    OwnSessionBus bus;
    const QString tif = folder() + QStringLiteral("/slices.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = (numpy.arange(16)[:, None, None] * 1000 + numpy.arange(48 * 40).reshape(1, 48, 40)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("slices.tif"));
    bringToFront(QStringLiteral("slices.tif"));
    const QString compare = QStringLiteral("import sys, tifffile\n"
                                           "a, b = tifffile.imread(sys.argv[1]), tifffile.imread(sys.argv[2])\n"
                                           "print(len(tifffile.TiffFile(sys.argv[2]).pages), bool((a == b).all()))\n");

    const QString fromMenu = folder() + QStringLiteral("/menu.tif");
    check(exportTiffFromMenu(fromMenu, true) == fromMenu, QStringLiteral("the packed export is the file named"));
    const QString menuVerdict = python(compare, {tif, fromMenu}).trimmed();
    check(menuVerdict == QStringLiteral("16 True"), QStringLiteral("the menu's export holds the 16 slices: ") + menuVerdict);

    step(QStringLiteral("D-Bus export \"tiff\" into bus.tif"));
    const QString fromBus = folder() + QStringLiteral("/bus.tif");
    run(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                  QStringLiteral("org.qorvane.Qorvane"), QStringLiteral("--object-path"),
                                  QStringLiteral("/images/0"), QStringLiteral("--method"),
                                  QStringLiteral("org.qorvane.Qorvane.Image.export"), QStringLiteral("tiff"), fromBus});
    check(QFileInfo::exists(fromBus) && !QFileInfo::exists(fromBus + QLatin1Char('f')),
          QStringLiteral("the D-Bus export writes bus.tif, as asked, and no bus.tiff"));
    const QString busVerdict = python(compare, {tif, fromBus}).trimmed();
    check(busVerdict == QStringLiteral("16 True"), QStringLiteral("the D-Bus export holds the 16 slices: ") + busVerdict);
    quit();
}

// File › Export › IPLab... of a 16-slice z-stack tifffile wrote, on the offered values (the panel
// names the one file its segment gives): the file holds the 16 slices, as numpy reads it by the
// IPLab layout (a 2120-byte header counting the planes, then the planes), equal to tifffile's.
JOURNEY(exports_zstack_as_iplab_every_slice)
{
    const QString tif = folder() + QStringLiteral("/planes.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = (numpy.arange(16)[:, None, None] * 1000 + numpy.arange(36 * 44).reshape(1, 36, 44)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("planes.tif"));
    bringToFront(QStringLiteral("planes.tif"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("IPLab...")});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    click(panel, QStringLiteral("Browse..."));
    const QString target = folder() + QStringLiteral("/planes");
    answerSavePanel(target);
    const QString written = target + QStringLiteral(".1.1");
    const QString note = onMain([panel] {
        QWidget* w = window(panel);
        auto* label = w ? w->findChild<QLabel*>(QStringLiteral("exportWrittenNote")) : nullptr;
        return label && label->isVisible() ? label->text() : QString();
    });
    step(QStringLiteral("the panel says: ") + note);
    check(note.contains(QStringLiteral("Each frame is written with its 16 z slices.")),
          QStringLiteral("the panel says that every z slice is written"));
    check(note.contains(QStringLiteral("\"planes.1.1\"")), QStringLiteral("the panel names the file written"));
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    waitFor(QStringLiteral("the IPLab file written"),
            [written] { return QFileInfo(written).size() == 2120 + 16 * 36 * 44 * 2; });
    const QString verdict = python(QStringLiteral(
        "import sys, numpy, tifffile\n"
        "want = tifffile.imread(sys.argv[1])\n"
        "b = open(sys.argv[2], 'rb').read()\n"
        "w, h = numpy.frombuffer(b[6:14], '<i4'); n = int(numpy.frombuffer(b[20:22], '<i2')[0])\n"
        "a = numpy.frombuffer(b[2120:2120 + n * w * h * 2], '<u2').reshape(n, h, w)\n"
        "print(b[:4].decode(), b[5], n, a.shape == want.shape and bool((a == want).all()))\n"),
        {tif, written}).trimmed();
    step(QStringLiteral("numpy reads ") + verdict);
    check(verdict == QStringLiteral("2.6a 6 16 True"),
          QStringLiteral("the IPLab file holds the 16 slices as tifffile reads them: ") + verdict);
    quit();
}

// File › Export › Export as EDF of the EEG viewer for an EDF, a BDF and a Nihon Kohden recording:
// MNE reads the export with the source's channel names, in order, and values (within one step of
// the written digital resolution) and annotations; Edit › Copy puts the window's picture on the clipboard.
JOURNEY(exports_eeg_recordings_as_edf)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const struct Source {
        const char* path;
        const char* read;
        bool annotations;   // MNE reads annotations from the source
        bool onsets;        // their onsets are compared too
    } sources[] = {{"edf/mne_subsecond_starttime.edf", "read_raw_edf", true, true},
                   {"bdf/pyedflib_test_generator.bdf", "read_raw_bdf", false, true},
                   // MNE's Nihon Kohden reader puts the second event at 1.0 s, the recorder's own
                   // EDF export (MB0400FU.EDF) at 1.14 s, as the program's reader does: its
                   // onsets are left out; its texts and count are compared.
                   {"nihonkohden/MB0400FU.EEG", "read_raw_nihon", true, false}};
    for (const Source& s : sources) {
        const QString source = QString::fromUtf8(QV_SAMPLES_DIR) + QLatin1Char('/') + QString::fromLatin1(s.path);
        const QString title = QFileInfo(source).fileName();
        chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
        answerOpenPanel({source});
        waitWindow(title);
        bringToFront(title);

        step(QStringLiteral("Edit › Copy of ") + title);
        onMain([] { QApplication::clipboard()->clear(); });
        chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});
        waitFor(QStringLiteral("the viewer's picture on the clipboard"), [] {
            const QMimeData* m = QApplication::clipboard()->mimeData();
            return m && m->hasFormat(QStringLiteral("image/png")) &&
                   QImage::fromData(m->data(QStringLiteral("image/png"))).width() > 100;
        });

        const QString exported = folder() + QLatin1Char('/') + QFileInfo(source).completeBaseName() + QStringLiteral(".edf");
        chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Export as EDF")});
        answerSavePanel(exported);
        waitFor(QStringLiteral("the EDF file written"), [exported] { return QFileInfo(exported).size() > 256; });
        // Each exported signal's digital step in volts, from the written header.
        const QString verdict = python(QStringLiteral(
            "import sys, warnings, numpy, mne\n"
            "warnings.simplefilter('ignore'); mne.set_log_level('ERROR')\n"
            "src = getattr(mne.io, sys.argv[3])(sys.argv[1], preload=True)\n"
            "out = mne.io.read_raw_edf(sys.argv[2], preload=True)\n"
            "h = open(sys.argv[2], 'rb').read()\n"
            "ns = int(h[252:256]); f = lambda o, w, k: h[256 + o * ns + w * k:256 + o * ns + w * (k + 1)].decode().strip()\n"
            "scale = {'uV': 1e-6, 'mV': 1e-3, 'V': 1.0, 'nV': 1e-9}\n"
            "step = []\n"
            "for k in range(ns):\n"
            "    label, unit = f(0, 16, k), f(16 + 80, 8, k)\n"
            "    if label.endswith('Annotations'): continue\n"
            "    pmin, pmax, dmin, dmax = (float(f(16 + 80 + 8 + 8 * i, 8, k)) for i in range(4))\n"
            "    step.append((pmax - pmin) / (dmax - dmin) * scale.get(unit, 1.0))\n"
            "onsets = sys.argv[4] == '1'\n"
            "# The channels in the source's order (readers may name a few of them otherwise).\n"
            "worst, missing = 0.0, [] if len(out.ch_names) == len(src.ch_names) else src.ch_names\n"
            "for k, n in enumerate(src.ch_names if not missing else []):\n"
            "    x = src.get_data(picks=[k])[0]; y = out.get_data(picks=[k])[0][:len(x)]\n"
            "    worst = max(worst, float(numpy.max(numpy.abs(x - y))) / step[k])\n"
            "same = lambda a: [(round(float(o), 3) if onsets else 0, round(float(d), 3), t) for o, d, t in zip(a.onset, a.duration, a.description)]\n"
            "names = [n for n in out.ch_names if n != 'EDF Annotations'] == list(src.ch_names)\n"
            "print(len(src.ch_names), missing, out.n_times >= src.n_times, worst <= 1.0, same(src.annotations) == same(out.annotations), len(src.annotations), names)\n"
            "print(worst, same(src.annotations)[:3], same(out.annotations)[:3])\n"
            "print('|'.join(src.ch_names), '/', '|'.join(out.ch_names))\n"),
            {source, exported, QString::fromLatin1(s.read), s.onsets ? QStringLiteral("1") : QStringLiteral("0")});
        step(title + QStringLiteral(": ") + verdict.trimmed());
        const QStringList lines = verdict.trimmed().split(QLatin1Char('\n'));
        const QStringList f = lines.value(0).split(QLatin1Char(' '));
        check(f.value(1) == QStringLiteral("[]"), title + QStringLiteral(": every channel of the source is in the export"));
        check(f.value(2) == QStringLiteral("True"), title + QStringLiteral(": the export holds every sample"));
        check(f.value(3) == QStringLiteral("True"), title + QStringLiteral(": the values within one digital step: ") + lines.value(1));
        check(f.value(4) == QStringLiteral("True") && (f.value(5) != QStringLiteral("0")) == s.annotations,
              title + QStringLiteral(": the annotations as in the source: ") + lines.value(1));
        check(f.value(6) == QStringLiteral("True"),
              title + QStringLiteral(": the export names the channels as MNE names the source's: ") + lines.value(2));
    }
    quit();
}

} // namespace qvj_journeysExports
