// The external F0 image of a file-backed sequence, opened from a real file through the program's
// opener: used as it is when its pixel layout matches, else conformed into one frame of the
// sequence's layout; owned by the sequence, replaced, kept on failure and forgotten when it goes.
// And the order in which the image's plot windows are tiled.
#include "app/BioImageWindow.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/core/displayModes.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "platform/gui/WindowNS.h"
#include "app/model/imageDocuments.h"
#include "ui/messageT.h"
#include "tests/support/pythonPeer.h"
#include "app/seqImageWindowHooks.h"
#include "tests/app/seqPlotChecks.h"

#include <QRectF>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QString f0SamplePath() { return QString::fromUtf8(QV_SAMPLES_DIR) + "/tiff/pillow_16bit.cropped.tif"; }

// The sample's 64 x 64 pixels as python3-tifffile reads them, row by row.
std::vector<double> f0SampleByTifffile()
{
    const QString out = pypeer::run(QStringLiteral("import sys, tifffile\n"
                                                   "a = tifffile.imread(sys.argv[1])\n"
                                                   "assert a.shape == (64, 64)\n"
                                                   "print(' '.join(str(int(v)) for v in a.ravel()))\n"),
                                    {f0SamplePath()});
    std::vector<double> values;
    if (out.startsWith(QLatin1String("ERROR")))
        return values;
    for (const QString& v : out.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        values.push_back(v.trimmed().toDouble());
    return values;
}

int64_t f0ImageWord(BioImage* image) { return int64_t(reinterpret_cast<intptr_t>(image)); }

struct SeqImageF0Test : SeqPlotWindowsFixture {
    // A sequence of `frames` frames of width x height binned pixels.
    static void makeSequence(SeqImageOffline& seq, int pixelType, vec2<int> bin, int width, int height,
                             int64_t channels)
    {
        ASSERT_EQ(seq.setupNewImage(bin, pixelType, width, height, channels, 2, 1, nullptr, nullptr, 0), 0);
        seq.setDataID("SEQ1", false);
    }
    static statusT setF0(SeqImageOffline& seq, const QString& path)
    {
        PacketLocation at(QUrl::fromLocalFile(path), 0);
        const statusT st = seq.setF0Image(&at);
        flushImageWindowEvents();
        return st;
    }
};

} // namespace

TEST_F(SeqImageF0Test, AnF0ImageOfTheSameLayoutIsUsedAsItWasOpened)
{
    QV_REQUIRE_PYTHON_MODULES("tifffile");
    const std::vector<double> expected = f0SampleByTifffile();
    ASSERT_EQ(expected.size(), 64u * 64u);
    SeqImageOffline seq(1);
    makeSequence(seq, 2, vec2<int>(1, 1), 64, 64, 1);
    ASSERT_EQ(setF0(seq, f0SamplePath()), 0);
    auto* f0 = dynamic_cast<SeqImageOnDisk*>(seq.ownedF0Image());
    ASSERT_NE(f0, nullptr);
    EXPECT_EQ(seq.f0Image, static_cast<BioImage*>(f0)) << "the ratio display reads the owned image";
    EXPECT_TRUE(seq.isSameFormat(f0));
    const auto& docs = ImageDocumentList::shared().documents();
    EXPECT_TRUE(std::none_of(docs.begin(), docs.end(), [f0](const auto& d) { return d.get() == f0; }))
        << "the sequence owns its F0 image, not the document list";
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            double v = -1;
            ASSERT_EQ(f0->valueAtPos(&v, x, y, 0, 0, 0), 0);
            ASSERT_EQ(v, expected[size_t(y) * 64 + size_t(x)]) << x << ", " << y;
        }
}

// Regression: with the F0 image opened and F/F0 chosen, the ratio display drew nothing. It
// divides each frame by the opened image, pixel by pixel.
TEST_F(SeqImageF0Test, TheRatioDisplayDividesByTheOpenedF0Image)
{
    QV_REQUIRE_PYTHON_MODULES("tifffile");
    const std::vector<double> expected = f0SampleByTifffile();
    ASSERT_EQ(expected.size(), 64u * 64u);
    SeqImageOffline seq(1);
    makeSequence(seq, 2, vec2<int>(1, 1), 64, 64, 1);
    auto* frame1 = static_cast<uint16_t*>(seq.rawDataPtr(1, 0, 0));
    ASSERT_NE(frame1, nullptr);
    for (size_t i = 0; i < expected.size(); ++i)
        frame1[i] = uint16_t(std::min(65535.0, expected[i] + 100));
    ASSERT_EQ(setF0(seq, f0SamplePath()), 0);
    seq.ratio.ratioMode = 1;
    seq.ratio.f0mode = 3;
    ASSERT_TRUE(seq.ratio.usesExternalF0());
    heapT<float> out;
    ASSERT_EQ(seq.renderDisplayBuffer(dispModes::kRatio, 1, 0, 0, out, nullptr, nullptr), 0);
    ASSERT_EQ(out.count(), 64 * 64);
    for (size_t i = 0; i < expected.size(); ++i) {
        const float f0 = float(expected[i]);
        ASSERT_FLOAT_EQ(out.data()[i], f0 != 0 ? float(frame1[i]) / f0 : 0.0f) << "pixel " << i;
    }
}

TEST_F(SeqImageF0Test, AnF0ImageOfAnotherLayoutIsConformedIntoOneFrameOfTheSequencesLayout)
{
    QV_REQUIRE_PYTHON_MODULES("tifffile");
    const std::vector<double> sample = f0SampleByTifffile();
    ASSERT_EQ(sample.size(), 64u * 64u);
    struct Case {
        int pixelType;
        double most;   // the largest value the type holds (the sample's 291 .. 694 saturate in 8 bits)
    };
    for (const Case& c : {Case{2, 65535}, Case{1, 255}, Case{6, 1e30}}) {
        SCOPED_TRACE(c.pixelType);
        // Binned by 2, with a second channel the F0 image does not have.
        SeqImageOffline seq(1);
        makeSequence(seq, c.pixelType, vec2<int>(2, 2), 32, 32, 2);
        ASSERT_EQ(setF0(seq, f0SamplePath()), 0);
        auto* f0 = dynamic_cast<SeqImageOnDisk*>(seq.ownedF0Image());
        ASSERT_NE(f0, nullptr);
        EXPECT_EQ(seq.f0Image, static_cast<BioImage*>(f0));
        EXPECT_TRUE(seq.isSameFormat(f0)) << "conformed to the sequence's layout";
        EXPECT_EQ(f0->pixelType, c.pixelType);
        EXPECT_EQ(f0->frameCount, 1);
        EXPECT_EQ(f0->chanN, 2);
        EXPECT_TRUE(f0->dataLoaded);
        EXPECT_EQ(f0->dispMode, 0);
        EXPECT_TRUE(f0->windowOpen);
        EXPECT_NE(BioImageWindow::windowFor(f0), nullptr) << "the conformed image shows in its own window";
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                double v = -1, other = -1;
                ASSERT_EQ(f0->valueAtPos(&v, x, y, 0, 0, 0), 0);
                ASSERT_EQ(v, std::min(c.most, sample[size_t(2 * y) * 64 + size_t(2 * x)])) << x << ", " << y;
                ASSERT_EQ(f0->valueAtPos(&other, x, y, 0, 0, 1), 0);
                ASSERT_EQ(other, 0) << "a channel the F0 image lacks";
            }
    }
}

TEST_F(SeqImageF0Test, ANewF0ImageReplacesTheOldOneAndAFailedOpenKeepsIt)
{
    SeqImageOffline seq(1);
    makeSequence(seq, 2, vec2<int>(1, 1), 64, 64, 1);
    ASSERT_EQ(setF0(seq, f0SamplePath()), 0);
    SeqImage* first = seq.ownedF0Image();
    ASSERT_NE(first, nullptr);
    const std::weak_ptr<const void> firstAlive = first->lifeToken();

    EXPECT_NE(setF0(seq, dir.filePath("missing.tif")), 0);
    EXPECT_EQ(seq.ownedF0Image(), first) << "the old F0 image stays when the new one cannot be opened";
    EXPECT_FALSE(firstAlive.expired());

    ASSERT_EQ(setF0(seq, f0SamplePath()), 0);
    EXPECT_NE(seq.ownedF0Image(), nullptr);
    EXPECT_TRUE(firstAlive.expired()) << "the replaced F0 image is deleted";
    EXPECT_EQ(seq.f0Image, static_cast<BioImage*>(seq.ownedF0Image()));

    // Without an opener nothing can be opened.
    auto opener = std::move(SeqImageOffline::f0PacketOpener());
    SeqImageOffline::f0PacketOpener() = nullptr;
    SeqImage* kept = seq.ownedF0Image();
    EXPECT_EQ(setF0(seq, f0SamplePath()), 256);
    EXPECT_EQ(seq.ownedF0Image(), kept);
    SeqImageOffline::f0PacketOpener() = std::move(opener);
}

TEST_F(SeqImageF0Test, TheF0ImageGoingByItselfIsForgottenWithoutASecondDelete)
{
    SeqImageOffline seq(1);
    makeSequence(seq, 2, vec2<int>(1, 1), 64, 64, 1);
    ASSERT_EQ(seq.openWindow(1, QStringLiteral("SEQ1"), nullptr, 1, -1, 0), 0);
    BioImageWindow* w = BioImageWindow::windowFor(&seq);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(setF0(seq, f0SamplePath()), 0);
    SeqImage* f0 = seq.ownedF0Image();
    ASSERT_NE(f0, nullptr);

    // Another image going changes nothing.
    SeqImageOffline other(1);
    messageT otherGone{31039, f0ImageWord(&other), 0, nullptr};
    w->doCommand(&otherGone);
    EXPECT_EQ(seq.ownedF0Image(), f0);

    // The notice reaches the sequence through its window.
    messageT gone{31039, f0ImageWord(f0), 0, nullptr};
    w->doCommand(&gone);
    EXPECT_EQ(seq.ownedF0Image(), nullptr);
    EXPECT_EQ(seq.f0Image, nullptr);
    EXPECT_EQ(seq.externalF0Notice(), QString()) << "no ratio display: no notice";
    delete f0;   // what the going image does itself; the sequence must not delete it again
    flushImageWindowEvents();
}

TEST_F(SeqImageF0Test, PixelValuesAtImagePositionsFindTheirSubregion)
{
    // Two sub-rectangles of 4 x 4 sensor pixels, 4 apart, binned by 2 (2 x 2 pixels each).
    SeqImageOffline img(1);
    ASSERT_EQ(img.setupNewImage(vec2<int>(2, 2), 2, 6, 2, 1, 1, 1, nullptr, nullptr, 0), 0);
    img.subRects = {rectT<int>(0, 0, 4, 4), rectT<int>(8, 0, 4, 4)};
    ASSERT_EQ(img.clearData(), 0);
    ASSERT_EQ(img.subregionCount(), 2);
    auto* px = static_cast<uint16_t*>(img.rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    for (uint16_t i = 0; i < 8; ++i)
        px[i] = uint16_t(100 + i);   // region 0: 100 .. 103, region 1: 104 .. 107
    struct Case {
        int x, y;
        statusT status;
        double value;
    };
    const Case cases[] = {
        {0, 0, 0, 100},   {3, 3, 0, 103},   {2, 0, 0, 101},    // region 0, binned (1, 0)
        {8, 0, 0, 104},   {11, 2, 0, 107},                     // region 1
        {4, 0, 256, 0},                                        // region 0's far edge: no pixel
        {6, 0, 256, 0},                                        // between the regions
        {-1, 0, 256, 0},  {0, -1, 256, 0},                     // left of and above the image
        {13, 0, 256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        double v = 0;
        EXPECT_EQ(img.pixelValueAtImagePos(vec2<int>(c.x, c.y), &v, 0, 0, 0), c.status);
        if (c.status == 0) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// Regression: a position on the far edge of a sub-region was taken by that region, which holds
// no pixel there, so the first pixel of the region that abuts it (tiles without a gap) read as
// nothing. And an untiled image's frame lies where its origin puts it on the sensor, as listed
// sub-rectangles do.
TEST_F(SeqImageF0Test, RegressionPixelValuesOfAbuttingRegionsAndOfAnOffsetFrame)
{
    // Two sub-rectangles of 4 x 4 sensor pixels side by side, binned by 2 (2 x 2 pixels each).
    SeqImageOffline tiles(1);
    ASSERT_EQ(tiles.setupNewImage(vec2<int>(2, 2), 2, 4, 2, 1, 1, 1, nullptr, nullptr, 0), 0);
    tiles.subRects = {rectT<int>(0, 0, 4, 4), rectT<int>(4, 0, 4, 4)};
    ASSERT_EQ(tiles.clearData(), 0);
    ASSERT_EQ(tiles.subregionCount(), 2);
    auto* px = static_cast<uint16_t*>(tiles.rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    for (uint16_t i = 0; i < 8; ++i)
        px[i] = uint16_t(100 + i);   // region 0: 100 .. 103, region 1: 104 .. 107
    // A frame of 3 x 2 pixels whose origin lies at sensor pixel (5, 3).
    SeqImageOffline offset(1);
    ASSERT_EQ(offset.setupNewImage(vec2<int>(1, 1), 2, 3, 2, 1, 1, 1, nullptr, nullptr, 0), 0);
    offset.resetImageArea(rectT<int>(5, 3, 3, 2), rectT<int>(5, 3, 3, 2), vec2<int>(1, 1));
    ASSERT_EQ(offset.clearData(), 0);
    ASSERT_EQ(offset.subregionCount(), 1);
    auto* op = static_cast<uint16_t*>(offset.rawDataPtr(0, 0, 0));
    ASSERT_NE(op, nullptr);
    for (uint16_t i = 0; i < 6; ++i)
        op[i] = uint16_t(10 + i);
    struct Case {
        SeqImageOffline* image;
        int x, y;
        statusT status;
        double value;
    };
    const Case cases[] = {
        {&tiles, 3, 0, 0, 101},  {&tiles, 4, 0, 0, 104},  {&tiles, 5, 2, 0, 106},   // either side of the seam
        {&tiles, 8, 0, 256, 0},  {&tiles, 0, 4, 256, 0},                          // the far edges of the whole
        {&offset, 5, 3, 0, 10},  {&offset, 7, 4, 0, 15},                          // the frame's own corners
        {&offset, 0, 0, 256, 0}, {&offset, 4, 3, 256, 0}, {&offset, 8, 3, 256, 0}, // beside it on the sensor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.image == &tiles ? "tiles " : "offset ") << c.x << ", " << c.y);
        double v = -1;
        EXPECT_EQ(c.image->pixelValueAtImagePos(vec2<int>(c.x, c.y), &v, 0, 0, 0), c.status);
        if (c.status == 0) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// Regression: a sequence recorded from part of the sensor took its conformed F0 image from the
// sensor's corner. Its pixels are the F0 image's at the sequence's own place, as tifffile reads
// them; and an F0 image of two abutting sub-regions leaves no empty column at their seam.
TEST_F(SeqImageF0Test, RegressionAConformedF0ImageTakesThePixelsWhereTheSequenceLies)
{
    QV_REQUIRE_PYTHON_MODULES("tifffile");
    const std::vector<double> sample = f0SampleByTifffile();
    ASSERT_EQ(sample.size(), 64u * 64u);
    // 24 x 16 pixels from sensor pixel (16, 8) on.
    SeqImageOffline seq(1);
    makeSequence(seq, 2, vec2<int>(1, 1), 24, 16, 1);
    seq.resetImageArea(rectT<int>(16, 8, 24, 16), rectT<int>(16, 8, 24, 16), vec2<int>(1, 1));
    ASSERT_EQ(seq.clearData(), 0);
    ASSERT_EQ(setF0(seq, f0SamplePath()), 0);
    auto* f0 = dynamic_cast<SeqImageOnDisk*>(seq.ownedF0Image());
    ASSERT_NE(f0, nullptr);
    EXPECT_TRUE(seq.isSameFormat(f0));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            double v = -1;
            ASSERT_EQ(f0->valueAtPos(&v, x, y, 0, 0, 0), 0);
            ASSERT_EQ(v, sample[size_t(y + 8) * 64 + size_t(x + 16)]) << x << ", " << y;
        }

    // An F0 image of two 4 x 2 halves side by side, each pixel holding 10 x its sensor row + its
    // sensor column + 1, conformed to an 8 x 2 sequence.
    SeqImageOffline whole(1);
    makeSequence(whole, 2, vec2<int>(1, 1), 8, 2, 1);
    auto halves = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(halves->setupNewImage(vec2<int>(1, 1), 2, 8, 2, 1, 1, 1, nullptr, nullptr, 0), 0);
    halves->subRects = {rectT<int>(0, 0, 4, 2), rectT<int>(4, 0, 4, 2)};
    ASSERT_EQ(halves->clearData(), 0);
    auto* hp = static_cast<uint16_t*>(halves->rawDataPtr(0, 0, 0));
    ASSERT_NE(hp, nullptr);
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                hp[k * 8 + y * 4 + x] = uint16_t(10 * y + 4 * k + x + 1);
    halves->setDataLoaded(true);
    ASSERT_FALSE(whole.isSameFormat(halves.get()));
    std::unique_ptr<SeqImage> place = std::move(halves);
    ASSERT_EQ(whole.conformF0Image(&place), 0);
    flushImageWindowEvents();
    auto* conformed = dynamic_cast<SeqImageOnDisk*>(place.get());
    ASSERT_NE(conformed, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            double v = -1;
            ASSERT_EQ(conformed->valueAtPos(&v, x, y, 0, 0, 0), 0);
            EXPECT_EQ(v, 10 * y + x + 1) << x << ", " << y;
        }
}

TEST_F(SeqImageF0Test, PlotWindowsAreTiledInTheOrderOfThePlotListAndNoOthers)
{
    SeqImageOffline written(1);
    makeThreeFrameImage(written);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("tiling.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    // A plot window of the image made before its plot list (as a child plot would be).
    SeqPlot early(img, 1);
    early.kind = 1002;
    SeqPlotWindowT earlyWindow(&early, img);
    const auto& list = img->plotList();
    ASSERT_FALSE(list.empty());
    const std::vector<SeqPlotWindowT*> order = seqTilingOrder(*img);
    // Every plot of the list has a window (the sparse-pixel plot's too), then the file plot's; a
    // plot window outside the list is not the image's to tile.
    ASSERT_EQ(order.size(), size_t(SeqImage::kSeriesCount) + 2);
    for (SeqPlotWindowT* p : order)
        ASSERT_NE(p, &earlyWindow);
    // The list's windows in the list's order: raw1 first.
    ASSERT_NE(order.front()->plot(), nullptr);
    EXPECT_EQ(order.front()->plot()->kind, 1001);

    // Tiled: raw1 of the list stands at the image's top; the early window stays where it was.
    SeqPlotWindowT* raw1 = order.front();
    ASSERT_EQ(raw1->openWindow(true), 0);
    ASSERT_EQ(earlyWindow.openWindow(true), 0);
    WindowNS* iw = w->window();
    for (WindowNS* win : {iw, raw1->window(), earlyWindow.window()})
        win->setShowsMenuBar(false);
    iw->setFrame(QRectF(50, 300, 200, 200));
    earlyWindow.window()->setFrame(QRectF(700, 100, 180, 60));
    raw1->window()->setFrame(QRectF(900, 100, 160, 70));
    const QRectF earlyBefore = earlyWindow.window()->frame();
    img->tiledPlots = true;
    seqArrangeChildWindows(*img, nullptr);
    const QRectF fi = iw->frame(), f1 = raw1->window()->frame(), f2 = earlyWindow.window()->frame();
    EXPECT_DOUBLE_EQ(f1.y() + f1.height(), fi.y() + fi.height()) << "raw1 first, at the image's top";
    EXPECT_EQ(raw1->window()->parentWindowNS(), iw);
    EXPECT_EQ(f2, earlyBefore) << "the early window is not moved";
    EXPECT_NE(earlyWindow.window()->parentWindowNS(), iw);
    img->tiledPlots = false;
    seqArrangeChildWindows(*img, nullptr);
    earlyWindow.close();
    img->releasePlots();
}
