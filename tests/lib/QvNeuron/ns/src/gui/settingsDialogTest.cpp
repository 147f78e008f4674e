// The settings dialog's pages against a table of controls, and the command around it: what is
// read back, what is stored, and when the neurites are rebuilt.
#include "lib/QvNeuron/ns/src/gui/nssettingsdialog.h"

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <map>

namespace {

using P = SettingsPage;

struct SettingsTable : SettingsControls {
    std::map<std::pair<int, int>, std::string> texts;
    std::map<std::pair<int, int>, bool> checks, enables;
    std::map<std::pair<int, int>, std::vector<std::string>> items;
    std::map<std::pair<int, int>, int> selection;
    static std::pair<int, int> key(P p, int tag) { return {int(p), tag}; }
    void setText(P p, int tag, const std::string& t) override { texts[key(p, tag)] = t; }
    std::string text(P p, int tag) const override
    {
        const auto it = texts.find(key(p, tag));
        return it == texts.end() ? std::string() : it->second;
    }
    void setChecked(P p, int tag, bool on) override { checks[key(p, tag)] = on; }
    bool checked(P p, int tag) const override
    {
        const auto it = checks.find(key(p, tag));
        return it != checks.end() && it->second;
    }
    void setEnabled(P p, int tag, bool on) override { enables[key(p, tag)] = on; }
    bool enabled(P p, int tag) const override
    {
        const auto it = enables.find(key(p, tag));
        return it == enables.end() || it->second;
    }
    void setItems(P p, int tag, const std::vector<std::string>& list, int selected) override
    {
        items[key(p, tag)] = list;
        selection[key(p, tag)] = selected;
    }
    int selectedIndex(P p, int tag) const override
    {
        const auto it = selection.find(key(p, tag));
        return it == selection.end() ? -1 : it->second;
    }
};

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ws_ = workspaceCreate(nullptr);
        ASSERT_NE(ws_, nullptr);
        ns_settings_get_defaults(workspaceSettings(ws_));
        workspaceSettings(ws_)->neurite.min_length = 1.0f;
        ns_settings_get_defaults(&savedDefaults_);
    }
    void TearDown() override
    {
        ns_settings_set_defaults(&savedDefaults_);
        workspaceFree(ws_);
    }
    void volume(uint32_t type, uint64_t length)
    {
        ASSERT_EQ(ns_image_allocate(workspaceVolume(ws_), type, 4, 4, length, 1), 0u);
    }
    SettingsDialogContext context()
    {
        SettingsDialogContext c;
        c.ws = ws_;
        c.refilter = [this](const NsSettings*) {
            ++refilters_;
            return NsError(0);
        };
        c.redrawAll = [this] { ++redraws_; };
        c.saveImageSettings = [this](const NsSettings* s) {
            saved_.push_back(*s);
            return saveError_;
        };
        c.configPath = configPath_;
        c.alert = [this](const std::string& text) { alerts_.push_back(text); };
        return c;
    }
    // The command with a dialog that lets `act` work on the table and answers `result`.
    void runCommand(const std::function<void(SettingsDialog&, SettingsTable&)>& act, int result)
    {
        SettingsCommandContext c;
        c.dialog = context();
        c.runDialog = [&](SettingsDialogContext& context, NsSettings* working, NsSettings* before) {
            SettingsTable table;
            SettingsDialog d(context, table, working, before);
            d.open();
            act(d, table);
            d.finish(result);
            return result;
        };
        c.resetGrid = [this] { ++gridResets_; };
        c.refilterAndStore = [this](const NsSettings* s) {
            rebuiltWith_.push_back(*s);
            return NsError(0);
        };
        runSettingsCommand(c);
    }

    _WorkspaceResource* ws_ = nullptr;
    NsSettings savedDefaults_{};
    std::string configPath_;
    int refilters_ = 0, redraws_ = 0, gridResets_ = 0;
    std::vector<NsSettings> saved_, rebuiltWith_;
    std::vector<std::string> alerts_;
    NsError saveError_ = 0;
};

TEST_F(SettingsDialogTest, OnlyANeuriteChangeAboveTheToleranceRebuildsTheModel)
{
    volume(NS_PIXEL_LUM_U8, 3);
    struct Case {
        const char* minLength;
        bool realign;
        bool rebuilds;
    };
    for (const Case& k : {Case{"1.000001", false, false}, Case{"1.0001", false, true}, Case{"1.0", true, true}}) {
        rebuiltWith_.clear();
        saved_.clear();
        workspaceSettings(ws_)->neurite.min_length = 1.0f;
        workspaceSettings(ws_)->neurite.realign_junctions = 0;
        runCommand(
            [&](SettingsDialog& d, SettingsTable& t) {
                t.texts[{int(P::Neurites), 1022}] = k.minLength;
                if (k.realign)
                    t.checks[{int(P::Neurites), 1118}] = true;
                (void)d;
            },
            1);
        EXPECT_EQ(rebuiltWith_.size(), k.rebuilds ? 1u : 0u) << k.minLength << k.realign;
        ASSERT_EQ(saved_.size(), 1u);
        EXPECT_EQ(workspaceSettings(ws_)->neurite.realign_junctions, k.realign ? 1 : 0);
    }
    EXPECT_EQ(gridResets_, 3);
}

TEST_F(SettingsDialogTest, AThresholdChangeIsStoredWithoutARebuild)
{
    volume(NS_PIXEL_LUM_U16, 3);
    runCommand(
        [](SettingsDialog& d, SettingsTable& t) {
            // Fixed threshold 300 on the 8-bit scale: held at 255, stored on the 16-bit scale.
            t.checks[{int(P::Threshold), 1101}] = true;
            d.command(P::Threshold, 1101);
            EXPECT_FALSE(t.enabled(P::Threshold, 1117));
            EXPECT_TRUE(t.enabled(P::Threshold, 1099));
            EXPECT_FALSE(t.checked(P::Threshold, 1098));
            t.texts[{int(P::Threshold), 1099}] = "300";
            t.texts[{int(P::Threshold), 1100}] = "20";
        },
        1);
    const NsSettings* s = workspaceSettings(ws_);
    EXPECT_EQ(s->threshold.use_fixed, 1);
    EXPECT_FLOAT_EQ(s->threshold.fixed_value, 65280.0f);
    EXPECT_FLOAT_EQ(s->threshold.multiplier, 0.8f);
    EXPECT_TRUE(rebuiltWith_.empty());
    ASSERT_EQ(saved_.size(), 1u);
    EXPECT_FLOAT_EQ(saved_[0].threshold.multiplier, 0.8f);
    // The page shows 20.0 and the fixed value on the 8-bit scale again.
    runCommand(
        [](SettingsDialog&, SettingsTable& t) {
            EXPECT_EQ(t.text(P::Threshold, 1100), "20.0");
            EXPECT_EQ(t.text(P::Threshold, 1099), "255.000");
            EXPECT_TRUE(t.checked(P::Threshold, 1101));
        },
        0);
}

TEST_F(SettingsDialogTest, VoxelSizesOfZeroBecomeATenthAndASingleSliceTakesX)
{
    struct Case {
        uint64_t slices;
        const char *x, *z;
        float wantX, wantZ;
    };
    for (const Case& k : {Case{3, "0.5", "0", 0.5f, 0.1f}, Case{1, "0.5", "7", 0.5f, 0.5f}, Case{1, "0", "7", 0.1f, 0.1f},
                          Case{3, "abc", "2", 0.1f, 2.0f}}) {
        workspaceFree(ws_);
        ws_ = workspaceCreate(nullptr);
        ns_settings_get_defaults(workspaceSettings(ws_));
        volume(NS_PIXEL_LUM_U8, k.slices);
        runCommand(
            [&](SettingsDialog&, SettingsTable& t) {
                if (k.slices == 1) {
                    EXPECT_EQ(t.text(P::Volume, 1013), "1.000");
                }
                t.texts[{int(P::Volume), 1011}] = k.x;
                t.texts[{int(P::Volume), 1013}] = k.z;
            },
            1);
        EXPECT_FLOAT_EQ(workspaceSettings(ws_)->voxel_info.size.x, k.wantX) << k.x;
        EXPECT_FLOAT_EQ(workspaceSettings(ws_)->voxel_info.size.z, k.wantZ) << k.z;
    }
}

TEST_F(SettingsDialogTest, TheVolumeAndSpinesPagesShowTheirChoices)
{
    volume(NS_PIXEL_LUM_U8, 3);
    workspaceSettings(ws_)->volume.residual_smear_type = 2;
    workspaceSettings(ws_)->spines.z_spread_automated = 1;
    runCommand(
        [](SettingsDialog& d, SettingsTable& t) {
            EXPECT_EQ((t.items[{int(P::Volume), 1158}]), (std::vector<std::string>{"Intracellular", "Membrane"}));
            EXPECT_EQ((t.items[{int(P::Volume), 1159}]),
                      (std::vector<std::string>{"None (1.0x)", "Low (1.2x)", "Medium (1.5x)", "High (1.9x)"}));
            EXPECT_EQ(t.selectedIndex(P::Volume, 1159), 2);
            EXPECT_FALSE(t.enabled(P::Spines, 1112));
            t.checks[{int(P::Spines), 1117}] = false;
            d.command(P::Spines, 1117);
            EXPECT_TRUE(t.enabled(P::Spines, 1112));
            t.selection[{int(P::Volume), 1158}] = 1;
            t.texts[{int(P::Spines), 1110}] = "-3";
        },
        1);
    EXPECT_EQ(workspaceSettings(ws_)->volume.labeling_type, 1);
    EXPECT_EQ(workspaceSettings(ws_)->spines.z_spread_automated, 0);
    // Read as a signed number and widened with its sign.
    EXPECT_EQ(workspaceSettings(ws_)->spines.min_attached_voxels, uint64_t(int64_t(-3)));
}

TEST_F(SettingsDialogTest, ApplyRebuildsAtOnceAndCancelTakesTheRebuildBack)
{
    volume(NS_PIXEL_LUM_U8, 3);
    runCommand(
        [this](SettingsDialog& d, SettingsTable& t) {
            d.command(P::Neurites, 1084);   // unchanged: nothing
            EXPECT_EQ(refilters_, 0);
            t.texts[{int(P::Neurites), 1021}] = "2.5";
            d.command(P::Neurites, 1084);
            EXPECT_EQ(refilters_, 1);
            EXPECT_EQ(redraws_, 1);
            d.command(P::Neurites, 1084);   // applied already
            EXPECT_EQ(refilters_, 1);
        },
        0);
    // Cancel keeps the workspace's settings, and the model is built with them again.
    EXPECT_FLOAT_EQ(workspaceSettings(ws_)->neurite.attachment_ratio, savedDefaults_.neurite.attachment_ratio);
    ASSERT_EQ(rebuiltWith_.size(), 1u);
    EXPECT_FLOAT_EQ(rebuiltWith_[0].neurite.attachment_ratio, savedDefaults_.neurite.attachment_ratio);
    EXPECT_TRUE(saved_.empty());
    EXPECT_EQ(gridResets_, 0);

    // Apply then OK: built once, by the Apply.
    rebuiltWith_.clear();
    runCommand(
        [](SettingsDialog& d, SettingsTable& t) {
            t.texts[{int(P::Neurites), 1021}] = "2.5";
            d.command(P::Neurites, 1084);
        },
        1);
    EXPECT_TRUE(rebuiltWith_.empty());
    EXPECT_FLOAT_EQ(workspaceSettings(ws_)->neurite.attachment_ratio, 2.5f);
}

TEST_F(SettingsDialogTest, SavingTheDefaultsWritesThemWithoutTheSeed)
{
    QTemporaryDir dir;
    configPath_ = (dir.path() + "/config").toStdString();
    std::ofstream(configPath_) << "[cpu]\ncount=1\n";
    volume(NS_PIXEL_LUM_U8, 3);
    workspaceSettings(ws_)->neurite.seed = NsPoint3s{3, 4, 5, 0};
    runCommand(
        [](SettingsDialog& d, SettingsTable& t) {
            t.texts[{int(P::Neurites), 1022}] = "7.5";
            d.command(P::Defaults, 1090);
        },
        1);
    NsSettings read{};
    int32_t found = 0;
    ASSERT_EQ(ns_settings_read(configPath_.c_str(), "settings", &read, &found), 0u);
    EXPECT_EQ(found, 1);
    EXPECT_FLOAT_EQ(read.neurite.min_length, 7.5f);
    NsSettings defaults{};
    ns_settings_get_defaults(&defaults);
    EXPECT_FLOAT_EQ(defaults.neurite.min_length, 7.5f);
    EXPECT_EQ(defaults.neurite.seed.x, 0);
    EXPECT_EQ(workspaceSettings(ws_)->neurite.seed.x, 3);
    EXPECT_TRUE(alerts_.empty());
}

// The defaults that could not be written to the configuration file used to go unmentioned.
TEST_F(SettingsDialogTest, AConfigurationFileThatCannotBeWrittenIsReported)
{
    configPath_ = "/nonexistent-folder/config";
    volume(NS_PIXEL_LUM_U8, 3);
    runCommand([](SettingsDialog& d, SettingsTable&) { d.command(P::Defaults, 1090); }, 0);
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0], "The configuration file \"/nonexistent-folder/config\" could not be written.");
}

// The image's settings that could not be stored on OK used to go unmentioned.
TEST_F(SettingsDialogTest, SettingsThatCannotBeStoredAreReported)
{
    volume(NS_PIXEL_LUM_U8, 3);
    saveError_ = ns_error_nomem();
    runCommand([](SettingsDialog&, SettingsTable&) {}, 1);
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_NE(alerts_[0].find("The settings could not be stored"), std::string::npos);
}

TEST_F(SettingsDialogTest, ResetKeepsTheSeedAndScalesTheFixedThreshold)
{
    volume(NS_PIXEL_LUM_U16, 3);
    workspaceSettings(ws_)->neurite.seed = NsPoint3s{9, 8, 7, 0};
    workspaceSettings(ws_)->neurite.min_length = 42;
    NsSettings builtIn{};
    ns_settings_init(&builtIn);
    runCommand([](SettingsDialog& d, SettingsTable&) { d.command(P::Defaults, 1091); }, 1);
    const NsSettings* s = workspaceSettings(ws_);
    EXPECT_EQ(s->neurite.seed.x, 9);
    EXPECT_FLOAT_EQ(s->neurite.min_length, builtIn.neurite.min_length);
    EXPECT_FLOAT_EQ(s->threshold.fixed_value, builtIn.threshold.fixed_value * 256.0f);
}

} // namespace
