// Numbered image series found in a folder passed explicitly.

#include "lib/QvNeuron/ns/src/image/nsimagedir.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <fstream>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ImageDirTest : NsLibraryTest {
    QTemporaryDir dir;
    NsImageDir series{};
    void SetUp() override
    {
        NsLibraryTest::SetUp();
        ns_image_dir_construct(&series);
    }
    void TearDown() override
    {
        ns_image_dir_destruct(&series);
        NsLibraryTest::TearDown();
    }
    void files(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            std::ofstream(dir.filePath(QString::fromUtf8(n)).toStdString()) << "x";
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (NsListNode* n = ns_image_dir_begin(&series); n != ns_image_dir_end(&series); n = n->next)
            v.emplace_back(ns_image_dir_iter_file(n));
        return v;
    }
    NsError read(const char* tmpl, bool sensitive, bool* ambiguous, bool detect = true)
    {
        return ns_image_dir_read(&series, dir.path().toStdString().c_str(), tmpl, sensitive, detect, ambiguous);
    }
};

} // namespace

TEST_F(ImageDirTest, seriesInNumberOrder)
{
    files({"img_001.tif", "img_002.tif", "img_010.tif", "other.tif", "img_9.tif"});
    bool ambiguous = true;
    ASSERT_EQ(read("img_002.tif", true, &ambiguous), 0u);
    EXPECT_FALSE(ambiguous);
    EXPECT_EQ(names(), (std::vector<std::string>{"img_001.tif", "img_002.tif", "img_9.tif", "img_010.tif"}));
    EXPECT_EQ(ns_image_dir_number_offset(&series), 4u);
    EXPECT_STREQ(ns_image_dir_first_file(&series), "img_001.tif");
    EXPECT_STREQ(ns_image_dir_last_file(&series), "img_010.tif");
}

TEST_F(ImageDirTest, caseAndAmbiguity)
{
    files({"img_001.tif", "IMG_003.TIF"});
    bool ambiguous = false;
    ASSERT_EQ(read("img_001.tif", false, &ambiguous), 0u);
    EXPECT_EQ(ns_image_dir_size(&series), 2u);
    ASSERT_EQ(read("img_001.tif", true, &ambiguous), 0u);
    EXPECT_EQ(ns_image_dir_size(&series), 1u);

    QTemporaryDir other;
    for (const char* n : {"a1_b1.tif", "a1_b2.tif", "a2_b1.tif"})
        std::ofstream(other.filePath(QString::fromUtf8(n)).toStdString()) << "x";
    ASSERT_EQ(ns_image_dir_read(&series, other.path().toStdString().c_str(), "a1_b1.tif", true, true, &ambiguous), 0u);
    EXPECT_TRUE(ambiguous);
    EXPECT_EQ(names(), (std::vector<std::string>{"a1_b1.tif", "a2_b1.tif"}));
    ASSERT_EQ(read("a1_b1.tif", true, &ambiguous, false), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"a1_b1.tif"}));
}

// Series numbers are 64-bit: a run of more than nine digits once made the name no member,
// which hid zero-padded and time-stamped series; only a run whose value would not fit is refused.
TEST_F(ImageDirTest, longDigitRunsStillNumberTheSeries)
{
    files({"s_0000000001.tif", "s_0000000002.tif", "s_0000000010.tif"});
    bool ambiguous = false;
    ASSERT_EQ(read("s_0000000002.tif", true, &ambiguous), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"s_0000000001.tif", "s_0000000002.tif", "s_0000000010.tif"}));
    const struct {
        const char* name;
        bool matches;
        int64_t number;
    } cases[] = {{"s_123456789.tif", true, 123456789},
                 {"s_12345678901.tif", true, 12345678901},
                 {"s_20240101120000.tif", true, 20240101120000},
                 {"s_9223372036854775807.tif", true, INT64_MAX},
                 {"s_00000000000000000000042.tif", true, 42},
                 {"s_9223372036854775808.tif", false, 0},
                 {"s_99999999999999999999.tif", false, 0}};
    for (const auto& c : cases) {
        int64_t number = -1;
        uint64_t offset = 0;
        EXPECT_EQ(ns_image_dir_match("s_1.tif", c.name, true, &number, &offset), c.matches) << c.name;
        if (c.matches) {
            EXPECT_EQ(number, c.number) << c.name;
            EXPECT_EQ(offset, 2u) << c.name;
        }
    }
}

TEST_F(ImageDirTest, missingFolderAndLoneTemplates)
{
    bool ambiguous = false;
    EXPECT_EQ(ns_image_dir_read(&series, "/nonexistent/folder", "a_1.tif", true, true, &ambiguous), 256u);
    EXPECT_EQ(ns_image_dir_size(&series), 0u);
    files({"only_5.tif"});
    ASSERT_EQ(read("only_5.tif", true, &ambiguous), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"only_5.tif"}));
}

// A name that differs from the template only in case belongs to a case-blind series as the
// template itself does (number 0, offset 0); a template that is not in its folder is told and the
// series found still comes back, in number order.
TEST_F(ImageDirTest, caseOnlyVariantAndMissingTemplate)
{
    files({"x.tif", "x.TIF"});
    bool ambiguous = true;
    int64_t number = -1;
    uint64_t offset = 9;
    EXPECT_TRUE(ns_image_dir_match("x.tif", "x.TIF", false, &number, &offset));
    EXPECT_EQ(number, 0);
    EXPECT_EQ(offset, 0u);
    EXPECT_FALSE(ns_image_dir_match("x.tif", "x.TIF", true, &number, &offset));
    ASSERT_EQ(read("x.tif", false, &ambiguous), 0u);
    EXPECT_FALSE(ambiguous);
    EXPECT_EQ(ns_image_dir_size(&series), 2u);

    QTemporaryDir other;
    for (const char* n : {"c_7.tif", "c_3.tif"})
        std::ofstream(other.filePath(QString::fromUtf8(n)).toStdString()) << "x";
    printed.clear();
    ASSERT_EQ(ns_image_dir_read(&series, other.path().toStdString().c_str(), "c_5.tif", true, true, &ambiguous), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"c_3.tif", "c_7.tif"}));
    EXPECT_NE(printed.find("image/nsimagedir::_ns_image_dir_match_template() Failed to match template file entry. A "
                           "parsing error must have occurred."),
              std::string::npos);
}
