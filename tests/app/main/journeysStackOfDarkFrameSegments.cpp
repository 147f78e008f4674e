// Two packets of one native file, each a dark frame followed by three data frames, opened from
// File › Open with "open as a stack": the stack holds the six data frames in recording order,
// and every one of them is a data frame (the first is not taken for a dark frame).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/formats/SeqImageOfflineCombinedSegments.h"
#include "sequence/core/SeqImageOffline.h"

#include <QUrl>

#include <cstdint>
#include <vector>

using namespace journey;

namespace qvj_journeysStackOfDarkFrameSegments {

namespace darkStackJourney {

constexpr int kSide = 8;
constexpr int kFrames = 4;   // a dark frame, then three data frames

// Pixel 0 of stored frame f of the packet with `base`.
int pixel0Of(int base, int f) { return base + 10 * f; }

QString writeSegments()
{
    const QString path = folder() + QStringLiteral("/segments.dts");
    const statusT st = onMain([&] {
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        for (const auto& [base, recorded, id] :
             {std::tuple<int, uint32_t, const char*>{1000, 1700000000u, "seg1"}, {2000, 1700000010u, "seg2"}}) {
            SeqImageOffline im(1);
            if (const statusT s = im.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kSide, kSide, 1, kFrames, 1,
                                                   nullptr, nullptr, 0))
                return s;
            for (int f = 0; f < kFrames; ++f) {
                auto* v = static_cast<uint16_t*>(im.rawDataPtr(f, 0, 0));
                for (int i = 0; i < kSide * kSide; ++i)
                    v[i] = uint16_t(pixel0Of(base, f));
                im.timeStamps.push_back(uint32_t(100 * f));
            }
            im.stored.frameLayoutFlags = 0x1;   // frame 0 is the dark frame
            im.recordTimeSec = recorded;
            im.setDataID(id, false);
            if (const statusT s = appendNativeImagePacket(&im, file))
                return s;
        }
        return statusT(0);
    });
    check(st == 0, QStringLiteral("the segments written (%1)").arg(st));
    return path;
}

SeqImageOfflineCombinedSegments* stack()
{
    return dynamic_cast<SeqImageOfflineCombinedSegments*>(journeySteps::lastImage());
}

JOURNEY(segments_with_dark_frames_open_as_a_stack_of_data_frames)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString path = writeSegments();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openAsAStack({path});
    waitFor(QStringLiteral("the stack open"), [] {
        SeqImageOfflineCombinedSegments* s = stack();
        return s && s->dataLoaded && s->windowOpen && programIdle();
    });
    step(QStringLiteral("the stack's frames against the packets' data frames"));
    const std::vector<int> expected = {pixel0Of(1000, 1), pixel0Of(1000, 2), pixel0Of(1000, 3),
                                       pixel0Of(2000, 1), pixel0Of(2000, 2), pixel0Of(2000, 3)};
    const std::vector<int> shown = onMain([] {
        std::vector<int> out;
        SeqImageOfflineCombinedSegments* s = stack();
        for (int64_t f = 0; f < s->frameCount; ++f) {
            const auto* v = static_cast<const uint16_t*>(s->rawDataPtr(f, 0, 0));
            out.push_back(v ? int(v[0]) : -1);
        }
        return out;
    });
    check(shown == expected, QStringLiteral("the stack holds the six data frames in order"));
    const auto [leading, firstData, lastData] = onMain([] {
        SeqImageOfflineCombinedSegments* s = stack();
        int64_t lo = -1, hi = -1;
        s->ratio.dataFrameWindow(&lo, &hi);
        return std::tuple<int64_t, int64_t, int64_t>(s->leadingExtraFrames(), lo, hi);
    });
    check(leading == 0 && firstData == 0 && lastData == 5,
          QStringLiteral("every frame of the stack is a data frame (leading frames %1, data frames %2 to %3)")
              .arg(leading)
              .arg(firstData)
              .arg(lastData));
    quit();
}

} // namespace darkStackJourney

} // namespace qvj_journeysStackOfDarkFrameSegments
