// The count-rate report of a sparse-pixel sequence: the mean rate of every selected pixel and
// channel over the regular frames of the run.

#include "acquisition/BioImageDialog.h"

#include "core/saturatingCast.h"
#include "ui/wincNS.h"

#include <cstring>

namespace {

// Adds every sample of `frames` frames (C x P samples each, channel after channel) to the totals.
void addCountSamples(const uint8_t* data, int type, int64_t frames, int64_t C, int64_t P, std::vector<uint64_t>& totals)
{
    const int64_t n = C * P;
    const int bytes = BioImageOnline::bytesPerPixelOf(type);
    for (int64_t f = 0; f < frames; ++f)
        for (int64_t i = 0; i < n; ++i) {
            const uint8_t* at = data + (f * n + i) * bytes;
            uint64_t& total = totals[size_t(i)];
            switch (type) {
            case 1:
                total += *at;
                break;
            case 7:
                total += uint64_t(int64_t(int8_t(*at)));
                break;
            case 2:
            case 4:
            case 5: {
                uint16_t v;
                std::memcpy(&v, at, 2);
                total += v;
                break;
            }
            case 3: {
                int16_t v;
                std::memcpy(&v, at, 2);
                total += uint64_t(int64_t(v));
                break;
            }
            case 6: {
                float v;
                std::memcpy(&v, at, 4);
                total = saturatingTrunc<uint64_t>(float(total) + v);
                break;
            }
            default:
                break;
            }
        }
}

} // namespace

QString BioImageDialog::seqCountRateText() const
{
    const SeqImageT& s = seqImage;
    const int64_t P = s.stored.sparsePixN, C = s.chanN;
    const auto [first, last] = s.regularFrameRange();
    const int64_t R = std::max<int64_t>(0, last - first + 1);
    std::vector<uint64_t> totals(size_t(std::max<int64_t>(0, P * C)), 0);
    // The frames hold the selected pixels only; data of another layout, or fewer frames than
    // asked, are not read. The walk starts at the first regular frame: from the first stored
    // frame it counted a leading dark or extra plane and left out the last frame of the run.
    const int bytes = BioImageOnline::bytesPerPixelOf(s.pixelType);
    if (R >= 1 && C >= 1 && P >= 1 && s.pixelCount() == P && s.zCount == 1 && s.data() &&
        (first + R) * C * P * bytes <= s.dataBytes())
        addCountSamples(s.data() + first * C * P * bytes, s.pixelType, R, C, P, totals);

    double T = 0;
    const int64_t lastFrame = s.imageFrameN - 1;
    if (lastFrame >= 0 && lastFrame < int64_t(s.timeStamps.size()))
        T = double(s.timeStamps[size_t(lastFrame)]) * s.timeUnitMs * 0.001;
    if (!(T > 0))
        T = double(R) * s.timeUnitMs * double(s.frameIntervalCount()) * 0.001;
    // Without a time base there is no rate: 0 rather than a division by zero.
    auto rate = [T](uint64_t total) { return T > 0 ? double(total) / T / 1000.0 : 0.0; };

    QString text;
    for (int64_t p = 0; p < P; ++p) {
        if (C == 1) {
            text += QString::asprintf("%s[%lld]\t%.2f", p == 0 ? "" : "\t", static_cast<long long>(p + 1),
                                      rate(totals[size_t(p)]));
            continue;
        }
        for (int64_t c = 0; c < C; ++c)
            text += QString::asprintf("%s[%lld-%lld]\t%.2f", p == 0 && c == 0 ? "" : "\t",
                                      static_cast<long long>(p + 1), static_cast<long long>(c + 1),
                                      rate(totals[size_t(c * P + p)]));
    }
    return text + QStringLiteral("\t[kHz]");
}

void BioImageDialog::seqCountRateReport() const
{
    appendToLog(seqCountRateText());
    // The rates of a run are read as it ends: the Log comes in front of the camera's windows.
    bringLogToFront();
}
