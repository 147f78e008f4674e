// The tracer's image filters on the workspace: jobs with history records, resize and subsample
// with their rescaling, the bounds on sizes from the parameter file and on voxel sizes, and the
// control logic of the brightness/contrast, dynamic range and subsample dialogs.
#include "lib/QvNeuron/ns/src/gui/nsworkspacefilters.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <string>

namespace {

class WorkspaceFiltersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ws_ = workspaceCreate(nullptr);
        ASSERT_NE(ws_, nullptr);
        guiSetGlobalError(0);
        workspaceSetParameterFile(nullptr);
        workspaceSetFilterDialogs(nullptr);
    }
    void TearDown() override
    {
        workspaceStopProjections();
        workspaceSetParameterFile(nullptr);
        workspaceSetFilterDialogs(nullptr);
        workspaceOptions().currentSlice = 0;
        workspaceFree(ws_);
    }
    void makeVolume(uint64_t w, uint64_t h, uint64_t l, uint8_t value = 100)
    {
        ASSERT_EQ(ns_image_allocate(workspaceVolume(ws_), NS_PIXEL_LUM_U8, w, h, l, 1), 0u);
        std::memset(ns_image_pixels(workspaceVolume(ws_)), value, ns_image_pixels_size(workspaceVolume(ws_)));
        *workspaceRoi(ws_) = {{0, 0, 0, 0}, {int16_t(w - 1), int16_t(h - 1), int16_t(l - 1), 0}};
        *workspaceProjectedRoi(ws_) = *workspaceRoi(ws_);
        ASSERT_EQ(workspaceSetVoxelSize(ws_, 0.5f, 0.5f, 2.0f), 0u);
        ASSERT_EQ(workspaceAllocateProjections(ws_), 0u);
    }
    void writeParameters(const std::string& text)
    {
        ASSERT_TRUE(dir_.isValid());
        const std::string path = (dir_.path() + "/config").toStdString();
        std::ofstream(path) << text;
        workspaceSetParameterFile(path.c_str());
    }
    uint8_t voxel(uint64_t x, uint64_t y, uint64_t z)
    {
        const NsImage* v = workspaceVolume(ws_);
        return static_cast<const uint8_t*>(ns_image_pixels(v))[z * v->slice_bytes + y * v->row_bytes + x];
    }
    const char* historyHead()
    {
        NsList* h = workspaceFilterHistory(ws_);
        return ns_list_is_empty(h) ? nullptr : static_cast<WorkspaceFilterRecord*>(ns_list_iter_get_object(ns_list_begin(h)))->title;
    }
    QTemporaryDir dir_;
    _WorkspaceResource* ws_ = nullptr;
};

TEST_F(WorkspaceFiltersTest, FlipAndBlurAreRecordedAndRestartTheProjections)
{
    makeVolume(6, 5, 5, 0);
    NsImage* v = workspaceVolume(ws_);
    static_cast<uint8_t*>(ns_image_pixels(v))[1 * v->slice_bytes + 2 * v->row_bytes + 1] = 200;   // (1, 2, 1)
    EXPECT_EQ(workspaceRunFlip(nullptr, ws_, 1), 0u);
    EXPECT_EQ(voxel(4, 2, 1), 200);
    EXPECT_STREQ(historyHead(), "Vertical/Horizontal/Optical-Axis Flip");
    EXPECT_EQ(workspaceRunFlip(nullptr, ws_, 2), 0u);
    EXPECT_EQ(voxel(4, 2, 3), 200);
    workspaceWaitProjections();
    {
        WorkspaceImageLock lock(ws_);
        const NsImage* xy = workspaceProjection(ws_, 0);
        EXPECT_EQ(static_cast<const uint8_t*>(ns_image_pixels(xy))[2 * xy->row_bytes + 4], 200);
    }
    EXPECT_EQ(workspaceRunBlurMore(nullptr, ws_), 0u);
    EXPECT_STREQ(historyHead(), "Blur More");
    EXPECT_EQ(ns_list_size(workspaceFilterHistory(ws_)), 3u);
    EXPECT_LT(voxel(4, 2, 3), 200);
    EXPECT_GT(voxel(4, 2, 2), 0);
    EXPECT_EQ(workspaceRunMpFilter(nullptr, ws_, 4, 2), 0u);
    EXPECT_STREQ(historyHead(), "Invert - MP");
    EXPECT_EQ(workspaceMpFilterTitle(7), nullptr);
}

// Counts the filter's progress reports; with a limit, the progress sheet's Cancel is pressed once
// that many have come.
struct ProgressCounter {
    static inline std::atomic<int> updates{0}, limit{0};
    explicit ProgressCounter(int cancelAfter)
    {
        updates = 0;
        limit = cancelAfter;
        GuiJobHooks h;
        h.updateProgress = [](GuiWindow, float) { ++updates; };
        h.wasProgressCancelled = [](GuiWindow) { return limit.load() > 0 && updates.load() >= limit.load(); };
        guiSetJobHooks(&h);
    }
    ~ProgressCounter() { guiSetJobHooks(nullptr); }
};

// A filter cancelled part way keeps what it changed; its projections were never built again, so
// the views (and grafting from the XY projection) showed a volume that was no longer there.
TEST_F(WorkspaceFiltersTest, RegressionACancelledFilterRebuildsTheProjectionsOfWhatItKept)
{
    makeVolume(6, 5, 40, 155);
    int reports = 0;
    {
        ProgressCounter count(0);
        EXPECT_EQ(workspaceRunMpFilter(nullptr, ws_, 4, 1), 0u);   // Invert - MP, to the end
        reports = count.updates.load();
    }
    ASSERT_EQ(voxel(2, 3, 39), 100);
    ASSERT_GT(reports, 2);
    workspaceWaitProjections();
    {
        ProgressCounter cancel(reports / 2);
        EXPECT_EQ(workspaceRunMpFilter(nullptr, ws_, 4, 1), 0u);   // inverted back, up to the Cancel
    }
    EXPECT_EQ(ns_list_size(workspaceFilterHistory(ws_)), 1u);   // the cancelled filter leaves no record
    // The XY projection is the maximum over z of each column of what the volume now holds.
    int changed = 0, kept = 0;
    uint8_t top = 0;
    for (uint64_t z = 0; z < 40; ++z) {
        const uint8_t v = voxel(2, 3, z);
        (v == 100 ? kept : changed)++;
        top = std::max(top, v);
    }
    ASSERT_GT(changed, 0);   // the filter had begun
    ASSERT_GT(kept, 0);      // and was stopped before the end
    workspaceWaitProjections();
    WorkspaceImageLock lock(ws_);
    const NsImage* xy = workspaceProjection(ws_, 0);
    EXPECT_EQ(int(static_cast<const uint8_t*>(ns_image_pixels(xy))[3 * xy->row_bytes + 2]), int(top));
}

TEST_F(WorkspaceFiltersTest, GammaFromTheParameterFile)
{
    makeVolume(2, 2, 1, 64);
    writeParameters("[gamma]\nvalue=2.0\n");
    EXPECT_EQ(workspaceRunGamma(nullptr, ws_), 0u);
    EXPECT_STREQ(historyHead(), "Gamma Correction");
    EXPECT_NE(voxel(0, 0, 0), 64);
    // Without the file's key the default 1.0 leaves the volume.
    const uint8_t before = voxel(1, 1, 0);
    workspaceSetParameterFile("/nonexistent/config");
    EXPECT_EQ(workspaceRunGamma(nullptr, ws_), 0u);
    EXPECT_EQ(voxel(1, 1, 0), before);
}

TEST_F(WorkspaceFiltersTest, ResizeRescalesVoxelSizesAndCoordinates)
{
    makeVolume(20, 10, 4);
    *workspaceRoi(ws_) = {{9, 2, 1, 0}, {19, 9, 3, 0}};
    workspaceSetSeed(ws_, 12, 5, 2);
    workspaceOptions().currentSlice = 3;
    writeParameters("[resize]\nwidth=10\nheight=10\nlength=8\n");
    EXPECT_EQ(workspaceRunResize(nullptr, ws_), 0u);
    workspaceWaitProjections();
    const NsImage* v = workspaceVolume(ws_);
    EXPECT_EQ(v->width, 10u);
    EXPECT_EQ(v->length, 8u);
    EXPECT_STREQ(historyHead(), "Resize");
    EXPECT_DOUBLE_EQ(ws_->resizePercent[0], 50.0);
    EXPECT_DOUBLE_EQ(ws_->resizePercent[2], 200.0);
    EXPECT_FLOAT_EQ(workspaceVoxelInfo(ws_)->size.x, 1.0f);
    EXPECT_FLOAT_EQ(workspaceVoxelInfo(ws_)->size.z, 1.0f);
    // x: floor(9 x 0.5 + 0.5) = 5; 19 -> 10, clamped to 9. z doubles.
    EXPECT_EQ(workspaceRoi(ws_)->c1.x, 5);
    EXPECT_EQ(workspaceRoi(ws_)->c2.x, 9);
    EXPECT_EQ(workspaceRoi(ws_)->c1.z, 2);
    EXPECT_EQ(workspaceRoi(ws_)->c2.z, 6);
    NsPoint3s seed;
    workspaceSeed(ws_, &seed);
    EXPECT_EQ(seed.x, 6);
    EXPECT_EQ(seed.z, 4);
    EXPECT_EQ(workspaceOptions().currentSlice.load(), 6u);
    WorkspaceImageLock lock(ws_);
    EXPECT_EQ(workspaceProjection(ws_, 1)->width, 8u);
}

// Sizes from the parameter file were taken as they stood: a huge or negative size asked for an
// allocation of any size.
TEST_F(WorkspaceFiltersTest, ResizeSizesFromTheParameterFileAreBounded)
{
    makeVolume(6, 6, 3);
    const char* files[] = {"[resize]\nwidth=100000\n", "[resize]\nwidth=-5\n", "[resize]\nlength=0\n",
                           "[resize]\nwidth=32767\nheight=32767\nlength=32767\n"};
    for (const char* text : files) {
        writeParameters(text);
        guiSetGlobalError(0);
        EXPECT_EQ(workspaceRunResize(nullptr, ws_), uint32_t(GUI_ERROR_MAX_SIZE)) << text;
        EXPECT_EQ(guiGlobalError(), uint32_t(GUI_ERROR_MAX_SIZE));
        EXPECT_EQ(workspaceVolume(ws_)->width, 6u) << text;
        EXPECT_EQ(ns_list_size(workspaceFilterHistory(ws_)), 0u) << text;
    }
}

struct SubsampleAnswer {
    static double percent[3];
    static bool ok;
};
double SubsampleAnswer::percent[3] = {100, 100, 100};
bool SubsampleAnswer::ok = true;

void installSubsampleAnswer()
{
    WorkspaceFilterDialogs d;
    d.subsample = [](GuiWindow, const NsImage*, double p[3]) {
        std::copy(SubsampleAnswer::percent, SubsampleAnswer::percent + 3, p);
        return SubsampleAnswer::ok;
    };
    workspaceSetFilterDialogs(&d);
}

TEST_F(WorkspaceFiltersTest, SubsampleOfElevenSlicesAtHalfGivesSix)
{
    makeVolume(8, 8, 11);
    installSubsampleAnswer();
    SubsampleAnswer::ok = true;
    SubsampleAnswer::percent[0] = SubsampleAnswer::percent[1] = 100;
    SubsampleAnswer::percent[2] = 50;
    EXPECT_EQ(workspaceRunSubsample(nullptr, ws_), 0u);
    workspaceWaitProjections();
    EXPECT_EQ(workspaceVolume(ws_)->length, 6u);
    EXPECT_STREQ(historyHead(), "Subsample");
    // 100 % everywhere, or a cancelled dialog, does nothing.
    SubsampleAnswer::percent[2] = 100;
    EXPECT_EQ(workspaceRunSubsample(nullptr, ws_), 0u);
    SubsampleAnswer::ok = false;
    SubsampleAnswer::percent[2] = 50;
    EXPECT_EQ(workspaceRunSubsample(nullptr, ws_), 0u);
    EXPECT_EQ(workspaceVolume(ws_)->length, 6u);
    EXPECT_EQ(ns_list_size(workspaceFilterHistory(ws_)), 1u);
}

// The subsample spreads the whole volume over the new voxels, so the voxel sizes follow the sizes
// the volume now has (11 slices of 2 µm at 50 % are 6 slices of 22/6 µm), not the percentage
// asked for, and the volume keeps its depth in micrometres.
TEST_F(WorkspaceFiltersTest, SubsampledVoxelSizesKeepTheVolumeExtent)
{
    makeVolume(8, 8, 11);
    installSubsampleAnswer();
    SubsampleAnswer::ok = true;
    SubsampleAnswer::percent[0] = 50;
    SubsampleAnswer::percent[1] = 100;
    SubsampleAnswer::percent[2] = 50;
    EXPECT_EQ(workspaceRunSubsample(nullptr, ws_), 0u);
    workspaceWaitProjections();
    const NsImage* v = workspaceVolume(ws_);
    ASSERT_EQ(v->width, 4u);
    ASSERT_EQ(v->length, 6u);
    EXPECT_FLOAT_EQ(workspaceVoxelInfo(ws_)->size.x, 1.0f);
    EXPECT_FLOAT_EQ(workspaceVoxelInfo(ws_)->size.y, 0.5f);
    EXPECT_FLOAT_EQ(float(v->length) * workspaceVoxelInfo(ws_)->size.z, 22.0f);
    SubsampleAnswer::percent[0] = SubsampleAnswer::percent[2] = 100;
}

// A percentage of 0 from the dialog made the new voxel size old / 0: infinite.
TEST_F(WorkspaceFiltersTest, SubsampleToZeroPercentKeepsVoxelSizesFinite)
{
    makeVolume(10, 8, 4);
    installSubsampleAnswer();
    SubsampleAnswer::ok = true;
    SubsampleAnswer::percent[0] = 0;
    SubsampleAnswer::percent[1] = SubsampleAnswer::percent[2] = 100;
    EXPECT_EQ(workspaceRunSubsample(nullptr, ws_), 0u);
    workspaceWaitProjections();
    EXPECT_EQ(workspaceVolume(ws_)->width, 1u);
    EXPECT_TRUE(std::isfinite(workspaceVoxelInfo(ws_)->size.x));
    EXPECT_FLOAT_EQ(workspaceVoxelInfo(ws_)->size.x, 5.0f);   // 0.5 / 0.1
    EXPECT_TRUE(std::isfinite(workspaceVoxelInfo(ws_)->one_over_size.x));
    SubsampleAnswer::percent[0] = 100;
}

TEST_F(WorkspaceFiltersTest, BrightnessAndDynamicRangeThroughTheirDialogs)
{
    makeVolume(3, 3, 1, 100);
    WorkspaceFilterDialogs d;
    d.brightnessContrast = [](GuiWindow, double* b, double* c) {
        BrightnessContrastDialog dialog;
        dialog.sliderMoved(1151, 100);   // brightness 0
        dialog.sliderMoved(1152, 100);   // contrast 0
        dialog.ok();
        *b = dialog.brightness;
        *c = dialog.contrast;
        return true;
    };
    d.dynamicRange = [](GuiWindow, float* lo, float* hi) {
        DynamicRangeDialog dialog;
        dialog.textEdited(1154, "200");
        dialog.textEdited(1156, "50");
        dialog.ok();
        *lo = float(dialog.minimum);
        *hi = float(dialog.maximum);
        return true;
    };
    workspaceSetFilterDialogs(&d);
    EXPECT_EQ(workspaceRunBrightnessContrast(nullptr, ws_), 0u);
    EXPECT_EQ(ns_list_size(workspaceFilterHistory(ws_)), 0u);   // nothing to do
    EXPECT_EQ(workspaceRunDynamicRange(nullptr, ws_), 0u);
    EXPECT_STREQ(historyHead(), "Dynamic Range");
    EXPECT_FLOAT_EQ(ws_->rangeMin, 50.0f);
    EXPECT_FLOAT_EQ(ws_->rangeMax, 200.0f);
}

TEST(FilterDialogs, BrightnessContrastControls)
{
    BrightnessContrastDialog d;
    d.sliderMoved(1151, 100);
    EXPECT_DOUBLE_EQ(d.brightness, 0.0);
    EXPECT_EQ(d.brightnessText, "0");
    d.textEdited(1126, "150");
    EXPECT_EQ(d.brightnessText, "100");
    EXPECT_EQ(d.brightnessSlider, 200);
    EXPECT_DOUBLE_EQ(d.brightness, 0.5);
    d.sliderMoved(1152, 50);
    EXPECT_EQ(d.contrastText, "-50");
    EXPECT_DOUBLE_EQ(d.contrast, -0.5);
    d.textEdited(1153, "-300");
    EXPECT_EQ(d.contrastText, "-100");
    EXPECT_DOUBLE_EQ(d.contrast, -1.0);
}

TEST(FilterDialogs, DynamicRangeOrdersItsValues)
{
    DynamicRangeDialog d;
    d.sliderMoved(1155, 200);
    d.sliderMoved(1157, 50);
    EXPECT_EQ(d.minimumText, "200");
    d.ok();
    EXPECT_EQ(d.minimum, 50);
    EXPECT_EQ(d.maximum, 200);
    d.textEdited(1156, "999");
    EXPECT_EQ(d.maximumText, "255");
}

class SubsampleDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ns_image_construct(&volume_);
        ASSERT_EQ(ns_image_allocate(&volume_, NS_PIXEL_LUM_U16, 512, 512, 100, 1), 0u);
        subsampleLocks() = SubsampleLocks{};
    }
    void TearDown() override
    {
        ns_image_destruct(&volume_);
        subsampleLocks() = SubsampleLocks{};
    }
    NsImage volume_;
};

TEST_F(SubsampleDialogTest, SizesAndMemoryTexts)
{
    SubsampleDialog d;
    d.open(&volume_);
    EXPECT_EQ(d.textOf(1007), "512");
    EXPECT_EQ(d.textOf(1011), "100.00");
    EXPECT_EQ(d.textOf(1016), "50.0 MB (52,428,800)");
    d.sizeEdited(1010, "600");
    EXPECT_EQ(d.textOf(1010), "512");
    EXPECT_DOUBLE_EQ(d.percent[0], 100.0);
    d.sizeEdited(1012, "0");
    EXPECT_DOUBLE_EQ(d.percent[1], 0.0);
    EXPECT_EQ(d.newSize[1], 1u);
    d.percentEdited(1015, "150");
    EXPECT_EQ(d.textOf(1015), "100.00");
    d.percentEdited(1015, "50");
    EXPECT_EQ(d.newSize[2], 50u);
    EXPECT_EQ(d.textOf(1014), "50");
    EXPECT_EQ(d.textOf(1017), "50.0 KB (51,200)");
}

TEST_F(SubsampleDialogTest, TypedSizeIsTheNewSize)
{
    // 7 of 100 slices is 7 % whose scale, times 100, lands a rounding error above 7.
    SubsampleDialog d;
    d.open(&volume_);
    d.sizeEdited(1014, "7");
    EXPECT_EQ(d.newSize[2], 7u);
    EXPECT_EQ(d.textOf(1017), "3.5 MB (3,670,016)");   // 512 x 512 x 7 x 2 bytes
    d.sizeEdited(1014, "56");
    EXPECT_EQ(d.newSize[2], 56u);
}

TEST_F(SubsampleDialogTest, LocksTieThePercentages)
{
    SubsampleDialog d;
    d.open(&volume_);
    d.toggleLockXY();
    EXPECT_TRUE(d.markerXY);
    d.percentEdited(1013, "50");
    EXPECT_DOUBLE_EQ(d.percent[0], 50.0);
    EXPECT_DOUBLE_EQ(d.percent[2], 100.0);
    EXPECT_EQ(d.textOf(1011), "50.00");
    d.toggleLockAll();
    EXPECT_FALSE(d.lockXYEnabled);
    EXPECT_DOUBLE_EQ(d.percent[0], 100.0);
    d.percentEdited(1011, "25");
    EXPECT_DOUBLE_EQ(d.percent[2], 25.0);
    // The locks are kept only after OK.
    EXPECT_FALSE(subsampleLocks().lockAll);
    d.ok();
    EXPECT_TRUE(subsampleLocks().lockAll);
    EXPECT_TRUE(subsampleLocks().lockXY);
}

}   // namespace

// The region the projections were last built for kept the old volume's size after a resize or a
// subsample: with the volume now smaller it lay partly outside it, so the projections were never
// built again (the views showed memory that held no image) and every filter after it, run over
// that region, failed.
TEST_F(WorkspaceFiltersTest, RegressionAfterResizeOrSubsampleTheProjectionsAndFiltersCoverTheNewVolume)
{
    struct Case {
        const char* name;
        bool subsample;
        uint64_t width, height, length;   // the new size
    };
    const Case cases[] = {{"subsample to half", true, 4, 4, 6}, {"resize to half", false, 4, 4, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workspaceStopProjections();
        ns_list_clear(workspaceFilterHistory(ws_));
        makeVolume(8, 8, 11, 100);
        if (c.subsample) {
            installSubsampleAnswer();
            SubsampleAnswer::ok = true;
            SubsampleAnswer::percent[0] = SubsampleAnswer::percent[1] = SubsampleAnswer::percent[2] = 50;
            EXPECT_EQ(workspaceRunSubsample(nullptr, ws_), 0u);
            SubsampleAnswer::percent[0] = SubsampleAnswer::percent[1] = SubsampleAnswer::percent[2] = 100;
        } else {
            writeParameters("[resize]\nwidth=4\nheight=4\n");
            EXPECT_EQ(workspaceRunResize(nullptr, ws_), 0u);
            workspaceSetParameterFile(nullptr);
        }
        workspaceWaitProjections();
        const NsImage* v = workspaceVolume(ws_);
        ASSERT_EQ(v->width, c.width);
        ASSERT_EQ(v->height, c.height);
        ASSERT_EQ(v->length, c.length);
        // The maximum over z of a field of 100 is 100 at every pixel of the XY projection.
        {
            WorkspaceImageLock lock(ws_);
            const NsImage* xy = workspaceProjection(ws_, 0);
            ASSERT_EQ(xy->width, c.width);
            const auto* px = static_cast<const uint8_t*>(ns_image_pixels(xy));
            for (uint64_t y = 0; y < xy->height; ++y)
                for (uint64_t x = 0; x < xy->width; ++x)
                    EXPECT_EQ(int(px[y * xy->row_bytes + x]), 100) << x << "," << y;
        }
        // A filter afterwards runs over the volume as it now is: Invert - MP turns 100 into 155.
        EXPECT_EQ(workspaceRunMpFilter(nullptr, ws_, 4, 1), 0u);
        EXPECT_EQ(guiGlobalError(), 0u);
        EXPECT_EQ(int(voxel(c.width - 1, c.height - 1, c.length - 1)), 155);
        EXPECT_EQ(int(voxel(0, 0, 0)), 155);
        workspaceWaitProjections();
    }
}

// A parameter the pixel procedure refuses (the shipped parameter file has no "noise" group, so no
// iterations; a gamma of 0) was reported as "Out of memory ( RAM )": the job ends as one that did
// nothing, the volume and the history as they were.
TEST_F(WorkspaceFiltersTest, RegressionARefusedFilterParameterIsNoShortageOfMemory)
{
    struct Case {
        const char* parameters;   // null: no parameter file
        uint32_t (*run)(GuiWindow, _WorkspaceResource*);
    };
    const Case cases[] = {{nullptr, workspaceRunNoise},
                          {"[noise]\nlevel=0.5\niterations=0\n", workspaceRunNoise},
                          {"[gamma]\nvalue=0\n", workspaceRunGamma},
                          {"[gamma]\nvalue=-2\n", workspaceRunGamma}};
    makeVolume(4, 4, 2, 77);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters ? c.parameters : "no parameter file");
        if (c.parameters)
            writeParameters(c.parameters);
        else
            workspaceSetParameterFile(nullptr);
        guiSetGlobalError(0);
        EXPECT_EQ(c.run(nullptr, ws_), 0u);
        EXPECT_EQ(guiGlobalError(), 0u);
        EXPECT_EQ(ns_list_size(workspaceFilterHistory(ws_)), 0u);
        EXPECT_EQ(int(voxel(3, 3, 1)), 77);
        workspaceWaitProjections();
    }
}
