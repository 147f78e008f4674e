// The tracer workspace: its defaults, palettes and colours, the settings block, the voxel sizes,
// the ROI read-out, tiles, the slice image and the projection thread (batches, stop, hand-over of
// finished images under the image lock).
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include "lib/QvNeuron/ns/src/image/nspixels-levels.h"
#include "lib/QvNeuron/ns/src/image/nspixels-orthoproject.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ws_ = workspaceCreate("cell 7");
        ASSERT_NE(ws_, nullptr);
    }
    void TearDown() override
    {
        workspaceStopProjections();
        workspaceSetHooks(nullptr);
        workspaceOptions().projectionType = 0;
        workspaceOptions().sliceViewer = false;
        workspaceFree(ws_);
    }
    // A volume with roi and projected roi over all of it, projections allocated.
    void makeVolume(uint32_t type, uint64_t w, uint64_t h, uint64_t l)
    {
        ASSERT_EQ(ns_image_allocate(workspaceVolume(ws_), type, w, h, l, 1), 0u);
        std::memset(ns_image_pixels(workspaceVolume(ws_)), 0, ns_image_pixels_size(workspaceVolume(ws_)));
        *workspaceRoi(ws_) = {{0, 0, 0, 0}, {int16_t(w - 1), int16_t(h - 1), int16_t(l - 1), 0}};
        *workspaceProjectedRoi(ws_) = *workspaceRoi(ws_);
        ASSERT_EQ(workspaceSetVoxelSize(ws_, 0.5f, 0.5f, 2.0f), 0u);
        ASSERT_EQ(workspaceAllocateProjections(ws_), 0u);
    }
    template <typename T>
    T* voxel(uint64_t x, uint64_t y, uint64_t z)
    {
        NsImage* v = workspaceVolume(ws_);
        return reinterpret_cast<T*>(static_cast<uint8_t*>(ns_image_pixels(v)) + z * v->slice_bytes + y * v->row_bytes) + x;
    }
    static uint8_t at(const NsImage* i, uint64_t x, uint64_t y)
    {
        return static_cast<const uint8_t*>(ns_image_pixels(i))[y * i->row_bytes + x];
    }
    _WorkspaceResource* ws_ = nullptr;
};

TEST_F(WorkspaceTest, NewWorkspaceHasItsDefaults)
{
    EXPECT_EQ(workspaceExists(ws_), 1);
    EXPECT_EQ(workspaceExists(nullptr), 0);
    EXPECT_STREQ(ws_->name, "cell 7");
    EXPECT_EQ(ws_->displayFlags, 31u);
    EXPECT_EQ(workspaceDisplayFlag(ws_, 16), 1);
    EXPECT_EQ(workspaceDisplayFlag(ws_, 32), 0);
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_EQ(workspaceViewZoom(ws_, 0, v), 1.0f);
    EXPECT_STREQ(ns_image_get_name(workspaceVolume(ws_)), "volume");
    EXPECT_STREQ(ns_image_get_name(workspaceProjection(ws_, 1)), "proj_zy");
    EXPECT_STREQ(ns_image_get_name(workspaceSlice(ws_)), "slice_xy");
    EXPECT_EQ(workspaceRawModel(ws_)->name, "raw");
    EXPECT_EQ(workspaceFilteredModel(ws_)->name, "filtered");
    EXPECT_EQ(workspaceModel(ws_), workspaceFilteredModel(ws_));
    EXPECT_EQ(workspaceThreeDFlag(ws_), 0u);
    EXPECT_EQ(workspaceVolume(ws_)->pixel_proc_db, &ws_->pixelProcDb);
    EXPECT_EQ(workspaceSlice(ws_)->io_proc_db, &ws_->ioProcDb);
    // Colour 1 (212, 175, 55), red in the low byte, with the top byte set.
    EXPECT_EQ(workspacePaletteColor(ws_, 1), 0xFF37AFD4u);
    EXPECT_EQ(workspaceColour(ws_, 1), 0xFF6E2AC9u);   // entry 12 (201, 42, 110)
    EXPECT_EQ(workspaceColour(ws_, 4), 0xFF808080u);   // entry 15
    EXPECT_EQ(workspaceColour(ws_, 0), ns_palette_color(0));
    workspaceToggleDisplayFlag(ws_, 3);
    EXPECT_EQ(ws_->displayFlags, 28u);
    workspaceToggleDisplayFlag(ws_, 3);
    EXPECT_EQ(ws_->displayFlags, 31u);
    // A long name keeps 259 characters.
    _WorkspaceResource* longName = workspaceCreate(std::string(400, 'n').c_str());
    ASSERT_NE(longName, nullptr);
    EXPECT_EQ(std::strlen(longName->name), 259u);
    workspaceFree(longName);
}

TEST_F(WorkspaceTest, PalettesOfEveryType)
{
    struct Entry {
        uint32_t type, index, word;
    };
    auto grey = [](uint32_t g) { return g << 16 | g << 8 | g; };
    const Entry entries[] = {
        {0, 0, 0},
        {0, 200, grey(200)},
        {1, 0, grey(255)},
        {1, 55, grey(200)},
        {2, 0, 0},
        {2, 1, 0x0000A8},
        {2, 3, 0x0408AC},
        {2, 246, grey(252)},
        {2, 247, grey(192)},
        {2, 248, grey(192)},
        {2, 255, grey(252)},
        {3, 128, grey(uint32_t(std::floor(255 * std::pow(128 / 255.0, 1 / 1.7) + 0.5)))},
        {4, 64, grey(uint32_t(std::floor(255 * std::pow(64 / 255.0, 1 / 2.2) + 0.5)))},
        {5, 0, 0x0000FF},
        {5, 255, 0xFF0000},
        {5, 101, 50u << 16 | 101u << 8},
        {6, 77, 77u << 16},
        {7, 77, 77u << 8},
        {8, 77, 77u},
        {9, 77, 77u << 16 | 77u << 8},
        {10, 77, 0},
    };
    for (const Entry& e : entries) {
        workspaceSetPaletteType(ws_, e.type);
        EXPECT_EQ(workspacePaletteType(ws_), e.type);
        EXPECT_EQ(workspacePalette(ws_)[e.index], e.word) << "type " << e.type << " entry " << e.index;
        for (uint32_t i = 0; i < 256; ++i)
            ASSERT_EQ(workspacePalette(ws_)[i] >> 24, 0u);
    }
}

TEST_F(WorkspaceTest, SettingsBlockRoundTripsWithItsStoredLayout)
{
    ws_->viewScroll[0] = {-12, 340};
    ws_->viewZoom[0] = 2.5f;
    ws_->brightness = 10;
    ws_->contrast = -20;
    ws_->rangeMin = 3;
    ws_->rangeMax = 250;
    taggedBlockT buffer;
    ASSERT_EQ(workspaceWriteSettingsBlock(ws_, buffer), 0);
    ASSERT_GE(buffer.count(), 44);
    EXPECT_EQ(taggedBlockTag(buffer), 6u);
    EXPECT_EQ(taggedBlockLength(buffer), 36);
    double version;
    std::memcpy(&version, buffer.data() + 8, 8);
    EXPECT_EQ(version, 1.0);
    float f[7];
    std::memcpy(f, buffer.data() + 16, sizeof f);
    const float expected[7] = {-12, 340, 2.5f, 10, -20, 3, 250};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(f[i], expected[i]);

    // Another version is read as version 1; scroll values are truncated.
    version = 3.0;
    std::memcpy(buffer.data() + 8, &version, 8);
    f[0] = 7.9f;
    std::memcpy(buffer.data() + 16, f, 4);
    _WorkspaceResource* other = workspaceCreate(nullptr);
    ASSERT_EQ(workspaceReadSettingsBlock(other, buffer), 0);
    EXPECT_EQ(other->viewScroll[0].x, 7);
    EXPECT_EQ(other->viewScroll[0].y, 340);
    EXPECT_EQ(other->viewZoom[0], 2.5f);
    EXPECT_EQ(other->contrast, -20.0);
    EXPECT_EQ(other->rangeMax, 250.0f);
    workspaceFree(other);
}

// A block shorter than its 36-byte payload was read whole, past its end.
TEST_F(WorkspaceTest, ShortSettingsBlockIsRefusedNotOverRead)
{
    taggedBlockT empty;
    EXPECT_EQ(workspaceReadSettingsBlock(ws_, empty), 256);
    taggedBlockT shortBlock;
    ASSERT_EQ(startTaggedBlock(shortBlock, 6, 20), 0);
    const double version = 1.0;
    const float scroll = 5;
    appendToTaggedBlock(shortBlock, 8, &version);
    appendToTaggedBlock(shortBlock, 4, &scroll);
    ws_->viewZoom[0] = 1.5f;
    EXPECT_EQ(workspaceReadSettingsBlock(ws_, shortBlock), 256);
    EXPECT_EQ(ws_->viewZoom[0], 1.5f);
}

// A damaged image record's view settings were used as they came: NaN or huge scroll values
// (an undefined conversion) and a zero zoom (a division by zero at the next paint). They are
// clamped to what the display can show.
TEST_F(WorkspaceTest, DamagedViewSettingsAreClampedWhenRead)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scrollX, scrollY, zoom, brightness;
        int64_t x, y;
        float wantZoom;
        double wantBrightness;
    };
    for (const Case& c : {Case{nan, 3e30f, 0.0f, nan, 0, 1000000000, 1.0f, 0.0},
                          Case{-inf, -4e20f, -2.0f, inf, 0, -1000000000, 1.0f, 0.0},
                          Case{12.7f, -5.0f, nan, 0.25f, 12, -5, 1.0f, 0.25},
                          Case{0, 0, 1e9f, 0, 0, 0, 256.0f, 0.0}, Case{0, 0, 1e-9f, 0, 0, 0, 0.00078f, 0.0}}) {
        taggedBlockT block;
        ASSERT_EQ(startTaggedBlock(block, 6, 8 + 36), 0);
        const double version = 1.0;
        const float values[7] = {c.scrollX, c.scrollY, c.zoom, c.brightness, 0, 3, 250};
        appendToTaggedBlock(block, 8, &version);
        appendToTaggedBlock(block, sizeof values, values);
        ASSERT_EQ(workspaceReadSettingsBlock(ws_, block), 0);
        EXPECT_EQ(ws_->viewScroll[0].x, c.x) << c.scrollX;
        EXPECT_EQ(ws_->viewScroll[0].y, c.y) << c.scrollY;
        EXPECT_EQ(ws_->viewZoom[0], c.wantZoom) << c.zoom;
        EXPECT_EQ(ws_->brightness, c.wantBrightness) << c.brightness;
    }
}

// Sizes of 0 or NaN gave infinite reciprocals in every later scaling.
TEST_F(WorkspaceTest, VoxelSizesOfZeroOrNanAreRefused)
{
    ASSERT_EQ(workspaceSetVoxelSize(ws_, 0.25f, 0.5f, 1.5f), 0u);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float bad[][3] = {{0, 1, 1}, {1, nan, 1}, {1, 1, -2}, {inf, 1, 1}};
    for (const auto& b : bad) {
        EXPECT_TRUE(ns_error_is_failure(workspaceSetVoxelSize(ws_, b[0], b[1], b[2])));
        EXPECT_EQ(workspaceVoxelInfo(ws_)->size.x, 0.25f);
        EXPECT_EQ(workspaceVoxelInfo(ws_)->size.z, 1.5f);
        EXPECT_TRUE(std::isfinite(workspaceVoxelInfo(ws_)->one_over_size.x));
    }
    EXPECT_FLOAT_EQ(workspaceVoxelInfo(ws_)->one_over_size.x, 4.0f);
}

TEST_F(WorkspaceTest, RoiInformationAndExtent)
{
    makeVolume(NS_PIXEL_LUM_U8, 40, 20, 10);
    *workspaceRoi(ws_) = {{10, 5, 2, 0}, {29, 14, 6, 0}};
    WorkspaceRoiInfo info;
    workspaceRoiInfo(ws_, &info);
    EXPECT_EQ(info.min[0], 10);
    EXPECT_EQ(info.max[2], 6);
    EXPECT_EQ(info.width, 20);
    EXPECT_EQ(info.height, 10);
    EXPECT_EQ(info.length, 5);
    EXPECT_DOUBLE_EQ(info.widthPercent, 50);
    EXPECT_DOUBLE_EQ(info.heightPercent, 50);
    EXPECT_DOUBLE_EQ(info.lengthPercent, 50);
    EXPECT_DOUBLE_EQ(info.voxelPercent, 12.5);
    double extent[3];
    workspaceVolumeExtent(ws_, extent);
    EXPECT_DOUBLE_EQ(extent[0], 20);
    EXPECT_DOUBLE_EQ(extent[1], 10);
    EXPECT_DOUBLE_EQ(extent[2], 20);
    EXPECT_EQ(workspaceProjectedSliceCount(ws_), 10);
}

struct TileVisit {
    uint64_t x, y, w, h;
};

TEST_F(WorkspaceTest, TilesCoverTheRectangleWithNarrowLastTiles)
{
    NsImage image;
    ns_image_construct(&image);
    ASSERT_EQ(ns_image_allocate(&image, NS_PIXEL_LUM_U8, 100, 50, 1, 1), 0u);
    NsImageSlots cache;
    ns_image_slots_construct(&cache);
    std::vector<TileVisit> seen;
    auto record = [](const NsImage*, NsImageSlots* c, void* user, uint64_t) {
        static_cast<std::vector<TileVisit>*>(user)->push_back({c->offset_x, c->offset_y, c->tile_width, c->tile_height});
    };
    ns_image_slots_for_tiles(&cache, &image, 32, 32, 0, 0, 99, 49, record, &seen);
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[3].x, 96u);
    EXPECT_EQ(seen[3].w, 4u);
    EXPECT_EQ(seen[4].y, 32u);
    EXPECT_EQ(seen[4].h, 18u);
    seen.clear();
    ns_image_slots_for_tiles(&cache, &image, 32, 32, 40, 10, 70, 20, record, &seen);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].x, 32u);
    EXPECT_EQ(seen[1].x, 64u);
    seen.clear();
    ns_image_slots_for_tiles(&cache, &image, 32, 32, 200, 0, 300, 10, record, &seen);
    EXPECT_TRUE(seen.empty());
    ns_image_slots_destruct(&cache);
    ns_image_destruct(&image);
}

// The volume rendering's job reads the projections on the main thread under the image lock, and
// its progress paints the tracer's views there, which take the lock again: the program hung.
TEST_F(WorkspaceTest, RegressionTheImageLockIsTakenAgainOnTheThreadHoldingIt)
{
    auto nestedTaken = std::make_shared<std::atomic<bool>>(false);
    _WorkspaceResource* ws = ws_;
    std::thread job([ws, nestedTaken] {
        WorkspaceImageLock reading(ws);
        WorkspaceImageLock painting(ws);
        nestedTaken->store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!nestedTaken->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!nestedTaken->load()) {
        job.detach();   // held for good: the process ends with it
        FAIL() << "the thread holding the image lock could not take it again";
    }
    job.join();
}

TEST(WorkspaceBatches, CoarseToFineOrder)
{
    std::vector<std::vector<uint64_t>> b;
    workspaceProjectionBatches(10, &b);
    const std::vector<std::vector<uint64_t>> ten = {{8}, {4}, {2, 6, 10}, {1, 3, 5, 7, 9}};
    EXPECT_EQ(b, ten);
    workspaceProjectionBatches(1, &b);
    EXPECT_EQ(b, (std::vector<std::vector<uint64_t>>{{1}}));
    workspaceProjectionBatches(0, &b);
    EXPECT_TRUE(b.empty());
    // Every slice exactly once.
    for (uint64_t n : {2u, 7u, 64u, 200u}) {
        workspaceProjectionBatches(n, &b);
        std::multiset<uint64_t> all;
        for (const auto& batch : b)
            all.insert(batch.begin(), batch.end());
        EXPECT_EQ(all.size(), n);
        EXPECT_EQ(std::set<uint64_t>(all.begin(), all.end()).size(), n);
        EXPECT_EQ(*all.rbegin(), n);
    }
}

struct DisplayRangeProbe {
    static int32_t lo, hi;
};
int32_t DisplayRangeProbe::lo = 0;
int32_t DisplayRangeProbe::hi = 0;

TEST_F(WorkspaceTest, SliceOfA16BitVolumeThroughTheDisplayRange)
{
    makeVolume(NS_PIXEL_LUM_U16, 4, 2, 3);
    ASSERT_EQ(workspaceAllocateSlice(ws_), 0u);
    const uint16_t values[8] = {50, 100, 600, 1099, 1100, 2000, 65535, 350};
    for (int i = 0; i < 8; ++i)
        *voxel<uint16_t>(i % 4, i / 4, 1) = values[i];
    WorkspaceHooks hooks;
    hooks.displayRange = [](GuiWindow, int32_t* lo, int32_t* hi) {
        *lo = DisplayRangeProbe::lo;
        *hi = DisplayRangeProbe::hi;
        return true;
    };
    workspaceSetHooks(&hooks);
    DisplayRangeProbe::lo = 100;
    DisplayRangeProbe::hi = 1100;
    ASSERT_EQ(workspaceBuildSlice(ws_, 1), 0u);
    const uint8_t expected[8] = {0, 0, 127, 254, 255, 255, 255, 63};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(at(workspaceSlice(ws_), i % 4, i / 4), expected[i]) << i;
    // An empty range paints the slice black.
    DisplayRangeProbe::lo = DisplayRangeProbe::hi = 500;
    ASSERT_EQ(workspaceBuildSlice(ws_, 1), 0u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(at(workspaceSlice(ws_), i % 4, i / 4), 0) << i;
    EXPECT_TRUE(ns_error_is_failure(workspaceBuildSlice(ws_, 3)));
}

TEST_F(WorkspaceTest, SliceOfAn8BitVolumeIsItsRows)
{
    makeVolume(NS_PIXEL_LUM_U8, 5, 3, 2);
    ASSERT_EQ(workspaceAllocateSlice(ws_), 0u);
    for (uint64_t y = 0; y < 3; ++y)
        for (uint64_t x = 0; x < 5; ++x)
            *voxel<uint8_t>(x, y, 1) = uint8_t(10 * y + x);
    ASSERT_EQ(workspaceBuildSlice(ws_, 1), 0u);
    EXPECT_EQ(at(workspaceSlice(ws_), 4, 2), 24);
    EXPECT_EQ(at(workspaceSlice(ws_), 0, 1), 10);
}

// The maxima (or minima) of the volume along each axis, computed plainly.
template <typename T>
std::vector<T> plainMax(const NsImage* v, int axis, bool minimum = false)
{
    const uint64_t w = v->width, h = v->height, l = v->length;
    const uint64_t outW = axis == 1 ? l : w, outH = axis == 2 ? l : h;
    std::vector<T> out(outW * outH, minimum ? T(~T(0)) : T(0));
    for (uint64_t z = 0; z < l; ++z)
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) {
                const T p = reinterpret_cast<const T*>(static_cast<const uint8_t*>(ns_image_pixels(v)) + z * v->slice_bytes +
                                                       y * v->row_bytes)[x];
                const uint64_t i = axis == 0 ? y * outW + x : axis == 1 ? y * outW + z : z * outW + x;
                out[i] = minimum ? std::min(out[i], p) : std::max(out[i], p);
            }
    return out;
}

TEST_F(WorkspaceTest, ProjectionThreadBuildsTheThreeMinimaOfAnEightBitVolumeAcrossItsWorkers)
{
    makeVolume(NS_PIXEL_LUM_U8, 21, 13, 37);
    uint32_t state = 777;
    for (uint64_t i = 0; i < ns_image_pixels_size(workspaceVolume(ws_)); ++i) {
        state = state * 1103515245u + 12345u;
        static_cast<uint8_t*>(ns_image_pixels(workspaceVolume(ws_)))[i] = uint8_t(20 + (state >> 25));
    }
    workspaceOptions().projectionType = 1;
    workspaceStartProjections(ws_);
    workspaceWaitProjections();
    WorkspaceImageLock lock(ws_);
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<uint8_t> expected = plainMax<uint8_t>(workspaceVolume(ws_), axis, true);
        const NsImage* p = workspaceViewImage(ws_, uint32_t(axis));
        for (uint64_t y = 0; y < p->height; ++y)
            for (uint64_t x = 0; x < p->width; ++x)
                ASSERT_EQ(at(p, x, y), expected[y * p->width + x]) << "axis " << axis << " at " << x << "," << y;
    }
    EXPECT_EQ(workspaceProjectedPixels(ws_), 21u * 13u * 37u);
    double mean = 0;
    for (uint64_t i = 0; i < ns_image_pixels_size(workspaceVolume(ws_)); ++i)
        mean += static_cast<const uint8_t*>(ns_image_pixels(workspaceVolume(ws_)))[i];
    mean /= double(ns_image_pixels_size(workspaceVolume(ws_)));
    EXPECT_NEAR(workspaceAverageIntensity(ws_), mean, 1e-9);
}

// A procedure database keeps each call's arguments in its closures: the projection thread ran
// through the workspace's database while the main thread's jobs used it too.
TEST_F(WorkspaceTest, ProjectionsStayRightWhileTheMainThreadUsesTheWorkspacesProcedures)
{
    makeVolume(NS_PIXEL_LUM_U16, 96, 64, 48);
    uint32_t state = 99;
    auto* p16 = static_cast<uint16_t*>(ns_image_pixels(workspaceVolume(ws_)));
    for (uint64_t i = 0; i < 96 * 64 * 48; ++i) {
        state = state * 1103515245u + 12345u;
        p16[i] = uint16_t(state >> 16);
    }
    // The main thread projects a small image of its own through the same procedure meanwhile.
    NsImage scratch, xy, zy, xz;
    for (NsImage* i : {&scratch, &xy, &zy, &xz}) {
        ns_image_construct(i);
        ns_image_set_pixel_proc_db(i, &ws_->pixelProcDb);
    }
    ASSERT_EQ(ns_image_allocate(&scratch, NS_PIXEL_LUM_U16, 8, 8, 3, 1), 0u);
    std::memset(ns_image_pixels(&scratch), 0, ns_image_pixels_size(&scratch));
    ASSERT_EQ(ns_image_ortho_project_create(&scratch, nullptr, 1, &xy, 1, &zy, 1, &xz, 0, false), 0u);
    workspaceStartProjections(ws_);
    for (int round = 0; round < 2000 && workspaceProjectionsRunning(); ++round) {
        double average = 0;
        uint64_t pixels = 0;
        ASSERT_EQ(ns_image_ortho_project(&scratch, nullptr, nullptr, 0, 1, &xy, 1, &zy, 1, &xz, 0, &average, &pixels, false, nullptr),
                  0u);
    }
    workspaceWaitProjections();
    for (NsImage* i : {&scratch, &xy, &zy, &xz})
        ns_image_destruct(i);
    WorkspaceImageLock lock(ws_);
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<uint16_t> expected = plainMax<uint16_t>(workspaceVolume(ws_), axis);
        const NsImage* d = workspaceViewImage(ws_, uint32_t(axis));
        for (uint64_t y = 0; y < d->height; ++y)
            for (uint64_t x = 0; x < d->width; ++x)
                ASSERT_EQ(reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(ns_image_pixels(d)) + y * d->row_bytes)[x],
                          expected[y * d->width + x]);
    }
}

TEST_F(WorkspaceTest, ProjectionThreadBuildsTheThreeMaximaOfAn8BitVolume)
{
    makeVolume(NS_PIXEL_LUM_U8, 33, 17, 9);
    uint32_t state = 12345;
    for (uint64_t i = 0; i < ns_image_pixels_size(workspaceVolume(ws_)); ++i) {
        state = state * 1103515245u + 12345u;
        static_cast<uint8_t*>(ns_image_pixels(workspaceVolume(ws_)))[i] = uint8_t(state >> 24);
    }
    workspaceStartProjections(ws_);
    workspaceWaitProjections();
    EXPECT_FALSE(workspaceProjectionsRunning());
    WorkspaceImageLock lock(ws_);
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<uint8_t> expected = plainMax<uint8_t>(workspaceVolume(ws_), axis);
        const NsImage* p = workspaceViewImage(ws_, uint32_t(axis));
        ASSERT_EQ(p, workspaceProjection(ws_, uint32_t(axis)));   // 8-bit maxima are shown directly
        const uint64_t w = p->width;
        for (uint64_t y = 0; y < p->height; ++y)
            for (uint64_t x = 0; x < w; ++x)
                ASSERT_EQ(at(p, x, y), expected[y * w + x]) << "axis " << axis << " at " << x << "," << y;
    }
    EXPECT_EQ(workspaceProjectedPixels(ws_), 33u * 17u * 9u);
    EXPECT_GT(workspaceAverageIntensity(ws_), 100.0);
}

TEST_F(WorkspaceTest, ProjectionThreadKeepsFullDepthMaximaOfA16BitVolumeForDisplay)
{
    makeVolume(NS_PIXEL_LUM_U16, 12, 8, 5);
    for (uint64_t z = 0; z < 5; ++z)
        for (uint64_t y = 0; y < 8; ++y)
            for (uint64_t x = 0; x < 12; ++x)
                *voxel<uint16_t>(x, y, z) = uint16_t(1000 * z + 37 * x + 5 * y);
    workspaceStartProjections(ws_);
    workspaceWaitProjections();
    WorkspaceImageLock lock(ws_);
    for (int axis = 0; axis < 3; ++axis) {
        const std::vector<uint16_t> expected = plainMax<uint16_t>(workspaceVolume(ws_), axis);
        const NsImage* d = workspaceViewImage(ws_, uint32_t(axis));
        ASSERT_EQ(d, &ws_->displayProjection[axis]);
        ASSERT_EQ(ns_image_pixel_type(d), uint32_t(NS_PIXEL_LUM_U16));
        for (uint64_t y = 0; y < d->height; ++y)
            for (uint64_t x = 0; x < d->width; ++x)
                ASSERT_EQ(reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(ns_image_pixels(d)) + y * d->row_bytes)[x],
                          expected[y * d->width + x]);
        const NsImage* p = workspaceProjection(ws_, uint32_t(axis));
        EXPECT_EQ(ns_image_pixel_type(p), uint32_t(NS_PIXEL_LUM_U8));
        EXPECT_EQ(p->width, d->width);
    }
}

TEST_F(WorkspaceTest, SumProjectionIsStretchedToTheEightBitRange)
{
    makeVolume(NS_PIXEL_LUM_U16, 6, 4, 3);
    for (uint64_t z = 0; z < 3; ++z)
        for (uint64_t y = 0; y < 4; ++y)
            for (uint64_t x = 0; x < 6; ++x)
                *voxel<uint16_t>(x, y, z) = uint16_t(100 * x + z);
    workspaceOptions().projectionType = 2;
    workspaceStartProjections(ws_);
    workspaceWaitProjections();
    WorkspaceImageLock lock(ws_);
    const NsImage* d = workspaceViewImage(ws_, 0);
    ASSERT_EQ(ns_image_pixel_type(d), uint32_t(NS_PIXEL_LUM_F32));
    const auto* row = reinterpret_cast<const float*>(ns_image_pixels(d));
    // Sums 3, 303, ... 1503 stretched linearly: equal steps from the darkest to the brightest.
    for (int x = 1; x < 6; ++x)
        EXPECT_NEAR(row[x] - row[x - 1], 51.0f, 1e-3f);
    const NsImage* p = workspaceProjection(ws_, 0);
    EXPECT_EQ(at(p, 0, 0), 0);
    EXPECT_EQ(at(p, 5, 3), 255);
    // The same values as the library's stretch of the plain sum, pixel by pixel.
    NsImage sum;
    ns_image_construct(&sum);
    ns_image_set_pixel_proc_db(&sum, &ws_->pixelProcDb);
    ASSERT_EQ(ns_image_allocate(&sum, NS_PIXEL_LUM_F32, 6, 4, 1, 1), 0u);
    for (uint64_t y = 0; y < 4; ++y)
        for (uint64_t x = 0; x < 6; ++x)
            reinterpret_cast<float*>(ns_image_pixels(&sum))[y * 6 + x] = float(300 * x + 3);
    ASSERT_EQ(ns_image_dynamic_range(&sum, nullptr, 0.0f, 255.0f, nullptr, nullptr), 0u);
    for (uint64_t x = 0; x < 6; ++x)
        EXPECT_EQ(row[x], reinterpret_cast<const float*>(ns_image_pixels(&sum))[x]) << x;
    ns_image_destruct(&sum);
}

// The redraw hook runs on the projection thread after each batch; what it sees under the image
// lock must be the maxima of whole batches, never of a batch half done.
struct PublishedProbe {
    _WorkspaceResource* ws = nullptr;
    std::vector<std::set<uint64_t>> seen;
    bool stopAfterFirst = false;
};
PublishedProbe* gPublished = nullptr;

void recordPublished(_WorkspaceResource* ws)
{
    WorkspaceImageLock lock(ws);
    const NsImage* xy = workspaceProjection(ws, 0);
    std::set<uint64_t> lit;
    for (uint64_t x = 0; x < xy->width; ++x)
        if (static_cast<const uint8_t*>(ns_image_pixels(xy))[x] == 200)
            lit.insert(x + 1);
    gPublished->seen.push_back(lit);
    if (gPublished->stopAfterFirst)
        workspaceStopProjections();   // from the thread itself: ends after this batch
}

// Builds the projections of a volume whose slice z lights pixel (z, 0) (the lit pixels name the
// slices projected so far), recording what each redraw sees.
class PublishingTest : public WorkspaceTest {
protected:
    void build(PublishedProbe* probe, uint64_t length = 10, const NsBox3s* region = nullptr)
    {
        makeVolume(NS_PIXEL_LUM_U8, 10, 2, length);
        for (uint64_t z = 0; z < length; ++z)
            *voxel<uint8_t>(z, 0, z) = 200;
        if (region)
            *workspaceProjectedRoi(ws_) = *region;
        probe->ws = ws_;
        gPublished = probe;
        WorkspaceHooks hooks;
        hooks.redrawDisplay = recordPublished;
        workspaceSetHooks(&hooks);
        workspaceStartProjections(ws_);
        workspaceWaitProjections();
        gPublished = nullptr;
    }
};

TEST_F(PublishingTest, FinishedProjectionsAreHandedOverOneWholeBatchAtATime)
{
    PublishedProbe probe;
    build(&probe);
    const std::vector<std::set<uint64_t>> expected = {
        {8}, {4, 8}, {2, 4, 6, 8, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(probe.seen, expected);
}

TEST_F(PublishingTest, StopBetweenBatchesKeepsTheBatchesDone)
{
    PublishedProbe probe;
    probe.stopAfterFirst = true;
    build(&probe);
    ASSERT_EQ(probe.seen.size(), 1u);
    WorkspaceImageLock lock(ws_);
    EXPECT_EQ(at(workspaceProjection(ws_, 0), 7, 0), 200);
    EXPECT_EQ(at(workspaceProjection(ws_, 0), 3, 0), 0);
}

// The thread used to be stopped by yielding on plain flags, and a volume could change under it:
// stopping joins, so the volume may be replaced and the workspace freed right after.
TEST_F(WorkspaceTest, StopJoinsTheThreadBeforeTheVolumeChanges)
{
    makeVolume(NS_PIXEL_LUM_U16, 256, 256, 64);
    for (int round = 0; round < 5; ++round) {
        workspaceStartProjections(ws_);
        workspaceStopProjections();
        EXPECT_FALSE(workspaceProjectionsRunning());
        ASSERT_EQ(ns_image_allocate(workspaceVolume(ws_), NS_PIXEL_LUM_U16, 128 + round, 64, 8, 1), 0u);
        *workspaceProjectedRoi(ws_) = {{0, 0, 0, 0}, {int16_t(127 + round), 63, 7, 0}};
        ASSERT_EQ(workspaceAllocateProjections(ws_), 0u);
    }
    workspaceStartProjections(ws_);
    workspaceWaitProjections();
    EXPECT_EQ(workspaceProjection(ws_, 0)->width, 132u);
    // Freeing a workspace whose build runs stops the build first.
    _WorkspaceResource* other = workspaceCreate(nullptr);
    ASSERT_EQ(ns_image_allocate(workspaceVolume(other), NS_PIXEL_LUM_U8, 512, 512, 64, 1), 0u);
    *workspaceProjectedRoi(other) = {{0, 0, 0, 0}, {511, 511, 63, 0}};
    ASSERT_EQ(workspaceAllocateProjections(other), 0u);
    workspaceStartProjections(other);
    workspaceFree(other);
    EXPECT_FALSE(workspaceProjectionsRunning());
}

TEST_F(PublishingTest, EmptyProjectedRegionRunsNoBatch)
{
    PublishedProbe probe;
    const NsBox3s noSlice = {{0, 0, 3, 0}, {3, 1, 2, 0}};   // z2 < z1
    build(&probe, 4, &noSlice);
    EXPECT_TRUE(probe.seen.empty());
    EXPECT_FALSE(workspaceProjectionsRunning());
}

TEST_F(WorkspaceTest, RebuildCopiesTheRoiAndAsksForTheCommand)
{
    makeVolume(NS_PIXEL_LUM_U8, 6, 6, 6);
    *workspaceRoi(ws_) = {{1, 1, 1, 0}, {4, 4, 4, 0}};
    static uint32_t command = 0;
    static NsBox3s handed{};
    WorkspaceHooks hooks;
    hooks.sendCommand = [](_WorkspaceResource*, uint32_t c) { command = c; };
    hooks.setProjectedRoi = [](_WorkspaceResource*, const NsBox3s* b) { handed = *b; };
    workspaceSetHooks(&hooks);
    workspaceRebuildProjections(ws_);
    workspaceWaitProjections();
    EXPECT_EQ(command, 40166u);
    EXPECT_EQ(handed.c2.z, 4);
    EXPECT_EQ(workspaceProjectedRoi(ws_)->c1.x, 1);
    EXPECT_EQ(workspaceProjectedSliceCount(ws_), 4);
}

TEST_F(WorkspaceTest, FilterHistoryIsNewestFirstAndACancelTakesTheHeadOff)
{
    NsClosureRecord* r = nullptr;
    ASSERT_EQ(workspacePushFilter(ws_, "Blur", &r), 0u);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(workspacePushFilter(ws_, "Gamma Correction", &r), 0u);
    NsList* h = workspaceFilterHistory(ws_);
    ASSERT_EQ(ns_list_size(h), 2u);
    EXPECT_STREQ(static_cast<WorkspaceFilterRecord*>(ns_list_iter_get_object(ns_list_begin(h)))->title, "Gamma Correction");
    workspacePopFilter(ws_);
    ASSERT_EQ(ns_list_size(h), 1u);
    EXPECT_STREQ(static_cast<WorkspaceFilterRecord*>(ns_list_iter_get_object(ns_list_begin(h)))->title, "Blur");
}

TEST_F(WorkspaceTest, InfoRecordAndLines)
{
    uint8_t record[128];
    for (int i = 0; i < 128; ++i)
        record[i] = uint8_t(i);
    EXPECT_EQ(workspaceInfoValid(ws_), 0u);
    workspaceSetInfoRecord(ws_, record);
    EXPECT_EQ(workspaceInfoValid(ws_), 1u);
    EXPECT_EQ(workspaceInfoRecord(ws_)[127], 127);
    ASSERT_EQ(workspaceAddInfoLine(ws_, "Software: ZEN"), 0u);
    EXPECT_EQ(ns_list_size(workspaceInfoList(ws_)), 1u);
}

// Three straight branches leave (32, 12, 12) at 0 and +-30 degrees from +x; the junction was
// traced 1.5 voxels short of their meeting point. Moving it to the mean of its feet on the
// branches closes only a sixth of the gap along x per step, so it reaches the meeting point
// within a hundredth of a voxel only after about 25 steps: the filter of the workspace must
// allow the realignment more steps than that.
TEST_F(WorkspaceTest, FilteredModelRealignsASlowJunctionToItsBranchesMeetingPoint)
{
    ASSERT_EQ(ns_image_allocate(workspaceVolume(ws_), NS_PIXEL_LUM_U8, 64, 24, 24, 1), 0u);
    for (uint64_t z = 0; z < 24; ++z)
        for (uint64_t y = 0; y < 24; ++y)
            for (uint64_t x = 0; x < 64; ++x)
                *voxel<uint8_t>(x, y, z) =
                    std::hypot(double(x) - 32, double(y) - 12, double(z) - 12) <= 4 ? 200 : 20;
    *workspaceRoi(ws_) = {{0, 0, 0, 0}, {63, 23, 23, 0}};
    ASSERT_EQ(workspaceSetVoxelSize(ws_, 1, 1, 1), 0u);
    ASSERT_EQ(workspaceAllocateProjections(ws_), 0u);
    ws_->averageIntensity = 110;
    NsModel* raw = workspaceRawModel(ws_);
    auto vertex = [raw](double x, double y, float r) {
        NsModelVertex* v = ns_model_new_vertex(raw);
        v->position[0] = float(x);
        v->position[1] = float(y);
        v->position[2] = 12;
        v->radius = r;
        v->cluster_radius = 1;
        return v;
    };
    NsModelVertex* j = vertex(30.5, 12, 0.5f);
    const double pi = std::acos(-1.0);
    NsModelVertex* end = nullptr;
    for (double a : {0.0, pi / 6, -pi / 6}) {
        NsModelVertex* prev = j;
        for (int k = 2; k <= 12; ++k) {
            NsModelVertex* v = vertex(32 + k * std::cos(a), 12 + k * std::sin(a), 0.5f);
            ASSERT_EQ(ns_model_vertex_add_edge(v, prev, nullptr, nullptr), 0u);
            prev = v;
        }
        if (!end)
            end = prev;
    }
    // The thickest vertex becomes the origin.
    NsModelVertex* root = vertex(46, 12, 1.0f);
    ASSERT_EQ(ns_model_vertex_add_edge(root, end, nullptr, nullptr), 0u);
    NsSettings settings = *workspaceSettings(ws_);
    settings.neurite.realign_junctions = 1;
    ASSERT_EQ(workspaceBuildFilteredModel(ws_, &settings, nullptr, false), 0u);
    const NsModelVertex* junction = nullptr;
    for (const auto& v : workspaceFilteredModel(ws_)->vertices)
        if (v->edges.size() >= 3)
            junction = v.get();
    ASSERT_NE(junction, nullptr);
    EXPECT_NEAR(junction->position[0], 32, 0.05);
    EXPECT_NEAR(junction->position[1], 12, 0.05);
}

// The raw model's origin sits on the thickest vertex of its piece; once a later trace leaves
// another vertex thicker, the next build of the filtered model moves the origin there, and the
// vertex that was the origin is no longer a soma (it would still be drawn and saved as one).
TEST_F(WorkspaceTest, RebuiltOriginLeavesNoSomaBehindOnTheVertexItLeft)
{
    makeVolume(NS_PIXEL_LUM_U8, 24, 24, 24);
    std::memset(ns_image_pixels(workspaceVolume(ws_)), 200, ns_image_pixels_size(workspaceVolume(ws_)));
    ws_->averageIntensity = 110;
    NsModel* raw = workspaceRawModel(ws_);
    NsModelVertex* path[5] = {};
    for (int k = 0; k < 5; ++k) {
        path[k] = ns_model_new_vertex(raw);
        path[k]->position[0] = float(4 + 4 * k);
        path[k]->position[1] = 12;
        path[k]->position[2] = 12;
        path[k]->radius = k == 0 ? 2.0f : 1.0f;
        path[k]->cluster_radius = 1;
        if (k > 0) {
            ASSERT_EQ(ns_model_vertex_add_edge(path[k], path[k - 1], nullptr, nullptr), 0u);
        }
    }
    const NsSettings settings = *workspaceSettings(ws_);
    ASSERT_EQ(workspaceBuildFilteredModel(ws_, &settings, nullptr, false), 0u);
    ASSERT_EQ(raw->origins.size(), 1u);
    EXPECT_EQ(raw->origins.front(), path[0]);
    path[4]->radius = 3.0f;
    ASSERT_EQ(workspaceBuildFilteredModel(ws_, &settings, nullptr, false), 0u);
    ASSERT_EQ(raw->origins.size(), 1u);
    EXPECT_EQ(raw->origins.front(), path[4]);
    EXPECT_EQ(path[4]->function_type, uint32_t(NS_MODEL_FUNCTION_SOMA));
    EXPECT_FALSE(ns_model_vertex_is_origin(path[0]));
    EXPECT_NE(path[0]->function_type, uint32_t(NS_MODEL_FUNCTION_SOMA));
    uint64_t somas = 0;
    for (const auto& v : workspaceFilteredModel(ws_)->vertices)
        somas += v->function_type == NS_MODEL_FUNCTION_SOMA ? 1 : 0;
    EXPECT_EQ(somas, 1u);
}

}   // namespace
