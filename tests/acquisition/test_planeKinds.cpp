// Plane kinds of a frame layout, the focus stamp read from the focus drive and the planned run
// of a panel's sequence image.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "image/core/fura2Planes.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>

namespace {

class ReadingFocus : public FocusDriveLink {
public:
    double reading = 0, origin = 0;
    bool reversed = false;
    bool isConnected() const override { return true; }
    bool scansByHardware() const override { return false; }
    void scanRange(double* a, double* b, double* s) const override { *a = *b = *s = 0; }
    bool isReversed() const override { return reversed; }
    double zeroOffset() const override { return origin; }
    statusT moveTo(double) override { return 0; }
    double position() const override { return reading; }
};

TEST(PlaneKinds, ExtraPlanesInTheOrderDarkExtra1Extra2Extra3)
{
    const struct {
        uint16_t flags;
        std::vector<int> kinds;   // planes 0, 1, 2, 3
    } cases[] = {
        {0x0000, {1, 6, 6, 6}},   {0x0001, {0, 6, 6, 6}},   {0x0010, {6, 6, 6, 6}},
        {0x001D, {0, 4, 5, 6}},   {0x0009, {0, 5, 6, 6}},   {0x000C, {4, 5, 6, 6}},
        {0x0002, {1, 6, 6, 6}},   // bit 1 is no plane
    };
    for (const auto& c : cases)
        for (size_t n = 0; n < c.kinds.size(); ++n)
            EXPECT_EQ(fura2PlaneKind(c.flags, int64_t(n)), c.kinds[n]) << "flags " << c.flags << " plane " << n;
    EXPECT_EQ(fura2ExtraPlaneCount(0x001F), 4);
    EXPECT_EQ(fura2ExtraPlaneCount(0x0002), 0);
    // A far plane index answers at once.
    EXPECT_EQ(fura2PlaneKind(0x0001, std::numeric_limits<int64_t>::max()), 6);
    EXPECT_EQ(fura2PlaneKind(0x0001, -5), 0);
}

TEST(PlaneKinds, PlaneKindAtAndTheSingleF2Plane)
{
    BioImageOnline image;
    const struct {
        uint16_t flags;
        int64_t chanN, planes;
        bool firstF2;
        int lastF2;
        std::vector<int> kinds;
        int64_t singleF2;
    } cases[] = {
        {0x0010, 1, 3, false, 0, {6, 1, 1}, -1},
        {0x0001, 2, 4, true, 1, {0, 1, 1, 1}, -1},   // two channels: F1 after the extra planes
        {0x0001, 1, 4, true, 1, {0, 2, 1, 2}, 1},
        {0x0000, 1, 3, true, 0, {2, 1, 1}, 0},
        {0x0000, 1, 3, false, 1, {1, 1, 2}, -1},
        {0x0005, 1, 2, true, 0, {0, 4}, -1},         // the plane count equals the extra planes
    };
    for (const auto& c : cases) {
        image.planeFlags = c.flags;
        image.chanN = c.chanN;
        image.imageFrameN = c.planes;
        image.stored.firstF2 = c.firstF2;
        image.stored.lastF2 = c.lastF2;
        for (size_t n = 0; n < c.kinds.size(); ++n)
            EXPECT_EQ(image.planeKindAt(int64_t(n)), c.kinds[n]) << "flags " << c.flags << " plane " << n;
        EXPECT_EQ(image.singleF2PlaneIndex(), c.singleF2) << "flags " << c.flags;
    }
}

TEST(PlaneKinds, PlaneBytesByPixelType)
{
    BioImageOnline image;
    const struct {
        int type;
        int64_t bytes;
    } cases[] = {{1, 12}, {2, 24}, {3, 24}, {4, 24}, {5, 24}, {6, 48}, {7, 12}, {0, 0}, {8, 0}, {-1, 0}};
    image.width = 4;
    image.height = 3;
    for (const auto& c : cases) {
        image.pixelType = c.type;
        EXPECT_EQ(image.planeBytes(), c.bytes) << "type " << c.type;
    }
}

TEST(FocusStamp, ReadingLessOriginPublishedAndNaNAsDashes)
{
    ReadingFocus drive;
    UserDefault published("microscopeControl_focusPos");
    drive.reading = 125.5;
    drive.origin = 0.1;   // held as a float by the drive
    EXPECT_DOUBLE_EQ(readFocusPosition(drive), 125.5 - double(0.1f));
    EXPECT_DOUBLE_EQ(published.value().toDouble(), 125.5 - double(0.1f));
    EXPECT_EQ(drive.lastPositionUm, 125.5f);
    drive.reversed = true;
    EXPECT_DOUBLE_EQ(readFocusPosition(drive), -(125.5 - double(0.1f)));

    drive.reading = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(readFocusPosition(drive)));
    EXPECT_EQ(published.value().toString(), "---");
    EXPECT_EQ(drive.lastPositionUm, 125.5f);   // kept
    drive.reading = -std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(readFocusPosition(drive)));
    published.setValue(QVariant());
}

TEST(FocusStamp, RecordTimeIsNow)
{
    BioImageOnline image;
    const auto before = uint32_t(std::time(nullptr));
    image.stampRecordTime();
    EXPECT_GE(image.recordTimeSec, before);
    EXPECT_LE(image.recordTimeSec, before + 2);
}

TEST(PlannedRun, RegularFramesAndDuration)
{
    PrefRecordRegistry::shared().reset();
    {
        BioImageDialog p0(0);
        BioImageDialog::SeqImageT& s = p0.seqImage;
        s.requestedFrameN = 12;
        s.planeFlags = 0x0005;   // dark and extra 1
        s.chanN = 1;
        s.stored.firstF2 = true;
        s.stored.lastF2 = 1;
        EXPECT_EQ(p0.seqPlannedFrameCount(), 8);
        s.chanN = 2;   // the F2 flags are planes of a single channel only
        EXPECT_EQ(p0.seqPlannedFrameCount(), 10);
        // No stamps: interval x frames (250 ms x 10).
        s.setFrameIntervalCount(250);
        s.timeStamps.clear();
        EXPECT_DOUBLE_EQ(p0.seqPlannedDurationSec(), double(s.frameIntervalCount()) * s.timeUnitMs * 10 * 0.001);
        // A run's stamp of its last frame.
        s.timeStamps.assign(12, 0);
        s.timeStamps[11] = 4400;
        EXPECT_DOUBLE_EQ(p0.seqPlannedDurationSec(), 4.4 * s.timeUnitMs);
    }
    PrefRecordRegistry::shared().reset();
}

} // namespace

namespace {

TEST(FrameLayout, FrameCountRegularFramesAndTheirRange)
{
    BioImageOnline image;
    image.currentFrame = 7;
    EXPECT_EQ(image.setFrameCount(0), 1);   // never below one frame
    EXPECT_EQ(image.currentFrame, 0);
    image.currentFrame = -3;
    EXPECT_EQ(image.setFrameCount(5), 5);
    EXPECT_EQ(image.currentFrame, 0);
    image.currentFrame = 3;
    image.setFrameCount(4);
    EXPECT_EQ(image.currentFrame, 3);

    image.planeFlags = 0x0011;   // dark and extra 3
    image.chanN = 1;
    image.stored.firstF2 = true;
    image.stored.lastF2 = 1;
    EXPECT_EQ(image.setRegularFrames(10), 10);
    EXPECT_EQ(image.imageFrameN, 14);
    EXPECT_EQ(image.regularFrameRange(), std::make_pair(int64_t(3), int64_t(12)));
    EXPECT_EQ(image.setRegularFrames(-2), 0);
    EXPECT_EQ(image.imageFrameN, 4);
    image.chanN = 2;   // F2 planes belong to single-channel images only
    EXPECT_EQ(image.setRegularFrames(10), 10);
    EXPECT_EQ(image.imageFrameN, 12);
    EXPECT_EQ(image.regularFrameRange(), std::make_pair(int64_t(2), int64_t(11)));

    EXPECT_FALSE(image.setDarkFlag(false));
    EXPECT_EQ(image.planeFlags, 0x0010);
    EXPECT_TRUE(image.setDarkFlag(true));
    EXPECT_EQ(image.planeFlags, 0x0011);
}

TEST(FrameLayout, DataBlockSizeCountsStampsAndPixels)
{
    BioImageOnline image;
    ASSERT_EQ(image.setGeometry(10, 6, BioImage::kPixelU16, 2, 3, 4), 0);
    EXPECT_EQ(image.dataBlockSize(), 4 * 3 + 10 * 6 * 2 * 2 * 4 * 3);
}

TEST(FrameLayout, ExposureFormatAndRotationText)
{
    const struct {
        double unit;
        int64_t count;
        const char* format;
    } cases[] = {
        {1.0, 1, "%.0f"},    {0.01, 500, "%.1f"}, {0.001, 50, "%.3f"}, {0.1, 1, "%.1f"},
        {0.01, 5, "%.2f"},   {0.001, 200, "%.2f"}, {0.001, 11000, "%.0f"}, {33.3333333, 0, "%.0f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BioImageOnline::exposureFormat(c.unit, c.count), c.format) << c.unit << " x " << c.count;
    EXPECT_EQ(BioImageOnline::rotationText(3.5), QString::fromUtf8("-159.5\u00B0"));
    EXPECT_EQ(BioImageOnline::rotationText(0.0), QString::fromUtf8("0.0\u00B0"));
    EXPECT_EQ(BioImageOnline::rotationText(-0.5), QString::fromUtf8("-28.6\u00B0"));
}

TEST(FrameLayout, SubregionRectIsCutToTheFrameAndBinned)
{
    PrefRecordRegistry::shared().reset();
    {
        BioImageDialog p0(0);
        BioImageDialog::SeqImageT& s = p0.seqImage;
        ASSERT_EQ(s.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
        s.setBinningX(2);
        s.setBinningY(2);   // the chip is 128 x 64
        EXPECT_EQ(s.setSubregionRect(0, rectT<int>(0, 0, 10, 10)), 256);   // no sub-region yet
        s.subregions.assign(2, rectT<int>(0, 0, 1, 1));
        EXPECT_EQ(s.setSubregionRect(2, rectT<int>(0, 0, 10, 10)), 256);   // n equal to the count
        EXPECT_EQ(s.subregions[1].s.x, 1);
        EXPECT_EQ(s.setSubregionRect(1, rectT<int>(100, 40, 60, 60)), 0);
        EXPECT_EQ(s.subregions[1].o.x, 50);
        EXPECT_EQ(s.subregions[1].o.y, 20);
        EXPECT_EQ(s.subregions[1].s.x, 14);   // 100 .. 128 in chip pixels
        EXPECT_EQ(s.subregions[1].s.y, 12);   // 40 .. 64
        // A W-View mode on a camera that does not use W-View changes nothing.
        BioImageDialog::wviewMode = 1;
        BioImageDialog::wviewOfsX = 30;
        EXPECT_EQ(s.setSubregionRect(0, rectT<int>(0, 0, 128, 64)), 0);
        EXPECT_EQ(s.subregions[0].s.x, 64);
        EXPECT_EQ(BioImageDialog::wviewOfsX, 30);
        BioImageDialog::wviewMode = 0;
        BioImageDialog::wviewOfsX = 0;
    }
    PrefRecordRegistry::shared().reset();
}

} // namespace

namespace {

// Counts of a sparse-pixel run: P pixels, C channels, `frames` frames of `type`, sample
// (f, c, p) = value(f, c, p).
void fillSparseRun(BioImageDialog::SeqImageT& s, int type, int64_t P, int64_t C, int64_t frames,
                   const std::function<double(int64_t, int64_t, int64_t)>& value)
{
    ASSERT_EQ(s.setGeometry(int32_t(P), 1, type, C, frames, 1), 0);
    s.stored.sparsePixN = uint32_t(P);
    ASSERT_EQ(s.clearData(), 0);
    for (int64_t f = 0; f < frames; ++f)
        for (int64_t c = 0; c < C; ++c) {
            uint8_t* plane = s.planeBytesAt(f, c, 0);
            for (int64_t p = 0; p < P; ++p) {
                const double v = value(f, c, p);
                if (type == 6) {
                    const float x = float(v);
                    std::memcpy(plane + 4 * p, &x, 4);
                } else if (type == 3) {
                    const int16_t x = int16_t(v);
                    std::memcpy(plane + 2 * p, &x, 2);
                } else if (type == 1 || type == 7) {
                    plane[p] = uint8_t(int8_t(v));
                } else {
                    const uint16_t x = uint16_t(v);
                    std::memcpy(plane + 2 * p, &x, 2);
                }
            }
        }
}

TEST(CountRate, MeanRatesOfEveryPixelAndChannel)
{
    PrefRecordRegistry::shared().reset();
    {
        BioImageDialog p0(0);
        BioImageDialog::SeqImageT& s = p0.seqImage;
        // 100 frames of 2 ms: 0.2 s. Pixel p of channel c counts (p + 1) x (c + 1) per frame.
        fillSparseRun(s, 2, 3, 2, 100, [](int64_t, int64_t c, int64_t p) { return double((p + 1) * (c + 1)); });
        s.setFrameIntervalCount(2);
        s.timeStamps.clear();
        // Totals 100 x (p + 1)(c + 1) over 0.2 s: 0.5 (p + 1)(c + 1) kHz.
        EXPECT_EQ(p0.seqCountRateText(),
                  "[1-1]\t0.50\t[1-2]\t1.00\t[2-1]\t1.00\t[2-2]\t2.00\t[3-1]\t1.50\t[3-2]\t3.00\t[kHz]");

        // One channel, signed 16-bit counts with negative samples, the stamp of the last frame as
        // the time base (400 ms).
        fillSparseRun(s, 3, 2, 1, 4, [](int64_t f, int64_t, int64_t p) { return p == 0 ? 1000.0 : -10.0 * double(f); });
        s.timeStamps.assign(4, 0);
        s.timeStamps[3] = 400;
        // Pixel 2 sums -60: its unsigned total wraps as the counters do.
        const double wrapped = double(uint64_t(0) - 60) / 0.4 / 1000.0;
        EXPECT_EQ(p0.seqCountRateText(), QString::asprintf("[1]\t10.00\t[2]\t%.2f\t[kHz]", wrapped));

        // Float samples accumulate through a float.
        fillSparseRun(s, 6, 1, 1, 3, [](int64_t, int64_t, int64_t) { return 2.75; });
        s.timeStamps.clear();
        s.setFrameIntervalCount(1);
        // totals: trunc(0 + 2.75) = 2, trunc(2 + 2.75) = 4, trunc(4 + 2.75) = 6; 6 / 3 ms.
        EXPECT_EQ(p0.seqCountRateText(), "[1]\t2.00\t[kHz]");
    }
    PrefRecordRegistry::shared().reset();
}

// The walk over the run once started at the first stored frame: a leading dark plane was counted
// and the run's last frame left out.
TEST(CountRate, LeadingDarkPlaneIsNotCountedAndTheLastFrameIs)
{
    PrefRecordRegistry::shared().reset();
    {
        BioImageDialog p0(0);
        BioImageDialog::SeqImageT& s = p0.seqImage;
        fillSparseRun(s, 1, 1, 1, 5, [](int64_t f, int64_t, int64_t) { return f == 0 ? 200.0 : 10.0; });
        s.planeFlags = 0x0001;
        s.timeStamps.clear();
        s.setFrameIntervalCount(1);
        // 4 regular frames of 1 ms, 40 counts: 10 kHz.
        EXPECT_EQ(p0.seqCountRateText(), "[1]\t10.00\t[kHz]");
    }
    PrefRecordRegistry::shared().reset();
}

TEST(CountRate, NoSelectedPixelsOrAnotherLayoutCountsNothing)
{
    PrefRecordRegistry::shared().reset();
    {
        BioImageDialog p0(0);
        BioImageDialog::SeqImageT& s = p0.seqImage;
        EXPECT_EQ(p0.seqCountRateText(), "\t[kHz]");
        fillSparseRun(s, 2, 4, 1, 3, [](int64_t, int64_t, int64_t) { return 7.0; });
        s.stored.sparsePixN = 2;   // the planes hold 4 pixels: not the selected-pixel layout
        EXPECT_EQ(p0.seqCountRateText(), "[1]\t0.00\t[2]\t0.00\t[kHz]");
    }
    PrefRecordRegistry::shared().reset();
}

} // namespace
