// With "Keep params among segments" and its "Mask" on, the side panel's next-packet button
// reads a packet taken at another binning: the mask drawn on the first packet covers other
// sensor pixels there, so the second packet keeps its own (none) rather than the first one's.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <vector>

using namespace journey;

namespace qvj_journeysKeptMaskBinning {

JOURNEY(a_kept_mask_stays_off_a_packet_of_another_binning)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/binnings.dts");
    const statusT written = onMain([&] {
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        // The first packet at binning 1, the second at binning 2: both frames 8 x 8 pixels.
        for (int bin : {1, 2}) {
            SeqImageOffline seq(1);
            if (const statusT s = seq.setupNewImage(vec2<int>(bin, bin), BioImage::kPixelU8, 8, 8, 1, 1, 1, nullptr, nullptr, 0))
                return s;
            seq.setDataID(bin == 1 ? "bin0000001" : "bin0000002", false);
            if (const statusT s = appendNativeImagePacket(&seq, file))
                return s;
            if (bin != 1)
                continue;
            // The first packet's parameter file masks the first row of its frame.
            if (const statusT s = seq.mask.allocatePlanes())
                return s;
            std::vector<uint8_t> row(64, 0);
            std::fill(row.begin(), row.begin() + 8, 1);
            seq.mask.setPlaneFromBytes(row.data(), 0);
            std::vector<uint8_t> entry;
            seq.mask.paramEntryBytes(entry);
            QFile f(path + QStringLiteral("_bin0000001.qvprm"));
            if (!f.open(QIODevice::WriteOnly) ||
                f.write(reinterpret_cast<const char*>(entry.data()), qint64(entry.size())) != qint64(entry.size()))
                return statusT(-1);
        }
        return statusT(0);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    journeySteps::openAndBringToFront(path, QStringLiteral("binnings.dts"));
    waitFor(QStringLiteral("the first packet shown with its mask of one row"), [] {
        SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("bin0000001"));
        return image && image->windowOpen && image->mask.planeCount() == 1 && image->mask.bit(0, 7) &&
               !image->mask.bit(0, 8) && programIdle();
    });
    const QStringList keep{QStringLiteral("ImageOption(general)"), QStringLiteral("Keep params among segments")};
    chooseMenu(keep + QStringList{QStringLiteral("Keep params among segments")});
    chooseMenu(keep + QStringList{QStringLiteral("Mask")});
    check(onMain([] { return BioImage::keepParams.master && BioImage::keepParams.mask && !BioImage::keepParams.all; }),
          QStringLiteral("the mask kept among segments"));
    journeySteps::bringImageWindowToFront(QStringLiteral("binnings.dts"));
    // The next packet (item 21 of the side panel).
    click(QStringLiteral("binnings.dts"), 21);
    waitFor(QStringLiteral("the second packet shown"), [] {
        const SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("bin0000002"));
        return image && image->windowOpen && programIdle();
    });
    const bool ownMask = onMain([] {
        SeqImageOnDisk* image = journeySteps::imageOfDataId(QStringLiteral("bin0000002"));
        return image && image->binning == vec2<int>(2, 2) && image->mask.planeCount() == 0;
    });
    check(ownMask, QStringLiteral("the packet at binning 2 shows no mask"));
    quit();
}

} // namespace qvj_journeysKeptMaskBinning
