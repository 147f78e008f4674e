// The mean of a channel inside a sphere in micrometres, against fields whose mean over any
// symmetric set of voxels is known.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/sphereMean.h"

#include <cmath>
#include <functional>

namespace {

// A float image of w x h pixels and `slices` z slices (one frame, one channel) whose voxel
// (i, j, k) holds f(i, j, k).
void sphereMeanImage(SeqImageOffline& img, int w, int h, int slices, const std::function<float(int, int, int)>& f,
                     vec2<int> binning = vec2<int>(1, 1))
{
    ASSERT_EQ(img.setupNewImage(binning, 6, w, h, 1, 1, slices, nullptr, nullptr, 0), 0);
    for (int k = 0; k < slices; ++k) {
        auto* p = static_cast<float*>(img.rawDataPtr(0, 0, k));
        ASSERT_NE(p, nullptr);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                p[j * w + i] = f(i, j, k);
    }
}

} // namespace

TEST(SphereMean, ALargeSphereIsThePlainMeanOfTheVoxelsInside)
{
    // A linear field: over a set of voxels symmetric about the centre voxel its mean is the
    // field at that voxel, 10 + 2·10 + 3·10 = 60.
    SeqImageOffline img(1);
    sphereMeanImage(img, 21, 21, 21, [](int i, int j, int k) { return float(i + 2 * j + 3 * k); });
    img.pixelSizeUm = 1;
    img.stored.zIntervalUm = 1;
    EXPECT_NEAR(sphereMeanIntensity(img, 0, 0, 10.5f, 10.5f, 10.5f, 5.0), 60.0, 1e-9);
    // Slices 2 µm apart: the centre voxel's z is 10 · 2 + 1 = 21 µm.
    img.stored.zIntervalUm = 2;
    EXPECT_NEAR(sphereMeanIntensity(img, 0, 0, 10.5f, 10.5f, 21.0f, 6.0), 60.0, 1e-9);
    // Pixels of 0.5 µm: the centre voxel's x and y are 10 · 0.5 + 0.25 µm.
    img.pixelSizeUm = 0.5f;
    img.stored.zIntervalUm = 1;
    EXPECT_NEAR(sphereMeanIntensity(img, 0, 0, 5.25f, 5.25f, 10.5f, 3.0), 60.0, 1e-9);
}

TEST(SphereMean, ASmallSphereGivesTheVoxelItLiesIn)
{
    // Each voxel its own value: a sphere within the centre voxel (the 27-point estimate finds
    // no cut voxel at radius 0.1, eight points of the centre voxel only at 0.3).
    SeqImageOffline img(1);
    sphereMeanImage(img, 5, 5, 5, [](int i, int j, int k) { return float(100 * k + 10 * j + i); });
    img.pixelSizeUm = 1;
    img.stored.zIntervalUm = 1;
    // Regression: the nearest voxel was remembered with distance 0 as "none yet", so a voxel at
    // exactly the centre was replaced by the next voxel visited.
    EXPECT_DOUBLE_EQ(sphereMeanIntensity(img, 0, 0, 2.5f, 1.5f, 3.5f, 0.1), 312.0);
    EXPECT_DOUBLE_EQ(sphereMeanIntensity(img, 0, 0, 2.5f, 1.5f, 3.5f, 0.3), 312.0);
    // Off the centre the nearest voxel still answers.
    EXPECT_DOUBLE_EQ(sphereMeanIntensity(img, 0, 0, 2.6f, 1.45f, 3.4f, 0.05), 312.0);
}

TEST(SphereMean, ASingleSliceUsesOneMicrometrePerSlice)
{
    SeqImageOffline img(1);
    sphereMeanImage(img, 21, 21, 1, [](int i, int j, int) { return float(i + j); });
    img.pixelSizeUm = 1;
    img.stored.zIntervalUm = 7;   // ignored with one slice
    EXPECT_NEAR(sphereMeanIntensity(img, 0, 0, 10.5f, 10.5f, 0.5f, 4.0), 20.0, 1e-9);
}

TEST(SphereMean, VoxelsOutsideTheImageNeverCountAndBadInputGivesZero)
{
    // A sphere over the corner sees only the voxels inside the image: all 7 there.
    SeqImageOffline img(1);
    sphereMeanImage(img, 4, 4, 4, [](int, int, int) { return 7.0f; });
    img.pixelSizeUm = 1;
    img.stored.zIntervalUm = 1;
    EXPECT_DOUBLE_EQ(sphereMeanIntensity(img, 0, 0, 0.0f, 0.0f, 0.0f, 3.0), 7.0);
    // Far outside: nothing visited.
    EXPECT_DOUBLE_EQ(sphereMeanIntensity(img, 0, 0, 500.0f, 500.0f, 500.0f, 1.0), 0.0);
    // A huge radius visits the image once, not an unbounded box.
    EXPECT_DOUBLE_EQ(sphereMeanIntensity(img, 0, 0, 2.0f, 2.0f, 2.0f, 1e300), 7.0);
    EXPECT_DOUBLE_EQ(sphereMeanIntensity(img, 0, 0, NAN, 2.0f, 2.0f, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(sphereMeanIntensity(img, 0, 0, 2.0f, 2.0f, 2.0f, -1.0), 0.0);
    EXPECT_DOUBLE_EQ(sphereMeanIntensity(img, 0, 3, 2.0f, 2.0f, 2.0f, 1.0), 0.0) << "no such channel";
}

// Regression: with binning the box was placed with the binned centre but the voxels' centres
// were spaced by the pixel size alone, so the sphere looked at voxels beside the point.
TEST(SphereMean, RegressionABinnedPixelCoversBinningPixelsOfThePixelSize)
{
    SeqImageOffline img(1);
    sphereMeanImage(img, 21, 21, 21, [](int i, int j, int k) { return float(i + 2 * j + 3 * k); }, vec2<int>(2, 2));
    img.pixelSizeUm = 0.5f;   // a stored pixel is 1 µm across
    img.stored.zIntervalUm = 1;
    EXPECT_NEAR(sphereMeanIntensity(img, 0, 0, 10.5f, 10.5f, 10.5f, 5.0), 60.0, 1e-9);
}

// The tracer's spines lie in voxel space: voxel (i, j, k) is centred on (i, j, k), whatever
// the image's scale.
TEST(SphereMean, APointInVoxelSpaceIsMeasuredInTheImagesOwnScale)
{
    struct Case {
        float pixelUm, zUm;
        vec2<int> binning;
    };
    const Case cases[] = {{1, 1, {1, 1}}, {0.5f, 2, {1, 1}}, {0.25f, 0.5f, {2, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixelUm << " um, " << c.zUm << " um, bin " << c.binning.x);
        SeqImageOffline linear(1);
        sphereMeanImage(linear, 21, 21, 21, [](int i, int j, int k) { return float(i + 2 * j + 3 * k); }, c.binning);
        linear.pixelSizeUm = c.pixelUm;
        linear.stored.zIntervalUm = c.zUm;
        // A sphere of several voxels about voxel (10, 10, 10) averages to its value.
        EXPECT_NEAR(sphereMeanIntensityAtVoxel(linear, 0, 0, 10, 10, 10, 3.0 * c.zUm), 60.0, 1e-9);

        SeqImageOffline each(1);
        sphereMeanImage(each, 5, 5, 5, [](int i, int j, int k) { return float(100 * k + 10 * j + i); }, c.binning);
        each.pixelSizeUm = c.pixelUm;
        each.stored.zIntervalUm = c.zUm;
        // A tiny sphere gives the voxel the point lies in.
        EXPECT_DOUBLE_EQ(sphereMeanIntensityAtVoxel(each, 0, 0, 3, 2, 1, 0.01), 123.0);
        EXPECT_DOUBLE_EQ(sphereMeanIntensityAtVoxel(each, 0, 0, 3.2, 1.9, 1.3, 0.01), 123.0);
    }
}
