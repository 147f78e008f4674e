// The sequence histogram panels: data sets per ROI or for the whole image, the pixel walk for
// rectangles, ovals, sub-regions and sparse images, integer bins, and counts against numpy.
#include <gtest/gtest.h>

#include "sequence/plots/SeqHistogramPanel.h"
#include "sequence/core/SeqImageOffline.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "core/pref.h"
#include "image/core/displayModes.h"
#include "platform/dispatch/qvDispatch.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kHistW = 40, kHistH = 30;

uint16_t histValue(int c, int x, int y)
{
    uint32_t r = uint32_t(x * 7919 + y * 104729 + c * 1299709);
    r = r * 1664525u + 1013904223u;
    return uint16_t((r >> 9) % 3990);
}

struct HistImage : SeqImageOffline {
    explicit HistImage(int frames = 1) : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 2, kHistW, kHistH, 2, frames, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t f = 0; f < im->frameCount; ++f)
                                        for (int c = 0; c < 2; ++c) {
                                            auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, c, 0));
                                            for (int y = 0; y < kHistH; ++y)
                                                for (int x = 0; x < kHistW; ++x)
                                                    p[y * kHistW + x] = histValue(c, x, y);
                                        }
                                    return 0;
                                },
                                nullptr, 0),
                  0);
    }
};

std::vector<long> countsOf(const graph::Histogram& h, int64_t set)
{
    const heapT<long>* c = h.counts.elementAt(set);
    return std::vector<long>(c->data(), c->data() + c->count());
}

int64_t walkCount(SeqImage& img, int32_t roi, int32_t ch, double* sum = nullptr)
{
    double s = 0;
    const int64_t n = seqImageForEachRoiPixel(&img, roi, [&](int64_t, double v) { s += v; }, -1, ch);
    if (sum)
        *sum = s;
    return n;
}

} // namespace

TEST(SeqHistogramPanel, DataSetsPerRoiOrWholeImage)
{
    struct Case {
        int64_t rois;
        bool entire;
        int64_t sets;
    };
    const Case cases[] = {{3, false, 3}, {3, true, 1}, {1, false, 1}, {0, false, 1}, {2, false, 2}, {0, true, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(seqHistogramDataSets(c.rois, c.entire), c.sets) << c.rois << c.entire;
    EXPECT_TRUE(seqHistogramIntegerBins(false, 2));
    EXPECT_FALSE(seqHistogramIntegerBins(true, 2));
    EXPECT_FALSE(seqHistogramIntegerBins(false, 6));
}

TEST(SeqHistogramPanel, PixelWalkOverRoisAndTheWholeImage)
{
    HistImage img(3);
    img.roiList.add(Roi(rectT<double>(2, 3, 10, 5)));
    EXPECT_EQ(walkCount(img, -1, 0), kHistW * kHistH);
    EXPECT_EQ(walkCount(img, 5, 0), kHistW * kHistH);  // outside the list: the whole image
    double sum = 0, expect = 0;
    EXPECT_EQ(walkCount(img, 0, 1, &sum), 50);
    for (int y = 3; y < 8; ++y)
        for (int x = 2; x < 12; ++x)
            expect += histValue(1, x, y);
    EXPECT_EQ(sum, expect);
    // An oval ROI holds fewer pixels than its rectangle.
    img.ovalRois = true;
    const int64_t oval = walkCount(img, 0, 1);
    EXPECT_GE(oval, 25);
    EXPECT_LT(oval, 50);
    img.ovalRois = false;
    // A ROI whose first shape starts after the current frame adds nothing.
    Roi late;
    Roi::Element e;
    e.startFrame = 2;
    e.rect = rectT<double>(1, 1, 4, 4);
    e.rectDirty = false;
    late.addElement(e);
    img.roiList.add(late);
    EXPECT_EQ(walkCount(img, 1, 0), 0);
    img.currentFrame = 2;
    EXPECT_EQ(walkCount(img, 1, 0), 16);
}

// A sparse image without ROIs once made one data set per scan point, each holding every point
// of every frame (points squared times frames counts): it now makes one.
TEST(SeqHistogramPanel, RegressionSparseImageWithoutRoisMakesOneDataSet)
{
    HistImage img(3);
    // Three scan points; the plane keeps one value per point.
    img.sparsePixels = {1, 1, 0, 5, 2, 0, 30, 20, 0};
    img.stored.sparsePixN = 3;
    SeqFrameGeometry g;
    ASSERT_TRUE(img.frameGeometry(&g));
    graph::Graph gr(nullptr);
    graph::Histogram h(&gr);
    h.xAxis->setRange(0, 4000);
    ASSERT_TRUE(seqHistogramLoadPanel(&img, h, 0, 1, false, false));
    ASSERT_EQ(h.counts.count(), 1);
    long total = 0;
    for (long n : countsOf(h, 0))
        total += n;
    EXPECT_EQ(total, 3 * std::min<int64_t>(3, g.pixelsPerFrame));  // every point of every frame
    // With a ROI, the points inside its rectangle (edges included) in the current frame.
    img.roiList.add(Roi(rectT<double>(0, 0, 5, 2)));
    EXPECT_EQ(walkCount(img, 0, 0), 2);
}

TEST(SeqHistogramPanel, PanelsCountEachRoiAsNumpyDoes)
{
    HistImage img;
    const rectT<int> rois[] = {{0, 0, 12, 9}, {15, 4, 20, 20}, {3, 18, 7, 11}};
    for (const rectT<int>& r : rois)
        img.roiList.add(Roi(rectT<double>(r.o.x, r.o.y, r.s.x, r.s.y)));
    graph::Graph gr(nullptr);
    graph::Histogram h(&gr);
    h.xAxis->setRange(0, 4000);
    h.binWidth = 36.2;  // integer bins: 37
    EXPECT_FALSE(seqHistogramLoadPanel(&img, h, 2, 2, false, false));
    ASSERT_TRUE(seqHistogramLoadPanel(&img, h, 1, 2, false, false));
    ASSERT_EQ(h.binWidth, 37.0);
    ASSERT_EQ(h.binCount, 108);
    ASSERT_EQ(h.counts.count(), 3);
    qvDrainMainQueue();
    EXPECT_EQ(Pref(QStringLiteral("SeqImageHistogram_winN")).intValue(0), 108);
    QString plane;
    for (int y = 0; y < kHistH; ++y)
        for (int x = 0; x < kHistW; ++x)
            plane += QString::number(histValue(1, x, y)) + ",";
    QString boxes;
    for (const rectT<int>& r : rois)
        boxes += QStringLiteral("%1,%2,%3,%4;").arg(r.o.x).arg(r.o.y).arg(r.s.x).arg(r.s.y);
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c",
              "import sys, numpy as np\n"
              "a=np.array([int(v) for v in sys.argv[1].split(',') if v]).reshape(30,40)\n"
              "out=[]\n"
              "for b in sys.argv[2].split(';'):\n"
              "  if not b: continue\n"
              "  x,y,w,h=map(int,b.split(','))\n"
              "  c,_=np.histogram(a[y:y+h,x:x+w], bins=np.arange(109)*37)\n"
              "  out.append(' '.join(map(str,c)))\n"
              "print(';'.join(out))\n",
              plane, boxes});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList sets = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(';');
    ASSERT_EQ(sets.size(), 3);
    for (int d = 0; d < 3; ++d) {
        const QStringList want = sets[d].split(' ');
        const std::vector<long> ours = countsOf(h, d);
        ASSERT_EQ(int(ours.size()), want.size());
        for (int k = 0; k < want.size(); ++k)
            EXPECT_EQ(ours[size_t(k)], want[k].toLong()) << "roi " << d << " bin " << k;
    }
    // The whole image: one data set of every pixel.
    ASSERT_TRUE(seqHistogramLoadPanel(&img, h, 0, 2, true, false));
    ASSERT_EQ(h.counts.count(), 1);
    long total = 0;
    for (long n : countsOf(h, 0))
        total += n;
    EXPECT_EQ(total, kHistW * kHistH);
}

// Regression: a panel counted the stored channel of its panel number whatever the display mode
// showed there: in F2 the single panel counted channel 1, and a ratio display counted counts
// instead of ratios.
TEST(SeqHistogramPanel, RegressionPanelsCountWhatTheDisplayModeShows)
{
    HistImage img;
    img.roiList.add(Roi(rectT<double>(2, 3, 10, 8)));
    graph::Graph gr(nullptr);
    graph::Histogram h(&gr);
    h.xAxis->setRange(0, 4000);
    h.binWidth = 37;
    ASSERT_EQ(img.setDispMode(dispModes::kF2), 0);
    ASSERT_TRUE(seqHistogramLoadPanel(&img, h, 0, 1, false, false));
    std::vector<long> want(size_t(h.binCount), 0);
    for (int y = 3; y < 11; ++y)
        for (int x = 2; x < 12; ++x)
            ++want[size_t(histValue(1, x, y) / 37)];
    EXPECT_EQ(countsOf(h, 0), want);
    // The ratio display: the walk gives the ratios the display computes, floats between the
    // channels' quotients.
    img.ratio.ratioMode = 4;   // F1 / F2
    ASSERT_EQ(img.setDispMode(dispModes::kRatio), 0);
    double hi = -1e30;
    int64_t n = 0, fractional = 0;
    seqImageForEachRoiPixel(&img, 0, [&](int64_t, double v) {
        hi = std::max(hi, v);
        fractional += std::isfinite(v) && v != std::floor(v) ? 1 : 0;
        ++n;
    }, -1, 0, img.dispMode);
    EXPECT_EQ(n, 80);
    EXPECT_GT(fractional, 0) << hi;   // quotients, not the stored counts
}

// Regression: a panel counted the pixels just under the left end of its shown range into the
// first bin and left out the pixels at its right end. A range of 1000 .. 3000 in 20-wide bins
// over the whole image, against numpy.histogram with that range, the ends set on purpose.
TEST(SeqHistogramPanel, RegressionPixelsAtAndBeyondTheRangeEndsCountAsNumpyDoes)
{
    HistImage img;
    auto* p = static_cast<uint16_t*>(img.rawDataPtr(0, 0, 0));
    const uint16_t ends[] = {3000, 3000, 990, 999, 1000, 2999, 3001, 981};
    for (size_t i = 0; i < sizeof ends / sizeof ends[0]; ++i)
        p[i * 7] = ends[i];
    graph::Graph gr(nullptr);
    graph::Histogram h(&gr);
    h.xAxis->setRange(1000, 3000);
    h.binWidth = 20;
    ASSERT_TRUE(seqHistogramLoadPanel(&img, h, 0, 1, true, false));
    ASSERT_EQ(h.binCount, 100);
    QString plane;
    for (int i = 0; i < kHistW * kHistH; ++i)
        plane += QString::number(p[i]) + ",";
    QProcess py;
    py.start("/usr/bin/python3", {"-c",
                                  "import sys, numpy as np; a=np.array([int(v) for v in sys.argv[1].split(',') if v]);"
                                  "c,_=np.histogram(a, bins=100, range=(1000,3000)); print(' '.join(map(str,c)))",
                                  plane});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList want = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(want.size(), 100);
    const std::vector<long> ours = countsOf(h, 0);
    for (int k = 0; k < 100; ++k)
        EXPECT_EQ(ours[size_t(k)], want[k].toLong()) << "bin " << k;
}

// Each ROI's histogram takes the ROI's colour (a ROI beyond the colour list red 61440); the
// whole image and an image without ROIs leave the plot its default foreground colour.
TEST(SeqHistogramPanel, DataSetsTakeTheRoisColours)
{
    HistImage img;
    EXPECT_TRUE(seqHistogramColors(&img, false).empty());
    img.roiList.add(Roi(rectT<double>(0, 0, 4, 4)));
    img.roiList.add(Roi(rectT<double>(4, 4, 4, 4)));
    img.roiList.add(Roi(rectT<double>(8, 8, 4, 4)));
    img.roiColors = {{65535, 0, 0}, {0, 32768, 65535}};
    const std::vector<graph::Color> c = seqHistogramColors(&img, false);
    ASSERT_EQ(c.size(), 3u);
    const double want[3][3] = {{1, 0, 0}, {0, 32768.0 / 65535, 1}, {61440.0 / 65535, 0, 0}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(c[size_t(k)].r, want[k][0]) << k;
        EXPECT_DOUBLE_EQ(c[size_t(k)].g, want[k][1]) << k;
        EXPECT_DOUBLE_EQ(c[size_t(k)].b, want[k][2]) << k;
        EXPECT_EQ(c[size_t(k)].a, 1.0) << k;
    }
    EXPECT_TRUE(seqHistogramColors(&img, true).empty());
}

// The colour-table strip's steps on an axis 0 .. 400 drawn on pixels 0 .. 400: 256 equal steps
// from the range's low end to its high end, colour 0 from the axis's left end, colour 255 to its
// right end; an axis that starts inside the range is covered from its left end without a gap.
TEST(SeqHistogramPanel, ColourTableStripSteps)
{
    const std::vector<SeqHistogramLutStep> s = seqHistogramLutSteps(100, 300, 0, 400, 0, 400, false);
    ASSERT_EQ(s.size(), 256u);
    EXPECT_EQ(s.front().x0, 0.0);
    EXPECT_NEAR(s.front().x1, 100 + 200.0 / 255 + 1, 1e-9);
    EXPECT_NEAR(s[128].x0, 100 + 128 * 200.0 / 255, 1e-9);
    EXPECT_EQ(s[128].entry, 128);
    EXPECT_EQ(s.back().x1, 400.0);
    EXPECT_EQ(s.back().entry, 255);
    const std::vector<SeqHistogramLutStep> inv = seqHistogramLutSteps(100, 300, 0, 400, 0, 400, true);
    EXPECT_EQ(inv.front().entry, 255);
    EXPECT_EQ(inv.back().entry, 0);
    // Axis 200 .. 400: the steps of values below 200 fall off; the first drawn, step 126 (it
    // reaches one point past step 127's start at -0.78), starts at the left end.
    const std::vector<SeqHistogramLutStep> in = seqHistogramLutSteps(100, 300, 200, 200, 0, 400, false);
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(in.front().x0, 0.0);
    EXPECT_EQ(in.front().entry, 126);
    EXPECT_EQ(in.back().x1, 400.0);
    for (size_t k = 1; k < in.size(); ++k)
        EXPECT_LE(in[k].x0, in[k - 1].x1) << "no gap before step " << in[k].entry;
    // An axis of no length puts every value at its left end: the last colour covers the axis.
    const std::vector<SeqHistogramLutStep> flat = seqHistogramLutSteps(100, 300, 0, 0, 0, 400, false);
    ASSERT_FALSE(flat.empty());
    EXPECT_EQ(flat.back().entry, 255);
    EXPECT_EQ(flat.back().x0, 0.0);
    EXPECT_EQ(flat.back().x1, 400.0);
}

// A sparse image's ROI keeps the scan points inside its rectangle at the current frame, both
// ends included, whichever way the rectangle was drawn.
TEST(SeqHistogramPanel, SparseRoiKeepsThePointsOfItsRectangle)
{
    struct Case {
        rectT<double> rect;
        int64_t points;
    };
    const Case cases[] = {
        {rectT<double>(0, 0, 5, 2), 2},     // (1, 1) and (5, 2), the far corner included
        {rectT<double>(5, 2, -5, -2), 2},   // the same rectangle drawn from its far corner
        {rectT<double>(30, 20, 0, 0), 1},   // a rectangle of no size on a point
        {rectT<double>(6, 3, 20, 10), 0},   // between the points
        {rectT<double>(0, 0, 39, 29), 3},
    };
    for (const Case& c : cases) {
        HistImage img(2);
        img.sparsePixels = {1, 1, 0, 5, 2, 0, 30, 20, 0};
        img.stored.sparsePixN = 3;
        img.roiList.add(Roi(c.rect));
        double sum = 0;
        EXPECT_EQ(walkCount(img, 0, 0, &sum), c.points) << c.rect.o.x << ' ' << c.rect.s.x;
    }
}
