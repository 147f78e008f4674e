#include "image/core/cameraSettingsText.h"

#include "core/byteOrder.h"
#include "image/core/cameraSettingsDescription.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

enum : uint32_t {
    kCamPvcam = 1, kCamNu200 = 2, kCamPrinceton = 6, kCamOldPrinceton = 8, kCamOrca = 11, kCamDcam = 12,
    kCamQcam = 14, kCamAod2p = 16, kCamDc1394 = 20, kCamMirror2p = 21, kCamAod2p2 = 22
};

// Fields of the record by their offset from its start (the type word included).
class CameraFields {
public:
    CameraFields(const uint8_t* bytes, bool littleEndian) : b_(bytes), swap_(littleEndian != kHostLittle) {}
    template <class T>
    T at(size_t offset) const
    {
        return loadField<T>(b_ + offset - 4, swap_);
    }
    QString text(size_t offset, size_t max) const
    {
        const char* p = reinterpret_cast<const char*>(b_ + offset - 4);
        return QString::fromLatin1(p, int(strnlen(p, max)));
    }

private:
    const uint8_t* b_;
    bool swap_;
};

// Items joined by the separator: an item follows the separator when the text is not empty.
class CameraText {
public:
    explicit CameraText(const QString& sep) : sep_(sep) {}
    void item(const QString& s)
    {
        if (!text_.isEmpty() && !sep_.isEmpty())
            text_ += sep_;
        text_ += s;
    }
    void direct(const QString& s) { text_ += s; }
    const QString& sep() const { return sep_; }
    QString text() const { return text_; }

private:
    QString sep_;
    QString text_;
};

// Numbers as C's fixed and general formats write them: the exact binary value rounded, so a value
// such as 1.25 shows as "1.2", where Qt's own formatting rounds the written tie up; never localised.
QString camFormat(double v, std::chars_format format, int precision)
{
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, v, format, precision);
    return r.ec == std::errc() ? QString::fromLatin1(text, int(r.ptr - text)) : QString();
}

QString camNum(double v, int decimals) { return camFormat(v, std::chars_format::fixed, decimals); }

} // namespace

QString oldPrincetonControllerName(int16_t code) { return code == 5 ? QStringLiteral("PentaMax") : QString(); }
QString oldPrincetonChipName(int16_t code) { return code == 26 ? QStringLiteral("EEV37") : QString(); }
QString oldPrincetonGainName(int16_t code) { return code >= 4 && code <= 7 ? QString::number(code - 3) : QString(); }
QString oldPrincetonAdRateName(int16_t code) { return code == 109 ? QStringLiteral("5Mhz") : QString(); }

QString cameraTypeName(uint32_t type)
{
    switch (type) {
    case 1: return QStringLiteral("PVCAM");
    case 2: return QStringLiteral("NU200");
    case 3: return QStringLiteral("Apple Video Digitizer");
    case 6: return QStringLiteral("Princeton");
    case 7: return QStringLiteral("Sensicam");
    case 8: return QStringLiteral("Princeton(old)");
    case 9: return QStringLiteral("Scion");
    case 11: return QStringLiteral("ORCA");
    case 12: return QStringLiteral("DCAM");
    case 13: return QStringLiteral("OpenFluoview");
    case 14: return QStringLiteral("QCAM");
    case 15: return QStringLiteral("SCION IEEE");
    case 16: return QStringLiteral("AOD-2P");
    case 17: return QStringLiteral("Prosilica(old)");
    case 18: return QStringLiteral("Prosilica(old 2)");
    case 19: return QStringLiteral("Prosilica");
    case 20: return QStringLiteral("DC1394");
    case 21: return QStringLiteral("Mirror-2P");
    case 22: return QStringLiteral("AOD-2P-2");
    case 23: return QStringLiteral("VimbaX");
    case 100: return QStringLiteral("dummy camera");
    default: return QStringLiteral("unknown");
    }
}

double flimBinWidthOf(uint32_t type, const uint8_t bytes[108], bool littleEndian)
{
    constexpr double kDefault = 50.0 / 4096.0;
    if (!bytes || (type != kCamAod2p && type != kCamAod2p2))
        return kDefault;
    const CameraFields f(bytes, littleEndian);
    const double range = double(f.at<float>(24));
    const int16_t gain = f.at<int16_t>(60);
    const double width = range / (double(gain) * 4096.0);
    return gain > 0 && std::isfinite(width) && width > 0 ? width : kDefault;
}

QString cameraSettingsTextOf(uint32_t type, const uint8_t bytes[108], bool littleEndian, bool longForm,
                             const QString& separator)
{
    if (!bytes)
        return QString();
    const CameraFields f(bytes, littleEndian);
    CameraText t(separator);
    const QString& s = separator;
    switch (type) {
    case kCamPvcam: {
        const uint16_t ns = f.at<uint16_t>(56);
        const double mhz = ns ? 1000.0 / ns : 0.0;
        t.item(QStringLiteral("PVCAM %1%2SpeedIndex:%3%2%4MHz%2%5bits%2Gain:%6")
                   .arg(f.text(4, 17), s)
                   .arg(f.at<int16_t>(54))
                   .arg(camNum(mhz, 3))
                   .arg(f.at<uint8_t>(60))
                   .arg(f.at<int16_t>(52)));
        const uint16_t flags = f.at<uint16_t>(26);
        if (flags & 4)
            t.item(QStringLiteral("MultiGain:%1").arg(f.at<uint16_t>(28)));
        if (longForm) {
            QString l = QStringLiteral("frame-transfer:%1").arg((flags & 1) ? "capable" : "incapable");
            l += s + QStringLiteral("MPP:%1").arg(f.at<int16_t>(22) ? "capable" : "incapable");
            l += s + QStringLiteral("wellCapacity:%1").arg(f.at<uint32_t>(30));
            const char* names[] = {"serialPrescan",  "serialPostscan",   "serialPixelSize",   "serialPixelDistance",
                                   "parallelPrerow", "parallelPostrow", "parallelPixelSize", "parallelPixelDistance"};
            for (int i = 0; i < 8; ++i)
                l += s + QStringLiteral("%1:%2").arg(names[i]).arg(f.at<uint16_t>(36 + 2 * size_t(i)));
            l += s + QStringLiteral("pixelConvTime:%1ns").arg(ns);
            t.item(l);
            t.direct(QStringLiteral("%1shutterOpenDelay:%2%1shutterCloseDelay:%3%1A/Dstart:%4%1checkExposeTTL:%5")
                         .arg(s)
                         .arg(f.at<int32_t>(96))
                         .arg(f.at<int32_t>(100))
                         .arg((f.at<int16_t>(106) & 1) ? "sync" : "no-sync")
                         .arg(f.at<int16_t>(108) ? "yes" : "no"));
        }
        break;
    }
    case kCamNu200:
        t.item(QStringLiteral("NU200 Gain: %1").arg(f.at<int16_t>(4) != 0 ? 4 : 1));
        break;
    case kCamPrinceton: {
        t.item(QStringLiteral("Princeton %1%2rev:%3 %4 %5")
                   .arg(cameraControllerName(f.at<int16_t>(8)), s)
                   .arg(f.at<int32_t>(10))
                   .arg(ccdSensorName(f.at<int16_t>(14)), f.at<int16_t>(6) ? "fastAD" : "slowAD"));
        if (longForm) {
            // The readout settings block is the whole hardware record, its camera type first.
            uint8_t record[112] = {};
            std::memcpy(record + 4, bytes, 108);
            t.item(cameraSettingsDescription(record, sizeof record, littleEndian == kHostLittle));
        }
        break;
    }
    case kCamOldPrinceton: {
        const QString controller = oldPrincetonControllerName(f.at<int16_t>(4));
        const QString chip = oldPrincetonChipName(f.at<int16_t>(8));
        const QString gain = oldPrincetonGainName(f.at<int16_t>(20));
        if (!longForm)
            t.item(QStringLiteral("%1 %2%3gain:%4").arg(controller, chip, s, gain));
        else
            t.item(QStringLiteral("%1 rev%2 %3%4gain:%5%4temp(set %6C\u02DA,actual %7C\u02DA)%4%8")
                       .arg(controller)
                       .arg(f.at<int16_t>(6))
                       .arg(chip, s, gain, camNum(f.at<int16_t>(10), 0), camNum(f.at<int16_t>(12), 0),
                            oldPrincetonAdRateName(f.at<int16_t>(16))));
        break;
    }
    case kCamOrca:
        if (f.at<int16_t>(8) == 0)
            t.item(QStringLiteral("Orca%1gain:%2%1offset:%3").arg(s).arg(f.at<uint16_t>(4)).arg(f.at<uint16_t>(6)));
        else if (f.at<int16_t>(10))
            t.item(QStringLiteral("Orca2 slowScan%1gain:%2").arg(s).arg(f.at<uint16_t>(12)));
        else
            t.item(QStringLiteral("Orca2 highScan%1gain:%2").arg(s).arg(f.at<uint16_t>(4)));
        break;
    case kCamDcam:
        t.item(QStringLiteral("DCAM"));
        if (f.at<int16_t>(6) >= 0)
            t.item(QStringLiteral("gain:%1").arg(f.at<int16_t>(6)));
        if (f.at<int16_t>(8) >= 0)
            t.item(QStringLiteral("offset:%1").arg(f.at<int16_t>(8)));
        if (f.at<int16_t>(16) == 2)
            t.item(QStringLiteral("EMgain:%1").arg(f.at<int16_t>(18)));
        if (f.at<int16_t>(20) > 0)
            t.item(QStringLiteral("photonMode:%1").arg(f.at<int16_t>(20)));
        break;
    case kCamQcam:
        t.item(QStringLiteral("QCam%1gain:%2%1offset:%3%1speed %4MHz")
                   .arg(s, camNum(f.at<uint32_t>(4) / 1000000.0, 1))
                   .arg(f.at<int32_t>(8))
                   .arg(QString::fromLatin1(readoutSpeedName(int32_t(f.at<uint32_t>(12))))));
        break;
    case kCamAod2p:
    case kCamAod2p2: {
        t.item(QStringLiteral("mag %1%2AODtrans %3").arg(f.at<int16_t>(64) == 1 ? "high" : "low", s).arg(f.at<int16_t>(68)));
        for (int i = 1; i <= 4; ++i) {
            const float hv = f.at<float>(40 + 4 * size_t(i - 1));
            if (hv > 0)
                t.item(QStringLiteral("hv%1 %2").arg(i).arg(qlonglong(std::trunc(double(hv)))));
        }
        if (longForm) {
            auto v = [&](size_t o) { return camNum(f.at<float>(o), 1); };
            t.item(QStringLiteral("cfd (low %1, zc %2 latch delay %3)").arg(v(4), v(8)).arg(qlonglong(std::trunc(double(f.at<float>(82))))) +
                   s + QStringLiteral("sync (zc %1, holdoff %2, thres %3)").arg(v(12), v(16), v(20)) + s +
                   QStringLiteral("tac (range %1, ofs %2, low %3, high %4, gain %5)")
                       .arg(v(24), v(28), v(32), v(36), camNum(f.at<int16_t>(60), 1)) +
                   s + QStringLiteral("aom (freq %1, pow %2)").arg(v(56), camNum(f.at<int16_t>(62), 1)) + s +
                   QStringLiteral("lambda %1").arg(f.at<int16_t>(66)) + s +
                   QStringLiteral("pmt delay %1").arg(camFormat(f.at<float>(74), std::chars_format::general, 6)) + s +
                   QStringLiteral("aod cutTm %1").arg(v(78)));
        }
        break;
    }
    case kCamDc1394:
        t.item(QStringLiteral("camera vender(%1) model(%2) videoMode(%3) augoGain(%4) exposeTime(%5ms)")
                   .arg(f.at<uint32_t>(4))
                   .arg(f.at<uint32_t>(8))
                   .arg(int32_t(f.at<uint32_t>(12)))
                   .arg(f.at<uint16_t>(16) ? "yes" : "no", camNum(f.at<double>(20), 2)));
        break;
    case kCamMirror2p: {
        if (f.at<float>(32) > 0)
            t.item(QStringLiteral("line dwell %1 ms%2line interval %3 ms")
                       .arg(camNum(f.at<float>(32), 2), s, camNum(f.at<float>(36), 2)));
        t.item(QStringLiteral("AOMpow %1").arg(qlonglong(std::trunc(double(f.at<float>(4))))));
        const struct {
            const char* label;
            size_t offset;
        } gains[] = {{"F1", 8}, {"F2", 12}, {"ext1", 16}, {"ext2", 20}, {"ext3", 24}, {"dark", 28}};
        for (const auto& g : gains)
            if (f.at<float>(g.offset) > 0)
                t.direct(s + QStringLiteral("%1 %2").arg(g.label, camNum(f.at<float>(g.offset), 1)));
        break;
    }
    default:
        break;
    }
    return t.text();
}

bool isEEV37PxlCamera(uint32_t type, const uint8_t bytes[108])
{
    if (type != kCamPvcam || !bytes)
        return false;
    const CameraFields f(bytes, true);
    return f.text(4, 17) == QLatin1String("EEV37") && f.text(61, 32) == QLatin1String("PXL CCD Camera on SCSI");
}

int eev37PxlOffset(uint32_t type, const uint8_t bytes[108]) { return isEEV37PxlCamera(type, bytes) ? 2 : 0; }
