// Rotated copies: the quarter turn turns every plane (checked against numpy's rot90); the free
// rotation is checked against scipy.ndimage's nearest-neighbour affine transform (Debian's
// python3-scipy) on the pixels whose source position is not on a pixel border, and against the
// sizes a turned rectangle has.

#include "sequence/core/RotatedImage.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace {

std::unique_ptr<SeqImageOnDisk> rotSource(int type, int w, int h, int channels, int frames, uint32_t seed)
{
    auto img = std::make_unique<SeqImageOnDisk>();
    std::mt19937 rng(seed);
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), type, w, h, channels, frames, 1,
                                 [&](SeqImageOnDisk* s) -> statusT {
                                     for (int f = 0; f < frames; ++f)
                                         for (int c = 0; c < channels; ++c) {
                                             void* p = s->rawDataPtr(f, c, 0);
                                             for (int i = 0; i < w * h; ++i) {
                                                 if (type == BioImage::kPixelU8)
                                                     static_cast<uint8_t*>(p)[i] = uint8_t(1 + rng() % 255);
                                                 else if (type == BioImage::kPixelFloat)
                                                     static_cast<float*>(p)[i] = float(rng() % 10000) / 7.0f + 1.0f;
                                                 else
                                                     static_cast<uint16_t*>(p)[i] = uint16_t(1 + rng() % 65535);
                                             }
                                         }
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    for (int f = 0; f < frames; ++f)
        img->timeStamps.push_back(uint32_t(50 + 3 * f));
    img->setDataID("cellsABCDEFGH", false);
    return img;
}

} // namespace

// Fault: the quarter turn exchanged x and y, which mirrors the picture: the copy titled 90
// degrees showed every structure with its handedness reversed, and the mirror image of the free
// rotation by 90 degrees in the same dialog.
TEST(RotatedImage, QuarterTurnTurnsEveryFrameAndChannel)
{
    auto src = rotSource(BioImage::kPixelU16, 100, 50, 2, 3, 7);
    std::unique_ptr<SeqImageOnDisk> out;
    ASSERT_EQ(makeQuarterTurnImage(src.get(), out), 0);
    ASSERT_TRUE(out);
    const rectT<int> R = out->subregionRect(0);
    EXPECT_EQ(R.s.x, 50);
    EXPECT_EQ(R.s.y, 100);
    EXPECT_EQ(out->frameCount, 3);
    EXPECT_EQ(out->chanN, 2);
    EXPECT_EQ(out->timeStamps, src->timeStamps);
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 2; ++c) {
            const auto* a = static_cast<const uint16_t*>(src->rawDataPtr(f, c, 0));
            const auto* b = static_cast<const uint16_t*>(out->rawDataPtr(f, c, 0));
            int wrong = 0;
            for (int y = 0; y < 100; ++y)       // new (x, y) shows old (y, 49 - x)
                for (int x = 0; x < 50; ++x)
                    wrong += b[y * 50 + x] != a[(49 - x) * 100 + y];
            EXPECT_EQ(wrong, 0) << "frame " << f << " channel " << c;
        }
    // The source is untouched.
    EXPECT_EQ(src->subregionRect(0).s.x, 100);
}

TEST(RotatedImage, QuarterTurnOfSubRectanglesTurnsEachWhereItLies)
{
    auto src = std::make_unique<SeqImageOnDisk>();
    ASSERT_EQ(src->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 20, 10, 1, 1, 1, nullptr, nullptr, 0), 0);
    src->subRects = {rectT<int>(0, 0, 4, 3), rectT<int>(10, 5, 2, 5)};
    ASSERT_EQ(src->clearData(), 0);
    auto* p = static_cast<uint8_t*>(src->rawDataPtr(0, 0, 0));
    for (int i = 0; i < 12 + 10; ++i)
        p[i] = uint8_t(i + 1);
    std::unique_ptr<SeqImageOnDisk> out;
    ASSERT_EQ(makeQuarterTurnImage(src.get(), out), 0);
    ASSERT_EQ(out->subregionCount(), 2);
    EXPECT_EQ(out->subregionRect(1).s.x, 5);
    EXPECT_EQ(out->subregionRect(1).s.y, 2);
    const auto* q = static_cast<const uint8_t*>(out->regionData(0, 0, 0, 0));
    const auto* q1 = static_cast<const uint8_t*>(out->regionData(0, 0, 0, 1));
    ASSERT_TRUE(q && q1);
    // Region 0 was 4 x 3: new (x', y') = old (y', 2 - x'); region 1 was 2 x 5.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(q[y * 3 + x], p[(2 - x) * 4 + y]);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(q1[y * 5 + x], p[12 + (4 - x) * 2 + y]);
}

// The quarter turn against numpy's rot90 by -1 (a quarter turn clockwise as the rows are shown,
// top row first), and the same picture as the free rotation by 90 degrees of the shown frame.
TEST(RotatedImage, QuarterTurnMatchesNumpyRot90AndTheFreeRotationByNinetyDegrees)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    auto src = rotSource(BioImage::kPixelU8, 7, 4, 1, 2, 21);
    src->setFrame(1, false);
    std::unique_ptr<SeqImageOnDisk> quarter, free;
    ASSERT_EQ(makeQuarterTurnImage(src.get(), quarter), 0);
    ASSERT_EQ(makeFreeRotationImage(src.get(), 0, 90, free), 0);
    ASSERT_EQ(quarter->subregionRect(0).s.x, 4);
    ASSERT_EQ(quarter->subregionRect(0).s.y, 7);
    QStringList values;
    const auto* a = static_cast<const uint8_t*>(src->rawDataPtr(1, 0, 0));
    for (int i = 0; i < 7 * 4; ++i)
        values << QString::number(a[i]);
    const QString got = pypeer::run(QStringLiteral("import sys, numpy as np\n"
                                                   "a = np.array([int(v) for v in sys.argv[1].split(',')]).reshape(4, 7)\n"
                                                   "print(','.join(str(int(v)) for v in np.rot90(a, -1).ravel()))\n"),
                                    {values.join(QLatin1Char(','))});
    ASSERT_FALSE(got.startsWith(QStringLiteral("ERROR"))) << got.toStdString();
    const QStringList ref = got.trimmed().split(QLatin1Char(','));
    ASSERT_EQ(ref.size(), 28);
    const auto* q = static_cast<const uint8_t*>(quarter->rawDataPtr(1, 0, 0));
    const auto* f = static_cast<const uint8_t*>(free->rawDataPtr(0, 0, 0));
    ASSERT_TRUE(q && f);
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(int(q[i]), ref[i].toInt()) << "pixel " << i;
        EXPECT_EQ(q[i], f[i]) << "pixel " << i;
    }
}

TEST(RotatedImage, GeometryOfTurnedRectangles)
{
    struct Case {
        int w, h, degrees;
        int x0, y0, width, height;
    };
    const Case cases[] = {
        {100, 100, 45, -70, 0, 140, 141},   // -70.71 truncated toward zero
        {100, 50, 90, -50, 0, 50, 100},
        {100, 50, 0, 0, 0, 100, 50},
        {100, 50, 180, -100, -50, 100, 50},
        {100, 50, -30, 0, -49, 111, 92},   // sin(-30 deg) * 100 is a hair above -50
    };
    for (const Case& c : cases) {
        const FreeRotationGeometry g = freeRotationGeometry(0, 0, c.w, c.h, c.degrees);
        EXPECT_EQ(g.x0, c.x0) << c.degrees;
        EXPECT_EQ(g.y0, c.y0) << c.degrees;
        EXPECT_EQ(g.width, c.width) << c.degrees;
        EXPECT_EQ(g.height, c.height) << c.degrees;
    }
}

TEST(RotatedImage, FreeRotationAtZeroAndNinetyDegrees)
{
    auto src = rotSource(BioImage::kPixelU16, 100, 50, 1, 2, 3);
    src->setFrame(1, false);
    std::unique_ptr<SeqImageOnDisk> same, turned;
    ASSERT_EQ(makeFreeRotationImage(src.get(), 0, 0, same), 0);
    ASSERT_EQ(same->subregionRect(0).s.x, 100);
    ASSERT_EQ(same->subregionRect(0).s.y, 50);
    EXPECT_EQ(same->frameCount, 1);
    EXPECT_EQ(std::memcmp(same->rawDataPtr(0, 0, 0), src->rawDataPtr(1, 0, 0), 100 * 50 * 2), 0)
        << "angle 0 copies the displayed frame";
    EXPECT_EQ(rotatedImageTitle(src.get(), 0), QStringLiteral("cellsABCDE (0.0deg)"));
    EXPECT_EQ(rotatedImageTitle(src.get(), -30), QStringLiteral("cellsABCDE (-30.0deg)"));
    EXPECT_EQ(same->dataIDString(), QStringLiteral("cellsABCDE"));

    ASSERT_EQ(makeFreeRotationImage(src.get(), 0, 90, turned), 0);
    ASSERT_EQ(turned->subregionRect(0).s.x, 50);
    ASSERT_EQ(turned->subregionRect(0).s.y, 100);
}

TEST(RotatedImage, TooSmallAResultIsRefused)
{
    auto src = rotSource(BioImage::kPixelU8, 1, 1, 1, 1, 1);
    std::unique_ptr<SeqImageOnDisk> out;
    EXPECT_EQ(makeFreeRotationImage(src.get(), 0, 0, out), 256);
    EXPECT_FALSE(out);
    EXPECT_EQ(makeFreeRotationImage(src.get(), 3, 0, out), 256) << "no such sub-region";
}

TEST(RotatedImage, FreeRotationMatchesScipyNearestAffineTransform)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, scipy.ndimage");
    struct Case {
        int type, w, h, degrees;
    };
    const Case cases[] = {{BioImage::kPixelU8, 37, 23, 30},   {BioImage::kPixelU16, 40, 40, 45},
                          {BioImage::kPixelU16, 31, 18, -30}, {BioImage::kPixelFloat, 25, 33, 123},
                          {BioImage::kPixelU8, 30, 20, 200},  {BioImage::kPixelU16, 16, 41, 17}};
    for (const Case& c : cases) {
        auto src = rotSource(c.type, c.w, c.h, 1, 1, uint32_t(c.degrees + 1000));
        std::unique_ptr<SeqImageOnDisk> out;
        ASSERT_EQ(makeFreeRotationImage(src.get(), 0, c.degrees, out), 0);
        const FreeRotationGeometry g = freeRotationGeometry(0, 0, c.w, c.h, c.degrees);
        ASSERT_EQ(out->subregionRect(0).s.x, g.width);
        ASSERT_EQ(out->subregionRect(0).s.y, g.height);
        // The source as text for the peer.
        QStringList values;
        auto valueOf = [&](SeqImageOnDisk& img, int i) -> double {
            const void* p = img.rawDataPtr(0, 0, 0);
            if (c.type == BioImage::kPixelU8)
                return static_cast<const uint8_t*>(p)[i];
            if (c.type == BioImage::kPixelFloat)
                return static_cast<const float*>(p)[i];
            return static_cast<const uint16_t*>(p)[i];
        };
        for (int i = 0; i < c.w * c.h; ++i)
            values << QString::number(valueOf(*src, i), 'g', 9);
        // scipy maps output (row, col) to input matrix @ (row, col) + offset and takes the
        // nearest pixel; mapped from the pixel's centre and half a pixel less, that is the
        // source pixel the centre falls in.
        const QString script = QStringLiteral(
            "import sys, numpy as np, scipy.ndimage as nd\n"
            "w, h, deg, x0, y0, W, H = [float(a) for a in sys.argv[1:8]]\n"
            "a = np.array([float(v) for v in sys.argv[8].split(',')]).reshape(int(h), int(w))\n"
            "t = np.deg2rad(deg); c, s = np.cos(t), np.sin(t)\n"
            "m = np.array([[c, -s], [s, c]])\n"
            "off = m @ np.array([0.5, 0.5]) + np.array([-s * x0 + c * y0, c * x0 + s * y0]) - 0.5\n"
            "r = nd.affine_transform(a, m, offset=off, output_shape=(int(H), int(W)), order=0, mode='grid-constant', cval=0.0)\n"
            "print(','.join(repr(float(v)) for v in r.ravel()))\n");
        const QString got = pypeer::run(script, {QString::number(c.w), QString::number(c.h), QString::number(c.degrees),
                                                 QString::number(g.x0), QString::number(g.y0), QString::number(g.width),
                                                 QString::number(g.height), values.join(QLatin1Char(','))});
        ASSERT_FALSE(got.startsWith(QStringLiteral("ERROR"))) << got.toStdString();
        const QStringList ref = got.trimmed().split(QLatin1Char(','));
        ASSERT_EQ(ref.size(), g.width * g.height);
        const double th = c.degrees * std::numbers::pi / 180.0, ct = std::cos(th), st = std::sin(th);
        int compared = 0, wrong = 0;
        for (int Y = 0; Y < g.height; ++Y)
            for (int X = 0; X < g.width; ++X) {
                const double cx = X + 0.5 + g.x0, cy = Y + 0.5 + g.y0;
                const double u = ct * cx + st * cy, v = -st * cx + ct * cy;
                // Positions on a pixel border round differently by construction: left out.
                auto onBorder = [](double p) { return std::abs(p - std::round(p)) < 1e-6; };
                if (onBorder(u) || onBorder(v))
                    continue;
                ++compared;
                const double mine = valueOf(*out, Y * g.width + X);
                if (std::abs(mine - ref[Y * g.width + X].toDouble()) > 1e-3 * std::max(1.0, std::abs(mine)))
                    ++wrong;
            }
        EXPECT_GT(compared, g.width * g.height * 9 / 10) << c.degrees;
        EXPECT_EQ(wrong, 0) << "angle " << c.degrees << " of " << compared;
    }
}

TEST(RotatedImage, RatioDisplayTurnsTheRatioValuesAsFloats)
{
    auto src = rotSource(BioImage::kPixelU16, 12, 8, 2, 1, 11);
    ASSERT_EQ(src->setDispMode(3), 0);
    heapT<float> shown;
    const void* data = nullptr;
    int type = 0;
    ASSERT_EQ(src->getDispModeFrame(&data, &type, shown, 0, -1), 0);
    ASSERT_EQ(type, BioImage::kPixelFloat);
    std::unique_ptr<SeqImageOnDisk> out;
    ASSERT_EQ(makeFreeRotationImage(src.get(), 0, 180, out), 0);
    EXPECT_EQ(out->pixelType, BioImage::kPixelFloat);
    const auto* turned = static_cast<const float*>(out->rawDataPtr(0, 0, 0));
    ASSERT_TRUE(turned && shown.data());
    // Half a turn: pixel (x, y) of the copy is pixel (w - 1 - x, h - 1 - y) of the ratio frame.
    int wrong = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            const float a = turned[y * 12 + x], b = shown.data()[(7 - y) * 12 + (11 - x)];
            wrong += !(a == b || (std::isnan(a) && std::isnan(b)));
        }
    EXPECT_EQ(wrong, 0);
}

// Fault: the back-mapping started from each pixel's corner, which lies on a source pixel border
// at quarter turns; truncation then dropped an edge row and left a black line instead.
TEST(RotatedImage, QuarterAnglesOfTheFreeRotationLoseNoRow)
{
    auto src = rotSource(BioImage::kPixelU16, 10, 6, 1, 1, 5);
    const auto* s = static_cast<const uint16_t*>(src->rawDataPtr(0, 0, 0));
    std::unique_ptr<SeqImageOnDisk> out;
    ASSERT_EQ(makeFreeRotationImage(src.get(), 0, 90, out), 0);
    ASSERT_EQ(out->subregionRect(0).s.x, 6);
    const auto* t = static_cast<const uint16_t*>(out->rawDataPtr(0, 0, 0));
    int wrong = 0;
    // A quarter turn from x toward y: new (X, Y) shows old (Y, 5 - X).
    for (int Y = 0; Y < 10; ++Y)
        for (int X = 0; X < 6; ++X)
            wrong += t[Y * 6 + X] != s[(5 - X) * 10 + Y];
    EXPECT_EQ(wrong, 0);
}
