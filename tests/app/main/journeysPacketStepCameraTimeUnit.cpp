// A file holds a packet of a camera that stamps its frames in 0.1 ms, then one of a camera that
// stamps them in milliseconds; the side panel's next-packet button reads the second packet, and
// its frames are timed in milliseconds, not in the first camera's unit.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"

#include <QUrl>

#include <cmath>

using namespace journey;

namespace qvj_journeysPacketStepCameraTimeUnit {

JOURNEY(a_packet_step_times_the_next_packet_in_its_own_cameras_unit)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/cameras.dts");
    // Camera type 19 counts in 0.1 ms: stamps 0, 400, 800 are 0, 40 and 80 ms. Camera type 0
    // counts in ms: stamps 0, 25, 50 are 0, 25 and 50 ms.
    struct Packet {
        const char* id;
        uint32_t camera;
        std::vector<uint32_t> stamps;
    };
    const Packet packets[] = {{"cam0000019", 19, {0, 400, 800}}, {"cam0000000", 0, {0, 25, 50}}};
    const statusT written = onMain([&] {
        for (const Packet& p : packets) {
            SeqImageOffline seq(1);
            if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 1, 3, 1, nullptr, nullptr, 0))
                return s;
            seq.setDataID(p.id, false);
            seq.stored.cameraType = p.camera;
            seq.timeUnitMs = seq.exposureTimeUnit();
            seq.timeStamps = p.stamps;
            fileT file;
            file.setURL(QUrl::fromLocalFile(path));
            if (const statusT s = appendNativeImagePacket(&seq, file))
                return s;
        }
        return statusT(0);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    journeySteps::openAndBringToFront(path, QStringLiteral("cameras.dts"));
    waitFor(QStringLiteral("the first packet shown"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("cam0000019"));
        return image && image->windowOpen && programIdle();
    });
    const double first = onMain([] { return journeySteps::imageOfDataId(QStringLiteral("cam0000019"))->frameTimeSec(2); });
    check(std::fabs(first - 80.0) < 1e-6, QStringLiteral("the first packet's frame 3 at 80 ms (%1)").arg(first));
    // The next packet (item 21 of the side panel).
    click(QStringLiteral("cameras.dts"), 21);
    waitFor(QStringLiteral("the second packet shown"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("cam0000000"));
        return image && image->windowOpen && programIdle();
    });
    const double second = onMain([] { return journeySteps::imageOfDataId(QStringLiteral("cam0000000"))->frameTimeSec(2); });
    check(std::fabs(second - 50.0) < 1e-6, QStringLiteral("the second packet's frame 3 at 50 ms (%1)").arg(second));
    quit();
}

} // namespace qvj_journeysPacketStepCameraTimeUnit
