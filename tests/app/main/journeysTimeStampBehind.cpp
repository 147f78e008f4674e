// The time stamp switched on through the front image window's menu shows on the image window
// behind it as well: the format is the program's, and every image window draws it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QScreen>

#include <algorithm>

using namespace journey;

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace timeStampBehindJourney {

// The image view of the window as the screen shows it: what the window last painted, not a fresh
// rendering of it.
QImage shownView(const QString& title)
{
    return onMain([title] {
        QWidget* view = journeySteps::imageViewport(title);
        QWidget* w = view ? view->window() : nullptr;
        if (!w || !w->screen())
            return QImage();
        const QImage shot = w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const qreal scale = shot.width() / qreal(std::max(1, w->width()));
        const QPoint at = view->mapTo(w, QPoint(0, 0));
        return shot.copy(QRect((QPointF(at) * scale).toPoint(), (QSizeF(view->size()) * scale).toSize()));
    });
}

JOURNEY(time_stamp_switched_on_in_front_shows_on_the_image_behind)
{
    start();
    waitWindow(QStringLiteral("Log"));
    // Two recordings of the same frames, so that each window shows the same picture.
    journeySteps::openTimeLapseTiff(QStringLiteral("behind.tif"), 96, 64, 3);
    journeySteps::openTimeLapseTiff(QStringLiteral("front.tif"), 96, 64, 3);
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(QStringLiteral("front.tif"));
    const QImage before = shownView(QStringLiteral("front.tif"));
    check(!before.isNull(), QStringLiteral("the front image is on the screen"));
    waitFor(QStringLiteral("both windows showing the same picture"),
            [] { return shownView(QStringLiteral("behind.tif")) == shownView(QStringLiteral("front.tif")); });

    chooseMenu({QStringLiteral("ImageOption(general)"), QStringLiteral("Time Stamp...")});
    waitWindow(QStringLiteral("Time Stamp"));
    setChecked(QStringLiteral("Time Stamp"), 19, true);
    click(QStringLiteral("Time Stamp"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Time Stamp"));

    waitFor(QStringLiteral("the time stamp drawn on the front image"),
            [&before] { return shownView(QStringLiteral("front.tif")) != before; });
    waitFor(QStringLiteral("the image behind drawn with the same time stamp"),
            [] { return shownView(QStringLiteral("behind.tif")) == shownView(QStringLiteral("front.tif")); });
    quit();
}

} // namespace timeStampBehindJourney
