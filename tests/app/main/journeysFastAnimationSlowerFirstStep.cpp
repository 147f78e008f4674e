// Slower, pressed while the first frame of a recorded-timing run is still on its way, halves the
// recorded pace: a time lapse written by tifffile with frames 1000 s apart, opened with the read
// options as offered (the file's interval), animated with Command-right arrow and switched to the
// recorded timing ("real time"), stopped, animated again (the recorded timing kept), and slowed
// down while its first 1000-s step is under way. Half of one frame in 1000 s is 0.0005 frames a
// second, which the rate field shows; slower never goes as fast as possible.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QLineEdit>
#include <QWidget>

using namespace journey;

namespace qvj_journeysFastAnimationSlowerFirstStep {

namespace {
QString slowerFirstStepField(const QString& window, int tag)
{
    auto* f = qobject_cast<QLineEdit*>(control(window, tag));
    return f ? f->text() : QString();
}
} // namespace

JOURNEY(fast_animation_slower_in_the_first_step_halves_the_recorded_pace)
{
    const QString name = QStringLiteral("slowlapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.stack([numpy.full((40, 50), 100 * (f + 1), numpy.uint16) for f in range(6)])\n"
                          "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX', 'finterval': 1000.0})\n"),
           {folder() + QLatin1Char('/') + name});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openWrittenTimeLapse(name);
    journeySteps::bringImageWindowToFront(name);
    const QString dialog = QStringLiteral("Animation");

    // The first run: switched to the recorded timing and stopped.
    key(name, Qt::Key_Right, Qt::ControlModifier);
    waitWindow(dialog);
    click(dialog, 19);
    waitFor(QStringLiteral("the recorded timing chosen"),
            [] { return onMain([] { return imageWindowSettings().animationRate < 0; }); });
    click(dialog, 1);
    waitWindowGone(dialog);

    // Where the first run stopped depends on how many frames it showed before the recorded timing
    // was chosen. From the last frame the next run's first step would wrap round to the first,
    // which the image's own frame interval paces (this file names none), not the 1000 s between
    // frames: a first run that stopped there is stepped back one frame, as a user would.
    const bool atLast = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im->currentFrame == im->frameCount - 1;
    });
    if (atLast) {
        key(name, Qt::Key_Left);
        waitFor(QStringLiteral("one frame back from the last"), [] {
            return onMain([] {
                SeqImageOnDisk* im = journeySteps::lastImage();
                return im->currentFrame == im->frameCount - 2;
            });
        });
    }
    // The second run starts in the recorded timing: its first step shows the next frame at once
    // and then waits 1000 s.
    const int64_t from = onMain([] { return journeySteps::lastImage()->currentFrame; });
    key(name, Qt::Key_Right, Qt::ControlModifier);
    waitWindow(dialog);
    waitFor(QStringLiteral("the first step has shown the next frame"),
            [from] { return onMain([from] { return journeySteps::lastImage()->currentFrame != from; }); });
    click(dialog, 8);
    float rate = -1;
    QString shown;
    waitFor(QStringLiteral("slower has set a rate"), [&] {
        return onMain([&] {
            rate = imageWindowSettings().animationRate;
            shown = slowerFirstStepField(dialog, 10);
            return rate >= 0;
        });
    });
    step(QStringLiteral("slower in the first step: rate %1 frames/s, the field \"%2\"").arg(rate).arg(shown));
    check(shown == QStringLiteral("0.0005"), QStringLiteral("half of one frame in 1000 s is 0.0005 frames/s"));

    click(dialog, 1);
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysFastAnimationSlowerFirstStep
