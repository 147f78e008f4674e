// "adjust tiling..." on an image of two tiles side by side: an overlap typed into the x field and
// then OK clicked moves the second tile over the first by that much, as a value the field shows
// when OK is pressed must.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QUrl>

using namespace journey;

namespace qvj_journeysTilingTypedOverlap {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace tilingTypedOverlapJourney {

const QString kDialog = QStringLiteral("Tiling");
const QString kImage = QStringLiteral("two tiles.dtf");
constexpr int kTile = 16;

// Writes a native image of one frame laid out as two tiles side by side, 16 x 16 pixels each, in
// the journey's folder; its path.
QString writeTiles()
{
    const QString path = folder() + QLatin1Char('/') + kImage;
    const statusT st = onMain([&] {
        SeqImageOffline img(1);
        auto fill = [](SeqImageOnDisk* im) -> statusT {
            auto* v = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
            for (int i = 0; i < 2 * kTile * kTile; ++i)
                v[i] = uint16_t(40 * (i % (2 * kTile)));
            return 0;
        };
        if (const statusT s = img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 2 * kTile, kTile, 1, 1, 1, fill,
                                                nullptr, 0))
            return s;
        img.stored.tiled = true;
        img.stored.tileColumns = 2;
        img.stored.tileRows = 1;
        img.subRects.assign(1, rectT<int>(0, 0, kTile, kTile));
        img.setDataID("tiles", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&img, file);
    });
    check(st == 0, QStringLiteral("%1 written (%2)").arg(kImage).arg(st));
    return path;
}

} // namespace tilingTypedOverlapJourney

using namespace tilingTypedOverlapJourney;

JOURNEY(tiling_overlap_typed_then_ok_moves_the_second_tile)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(writeTiles());
    waitWindow(kImage);
    waitWindowGone(QStringLiteral("About Qorvane"));
    const int regions = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im ? int(im->subregionCount()) : 0;
    });
    check(regions == 2, QStringLiteral("the image opens as two tiles (%1)").arg(regions));
    journeySteps::bringImageWindowToFront(kImage);

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("adjust tiling...")});
    waitDialogTakesInput(kDialog);
    type(kDialog, 3, QStringLiteral("4"));
    click(kDialog, QStringLiteral("OK"));
    waitWindowGone(kDialog);

    // The second tile starts where the first ends less the overlap: 16 - 4.
    const int secondX = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->stored.tileOverlapX == 4 ? im->subregionRect(1).o.x : -1;
    });
    check(secondX == kTile - 4, QStringLiteral("the second tile at x = %1 after OK").arg(secondX));
    quit();
}

} // namespace qvj_journeysTilingTypedOverlap
