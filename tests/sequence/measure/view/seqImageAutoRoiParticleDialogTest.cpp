// The automatic-ROI dialog: Cancel leaves the ROIs, OK stores the settings and replaces the ROIs
// by the outlines of the particles it finds.

#include "sequence/core/ImageOptionMenu.h"
#include "sequence/measure/view/SeqImageAutoRoiParticleDialog.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/pref.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Two bright squares of 2 x 2 and 3 x 3 pixels on an 8-bit frame of 12 x 8.
void makeTwoSquares(SeqImageOffline& img)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 1, 12, 8, 1, 1, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, 0, 0));
                                    for (int y = 1; y <= 2; ++y)
                                        for (int x = 1; x <= 2; ++x)
                                            p[y * 12 + x] = 200;
                                    for (int y = 3; y <= 5; ++y)
                                        for (int x = 6; x <= 8; ++x)
                                            p[y * 12 + x] = 220;
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.roiList.add(Roi(rectT<double>(0, 0, 3, 3)));
}

void answerAutoRoiDialog(bool ok, int minPix)
{
    QTimer::singleShot(0, [ok, minPix] {
        auto* d = dynamic_cast<SeqImageAutoRoiParticleDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->method->setCurrentIndex(1);
        d->thresFixval->setValue(100);
        d->minPix->setValue(minPix);
        if (ok)
            d->accept();
        else
            d->reject();
    });
}

TEST(SeqImageAutoRoiParticleDialogWindow, cancelKeepsOkReplacesTheRois)
{
    if (!openCvAvailable())
        GTEST_SKIP() << "OpenCV is not installed: the command is refused with 270";
    SeqImageOffline img;
    makeTwoSquares(img);
    answerAutoRoiDialog(false, 1);
    EXPECT_EQ(runSeqImageAutoRoiParticleDialog(&img, nullptr), kErrCancel);
    ASSERT_EQ(img.roiList.count(), 1);
    EXPECT_EQ(seqImageRoiRectInt(&img, 0, 0).s, vec2<int>(3, 3));

    answerAutoRoiDialog(true, 5);   // the 2 x 2 square is too small
    EXPECT_EQ(runSeqImageAutoRoiParticleDialog(&img, nullptr), 0);
    EXPECT_EQ(particleMethodPref(), 1);
    EXPECT_EQ(particleMinPixPref(), 5);
    ASSERT_EQ(img.roiList.count(), 1);
    EXPECT_EQ(seqImageRoiRectInt(&img, 0, 0).o, vec2<int>(6, 3));
    EXPECT_EQ(seqImageRoiRectInt(&img, 0, 0).s, vec2<int>(2, 2));
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(QVariant());
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(QVariant());
    Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(QVariant());
}

} // namespace
