// "Fourier Transform filter..." in the running image window: the option item opens the
// filter's dialog; OK filters the image into a new window "FFT filtered", Cancel makes nothing.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageWindow.h"
#include "analysis/Deconvolution3DWorker.h"
#include "analysis/Fft3dFilter.h"
#include "ui/QVControl.h"
#include "sequence/core/SeqImageOffline.h"
#include "app/model/imageDocuments.h"
#include "ui/messageT.h"
#include "core/pref.h"
#include "tests/app/nativeImageWindow.h"
#include "app/seqImageWindowHooks.h"
#include "ui/windowList.h"
#include "ui/wincNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/app/openWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

class Fft3dFilterGlueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        BioImageWindow::install();
        lastFFT3DParam() = FFT3DfilterParam();
    }
    void TearDown() override
    {
        closeAllTestWindows();
        flushImageWindowEvents();
        ImageBase::setWindowHooks({});
        lastFFT3DParam() = FFT3DfilterParam();
    }
    QTemporaryDir dir;
};

// Once the dialog titled `title` shows: the texts given by tag, then a press of button `tag`.
// Looked for on each tick until then: the dialog may come up after the first turn of its loop.
void fft3dGluePress(int64_t tag, bool* seen, const QString& title = QStringLiteral("Fourier Transform filter"),
                    std::vector<std::pair<int64_t, QString>> texts = {})
{
    auto* poll = new QTimer(QCoreApplication::instance());
    // Given up after 10 s, so a dialog that never came cannot leave a timer writing to a test
    // that has ended.
    auto ticks = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, ticks, tag, seen, title, texts] {
        if (++*ticks > 2000) {
            poll->stop();
            poll->deleteLater();
            return;
        }
        for (QWidget* top : QApplication::topLevelWidgets())
            // Pressed only once the dialog's modal session runs: shown, the dialog still
            // builds its preview, and a press then (the session not yet running) is lost.
            if (top->isVisible() && top->windowTitle() == title && ModalLoopNS::current() &&
                ModalLoopNS::current()->isForSession(top)) {
                for (QWidget* w : top->findChildren<QWidget*>())
                    for (const auto& [t, text] : texts)
                        if (QVControl::tagOf(w) == t)
                            QVControl::setStringValue(w, text);
                for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
                    if (QVControl::tagOf(b) == tag) {
                        *seen = true;
                        poll->stop();
                        poll->deleteLater();
                        b->click();
                        return;
                    }
            }
    });
    poll->start(5);
}

// The images shown in windows of the title.
std::vector<SeqImageOnDisk*> fft3dGlueResults(const char* title = "FFT filtered")
{
    std::vector<SeqImageOnDisk*> out;
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* w = dynamic_cast<BioImageWindow*>(*all.elementAt(i)); w && w->image &&
                                                                         w->image->windowTitle == title)
            out.push_back(w->image);
    return out;
}

} // namespace

TEST_F(Fft3dFilterGlueTest, OkFiltersIntoANewWindowAndCancelMakesNothing)
{
    SeqImageOffline seq(1);
    makeThreeFrameImage(seq); // 8 × 6, frame values 10, 20, 30
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("cells.dts"));
    ASSERT_NE(w, nullptr);

    bool seen = false;
    fft3dGluePress(2, &seen);
    messageT cancel{31030, 4072, 0, nullptr};
    EXPECT_EQ(w->doCommand(&cancel), 257);
    EXPECT_TRUE(seen) << "no filter dialog was shown";
    flushImageWindowEvents();
    EXPECT_TRUE(fft3dGlueResults().empty()); // the preview went with the dialog

    seen = false;
    fft3dGluePress(1, &seen);
    messageT ok{31030, 4072, 0, nullptr};
    EXPECT_EQ(w->doCommand(&ok), 0);
    EXPECT_TRUE(seen);
    flushImageWindowEvents();
    const std::vector<SeqImageOnDisk*> results = fft3dGlueResults();
    ASSERT_EQ(results.size(), 1u);
    SeqImageOnDisk* result = results[0];
    EXPECT_TRUE(result->windowOpen);
    EXPECT_EQ(result->pixelType, BioImage::kPixelFloat);
    // Power-of-two lengths crop 8 × 6 to 8 × 4; no band: the current frame's values as float.
    EXPECT_EQ(result->pixelsPerFrame(), 32);
    const auto* px = static_cast<const float*>(result->rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    for (int i = 0; i < 32; ++i)
        ASSERT_NEAR(px[i], 10.0f, 1e-4) << i;
}

// "Deconvolution 3D..." in the running window: OK with typed widths opens "deconvolved".
TEST_F(Fft3dFilterGlueTest, DeconvolutionOpensTheDeconvolvedWindow)
{
    for (const char* k : {"DialogDeconvolution3Dclarity_sigma", "DialogDeconvolution3Dclarity_sigmaZ",
                          "DialogDeconvolution3Dclarity_iter", "DialogDeconvolution3Dclarity_fpdata"})
        Pref(k).setValue(QVariant());
    SeqImageOffline seq(1);
    makeThreeFrameImage(seq);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("stack.dts"));
    ASSERT_NE(w, nullptr);
    bool seen = false;
    fft3dGluePress(1, &seen, QStringLiteral("Deconvolution 3D"),
                   {{3, QStringLiteral("1")}, {4, QStringLiteral("1")}, {5, QStringLiteral("2")}});
    messageT run{31030, 4098, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    EXPECT_TRUE(seen);
    flushImageWindowEvents();
    const std::vector<SeqImageOnDisk*> results = fft3dGlueResults("deconvolved");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->frameCount, 3);
    EXPECT_EQ(results[0]->pixelType, BioImage::kPixelU8);
    for (const char* k : {"DialogDeconvolution3Dclarity_sigma", "DialogDeconvolution3Dclarity_sigmaZ",
                          "DialogDeconvolution3Dclarity_iter", "DialogDeconvolution3Dclarity_fpdata"})
        Pref(k).setValue(QVariant());
}

namespace {

QProgressBar* fft3dGlueRunBar(SeqImageOnDisk* image)
{
    BioImageWindow* w = BioImageWindow::windowFor(image);
    QWidget* content = w && w->window() ? w->window()->contentView() : nullptr;
    return content ? content->findChild<QProgressBar*>(QStringLiteral("runProgress")) : nullptr;
}

// Widths of 1 pixel and `iterations` (0: every key cleared).
void fft3dGlueDeconvPrefs(int iterations)
{
    for (const char* k : {"DialogDeconvolution3Dclarity_sigma", "DialogDeconvolution3Dclarity_sigmaZ",
                          "DialogDeconvolution3Dclarity_iter", "DialogDeconvolution3Dclarity_fpdata"})
        Pref(k).setValue(QVariant());
    if (iterations > 0) {
        Pref("DialogDeconvolution3Dclarity_sigma").setValue(QVariant(1.0f));
        Pref("DialogDeconvolution3Dclarity_sigmaZ").setValue(QVariant(1.0f));
        Pref("DialogDeconvolution3Dclarity_iter").setValue(QVariant(iterations));
    }
}

} // namespace

// The run goes on behind the windows: the result window shows a progress bar at 0 at once, the
// frames fill in, and the bar hides at the end.
TEST_F(Fft3dFilterGlueTest, DeconvolutionFillsItsWindowInTheBackground)
{
    fft3dGlueDeconvPrefs(40);
    SeqImageOffline seq(1);
    makeThreeFrameImage(seq);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("stack.dts"));
    ASSERT_NE(w, nullptr);
    bool seen = false;
    fft3dGluePress(1, &seen, QStringLiteral("Deconvolution 3D"));
    messageT run{31030, 4098, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    EXPECT_TRUE(seen);
    const std::vector<SeqImageOnDisk*> results = fft3dGlueResults("deconvolved");
    ASSERT_EQ(results.size(), 1u);
    QProgressBar* bar = fft3dGlueRunBar(results[0]);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->value(), 0);
    ASSERT_TRUE(qvRunMainQueueUntil([] { return deconvolutionRunsActive() == 0; },
                                    dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    EXPECT_EQ(bar->value(), 100);
    EXPECT_TRUE(bar->isHidden());
    // A flat frame stays about flat in the middle of the frame.
    const auto* last = static_cast<const uint8_t*>(results[0]->rawDataPtr(2, 0, 0));
    ASSERT_NE(last, nullptr);
    EXPECT_GT(last[3 * 8 + 4], 0);
    fft3dGlueDeconvPrefs(0);
}

// Closing the source window mid-run stops the run before the window has gone: no worker is
// left, the result window stays with the frames done so far, and its bar hides.
TEST_F(Fft3dFilterGlueTest, ClosingTheSourceWindowStopsTheDeconvolution)
{
    fft3dGlueDeconvPrefs(3000);
    SeqImageOffline seq(1);
    makeThreeFrameImage(seq);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("stack.dts"));
    ASSERT_NE(w, nullptr);
    bool seen = false;
    fft3dGluePress(1, &seen, QStringLiteral("Deconvolution 3D"));
    messageT run{31030, 4098, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    const std::vector<SeqImageOnDisk*> results = fft3dGlueResults("deconvolved");
    ASSERT_EQ(results.size(), 1u);
    QProgressBar* bar = fft3dGlueRunBar(results[0]);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(deconvolutionRunsActive(), 1u);
    w->requestClose();
    flushImageWindowEvents();
    EXPECT_EQ(deconvolutionRunsActive(), 0u);
    EXPECT_EQ(fft3dGlueResults("deconvolved").size(), 1u);
    EXPECT_TRUE(bar->isHidden());
    const auto* last = static_cast<const uint8_t*>(results[0]->rawDataPtr(2, 0, 0));
    ASSERT_NE(last, nullptr);
    for (int i = 0; i < 48; ++i)
        ASSERT_EQ(last[i], 0) << i;
    fft3dGlueDeconvPrefs(0);
}

// The preview used to be placed once, when it opened, and attached to nothing: moving the dialog
// left it behind. At each refresh it hangs at the dialog's corner as the dialog's child window,
// and a move of the dialog takes it along.
TEST_F(Fft3dFilterGlueTest, PreviewHangsAtTheDialogsCornerAndMovesWithIt)
{
    SeqImageOffline seq(1);
    makeThreeFrameImage(seq);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("cells.dts"));
    ASSERT_NE(w, nullptr);
    struct Seen {
        bool dialog = false, child = false;
        vec2<double> corner, preview, movedCorner, movedPreview;
        bool moved = false, followed = false;
    };
    auto seen = std::make_shared<Seen>();
    auto* poll = new QTimer(QCoreApplication::instance());
    auto ticks = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, ticks, seen] {
        auto stop = [poll] {
            poll->stop();
            poll->deleteLater();
        };
        WindowNS* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == "Fourier Transform filter" && ModalLoopNS::current() &&
                ModalLoopNS::current()->isForSession(top))
                dialog = qobject_cast<WindowNS*>(top);
        auto cancel = [dialog] {
            for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
                if (QVControl::tagOf(b) == 2)
                    return b->click();
        };
        const std::vector<SeqImageOnDisk*> previews = fft3dGlueResults();
        BioImageWindow* preview = previews.empty() ? nullptr : BioImageWindow::windowFor(previews[0]);
        if (++*ticks > 6000) {
            // Given up after 30 s: the dialog (with no preview) is cancelled.
            stop();
            if (dialog)
                cancel();
            return;
        }
        if (!dialog || !preview || !preview->window())
            return;
        windowT* dialogT = nullptr;
        if (auto* c = dynamic_cast<wincNS*>(dialog->windowController()))
            dialogT = c->windowt();
        if (!dialogT)
            return;
        const rectT<double> d = windowT::getRect(dialogT, 33), p = windowT::getRect(preview, 33);
        if (!seen->moved) {
            // Once it has come to rest at the corner (the window settles on the screen after it
            // opens), or given up after 10 s.
            const bool atCorner = std::abs(p.o.y - d.o.y) < 1.5 && p.o.x <= d.o.x + d.s.x + 1.5;
            if (!atCorner && *ticks < 2000)
                return;
            seen->dialog = true;
            seen->child = preview->window()->parentWindowNS() == dialog;
            seen->corner = vec2<double>(d.o.x + d.s.x, d.o.y);
            seen->preview = p.o;
            // The user moves the dialog 40 points right and 30 down.
            const QRectF f = dialog->frame();
            dialog->setFrameTopLeftPoint(QPointF(f.x() + 40, f.y() + f.height() - 30));
            seen->moved = true;
            return;
        }
        // The dialog's move has reached it (it may come as a later event): the preview follows.
        if (std::abs(d.o.x + d.s.x - seen->corner.x) < 1 && *ticks < 4000)
            return;
        seen->movedCorner = vec2<double>(d.o.x + d.s.x, d.o.y);
        seen->movedPreview = p.o;
        seen->followed = std::abs(p.o.x - seen->preview.x - 40) < 1.5 && std::abs(p.o.y - seen->preview.y - 30) < 1.5;
        if (!seen->followed && *ticks < 4000)
            return;
        stop();
        cancel();
    });
    poll->start(5);
    messageT cancel{31030, 4072, 0, nullptr};
    EXPECT_EQ(w->doCommand(&cancel), 257);
    ASSERT_TRUE(seen->dialog) << "no filter dialog with its preview was shown";
    EXPECT_TRUE(seen->child) << "the preview is the dialog's child window";
    // At the corner, unless keeping it on the screen took it further left.
    EXPECT_LE(seen->preview.x, seen->corner.x + 1.5);
    EXPECT_NEAR(seen->preview.y, seen->corner.y, 1.5);
    EXPECT_NEAR(seen->movedCorner.x - seen->corner.x, 40, 1.5);
    EXPECT_TRUE(seen->followed) << "preview at " << seen->movedPreview.x << ", " << seen->movedPreview.y
                                << "; dialog corner at " << seen->movedCorner.x << ", " << seen->movedCorner.y;
}
