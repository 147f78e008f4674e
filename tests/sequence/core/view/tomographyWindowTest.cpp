// The tomography offscreen: the section document (each plane a binned row four pixels tall),
// the band of the source's current plane, the knob's drags, the pitch in z and time mode, the
// edge lines on the source view, record 31040, the section's window opened and closed, and the
// source's display taken over.
#include "sequence/core/view/BioImageView.h"
#include "image/core/ColorLut.h"
#include "image/core/displayModes.h"
#include "image/core/DispLutRecord.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/pixelValue.h"
#include "sequence/core/view/TomographyWindow.h"
#include "tests/sequence/core/imageWindowSpy.h"

#include <QApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// 40 x 30 pixels of 16 bits; frame f, plane p holds 1000 × (p + 1) + 100 × f everywhere.
std::unique_ptr<SeqImageOffline> tomoWinStack(int64_t frames, int64_t planes)
{
    auto img = std::make_unique<SeqImageOffline>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 40, 30, 1, frames, planes,
                                 [=](SeqImageOnDisk* im) {
                                     for (int64_t f = 0; f < frames; ++f)
                                         for (int64_t p = 0; p < planes; ++p) {
                                             auto* d = static_cast<uint16_t*>(im->rawDataPtr(f, 0, p));
                                             for (int i = 0; i < 40 * 30; ++i)
                                                 d[i] = uint16_t(1000 * (p + 1) + 100 * f);
                                         }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    // A display range that maps 0 … 10200 to 0 … 255 (40 values per step).
    DispLutRecord* r = img->dispModeLutRecord(0, img->getDispMode());
    EXPECT_NE(r, nullptr);
    if (r) {
        r->dispMin = 0;
        r->dispMax = 10200;
    }
    return img;
}

struct TomoWinFixture : ::testing::Test {
    ImageWindowSpy spy;
    std::unique_ptr<SeqImageOffline> img;
    std::unique_ptr<BioImageView> view;
    std::unique_ptr<TomographyWindow> win;
    void make(int64_t frames, int64_t planes)
    {
        img = tomoWinStack(frames, planes);
        view = std::make_unique<BioImageView>(img.get());
        view->resize(200, 150);
        win = TomographyWindow::open(img.get(), view.get());
        ASSERT_NE(win, nullptr);
        win->knob()->setBinnedPos(vec2<vec2<double>>(vec2<double>(5, 10), vec2<double>(25, 10)));
        ASSERT_EQ(win->resample(), 0);
    }
    // The section document's value at binned (x, row) of channel c.
    double at(int x, int row, int c = 0)
    {
        SeqImageOffline* d = win->image();
        const int w = std::abs(d->fullRect.s.x) / std::max(1, d->binning.x);
        return storedPixelValue(static_cast<const uint8_t*>(d->rawDataPtr(0, c, 0)), d->pixelType, size_t(row) * w + x);
    }
};

TEST(TomographyWindowOpen, NothingOpensWithOnePlaneAndOneFrame)
{
    auto img = tomoWinStack(1, 1);
    BioImageView view(img.get());
    EXPECT_EQ(TomographyWindow::open(img.get(), &view), nullptr);
    EXPECT_EQ(TomographyWindow::open(nullptr, &view), nullptr);
}

TEST_F(TomoWinFixture, ZStackSectionIsADocumentOfEachPlaneFourRowsTallWithTheCurrentPlaneBanded)
{
    make(1, 5);
    img->currentZ = 2;
    ASSERT_TRUE(win->message(TomographyWindow::kSourceRenderedMessage, img.get()));
    const TomographySection& s = win->section();
    EXPECT_TRUE(s.zMode);
    EXPECT_EQ(s.width, 80);   // 20 pixels at four samples each
    EXPECT_EQ(s.rows, 5);
    EXPECT_EQ(s.binning.y, 4);
    EXPECT_EQ(win->windowTitle(), img->windowTitle + " (5 10)-(25 10)");
    // The section's document: one frame, one z slice, each plane one binned row 4 pixels tall,
    // opened in a window of its own under the section's title.
    SeqImageOffline* d = win->image();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::count(spy.opened.begin(), spy.opened.end(), static_cast<ImageBase*>(d)), 1);
    EXPECT_EQ(d->windowTitle, win->windowTitle());
    EXPECT_EQ(d->frameCount, 1);
    EXPECT_EQ(std::max<int64_t>(1, d->zCount), 1);
    EXPECT_EQ(d->pixelType, 2);
    EXPECT_EQ(d->binning.y, 4);
    EXPECT_EQ(d->fullRect.s.x, 80);
    EXPECT_EQ(d->fullRect.s.y, 20);
    EXPECT_TRUE(d->dataLoaded);
    for (int p = 0; p < 5; ++p)
        for (int x : {0, 40, 79})
            EXPECT_EQ(at(x, p), 1000 * (p + 1)) << x << "," << p;
    // The band of the current plane, in the section's unbinned pixels.
    QRectF band = win->planeBand(QRectF(0, 0, 80, 20));
    EXPECT_DOUBLE_EQ(band.top(), 8);
    EXPECT_DOUBLE_EQ(band.bottom(), 12);
    // The band follows the plane at the next record; drawn over a panel that shows the lower
    // half of the section at twice its size.
    img->currentZ = 4;
    ASSERT_TRUE(win->message(TomographyWindow::kSourceRenderedMessage, img.get()));
    band = win->planeBandIn(rectT<int>(0, 10, 80, 10), rectT<double>(0, 0, 160, 20));
    EXPECT_DOUBLE_EQ(band.top(), 12);
    EXPECT_DOUBLE_EQ(band.bottom(), 20);
    EXPECT_DOUBLE_EQ(band.width(), 160);
    // Shown at a quarter of the source's magnification (taken when it first opened: 100 %).
    EXPECT_EQ(d->magnification, 25);
}

TEST_F(TomoWinFixture, RecordsForOtherImagesOrOtherCodesAreLeft)
{
    make(1, 3);
    auto other = tomoWinStack(1, 3);
    EXPECT_FALSE(win->message(TomographyWindow::kSourceRenderedMessage, other.get()));
    EXPECT_FALSE(win->message(31041, img.get()));
}

TEST_F(TomoWinFixture, KnobDragSamplesAgainAndAShortLineLeavesTheSection)
{
    make(1, 3);
    BioImageMouseHandlingLineKnob* k = win->knob();
    ASSERT_TRUE(k->mouseDownInImage(vec2<double>(25, 10)));   // the second end
    ASSERT_TRUE(k->mouseDraggedInImage(vec2<double>(10, 0)));
    EXPECT_EQ(win->section().width, 120);
    EXPECT_TRUE(win->windowTitle().endsWith("(5 10)-(35 10)"));
    EXPECT_EQ(win->image()->windowTitle, win->windowTitle());
    // The document takes the new width (one window still).
    EXPECT_EQ(win->image()->fullRect.s.x, 120);
    EXPECT_EQ(at(119, 2), 3000);
    EXPECT_EQ(spy.opened.size(), 1u);

    // Shorter than a quarter pixel: 256, the document stays.
    k->setBinnedPos(vec2<vec2<double>>(vec2<double>(5, 10), vec2<double>(5.1, 10.1)));
    EXPECT_EQ(win->resample(), 256);
    EXPECT_EQ(win->section().width, 120);
    EXPECT_EQ(win->image()->fullRect.s.x, 120);
}

TEST_F(TomoWinFixture, PitchTiltsAZStackAndDrawsItsEdgesOnTheSource)
{
    make(1, 5);
    img->currentZ = 1;
    EXPECT_EQ(win->pitchText(), QString("0.0") + QChar(0x00B0));

    win->setPitch(10);
    EXPECT_EQ(win->pitchText(), QString("10.0") + QChar(0x00B0));
    const TomographySection& s = win->section();
    ASSERT_TRUE(s.tilted);
    EXPECT_EQ(s.rows, 20);
    EXPECT_EQ(s.binning.y, 1);
    // The document is laid out anew: 20 rows of one pixel, the source's display range kept.
    EXPECT_EQ(win->image()->binning.y, 1);
    EXPECT_EQ(win->image()->fullRect.s.y, 20);
    ASSERT_NE(win->image()->dispModeLutRecord(0, win->image()->getDispMode()), nullptr);
    EXPECT_EQ(win->image()->dispModeLutRecord(0, win->image()->getDispMode())->dispMax, 10200);
    // Horizontal line: the shift is along y only, from the top edge's at row 0.
    EXPECT_NEAR(s.shiftX.at(7), 0.0, 1e-12);
    EXPECT_NEAR(s.shiftY.at(0), 4 * std::tan(10 * M_PI / 180), 1e-12);
    EXPECT_NEAR(s.edgeTop[0].y, 10 + 4 * std::tan(10 * M_PI / 180), 1e-9);
    EXPECT_NEAR(s.edgeBottom[0].y, 10 - 15 * std::tan(10 * M_PI / 180), 1e-9);

    // The edges as the source view draws them, through its zoom.
    QImage canvas(300, 300, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        win->knob()->drawInImage(p, vec2<double>(0, 0));
    }
    const bioImageDrawing::PanelGeometry g = view->geometry();
    const int xm = int(15 * g.zoomX);
    auto rowOf = [&](double y) { return int(std::lround(y * g.zoomY - 0.5)); };
    bool top = false, bottom = false;
    for (int dy = -1; dy <= 1; ++dy) {
        top |= canvas.pixel(xm, rowOf(s.edgeTop[0].y) + dy) != qRgb(0, 0, 0);
        bottom |= canvas.pixel(xm, rowOf(s.edgeBottom[0].y) + dy) != qRgb(0, 0, 0);
    }
    EXPECT_TRUE(top);
    EXPECT_TRUE(bottom);

    // Without tilt nothing but the knob line is drawn, and the planes are binned rows again.
    win->setPitch(0);
    EXPECT_EQ(win->image()->binning.y, 4);
    EXPECT_EQ(at(3, 4), 5000);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        win->knob()->drawInImage(p, vec2<double>(0, 0));
    }
    bool edge = false;
    for (int dy = -1; dy <= 1; ++dy)
        edge |= canvas.pixel(xm, rowOf(10 + 4 * std::tan(10 * M_PI / 180)) + dy) != qRgb(0, 0, 0) &&
                std::abs(rowOf(10 + 4 * std::tan(10 * M_PI / 180)) + dy - rowOf(10)) > 1;
    EXPECT_FALSE(edge);
}

TEST_F(TomoWinFixture, TimeSeriesRowsAreFramesAndThePitchIsIgnored)
{
    make(10, 1);
    const TomographySection& s = win->section();
    EXPECT_FALSE(s.zMode);
    EXPECT_EQ(s.rows, 10);
    EXPECT_EQ(win->image()->fullRect.s.y, 40);
    for (int f = 0; f < 10; ++f)
        EXPECT_EQ(at(3, f), 1000 + 100 * f) << f;
    win->setPitch(10);
    EXPECT_FALSE(win->section().tilted);
    EXPECT_EQ(win->section().rows, 10);
    EXPECT_TRUE(win->planeBand(QRectF(0, 0, 80, 40)).isEmpty());
}

TEST_F(TomoWinFixture, ClosingItsWindowTellsTheOwnerAndTheKnobStopsReacting)
{
    make(1, 3);
    int told = 0;
    win->closed = [&] { ++told; };
    BioImageMouseHandlingLineKnob* k = win->knob();
    EXPECT_TRUE(win->showsSection());
    EXPECT_EQ(k->testMouse(vec2<double>(5, 10)), 1);
    win->windowClosed();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(win->showsSection());
    EXPECT_EQ(k->testMouse(vec2<double>(5, 10)), 0);
    // The document goes with the tomography, its window told.
    const int deleted = spy.deleted;
    win.reset();
    EXPECT_EQ(spy.deleted, deleted + 1);
}

// The section opens at once with the knob's first line across the visible source, the source's
// window brought to the front for the knob.
TEST(TomographyWindowLook, OpensAtAQuarterOfTheSourcesMagnificationWithTheSourceInFront)
{
    ImageWindowSpy spy;
    auto img = tomoWinStack(1, 5);
    img->magnification = 400;
    BioImageView view(img.get());
    view.resize(200, 150);
    view.show();
    auto win = TomographyWindow::open(img.get(), &view);
    ASSERT_NE(win, nullptr);
    QApplication::processEvents();
    ASSERT_NE(win->image(), nullptr);
    EXPECT_EQ(spy.opened.size(), 1u);
    EXPECT_TRUE(win->image()->dataLoaded);
    EXPECT_GT(win->section().width, 0);
    EXPECT_EQ(win->image()->magnification, 100);
    EXPECT_TRUE(view.window()->isActiveWindow());
}

// The section takes the source's display: its mode, each channel's range, inversion and colour
// table (the source's own tables with it), so that its window draws it as the source is drawn.
TEST(TomographyWindowLook, SectionTakesTheSourcesColourTableAndDisplayMode)
{
    ImageWindowSpy spy;
    auto img = std::make_unique<SeqImageOffline>();
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 20, 10, 3, 1, 3,
                                 [](SeqImageOnDisk* im) {
                                     for (int64_t p = 0; p < 3; ++p)
                                         for (int64_t c = 0; c < 3; ++c) {
                                             auto* d = static_cast<uint8_t*>(im->rawDataPtr(0, c, p));
                                             std::memset(d, int(40 * (c + 1) + 10 * p), 200);
                                         }
                                     return statusT(0);
                                 },
                                 nullptr, 0),
              0);
    auto table = std::make_shared<ColorLut>(QStringLiteral("ramp"), int16_t(9101));
    std::vector<ColorLut::Entry> ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[size_t(i)] = ColorLut::Entry(uint16_t(i * 257), 0, uint16_t((255 - i) * 257));
    table->setRgbs(ramp.data(), 256);
    img->ownLuts.push_back(table);

    struct Case {
        int mode;
        bool inverted;
        int16_t lutID;
    };
    for (const Case& c : {Case{0, false, 9101}, Case{dispModes::kRGB, false, 9101}, Case{dispModes::kRGB, true, 9101},
                          Case{dispModes::kF2, false, 31999}}) {
        ASSERT_EQ(img->setDispMode(c.mode), 0) << c.mode;
        for (int ch = 0; ch < 3; ++ch)
            if (DispLutRecord* r = img->dispModeLutRecord(ch, c.mode)) {
                r->dispMin = 10;
                r->dispMax = 200 + ch;
                r->inverted = c.inverted;
                r->lutID = c.lutID;
            }
        BioImageView view(img.get());
        auto win = TomographyWindow::open(img.get(), &view);
        ASSERT_NE(win, nullptr);
        win->knob()->setBinnedPos(vec2<vec2<double>>(vec2<double>(2, 5), vec2<double>(12, 5)));
        ASSERT_EQ(win->resample(), 0);
        SeqImageOffline* d = win->image();
        EXPECT_EQ(d->getDispMode(), c.mode);
        EXPECT_EQ(d->chanN, 3);
        ASSERT_EQ(d->ownLuts.size(), 1);
        EXPECT_EQ(d->ownLuts.front(), table);
        for (int ch = 0; ch < 3; ++ch) {
            const DispLutRecord* mine = d->dispModeLutRecord(ch, c.mode);
            const DispLutRecord* theirs = img->dispModeLutRecord(ch, c.mode);
            ASSERT_EQ(mine == nullptr, theirs == nullptr) << c.mode << " " << ch;
            if (!mine)
                continue;
            EXPECT_EQ(mine->dispMin, theirs->dispMin) << c.mode << " " << ch;
            EXPECT_EQ(mine->dispMax, theirs->dispMax) << c.mode << " " << ch;
            EXPECT_EQ(mine->inverted, theirs->inverted) << c.mode << " " << ch;
            // A record naming no table there is draws in grey (table 8000), as the source does.
            EXPECT_EQ(mine->lutID, c.lutID == 31999 ? 8000 : theirs->lutID) << c.mode << " " << ch;
        }
        // Plane 1, channel c: its value along the line.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(storedPixelValue(static_cast<const uint8_t*>(d->rawDataPtr(0, ch, 0)), 1, size_t(d->fullRect.s.x) + 5),
                      40 * (ch + 1) + 10)
                << ch;
    }
}

} // namespace
