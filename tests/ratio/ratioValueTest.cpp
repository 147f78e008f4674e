// The ratio settings record: the value formula, its calcium conversion and presentation,
// the F0 frame window and how the record travels with its image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "image/core/BioImage.h"

namespace {

// An image document with a chosen channel count.
class Image : public BioImage {
public:
    explicit Image(int64_t channels) : channels_(channels) {}
    int64_t channelCount() const override { return channels_; }

private:
    int64_t channels_;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(RatioValue, DefaultsShowF1Itself)
{
    Image img(2);
    EXPECT_EQ(img.ratio.ratioMode, 0);
    EXPECT_EQ(img.ratio.f0mode, 0);
    EXPECT_EQ(img.ratio.f0AverageFrameN_, 1);
    EXPECT_EQ(img.ratio.f0Smooth.nxn, 1);
    EXPECT_EQ(img.ratio.fura.Kd, 135.0);
    EXPECT_EQ(img.ratio.image, &img);
    EXPECT_EQ(img.ratio.value(7.5, 3), 7.5);
    EXPECT_FALSE(img.ratio.showsCalcium());
}

TEST(RatioValue, ModesAndZeroDivisors)
{
    struct Case {
        int32_t mode;
        double f1, f2, expect;
    };
    const Case cases[] = {
        {0, 6, 0, 6},     {1, 6, 3, 2},     {1, 6, 0, 0},    {2, 6, 4, 0.5}, {2, 6, 0, 0},
        {3, 6, 8, -2},    {3, 6, 0, 6},     {4, 6, 4, 1.5},  {4, 6, 0, 0},   {5, 4, 6, 1.5},
        {5, 0, 6, 0},     {6, 9, 3, 3},     {6, 9, 0, 0},    {17, 9, 3, 3},  {-1, 9, 0, 0},
    };
    Image img(2);   // two-wavelength, no conversion
    for (const Case& c : cases) {
        img.ratio.ratioMode = c.mode;
        EXPECT_DOUBLE_EQ(img.ratio.value(c.f1, c.f2), c.expect) << c.mode << " " << c.f1 << " " << c.f2;
    }
    // a NaN divisor is no zero: it divides
    img.ratio.ratioMode = 4;
    EXPECT_TRUE(std::isnan(img.ratio.value(1, kNaN)));
    img.ratio.ratioMode = 5;
    EXPECT_TRUE(std::isnan(img.ratio.value(kNaN, 1)));
}

TEST(RatioValue, TwoWavelengthDye)
{
    Image two(2);
    two.ratio.ratioMode = 4;
    two.ratio.calcium = 1;
    EXPECT_TRUE(two.ratio.showsCalcium());
    EXPECT_DOUBLE_EQ(two.ratio.value(0.5, 1), 0.0);     // R = Rmin
    EXPECT_DOUBLE_EQ(two.ratio.value(10, 1), 0.0);      // R = Rmax: no denominator
    EXPECT_DOUBLE_EQ(two.ratio.value(5, 1), 1215.0);    // (5 - 0.5) * 1350 / 5
    // mode 0 converts F1 itself on a two-wavelength image
    two.ratio.ratioMode = 0;
    EXPECT_DOUBLE_EQ(two.ratio.value(5, 123), 1215.0);
    // the F0 modes and the lifetime mode never use it
    for (int32_t mode : {1, 2, 3, 6}) {
        two.ratio.ratioMode = mode;
        EXPECT_FALSE(two.ratio.showsCalcium()) << mode;
    }
    two.ratio.ratioMode = 6;
    EXPECT_DOUBLE_EQ(two.ratio.value(5, 1), 5.0);

    // a single-channel image is in F0 mode with ratio mode 4: no two-wavelength conversion
    Image one(1);
    one.ratio.ratioMode = 4;
    one.ratio.calcium = 1;
    EXPECT_FALSE(one.ratio.showsCalcium());
    EXPECT_DOUBLE_EQ(one.ratio.value(5, 1), 5.0);
    // an F2 frame stored first (or last) makes it two-wavelength
    one.stored.firstF2 = true;
    EXPECT_TRUE(one.ratio.isTwoWavelength());
    EXPECT_DOUBLE_EQ(one.ratio.value(5, 1), 1215.0);
    one.stored.firstF2 = false;
    one.stored.lastF2 = 1;
    EXPECT_TRUE(one.ratio.showsCalcium());
}

TEST(RatioValue, SingleWavelengthDyes)
{
    Image one(1);
    one.ratio.ratioMode = 1;
    // The formula itself, on round constants.
    one.ratio.fluo = one.ratio.furaptra = BioImage::RatioBase::SingleWaveDye{100, 1};
    for (int32_t calcium : {2, 3}) {
        one.ratio.calcium = calcium;
        EXPECT_TRUE(one.ratio.showsCalcium());
        EXPECT_DOUBLE_EQ(one.ratio.value(1, 1), 0.0);      // R = FmaxFmin: no denominator
        EXPECT_DOUBLE_EQ(one.ratio.value(3, 1), -100.0);   // ((1 - 3) / (3 - 1)) * 100
    }
    // each dye uses its own calibration
    one.ratio.furaptra.Kapp = 50;
    one.ratio.furaptra.FmaxFmin = 5;
    EXPECT_DOUBLE_EQ(one.ratio.value(3, 1), 50.0);   // ((1 - 3) / (3 - 5)) * 50
    one.ratio.calcium = 2;
    EXPECT_DOUBLE_EQ(one.ratio.value(3, 1), -100.0);
    // ratio mode 0 never uses F0: no conversion
    one.ratio.ratioMode = 0;
    EXPECT_FALSE(one.ratio.showsCalcium());
    EXPECT_DOUBLE_EQ(one.ratio.value(3, 1), 3.0);
    // nor does mode 6, though it counts as F0 in use on a single-channel image
    one.ratio.ratioMode = 6;
    EXPECT_TRUE(one.ratio.f0InUse());
    EXPECT_FALSE(one.ratio.showsCalcium());
    // a two-wavelength image with mode 4 is not in F0 mode
    Image two(2);
    two.ratio.ratioMode = 4;
    two.ratio.calcium = 2;
    EXPECT_FALSE(two.ratio.f0InUse());
    EXPECT_DOUBLE_EQ(two.ratio.value(3, 1), 3.0);
}

TEST(RatioValue, Presentation)
{
    Image img(2);
    img.ratio.ratioMode = 4;
    img.ratio.logOrPercent = 1;
    EXPECT_DOUBLE_EQ(img.ratio.value(100, 1), 2.0);
    EXPECT_EQ(img.ratio.value(-3, 1), 0.0);
    EXPECT_EQ(img.ratio.value(0, 1), 0.0);
    EXPECT_TRUE(std::isnan(img.ratio.value(kNaN, 1)));
    img.ratio.minusDisp = true;
    const double negZero = img.ratio.value(-3, 1);
    EXPECT_EQ(negZero, 0.0);
    EXPECT_TRUE(std::signbit(negZero));
    EXPECT_DOUBLE_EQ(img.ratio.value(1000, 1), -3.0);
    img.ratio.logOrPercent = 2;
    EXPECT_DOUBLE_EQ(img.ratio.value(3, 4), -75.0);
    // mode 5 with F1 = 0: 0, and negated -0
    img.ratio.ratioMode = 5;
    img.ratio.logOrPercent = 0;
    EXPECT_TRUE(std::signbit(img.ratio.value(0, 4)));
}

TEST(RatioValue, F0FrameRangeIsClamped)
{
    struct Case {
        int64_t lo, hi, frame, avg, first, count;
    };
    const Case cases[] = {
        {0, 9, 0, 1, 0, 1},   {0, 9, 3, 4, 3, 4},   {0, 9, 8, 5, 8, 2},    // count cut at the end
        {2, 9, 0, 1, 2, 1},   {0, 9, 20, 3, 9, 1},  {0, 9, -4, 0, 0, 1},   // count 0 becomes 1
        {1, 1, 5, 9, 1, 1},   {5, 3, 0, 2, 3, 1},                          // lo beyond hi
    };
    Image img(1);
    for (const Case& c : cases) {
        img.ratio.f0Frame_ = c.frame;
        img.ratio.f0AverageFrameN_ = c.avg;
        int64_t first = -1, count = -1;
        img.ratio.f0FrameRange(c.lo, c.hi, &first, &count);
        EXPECT_EQ(first, c.first) << c.lo << " " << c.hi << " " << c.frame << " " << c.avg;
        EXPECT_EQ(count, c.count) << c.lo << " " << c.hi << " " << c.frame << " " << c.avg;
    }
}

TEST(RatioValue, CopiesKeepTheirOwnImage)
{
    Image a(2), b(2);
    a.ratio.ratioMode = 5;
    a.ratio.calcF3F4 = 2;
    a.ratio.fura.Kd = 224;
    b.ratio = a.ratio;
    EXPECT_EQ(b.ratio.ratioMode, 5);
    EXPECT_EQ(b.ratio.calcF3F4, 2);
    EXPECT_EQ(b.ratio.fura.Kd, 224);
    EXPECT_EQ(b.ratio.image, &b);
    // a saved copy (the dialog's Cancel) still names the image it came from
    BioImage::Ratio saved = a.ratio;
    EXPECT_EQ(saved.image, &a);
    // copying the image copies the settings, pointing at the copy
    BioImage src;
    src.ratio.ratioMode = 3;
    BioImage copy(src);
    EXPECT_EQ(copy.ratio.ratioMode, 3);
    EXPECT_EQ(copy.ratio.image, &copy);
}

// Both single-wavelength dyes used to start at Fmax/Fmin 1, a dye that does not respond: every
// fluorescence converted to -Kapp. They start at fluo-3's and furaptra's calibrations, and a
// fluorescence of the dye made from its binding equilibrium converts back to its [Ca].
TEST(RatioValue, RegressionOfferedDyeConstantsDescribeARespondingDye)
{
    struct Case {
        int32_t calcium;
        double Kd, FmaxFmin;
    };
    for (const Case& c : {Case{2, 390, 40}, Case{3, 44000, 0.1}}) {
        Image one(1);
        one.ratio.ratioMode = 1;
        one.ratio.calcium = c.calcium;
        const BioImage::RatioBase::SingleWaveDye& dye = c.calcium == 2 ? one.ratio.fluo : one.ratio.furaptra;
        EXPECT_EQ(dye.Kapp, c.Kd) << c.calcium;
        EXPECT_EQ(dye.FmaxFmin, c.FmaxFmin) << c.calcium;
        const double f0 = 200, ca = 0.5 * c.Kd;
        const double f = f0 * (1 + (c.FmaxFmin - 1) * ca / (ca + c.Kd));
        EXPECT_NEAR(one.ratio.value(f, f0), ca, 1e-9 * ca) << c.calcium;
        EXPECT_NE(one.ratio.value(1.5 * f0, f0), one.ratio.value(1.2 * f0, f0)) << c.calcium;
        // The header's reset gives the same starting constants.
        one.ratio.fluo = one.ratio.furaptra = BioImage::RatioBase::SingleWaveDye{1, 1};
        std::vector<uint8_t> header(size_t(BioImage::kParamRecordSize), 0);
        one.ratio.setFromHeader(header.data(), true);
        EXPECT_EQ(one.ratio.fluo.FmaxFmin, 40.0);
        EXPECT_EQ(one.ratio.furaptra.Kapp, 44000.0);
    }
}

// A single-wavelength dye converted the shown ratio as if it were F / F0: dF / F0, F - F0 and
// F2 / F1 gave numbers that were no [Ca] (fluo-3 at its Kd, F / F0 = 20.5, read 352 nM in
// dF / F0, -398 nM in F - F0 and -9.3 nM in F2 / F1 for 390). The conversion takes F / F0
// itself in every mode that converts.
TEST(RatioValue, RegressionSingleWavelengthDyesConvertFOverF0InEveryRatioMode)
{
    Image one(1);
    one.ratio.calcium = 2;
    one.ratio.fluo = BioImage::RatioBase::SingleWaveDye{390, 40};
    const double f0 = 100, f = f0 * (1 + 39 * 0.5);   // half bound: [Ca] = Kd
    for (const int32_t mode : {1, 2, 3, 5}) {
        one.ratio.ratioMode = mode;
        ASSERT_TRUE(one.ratio.showsCalcium()) << mode;
        EXPECT_NEAR(one.ratio.value(f, f0), 390, 1e-9) << mode;
    }
}

// Which images are converted to [Ca]: an image carries a second wavelength when it has two
// channels or stored F2 frames (what its ratio display and time courses divide by); tiles are
// places side by side, not wavelengths. A single-wavelength dye converts F / F0 whichever of the
// two dyes is chosen.
TEST(RatioValue, TheSecondWavelengthIsAChannelOrStoredF2FramesNeverTiles)
{
    struct Case {
        const char* name;
        int64_t channels;
        bool firstF2;
        int lastF2;
        bool tiled;
        int32_t mode, calcium;
        double f1, f2, expect;
        bool converts;
    } cases[] = {
        {"tiles, two-wavelength dye", 1, false, 0, true, 4, 1, 5, 1, 5, false},
        {"tiles, furaptra over F0", 1, false, 0, true, 4, 3, 3, 1, -100, true},
        {"tiles, fluo over F0", 1, false, 0, true, 4, 2, 3, 1, -100, true},
        {"F2 frame first, two-wavelength dye", 1, true, 0, false, 4, 1, 5, 1, 1215, true},
        {"F2 frame first, ratio mode 0", 1, true, 0, false, 0, 1, 5, 123, 1215, true},
        {"F2 frame last, no F0 for a single-wavelength dye", 1, false, 1, false, 4, 3, 3, 1, 3, false},
        {"one channel, fluo over F0", 1, false, 0, false, 4, 2, 3, 1, -100, true},
        {"two channels, fluo in dF/F0", 2, false, 0, false, 2, 2, 3, 1, -100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img(c.channels);
        img.stored.firstF2 = c.firstF2;
        img.stored.lastF2 = c.lastF2;
        img.stored.tiled = c.tiled;
        img.stored.tileColumns = c.tiled ? 2 : 0;
        img.stored.tileRows = c.tiled ? 1 : 0;
        img.ratio.ratioMode = c.mode;
        img.ratio.calcium = c.calcium;
        img.ratio.fluo = img.ratio.furaptra = BioImage::RatioBase::SingleWaveDye{100, 1};
        EXPECT_EQ(img.ratio.showsCalcium(), c.converts);
        EXPECT_DOUBLE_EQ(img.ratio.value(c.f1, c.f2), c.expect);
    }
}
