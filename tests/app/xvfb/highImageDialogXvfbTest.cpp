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

TEST_F(HighImageDialogXvfbTest, DialogOverARatioSequenceOfARealSample)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    const std::vector<std::vector<uint8_t>> planes = ijHyperstackFirstChannel();
    HighImage made;
    fillFromPlanes(made, planes);
    made.timeStamps.clear();
    for (uint32_t f = 0; f < 12; ++f)
        made.timeStamps.push_back(250 * f);
    made.setDataID("ijratio", false);
    made.settings.baselineMode = 1;
    made.settings.base1stLastSqFr0 = 3;
    made.settings.base1stLastSqFr1 = 8;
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
