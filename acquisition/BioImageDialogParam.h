#pragma once
// BioImageDialogParam: the 2,766-byte settings record of one camera panel (2-byte packing, the
// classic field order), kept in the preference file and in the experiment parameter sets. The
// record lies in the machine's byte order, as the panel produces and consumes it.
//
// LinkCCDADparam: the 782-byte record of the camera / A-D link settings, same conventions.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bdp {
constexpr size_t kSize = 2766;
// `Rect` fields are four int16: top, left, bottom, right.
constexpr size_t initialDialogRect = 0, isInitiallyVisible = 8, fullprm = 18, seqprm = 886, isFullAutoGain = 1754,
                 isSeqAutoGain = 1756, back = 1758, fullAutoGainMinCut = 2194, fullAutoGainMaxCut = 2196,
                 isSeqFastContinuous = 2198, isFocusInDiscont = 2200, isFullSubBack = 2202, fullAverageN = 2204,
                 isFullAverage = 2206, dimmScreenOnExposure = 2208, sparsePixPenThickness = 2210,
                 focusControlExposeAdjustSw = 2212, useBackAsFirstFrame = 2214, useFilter = 2216, useShutter = 2218,
                 plotAutoGain = 2220, isSegmentsAutoRun = 2222, isSegmentsAutoSave = 2224,
                 segmentsIntervalMsec = 2226, segmentsAutoSaveInterleave = 2230, fullBin = 2232,
                 filtDriveParam = 2234, isFullAreaLimited = 2274, isSegmentsSeq = 2276, isFilePlot = 2278,
                 isFilePlotAutoGain = 2280, mouseSelectMode = 2282, isBinXEqBinY = 2284, isFullLinkWithSeq = 2286,
                 isFullAutoSaveWhenLinked = 2288, isSegmentsLog = 2290, isDarkBetween = 2292, isSegmentsTrain = 2294,
                 segmentsTrainN = 2296, wviewStat = 2300, wviewOfsX = 2302, wviewOfsY = 2304,
                 fullSnapDurMsec = 2306, fullFocusDurMsec = 2310, fullAutoRunIntervalSec = 2314,
                 isFullAutoRunFreerun = 2316, fullAutoRunTrainN = 2318, filtDriveParam2 = 2320, reserve4 = 2520,
                 fullTakeSw = 2522, focusFilterKind = 2524, autofocusFlags = 2526, afArea = 2528,
                 afSearchMaxUm = 2530, afSearchMinUm = 2534, altIntervalMsec = 2538, fullCompressSave = 2542,
                 seqCompressSave = 2544, exposeTimeFactor = 2546, autoFocusInDiscontIntervalSec = 2566,
                 externalCmdWithMarkStr = 2568, focusControlBits = 2668, focusControlIntervalUm = 2672,
                 focusControlZfromUm = 2676, focusControlZtoUm = 2680, focusControlVariableExposeFormula = 2684,
                 linescanDurationSec = 2716, linescanDwellLineMsec = 2720, reserve2 = 2724;
constexpr size_t kBackUnitSize = 52, kBackSize = 420, kCmdSize = 100, kFormulaSize = 32;
constexpr size_t kFiltDriveParamSize = 40, kFiltDriveParam2Size = 200;
// Within one background unit: exposure count, binning, in-use flag, frames to average.
constexpr size_t backDurationUnit = 0, backBinx = 4, backBiny = 6, backInuse = 8, backAverageN = 10;
} // namespace bdp

namespace lcp {
constexpr size_t kSize = 782;
constexpr size_t isLinked = 0, reserve2 = 2, isLinkedAdAutoSave = 4, isPrecedingAD = 6, isPrecedingADautoSave = 8,
                 initialPosV = 10, initialPosH = 12, reserve3 = 14, isPrecedingADenableTrain = 270,
                 isInterleaveExpose = 272, interleaveExposeOn = 274, interleaveExposeOff = 276, reserve = 278;
} // namespace lcp

// Fields of a record in the machine's byte order. Every access is checked against the record's
// size: a read past the end answers 0, a write past the end does nothing.
class RecordView {
public:
    RecordView(uint8_t* p, size_t size) : p_(p), size_(size) {}
    template <class T>
    T get(size_t at) const
    {
        T v{};
        if (at + sizeof(T) <= size_)
            std::memcpy(&v, p_ + at, sizeof(T));
        return v;
    }
    template <class T>
    void set(size_t at, T v)
    {
        if (at + sizeof(T) <= size_)
            std::memcpy(p_ + at, &v, sizeof(T));
    }
    int16_t s16(size_t at) const { return get<int16_t>(at); }
    void setS16(size_t at, int v) { set<int16_t>(at, int16_t(v)); }
    // A flag as stored: 0 or 1; read back as on for any non-zero value.
    bool flag(size_t at) const { return s16(at) != 0; }
    void setFlag(size_t at, bool v) { setS16(at, v ? 1 : 0); }
    uint8_t* bytes(size_t at) const { return p_ + at; }
    size_t size() const { return size_; }

private:
    uint8_t* p_;
    size_t size_;
};

// A stored record fitted to a size: padded with zero bytes or cut.
std::vector<uint8_t> fitRecord(const uint8_t* data, size_t length, size_t size);
