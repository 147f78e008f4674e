// The tracing jobs on a workspace holding a phantom rod: grafting with the seed inside, on and
// outside the region, the raw model shown while grafting runs, the z-spread and Sholl jobs, and
// busy answers while another job runs.
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"

#include "lib/QvNeuron/ns/src/gui/nsworkspacefilters.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "tests/lib/QvNeuron/ns/src/gui/tracingPhantom.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <string>

namespace {

struct RedrawProbe {
    static std::atomic<int> redraws;
    static std::atomic<int> rawWhileGrafting;
    static std::atomic<int> whileSpinesRun;
};
std::atomic<int> RedrawProbe::redraws{0};
std::atomic<int> RedrawProbe::rawWhileGrafting{0};
std::atomic<int> RedrawProbe::whileSpinesRun{0};

class TracingJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ws_ = workspaceCreate(nullptr);
        ASSERT_NE(ws_, nullptr);
        makeRodPhantom(ws_);
        workspaceSetThresholdLow(ws_, 110);
        workspaceSetThresholdHigh(ws_, 90);
        ASSERT_TRUE(dir_.isValid());
        config_ = (dir_.path() + "/config").toStdString();
        std::ofstream(config_) << "[thresholding]\nis_2d=false\naabbox_scalar=3.0\nmin_window=7\ndo_filter=false\n"
                                  "[sholl]\nmin_radius=0\nmax_radius=100\nradius_delta=10\n";
        ns_grafting_reset_params();
        workspaceSetParameterFile(config_.c_str());
        RedrawProbe::redraws = 0;
        RedrawProbe::rawWhileGrafting = 0;
        RedrawProbe::whileSpinesRun = 0;
        WorkspaceHooks hooks;
        hooks.redrawAll = [](_WorkspaceResource* ws) {
            RedrawProbe::redraws++;
            if (tracingGraftingRunning() && workspaceModel(ws) == workspaceRawModel(ws))
                RedrawProbe::rawWhileGrafting++;
            if (ns_model_spines_is_running(workspaceFilteredModel(ws)))
                RedrawProbe::whileSpinesRun++;
        };
        workspaceSetHooks(&hooks);
    }
    void TearDown() override
    {
        workspaceSetHooks(nullptr);
        workspaceSetParameterFile(nullptr);
        ns_grafting_reset_params();
        workspaceFree(ws_);
    }
    QTemporaryDir dir_;
    std::string config_;
    _WorkspaceResource* ws_ = nullptr;
};

TEST_F(TracingJobsTest, GraftingTracesTheRodAndBuildsTheFilteredModel)
{
    workspaceSetSeed(ws_, 30, 12, 12);
    TracingPrintCapture log;
    EXPECT_EQ(workspaceRunGraft(nullptr, ws_), 0u);
    EXPECT_GT(ns_model_num_vertices(workspaceRawModel(ws_)), 10u);
    EXPECT_GT(ns_model_num_vertices(workspaceFilteredModel(ws_)), 10u);
    EXPECT_FALSE(workspaceFilteredModel(ws_)->origins.empty());
    EXPECT_EQ(workspaceModel(ws_), workspaceFilteredModel(ws_));
    EXPECT_GT(RedrawProbe::rawWhileGrafting.load(), 0);
    for (const char* line : {"settings.neurite.seed = 30, 12, 12", "min confidence = 0.200000", "ABOUT TO GRAFT!!!",
                             "settings.volume.labeling_type = \"", "# of origins = "})
        EXPECT_NE(log.text.find(line), std::string::npos) << line;
}

TEST_F(TracingJobsTest, SeedOnTheRoiCornerGraftsOneBeyondDoesNothing)
{
    *workspaceRoi(ws_) = {{0, 0, 0, 0}, {30, 23, 23, 0}};
    workspaceSetSeed(ws_, 30, 12, 12);
    {
        TracingPrintCapture log;
        EXPECT_EQ(workspaceRunGraft(nullptr, ws_), 0u);
        EXPECT_EQ(log.text.find("The SEED is outside of the R.O.I. Cant graft!"), std::string::npos);
    }
    EXPECT_GT(ns_model_num_vertices(workspaceRawModel(ws_)), 0u);
    workspaceClearModels(ws_);
    workspaceSetSeed(ws_, 31, 12, 12);
    TracingPrintCapture log;
    EXPECT_EQ(workspaceRunGraft(nullptr, ws_), 0u);
    EXPECT_NE(log.text.find("The SEED is outside of the R.O.I. Cant graft!"), std::string::npos);
    EXPECT_EQ(ns_model_num_vertices(workspaceRawModel(ws_)), 0u);
}

TEST_F(TracingJobsTest, GraftingFromASeedInsideTheModelNeverRunsAndKeepsTheFilteredModel)
{
    workspaceSetSeed(ws_, 30, 12, 12);
    ASSERT_EQ(workspaceRunGraft(nullptr, ws_), 0u);
    const uint64_t before = ns_model_num_vertices(workspaceFilteredModel(ws_));
    ASSERT_GT(before, 0u);
    TracingPrintCapture log;
    EXPECT_EQ(workspaceRunGraft(nullptr, ws_), 0u);
    EXPECT_NE(log.text.find("GRAFTING NEVER RAN!!!"), std::string::npos);
    EXPECT_EQ(ns_model_num_vertices(workspaceFilteredModel(ws_)), before);
}

TEST_F(TracingJobsTest, ShollAndZSpreadRunOnTheFilteredModel)
{
    workspaceSetSeed(ws_, 30, 12, 12);
    ASSERT_EQ(workspaceRunGraft(nullptr, ws_), 0u);
    TracingPrintCapture log;
    EXPECT_EQ(workspaceRunSholl(nullptr, ws_), 0u);
    EXPECT_NE(log.text.find("Sholl Analysis Radius Delta = 10.000000"), std::string::npos);
    EXPECT_GT(ns_sholl_analysis_num_annuli(workspaceSholl(ws_)), 0u);
    ws_->settings.spines.z_spread_divisor = -1;
    EXPECT_EQ(workspaceRunZSpread(nullptr, ws_), 0u);
    EXPECT_GE(ws_->settings.spines.z_spread_divisor, 1.0f);
    EXPECT_EQ(workspaceRunRecomputeAttachments(nullptr, ws_), 0u);
    EXPECT_EQ(workspaceRunClassifier(nullptr, ws_), 0u);
}

// Without a readable parameter file the Sholl job does nothing; the run wrote the table of the
// analysis before it into the Log all the same, as if it were the new one.
TEST_F(TracingJobsTest, RegressionShollWithoutItsParameterFileWritesNoTable)
{
    workspaceSetSeed(ws_, 30, 12, 12);
    ASSERT_EQ(workspaceRunGraft(nullptr, ws_), 0u);
    {
        TracingPrintCapture log;
        EXPECT_EQ(workspaceRunSholl(nullptr, ws_), 0u);
        EXPECT_NE(log.text.find("START-RADIUS\tEND-RADIUS"), std::string::npos);
    }
    workspaceSetParameterFile((dir_.path() + "/missing/config").toStdString().c_str());
    TracingPrintCapture log;
    EXPECT_EQ(workspaceRunSholl(nullptr, ws_), 0u);
    EXPECT_EQ(log.text.find("START-RADIUS"), std::string::npos) << log.text;
    EXPECT_EQ(log.text.find("Sholl Analysis Min Radius"), std::string::npos);
}

// A Sholl analysis refused for its number of shells (a step of a millionth of a micrometre) fails
// its job and writes no table, which would be an empty one read as a neuron crossing no shell.
TEST_F(TracingJobsTest, ARefusedShollAnalysisWritesNoTable)
{
    workspaceSetSeed(ws_, 30, 12, 12);
    ASSERT_EQ(workspaceRunGraft(nullptr, ws_), 0u);
    std::ofstream(config_) << "[thresholding]\nis_2d=false\naabbox_scalar=3.0\nmin_window=7\ndo_filter=false\n"
                              "[sholl]\nmin_radius=0\nmax_radius=500\nradius_delta=0.000001\n";
    TracingPrintCapture log;
    EXPECT_EQ(workspaceRunSholl(nullptr, ws_), 1u);
    EXPECT_NE(log.text.find("Sholl Analysis Radius Delta = 0.000001"), std::string::npos);
    EXPECT_EQ(log.text.find("START-RADIUS"), std::string::npos) << log.text;
    guiSetGlobalError(0);
}

// Build Spines hands the detection the workspace's redraw, so the views follow the spines as
// they are found, and the folder of the configuration file for the "do_file" layer profiles.
TEST_F(TracingJobsTest, SpineDetectionRedrawsTheWorkspaceAndWritesItsProfilesBesideTheConfiguration)
{
    addRodBump(ws_);
    std::ofstream(config_, std::ios::app)
        << "[spines]\ninvalid_ratio=0.1\nmax_count_ratio=10.0\nmax_spread_ratio=10.0\nclump_dts_merge=0.0\n"
           "merge_value=1.0\nmerge_power=1.0\nthresh_aabbox_scalar=1.5\nclump_intensity_merge=0.0\n"
           "max_declumping_spread=0.0\nmin_clump_connectivity=0.0\nmax_clump_pinch=0.5\nmax_clump_dts_range=0.1\n"
           "max_clump_intensity_range=0.0\nremove_base_layers=false\nenable_merging=false\nsave_layers=false\n"
           "thresh_is_2d=false\nclump_merge_by_intensity=false\nclump_merge_by_dts=false\nmax_octree_recursion=6\n"
           "render_layer=-1\ncutoff_layer=0\nthresh_min_window=5\naxis_smoothing=0\ndo_file=true\n";
    workspaceSetSeed(ws_, 30, 12, 12);
    ASSERT_EQ(workspaceRunGraft(nullptr, ws_), 0u);
    RedrawProbe::whileSpinesRun = 0;
    ws_->settings.spines.min_attached_voxels = 10;
    ws_->settings.threshold.multiplier = 1.0f;
    TracingPrintCapture log;
    EXPECT_EQ(workspaceRunSpineAnalysis(nullptr, ws_), 0u);
    EXPECT_EQ(log.text.find("MUST SPECIFY SPINE CONSTANTS"), std::string::npos) << log.text;
    // The settings the detection uses come first, one a line.
    for (const char* line : {"\nsettings.voxel_info.size_x = 1.000000\n", "\nsettings.spine.max_layer_spread   = ",
                             "\nsettings.spines.min_attached_voxels = 10\n", "\nsettings.spines.z_spread_automated  = ",
                             "\nsettings.threshold.multiplier   = 1.000000\n\n"})
        EXPECT_NE(log.text.find(line), std::string::npos) << line;
    EXPECT_GT(RedrawProbe::whileSpinesRun.load(), 0);
    uint64_t lines = 0;
    for (const char* name : {"invalid", "stubby", "thin", "mushroom", "other"}) {
        QFile f(dir_.path() + "/ns-profiles-" + name + ".txt");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        lines += uint64_t(f.readAll().count('\n'));
    }
    EXPECT_GE(lines, ns_model_num_spines(workspaceFilteredModel(ws_)));
    EXPECT_GT(lines, 0u);
}

// A configuration without the spine constants: the detection says so and does not run; the job
// ends without a failure (formerly reported as the memory error, "Out of memory").
TEST_F(TracingJobsTest, SpineDetectionWithoutItsConstantsReportsNoMemoryFailure)
{
    workspaceSetSeed(ws_, 30, 12, 12);
    ASSERT_EQ(workspaceRunGraft(nullptr, ws_), 0u);
    guiSetGlobalError(0);
    TracingPrintCapture log;
    EXPECT_EQ(workspaceRunSpineAnalysis(nullptr, ws_), 0u);
    EXPECT_NE(log.text.find("MUST SPECIFY SPINE CONSTANTS IN CONFIGURATION FILE!!!"), std::string::npos);
    EXPECT_NE(guiGlobalError(), uint32_t(GUI_ERROR_NOMEM));
}

// Runs a tracing command from inside another job, as a tool would while a build runs.
void jobThatStartsAnother(GuiProgressJob* record)
{
    guiSetCurrentJob(record);
    auto* ws = static_cast<_WorkspaceResource*>(record->argument1);
    *static_cast<uint32_t*>(record->argument2) = workspaceRunZSpread(nullptr, ws);
    guiProgressJobExit(record, 0);
}

TEST_F(TracingJobsTest, ATracingCommandWhileAJobRunsAnswersBusy)
{
    uint32_t inner = 0;
    ws_->settings.spines.z_spread_divisor = 7;
    ASSERT_EQ(guiRunProgressJob(nullptr, 0, jobThatStartsAnother, ws_, &inner, nullptr), 0u);
    EXPECT_EQ(inner, GUI_JOB_BUSY);
    EXPECT_EQ(ws_->settings.spines.z_spread_divisor, 7.0f);
}

}   // namespace
