// A native image file of camera frames saved compressed (each plane one coded block, long enough
// for the decoder's several readers) opens from File › Open with every pixel as it was made.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QFileInfo>
#include <QUrl>

#include <cstdint>

using namespace journey;

namespace qvj_journeysCodedNativeImageOpens {

namespace {

constexpr int kSide = 512;
constexpr int kFrames = 3;
constexpr int kSlices = 2;

// The pixel at (x, y) of plane `plane` (frame * kSlices + z): a 12-bit gradient that drifts from
// plane to plane, with 5 bits of noise from the pixel's own place, as a camera's frames look.
uint16_t cameraPixel(int64_t plane, int x, int y)
{
    uint32_t h = uint32_t(plane * 1000003 + int64_t(y) * kSide + x) * 2654435761u;
    h ^= h >> 15;
    return uint16_t((200 + x + y + plane % 64 + (h >> 27)) & 0x0fff);
}

// Writes the frames to `name` in the journey's folder, compressed; its path.
QString writeCodedCameraFrames(const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline seq(1);
        auto fill = [](SeqImageOnDisk* im) -> statusT {
            auto* v = reinterpret_cast<uint16_t*>(im->data.data());
            for (int64_t plane = 0; plane < int64_t(kFrames) * kSlices; ++plane)
                for (int y = 0; y < kSide; ++y)
                    for (int x = 0; x < kSide; ++x)
                        v[(plane * kSide + y) * kSide + x] = cameraPixel(plane, x, y);
            return 0;
        };
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kSide, kSide, 1, kFrames, kSlices,
                                                fill, nullptr, 0))
            return s;
        seq.timeStamps = {0, 33, 66};
        seq.setDataID("coded", false);  // (data IDs hold 10 characters)
        const bool compressed = BioImage::compressOnSaveSetting;
        BioImage::compressOnSaveSetting = true;
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        const statusT s = appendNativeImagePacket(&seq, file);
        BioImage::compressOnSaveSetting = compressed;
        return s;
    });
    check(st == 0, QStringLiteral("%1 written (%2)").arg(name).arg(st));
    return path;
}

} // namespace

JOURNEY(coded_native_camera_frames_open_with_every_pixel_as_made)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString path = writeCodedCameraFrames(QStringLiteral("coded camera.dts"));
    // Coded: the file holds far fewer bytes than its pixels.
    check(QFileInfo(path).size() < int64_t(kFrames) * kSlices * kSide * kSide * 2 * 3 / 4,
          QStringLiteral("the frames were saved compressed (%1 bytes)").arg(QFileInfo(path).size()));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the coded image open and loaded"), [] {
        SeqImageOnDisk* image = journeySteps::lastImage();
        return image && image->dataIDString() == QStringLiteral("coded") && image->frameCount == kFrames &&
               image->zCount == kSlices && image->frameArrival.ready.load() >= kFrames && image->windowOpen &&
               programIdle();
    });
    step(QStringLiteral("every pixel against the frames as made"));
    const int64_t differing = onMain([] {
        SeqImageOnDisk* image = journeySteps::lastImage();
        int64_t d = 0;
        for (int f = 0; f < kFrames; ++f)
            for (int z = 0; z < kSlices; ++z) {
                const auto* v = static_cast<const uint16_t*>(image->rawDataPtr(f, 0, z));
                if (!v)
                    return int64_t(-1);
                const int64_t plane = int64_t(f) * kSlices + z;
                for (int y = 0; y < kSide; ++y)
                    for (int x = 0; x < kSide; ++x)
                        d += v[y * kSide + x] != cameraPixel(plane, x, y) ? 1 : 0;
            }
        return d;
    });
    check(differing == 0, QStringLiteral("%1 pixels differ from the frames as made").arg(differing));
    quit();
}

} // namespace qvj_journeysCodedNativeImageOpens
