// The bleach-correction part of an off-line ratio sequence's information text: the 1stLast head
// and tail ranges are those the correction uses, a range that is off showing as empty in its
// own place.
#include "ratio/HighImage.h"

#include <gtest/gtest.h>

namespace {

struct InfoCase {
    const char* name;
    int mode;
    bool eachPixel, useHead, useTail;
    int32_t fr0, fr1;
    int64_t omitHead, omitTail;
    const char* text;
};

} // namespace

// 100 stored frames (0 to 99), no fixed background: the text starts with the image's own "none".
// The ranges are worked out by hand from the rule: head [first + omitted, fr0 - 1], tail
// [fr1 + 1, last - omitted], a range that is off running from its end frame past it.
TEST(HighImageInfoText, HeadAndTailRangesAreTheCorrectionsOwn)
{
    const InfoCase cases[] = {
        {"both ranges", 1, true, true, true, 10, 80, 0, 0, "none;bleachCorr:1stLast(each pixel)(linear;0-9,81-99)"},
        {"head range off", 1, true, false, true, 10, 80, 0, 0, "none;bleachCorr:1stLast(each pixel)(linear;0--1,81-99)"},
        {"tail range off", 3, true, true, false, 10, 80, 0, 0, "none;bleachCorr:1stLast(each pixel)(exp;0-9,100-99)"},
        {"both off", 1, true, false, false, 10, 80, 0, 0, "none;bleachCorr:1stLast(each pixel)(linear;0--1,100-99)"},
        {"frames omitted", 2, false, true, true, 10, 80, 2, 3, "none;bleachCorr:1stLast(all pixel)(sq;2-9,81-96)"},
        {"head off, tail omitted", 2, false, false, true, 10, 60, 2, 3, "none;bleachCorr:1stLast(all pixel)(sq;0--1,61-96)"},
    };
    for (const InfoCase& k : cases) {
        HighImage im;
        ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 100, 1, nullptr, nullptr, 0), 0);
        im.formatCode = 11;
        im.settings.baselineMode = k.mode;
        im.settings.eachPixel = k.eachPixel;
        im.settings.useHeadRange = k.useHead;
        im.settings.useTailRange = k.useTail;
        im.settings.base1stLastSqFr0 = k.fr0;
        im.settings.base1stLastSqFr1 = k.fr1;
        im.settings.base1stLastSqOmitHead = k.omitHead;
        im.settings.base1stLastSqOmitTail = k.omitTail;
        EXPECT_EQ(im.backgroundText(';').toStdString(), k.text) << k.name;
    }
}

// Regression: computed frames named their record "unknown format" in the information text, the
// name of the computation's own code; the record they come from is in the program's own format.
TEST(HighImageInfoText, RegressionComputedFramesNameTheirRecordsFormat)
{
    HighImage im;
    ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 2, 4, 4, 1, 3, 1, nullptr, nullptr, 0), 0);
    for (uint32_t code : {11u, 0u}) {
        im.formatCode = code;
        EXPECT_EQ(im.formatName().toStdString(), "QVRN format") << code;
        EXPECT_TRUE(im.infoText(nullptr).startsWith(QStringLiteral("QVRN format,"))) << im.infoText(nullptr).toStdString();
    }
}
