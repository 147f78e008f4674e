// "adjust tiling..." on an image of two tiles side by side: an overlap typed into the x field and
// then OK clicked moves the second tile over the first by that much, as a value the field shows
// when OK is pressed must.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QString>

#include <cstdint>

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
    return journeySteps::writeTwoTilesSideBySide(kImage, "tiles", kTile,
                                                 [](int i) { return uint16_t(40 * (i % (2 * kTile))); });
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
