// Corrected frame access: requests from the image's settings, the cache entries, and the steps of
// the corrected-frame pipeline on small planes with hand-computed results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "image/core/BioImage.h"
#include "image/filters/correctionKernels.h"
#include "image/core/frameCorrection.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/image/core/planeImage.h"
#include "tests/support/pythonPeer.h"

namespace {

using namespace planetest;

using DC = BioImage::DeformCorrectT;


} // namespace

TEST(FrameData, NoCorrectionServesStoredPlaneAtSubregionOffset)
{
    PlaneImage im(2, {box(10, 10), rectT<int>(0, 0, 20, 5), rectT<int>(0, 0, 4, 4)});
    EXPECT_EQ(im.subregionByteOffset(2), (100 + 100) * 2);
    EXPECT_EQ(im.subregionByteOffset(0), 0);
    const auto* base = static_cast<const unsigned char*>(im.rawDataPtr(0, 0, 0));
    EXPECT_EQ(im.frameData(0, 0, 0, 0, 0, false, nullptr), base);
    EXPECT_EQ(im.frameData(0, 0, 2, 0, 0, false, nullptr), base + 400);
    // Outside the image: null, the offset not added.
    EXPECT_EQ(im.frameData(1, 0, 0, 0, 0, false, nullptr), nullptr);
    EXPECT_EQ(im.frameData(0, 1, 0, 0, 0, false, nullptr), nullptr);
    EXPECT_EQ(im.frameData(0, 0, 3, 0, 0, false, nullptr), nullptr);
    EXPECT_EQ(im.frameData(0, 0, 0, 0, -1, false, nullptr), nullptr);
}

// Sub-region sizes from a damaged file used to add up past 64 bits and point anywhere.
TEST(FrameData, LayoutBeyondThePlaneGivesNoPointer)
{
    PlaneImage im(6, {box(4, 4)});
    im.regions = {rectT<int>(0, 0, 0x7fffffff, 0x7fffffff), rectT<int>(0, 0, 0x7fffffff, 0x7fffffff),
                  rectT<int>(0, 0, 0x7fffffff, -0x7fffffff), box(2, 2)};
    im.bytes.assign(64, 0);
    EXPECT_EQ(im.subregionByteOffset(3), INT64_MAX);
    EXPECT_EQ(im.frameData(0, 0, 3, 0, 0, false, nullptr), nullptr);
    EXPECT_EQ(im.zSliceByteSize(0), INT64_MAX);
    heapT<float> out;
    EXPECT_EQ(im.averageFrames(3, 0, 1, out, 0), 256);
}

TEST(FrameData, SparseImageOffsetIsSparseCountForEveryRegion)
{
    PlaneImage im(1, {box(3, 3), box(2, 2), box(4, 1)});
    im.stored.sparsePixN = 7;
    for (int k = 1; k < 3; ++k)
        EXPECT_EQ(im.subregionByteOffset(k), 7);
    im.pixelType = 6;
    EXPECT_EQ(im.subregionByteOffset(2), 28);
}

TEST(FrameData, NegativeZReadsCurrentSliceLimitedToLast)
{
    PlaneImage im(1, {box(2, 1)}, 1, 1, 3);
    im.curZ = 1;
    EXPECT_EQ(im.frameData(0, 0, 0, -1, 0, false, nullptr), im.rawDataPtr(0, 0, 1));
    im.curZ = 9;
    EXPECT_EQ(im.frameData(0, 0, 0, -1, 0, false, nullptr), im.rawDataPtr(0, 0, 2));
}

// A z slice of a leading extra frame holds one plane, that of the dark frame or of a regular
// frame every channel; a frame past the last holds one. A negative frame is the current one.
TEST(FrameData, ZSliceBytesFollowTheFrameLayout)
{
    struct Case {
        uint16_t layoutFlags;
        int64_t frame;
        int64_t planes;
    };
    // 3 channels of 4 x 5 16-bit pixels: 40 bytes a plane. Flags: 1 dark, 4 background, 8 and 16
    // extra frames; 2 (background from the last ROI) adds no frame.
    const Case cases[] = {{0, 0, 3},  {0, 5, 3},  {0, 6, 1},  {0, 40, 1}, {1, 0, 3},  {1, 1, 3},
                          {4, 0, 1},  {4, 1, 3},  {5, 0, 3},  {5, 1, 1},  {5, 2, 3},  {0x1D, 0, 3},
                          {0x1D, 3, 1}, {0x1D, 4, 3}, {0x1C, 2, 1}, {0x1C, 3, 3}, {2, 0, 3}};
    for (const Case& c : cases) {
        PlaneImage im(2, {box(4, 5)}, 6, 3, 2);
        im.stored.frameLayoutFlags = c.layoutFlags;
        EXPECT_EQ(im.zSliceByteSize(c.frame), c.planes * 40) << c.layoutFlags << " frame " << c.frame;
        im.currentFrame = c.frame;
        EXPECT_EQ(im.zSliceByteSize(-1), c.planes * 40) << c.layoutFlags << " current frame " << c.frame;
    }
}

TEST(FrameData, SlotListGrowsToTheSlotUsed)
{
    PlaneImage im(1, {box(2, 2)});
    im.frameData(0, 0, 0, 0, 5, false, nullptr);
    ASSERT_EQ(im.deformCorrect.buffers.count(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(im.deformCorrect.buffers.elementAt(i)->planes.count(), 0) << i;
}

TEST(SetupParam, ShiftSourceAndGapCorrection)
{
    struct Case {
        int64_t frames, channel;
        bool table;
        double ex, ey;
    };
    // Single frame: global (1, 1), channel 1 adds the gap (3, −2). Several frames without a
    // table: nothing, whatever the global values; with a table its entry (2.5, 0.5).
    const Case cases[] = {{1, 0, false, 1, 1}, {1, 1, false, 4, -1}, {3, 0, false, 0, 0}, {3, 1, false, 3, -2},
                          {3, 0, true, 2.5, 0.5}};
    for (const Case& c : cases) {
        PlaneImage im(1, {box(2, 2)}, c.frames);
        im.deformCorrect.dx = 1;
        im.deformCorrect.dy = 1;
        im.stored.gapCorrectX = 3;
        im.stored.gapCorrectY = -2;
        if (c.table) {
            im.deformCorrect.update();
            *im.deformCorrect.shifts.at(2, 0) = {2.5, 0.5, 0.25};
        }
        DC::Param r;
        DC::setupParam(r, &im, 2 % c.frames, 0, c.channel, 0);
        EXPECT_DOUBLE_EQ(r.dx, c.ex) << c.frames << " frames, channel " << c.channel;
        EXPECT_DOUBLE_EQ(r.dy, c.ey) << c.frames << " frames, channel " << c.channel;
    }
}

TEST(SameKey, NanNeverMatchesAndCoefficientListsCompareByValue)
{
    DC::Param a, b;
    EXPECT_TRUE(a.sameKey(b));
    a.dx = b.dx = std::nan("");
    EXPECT_FALSE(a.sameKey(b));
    a.dx = b.dx = 0;
    a.unmixMatrix.resize(0);
    b.unmixMatrix.resize(0);
    EXPECT_TRUE(a.sameKey(b));
    b.unmixMatrix.resize(3, true);
    EXPECT_FALSE(a.sameKey(b));
    a.unmixMatrix.resize(3, true);
    EXPECT_TRUE(a.sameKey(b));
    a.unmixMatrix.data()[1] = std::nan("");
    b.unmixMatrix.data()[1] = std::nan("");
    EXPECT_FALSE(a.sameKey(b));
}

TEST(NeedsCorrection, Rules)
{
    PlaneImage one(1, {box(2, 2)});
    DC::Param r;
    DC::setupParam(r, &one, 0, 0, 0, 0);
    EXPECT_FALSE(needsCorrection(r, 0));
    one.deformCorrect.angle = 0.5;
    EXPECT_TRUE(needsCorrection(r, 0));

    PlaneImage seq(1, {box(2, 2)}, 3);
    DC::setupParam(r, &seq, 0, 0, 0, 0);
    EXPECT_FALSE(needsCorrection(r, 0));
    seq.deformCorrect.update();   // zeros, but the table exists
    EXPECT_TRUE(needsCorrection(r, 0));

    PlaneImage stack(1, {box(2, 2)}, 1, 1, 4);
    stack.correction.zBatchN = 3;
    DC::setupParam(r, &stack, 0, 3, 0, 0);
    EXPECT_FALSE(needsCorrection(r, 3));   // one plane left at the last slice
    EXPECT_TRUE(needsCorrection(r, 2));
}

// The gap between the two channels moves the second one on its own: on an image without any
// drift correction (one frame, or frames without a shift table) and with nothing else switched on.
TEST(FrameData, GapCorrectionAloneMovesTheSecondChannel)
{
    for (int64_t frames : {1, 3}) {
        PlaneImage im(1, {box(4, 1)}, frames, 2);
        for (int64_t f = 0; f < frames; ++f) {
            im.fill<uint8_t>(f, 0, 0, {1, 2, 3, 4});
            im.fill<uint8_t>(f, 1, 0, {10, 20, 30, 40});
        }
        im.stored.gapCorrectX = 1;
        const int64_t f = frames - 1;
        DC::Param r;
        DC::setupParam(r, &im, f, 0, 1, 0);
        EXPECT_TRUE(needsCorrection(r, 0)) << frames << " frames";
        DC::setupParam(r, &im, f, 0, 0, 0);
        EXPECT_FALSE(needsCorrection(r, 0)) << frames << " frames: the first channel stays";
        EXPECT_EQ(im.frameData(f, 0, 0, 0, 0, false, nullptr), im.rawDataPtr(f, 0, 0)) << frames;
        const void* moved = im.frameData(f, 1, 0, 0, 1, false, nullptr);
        ASSERT_NE(moved, nullptr) << frames;
        // Each pixel shows its right neighbour; the last column has none.
        EXPECT_EQ(read<uint8_t>(moved, 4), (std::vector<uint8_t>{20, 30, 40, 0})) << frames << " frames";
    }
}

TEST(Pipeline, DepthAttenuationAndBleach)
{
    // u8, depth length 20, offset 100, z = 10: (150 − 100)·e^0.5 + 100 = 182.4 → 182; 250 → 255.
    PlaneImage stack(1, {box(2, 1)}, 1, 1, 11);
    stack.correction.depthLength[0] = 20;
    stack.correction.depthOffset[0] = 100;
    stack.fill<uint8_t>(0, 0, 10, {150, 250});
    stack.fill<uint8_t>(0, 0, 0, {150, 250});
    EXPECT_EQ(read<uint8_t>(stack.frameData(0, 0, 0, 10, 0, false, nullptr), 2), (std::vector<uint8_t>{182, 255}));
    EXPECT_EQ(read<uint8_t>(stack.frameData(0, 0, 0, 0, 0, false, nullptr), 2), (std::vector<uint8_t>{150, 250}));

    // u16, tau 100, offset 0, frame 50: 1000·e^0.5 = 1648.7 → 1648.
    PlaneImage seq(2, {box(1, 1)}, 60);
    seq.correction.bleachTau = 100;
    seq.fill<uint16_t>(50, 0, 0, {1000});
    EXPECT_EQ(read<uint16_t>(seq.frameData(50, 0, 0, 0, 0, false, nullptr), 1)[0], 1648);

    // A float image is limited to 10.0.
    PlaneImage fl(6, {box(2, 1)}, 60);
    fl.correction.bleachTau = 10;
    fl.fill<float>(50, 0, 0, {9.0f, -1.0f});
    EXPECT_EQ(read<float>(fl.frameData(50, 0, 0, 0, 0, false, nullptr), 2), (std::vector<float>{10.0f, 0.0f}));
}

TEST(Pipeline, ZAverageOfTheSlicesLeft)
{
    PlaneImage stack(3, {box(2, 1)}, 1, 1, 5);
    stack.correction.zBatchN = 3;
    for (int z = 0; z < 5; ++z)
        stack.fill<int16_t>(0, 0, z, {int16_t(-z), int16_t(10 * z)});
    // z = 3: k = 2, the mean of slices 3 and 4 (−3.5 truncates to −3).
    EXPECT_EQ(read<int16_t>(stack.frameData(0, 0, 0, 3, 0, false, nullptr), 2), (std::vector<int16_t>{-3, 35}));
    stack.correction.zBatchMax = true;
    EXPECT_EQ(read<int16_t>(stack.frameData(0, 0, 0, 1, 0, false, nullptr), 2), (std::vector<int16_t>{-1, 30}));
}

TEST(Pipeline, MirrorEachSubregionInPlace)
{
    PlaneImage im(2, {box(4, 1), box(2, 2)});
    im.stored.mirrorImage = true;
    im.fill<uint16_t>(0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(read<uint16_t>(im.frameData(0, 0, 0, 0, 0, false, nullptr), 8),
              (std::vector<uint16_t>{4, 3, 2, 1, 6, 5, 8, 7}));
}

TEST(Pipeline, GlobalShiftMovesWholePixelsAndRotationSamples)
{
    PlaneImage im(1, {box(4, 3)});
    im.fill<uint8_t>(0, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    im.deformCorrect.dx = 1;
    // Output (x, y) holds input (x + 1, y): the last column is uncovered.
    EXPECT_EQ(read<uint8_t>(im.frameData(0, 0, 0, 0, 0, false, nullptr), 12),
              (std::vector<uint8_t>{2, 3, 4, 0, 6, 7, 8, 0, 10, 11, 12, 0}));
    // A half turn about the origin samples outside the plane everywhere but at (0, 0).
    im.deformCorrect.dx = 0;
    im.deformCorrect.angle = M_PI;
    const auto out = read<uint8_t>(im.frameData(0, 0, 0, 0, 0, false, nullptr), 12);
    for (int i = 1; i < 12; ++i)
        EXPECT_EQ(out[size_t(i)], 0) << i;
}

TEST(Pipeline, CacheHitAndSkipFilter)
{
    PlaneImage im(1, {box(3, 3)});
    im.fill<uint8_t>(0, 0, 0, {0, 0, 0, 0, 90, 0, 0, 0, 0});
    im.correction.filterMode = 2;   // box mean
    const void* a = im.frameData(0, 0, 0, 0, 0, false, nullptr);
    ASSERT_NE(a, im.rawDataPtr(0, 0, 0));
    EXPECT_EQ(read<uint8_t>(a, 9)[4], 10);
    // The stored data change but the request does not: the cached plane answers.
    im.plane<uint8_t>(0, 0, 0)[4] = 180;
    EXPECT_EQ(im.frameData(0, 0, 0, 0, 0, false, nullptr), a);
    EXPECT_EQ(read<uint8_t>(a, 9)[4], 10);
    // Unfiltered requests do not reuse the filtered plane.
    EXPECT_EQ(im.frameData(0, 0, 0, 0, 0, true, nullptr), im.rawDataPtr(0, 0, 0));
    // Stale entries recompute.
    im.deformCorrect.markStale();
    EXPECT_EQ(read<uint8_t>(im.frameData(0, 0, 0, 0, 0, false, nullptr), 9)[4], 20);
}

// A mode the filter does not know used to leave the working plane unwritten and serve it.
TEST(Pipeline, FilterModeOutsideKnownModesCopiesSource)
{
    for (int64_t mode : {8, -3, 1000}) {
        PlaneImage im(2, {box(3, 2)});
        im.fill<uint16_t>(0, 0, 0, {1, 2, 3, 4, 5, 6});
        im.correction.filterMode = mode;
        im.stored.mirrorImage = true;
        EXPECT_EQ(read<uint16_t>(im.frameData(0, 0, 0, 0, 0, false, nullptr), 6),
                  (std::vector<uint16_t>{3, 2, 1, 6, 5, 4}))
            << mode;
    }
}

// A failed scratch copy used to leave the entry's key over a partial plane, served as a hit on
// the next call.
TEST(Pipeline, FailedScratchCopyLeavesEntryStale)
{
    PlaneImage im(1, {box(3, 1)});
    im.fill<uint8_t>(0, 0, 0, {1, 2, 3});
    im.stored.mirrorImage = true;
    im.deformCorrect.dx = 1;   // mirror, then shift: the shift needs a copy of the mirrored plane
    bool refuse = true;
    DC::scratchRefused() = [&] { return refuse; };
    const void* first = im.frameData(0, 0, 0, 0, 0, false, nullptr);
    EXPECT_EQ(first, im.rawDataPtr(0, 0, 0));   // uncorrected, as stored
    EXPECT_EQ(im.deformCorrect.buffers.elementAt(0)->stale, 1);
    refuse = false;
    EXPECT_EQ(read<uint8_t>(im.frameData(0, 0, 0, 0, 0, false, nullptr), 3), (std::vector<uint8_t>{2, 1, 0}));
    DC::scratchRefused() = nullptr;
}

// A plane that cannot be allocated is not a plane: the stored one is served.
TEST(Pipeline, WorkingPlaneThatCannotBeAllocatedServesStoredPlane)
{
    PlaneImage im(1, {box(2, 1)});
    im.stored.mirrorImage = true;
    // The layout claims more pixels than any allocation can hold.
    im.regions = {rectT<int>(0, 0, 0x7fffffff, 0x7fffffff), rectT<int>(0, 0, 0x7fffffff, 0x7fffffff)};
    im.bytes.assign(16, 0);
    auto* p = im.rawDataPtr(0, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(im.frameData(0, 0, 0, 0, 0, false, nullptr), p);
}

TEST(Pipeline, CrosstalkTwoChannelsFillsEveryChannel)
{
    PlaneImage im(2, {box(2, 1)}, 1, 2);
    im.sequence = true;
    im.correction.unmix = true;
    const float m[4] = {1, 0.25f, 0, 1};
    im.stored.crosstalk[0] = m[0];
    im.stored.crosstalk[1] = m[1];
    im.stored.crosstalk[3] = m[2];
    im.stored.crosstalk[4] = m[3];
    im.fill<uint16_t>(0, 0, 0, {120, 10});
    im.fill<uint16_t>(0, 1, 0, {100, 100});
    // x0 = s0 − 0.25 s1: 95, and 10 − 25 < 0 stored as 0 (unsigned).
    EXPECT_EQ(read<uint16_t>(im.frameData(0, 0, 0, 0, 0, false, nullptr), 2), (std::vector<uint16_t>{95, 0}));
    EXPECT_EQ(read<uint16_t>(im.frameData(0, 1, 0, 0, 1, false, nullptr), 2), (std::vector<uint16_t>{100, 100}));
    // The stored data are not changed.
    EXPECT_EQ(im.plane<uint16_t>(0, 0, 0)[0], 120);
}

// A singular matrix used to leave the planes undefined (3 × 3) or divide by zero (2 × 2).
TEST(Pipeline, SingularCrosstalkPassesChannelsUnmixed)
{
    for (int channels : {2, 3}) {
        PlaneImage im(3, {box(2, 1)}, 1, channels);
        im.sequence = true;
        im.correction.unmix = true;
        for (float& v : im.stored.crosstalk)
            v = 1;   // every row equal
        for (int c = 0; c < channels; ++c)
            im.fill<int16_t>(0, c, 0, {int16_t(10 + c), int16_t(-5 - c)});
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ(read<int16_t>(im.frameData(0, c, 0, 0, c, false, nullptr), 2),
                      (std::vector<int16_t>{int16_t(10 + c), int16_t(-5 - c)}))
                << channels << " channels, channel " << c;
        EXPECT_TRUE(im.deformCorrect.unmixFailureReported);
    }
}

// Three channels of a z stack with the median filter, fixed backgrounds and two sub-regions:
// each channel is filtered in each sub-region first, then unmixed, and lands at its region's
// place, as numpy filters (the window cut at the region's edges, the element at n / 2 of the
// sorted window) and solves; the stored planes stay as they were.
TEST(Pipeline, ThreeChannelCrosstalkAfterTheMedianInEverySubregion)
{
    ASSERT_TRUE(pypeer::hasModules("numpy"));
    const std::vector<rectT<int>> regions = {box(5, 4), rectT<int>(6, 1, 3, 3)};
    PlaneImage im(3, regions, 1, 3, 2);
    im.sequence = true;
    im.correction.unmix = true;
    im.correction.filterMode = 6;
    const float m[9] = {1, 0.25f, 0.125f, 0.5f, 1, 0.25f, 0.0625f, 0.375f, 1};
    std::copy(m, m + 9, im.stored.crosstalk);
    im.stored.fixedBackgroundOn = true;
    im.stored.backgroundValue[0] = 10;
    im.stored.backgroundValue[1] = -20;
    im.stored.backgroundValue[2] = 35;
    const int pixels = 5 * 4 + 3 * 3;
    uint32_t seed = 12345u;
    QStringList values;
    for (int c = 0; c < 3; ++c) {
        std::vector<int16_t> v(static_cast<size_t>(pixels));
        for (auto& x : v) {
            seed = seed * 1103515245u + 12345u;
            x = int16_t(int(seed >> 16) % 4001 - 2000);
            values << QString::number(x);
        }
        im.fill<int16_t>(0, c, 1, v);
    }
    const std::vector<unsigned char> stored = im.bytes;
    const QString out = pypeer::run(QStringLiteral(
        "import sys, numpy as np\n"
        "v = np.array(sys.argv[1].split(), dtype=np.float64).reshape(3, -1)\n"
        "m = np.array([1, 0.25, 0.125, 0.5, 1, 0.25, 0.0625, 0.375, 1], dtype=np.float32).astype(np.float64).reshape(3, 3)\n"
        "bg = np.array([10.0, -20.0, 35.0])[:, None]\n"
        "def median(p):\n"
        "    h, w = p.shape\n"
        "    r = np.empty_like(p)\n"
        "    for y in range(h):\n"
        "        for x in range(w):\n"
        "            win = np.sort(p[max(0, y - 1):y + 2, max(0, x - 1):x + 2].ravel())\n"
        "            r[y, x] = win[len(win) // 2]\n"
        "    return r\n"
        "parts = []\n"
        "for at, h, w in ((0, 4, 5), (20, 3, 3)):\n"
        "    f = np.stack([median(v[c, at:at + h * w].reshape(h, w)).ravel() for c in range(3)])\n"
        "    parts.append(np.clip(np.trunc(np.linalg.solve(m, f - bg) + bg), -32768, 32767))\n"
        "print(' '.join(str(int(x)) for x in np.concatenate(parts, axis=1).ravel()))\n"),
        {values.join(QLatin1Char(' '))});
    ASSERT_FALSE(out.startsWith("ERROR")) << out.toStdString();
    const QStringList want = out.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(want.size(), 3 * pixels);
    for (int c = 0; c < 3; ++c) {
        const auto* a = static_cast<const int16_t*>(im.frameData(0, c, 0, 1, c, false, nullptr));
        const auto* b = static_cast<const int16_t*>(im.frameData(0, c, 1, 1, c, false, nullptr));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        for (int i = 0; i < pixels; ++i) {
            const int got = i < 20 ? a[i] : b[i - 20];
            // Solving and multiplying by the inverse may part in the last bit before truncation.
            EXPECT_LE(std::abs(got - want[c * pixels + i].toInt()), 1) << "channel " << c << ", pixel " << i;
        }
    }
    EXPECT_EQ(im.bytes, stored);
}

TEST(Pipeline, FilteredZStackThroughChannelCache)
{
    PlaneImage im(1, {box(3, 3)}, 1, 1, 2);
    im.correction.filterMode = 6;
    im.fill<uint8_t>(0, 0, 1, {1, 2, 3, 4, 200, 6, 7, 8, 9});
    const auto out = read<uint8_t>(im.frameData(0, 0, 0, 1, 0, false, nullptr), 9);
    EXPECT_EQ(out[4], 6);   // median of 1…9 with 5 replaced by 200
    EXPECT_EQ(im.deformCorrect.bufferSets.count(), 1);
}

TEST(Pipeline, ResultsDoNotDependOnWorkers)
{
    PlaneImage im(2, {box(37, 29), box(11, 5)}, 2, 1, 3);
    uint32_t s = 1;
    for (auto& b : im.bytes)
        b = uint8_t((s = s * 1103515245u + 12345u) >> 24);
    im.correction.filterMode = 7;
    im.correction.zBatchN = 2;
    im.stored.outlierPix[0] = 2;
    im.stored.outlierThres[0] = 100;
    im.deformCorrect.update();
    for (int64_t z = 0; z < 3; ++z)
        *im.deformCorrect.shifts.at(1, z) = {1.5, -0.75, 0.3};
    std::vector<std::vector<uint16_t>> results;
    for (int workers : {1, 8}) {
        qvkernel::setWorkerCount(workers);
        im.deformCorrect.clear();
        im.deformCorrect.update();
        for (int64_t z = 0; z < 3; ++z)
            *im.deformCorrect.shifts.at(1, z) = {1.5, -0.75, 0.3};
        const void* plane = im.frameData(1, 0, 0, 0, 0, false, nullptr);
        ASSERT_NE(plane, im.rawDataPtr(1, 0, 0));
        results.push_back(read<uint16_t>(plane, size_t(37 * 29 + 55)));
    }
    qvkernel::setWorkerCount(0);
    EXPECT_EQ(results[0], results[1]);
}

// Drift shifts of the planes of a z batch times the row width used to wrap in 32 bits: they
// saturate, and a plane shifted out of the frame takes no part.
TEST(Pipeline, ZBatchShiftBeyond32BitsLeavesThePlaneOut)
{
    PlaneImage stack(2, {box(3, 2)}, 1, 1, 2);
    stack.correction.zBatchN = 2;
    stack.fill<uint16_t>(0, 0, 0, {10, 20, 30, 40, 50, 60});
    stack.fill<uint16_t>(0, 0, 1, {1000, 1000, 1000, 1000, 1000, 1000});
    stack.deformCorrect.update();
    *stack.deformCorrect.shifts.at(0, 1) = {0, 3e9, 0};
    // Plane 1 lies out of the frame: plane 0 alone (shifted and rotated by its own zero entry).
    EXPECT_EQ(read<uint16_t>(stack.frameData(0, 0, 0, 0, 0, false, nullptr), 6),
              (std::vector<uint16_t>{10, 20, 30, 40, 50, 60}));
    *stack.deformCorrect.shifts.at(0, 1) = {std::nan(""), 0, 0};
    stack.deformCorrect.markStale();
    EXPECT_EQ(read<uint16_t>(stack.frameData(0, 0, 0, 0, 0, false, nullptr), 6),
              (std::vector<uint16_t>{505, 510, 515, 520, 525, 530}));
}

TEST(AverageFrames, MeanOfIncludedFramesAndRangeClipping)
{
    PlaneImage im(1, {box(1, 1)}, 4);
    for (int f = 0; f < 4; ++f)
        im.fill<uint8_t>(f, 0, 0, {uint8_t(1 << f)});
    heapT<float> out;
    const float third = float(1.0 / 3.0);
    ASSERT_EQ(im.averageFrames(0, 0, 3, out, 0), 0);
    EXPECT_FLOAT_EQ(out.data()[0], 1 * third + 2 * third + 4 * third);
    ASSERT_EQ(im.averageFrames(0, -5, 3, out, 0), 0);   // frames 0 … 2 (clipped at 0)
    EXPECT_FLOAT_EQ(out.data()[0], 1 * third + 2 * third + 4 * third);
    ASSERT_EQ(im.averageFrames(0, 9, 4, out, 0), 0);    // the last frame only
    EXPECT_FLOAT_EQ(out.data()[0], 8);
    EXPECT_EQ(im.averageFrames(0, 2, 0, out, 0), 256);
    EXPECT_EQ(im.averageFrames(0, 0, 0, out, 0), 0);    // frame 0 alone
    EXPECT_FLOAT_EQ(out.data()[0], 1);
    EXPECT_EQ(im.averageFrames(1, 0, 2, out, 0), 256);
    EXPECT_EQ(im.averageFrames(0, INT64_MAX, INT64_MAX, out, 0), 0);
}

// An image whose frames can be excluded through the frame table.
class ExcludingImage : public PlaneImage {
public:
    std::vector<uint8_t> marks;
    using PlaneImage::PlaneImage;
    const uint8_t* frameTable(int, int64_t* entries) override
    {
        *entries = int64_t(marks.size() / 8);
        return marks.data();
    }
};

TEST(AverageFrames, AnExcludedFirstFrameIsLeftOutOfTheMean)
{
    ExcludingImage im(1, {box(1, 1)}, 3);
    im.marks.assign(24, 0);
    for (int f = 0; f < 3; ++f)
        im.fill<uint8_t>(f, 0, 0, {uint8_t(10 * (f + 1))});
    im.marks[0] = 1;   // frame 0 excluded: the next included frame starts the mean
    heapT<float> out;
    ASSERT_EQ(im.averageFrames(0, 0, 3, out, 0), 0);
    EXPECT_FLOAT_EQ(out.data()[0], 20 * 0.5f + 30 * 0.5f);
}

// A range of excluded frames only has nothing to contribute: the mean is 0 everywhere, in an
// output of the sub-region's size whatever it held before (it was refused with 256, so that a
// caller reading one excluded frame failed).
TEST(AverageFrames, RegressionEveryFrameExcludedGivesZerosOfTheRegionsSize)
{
    ExcludingImage im(1, {box(3, 2)}, 3);
    im.marks.assign(24, 0);
    for (int f = 0; f < 3; ++f)
        im.fill<uint8_t>(f, 0, 0, std::vector<uint8_t>(6, uint8_t(10 * (f + 1))));
    im.marks[8] = im.marks[16] = 1;
    const struct {
        int64_t first, count, heldBefore;
    } cases[] = {{1, 2, 0}, {2, 1, 6}, {1, 1, 40}};
    for (const auto& c : cases) {
        heapT<float> out;
        if (c.heldBefore > 0) {
            ASSERT_EQ(out.resize(c.heldBefore, false), 0);
            std::fill(out.data(), out.data() + c.heldBefore, 7.0f);
        }
        ASSERT_EQ(im.averageFrames(0, c.first, c.count, out, 0), 0) << c.first << "+" << c.count;
        ASSERT_EQ(out.count(), 6) << c.first << "+" << c.count;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(out.data()[i], 0.0f) << c.first << "+" << c.count << " pixel " << i;
    }
    heapT<float> out;
    ASSERT_EQ(im.averageFrames(0, 0, 3, out, 0), 0);   // frame 0 alone is left
    EXPECT_FLOAT_EQ(out.data()[0], 10);
}

TEST(CorrectionState, RotationSnapsAndKeepsViewCentre)
{
    struct Case {
        double degrees, expected;
    };
    // An angle that is not a number turns nothing.
    const Case cases[] = {{89, 90}, {87, 87}, {-10, 350}, {1.9, 0}, {181, 180}, {358.5, 0}, {std::nan(""), 0}};
    for (const Case& c : cases) {
        PlaneImage im(1, {box(40, 20)});
        im.deformCorrect.setRotation(false, c.degrees * M_PI / 180);
        EXPECT_NEAR(im.deformCorrect.angle * 180 / M_PI, c.expected, 1e-9) << c.degrees;
        // The image point under the centre (20, 10) stays there: R(a)(c) − (dx, dy)... the source
        // position of the centre is the centre itself.
        const double a = im.deformCorrect.angle, cx = 20, cy = 10;
        const double sx = (cx + im.deformCorrect.dx) * std::cos(a) - (cy + im.deformCorrect.dy) * std::sin(a);
        const double sy = (cx + im.deformCorrect.dx) * std::sin(a) + (cy + im.deformCorrect.dy) * std::cos(a);
        EXPECT_NEAR(sx, cx, 1e-9) << c.degrees;
        EXPECT_NEAR(sy, cy, 1e-9) << c.degrees;
    }
}

// Regression: a sub-region away from the frame's origin was turned about (-left, -top), a point
// outside it, while the rotation about the view centre reckons the shift that keeps the centre in
// place for a turn about the origin: the turn moved the picture off the centre (by 23 pixels for
// 30 degrees here). Spots planted in a sub-rectangle now turn about the view centre, as the same
// spots in a whole frame do, and a frame's sub-rectangles turn as one about the same centre.
TEST(CorrectionState, RegressionASubRegionAwayFromTheOriginTurnsAboutTheViewCentre)
{
    const rectT<int> region(40, 20, 60, 60);   // x 40..99, y 20..79
    struct Case {
        const char* name;
        std::vector<rectT<int>> regions;   // the view centre is the first one's
        size_t spotRegion;                 // the sub-region holding the spots
        double degrees;
    };
    const Case cases[] = {
        {"one sub-rectangle away from the origin", {region}, 0, 30},
        {"the second of two sub-rectangles", {rectT<int>(0, 0, 30, 30), region}, 1, 10},
        {"the whole frame", {box(140, 100)}, 0, 30},
    };
    // 3 x 3 spots of 200 centred at (70, 50) and (82, 50), frame coordinates.
    const double spots[2][2] = {{70, 50}, {82, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneImage im(1, c.regions);
        const rectT<int> r = c.regions[c.spotRegion];
        int64_t offset = 0;
        for (size_t k = 0; k < c.spotRegion; ++k)
            offset += int64_t(c.regions[k].s.x) * c.regions[k].s.y;
        uint8_t* px = im.plane<uint8_t>(0, 0, 0) + offset;
        for (const auto& q : spots)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    px[(int(q[1]) + dy - r.o.y) * r.s.x + (int(q[0]) + dx - r.o.x)] = 200;
        const rectT<int> first = c.regions[0];
        const double cx = first.o.x + 0.5 * first.s.x, cy = first.o.y + 0.5 * first.s.y;
        const double a = c.degrees * M_PI / 180;
        im.deformCorrect.setRotation(false, a);
        ASSERT_NEAR(im.deformCorrect.angle, a, 1e-12);
        const auto* out = static_cast<const uint8_t*>(im.frameData(0, 0, int(c.spotRegion), 0, 0, false, nullptr));
        ASSERT_NE(out, nullptr);
        // The output at a frame position (-1 outside the sub-region).
        auto at = [&](double x, double y) {
            const long ix = std::lround(x) - r.o.x, iy = std::lround(y) - r.o.y;
            return ix < 0 || iy < 0 || ix >= r.s.x || iy >= r.s.y ? -1 : int(out[iy * r.s.x + ix]);
        };
        // Each spot lies where the frame turned by the angle about the view centre puts it: one
        // way round or the other, the same for both.
        int turnedOneWay = 0, turnedTheOther = 0;
        for (const auto& q : spots) {
            const double ux = q[0] - cx, uy = q[1] - cy, co = std::cos(a), si = std::sin(a);
            turnedOneWay += at(cx + ux * co - uy * si, cy + ux * si + uy * co) == 200;
            turnedTheOther += at(cx + ux * co + uy * si, cy - ux * si + uy * co) == 200;
        }
        EXPECT_TRUE(turnedOneWay == 2 || turnedTheOther == 2) << turnedOneWay << " " << turnedTheOther;
        // The spot 12 pixels right of (70, 50) has left its place.
        EXPECT_EQ(at(82, 50), 0);
    }
}

TEST(CorrectionState, PropagationByModifierKeys)
{
    unsigned keys = 0;
    DC::modifierKeys() = [&] { return keys; };
    struct Case {
        unsigned keys;
        bool otherFramesChange, earlierFramesChange;
    };
    const Case cases[] = {{0, true, true}, {DC::kCommand, true, false}, {DC::kCommand | DC::kOption, false, false}};
    for (const Case& c : cases) {
        PlaneImage im(1, {box(4, 4)}, 5, 1, 3);
        im.currentFrame = 2;
        keys = c.keys;
        im.deformCorrect.update();
        ASSERT_EQ(im.deformCorrect.shifts.w_, 5);
        ASSERT_EQ(im.deformCorrect.shifts.h_, 3);
        im.deformCorrect.setRotation(false, 0.5);
        for (int64_t z = 0; z < 3; ++z)
            EXPECT_DOUBLE_EQ(im.deformCorrect.shifts.at(2, z)->angle, 0.5);
        EXPECT_EQ(im.deformCorrect.shifts.at(4, 1)->angle == 0.5, c.otherFramesChange) << c.keys;
        EXPECT_EQ(im.deformCorrect.shifts.at(0, 1)->angle == 0.5, c.earlierFramesChange) << c.keys;
    }
    DC::modifierKeys() = nullptr;
}

// Regression: passing a frame's correction on to the other frames copied the edited slice's entry
// into every z slice, so a turn with Control held (one slice only) ended up turning every slice of
// every frame once it was passed on. Each slice now takes the frame's entry of the same slice.
TEST(CorrectionState, RegressionPassingOnAControlEditTurnedEverySlice)
{
    unsigned keys = 0;
    DC::modifierKeys() = [&] { return keys; };
    struct Case {
        unsigned keys;
        bool earlierFramesChange;
    };
    const Case cases[] = {{DC::kControl, true}, {DC::kControl | DC::kCommand, false}};
    for (const Case& c : cases) {
        PlaneImage im(1, {box(4, 4)}, 5, 1, 3);
        im.currentFrame = 2;
        im.curZ = 1;
        keys = c.keys;
        im.deformCorrect.update();
        im.deformCorrect.setRotation(false, 0.5);
        for (int64_t f = 0; f < 5; ++f)
            for (int64_t z = 0; z < 3; ++z) {
                const bool turned = z == 1 && (f >= 2 || c.earlierFramesChange);
                EXPECT_EQ(im.deformCorrect.shifts.at(f, z)->angle == 0.5, turned)
                    << c.keys << " frame " << f << " slice " << z;
            }
    }
    DC::modifierKeys() = nullptr;
}

TEST(CorrectionState, ClearKeepsGlobalAndSinglePlaneNeverGetsTable)
{
    PlaneImage im(1, {box(2, 2)});
    im.deformCorrect.dx = 2;
    im.deformCorrect.angle = 1;
    im.deformCorrect.update();
    EXPECT_FALSE(im.deformCorrect.hasTable());
    im.frameData(0, 0, 0, 0, 0, false, nullptr);
    im.deformCorrect.clear();
    EXPECT_EQ(im.deformCorrect.buffers.count(), 0);
    EXPECT_EQ(im.deformCorrect.dx, 2);
    EXPECT_EQ(im.deformCorrect.angle, 1);
}

// A refresh from a worker thread used to run there, freeing what the main thread paints: it is
// queued to the main thread whole.
class CountingImage : public PlaneImage {
public:
    using PlaneImage::PlaneImage;
    std::thread::id refreshedOn;
    int refreshes = 0;
    void correctionChanged() override
    {
        refreshedOn = std::this_thread::get_id();
        ++refreshes;
    }
};

TEST(CorrectionState, RefreshOffMainThreadIsQueued)
{
    CountingImage im(1, {box(2, 2)});
    im.frameData(0, 0, 0, 0, 0, false, nullptr);
    im.deformCorrect.buffers.elementAt(0)->stale = 0;
    std::thread t([&] { im.deformCorrect.propagateAndRefresh(); });
    t.join();
    EXPECT_EQ(im.refreshes, 0);
    EXPECT_EQ(im.deformCorrect.buffers.elementAt(0)->stale, 0);
    qvDrainMainQueue();
    EXPECT_EQ(im.refreshes, 1);
    EXPECT_EQ(im.refreshedOn, std::this_thread::get_id());
    EXPECT_EQ(im.deformCorrect.buffers.elementAt(0)->stale, 1);

    // An image gone before the main thread gets to it is left alone.
    auto* gone = new CountingImage(1, {box(2, 2)});
    std::thread t2([&] { gone->deformCorrect.propagateAndRefresh(); });
    t2.join();
    delete gone;
    qvDrainMainQueue();
}

// ---- stored drift correction ------------------------------------------------------------------

namespace {

int16_t s16At(const uint8_t* r, int at)
{
    int16_t v;
    std::memcpy(&v, r + at, 2);
    return v;
}
uint16_t u16At(const uint8_t* r, int at)
{
    uint16_t v;
    std::memcpy(&v, r + at, 2);
    return v;
}

} // namespace

TEST(CorrectionStorage, ParamRecordFields)
{
    struct Case {
        double dx, dy, angle;
        int16_t ex, ey;
        uint16_t ea;
    };
    const Case cases[] = {{3.7, -2.2, M_PI / 2, 3, -2, 16383}, {40000.0, -40000.0, 0, 32767, -32768, 0},
                          {0, 0, -M_PI / 2, 0, 0, 49151},
                          // Regression: a NaN shift was stored as 0; stored files carry it as -32768.
                          {std::nan(""), 1, std::nan(""), -32768, 1, 0}, {2, std::nan(""), 0, 2, -32768, 0}};
    for (const Case& c : cases) {
        PlaneImage im(1, {box(2, 2)});
        im.deformCorrect.dx = c.dx;
        im.deformCorrect.dy = c.dy;
        im.deformCorrect.angle = c.angle;
        uint8_t record[BioImage::kParamRecordSize] = {};
        im.deformCorrect.writeParam(record, true);
        EXPECT_EQ(s16At(record, DC::kRecordDx), c.ex) << c.dx;
        EXPECT_EQ(s16At(record, DC::kRecordDy), c.ey) << c.dy;
        EXPECT_EQ(u16At(record, DC::kRecordAngle), c.ea) << c.angle;
        // Written byte-reversed and read back the same way.
        uint8_t swapped[BioImage::kParamRecordSize] = {};
        im.deformCorrect.writeParam(swapped, false);
        EXPECT_EQ(swapped[DC::kRecordDx], record[DC::kRecordDx + 1]);
        PlaneImage back(1, {box(2, 2)});
        EXPECT_EQ(back.deformCorrect.readParam(swapped, false), 0);
        EXPECT_EQ(back.deformCorrect.dx, c.ex);
        EXPECT_EQ(back.deformCorrect.dy, c.ey);
        EXPECT_DOUBLE_EQ(back.deformCorrect.angle, c.ea * 2 * M_PI / 65535);
    }
    // A sequence stores zeros.
    PlaneImage seq(1, {box(2, 2)}, 3);
    seq.deformCorrect.dx = 5;
    uint8_t record[BioImage::kParamRecordSize];
    std::memset(record, 0xab, sizeof record);
    seq.deformCorrect.writeParam(record, true);
    EXPECT_EQ(s16At(record, DC::kRecordDx), 0);
}

TEST(CorrectionStorage, ParamEntryRoundTripAndOldForms)
{
    // 4 frames, 2 z slices: 96 bytes, frames of slice 0 first.
    PlaneImage seq(1, {box(2, 2)}, 4, 1, 2);
    seq.deformCorrect.update();
    for (int64_t z = 0; z < 2; ++z)
        for (int64_t f = 0; f < 4; ++f)
            *seq.deformCorrect.shifts.at(f, z) = {double(f) + 0.5, double(z) - 0.25, 0.125 * double(f + z)};
    std::vector<uint8_t> bytes;
    seq.deformCorrect.paramEntryBytes(bytes);
    ASSERT_EQ(bytes.size(), 8u + 96u);
    uint32_t head[2];
    std::memcpy(head, bytes.data(), 8);
    EXPECT_EQ(head[0], 96u);
    EXPECT_EQ(head[1], 3u);
    float second[3];
    std::memcpy(second, bytes.data() + 8 + 12, 12);
    EXPECT_EQ(second[0], 1.5f);   // frame 1 of slice 0
    PlaneImage back(1, {box(2, 2)}, 4, 1, 2);
    ASSERT_EQ(back.deformCorrect.readParamEntry(bytes.data() + 8, 96, true), 0);
    for (int64_t z = 0; z < 2; ++z)
        for (int64_t f = 0; f < 4; ++f)
            EXPECT_DOUBLE_EQ(back.deformCorrect.shifts.at(f, z)->dx, double(f) + 0.5);

    // One record per frame goes to every z slice; old 6-byte records likewise.
    PlaneImage three(1, {box(2, 2)}, 2, 1, 3);
    const float perFrame[6] = {1, 2, 0.5f, -1, -2, 0.25f};
    ASSERT_EQ(three.deformCorrect.readParamEntry(reinterpret_cast<const uint8_t*>(perFrame), 24, true), 0);
    EXPECT_DOUBLE_EQ(three.deformCorrect.shifts.at(1, 2)->dx, -1);
    PlaneImage five(1, {box(2, 2)}, 5);
    EXPECT_EQ(five.deformCorrect.readParamEntry(bytes.data() + 8, 36, true), 256);
    EXPECT_FALSE(five.deformCorrect.hasTable());
    // Old per-frame records: 6 bytes per frame.
    PlaneImage twoOld(1, {box(2, 2)}, 3, 1, 2);
    const int16_t oldFrames[9] = {7, -3, 16383, 1, 1, 0, -4, 2, 32767};
    ASSERT_EQ(twoOld.deformCorrect.readParamEntry(reinterpret_cast<const uint8_t*>(oldFrames), 18, true), 0);
    EXPECT_DOUBLE_EQ(twoOld.deformCorrect.shifts.at(0, 1)->dx, 7);
    EXPECT_DOUBLE_EQ(twoOld.deformCorrect.shifts.at(2, 1)->dy, 2);
    EXPECT_DOUBLE_EQ(twoOld.deformCorrect.shifts.at(0, 0)->angle, 16383 * 2 * M_PI / 65535);

    // Nothing to store: a sequence without table, a single image without correction.
    PlaneImage plain(1, {box(2, 2)}, 4);
    std::vector<uint8_t> none;
    plain.deformCorrect.paramEntryBytes(none);
    PlaneImage single(1, {box(2, 2)});
    single.deformCorrect.paramEntryBytes(none);
    EXPECT_TRUE(none.empty());
    // A single image: old global record of 6 bytes, any other length refused.
    const int16_t oldGlobal[3] = {-5, 9, 0};
    ASSERT_EQ(single.deformCorrect.readParamEntry(reinterpret_cast<const uint8_t*>(oldGlobal), 6, true), 0);
    EXPECT_EQ(single.deformCorrect.dx, -5);
    EXPECT_EQ(single.deformCorrect.readParamEntry(reinterpret_cast<const uint8_t*>(oldGlobal), 4, true), 256);
    EXPECT_EQ(single.deformCorrect.dx, -5);
}

TEST(CorrectionStorage, ByteReversedEntryReadsTheSameValues)
{
    PlaneImage seq(1, {box(2, 2)}, 2);
    seq.deformCorrect.update();
    *seq.deformCorrect.shifts.at(1, 0) = {2.5, -1.25, 0.75};
    std::vector<uint8_t> bytes;
    seq.deformCorrect.paramEntryBytes(bytes);
    std::vector<uint8_t> swapped(bytes.begin() + 8, bytes.end());
    for (size_t i = 0; i < swapped.size(); i += 4)
        std::reverse(swapped.begin() + std::ptrdiff_t(i), swapped.begin() + std::ptrdiff_t(i + 4));
    PlaneImage back(1, {box(2, 2)}, 2);
    ASSERT_EQ(back.deformCorrect.readParamEntry(swapped.data(), int64_t(swapped.size()), false), 0);
    EXPECT_DOUBLE_EQ(back.deformCorrect.shifts.at(1, 0)->dx, 2.5);
    EXPECT_DOUBLE_EQ(back.deformCorrect.shifts.at(1, 0)->angle, 0.75);
}

// Parallel readers with entries of their own share the channel results cache under the
// correction lock while the kernels run parallel loops of their own: the same planes as read one
// after another, and no reader waits for ever.
TEST(Pipeline, ParallelReadersWithOwnEntries)
{
    PlaneImage im(2, {box(33, 21)}, 2, 3, 3);
    im.sequence = true;
    im.correction.unmix = true;
    im.correction.filterMode = 7;
    im.correction.zBatchN = 2;
    const float m[9] = {1, 0.1f, 0.05f, 0.2f, 1, 0.1f, 0, 0.3f, 1};
    std::copy(m, m + 9, im.stored.crosstalk);
    uint32_t s = 3;
    for (auto& b : im.bytes)
        b = uint8_t((s = s * 1664525u + 1013904223u) >> 26);
    const size_t n = size_t(33 * 21);
    std::vector<std::vector<uint16_t>> serial;
    for (int i = 0; i < 18; ++i) {
        DC::ImgBufT e;
        serial.push_back(read<uint16_t>(im.frameData(i % 2, (i / 2) % 3, 0, i / 6, 0, false, &e), n));
    }
    im.deformCorrect.clear();
    std::vector<std::vector<uint16_t>> parallel(18);
    qvkernel::parallelFor(18, [&](int64_t i) {
        DC::ImgBufT e;
        parallel[size_t(i)] = read<uint16_t>(im.frameData(i % 2, (i / 2) % 3, 0, i / 6, 0, false, &e), n);
    });
    EXPECT_EQ(parallel, serial);
}

// Line averaging follows the image's own scan mode (line scan: F0 mode 2), the one rule that the
// readers, the filter and the side panel share; outside line-scan mode the same count averages
// frames for display and the rows are served as stored.
TEST(Pipeline, LineScanModeAveragesLinesByTheAveragingCount)
{
    for (const int32_t mode : {2, 0, 3}) {
        PlaneImage im(1, {rectT<int>(0, 0, 1, 3)});
        im.fill<uint8_t>(0, 0, 0, {10, 11, 20});
        im.stored.averageDispN = 2;
        im.ratio.f0mode = mode;
        const void* p = im.frameData(0, 0, 0, 0, 0, false, nullptr);
        if (mode == 2)
            EXPECT_EQ(read<uint8_t>(p, 3), (std::vector<uint8_t>{10, 15, 20}));
        else
            EXPECT_EQ(p, im.rawDataPtr(0, 0, 0)) << mode;
    }
}

namespace {

// Photons of a lifetime image held by the test: one block of packed 12-bit samples (each the
// complement of its time channel) and the first sample of every pixel.
class PhotonStub : public FlimPhotonSource {
public:
    int32_t low = 0, high = 4095;
    std::vector<uint8_t> packed;
    std::vector<uint32_t> first;
    qvkernel::PhotonBlock block;
    int gatesApplied = 0;

    PhotonStub(const std::vector<int32_t>& channels, std::vector<uint32_t> firstSamples)
        : first(std::move(firstSamples))
    {
        packed.assign((channels.size() * 12 + 7) / 8 + 2, 0);
        for (size_t s = 0; s < channels.size(); ++s) {
            const uint32_t stored = uint32_t(4095 - channels[s]);
            for (int bit = 0; bit < 12; ++bit)
                if (stored >> bit & 1u)
                    packed[(s * 12 + size_t(bit)) / 8] |= uint8_t(1u << ((s * 12 + size_t(bit)) % 8));
        }
        block = {packed.data(), int64_t(packed.size())};
    }
    bool photonData(qvkernel::PhotonData* out) const override
    {
        out->blocks = &block;
        out->blockCount = 1;
        out->firstSample = first.data();
        out->firstSampleCount = int64_t(first.size());
        out->stride = 1;
        out->gateLow = low;
        out->gateHigh = high;
        return true;
    }
    void gate(int32_t* l, int32_t* h) const override
    {
        *l = low;
        *h = high;
    }
    void gateApplied() override { ++gatesApplied; }
};

} // namespace

// Pixel 0 holds photons in time channels 0 and 150, pixel 1 one in channel 150. Each gate shows
// only its own photons: a gate reached after the whole range was shown (0 … 0 here) used to
// take the copy gated for an earlier range for its own.
TEST(Pipeline, LifetimeGateShowsThePhotonsOfTheGateNowSet)
{
    PlaneImage im(1, {box(2, 1)});
    im.stored.sparsePixN = 2;
    im.fill<uint8_t>(0, 0, 0, {2, 1});
    auto photons = std::make_shared<PhotonStub>(std::vector<int32_t>{0, 150, 150}, std::vector<uint32_t>{0, 2});
    im.flim = photons;
    struct Step { int32_t low, high; std::vector<uint8_t> shown; bool stored; };
    const Step steps[] = {
        {100, 200, {1, 1}, false},
        {100, 200, {1, 1}, false},   // the same gate: the copy is reused
        {0, 4095, {2, 1}, true},     // the whole range: the stored counts
        {0, 0, {1, 0}, false},
        {150, 150, {1, 1}, false},
    };
    int built = 0;
    for (const Step& s : steps) {
        photons->low = s.low;
        photons->high = s.high;
        const void* p = im.frameData(0, 0, 0, 0, 0, false, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p == im.rawDataPtr(0, 0, 0), s.stored) << s.low << " " << s.high;
        EXPECT_EQ(read<uint8_t>(p, 2), s.shown) << s.low << " " << s.high;
        if (&s != &steps[1] && !s.stored)
            ++built;
        EXPECT_EQ(photons->gatesApplied, built) << s.low << " " << s.high;
    }
}

// The drift shift of each plane of a z batch is its record less the request's, the row and the
// column differences each truncated toward zero: plane 1 at (2.2, −1.2) against the request's
// (0.5, 0.5) is read 1 column right and 1 row up, −99 pixels in a 100-pixel-wide plane (not
// trunc(−170 + 1.7) = −168, nor whole records subtracted, −98).
TEST(Pipeline, ZBatchShiftsTruncateEachDifference)
{
    PlaneImage stack(2, {box(100, 3)}, 2, 1, 2);
    stack.correction.zBatchN = 2;
    std::vector<uint16_t> a(300, 100), b(300);
    for (size_t j = 0; j < b.size(); ++j)
        b[j] = uint16_t(2 * j);
    stack.fill<uint16_t>(0, 0, 0, a);
    stack.fill<uint16_t>(0, 0, 1, b);
    stack.deformCorrect.update();
    *stack.deformCorrect.shifts.at(0, 0) = {0.5, 0.5, 0};
    *stack.deformCorrect.shifts.at(0, 1) = {2.2, -1.2, 0};
    const auto out = read<uint16_t>(stack.frameData(0, 0, 0, 0, 0, false, nullptr), 300);
    for (int64_t i = 0; i < 300; ++i) {
        // Pixel i averages plane 0 at i with plane 1 at i − 99 where that lies in the plane.
        const int expected = i >= 99 ? (100 + 2 * int(i - 99)) / 2 : 100;
        EXPECT_EQ(out[size_t(i)], expected) << i;
    }
}
