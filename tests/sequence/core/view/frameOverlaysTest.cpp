// What the option items lay over the drawn frame: the detected line segments in red and the
// previous frame added in red; the image is left as it was found.

#include "sequence/core/view/BioImageFrameDrawing.h"
#include "sequence/core/OverlayLink.h"
#include "sequence/core/ScanningFCSimage.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/BioImageMask.h"
#include "image/core/displayModes.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// A w x h unsigned 8-bit image of `frames` frames, frame f filled with values[f]; display range
// 0..255.
std::unique_ptr<SeqImageOnDisk> overlayImage(int w, int h, std::vector<uint8_t> values)
{
    auto img = std::make_unique<SeqImageOnDisk>();
    const int frames = int(values.size());
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, w, h, 1, frames, 1,
                                 [&](SeqImageOnDisk* s) -> statusT {
                                     for (int f = 0; f < frames; ++f)
                                         std::memset(s->rawDataPtr(f, 0, 0), values[size_t(f)], size_t(w * h));
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    for (int c = 0; c < 5; ++c)
        ImageBase::resetRecordToType(img->dispLut[c], 1);
    img->applyDispModeLut();
    return img;
}

QImage overlayPaint(SeqImageOnDisk& img, int w, int h)
{
    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(qRgb(1, 2, 3));
    QPainter p(&canvas);
    bioImageDrawing::PanelGeometry g = bioImageDrawing::panelGeometry(&img, h, 0, 0);
    g.viewportWidth = w;
    EXPECT_EQ(bioImageDrawing::drawPanels(&img, p, &canvas, rectT<double>(0, 0, w, h), g), 0);
    p.end();
    return canvas;
}

} // namespace

TEST(FrameOverlays, PreviousFrameAddsInRedAndTheImageIsLeftAsFound)
{
    auto img = overlayImage(4, 4, {200, 0, 60});
    img->setFrame(1, false);
    EXPECT_EQ(overlayPaint(*img, 4, 4).pixel(1, 1), qRgb(0, 0, 0)) << "without the switch: the frame alone";
    img->overlayPreviousFrameRed = true;
    const int luts[2] = {img->dispLut[0].lutID, img->dispLut[5].lutID};
    const QRgb over = overlayPaint(*img, 4, 4).pixel(2, 2);
    EXPECT_EQ(qRed(over), 200) << "frame 0 through the red table over black";
    EXPECT_EQ(qGreen(over), 0);
    EXPECT_EQ(qBlue(over), 0);
    EXPECT_EQ(img->currentFrame, 1);
    EXPECT_EQ(img->dispLut[0].lutID, luts[0]);
    EXPECT_EQ(img->dispLut[5].lutID, luts[1]);
    // The display bitmap is the current frame again: a plain draw after it shows black.
    img->overlayPreviousFrameRed = false;
    EXPECT_EQ(overlayPaint(*img, 4, 4).pixel(0, 0), qRgb(0, 0, 0));
    // Frame 0 has no previous frame: nothing is added.
    img->overlayPreviousFrameRed = true;
    img->setFrame(0, false);
    EXPECT_EQ(overlayPaint(*img, 4, 4).pixel(0, 0), qRgb(200, 200, 200));
    // Frame 2 (60 grey) with frame 1 (black) in red over it: plain grey.
    img->setFrame(2, false);
    EXPECT_EQ(overlayPaint(*img, 4, 4).pixel(3, 3), qRgb(60, 60, 60));
}

TEST(FrameOverlays, DetectedLinesAreDrawnInRedOverTheFrame)
{
    auto img = overlayImage(20, 10, {0});
    img->lineList.push_back({vec2<double>(0, 5), vec2<double>(19, 5)});
    const QImage c = overlayPaint(*img, 20, 10);
    int red = 0;
    for (int x = 2; x < 18; ++x)
        for (int y = 4; y <= 6; ++y)
            red += qRed(c.pixel(x, y)) > 150 && qGreen(c.pixel(x, y)) < 60;
    EXPECT_GE(red, 16) << "a red stroke along row 5";
    EXPECT_EQ(c.pixel(10, 1), qRgb(0, 0, 0)) << "away from the line the frame shows";
    img->lineList.clear();
    EXPECT_EQ(overlayPaint(*img, 20, 10).pixel(10, 5), qRgb(0, 0, 0));
}

TEST(FrameOverlays, TheThreeDViewsMarksComeBeforeTheDetectedLines)
{
    auto img = overlayImage(20, 10, {0});
    img->lineList.push_back({vec2<double>(0, 5), vec2<double>(19, 5)});
    std::vector<std::pair<rectT<double>, rectT<double>>> calls;
    bioImageDrawing::frameMarks3D() = [&](SeqImageOnDisk* image, QPainter& p, const rectT<double>& src,
                                          const rectT<double>& dst) {
        EXPECT_EQ(image, img.get());
        calls.push_back({src, dst});
        p.setPen(QPen(Qt::green, 1));
        p.drawLine(QPointF(3.5, 0), QPointF(3.5, 10));    // a mark of its own
        p.drawLine(QPointF(0, 5), QPointF(19, 5));        // where the detected line goes
    };
    const QImage c = overlayPaint(*img, 20, 10);
    bioImageDrawing::frameMarks3D() = nullptr;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_DOUBLE_EQ(calls[0].first.s.x, 20);
    EXPECT_DOUBLE_EQ(calls[0].first.s.y, 10);
    EXPECT_DOUBLE_EQ(calls[0].second.s.x, 20);
    EXPECT_DOUBLE_EQ(calls[0].second.s.y, 10);
    EXPECT_GT(qGreen(c.pixel(3, 1)), 150) << "the mark is drawn";
    int red = 0, green = 0;
    for (int y = 4; y <= 6; ++y) {
        red += qRed(c.pixel(10, y)) > 150;
        green += qGreen(c.pixel(10, y)) > 150;
    }
    EXPECT_GE(red, 1);
    EXPECT_EQ(green, 0) << "the detected line lies over the mark";
}

// The scanning-FCS image outlines, in red over its frame, the band of the analysed lines and the
// second window's band, mapped through the drawn part of the view (here two view units per
// pixel); without its record it draws the frame alone and answers 256.
TEST(FrameOverlays, ScanningFcsImageOutlinesItsAnalysedBands)
{
    ScanningFCSimage img;
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 30, 21, 1, 1, 1,
                                [](SeqImageOnDisk* s) -> statusT {
                                    std::memset(s->rawDataPtr(0, 0, 0), 0, 30 * 21);
                                    return 0;
                                },
                                nullptr, 0),
              0);
    for (int c = 0; c < 5; ++c)
        ImageBase::resetRecordToType(img.dispLut[c], 1);
    img.applyDispModeLut();
    auto paint = [&](statusT* st) {
        QImage canvas(60, 42, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(qRgb(1, 2, 3));
        QPainter p(&canvas);
        *st = bioImageDrawing::drawFrame(&img, p, &canvas, 0, rectT<int>(0, 0, 30, 21), rectT<double>(0, 0, 60, 42), 0,
                                         nullptr);
        p.end();
        return canvas;
    };
    auto redRows = [](const QImage& c, int x) {
        std::vector<int> rows;
        for (int y = 0; y < c.height(); ++y)
            if (qRed(c.pixel(x, y)) > 150 && qGreen(c.pixel(x, y)) < 60)
                rows.push_back(y);
        return rows;
    };
    statusT st = 0;
    EXPECT_TRUE(redRows(paint(&st), 30).empty());
    EXPECT_EQ(st, 256) << "no record";
    // L = 5: top row 21 / 2 - 5 / 2 = 8, 4 rows high; the second window 1.5 ms / 0.25 ms = 6 rows on.
    img.record = ScanningFCSimage::Record{5, 1.5, 0.25};
    const QImage c = paint(&st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(redRows(c, 30), (std::vector<int>{16, 24, 28, 36})) << "rows 8 and 12, 14 and 18, twice as tall";
    EXPECT_EQ(c.pixel(30, 20), qRgb(0, 0, 0)) << "inside the band the frame shows";
    EXPECT_GE(redRows(c, 0).size(), 16u) << "the bands' left edges run down their height";
    // No second window: the analysed band alone.
    img.record->secondWindowOffsetMs = 0;
    EXPECT_EQ(redRows(paint(&st), 30), (std::vector<int>{16, 24}));
}

// Regression: the mask of an image drawn over another was left out, though it is drawn with the
// image, untransformed, wherever the overlay itself is untransformed.
TEST(FrameOverlays, AnOverlayImagesMaskShowsOverItsHost)
{
    auto host = overlayImage(4, 2, {0});
    auto over = overlayImage(4, 2, {100});
    ASSERT_EQ(over->mask.allocatePlanes(), 0);
    const uint8_t bits[8] = {0, 1, 0, 0, 0, 0, 0, 0};   // a byte a pixel: (1, 0) masked
    over->mask.setPlaneFromBytes(bits, 0);
    ASSERT_EQ(linkOverlay(&host->overlayLink, &over->overlayLink), 0);
    host->overlayBlendTag = 35;   // normal: the overlay covers the host
    const QRgb maskColour =
        qRgb(BioImageMask::colour[0] >> 8, BioImageMask::colour[1] >> 8, BioImageMask::colour[2] >> 8);
    const QImage c = overlayPaint(*host, 4, 2);
    EXPECT_EQ(c.pixel(0, 0), qRgb(100, 100, 100)) << "the overlay image is drawn";
    EXPECT_EQ(c.pixel(1, 0), maskColour) << "its masked pixel shows the mask colour";
    EXPECT_EQ(c.pixel(1, 1), qRgb(100, 100, 100));
    unlinkOverlay(&host->overlayLink, host->overlayLink.target);
}

namespace {

// A two-channel Merge image of `w` x 1 binned pixels (binning bx x 1), channel 0 filled with
// `value`, channel 1 black, its binned pixel `masked` in the mask.
std::unique_ptr<SeqImageOnDisk> maskedMergeImage(int w, int bx, uint8_t value, int masked)
{
    auto img = std::make_unique<SeqImageOnDisk>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(bx, 1), 1, w, 1, 2, 1, 1,
                                 [&](SeqImageOnDisk* s) -> statusT {
                                     std::memset(s->rawDataPtr(0, 0, 0), value, size_t(w));
                                     std::memset(s->rawDataPtr(0, 1, 0), 0, size_t(w));
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    for (int c = 0; c < 5; ++c)
        ImageBase::resetRecordToType(img->dispLut[c], 1);
    img->applyDispModeLut();
    EXPECT_EQ(img->setDispMode(dispModes::kMerge), 0);
    EXPECT_EQ(img->mask.allocatePlanes(), 0);
    std::vector<uint8_t> bytes(size_t(w), 0);   // a byte a pixel
    bytes[size_t(masked)] = 1;
    img->mask.setPlaneFromBytes(bytes.data(), 0);
    return img;
}

QRgb maskColourRgb()
{
    return qRgb(BioImageMask::colour[0] >> 8, BioImageMask::colour[1] >> 8, BioImageMask::colour[2] >> 8);
}

// The columns of a one-row canvas in the mask colour.
std::vector<int> maskColumns(const QImage& c)
{
    std::vector<int> columns;
    for (int x = 0; x < c.width(); ++x)
        if ((c.pixel(x, 0) | 0xff000000u) == maskColourRgb())
            columns.push_back(x);
    return columns;
}

} // namespace

// Fault: the mask of an image in Merge was drawn over its host where its overlay would lie
// untransformed, also when "Overlay and Linking..." moved, scaled or turned the overlay, as the
// other displays leave it out then; and with the source starting inside a binned pixel it lay half
// a binned pixel beside the pixels it masks, as it was placed by the source rather than by the
// whole binned pixels drawn.
TEST(FrameOverlays, AMergeImagesMaskLiesOnItsPixelsAndGoesWhenTheOverlayIsMoved)
{
    struct Case {
        const char* what;
        double transform[5];
        std::vector<int> columns;
    };
    // A 4 x 1 host under a 4 x 1 Merge overlay whose pixel 1 is masked, one view unit a pixel.
    const Case cases[] = {
        {"drawn where it lies", {0, 0, 1, 1, 0}, {1}},
        {"moved one pixel right", {1, 0, 1, 1, 0}, {}},
        {"scaled", {0, 0, 2, 1, 0}, {}},
        {"turned", {0, 0, 1, 1, 90}, {}},
    };
    for (const Case& k : cases) {
        auto host = overlayImage(4, 1, {0});
        auto over = maskedMergeImage(4, 1, 100, 1);
        ASSERT_EQ(linkOverlay(&host->overlayLink, &over->overlayLink), 0);
        host->overlayBlendTag = 35;
        std::copy(std::begin(k.transform), std::end(k.transform), host->overlayLink.transform);
        EXPECT_EQ(maskColumns(overlayPaint(*host, 4, 1)), k.columns) << k.what;
        unlinkOverlay(&host->overlayLink, host->overlayLink.target);
    }

    // A Merge image binned 2 x 1 (3 binned pixels, 6 sensor pixels), binned pixel 1 masked, drawn
    // from sensor pixel 1 on at two view units a sensor pixel: the whole binned pixels 0 and 1 are
    // drawn over view units -2 to 6, so the mask covers 2 to 6, over binned pixel 1.
    auto binned = maskedMergeImage(3, 2, 100, 1);
    QImage canvas(8, 1, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(qRgb(1, 2, 3));
    QPainter p(&canvas);
    EXPECT_EQ(bioImageDrawing::drawFrame(binned.get(), p, &canvas, 0, rectT<int>(1, 0, 4, 1), rectT<double>(0, 0, 8, 1),
                                         0, nullptr),
              0);
    p.end();
    EXPECT_EQ(maskColumns(canvas), (std::vector<int>{2, 3, 4, 5}));
}
