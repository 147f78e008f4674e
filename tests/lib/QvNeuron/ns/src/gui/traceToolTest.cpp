// The measure and neurite tools without a window, on a phantom tube of known radius and depth:
// the ends of a drag checked against the ROI, both ends' depths found, the sample measured, the
// gestures classified, and a tracer that cannot start never waited for.

#include "lib/QvNeuron/ns/src/gui/nstools-trace.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "tests/lib/QvNeuron/ns/src/gui/nsDisplayToolHarness.h"
#include "tests/lib/QvNeuron/ns/src/gui/nsToolFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// A bright tube of radius 3 voxels along x at y = 20, z = 10 in a 48 x 40 x 24 volume.
struct TubePhantom : NsPhantomVolume {
    TubePhantom()
        : NsPhantomVolume(48, 40, 24, [](double, double y, double z) { return std::hypot(y - 20, z - 10) <= 3.0 ? 220 : 15; })
    {
    }
};

struct TraceToolTest : NsPrintingTest {};

} // namespace

TEST_F(TraceToolTest, endsOutsideTheRoiOnTheViewsAxesAreRefused)
{
    const NsBox3s roi{{5, 5, 5, 0}, {20, 20, 20, 0}};
    struct Case {
        int32_t plane;
        NsPoint3s a, b;
        bool inside;
    };
    const Case cases[] = {
        {0, {6, 6, 0, 0}, {19, 19, 0, 0}, true},    // XY ignores z
        {0, {6, 6, 0, 0}, {21, 19, 0, 0}, false},
        {1, {0, 6, 6, 0}, {0, 19, 20, 0}, true},    // ZY ignores x
        {1, {0, 6, 4, 0}, {0, 19, 20, 0}, false},
        {2, {6, 0, 6, 0}, {20, 99, 20, 0}, true},   // XZ ignores y
        {2, {6, 0, 21, 0}, {20, 0, 20, 0}, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(toolEndsInsideRoi(k.plane, k.a, k.b, roi), k.inside) << k.plane;
}

TEST_F(TraceToolTest, measureFindsBothDepthsAndSamplesTheTube)
{
    TubePhantom tube;
    NsPoint3s v1{12, 20, 0, 0}, v2{28, 20, 0, 0};
    uint64_t steps = 0;
    ASSERT_EQ(measureFindDepths(0, false, 0, &tube.image, tube.whole(), {1, 1, 1}, nullptr, &v1, &v2, &steps), 0);
    EXPECT_EQ(v1.z, 10);
    EXPECT_EQ(v2.z, 10);
    EXPECT_EQ(steps, 16u);

    NsSampler sampler;
    ns_sampler_construct(&sampler);
    MeasureInputs in;
    in.volume = &tube.image;
    in.voxelInfo = &tube.info;
    in.averageIntensity = 20;
    in.jitter = {0, 0, 0};
    bool added = false;
    const NsPoint3f p1{12, 20, 10}, p2{28, 20, 10};
    ASSERT_FALSE(ns_error_is_failure(measureSample(&sampler, in, p1, p2, steps, &added)));
    ASSERT_TRUE(added);
    // The tube's radius is 3 voxels; its cross-section is what the sampler measures square to it.
    EXPECT_NEAR(ns_sample_get_radius(ns_sampler_last(&sampler)), 3.0, 1.0);
    EXPECT_NE(printed.find("12.00,20.00,10.00 to 28.00,20.00,10.00 w/ steps 16"), std::string::npos);
    EXPECT_NE(printed.find("radius       = "), std::string::npos);
    NsPoint3f centre;
    ASSERT_TRUE(measureLastSample(&sampler, &centre));
    EXPECT_NEAR(centre.z, 10, 1.0);
    EXPECT_NEAR(centre.y, 20, 1.0);
    ns_sampler_destruct(&sampler);

    // With the XY slice viewer on: no search, both ends in the current slice.
    v1 = {12, 20, 0, 0};
    v2 = {12, 25, 0, 0};
    ASSERT_EQ(measureFindDepths(0, true, 7, &tube.image, tube.whole(), {1, 1, 1}, nullptr, &v1, &v2, &steps), 0);
    EXPECT_EQ(v1.z, 7);
    EXPECT_EQ(v2.z, 7);
    EXPECT_EQ(steps, 5u);
}

// Regression: in the XY view the neurite tool searched only the press end; the release end kept
// depth 0 and the tracer ran towards z = 0.
TEST_F(TraceToolTest, neuriteDragSearchesTheDepthAtBothEnds)
{
    TubePhantom tube;
    NsPoint3s v1{10, 20, 0, 0}, v2{30, 20, 0, 0};
    double d = 0;
    ASSERT_EQ(neuriteFindDepths(0, false, 0, &tube.image, tube.whole(), &v1, &v2, pickPlainRunner(), &d),
              NeuriteGesture::Drag);
    EXPECT_EQ(v1.z, 10);
    EXPECT_EQ(v2.z, 10);
    EXPECT_DOUBLE_EQ(d, 20);
}

TEST_F(TraceToolTest, neuriteGesturesByLength)
{
    TubePhantom tube;
    struct Case {
        const char* what;
        NsPoint3s v1, v2;
        NeuriteGesture gesture;
    };
    const Case cases[] = {
        {"a click", {20, 20, 0, 0}, {20, 20, 0, 0}, NeuriteGesture::Click},
        {"3 voxels", {20, 20, 0, 0}, {23, 20, 0, 0}, NeuriteGesture::TooShort},
        {"4 voxels", {20, 20, 0, 0}, {24, 20, 0, 0}, NeuriteGesture::Drag},
        {"outside the ROI", {20, 20, 0, 0}, {47, 20, 0, 0}, NeuriteGesture::Outside},
    };
    const NsBox3s roi{{0, 0, 0, 0}, {40, 39, 23, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        printed.clear();
        NsPoint3s v1 = k.v1, v2 = k.v2;
        EXPECT_EQ(neuriteFindDepths(0, false, 0, &tube.image, roi, &v1, &v2, pickPlainRunner(), nullptr), k.gesture);
        EXPECT_EQ(printed.find("have to drag that neurite tracer a little farther.") != std::string::npos,
                  k.gesture == NeuriteGesture::TooShort);
        if (k.gesture == NeuriteGesture::Outside || k.gesture == NeuriteGesture::TooShort) {
            EXPECT_EQ(v1.z, 0);
        }
    }
    // The slice viewer puts both ends in its slice; a refused search is busy.
    NsPoint3s v1{10, 20, 0, 0}, v2{30, 20, 0, 0};
    EXPECT_EQ(neuriteFindDepths(0, true, 4, &tube.image, roi, &v1, &v2, pickPlainRunner(), nullptr), NeuriteGesture::Drag);
    EXPECT_EQ(v1.z, 4);
    EXPECT_EQ(v2.z, 4);
    const PickJobRunner busy = [](const std::function<int32_t(NsProgress*)>&) { return kPickJobBusy; };
    v1 = {10, 20, 0, 0};
    EXPECT_EQ(neuriteFindDepths(0, false, 0, &tube.image, roi, &v1, &v2, busy, nullptr), NeuriteGesture::Busy);
}

// Regression: a tracer the job runner refused never cleared pending, and the tool spun on it.
TEST_F(TraceToolTest, refusedTracerClearsPendingAndReturnsBusy)
{
    std::atomic<bool> pending{false};
    EXPECT_EQ(neuriteStartTracer(&pending, [] { return GUI_JOB_BUSY; }), GUI_JOB_BUSY);
    EXPECT_FALSE(pending);
    bool seenPending = false;
    EXPECT_EQ(neuriteStartTracer(&pending,
                                 [&] {
                                     seenPending = pending;
                                     pending = false;   // the job's first step
                                     return 0u;
                                 }),
              0u);
    EXPECT_TRUE(seenPending);
    EXPECT_FALSE(pending);
    // Through the main record: a job already running refuses the tracer, and the flag is clear.
    tagMainWindow record;
    int workspacePlaceholder = 0;
    record.workspace = reinterpret_cast<_WorkspaceResource*>(&workspacePlaceholder);
    uint32_t inner = 0;
    std::pair<tagMainWindow*, uint32_t*> jobArgs(&record, &inner);
    guiRunProgressJob(
        nullptr, 0,
        [](GuiProgressJob* job) {
            void* a1 = nullptr;
            void* a2 = nullptr;
            guiJobBegin(job, &a1, &a2, nullptr);
            auto* args = static_cast<std::pair<tagMainWindow*, uint32_t*>*>(a1);
            std::atomic<bool> flag{false};
            *args->second = neuriteStartTracer(&flag, [&] {
                return mainRunNeuriteTracer(*args->first, nullptr, {1, 1, 1}, {9, 9, 1}, &flag);
            });
            EXPECT_FALSE(flag);
        },
        &jobArgs, nullptr, nullptr);
    EXPECT_EQ(inner, GUI_JOB_BUSY);
}

// The depth searches of the measure, spine and neurite tools ran without the display window, so
// no progress sheet showed them and they could not be cancelled.
TEST_F(TraceToolTest, RegressionTheToolsDepthSearchesShowTheWindowsSheet)
{
    static std::vector<GuiWindow> sheets;
    const GuiJobHooks saved = guiJobHooks();
    GuiJobHooks hooks;
    hooks.showProgress = [](GuiWindow window) { sheets.push_back(window); };
    guiSetJobHooks(&hooks);
    const std::pair<int32_t, void (*)()> tools[] = {
        {DISPLAY_TOOL_MEASURE, installMeasureTool},
        {DISPLAY_TOOL_SPINE, installSpineTool},
        {DISPLAY_TOOL_NEURITE, installNeuriteTool},
    };
    for (const auto& [tool, install] : tools) {
        sheets.clear();
        NsDisplayToolHarness d(tool, 48, 40, 24, 1.0f, NsDisplayHooks{}, install);
        nsFillVolume(workspaceVolume(d.ws), [](double, double y, double z) { return std::hypot(y - 20, z - 10) <= 3.0 ? 220 : 15; });
        d.drag(12, 20, 28, 20);
        ASSERT_FALSE(sheets.empty()) << tool;
        for (GuiWindow w : sheets)
            EXPECT_EQ(w, d.handle) << tool;
    }
    guiSetJobHooks(&saved);
}
