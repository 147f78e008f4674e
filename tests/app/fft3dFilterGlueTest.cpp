// "Fourier Transform filter..." in the running image window: the option item opens the
// filter's dialog; OK filters the image into a new window "FFT filtered", Cancel makes nothing.
#include "ApplicationNS.h"
#include "BioImageWindow.h"
#include "Fft3dFilter.h"
#include "QVControl.h"
#include "SeqImageOffline.h"
#include "imageDocuments.h"
#include "messageT.h"
#include "nativeImageWindow.h"
#include "seqImageWindowHooks.h"
#include "windowList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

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
        ImageDocumentList::shared().closeAll();
        flushImageWindowEvents();
        ImageBase::setWindowHooks({});
        lastFFT3DParam() = FFT3DfilterParam();
    }
    QTemporaryDir dir;
};

// Presses the button of tag `tag` in the filter's dialog once it shows; false when none showed.
void fft3dGluePress(int64_t tag, bool* seen)
{
    QTimer::singleShot(0, [tag, seen] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == QStringLiteral("Fourier Transform filter"))
                for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
                    if (QVControl::tagOf(b) == tag) {
                        *seen = true;
                        b->click();
                        return;
                    }
    });
}

// The images shown in windows titled "FFT filtered".
std::vector<SeqImageOnDisk*> fft3dGlueResults()
{
    std::vector<SeqImageOnDisk*> out;
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* w = dynamic_cast<BioImageWindow*>(*all.elementAt(i)); w && w->image &&
                                                                         w->image->windowTitle == "FFT filtered")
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
