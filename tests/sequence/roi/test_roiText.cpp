// ROI lists as text: the lines written, blocks per frame, the two record formats, per-frame
// import, short and broken texts that must leave the ROIs as they were.
#include <gtest/gtest.h>

#include "sequence/roi/RoiText.h"

#include <limits>

namespace {

refsT<Roi> listOf(std::initializer_list<rectT<double>> rects)
{
    refsT<Roi> l{0, 100};
    for (const rectT<double>& r : rects)
        l.add(Roi(r));
    return l;
}

} // namespace

TEST(RoiText, LinesAreTheNormalisedIntegerRectangles)
{
    const refsT<Roi> l = listOf({{10, 20, 30, 40}, {5.7, 6.2, -3.9, 8.8}});
    EXPECT_EQ(roiListAsText(l, 5), "10\t20\t30\t40\n2\t6\t3\t8\n");
    // Rectangles at the ends of the integer range are written without wrapping.
    const refsT<Roi> huge = listOf({{2e9, 0, -3e9, 1}});
    EXPECT_EQ(roiListAsText(huge, 1), "-147483648\t0\t2147483648\t1\n");
}

TEST(RoiText, ShapesThatChangeWriteOneBlockPerFrame)
{
    refsT<Roi> l = listOf({{0, 0, 4, 4}, {1, 1, 2, 2}});
    Roi::Element moved;
    moved.startFrame = 1;
    moved.rect = rectT<double>(8, 0, 4, 4);
    l.elementAt(0)->setShapeFrom(moved, false, 3);
    l.elementAt(1)->elements.elementAt(0)->startFrame = 2;  // starts at frame 2
    const QString text = roiListAsText(l, 3);
    EXPECT_EQ(text, "0\t0\t4\t4\n-1000\t-1000\t1\t1\n"
                    "8\t0\t4\t4\n-1000\t-1000\t1\t1\n"
                    "8\t0\t4\t4\n1\t1\t2\t2\n");
    // Read back per frame: elements only where the rectangle changes.
    refsT<Roi> back{0, 100};
    ASSERT_EQ(roiListFromText(text, 1, true, 3, back), 0);
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(back.elementAt(0)->elements.count(), 2);
    EXPECT_EQ(back.elementAt(0)->elements.elementAt(1)->startFrame, 1);
    EXPECT_EQ(roiListAsText(back, 3), text);
}

TEST(RoiText, RecordFormatsAndShortTexts)
{
    struct Case {
        QString text;
        int format;
        statusT status;
        int64_t rois;
        rectT<double> first;
    };
    const Case cases[] = {
        {"1 2 3 4 5 6 7", 1, 0, 1, {1, 2, 3, 4}},
        {"10 10 50 60", 2, 0, 1, {10, 10, 40, 50}},
        {"1.5\t2\n3 4 x 9 9 9 9", 1, 0, 1, {1.5, 2, 3, 4}},   // stops at the first word
        {"1 2 3", 1, 266, -1, {}},
        {"", 1, 266, -1, {}},
        {"1 2 nan 4", 1, 266, -1, {}},
        {"1 2 3 inf", 2, 266, -1, {}},
        {"3e38 0 -3e38 0", 2, 266, -1, {}},  // right − left overflows to −inf
    };
    for (const Case& c : cases) {
        refsT<Roi> l = listOf({{7, 7, 7, 7}});
        EXPECT_EQ(roiListFromText(c.text, c.format, false, 1, l), c.status) << c.text.toStdString();
        if (c.status != 0) {
            // Nothing replaced.
            ASSERT_EQ(l.count(), 1);
            EXPECT_EQ(l.elementAt(0)->elements.elementAt(0)->rect.o, vec2<double>(7, 7));
            continue;
        }
        ASSERT_EQ(l.count(), c.rois);
        const rectT<double> r = l.elementAt(0)->elements.elementAt(0)->rect;
        EXPECT_EQ(r.o, c.first.o);
        EXPECT_EQ(r.s, c.first.s);
    }
    refsT<Roi> l = listOf({});
    EXPECT_EQ(roiListFromText("1 2 3", 1, false, 1, l), 266);
    EXPECT_EQ(errorMessageStore(), "No text data in the clipboard for ROI");
}

TEST(RoiText, NumbersBeyondTheFloatRangeAreReadAsFloats)
{
    // A number too small for a float reads as 0 (numpy.float32(1e-50) is 0.0) and does not end
    // the reading; one too large reads as infinite and the text is refused for it, not for being
    // short. 3.4028235e38 is the largest float as printed with eight digits.
    struct Case {
        QString text;
        statusT status;
        int64_t rois;
        rectT<double> last;
        const char* message;
    };
    const Case cases[] = {
        {"1e-50 2 3 4", 0, 1, {0, 2, 3, 4}, nullptr},
        {"1 2 3 4 5 6 7 1e-50", 0, 2, {5, 6, 7, 0}, nullptr},
        {"3.4028235e38 0 1 1", 0, 1, {double(std::numeric_limits<float>::max()), 0, 1, 1}, nullptr},
        {"1 2 1e40 4", 266, -1, {}, "The ROI text holds a value that is not a finite number."},
    };
    for (const Case& c : cases) {
        refsT<Roi> l = listOf({{7, 7, 7, 7}});
        EXPECT_EQ(roiListFromText(c.text, 1, false, 1, l), c.status) << c.text.toStdString();
        if (c.status != 0) {
            EXPECT_EQ(errorMessageStore(), c.message);
            ASSERT_EQ(l.count(), 1);
            continue;
        }
        ASSERT_EQ(l.count(), c.rois) << c.text.toStdString();
        const rectT<double> r = l.elementAt(c.rois - 1)->elements.elementAt(0)->rect;
        EXPECT_EQ(r.o, c.last.o) << c.text.toStdString();
        EXPECT_EQ(r.s, c.last.s) << c.text.toStdString();
    }
}
