#include "image/core/cameraSettingsDescription.h"

#include "core/byteOrder.h"
#include "core/sprintfNS.h"

#include <cstring>

namespace {

const char* const kCamControllers[22] = {
    "no-controller", "ST143", "ST130", "ST138", "VICCD-BOX", "PentaMax", "ST120(Type 1)", "ST120(Type 2)",
    "ST121", "ST135", "Micromax(1MHz)", "VICCD", "ST116", "1461-1471", "Low-cost-spectroscopy", "ST133",
    "ST133", "ST133", "Micormax(5MHz)", "no-write", "Epix", "Photometrics"};

// Codes -1 to 105.
const char* const kCamSensors[107] = {
    "custom", "no-ccd-sensor", "EEV-256x1024-3phase", "EEV-576-384-3phase", "EEV-1152x298-3phase",
    "EEV-1152x1242", "Kodak-512x768", "Kodak-1035x1317", "Kodak-1024x1280", "Kodak-2044x2033",
    "Kodak-2048x3072", "Kodak-fast1400", "OSTK1024B", "PI-330x1100-8phase", "PI-532x1752", "RET-400x1200",
    "RET-512x512", "old-EEV-576x384", "RET-1Kx1K", "RET-2Kx2K", "TEK512x512-back(100ns)",
    "TEK512x512F-front(100ns)", "TEK1024x1024B-back(100ns)", "TEK1024x1024F-front(100ns)", "TEK-2Kx2K",
    "TH576x384", "EEV-256x1024-6phase", "EEV 512x512 frame transfer", "", "", "EEV546x384-6-phase",
    "EEV1152x298-6-phase", "EEV1152x1242-6-phase", "", "", "TEK1024x1024B-backillm", "TEK1024x1024F-frontillm",
    "Kodak1024x1536", "TEK512x512B(200ns)", "TEK512x512F(200ns)", "", "TEK512x512D-backillm",
    "TEK512x512D-frontillm", "Hamamatsu64x1024", "Hamamatsu128x1024", "Hamamatsu256x1024",
    "EEV256x1024-8phase", "EEV1152x770-3phase", "EEV1152x770-6phase", "TEK1024x1024B-backillm",
    "PI330x1100-6phase", "EEV256x1024-6phase-ccd30", "TEK1024x1024D-backillm", "TEK1024x1024D-frontillm",
    "TEK1024x1024D-backillm", "Thomson512x512-frontillum", "Thomson256x1024-FI-MPP", "Thomson2048x1024-FT",
    "SIT800x2000-backillm", "SIT800x2000-frontillm", "PID240x330-mct", "EEV1203x1336", "EEV1203x1336",
    "PI800x1000-back", "PI-special-64x1024", "PI-special-128x1024", "PI-special-256x1024", "Kodak4096x4096",
    "EEV100x1340-front-ccd36", "Sony 1030x1300 interline", "videochip-N.American-Std",
    "videochip-European-Std", "Sony 582x782 interline", "PI2500x600-back", "PI2500x600-front", "PI512x512",
    "EEV400x1340-front", "EEV700x1340-front", "EEV1024x1024", "EEV1024x1024-frametransfer",
    "EEV1300x1340-front", "SITE2048x2048-back", "SITE2028x2048-front", "EEV80x80-ft", "special-ccd36-for-EEV",
    "special-ccd36-for-EEV", "special-ccd36-for-EEV", "special-ccd36-for-EEV", "Thomson2048x2048",
    "EEV1300x1340-overscan", "Epix1300x1024", "PI-back-512x512-frame-xfer", "Hamamatsu60x1024",
    "Hamamatsu124x1024", "Hamamatsu252x1024", "EEV57", "InGaAs1x256", "InGaAs1x512",
    "RoperScienticSpecialFT1024x1024", "EEV100x1340-back-ccd36", "EEV400x1340-back", "EEV700x1340-back",
    "EEV1300x1340-back", "EEV1024x1024-ccd47-10", "EEV512x2048-ccd42-10", "EEV2048x1024FT-ccd47-20",
    "EEV400x1340-back-frametransfer"};

const char* const kCamScanModes[8] = {"normal",    "frame-transfer", "kinetics",  "interline",
                                      "odd-frame", "even-frame",     "any-frame", "ST133-5Mhz-double-image"};
const char* const kCamShutters[6] = {"no-shutter", "large", "remote", "small", "electronic", "custom"};
const char* const kCamTimings[26] = {"freerun",
                                     "linesync",
                                     "extsync",
                                     "extsync-normal",
                                     "extsync-preopen",
                                     "exttrig",
                                     "exttrig-normal",
                                     "exttrig-preopen",
                                     "freerun-storetrig-enable",
                                     "extsync-storetrig-enable",
                                     "extsync-preopen-storetrig-enable",
                                     "exttrig-normal-storetrig-enable",
                                     "exttrig-preopen-storetrig-enable",
                                     "extshutter-control(Pentamax)",
                                     "event-counter(ST121)",
                                     "linesync-exttrig",
                                     "linesync-store-enable",
                                     "extsync-exttrig",
                                     "pentamax-single-trig-multiple-frame",
                                     "freerun(kinetics)",
                                     "single-trigger(kinetics)",
                                     "multiple-trig(kinetics)",
                                     "internal-exposure-control",
                                     "external-exposure-control",
                                     "electronic-shutter-action-between-images",
                                     "sync-backplane(PTG)"};

// Codes 1..n name entries 0..n-1.
const char* camNameFrom1(const char* const* names, int n, int code, const char* other)
{
    return code >= 1 && code <= n ? names[code - 1] : other;
}

} // namespace

QString cameraControllerName(int32_t type)
{
    return QString::fromLatin1(type >= 0 && type <= 21 ? kCamControllers[type] : "unknown");
}

QString ccdSensorName(int32_t type)
{
    return QString::fromLatin1(type >= -1 && type <= 105 ? kCamSensors[type + 1] : "unknown");
}

const char* readoutSpeedName(int32_t index)
{
    static const char* const speeds[4] = {"20", "10", "5", "2.5"};
    return index >= 0 && index <= 3 ? speeds[index] : "--";
}

QString cameraSettingsDescription(const void* block, size_t size, bool nativeOrder)
{
    if (!block || size < 48)
        return QString();
    const auto* b = static_cast<const uint8_t*>(block);
    auto i16 = [b, nativeOrder](size_t off) {
        uint16_t v;
        std::memcpy(&v, b + off, 2);
        return int(int16_t(nativeOrder ? v : swap16(v)));
    };
    auto u32 = [b, nativeOrder](size_t off) {
        uint32_t v;
        std::memcpy(&v, b + off, 4);
        return nativeOrder ? v : swap32(v);
    };
    const int C = i16(8);
    const bool fastController = C == 5 || C == 10 || C == 18;
    QString s = QStringLiteral(" scanmode:") + QString::fromLatin1(camNameFrom1(kCamScanModes, 8, i16(16), "not-used"));
    if (fastController)
        s += sprintfNS(" edge-trigger-polarity:%d", i16(18));
    s += QStringLiteral(" shutter:") + QString::fromLatin1(camNameFrom1(kCamShutters, 6, i16(20), "unknown"));
    s += sprintfNS(" shutter-preopen:%s", i16(22) ? "yes" : "no");
    s += sprintfNS(" internal-shutter:%s", i16(24) ? "disabled" : "enabled");
    if (fastController)
        s += sprintfNS(" shutter-disabled-%s", i16(26) ? "open" : "close");
    s += sprintfNS(" cooling:%s", i16(44) == 1 ? "LN" : "TE");
    s += QStringLiteral(" timing:") + QString::fromLatin1(camNameFrom1(kCamTimings, 26, i16(28), "unknown"));
    s += sprintfNS(" clean#:%d linesize-for-one-clean:%d continuous-cleaning:%s dcmpMinBlk:%d dcmpNumMinBlk:%d",
                   i16(30), i16(32), i16(34) ? "yes" : "no", int(u32(36)), int(u32(40)));
    if (C == 10 || C == 18)
        s += sprintfNS(" set-temp:%d", i16(46));
    return s;
}
