// Pictures of two analysis tools on a real X server, kept in the build folder: the Fourier
// Transform filter's preview of the LSM sample and the side panel's lifetime box with its
// fitted histogram, each reached from the image's window as the user does.
#include "analysis/Fft3dFilter.h"
#include "app/BioImageOptionMenus.h"
#include "analysis/FlimImage.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ModalLoopNS.h"
#include "sequence/core/view/BioImageView.h"
#include "tests/app/lifetimeImageFile.h"
#include "tests/app/seqPlotChecks.h"
#include "tests/app/xvfb/lsmSample.h"
#include "ui/QVControl.h"
#include "ui/messageT.h"
#include "ui/windowList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace {

struct AnalysisPicturesXvfbTest : SeqPlotWindowsFixture {
    void SetUp() override
    {
        SeqPlotWindowsFixture::SetUp();
        lastFFT3DParam() = FFT3DfilterParam();
    }
    void TearDown() override
    {
        BioImageUtilDlg::shared().attach(nullptr);
        lastFFT3DParam() = FFT3DfilterParam();
        SeqPlotWindowsFixture::TearDown();
        // The image windows made main put the image menus in the menu bar; with them closed the
        // bar is put back as the other tests expect it.
        installImageOptionMenus(false);
    }
};

// The open window showing the image titled `title`, or null.
BioImageWindow* picturesWindowTitled(const QString& title)
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* w = dynamic_cast<BioImageWindow*>(*all.elementAt(i)); w && w->image && w->image->windowTitle == title)
            return w;
    return nullptr;
}

} // namespace

// "Fourier Transform filter..." on the LSM sample with a band stop (the x band clears from 20 %
// to 100 % of the Nyquist frequency, y following x): the dialog's preview window shows the
// sample's plane filtered, on the screen beside the dialog.
TEST_F(AnalysisPicturesXvfbTest, TheFftFilterPreviewOfTheLsmSample)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    BioImageWindow* w = openLsmSampleWindow(dir.filePath("lsm.dts"));
    ASSERT_NE(w, nullptr);
    std::vector<float> source(512 * 512);
    const auto* px = static_cast<const uint16_t*>(w->image->rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = px[i];
    FFT3DfilterParam& p = lastFFT3DParam();
    p.axis[0].bands[0] = FFT3DBand{true, 0.2, 1.0};

    QImage shot;
    std::vector<float> previewed;
    bool seen = false;
    // The poll lasts as long as what it writes to: a dialog that never comes up leaves it
    // running past the test otherwise, writing into a stack frame that is gone.
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto done = [&](int64_t button) {
            poll.stop();
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->windowTitle() == QStringLiteral("Fourier Transform filter"))
                    for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
                        if (QVControl::tagOf(b) == button) {
                            b->click();
                            return;
                        }
        };
        if (++ticks > 4000)
            return done(2);
        if (!ModalLoopNS::current())
            return;
        BioImageWindow* preview = picturesWindowTitled(QStringLiteral("FFT filtered"));
        BioImageView* view = preview ? preview->imageView() : nullptr;
        QWidget* top = view ? view->window() : nullptr;
        if (!top || !top->windowHandle() || !top->windowHandle()->isExposed())
            return;
        seen = true;
        shot = top->grab().toImage();
        if (const auto* v = static_cast<const float*>(preview->image->rawDataPtr(0, 0, 0)))
            previewed.assign(v, v + preview->image->pixelsPerFrame());
        done(2);
    });
    poll.start(5);
    messageT item{31030, 4072, 0, nullptr};
    EXPECT_EQ(w->doCommand(&item), 257);
    ASSERT_TRUE(seen) << "the preview window never showed";
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QDir(QV_BINARY_DIR).filePath("fft3dFilterPreview.png"), "PNG"));

    // The preview is the filter's result on the current plane with the dialog's settings: the
    // whole 512 x 512 (already a power of two).
    ASSERT_EQ(previewed.size(), source.size());
    std::vector<float> filtered;
    Fft3dAxisSize size[3];
    ASSERT_EQ(fft3dFilterVolume(source.data(), 512, 512, 1, p, filtered, size), 0);
    ASSERT_EQ(filtered.size(), previewed.size());
    double worst = 0, largest = 0;
    for (size_t i = 0; i < filtered.size(); ++i) {
        worst = std::max(worst, std::abs(double(filtered[i]) - previewed[i]));
        largest = std::max(largest, std::abs(double(filtered[i])));
    }
    EXPECT_LT(worst, 1e-5 * largest);
    // And it is not the plane itself: the band took something out.
    double changed = 0;
    for (size_t i = 0; i < source.size(); ++i)
        changed = std::max(changed, std::abs(double(source[i]) - previewed[i]));
    EXPECT_GT(changed, 0.05 * largest);
    QSet<int> greys;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            greys.insert(qGray(shot.pixel(x, y)));
    EXPECT_GT(greys.size(), 40);
    // Cancel: the preview goes with the dialog.
    flushImageWindowEvents();
    EXPECT_EQ(picturesWindowTitled(QStringLiteral("FFT filtered")), nullptr);
}

// The photon-counting image active in its window: the side panel's lifetime box shows the
// frame's histogram with its fitted decay in red over it, and the fitted lifetime beside it.
TEST_F(AnalysisPicturesXvfbTest, TheLifetimeBoxWithItsFittedHistogram)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    BioImageWindow* w = openLifetimeImage(dir.filePath(QStringLiteral("flim.dts")));
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(w->image));
    QWidget* box = panel.viewWithTag(300);
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->isHidden()) << "the lifetime box is shown for photon data";
    auto* histogram = panel.controlRoot()->findChild<BioImageUtilDlgFlimView*>();
    ASSERT_NE(histogram, nullptr);
    QWidget* top = histogram->window();
    top->show();
    top->raise();
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    const QImage drawn = histogram->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(box->grab().save(QDir(QV_BINARY_DIR).filePath("lifetimePanelFitted.png"), "PNG"));

    // Half the pixels decay with 2 ns, half with 4 ns: one fit over the frame lies between.
    auto* lifetime = qobject_cast<QLabel*>(panel.viewWithTag(302));
    ASSERT_NE(lifetime, nullptr);
    const QString text = lifetime->text();
    ASSERT_TRUE(text.endsWith(QStringLiteral(" ns "))) << text.toStdString();
    EXPECT_GT(text.chopped(4).toDouble(), 2.0);
    EXPECT_LT(text.chopped(4).toDouble(), 4.0);
    // The fitted curve in red and the histogram's bins in the text colour.
    const QRgb ink = histogram->palette().color(QPalette::WindowText).rgb();
    int redColumns = 0, bins = 0;
    for (int x = 0; x < drawn.width(); ++x) {
        bool red = false;
        for (int y = 0; y < drawn.height(); ++y) {
            const QRgb c = drawn.pixel(x, y);
            red = red || (qRed(c) > 150 && qGreen(c) < 120 && qBlue(c) < 120);
            bins += c == ink;
        }
        redColumns += red;
    }
    EXPECT_GT(redColumns, drawn.width() / 10) << "no fitted decay drawn";
    EXPECT_GT(bins, 20) << "no histogram drawn";
}
