// What a user reaches from the menus: the camera panels and the on-line recording window, the
// neuron tracer, the 3-D items of a z stack, the particle trackers of a time lapse, the TIFF read
// options a file's own axes preselect, and the camera backup file's folder.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "app/ResultWindow.h"
#include "app/model/imageDocuments.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageQvNeuron.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "ui/windowT.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>

using namespace journey;

namespace qvj_journeysReach {

// The helpers and the journeys have a namespace of their own: the journeys of every file are
// compiled together.
namespace reachJourney {

const QString kTiffOptions = QStringLiteral("TIFF read options");
const QString kImageOption = QStringLiteral("ImageOption(each image)");
const QString kPanel = QStringLiteral("CCD");

// A 20 x 128 x 128 z stack of two bright blobs on a dim background, written by tifffile with its
// own metadata (axes "ZYX").
QString writeZStack()
{
    const QString path = folder() + QStringLiteral("/stack.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:20, 0:128, 0:128]\n"
                          "d = 100 + 2000 * numpy.exp(-((x - 64) ** 2 + (y - 64) ** 2 + 4 * (z - 10) ** 2) / 60.0)\n"
                          "d += 1500 * numpy.exp(-((x - 30) ** 2 + (y - 90) ** 2 + 4 * (z - 6) ** 2) / 30.0)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

// A 40-frame time lapse of three spots drifting right, axes "TYX" in tifffile's metadata.
QString writeDriftingSpots()
{
    const QString path = folder() + QStringLiteral("/lapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, y, x = numpy.mgrid[0:40, 0:96, 0:96]\n"
                          "d = 100.0 + numpy.zeros((40, 96, 96))\n"
                          "for cx, cy in ((20, 30), (60, 50), (40, 75)):\n"
                          "    d += 3000 * numpy.exp(-((x - cx - 0.5 * t) ** 2 + (y - cy) ** 2) / 6.0)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'TYX'})\n"),
           {path});
    return path;
}

bool isOn(const QString& title, int tag)
{
    return onMain([&] {
        auto* b = qobject_cast<QAbstractButton*>(control(title, tag));
        return b && b->isChecked();
    });
}

// Opens the file from File › Open and answers the read options with OK as they stand (after
// the frame interval, when one is given); answers the image's window title.
QString openTiff(const QString& path, const QString& interval = QString())
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(kTiffOptions);
    if (!interval.isEmpty())
        type(kTiffOptions, 12, interval);
    click(kTiffOptions, 1);
    const QString title = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    waitWindow(title);
    return title;
}

SeqImageOnDisk* lastImage()
{
    return ImageDocumentList::shared().last();
}

qint64 fullFramePicture()
{
    return onMain([] {
        CameraImageWindowT* w = journeySteps::cameraFullFrameWindow();
        return w && w->view() ? w->view()->pixmap().cacheKey() : qint64(0);
    });
}


// The camera panel from the Window menu: focus draws live frames into the full-frame window, a
// 20-frame run fills the sequence, which is saved into the file chosen with "file..." and opens
// again from File › Open; Quit while the focus runs is refused as the panel's quit guard says,
// and the program quits once the focus is stopped.
JOURNEY(reach_camera_panel_focus_run_save_reopen)
{
    start();
    waitWindow(QStringLiteral("Log"));
    bringToFront(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kPanel});
    waitWindow(kPanel);
    check(menuItemEnabled({QStringLiteral("Window"), QStringLiteral("Oscillo")}), QStringLiteral("the on-line window is listed"));

    step(QStringLiteral("focus: live frames"));
    click(kPanel, 34);
    waitFor(QStringLiteral("the focus running"), [] { return (BioImageDialog::panel(0)->status & BioImageDialog::kFocus) != 0; });
    // The focus's live frames call for the full frame's window: it opens, is listed, and its
    // picture follows the camera.
    waitWindow(QStringLiteral("CCD full frame"), 10000);
    check(menuItemEnabled({QStringLiteral("Window"), QStringLiteral("CCD full frame")}), QStringLiteral("the full frame is listed"));
    const qint64 first = fullFramePicture();
    check(first != 0, QStringLiteral("the full frame's window draws a live frame"));
    waitFor(QStringLiteral("a newer live frame drawn"), [first] {
        CameraImageWindowT* w = journeySteps::cameraFullFrameWindow();
        const qint64 now = w && w->view() ? w->view()->pixmap().cacheKey() : 0;
        return now != 0 && now != first;
    });
    // The dummy camera's frames are blank: what moves is the picture drawn for each of them.
    const qint64 second = fullFramePicture();
    waitFor(QStringLiteral("a third live frame drawn"), [first, second] {
        CameraImageWindowT* w = journeySteps::cameraFullFrameWindow();
        const qint64 now = w && w->view() ? w->view()->pixmap().cacheKey() : 0;
        return now != 0 && now != first && now != second;
    });
    click(kPanel, 34);
    waitFor(QStringLiteral("the focus stopped"), [] { return BioImageDialog::panel(0)->status == 0; });

    step(QStringLiteral("a 20-frame run"));
    type(kPanel, 17, QStringLiteral("20"));
    key(kPanel, Qt::Key_Return);
    click(kPanel, 1);
    waitFor(QStringLiteral("20 frames taken"), [] {
        BioImageDialog* p = BioImageDialog::panel(0);
        return p->status == 0 && p->seqImage.frameCount.load() == 20;
    });
    // The backup file of the run, in a desktop folder the account did not have.
    const QString backup = folder() + QStringLiteral("/home/Desktop/image file backup (BioImageDialog_0_seq).dts");
    check(QFile::exists(backup), QStringLiteral("the backup file %1 was written").arg(backup));

    const QString saved = folder() + QStringLiteral("/run.dts");
    click(kPanel, 54);
    answerSavePanel(saved);
    waitFor(QStringLiteral("the sequence's file chosen"), [] { return !BioImageDialog::panel(0)->seqImageURL.isEmpty(); });
    click(kPanel, 2);
    waitFor(QStringLiteral("the run saved"), [] { return !BioImageDialog::panel(0)->seqImage.hasUnsavedRun; });
    check(QFileInfo(saved).size() > 20 * 64, QStringLiteral("the saved file holds the frames"));

    step(QStringLiteral("reopen"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({saved});
    waitFor(QStringLiteral("the saved run open"), [] {
        SeqImageOnDisk* image = lastImage();
        return image && image->frameCount == 20;
    });

    step(QStringLiteral("Quit while live"));
    bringToFront(kPanel);
    click(kPanel, 34);
    waitFor(QStringLiteral("the focus running"), [] { return (BioImageDialog::panel(0)->status & BioImageDialog::kFocus) != 0; });
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    const QString said = answerAlert();
    check(said == QStringLiteral("Cannot quit now. Camera is recording."), QStringLiteral("the quit guard said: ") + said);
    check(!programEnded(), QStringLiteral("the program still runs"));
    bringToFront(kPanel);
    click(kPanel, 34);
    waitFor(QStringLiteral("the focus stopped"), [] { return BioImageDialog::panel(0)->status == 0; });
    quit();
}

// The on-line recording window and its stimulator, which only spoken words brought forward, are
// listed in the Window menu under their titles and come up from there.
JOURNEY(reach_online_window_from_window_menu)
{
    start();
    waitWindow(QStringLiteral("Log"));
    bringToFront(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), QStringLiteral("Oscillo")});
    waitWindow(QStringLiteral("Oscillo"));
    check(onMain([] { return window(QStringLiteral("Oscillo"))->isActiveWindow(); }), QStringLiteral("Oscillo is the key window"));
    chooseMenu({QStringLiteral("Window"), QStringLiteral("Stimulator")});
    waitWindow(QStringLiteral("Stimulator"));
    quit();
}

// A z stack of one dendrite along x through the middle of the image, with three spines standing
// off it, written by tifffile.
// A dendrite as a microscope shows one: a bright tube of radius about 3 pixels along x at
// y = 64, z = 10, from x = 12 to 116, with three spine heads beside it, on a dark background with
// camera noise (seeded), written by tifffile as a 16-bit z stack.
QString writeDendrite()
{
    const QString path = folder() + QStringLiteral("/dendrite.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:20, 0:128, 0:128].astype(float)\n"
                          "r2 = (y - 64) ** 2 + (z - 10) ** 2\n"
                          "d = 3000 * numpy.exp(-r2 / 18.0) * ((x > 12) & (x < 116))\n"
                          "for sx in (40, 64, 90):\n"
                          "    d += 2200 * numpy.exp(-((x - sx) ** 2 + (y - 71) ** 2 + (z - 10) ** 2) / 4.0)\n"
                          "noise = numpy.random.default_rng(7).normal(0, 25, d.shape)\n"
                          "d = numpy.clip(200 + d + noise, 0, 65535)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

QWidget* tracerView()
{
    return journeySteps::tracerViewIn(QStringLiteral("dendrite.tif fr1 ch1 - QvNeuron"));
}

// Answers the tracer's question about vertices of unknown function, when it asks.
void proceedWhenAsked()
{
    // The question comes before the file panel, or the panel comes at once.
    auto up = [](auto* kind) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits(kind))
                return true;
        return false;
    };
    waitFor(QStringLiteral("the question or the file panel"), [up] { return up("QMessageBox") || up("QFileDialog"); });
    if (onMain([up] { return up("QMessageBox"); }))
        answerAlert(QStringLiteral("Yes"));
}

// QvNeuron › show on a z stack opens the tracer window of its channel; from its own menus a seed
// is placed, Build Neurites and Build Spines run, the neurites are saved as SWC and as HOC, and
// the SWC file imports again.
JOURNEY(reach_qvneuron_show_tracer_save_reopen)
{
    const QString path = writeDendrite();
    const QString tracer = QStringLiteral("dendrite.tif fr1 ch1 - QvNeuron");
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = openTiff(path);
    bringToFront(title);
    chooseMenu({kImageOption, QStringLiteral("Analyze"), QStringLiteral("QvNeuron"), QStringLiteral("show")});
    waitWindow(tracer);
    check(onMain([] {
              auto* t = dynamic_cast<SeqImageQvNeuron*>(lastImage());
              return t && t->tracerWindows.size() == 1 && t->tracerWindows[0];
          }),
          QStringLiteral("the image keeps its tracer window"));
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Seed")});
    const QSize size = onMain([] { return tracerView() ? tracerView()->size() : QSize(); });
    step(QStringLiteral("view %1 x %2").arg(size.width()).arg(size.height()));
    // The seed on the tube's axis (x 64, y 64), placed where the view draws that pixel with its
    // zoom and scroll.
    const QPoint onTube = journeySteps::tracerViewPointOfPixel(64, 64);
    clickAt(tracerView, onTube);
    journeySteps::waitForTracerJob();
    step(onMain([] {
        NsPoint3s p{};
        if (tagMainWindow* r = mainWindowRecord(); r && r->workspace)
            workspaceSeed(r->workspace, &p);
        return QStringLiteral("seed %1 %2 %3").arg(p.x).arg(p.y).arg(p.z);
    }));
    journeySteps::buildNeuritesThenSpines();
    // The shipped configuration holds the spine constants: the detection runs through with them
    // and reports no failure.
    const QString log = onMain([] { return ResultWindow::shared().logPlainText(); });
    check(log.contains(QStringLiteral("Running spine analysis...")) && log.contains(QStringLiteral("** spine analysis took")) &&
              !log.contains(QStringLiteral("MUST SPECIFY SPINE CONSTANTS IN CONFIGURATION FILE!!!")) &&
              !log.contains(QStringLiteral("Out of memory")),
          QStringLiteral("Build Spines runs with the shipped constants and reports no failure"));

    const QString swc = folder() + QStringLiteral("/dendrite.swc"), hoc = folder() + QStringLiteral("/dendrite.hoc");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export neurites"), QStringLiteral("Save Neurites As...")});
    proceedWhenAsked();
    answerSavePanel(swc);
    waitWindow(QStringLiteral("SWC"));
    click(QStringLiteral("SWC"), QStringLiteral("OK"));
    waitFor(QStringLiteral("the SWC file written"), [swc] { return QFile::exists(swc); });
    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export neurites"), QStringLiteral("Save Neurites As...")});
    proceedWhenAsked();
    answerSavePanel(hoc);
    waitFor(QStringLiteral("the HOC file written"), [hoc] { return QFile::exists(hoc); });
    // Both files as their formats begin, read by a reader of their own.
    const QString said = python(QStringLiteral("import sys\n"
                                               "swc = open(sys.argv[1]).read().splitlines()\n"
                                               "hoc = open(sys.argv[2]).read()\n"
                                               "print(swc[0].startswith('# ORIGINAL_SOURCE'), 'Generated by' in hoc)\n"),
                                {swc, hoc});
    check(said.trimmed() == QStringLiteral("True True"), QStringLiteral("the SWC and HOC files: ") + said);
    // The traced neuron follows the tube: many points, spread along x over most of its length,
    // every one near its axis (the image has no voxel size: one unit a pixel).
    const QString traced = python(QStringLiteral("import sys, numpy\n"
                                                 "rows = [l.split() for l in open(sys.argv[1]) if l.strip() and not l.startswith('#')]\n"
                                                 "p = numpy.array([[float(v) for v in r[2:5]] for r in rows])\n"
                                                 "print(len(p), round(p[:, 0].max() - p[:, 0].min()), round(numpy.abs(p[:, 1] - 64).max(), 1),\n"
                                                 "      round(numpy.abs(p[:, 2] - 10).max(), 1))\n"),
                                  {swc});
    step(QStringLiteral("SWC points, x extent, largest y and z offsets: ") + traced.trimmed());
    const QStringList t = traced.split(QLatin1Char(' '));
    check(t.size() == 4 && t[0].toInt() >= 10 && t[1].toDouble() >= 70 && t[2].toDouble() <= 5 && t[3].toDouble() <= 5,
          QStringLiteral("the SWC traces the tube: ") + traced);

    step(QStringLiteral("reopen"));
    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import SWC...")});
    proceedWhenAsked();
    answerOpenPanel({swc});
    waitFor(QStringLiteral("the import done"), [] { return programIdle(); });
    check(onMain([] { return window(QStringLiteral("dendrite.tif fr1 ch1 - QvNeuron")) != nullptr; }), QStringLiteral("the tracer window stays"));
    quit();
}

// A tifffile z stack opens as one sequence of 20 z slices: the 3-D items are enabled.
JOURNEY(reach_3d_items_of_a_tiff_z_stack)
{
    const QString path = writeZStack();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(kTiffOptions);
    check(isOn(kTiffOptions, 21) && !isOn(kTiffOptions, 13), QStringLiteral("Z stack preselected"));
    check(isOn(kTiffOptions, 20), QStringLiteral("the pages preselected as one sequence"));
    click(kTiffOptions, 1);
    waitWindow(QStringLiteral("stack.tif"));
    check(onMain([] { return lastImage() && lastImage()->zCount == 20 && lastImage()->frameCount == 1; }),
          QStringLiteral("20 z slices in one frame"));
    bringToFront(QStringLiteral("stack.tif"));
    for (const char* item : {"PSF (point spread function) fitting...", "Create a Z-compressed image", "Particle analysis 3D...",
                             "Deconvolution 3D using a PSF image...", "Deconvolution 3D..."})
        check(menuItemEnabled({kImageOption, QStringLiteral("3D"), QString::fromLatin1(item)}),
              QStringLiteral("3D › %1 enabled").arg(QString::fromLatin1(item)));
    quit();
}

// A tifffile time lapse opens as 40 frames: the QDot tracker is offered, and the particle
// tracker's Track button, enabled after the detection on frame 1, tracks to the last frame.
JOURNEY(reach_trackers_of_a_tiff_time_lapse)
{
    const QString path = writeDriftingSpots();
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = openTiff(path);
    check(onMain([] { return lastImage() && lastImage()->frameCount == 40; }), QStringLiteral("40 frames"));
    bringToFront(title);
    check(menuItemEnabled({kImageOption, QStringLiteral("Analyze"), QStringLiteral("QDot tracker...")}),
          QStringLiteral("QDot tracker... enabled"));
    journeySteps::trackParticles(kImageOption);
    quit();
}

// tifffile's axes "TYX" preselect Time lapse; the interval typed there is the time axis of the
// ROI's time course.
JOURNEY(reach_tiff_axes_preselect_time_lapse)
{
    const QString path = writeDriftingSpots();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(kTiffOptions);
    check(isOn(kTiffOptions, 13) && !isOn(kTiffOptions, 21), QStringLiteral("Time lapse preselected"));
    check(isOn(kTiffOptions, 20), QStringLiteral("the pages preselected as one sequence"));
    type(kTiffOptions, 12, QStringLiteral("0.25"));
    click(kTiffOptions, 1);
    waitWindow(QStringLiteral("lapse.tif"));
    bringToFront(QStringLiteral("lapse.tif"));
    chooseMenu({kImageOption, QStringLiteral("ROI"), QStringLiteral("put a ROI over entire image")});
    waitFor(QStringLiteral("the time course of the ROI"), [] {
        for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(lastImage()))
            if (p->plot() && p->plot()->kind == 1001 && p->plot()->pointCount() == 40)
                return true;
        return false;
    });
    check(onMain([] {
              for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(lastImage()))
                  if (p->plot() && p->plot()->kind == 1001)
                      return std::abs(p->plot()->timeOfPoint(39) - 39 * 0.25) < 1e-9 && std::abs(lastImage()->plotTimeRange[1] - 39 * 0.25) < 1e-9;
              return false;
          }),
          QStringLiteral("the time axis runs 0.25 s a frame"));
    quit();
}

} // namespace reachJourney

} // namespace qvj_journeysReach
