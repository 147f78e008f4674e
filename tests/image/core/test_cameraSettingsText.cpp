// The camera record as text: per-kind items, the long form, separators and either byte order.
#include <gtest/gtest.h>

#include "core/byteOrder.h"
#include "image/core/cameraSettingsText.h"

#include <cstring>
#include <functional>

namespace {

// A camera record built field by field (offsets from the record's start, type word included).
struct CameraRecord {
    uint8_t b[108] = {};
    bool le = true;
    template <class T>
    void put(size_t offset, T v)
    {
        storeField(b + offset - 4, v, le != kHostLittle);
    }
    void text(size_t offset, const char* s) { std::memcpy(b + offset - 4, s, std::strlen(s)); }
};

struct Kind {
    const char* what;
    uint32_t type;
    std::function<void(CameraRecord&)> fill;
    QString shortText;
};

const Kind kKinds[] = {
    {"nu200 without gain", 2, [](CameraRecord& r) { r.put<int16_t>(4, 0); }, "NU200 Gain: 1"},
    {"nu200 with gain", 2, [](CameraRecord& r) { r.put<int16_t>(4, 7); }, "NU200 Gain: 4"},
    {"pvcam", 1,
     [](CameraRecord& r) {
         r.text(4, "EEV37");
         r.put<int16_t>(52, 3);
         r.put<int16_t>(54, 2);
         r.put<uint16_t>(56, 50);
         r.put<uint8_t>(60, 12);
         r.put<uint16_t>(26, 4);
         r.put<uint16_t>(28, 9);
     },
     "PVCAM EEV37, SpeedIndex:2, 20.000MHz, 12bits, Gain:3, MultiGain:9"},
    {"dcam without EM", 12,
     [](CameraRecord& r) {
         r.put<int16_t>(6, 5);
         r.put<int16_t>(8, -1);
         r.put<int16_t>(16, 1);
         r.put<int16_t>(18, 200);
     },
     "DCAM, gain:5"},
    {"dcam with EM", 12,
     [](CameraRecord& r) {
         r.put<int16_t>(6, -1);
         r.put<int16_t>(8, 3);
         r.put<int16_t>(16, 2);
         r.put<int16_t>(18, 200);
         r.put<int16_t>(20, 1);
     },
     "DCAM, offset:3, EMgain:200, photonMode:1"},
    {"orca", 11,
     [](CameraRecord& r) {
         r.put<uint16_t>(4, 255);
         r.put<uint16_t>(6, 10);
     },
     "Orca, gain:255, offset:10"},
    {"orca2 slow scan", 11,
     [](CameraRecord& r) {
         r.put<int16_t>(8, 1);
         r.put<int16_t>(10, 1);
         r.put<uint16_t>(12, 4);
     },
     "Orca2 slowScan, gain:4"},
    {"qcam", 14,
     [](CameraRecord& r) {
         r.put<uint32_t>(4, 2500000);
         r.put<int32_t>(8, -3);
         r.put<uint32_t>(12, 1);
     },
     "QCam, gain:2.5, offset:-3, speed 10MHz"},
    {"aod-2p", 16,
     [](CameraRecord& r) {
         r.put<float>(44, 650.7f);
         r.put<int16_t>(68, 80);
     },
     "mag low, AODtrans 80, hv2 650"},
    {"dc1394", 20,
     [](CameraRecord& r) {
         r.put<uint32_t>(4, 7);
         r.put<uint32_t>(8, 9);
         r.put<uint32_t>(12, 3);
         r.put<uint16_t>(16, 1);
         r.put<double>(20, 12.345);
     },
     "camera vender(7) model(9) videoMode(3) augoGain(yes) exposeTime(12.35ms)"},
    {"mirror-2p", 21,
     [](CameraRecord& r) {
         r.put<float>(4, 33.9f);
         r.put<float>(8, 500.0f);
         r.put<float>(28, 2.5f);
         r.put<float>(32, 1.5f);
         r.put<float>(36, 2.0f);
     },
     "line dwell 1.50 ms, line interval 2.00 ms, AOMpow 33, F1 500.0, dark 2.5"},
    // Regression: the controller and chip were left unnamed.
    {"princeton", 6,
     [](CameraRecord& r) {
         r.put<int16_t>(6, 1);
         r.put<int16_t>(8, 15);
         r.put<int32_t>(10, 3);
         r.put<int16_t>(14, 77);
     },
     "Princeton ST133, rev:3 EEV1024x1024 fastAD"},
    {"vimba has no text", 23, [](CameraRecord&) {}, ""},
};

} // namespace

TEST(CameraSettingsText, EachKindInEitherByteOrder)
{
    for (const Kind& k : kKinds) {
        CameraRecord little, big;
        big.le = false;
        k.fill(little);
        k.fill(big);
        EXPECT_EQ(cameraSettingsTextOf(k.type, little.b, true, false, ", "), k.shortText) << k.what;
        EXPECT_EQ(cameraSettingsTextOf(k.type, big.b, false, false, ", "), k.shortText) << k.what;
        EXPECT_EQ(cameraSettingsTextOf(k.type, big.b, false, true, ", "),
                  cameraSettingsTextOf(k.type, little.b, true, true, ", "))
            << k.what;
    }
}

TEST(CameraSettingsText, LongFormsAndSeparators)
{
    CameraRecord aod;
    aod.put<float>(44, 650.7f);
    aod.put<float>(4, 12.0f);
    const QString longAod = cameraSettingsTextOf(16, aod.b, true, true, "; ");
    EXPECT_TRUE(longAod.startsWith("mag low; AODtrans 0; hv2 650; cfd (low 12.0, zc 0.0 latch delay 0); sync ("))
        << longAod.toStdString();
    EXPECT_EQ(longAod.count("cfd ("), 1);
    // Without a separator the items follow one another.
    CameraRecord dcam;
    dcam.put<int16_t>(6, 5);
    dcam.put<int16_t>(8, 6);
    EXPECT_EQ(cameraSettingsTextOf(12, dcam.b, true, false, ""), "DCAMgain:5offset:6");

    CameraRecord old;
    old.put<int16_t>(4, 5);
    old.put<int16_t>(6, 2);
    old.put<int16_t>(8, 26);
    old.put<int16_t>(10, -20);
    old.put<int16_t>(12, -19);
    old.put<int16_t>(16, 109);
    EXPECT_EQ(cameraSettingsTextOf(8, old.b, true, false, ", "), "PentaMax EEV37, gain:");
    EXPECT_EQ(cameraSettingsTextOf(8, old.b, true, true, ", "),
              QString::fromUtf8("PentaMax rev2 EEV37, gain:, temp(set -20C\u02DA,actual -19C\u02DA), 5Mhz"));
    // Gain codes 4 to 7 are named "1" to "4", as the camera panel names them.
    old.put<int16_t>(20, 7);
    EXPECT_EQ(cameraSettingsTextOf(8, old.b, true, false, ", "), "PentaMax EEV37, gain:4");

    CameraRecord pv;
    pv.text(4, "EEV37");
    pv.put<uint16_t>(56, 100);
    pv.put<uint16_t>(26, 1);
    pv.put<int32_t>(96, 12);
    pv.put<int16_t>(106, 1);
    const QString longPv = cameraSettingsTextOf(1, pv.b, true, true, ", ");
    EXPECT_TRUE(longPv.contains("10.000MHz, 0bits, Gain:0, frame-transfer:capable, MPP:incapable, wellCapacity:0"));
    EXPECT_TRUE(longPv.endsWith("pixelConvTime:100ns, shutterOpenDelay:12, shutterCloseDelay:0, A/Dstart:sync, "
                                "checkExposeTTL:no"))
        << longPv.toStdString();
}

// The long form of a Princeton record adds the readout settings of the record after its names.
TEST(CameraSettingsText, RegressionThePrincetonLongFormDescribesTheReadoutSettings)
{
    for (const bool le : {true, false}) {
        CameraRecord r;
        r.le = le;
        r.put<int16_t>(8, 10);   // Micromax(1MHz): with polarity, disabled-shutter state and set temperature
        r.put<int16_t>(14, -1);
        r.put<int16_t>(16, 2);
        r.put<int16_t>(20, 5);
        r.put<int16_t>(44, 1);
        r.put<int16_t>(46, -30);
        const QString text = cameraSettingsTextOf(6, r.b, le, true, "; ");
        EXPECT_TRUE(text.startsWith(QStringLiteral("Princeton Micromax(1MHz); rev:0 custom slowAD;  scanmode:frame-transfer "
                                                   "edge-trigger-polarity:0 shutter:electronic")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral(" cooling:LN timing:unknown"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(" set-temp:-30"))) << text.toStdString();
    }
}

TEST(CameraSettingsText, TypeNamesAndThePxlCamera)
{
    EXPECT_EQ(cameraTypeName(1), "PVCAM");
    EXPECT_EQ(cameraTypeName(22), "AOD-2P-2");
    EXPECT_EQ(cameraTypeName(100), "dummy camera");
    EXPECT_EQ(cameraTypeName(4), "unknown");
    CameraRecord pxl;
    pxl.text(4, "EEV37");
    pxl.text(61, "PXL CCD Camera on SCSI");
    EXPECT_TRUE(isEEV37PxlCamera(1, pxl.b));
    EXPECT_EQ(eev37PxlOffset(1, pxl.b), 2);
    EXPECT_EQ(eev37PxlOffset(2, pxl.b), 0);
    CameraRecord other;
    other.text(4, "EEV37");
    EXPECT_FALSE(isEEV37PxlCamera(1, other.b));
}

// The QCam speed took its name from a table of its own, nine entries long and "unknown"
// beyond, while the camera code names codes 0 to 3 only and gives "--" for every other.
TEST(CameraSettingsText, RegressionTheQcamSpeedHadANameTableOfItsOwn)
{
    const struct {
        int32_t code;
        const char* speed;
    } cases[] = {{0, "20"}, {1, "10"}, {2, "5"}, {3, "2.5"}, {4, "--"}, {9, "--"}, {-1, "--"}};
    for (const auto& c : cases) {
        for (const bool le : {true, false}) {
            CameraRecord r;
            r.le = le;
            r.put<uint32_t>(4, 1000000);
            r.put<int32_t>(8, 7);
            r.put<uint32_t>(12, uint32_t(c.code));
            EXPECT_EQ(cameraSettingsTextOf(14, r.b, le, false, ", "),
                      QStringLiteral("QCam, gain:1.0, offset:7, speed %1MHz").arg(QString::fromLatin1(c.speed)))
                << "code " << c.code << (le ? " little-endian" : " big-endian");
        }
    }
}

// Regression: a value exactly halfway between two written decimals (1.25 with one decimal) was
// rounded up ("1.3") where the C formats round the binary value to even ("1.2"). The expected
// texts are Python's %-formatting of the same float32 values.
TEST(CameraSettingsText, RegressionTiesRoundAsTheCFormatsDo)
{
    struct Case {
        const char* what;
        uint32_t type;
        bool longForm;
        std::function<void(CameraRecord&)> fill;
        const char* expected;   // a part of the text
    } const cases[] = {
        {"qcam gain", 14, false, [](CameraRecord& r) { r.put<uint32_t>(4, 2250000); }, "QCam, gain:2.2, offset:0"},
        {"mirror-2p line times", 21, false,
         [](CameraRecord& r) {
             r.put<float>(32, 1.125f);
             r.put<float>(36, 0.375f);
         },
         "line dwell 1.12 ms, line interval 0.38 ms"},
        {"mirror-2p gain", 21, false, [](CameraRecord& r) { r.put<float>(8, 12.25f); }, "AOMpow 0, F1 12.2"},
        {"dc1394 exposure", 20, false, [](CameraRecord& r) { r.put<double>(20, 0.125); }, "exposeTime(0.12ms)"},
        {"aod-2p long form", 16, true,
         [](CameraRecord& r) {
             r.put<float>(4, 1.25f);
             r.put<float>(8, -0.25f);
             r.put<float>(24, 6.25f);
             r.put<float>(74, 1.25e-5f);
         },
         "cfd (low 1.2, zc -0.2 latch delay 0), sync (zc 0.0, holdoff 0.0, thres 0.0), tac (range 6.2, ofs 0.0"},
        {"aod-2p pmt delay", 16, true, [](CameraRecord& r) { r.put<float>(74, 1.25e-5f); }, ", pmt delay 1.25e-05, "},
    };
    for (const Case& c : cases)
        for (const bool le : {true, false}) {
            CameraRecord r;
            r.le = le;
            c.fill(r);
            const QString text = cameraSettingsTextOf(c.type, r.b, le, c.longForm, ", ");
            EXPECT_TRUE(text.contains(QLatin1String(c.expected)))
                << c.what << (le ? " little-endian: " : " big-endian: ") << text.toStdString();
        }
}
