// The pixel log on a background frame as a user reaches it: a two-channel image whose first frame
// is a background frame (one plane) is opened through the open panel, shown in F2 on its second
// frame, stepped back to the first with the left arrow, and Space pressed with the mouse over a
// pixel. The background frame holds no plane of channel 2: the Log line gives the position
// without a value, and on the second frame the value the file holds. (It logged 0, read from the
// zeros kept in the missing plane's place.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>

using namespace journey;

namespace qvj_journeysBackgroundFramePixelLog {

namespace backgroundFrameLog {

const QString kImage = QStringLiteral("background first.dtf");
constexpr int kSide = 8;
// Pixel values: channel c of frame f holds 100 (f + 1) + 10 c everywhere (the background frame's
// one plane is channel 1's).
constexpr int valueOf(int frame, int channel) { return 100 * (frame + 1) + 10 * channel; }

QString writeBackgroundFirst()
{
    return journeySteps::writeNativeU16Image(
        kImage, "backfirst", 1, kSide, kSide, 2, 3, [](int f, int c, int) { return uint16_t(valueOf(f, c)); },
        [](SeqImageOffline& img) { img.stored.frameLayoutFlags = 0x4; });   // a background frame leads
}

SeqImageOnDisk* shownImage() { return journeySteps::lastImage(); }

// Where the view shows the middle of pixel (x, y), by the view's own scale; (-1, -1) when the
// view is not there.
QPoint viewPointOfPixel(const QString& title, double x, double y)
{
    return onMain([=] {
        BioImageView* v = journeySteps::imageViewOf(title);
        if (!v)
            return QPoint(-1, -1);
        const vec2<double> origin = v->viewPosToPixel(vec2<double>(0, 0));
        const vec2<double> one = v->viewPosToPixel(vec2<double>(1, 1));
        const double sx = one.x - origin.x, sy = one.y - origin.y;
        if (!(sx > 0 && sy > 0))
            return QPoint(-1, -1);
        return QPoint(int(std::floor((x + 0.5 - origin.x) / sx)), int(std::floor((y + 0.5 - origin.y) / sy)));
    });
}

// Space over pixel (3, 5) of the frame shown; the Log line it wrote.
QString logPixelThreeFive(const QString& title)
{
    const QPoint at = viewPointOfPixel(title, 3, 5);
    check(at.x() >= 0 && at.y() >= 0, QStringLiteral("the view shows pixel (3, 5)"));
    const int before = onMain([] { return int(journeySteps::loggedPixelLines().size()); });
    journeySteps::pressSpaceWithTheMouseAt(title, at);
    waitFor(QStringLiteral("a pixel line in the Log"),
            [before] { return int(journeySteps::loggedPixelLines().size()) > before; });
    const QString line = onMain([] { return journeySteps::loggedPixelLines().last(); });
    step(QStringLiteral("logged: ") + QString(line).replace(QLatin1Char('\t'), QLatin1Char('|')));
    return line;
}

} // namespace backgroundFrameLog

using namespace backgroundFrameLog;

// needs: xvfb
JOURNEY(background_frame_logs_no_value_of_a_channel_it_does_not_hold)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(writeBackgroundFirst());
    waitWindow(kImage);
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(kImage);
    check(onMain([] { return shownImage() && shownImage()->currentFrame == 0; }),
          QStringLiteral("the image opens on its background frame"));

    step(QStringLiteral("the right arrow shows the second frame, F2 on it"));
    key(kImage, Qt::Key_Right);
    waitFor(QStringLiteral("the second frame shown"), [] { return shownImage() && shownImage()->currentFrame == 1; });
    journeySteps::chooseDisplayModeByKeys(kImage, QStringLiteral("F2"), 2);
    journeySteps::bringImageWindowToFront(kImage);
    waitFor(QStringLiteral("the second frame drawn"), [] {
        SeqImageOnDisk* im = shownImage();
        return im && !im->dispBufferStale && programIdle();
    });
    const QStringList second = logPixelThreeFive(kImage).split(QLatin1Char('\t'));
    check(second.size() >= 5 && second[0] == QStringLiteral("2") && second[2] == QStringLiteral("3") &&
              second[3] == QStringLiteral("5") && second[4] == QString::number(valueOf(1, 1)),
          QStringLiteral("the second frame's line gives channel 2's value %1").arg(valueOf(1, 1)));

    step(QStringLiteral("the left arrow shows the background frame, still in F2"));
    key(kImage, Qt::Key_Left);
    waitFor(QStringLiteral("the background frame drawn"), [] {
        SeqImageOnDisk* im = shownImage();
        return im && im->currentFrame == 0 && !im->dispBufferStale && programIdle();
    });
    check(onMain([] { return shownImage()->getDispMode() == 2; }), QStringLiteral("the display stays F2"));
    const QStringList first = logPixelThreeFive(kImage).split(QLatin1Char('\t'));
    check(first.size() == 4 && first[0] == QStringLiteral("1") && first[2] == QStringLiteral("3") &&
              first[3] == QStringLiteral("5"),
          QStringLiteral("the background frame's line gives the position alone: %1").arg(first.join(QLatin1Char('|'))));
    quit();
}

} // namespace qvj_journeysBackgroundFramePixelLog
