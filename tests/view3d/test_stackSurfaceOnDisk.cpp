// The surface analysis over an image read from disk on demand: a FluoView file in on-disk mode
// keeps one slot for the frame read last, so a read of another frame replaces the planes handed
// out before. The channels' passes run in parallel; their planes must be read on the calling
// thread, one after the other, and reach each channel's volume unchanged.
#include "image/formats/BioImageTiff.h"
#include "ephys/data/PacketLocation.h"
#include "view3d/StackSurfaceAnalysis.h"
#include "view3d/StackSurfaceImages.h"
#include "tests/image/formats/fluoviewTestFiles.h"
#include "core/timerT.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace view3d;
using namespace tifftest;

namespace {

// Records the thread of every plane read; each read takes a moment, as a disk read does, so that
// workers running the channels side by side would overlap their reads.
class SlowFluoview : public OlympusFluoviewTiff {
public:
    void* rawDataPtr(int64_t frame, int64_t channel, int64_t z) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            readers.insert(std::this_thread::get_id());
        }
        sleepMsec(2);
        return OlympusFluoviewTiff::rawDataPtr(frame, channel, z);
    }
    std::mutex lock;
    std::set<std::thread::id> readers;
};

struct ShownImages {
    std::vector<std::unique_ptr<SeqImageOnDisk>> images;
    ShownImages()
    {
        stackSurfaceImageShower() = [this](std::unique_ptr<SeqImageOnDisk> im, const QString&, const rectT<double>&) {
            images.push_back(std::move(im));
        };
    }
    ~ShownImages() { stackSurfaceImageShower() = nullptr; }
};

} // namespace

TEST(StackSurfaceOnDisk, ChannelsOfALazilyReadFileGetTheirOwnPlanes)
{
    constexpr int64_t C = 4, T = 6;
    OnDiskOption option(true);
    QTemporaryDir dir;
    const QString path = writeFile(dir.path(), QStringLiteral("fv.tif"),
                                   fluoviewFile(false, int(C * T), {{'C', uint32_t(C), 0}, {'T', uint32_t(T), 0.5}}, ""));
    SlowFluoview img;
    PacketLocation r;
    r.file = fileT(QUrl::fromLocalFile(path));
    ASSERT_EQ(img.open(&r, nullptr, false, 1), 0);
    ASSERT_TRUE(img.onDisk);
    ASSERT_EQ(img.chanN, C);
    ASSERT_EQ(img.frameCount, T);

    ShownImages shown;
    StackSurfaceSettings settings;
    settings.showRaw = true;
    StackSurfaceViewState view;
    view.thresholds.assign(size_t(C), 1e9);
    std::vector<StackSurfaceChannelResult> out = analyzeStackSurfaces(&img, settings, view);
    ASSERT_EQ(out.size(), size_t(C));

    // Every plane was read on this thread.
    EXPECT_EQ(img.readers, std::set<std::thread::id>{std::this_thread::get_id()});

    // Each channel's raw volume holds the file's planes of that channel: frame t of channel c is
    // IFD T c + t, pixel i holding 10 (T c + t) + i.
    ASSERT_EQ(shown.images.size(), size_t(C));
    std::set<int64_t> channelsSeen;
    for (const auto& im : shown.images) {
        ASSERT_EQ(im->frameCount, T);
        const auto* first = static_cast<const float*>(im->rawDataPtr(0, 0, 0));
        ASSERT_NE(first, nullptr);
        const int64_t c = int64_t(first[0]) / (10 * T);
        channelsSeen.insert(c);
        for (int64_t t = 0; t < T; ++t) {
            const auto* v = static_cast<const float*>(im->rawDataPtr(t, 0, 0));
            ASSERT_NE(v, nullptr);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(v[i], float(10 * (T * c + t) + i)) << "channel " << c << " frame " << t << " pixel " << i;
        }
    }
    EXPECT_EQ(channelsSeen.size(), size_t(C));
}
