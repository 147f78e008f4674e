#include "fcs/scanningFcs.h"

#include "fcs/runningMeanFit.h"
#include "fitting/curveFit.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qv::scanfcs {

double ScanningFcsStream::firstLagMs() const
{
    if (corr.points.empty() || corr.points[0].channelUnits.empty() ||
        corr.points[0].channelUnits[0].lagChannels.empty())
        return 0.0;
    const double t0 = double(corr.points[0].channelUnits[0].lagChannels[0].lag) * sampleIntervalMs;
    // A first lag of 0 (or not a number) would make every length below infinite: there is none.
    return std::isfinite(t0) && t0 > 0 ? t0 : 0.0;
}

namespace {

const LagUnit* sfcsFirstUnit(const LagCorrelation& c)
{
    if (c.points.empty() || c.points[0].channelUnits.empty())
        return nullptr;
    return &c.points[0].channelUnits[0];
}

// A correlation of P points and C channels whose units have the lag channels of `model`, no pairs.
std::unique_ptr<LagCorrelation> sfcsNewSegment(const LagUnit& model, size_t P, size_t C)
{
    auto seg = std::make_unique<LagCorrelation>();
    std::vector<int32_t> lags;
    for (const FcsIntervalRec& r : model.lagChannels)
        lags.push_back(r.lag);
    const int32_t mode = model.lagChannels.empty() ? 0 : model.lagChannels[0].mode;
    seg->points.resize(P);
    for (LagPoint& p : seg->points) {
        p.channelUnits.resize(C);
        for (LagUnit& u : p.channelUnits)
            u.setup(mode, lags);
        if (C >= 2)
            p.crossUnit.setup(mode, lags);
    }
    return seg;
}

// Samples a lag channel reads before the present one: the lag, and the window less one in the
// moving-window modes; adjacent bins read nothing back.
int64_t sfcsReach(const LagUnit& u)
{
    int64_t reach = 0;
    for (const FcsIntervalRec& r : u.lagChannels) {
        if (r.mode == 0)
            reach = std::max<int64_t>(reach, r.lag);
        else if (r.mode >= 2)
            reach = std::max<int64_t>(reach, int64_t(r.lag) + std::max<int64_t>(1, r.lag / r.mode) - 1);
    }
    return reach;
}

// Lengths in samples of a time in seconds: by the first lag time when there is one.
int32_t sfcsSamplesOf(double sec, double t0)
{
    return t0 > 0 ? saturatingTrunc<int32_t>(sec * 1000.0 / t0) : saturatingTrunc<int32_t>(sec * 1000.0);
}

}  // namespace

void ScanningFcsStream::openFirstSegment()
{
    const LagUnit* u = sfcsFirstUnit(corr);
    if (!u)
        return;
    segments.push_back(sfcsNewSegment(*u, corr.points.size(), corr.points[0].channelUnits.size()));
}

namespace {

void sfcsZeroUnit(LagUnit& u)
{
    std::vector<int32_t> lags;
    for (const FcsIntervalRec& r : u.lagChannels)
        lags.push_back(r.lag);
    u.setup(u.lagChannels.empty() ? 0 : u.lagChannels[0].mode, lags);
}

}  // namespace

void layOutStream(ScanningFcsStream& s, int64_t pixels, int64_t channels, const std::vector<int32_t>& lags,
                  double dtMs)
{
    const int64_t c = std::clamp<int64_t>(channels, 1, 2);
    s.corr = LagCorrelation{};
    s.corr.points.resize(size_t(std::max<int64_t>(pixels, 0)));
    for (LagPoint& p : s.corr.points) {
        p.channelUnits.resize(size_t(c));
        for (LagUnit& u : p.channelUnits)
            u.setup(0, lags);
        if (c >= 2)
            p.crossUnit.setup(0, lags);
    }
    s.sampleIntervalMs = dtMs;
    s.frameIntervalMs = dtMs;
}

bool isLaidOutFor(const ScanningFcsStream& s, int64_t pixels, int64_t channels)
{
    if (s.pointCount() != pixels || s.channelCount() != std::clamp<int64_t>(channels, 1, 2))
        return false;
    for (const LagPoint& p : s.corr.points)
        for (const LagUnit& u : p.channelUnits)
            if (u.lagChannels.empty())
                return false;
    return true;
}

void ScanningFcsStream::resetForRun()
{
    for (LagPoint& p : corr.points) {
        for (LagUnit& u : p.channelUnits)
            sfcsZeroUnit(u);
        sfcsZeroUnit(p.crossUnit);
    }
    for (LagUnit& u : corr.pairUnits)
        sfcsZeroUnit(u);
    skippedSamples = 0;
    segments.clear();
    if (segmentSec > 0)
        openFirstSegment();
    bleachFits.clear();
    lineBuffers.clear();
    countCarpet.clear();
    carpetLines = 0;
    lineSampleIndex = 0;
    frameCounter = 0;
    linesBinned = 0;
    countTotals.clear();
}

template <class T>
void scanningFcsAddCurve(ScanningFcsStream& s, const T* data, int64_t n, int64_t ss, int64_t cs, int64_t ps)
{
    if (n <= 0)
        return;
    const double t0 = s.firstLagMs();
    const int64_t S = sfcsSamplesOf(s.skipSec, t0);
    const int64_t old = s.skippedSamples;
    s.skippedSamples += n;
    if (s.skippedSamples < S)
        return;
    const int64_t drop = std::max<int64_t>(0, S - old);
    n -= drop;
    data += drop * ss;
    if (n <= 0)
        return;
    if (s.segmentSec <= 0) {
        correlatePointsAndPairs<T>(s.corr, data, n, ss, cs, ps);
        return;
    }
    if (s.segments.empty())
        return;
    LagCorrelation* seg = s.segments.back().get();
    // A segment shorter than one sample would open a segment per sample of nothing: one sample.
    const int64_t Lseg = std::max<int32_t>(1, sfcsSamplesOf(s.segmentSec, t0));
    for (;;) {
        const LagUnit* u = sfcsFirstUnit(*seg);
        const int64_t have = u ? u->sampleCount : 0;
        const int64_t take = std::clamp<int64_t>(Lseg - have, 0, n);
        if (take > 0)
            correlatePointsAndPairs<T>(*seg, data, take, ss, cs, ps);
        n -= take;
        if (n <= 0)
            break;
        const LagUnit* model = sfcsFirstUnit(s.corr);
        if (!model)
            return;
        data += take * ss;
        s.segments.push_back(sfcsNewSegment(*model, s.corr.points.size(), s.corr.points[0].channelUnits.size()));
        seg = s.segments.back().get();
    }
    averageSegments(s);
}

namespace {

// Unit `pick` of every segment that holds samples, averaged into `out`.
template <class Pick>
void sfcsAverageUnit(LagUnit& out, const ScanningFcsStream& s, Pick pick)
{
    std::vector<double> sum(out.corrValues.size(), 0.0);
    int64_t used = 0, samples = 0;
    for (const auto& seg : s.segments) {
        const LagUnit* u = pick(*seg);
        if (!u || u->sampleCount <= 0 || u->corrValues.size() != sum.size())
            continue;
        for (size_t k = 0; k < sum.size(); ++k)
            sum[k] += u->corrValues[k];
        ++used;
        samples += u->sampleCount;
    }
    if (used == 0)
        return;
    out.maxCorr = 0;
    for (size_t k = 0; k < sum.size(); ++k) {
        out.corrValues[k] = sum[k] / double(used);
        out.maxCorr = std::max(out.maxCorr, out.corrValues[k]);
    }
    out.sampleCount = int32_t(std::min<int64_t>(samples, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void averageSegments(ScanningFcsStream& s)
{
    if (s.segments.size() < 2)
        return;
    for (size_t p = 0; p < s.corr.points.size(); ++p) {
        LagPoint& point = s.corr.points[p];
        for (size_t c = 0; c < point.channelUnits.size(); ++c)
            sfcsAverageUnit(point.channelUnits[c], s, [p, c](const LagCorrelation& seg) -> const LagUnit* {
                return p < seg.points.size() && c < seg.points[p].channelUnits.size() ? &seg.points[p].channelUnits[c]
                                                                                      : nullptr;
            });
        sfcsAverageUnit(point.crossUnit, s, [p](const LagCorrelation& seg) -> const LagUnit* {
            return p < seg.points.size() ? &seg.points[p].crossUnit : nullptr;
        });
    }
}

template <class T>
void addScanningFcsData(ScanningFcsStream& s, const T* data, int64_t n, int64_t ss, int64_t cs, int64_t ps,
                        bool bleachCorrect)
{
    const int64_t P = s.pointCount(), C = s.channelCount();
    if (!bleachCorrect || P == 0 || C == 0 || n <= 0) {
        scanningFcsAddCurve<T>(s, data, n, ss, cs, ps);
        return;
    }
    double t0 = s.firstLagMs();
    if (t0 <= 0)
        t0 = 1.0;
    // The running mean spans at most a tenth of the batch, as the correlation window's own
    // correction does: spanning the whole batch from a first lag of 10 ms on (a scanning line's
    // period), it left no point to fit and the corrected batch was never correlated.
    const int64_t w = int64_t(double(n) / std::max(10.0 / t0, 10.0));
    const int64_t m = n - w;
    if (m <= 0)
        return;
    // The correlator reads back into samples its units already hold. The corrected buffer starts
    // with those samples (taken from the recording before the batch and corrected by the same
    // fit) so that nothing before it is read.
    const int64_t H = std::min(sfcsReach(s.corr.points[0].channelUnits[0]), s.skippedSamples);
    const int64_t total = H + n;
    const bool inFrame = cs <= ss;
    const int64_t oss = inFrame ? P * C : P, ocs = inFrame ? P : P * total;
    std::vector<float> out(size_t(P * C * total), 0.0f);
    s.bleachFits.resize(size_t(P));
    for (auto& row : s.bleachFits)
        row.resize(size_t(C));
    std::vector<float> x(static_cast<size_t>(m));
    for (int64_t k = 0; k < m; ++k)
        x[size_t(k)] = float(double(k) + double(w) * 0.5);
    const float invW = w > 0 ? 1.0f / float(w) : 0.0f;

    dispatch_apply(size_t(C * P), dispatch_get_global_queue(0, 0), [&](size_t job) {
        const int64_t c = int64_t(job) / P, p = int64_t(job) % P;
        auto sample = [&](int64_t k) { return data[k * ss + c * cs + p * ps]; };
        auto put = [&](int64_t k, float v) { out[size_t((k + H) * oss + c * ocs + p)] = v; };
        bool fitted = false;
        double prm[5] = {};
        if (w > 0) {
            std::vector<double> xm(static_cast<size_t>(m)), ym(static_cast<size_t>(m));
            double sum = 0;
            for (int64_t k = 0; k < w; ++k)
                sum += double(sample(k));
            for (int64_t k = 0; k < m; ++k) {
                xm[size_t(k)] = x[size_t(k)];
                ym[size_t(k)] = double(float(sum) * invW);
                sum += double(sample(k + w)) - double(sample(k));
            }
            const double I0 = ym[0];
            const double start[5] = {0.3 * I0, 0.6 * I0, -1.0 / (5000.0 / t0), 0.4 * I0, -1.0 / (50000.0 / t0)};
            std::copy(start, start + 5, prm);
            double rms = 0;
            const bool firstConverged = curveFit(xm.data(), ym.data(), m, prm, 3, false, &rms) == 0;
            fitted = firstConverged;
            // Bleaching decays. From these fixed start values the steps can end in a valley where
            // the offset and a growing term cancel (a fast term larger than the slow one does it
            // over a short trace): such a fit, or a failed one, is made again from start time
            // constants ten and a hundred times shorter, and the decaying fit of the least
            // residual is taken. With none, a converged first fit stands, growing terms and all:
            // a trace that rises is fitted so, and its correction divides the rise out as the
            // correction of a fading trace divides out the fading. A failed one leaves the trace
            // uncorrected.
            if (!fitted || !(prm[2] < 0) || !(prm[4] < 0)) {
                double first[5];
                std::copy(prm, prm + 5, first);
                fitted = false;
                double best = std::numeric_limits<double>::infinity();
                for (const double faster : {10.0, 100.0}) {
                    double trial[5] = {start[0], start[1], start[2] * faster, start[3], start[4] * faster};
                    double trialRms = 0;
                    if (curveFit(xm.data(), ym.data(), m, trial, 3, false, &trialRms) == 0 && trial[2] < 0 &&
                        trial[4] < 0 && trialRms < best) {
                        best = trialRms;
                        std::copy(trial, trial + 5, prm);
                        fitted = true;
                    }
                }
                if (!fitted && firstConverged) {
                    std::copy(first, first + 5, prm);
                    fitted = true;
                }
            }
        }
        if (fitted) {
            // The fit describes the running mean; the trace itself is divided by the curve of
            // its own amplitudes.
            amplitudesUnderRunningMean(prm, w);
            BleachFit& f = s.bleachFits[size_t(p)][size_t(c)];
            f = BleachFit{true, prm[0], prm[1], prm[2], prm[3], prm[4], (t0 / -1000.0) / prm[2], (t0 / -1000.0) / prm[4]};
            const float F0 = float(prm[0] + prm[1] + prm[3]);
            for (int64_t k = -H; k < n; ++k) {
                const float fk = float(fitDoubleExpOffsetModel(prm, nullptr, nullptr, double(k)));
                const float v = float(sample(k));
                // Where the fit has no usable value the sample stays as it is.
                put(k, fk != 0.0f && std::isfinite(fk) ? v * F0 / fk : v);
            }
        } else {
            for (int64_t k = -H; k < n; ++k)
                put(k, float(sample(k)));
        }
    });
    scanningFcsAddCurve<float>(s, out.data() + H * oss, n, oss, ocs, 1);
}

namespace {

// The sum of the window [start, start + len) of a line buffer, clipped to the line. The photon
// counts of a window are summed whole, whatever the samples' type: in the type itself the line
// counts of bright 8- and 16-bit pixels wrapped past its range.
template <class T>
double sfcsWindowSum(const T* line, int64_t L, int64_t start, int64_t len)
{
    const int64_t a = std::max<int64_t>(0, start), b = std::min<int64_t>(L, start + len);
    double sum = 0;
    for (int64_t i = a; i < b; ++i)
        sum += double(line[i]);
    return sum;
}

}  // namespace

int64_t scanLineStart(int64_t line, double samples, double lines, int64_t offset)
{
    return saturatingTrunc<int64_t>(double(line) * samples / lines + double(offset));
}

template <class T>
void binScanningFcsLines(ScanningFcsStream& s, const T* data, int64_t n, int64_t fs, int64_t cs, int64_t ps,
                         bool bleachCorrect)
{
    if (!s.scanningOn) {
        addScanningFcsData<T>(s, data, n, fs, cs, ps, bleachCorrect);
        return;
    }
    const double N = double(s.dataLength);
    if (!(s.lineCount > 0) || !(s.frameIntervalMs > 0))
        return;
    const int64_t L = saturatingTrunc<int64_t>(N / s.lineCount);
    if (L < 1)
        return;
    const double period = (N / s.lineCount) * s.frameIntervalMs;
    const double offset = std::fmod(s.lineOffsetMs, period);
    const int64_t P = s.pointCount(), C = s.channelCount();
    const size_t lineBytes = size_t(C * P * L) * sizeof(T);
    if (s.lineBuffers.size() != lineBytes || s.countTotals.size() != size_t(C * P)) {
        s.lineBuffers.assign(lineBytes, 0);
        s.countTotals.assign(size_t(C * P), 0.0);
        s.carpetLines = int64_t(N) / L;
        s.countCarpet.assign(size_t(P * C * s.carpetLines), 0.0f);
    }
    // The lines binned so far: the stream keeps its own count, since the units' counts stop at
    // the skipped start and stay behind once segments take the samples.
    const int64_t k0 = s.linesBinned;
    int64_t k = k0;
    if (n >= 1) {
        const double fi = s.frameIntervalMs;
        const int64_t secondOfs = saturatingTrunc<int64_t>(s.secondWindowOfsMs / fi);
        const int64_t ofs = saturatingTrunc<int64_t>(offset / fi);
        auto start = [&](int64_t line) { return scanLineStart(line, N, s.lineCount, ofs); };
        const int64_t half = L / 2;
        const int64_t w = s.countWindow;
        auto windowLen = [&](int64_t st) { return w < 0 ? L - st : std::min(w, L - st); };
        T* buf = reinterpret_cast<T*>(s.lineBuffers.data());
        int64_t sk = start(k);
        for (int64_t f = 0; f < n; ++f) {
            ++s.frameCounter;
            if (s.frameCounter < sk)
                continue;
            const bool counts = C >= 1 && P >= 1;
            if (counts)
                for (int64_t c = 0; c < C; ++c)
                    for (int64_t p = 0; p < P; ++p)
                        buf[(c * P + p) * L + s.lineSampleIndex] = data[f * fs + c * cs + p * ps];
            if (++s.lineSampleIndex < L)
                continue;
            if (counts) {
                // Lines past the carpet's size (a recording longer than its stated length) grow it.
                if (k >= s.carpetLines) {
                    s.carpetLines = std::max(k + 1, s.carpetLines * 2);
                    s.countCarpet.resize(size_t(P * C * s.carpetLines), 0.0f);
                }
                float* carpet = s.countCarpet.data();
                const int64_t st1 = half - w / 2;
                for (int64_t c = 0; c < C; ++c)
                    for (int64_t p = 0; p < P; ++p) {
                        const T* line = buf + (c * P + p) * L;
                        double count = sfcsWindowSum(line, L, st1, windowLen(st1));
                        if (secondOfs > 0) {
                            const int64_t st2 = secondOfs + st1;
                            count += sfcsWindowSum(line, L, st2, windowLen(st2));
                        }
                        carpet[(k * C + c) * P + p] = float(count);
                        s.countTotals[size_t(c * P + p)] += double(float(count));
                    }
            }
            ++k;
            s.lineSampleIndex = 0;
            sk = start(k);
            if (s.frameCounter > sk) {
                // The next line began inside this one: its samples so far move to the front.
                const int64_t keep = std::min(s.frameCounter - sk, L - 1);
                if (counts)
                    for (int64_t b = 0; b < C * P; ++b)
                        std::memmove(buf + b * L, buf + b * L + (L - keep), size_t(keep) * sizeof(T));
                s.lineSampleIndex = keep;
            }
        }
    }
    s.linesBinned = k;
    if (k > k0 && P >= 1 && C >= 1)
        addScanningFcsData<float>(s, s.countCarpet.data() + k0 * P * C, k - k0, P * C, P, 1, bleachCorrect);
}

template <class T>
bool calcScanningFcs(ScanningFcsStream& s, const T* data, int64_t n, int64_t fs, int64_t cs, int64_t ps, bool online,
                     ScanningFcsGraph* graph)
{
    if (n < 1 || !data || s.corr.points.empty() || s.corr.points[0].channelUnits.empty() ||
        s.corr.points[0].channelUnits[0].corrValues.empty() || !s.isActive)
        return false;
    binScanningFcsLines<T>(s, data, n, fs, cs, ps, online ? false : s.bleachBoxOn);
    if (!graph)
        return true;
    graph->shown = s.scanningOn;
    if (!s.scanningOn)
        return true;
    const double t = double(s.frameCounter) * s.frameIntervalMs * 0.001;
    graph->timeSpanSec = t;
    graph->linePeriodSec = s.lineCount > 0 ? t / s.lineCount : 0.0;
    // Channel 0 of point 0 of every line correlated so far.
    const int64_t K = std::max<int64_t>(0, s.corr.points[0].channelUnits[0].sampleCount);
    const int64_t stride = s.pointCount() * s.channelCount();
    const int64_t held = int64_t(s.countCarpet.size());
    graph->minCount = graph->maxCount = 0;
    bool any = false;
    for (int64_t i = 0; i < K && i * stride < held; ++i) {
        const double d = double(s.countCarpet[size_t(i * stride)]);
        graph->minCount = any ? std::min(graph->minCount, d) : d;
        graph->maxCount = any ? std::max(graph->maxCount, d) : d;
        any = true;
    }
    return true;
}

#define QV_SFCS_INSTANTIATE(T)                                                                                       \
    template bool calcScanningFcs<T>(ScanningFcsStream&, const T*, int64_t, int64_t, int64_t, int64_t, bool,          \
                                     ScanningFcsGraph*);                                                             \
    template void addScanningFcsData<T>(ScanningFcsStream&, const T*, int64_t, int64_t, int64_t, int64_t, bool);      \
    template void scanningFcsAddCurve<T>(ScanningFcsStream&, const T*, int64_t, int64_t, int64_t, int64_t);          \
    template void binScanningFcsLines<T>(ScanningFcsStream&, const T*, int64_t, int64_t, int64_t, int64_t, bool);
QV_SFCS_INSTANTIATE(uint8_t)
QV_SFCS_INSTANTIATE(int8_t)
QV_SFCS_INSTANTIATE(uint16_t)
QV_SFCS_INSTANTIATE(int16_t)
QV_SFCS_INSTANTIATE(float)
#undef QV_SFCS_INSTANTIATE

}  // namespace qv::scanfcs
