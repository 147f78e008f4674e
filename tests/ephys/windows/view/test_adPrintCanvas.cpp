#include <gtest/gtest.h>

#include "ephys/data/AdConv.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdPrintCanvas.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/windows/FrameInSheet.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// One shown channel of 100 samples at a level, displayed from -1000 to 1000 over the whole sweep.
struct LevelRecord {
    AdConv rec;
    explicit LevelRecord(short level)
    {
        rec.setChannelNum(1);
        rec.setSampleCount(100);
        rec.samples.setShape(100, 1);
        for (int i = 0; i < 100; ++i)
            *rec.samples.at(i, 0) = level;
        rec.databuf_valid = true;
        rec.setDataID("pc0001", false);
        rec.setDisplayRange(0, rec.duration);
        rec.channels[0].scaleMode = 0;
        rec.channels[0].dispmin = -1000;
        rec.channels[0].dispmax = 1000;
    }
};

// A white image of the size with what `draw` makes the print object draw on its canvas.
template <class Draw>
QImage canvasImage(int width, int height, MacAdPrintDialog& d, Draw draw)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    AdPainterPrintCanvas canvas(p, 1.0);
    d.canvas = &canvas;
    draw();
    d.canvas = nullptr;
    p.end();
    return img;
}

QImage drawPanelImage(AdConv& rec, bool grid, const rectT<double>& plot)
{
    MacAdPrintDialog d;
    d.record = &rec;
    d.plotRect = plot;
    d.gridInPanels = grid;
    return canvasImage(300, 300, d, [&] { d.drawPanel(); });
}

int rowsInColour(const QImage& img, int x, QRgb colour, int* row)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixel(x, y) == colour) {
            ++n;
            *row = y;
        }
    return n;
}

} // namespace

// The trace lies at the row its level gives in the plot rectangle (500 of -1000..1000 is a
// quarter down from the top), in the channel's colour; the grid lines lie every tenth of the
// rectangle only when the panels have a grid.
TEST(AdPrintCanvas, aPanelDrawsItsTraceAtItsLevelAndItsGridOverThePlot)
{
    LevelRecord r(500);
    const QRgb colour = adChannelColor(0).rgb();
    struct Case {
        const char* what;
        rectT<double> plot;
    };
    const Case cases[] = {
        {"plot given top-down", rectT<double>(20, 40, 200, 200)},
        {"plot given with negative height", rectT<double>(20, 240, 200, -200)},
    };
    for (const Case& c : cases) {
        for (bool grid : {false, true}) {
            const QImage img = drawPanelImage(r.rec, grid, c.plot);
            int row = -1;
            for (int x : {70, 150}) {
                EXPECT_GE(rowsInColour(img, x, colour, &row), 1) << c.what << " x " << x;
                EXPECT_LE(std::abs(row - 90), 1) << c.what << " row " << row;
            }
            // Nothing of the trace outside the plot.
            EXPECT_EQ(0, rowsInColour(img, 10, colour, &row)) << c.what;
            EXPECT_EQ(0, rowsInColour(img, 260, colour, &row)) << c.what;
            // A vertical grid line (x = 20 + 2 x 20) below the trace, and a cell's middle.
            const QRgb onLine = img.pixel(60, 200), inCell = img.pixel(70, 210);
            EXPECT_EQ(QColor(Qt::white).rgb(), inCell) << c.what;
            if (grid) {
                EXPECT_NE(QColor(Qt::white).rgb(), onLine) << c.what;
                EXPECT_EQ(qRed(onLine), qBlue(onLine)) << c.what << ": the grid is grey";
            } else {
                EXPECT_EQ(QColor(Qt::white).rgb(), onLine) << c.what;
            }
        }
    }
}

TEST(AdPrintCanvas, thePageLabelEndsFiveMillimetresInsideTheSheetsRightEdge)
{
    MacAdPrintDialog d;
    d.pageLabel = true;
    d.title = "WWWWWW";
    d.sheet = rectT<double>(0, 0, 1152, 200);   // a sheet as high as the picture: its foot in view
    const QImage img = canvasImage(1152, 200, d, [&] { d.drawPageLabel(); });
    EXPECT_EQ(1, d.pageNumber);
    const double right = 1152 - d.mm(5), baseline = 200 - d.mm(d.labelSize);
    int inked = 0, leftmost = img.width(), rightmost = -1, lowest = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                ++inked;
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
                lowest = std::max(lowest, y);
            }
    ASSERT_GT(inked, 50);
    EXPECT_LE(rightmost, right + 1);
    EXPECT_GE(rightmost, right - 8);
    EXPECT_LE(lowest, baseline + 2);
    EXPECT_GE(lowest, baseline - 4) << "the letters stand on the baseline";
    EXPECT_LT(leftmost, right - 40) << "six wide letters reach well left of the edge";
}

// Regression: the page label was measured with the screen's font metrics; on a printer of
// another resolution (print sheets are drawn at 72 units an inch) its right end stood a third of
// its width short of the place it is aligned to.
TEST(AdPrintCanvas, thePageLabelKeepsItsRightEndAtAPrintersResolution)
{
    MacAdPrintDialog d;
    d.pageLabel = true;
    d.title = "WWWWWW";
    d.sheet = rectT<double>(0, 0, 1152, 200);
    QImage img(1152, 200, QImage::Format_RGB32);
    const int dotsPerMetre = int(std::lround(72 / 0.0254));
    img.setDotsPerMeterX(dotsPerMetre);
    img.setDotsPerMeterY(dotsPerMetre);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        AdPainterPrintCanvas canvas(p, 1.0);
        d.canvas = &canvas;
        d.drawPageLabel();
        d.canvas = nullptr;
    }
    const double right = 1152 - d.mm(5);
    int rightmost = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                rightmost = std::max(rightmost, x);
    ASSERT_GE(rightmost, 0);
    EXPECT_LE(rightmost, right + 1);
    EXPECT_GE(rightmost, right - 8);
}
