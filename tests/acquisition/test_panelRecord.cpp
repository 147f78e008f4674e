// The camera panel's 2,766-byte settings record: what is stored where, what loads back, the
// minimums applied on loading, and the preference-file owners of records 2201/2215/2211/2216.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "devices/DeviceElement.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"
#include "tests/acquisition/recordFixture.h"

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

constexpr size_t kSize = 2766;

class FakeWindow : public BioImageDialog::Window {
public:
    double x = 0, y = 0, w = 0, h = 0;
    bool open = true, visible = true;
    bool isOpen() const override { return open; }
    bool isVisible() const override { return visible; }
    void frame(double* px, double* py, double* pw, double* ph) const override
    {
        *px = x, *py = y, *pw = w, *ph = h;
    }
    void bringToFront(BioImageDialog::Part) override {}
    void refresh() override {}
};

class PanelRecord : public ::testing::Test {
protected:
    void SetUp() override { PrefRecordRegistry::shared().reset(); }
    void TearDown() override
    {
        BioImageDialog::windowFactory() = nullptr;
        PrefRecordRegistry::shared().reset();
    }
    static RawRecord stored(BioImageDialog& p)
    {
        RawRecord r(kSize);
        std::memset(r.b.data(), 0xAB, kSize);   // every byte must be written
        p.storeParam(r.b.data());
        return r;
    }
};

TEST_F(PanelRecord, FreshPanelStoresItsDefaults)
{
    BioImageDialog p(1);
    const RawRecord r = stored(p);
    // Frame (50, 50) 412 x 312 as top, left, bottom, right.
    EXPECT_EQ(r.s16(0), 50);
    EXPECT_EQ(r.s16(2), 50);
    EXPECT_EQ(r.s16(4), 362);
    EXPECT_EQ(r.s16(6), 462);
    EXPECT_EQ(r.s16(8), 0);
    EXPECT_EQ(r.s16(2196), 100);              // fullAutoGainMaxCut
    EXPECT_EQ(r.at<float>(2306), 100.0f);     // fullSnapDurMsec
    EXPECT_EQ(r.at<float>(2310), 100.0f);     // fullFocusDurMsec
    EXPECT_EQ(r.s16(2314), 10);               // auto-run interval
    EXPECT_EQ(r.s16(2316), 1);                // free run
    EXPECT_EQ(r.s16(2318), 5);                // train
    EXPECT_EQ(r.s16(2210), 1);                // pen thickness
    EXPECT_EQ(r.s16(2528), 1);                // afArea
    EXPECT_FLOAT_EQ(r.at<float>(2530), 10.0f);
    EXPECT_FLOAT_EQ(r.at<float>(2534), 0.4f);
    // A new sequence image's segment series: 2 s apart, a train of 10, plots rescaling as they grow.
    EXPECT_EQ(r.at<int32_t>(2226), 2000);     // segmentsIntervalMsec
    EXPECT_EQ(r.at<int32_t>(2296), 10);       // segmentsTrainN
    EXPECT_EQ(r.s16(2220), 1);                // plotAutoGain
    EXPECT_EQ(r.s16(2280), 1);                // isFilePlotAutoGain
    EXPECT_EQ(r.s16(2230), 1);                // segmentsAutoSaveInterleave: save every segment
    // Reserved areas and the focus-control block (no focus device) are zero.
    for (size_t at : {size_t(10), size_t(2178), size_t(2520), size_t(2668), size_t(2724), size_t(2764)})
        EXPECT_EQ(r.s16(at), 0) << at;
}

TEST_F(PanelRecord, StoredRecordLoadsIntoAnotherPanelAndStoresIdentically)
{
    RawRecord in(kSize);
    in.put<int16_t>(0, 30), in.put<int16_t>(2, 40), in.put<int16_t>(4, 230), in.put<int16_t>(6, 440);
    in.put<int16_t>(8, 1);
    for (size_t i = 18; i < 1754; ++i)       // both image parameter records pass through
        in.b[i] = uint8_t(i * 7);
    in.put<uint32_t>(18 + 644, 100);         // the full image's hardware part names the camera
    in.put<int16_t>(2204, 1), in.put<int16_t>(2206, 1);   // averaging on, one frame
    in.put<int16_t>(2232, 1), in.put<int16_t>(2542, 1);   // binning 1, compressed saves
    in.put<int16_t>(1756, 1);
    in.put<int16_t>(1758 + 52 * 3 + 0, 0);
    in.put<int32_t>(1758 + 52 * 3, 77);      // background 3: exposure, binning, in use, average
    in.put<int16_t>(1758 + 52 * 3 + 4, 2);
    in.put<int16_t>(1758 + 52 * 3 + 6, 4);
    in.put<int16_t>(1758 + 52 * 3 + 8, 1);
    in.put<int16_t>(1758 + 52 * 3 + 10, 6);
    for (size_t k = 0; k < 8; ++k)
        if (k != 3) {   // the others as a fresh background stores them: 100 units at binning 1
            in.put<int32_t>(1758 + 52 * k, 100);
            in.put<int16_t>(1758 + 52 * k + 4, 1);
            in.put<int16_t>(1758 + 52 * k + 6, 1);
            in.put<int16_t>(1758 + 52 * k + 10, 1);
        }
    in.put<int16_t>(2194, 3), in.put<int16_t>(2196, 97);
    in.put<int16_t>(2208, 1), in.put<int16_t>(2210, 5), in.put<int16_t>(2212, 1), in.put<int16_t>(2214, 1);
    in.put<int16_t>(2218, 1);
    in.put<int32_t>(2226, 12000);
    in.put<int16_t>(2282, 3), in.put<int16_t>(2284, 1), in.put<int16_t>(2286, 1), in.put<int16_t>(2288, 1);
    in.put<int16_t>(2290, 1), in.put<int32_t>(2296, 9);
    in.put<int16_t>(2300, 2), in.put<int16_t>(2302, -4), in.put<int16_t>(2304, 7);
    in.put<float>(2306, 250.0f), in.put<float>(2310, 33.0f);
    in.put<int16_t>(2314, 30), in.put<int16_t>(2316, 0), in.put<int16_t>(2318, 12);
    in.put<uint16_t>(2522, 0x21), in.put<int16_t>(2524, 2), in.put<uint16_t>(2526, 3);
    in.put<int16_t>(2528, 4), in.put<float>(2530, 20.0f), in.put<float>(2534, 0.5f);
    in.put<int32_t>(2538, 1500);
    in.text(2568, "mark!");
    in.put<float>(2716, 1.5f), in.put<float>(2720, 0.25f);
    // Saving every segment is written as an interleave of 1 (0 reads the same).
    in.put<int16_t>(2230, 1);
    // The sequence always compresses after a load: its switch is not read back.
    in.put<int16_t>(2544, 1);

    BioImageDialog p(1);
    p.loadParam(in.b.data());
    EXPECT_EQ(p.savedX, 40);
    EXPECT_EQ(p.savedY, 30);
    EXPECT_EQ(p.savedW, 400);
    EXPECT_EQ(p.savedH, 200);
    EXPECT_TRUE(p.isInitiallyVisible);
    EXPECT_EQ(p.mouseSelectMode, 3);
    EXPECT_EQ(p.sparsePixPenThickness, 5);
    EXPECT_EQ(p.autoRun.intervalSec, 30);
    EXPECT_FALSE(p.autoRun.isFreerun);
    EXPECT_TRUE(p.seqAutofocusInRun);
    EXPECT_TRUE(p.autofocus.enabled);
    EXPECT_EQ(p.externalCmdWithMarkStr, "mark!");
    EXPECT_TRUE(p.backgroundFlags[3]);
    EXPECT_EQ(p.backgrounds[3].exposureCount, 77);
    EXPECT_EQ(p.backgrounds[3].averageN, 6);
    EXPECT_EQ(BioImageDialog::wviewOfsX, -4);
    EXPECT_TRUE(BioImageDialog::shutterUse);

    RawRecord out(kSize);
    p.storeParam(out.b.data());
    // The image parameter records (bytes 18 to 1753) are the images' own now: their round trip
    // is checked on records the images made.
    for (size_t i = 0; i < kSize; ++i) {
        if (i < 18 || i >= 1754) {
            ASSERT_EQ(out.b[i], in.b[i]) << "byte " << i;
        }
    }
    BioImageDialog::shutterUse = false;
    BioImageDialog::wviewMode = BioImageDialog::wviewOfsX = BioImageDialog::wviewOfsY = 0;
}

// The images' parameter records only passed through the panel: a restart gave the full and the
// sequence image their built-in layout, exposure and regions back.
TEST_F(PanelRecord, ImageParameterRecordsComeBackIntoTheImages)
{
    RawRecord out(kSize);
    {
        BioImageDialog a(0);
        ASSERT_EQ(a.fullImage.setGeometry(64, 48, BioImage::kPixelU16, 1, 1, 1), 0);
        a.fullImage.setBinningX(2);
        a.fullImage.setBinningY(2);
        a.fullImage.pixelSizeUm = 0.5f;
        auto& s = a.seqImage;
        ASSERT_EQ(s.setGeometry(32, 24, BioImage::kPixelU16, 2, 12, 1), 0);
        s.requestedFrameN = 30;
        s.setExposureCount(250);
        s.subregions = {rectT<int>(2, 3, 10, 5)};
        a.storeParam(out.b.data());
    }
    // Where the stored layout puts them: binning of the full image, frames and exposure of the
    // sequence, both naming the camera.
    EXPECT_EQ(out.s16(18 + 28), 2);
    EXPECT_EQ(out.at<float>(18 + 846), 0.5f);
    EXPECT_EQ(out.at<uint32_t>(18 + 644), 100u);
    EXPECT_EQ(out.at<int32_t>(886 + 198), 30);
    EXPECT_EQ(out.at<int32_t>(886 + 202), 250);
    EXPECT_EQ(out.at<int32_t>(886 + 32), 1);
    EXPECT_EQ(out.at<uint32_t>(886 + 644), 100u);

    BioImageDialog b(0);
    b.loadParam(out.b.data());
    EXPECT_EQ(b.fullImage.width, 64);
    EXPECT_EQ(b.fullImage.binningX, 2);
    EXPECT_EQ(b.fullImage.pixelSizeUm, 0.5f);
    EXPECT_EQ(b.seqImage.width, 32);
    EXPECT_EQ(b.seqImage.chanN, 2);
    EXPECT_EQ(b.seqImage.requestedFrameN, 30);
    EXPECT_EQ(b.seqImage.exposureCount(), 250);
    ASSERT_EQ(b.seqImage.subregions.size(), 1u);
    EXPECT_EQ(b.seqImage.subregions[0].o.x, 2);
    EXPECT_EQ(b.seqImage.subregions[0].s.y, 5);
    RawRecord again(kSize);
    b.storeParam(again.b.data());
    for (size_t i = 18; i < 1754; ++i)
        ASSERT_EQ(again.b[i], out.b[i]) << "byte " << i;
}

TEST_F(PanelRecord, OpenWindowFrameIsStoredTruncated)
{
    auto* win = new FakeWindow;
    win->x = 10.7, win->y = 20.2, win->w = 300.9, win->h = 200.5;
    win->visible = false;
    BioImageDialog::windowFactory() = [win](BioImageDialog&) { return std::unique_ptr<BioImageDialog::Window>(win); };
    BioImageDialog p(1);
    p.isInitiallyVisible = true;
    ASSERT_TRUE(p.ensureWindow());
    const RawRecord r = stored(p);
    EXPECT_EQ(r.s16(0), 20);    // top
    EXPECT_EQ(r.s16(2), 10);    // left
    EXPECT_EQ(r.s16(4), 220);   // bottom
    EXPECT_EQ(r.s16(6), 311);   // right
    EXPECT_EQ(r.s16(8), 0);     // the open window's visibility wins over the member
}

TEST_F(PanelRecord, ReversedFrameLoadsNormalised)
{
    RawRecord in(kSize);
    in.put<int16_t>(0, 300), in.put<int16_t>(2, 500), in.put<int16_t>(4, 100), in.put<int16_t>(6, 200);
    BioImageDialog p(1);
    p.loadParam(in.b.data());
    EXPECT_EQ(p.savedX, 200);
    EXPECT_EQ(p.savedY, 100);
    EXPECT_EQ(p.savedW, 300);
    EXPECT_EQ(p.savedH, 200);
}

TEST_F(PanelRecord, SmallOrNegativeValuesLoadAsTheirMinimums)
{
    struct Case {
        int16_t value;
        int32_t expected;
    };
    for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{2, 2}}) {
        RawRecord in(kSize);
        in.put<int16_t>(2210, c.value);   // pen thickness
        in.put<int16_t>(2528, c.value);   // afArea
        for (size_t k = 0; k < 8; ++k)
            in.put<int16_t>(1758 + 52 * k + 10, c.value);   // background averageN
        BioImageDialog p(1);
        p.loadParam(in.b.data());
        EXPECT_EQ(p.sparsePixPenThickness, c.expected) << c.value;
        EXPECT_EQ(p.autofocus.afArea, c.expected) << c.value;
        EXPECT_EQ(p.backgrounds[7].averageN, c.expected) << c.value;
    }
    RawRecord zero(kSize);
    BioImageDialog p(1);
    p.loadParam(zero.b.data());
    EXPECT_DOUBLE_EQ(p.autofocus.afSearchMinUm, 0.1);
    EXPECT_DOUBLE_EQ(p.autofocus.afSearchMaxUm, 1.0);
    EXPECT_EQ(p.autoRun.trainN, 0);
    EXPECT_FALSE(p.autoRun.isFreerun);
}

TEST_F(PanelRecord, MarkCommandKeepsNinetyNineCharactersAndNeverReadsPastItsField)
{
    BioImageDialog p(1);
    p.externalCmdWithMarkStr = QString(150, QChar('x'));
    const RawRecord r = stored(p);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.b.data() + 2568)), std::string(99, 'x'));

    // A field without its NUL ends with the field: the next field is not part of the text.
    RawRecord in(kSize);
    std::memset(in.b.data() + 2568, 'y', 100);
    std::memset(in.b.data() + 2668, 'z', 48);
    p.loadParam(in.b.data());
    EXPECT_EQ(p.externalCmdWithMarkStr, QString(100, QChar('y')));
}

// A text longer than its field is cut between characters, never inside one: a cut through a
// two-byte character loaded back as a replacement character.
TEST_F(PanelRecord, LongTextsAreCutBetweenCharacters)
{
    BioImageDialog p(0);
    p.externalCmdWithMarkStr = QString(60, QChar(0x00B5));   // 120 bytes of UTF-8
    const RawRecord r = stored(p);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(r.b.data() + 2568)), 98u);
    BioImageDialog q(1);
    q.loadParam(r.b.data());
    EXPECT_EQ(q.externalCmdWithMarkStr, QString(49, QChar(0x00B5)));
}

// The focus control's series settings go into the record and come back while a focus drive
// exists; without one the fields stay zero, and a record without a step keeps the settings.
TEST_F(PanelRecord, FocusSeriesSettingsTravelWhileAFocusDriveExists)
{
    BioImageDialog p(0);
    FocusControl::Controls& c = p.focusControl.controls;
    c.withSequence = true;
    c.variableExposure = true;
    c.step = 0.5, c.start = -3.25, c.end = 12.0;
    c.formula = QStringLiteral("a*exp(z/") + QString(40, QChar('9'));
    RawRecord r = stored(p);
    for (size_t at = 2668; at < 2716; ++at)
        ASSERT_EQ(r.b[at], 0) << at;

    FocusDrive drive;
    FocusDrive::setShared(&drive);
    r = stored(p);
    EXPECT_EQ(r.at<uint32_t>(2668), 3u);
    EXPECT_EQ(r.at<float>(2672), 0.5f);
    EXPECT_EQ(r.at<float>(2676), -3.25f);
    EXPECT_EQ(r.at<float>(2680), 12.0f);
    const std::string formula(reinterpret_cast<const char*>(r.b.data() + 2684));
    EXPECT_EQ(formula, ("a*exp(z/" + std::string(40, '9')).substr(0, 31));

    BioImageDialog q(1);
    q.loadParam(r.b.data());
    const FocusControl::Controls& d = q.focusControl.controls;
    EXPECT_TRUE(d.withSequence);
    EXPECT_TRUE(d.variableExposure);
    EXPECT_EQ(d.step, 0.5);
    EXPECT_EQ(d.start, -3.25);
    EXPECT_EQ(d.end, 12.0);
    EXPECT_EQ(d.formula, QString::fromStdString(formula));

    // No step: the settings stay; heights that are no numbers stay too.
    RawRecord none = r;
    none.put<float>(2672, 0.0f);
    none.put<uint32_t>(2668, 0);
    q.loadParam(none.b.data());
    EXPECT_TRUE(q.focusControl.controls.withSequence);
    EXPECT_EQ(q.focusControl.controls.step, 0.5);
    RawRecord nan = r;
    nan.put<float>(2672, 2.0f);
    nan.put<float>(2676, std::numeric_limits<float>::quiet_NaN());
    q.loadParam(nan.b.data());
    EXPECT_EQ(q.focusControl.controls.step, 2.0);
    EXPECT_EQ(q.focusControl.controls.start, -3.25);
    FocusDrive::setShared(nullptr);
}

TEST_F(PanelRecord, FilterDriveOfAnotherUnitSwitchesUseOffAndFactorsComeFromRecord)
{
    FilterDrive drive;
    BioImageDialog p(1);
    RawRecord in(kSize);
    in.put<int16_t>(2216, 1);
    in.put<int16_t>(2234, 0);   // unit 0: the drive's own
    const float k[5] = {2.0f, 0.0f, -1.0f, 0.5f, 3.0f};
    for (int i = 0; i < 5; ++i)
        in.put<float>(2546 + 4 * i, k[i]);
    p.loadParam(in.b.data());
    EXPECT_TRUE(drive.useFilter);
    EXPECT_EQ(drive.exposeTimeFactor[0], 2.0f);
    EXPECT_EQ(drive.exposeTimeFactor[1], 1.0f);   // not above 0: 1.0
    EXPECT_EQ(drive.exposeTimeFactor[2], 1.0f);
    EXPECT_EQ(drive.exposeTimeFactor[3], 0.5f);

    const RawRecord out = stored(p);
    EXPECT_EQ(out.s16(2216), 1);
    EXPECT_EQ(out.s16(2234), 0);
    EXPECT_EQ(out.at<float>(2546 + 16), 3.0f);

    // Another unit: use switched off, then the drive's own stored settings apply (none here).
    Pref("FilterDrive_0").setValue(QVariant());
    in.put<int16_t>(2234, 7);
    p.loadParam(in.b.data());
    EXPECT_FALSE(drive.useFilter);
    EXPECT_EQ(drive.exposeTimeFactor[0], 2.0f);

    // ... and with stored settings of its own, those come back.
    drive.useFilter = true;
    drive.exposeTimeFactor[0] = 4.0f;
    drive.saveSettings();
    drive.exposeTimeFactor[0] = 1.0f;
    p.loadParam(in.b.data());
    EXPECT_TRUE(drive.useFilter);
    EXPECT_EQ(drive.exposeTimeFactor[0], 4.0f);
    Pref("FilterDrive_0").setValue(QVariant());
}

// ---- the preference-file owners ----------------------------------------------------------

TEST_F(PanelRecord, PanelsOwnTheirRecordsWhileTheyExist)
{
    using namespace prefrec;
    auto& reg = PrefRecordRegistry::shared();
    {
        BioImageDialog p0(0), p1(1);
        for (int16_t id : {2201, 2211, 2215, 2216, 2220, 2225})
            EXPECT_TRUE(reg.hasRegisteredOwner(kTypeRecord, id)) << id;
        EXPECT_NE(reg.pathOwner("BioImageDialogFullImagePath"), nullptr);
        EXPECT_NE(reg.pathOwner("BioImageDialogSeqImagePath"), nullptr);
        EXPECT_EQ(BioImageDialog::panel(0), &p0);
        EXPECT_EQ(p1.otherDialog(), &p0);
        EXPECT_EQ(p0.otherDialog(), &p1);
    }
    for (int16_t id : {2201, 2211, 2215, 2216, 2225})
        EXPECT_FALSE(reg.hasRegisteredOwner(kTypeRecord, id)) << id;
    EXPECT_EQ(reg.pathOwner("BioImageDialogFullImagePath"), nullptr);
    EXPECT_EQ(BioImageDialog::panel(0), nullptr);
}

TEST_F(PanelRecord, PathOwnersKeepThePanelsFileReferences)
{
    BioImageDialog p0(0);
    PrefPathOwner* full = PrefRecordRegistry::shared().pathOwner("BioImageDialogFullImagePath");
    PrefPathOwner* seq = PrefRecordRegistry::shared().pathOwner("BioImageDialogSeqImagePath");
    full->takePrefPathURL(QUrl::fromLocalFile("/data/full/tmp"));
    seq->takePrefPathURL(QUrl::fromLocalFile("/data/seq/tmp"));
    EXPECT_EQ(p0.fullImageURL.toLocalFile(), "/data/full/tmp");
    EXPECT_EQ(seq->prefPathURL().toLocalFile(), "/data/seq/tmp");
}

TEST_F(PanelRecord, OwnerFitsShortAndLongBlocksAndDropsTheSpareSlots)
{
    using namespace prefrec;
    BioImageDialog p0(0), p1(1);
    auto& reg = PrefRecordRegistry::shared();

    // 2,000 bytes: the fields from byte 2,000 on load as zero (then raised to their minimums).
    RawRecord shortRec(2000);
    shortRec.put<int16_t>(1998, 0);
    shortRec.put<int16_t>(0, 11), shortRec.put<int16_t>(2, 12), shortRec.put<int16_t>(4, 111);
    shortRec.put<int16_t>(6, 212);
    p1.autoRun.intervalSec = 99;
    reg.owner(kTypeRecord, 2215)->takePrefRecord(kTypeRecord, 2215, shortRec.b);
    EXPECT_EQ(p1.savedX, 12);
    EXPECT_EQ(p1.autoRun.intervalSec, 0);
    EXPECT_EQ(p1.sparsePixPenThickness, 1);

    // 3,000 bytes: the first 2,766 count.
    RawRecord longRec(3000);
    longRec.put<int16_t>(2210, 4);
    std::memset(longRec.b.data() + kSize, 0xFF, 3000 - kSize);
    reg.owner(kTypeRecord, 2201)->takePrefRecord(kTypeRecord, 2201, longRec.b);
    EXPECT_EQ(p0.sparsePixPenThickness, 4);

    // An empty block is a record of zeros.
    reg.owner(kTypeRecord, 2201)->takePrefRecord(kTypeRecord, 2201, {});
    EXPECT_EQ(p0.sparsePixPenThickness, 1);

    // The third and fourth panel slots are read and dropped, and never written.
    p0.sparsePixPenThickness = 6;
    RawRecord other(kSize);
    other.put<int16_t>(2210, 9);
    reg.owner(kTypeRecord, 2211)->takePrefRecord(kTypeRecord, 2211, other.b);
    reg.owner(kTypeRecord, 2216)->takePrefRecord(kTypeRecord, 2216, other.b);
    EXPECT_EQ(p0.sparsePixPenThickness, 6);
    EXPECT_EQ(p1.sparsePixPenThickness, 1);
    std::vector<uint8_t> block(kSize, 0);
    EXPECT_FALSE(reg.owner(kTypeRecord, 2211)->fillPrefRecord(kTypeRecord, 2211, block));
    EXPECT_FALSE(reg.owner(kTypeRecord, 2216)->fillPrefRecord(kTypeRecord, 2216, block));

    std::vector<uint8_t> filled(kSize, 0);
    ASSERT_TRUE(reg.owner(kTypeRecord, 2201)->fillPrefRecord(kTypeRecord, 2201, filled));
    ASSERT_EQ(filled.size(), kSize);
    int16_t pen;
    std::memcpy(&pen, filled.data() + 2210, 2);
    EXPECT_EQ(pen, 6);
}

// The full frame's own fields of a record: the binning held to 1 ... 100, no averaging below 2
// frames, a record that never held auto-gain cut-offs (both 0) showing the whole range, each take
// switch read from its bit (0x20 the dark plane, then 0x01 to 0x10 for F1, F2 and extras 1 to 3),
// and saves always offered compressed whatever the record says.
TEST_F(PanelRecord, FullFrameFieldsLoadWithinTheirLimits)
{
    struct Case {
        int16_t bin, averageN, minCut, maxCut, compress;
        uint16_t takeSw;
        int32_t binAfter;
        uint32_t averageAfter;
        int32_t minAfter, maxAfter;
        std::array<bool, 6> switches;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0x20, 1, 1, 0, 100, {true, false, false, false, false, false}},
        {250, 1, 0, 50, 1, 0x01, 100, 1, 0, 50, {false, true, false, false, false, false}},
        {-4, 2, -3, 0, 0, 0x12, 1, 2, -3, 0, {false, false, true, false, false, true}},
        {7, 9, 5, 95, 0, 0x0C, 7, 9, 5, 95, {false, false, false, true, true, false}},
    };
    for (const Case& c : cases) {
        RawRecord in(kSize);
        in.put<int16_t>(2232, c.bin);
        in.put<int16_t>(2204, c.averageN);
        in.put<int16_t>(2194, c.minCut);
        in.put<int16_t>(2196, c.maxCut);
        in.put<int16_t>(2542, c.compress);
        in.put<uint16_t>(2522, c.takeSw);
        BioImageDialog p(1);
        p.fullImage.compressSave = false;
        p.loadParam(in.b.data());
        const BioImageDialog::FullImageT& f = p.fullImage;
        EXPECT_EQ(f.bin, c.binAfter) << c.bin;
        EXPECT_EQ(f.fullAverageN, c.averageAfter) << c.averageN;
        EXPECT_EQ(f.autoGainMinCut, c.minAfter) << c.minCut << " " << c.maxCut;
        EXPECT_EQ(f.autoGainMaxCut, c.maxAfter) << c.minCut << " " << c.maxCut;
        EXPECT_TRUE(f.compressSave) << c.compress;
        EXPECT_EQ(f.takePlaneSw, c.switches) << c.takeSw;
    }
}

} // namespace
