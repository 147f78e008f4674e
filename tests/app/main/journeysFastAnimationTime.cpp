// The fast animation of a time lapse shows each frame's time in seconds: an ImageJ stack written
// by tifffile with frames 1.5 s apart, opened with the read options as offered (the file's
// interval), animated with Command-right arrow in its window, switched to the recorded timing,
// which goes on at the file's pace, and stopped with the dialog's Stop.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QLabel>

using namespace journey;

namespace qvj_journeysFastAnimationTime {

JOURNEY(fast_animation_shows_the_frame_time_in_seconds)
{
    const QString name = QStringLiteral("lapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.stack([numpy.full((40, 50), 100 * (f + 1), numpy.uint16) for f in range(12)])\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX', 'finterval': 1.5})\n"),
           {folder() + QLatin1Char('/') + name});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openWrittenTimeLapse(name);
    journeySteps::bringImageWindowToFront(name);

    key(name, Qt::Key_Right, Qt::ControlModifier);
    const QString dialog = QStringLiteral("Animation");
    waitWindow(dialog);
    // The frame and its time text are set in one turn of the main thread: read together.
    int64_t frame = -1;
    QString shown;
    waitFor(QStringLiteral("a frame after the first shown with its time"), [&] {
        return onMain([&] {
            auto* label = qobject_cast<QLabel*>(control(dialog, 16));
            SeqImageOnDisk* image = journeySteps::lastImage();
            if (!label || !image || image->currentFrame < 1 || label->text().isEmpty())
                return false;
            frame = image->currentFrame;
            shown = label->text();
            return true;
        });
    });
    step(QStringLiteral("frame %1 shown at \"%2\" s").arg(frame + 1).arg(shown));
    check(shown == QString::asprintf("%.2f", 1.5 * double(frame)),
          QStringLiteral("the time of frame %1 is %2 s, 1.5 s a frame").arg(frame + 1).arg(shown));

    // The recorded timing ("real time"): the frames go on at the file's 1.5 s a frame.
    click(dialog, 19);
    const int64_t from = onMain([] { return journeySteps::lastImage()->currentFrame; });
    waitFor(QStringLiteral("the recorded timing shows two more frames"), [from] {
        return onMain([from] { return (journeySteps::lastImage()->currentFrame - from + 12) % 12 >= 2; });
    });
    click(dialog, 1);
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysFastAnimationTime
