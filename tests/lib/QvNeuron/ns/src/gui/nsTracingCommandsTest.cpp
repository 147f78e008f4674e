// The tracer's filter commands, the 3-D view reset and "Build Neurites" on a phantom rod: the 3-D
// window disabled around a filter, a failure shown once, the first sample at the seed, the job on a
// global queue with its end on the main queue, and one build at a time.
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"

#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefilters.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "platform/dispatch/qvDispatch.h"
#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "tests/lib/QvNeuron/ns/src/gui/tracingPhantom.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

class TracingCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ws_ = workspaceCreate(nullptr);
        ASSERT_NE(ws_, nullptr);
        makeRodPhantom(ws_, 40);
        workspaceStartProjections(ws_);
        workspaceWaitProjections();
        ASSERT_TRUE(dir_.isValid());
        const std::string config = (dir_.path() + "/config").toStdString();
        std::ofstream(config) << "[thresholding]\nis_2d=false\naabbox_scalar=3.0\nmin_window=7\ndo_filter=false\n";
        ns_grafting_reset_params();
        workspaceSetParameterFile(config.c_str());
        events_.clear();
        TracingCommandHooks h;
        h.enableThreeD = [this](bool on) { events_.push_back(on ? "3d on" : "3d off"); };
        h.showError = [this](const char* text) { events_.push_back(std::string("error ") + text); };
        h.redrawAll = [this] { events_.push_back("redraw"); };
        h.beginSheet = [this](_WorkspaceResource* ws) { events_.push_back(ws == ws_ ? "sheet" : "sheet elsewhere"); };
        h.endSheet = [this](_WorkspaceResource* ws) { events_.push_back(ws == ws_ ? "end sheet" : "end sheet elsewhere"); };
        h.acquireControl = [this](_WorkspaceResource* ws) { events_.push_back(ws == ws_ ? "control" : "control elsewhere"); };
        h.saveFileSettings = [this](_WorkspaceResource* ws, const NsSettings* s) {
            events_.push_back(ws == ws_ && s == &ws_->settings ? "save settings" : "save settings elsewhere");
        };
        tracingSetCommandHooks(h);
    }
    void TearDown() override
    {
        tracingSetCommandHooks({});
        workspaceSetParameterFile(nullptr);
        ns_grafting_reset_params();
        workspaceStopProjections();
        workspaceFree(ws_);
    }
    QTemporaryDir dir_;
    _WorkspaceResource* ws_ = nullptr;
    std::vector<std::string> events_;
};

TEST_F(TracingCommandsTest, MultiProcessorBlurRunsOnTheChosenThreadCount)
{
    tracingSetCpuCount(tracingCpuCountForCommand(40145));
    EXPECT_EQ(tracingCpuCount(), 4u);
    ASSERT_TRUE(tracingFilterCommand(nullptr, ws_, 40131));
    NsList* h = workspaceFilterHistory(ws_);
    ASSERT_EQ(ns_list_size(h), 1u);
    EXPECT_STREQ(static_cast<WorkspaceFilterRecord*>(ns_list_iter_get_object(ns_list_begin(h)))->title, "Blur - MP");
    EXPECT_EQ(events_, (std::vector<std::string>{"3d off", "3d on", "redraw"}));
    EXPECT_FALSE(tracingFilterCommand(nullptr, ws_, 40001));   // no filter
    struct Kernel {
        int32_t command, kernel;
    };
    for (Kernel k : {Kernel{40131, 1}, Kernel{40132, 3}, Kernel{40133, 2}, Kernel{40136, 4}, Kernel{40137, 5}, Kernel{40134, 0}})
        EXPECT_EQ(tracingMpKernelForCommand(k.command), k.kernel);
}

TEST_F(TracingCommandsTest, AFailedFilterShowsItsErrorOnceAndClearsIt)
{
    const std::string config = (dir_.path() + "/config").toStdString();
    std::ofstream(config) << "[resize]\nwidth=70000\n";
    ASSERT_TRUE(tracingFilterCommand(nullptr, ws_, 40203));
    EXPECT_EQ(events_, (std::vector<std::string>{"3d off", "3d on", "error Maximum size exceeded", "redraw"}));
    EXPECT_EQ(guiGlobalError(), 0u);
}

// A filter the job runner refused because another job ran showed a critical alert saying
// "No errors". The refusal did nothing: no alert, and the volume and history are untouched.
TEST_F(TracingCommandsTest, AFilterRefusedWhileAnotherJobRunsShowsNoAlert)
{
    static std::atomic<bool> release{false}, holding{false};
    release = false;
    holding = false;
    std::thread other([] {
        uint32_t st = 0;
        guiRunProgressJob(nullptr, 0,
                          [](GuiProgressJob* r) {
                              holding = true;
                              while (!release)
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                              guiProgressJobExit(r, 0);
                          },
                          nullptr, nullptr, &st);
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(tracingFilterCommand(nullptr, ws_, 40131));
    release = true;
    other.join();
    EXPECT_EQ(events_, (std::vector<std::string>{"3d off", "3d on", "redraw"}));
    EXPECT_EQ(ns_list_size(workspaceFilterHistory(ws_)), 0u);
}

TEST_F(TracingCommandsTest, ThreeDResetDistanceFromTheVolumeExtent)
{
    ASSERT_EQ(ns_image_allocate(workspaceVolume(ws_), NS_PIXEL_LUM_U8, 100, 50, 20, 1), 0u);
    const ThreeDReset xy = tracingThreeDReset(ws_, 0);
    EXPECT_NEAR(xy.distance, 174.6, 0.1);
    EXPECT_EQ(xy.rotationRow, -1);
    const ThreeDReset zy = tracingThreeDReset(ws_, 1);
    EXPECT_NEAR(zy.distance, 50 / std::tan(0.52), 1e-9);
    EXPECT_EQ(zy.rotationRow, 1);
    EXPECT_EQ(zy.rotationDegrees, -90);
    EXPECT_EQ(tracingThreeDReset(ws_, 2).rotationRow, 0);
    EXPECT_EQ(tracingThreeDReset(ws_, 5).distance, 0);
}

TEST_F(TracingCommandsTest, BuildNeuritesSamplesTheSeedThenGraftsOnAGlobalQueue)
{
    workspaceSetSeed(ws_, 30, 12, 12);
    ASSERT_TRUE(cmdBuildNeurites(nullptr, ws_));
    // One build at a time.
    EXPECT_FALSE(cmdBuildNeurites(nullptr, ws_));
    ASSERT_TRUE(qvRunMainQueueUntil([] { return !tracingBuildRunning(); }, dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    EXPECT_GT(ws_->thresholdLow, 20.0f);
    EXPECT_GT(ns_model_num_vertices(workspaceFilteredModel(ws_)), 5u);
    EXPECT_EQ(ns_sampler_size(workspaceSampler(ws_)), 0u);   // the first sample is taken off again
    const std::vector<std::string> expected = {"3d off", "sheet", "control", "save settings", "end sheet", "3d on", "redraw"};
    EXPECT_EQ(events_, expected);
}

// A Build Spines whose detection fails (here a ray-burst kernel the library refuses) said so only
// in the Log; the user is told the library's reason in a critical alert, once, after the sheet.
TEST_F(TracingCommandsTest, BuildSpinesThatFailsShowsTheLibraryErrorOnce)
{
    const std::string config = (dir_.path() + "/config").toStdString();
    std::ofstream(config, std::ios::app)
        << "[spines]\ninvalid_ratio=0.1\nmax_count_ratio=10.0\nmax_spread_ratio=10.0\nclump_dts_merge=0.0\n"
           "merge_value=1.0\nmerge_power=1.0\nthresh_aabbox_scalar=1.5\nclump_intensity_merge=0.0\n"
           "max_declumping_spread=0.0\nmin_clump_connectivity=0.0\nmax_clump_pinch=0.5\nmax_clump_dts_range=0.1\n"
           "max_clump_intensity_range=0.0\nremove_base_layers=false\nenable_merging=false\nsave_layers=false\n"
           "thresh_is_2d=false\nclump_merge_by_intensity=false\nclump_merge_by_dts=false\nmax_octree_recursion=6\n"
           "render_layer=-1\ncutoff_layer=0\nthresh_min_window=5\naxis_smoothing=0\n";
    const uint32_t kernel = tracingOptions().spineKernelType.load();
    tracingOptions().spineKernelType = 0;
    ASSERT_TRUE(cmdBuildSpines(nullptr, ws_));
    const bool ended = qvRunMainQueueUntil([this] { return !events_.empty() && events_.back() == "redraw"; },
                                           dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC));
    tracingOptions().spineKernelType = kernel;
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ns_error_is_failure(tracingSpineAnalysisError()));
    const std::vector<std::string> expected = {"sheet", "end sheet", "error Invalid argument.", "control", "save settings",
                                               "redraw"};
    EXPECT_EQ(events_, expected);
    // A detection that runs shows nothing.
    events_.clear();
    ASSERT_TRUE(cmdBuildSpines(nullptr, ws_));
    ASSERT_TRUE(qvRunMainQueueUntil([this] { return !events_.empty() && events_.back() == "redraw"; },
                                    dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    EXPECT_EQ(tracingSpineAnalysisError(), 0u);
    EXPECT_EQ(events_, (std::vector<std::string>{"sheet", "end sheet", "control", "save settings", "redraw"}));
}

TEST_F(TracingCommandsTest, SeedWithoutContrastRunsNoJob)
{
    workspaceSetSeed(ws_, 50, 3, 3);
    TracingPrintCapture log;
    EXPECT_FALSE(cmdBuildNeurites(nullptr, ws_));
    EXPECT_NE(log.text.find("not enough contrast to obtain sample to begin grafting"), std::string::npos);
    EXPECT_EQ(events_, (std::vector<std::string>{"3d off", "3d on", "redraw"}));
    EXPECT_FALSE(tracingBuildRunning());
    EXPECT_EQ(ns_model_num_vertices(workspaceRawModel(ws_)), 0u);
}

}   // namespace
