// An image window on a real X server: a three-channel image merged through its channels' colour
// tables, with its scale bar and a ROI, mapped, painted and grabbed from the screen. The
// screenshot is saved in the build folder and checked pixel by pixel where the image, the bar
// and the ROI outline must be.

#include "tests/app/seqPlotChecks.h"
#include "tests/app/xvfb/lsmSample.h"

#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"
#include "tests/app/view3dSettingsAnswer.h"
#include "sequence/core/view/BioImageView.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "core/pref.h"
#include "app/view3dGlue.h"
#include "app/BioImageOptionMenus.h"
#include "platform/gui/ApplicationNS.h"
#include "ui/menuT.h"
#include "sequence/roi/Roi.h"
#include "sequence/roi/ScaleBar.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "ephys/data/PacketLocation.h"
#include "image/core/displayModes.h"

#include "ui/messageT.h"

#include <QTableWidget>
#include "core/qvStatus.h"
#include "image/core/ColorLut.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSet>
#include <QImage>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstring>

namespace {

// The built-in colour tables are read once on first use: the program's resources are set before
// any test of the run can ask for them.
const bool xvfbResourcesSet = [] {
    setResourcesFolder(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources"));
    return true;
}();

constexpr int kImageW = 64, kImageH = 48, kZoom = 4;

// Channel values: red a constant 60, green rising with x, blue with y.
int xvfbGreenAt(int x) { return 4 * x; }
int xvfbBlueAt(int y) { return 5 * y; }

// A 64 x 48 unsigned 8-bit image of three channels, one frame.
void makeCompositeImage(SeqImageOffline& seq)
{
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, kImageW, kImageH, 3, 1, 1, nullptr, nullptr, 0), 0);
    auto* r = static_cast<uint8_t*>(seq.rawDataPtr(0, 0, 0));
    auto* g = static_cast<uint8_t*>(seq.rawDataPtr(0, 1, 0));
    auto* b = static_cast<uint8_t*>(seq.rawDataPtr(0, 2, 0));
    ASSERT_TRUE(r && g && b);
    for (int y = 0; y < kImageH; ++y)
        for (int x = 0; x < kImageW; ++x) {
            r[y * kImageW + x] = 60;
            g[y * kImageW + x] = uint8_t(xvfbGreenAt(x));
            b[y * kImageW + x] = uint8_t(xvfbBlueAt(y));
        }
    seq.setDataID("XV01", false);
}

bool xvfbNear(QRgb c, int r, int g, int b, int tolerance = 3)
{
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance &&
           std::abs(qBlue(c) - b) <= tolerance;
}

// Shows the image enlarged kZoom times in its window on the screen, with room for the whole
// picture beside the window's controls; true once the window is exposed.
bool showEnlarged(BioImageWindow* w, int width, int height)
{
    BioImageView* view = w ? w->imageView() : nullptr;
    if (!view)
        return false;
    view->setMagnification(100 * kZoom);
    w->image->dispBufferStale = true;
    view->refresh();
    QWidget* top = view->window();
    top->resize(std::max(top->width(), width * kZoom + 200), std::max(top->height(), height * kZoom + 160));
    top->show();
    top->raise();
    return qvRunMainQueueUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); },
                               dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC));
}

} // namespace

struct ImageWindowXvfbTest : SeqPlotWindowsFixture {};

TEST_F(ImageWindowXvfbTest, CompositeWithColourTablesScaleBarAndRoiIsDrawnOnScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    SeqImageOffline seq(1);
    makeCompositeImage(seq);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("composite.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    ASSERT_EQ(img->chanN, 3);

    // Merge mode through red, green and blue colour tables, each over 0 to 255.
    const int64_t luts[3] = {8007, 8005, 8008};
    for (int k = 0; k < 3; ++k) {
        DispLutRecord& d = img->dispLut[k];
        d.lutID = luts[k];
        d.dispMin = d.lutMin = 0;
        d.dispMax = d.lutMax = 255;
        d.inverted = false;
    }
    ASSERT_EQ(img->setDispMode(5), 0);
    // A white scale bar of 10 µm at 0.5 µm per pixel (20 image pixels, 80 view units), 2 points
    // thick, no label, bottom left.
    ScaleBarRec bar;
    bar.show = true;
    bar.fontSize = 0;
    bar.lineWidth = 2;
    bar.left = true;
    bar.top = false;
    scaleBarToParam(bar, img->stored.scaleParams);
    img->scaleLength = 10.0f;
    img->pixelSizeUm = 0.5f;
    // A rectangular ROI from image pixel (30, 10), 20 x 16, drawn in red (the list has no colours).
    img->roiColors.clear();
    ASSERT_NE(img->roiList.add(Roi(rectT<double>(30, 10, 20, 16))), nullptr);
    img->activeRoi = -1;

    BioImageView* view = w->imageView();
    ASSERT_TRUE(showEnlarged(w, kImageW, kImageH));

    // Screen positions of image pixels (the view is not scrolled: the image fits).
    const QPoint origin = view->viewport()->mapToGlobal(QPoint(0, 0));
    ASSERT_GE(view->viewport()->width(), kImageW * kZoom);
    ASSERT_GE(view->viewport()->height(), kImageH * kZoom);
    auto screenAt = [&](double ix, double iy) {
        return origin + QPoint(int(ix * kZoom), int(iy * kZoom));
    };
    // Wait until the frame shows on the screen (painting follows the exposure).
    QImage shot;
    auto imageShown = [&] {
        const QPoint p = screenAt(10.5, 20.5);
        return shot.rect().contains(p) && xvfbNear(shot.pixel(p), 60, xvfbGreenAt(10), xvfbBlueAt(20));
    };
    ASSERT_TRUE(qvRunMainQueueUntil(
        [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            return imageShown();
        },
        dispatch_time(DISPATCH_TIME_NOW, 15 * NSEC_PER_SEC)))
        << "the merged frame did not show on the screen";
    EXPECT_EQ(view->lastDrawStatus(), 0);
    const QString path = QDir(QV_BINARY_DIR).filePath("image_window_xvfb_screenshot.png");
    ASSERT_TRUE(shot.save(path, "PNG"));
    ASSERT_FALSE(QImage(path).isNull());

    // The merge: every sampled image pixel is (red table 60, green table x, blue table y).
    for (auto [x, y] : {std::pair(2, 3), std::pair(20, 40), std::pair(60, 8), std::pair(55, 45)}) {
        const QRgb c = shot.pixel(screenAt(x + 0.5, y + 0.5));
        EXPECT_TRUE(xvfbNear(c, 60, xvfbGreenAt(x), xvfbBlueAt(y)))
            << x << "," << y << " shows " << qRed(c) << "," << qGreen(c) << "," << qBlue(c);
    }

    // The scale bar: white pixels only in the bottom-left part of the image, about 80 view units
    // long and 2 thick; the image itself holds no white (its red is 60).
    const QRect imageOnScreen(origin, QSize(kImageW * kZoom, kImageH * kZoom));
    QRect white;
    int whiteCount = 0;
    for (int y = imageOnScreen.top(); y <= imageOnScreen.bottom(); ++y)
        for (int x = imageOnScreen.left(); x <= imageOnScreen.right(); ++x)
            if (xvfbNear(shot.pixel(x, y), 255, 255, 255, 8)) {
                white |= QRect(x, y, 1, 1);
                ++whiteCount;
            }
    ASSERT_FALSE(white.isEmpty()) << "no scale bar on the screen";
    EXPECT_NEAR(white.width(), 20 * kZoom, 2);
    EXPECT_LE(white.height(), 3);
    EXPECT_LT(white.right(), imageOnScreen.center().x()) << "the bar stands at the left";
    EXPECT_GT(white.top(), imageOnScreen.center().y()) << "the bar stands at the bottom";
    EXPECT_GE(whiteCount, 20 * kZoom * 2 - 4);

    // The ROI: red outline pixels along its four edges, none far inside or outside it.
    const QRect roiOnScreen(screenAt(30, 10), QSize(20 * kZoom, 16 * kZoom));
    auto redNear = [&](QPoint p) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QRgb c = shot.pixel(p + QPoint(dx, dy));
                if (qRed(c) > 200 && qGreen(c) < 40 && qBlue(c) < 40)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(redNear(QPoint(roiOnScreen.center().x(), roiOnScreen.top()))) << "top edge";
    EXPECT_TRUE(redNear(QPoint(roiOnScreen.center().x(), roiOnScreen.top() + roiOnScreen.height()))) << "bottom edge";
    EXPECT_TRUE(redNear(QPoint(roiOnScreen.left(), roiOnScreen.center().y()))) << "left edge";
    EXPECT_TRUE(redNear(QPoint(roiOnScreen.left() + roiOnScreen.width(), roiOnScreen.center().y()))) << "right edge";
    EXPECT_FALSE(redNear(roiOnScreen.center())) << "inside the ROI";
    EXPECT_FALSE(redNear(screenAt(10, 10))) << "away from the ROI";
}

// A drift-corrected frame as the window shows it: the bright square of the stored frame stands
// where the shift puts it (image_window_drift_screenshot.png), not where it was recorded.
TEST_F(ImageWindowXvfbTest, DriftCorrectedFrameIsShownShifted)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    SeqImageOffline seq(1);
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, kImageW, kImageH, 1, 1, 1, nullptr, nullptr, 0), 0);
    auto* p = static_cast<uint8_t*>(seq.rawDataPtr(0, 0, 0));
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < kImageH; ++y)
        for (int x = 0; x < kImageW; ++x)
            p[y * kImageW + x] = (x >= 20 && x < 28 && y >= 16 && y < 24) ? 250 : 20;
    seq.setDataID("XV02", false);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("drift.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    DispLutRecord& d = img->dispLut[0];
    d.dispMin = d.lutMin = 0;
    d.dispMax = d.lutMax = 255;
    img->deformCorrect.dx = 12;
    img->deformCorrect.dy = 8;
    // Where the corrected frame has the square.
    const auto* c = static_cast<const uint8_t*>(img->frameData(0, 0, 0, 0, 0, false, nullptr));
    ASSERT_NE(c, nullptr);
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < kImageH; ++y)
        for (int x = 0; x < kImageW; ++x)
            if (c[y * kImageW + x] > 200) {
                sx += x + 0.5;
                sy += y + 0.5;
                n += 1;
            }
    ASSERT_GT(n, 0);
    const double cx = sx / n, cy = sy / n;
    ASSERT_GT(std::abs(cx - 24) + std::abs(cy - 20), 10) << "the shift moves the square";

    BioImageView* view = w->imageView();
    ASSERT_TRUE(showEnlarged(w, kImageW, kImageH));
    const QPoint origin = view->viewport()->mapToGlobal(QPoint(0, 0));
    auto screenAt = [&](double ix, double iy) { return origin + QPoint(int(ix * kZoom), int(iy * kZoom)); };
    QImage shot;
    ASSERT_TRUE(qvRunMainQueueUntil(
        [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            const QPoint at = screenAt(cx, cy);
            return shot.rect().contains(at) && qGray(shot.pixel(at)) > 200;
        },
        dispatch_time(DISPATCH_TIME_NOW, 15 * NSEC_PER_SEC)))
        << "the shifted square did not show on the screen";
    EXPECT_LT(qGray(shot.pixel(screenAt(24, 20))), 60) << "the recorded place shows the background";
    const QString path = QDir(QV_BINARY_DIR).filePath("image_window_drift_screenshot.png");
    EXPECT_TRUE(shot.copy(QRect(origin, QSize(kImageW * kZoom, kImageH * kZoom))).save(path, "PNG"));
}

// F/F0 against an external F0 image, on the screen (image_window_f0_screenshot.png): the frame is
// the F0 image times 1 on the left half and times 3 on the right, so the ratio display, over 0 to
// 4, shows the left half dark and the right half bright whatever the F0 image's own pattern.
TEST_F(ImageWindowXvfbTest, RatioToAnExternalF0ImageIsShown)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    const QString f0Path = QString::fromUtf8(QV_SAMPLES_DIR) + "/tiff/pillow_16bit.cropped.tif";
    SeqImageOffline seq(1);
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, 64, 64, 1, 1, 1, nullptr, nullptr, 0), 0);
    seq.setDataID("XV03", false);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("ratio.dts"));
    ASSERT_NE(w, nullptr);
    auto* img = dynamic_cast<SeqImageOffline*>(w->image);
    ASSERT_NE(img, nullptr);
    PacketLocation at(QUrl::fromLocalFile(f0Path), 0);
    ASSERT_EQ(img->setF0Image(&at), 0);
    flushImageWindowEvents();
    BioImage* f0 = img->f0Image;
    ASSERT_NE(f0, nullptr);
    const auto* f0Pixels = static_cast<const uint16_t*>(f0->rawDataPtr(0, 0, 0));
    auto* frame = static_cast<uint16_t*>(img->rawDataPtr(0, 0, 0));
    ASSERT_TRUE(f0Pixels && frame);
    int usable = 0;
    for (int i = 0; i < 64 * 64; ++i) {
        const int k = (i % 64) < 32 ? 1 : 3;
        frame[i] = uint16_t(std::min(65535, int(f0Pixels[i]) * k));
        usable += f0Pixels[i] > 0 && int(f0Pixels[i]) * 3 <= 65535;
    }
    ASSERT_GT(usable, 64 * 64 / 2) << "the sample gives ratios to check";
    img->ratio.ratioMode = 1;
    img->ratio.f0mode = 3;
    ASSERT_TRUE(img->ratio.usesExternalF0());
    ASSERT_EQ(img->setDispMode(dispModes::kRatio), 0);
    DispLutRecord& r = img->dispLut[dispModes::kRatioRecord];
    r.dispMin = r.lutMin = 0;
    r.dispMax = r.lutMax = 4;
    BioImageView* view = w->imageView();
    ASSERT_TRUE(showEnlarged(w, 64, 64));
    const QPoint origin = view->viewport()->mapToGlobal(QPoint(0, 0));
    auto grey = [&](const QImage& shot, int x, int y) {
        return qGray(shot.pixel(origin + QPoint(x * kZoom + kZoom / 2, y * kZoom + kZoom / 2)));
    };
    // Medians of the usable pixels of each half.
    auto halves = [&](const QImage& shot) {
        std::vector<int> left, right;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint16_t v = f0Pixels[y * 64 + x];
                if (v == 0 || int(v) * 3 > 65535)
                    continue;
                (x < 32 ? left : right).push_back(grey(shot, x, y));
            }
        auto median = [](std::vector<int>& a) {
            if (a.empty())
                return -1;
            std::nth_element(a.begin(), a.begin() + long(a.size() / 2), a.end());
            return a[a.size() / 2];
        };
        return std::pair(median(left), median(right));
    };
    QImage shot;
    std::pair<int, int> seen;
    ASSERT_TRUE(qvRunMainQueueUntil(
        [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            if (!shot.rect().contains(origin + QPoint(64 * kZoom, 64 * kZoom)))
                return false;
            seen = halves(shot);
            return seen.second > seen.first + 100;
        },
        dispatch_time(DISPATCH_TIME_NOW, 15 * NSEC_PER_SEC)))
        << "no ratio picture on the screen: left " << seen.first << ", right " << seen.second;
    // Ratio 1 of 0..4 is a quarter of the table, 3 is three quarters.
    EXPECT_NEAR(seen.first, 64, 12);
    EXPECT_NEAR(seen.second, 191, 12);
    const QString path = QDir(QV_BINARY_DIR).filePath("image_window_f0_screenshot.png");
    EXPECT_TRUE(shot.copy(QRect(origin, QSize(64 * kZoom, 64 * kZoom))).save(path, "PNG"));
}

// The image's 3-D view goes into the picture where its window stands, while it shows.
TEST_F(ImageWindowXvfbTest, ThePictureTakesTheShown3DViewWhereItStands)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    installView3dGlue();   // the 3-D view goes with its image
    SeqImageOffline written(1);
    makeThreeFrameImage(written);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("view3d.dts"));
    ASSERT_NE(w, nullptr);
    const SeqPictureOptions saved = seqPictureOptions();
    Pref(QString::fromLatin1(kSeqPictureSimplyAsInWindowKey)).setValue(false);
    seqPictureOptions() = seqPictureOptionsDefault();
    w->window()->move(40, 40);
    flushImageWindowEvents();
    const QSize alone = w->picture().size();
    seqPictureOptions()[17] = 1;
    EXPECT_EQ(w->picture().size(), alone) << "no 3-D view open";
    ASSERT_EQ(open3DViewOfImage(w->image, nullptr), 0);
    BioImageOpenGL* gl = view3dOfImageIfMade(w->image);
    ASSERT_NE(gl, nullptr);
    ASSERT_NE(gl->window(), nullptr);
    gl->window()->move(500, 300);
    flushImageWindowEvents();
    QWidget* content = gl->openglView() ? static_cast<QWidget*>(gl->openglView()) : gl->window();
    const QPoint at = content->mapToGlobal(QPoint(0, 0)) - w->imageView()->viewport()->mapToGlobal(QPoint(0, 0));
    const QImage both = w->picture();
    EXPECT_EQ(both.width(), at.x() + content->width());
    EXPECT_EQ(both.height(), at.y() + content->height());
    gl->window()->hide();
    EXPECT_EQ(w->picture().size(), alone) << "its window hidden";
    seqPictureOptions() = saved;
}

// The image option menus while the image's 3-D window is main: they stay in the menu bar, their
// items take their state from the image (through the view and the image's window) and act on it;
// they leave when a window that is neither an image window nor a 3-D window becomes main, and come
// back with the 3-D window.
TEST_F(ImageWindowXvfbTest, TheImageOptionMenusStayWithThe3DWindowAndActOnItsImage)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    // A test before may have run the program's quit, after which no window hears that it became
    // main: this one runs as the program does before it quits (and leaves the flag as it was).
    struct QuitFlagKept {
        bool before = gQuittingFlag.exchange(false);
        ~QuitFlagKept() { gQuittingFlag.store(before); }
    } quitFlagKept;
    installView3dGlue();   // as the start-up installs it
    SeqImageOffline written(1);
    makeThreeFrameImage(written);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("menus3d.dts"));
    ASSERT_NE(w, nullptr);
    auto inBar = [](menuT& m) {
        for (QAction* a : NSApp()->mainMenu()->actions())
            if (m.nsMenu && a->menu() == m.nsMenu)
                return true;
        return false;
    };
    // A click on the window: it is key and main once the window system has made it active.
    auto front = [](WindowNS* win) {
        win->makeKeyAndOrderFront();
        qvRunMainQueueUntil(
            [win] {
                QCoreApplication::processEvents();
                return win->isActiveWindow() && NSApp()->mainWindow() == win;
            },
            dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC));
        flushImageWindowEvents();
    };
    auto item = [](menuT& m, int64_t tag) -> QAction* {
        for (QAction* a : m.nsMenu->actions())
            if (menuItemTag(a) == tag)
                return a;
        return nullptr;
    };
    front(w->window());
    ASSERT_TRUE(inBar(imageLocalOptionMenu()));
    ASSERT_EQ(open3DViewOfImage(w->image, nullptr), 0);
    BioImageOpenGL* gl = view3dOfImageIfMade(w->image);
    ASSERT_NE(gl, nullptr);
    auto* win = qobject_cast<BioImage3DWindow*>(gl->window());
    ASSERT_NE(win, nullptr);
    front(win);
    ASSERT_EQ(NSApp()->mainWindow(), win);
    EXPECT_TRUE(inBar(imageLocalOptionMenu()));
    EXPECT_TRUE(inBar(imageGlobalOptionMenu()));

    BioImageMenuT& rois = imageLocalOptionMenu().roiSubmenu;
    ASSERT_TRUE(menuListMenuNeedsUpdate(rois.nsMenu, NSApp()->mainWindow()));
    QAction* clear = item(rois, 4049);
    QAction* oval = item(rois, 4052);
    ASSERT_TRUE(clear && oval);
    EXPECT_FALSE(clear->isEnabled()) << "no ROI yet";
    const bool wasOval = w->image->ovalRois;
    EXPECT_EQ(oval->isChecked(), wasOval);

    EXPECT_EQ(rois.doMenuCommand(4050), 0);   // "put a ROI over entire image"
    EXPECT_EQ(w->image->roiList.count(), 1);
    // The ROI's plots come in front (the window system activates them a little later): the 3-D
    // window is clicked again once they are.
    qvRunMainQueueUntil([&] { return NSApp()->mainWindow() != win; }, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_SEC));
    front(win);
    ASSERT_EQ(NSApp()->mainWindow(), win);
    ASSERT_TRUE(inBar(imageLocalOptionMenu()));
    EXPECT_EQ(rois.doMenuCommand(4052), 0);   // "ROI is Oval"
    EXPECT_EQ(w->image->ovalRois, !wasOval);
    ASSERT_TRUE(menuListMenuNeedsUpdate(rois.nsMenu, NSApp()->mainWindow()));
    EXPECT_TRUE(clear->isEnabled()) << "the image has a ROI now";
    EXPECT_EQ(oval->isChecked(), !wasOval);
    rois.doMenuCommand(4052);

    // Another document window: the image's menus go; back to the 3-D window, they come again;
    // the image window keeps its own.
    WindowNS other;
    other.setTitle(QStringLiteral("another window"));
    other.resize(200, 100);
    other.show();
    front(&other);
    ASSERT_EQ(NSApp()->mainWindow(), &other);
    EXPECT_FALSE(inBar(imageLocalOptionMenu()));
    EXPECT_FALSE(inBar(imageGlobalOptionMenu()));
    front(win);
    EXPECT_TRUE(inBar(imageLocalOptionMenu()));
    front(w->window());
    ASSERT_EQ(NSApp()->mainWindow(), w->window());
    EXPECT_TRUE(inBar(imageLocalOptionMenu())) << "the image window's own menus";
    other.close();
    gl->closeView();
    installImageOptionMenus(false);
}

// The image window's "3D View of Z stack" item opens the 3-D view; a Control-drag in it records
// a movie, which opens in the program's movie window once it is complete.
TEST_F(ImageWindowXvfbTest, TheZStackItemOpensTheViewAndAControlDragOpensItsMovie)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    installView3dGlue();   // as the start-up installs it
    SeqImageOffline written(1);
    makeThreeFrameImage(written);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("record3d.dts"));
    ASSERT_NE(w, nullptr);
    BioImageOpenGL* gl = openView3dByItem(w, 4091);
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(gl->viewMode, 2u);
    ASSERT_NE(gl->window(), nullptr);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return gl->window()->windowHandle() && gl->window()->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    BioImage3Dview* view = gl->openglView();
    view->recorder.folder = dir.path();
    double now = 0;
    view->recorder.clockMs = [&now] { return now; };
    const QWidgetList shownBefore = QApplication::topLevelWidgets();
    const QSet<QWidget*> before(shownBefore.begin(), shownBefore.end());
    const QPoint c = view->rect().center();
    auto mouse = [view](QEvent::Type type, QPoint p, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), view->mapToGlobal(QPointF(p)), Qt::LeftButton, held, Qt::MetaModifier);
        QApplication::sendEvent(view, &e);
    };
    mouse(QEvent::MouseButtonPress, c, Qt::LeftButton);
    for (int k = 1; k <= 4; ++k) {
        QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(6 * k, 0)), view->mapToGlobal(QPointF(c + QPoint(6 * k, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::MetaModifier);
        QApplication::sendEvent(view, &move);
        now += 40;
    }
    mouse(QEvent::MouseButtonRelease, c + QPoint(24, 0), Qt::NoButton);
    QWidget* movie = nullptr;
    ASSERT_TRUE(qvRunMainQueueUntil(
        [&] {
            for (QWidget* t : QApplication::topLevelWidgets())
                if (!before.contains(t) && t->isVisible() && t->windowTitle().endsWith(".mov"))
                    movie = t;
            return movie != nullptr;
        },
        dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    EXPECT_TRUE(movie->windowTitle().startsWith(w->image->dataIDString() + "_")) << movie->windowTitle().toStdString();
    EXPECT_TRUE(QFileInfo(QDir(dir.path()).filePath(movie->windowTitle())).size() > 0);
    movie->close();
    gl->closeView();
}

// The LSM sample's plane (read by python3-tifffile) in an image window: its 3-D view shows the
// plane in the red colour table (the screenshot is kept in the build folder), and the surface
// analysis finds its bright cells, which the window's browser lists. A single plane encloses no
// volume, so no surface is drawn for it.
TEST_F(ImageWindowXvfbTest, TheLsmSampleIn3DAsAColouredPlaneAndItsParticles)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    installView3dGlue();
    BioImageWindow* w = openLsmSampleWindow(dir.filePath("lsm.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    double mean = 0, peak = 0;
    const auto* px = static_cast<const uint16_t*>(img->rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    for (int i = 0; i < 512 * 512; ++i) {
        mean += px[i];
        peak = std::max(peak, double(px[i]));
    }
    mean /= 512.0 * 512.0;
    img->dispLut[0].dispMin = 0;
    img->dispLut[0].dispMax = peak / 2;
    ASSERT_NE(ColorLut::lutOfIndex(8007, img), nullptr);
    img->dispLut[0].lutID = 8007;   // the red table
    BioImageOpenGL* gl = openView3dByItem(w, 4088);
    ASSERT_NE(gl, nullptr);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return gl->window()->windowHandle() && gl->window()->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    const QImage plane = gl->makeImage();
    ASSERT_FALSE(plane.isNull());
    plane.save(QString(QV_BINARY_DIR) + "/lsm3dPlane.png");
    int lit = 0, red = 0;
    for (int y = 0; y < plane.height(); ++y)
        for (int x = 0; x < plane.width(); ++x) {
            const QRgb p = plane.pixel(x, y);
            if (qGray(p) > 10 || qRed(p) > 20) {
                ++lit;
                red += qGreen(p) * 2 < qRed(p);
            }
        }
    EXPECT_GT(lit, 1000);
    EXPECT_GT(red, lit * 9 / 10);

    // The surface analysis at twice the plane's mean value: bright cells become particles.
    gl->thresholds[0] = 2 * mean;
    gl->minParticlePixels = 20;
    view3d::StackSurfaceAnalysisParam::shared().reportTable = false;
    ASSERT_EQ(gl->runSurfaceAnalysis(), 0);
    ASSERT_FALSE(gl->surfaceResults.empty());
    EXPECT_FALSE(gl->surfaceResults[0].particles.empty());
    auto* win = qobject_cast<BioImage3DWindow*>(gl->window());
    ASSERT_NE(win, nullptr);
    win->refreshSurfaceBrowsers();
    EXPECT_EQ(win->surfaceBrowser(0)->rowCount(), int(gl->surfaceResults[0].particles.size()));
    gl->closeView();
}
