// The ROI analysis report: pixel statistics of a ROI, the regression of the in-range positions,
// the report's rows, the stored form of its settings and the dialog's rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqParticleTimeCourse.h"
#include "platform/files/commandPeriod.h"
#include "image/core/displayModes.h"
#include "core/pref.h"

namespace {

constexpr int kAw = 12, kAh = 8;

// A 16-bit image whose pixel (x, y) of channel c, frame f, slice z holds `value`.
template <class Fn>
void makeAnalyzeImage(SeqImageOffline& img, int channels, int z, Fn value, int pixelType = 2)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), pixelType, kAw, kAh, channels, 1, z,
                                [&](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t c = 0; c < im->chanN; ++c)
                                        for (int64_t s = 0; s < im->zCount; ++s) {
                                            void* p = im->rawDataPtr(0, c, s);
                                            for (int y = 0; y < kAh; ++y)
                                                for (int x = 0; x < kAw; ++x) {
                                                    const double v = value(int(c), int(s), x, y);
                                                    if (pixelType == 6)
                                                        static_cast<float*>(p)[y * kAw + x] = float(v);
                                                    else
                                                        static_cast<uint16_t*>(p)[y * kAw + x] = uint16_t(v);
                                                }
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
}

void setF1Range(SeqImageOnDisk& img, double lo, double hi)
{
    DispLutRecord* r = img.dispModeLutRecord(0, dispModes::kF1);
    ASSERT_NE(r, nullptr);
    r->dispMin = lo;
    r->dispMax = hi;
}

// The cells of the report's row with this label (empty when the row is missing).
std::vector<QString> rowCells(const QString& text, const QString& label)
{
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.value(0) == label) {
            parts.removeFirst();
            return std::vector<QString>(parts.begin(), parts.end());
        }
    }
    return {};
}

TEST(SeqImageRoiPixelValues, countsSumsMaximumAndInRangeMoments)
{
    // Row 0 holds 5, 7, 7 at x 0..2; the ROI covers those three pixels.
    SeqImageOffline img;
    const int row[3] = {5, 7, 7};
    makeAnalyzeImage(img, 1, 1, [&](int, int, int x, int y) { return y == 0 && x < 3 ? row[x] : 100; });
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 1)));
    setF1Range(img, 6, 10);
    SeqImageAnalyzeRoiParam p;
    p.collectValues = true;
    ASSERT_EQ(seqImageRoiPixelValues(&img, dispModes::kF1, 0, 0, &p), 0);
    EXPECT_EQ(p.count, 3);
    EXPECT_DOUBLE_EQ(p.sum, 19);
    EXPECT_DOUBLE_EQ(p.sumSq, 25 + 49 + 49);
    EXPECT_DOUBLE_EQ(p.maxValue, 7);
    EXPECT_EQ(p.maxPos.x, 1);   // the first pixel holding 7
    EXPECT_EQ(p.countInRange, 2);
    EXPECT_DOUBLE_EQ(p.sumX, 1 + 2);
    EXPECT_DOUBLE_EQ(p.median, 7);

    // With the lower limit applied the 5 is left out.
    p.forceRange = true;
    ASSERT_EQ(seqImageRoiPixelValues(&img, dispModes::kF1, 0, 0, &p), 0);
    EXPECT_EQ(p.count, 2);
    EXPECT_DOUBLE_EQ(p.sum, 14);

    // Limits in reverse order: still the pixels strictly between them.
    setF1Range(img, 10, 6);
    p.forceRange = false;
    ASSERT_EQ(seqImageRoiPixelValues(&img, dispModes::kF1, 0, 0, &p), 0);
    EXPECT_EQ(p.countInRange, 2);
}

// Regression: the display limits were cut to the 16 bits of the pixels, so a display range of 0
// to 70,000 on a 16-bit image took 4,464 as its top (the in-range moments of the regression rows
// counted only the pixels below it), and a minimum of 65,536 acted as 0 and left out nothing.
TEST(SeqImageRoiPixelValues, RegressionLimitsBeyondThePixelTypesRangeKeepTheirValue)
{
    SeqImageOffline img;
    const int row[3] = {10, 5000, 60000};
    makeAnalyzeImage(img, 1, 1, [&](int, int, int x, int y) { return y == 0 && x < 3 ? row[x] : 1; });
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 1)));
    struct Case {
        double lo, hi;
        bool force;
        int64_t count, inRange;
    } const cases[] = {
        {0, 70000, false, 3, 3},      {0, 65536, false, 3, 3},     {65536, 70000, true, 0, 0},
        {70000, 65536, false, 3, 0},  {4999.9, 70000, true, 2, 2}, {-5, 100000, true, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limits " << c.lo << " " << c.hi << " force " << c.force);
        setF1Range(img, c.lo, c.hi);
        SeqImageAnalyzeRoiParam p;
        p.forceRange = c.force;
        ASSERT_EQ(seqImageRoiPixelValues(&img, dispModes::kF1, 0, 0, &p), 0);
        EXPECT_EQ(p.count, c.count);
        EXPECT_EQ(p.countInRange, c.inRange);
    }
}

TEST(SeqImageRoiPixelValues, ovalRoiAndRoiOutsideTheList)
{
    SeqImageOffline img;
    makeAnalyzeImage(img, 1, 1, [](int, int, int x, int y) { return x + 10 * y; });
    img.roiList.add(Roi(rectT<double>(2, 2, 6, 4)));
    SeqImageAnalyzeRoiParam rect, oval, none;
    ASSERT_EQ(seqImageRoiPixelValues(&img, dispModes::kF1, 0, 0, &rect), 0);
    EXPECT_EQ(rect.count, 24);
    img.ovalRois = true;
    ASSERT_EQ(seqImageRoiPixelValues(&img, dispModes::kF1, 0, 0, &oval), 0);
    EXPECT_GT(oval.count, 0);
    EXPECT_LT(oval.count, 24);
    none.count = 99;
    EXPECT_EQ(seqImageRoiPixelValues(&img, dispModes::kF1, 0, 7, &none), 0);
    EXPECT_EQ(none.count, 0);
}

// Regression: the ROI statistics counted the pixels set in the image mask while the image was
// told to leave them out, as its ROI means do.
TEST(SeqImageRoiPixelValues, RegressionMaskedPixelsAreLeftOutWhenTheImageSaysSo)
{
    SeqImageOffline img;
    makeAnalyzeImage(img, 1, 1, [](int, int, int x, int y) { return 1 + x + 10 * y; });
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 1)));   // values 1, 2, 3
    ASSERT_EQ(img.mask.allocatePlanes(), 0);
    std::vector<uint8_t> bytes(size_t(kAw * kAh), 0);
    bytes[2] = 1;   // the ROI's 3
    img.mask.setPlaneFromBytes(bytes.data(), 0);
    SeqImageAnalyzeRoiParam p;
    ASSERT_EQ(seqImageRoiPixelValues(&img, dispModes::kF1, 0, 0, &p), 0);
    EXPECT_EQ(p.count, 3);
    EXPECT_DOUBLE_EQ(p.maxValue, 3);
    img.ignoreMaskedPixels = true;
    ASSERT_EQ(seqImageRoiPixelValues(&img, dispModes::kF1, 0, 0, &p), 0);
    EXPECT_EQ(p.count, 2);
    EXPECT_DOUBLE_EQ(p.sum, 3);
    EXPECT_DOUBLE_EQ(p.maxValue, 2);
}

TEST(SeqImageAnalyzeMedian, oddEvenAndEmpty)
{
    EXPECT_DOUBLE_EQ(seqAnalyzeMedian({3, 1, 2}), 2);
    EXPECT_DOUBLE_EQ(seqAnalyzeMedian({4, 1, 3, 2}), 2.5);
    EXPECT_DOUBLE_EQ(seqAnalyzeMedian({}), 0);
}

TEST(SeqImageAnalyzeRegression, fitAndDegenerateCases)
{
    // Points on y = 2 + 0.5 x.
    SeqImageAnalyzeRoiParam r;
    for (int x = 0; x < 5; ++x) {
        const double y = 2 + 0.5 * x;
        r.sumX += x, r.sumY += y, r.sumXX += x * x, r.sumXY += x * y;
        ++r.countInRange;
    }
    double A, B, C, D;
    seqAnalyzeRegressionCells(seqAnalyzeRegressionLine(r), &A, &B, &C, &D);
    EXPECT_NEAR(A, 2, 1e-12);
    EXPECT_NEAR(B, 0.5, 1e-12);
    EXPECT_NEAR(C, -4, 1e-12);
    EXPECT_NEAR(D, 2, 1e-12);

    // All x equal: the zero line, read as 0, 1e+37, -0, 1e-37.
    SeqImageAnalyzeRoiParam v;
    v.countInRange = 3, v.sumX = 6, v.sumXX = 12, v.sumY = 3, v.sumXY = 6;
    seqAnalyzeRegressionCells(seqAnalyzeRegressionLine(v), &A, &B, &C, &D);
    char cells[80];
    std::snprintf(cells, sizeof cells, "%.4g %.4g %.4g %.4g", A, B, C, D);
    EXPECT_STREQ(cells, "0 1e+37 -0 1e-37");

    // A horizontal fit: C and D are 0.
    SeqImageAnalyzeRoiParam h;
    for (int x = 0; x < 4; ++x) {
        h.sumX += x, h.sumY += 3, h.sumXX += x * x, h.sumXY += 3 * x;
        ++h.countInRange;
    }
    seqAnalyzeRegressionCells(seqAnalyzeRegressionLine(h), &A, &B, &C, &D);
    EXPECT_DOUBLE_EQ(A, 3);
    EXPECT_EQ(B, 0);
    EXPECT_EQ(C, 0);
    EXPECT_EQ(D, 0);
}

TEST(SeqImageAnalyzeRois, geometryRowsOfNegativeAndTruncatedRects)
{
    SeqImageOffline img;
    makeAnalyzeImage(img, 1, 1, [](int, int, int, int) { return 1; });
    img.roiList.add(Roi(rectT<double>(10, 20, -4, -6)));
    img.roiList.add(Roi(rectT<double>(3, 1, -3, 2)));
    SeqImageAnalyzeResult res;
    ASSERT_EQ(seqImageAnalyzeRois(&img, SeqImageAnalyzeParam(), &res), 0);
    struct Row {
        const char* label;
        const char* first;
        const char* second;
    };
    const Row rows[] = {{"ROI#", "1", "2"},   {"left", "6", "0"},     {"top", "14", "1"},
                        {"right", "10", "3"}, {"bottom", "20", "3"},  {"width", "-4", "-3"},
                        {"height", "-6", "2"}, {"area", "24", "6"},   {"center x", "8", "2"},
                        {"center y", "17", "2"}};
    for (const Row& r : rows) {
        const auto cells = rowCells(res.text, QString::fromLatin1(r.label));
        ASSERT_EQ(cells.size(), 2u) << r.label;
        EXPECT_EQ(cells[0], QString::fromLatin1(r.first)) << r.label;
        EXPECT_EQ(cells[1], QString::fromLatin1(r.second)) << r.label;
    }
    EXPECT_TRUE(img.showAnalysisResults);
    EXPECT_TRUE(img.showParticleResults);
    EXPECT_EQ(res.lineBounds.size(), 10u);
}

TEST(SeqImageAnalyzeRois, statisticsRowsAgainstDirectComputation)
{
    // Seeded random values; the ROI statistics computed directly over the same pixels.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> d(0, 3000);
    std::vector<int> values(size_t(kAw * kAh));
    for (int& v : values)
        v = d(rng);
    SeqImageOffline img;
    makeAnalyzeImage(img, 1, 1, [&](int, int, int x, int y) { return values[size_t(y * kAw + x)]; });
    const rectT<int> box(2, 1, 7, 5);
    img.roiList.add(Roi(rectT<double>(box.o.x, box.o.y, box.s.x, box.s.y)));
    setF1Range(img, 0, 65535);
    SeqImageAnalyzeParam p;
    p.showStdev = p.showRms = p.showMedian = p.showMaxIntensity = true;
    SeqImageAnalyzeResult res;
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);

    std::vector<double> in;
    int maxV = -1, maxX = 0, maxY = 0;
    for (int y = box.o.y; y < box.o.y + box.s.y; ++y)
        for (int x = box.o.x; x < box.o.x + box.s.x; ++x) {
            const int v = values[size_t(y * kAw + x)];
            in.push_back(v);
            if (v > maxV)
                maxV = v, maxX = x, maxY = y;
        }
    double sum = 0, sq = 0;
    for (double v : in)
        sum += v, sq += v * v;
    const double n = double(in.size()), mean = sum / n;
    double var = 0;
    for (double v : in)
        var += (v - mean) * (v - mean);
    std::vector<double> sorted = in;
    std::sort(sorted.begin(), sorted.end());
    const size_t mid = in.size() / 2;
    const double median = in.size() % 2 ? sorted[mid] : 0.5 * (sorted[mid - 1] + sorted[mid]);
    const auto g4 = [](double v) { return QString::asprintf("%.4g", v); };
    EXPECT_EQ(rowCells(res.text, "F1 pixel N"), std::vector<QString>{QString::number(in.size())});
    EXPECT_EQ(rowCells(res.text, "F1 mean:"), std::vector<QString>{g4(mean)});
    EXPECT_EQ(rowCells(res.text, "F1 stdev:"), std::vector<QString>{g4(std::sqrt(var / n))});
    EXPECT_EQ(rowCells(res.text, "F1 rms:"), std::vector<QString>{g4(std::sqrt(sq / n))});
    EXPECT_EQ(rowCells(res.text, "F1 median"), std::vector<QString>{g4(median)});
    EXPECT_EQ(rowCells(res.text, "F1 max intensity"), std::vector<QString>{g4(maxV)});
    EXPECT_EQ(rowCells(res.text, "F1 max pos x"), std::vector<QString>{QString::number(maxX)});
    EXPECT_EQ(rowCells(res.text, "F1 max pos y"), std::vector<QString>{QString::number(maxY)});
    // One ROI: no ROI# row.
    EXPECT_TRUE(rowCells(res.text, "ROI#").empty());
    EXPECT_FALSE(res.text.contains(QStringLiteral("ROI#")));
}

TEST(SeqImageAnalyzeRois, lineRegressionOfAGradient)
{
    // Values rise with y so only the pixels of rows 2 and 3 lie strictly inside (15, 40): their
    // positions are horizontal lines, the fit is y = 2.5 + 0 x.
    SeqImageOffline img;
    makeAnalyzeImage(img, 1, 1, [](int, int, int, int y) { return 10 * y; });
    img.roiList.add(Roi(rectT<double>(0, 0, 6, 6)));
    setF1Range(img, 15, 40);
    SeqImageAnalyzeParam p;
    p.showLineRegress = true;
    SeqImageAnalyzeResult res;
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    EXPECT_EQ(rowCells(res.text, "F1 line regress pixel N:"), std::vector<QString>{"12"});
    EXPECT_EQ(rowCells(res.text, "F1 line regress y = A + bx:"), std::vector<QString>{"2.5"});
    EXPECT_EQ(rowCells(res.text, "F1 line regress y = a + Bx:"), std::vector<QString>{"0"});
    EXPECT_EQ(rowCells(res.text, "F1 line regress x = C + dy:"), std::vector<QString>{"0"});
    EXPECT_DOUBLE_EQ(res.lineBounds[0].origin.y, 2.5);
    EXPECT_DOUBLE_EQ(res.lineBounds[0].direction.x, 1);

    // A one-pixel-wide ROI: every in-range position on one vertical line, the zero line, whose
    // cells keep the negative zero of C.
    img.roiList.deleteAt(0);
    img.roiList.add(Roi(rectT<double>(3, 0, 1, 6)));
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    EXPECT_EQ(rowCells(res.text, "F1 line regress y = A + bx:"), std::vector<QString>{"0"});
    EXPECT_EQ(rowCells(res.text, "F1 line regress y = a + Bx:"), std::vector<QString>{"1e+37"});
    EXPECT_EQ(rowCells(res.text, "F1 line regress x = C + dy:"), std::vector<QString>{"-0"});
    EXPECT_EQ(rowCells(res.text, "F1 line regress x = c + Dy:"), std::vector<QString>{"1e-37"});
}

TEST(SeqImageAnalyzeRois, headChannelsAndZSlices)
{
    struct Case {
        int channels, z;
        bool allZ, useF2;
        int zRows;
        bool f2Row;
    };
    const Case cases[] = {
        {1, 1, true, true, 0, false},   // one slice: no "z stack" row; F2 of a one-channel image: none
        {2, 3, false, true, 1, true},   // the current slice only
        {2, 3, true, false, 3, false},  // every slice, F2 switched off
    };
    for (const Case& c : cases) {
        SeqImageOffline img;
        makeAnalyzeImage(img, c.channels, c.z, [](int ch, int s, int, int) { return 100 * (s + 1) + ch; });
        img.roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
        img.currentZ = c.z - 1;
        SeqImageAnalyzeParam p;
        p.allZSlices = c.allZ;
        p.useF2 = c.useF2;
        SeqImageAnalyzeResult res;
        ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
        EXPECT_EQ(int(res.text.count(QStringLiteral("z stack "))), c.zRows) << c.channels << c.z;
        EXPECT_EQ(res.text.contains(QStringLiteral("F2 mean:")), c.f2Row) << c.channels << c.z;
        EXPECT_EQ(img.currentZ, c.z - 1);
        if (c.allZ && c.z == 3) {
            // Each slice measured in turn: 101, 201, 301 in F1.
            EXPECT_TRUE(res.text.contains(QStringLiteral("z stack 2\nF1 pixel N\t4\nF1 mean:\t200\n")));
        }
    }
}

TEST(SeqImageAnalyzeRois, headVariants)
{
    SeqImageOffline img;
    makeAnalyzeImage(img, 1, 1, [](int, int, int, int) { return 1; });
    img.roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
    const QString id = img.dataIDString();
    struct Case {
        bool id, frame;
        QString head;
    };
    const Case cases[] = {{true, true, id + ", frame 1\n"},
                          {true, false, id + "\n"},
                          {false, true, QStringLiteral("frame 1\n")},
                          {false, false, QStringLiteral("left")}};
    for (const Case& c : cases) {
        SeqImageAnalyzeParam p;
        p.showDataId = c.id;
        p.showFrame = c.frame;
        SeqImageAnalyzeResult res;
        ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
        EXPECT_TRUE(res.text.startsWith(c.head)) << res.text.toStdString();
    }
}

TEST(SeqImageAnalyzeRois, zeroCountRoiReadsZeros)
{
    SeqImageOffline img;
    makeAnalyzeImage(img, 1, 1, [](int, int, int, int) { return 5; });
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 3)));
    img.ratio.cutoffDimmPixel = true;
    setF1Range(img, 50, 100);   // every pixel below the display minimum
    SeqImageAnalyzeParam p;
    p.showStdev = p.showRms = true;
    SeqImageAnalyzeResult res;
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    for (const char* label : {"F1 pixel N", "F1 mean:", "F1 stdev:", "F1 rms:"})
        EXPECT_EQ(rowCells(res.text, label), std::vector<QString>{"0"}) << label;
}

TEST(SeqImageAnalyzeRois, particleRowsPerRoiAndChannel)
{
    // ROI 1 holds particles of 4 and 2 pixels (values 300 and 200), ROI 2 none.
    SeqImageOffline img;
    makeAnalyzeImage(img, 1, 1, [](int, int, int x, int y) {
        if (x < 2 && y < 2)
            return 300;
        if (x == 3 && y < 2)
            return 200;
        return 10;
    });
    img.roiList.add(Roi(rectT<double>(0, 0, 5, 3)));
    img.roiList.add(Roi(rectT<double>(6, 4, 4, 3)));
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(1);
    Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(100.0f);
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(1);
    SeqImageAnalyzeParam p;
    p.analyzeParticles = true;
    p.listParticleArea = p.listParticlePixelSum = p.listParticlePosition = true;
    p.plotParticleN = true;   // one frame: no time course
    SeqImageAnalyzeResult res;
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    EXPECT_TRUE(res.text.contains(QStringLiteral(
        "Particle analysis Minimum number of pixels=1; maximum particle number=10000; Method of thresholding = fixed val (100.0)\n")));
    EXPECT_TRUE(res.text.contains(QStringLiteral("Particle analysis (F1) Roi(1)\nparticle area\t4\t2\n"
                                                 "sum of pixel value in each particle\t1200.0\t400.0\n"
                                                 "particle position\t(0,0)\t(3,0)\n")));
    // A ROI without particles: the label alone.
    EXPECT_TRUE(res.text.contains(QStringLiteral("Particle analysis (F1) Roi(2)\nparticle area\n")));
    EXPECT_EQ(rowCells(res.text, "number of particles"), (std::vector<QString>{"2", "0"}));
    EXPECT_EQ(rowCells(res.text, "mean of particle area"), (std::vector<QString>{"3.0", "0.0"}));
    EXPECT_EQ(rowCells(res.text, "stdev of particle area"), (std::vector<QString>{"1.0", "0.0"}));
    EXPECT_EQ(rowCells(res.text, "mean of sum of pixel values in each particle"), (std::vector<QString>{"800.0", "0.0"}));
    EXPECT_EQ(rowCells(res.text, "stdev of sum of pixel values in each particle"), (std::vector<QString>{"400.0", "0.0"}));
    EXPECT_TRUE(img.showAnalysisResults);

    // The iterative threshold of ROI 1 (pixels of 10, 200 and 300) lies at 138, between the
    // background and the particles; ROI 2 has one value, nothing above it. (It once stopped the
    // report asking for Igor Pro.)
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(2);
    SeqImageAnalyzeResult iterative;
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &iterative), 0);
    EXPECT_TRUE(iterative.text.contains(QStringLiteral("Method of thresholding = auto(iterative mehtod)\n")));
    EXPECT_EQ(rowCells(iterative.text, "number of particles"), (std::vector<QString>{"2", "0"}));
    EXPECT_EQ(rowCells(iterative.text, "mean of particle area"), (std::vector<QString>{"3.0", "0.0"}));
    EXPECT_TRUE(img.showParticleResults);
    for (const char* key : {"SeqImageParticleAnalysis_method", "SeqImageParticleAnalysis_thresFixval",
                            "SeqImageParticleAnalysis_minpix"})
        Pref(QString::fromLatin1(key)).setValue(QVariant());
}

TEST(SeqImageAnalyzeRois, theImageKeepsWhatItDrawsOfTheRun)
{
    // A 2 x 2 square of 200 at (5, 3) and a single bright pixel at (1, 1), in a ROI from (1, 1).
    SeqImageOffline img;
    makeAnalyzeImage(img, 1, 1, [](int, int, int x, int y) {
        return (x >= 5 && x <= 6 && y >= 3 && y <= 4) || (x == 1 && y == 1) ? 200 : 10 * y;
    });
    img.roiList.add(Roi(rectT<double>(1, 1, 8, 5)));
    setF1Range(img, 15, 40);
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(1);
    Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(100.0f);
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(2);
    SeqImageAnalyzeParam p;
    p.showLineRegress = true;
    p.analyzeParticles = true;
    SeqImageAnalyzeResult res;
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    const SeqAnalysisResults& ar = img.analysisResults;
    EXPECT_EQ(ar.roiCount, 1);
    ASSERT_EQ(ar.lines.size(), 5u);
    EXPECT_DOUBLE_EQ(ar.lines[0].origin.y, res.lineBounds[0].origin.y);
    EXPECT_DOUBLE_EQ(ar.lines[0].direction.x, 1);
    EXPECT_TRUE(ar.channelSlots[0]);
    EXPECT_FALSE(ar.channelSlots[1]);
    EXPECT_TRUE(ar.drawLines);
    EXPECT_FALSE(ar.drawSegments);
    EXPECT_TRUE(ar.drawParticles);
    ASSERT_EQ(ar.particleMaps[0].size(), 1u);
    const SeqAnalysisResults::ParticleMap& m = ar.particleMaps[0][0];
    EXPECT_EQ(m.origin.x, 1);
    EXPECT_EQ(m.origin.y, 1);
    ASSERT_EQ(m.width, 8);
    ASSERT_EQ(m.height, 5);
    ASSERT_EQ(m.bytes.size(), 40u);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool square = x + 1 >= 5 && x + 1 <= 6 && y + 1 >= 3 && y + 1 <= 4;
            EXPECT_EQ(m.bytes[size_t(y * 8 + x)], square ? 0 : 64) << x << "," << y;   // the lone pixel is too small
        }
    EXPECT_TRUE(img.showParticleResults);

    // A run without particles keeps the maps of the last particle run; a new ROI count starts
    // the lines afresh.
    img.roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
    p.analyzeParticles = false;
    p.useF1 = false;
    ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    EXPECT_EQ(ar.roiCount, 2);
    ASSERT_EQ(ar.lines.size(), 10u);
    EXPECT_DOUBLE_EQ(ar.lines[0].direction.x, 0);
    EXPECT_EQ(ar.particleMaps[0].size(), 1u);
    EXPECT_FALSE(ar.drawParticles);
    EXPECT_FALSE(ar.channelSlots[0]);
    for (const char* key : {"SeqImageParticleAnalysis_method", "SeqImageParticleAnalysis_thresFixval",
                            "SeqImageParticleAnalysis_minpix"})
        Pref(QString::fromLatin1(key)).setValue(QVariant());
}

// The Command-period poll answers down from its `downFrom`-th question on.
int gCommandPeriodQuestions = 0, gCommandPeriodDownFrom = 0;
bool countedCommandPeriod() { return ++gCommandPeriodQuestions >= gCommandPeriodDownFrom; }

TEST(SeqImageAnalyzeRois, commandPeriodStopsTheReportBetweenRois)
{
    SeqImageOffline img;
    makeAnalyzeImage(img, 1, 2, [](int, int z, int x, int y) { return x == 1 && y == 1 ? 200 : 10 * z; });
    for (int i = 0; i < 3; ++i)
        img.roiList.add(Roi(rectT<double>(3 * i, 0, 3, 3)));
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(1);
    Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(100.0f);
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(1);
    SeqImageAnalyzeParam p;
    p.allZSlices = true;
    p.analyzeParticles = true;
    p.listParticleArea = true;
    struct Case {
        int downFrom;   // 0: the flag is held from the start
        const char* present;
        const char* absent;
    };
    // Each slice asks before each of its three ROIs is measured, then before each is counted.
    const Case cases[] = {
        {0, "z stack 1\n", "F1 pixel N"},
        {3, "z stack 1\n", "F1 pixel N"},
        {5, "Particle analysis (F1) Roi(1)\n", "Particle analysis (F1) Roi(2)"},
        {8, "number of particles", "z stack 2\nF1 pixel N"},
        {10, "z stack 2\nF1 pixel N", "z stack 2\nParticle analysis"},
    };
    for (const Case& c : cases) {
        gCommandPeriodQuestions = 0;
        gCommandPeriodDownFrom = c.downFrom;
        if (c.downFrom == 0)
            setCommandPeriodDown(true);
        else
            setCommandPeriodPoll(countedCommandPeriod);
        SeqImageAnalyzeResult res;
        const statusT st = seqImageAnalyzeRois(&img, p, &res);
        setCommandPeriodDown(false);
        setCommandPeriodPoll(nullptr);
        EXPECT_EQ(st, kErrCancel) << c.downFrom;
        EXPECT_TRUE(res.text.contains(QString::fromLatin1(c.present))) << c.downFrom << res.text.toStdString();
        EXPECT_FALSE(res.text.contains(QString::fromLatin1(c.absent))) << c.downFrom << res.text.toStdString();
        if (c.downFrom > 0) {
            EXPECT_EQ(gCommandPeriodQuestions, c.downFrom) << "nothing asked after the stop";
        }
        // After a stop the later slices keep their heading, with no channel rows under it.
        EXPECT_TRUE(res.text.contains(QStringLiteral("z stack 2"))) << c.downFrom;
        if (c.downFrom <= 6) {
            EXPECT_TRUE(res.text.endsWith(QStringLiteral("z stack 2\n"))) << c.downFrom << res.text.toStdString();
        }
        EXPECT_FALSE(img.showAnalysisResults);
        EXPECT_EQ(img.currentZ, 0) << "the slice shown is restored";
    }
    // Not held: the whole report.
    SeqImageAnalyzeResult res;
    EXPECT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    EXPECT_EQ(res.text.count(QStringLiteral("number of particles")), 2);
    for (const char* key : {"SeqImageParticleAnalysis_method", "SeqImageParticleAnalysis_thresFixval",
                            "SeqImageParticleAnalysis_minpix"})
        Pref(QString::fromLatin1(key)).setValue(QVariant());
}

// Particle plots of a sequence no longer stop the report: each analysed channel's time course
// follows its particle rows and the next channel's rows follow.
TEST(SeqImageAnalyzeRois, particlePlotsOfASequenceFillTheirTablesAndTheReportGoesOn)
{
    SeqImageOffline img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 6, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 3)));
    SeqImageAnalyzeParam p;
    p.analyzeParticles = true;
    p.useRatio = true;
    p.plotParticleArea = true;
    SeqImageAnalyzeResult res;
    EXPECT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
    EXPECT_EQ(res.text.count(QStringLiteral("number of particles")), 2);
    EXPECT_TRUE(res.text.contains(QStringLiteral("ratio mean:")));
    EXPECT_TRUE(img.showAnalysisResults);
    SeqParticleTimeCourses* tc = SeqParticleTimeCourses::find(&img);
    ASSERT_NE(tc, nullptr);
    for (int slot : {0, 4}) {
        const SeqParticlePlotTable& t = tc->plots.table(SeqParticlePlotSet::index(1, slot));
        EXPECT_EQ(t.roiCount, 1) << slot;
        EXPECT_EQ(t.frameCount, 2) << slot;
        EXPECT_TRUE(tc->plots.window(SeqParticlePlotSet::index(1, slot))->isVisible()) << slot;
        EXPECT_FALSE(tc->plots.window(SeqParticlePlotSet::index(0, slot))->isVisible()) << slot;
    }
}

TEST(SeqImageAnalyzeParam, storedWordsRoundTripAndBitPositions)
{
    SeqImageAnalyzeParam p;
    uint16_t w6 = 0, w266 = 0xF0F0, w174 = 0xE000;
    seqImageAnalyzeParamToWords(p, &w6, &w266, &w174);
    // Defaults: bounds, size, area, center, pixel N, F1, mean, data ID, frame.
    EXPECT_EQ(w6, 0x1F | 0x20 | 0x100 | 0x1000 | 0x2000);
    EXPECT_EQ(w266, 0xF0F0);        // other bits kept, F3/F4/allZ/median off
    EXPECT_EQ(w174, 0xE000 | 0x6C); // bits 2, 3, 5, 6: the mean and stdev particle rows
    SeqImageAnalyzeParam q;
    q.showMedian = q.makeParticleImage = q.showMaxIntensity = true;
    q.useF1 = false;
    seqImageAnalyzeParamToWords(q, &w6, &w266, &w174);
    EXPECT_TRUE(w6 & 0x8000);
    EXPECT_TRUE(w266 & 0x8);
    EXPECT_TRUE(w174 & 0x1000);
    SeqImageAnalyzeParam back;
    seqImageAnalyzeParamFromWords(&back, w6, w266, w174);
    for (int tag : seqAnalyzeDialogSwitchTags())
        EXPECT_EQ(*back.switchOfTag(tag), *q.switchOfTag(tag)) << tag;
}

TEST(SeqImageAnalyzeParam, copyReachesItsOwnChannelSwitches)
{
    SeqImageAnalyzeParam a;
    SeqImageAnalyzeParam b = a;
    *b.channelSwitch(1) = true;
    EXPECT_FALSE(a.useF2);
    EXPECT_TRUE(b.useF2);
    EXPECT_EQ(b.channelSwitch(5), nullptr);
}

TEST(SeqAnalyzeDialog, enabledStates)
{
    SeqAnalyzeDialogContext one;
    SeqAnalyzeDialogContext four;
    four.channels = 4;
    four.zCount = 3;
    SeqImageAnalyzeParam none;
    none.useF1 = false;
    SeqImageAnalyzeParam particles;
    particles.analyzeParticles = true;
    SeqImageAnalyzeParam plotted = particles;
    plotted.plotParticleArea = true;
    SeqAnalyzeDialogContext oval = four;
    oval.ovalRois = true;
    struct Case {
        const SeqImageAnalyzeParam* p;
        const SeqAnalyzeDialogContext* ctx;
        int tag;
        bool enabled;
    };
    const SeqImageAnalyzeParam def;
    const Case cases[] = {
        {&def, &one, 15, false}, {&def, &one, 58, false}, {&def, &one, 59, false}, {&def, &one, 60, false},
        {&def, &four, 15, true}, {&def, &four, 59, true}, {&def, &four, 60, true},
        {&none, &four, 9, false}, {&none, &four, 18, false}, {&none, &four, 21, false}, {&none, &four, 1021, false},
        {&none, &four, 24, false}, {&def, &four, 24, true}, {&def, &oval, 24, false},
        {&def, &four, 35, false}, {&particles, &four, 35, true}, {&particles, &four, 55, true},
        {&particles, &four, 56, false}, {&plotted, &four, 56, true}, {&plotted, &four, 1056, true},
        {&none, &four, 4, true}, {&def, &one, 101, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(seqAnalyzeDialogEnabled(*c.p, c.tag, *c.ctx), c.enabled) << c.tag;
}

TEST(SeqAnalyzeDialog, ignoreTextsAndOutputFallback)
{
    SeqAnalyzeDialogContext ctx;
    ctx.ignoreUnderDisplayRange = true;
    EXPECT_EQ(seqAnalyzeDialogIgnoreText(45, ctx), QStringLiteral("not ignoring pixels of dividing image under thres"));
    EXPECT_EQ(seqAnalyzeDialogIgnoreText(19, ctx), QStringLiteral("ignoring pixels under display range"));
    EXPECT_EQ(seqAnalyzeDialogIgnoreText(20, ctx), QStringLiteral("not ignoring masked pixels"));

    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{false, false, false});
    SeqAnalyzeOutputs o = seqAnalyzeOutputPrefs(false);
    EXPECT_FALSE(o.log);
    o = seqAnalyzeOutputPrefs(true);
    EXPECT_TRUE(o.log);
    EXPECT_TRUE(seqAnalyzeOutputPrefs(false).log);   // written back
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{});
}

} // namespace

namespace {

TEST(SeqImageAnalyzeParam, settingsRecordCarriesTheSwitchesAndKeepsOtherBits)
{
    const SeqImageAnalyzeParam saved = seqImageAnalyzeParam();
    std::vector<uint8_t> record(282, 0);
    record[267] = 0xAB;   // high byte of the word at 266: not ours
    seqImageAnalyzeParam() = SeqImageAnalyzeParam();
    seqImageAnalyzeParam().showMedian = true;
    seqImageAnalyzeParam().makeParticleImage = true;
    writeAnalyzeParamIntoSettingsRecord(&record);
    EXPECT_EQ(record[266], 0x08);
    EXPECT_EQ(record[267], 0xAB);
    EXPECT_EQ(record[175] & 0x10, 0x10);   // bit 12 of the word at 174
    EXPECT_EQ(record[6], 0x3F);            // bounds .. pixel N, F1
    seqImageAnalyzeParam() = SeqImageAnalyzeParam();
    readAnalyzeParamFromSettingsRecord(record);
    EXPECT_TRUE(seqImageAnalyzeParam().showMedian);
    EXPECT_TRUE(seqImageAnalyzeParam().makeParticleImage);
    EXPECT_TRUE(seqImageAnalyzeParam().useF1);
    // A record too short leaves the switches alone.
    readAnalyzeParamFromSettingsRecord(std::vector<uint8_t>(10, 0));
    EXPECT_TRUE(seqImageAnalyzeParam().showMedian);
    seqImageAnalyzeParam() = saved;
}

} // namespace

// Whether the lower display limit leaves pixels out: in the single-channel and Ratio-Intensity
// modes when the image cuts off dim pixels, never in the ratio modes unless the caller forces it.
TEST(SeqImageRoiPixelValues, LowerLimitByDisplayModeCutoffAndForce)
{
    struct Case {
        int mode;
        bool cutoff, force;
        bool limited;
    };
    const Case cases[] = {
        {dispModes::kF1, false, false, false},         {dispModes::kF1, true, false, true},
        {dispModes::kF1, false, true, true},           {dispModes::kRatio, true, false, false},
        {dispModes::kRatio, false, true, true},        {dispModes::kRatioIntensity, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " cutoff " << c.cutoff << " force " << c.force);
        SeqImageOffline img;
        makeAnalyzeImage(img, 2, 1, [](int ch, int, int x, int y) { return ch == 0 ? 40 + x + y : 20; });
        img.roiList.add(Roi(rectT<double>(0, 0, 3, 2)));
        img.ratio.cutoffDimmPixel = c.cutoff;
        DispLutRecord* r = img.dispModeLutRecord(0, c.mode);
        ASSERT_NE(r, nullptr);
        // A display minimum above every value the mode can show: a limited ROI counts nothing.
        r->dispMin = 1e6;
        r->dispMax = 2e6;
        SeqImageAnalyzeRoiParam p;
        p.forceRange = c.force;
        ASSERT_EQ(seqImageRoiPixelValues(&img, c.mode, 0, 0, &p), 0);
        EXPECT_EQ(p.count, c.limited ? 0 : 6);
    }
}

namespace {

// A one-channel image of `type` whose row 0 starts with `row` (the rest 0), with a ROI over those
// pixels and the F1 display range (lo, hi).
void makeRowImageForStats(SeqImageOffline& img, int type, const std::vector<double>& row, double lo, double hi)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), type, kAw, kAh, 1, 1, 1,
                                [&](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<unsigned char*>(im->rawDataPtr(0, 0, 0));
                                    const size_t size = SeqImageOnDisk::pixelTypeBytes(type);
                                    std::memset(p, 0, size * kAw * kAh);
                                    for (size_t x = 0; x < row.size(); ++x) {
                                        if (type == 6) {
                                            const float f = float(row[x]);
                                            std::memcpy(p + x * 4, &f, 4);
                                        } else if (type == 3) {
                                            const auto s = int16_t(row[x]);
                                            std::memcpy(p + x * 2, &s, 2);
                                        } else if (type == 7) {
                                            p[x] = static_cast<unsigned char>(int8_t(row[x]));
                                        }
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(0, 0, double(row.size()), 1)));
    setF1Range(img, lo, hi);
}

} // namespace

// Signed and float pixels: the maximum of a ROI of negative values is the largest of them at its
// own position, a not-a-number float is counted even under the lower limit, an even count takes
// the mean of its two middle values as the median.
TEST(SeqImageRoiPixelValues, SignedAndFloatPixels)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int type;
        std::vector<double> row;
        double lo, hi;
        bool force;
        int64_t count;
        double maxValue;
        int maxX;
        double median;   // NaN: not checked
        int64_t inRange;
    } const cases[] = {
        {3, {-40, -7, -12, -7}, -100, 100, false, 4, -7, 1, -9.5, 4},
        {7, {-40, -7, -12}, -20, -5, true, 2, -7, 1, -9.5, 2},
        {3, {-300, 200, -5}, -6, 300, true, 2, 200, 1, 97.5, 2},
        {6, {1.5, nan, 0.5}, 1.0, 10.0, true, 2, 1.5, 0, nan, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " lo " << c.lo << " hi " << c.hi);
        SeqImageOffline img;
        makeRowImageForStats(img, c.type, c.row, c.lo, c.hi);
        SeqImageAnalyzeRoiParam p;
        p.forceRange = c.force;
        p.collectValues = c.type != 6;
        ASSERT_EQ(seqImageRoiPixelValues(&img, dispModes::kF1, 0, 0, &p), 0);
        EXPECT_EQ(p.count, c.count);
        EXPECT_DOUBLE_EQ(p.maxValue, c.maxValue);
        EXPECT_EQ(p.maxPos, vec2<int>(c.maxX, 0));
        if (!std::isnan(c.median)) {
            EXPECT_DOUBLE_EQ(p.median, c.median);
        }
        EXPECT_EQ(p.countInRange, c.inRange);
        if (c.type == 6) {
            EXPECT_TRUE(std::isnan(p.sum));   // the counted NaN carries into the sum
        }
    }
}

// A sparse-pixel image has no frame to take statistics of: 270, with the results cleared.
TEST(SeqImageRoiPixelValues, SparseImageIsRefused)
{
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, kAw, kAh, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.sparsePixels = {2, 2, 0, 5, 5, 0};
    img.stored.sparsePixN = 2;
    img.roiList.add(Roi(rectT<double>(0, 0, 8, 8)));
    SeqImageAnalyzeRoiParam p;
    p.count = 9;
    p.sum = 9;
    EXPECT_EQ(seqImageRoiPixelValues(&img, dispModes::kF1, 0, 0, &p), 270);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.sum, 0);
}
