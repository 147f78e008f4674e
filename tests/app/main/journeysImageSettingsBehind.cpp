// The time stamp switched on, and the sub-region boundaries switched off, through the front
// image window's menu show on the image window behind it as well: both settings are the
// program's, and every image window draws with them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QUrl>

#include <QScreen>

#include <algorithm>

using namespace journey;

namespace qvj_journeysImageSettingsBehind {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace imageSettingsBehindJourney {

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

// Writes a native image of one frame laid out as two tiles side by side, 16 x 16 pixels each, in
// the journey's folder; its path.
QString writeTwoTiles(const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline img(1);
        auto fill = [](SeqImageOnDisk* im) -> statusT {
            auto* v = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
            for (int i = 0; i < 32 * 16; ++i)
                v[i] = uint16_t(40 * (i % 32));
            return 0;
        };
        if (const statusT s = img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 32, 16, 1, 1, 1, fill, nullptr, 0))
            return s;
        img.stored.tiled = true;
        img.stored.tileColumns = 2;
        img.stored.tileRows = 1;
        img.subRects.assign(1, rectT<int>(0, 0, 16, 16));
        img.setDataID("tiles", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&img, file);
    });
    check(st == 0, QStringLiteral("%1 written (%2)").arg(name).arg(st));
    return path;
}

JOURNEY(subregion_boundaries_switched_off_in_front_go_from_the_image_behind)
{
    start();
    waitWindow(QStringLiteral("Log"));
    const QString behind = writeTwoTiles(QStringLiteral("tiles behind.dtf"));
    const QString front = writeTwoTiles(QStringLiteral("tiles front.dtf"));
    journeySteps::openThroughPanel(behind);
    waitWindow(QStringLiteral("tiles behind.dtf"));
    journeySteps::openThroughPanel(front);
    waitWindow(QStringLiteral("tiles front.dtf"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const int regions = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im ? int(im->subregionCount()) : 0;
    });
    check(regions == 2, QStringLiteral("the image opens as two tiles (%1)").arg(regions));
    journeySteps::bringImageWindowToFront(QStringLiteral("tiles front.dtf"));
    const QImage before = shownView(QStringLiteral("tiles front.dtf"));
    check(!before.isNull(), QStringLiteral("the front image is on the screen"));
    waitFor(QStringLiteral("both windows showing the same picture"), [] {
        return shownView(QStringLiteral("tiles behind.dtf")) == shownView(QStringLiteral("tiles front.dtf"));
    });

    // The boundaries show from the start: the item takes them away.
    chooseMenu({QStringLiteral("ImageOption(general)"), QStringLiteral("Show subregion boundary")});
    waitFor(QStringLiteral("the boundary gone from the front image"),
            [&before] { return shownView(QStringLiteral("tiles front.dtf")) != before; });
    waitFor(QStringLiteral("the boundary gone from the image behind as well"), [] {
        return shownView(QStringLiteral("tiles behind.dtf")) == shownView(QStringLiteral("tiles front.dtf"));
    });
    quit();
}

} // namespace imageSettingsBehindJourney

} // namespace qvj_journeysImageSettingsBehind
