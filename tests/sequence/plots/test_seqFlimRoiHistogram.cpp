// The lifetime histogram of a selected ROI: the photons of the ROI's pixels only, over the frames
// the display averages from the current one on.
#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "sequence/plots/SeqFlimRoiHistogram.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/core/displayModes.h"
#include "tests/analysis/flimTestData.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A 4 x 2 image of 3 frames; pixel i of frame f holds one photon at time channel
// 1000 + 100 f + i.
struct RoiLifetimeImage {
    SeqImageOffline img{1};
    RoiLifetimeImage()
    {
        EXPECT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 4, 2, 1, 3, 1, nullptr, nullptr, 0), 0);
        std::vector<int> all;
        std::vector<uint32_t> first;
        for (int f = 0; f < 3; ++f)
            for (int i = 0; i < 8; ++i) {
                first.push_back(uint32_t(all.size()));
                all.push_back(1000 + 100 * f + i);
                static_cast<uint16_t*>(img.rawDataPtr(f, 0, 0))[i] = 1;
            }
        auto flim = std::make_shared<FlimImage>();
        flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
        img.flim = flim;
    }
};

// A 4 x 2 image of 2 channels and 1 frame; pixel i of channel c holds one photon at time
// channel 1000 + 500 c + i, so each channel's histogram is its own.
struct TwoChannelLifetimeImage {
    SeqImageOffline img{1};
    TwoChannelLifetimeImage()
    {
        EXPECT_EQ(img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 4, 2, 2, 1, 1, nullptr, nullptr, 0), 0);
        const auto* base = static_cast<const uint16_t*>(img.rawDataPtr(0, 0, 0));
        // The photon tables run over every stored value in storage order.
        std::vector<int> all;
        std::vector<uint32_t> first(16, 0);
        for (int c = 0; c < 2; ++c) {
            auto* plane = static_cast<uint16_t*>(img.rawDataPtr(0, c, 0));
            EXPECT_TRUE(plane && plane >= base && plane - base + 8 <= 16) << c;
            if (!plane || plane < base || plane - base + 8 > 16)
                return;
            for (int i = 0; i < 8; ++i) {
                plane[i] = 1;
                first[size_t(plane - base + i)] = uint32_t(all.size());
                all.push_back(1000 + 500 * c + i);
            }
        }
        auto flim = std::make_shared<FlimImage>();
        flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
        img.flim = flim;
    }
};

std::vector<int> countedChannels(const FlimHist& h)
{
    std::vector<int> out;
    for (size_t c = 0; c < h.bins.size(); ++c)
        for (uint32_t k = 0; k < h.bins[c]; ++k)
            out.push_back(int(c));
    return out;
}

} // namespace

TEST(SeqFlimRoiHistogram, TheRoisPixelsOverTheAveragedFrames)
{
    RoiLifetimeImage li;
    // The right half of the image: pixels 2, 3, 6 and 7.
    li.img.roiList.add(Roi(rectT<double>(2, 0, 2, 2)));
    struct Case {
        int64_t frame, averaged;
        std::vector<int> channels;
    };
    const Case cases[] = {
        {0, 1, {1002, 1003, 1006, 1007}},
        {1, 1, {1102, 1103, 1106, 1107}},
        {1, 2, {1102, 1103, 1106, 1107, 1202, 1203, 1206, 1207}},
        {2, 3, {1202, 1203, 1206, 1207}},   // the averaging stops at the last frame
    };
    for (const Case& c : cases) {
        li.img.currentFrame = c.frame;
        li.img.stored.averageDispN = int(c.averaged);
        FlimHist h;
        h.bins[5] = 99;   // emptied first
        ASSERT_EQ(seqFlimRoiHistogram(li.img, 0, h), 0) << c.frame;
        EXPECT_EQ(countedChannels(h), c.channels) << c.frame << " " << c.averaged;
    }
}

TEST(SeqFlimRoiHistogram, TheChannelShownNotTheFirst)
{
    TwoChannelLifetimeImage li;
    // Pixels 1 and 5.
    li.img.roiList.add(Roi(rectT<double>(1, 0, 1, 2)));
    struct Case {
        int mode, lutChannel;
        std::vector<int> channels;
    };
    const Case cases[] = {
        {dispModes::kF1, 1, {1001, 1005}},
        {dispModes::kF2, 0, {1501, 1505}},
        {dispModes::kRaw, 0, {1001, 1005}},   // side by side: the side panel's channel
        {dispModes::kRaw, 1, {1501, 1505}},
    };
    for (const Case& c : cases) {
        li.img.dispMode = c.mode;
        li.img.lutChannel = c.lutChannel;
        FlimHist h;
        ASSERT_EQ(seqFlimRoiHistogram(li.img, 0, h), 0) << c.mode;
        EXPECT_EQ(countedChannels(h), c.channels) << c.mode << " " << c.lutChannel;
    }
}

// Without a ROI the lifetime box pools the whole frame: the channel shown, like the ROI form.
TEST(SeqFlimRoiHistogram, TheWholeFrameOfTheChannelShownWithoutARoi)
{
    TwoChannelLifetimeImage li;
    auto* flim = dynamic_cast<FlimImage*>(li.img.flim.get());
    ASSERT_NE(flim, nullptr);
    std::vector<int> first, second;
    for (int i = 0; i < 8; ++i) {
        first.push_back(1000 + i);
        second.push_back(1500 + i);
    }
    struct Case {
        int mode, lutChannel;
        const std::vector<int>& channels;
    };
    const Case cases[] = {
        {dispModes::kF1, 1, first},
        {dispModes::kF2, 0, second},
        {dispModes::kRaw, 0, first},
        {dispModes::kRaw, 1, second},
    };
    for (const Case& c : cases) {
        li.img.dispMode = c.mode;
        li.img.lutChannel = c.lutChannel;
        FlimHist h;
        ASSERT_EQ(flim->frameHistogram(li.img, h), 0) << c.mode;
        EXPECT_EQ(countedChannels(h), c.channels) << c.mode << " " << c.lutChannel;
    }
}

TEST(SeqFlimRoiHistogram, RefusedWithoutLifetimeDataOrAnUnknownRoi)
{
    RoiLifetimeImage li;
    li.img.roiList.add(Roi(rectT<double>(0, 0, 1, 1)));
    FlimHist h;
    EXPECT_EQ(seqFlimRoiHistogram(li.img, 1, h), 256);
    EXPECT_EQ(seqFlimRoiHistogram(li.img, -1, h), 256);
    li.img.flim.reset();
    EXPECT_EQ(seqFlimRoiHistogram(li.img, 0, h), 256);
    EXPECT_EQ(h.photonCount(), 0u);
}
