// "adjust tiling..." on an image of two tiles side by side: a new overlap moves the second tile
// over the first, and the picture ends where that tile now ends, drawn to its last column. (The
// frame stayed as stored, so the picture kept its width and showed a black band past the tile.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QStringList>

#include <cstdint>

using namespace journey;

namespace qvj_journeysTilingFrameFollowsOverlap {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace tilingFrameJourney {

const QString kDialog = QStringLiteral("Tiling");
const QString kImage = QStringLiteral("two plain tiles.dtf");
constexpr int kTile = 16;
constexpr int kOverlap = 4;

// Writes a native image of one 16-bit frame laid out as two tiles of 16 x 16 side by side without
// overlap, the first all 100, the second all 1000, in the journey's folder; its path.
QString writePlainTiles()
{
    return journeySteps::writeTwoTilesSideBySide(kImage, "plaintiles", kTile,
                                                 [](int i) { return uint16_t(i < kTile * kTile ? 100 : 1000); });
}

} // namespace tilingFrameJourney

using namespace tilingFrameJourney;

JOURNEY(tiling_overlap_the_picture_ends_with_the_second_tile)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(writePlainTiles());
    waitWindow(kImage);
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(kImage);

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("adjust tiling...")});
    waitDialogTakesInput(kDialog);
    type(kDialog, 3, QString::number(kOverlap));
    click(kDialog, QStringLiteral("OK"));
    waitWindowGone(kDialog);
    waitFor(QStringLiteral("the picture drawn with the new overlap"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->stored.tileOverlapX == kOverlap && !im->dispBufferStale && programIdle();
    });

    // Two tiles of 16 overlapping by 4: 28 columns, the last one the second tile's own.
    const int width = 2 * kTile - kOverlap;
    const QString seen = onMain([width] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (!im)
            return QStringLiteral("no image");
        const int W = im->imageRect.s.x, H = im->imageRect.s.y;
        if (W != width || H != kTile || im->dispBuffer.count() != int64_t(W) * H)
            return QStringLiteral("a picture of %1 x %2 (%3 bytes)").arg(W).arg(H).arg(im->dispBuffer.count());
        const unsigned char* b = im->dispBuffer.data();
        QStringList faults;
        for (int y = 0; y < H; ++y) {
            const int own = b[y * W + 20], last = b[y * W + W - 1], first = b[y * W + 2];
            if (last != own || own == first)
                faults << QStringLiteral("row %1: last column %2, second tile %3, first tile %4")
                              .arg(y).arg(last).arg(own).arg(first);
        }
        return faults.isEmpty() ? QStringLiteral("whole") : faults.join(QStringLiteral("; "));
    });
    check(seen == QStringLiteral("whole"), QStringLiteral("the picture of the two tiles: ") + seen);
    quit();
}

} // namespace qvj_journeysTilingFrameFollowsOverlap
