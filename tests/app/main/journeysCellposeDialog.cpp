// "automatic ROI set by cellpose" as a user runs it from the image window's ROI menu: the dialog
// comes up beside the image window, the diameter typed into it reaches every frame's Cellpose
// command, two frames are with Cellpose at a time, and the cell Cellpose outlines becomes one ROI
// that follows it through the frames.
// A small Python script stands in for the interpreter with Cellpose (Cellpose is not packaged).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/pref.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QFile>
#include <QSpinBox>

#include <algorithm>

using namespace journey;

namespace qvj_journeysCellposeDialog {

namespace cellposeJourney {

const QString kCellposeDialog = QStringLiteral("cellpose");
// Enough pages that the program asks how to read them, and they are read as frames.
constexpr int kCellposeFrames = 12;
constexpr int kCellposeWidth = 40, kCellposeHeight = 30;

SeqImageOnDisk* cellsImage() { return ImageDocumentList::shared().last(); }

// Answers the check for Cellpose; for an image, notes its arguments in "args" and outlines a
// square of 10 pixels whose corner moves 2 pixels right with every frame. Two frames are with
// Cellpose at once, so the frame is told by its first pixel (frame t's is t * 1200 modulo 4096).
// Each process notes in "running" its frame and how many are running as it starts; frames 0 and
// 1 each wait (at most 30 s) for the other to have noted itself, and note "alone" when it did not.
// Waiting for the other's note, not for its start, keeps the first from ending between the
// second's start and its count, where the second would count itself alone however the two ran.
QString writeStandIn()
{
    const QString path = folder() + QStringLiteral("/cellpose-python");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("#!/usr/bin/python3\n"
                           "import sys, os, time, glob, tifffile\n"
                           "a = sys.argv[1:]\n"
                           "if a[:1] == ['-c']:\n"
                           "    sys.exit(0)\n"
                           "d = '%1'\n"
                           "open(d + '/args', 'a').write(' '.join(a[4:]) + '\\n')\n"
                           "p = a[a.index('--image_path') + 1]\n"
                           "first = int(tifffile.imread(p).flat[0])\n"
                           "n = [t * %2 % 4096 for t in range(%3)].index(first)\n"
                           "open('%s/running-%d' % (d, n), 'w').close()\n"
                           "open(d + '/running', 'a').write('%d %d\\n' % (n, len(glob.glob(d + '/running-*'))))\n"
                           "open('%s/noted-%d' % (d, n), 'w').close()\n"
                           "if n < 2:\n"
                           "    other = 1 - n\n"
                           "    for i in range(1500):\n"
                           "        if os.path.exists('%s/noted-%d' % (d, other)):\n"
                           "            break\n"
                           "        time.sleep(0.02)\n"
                           "    else:\n"
                           "        open(d + '/running', 'a').write('%d alone\\n' % n)\n"
                           "x = 10 + 2 * n\n"
                           "with open(os.path.splitext(p)[0] + '_cp_outlines.txt', 'w') as o:\n"
                           "    o.write('%d,10,%d,10,%d,20,%d,20\\n' % (x, x + 10, x + 10, x))\n"
                           "os.remove('%s/running-%d' % (d, n))\n"
                           "open('%s/ended-%d' % (d, n), 'w').close()\n")
                .arg(folder())
                .arg(kCellposeWidth * kCellposeHeight)
                .arg(kCellposeFrames)
                .toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace cellposeJourney

using namespace cellposeJourney;

// needs: xvfb
JOURNEY(cellpose_dialog_beside_the_image_runs_with_the_diameter_typed)
{
    const QString standIn = writeStandIn();
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    // The interpreter with Cellpose, as the user names it in the preference file.
    runOnMain([standIn] { Pref(QStringLiteral("cellposePython")).setValue(standIn); });
    journeySteps::openTimeLapseTiff(QStringLiteral("cells.tif"), kCellposeWidth, kCellposeHeight, kCellposeFrames);
    waitWindow(QStringLiteral("cells.tif"));
    check(onMain([] { return cellsImage() && cellsImage()->roiList.count() == 0; }), QStringLiteral("no ROIs yet"));

    step(QStringLiteral("ROI › automatic ROI set by cellpose"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cells.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"),
                QStringLiteral("automatic ROI set by cellpose")});
    waitWindow(kCellposeDialog);

    step(QStringLiteral("the dialog lies beside the image window, on the screen"));
    const journeySteps::DialogFrames f = journeySteps::dialogFramesOnScreen(QStringLiteral("cells.tif"), kCellposeDialog);
    const bool roomOnTheRight = f.image.right() + 3 + f.dialog.width() <= f.screen.right() + 1;
    if (roomOnTheRight) {
        check(f.dialog.left() == f.image.right() + 3 && !f.dialog.intersects(f.image),
              QStringLiteral("the dialog is right of the image window, clear of it: ") + f.text);
        check(f.dialog.top() == std::max(f.image.top(), f.screen.top()),
              QStringLiteral("the dialog's top is the image window's: ") + f.text);
    } else {
        check(f.dialog.right() == f.screen.right(), QStringLiteral("the dialog at the screen's right edge: ") + f.text);
    }

    step(QStringLiteral("the offered frames, all of them, the diameter typed, Run"));
    const QString offered = onMain([] {
        auto* first = qobject_cast<QSpinBox*>(control(kCellposeDialog, 5));
        auto* last = qobject_cast<QSpinBox*>(control(kCellposeDialog, 6));
        SeqImageOnDisk* im = cellsImage();
        return first && last ? QStringLiteral("%1 to %2").arg(first->value()).arg(last->value()) +
                                   (im ? QStringLiteral(" (%1 frames, %2 channels, %3 slices)").arg(im->frameCount).arg(im->chanN).arg(im->zCount) : QString())
                             : QString();
    });
    check(offered.startsWith(QStringLiteral("1 to %1 ").arg(kCellposeFrames)), QStringLiteral("the dialog offers every frame: ") + offered);
    typeNumber(kCellposeDialog, 10, 17, 0);
    click(kCellposeDialog, 1);
    waitWindowGone(kCellposeDialog);

    step(QStringLiteral("each frame went to Cellpose with the diameter; one ROI follows the cell"));
    QFile args(folder() + QStringLiteral("/args"));
    check(args.open(QIODevice::ReadOnly), QStringLiteral("Cellpose was run"));
    const QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(lines.size() == kCellposeFrames, QStringLiteral("every frame segmented: %1").arg(lines.join(QLatin1Char('|'))));
    for (const QString& l : lines)
        check(l == QStringLiteral("--save_txt --no_npy --diameter 17"), QStringLiteral("the command: ") + l);
    const QString shapes = onMain([] {
        QStringList s;
        SeqImageOnDisk* im = cellsImage();
        if (!im || im->roiList.count() != 1)
            return QStringLiteral("%1 ROIs").arg(im ? im->roiList.count() : -1);
        for (int64_t frame = 0; frame < kCellposeFrames; ++frame) {
            const std::vector<vec2<double>> p = im->roiList.elementAt(0)->polygonAt(false, frame, false);
            s << (p.empty() ? QStringLiteral("none") : QStringLiteral("%1,%2").arg(p[0].x).arg(p[0].y));
        }
        return s.join(QLatin1Char(' '));
    });
    QStringList expected;
    for (int n = 0; n < kCellposeFrames; ++n)
        expected << QStringLiteral("%1,10").arg(10 + 2 * n);
    check(shapes == expected.join(QLatin1Char(' ')),
          QStringLiteral("the ROI's first vertex frame by frame: ") + shapes);
    step(QStringLiteral("two frames were with Cellpose at a time, never more"));
    QFile running(folder() + QStringLiteral("/running"));
    check(running.open(QIODevice::ReadOnly), QStringLiteral("the processes noted themselves"));
    const QStringList notes = QString::fromUtf8(running.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int most = 0;
    bool alone = false;
    for (const QString& l : notes) {
        alone = alone || l.endsWith(QStringLiteral(" alone"));
        most = std::max(most, l.section(QLatin1Char(' '), 1, 1).toInt());
    }
    check(!alone && most == 2, QStringLiteral("frames under way at once: ") + notes.join(QLatin1Char('|')));
    check(onMain([] { return Pref(QStringLiteral("cellposeDiameter")).value().toInt() == 17; }),
          QStringLiteral("the diameter kept in the preferences"));
    quit();
}

// needs: xvfb
JOURNEY(cellpose_dialog_writes_the_time_out_default_as_a_fraction_of_seconds)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([] { return !Pref(QStringLiteral("cellposeTimeoutSec")).value().isValid(); }),
          QStringLiteral("no time-out kept yet"));
    journeySteps::openTimeLapseTiff(QStringLiteral("cells.tif"), kCellposeWidth, kCellposeHeight, 2);
    waitWindow(QStringLiteral("cells.tif"));

    step(QStringLiteral("ROI › automatic ROI set by cellpose, then Close"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cells.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"),
                QStringLiteral("automatic ROI set by cellpose")});
    waitWindow(kCellposeDialog);
    click(kCellposeDialog, 2);
    waitWindowGone(kCellposeDialog);

    step(QStringLiteral("the time-out of 20 s is kept as a fraction of seconds"));
    const QString kept = onMain([] {
        const QVariant v = Pref(QStringLiteral("cellposeTimeoutSec")).value();
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(v.metaType().name())).arg(v.toDouble());
    });
    check(kept == QStringLiteral("float 20"), QStringLiteral("the kept time-out: ") + kept);
    quit();
}

} // namespace qvj_journeysCellposeDialog
