// 3D › Create a Z-compressed image on a z stack of three slices laid out as a mosaic of two tiles
// side by side (the first tile 3, 7 and 5 in its slices, the second 1000, 400 and 1200): the
// projection keeps the mosaic, as wide as the two tiles, each tile projected in its place (7 and
// 1200). (It became one region the size of the first tile, and later left the second tile zero.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QUrl>

#include <QStringList>

#include <cstdint>
#include <memory>

using namespace journey;

namespace qvj_journeysZCompressMosaic {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace zcompressMosaicJourney {

const QString kImage = QStringLiteral("mosaic.dtf");
const QString kProjection = QStringLiteral("mosaic zcompress");
constexpr int kTile = 16;
constexpr int kSlices = 3;
constexpr uint16_t kFirstTile[kSlices] = {3, 7, 5};
constexpr uint16_t kSecondTile[kSlices] = {1000, 400, 1200};

// Writes the native z stack of the mosaic in the journey's folder; its path.
QString writeMosaicStack()
{
    const QString path = folder() + QLatin1Char('/') + kImage;
    const statusT st = onMain([&] {
        SeqImageOffline img(1);
        auto fill = [](SeqImageOnDisk* im) -> statusT {
            for (int z = 0; z < kSlices; ++z) {
                auto* v = static_cast<uint16_t*>(im->rawDataPtr(0, 0, z));
                if (!v)
                    return kErrGeneral;
                for (int i = 0; i < 2 * kTile * kTile; ++i)
                    v[i] = i < kTile * kTile ? kFirstTile[z] : kSecondTile[z];
            }
            return 0;
        };
        if (const statusT s = img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 2 * kTile, kTile, 1, 1, kSlices,
                                                fill, nullptr, 0))
            return s;
        img.stored.tiled = true;
        img.stored.tileColumns = 2;
        img.stored.tileRows = 1;
        img.subRects.assign(1, rectT<int>(0, 0, kTile, kTile));
        img.setDataID("mosaic", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&img, file);
    });
    check(st == 0, QStringLiteral("%1 written (%2)").arg(kImage).arg(st));
    return path;
}

// The image document whose window has the title, or null (main thread).
SeqImageOnDisk* mosaicDocument(const QString& title)
{
    SeqImageOnDisk* im = nullptr;
    for (const std::unique_ptr<SeqImageOnDisk>& d : ImageDocumentList::shared().documents())
        if (d && d->windowTitle == title)
            im = d.get();
    return im;
}

} // namespace zcompressMosaicJourney

using namespace zcompressMosaicJourney;

JOURNEY(zcompress_of_a_mosaic_keeps_its_tiles_and_projects_each_one)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(writeMosaicStack());
    waitWindow(kImage);
    check(onMain([] {
              SeqImageOnDisk* im = journeySteps::lastImage();
              return im && im->zCount == kSlices && im->isTiledLayout() && im->subregionCount() == 2;
          }),
          QStringLiteral("a mosaic of two tiles in three slices"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(kImage);

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("Create a Z-compressed image")});
    waitWindow(kProjection);
    waitFor(QStringLiteral("the projection's frame drawn"), [] {
        return onMain([] {
            SeqImageOnDisk* im = mosaicDocument(kProjection);
            return im && im->dataLoaded && !im->dispBufferStale && programIdle();
        });
    });

    // Two tiles of 16 x 16 without overlap: a picture of 32 x 16, each tile the largest of its
    // slices (the second 1200, neither 0 nor cut away).
    const QString seen = onMain([] {
        SeqImageOnDisk* im = mosaicDocument(kProjection);
        if (!im)
            return QStringLiteral("no projection");
        QStringList faults;
        if (!im->isTiledLayout() || im->subregionCount() != 2)
            faults << QStringLiteral("%1 regions, tiled %2").arg(im->subregionCount()).arg(im->isTiledLayout());
        if (im->imageRect.s.x != 2 * kTile || im->imageRect.s.y != kTile)
            faults << QStringLiteral("a picture of %1 x %2").arg(im->imageRect.s.x).arg(im->imageRect.s.y);
        const auto* p = static_cast<const uint16_t*>(im->rawDataPtr(0, 0, 0));
        if (!p || im->planeBytes() != size_t(2 * kTile * kTile) * sizeof(uint16_t))
            faults << QStringLiteral("a plane of %1 bytes").arg(im->planeBytes());
        for (int i = 0; p && faults.isEmpty() && i < 2 * kTile * kTile; ++i)
            if (p[i] != (i < kTile * kTile ? 7 : 1200))
                faults << QStringLiteral("pixel %1 is %2").arg(i).arg(p[i]);
        return faults.isEmpty() ? QStringLiteral("whole") : faults.join(QStringLiteral("; "));
    });
    check(seen == QStringLiteral("whole"), QStringLiteral("the projection of the mosaic: ") + seen);
    quit();
}

} // namespace qvj_journeysZCompressMosaic
