// Two native files of a camera that stamps its frames in ticks of 0.1 ms, each a packet of three
// frames stamped 0, 43 and 81 ticks with a time offset of 250 ms, the second recorded 10 s after
// the first, opened from File › Open with "open as a stack": every frame of the stack keeps its
// own packet's time (the offset counted once, no tick lost), the second packet's frames 10 s
// after the first's.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/formats/SeqImageOfflineCombinedSegments.h"
#include "sequence/core/SeqImageOffline.h"

#include <QUrl>

#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

using namespace journey;

namespace qvj_journeysStackFrameTimes {

namespace stackTimesJourney {

constexpr int kSide = 8;
constexpr int kFrames = 3;
constexpr double kOffsetMs = 250;
constexpr uint32_t kTenthMsCamera = 19;
constexpr uint32_t kStamps[kFrames] = {0, 43, 81};

QString writePacket(const QString& name, int base, uint32_t recorded)
{
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        SeqImageOffline im(1);
        if (const statusT s = im.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kSide, kSide, 1, kFrames, 1,
                                               nullptr, nullptr, 0))
            return s;
        for (int f = 0; f < kFrames; ++f) {
            auto* v = static_cast<uint16_t*>(im.rawDataPtr(f, 0, 0));
            for (int i = 0; i < kSide * kSide; ++i)
                v[i] = uint16_t(base + f);
            im.timeStamps.push_back(kStamps[f]);
        }
        im.stored.cameraType = kTenthMsCamera;
        im.timeOffsetMs = kOffsetMs;
        im.recordTimeSec = recorded;
        im.setDataID(name.left(4).toLatin1().constData(), false);
        return appendNativeImagePacket(&im, file);
    });
    check(st == 0, QStringLiteral("%1 written (%2)").arg(name).arg(st));
    return path;
}

SeqImageOfflineCombinedSegments* stack()
{
    return dynamic_cast<SeqImageOfflineCombinedSegments*>(journeySteps::lastImage());
}

JOURNEY(a_stack_of_two_files_keeps_each_frames_time)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString first = writePacket(QStringLiteral("early.dts"), 100, 1700000000u);
    const QString second = writePacket(QStringLiteral("later.dts"), 200, 1700000010u);
    waitWindow(QStringLiteral("Log"));
    journeySteps::openAsAStack({second, first});
    waitFor(QStringLiteral("the stack open"), [] {
        SeqImageOfflineCombinedSegments* s = stack();
        return s && s->dataLoaded && s->windowOpen && programIdle();
    });
    step(QStringLiteral("the stack's frame times against the packets' own"));
    const std::vector<double> expected = {250, 254.3, 258.1, 10250, 10254.3, 10258.1};
    const auto [pixels, times] = onMain([] {
        std::vector<int> px;
        std::vector<double> t;
        SeqImageOfflineCombinedSegments* s = stack();
        for (int64_t f = 0; f < s->frameCount; ++f) {
            const auto* v = static_cast<const uint16_t*>(s->rawDataPtr(f, 0, 0));
            px.push_back(v ? int(v[0]) : -1);
            t.push_back(s->frameTimeSec(f));
        }
        return std::pair(px, t);
    });
    check(pixels == std::vector<int>({100, 101, 102, 200, 201, 202}),
          QStringLiteral("the stack holds the early file's frames, then the later one's"));
    bool same = times.size() == expected.size();
    QString shown;
    for (size_t i = 0; i < times.size(); ++i) {
        same = same && std::abs(times[i] - expected[i]) < 1e-3;
        shown += QStringLiteral(" %1").arg(times[i]);
    }
    check(same, QStringLiteral("frame times 250 254.3 258.1 10250 10254.3 10258.1 ms (shown:%1)").arg(shown));
    quit();
}

} // namespace stackTimesJourney

} // namespace qvj_journeysStackFrameTimes
