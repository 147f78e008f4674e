// Point scans shown in colour displays chosen from the side panel's display-mode pop-up by keys.
// Two channels in Ratio-Intensity: each scanned point is drawn at its own place in the colour of
// its ratio at the brightness of its intensity, and every place that was not scanned stays black.
// The brightest point (the largest ratio and intensity of the scan) shows the top colour of the
// display's table at full brightness, the darkest (0 in both channels) is black, and the one in
// between shows a colour that is not black. Three channels in RGB: a point at the top of the
// 16-bit range in one channel and 0 in the others shows that channel's pure colour at its place.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/core/ColorLut.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QUrl>

#include <cstdint>
#include <vector>

using namespace journey;

namespace qvj_journeysSparseColourDisplays {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace sparseColourDisplaysJourney {

constexpr int kW = 16, kH = 8, kFrames = 3;
// The scanned points (x, y) and their values in channels 1 and 2.
constexpr int kPoints[3][2] = {{5, 1}, {2, 3}, {13, 6}};

// A scan of the three points, `values[c][k]` the value of point k in channel c, written by the
// program's own writer, the one writer of the format; its path.
QString writeScan(const QString& name, const std::vector<std::vector<int>>& values)
{
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline seq(1);
        const int channels = int(values.size());
        if (const statusT s0 = seq.setupNewImage(vec2<int>(1, 1), 2, kW, kH, channels, kFrames, 1, nullptr, nullptr, 0))
            return s0;
        seq.stored.sparsePixN = 3;
        seq.sparsePixels.clear();
        for (const auto& p : kPoints)
            seq.sparsePixels.insert(seq.sparsePixels.end(), {uint16_t(p[0]), uint16_t(p[1]), uint16_t(0)});
        if (const statusT s1 = seq.clearData())
            return s1;
        seq.setDataLoaded(true);
        for (int64_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < 3; ++k)
                    static_cast<uint16_t*>(seq.rawDataPtr(f, c, 0))[k] = uint16_t(values[size_t(c)][size_t(k)]);
        seq.setDataID("PTS2", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(st == 0, QStringLiteral("the point scan written (%1)").arg(st));
    return path;
}

SeqImageOnDisk* scanImage(int channels = 2)
{
    SeqImageOnDisk* im = journeySteps::lastImage();
    return im && im->isSparse() && im->chanN == channels && im->pixelsPerFrame() == 3 ? im : nullptr;
}

// The expanded picture of the scan of `channels` channels (main thread).
std::vector<uint32_t> drawnPixels(int channels)
{
    SeqImageOnDisk* im = scanImage(channels);
    return im ? std::vector<uint32_t>(im->dispRgb32.data(), im->dispRgb32.data() + im->dispRgb32.count())
              : std::vector<uint32_t>();
}

} // namespace sparseColourDisplaysJourney

JOURNEY(sparse_scan_in_ratio_intensity_draws_each_point_in_colour_at_its_place)
{
    using namespace sparseColourDisplaysJourney;
    start();
    const QString path = writeScan(QStringLiteral("points.dts"), {{65535, 0, 32768}, {1, 1, 1}});
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the point scan"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the point scan of two channels"), [] { return scanImage() != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = onMain([] { return scanImage()->windowTitle; });

    journeySteps::chooseDisplayModeByKeys(title, QStringLiteral("Ratio-Intensity"), 13);
    waitFor(QStringLiteral("the scan drawn in colour, four bytes a pixel"), [] {
        SeqImageOnDisk* im = scanImage();
        return im && !im->dispBufferStale && im->dispBuffer.count() == 4 * kW * kH && im->dispRgb32.count() == kW * kH &&
               programIdle();
    });

    step(QStringLiteral("each point drawn at its place, the rest black"));
    struct Drawn {
        std::vector<uint32_t> pixels;
        uint32_t top = 0;   // the table's top colour at full brightness
    };
    const Drawn d = onMain([] {
        Drawn out;
        SeqImageOnDisk* im = scanImage();
        out.pixels.assign(im->dispRgb32.data(), im->dispRgb32.data() + im->dispRgb32.count());
        if (ColorLutRef lut = ColorLut::lutOfIndex(im->curLutID, im)) {
            const ColorLut::Entry e = lut->rgbU16(255);
            out.top = 0xff000000u | uint32_t(e.x / 256) << 16 | uint32_t(e.y / 256) << 8 | uint32_t(e.z / 256);
        }
        return out;
    });
    check(d.top != 0, QStringLiteral("the display has its colour table"));
    const auto at = [&d](int x, int y) { return d.pixels[size_t(y * kW + x)]; };
    check(at(kPoints[0][0], kPoints[0][1]) == d.top,
          QStringLiteral("the brightest point shows the table's top colour %1: %2")
              .arg(d.top, 8, 16, QLatin1Char('0'))
              .arg(at(kPoints[0][0], kPoints[0][1]), 8, 16, QLatin1Char('0')));
    check(at(kPoints[2][0], kPoints[2][1]) != 0xff000000u, QStringLiteral("the middle point is not black"));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool lit = (x == kPoints[0][0] && y == kPoints[0][1]) || (x == kPoints[2][0] && y == kPoints[2][1]);
            if (!lit)
                check(at(x, y) == 0xff000000u, QStringLiteral("(%1, %2) is black: %3")
                                                   .arg(x)
                                                   .arg(y)
                                                   .arg(at(x, y), 8, 16, QLatin1Char('0')));
        }
    quit();
}

JOURNEY(sparse_scan_in_rgb_draws_each_point_in_its_channels_colour_at_its_place)
{
    using namespace sparseColourDisplaysJourney;
    start();
    // Point 0 is red only, point 1 green only, point 2 blue only.
    const QString path = writeScan(QStringLiteral("colours.dts"), {{65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}});
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("File › Open the point scan"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the point scan of three channels"), [] { return scanImage(3) != nullptr; });
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString title = onMain([] { return scanImage(3)->windowTitle; });

    journeySteps::chooseDisplayModeByKeys(title, QStringLiteral("RGB"), 8);
    waitFor(QStringLiteral("the scan drawn in colour, four bytes a pixel"), [] {
        SeqImageOnDisk* im = scanImage(3);
        return im && !im->dispBufferStale && im->dispBuffer.count() == 4 * kW * kH && im->dispRgb32.count() == kW * kH &&
               programIdle();
    });

    step(QStringLiteral("each point in its channel's colour at its place, the rest black"));
    const std::vector<uint32_t> d = onMain([] { return drawnPixels(3); });
    check(d.size() == size_t(kW * kH), QStringLiteral("the whole picture"));
    const uint32_t pure[3] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32_t want = 0xff000000u;
            for (int k = 0; k < 3; ++k)
                if (x == kPoints[k][0] && y == kPoints[k][1])
                    want = pure[k];
            const uint32_t got = d[size_t(y * kW + x)];
            check(got == want, QStringLiteral("(%1, %2) is %3: %4")
                                   .arg(x)
                                   .arg(y)
                                   .arg(want, 8, 16, QLatin1Char('0'))
                                   .arg(got, 8, 16, QLatin1Char('0')));
        }
    quit();
}

} // namespace qvj_journeysSparseColourDisplays
