// Edit › Copy Special › "with format options..." of a two-channel image whose planes show one
// below the other, with "First channel plane" turned off: the copied picture is the second plane,
// whole and as the window draws it, not the top halves of both planes.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/view/BioImageView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QUrl>
#include <QScrollBar>
#include <QWidget>

#include <functional>

#include <cmath>

using namespace journey;

namespace qvj_journeysPictureOfTheSecondChannelPlane {

namespace secondPlaneJourney {

constexpr int kW = 40, kH = 30;

// Channel 1 rises down the frame, channel 2 falls.
uint16_t storedValue(int channel, int i) { return uint16_t(channel == 0 ? i : kW * kH - 1 - i); }

// The second panel of the image window's view as drawn, `size` from its share's top; null when
// the share cannot hold the plane.
QImage drawnSecondPlane(const QSize& size)
{
    BioImageWindow* w = BioImageWindow::windowFor(journeySteps::lastImage());
    BioImageView* view = w ? w->imageView() : nullptr;
    if (!view || view->geometry().panels != 2)
        return QImage();
    const double share = view->geometry().panelHeight;
    if (share < size.height() || view->viewport()->width() < size.width())
        return QImage();
    const QImage drawn = view->viewport()->grab().toImage();
    return drawn.copy(QRect(QPoint(0, int(std::lround(share))), size)).convertToFormat(QImage::Format_ARGB32);
}

// A one-frame image of two 16-bit channels of `width` × `height` written as `name` in the
// journey's folder (filled as it is set up, so that its display range spans the values), opened
// from File › Open and its window brought to the front; answers the window's title.
QString openTwoPlaneImage(const QString& name, int width, int height,
                          const std::function<uint16_t(int channel, int x, int y)>& value)
{
    const QString path = folder() + QStringLiteral("/") + name;
    const statusT written = onMain([&] {
        SeqImageOffline made(1);
        const auto fill = [&](SeqImageOnDisk* im) {
            for (int c = 0; c < 2; ++c) {
                auto* px = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                for (int i = 0; i < width * height; ++i)
                    px[i] = value(c, i % width, i / width);
            }
            return statusT(0);
        };
        if (const statusT s = made.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, width, height, 2, 1, 1, fill,
                                                 nullptr, 0))
            return s;
        made.setDataID("planes", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&made, file);
    });
    check(written == 0, QStringLiteral("the image written (%1)").arg(written));
    step(QStringLiteral("open ") + name);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(name);
    journeySteps::bringImageWindowToFront(name);
    waitFor(QStringLiteral("the image window idle"), [] { return programIdle(); });
    return name;
}

// Edit › Copy Special › with format options..., `choice` clicked in the picture options, OK; the
// picture the copy put on the clipboard.
QImage copyWithOption(const QString& choice)
{
    step(QStringLiteral("Edit › Copy Special › with format options..., ") + choice + QStringLiteral(" clicked"));
    onMain([] { QGuiApplication::clipboard()->clear(); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy Special"), QStringLiteral("with format options...")});
    const QString options = QStringLiteral("Picture options");
    waitWindow(options);
    click(options, choice);
    click(options, QStringLiteral("OK"));
    waitWindowGone(options);
    waitFor(QStringLiteral("a picture on the clipboard"),
            [] { return onMain([] { return !journeySteps::clipboardPicture().isNull(); }); });
    return onMain([] { return journeySteps::clipboardPicture().convertToFormat(QImage::Format_ARGB32); });
}

} // namespace secondPlaneJourney

JOURNEY(picture_of_the_second_channel_plane_alone)
{
    namespace j = secondPlaneJourney;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    j::openTwoPlaneImage(QStringLiteral("planes.dts"), j::kW, j::kH,
                         [](int c, int x, int y) { return j::storedValue(c, y * j::kW + x); });
    const QSize plane = onMain([] {
        BioImageWindow* w = BioImageWindow::windowFor(journeySteps::lastImage());
        if (!w || !w->imageView())
            return QSize();
        const auto g = w->imageView()->geometry();
        return QSize(int(std::lround(j::kW * g.zoomX)), int(std::lround(j::kH * g.zoomY)));
    });
    check(!plane.isEmpty(), QStringLiteral("the image window shows the image"));

    const QImage copied = j::copyWithOption(QStringLiteral("First channel plane"));
    step(QStringLiteral("the copied picture is %1 × %2, a plane %3 × %4")
             .arg(copied.width()).arg(copied.height()).arg(plane.width()).arg(plane.height()));
    check(copied.size() == plane, QStringLiteral("the picture is one plane"));
    // The second plane falls from top to bottom; the first rises.
    check(qGray(copied.pixel(2, 0)) > qGray(copied.pixel(2, copied.height() - 1)),
          QStringLiteral("the picture darkens downwards, as the second plane does"));
    const QImage drawn = onMain([plane] { return j::drawnSecondPlane(plane); });
    check(!drawn.isNull(), QStringLiteral("the window shows the second plane whole"));
    check(copied == drawn, QStringLiteral("the picture is the second plane as the window draws it"));
    quit();
}

// With "Image as displayed" the copy of a two-channel image scrolled down in its window is what
// the window shows: each plane's share, from the row scrolled to, the first plane rising and the
// second falling.
JOURNEY(picture_of_the_scrolled_visible_part_of_two_planes)
{
    namespace j = secondPlaneJourney;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString title = j::openTwoPlaneImage(QStringLiteral("tall.dts"), 300, 1000, [](int c, int, int y) {
        return uint16_t(c == 0 ? y : 999 - y);
    });
    step(QStringLiteral("the window scrolled down by 200 rows with its scroll bar"));
    const int share = onMain([] {
        BioImageWindow* w = BioImageWindow::windowFor(journeySteps::lastImage());
        BioImageView* view = w ? w->imageView() : nullptr;
        if (!view || view->geometry().panels != 2 || view->verticalScrollBar()->maximum() < 200)
            return 0;
        view->verticalScrollBar()->setValue(200);
        return int(view->geometry().panelHeight);
    });
    check(share > 0, QStringLiteral("the window shows two planes, taller than their shares"));
    waitFor(QStringLiteral("the image window idle"), [] { return programIdle(); });
    const QImage shown = onMain([] {
        BioImageWindow* w = BioImageWindow::windowFor(journeySteps::lastImage());
        return w->imageView()->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    });

    const QImage copied = j::copyWithOption(QStringLiteral("Image as displayed"));
    step(QStringLiteral("the copied picture is %1 × %2, the window's view %3 × %4")
             .arg(copied.width()).arg(copied.height()).arg(shown.width()).arg(shown.height()));
    check(copied.size() == shown.size(), QStringLiteral("the picture is the window's view"));
    check(qGray(copied.pixel(2, 0)) < qGray(copied.pixel(2, share - 1)),
          QStringLiteral("the first plane's share brightens downwards"));
    check(qGray(copied.pixel(2, share)) > qGray(copied.pixel(2, 2 * share - 1)),
          QStringLiteral("the second plane's share darkens downwards"));
    check(copied == shown, QStringLiteral("the picture is what the window shows"));
    check(!title.isEmpty(), QStringLiteral("the window is open"));
    quit();
}

} // namespace qvj_journeysPictureOfTheSecondChannelPlane
