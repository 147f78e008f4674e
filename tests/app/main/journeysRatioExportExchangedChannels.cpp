// A four-channel ratio record whose 1stLast bleach correction computes its frames, exported with
// File › Export › Qorvane format... and "Exchange" for the channels: the file holds the record's
// stored 16-bit frames with F1 and F3, F2 and F4 exchanged, value for value as they were written.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/OpenOneFile.h"
#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "ratio/HighImage.h"
#include "sequence/core/SeqImageOffline.h"

#include <QFileInfo>
#include <QUrl>

#include <cmath>
#include <memory>

using namespace journey;

namespace qvj_journeysRatioExportExchangedChannels {

namespace ratioExportExchangedJourney {

constexpr int kW = 8, kH = 6, kChannels = 4, kFrames = 12;

// Channel c, pixel i of frame f as stored: bleaching by 1 % a frame.
uint16_t storedValue(int64_t f, int64_t c, int i)
{
    return uint16_t(std::lround((1000 + 200 * double(c) + 10 * i) * (1 - 0.01 * double(f))));
}

HighImage* ratioImage() { return dynamic_cast<HighImage*>(ImageDocumentList::shared().last()); }

// What the exported file holds against the written values with the channel pairs exchanged:
// empty when every value matches, else the first that does not.
QString exportedDiffers(const QString& path)
{
    return onMain([path] {
        PacketLocation req(QUrl::fromLocalFile(path), 0);
        SeqImage* opened = nullptr;
        if (const statusT st = OpenOneFile(&req, &opened, false, false, nullptr, nullptr, false); st != 0 || !opened)
            return QStringLiteral("the file does not open (%1)").arg(st);
        std::unique_ptr<SeqImage> owned(opened);
        auto* im = dynamic_cast<SeqImageOnDisk*>(opened);
        if (!im || im->pixelType != 2 || im->chanN != kChannels || im->frameCount != kFrames)
            return QStringLiteral("not %1 frames of %2 16-bit channels").arg(kFrames).arg(kChannels);
        for (int64_t f = 0; f < kFrames; ++f)
            for (int64_t c = 0; c < kChannels; ++c) {
                const auto* px = static_cast<const uint16_t*>(im->rawDataPtr(f, c, 0));
                for (int i = 0; i < kW * kH; ++i) {
                    const uint16_t want = storedValue(f, (c + 2) % 4, i);
                    if (!px || px[i] != want)
                        return QStringLiteral("frame %1 channel %2 pixel %3: %4, not %5")
                            .arg(f)
                            .arg(c + 1)
                            .arg(i)
                            .arg(px ? int(px[i]) : -1)
                            .arg(want);
                }
            }
        return QString();
    });
}

} // namespace ratioExportExchangedJourney

JOURNEY(ratio_record_exported_with_exchanged_channels_keeps_its_stored_frames)
{
    namespace j = ratioExportExchangedJourney;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    // The record as the program saves a ratio image: its stored frames and, in its header, a
    // 1stLast linear correction over frames 1-5 and 10-12, divided out.
    const QString path = folder() + QStringLiteral("/four.dts");
    const statusT written = onMain([&] {
        HighImage made;
        if (const statusT s = made.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, j::kW, j::kH, j::kChannels, j::kFrames, 1,
                                                 nullptr, nullptr, 0))
            return s;
        for (int64_t f = 0; f < j::kFrames; ++f) {
            made.timeStamps.push_back(uint32_t(100 * f));
            for (int64_t c = 0; c < j::kChannels; ++c) {
                auto* px = static_cast<uint16_t*>(made.rawDataPtr(f, c, 0));
                for (int i = 0; i < j::kW * j::kH; ++i)
                    px[i] = j::storedValue(f, c, i);
            }
        }
        made.setDataID("four000001", false);
        made.settings.baselineMode = 1;
        made.settings.base1stLastSqFr0 = 5;
        made.settings.base1stLastSqFr1 = 8;
        made.settings.divideByBaseline = true;
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&made, file);
    });
    check(written == 0, QStringLiteral("the record written (%1)").arg(written));

    step(QStringLiteral("open four.dts: its frames computed"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the ratio image with computed frames"), [] {
        return onMain([] {
            HighImage* hi = j::ratioImage();
            return hi && hi->chanN == j::kChannels && hi->pixelType == BioImage::kPixelFloat;
        });
    });
    const QString title = QStringLiteral("four.dts");
    waitWindow(title);
    journeySteps::bringImageWindowToFront(title);

    step(QStringLiteral("File › Export › Qorvane format... into exported.dts, the channels exchanged"));
    const QString exported = folder() + QStringLiteral("/exported.dts");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Qorvane format...")});
    const QString exportTitle = QStringLiteral("Export Image data");
    waitWindow(exportTitle);
    click(exportTitle, QStringLiteral("Browse..."));
    answerSavePanel(exported);
    click(exportTitle, QStringLiteral("OK"));
    const QString asked = answerAlert(QStringLiteral("Exchange"));
    check(asked.contains(QStringLiteral("exchanged")), QStringLiteral("the export asks about the channels: ") + asked);
    waitFor(QStringLiteral("the exported file"), [exported] { return QFileInfo(exported).size() > 0 && programIdle(); });

    const QString differs = j::exportedDiffers(exported);
    check(differs.isEmpty(), QStringLiteral("the file holds the stored frames, channels exchanged: ") + differs);
    check(onMain([] {
              HighImage* hi = j::ratioImage();
              return hi && hi->pixelType == BioImage::kPixelFloat;
          }),
          QStringLiteral("the window still shows the computed frames"));
    quit();
}

} // namespace qvj_journeysRatioExportExchangedChannels
