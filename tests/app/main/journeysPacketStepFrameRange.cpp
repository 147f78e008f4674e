// A native file of two packets whose frames have no times, so that their plots count frames: the
// side panel's next-packet button reads the second packet, and the plot range stored with it (in
// frame numbers) stays as it was stored.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"

#include <QUrl>

using namespace journey;

namespace qvj_journeysPacketStepFrameRange {

JOURNEY(a_packet_step_keeps_the_stored_plot_range_of_frames_without_times)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/frames.dts");
    const statusT written = onMain([&] {
        for (const char* id : {"frm0000001", "frm0000002"}) {
            SeqImageOffline seq(1);
            if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 1, 5, 1, nullptr, nullptr, 0))
                return s;
            seq.setDataID(id, false);
            seq.timeStamps.clear();
            seq.plotTimeRange[0] = 2;
            seq.plotTimeRange[1] = 4;
            fileT file;
            file.setURL(QUrl::fromLocalFile(path));
            if (const statusT s = appendNativeImagePacket(&seq, file))
                return s;
        }
        return statusT(0);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    journeySteps::openAndBringToFront(path, QStringLiteral("frames.dts"));
    waitFor(QStringLiteral("the first packet shown"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("frm0000001"));
        return image && image->windowOpen && programIdle();
    });
    // The next packet (item 21 of the side panel).
    click(QStringLiteral("frames.dts"), 21);
    waitFor(QStringLiteral("the second packet shown"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("frm0000002"));
        return image && image->windowOpen && programIdle();
    });
    const QString range = onMain([] {
        SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("frm0000002"));
        return QStringLiteral("%1 %2 %3").arg(image->hasFrameTimes()).arg(image->plotTimeRange[0]).arg(image->plotTimeRange[1]);
    });
    check(range == QStringLiteral("0 2 4"), QStringLiteral("frames 2 to 4 still plotted, no frame times (%1)").arg(range));
    quit();
}

} // namespace qvj_journeysPacketStepFrameRange
