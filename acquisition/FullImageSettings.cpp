// The full-frame image's part of the panel settings record, and the regions it reads.

#include "acquisition/BioImageDialog.h"
#include "acquisition/BioImageDialogParam.h"
#include "sequence/core/BioImageParam.h"
#include "acquisition/acquisitionUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Take switches in the order of takePlaneSw (plane kinds 0, 1, 2, 4, 5, 6) and their record bits.
constexpr uint16_t kFullTakeSwBits[6] = {0x20, 0x01, 0x02, 0x04, 0x08, 0x10};
constexpr size_t kFullHardwarePartBytes = 112;

// A rectangle of sensor pixels in pixels of a binning (integer division).
rectT<int> fullBinnedRect(const rectT<int>& r, int bx, int by)
{
    return rectT<int>(r.o.x / bx, r.o.y / by, r.s.x / bx, r.s.y / by);
}

} // namespace

void BioImageDialog::FullImageT::fitHardwarePart(uint8_t* imageParam, uint32_t type)
{
    uint8_t* hw = imageParam + bip::hardinf;
    uint32_t stored = 0;
    std::memcpy(&stored, hw, sizeof stored);
    if (stored == type)
        return;
    std::memset(hw, 0, kFullHardwarePartBytes);
    std::memcpy(hw, &type, sizeof type);
}

void BioImageDialog::FullImageT::loadPanelParam(const uint8_t* record)
{
    RecordView r(const_cast<uint8_t*>(record), bdp::kSize);
    snapDurMsec = r.get<float>(bdp::fullSnapDurMsec);
    focusDurMsec = r.get<float>(bdp::fullFocusDurMsec);
    isAutoGain = r.flag(bdp::isFullAutoGain);
    autoGainMinCut = r.s16(bdp::fullAutoGainMinCut);
    autoGainMaxCut = r.s16(bdp::fullAutoGainMaxCut);
    // A record that never held cut-offs shows the whole range.
    if (autoGainMinCut == 0 && autoGainMaxCut == 0)
        autoGainMaxCut = 100;
    isSubBack = r.flag(bdp::isFullSubBack);
    isAverage = r.flag(bdp::isFullAverage);
    const int n = r.s16(bdp::fullAverageN);
    fullAverageN = n < 2 ? 1u : uint32_t(n);
    fastContinuous = false;
    bin = std::clamp<int32_t>(r.s16(bdp::fullBin), 1, 100);
    isAreaLimited = r.flag(bdp::isFullAreaLimited);
    focusFilterKind = r.s16(bdp::focusFilterKind);
    const uint16_t sw = r.get<uint16_t>(bdp::fullTakeSw);
    for (size_t k = 0; k < takePlaneSw.size(); ++k)
        takePlaneSw[k] = (sw & kFullTakeSwBits[k]) != 0;
    // Full saves are always offered compressed, whatever the record says.
    compressSave = true;
    stored.subrectRotateDegree = 0;
}

void BioImageDialog::FullImageT::storePanelParam(uint8_t* record) const
{
    RecordView r(record, bdp::kSize);
    r.set<float>(bdp::fullSnapDurMsec, snapDurMsec);
    r.set<float>(bdp::fullFocusDurMsec, focusDurMsec);
    r.setFlag(bdp::isFullAutoGain, isAutoGain);
    r.setS16(bdp::fullAutoGainMinCut, autoGainMinCut);
    r.setS16(bdp::fullAutoGainMaxCut, autoGainMaxCut);
    r.setFlag(bdp::isFullSubBack, isSubBack);
    r.setFlag(bdp::isFullAverage, isAverage);
    r.setS16(bdp::fullAverageN, int(std::min<uint32_t>(averageCount(), 32767)));
    r.setS16(bdp::fullBin, bin);
    r.setFlag(bdp::isFullAreaLimited, isAreaLimited);
    r.setS16(bdp::focusFilterKind, focusFilterKind);
    uint16_t sw = r.get<uint16_t>(bdp::fullTakeSw);
    for (size_t k = 0; k < takePlaneSw.size(); ++k)
        if (takePlaneSw[k])
            sw |= kFullTakeSwBits[k];
    r.set<uint16_t>(bdp::fullTakeSw, sw);
    r.setFlag(bdp::fullCompressSave, compressSave);
}

// ---- regions ---------------------------------------------------------------------------------

int64_t BioImageDialog::SeqImageT::regionCount() const
{
    const uint32_t lines = stored.linescanLineN, sparse = stored.sparsePixN;
    if (lines != 0 || sparse != 0) {
        // Two 32-bit counts can multiply past the signed 64-bit range.
        int64_t n = 0;
        if (__builtin_mul_overflow(int64_t(std::max<uint32_t>(lines, 1)), int64_t(std::max<uint32_t>(sparse, 1)), &n))
            return INT64_MAX;
        return n;
    }
    return int64_t(subregions.size());
}

statusT BioImageDialog::SeqImageT::setSingleBinnedRegion(const rectT<int>& r)
{
    subregions.clear();
    sparsePixelList.clear();
    stored.sparsePixN = 0;
    return appendBinnedRegion(subregions, kMaxSubregions, frameRect(), binningX, binningY, r);
}

bool BioImageDialog::SeqImageT::isWholeFrameRegion(int64_t k) const
{
    if (k < 0 || k >= int64_t(subregions.size()))
        return false;
    const rectT<int>& s = subregions[size_t(k)];
    const rectT<int> f = frameRect();
    const int bx = binningX, by = binningY;
    return s.o.x * bx == f.o.x / bx * bx && s.o.y * by == f.o.y / by * by &&
           (s.o.x + s.s.x) * bx == (f.o.x + f.s.x) / bx * bx && (s.o.y + s.s.y) * by == (f.o.y + f.s.y) / by * by;
}

std::array<double, 4> BioImageDialog::SeqImageT::nonbinScanLine() const
{
    return {double(scanLine[0]) * binningX, double(scanLine[1]) * binningY, double(scanLine[2]) * binningX,
            double(scanLine[3]) * binningY};
}

void BioImageDialog::FullImageT::setAreaLimited(bool limited)
{
    regions.clear();
    const rectT<int> frame = frameRect();
    const int bx = std::max(1, binningX), by = std::max(1, binningY);
    const SeqImageT* seq = panel ? &panel->seqImage : nullptr;
    if (!limited || !seq) {
        regions.push_back(rectT<int>(frame.o.x / bx, frame.o.y / by, frame.s.x / bx, frame.s.y / by));
    } else if (!seq->isLineScanMode()) {
        for (const rectT<int>& s : seq->subregions) {
            const rectT<int> sensor(s.o.x * seq->binningX, s.o.y * seq->binningY, s.s.x * seq->binningX,
                                    s.s.y * seq->binningY);
            appendBinnedRegion(regions, SeqImageT::kMaxSubregions, frame, bx, by, fullBinnedRect(sensor, bx, by));
        }
    } else {
        appendBinnedRegion(regions, SeqImageT::kMaxSubregions, frame, bx, by, fullBinnedRect(firstRegionRect, bx, by));
    }
    isAreaLimited = limited;
}

vec2<double> BioImageDialog::FullImageT::seqViewScale(double magnification, double yRatio) const
{
    const SeqImageT* seq = panel ? &panel->seqImage : nullptr;
    const double sx = seq ? double(seq->binningX) : 1.0, sy = seq ? double(seq->binningY) : 1.0;
    return {magnification / 100.0 * (sx / std::max(1, binningX)),
            magnification / 100.0 * (yRatio / 100.0) * (sy / std::max(1, binningY))};
}

rectT<double> BioImageDialog::FullImageT::regionBounds(double magnification, double yRatio,
                                                       const rectT<double>& inherited) const
{
    const SeqImageT* seq = panel ? &panel->seqImage : nullptr;
    const int64_t n = seq ? seq->regionCount() : 0;
    if (n < 1)
        return inherited;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (int64_t k = 0; k < n; ++k) {
        const rectT<int> s = seq->regionRect(k);
        x0 = std::min<double>(x0, s.minX());
        y0 = std::min<double>(y0, s.minY());
        x1 = std::max<double>(x1, s.maxX());
        y1 = std::max<double>(y1, s.maxY());
    }
    const vec2<double> k = seqViewScale(magnification, yRatio);
    return rectT<double>(x0 * k.x, y0 * k.y, (x1 - x0) * k.x, (y1 - y0) * k.y);
}

void BioImageDialog::FullImageT::setNonbinPos(const vec2<double>& p0, const vec2<double>& p1)
{
    if (!panel)
        return;
    SeqImageT& seq = panel->seqImage;
    const rectT<int> f = frameRect();
    auto hold = [](double v, double a, double b) {
        if (std::isnan(v))
            return std::min(a, b);
        return std::clamp(v, std::min(a, b), std::max(a, b));
    };
    const double fx0 = f.o.x, fx1 = double(f.o.x) + f.s.x, fy0 = f.o.y, fy1 = double(f.o.y) + f.s.y;
    const double pts[4] = {hold(p0.x, fx0, fx1), hold(p0.y, fy0, fy1), hold(p1.x, fx0, fx1), hold(p1.y, fy0, fy1)};
    for (int i = 0; i < 4; ++i)
        seq.scanLine[size_t(i)] = int32_t(pts[i] / double(i % 2 == 0 ? seq.binningX : seq.binningY));
    // The line's length sets the pixels of every scanned line.
    seq.applyLinescanGeometry();
}

bool BioImageDialog::FullImageT::linescanKnobAvailable() const
{
    return panel && panel->seqImage.isLineScanMode() && !(panel->status & kSeq);
}

std::array<vec2<double>, 2> BioImageDialog::FullImageT::scanKnobEnds() const
{
    if (!panel)
        return {};
    const std::array<double, 4> l = panel->seqImage.nonbinScanLine();
    const double bx = std::max(1, binningX), by = std::max(1, binningY);
    return {vec2<double>(l[0] / bx, l[1] / by), vec2<double>(l[2] / bx, l[3] / by)};
}

int BioImageDialog::FullImageT::scanKnobHit(const vec2<double>& p, double reach) const
{
    if (!linescanKnobAvailable())
        return -1;
    const std::array<vec2<double>, 2> e = scanKnobEnds();
    // The second end first: a line shrunk to a point is lengthened from its end.
    for (int k = 1; k >= 0; --k)
        if (std::hypot(p.x - e[size_t(k)].x, p.y - e[size_t(k)].y) <= reach)
            return k;
    return -1;
}

void BioImageDialog::FullImageT::scanKnobDrag(int end, const vec2<double>& p)
{
    if (end < 0 || end > 1 || !linescanKnobAvailable())
        return;
    std::array<vec2<double>, 2> e = scanKnobEnds();
    e[size_t(end)] = p;
    const double bx = std::max(1, binningX), by = std::max(1, binningY);
    setNonbinPos(vec2<double>(e[0].x * bx, e[0].y * by), vec2<double>(e[1].x * bx, e[1].y * by));
}
