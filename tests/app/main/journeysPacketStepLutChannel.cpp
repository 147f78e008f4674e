// The side panel's channel button chooses the channel whose colour table is edited; the side
// panel's next-packet button reads the file's second packet, and the editing starts again at
// channel 1.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"

#include <QUrl>

using namespace journey;

namespace qvj_journeysPacketStepLutChannel {

JOURNEY(a_packet_step_edits_the_colour_table_of_the_first_channel_again)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/pair.dts");
    const statusT written = onMain([&] {
        for (const char* id : {"two0000001", "two0000002"}) {
            SeqImageOffline seq(1);
            if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 2, 2, 1, nullptr, nullptr, 0))
                return s;
            seq.setDataID(id, false);
            fileT file;
            file.setURL(QUrl::fromLocalFile(path));
            if (const statusT s = appendNativeImagePacket(&seq, file))
                return s;
        }
        return statusT(0);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    journeySteps::openAndBringToFront(path, QStringLiteral("pair.dts"));
    waitFor(QStringLiteral("the first packet shown, its colour table of channel 1 edited"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("two0000001"));
        return image && image->windowOpen && image->lutChannel == 0 && programIdle();
    });
    // The side panel's button of channel 2, whichever the display mode shows.
    const int button = onMain([] {
        for (int tag : {1002, 1012, 1022, 1032, 1042})
            if (control(QStringLiteral("pair.dts"), tag))
                return tag;
        return 0;
    });
    check(button != 0, QStringLiteral("the side panel shows a button of channel 2"));
    click(QStringLiteral("pair.dts"), button);
    waitFor(QStringLiteral("the colour table of channel 2 edited"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("two0000001"));
        return image && image->lutChannel == 1;
    });
    // The next packet (item 21 of the side panel).
    click(QStringLiteral("pair.dts"), 21);
    waitFor(QStringLiteral("the second packet shown, its colour table of channel 1 edited"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("two0000002"));
        return image && image->windowOpen && image->lutChannel == 0 && programIdle();
    });
    quit();
}

} // namespace qvj_journeysPacketStepLutChannel
