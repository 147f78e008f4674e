// The image parameter record of a live camera image: built from its camera settings, read at the
// byte offsets of the stored layout (independently of the program's record coder), applied to
// another live image in either byte order, refused for another camera type, and carried by the
// sequence image's regions and display ranges.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "acquisition/BioImageOnline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "app/prefs/prefRecords.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A camera whose own information is one byte (the first of the 108).
class OneByteCamera : public CameraBackEnd {
public:
    uint8_t info = 0;
    int applied = 0;
    void storeCameraInfo(const BioImageOnline&, uint8_t* out) override { out[0] = info; }
    statusT applyCameraInfo(BioImageOnline&, const uint8_t* in) override
    {
        info = in[0];
        ++applied;
        return 0;
    }
};

class OtherTypeCamera : public CameraBackEnd {
public:
    uint32_t cameraType() const override { return 7; }
};

// Fields at their offsets in the stored record, in the record's byte order.
template <class T>
T fieldAt(const uint8_t* rec, size_t at, bool bigEndian)
{
    uint8_t b[sizeof(T)];
    std::memcpy(b, rec + at, sizeof(T));
    if (bigEndian)
        std::reverse(b, b + sizeof(T));
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
}

// A live image with settings unlike the defaults everywhere the record looks.
void setUpLive(BioImageOnline& img)
{
    ASSERT_EQ(img.setGeometry(40, 30, BioImage::kPixelU16, 2, 5, 3), 0);
    img.setBinningX(2);
    img.setBinningY(4);
    img.planeFlags = 0x0004;   // one leading extra plane
    img.stored.firstF2 = true;
    img.setExposureCount(37);
    img.setFrameIntervalCount(90);
    img.pixelSizeUm = 0.375f;
    for (size_t i = 0; i < sizeof img.stored.seqParam; ++i)
        img.stored.seqParam[i] = uint8_t(i * 7 + 1);
    std::memcpy(img.stored.linkedAdDataId, "AD00012345", 10);
}

}  // namespace

TEST(LiveParamRecord, FieldsLieWhereTheStoredLayoutPutsThem)
{
    for (const bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "big-endian");
        BioImageOnline img;
        OneByteCamera cam;
        cam.info = 0x5A;
        img.setBackEnd(&cam);
        setUpLive(img);
        uint8_t rec[BioImage::kParamRecordSize];
        std::memset(rec, 0xEE, sizeof rec);
        ASSERT_EQ(img.getParamRecord(rec, native), 0);
        const bool be = !native;   // this machine is little-endian
        EXPECT_EQ(fieldAt<int16_t>(rec, 0, be), BioImage::kPixelU16);        // dtype
        EXPECT_EQ(fieldAt<uint16_t>(rec, 2, be), 0x0004);                    // darkBack
        EXPECT_EQ(fieldAt<int16_t>(rec, 4, be), 1);                          // channels - 1
        EXPECT_EQ(fieldAt<uint16_t>(rec, 6, be), 1 + 2 * (3 - 1));           // first F2, z slices - 1
        EXPECT_EQ(fieldAt<int16_t>(rec, 28, be), 2);                         // binx
        EXPECT_EQ(fieldAt<int16_t>(rec, 30, be), 4);                         // biny
        EXPECT_EQ(fieldAt<int32_t>(rec, 198, be), 5);                        // frameN
        EXPECT_EQ(fieldAt<int32_t>(rec, 202, be), 37);                       // durationUnit
        EXPECT_EQ(fieldAt<int32_t>(rec, 206, be), 90);                       // intervalUnit
        EXPECT_EQ(std::memcmp(rec + 270, img.stored.seqParam, 348), 0);      // seqparam as it lies
        EXPECT_EQ(fieldAt<uint32_t>(rec, 644, be), 100u);                    // camera type
        EXPECT_EQ(rec[648], 0x5A);                                           // the back-end's byte
        for (size_t i = 649; i < 756; ++i)
            ASSERT_EQ(rec[i], 0) << "camera information byte " << i;
        EXPECT_EQ(std::memcmp(rec + 800, "AD00012345", 10), 0);             // linkedAdDataId
        EXPECT_EQ(fieldAt<float>(rec, 846, be), 0.375f);                     // pixelSizeUm
    }
}

TEST(LiveParamRecord, AnotherLiveImageTakesTheRecordInEitherOrder)
{
    struct Case {
        bool native, keepLayout;
    };
    const Case cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "native " << c.native << ", keep layout " << c.keepLayout);
        BioImageOnline src, dst;
        OneByteCamera srcCam, dstCam;
        srcCam.info = 9;
        src.setBackEnd(&srcCam);
        dst.setBackEnd(&dstCam);
        setUpLive(src);
        ASSERT_EQ(dst.setGeometry(8, 8, BioImage::kPixelU8, 1, 1, 1), 0);
        uint8_t rec[BioImage::kParamRecordSize];
        ASSERT_EQ(src.getParamRecord(rec, c.native), 0);
        ASSERT_EQ(dst.setParamRecord(rec, c.keepLayout, c.native), 0);
        // Settings that are no part of the layout always come over.
        EXPECT_EQ(dst.pixelSizeUm, 0.375f);
        EXPECT_EQ(std::memcmp(dst.stored.seqParam, src.stored.seqParam, 348), 0);
        EXPECT_STREQ(dst.stored.linkedAdDataId, "AD00012345");
        // Only a record in this machine's order reaches the back-end.
        EXPECT_EQ(dstCam.applied, c.native ? 1 : 0);
        EXPECT_EQ(dstCam.info, c.native ? 9 : 0);
        if (c.keepLayout) {
            EXPECT_EQ(dst.width, 8);
            EXPECT_EQ(dst.pixelType, BioImage::kPixelU8);
            EXPECT_EQ(dst.binningX, 1);
            EXPECT_EQ(dst.exposureCount(), 100);
            continue;
        }
        EXPECT_EQ(dst.width, 40);
        EXPECT_EQ(dst.height, 30);
        EXPECT_EQ(dst.binningX, 2);
        EXPECT_EQ(dst.binningY, 4);
        EXPECT_EQ(dst.pixelType, BioImage::kPixelU16);
        EXPECT_EQ(dst.chanN, 2);
        EXPECT_EQ(dst.zCount, 3);
        EXPECT_EQ(dst.imageFrameN, 5);
        EXPECT_EQ(dst.planeFlags, 0x0004);
        EXPECT_TRUE(dst.stored.firstF2);
        EXPECT_EQ(dst.exposureCount(), 37);
        EXPECT_EQ(dst.frameIntervalCount(), 90);
        // The record it gives now is the one it took (but for the camera information, which
        // a record in the other byte order does not carry over).
        uint8_t again[BioImage::kParamRecordSize];
        ASSERT_EQ(dst.getParamRecord(again, c.native), 0);
        for (size_t i = 0; i < sizeof rec; ++i) {
            if (c.native || i < 648 || i >= 756) {
                ASSERT_EQ(again[i], rec[i]) << "byte " << i;
            }
        }
    }
}

TEST(LiveParamRecord, RecordOfAnotherCameraTypeChangesNothing)
{
    BioImageOnline other, img;
    OtherTypeCamera otherCam;
    other.setBackEnd(&otherCam);
    setUpLive(other);
    uint8_t rec[BioImage::kParamRecordSize];
    ASSERT_EQ(other.getParamRecord(rec, true), 0);
    EXPECT_EQ(fieldAt<uint32_t>(rec, 644, false), 7u);
    ASSERT_EQ(img.setGeometry(8, 6, BioImage::kPixelU8, 1, 1, 1), 0);
    EXPECT_EQ(img.setParamRecord(rec, false, true), kErrGeneral);
    EXPECT_EQ(img.width, 8);
    EXPECT_EQ(img.pixelType, BioImage::kPixelU8);
    EXPECT_EQ(img.pixelSizeUm, 0.0f);   // still uncalibrated
    EXPECT_EQ(img.exposureCount(), 100);
}

// A record never filled (a fresh panel record names the camera and nothing else) must not
// leave the image without a frame size.
TEST(LiveParamRecord, EmptyRecordKeepsTheFrameSize)
{
    BioImageOnline img;
    ASSERT_EQ(img.setGeometry(12, 10, BioImage::kPixelU16, 1, 1, 1), 0);
    uint8_t rec[BioImage::kParamRecordSize] = {};
    const uint32_t type = 100;
    std::memcpy(rec + 644, &type, 4);
    ASSERT_EQ(img.setParamRecord(rec, false, true), 0);
    EXPECT_EQ(img.width, 12);
    EXPECT_EQ(img.height, 10);
    EXPECT_EQ(img.pixelType, BioImage::kPixelU16);
    EXPECT_EQ(img.exposureCount(), 100);
    EXPECT_EQ(img.binningX, 1);
}

TEST(LiveParamRecord, SequenceImageKeepsItsRegionsAndRanges)
{
    PrefRecordRegistry::shared().reset();
    {
        auto a = std::make_unique<BioImageDialog>(0);
        auto b = std::make_unique<BioImageDialog>(1);
        auto& s = a->seqImage;
        ASSERT_EQ(s.setGeometry(64, 32, BioImage::kPixelU16, 2, 4, 1), 0);
        s.setBinningX(2);
        s.setBinningY(2);
        s.subregions = {rectT<int>(1, 2, 10, 8), rectT<int>(20, 4, 6, 6)};
        s.channelRanges.resize(2);
        s.channelRanges[0].dispMin = 120, s.channelRanges[0].dispMax = 900;
        s.channelRanges[1].dispMin = 40, s.channelRanges[1].dispMax = 4000;
        uint8_t rec[BioImage::kParamRecordSize];
        ASSERT_EQ(s.getParamRecord(rec, true), 0);
        EXPECT_EQ(fieldAt<int32_t>(rec, 32, false), 2);   // subrectN
        // Sub-rectangles as Rect (top, left, bottom, right) in binned pixels.
        EXPECT_EQ(fieldAt<int16_t>(rec, 36, false), 2);
        EXPECT_EQ(fieldAt<int16_t>(rec, 38, false), 1);
        EXPECT_EQ(fieldAt<int16_t>(rec, 40, false), 10);
        EXPECT_EQ(fieldAt<int16_t>(rec, 42, false), 11);

        auto& t = b->seqImage;
        ASSERT_EQ(t.setParamRecord(rec, false, true), 0);
        ASSERT_EQ(t.subregions.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(t.subregions[k].o.x, s.subregions[k].o.x) << k;
            EXPECT_EQ(t.subregions[k].o.y, s.subregions[k].o.y) << k;
            EXPECT_EQ(t.subregions[k].s.x, s.subregions[k].s.x) << k;
            EXPECT_EQ(t.subregions[k].s.y, s.subregions[k].s.y) << k;
        }
        ASSERT_EQ(t.channelRanges.size(), 2u);
        EXPECT_EQ(t.channelRanges[0].dispMin, 120);
        EXPECT_EQ(t.channelRanges[0].dispMax, 900);
        EXPECT_EQ(t.channelRanges[1].dispMin, 40);
        EXPECT_EQ(t.channelRanges[1].dispMax, 4000);
        // Without regions the whole frame is stored, and taken back as no regions.
        s.subregions.clear();
        ASSERT_EQ(s.getParamRecord(rec, true), 0);
        EXPECT_EQ(fieldAt<int32_t>(rec, 32, false), 0);
        ASSERT_EQ(t.setParamRecord(rec, false, true), 0);
        EXPECT_TRUE(t.subregions.empty());
        b.reset();
        a.reset();
    }
    PrefRecordRegistry::shared().reset();
}

// The record a camera sequence stores with its frames is read by the file-backed image that
// opens them: binned 2 x 2, its sub-regions lie where the camera had them, not at half.
TEST(LiveParamRecord, BinnedRegionsReadBackInAFileBackedImageAtTheirPlace)
{
    PrefRecordRegistry::shared().reset();
    {
        auto a = std::make_unique<BioImageDialog>(0);
        auto& s = a->seqImage;
        ASSERT_EQ(s.setGeometry(64, 32, BioImage::kPixelU16, 1, 1, 1), 0);
        s.setBinningX(2);
        s.setBinningY(2);
        s.subregions = {rectT<int>(2, 4, 10, 8), rectT<int>(20, 4, 6, 6)};
        uint8_t rec[BioImage::kParamRecordSize];
        ASSERT_EQ(s.getParamRecord(rec, true), 0);
        SeqImageOnDisk file;
        ASSERT_EQ(file.setParamRecord(rec, false, true), 0);
        ASSERT_EQ(file.subregionCount(), 2);
        for (int64_t k = 0; k < 2; ++k) {
            const rectT<int> r = file.subregionRect(k);
            const rectT<int>& c = s.subregions[size_t(k)];
            EXPECT_EQ(r.o.x, c.o.x) << k;
            EXPECT_EQ(r.o.y, c.o.y) << k;
            EXPECT_EQ(r.s.x, c.s.x) << k;
            EXPECT_EQ(r.s.y, c.s.y) << k;
        }
        EXPECT_EQ(file.subRects[1].o.x, 40) << "kept in sensor pixels";
    }
    PrefRecordRegistry::shared().reset();
}

// The channels a live image's settings hide (taken from a record applied to it) go out again in
// every record it gives, in either byte order, and another live image takes them.
TEST(LiveParamRecord, HiddenChannelsGoOutAsTheyCameIn)
{
    for (const bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "big-endian");
        BioImageOnline img, other;
        setUpLive(img);
        img.stored.channelHidden[1] = true;
        uint8_t rec[BioImage::kParamRecordSize];
        ASSERT_EQ(img.getParamRecord(rec, native), 0);
        EXPECT_EQ(fieldAt<uint16_t>(rec, 264, !native) & 0x0700, 0x0200);   // flags2: channel 2 hidden
        ASSERT_EQ(other.setGeometry(8, 8, BioImage::kPixelU8, 1, 1, 1), 0);
        ASSERT_EQ(other.setParamRecord(rec, false, native), 0);
        EXPECT_FALSE(other.stored.channelHidden[0]);
        EXPECT_TRUE(other.stored.channelHidden[1]);
        EXPECT_FALSE(other.stored.channelHidden[2]);
    }
}
