// The settings record in its configuration group: defaults, completion, reading, writing, and
// the file as Python's configparser reads it.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"

#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

namespace {

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The configuration values are typed through the library's value types.
        ASSERT_EQ(ns_library_init(), 0u);
        NsSettings s;
        ns_settings_set_defaults(ns_settings_init(&s));
    }
    std::string file(const std::string& text)
    {
        const std::string path = QDir(dir_.path()).filePath(QStringLiteral("config")).toStdString();
        std::ofstream(path) << text;
        return path;
    }
    QTemporaryDir dir_;
};

} // namespace

TEST_F(SettingsFile, aGroupWithOneKeyReadsTheRestFromTheDefaultsAndIsCompletedOnWrite)
{
    NsSettings defaults;
    ns_settings_init(&defaults);
    defaults.spine.elim_height = 0.5f;
    ns_settings_set_defaults(&defaults);
    const std::string path = file("[image]\nnar=2.0\nold=3\n");
    NsSettings s;
    ns_settings_init(&s);
    int32_t found = -1;
    ASSERT_EQ(ns_settings_read(path.c_str(), "image", &s, &found), 0u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(s.neurite.attachment_ratio, 2.0f);
    EXPECT_EQ(s.spine.elim_height, 0.5f);
    EXPECT_EQ(s.neurite.min_length, 3.0f);
    s.spines.min_attached_voxels = (uint64_t(7) << 32) | 12;
    s.neurite.seed = {-3, 40, 7, 0};
    ASSERT_EQ(ns_settings_write(path.c_str(), "image", &s), 0u);
    std::string out;
    ASSERT_TRUE(runPython("-c 'import configparser, sys\n"
                          "c = configparser.ConfigParser(); c.read(sys.argv[1])\n"
                          "g = c[\"image\"]\n"
                          "print(len(g), \"old\" in g, g[\"smav\"], g[\"nsx\"], float(g[\"nar\"]), float(g[\"seh\"]))' '" +
                              path + "' 2>&1",
                          "", &out)) << out;
    EXPECT_EQ(out, "26 False 12 -3 2.0 0.5\n");
}

TEST_F(SettingsFile, missingGroupsLeaveTheRecordAndMissingFilesAreErrors)
{
    const std::string path = file("[other]\nnar=9\n");
    NsSettings s;
    ns_settings_init(&s);
    s.neurite.min_length = 42;
    int32_t found = -1;
    ASSERT_EQ(ns_settings_read(path.c_str(), "image", &s, &found), 0u);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(s.neurite.min_length, 42.0f);
    const std::string missing = QDir(dir_.path()).filePath(QStringLiteral("none")).toStdString();
    EXPECT_NE(ns_error_code(ns_settings_read(missing.c_str(), "image", &s, &found)), 0u);
    EXPECT_NE(ns_error_code(ns_settings_write(missing.c_str(), "image", &s)), 0u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(missing)));
    // Integers where doubles are kept read as the same numbers.
    ASSERT_EQ(ns_settings_read(path.c_str(), "other", &s, &found), 0u);
    EXPECT_EQ(s.neurite.attachment_ratio, 9.0f);
}

// Voxel sizes of 0 or NaN would have been inverted into infinities: they are refused and the
// record keeps all three sizes it had. Regression: the group's other settings were refused with
// them, so an image with such a group opened with every setting at the defaults.
TEST_F(SettingsFile, voxelSizesThatAreNotPositiveAreRefusedAndTheRestIsRead)
{
    for (const char* sizes : {"vsx=0.0\nvsy=0.3\nvsz=0.3\n", "vsx=0.3\nvsy=nan\nvsz=0.3\n",
                              "vsx=0.3\nvsy=0.3\nvsz=-0.5\n", "vsx=inf\nvsy=0.3\nvsz=0.3\n"}) {
        SCOPED_TRACE(sizes);
        const std::string path = file(std::string("[image]\nnar=5.0\nseh=0.75\n") + sizes);
        NsSettings s;
        ns_settings_init(&s);
        const NsVector3f had = {0.4f, 0.5f, 0.6f};
        ASSERT_EQ(ns_voxel_info_construct(&s.voxel_info, &had), 0u);
        int32_t found = -1;
        EXPECT_EQ(ns_settings_read(path.c_str(), "image", &s, &found), 0u);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(s.neurite.attachment_ratio, 5.0f);
        EXPECT_EQ(s.spine.elim_height, 0.75f);
        EXPECT_EQ(s.voxel_info.size.x, 0.4f);
        EXPECT_EQ(s.voxel_info.size.y, 0.5f);
        EXPECT_EQ(s.voxel_info.size.z, 0.6f);
        EXPECT_EQ(s.voxel_info.one_over_size.x, 1 / 0.4f);
        EXPECT_EQ(s.voxel_info.one_over_size.z, 1 / 0.6f);
    }
    // Saved defaults with such a size keep the built-in sizes and give the rest.
    NsConfigDb db;
    ASSERT_EQ(ns_config_db_construct(&db), 0u);
    ASSERT_EQ(ns_config_db_read(&db, file("[settings]\nnml=7.5\nvsz=0\n").c_str(), nullptr), 0u);
    EXPECT_EQ(ns_settings_load_defaults(&db, "settings"), 0u);
    ns_config_db_destruct(&db);
    NsSettings d;
    ns_settings_get_defaults(&d);
    EXPECT_EQ(d.neurite.min_length, 7.5f);
    EXPECT_EQ(d.voxel_info.size.z, 0.1f);
    EXPECT_EQ(d.voxel_info.one_over_size.z, 1 / 0.1f);
}

// Regression: one key holding text instead of a number (an emptied value, a word) refused the
// whole group, as unusable voxel sizes did; only its own field keeps the record's value.
TEST_F(SettingsFile, aKeyHoldingTextLeavesOnlyItsOwnField)
{
    for (const char* text : {"nar=\n", "nar=abc\n", "nar=\"2.0\"\n"}) {
        SCOPED_TRACE(text);
        NsSettings s;
        ns_settings_init(&s);
        s.neurite.attachment_ratio = 2.5f;
        s.threshold.use_fixed = 1;
        int32_t found = -1;
        ASSERT_EQ(ns_settings_read(file(std::string("[image]\n") + text + "nml=4.5\ntuf=True\n").c_str(), "image", &s,
                                   &found),
                  0u);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(s.neurite.attachment_ratio, 2.5f);
        EXPECT_EQ(s.neurite.min_length, 4.5f);
        EXPECT_EQ(s.threshold.use_fixed, 1);
    }
}

// Found by fuzzing: a whole-number setting past the 32-bit range (or infinite) was converted to
// an int regardless, which is undefined; it is held at the range's end.
TEST_F(SettingsFile, wholeNumbersPastTheIntRangeAreHeldAtItsEnd)
{
    const struct {
        const char* text;
        uint64_t minAttached;
        bool automated;
    } cases[] = {{"smav=1e14\nszsa=1e300\n", 2147483647u, true},
                 {"smav=-1e14\nszsa=0\n", uint64_t(int64_t(INT32_MIN)), false},
                 {"smav=inf\nszsa=-inf\n", 2147483647u, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        NsSettings s;
        ns_settings_init(&s);
        int32_t found = -1;
        ASSERT_EQ(ns_settings_read(file(std::string("[image]\n") + c.text).c_str(), "image", &s, &found), 0u);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(s.spines.min_attached_voxels, c.minAttached);
        EXPECT_EQ(s.spines.z_spread_automated != 0, c.automated);
    }
}

TEST_F(SettingsFile, neuriteWriteStoresOnlyItsFourKeysAndDefaultsLoadFromTheirGroup)
{
    const std::string path = file("[image]\nnar=1.0\nsmvd=9.0\n");
    NsSettings s;
    ns_settings_init(&s);
    s.neurite.attachment_ratio = 4;
    s.neurite.realign_junctions = 0;
    s.spine.max_voxel_distance = 1;
    ASSERT_EQ(ns_settings_write_neurite(path.c_str(), "image", &s), 0u);
    NsConfigDb db;
    ASSERT_EQ(ns_config_db_construct(&db), 0u);
    ASSERT_EQ(ns_config_db_read(&db, path.c_str(), nullptr), 0u);
    // Whole doubles come back from the file as integers ("%.17g" writes 4.0 as 4): the settings
    // read either.
    NsSettings back;
    ns_settings_init(&back);
    int32_t found = 0;
    ASSERT_EQ(ns_settings_read(path.c_str(), "image", &back, &found), 0u);
    EXPECT_EQ(back.neurite.attachment_ratio, 4.0f);
    EXPECT_EQ(back.neurite.realign_junctions, 0);
    EXPECT_EQ(back.spine.max_voxel_distance, 9.0f);
    ASSERT_EQ(ns_settings_load_defaults(&db, "image"), 0u);
    NsSettings d;
    ns_settings_get_defaults(&d);
    EXPECT_EQ(d.neurite.attachment_ratio, 4.0f);
    EXPECT_EQ(d.spine.max_voxel_distance, 9.0f);
    ASSERT_EQ(ns_settings_load_defaults(&db, "absent"), 0u);
    ns_settings_get_defaults(&d);
    EXPECT_EQ(d.neurite.attachment_ratio, 1.3f);
    ns_config_db_destruct(&db);
    EXPECT_FLOAT_EQ(ns_settings_residual_smear_factor(3), 1.9f);
    EXPECT_STREQ(ns_settings_volume_labeling_type_name(1), "Membrane");
    EXPECT_STREQ(ns_settings_residual_smear_type_name(2), "Medium");
}
