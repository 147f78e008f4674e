// The parameter dialog of an off-line ratio sequence on a real X server, over the sequence made
// from a real ImageJ hyperstack and corrected for bleaching: shown, grabbed from the screen and
// saved in the build folder.

#include "tests/app/seqPlotChecks.h"
#include "tests/app/xvfb/ijHyperstackFrames.h"

#include "ratio/HighImage.h"
#include "ratio/view/HighImageDialog.h"
#include "platform/dispatch/qvDispatch.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>


struct HighImageDialogXvfbTest : SeqPlotWindowsFixture {};

// The real hyperstack's first channel, 250 ms a frame, with a 1stLast linear correction whose head
// ends before frame 3 and whose tail starts after frame 8.
void makeIjRatioSequence(HighImage& made, const char* id)
{
    fillFromPlanes(made, ijHyperstackFirstChannel());
    made.timeStamps.clear();
    for (uint32_t f = 0; f < 12; ++f)
        made.timeStamps.push_back(250 * f);
    made.setDataID(id, false);
    made.settings.baselineMode = 1;
    made.settings.base1stLastSqFr0 = 3;
    made.settings.base1stLastSqFr1 = 8;
}

TEST_F(HighImageDialogXvfbTest, DialogOverARatioSequenceOfARealSample)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    HighImage made;
    makeIjRatioSequence(made, "ijratio");
    BioImageWindow* w = openNativeImageInWindow(made, dir.filePath(QStringLiteral("ratio.dts")), true);
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->formatCode, 11u);
    // Shown without its modal loop: a program quit by an earlier test of this process ends every
    // further modal loop at once. Its road from the option item is tested offscreen.
    HighImageDialog dialog(hi);
    dialog.show();
    dialog.raise();
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC)));
    EXPECT_TRUE(dialog.form().isOn(16));
    EXPECT_FALSE(dialog.control(48)->isHidden());
    QImage shot;
    qvRunMainQueueUntil(
        [&] {
            QCoreApplication::processEvents();
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return !shot.isNull();
        },
        dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC));
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QDir(QV_BINARY_DIR).filePath(QStringLiteral("high_image_dialog_xvfb_screenshot.png")), "PNG"));
    dialog.click(2);
    EXPECT_EQ(dialog.status(), 257);
}

// The raw plot of the same sequence on a real X server: the reference ranges of its 1stLast
// correction shaded behind the curve, the kept fit dotted over it; grabbed and saved.
TEST_F(HighImageDialogXvfbTest, RawPlotShowsTheReferenceRangesOfARealSample)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    HighImage made;
    makeIjRatioSequence(made, "ijbands");
    made.settings.keepBaselineFit = true;
    BioImageWindow* w = openNativeImageInWindow(made, dir.filePath(QStringLiteral("bands.dts")), true);
    ASSERT_NE(w, nullptr);
    auto* hi = dynamic_cast<HighImage*>(w->image);
    ASSERT_NE(hi, nullptr);
    hi->spanPlotTimeRange();
    hi->roiList.add(Roi(rectT<double>(8, 8, 12, 12)));
    hi->roiColors = {RGBColor{0, 0, 65535}};
    hi->timeCoursesStale = true;
    ASSERT_EQ(hi->calcRoiTimeCourses(), 0);
    ASSERT_EQ(hi->openPlots(true, true, 0, 0), 0);
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(hi, 1001);
    ASSERT_TRUE(seqPlotsShown(raw1));
    raw1->plot()->fitYRange();
    raw1->invalidate(nullptr);
    flushImageWindowEvents();
    const QImage shot = raw1->window()->contentView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    int green = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            green += std::abs(qRed(c) - 203) < 4 && qGreen(c) > 250 && std::abs(qBlue(c) - 102) < 4;
        }
    EXPECT_GT(green, 100) << "the two reference ranges are shaded";
    EXPECT_TRUE(shot.save(QDir(QV_BINARY_DIR).filePath(QStringLiteral("high_image_plot_bands_xvfb_screenshot.png")), "PNG"));
}
