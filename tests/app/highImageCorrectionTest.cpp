// An off-line ratio sequence opened from a native file whose header asks for a 1stLast baseline:
// the opener's ratio image corrects its frames per pixel, against a linear bleach written in.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageWindow.h"
#include "image/formats/NativeImageFile.h"
#include "ratio/HighImage.h"
#include "tests/app/bleachedImage.h"
#include "tests/app/seqPlotChecks.h"

struct HighImageCorrectionTest : SeqPlotWindowsFixture {
    // Writes `made` to `name` and opens it as File > Open opens a ratio record; the document.
    std::unique_ptr<SeqImage> openAsRatio(HighImage& made, const QString& name)
    {
        const QString path = dir.filePath(name);
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        EXPECT_EQ(appendNativeImagePacket(&made, f), 0);
        PacketLocation req(QUrl::fromLocalFile(path), 0);
        SeqImage* opened = nullptr;
        EXPECT_EQ(OpenOneFile(&req, &opened, true, false, nullptr, nullptr, false), 0);
        return std::unique_ptr<SeqImage>(opened);
    }
};

TEST_F(HighImageCorrectionTest, LinearBleachIsTakenOutPerPixelOnOpening)
{
    // 6 x 4 pixels, 20 frames 100 ms apart; pixel i holds (1000 + 10 i) (1 - 0.01 f).
    HighImage made;
    fillBleachedFrames(made, 6);
    made.setDataID("HI01", false);
    made.settings.baselineMode = 1;   // 1stLast linear: frames 0-4 and 15-19
    made.settings.base1stLastSqFr0 = 5;
    made.settings.base1stLastSqFr1 = 14;
    made.settings.divideByBaseline = true;
    std::unique_ptr<SeqImage> owned = openAsRatio(made, QStringLiteral("hi.dts"));
    auto* hi = dynamic_cast<HighImage*>(owned.get());
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->settings.baselineMode, 1);
    EXPECT_EQ(hi->correctionStatus, 0);
    EXPECT_EQ(hi->pixelType, 6);
    // Divided by the fitted line and brought back to the first frame: every frame as frame 0
    // (within the rounding of the stored 16-bit values).
    for (int64_t fr : {0, 7, 19}) {
        const auto* px = static_cast<const float*>(hi->rawDataPtr(fr, 0, 0));
        ASSERT_NE(px, nullptr);
        for (int i : {0, 11, 23})
            EXPECT_NEAR(px[i], 1000 + 10 * i, 0.7) << "frame " << fr << " pixel " << i;
    }

    // Saved again, the record holds the stored 16-bit frames (not the corrected floats) and the
    // settings, so that the next opening corrects them once.
    const QString again = dir.filePath(QStringLiteral("again.dts"));
    fileT to;
    to.setURL(QUrl::fromLocalFile(again));
    ASSERT_EQ(hi->saveNativeRecord(to), 0);
    EXPECT_EQ(hi->pixelType, 6) << "the shown frames stay corrected";
    EXPECT_NEAR(static_cast<const float*>(hi->rawDataPtr(19, 0, 0))[0], 1000, 0.7);
    PacketLocation plainReq(QUrl::fromLocalFile(again), 0);
    SeqImage* plain = nullptr;
    ASSERT_EQ(OpenOneFile(&plainReq, &plain, false, false, nullptr, nullptr, false), 0);
    std::unique_ptr<SeqImage> plainOwned(plain);
    auto* stored = dynamic_cast<SeqImageOnDisk*>(plain);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->pixelType, 2);
    EXPECT_EQ(static_cast<const uint16_t*>(stored->rawDataPtr(19, 0, 0))[0], uint16_t(std::lround(1000 * 0.81)));
    PacketLocation ratioReq(QUrl::fromLocalFile(again), 0);
    SeqImage* reopened = nullptr;
    ASSERT_EQ(OpenOneFile(&ratioReq, &reopened, true, false, nullptr, nullptr, false), 0);
    std::unique_ptr<SeqImage> reopenedOwned(reopened);
    auto* hi2 = dynamic_cast<HighImage*>(reopened);
    ASSERT_NE(hi2, nullptr);
    EXPECT_EQ(hi2->settings.baselineMode, 1);
    EXPECT_NEAR(static_cast<const float*>(hi2->rawDataPtr(19, 0, 0))[0], 1000, 0.7);
}

// With no autofluorescence source, the fixed background values come off the computed frames
// before the bleach correction, and the measurements then take nothing more off; a record shown
// as stored keeps the image's own subtraction.
TEST_F(HighImageCorrectionTest, TheFixedBackgroundComesOffTheComputedFramesOnce)
{
    struct Case {
        const char* what;
        int baselineMode;
        double storedPixel0, roiMean, background;
    } cases[] = {
        // Frame 19, pixel 0 stored as 1000 * 0.81 + 100; the ROI over pixels 0, 1, 6, 7 (its
        // mean and the background the measurements take off beside it).
        {"corrected", 1, 1000, 1035, 0},
        {"shown as stored", 0, 910, 0.81 * 1035 + 100, 100},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HighImage made;
        fillBleachedFrames(made, 6);
        for (int64_t f = 0; f < 20; ++f) {
            auto* d = static_cast<uint16_t*>(made.rawDataPtr(f, 0, 0));
            for (int i = 0; i < 24; ++i)
                d[i] = uint16_t(d[i] + 100);
        }
        made.setDataID("HIFB", false);
        made.settings.baselineMode = c.baselineMode;
        made.settings.base1stLastSqFr0 = 5;
        made.settings.base1stLastSqFr1 = 14;
        made.settings.divideByBaseline = true;
        made.stored.fixedBackgroundOn = true;
        made.stored.backgroundValue[0] = 100;
        std::unique_ptr<SeqImage> owned = openAsRatio(made, QStringLiteral("fixed%1.dts").arg(n++));
        auto* hi = dynamic_cast<HighImage*>(owned.get());
        ASSERT_NE(hi, nullptr);
        ASSERT_TRUE(hi->stored.fixedBackgroundOn);
        ASSERT_EQ(hi->correctionStatus, 0);
        const double stored = hi->pixelType == 6 ? double(static_cast<const float*>(hi->rawDataPtr(19, 0, 0))[0])
                                                 : double(static_cast<const uint16_t*>(hi->rawDataPtr(19, 0, 0))[0]);
        EXPECT_NEAR(stored, c.storedPixel0, 0.7);
        hi->roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
        hi->timeCoursesStale = true;
        ASSERT_EQ(hi->calcRoiTimeCourses(), 0);
        EXPECT_NEAR(hi->series[0].arrays[0].at(0, 19), c.roiMean, 0.7);
        EXPECT_NEAR(hi->series[0].arrays[1].at(0, 19), c.background, 1e-3);
    }
}

// Regression: exported with its first and second channel pairs exchanged (File › Export into a
// data file of a four-channel image), a corrected record wrote its computed float frames behind a
// header naming the stored 16-bit pixels, so the file read back as other numbers; it writes its
// stored frames, exchanged, as the plain export does.
TEST_F(HighImageCorrectionTest, RegressionAnExportWithExchangedChannelsWritesTheStoredFrames)
{
    auto storedValue = [](int64_t f, int64_t c, int i) {
        return uint16_t(std::lround((1000 + 100 * double(c) + 10 * i) * (1 - 0.01 * double(f))));
    };
    HighImage made;
    ASSERT_EQ(made.setupNewImage(vec2<int>(1, 1), 2, 6, 4, 4, 20, 1,
                                 [&](SeqImageOnDisk* im) -> statusT {
                                     for (int64_t f = 0; f < 20; ++f)
                                         for (int64_t c = 0; c < 4; ++c) {
                                             auto* d = static_cast<uint16_t*>(im->rawDataPtr(f, c, 0));
                                             for (int i = 0; i < 24; ++i)
                                                 d[i] = storedValue(f, c, i);
                                         }
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    made.timeStamps.clear();
    for (int64_t f = 0; f < 20; ++f)
        made.timeStamps.push_back(uint32_t(100 * f));
    made.setDataID("HI4C", false);
    made.settings.baselineMode = 1;
    made.settings.base1stLastSqFr0 = 5;
    made.settings.base1stLastSqFr1 = 14;
    made.settings.divideByBaseline = true;
    std::unique_ptr<SeqImage> owned = openAsRatio(made, QStringLiteral("four.dts"));
    auto* hi = dynamic_cast<HighImage*>(owned.get());
    ASSERT_NE(hi, nullptr);
    ASSERT_EQ(hi->correctionStatus, 0);
    ASSERT_EQ(hi->pixelType, 6);

    const QString swappedPath = dir.filePath(QStringLiteral("swapped.dts"));
    fileT to;
    to.setURL(QUrl::fromLocalFile(swappedPath));
    ASSERT_EQ(saveImageIntoDataFile(hi, to, true), 0);
    EXPECT_EQ(hi->pixelType, 6) << "the shown frames stay corrected";
    EXPECT_NEAR(static_cast<const float*>(hi->rawDataPtr(19, 0, 0))[0], 1000, 0.7);

    PacketLocation req(QUrl::fromLocalFile(swappedPath), 0);
    SeqImage* plain = nullptr;
    ASSERT_EQ(OpenOneFile(&req, &plain, false, false, nullptr, nullptr, false), 0);
    std::unique_ptr<SeqImage> plainOwned(plain);
    auto* back = dynamic_cast<SeqImageOnDisk*>(plain);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->pixelType, 2);
    ASSERT_EQ(back->chanN, 4);
    ASSERT_EQ(back->frameCount, 20);
    // Channel c of the file holds stored channel (c + 2) mod 4.
    for (int64_t f : {0, 19})
        for (int64_t c = 0; c < 4; ++c)
            for (int i : {0, 23}) {
                const auto* px = static_cast<const uint16_t*>(back->rawDataPtr(f, c, 0));
                ASSERT_NE(px, nullptr);
                EXPECT_EQ(px[i], storedValue(f, (c + 2) % 4, i)) << "frame " << f << " channel " << c << " pixel " << i;
            }
}
