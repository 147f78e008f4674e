// What a user reaches from the menus: the camera panels and the on-line recording window, the
// neuron tracer, the 3-D items of a z stack, the particle trackers of a time lapse, the TIFF read
// options a file's own axes preselect, and the camera backup file's folder.
#include "tests/app/main/journey.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageQvNeuron.h"
#include "app/ResultWindow.h"
#include "ui/windowT.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>

using namespace journey;

namespace {

// A 20 x 128 x 128 z stack of bright blobs on a dim background, written by tifffile with its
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

// A 40-frame time lapse of moving spots, axes "TYX".
[[maybe_unused]] QString writeTimeLapse(const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "t, y, x = numpy.mgrid[0:40, 0:96, 0:96]\n"
                          "d = 100.0 + numpy.zeros((40, 96, 96))\n"
                          "for cx, cy in ((20, 30), (60, 50), (40, 75)):\n"
                          "    d += 3000 * numpy.exp(-((x - cx - 0.5 * t) ** 2 + (y - cy) ** 2) / 6.0)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'TYX'})\n"),
           {path});
    return path;
}

SeqImageOnDisk* lastImage()
{
    return ImageDocumentList::shared().last();
}

bool radioOn(const QString& title, int tag)
{
    return onMain([&] {
        auto* b = qobject_cast<QAbstractButton*>(control(title, tag));
        return b && b->isChecked();
    });
}

const QString kTiffOptions = QStringLiteral("TIFF read options");

} // namespace

JOURNEY(reach_explore_zstack)
{
    const QString path = writeZStack();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(kTiffOptions);
    step(QStringLiteral("z radio %1 time radio %2").arg(radioOn(kTiffOptions, 21)).arg(radioOn(kTiffOptions, 13)));
    click(kTiffOptions, 21);
    pause(500);
    setChecked(kTiffOptions, 20, true);
    pause(500);
    click(kTiffOptions, 1);
    waitWindow(QStringLiteral("stack.tif"));
    pause(500);
    step(QStringLiteral("z %1 frames %2").arg(onMain([] { return lastImage() ? lastImage()->zCount : -1; }))
             .arg(onMain([] { return lastImage() ? lastImage()->frameCount : -1; })));
    bringToFront(QStringLiteral("stack.tif"));
    for (const char* item : {"PSF (point spread function) fitting...", "Create a Z-compressed image", "Particle analysis 3D...",
                             "Deconvolution 3D using a PSF image...", "Deconvolution 3D..."})
        step(QStringLiteral("%1 %2").arg(QString::fromLatin1(item))
                 .arg(menuItemEnabled({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QString::fromLatin1(item)})));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"), QStringLiteral("show")});
    pause(5000);
    step(windowTitles().join(QStringLiteral(" | ")));
    step(onMain([] {
        auto* t = dynamic_cast<SeqImageQvNeuron*>(lastImage());
        if (!t)
            return QStringLiteral("not a tracing image");
        QString s = QStringLiteral("windows %1 records %2 hooks make %3 load %4 chanN %5:").arg(t->tracerWindows.size()).arg(t->tracerRecords.count())
            .arg(bool(SeqImageQvNeuron::tracerWindowHooks().make)).arg(bool(SeqImageQvNeuron::tracerWindowHooks().load)).arg(t->chanN);
        for (windowT* w : t->tracerWindows)
            s += QStringLiteral(" [%1 %2]").arg(w != nullptr).arg(w && w->window() ? w->window()->isVisibleNS() : false);
        return s;
    }));
    step(onMain([] { return ResultWindow::shared().logPlainText().right(600); }));
    quit();
}

JOURNEY(reach_explore_lapse)
{
    const QString path = writeTimeLapse(QStringLiteral("lapse.tif"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(kTiffOptions);
    step(QStringLiteral("z radio %1 time radio %2 one seq %3").arg(radioOn(kTiffOptions, 21)).arg(radioOn(kTiffOptions, 13)).arg(radioOn(kTiffOptions, 20)));
    click(kTiffOptions, 13);
    pause(1000);
    setChecked(kTiffOptions, 20, true);
    pause(500);
    step(onMain([] { auto* e = qobject_cast<QLineEdit*>(control(kTiffOptions, 12)); return e ? QStringLiteral("field '%1' vis %2 en %3 ro %4 valid %5").arg(e->text()).arg(e->isVisible()).arg(e->isEnabled()).arg(e->isReadOnly()).arg(e->validator() != nullptr) : QStringLiteral("none"); }));
    type(kTiffOptions, 12, QStringLiteral("0.5"));
    click(kTiffOptions, 1);
    waitWindow(QStringLiteral("lapse.tif"));
    pause(500);
    step(QStringLiteral("z %1 frames %2").arg(onMain([] { return lastImage() ? lastImage()->zCount : -1; }))
             .arg(onMain([] { return lastImage() ? lastImage()->frameCount : -1; })));
    bringToFront(QStringLiteral("lapse.tif"));
    step(QStringLiteral("qdot %1").arg(menuItemEnabled({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QDot tracker...")})));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Particle tracker...")});
    pause(2000);
    step(windowTitles().join(QStringLiteral(" | ")));
    step(QStringLiteral("track enabled %1").arg(onMain([] { QWidget* b = button(QStringLiteral("Particle tracker"), QStringLiteral("Track")); return b ? int(b->isEnabled()) : -1; })));
    quit();
}

JOURNEY(reach_explore_camera)
{
    start();
    waitWindow(QStringLiteral("Log"));
    pause(3000);
    bringToFront(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), QStringLiteral("CCD")});
    waitWindow(QStringLiteral("CCD"));
    click(QStringLiteral("CCD"), 34);
    pause(3000);
    step(windowTitles().join(QStringLiteral(" | ")));
    click(QStringLiteral("CCD"), 34);
    pause(1000);
    step(windowTitles().join(QStringLiteral(" | ")));
    type(QStringLiteral("CCD"), 17, QStringLiteral("20"));
    key(QStringLiteral("CCD"), Qt::Key_Return);
    pause(500);
    click(QStringLiteral("CCD"), 1);
    pause(5000);
    step(windowTitles().join(QStringLiteral(" | ")));
    step(QStringLiteral("desktop: %1").arg(QDir(qEnvironmentVariable("HOME") + QStringLiteral("/Desktop")).entryList(QDir::Files).join(QLatin1Char(','))));
    step(QStringLiteral("folder: %1").arg(folder()));
    click(QStringLiteral("CCD"), 2);
    pause(3000);
    step(windowTitles().join(QStringLiteral(" | ")));
    quit();
}
