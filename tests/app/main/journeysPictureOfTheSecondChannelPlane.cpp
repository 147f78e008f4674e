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
#include <QWidget>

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

} // namespace secondPlaneJourney

JOURNEY(picture_of_the_second_channel_plane_alone)
{
    namespace j = secondPlaneJourney;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/planes.dts");
    const statusT written = onMain([&] {
        SeqImageOffline made(1);
        // The pixels are filled as the image is set up, so that its display range spans them.
        const auto fill = [](SeqImageOnDisk* im) {
            for (int c = 0; c < 2; ++c) {
                auto* px = static_cast<uint16_t*>(im->rawDataPtr(0, c, 0));
                for (int i = 0; i < j::kW * j::kH; ++i)
                    px[i] = j::storedValue(c, i);
            }
            return statusT(0);
        };
        if (const statusT s = made.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, j::kW, j::kH, 2, 1, 1, fill,
                                                 nullptr, 0))
            return s;
        made.setDataID("planes", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&made, file);
    });
    check(written == 0, QStringLiteral("the image written (%1)").arg(written));

    step(QStringLiteral("open planes.dts"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    const QString title = QStringLiteral("planes.dts");
    waitWindow(title);
    journeySteps::bringImageWindowToFront(title);
    waitFor(QStringLiteral("the image window idle"), [] { return programIdle(); });
    const QSize plane = onMain([] {
        BioImageWindow* w = BioImageWindow::windowFor(journeySteps::lastImage());
        if (!w || !w->imageView())
            return QSize();
        const auto g = w->imageView()->geometry();
        return QSize(int(std::lround(j::kW * g.zoomX)), int(std::lround(j::kH * g.zoomY)));
    });
    check(!plane.isEmpty(), QStringLiteral("the image window shows the image"));

    step(QStringLiteral("Edit › Copy Special › with format options..., First channel plane turned off"));
    onMain([] { QGuiApplication::clipboard()->clear(); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy Special"), QStringLiteral("with format options...")});
    const QString options = QStringLiteral("Picture options");
    waitWindow(options);
    click(options, QStringLiteral("First channel plane"));
    click(options, QStringLiteral("OK"));
    waitWindowGone(options);
    waitFor(QStringLiteral("a picture on the clipboard"),
            [] { return onMain([] { return !QGuiApplication::clipboard()->image().isNull(); }); });

    const QImage copied =
        onMain([] { return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_ARGB32); });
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

} // namespace qvj_journeysPictureOfTheSecondChannelPlane
