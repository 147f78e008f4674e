// The display and tracer options by command number: flags with their check marks and redraws,
// the choice groups, the line size, the projection kind and the processor count written into the
// configuration file.
#include "tests/lib/QvNeuron/ns/src/gui/tracerFileCommandsTest.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"

#include <algorithm>
#include <csignal>
#include <iterator>
#include <sys/resource.h>

namespace {

using tfix::TracerRecordTest;

class OptionsTest : public TracerRecordTest {
protected:
    void SetUp() override
    {
        TracerRecordTest::SetUp();
        centerAndLimit_ = displayState().centerAndLimit;
        nsResetOptions();
    }
    void TearDown() override
    {
        displayState().centerAndLimit = centerAndLimit_;
        TracerRecordTest::TearDown();
    }
    QString configText()
    {
        QFile f(path("config"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    int32_t centerAndLimit_ = 1;
};

TEST_F(OptionsTest, EachFlagFlipsItsCheckMarkAndRedrawsWhatReadsIt)
{
    struct Case {
        int32_t command;
        int32_t initial;
        int display, threeD;   // redraws of one command
    };
    const Case cases[] = {
        {40228, 0, 1, 1}, {40386, 0, 1, 1}, {40101, 0, 1, 1}, {40282, 0, 1, 0}, {40321, 0, 1, 1},
        {40322, 0, 1, 1}, {40329, 1, 1, 0}, {40351, 0, 1, 0}, {40374, 0, 1, 0}, {40369, 0, 1, 0},
        {40263, 1, 0, 0}, {40154, 0, 1, 0}, {40255, 0, 1, 0}, {40232, 0, 1, 1}, {40233, 0, 1, 1},
        {40235, 0, 1, 1}, {40249, 1, 1, 0}, {40267, 0, 1, 1}, {40268, 1, 1, 1}, {40271, 0, 0, 1},
        {40237, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(nsOptionFlag(c.command), c.initial);
        EXPECT_EQ(checked(c.command), std::optional<bool>(c.initial == 1));
        displayRedraws_ = threeDRedraws_ = 0;
        ASSERT_TRUE(run(c.command));
        EXPECT_EQ(nsOptionFlag(c.command), 1 - c.initial);
        EXPECT_EQ(marks_[c.command], c.initial == 0);
        EXPECT_EQ(checked(c.command), std::optional<bool>(c.initial == 0));
        EXPECT_EQ(displayRedraws_, c.display);
        EXPECT_EQ(threeDRedraws_, c.threeD);
    }
    // The renderers read theirs.
    const NsRenderOptions* o = ns_render_options();
    EXPECT_EQ(o->spine_axes, 1);
    EXPECT_EQ(o->spine_attachments, 1);
    EXPECT_EQ(o->flicker_free, 0);
    EXPECT_EQ(o->shape_outlines, 0);
    EXPECT_EQ(displayState().centerAndLimit, 1);
}

// "Center && Limit Image" starts unchecked, and the display neither centres nor limits its image
// until it is checked.
TEST_F(OptionsTest, CenterAndLimitStartsOffAsItsMarkShows)
{
    displayState().centerAndLimit = 1;
    nsResetOptions();
    EXPECT_EQ(nsOptionFlag(40282), 0);
    EXPECT_EQ(checked(40282), std::optional<bool>(false));
    EXPECT_EQ(displayState().centerAndLimit, 0);
    ASSERT_TRUE(run(40282));
    EXPECT_EQ(displayState().centerAndLimit, 1);
}

TEST_F(OptionsTest, ChoosingTheCheckedShapeDoesNotRedrawAndOffThenSolidRestoresTheShapes)
{
    ASSERT_TRUE(run(40059));
    EXPECT_EQ(displayRedraws_, 0);
    ASSERT_TRUE(run(40161));
    EXPECT_EQ(displayRedraws_, 1);
    EXPECT_FALSE(marks_[40059]);
    EXPECT_TRUE(marks_[40161]);
    EXPECT_EQ(ns_render_options()->vertex_shape, 40161u);

    ASSERT_TRUE(run(40370));
    EXPECT_EQ(ns_render_options()->vertex_shape, 40189u);
    EXPECT_EQ(ns_render_options()->edge_shape, 40190u);
    EXPECT_EQ(ns_render_options()->spine_shape, 40110u);
    ASSERT_TRUE(run(40371));
    EXPECT_EQ(ns_render_options()->vertex_shape, 40059u);
    EXPECT_EQ(ns_render_options()->edge_shape, 40055u);
    EXPECT_EQ(ns_render_options()->spine_shape, 40298u);
    EXPECT_EQ(checked(40059), std::optional<bool>(true));
    EXPECT_EQ(checked(40161), std::optional<bool>(false));
}

TEST_F(OptionsTest, TheLineSizeIsSentEvenWhenAlreadyChecked)
{
    struct Case {
        int32_t command, size;
    };
    for (Case c : {Case{40076, 3}, Case{40076, 3}, Case{40117, 7}, Case{40119, 9}, Case{40221, 10}, Case{40227, 16}}) {
        SCOPED_TRACE(c.command);
        sent_.clear();
        threeDRedraws_ = 0;
        ASSERT_TRUE(run(c.command));
        ASSERT_EQ(sent_.size(), 1u);
        EXPECT_EQ(sent_[0], (std::array<int64_t, 3>{1030, 0, c.size}));
        EXPECT_EQ(threeDRedraws_, 1);
        EXPECT_EQ(nsLineSizeCommand(), c.command);
    }
}

TEST_F(OptionsTest, TheKernelAndOptionGroupsReachTheJobs)
{
    ASSERT_TRUE(run(40213));
    EXPECT_EQ(tracingOptions().kernelType.load(), 7u);
    ASSERT_TRUE(run(40216));
    EXPECT_EQ(tracingOptions().spineKernelType.load(), 4u);
    ASSERT_TRUE(run(40195));
    EXPECT_EQ(tracingOptions().interpType.load(), 1u);
    ASSERT_TRUE(run(40208));
    EXPECT_EQ(tracingOptions().spineInterpType.load(), 1u);
    // Back to the initial choices: kernel 6 for both, the first options.
    nsResetOptions();
    EXPECT_EQ(tracingOptions().kernelType.load(), 6u);
    EXPECT_EQ(tracingOptions().spineKernelType.load(), 6u);
    EXPECT_EQ(tracingOptions().interpType.load(), 0u);
    EXPECT_EQ(nsOptionGroupCommand(kGroupGraftingOption), 40205);
}

TEST_F(OptionsTest, MaximumWhileMaximumRegeneratesNothing)
{
    ASSERT_TRUE(run(40140));
    EXPECT_EQ(displayRedraws_, 0);
    ASSERT_TRUE(run(40142));
    EXPECT_EQ(nsProjectionKind(), 2u);
    EXPECT_EQ(workspaceOptions().projectionType.load(), 2u);
    EXPECT_FALSE(marks_[40140]);
    EXPECT_TRUE(marks_[40142]);
    EXPECT_EQ(displayRedraws_, 1);
    EXPECT_EQ(threeDRedraws_, 1);
    ASSERT_TRUE(run(40140));
    EXPECT_EQ(workspaceOptions().projectionType.load(), 0u);
}

TEST_F(OptionsTest, TheCpuCountIsWrittenOnlyIntoAnExistingEntry)
{
    writeText(path("config"), "[cpu]\ncount=2\n\n[other]\nkeep=true\n");
    ASSERT_TRUE(run(40146));
    EXPECT_EQ(tracingCpuCount(), 8u);
    EXPECT_TRUE(configText().contains(QStringLiteral("count=8"))) << configText().toStdString();
    EXPECT_TRUE(configText().contains(QStringLiteral("keep=true"))) << configText().toStdString();

    // The checked item again writes nothing.
    writeText(path("config"), "[cpu]\ncount=2\n");
    ASSERT_TRUE(run(40146));
    EXPECT_EQ(configText(), QStringLiteral("[cpu]\ncount=2\n"));

    // Without the group the file is left as it is; the mark still moves.
    writeText(path("config"), "[other]\nkeep=true\n");
    ASSERT_TRUE(run(40144));
    EXPECT_EQ(configText(), QStringLiteral("[other]\nkeep=true\n"));
    EXPECT_TRUE(marks_[40144]);
    EXPECT_FALSE(marks_[40146]);
    EXPECT_EQ(tracingCpuCount(), 2u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(OptionsTest, TheConfiguredCpuCountIsKeptByTheCommandsInstallAndItsItemWritesNothing)
{
    writeText(path("config"), "[cpu]\ncount=4\n");
    nsSetCpuCountFromConfiguration(40145);
    installModelFileCommands();
    EXPECT_EQ(tracingCpuCount(), 4u);
    EXPECT_EQ(checked(40145), std::optional<bool>(true));
    ASSERT_TRUE(run(40145));
    EXPECT_EQ(configText(), QStringLiteral("[cpu]\ncount=4\n"));
    // A start-up that set the thread count itself: its item is the checked one as well.
    tracingSetCpuCount(8);
    EXPECT_EQ(checked(40146), std::optional<bool>(true));
    EXPECT_EQ(checked(40145), std::optional<bool>(false));
    ASSERT_TRUE(run(40146));
    EXPECT_EQ(configText(), QStringLiteral("[cpu]\ncount=4\n"));
}

TEST_F(OptionsTest, ACpuCountThatCannotBeWrittenIsTold)
{
    writeText(path("config"), "[cpu]\ncount=1\n");
    // A file-size limit makes the write fail whatever the rights (the tests may run as root);
    // the signal it raises is ignored for the time, as a full disk would answer.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ran = run(40145);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(ran);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], ("The configuration file \"" + path("config") + "\" could not be written.").toStdString());
    EXPECT_EQ(types_[0], 16u);
}

TEST_F(OptionsTest, AnOpenedImageGetsTheMarksOfTheCurrentValues)
{
    ASSERT_TRUE(run(40228));
    ASSERT_TRUE(run(40180));
    marks_.clear();
    nsRestoreOptionMarks(record_);
    EXPECT_TRUE(marks_[40228]);
    EXPECT_FALSE(marks_[40386]);
    EXPECT_TRUE(marks_[40180]);
    EXPECT_TRUE(marks_[40074]);
    EXPECT_TRUE(marks_[40140]);
    EXPECT_TRUE(marks_[40143]);
}

} // namespace

namespace {

// The dispatcher's own commands and these commands share no number: installing both, in either
// order, leaves each with its owner.
TEST(FileCommandNumbers, NoneIsAlsoADispatcherCommand)
{
    NsCommandRegistryGuard guard;
    for (const auto& c : nsRegisteredCommands(NsCommandScope::Display))
        nsUnregisterCommand(NsCommandScope::Display, c);
    installDispatcherCommands();
    const std::vector<int32_t> core = nsRegisteredCommands(NsCommandScope::Display);
    for (int32_t c : core)
        nsUnregisterCommand(NsCommandScope::Display, c);
    const NsRenderOptions options = *ns_render_options();
    const NsThreeDTracerHooks hooks = nsThreeDTracerHooks();
    TracingOptions& t = tracingOptions();
    const uint32_t kernels[4] = {t.kernelType, t.interpType, t.spineKernelType, t.spineInterpType};
    const uint64_t cpus = tracingCpuCount();
    const uint32_t projection = workspaceOptions().projectionType;
    installModelFileCommands();
    *ns_render_options() = options;
    nsSetThreeDTracerHooks(&hooks);
    t.kernelType = kernels[0];
    t.interpType = kernels[1];
    t.spineKernelType = kernels[2];
    t.spineInterpType = kernels[3];
    tracingSetCpuCount(cpus);
    workspaceOptions().projectionType = projection;
    const std::vector<int32_t> files = nsRegisteredCommands(NsCommandScope::Display);
    std::vector<int32_t> both;
    std::set_intersection(core.begin(), core.end(), files.begin(), files.end(), std::back_inserter(both));
    EXPECT_TRUE(both.empty()) << ::testing::PrintToString(both);
}

} // namespace
