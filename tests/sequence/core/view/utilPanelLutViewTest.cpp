// The side panel's colour-table belt as the window layer makes it: a drag with the mouse on the
// belt edits the current image's display range, nothing answers without an image, and the
// histogram strip is painted beside the belt.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageOffline.h"

#include "platform/gui/ApplicationNS.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/view/LUTView.h"
#include "platform/dispatch/qvDispatch.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<SeqImageOffline> makeBeltImage()
{
    auto img = std::make_unique<SeqImageOffline>(1);
    auto fill = [](SeqImageOnDisk* im) -> statusT {
        for (int i = 0; i < 24; ++i)
            static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0))[i] = uint16_t(10 * i);
        return 0;
    };
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), 2, 6, 4, 1, 1, 1, fill, nullptr, 0), 0);
    return img;
}

void sendBeltMouse(QWidget* w, QEvent::Type type, QPointF pos)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

struct UtilPanelLutViewTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        installUtilPanelLutView();
    }
    void TearDown() override
    {
        panel().attach(nullptr);
        qvDrainMainQueue();
    }
    static BioImageUtilDlg& panel() { return BioImageUtilDlg::shared(); }
    static LUTView* view() { return dynamic_cast<LUTView*>(panel().viewWithTag(9014)); }
    static QString title(int64_t tag)
    {
        auto* b = qobject_cast<QAbstractButton*>(panel().viewWithTag(tag));
        return b ? b->text() : QString();
    }
};

TEST_F(UtilPanelLutViewTest, MouseDragOnTheBeltEditsTheImageRange)
{
    auto img = makeBeltImage();
    panel().attach(img.get());
    LUTView* v = view();
    ASSERT_NE(v, nullptr);
    DispLutRecord& r = *img->curDispRecord;
    r = DispLutRecord{};
    r.dispMin = 50;
    r.dispMax = 200;
    r.lutMin = 0;
    r.lutMax = 255;
    img->paramsChanged = false;
    const rectT<double> f = v->belt().beltFrame();
    const double maxY = f.maxY() - 200;   // 256 rows over 0 .. 255
    sendBeltMouse(v, QEvent::MouseButtonPress, QPointF(f.minX() + 5, maxY));
    sendBeltMouse(v, QEvent::MouseMove, QPointF(f.minX() + 5, f.maxY() - 128));
    EXPECT_DOUBLE_EQ(r.dispMax, 128 * 255.0 / 256.0);
    EXPECT_EQ(r.dispMin, 50);
    EXPECT_TRUE(img->paramsChanged);
    EXPECT_EQ(title(12), QString::asprintf("%.0f/%.0f", 127.5, 255.0));
    sendBeltMouse(v, QEvent::MouseButtonRelease, QPointF(f.minX() + 5, f.maxY() - 128));
    EXPECT_FALSE(v->belt().trackSw);
    EXPECT_EQ(r.lutMin, 0);
    EXPECT_EQ(r.lutMax, 255);
}

// Every step of a drag on the belt shows at once what it did: the record's belt range follows
// the belt (kept around the display range), the range buttons name it and the image is marked
// changed, while the button is still held. A belt end dragged changed neither until the release,
// and a display limit dragged past the belt's top and back left the record's top where the limit
// had been.
TEST_F(UtilPanelLutViewTest, EachDragStepShowsTheBeltsRangeWhileTheButtonIsHeld)
{
    struct Case {
        const char* what;
        double pressRow;                 // belt row of the press (0 bottom, 255 top)
        std::vector<double> moveRows;    // rows the mouse moves to, the button held
        double dispMin, dispMax, lutMin, lutMax;
        const char *low, *high;          // titles of buttons 13 and 12 while held
    };
    // Display range 50 .. 200 on a belt over 0 .. 255, 256 rows; a belt end's value is its row.
    const Case cases[] = {
        {"top end down 30 rows", 256, {226}, 50, 200, 0, 226, "50/0", "200/226"},
        {"bottom end up 30 rows", 0, {30}, 50, 200, 30, 255, "50/30", "200/255"},
        // 45 rows above the top the maximum is 301 x 255 / 256; back at row 150 it is 150 x 255 /
        // 256, inside the belt again.
        {"maximum past the top and back", 200, {301, 150}, 50, 150 * 255.0 / 256, 0, 255, "50/0", "149/255"},
    };
    for (const Case& c : cases) {
        auto img = makeBeltImage();
        panel().attach(img.get());
        LUTView* v = view();
        ASSERT_NE(v, nullptr);
        DispLutRecord& r = *img->curDispRecord;
        r = DispLutRecord{};
        r.dispMin = 50;
        r.dispMax = 200;
        r.lutMin = 0;
        r.lutMax = 255;
        img->paramsChanged = false;
        const rectT<double> f = v->belt().beltFrame();
        const double x = f.minX() + 5;
        sendBeltMouse(v, QEvent::MouseButtonPress, QPointF(x, f.maxY() - c.pressRow));
        ASSERT_TRUE(v->belt().trackSw) << c.what;
        for (double row : c.moveRows)
            sendBeltMouse(v, QEvent::MouseMove, QPointF(x, f.maxY() - row));
        EXPECT_DOUBLE_EQ(r.dispMin, c.dispMin) << c.what;
        EXPECT_DOUBLE_EQ(r.dispMax, c.dispMax) << c.what;
        EXPECT_DOUBLE_EQ(r.lutMin, c.lutMin) << c.what;
        EXPECT_DOUBLE_EQ(r.lutMax, c.lutMax) << c.what;
        EXPECT_EQ(title(13), QLatin1String(c.low)) << c.what;
        EXPECT_EQ(title(12), QLatin1String(c.high)) << c.what;
        EXPECT_TRUE(img->paramsChanged) << c.what;
        // The release keeps what the last step showed.
        sendBeltMouse(v, QEvent::MouseButtonRelease, QPointF(x, f.maxY() - c.moveRows.back()));
        EXPECT_DOUBLE_EQ(r.lutMin, c.lutMin) << c.what;
        EXPECT_DOUBLE_EQ(r.lutMax, c.lutMax) << c.what;
        EXPECT_EQ(title(12), QLatin1String(c.high)) << c.what;
        panel().attach(nullptr);
        qvDrainMainQueue();
    }
}

TEST_F(UtilPanelLutViewTest, WithoutAnImageTheBeltDrawsNothingAndTakesNoPress)
{
    auto img = makeBeltImage();
    panel().attach(img.get());
    LUTView* v = view();
    ASSERT_NE(v, nullptr);
    panel().attach(nullptr);
    const rectT<double> f = v->belt().beltFrame();
    sendBeltMouse(v, QEvent::MouseButtonPress, QPointF(f.minX() + 5, f.minY()));
    EXPECT_FALSE(v->belt().trackSw);
    QImage picture(v->size(), QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    v->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
    int painted = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            painted += qAlpha(picture.pixel(x, y)) != 0;
    EXPECT_EQ(painted, 0);
}

TEST_F(UtilPanelLutViewTest, HistogramStripIsPaintedBesideTheBeltOnlyWithCounts)
{
    auto img = makeBeltImage();
    panel().attach(img.get());
    LUTView* v = view();
    ASSERT_NE(v, nullptr);
    img->windowOpen = true;
    while (img->dispHistograms.count() < 1)
        ASSERT_TRUE(img->dispHistograms.addNew());
    BioImage::histo256T* h = img->dispHistograms.elementAt(0);
    ASSERT_GE(h->count(), 256);
    std::fill(h->data(), h->data() + h->count(), 0);
    const rectT<double> f = v->belt().beltFrame();
    auto stripPixels = [&] {
        QImage picture(v->size(), QImage::Format_ARGB32);
        picture.fill(Qt::white);
        v->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags(QWidget::DrawChildren));
        int blue = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = int(f.maxX()) + 8; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                blue += qBlue(p) > 150 && qRed(p) < 140 && qGreen(p) < 200;
            }
        return blue;
    };
    EXPECT_EQ(stripPixels(), 0) << "an empty histogram draws no strip";
    h->data()[128] = 40;
    EXPECT_GT(stripPixels(), 0);
    img->windowOpen = false;
}

} // namespace

TEST_F(UtilPanelLutViewTest, ADoubleClickOnTheBeltGoesToTheHandlerWithTheCurrentImageOnly)
{
    std::vector<BioImage*> asked;
    const auto saved = BioImageUtilDlg::lutDoubleClickHandler();
    BioImageUtilDlg::lutDoubleClickHandler() = [&](BioImage* image) { asked.push_back(image); };
    auto img = makeBeltImage();
    panel().attach(img.get());
    LUTView* v = view();
    ASSERT_NE(v, nullptr);
    const rectT<double> f = v->belt().beltFrame();
    sendBeltMouse(v, QEvent::MouseButtonDblClick, QPointF(f.minX() + 5, f.minY() + 20));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], static_cast<BioImage*>(img.get()));
    panel().attach(nullptr);
    sendBeltMouse(v, QEvent::MouseButtonDblClick, QPointF(f.minX() + 5, f.minY() + 20));
    EXPECT_EQ(asked.size(), 1u) << "without an image nothing is asked";
    BioImageUtilDlg::lutDoubleClickHandler() = saved;
}
