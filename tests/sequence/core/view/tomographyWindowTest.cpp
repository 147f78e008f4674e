// The tomography window offscreen: the section drawn with each binned row repeated, the band of
// the source's current plane, the knob's drags, the pitch field in z and time mode, the edge
// lines on the source view, record 31040 and closing.
#include "sequence/core/view/BioImageView.h"
#include "image/core/ColorLut.h"
#include "image/core/displayModes.h"
#include "image/core/DispLutRecord.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/view/TomographyWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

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
    int greyAt(const QImage& pic, int x, int y) { return qGray(pic.pixel(x, y)); }
};

TEST(TomographyWindowOpen, NothingOpensWithOnePlaneAndOneFrame)
{
    auto img = tomoWinStack(1, 1);
    BioImageView view(img.get());
    EXPECT_EQ(TomographyWindow::open(img.get(), &view), nullptr);
    EXPECT_EQ(TomographyWindow::open(nullptr, &view), nullptr);
}

TEST_F(TomoWinFixture, ZStackDrawsEachPlaneFourRowsTallWithTheCurrentPlaneBanded)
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
    // Shown at a quarter of the source's magnification: as wide as the 20-pixel line.
    img->magnification = 200;
    ASSERT_EQ(win->resample(), 0);
    EXPECT_EQ(win->sectionView()->minimumWidth(), 40);

    const QImage pic = win->sectionPicture();
    ASSERT_EQ(pic.width(), 80);
    ASSERT_EQ(pic.height(), 20);
    for (int p = 0; p < 5; ++p) {
        const int grey = 1000 * (p + 1) / 40;   // the display range's mapping
        for (int y = 4 * p; y < 4 * p + 4; ++y)
            for (int x : {0, 40, 79}) {
                if (p == 2)   // half grey over the plane's own value
                    EXPECT_NEAR(greyAt(pic, x, y), (grey + 128) / 2, 2) << x << "," << y;
                else
                    EXPECT_EQ(greyAt(pic, x, y), grey) << x << "," << y;
            }
    }
    // The band follows the plane at the next record.
    img->currentZ = 4;
    ASSERT_TRUE(win->message(TomographyWindow::kSourceRenderedMessage, img.get()));
    const QRectF band = win->planeBand(QRectF(0, 0, 80, 40));
    EXPECT_DOUBLE_EQ(band.top(), 32);
    EXPECT_DOUBLE_EQ(band.bottom(), 40);
    EXPECT_DOUBLE_EQ(band.width(), 80);
    EXPECT_EQ(greyAt(win->sectionPicture(), 10, 9), 3000 / 40);   // plane 2 no longer banded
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
    EXPECT_EQ(win->sectionPicture().width(), 120);

    // Shorter than a quarter pixel: 256, the picture stays.
    k->setBinnedPos(vec2<vec2<double>>(vec2<double>(5, 10), vec2<double>(5.1, 10.1)));
    EXPECT_EQ(win->resample(), 256);
    EXPECT_EQ(win->section().width, 120);
}

TEST_F(TomoWinFixture, PitchTiltsAZStackAndDrawsItsEdgesOnTheSource)
{
    make(1, 5);
    img->currentZ = 1;
    QLineEdit* f = win->pitchField();
    EXPECT_EQ(f->text(), QString("0.0") + QChar(0x00B0));
    EXPECT_EQ(f->toolTip(), "pitch");
    EXPECT_EQ(f->palette().color(QPalette::Text), QColor(Qt::red));

    f->setText("10");
    win->pitchEdited();
    EXPECT_EQ(f->text(), QString("10.0") + QChar(0x00B0));
    const TomographySection& s = win->section();
    ASSERT_TRUE(s.tilted);
    EXPECT_EQ(s.rows, 20);
    EXPECT_EQ(s.binning.y, 1);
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

    // Without tilt nothing but the knob line is drawn.
    f->setText("0");
    win->pitchEdited();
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

TEST_F(TomoWinFixture, TimeSeriesRowsAreFramesAndThePitchIsHiddenAndIgnored)
{
    make(10, 1);
    const TomographySection& s = win->section();
    EXPECT_FALSE(s.zMode);
    EXPECT_EQ(s.rows, 10);
    const QImage pic = win->sectionPicture();
    ASSERT_EQ(pic.height(), 40);
    for (int f = 0; f < 10; ++f)
        EXPECT_EQ(greyAt(pic, 3, 4 * f + 1), (1000 + 100 * f) / 40) << f;
    QLineEdit* field = win->pitchField();
    EXPECT_EQ(field->palette().color(QPalette::Text), field->palette().color(QPalette::Base));
    field->setText("10");
    win->pitchEdited();
    EXPECT_FALSE(win->section().tilted);
    EXPECT_EQ(win->section().rows, 10);
    EXPECT_TRUE(win->planeBand(QRectF(0, 0, 80, 40)).isEmpty());
}

TEST_F(TomoWinFixture, ClosingTellsTheOwnerAndTheKnobStopsReacting)
{
    make(1, 3);
    win->show();
    int told = 0;
    win->closed = [&] { ++told; };
    BioImageMouseHandlingLineKnob* k = win->knob();
    EXPECT_EQ(k->testMouse(vec2<double>(5, 10)), 1);
    win->close();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(k->testMouse(vec2<double>(5, 10)), 0);
}


// The window opens sized to the section as it shows (a quarter of the source's magnification),
// brings the source's window to the front for the knob, and its help button opens its page.
TEST(TomographyWindowLook, OpensSizedToTheSectionWithTheSourceInFrontAndItsHelpPage)
{
    auto img = tomoWinStack(1, 5);
    img->magnification = 400;
    BioImageView view(img.get());
    view.resize(200, 150);
    view.show();
    auto win = TomographyWindow::open(img.get(), &view);
    ASSERT_NE(win, nullptr);
    QApplication::processEvents();
    // The knob's first line sets the width; at 400 % a section sample is one point.
    const TomographySection& s = win->section();
    EXPECT_EQ(win->displaySize(), QSize(s.width, s.rows * s.binning.y));
    EXPECT_EQ(win->sectionView()->size(), win->displaySize());
    EXPECT_TRUE(view.window()->isActiveWindow());

    QString opened;
    setManualPageHandler([&](const QString& path) { opened = path; });
    ASSERT_NE(win->helpButton(), nullptr);
    win->helpButton()->click();
    setManualPageHandler({});
    EXPECT_TRUE(opened.endsWith(QStringLiteral("imaging.html#tomography"))) << opened.toStdString();
}

// The section takes the source's colour table and display mode: the RGB mode draws channels
// 0–2 as red, green and blue; another mode draws its channel through the table in force, in grey
// when the record names no table there is.
TEST(TomographyWindowLook, SectionDrawsInTheSourcesColourTableAndDisplayMode)
{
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
    // A table of its own: index i gives (i, 0, 255 − i).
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
                r->dispMin = 0;
                r->dispMax = 255;
                r->inverted = c.inverted;
                r->lutID = c.lutID;
            }
        BioImageView view(img.get());
        auto win = TomographyWindow::open(img.get(), &view);
        ASSERT_NE(win, nullptr);
        win->knob()->setBinnedPos(vec2<vec2<double>>(vec2<double>(2, 5), vec2<double>(12, 5)));
        ASSERT_EQ(win->resample(), 0);
        const QImage pic = win->sectionPicture();
        ASSERT_FALSE(pic.isNull());
        // Plane 1 (rows 4 … 7 without tilt; the current plane 0 is banded).
        const QRgb px = pic.pixel(5, 5);
        const int v[3] = {50, 90, 130};
        if (c.mode == dispModes::kRGB) {
            auto k = [&](int i) { return c.inverted ? 255 - v[i] : v[i]; };
            EXPECT_EQ(qRed(px), k(0)) << c.inverted;
            EXPECT_EQ(qGreen(px), k(1)) << c.inverted;
            EXPECT_EQ(qBlue(px), k(2)) << c.inverted;
        } else if (c.mode == dispModes::kF2) {
            // The second channel, grey.
            EXPECT_EQ(qRed(px), v[1]);
            EXPECT_EQ(qGreen(px), v[1]);
            EXPECT_EQ(qBlue(px), v[1]);
        } else {
            EXPECT_EQ(qRed(px), 50);
            EXPECT_EQ(qGreen(px), 0);
            EXPECT_EQ(qBlue(px), 205);
        }
    }
}

} // namespace
