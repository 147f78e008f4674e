// Lifetime gating of photon-counting images through corrected frame access: the counts shown are
// the photons inside the lifetime range, built once per range from the FlimImage's photon data.
#include "analysis/FlimImage.h"
#include "tests/analysis/flimTestData.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/pref.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A sparse image of 3 pixels per frame and 2 frames whose counts are the photons listed per
// pixel (frame after frame); all photons in one block.
struct FlimFixture {
    std::unique_ptr<SeqImageOffline> img = std::make_unique<SeqImageOffline>();
    std::shared_ptr<FlimImage> flim = std::make_shared<FlimImage>();
    std::vector<std::vector<int>> photons = {{100, 100, 7}, {}, {4095, 100}, {0, 1, 2, 3}, {100}, {2000, 100, 100}};

    FlimFixture()
    {
        img->stored.sparsePixN = 3;
        img->setDtype(2, true);
        img->setChanN(1);
        img->setFrameCount(2);
        EXPECT_EQ(img->clearData(), 0);
        std::vector<int> all;
        std::vector<uint32_t> first;
        for (size_t i = 0; i < photons.size(); ++i) {
            first.push_back(uint32_t(all.size()));
            all.insert(all.end(), photons[i].begin(), photons[i].end());
            static_cast<uint16_t*>(img->rawDataPtr(int64_t(i / 3), 0, 0))[i % 3] = uint16_t(photons[i].size());
        }
        flim->setPhotons({flimPackSamples(all)}, {}, first, 1);
        img->flim = flim;
    }
    std::vector<int> shown(int64_t frame, BioImage::DeformCorrectT::ImgBufT* entry, const void** at = nullptr)
    {
        const auto* p = static_cast<const uint16_t*>(img->frameData(frame, 0, 0, 0, 0, false, entry));
        if (at)
            *at = p;
        return p ? std::vector<int>(p, p + 3) : std::vector<int>{};
    }
};

TEST(FlimGating, WholeRangeShowsTheStoredCounts)
{
    FlimFixture fx;
    BioImage::DeformCorrectT::ImgBufT entry;
    const void* at = nullptr;
    EXPECT_EQ(fx.shown(0, &entry, &at), (std::vector<int>{3, 0, 2}));
    EXPECT_EQ(at, fx.img->rawDataPtr(0, 0, 0));
}

TEST(FlimGating, NarrowedRangeCountsThePhotonsInsideAndIsBuiltOnce)
{
    FlimFixture fx;
    BioImage::DeformCorrectT::ImgBufT entry;
    fx.flim->setFitRange(100, 100); // inclusive: exactly channel 100
    EXPECT_TRUE(fx.flim->changed());
    EXPECT_EQ(fx.shown(0, &entry), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(fx.shown(1, &entry), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(fx.flim->changed());
    const void* first = nullptr;
    const void* again = nullptr;
    fx.shown(1, &entry, &first);
    fx.shown(1, &entry, &again);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, fx.img->rawDataPtr(1, 0, 0));

    fx.flim->setFitRange(0, 3); // the lowest channels: bounds 0 and 3 both count
    EXPECT_EQ(fx.shown(0, &entry), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(fx.shown(1, &entry), (std::vector<int>{4, 0, 0}));
    fx.flim->setFitRange(1000, 4094); // channel 4095 (stored 0) just outside
    EXPECT_EQ(fx.shown(0, &entry), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(fx.shown(1, &entry), (std::vector<int>{0, 0, 1}));
    fx.flim->setFitRange(4095, 4095);
    EXPECT_EQ(fx.shown(0, &entry), (std::vector<int>{0, 0, 1}));
}

// Without photon data, the counts are shown as stored; photons of a block the map names but the
// list lacks count 0, and a pixel whose photons run past its block counts those inside only.
TEST(FlimGating, MissingDataAndBlocksGiveStoredCountsOrZero)
{
    FlimFixture fx;
    BioImage::DeformCorrectT::ImgBufT entry;
    fx.flim->setPhotons({}, {}, {}, 1);
    fx.flim->setFitRange(100, 100);
    const void* at = nullptr;
    EXPECT_EQ(fx.shown(0, &entry, &at), (std::vector<int>{3, 0, 2}));
    EXPECT_EQ(at, fx.img->rawDataPtr(0, 0, 0));

    // Pixel 0 in block 1 (all channel 100), pixel 2 in a block 3 that does not exist, the rest
    // in block 2, whose first sample for pixel 5 lies past its end.
    fx.flim->setPhotons({flimPackSamples({100, 100, 100}), flimPackSamples({100})}, {1, 2, 3, 2, 2, 2}, {0, 0, 0, 0, 0, 40}, 1);
    fx.flim->setFitRange(100, 100);
    EXPECT_EQ(fx.shown(0, &entry), (std::vector<int>{3, 0, 0}));
    EXPECT_EQ(fx.shown(1, &entry), (std::vector<int>{1, 1, 0}));
}

TEST(FlimGating, FitRangeComesFromThePreferences)
{
    Pref("FlimFitRangeMin").setValue(12);
    Pref("FlimFitRangeMax").setValue(9000);
    FlimImage f;
    EXPECT_EQ(f.fitLow(), 12);
    EXPECT_EQ(f.fitHigh(), 4095);
    EXPECT_FALSE(f.changed());
    Pref("FlimFitRangeMin").setValue(QVariant());
    Pref("FlimFitRangeMax").setValue(QVariant());
}

// An end stored as 0 (as a missing one is written back) or below leaves the whole range: it
// once made the range the single bin 0 (or the start).
TEST(FlimGating, AnEndOfZeroOrBelowMeansTheLastBin)
{
    for (const int stored : {0, -7}) {
        Pref("FlimFitRangeMin").setValue(-20);
        Pref("FlimFitRangeMax").setValue(stored);
        FlimImage f;
        EXPECT_EQ(f.fitLow(), 0) << stored;
        EXPECT_EQ(f.fitHigh(), 4095) << stored;
    }
    Pref("FlimFitRangeMin").setValue(QVariant());
    Pref("FlimFitRangeMax").setValue(QVariant());
    FlimImage fresh;
    EXPECT_EQ(fresh.fitHigh(), 4095);
    EXPECT_EQ(Pref("FlimFitRangeMax").intValue(-1), 0) << "a missing end is written back as 0";
    EXPECT_EQ(Pref("FlimFitRangeMin").intValue(-1), 0);
    Pref("FlimFitRangeMin").setValue(QVariant());
    Pref("FlimFitRangeMax").setValue(QVariant());
}

// A start set above the end takes the end along; the end so moved is the one the preferences
// keep, so the image opened next starts with the range this one shows (it got the old end back,
// the range running from it up to the new start).
TEST(FlimGating, AStartAboveTheEndTakesTheStoredEndAlong)
{
    struct Case {
        int32_t end, start, shownLow, shownHigh;
    };
    for (const Case& c : {Case{2000, 3000, 3000, 3000}, Case{2000, 1500, 1500, 2000}, Case{10, 4095, 4095, 4095}}) {
        Pref("FlimFitRangeMin").setValue(QVariant());
        Pref("FlimFitRangeMax").setValue(QVariant());
        FlimImage shown;
        shown.setFitRangeMax(c.end);
        EXPECT_EQ(shown.setFitRangeMin(c.start), c.shownLow) << c.start;
        EXPECT_EQ(shown.fitHigh(), c.shownHigh) << c.start;
        EXPECT_EQ(Pref("FlimFitRangeMin").intValue(-1), c.shownLow) << c.start;
        EXPECT_EQ(Pref("FlimFitRangeMax").intValue(-1), c.shownHigh) << c.start;
        FlimImage next;
        EXPECT_EQ(next.fitLow(), c.shownLow) << c.start;
        EXPECT_EQ(next.fitHigh(), c.shownHigh) << c.start;
    }
    Pref("FlimFitRangeMin").setValue(QVariant());
    Pref("FlimFitRangeMax").setValue(QVariant());
}

} // namespace

// A point's histogram holds that point's photons of every frame: bin c counts the photons of
// time channel c (channel 0 is never counted); a point or image that is not there gives 256.
TEST(FlimPointHistogram, HoldsThePointsPhotonsOfEveryFrame)
{
    FlimFixture fx;
    for (int64_t point = 0; point < 3; ++point) {
        SCOPED_TRACE(point);
        std::vector<uint32_t> want(kFlimBins, 0u);
        for (int64_t frame = 0; frame < 2; ++frame)
            for (int c : fx.photons[size_t(frame * 3 + point)])
                if (c >= 1 && c <= 4095)
                    ++want[size_t(c)];
        FlimHist h;
        ASSERT_EQ(fx.flim->pointHistogram(*fx.img, point, h), 0);
        EXPECT_EQ(h.bins, want);
    }
    FlimHist h;
    EXPECT_EQ(fx.flim->pointHistogram(*fx.img, 3, h), 256);
    EXPECT_EQ(fx.flim->pointHistogram(*fx.img, -1, h), 256);
    EXPECT_EQ(h.photonCount(), 0u);
    FlimImage empty;
    EXPECT_EQ(empty.pointHistogram(*fx.img, 0, h), 256);
}
