// Colour look-up tables: the built-in set, formula tables, resampling, archives, the search
// order of the three sets, and the display-range rules of the window part that selects them.
#include <gtest/gtest.h>

#include "image/core/ColorLut.h"
#include "image/core/ImageBase.h"
#include "image/core/joinObjectArrays.h"
#include "platform/archive/keyedArchive.h"
#include "core/pref.h"
#include "core/qvStatus.h"

#include <QVariantList>

#include <cmath>
#include <vector>

namespace {

// The built-in tables are read once per run: point the resource folder at the program's own
// resources before any test looks a table up.
class ResourcesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { setResourcesFolder(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources")); }
};
const auto* const kResources = ::testing::AddGlobalTestEnvironment(new ResourcesEnvironment);

const QString kUserKey = QStringLiteral("ColotLut_UserPref");

class UserTables {
public:
    explicit UserTables(const ColorLutList& tables)
    {
        QVariantList l;
        for (const ColorLutRef& t : tables)
            l.append(t->encodeWithCoder());
        Pref(kUserKey).setValue(l);
    }
    ~UserTables() { Pref(kUserKey).setValue(QVariant()); }
};

ColorLutRef ramp(int16_t number, int channels)  // grey ramp over the channels in the bit mask
{
    auto t = std::make_shared<ColorLut>(QStringLiteral("ramp"), number);
    std::vector<ColorLut::Entry> e(256);
    for (int i = 0; i < 256; ++i) {
        const unsigned short v = static_cast<unsigned short>(i * 257);
        e[size_t(i)] = ColorLut::Entry(channels & 1 ? v : 0, channels & 2 ? v : 0, channels & 4 ? v : 0);
    }
    t->setRgbs(e.data(), 256);
    return t;
}

} // namespace

TEST(ColorLut, BuiltInTablesHoldTheirDefiningPoints)
{
    const int F = 65535;
    struct Point {
        int i, r, g, b;
    };
    struct Table {
        int number;
        const char* name;
        std::vector<Point> points;  // linear in between
    } tables[] = {
        {8000, "Gray", {{0, 0, 0, 0}, {255, F, F, F}}},
        {8001, "Gray, ends marked", {{0, 0, 0, F}, {1, 257, 257, 257}, {254, 65278, 65278, 65278}, {255, F, 0, 0}}},
        {8002, "Gray inverted", {{0, F, F, F}, {255, 0, 0, 0}}},
        {8003, "Rainbow", {{0, 0, 0, F}, {64, 0, F, F}, {128, 0, F, 0}, {192, F, F, 0}, {255, F, 0, 0}}},
        {8004, "Fire", {{0, 0, 0, 0}, {85, F, 0, 0}, {170, F, F, 0}, {255, F, F, F}}},
        {8005, "Green", {{0, 0, 0, 0}, {255, 0, F, 0}}},
        {8006, "Cyan", {{0, 0, 0, 0}, {255, 0, F, F}}},
        {8007, "Red", {{0, 0, 0, 0}, {255, F, 0, 0}}},
        {8008, "Blue", {{0, 0, 0, 0}, {255, 0, 0, F}}},
        {8009, "Magenta", {{0, 0, 0, 0}, {255, F, 0, F}}},
        {8010, "Yellow", {{0, 0, 0, 0}, {255, F, F, 0}}},
        {8020, "Ratio", {{0, 0, 0, F}, {128, 0, F, 0}, {255, F, 0, 0}}},
    };
    const ColorLutList& all = ColorLut::lutsAppProper();
    ASSERT_EQ(all.size(), qsizetype(std::size(tables)));
    EXPECT_EQ(&ColorLut::lutsAppProper(), &all);  // read once, kept for the run
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        ColorLutRef lut = ColorLut::lutOfIndex(int16_t(t.number), nullptr);
        ASSERT_TRUE(lut);
        EXPECT_EQ(lut->name, QString::fromUtf8(t.name));
        EXPECT_FALSE(lut->byFormula);
        ASSERT_EQ(lut->rgbs().count(), 256);
        for (size_t k = 0; k + 1 < t.points.size(); ++k) {
            const Point a = t.points[k], b = t.points[k + 1];
            for (int i = a.i; i <= b.i; ++i) {
                const double f = double(i - a.i) / (b.i - a.i);
                const ColorLut::Entry e = lut->rgbU16(i);
                const double want[3] = {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
                const int got[3] = {e.x, e.y, e.z};
                for (int c = 0; c < 3; ++c) {
                    if (i == a.i || i == b.i)
                        EXPECT_EQ(got[c], int(want[c])) << "entry " << i;
                    else
                        EXPECT_NEAR(got[c], want[c], 0.5 + 1e-9) << "entry " << i;
                }
            }
        }
    }
    EXPECT_EQ(ColorLut::defaultLut()->index, 8000);
}

TEST(ColorLut, FormulaTableEntries)
{
    ColorLut t(QStringLiteral("f"), 9100);
    t.formulaR = QStringLiteral("x");
    t.formulaG = QString();
    t.formulaB = QStringLiteral("65535-x");
    t.byFormula = true;
    EXPECT_EQ(t.rgbU16(0), ColorLut::Entry(0, 0, 65535));
    EXPECT_EQ(t.rgbU16(128), ColorLut::Entry(32896, 0, 32638));
    EXPECT_EQ(t.rgbU16(255), ColorLut::Entry(65535, 0, 0));
    // Every entry against x = i / 255 * 65536 computed here.
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0 * 65536.0;
        const ColorLut::Entry e = t.rgbU16(i);
        EXPECT_EQ(e.x, unsigned(std::min(65535.0, std::trunc(x))));
        EXPECT_EQ(e.z, unsigned(std::max(0.0, std::trunc(65535 - x))));
    }
    ASSERT_TRUE(t.colorSpace());
    EXPECT_EQ((*t.colorSpace())[3 * 128], 32896 >> 8);
    EXPECT_EQ((*t.colorSpace())[3 * 128 + 2], 32638 >> 8);
}

TEST(ColorLut, FailingFormulasGiveZeroForTheirComponent)
{
    ColorLut t(QStringLiteral("f"), 9101);
    t.formulaR = QStringLiteral("1/0");
    t.formulaG = QStringLiteral("x+");            // does not compile
    t.formulaB = QStringLiteral("7/(x>30000)");  // fails for some x only
    t.byFormula = true;
    for (int i = 0; i < 256; ++i) {
        const ColorLut::Entry e = t.rgbU16(i);
        EXPECT_EQ(e.x, 0);
        EXPECT_EQ(e.y, 0);
        EXPECT_EQ(e.z, i / 255.0 * 65536.0 < 30000 ? 0 : 7);
    }
    // Computed once and kept: a changed formula shows only after resetRgbs.
    t.formulaR = QStringLiteral("100");
    EXPECT_EQ(t.rgbU16(5).x, 0);
    t.resetRgbs();
    EXPECT_EQ(t.rgbU16(5).x, 100);
}

TEST(ColorLut, ResamplingAndEmptyTables)
{
    ColorLut t;
    const ColorLut::Entry two[2] = {{1, 2, 3}, {4, 5, 6}};
    t.setRgbs(two, 2);
    ASSERT_EQ(t.rgbs().count(), 256);
    for (int i = 0; i < 255; ++i)
        EXPECT_EQ(t.rgbU16(i), two[0]);
    EXPECT_EQ(t.rgbU16(255), two[1]);

    std::vector<ColorLut::Entry> many(1000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = ColorLut::Entry(uint16_t(i), 0, 0);
    t.setRgbs(many.data(), 1000);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(t.rgbU16(i).x, (i * 999) / 255);

    ColorLut empty;
    EXPECT_EQ(empty.rgbU16(17), ColorLut::Entry(0, 0, 0));
    EXPECT_FALSE(empty.colorSpace());
    empty.resetColorSpace();
    EXPECT_FALSE(empty.colorSpace());

    ColorLut::ColorSpec specs[256];
    for (int i = 0; i < 256; ++i)
        specs[i] = {int16_t(-i), uint16_t(i), uint16_t(2 * i), uint16_t(65535 - i)};
    empty.setColorSpecs(specs);
    EXPECT_EQ(empty.rgbU16(200), ColorLut::Entry(200, 400, 65335));
}

TEST(ColorLut, ArchiveRoundTrip)
{
    ColorLutRef src = ramp(9200, 5);
    src->formulaR = QStringLiteral("x/2");
    src->byFormula = false;
    // Through real archive bytes, as the preference file keeps them.
    QVariant back;
    ASSERT_TRUE(keyedUnarchive(keyedArchive(src->encodeWithCoder()), &back));
    ColorLutRef copy = ColorLut::initWithCoder(back.toMap());
    EXPECT_EQ(copy->index, 9200);
    EXPECT_EQ(copy->name, src->name);
    EXPECT_EQ(copy->formulaR, QStringLiteral("x/2"));
    EXPECT_TRUE(copy->formulaG.isNull());
    EXPECT_FALSE(copy->byFormula);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(copy->rgbU16(i), src->rgbU16(i));
    // Little-endian entries, red first.
    const QByteArray b = src->encodeWithCoder().value("rgbsU16").toByteArray();
    ASSERT_EQ(b.size(), 256 * 6);
    EXPECT_EQ(uint8_t(b[6 * 1]), 257 & 0xff);
    EXPECT_EQ(uint8_t(b[6 * 1 + 1]), 257 >> 8);

    QVariantMap shortArchive = src->encodeWithCoder();
    shortArchive.insert("rgbsU16", b.left(255 * 6));
    EXPECT_EQ(ColorLut::initWithCoder(shortArchive)->rgbs().count(), 0);
    shortArchive.insert("byFormula", true);
    shortArchive.insert("formulaG", QStringLiteral("1000"));
    EXPECT_EQ(ColorLut::initWithCoder(shortArchive)->rgbU16(3), ColorLut::Entry(uint16_t(3 / 255.0 * 65536 / 2), 1000, 0));

    ColorLut copied(*src);
    EXPECT_EQ(copied.colorSpace(), src->colorSpace());  // shared palette
    EXPECT_EQ(copied.rgbU16(77), src->rgbU16(77));
}

TEST(ColorLut, SearchOrderOfTheThreeSets)
{
    ColorLutRef userGray = ramp(8000, 1);
    userGray->name = QStringLiteral("user 8000");
    ColorLutRef userOnly = ramp(9300, 2);
    UserTables user({userGray, userOnly});
    ImageBase image;
    ColorLutRef own = ramp(9300, 4);
    ColorLutRef ownOnly = ramp(9301, 4);
    image.ownLuts = {own, ownOnly};

    EXPECT_EQ(ColorLut::lutOfIndex(8000, &image)->name, QStringLiteral("Gray"));
    EXPECT_EQ(ColorLut::lutOfIndex(9300, &image)->rgbU16(255), ColorLut::Entry(0, 65535, 0));
    EXPECT_EQ(ColorLut::lutOfIndex(9301, &image), ownOnly);
    EXPECT_FALSE(ColorLut::lutOfIndex(9301, nullptr));
    EXPECT_FALSE(ColorLut::lutOfIndex(12345, &image));
    EXPECT_EQ(ColorLut::lutsWithImage(&image).size(), ColorLut::lutsAppProper().size() + 4);
}

TEST(ColorLut, MissingUserPreferenceIsStoredEmpty)
{
    Pref(kUserKey).setValue(QVariant());
    EXPECT_TRUE(ColorLut::lutsUserPref().isEmpty());
    const QVariant stored = Pref(kUserKey).value();
    EXPECT_TRUE(stored.isValid());
    EXPECT_TRUE(stored.toList().isEmpty());
}

TEST(ColorLut, SymbolColours)
{
    ColorLutRef red = ramp(8007, 4);  // blue entries, but table 8007 draws symbols red
    EXPECT_EQ(red->symbolColor(), (ColorLutColor{1, 0, 0, 1}));
    ColorLutRef grey = ramp(9400, 7);
    EXPECT_EQ(grey->symbolColor(), (ColorLutColor{1, 1, 1, 1}));
    ColorLut flat;
    const ColorLut::Entry e[2] = {{10, 20, 30}, {30, 20, 10}};  // equal sums: the first wins
    flat.setRgbs(e, 2);
    EXPECT_DOUBLE_EQ(flat.symbolColor().red, 10 / 65535.0);
}

TEST(ColorLut, UnreadableOrOddPlists)
{
    EXPECT_TRUE(ColorLut::readPlist(QByteArray()).isEmpty());
    EXPECT_TRUE(ColorLut::readPlist(QByteArray("not a property list")).isEmpty());
    const QByteArray two = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><dict><key>name</key><string>Two</string><key>idx</key><integer>-3</integer>
<key>rgblist16</key><array><dict><key>red</key><integer>1</integer><key>green</key><integer>2</integer>
<key>blue</key><integer>3</integer></dict><dict><key>red</key><integer>70000</integer><key>green</key>
<integer>-5</integer><key>blue</key><integer>6</integer></dict></array></dict></array></plist>)";
    const ColorLutList l = ColorLut::readPlist(two);
    ASSERT_EQ(l.size(), 1);
    EXPECT_EQ(l[0]->index, -3);
    EXPECT_EQ(l[0]->rgbU16(0), ColorLut::Entry(1, 2, 3));
    EXPECT_EQ(l[0]->rgbU16(255), ColorLut::Entry(65535, 0, 6));  // out-of-range values saturate
}

TEST(ImageBaseRange, ResetByPixelType)
{
    struct Case {
        int type;
        double lo, hi, dispLo, dispHi;
    } cases[] = {
        {1, 0, 255, 0, 255},        {2, 0, 65535, 0, 65535}, {3, -32768, 32767, -32768, 32767},
        {4, 0, 4095, 0, 4095},      {5, 0, 16383, 0, 16383}, {6, 0, 10.0, 0, 10.0},
        {7, -128, 127, -128, 127},  {9, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ImageBase b;
        b.curDispRecord->inverted = true;
        b.setDtype(c.type, true);
        const DispLutRecord& r = *b.curDispRecord;
        EXPECT_FALSE(r.inverted);
        EXPECT_EQ(r.dataMin, c.lo);
        EXPECT_EQ(r.dataMax, c.hi);
        EXPECT_EQ(r.dispMin, c.dispLo);
        EXPECT_EQ(r.dispMax, c.dispHi);
        EXPECT_EQ(r.lutMin, c.dispLo);
        EXPECT_EQ(r.lutMax, c.dispHi);
    }
}

TEST(ImageBaseRange, Normalisation)
{
    struct Case {
        double lutLo, lutHi, lo, hi;
        statusT status;
        double wantLo, wantHi, wantLutLo, wantLutHi;
        bool toggled;
    } cases[] = {
        {0, 255, 200, 100, 256, 100, 200, 0, 255, true},
        {0, 255, 50, 50, 256, 50, 51, 0, 255, false},
        {0, 50, 50, 50, 256, 49, 50, 0, 50, false},
        {0, 255, -10, 300, 0, -10, 300, -10, 255, false},  // one side per call
        {0, 255, 10, 400, 0, 10, 400, 0, 400, false},
        {0, 255, 10, 20, 0, 10, 20, 0, 255, false},
    };
    for (const Case& c : cases) {
        ImageBase b;
        DispLutRecord& r = *b.curDispRecord;
        r.lutMin = c.lutLo;
        r.lutMax = c.lutHi;
        r.inverted = false;
        vec2<double> range(c.lo, c.hi);
        EXPECT_EQ(b.setDispRange(range), c.status);
        EXPECT_EQ(r.dispMin, c.wantLo);
        EXPECT_EQ(r.dispMax, c.wantHi);
        EXPECT_EQ(r.lutMin, c.wantLutLo);
        EXPECT_EQ(r.lutMax, c.wantLutHi);
        EXPECT_EQ(r.inverted, c.toggled);
    }
    ImageBase b;
    b.curDispRecord->dispMax = 100;
    EXPECT_EQ(b.setDispMin(150), 256);
    EXPECT_EQ(b.curDispRecord->dispMin, 100);
    EXPECT_EQ(b.curDispRecord->dispMax, 150);
    EXPECT_EQ(b.setDispMax(120), 0);
}

TEST(ImageBaseRange, SelectLut)
{
    ImageBase b;
    b.selectLut(8003 + 900, 0);  // no such table
    EXPECT_EQ(b.curDispRecord->lutID, 8000);
    EXPECT_EQ(b.curLutID, 8000);
    b.selectLut(8000, 8007);
    EXPECT_EQ(b.curDispRecord->lutID, 8000);
    EXPECT_EQ(b.curLutID, 8007);
    // A change of pixel type selects the record's table again.
    b.curDispRecord->lutID = 8005;
    b.setDtype(b.dtype == 1 ? 2 : 1, false);
    EXPECT_EQ(b.curLutID, 8005);
}

TEST(JoinObjectArrays, NothingSingleObjectsAndLists)
{
    EXPECT_TRUE(joinObjectArrays(QVariant(), QVariant()).isEmpty());
    const QVariantList l = joinObjectArrays(QVariantList{1, 2}, QStringLiteral("x"), QVariantList{QVariantList{3}});
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(l[0].toInt(), 1);
    EXPECT_EQ(l[1].toInt(), 2);
    EXPECT_EQ(l[2].toString(), QStringLiteral("x"));
    EXPECT_EQ(l[3].toList().size(), 1);  // nested lists are kept as elements
    EXPECT_EQ(joinObjectArrays(QVariant(), QVariantList{}, 5).size(), 1);
}
