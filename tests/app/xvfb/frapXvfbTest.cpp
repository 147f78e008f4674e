// The line compression and FRAP results on a real X server: a line-compressed image of a real
// ImageJ hyperstack, and a FRAP data image with its fit image and the Log row, each shown,
// grabbed from the screen and saved in the build folder.

#include "tests/app/seqPlotChecks.h"
#include "tests/app/frapImageFixture.h"
#include "tests/app/xvfb/ijHyperstackFrames.h"

#include "app/ResultWindow.h"
#include "sequence/core/ImageOptionMenu.h"
#include "core/fileT.h"
#include "image/formats/Tiff.h"
#include "fitting/frap/LineFrapAnalysis.h"
#include "fitting/frap/lineCompressImage.h"
#include "sequence/core/view/ImageOptionDialogs.h"
#include "sequence/core/view/BioImageView.h"
#include "platform/dispatch/qvDispatch.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace {

struct FrapXvfbTest : SeqPlotWindowsFixture {};

// Shows the window of `image`, waits for it on the screen and saves the screen under `name`.
QImage frapShowAndGrab(SeqImageOnDisk* image, const QString& name)
{
    BioImageWindow* w = BioImageWindow::windowFor(image);
    EXPECT_NE(w, nullptr);
    if (!w)
        return QImage();
    BioImageView* view = w->imageView();
    view->setMagnification(800);
    image->dispBufferStale = true;
    view->refresh();
    QWidget* top = view->window();
    top->show();
    top->raise();
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    QImage shot;
    const QPoint origin = view->viewport()->mapToGlobal(QPoint(0, 0));
    // Painted once the view's corner is no longer the window's background.
    qvRunMainQueueUntil(
        [&] {
            QCoreApplication::processEvents();
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            return view->lastDrawStatus() == 0 && shot.rect().contains(origin);
        },
        dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC));
    EXPECT_TRUE(shot.save(QDir(QV_BINARY_DIR).filePath(name), "PNG"));
    return shot;
}

} // namespace

TEST_F(FrapXvfbTest, LineCompressedHyperstackIsShownOnScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    const std::vector<std::vector<uint8_t>> planes = ijHyperstackFirstChannel();
    SeqImageOffline seq(1);
    fillFromPlanes(seq, planes);
    seq.setDataID("ijtiff", false);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("hyperstack.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* src = w->image;
    EXPECT_TRUE(optionItemState(src, 4073).enabled);
    const size_t docs = ImageDocumentList::shared().documents().size();
    // The item's own road (its dialog) is tested offscreen; here the settings the dialog keeps
    // are set directly, since a program quit by an earlier test of this process ends every
    // further modal loop at once.
    LineCompressSettings& settings = lineCompressSettings();
    const LineCompressSettings saved = settings;
    settings.highest = 0;
    settings.average = 1;
    LineCompressRequest request;
    request.settings = settings;
    std::unique_ptr<SeqImageOnDisk> made;
    QString title;
    ASSERT_EQ(createLineCompressImage(*src, request, &made, &title), 0);
    settings = saved;
    derivedImageShower()(std::move(made), title);
    flushImageWindowEvents();
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), docs + 1);
    SeqImageOnDisk* line = ImageDocumentList::shared().documents().back().get();
    SeqFrameGeometry g;
    ASSERT_TRUE(line->frameGeometry(&g));
    EXPECT_EQ(g.subregions.front().s.x, 32);
    EXPECT_EQ(g.subregions.front().s.y, src->frameCount) << "one line per frame";
    // Line k holds the column means of frame k.
    const auto* px = static_cast<const uint8_t*>(line->rawDataPtr(0, 0, 0));
    for (int k : {0, 5, 11})
        for (int x : {0, 13, 31}) {
            int sum = 0;
            for (int y = 0; y < 32; ++y)
                sum += planes[size_t(k)][size_t(y * 32 + x)];
            EXPECT_EQ(px[k * 32 + x], sum / 32) << k << "," << x;
        }
    const QImage shot = frapShowAndGrab(line, QStringLiteral("line_compress_xvfb_screenshot.png"));
    ASSERT_FALSE(shot.isNull());
}

TEST_F(FrapXvfbTest, FrapDataAndFitImagesWithTheLogRowAreShownOnScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    BioImageWindow* w = openFrapFixtureImage(dir, QStringLiteral("frap.dts"), false, "FRAPXV");
    BioImageWindow* f0 = openFrapFixtureImage(dir, QStringLiteral("f0.dts"), true, "F0XV");
    ASSERT_TRUE(w && f0);
    w->image->f0Image = f0->image;
    w->image->roiList.add(Roi(rectT<double>(4, 4, 40, 40)));
    w->image->roiList.add(Roi(rectT<double>(0, 0, 3, 3)));
    ResultWindow& log = ResultWindow::shared();
    if (!log.isOpen())
        log.openAtLaunch();
    const QString before = log.logPlainText();
    const size_t docs = ImageDocumentList::shared().documents().size();
    messageT run{31030, 4074, 0, nullptr};
    ASSERT_EQ(w->doCommand(&run), 0) << currentErrorText().toStdString();
    flushImageWindowEvents();
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), docs + 2);
    EXPECT_TRUE(log.logPlainText().mid(before.size()).contains(QStringLiteral("FRAPXV\t")));
    SeqImageOnDisk* fit = ImageDocumentList::shared().documents().back().get();
    EXPECT_EQ(fit->windowTitle, QStringLiteral("fit"));
    ASSERT_FALSE(frapShowAndGrab(fit, QStringLiteral("frap_fit_xvfb_screenshot.png")).isNull());
    w->image->f0Image = nullptr;
}

TEST_F(FrapXvfbTest, RegressionALineScansLineImageOpensRightOfTheScan)
{
    // The line image of a line scan opened where the window layer puts new windows, not beside
    // the scan it was cut from.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    SeqImageOffline seq(1);
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, 40, 8, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* d = static_cast<uint16_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int y = 0; y < 8; ++y)
                                        for (int x = 0; x < 40; ++x) {
                                            const double t = std::max(y - 2, 0), dx = x - 20;
                                            const double dip = y < 2 ? 0 : 600 / std::sqrt(1 + 0.2 * t) *
                                                                               std::exp(-dx * dx / (8 + 0.8 * t));
                                            d[y * 40 + x] = uint16_t(1000 - dip);
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    seq.setDataID("SCAN", false);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("scan.dts"));
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->window(), nullptr);
    w->image->roiList.add(Roi(rectT<double>(4, 0, 32, 2)));
    w->window()->setFrame(QRectF(40, 300, 400, 300));
    flushImageWindowEvents();
    const QRectF source = w->window()->frame();
    LineFrapSettings s;
    s.frameMode = false;
    s.postFirst = 2;
    s.postLast = 7;
    s.preLine = 0;
    s.estimateTau = false;
    s.xExponent = 1;
    s.timeExponent = 1;
    FrapHost host = w->analysisHost(nullptr);
    host.runLong = nullptr;   // the fit on this thread: no progress window's loop
    const size_t docs = ImageDocumentList::shared().documents().size();
    ASSERT_EQ(runLineFrapAnalysis(w->image, s, host), 0);
    flushImageWindowEvents();
    ASSERT_GE(ImageDocumentList::shared().documents().size(), docs + 1);
    SeqImageOnDisk* line = ImageDocumentList::shared().documents()[docs].get();
    EXPECT_EQ(line->windowTitle, QStringLiteral("fit from (%1)").arg(w->image->windowTitle));
    BioImageWindow* lw = BioImageWindow::windowFor(line);
    ASSERT_TRUE(lw && lw->window());
    const QRectF beside = lw->window()->frame();
    EXPECT_NEAR(beside.x(), source.x() + source.width(), 1.0)
        << "source " << source.x() << " + " << source.width() << ", line image at " << beside.x();
    EXPECT_NEAR(beside.y() + beside.height(), source.y() + source.height(), 1.0) << "the tops level";
}
