// Configuration files: the written bytes, reading back, parse errors, and Python's configparser
// as the reader and writer on the other side.

#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"
#include "tests/support/pythonPeer.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ConfigDbTest : ::testing::Test {
    NsConfigDb db{};
    QTemporaryDir dir;
    void SetUp() override
    {
        ns_mutex_zero(ns_value_db_mutex());
        ASSERT_EQ(ns_mutex_construct(ns_value_db_mutex()), 0u);
        ASSERT_EQ(ns_value_db_init(), 0u);
        ASSERT_EQ(ns_value_register_builtins(), 0u);
        ASSERT_EQ(ns_config_db_construct(&db), 0u);
    }
    void TearDown() override
    {
        ns_config_db_destruct(&db);
        ns_value_db_finalize();
        ns_mutex_destruct(ns_value_db_mutex());
    }
    std::string path(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }
    std::string write(const char* name, const std::string& text) const
    {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    static std::string slurp(const std::string& p)
    {
        std::stringstream s;
        s << std::ifstream(p, std::ios::binary).rdbuf();
        return s.str();
    }
    NsError readText(const std::string& text, uint64_t* lines = nullptr)
    {
        return ns_config_db_read(&db, write("in.cfg", text).c_str(), lines);
    }
};

const char* const kConfigGolden = "# made\n\n[render]\na=3\nb=true\nc=0.500000\nd=x y\n";

} // namespace

TEST_F(ConfigDbTest, writesTheGoldenBytesAndReadsThemBack)
{
    ASSERT_EQ(ns_config_db_add_comment(&db, nullptr, "made"), 0u);
    ASSERT_EQ(ns_config_db_add_group(&db, "render"), 0u);
    ASSERT_EQ(ns_config_db_add_int(&db, "render", "a", 3), 0u);
    ASSERT_EQ(ns_config_db_add_boolean(&db, "render", "b", true), 0u);
    ASSERT_EQ(ns_config_db_add_double(&db, "render", "c", 0.5), 0u);
    ASSERT_EQ(ns_config_db_add_string(&db, "render", "d", "x y"), 0u);
    const std::string out = path("out.cfg");
    ASSERT_EQ(ns_config_db_write(&db, out.c_str()), 0u);
    EXPECT_EQ(slurp(out), kConfigGolden);

    ASSERT_EQ(ns_config_db_read(&db, out.c_str(), nullptr), 0u);
    EXPECT_EQ(ns_config_db_key_type(&db, "render", "a"), uint32_t(NS_CONFIG_DB_INT));
    EXPECT_EQ(ns_config_db_get_int(&db, "render", "a"), 3);
    EXPECT_TRUE(ns_config_db_get_boolean(&db, "render", "b"));
    EXPECT_EQ(ns_config_db_get_double(&db, "render", "c"), 0.5);
    EXPECT_STREQ(ns_config_db_get_string(&db, "render", "d"), "x y");
    const std::string again = path("again.cfg");
    ASSERT_EQ(ns_config_db_write(&db, again.c_str()), 0u);
    EXPECT_EQ(slurp(again), kConfigGolden);
}

// Doubles keep all their digits, so that small values survive a write and a read.
TEST_F(ConfigDbTest, smallDoublesSurviveARoundTrip)
{
    ASSERT_EQ(ns_config_db_add_group(&db, "g"), 0u);
    ASSERT_EQ(ns_config_db_add_double(&db, "g", "tiny", 3.25e-9), 0u);
    ASSERT_EQ(ns_config_db_add_double(&db, "g", "third", 1.0 / 3.0), 0u);
    const std::string out = path("d.cfg");
    ASSERT_EQ(ns_config_db_write(&db, out.c_str()), 0u);
    ASSERT_EQ(ns_config_db_read(&db, out.c_str(), nullptr), 0u);
    EXPECT_EQ(ns_config_db_get_double(&db, "g", "tiny"), 3.25e-9);
    EXPECT_EQ(ns_config_db_get_double(&db, "g", "third"), 1.0 / 3.0);
}

// Doubles are written with six decimals; those that six decimals would not bring back keep
// all their digits. Whole-numbered doubles were once written as "4" and came back as
// integers, which ns_config_db_get_double refused.
TEST_F(ConfigDbTest, wholeDoublesReadBackAsDoubles)
{
    struct Case {
        const char* key;
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{"four", 4.0, "4.000000"},
                          {"zero", 0.0, "0.000000"},
                          {"minusTwo", -2.0, "-2.000000"},
                          {"minusZero", -0.0, "-0.000000"},
                          {"big", 1e300, nullptr},
                          {"small", 1e-300, "1e-300"},
                          {"e22", 1e22, "10000000000000000000000.000000"},
                          {"inf", inf, "inf"},
                          {"minusInf", -inf, "-inf"},
                          {"half", 0.5, "0.500000"},
                          {"tenth", 0.1, "0.100000"},
                          {"tiny", 3.25e-9, "3.25e-09"},
                          {"third", 1.0 / 3.0, "0.3333333333333333"},
                          {"sevenDecimals", 1.2345678, "1.2345678"}};
    ASSERT_EQ(ns_config_db_add_group(&db, "g"), 0u);
    for (const Case& c : cases)
        ASSERT_EQ(ns_config_db_add_double(&db, "g", c.key, c.value), 0u);
    ASSERT_EQ(ns_config_db_add_double(&db, "g", "nan", std::nan("")), 0u);
    ASSERT_EQ(ns_config_db_add_int(&db, "g", "count", 4), 0u);
    ASSERT_EQ(ns_config_db_add_int(&db, "g", "negative", -2), 0u);
    const std::string out = path("whole.cfg");
    ASSERT_EQ(ns_config_db_write(&db, out.c_str()), 0u);
    const std::string text = slurp(out);
    for (const Case& c : cases) {
        if (c.text) {
            EXPECT_NE(text.find(std::string("\n") + c.key + "=" + c.text + "\n"), std::string::npos) << c.key << " in " << text;
        }
    }
    EXPECT_NE(text.find("\ncount=4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nnan=nan\n"), std::string::npos) << text;

    ASSERT_EQ(ns_config_db_read(&db, out.c_str(), nullptr), 0u);
    for (const Case& c : cases) {
        EXPECT_EQ(ns_config_db_key_type(&db, "g", c.key), uint32_t(NS_CONFIG_DB_DOUBLE)) << c.key;
        EXPECT_EQ(ns_config_db_get_double(&db, "g", c.key), c.value) << c.key;
        EXPECT_EQ(std::signbit(ns_config_db_get_double(&db, "g", c.key)), std::signbit(c.value)) << c.key;
    }
    EXPECT_EQ(ns_config_db_key_type(&db, "g", "nan"), uint32_t(NS_CONFIG_DB_DOUBLE));
    EXPECT_TRUE(std::isnan(ns_config_db_get_double(&db, "g", "nan")));
    EXPECT_EQ(ns_config_db_key_type(&db, "g", "count"), uint32_t(NS_CONFIG_DB_INT));
    EXPECT_EQ(ns_config_db_get_int(&db, "g", "count"), 4);
    EXPECT_EQ(ns_config_db_get_int(&db, "g", "negative"), -2);
}

// Files written before doubles kept their decimal point hold "gain=4": it reads as an
// integer, yet a caller asking for a double gets 4.0, and storing a double makes it one.
TEST_F(ConfigDbTest, olderWholeDoublesStillReadAsDoubles)
{
    ASSERT_EQ(readText("[camera]\ngain=4\noffset=-2\n"), 0u);
    EXPECT_EQ(ns_config_db_key_type(&db, "camera", "gain"), uint32_t(NS_CONFIG_DB_INT));
    EXPECT_EQ(ns_config_db_get_double(&db, "camera", "gain"), 4.0);
    NsConfigDbEntry rows[1] = {{"offset", NS_CONFIG_DB_DOUBLE, {}}};
    NsConfigDbTable table = {"camera", 1, rows};
    ASSERT_EQ(ns_config_db_get_table(&db, &table), 0u);
    EXPECT_EQ(rows[0].value.d, -2.0);
    rows[0].value.d = 0.25;
    ASSERT_EQ(ns_config_db_set_table(&db, &table), 0u);
    ns_config_db_set_double(&db, "camera", "gain", 4.5);
    EXPECT_EQ(ns_config_db_key_type(&db, "camera", "gain"), uint32_t(NS_CONFIG_DB_DOUBLE));
    EXPECT_EQ(ns_config_db_get_double(&db, "camera", "gain"), 4.5);
    EXPECT_EQ(ns_config_db_get_double(&db, "camera", "offset"), 0.25);
}

TEST_F(ConfigDbTest, emptyTextValuesReadBackEmpty)
{
    ASSERT_EQ(ns_config_db_add_group(&db, "g"), 0u);
    ASSERT_EQ(ns_config_db_add_string(&db, "g", "k", ""), 0u);
    ASSERT_EQ(ns_config_db_add_string(&db, "g", "five", "5"), 0u);
    const std::string out = path("e.cfg");
    ASSERT_EQ(ns_config_db_write(&db, out.c_str()), 0u);
    EXPECT_EQ(slurp(out), "\n[g]\nk=\nfive=5\n");
    ASSERT_EQ(ns_config_db_read(&db, out.c_str(), nullptr), 0u);
    EXPECT_STREQ(ns_config_db_get_string(&db, "g", "k"), "");
    EXPECT_EQ(ns_config_db_get_int(&db, "g", "five"), 5);
}

TEST_F(ConfigDbTest, valueTypesFromTheirText)
{
    ASSERT_EQ(readText("[g]\n  key  =  12abc\nv1=1.2.3\nv2=0x1F\nv3=-\nv4=.5\nv5=True\nv6=2e3\nv7=tail  \n"), 0u);
    EXPECT_EQ(ns_config_db_get_int(&db, "g", "key"), 12);
    EXPECT_EQ(ns_config_db_get_double(&db, "g", "v1"), 1.2);
    EXPECT_EQ(ns_config_db_get_int(&db, "g", "v2"), 0);
    EXPECT_EQ(ns_config_db_get_int(&db, "g", "v3"), 0);
    EXPECT_EQ(ns_config_db_get_double(&db, "g", "v4"), 0.5);
    EXPECT_STREQ(ns_config_db_get_string(&db, "g", "v5"), "True");
    EXPECT_EQ(ns_config_db_get_double(&db, "g", "v6"), 2000.0);
    EXPECT_STREQ(ns_config_db_get_string(&db, "g", "v7"), "tail  ");
}

// A hexadecimal text is no decimal number: as a double ("0x1.8", "0x.5") it gives its leading
// 0 just as it does as an integer ("0x1F"), instead of the hexadecimal float 1.5 or 0.3125.
TEST_F(ConfigDbTest, regressionHexadecimalFloatsReadAsZero)
{
    ASSERT_EQ(readText("[g]\nh1=0x1.8\nh2=0x.5\nh3=-0X1.8p3\nh4=0x1F\nd1=1.5e2x\nd2=-2.5D3\nd3=1e+\n"), 0u);
    const struct {
        const char* key;
        double value;
    } doubles[] = {{"h1", 0.0}, {"h2", 0.0}, {"h3", 0.0}, {"d1", 150.0}, {"d2", -2.5}, {"d3", 1.0}};
    for (const auto& c : doubles) {
        ASSERT_EQ(ns_config_db_key_type(&db, "g", c.key), 3) << c.key;
        EXPECT_EQ(ns_config_db_get_double(&db, "g", c.key), c.value) << c.key;
    }
    EXPECT_EQ(ns_config_db_get_int(&db, "g", "h4"), 0);
}

TEST_F(ConfigDbTest, parseErrorsStopAtTheirLine)
{
    NsPrintCapture quiet;
    const struct {
        const char* text;
        uint64_t line;
    } cases[] = {{"[]\n", 1},
                 {"[open\n", 1},
                 {"k=1\n", 1},
                 {"[g]\n=1\n", 2},
                 {"[g]\nnoequals\n", 2},
                 {"[g]\nk=1\n# late comment\n", 3},
                 {"[g]\n[g]\n", 2},
                 {"[g]\nk=1\nk=2\n", 3}};
    for (const auto& c : cases) {
        uint64_t line = 0;
        EXPECT_EQ(readText(c.text, &line), ns_error_make(28, 2)) << c.text;
        EXPECT_EQ(line, c.line) << c.text;
    }
    uint64_t line = 0;
    ASSERT_EQ(readText("# top\n[a] trailing\n# about a\nk=1\r\n\r\n[b]\rx=2", &line), 0u);
    EXPECT_EQ(line, 7u);
    EXPECT_TRUE(ns_config_db_has_group(&db, "a"));
    EXPECT_EQ(ns_config_db_get_int(&db, "b", "x"), 2);
}

// Numbers beyond the 32-bit range were undefined for the platform's conversion; they are refused.
TEST_F(ConfigDbTest, outOfRangeIntegersAreRefused)
{
    uint64_t line = 0;
    EXPECT_EQ(readText("[g]\nok=2147483647\nbad=2147483648\n", &line), ns_error_make(28, 2));
    EXPECT_EQ(line, 3u);
    EXPECT_EQ(ns_config_db_get_int(&db, "g", "ok"), 2147483647);
    EXPECT_EQ(readText("[g]\nbad=-99999999999999999999\n"), ns_error_make(28, 2));
}

// A line longer than the old 1,024-byte reader is one entry, not two.
TEST_F(ConfigDbTest, longLinesAreReadWhole)
{
    const std::string value(3000, 'q');
    ASSERT_EQ(readText("[g]\nlong=" + value + "\nnext=1\n"), 0u);
    EXPECT_EQ(std::string(ns_config_db_get_string(&db, "g", "long")), value);
    nsconfigdbiter g = ns_config_db_find_group(&db, "g");
    int keys = 0;
    for (nsconfigdbiter k = ns_config_db_begin_keys(g); k != ns_config_db_end_keys(g); k = k->next)
        ++keys;
    EXPECT_EQ(keys, 2);
}

// Beyond 1 MB a line is refused as bad input rather than read into memory without bound or split
// into pieces that would read as keys of their own.
TEST_F(ConfigDbTest, linesBeyondOneMegabyteAreRefused)
{
    NsPrintCapture quiet;
    const size_t limit = size_t(1) << 20;
    const std::string key = "long=";
    ASSERT_EQ(readText("[g]\n" + key + std::string(limit - key.size(), 'q') + "\nnext=1\n"), 0u);
    EXPECT_EQ(std::string(ns_config_db_get_string(&db, "g", "long")).size(), limit - key.size());
    EXPECT_EQ(ns_config_db_get_int(&db, "g", "next"), 1);
    EXPECT_EQ(readText("[g]\n" + key + std::string(limit - key.size() + 1, 'q') + "=1\nnext=1\n"), ns_error_make(28, 2));
    EXPECT_FALSE(ns_config_db_has_key(&db, "g", "q")) << "the line's end read as a key of its own";
}

TEST_F(ConfigDbTest, readingOneGroupKeepsOnlyIt)
{
    const std::string p = write("abc.cfg", "# top\n[A]\na=1\n[B]\nb=2\n[C]\nc=oops\n");
    bool found = false;
    ASSERT_EQ(ns_config_db_read_group(&db, p.c_str(), "B", &found, nullptr), 0u);
    EXPECT_TRUE(found);
    EXPECT_FALSE(ns_config_db_has_group(&db, "A"));
    EXPECT_FALSE(ns_config_db_has_group(&db, "C"));
    EXPECT_EQ(ns_config_db_get_int(&db, "B", "b"), 2);
    ASSERT_EQ(ns_config_db_read_group(&db, p.c_str(), "C", &found, nullptr), 0u);
    EXPECT_TRUE(found);
    EXPECT_STREQ(ns_config_db_get_string(&db, "C", "c"), "oops");
    ASSERT_EQ(ns_config_db_read_group(&db, p.c_str(), "Z", &found, nullptr), 0u);
    EXPECT_FALSE(found);
    EXPECT_EQ(ns_config_db_begin_groups(&db), ns_config_db_end_groups(&db));
}

TEST_F(ConfigDbTest, tablesAddReadAndSetRows)
{
    NsConfigDbEntry rows[3] = {{"width", NS_CONFIG_DB_INT, {}}, {"on", NS_CONFIG_DB_BOOLEAN, {}}, {"gain", NS_CONFIG_DB_DOUBLE, {}}};
    rows[0].value.i = 640;
    rows[1].value.b = 1;
    rows[2].value.d = 1.5;
    NsConfigDbTable table = {"camera", 3, rows};
    ASSERT_EQ(ns_config_db_add_group_table(&db, &table), 0u);
    EXPECT_EQ(ns_config_db_get_int(&db, "camera", "width"), 640);
    ASSERT_EQ(ns_config_db_ensure_int(&db, "camera", "width", 1), 0u);
    EXPECT_EQ(ns_config_db_get_int(&db, "camera", "width"), 640);
    ASSERT_EQ(ns_config_db_ensure_double(&db, "camera", "offset", 2.0), 0u);
    ns_config_db_set_double(&db, "camera", "gain", 4.0);
    ASSERT_EQ(ns_config_db_get_table(&db, &table), 0u);
    EXPECT_EQ(rows[2].value.d, 4.0);
    rows[0].value.i = 320;
    ASSERT_EQ(ns_config_db_set_table(&db, &table), 0u);
    EXPECT_EQ(ns_config_db_get_int(&db, "camera", "width"), 320);
    ns_config_db_remove_key(&db, "camera", "on");
    EXPECT_FALSE(ns_config_db_has_key(&db, "camera", "on"));
}

TEST_F(ConfigDbTest, configparserReadsWhatIsWritten)
{
    ASSERT_EQ(ns_config_db_add_comment(&db, nullptr, "settings"), 0u);
    ASSERT_EQ(ns_config_db_add_group(&db, "console"), 0u);
    ASSERT_EQ(ns_config_db_add_comment(&db, "console", "the Log"), 0u);
    ASSERT_EQ(ns_config_db_add_boolean(&db, "console", "show", true), 0u);
    ASSERT_EQ(ns_config_db_add_group(&db, "Spines"), 0u);
    ASSERT_EQ(ns_config_db_add_double(&db, "Spines", "MinLength", 2.5e-7), 0u);
    ASSERT_EQ(ns_config_db_add_int(&db, "Spines", "MaxCount", -42), 0u);
    ASSERT_EQ(ns_config_db_add_string(&db, "Spines", "Classifier", "ann.net"), 0u);
    const std::string out = path("peer.cfg");
    ASSERT_EQ(ns_config_db_write(&db, out.c_str()), 0u);
    std::string printed;
    ASSERT_TRUE(runPython("-c 'import configparser, sys; c = configparser.ConfigParser(interpolation=None); "
                          "c.optionxform = str; c.read(sys.argv[1]); "
                          "print(\";\".join(s + \":\" + k + \"=\" + c[s][k] for s in c.sections() for k in c[s]))' '" +
                              out + "'",
                          "", &printed));
    EXPECT_EQ(printed, "console:show=true;Spines:MinLength=2.5e-07;Spines:MaxCount=-42;"
                       "Spines:Classifier=ann.net\n");
}

TEST_F(ConfigDbTest, filesWrittenByConfigparserAreRead)
{
    const std::string p = path("py.cfg");
    std::string ignored;
    ASSERT_TRUE(runPython("-c 'import configparser, sys; c = configparser.ConfigParser(); c.optionxform = str; "
                          "c[\"Render\"] = {\"Alpha\": \"0.25\", \"Mode\": \"2\", \"Smooth\": \"false\", \"Title\": \"Cell A\"}; "
                          "c.write(open(sys.argv[1], \"w\"), space_around_delimiters=False)' '" +
                              p + "'",
                          "", &ignored));
    ASSERT_EQ(ns_config_db_read(&db, p.c_str(), nullptr), 0u);
    EXPECT_EQ(ns_config_db_get_double(&db, "Render", "Alpha"), 0.25);
    EXPECT_EQ(ns_config_db_get_int(&db, "Render", "Mode"), 2);
    EXPECT_FALSE(ns_config_db_get_boolean(&db, "Render", "Smooth"));
    EXPECT_STREQ(ns_config_db_get_string(&db, "Render", "Title"), "Cell A");
}
