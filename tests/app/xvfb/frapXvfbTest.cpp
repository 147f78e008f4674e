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
#include "fitting/frap/lineCompressImage.h"
#include "sequence/core/view/ImageOptionDialogs.h"
#include "sequence/core/view/BioImageView.h"
#include "platform/dispatch/qvDispatch.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>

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
