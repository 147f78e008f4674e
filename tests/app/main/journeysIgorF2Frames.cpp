// A one-channel recording with an F2 reference frame before its data frames and one after them,
// opened from its file and sent to Igor Pro with all frames: the wave holds the data frames only,
// read back by Python against numpy's values of those frames.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QString>

#include <cstdint>

using namespace journey;

namespace qvj_journeysIgorF2Frames {

namespace igorF2Journey {

// Frame f of the 8 x 6 recording holds 1000 + 100 f + 10 y + x; frames 0 and 5 are its F2 frames.
JOURNEY(igorf2_all_frames_hold_the_data_frames_without_the_f2_frames)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString imagePath =
        journeySteps::writeF2Recording(QStringLiteral("f2cells.dts"), "f2c0000001", 6,
                                       [](int f, int y, int x) { return uint16_t(1000 + 100 * f + 10 * y + x); });
    const QString title = journeySteps::openAndWaitForImageOfDataId(
        imagePath, QStringLiteral("f2c0000001"), QStringLiteral("the recording's window with its F2 frames"),
        [](const SeqImageOnDisk& doc) { return doc.frameCount == 6 && doc.stored.firstF2 && doc.stored.lastF2 != 0; });
    journeySteps::bringImageWindowToFront(title);
    const QString itx = journeySteps::igorTextOfAllFrames();
    journeySteps::igorWaveOfDataFramesOneToFour(itx);
    quit();
}

} // namespace igorF2Journey

} // namespace qvj_journeysIgorF2Frames
