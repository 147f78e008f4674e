// Off-line ratio sequences whose frames are computed from other stored sweeps, opened as the
// program opens them: averaged data sweeps, autofluorescence sweeps (plain and fitted), external
// autofluorescence frames and baseline sweeps, all named in the record's parameter file.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageWindow.h"
#include "ratio/HighImage.h"
#include "ratio/SweepLoad.h"
#include "sequence/core/ImageOptionMenu.h"
#include "app/adWindowsGlue.h"
#include "ephys/windows/view/AdDialog.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "ui/windowList.h"
#include "tests/app/bleachedImage.h"
#include "tests/app/seqPlotChecks.h"
#include "core/pref.h"
#include "platform/files/commandPeriod.h"
#include "core/longWork.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

constexpr int kCalcW = 5, kCalcH = 4, kCalcPixels = kCalcW * kCalcH;

// Fills an image of kCalcW x kCalcH float pixels, `frames` frames 100 ms apart.
void calcFill(SeqImageOnDisk& im, int64_t channels, int64_t frames,
              const std::function<double(int64_t f, int64_t c, int p)>& value, const char* id)
{
    ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 6, kCalcW, kCalcH, channels, frames, 1, nullptr, nullptr, 0), 0);
    im.timeStamps.clear();
    for (int64_t f = 0; f < frames; ++f)
        im.timeStamps.push_back(uint32_t(100 * f));
    for (int64_t f = 0; f < frames; ++f)
        for (int64_t c = 0; c < channels; ++c) {
            auto* px = static_cast<float*>(im.rawDataPtr(f, c, 0));
            for (int p = 0; p < kCalcPixels; ++p)
                px[p] = float(value(f, c, p));
        }
    im.setDataID(id, false);
}

struct HighImageCalculationTest : SeqPlotWindowsFixture {
    QString path;
    std::vector<QString> alerts;
    int64_t lastRecord = 0;
    void SetUp() override
    {
        SeqPlotWindowsFixture::SetUp();
        path = dir.filePath(QStringLiteral("calc.dts"));
        setAlertHandler([this](const AlertRequest& r) {
            alerts.push_back(r.text);
            return false;
        });
    }
    void TearDown() override
    {
        setAlertHandler(nullptr);
        SeqPlotWindowsFixture::TearDown();
    }
    // Appends an image to the file: the reference of its packet.
    SweepRef append(SeqImageOnDisk& im)
    {
        SweepRef r;
        r.path = path;
        r.position = QFileInfo::exists(path) ? QFileInfo(path).size() : 0;
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        EXPECT_EQ(appendNativeImagePacket(&im, f), 0);
        return r;
    }
    SweepRef plain(int64_t channels, int64_t frames, const std::function<double(int64_t, int64_t, int)>& v)
    {
        SeqImageOffline im(1);
        calcFill(im, channels, frames, v, "SW");
        return append(im);
    }
    // Appends the ratio record and opens it as the program does; the opened document.
    std::unique_ptr<SeqImage> openRatio(HighImage& made)
    {
        const SweepRef at = append(made);
        lastRecord = at.position;
        PacketLocation req(QUrl::fromLocalFile(path), at.position);
        SeqImage* opened = nullptr;
        EXPECT_EQ(OpenOneFile(&req, &opened, true, false, nullptr, nullptr, false), 0);
        return std::unique_ptr<SeqImage>(opened);
    }
};

double calcPixel(SeqImageOnDisk* im, int64_t f, int64_t c, int p)
{
    const auto* px = static_cast<const float*>(im->rawDataPtr(f, c, 0));
    return px ? double(px[p]) : std::nan("");
}

} // namespace

TEST_F(HighImageCalculationTest, AveragedDataSweepsGiveTheMeanAndAMismatchEndsTheAveraging)
{
    auto v = [](double base) { return [base](int64_t f, int64_t, int p) { return base + 10 * f + p; }; };
    const SweepRef twoChannels = plain(2, 6, v(900));
    const SweepRef a = plain(1, 6, v(100));
    const SweepRef b = plain(1, 6, v(200));
    HighImage made;
    calcFill(made, 1, 6, v(300), "HIAV");
    // Read from the last entry back: b and a join the record, then the two-channel sweep stops
    // the averaging and empties the list; the mean of the three read stays.
    made.sweeps.dataAveraged = {twoChannels, a, b};
    std::unique_ptr<SeqImage> doc = openRatio(made);
    auto* hi = dynamic_cast<HighImage*>(doc.get());
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->correctionStatus, 0);
    EXPECT_EQ(hi->pixelType, 6);
    for (int64_t f : {0, 5})
        for (int p : {0, 19})
            EXPECT_NEAR(calcPixel(hi, f, 0, p), 200 + 10 * f + p, 1e-3) << f << " " << p;
    EXPECT_TRUE(hi->sweeps.dataAveraged.empty());
    EXPECT_TRUE(alerts.empty());
}

// A sweep whose file could not be opened, for a moment missing or its record header unreadable,
// emptied the whole averaged list, which the next save then wrote without its entries. The
// averaging stops there and the list stays; frames that do not read still empty it.
TEST_F(HighImageCalculationTest, RegressionAnAveragedSweepThatCannotBeOpenedKeepsTheAveragedList)
{
    auto v = [](double base) { return [base](int64_t f, int64_t, int p) { return base + 10 * f + p; }; };
    const SweepRef a = plain(1, 6, v(100));
    const SweepRef b = plain(1, 6, v(200));
    // A sweep whose header reads but whose frames are cut off, in a file of its own.
    const QString cutPath = dir.filePath(QStringLiteral("cut.dts"));
    SweepRef cut;
    {
        const QString kept = path;
        path = cutPath;
        cut = plain(1, 6, v(700));
        path = kept;
        QFile f(cutPath);
        ASSERT_TRUE(f.resize(f.size() - 200));
    }
    ASSERT_TRUE(sweepHeaderReadable(cut));
    const SweepRef missing{dir.filePath(QStringLiteral("away.dts")), 0, QStringLiteral("AWAY")};
    const SweepRef noHeader{path, b.position + 7, QStringLiteral("NOHD")};
    struct Case {
        const char* what;
        SweepRef broken;
        bool listKept;
    } cases[] = {
        {"the file missing", missing, true},
        {"no record header at the position", noHeader, true},
        {"frames that do not read", cut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HighImage made;
        calcFill(made, 1, 6, v(300), "HIAV");
        // Read from the last entry back: b joins the record, then the broken sweep stops it.
        made.sweeps.dataAveraged = {a, c.broken, b};
        std::unique_ptr<SeqImage> doc = openRatio(made);
        auto* hi = dynamic_cast<HighImage*>(doc.get());
        ASSERT_NE(hi, nullptr);
        EXPECT_EQ(hi->correctionStatus, 0);
        EXPECT_NEAR(calcPixel(hi, 5, 0, 19), 250 + 50 + 19, 1e-3) << "the mean of the record and b";
        if (c.listKept) {
            ASSERT_EQ(hi->sweeps.dataAveraged.size(), size_t(3));
            EXPECT_EQ(hi->sweeps.dataAveraged[0], a);
            EXPECT_EQ(hi->sweeps.dataAveraged[1], c.broken);
            EXPECT_EQ(hi->sweeps.dataAveraged[2], b);
        } else {
            EXPECT_TRUE(hi->sweeps.dataAveraged.empty());
        }
    }
}

// The info text and the plots name an averaged image by its sweeps, a plain one by its data id.
TEST_F(HighImageCalculationTest, RegressionAnAveragedImageIsNamedByItsSweeps)
{
    auto v = [](double base) { return [base](int64_t f, int64_t, int p) { return base + 10 * f + p; }; };
    const SweepRef a = plain(1, 6, v(100));
    const SweepRef b = plain(1, 6, v(200));
    HighImage made;
    calcFill(made, 1, 6, v(300), "HIAV");
    made.sweeps.dataAveraged = {a, b};
    std::unique_ptr<SeqImage> doc = openRatio(made);
    auto* hi = dynamic_cast<HighImage*>(doc.get());
    ASSERT_NE(hi, nullptr);
    ASSERT_EQ(hi->sweeps.dataAveraged.size(), 2u);
    EXPECT_EQ(hi->dataIdText(), QStringLiteral("averaging 3 sweeps: HIAV SW SW"));
    EXPECT_NEAR(calcPixel(hi, 5, 0, 19), 200 + 50 + 19, 1e-3);
    hi->sweeps.dataAveraged.clear();
    EXPECT_EQ(hi->dataIdText(), QStringLiteral("data id: HIAV"));
}

TEST_F(HighImageCalculationTest, AutofluorescenceAndBaselineSweepsCorrectEveryPixel)
{
    // Data: (1000 + p)(1 - 0.2 t) plus an autofluorescence of 50 + 20 t + 30 t^2 (t in s); the
    // baseline sweep bleaches alike from (500 + 2p) and carries the same autofluorescence.
    auto autofl = [](int64_t f) { const double t = 0.1 * double(f); return 50 + 20 * t + 30 * t * t; };
    const SweepRef af = plain(1, 12, [&](int64_t f, int64_t, int) { return autofl(f); });
    const SweepRef base = plain(1, 12, [&](int64_t f, int64_t, int p) {
        return (500 + 2 * p) * (1 - 0.2 * 0.1 * double(f)) + autofl(f);
    });
    struct Case {
        const char* name;
        bool fitted, divide;
    };
    for (const Case& k : {Case{"plain sweep, divided", false, true}, Case{"fitted sweep, divided", true, true},
                          Case{"plain sweep, subtracted", false, false}}) {
        HighImage made;
        calcFill(made, 1, 12, [&](int64_t f, int64_t, int p) { return (1000 + p) * (1 - 0.02 * double(f)) + autofl(f); },
                 "HIBL");
        made.settings.autoflMode = 1;
        made.settings.autoflFitted = k.fitted;
        made.settings.baselineMode = 4;
        made.settings.divideByBaseline = k.divide;
        made.settings.keepBaselineFit = true;
        made.sweeps.autofl.sweep = af;
        made.sweeps.baseline.sweep = base;
        std::unique_ptr<SeqImage> doc = openRatio(made);
        auto* hi = dynamic_cast<HighImage*>(doc.get());
        ASSERT_NE(hi, nullptr) << k.name;
        EXPECT_EQ(hi->correctionStatus, 0) << k.name;
        EXPECT_TRUE(hi->sweepsIntact) << k.name;
        EXPECT_EQ(hi->autoflFitModel, k.fitted ? 5 : 0) << k.name;
        EXPECT_EQ(hi->baselineFitModel, 4) << k.name;
        for (int64_t f : {0, 6, 11})
            for (int p : {0, 7, 19}) {
                // Divided, every frame as the first; subtracted, the baseline's loss is added
                // back, which leaves the data's own (larger) loss partly in.
                const double want = k.divide ? 1000 + p
                                             : (1000 + p) * (1 - 0.02 * double(f)) +
                                                   (500 + 2 * p) * 0.02 * double(f);
                EXPECT_NEAR(calcPixel(hi, f, 0, p), want, 0.05) << k.name << " frame " << f << " pixel " << p;
            }
        EXPECT_TRUE(alerts.empty()) << k.name;
        ASSERT_EQ(hi->baselineFit[0].valid.size(), size_t(kCalcPixels));
        EXPECT_NEAR(hi->baselineFit[0].a[3], 506, 0.05);
        EXPECT_NEAR(hi->baselineFit[0].b[3], -0.2 * 506, 0.05);
        const QString info = hi->backgroundText(';');
        EXPECT_TRUE(info.startsWith(QStringLiteral("external sweep (SW factor:1.00 "))) << info.toStdString();
        EXPECT_TRUE(info.endsWith(QStringLiteral(";bleachCorr:linear (each pixel)(SW)"))) << info.toStdString();
    }
}

// With a fixed background and no autofluorescence source the background comes off the baseline
// sweep as well as the data before the sweep is fitted: fitted with its background, the
// baseline's relative loss is smaller than the data's and the bleaching stayed in.
TEST_F(HighImageCalculationTest, RegressionTheFixedBackgroundComesOffTheBaselineSweepToo)
{
    // Both bleach by 2 % a frame above a background of 400.
    const SweepRef base = plain(1, 12, [](int64_t f, int64_t, int p) { return 400 + (500 + 2 * p) * (1 - 0.02 * double(f)); });
    HighImage made;
    calcFill(made, 1, 12, [](int64_t f, int64_t, int p) { return 400 + (1000 + p) * (1 - 0.02 * double(f)); }, "HIFX");
    made.settings.autoflMode = 0;
    made.settings.baselineMode = 4;
    made.settings.divideByBaseline = true;
    made.stored.fixedBackgroundOn = true;
    made.stored.backgroundValue[0] = 400;
    made.sweeps.baseline.sweep = base;
    std::unique_ptr<SeqImage> doc = openRatio(made);
    auto* hi = dynamic_cast<HighImage*>(doc.get());
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->correctionStatus, 0);
    EXPECT_EQ(hi->baselineFitModel, 4);
    // The data without its background, the bleaching divided out: flat at the first frame's value.
    for (int64_t f : {0, 6, 11})
        for (int p : {0, 19})
            EXPECT_NEAR(calcPixel(hi, f, 0, p), 1000 + p, 0.05) << "frame " << f << " pixel " << p;
    EXPECT_TRUE(alerts.empty());
}

TEST_F(HighImageCalculationTest, ExternalAutofluorescenceFramesAndTheirRange)
{
    // An external image of 3 frames of 40, 60, 80: frames 1 and 2 average to 70.
    const SweepRef ext = plain(1, 3, [](int64_t f, int64_t, int) { return 40 + 20 * double(f); });
    for (int64_t frameN : {2, 3}) {
        alerts.clear();
        HighImage made;
        calcFill(made, 1, 4, [](int64_t f, int64_t, int p) { return 500 + f + p; }, "HIEX");
        made.settings.autoflMode = 2;
        made.settings.autoflFactor = 2;
        made.sweeps.autofl.sweep = ext;
        made.sweeps.autoflImageFrame0 = 1;
        made.sweeps.autoflImageFrameN = frameN;
        std::unique_ptr<SeqImage> doc = openRatio(made);
        auto* hi = dynamic_cast<HighImage*>(doc.get());
        ASSERT_NE(hi, nullptr);
        EXPECT_EQ(hi->settings.autoflImageFrameN, frameN);
        if (frameN == 2) {
            EXPECT_EQ(hi->correctionStatus, 0);
            EXPECT_NEAR(calcPixel(hi, 3, 0, 4), 500 + 3 + 4 - 2 * 70, 1e-3);
            EXPECT_TRUE(alerts.empty());
            EXPECT_EQ(hi->backgroundText(';'), QStringLiteral("external image (SW fr:2-3)"));
        } else {
            // Frames 1 to 3 of a 3-frame image: refused with its message, in parentheses. That
            // alert is the report: the frames are computed without the subtraction, and the
            // message is not shown a second time on its own.
            EXPECT_EQ(hi->correctionStatus, 0);
            ASSERT_EQ(alerts.size(), size_t(1));
            EXPECT_EQ(alerts.front(), QStringLiteral("Error occured in autofluorescence subtraction(Frame# of "
                                                     "Autofluorescence file exceeds the actual frame number.). The "
                                                     "image is not properly calculated."));
            EXPECT_NEAR(calcPixel(hi, 3, 0, 4), 500 + 3 + 4, 1e-3);
        }
    }
}

TEST_F(HighImageCalculationTest, AnUnreadableBaselineSweepIsDroppedAndReported)
{
    HighImage made;
    calcFill(made, 1, 4, [](int64_t f, int64_t, int p) { return 500 + f + p; }, "HIDR");
    made.settings.baselineMode = 5;
    made.sweeps.baseline.sweep = SweepRef{dir.filePath(QStringLiteral("gone.dts")), 0, QStringLiteral("GONE")};
    std::unique_ptr<SeqImage> doc = openRatio(made);
    auto* hi = dynamic_cast<HighImage*>(doc.get());
    ASSERT_NE(hi, nullptr);
    EXPECT_FALSE(hi->sweepsIntact);
    EXPECT_TRUE(hi->sweeps.baseline.sweep.path.isEmpty());
    ASSERT_EQ(alerts.size(), size_t(1));
    EXPECT_EQ(alerts[0], QStringLiteral("baseline and/or autofluorescence sweeps can not be loaded properly!"));
    // The frames are the stored ones, uncorrected.
    EXPECT_NEAR(calcPixel(hi, 3, 0, 2), 505, 1e-4);
}

TEST_F(HighImageCalculationTest, RegressionAFailedBaselineFitIsReportedNotTakenForSuccess)
{
    // One reference frame (the head range is frame 0, no tail): the frame-mean line has no
    // slope to find (den = 0).
    HighImage made;
    calcFill(made, 1, 10, [](int64_t f, int64_t, int p) { return 500 + f + p; }, "HIFF");
    made.settings.baselineMode = 1;
    made.settings.eachPixel = false;
    made.settings.base1stLastSqFr0 = 1;
    made.settings.useTailRange = false;
    std::unique_ptr<SeqImage> doc = openRatio(made);
    auto* hi = dynamic_cast<HighImage*>(doc.get());
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->correctionStatus, 256);
    EXPECT_EQ(alerts.size(), size_t(1));
    EXPECT_NEAR(calcPixel(hi, 9, 0, 2), 511, 1e-4) << "a failed fit leaves the frames uncorrected";
}

TEST_F(HighImageCalculationTest, RegressionAComputedImageWritesItsHeaderBackWithTheStoredPixelType)
{
    // 16-bit frames with an averaged sweep: the shown frames are float, the stored ones not.
    SeqImageOffline other(1);
    ASSERT_EQ(other.setupNewImage(vec2<int>(1, 1), 2, kCalcW, kCalcH, 1, 3, 1, nullptr, nullptr, 0), 0);
    HighImage made;
    ASSERT_EQ(made.setupNewImage(vec2<int>(1, 1), 2, kCalcW, kCalcH, 1, 3, 1, nullptr, nullptr, 0), 0);
    for (SeqImageOnDisk* im : {static_cast<SeqImageOnDisk*>(&other), static_cast<SeqImageOnDisk*>(&made)}) {
        im->timeStamps = {0, 100, 200};
        for (int64_t f = 0; f < 3; ++f) {
            auto* px = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
            for (int p = 0; p < kCalcPixels; ++p)
                px[p] = uint16_t(im == &made ? 300 + p : 101 + p);
        }
    }
    made.sweeps.dataAveraged = {append(other)};
    std::unique_ptr<SeqImage> doc = openRatio(made);
    auto* hi = dynamic_cast<HighImage*>(doc.get());
    ASSERT_NE(hi, nullptr);
    ASSERT_EQ(hi->pixelType, 6);
    EXPECT_NEAR(calcPixel(hi, 2, 0, 1), 201.5, 1e-4);
    // The header goes back into its packet in place, as the window does when settings changed.
    imageWindowSettings().saveBackParams = true;
    hi->saveBackHeaderNeeded = true;
    EXPECT_EQ(hi->saveBackHeader(), 0);
    doc.reset();
    ImageDocumentList::shared().closeAll();
    PacketLocation req(QUrl::fromLocalFile(path), lastRecord);
    SeqImage* plainDoc = nullptr;
    ASSERT_EQ(OpenOneFile(&req, &plainDoc, false, false, nullptr, nullptr, false), 0);
    std::unique_ptr<SeqImage> plainOwned(plainDoc);
    auto* stored = dynamic_cast<SeqImageOnDisk*>(plainDoc);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->pixelType, 2);
    EXPECT_EQ(static_cast<const uint16_t*>(stored->rawDataPtr(2, 0, 0))[1], 301);
}

TEST_F(HighImageCalculationTest, TheLinkedAdRecordOpensWithTheImage)
{
    installAdWindowsGlue();
    adfix::useUtc();
    adfix::writeFile(dir.filePath(QStringLiteral("calc.dta")),
                     {adfix::rampPacket("hc0001", 0, 1700000000), adfix::rampPacket("hc0002", 50, 1700000005)});
    HighImage made;
    calcFill(made, 1, 3, [](int64_t f, int64_t, int p) { return 10 + f + p; }, "HILK");
    std::strncpy(made.stored.linkedAdDataId, "hc0002", sizeof made.stored.linkedAdDataId - 1);
    std::unique_ptr<SeqImage> doc = openRatio(made);
    ASSERT_NE(dynamic_cast<HighImage*>(doc.get()), nullptr);
    std::vector<AdDialogOffline*> shown;
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* ad = dynamic_cast<AdDialogOffline*>(*all.elementAt(i)); ad && ad->isOpen())
            shown.push_back(ad);
    ASSERT_EQ(shown.size(), size_t(1));
    EXPECT_EQ(shown[0]->dataIDString(), QStringLiteral("hc0002"));
    // The link changed (as the link dialog tells the image): the window moves to the new record.
    auto* hi = dynamic_cast<HighImage*>(doc.get());
    std::strncpy(hi->stored.linkedAdDataId, "hc0001", sizeof hi->stored.linkedAdDataId - 1);
    EXPECT_EQ(hi->doMenuCommand(31022, 0, 0, nullptr), 0);
    EXPECT_EQ(shown[0]->dataIDString(), QStringLiteral("hc0001"));
    doc.reset();
    for (AdDialogOffline* ad : shown)
        delete ad;
}

TEST_F(HighImageCalculationTest, RegressionSteppingToAnotherPacketLeavesNoStaleStoredFrames)
{
    // Packet 0 a bleach-corrected record, packet 1 a plain one of other values.
    HighImage corrected;
    fillBleachedFrames(corrected, kCalcW);
    corrected.setDataID("HIS0", false);
    corrected.settings.baselineMode = 1;
    corrected.settings.base1stLastSqFr0 = 5;
    corrected.settings.base1stLastSqFr1 = 14;
    corrected.settings.divideByBaseline = true;
    append(corrected);
    SeqImageOffline plainRecord(1);
    fillBleachedFrames(plainRecord, kCalcW);
    for (int64_t f = 0; f < 20; ++f)
        static_cast<uint16_t*>(plainRecord.rawDataPtr(f, 0, 0))[0] = uint16_t(7 + f);
    plainRecord.setDataID("HIS1", false);
    append(plainRecord);
    PacketLocation req(QUrl::fromLocalFile(path), 0);
    SeqImage* opened = nullptr;
    ASSERT_EQ(OpenOneFile(&req, &opened, true, false, nullptr, nullptr, false), 0);
    std::unique_ptr<SeqImage> doc(opened);
    auto* hi = dynamic_cast<HighImage*>(opened);
    ASSERT_NE(hi, nullptr);
    ASSERT_EQ(hi->pixelType, 6);
    EXPECT_NEAR(calcPixel(hi, 19, 0, 0), 1000, 0.7);

    ASSERT_EQ(hi->stepPacket(true, false), 0);
    EXPECT_EQ(hi->dataIDString(), QStringLiteral("HIS1"));
    EXPECT_EQ(hi->settings.baselineMode, 0);
    EXPECT_EQ(hi->formatCode, 0u);
    EXPECT_EQ(hi->pixelType, 2);
    // Saved, the packet shown is written: its own frames, not those of packet 0.
    const QString copyPath = dir.filePath(QStringLiteral("copy.dts"));
    fileT to;
    to.setURL(QUrl::fromLocalFile(copyPath));
    ASSERT_EQ(hi->saveNativeRecord(to), 0);
    PacketLocation copyReq(QUrl::fromLocalFile(copyPath), 0);
    SeqImage* copy = nullptr;
    ASSERT_EQ(OpenOneFile(&copyReq, &copy, false, false, nullptr, nullptr, false), 0);
    std::unique_ptr<SeqImage> copyDoc(copy);
    auto* stored = dynamic_cast<SeqImageOnDisk*>(copy);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(static_cast<const uint16_t*>(stored->rawDataPtr(19, 0, 0))[0], 26);

    ASSERT_EQ(hi->stepPacket(false, false), 0);
    EXPECT_EQ(hi->settings.baselineMode, 1);
    EXPECT_EQ(hi->pixelType, 6);
    EXPECT_NEAR(calcPixel(hi, 19, 0, 0), 1000, 0.7);
}

// With every parameter kept among segments, the next packet is computed by the corrections and
// the baseline sweep of the packet shown before; without, by its own (none).
TEST_F(HighImageCalculationTest, KeptParametersCarryTheCorrectionAndItsSweepsToTheNextPacket)
{
    const BioImage::KeepParamSwitches saved = BioImage::keepParams;
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        // The file: a baseline sweep, the corrected record, then a plain record.
        QFile::remove(path);
        const SweepRef base =
            plain(1, 12, [](int64_t f, int64_t, int p) { return (500 + 2 * p) * (1 - 0.02 * double(f)); });
        HighImage first;
        calcFill(first, 1, 12, [](int64_t f, int64_t, int p) { return (1000 + p) * (1 - 0.02 * double(f)); }, "HIK0");
        first.settings.baselineMode = 4;
        first.settings.divideByBaseline = true;
        first.sweeps.baseline.sweep = base;
        Global(QStringLiteral("PellarinSpecial")).setValue(QStringLiteral("left over"));
        std::unique_ptr<SeqImage> doc = openRatio(first);
        // Opening a ratio record clears this running setting.
        EXPECT_EQ(Global(QStringLiteral("PellarinSpecial")).value().toString(), QString());
        SeqImageOffline next(1);
        calcFill(next, 1, 12, [](int64_t f, int64_t, int p) { return (2000 + p) * (1 - 0.02 * double(f)); }, "HIK1");
        append(next);
        auto* hi = dynamic_cast<HighImage*>(doc.get());
        ASSERT_NE(hi, nullptr);
        ASSERT_EQ(hi->correctionStatus, 0);
        EXPECT_NEAR(calcPixel(hi, 11, 0, 3), 1003, 0.05);
        BioImage::keepParams.master = keep;
        BioImage::keepParams.all = keep;
        const statusT stepped = hi->stepPacket(true, false);
        BioImage::keepParams = saved;
        ASSERT_EQ(stepped, 0);
        EXPECT_EQ(hi->dataIDString(), QStringLiteral("HIK1"));
        EXPECT_EQ(hi->settings.baselineMode, keep ? 4 : 0);
        EXPECT_EQ(hi->sweeps.baseline.sweep.path, keep ? base.path : QString());
        EXPECT_NEAR(calcPixel(hi, 11, 0, 3), keep ? 2003 : 2003 * 0.78, 0.05);
    }
}

// Regression: the sweeps of the packet shown stayed when the next packet had none, so a record
// averaged with other sweeps made the next, plain packet averaged with them too.
TEST_F(HighImageCalculationTest, RegressionTheNextPacketIsNotAveragedWithTheSweepsOfThePacketBefore)
{
    auto v = [](double base) { return [base](int64_t f, int64_t, int p) { return base + 10 * f + p; }; };
    const SweepRef a = plain(1, 6, v(100));
    HighImage made;
    calcFill(made, 1, 6, v(300), "HIA0");
    made.sweeps.dataAveraged = {a};
    std::unique_ptr<SeqImage> doc = openRatio(made);
    SeqImageOffline next(1);
    calcFill(next, 1, 6, v(700), "HIA1");
    append(next);
    auto* hi = dynamic_cast<HighImage*>(doc.get());
    ASSERT_NE(hi, nullptr);
    EXPECT_NEAR(calcPixel(hi, 5, 0, 3), 200 + 50 + 3, 1e-3) << "the record averaged with its sweep";
    ASSERT_EQ(hi->stepPacket(true, false), 0);
    EXPECT_EQ(hi->dataIDString(), QStringLiteral("HIA1"));
    EXPECT_TRUE(hi->sweeps.dataAveraged.empty());
    EXPECT_EQ(hi->formatCode, 0u);
    EXPECT_NEAR(calcPixel(hi, 5, 0, 3), 700 + 50 + 3, 1e-3);
}

// A one-channel record with its F2 frame stored first or last: the fixed background and the
// autofluorescence came off the data frames only, so the F2 frame every ratio divides by kept
// them and the ratios came out wrong.
TEST_F(HighImageCalculationTest, RegressionTheF2FrameOfAOneChannelRecordLosesItsBackgroundAndAutofluorescence)
{
    // Data frames hold 1000 + p and the F2 frame 400 + p, each on a background (fixed values
    // 100 for the data, 60 for F2, as the ratio display takes them for stored frames) or on an
    // autofluorescence sweep of 30 + 5 f. Once they are off, F1 / F2 = (1000 + p) / (400 + p).
    struct Case {
        const char* name;
        bool f2First, fixed;
    };
    for (const Case& k : {Case{"F2 last, fixed values", false, true}, Case{"F2 first, fixed values", true, true},
                          Case{"F2 last, autofluorescence sweep", false, false}}) {
        SCOPED_TRACE(k.name);
        const int64_t f2 = k.f2First ? 0 : 7;
        auto autofl = [](int64_t f) { return 30.0 + 5.0 * double(f); };
        auto background = [&](int64_t f) { return k.fixed ? (f == f2 ? 60.0 : 100.0) : autofl(f); };
        SweepRef af;
        if (!k.fixed) {
            SeqImageOffline sweep(1);
            calcFill(sweep, 1, 8, [&](int64_t f, int64_t, int) { return autofl(f); }, "AF");
            sweep.stored.firstF2 = k.f2First;
            sweep.stored.lastF2 = k.f2First ? 0 : 1;
            af = append(sweep);
        }
        HighImage made;
        calcFill(made, 1, 8, [&](int64_t f, int64_t, int p) { return (f == f2 ? 400 + p : 1000 + p) + background(f); },
                 "HIF2");
        made.stored.firstF2 = k.f2First;
        made.stored.lastF2 = k.f2First ? 0 : 1;
        made.ratio.ratioMode = 4;
        // A flat 1stLast line leaves the data frames as they are.
        made.settings.baselineMode = 1;
        made.settings.eachPixel = false;
        if (k.fixed) {
            made.settings.autoflMode = 0;
            made.stored.fixedBackgroundOn = true;
            made.stored.backgroundValue[0] = 100;
            made.stored.backgroundValue[1] = 60;
        } else {
            made.settings.autoflMode = 1;
            made.settings.autoflFitted = false;
            made.sweeps.autofl.sweep = af;
        }
        std::unique_ptr<SeqImage> doc = openRatio(made);
        auto* hi = dynamic_cast<HighImage*>(doc.get());
        ASSERT_NE(hi, nullptr);
        EXPECT_EQ(hi->correctionStatus, 0);
        EXPECT_TRUE(hi->sweepsIntact);
        ASSERT_TRUE(hi->ratio.isTwoWavelength());
        for (int p : {0, 19}) {
            EXPECT_NEAR(calcPixel(hi, f2, 0, p), 400 + p, 1e-3) << "the F2 frame, pixel " << p;
            EXPECT_NEAR(calcPixel(hi, k.f2First ? 3 : 4, 0, p), 1000 + p, 1e-3) << "a data frame, pixel " << p;
        }
        // The ratio the time courses give, a ROI over pixels 0, 1, 5, 6: its means over F2's.
        hi->roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
        hi->timeCoursesStale = true;
        ASSERT_EQ(hi->calcRoiTimeCourses(), 0);
        const int64_t data = k.f2First ? 3 : 4;
        EXPECT_NEAR(hi->series[4].arrays[0].at(0, data), 1003.0 / 403.0, 1e-4);
        EXPECT_TRUE(alerts.empty());
    }
}

// Cancel in the autofluorescence alert ended the calculation there: the frames came out without
// their bleach correction. The correction still runs; the status is the cancel.
TEST_F(HighImageCalculationTest, RegressionCancellingTheAutofluorescenceAlertKeepsTheBleachCorrection)
{
    // An external image of 3 frames asked for frames 1 to 3; the data bleach by 2 % a frame.
    const SweepRef ext = plain(1, 3, [](int64_t, int64_t, int) { return 40.0; });
    setAlertHandler([this](const AlertRequest& r) {
        alerts.push_back(r.text);
        return r.withCancel;  // Cancel where there is one
    });
    HighImage made;
    calcFill(made, 1, 12, [](int64_t f, int64_t, int p) { return (1000 + p) * (1 - 0.02 * double(f)); }, "HICN");
    made.settings.autoflMode = 2;
    made.sweeps.autofl.sweep = ext;
    made.sweeps.autoflImageFrame0 = 1;
    made.sweeps.autoflImageFrameN = 3;
    made.settings.baselineMode = 1;
    made.settings.eachPixel = true;
    made.settings.divideByBaseline = true;
    std::unique_ptr<SeqImage> doc = openRatio(made);
    auto* hi = dynamic_cast<HighImage*>(doc.get());
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->correctionStatus, 257);
    ASSERT_EQ(alerts.size(), size_t(1));
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("Error occured in autofluorescence subtraction(")));
    // The linear loss divided out: every frame as the first.
    for (int64_t f : {0, 5, 11})
        for (int p : {0, 19})
            EXPECT_NEAR(calcPixel(hi, f, 0, p), 1000 + p, 0.05) << "frame " << f << " pixel " << p;
}

// An autofluorescence sweep that could not be loaded was dropped, yet the bleach correction was
// fitted to the baseline sweep with its autofluorescence still in it, and no alert said the
// frames lack the subtraction. The baseline sweep goes with it, and the failed subtraction is
// shown.
TEST_F(HighImageCalculationTest, RegressionADroppedAutofluorescenceSweepTakesTheBaselineSweepWithIt)
{
    const SweepRef base = plain(1, 12, [](int64_t f, int64_t, int p) { return 300 + (500 + 2 * p) * (1 - 0.02 * double(f)); });
    HighImage made;
    calcFill(made, 1, 12, [](int64_t f, int64_t, int p) { return 300 + (1000 + p) * (1 - 0.02 * double(f)); }, "HIAD");
    made.settings.autoflMode = 1;
    made.settings.autoflFitted = false;
    made.sweeps.autofl.sweep = SweepRef{dir.filePath(QStringLiteral("gone.dts")), 0, QStringLiteral("GONE")};
    made.settings.baselineMode = 4;
    made.settings.divideByBaseline = true;
    made.sweeps.baseline.sweep = base;
    std::unique_ptr<SeqImage> doc = openRatio(made);
    auto* hi = dynamic_cast<HighImage*>(doc.get());
    ASSERT_NE(hi, nullptr);
    EXPECT_FALSE(hi->sweepsIntact);
    EXPECT_TRUE(hi->sweeps.autofl.sweep.path.isEmpty());
    EXPECT_TRUE(hi->sweeps.baseline.sweep.path.isEmpty());
    EXPECT_EQ(hi->baselineFitModel, 0);
    EXPECT_EQ(alerts, (std::vector<QString>{
                          QStringLiteral("Error occured in autofluorescence subtraction. The image is not properly "
                                         "calculated."),
                          QStringLiteral("baseline and/or autofluorescence sweeps can not be loaded properly!")}));
    // The frames as stored: nothing subtracted, nothing divided.
    for (int64_t f : {0, 11})
        for (int p : {0, 19})
            EXPECT_NEAR(calcPixel(hi, f, 0, p), 300 + (1000 + p) * (1 - 0.02 * double(f)), 1e-3)
                << "frame " << f << " pixel " << p;
}

// A frame-mean fit of the baseline sweep that failed on one channel left the channels after it
// uncorrected. Each channel fails or is corrected on its own.
TEST_F(HighImageCalculationTest, RegressionAFailedMeanFitOnOneChannelStillCorrectsTheNext)
{
    // Channel 0 of the baseline sweep holds a pixel that is not a number (no quadratic fits its
    // mean); channel 1 bleaches by 2 % a frame, as the data do.
    const SweepRef base = plain(2, 12, [](int64_t f, int64_t c, int p) {
        return c == 0 && p == 3 ? std::nan("") : (500 + 2 * p) * (1 - 0.02 * double(f));
    });
    HighImage made;
    calcFill(made, 2, 12, [](int64_t f, int64_t c, int p) { return (1000 + 10 * c + p) * (1 - 0.02 * double(f)); },
             "HIMF");
    made.settings.baselineMode = 5;
    made.settings.eachPixel = false;
    made.sweeps.baseline.sweep = base;
    std::unique_ptr<SeqImage> doc = openRatio(made);
    auto* hi = dynamic_cast<HighImage*>(doc.get());
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->correctionStatus, 256);
    EXPECT_EQ(alerts.size(), size_t(1));
    ASSERT_EQ(hi->baselineFit[0].valid.size(), size_t(1));
    EXPECT_EQ(hi->baselineFit[0].valid[0], 0);
    ASSERT_EQ(hi->baselineFit[1].valid.size(), size_t(1));
    EXPECT_EQ(hi->baselineFit[1].valid[0], 1);
    for (int64_t f : {0, 6, 11})
        for (int p : {0, 19}) {
            EXPECT_NEAR(calcPixel(hi, f, 0, p), (1000 + p) * (1 - 0.02 * double(f)), 1e-3)
                << "channel 0 as it was, frame " << f << " pixel " << p;
            EXPECT_NEAR(calcPixel(hi, f, 1, p), 1010 + p, 0.05) << "channel 1 corrected, frame " << f << " pixel " << p;
        }
}

// The computed frames of a record with a dark frame: the dark frame is zeroed whether or not
// its switch took it off the frames, and a record at frame 0 opens on its first data frame.
TEST_F(HighImageCalculationTest, RegressionTheDarkFrameIsZeroedAndTheRecordOpensOnItsFirstDataFrame)
{
    for (bool switchOn : {false, true}) {
        SCOPED_TRACE(switchOn ? "dark switch on" : "dark switch off");
        HighImage made;
        calcFill(made, 1, 6, [](int64_t f, int64_t, int p) { return f == 0 ? 20.0 + p : 500.0 + p; }, "HIDK");
        made.stored.frameLayoutFlags = 1;
        made.stored.backgroundSwitchB = switchOn;
        // A flat 1stLast line leaves the data frames as they are.
        made.settings.baselineMode = 1;
        made.settings.eachPixel = false;
        std::unique_ptr<SeqImage> doc = openRatio(made);
        auto* hi = dynamic_cast<HighImage*>(doc.get());
        ASSERT_NE(hi, nullptr);
        EXPECT_EQ(hi->correctionStatus, 0);
        EXPECT_EQ(hi->currentFrame, 1);
        for (int p : {0, 7, 19}) {
            EXPECT_EQ(calcPixel(hi, 0, 0, p), 0.0) << "pixel " << p;
            EXPECT_NEAR(calcPixel(hi, 3, 0, p), switchOn ? 480.0 : 500.0 + p, 1e-3) << "pixel " << p;
        }
        EXPECT_TRUE(alerts.empty());
    }
}

// Command-period during the per-pixel fits of a baseline sweep ended the correction with every
// pixel left as it was. The pixels fitted by then are corrected; the rest count as failed fits.
TEST_F(HighImageCalculationTest, RegressionCommandPeriodInTheBaselineSweepFitsStillCorrectsThePixelsFitted)
{
    // 3000 pixels on one worker: the key is seen after 10 batches of 200, so 2000 are fitted.
    // Data and baseline sweep lose 2 a frame; the loss added back leaves 500 + p.
    constexpr int kW = 60, kH = 50, kPixels = kW * kH, kFrames = 8;
    auto fill = [&](SeqImageOnDisk& im, const char* id) {
        ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 6, kW, kH, 1, kFrames, 1, nullptr, nullptr, 0), 0);
        im.timeStamps.clear();
        for (int64_t f = 0; f < kFrames; ++f) {
            im.timeStamps.push_back(uint32_t(100 * f));
            auto* px = static_cast<float*>(im.rawDataPtr(f, 0, 0));
            for (int p = 0; p < kPixels; ++p)
                px[p] = float(500 + p - 2 * f);
        }
        im.setDataID(id, false);
    };
    SeqImageOffline sweep(1);
    fill(sweep, "BS");
    const SweepRef base = append(sweep);
    HighImage made;
    fill(made, "HICP");
    made.settings.baselineMode = 4;
    made.settings.eachPixel = true;
    made.settings.divideByBaseline = false;
    made.sweeps.baseline.sweep = base;
    std::unique_ptr<SeqImage> doc = openRatio(made);
    auto* hi = dynamic_cast<HighImage*>(doc.get());
    ASSERT_NE(hi, nullptr);
    ASSERT_EQ(hi->correctionStatus, 0);
    // The key held while the correction runs (the sweeps are read before it).
    static std::atomic<bool> correcting{false};
    const LongWorkRunner kept = longWorkRunner();
    longWorkRunner() = [](const std::function<statusT()>& work) {
        correcting = true;
        const statusT r = work();
        correcting = false;
        return r;
    };
    setCommandPeriodPoll([] { return correcting.load(); });
    const statusT st = hi->calculate(1);
    setCommandPeriodPoll(nullptr);
    longWorkRunner() = kept;
    EXPECT_EQ(st, 0);
    EXPECT_TRUE(hi->sweepsIntact);
    for (int64_t f : {0, 4, 7})
        for (int p : {0, 1999, 2000, kPixels - 1}) {
            const auto* px = static_cast<const float*>(hi->rawDataPtr(f, 0, 0));
            ASSERT_NE(px, nullptr);
            EXPECT_NEAR(px[p], p < 2000 ? 500.0 + p : 500.0 + p - 2.0 * double(f), 1e-2) << "frame " << f << " pixel " << p;
        }
}
