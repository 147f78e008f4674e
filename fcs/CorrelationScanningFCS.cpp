#include "fcs/CorrelationScanningFCS.h"

#include "fcs/correlationEstimators.h"
#include "fcs/runningMeanFit.h"
#include "fcs/scanningFcs.h"
#include "core/fastExp.h"
#include "core/pref.h"
#include "fitting/curveFit.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace qv {

namespace {

double traceFirstLag(const Correlation& c)
{
    if (c.points.empty() || c.points.front()->units.empty() || c.points.front()->units.front()->tau.empty())
        return 0;
    return c.points.front()->units.front()->tau.front();
}

// The curve the correction divides by at sample i, with the single-precision exponentials it
// is evaluated with.
double bleachCurveAt(const double* p, int64_t i)
{
    const float x = float(i);
    return p[0] + p[1] * double(fastExp(float(p[2]) * x)) + p[3] * double(fastExp(float(p[4]) * x));
}

// Whether a fit may correct a trace of `count` samples: finite values, two decays (rates below 0
// whose decay times are finite) and a curve above 0 at every sample it divides.
bool usableBleachFit(const double* p, int64_t count, double tau0)
{
    for (int j = 0; j < 5; ++j)
        if (!std::isfinite(p[j]))
            return false;
    if (!(p[2] < 0) || !(p[4] < 0) || !std::isfinite(tau0 / p[2]) || !std::isfinite(tau0 / p[4]))
        return false;
    for (int64_t i = 0; i < count; ++i) {
        const double f = bleachCurveAt(p, i);
        if (!(f > 0) || !std::isfinite(f))
            return false;
    }
    return true;
}

// Start values read from the smoothed trace itself: on about 2,000 of its points, for every
// decay time (or pair of them) of a grid from a thousandth of the trace's span to ten spans, the
// offset and amplitudes are solved exactly by linear least squares, and the decay times of the
// least residual are taken with them. `pair` false: one decay, p0 + p1 e^(p2 x); true: two,
// p0 + p1 e^(p2 x) + p3 e^(p4 x). False when the trace is too short or no grid point solves.
bool gridStart(const float* xs, const float* ys, int64_t m, bool pair, double* p)
{
    const int64_t K = std::min<int64_t>(m, 2048);
    if (K < 8)
        return false;
    std::vector<double> u(static_cast<size_t>(K)), yc(static_cast<size_t>(K));
    const double x0 = xs[0];
    double ymean = 0;
    for (int64_t j = 0; j < K; ++j) {
        const int64_t i = j * (m - 1) / (K - 1);
        u[size_t(j)] = double(xs[i]) - x0;
        yc[size_t(j)] = ys[i];
        ymean += ys[i];
    }
    ymean /= double(K);
    double yy = 0;
    for (double& v : yc) {
        v -= ymean;
        yy += v * v;
    }
    const double span = u.back();
    if (!(span > 0))
        return false;
    // The columns e^(-u/T), less their means (which the offset takes up).
    constexpr int G = 41;
    std::vector<double> rate(G), mean(G, 0.0), h(G, 0.0), v(static_cast<size_t>(G * K));
    for (int k = 0; k < G; ++k) {
        rate[size_t(k)] = -1.0 / (span * std::pow(10.0, -3.0 + 0.1 * k));
        double* col = v.data() + size_t(k) * size_t(K);
        for (int64_t j = 0; j < K; ++j) {
            col[j] = std::exp(rate[size_t(k)] * u[size_t(j)]);
            mean[size_t(k)] += col[j];
        }
        mean[size_t(k)] /= double(K);
        for (int64_t j = 0; j < K; ++j) {
            col[j] -= mean[size_t(k)];
            h[size_t(k)] += col[j] * yc[size_t(j)];
        }
    }
    std::vector<double> gram(static_cast<size_t>(G * G), 0.0);
    for (int a = 0; a < G; ++a)
        for (int b = a; b < G; ++b) {
            const double* ca = v.data() + size_t(a) * size_t(K);
            const double* cb = v.data() + size_t(b) * size_t(K);
            double s = 0;
            for (int64_t j = 0; j < K; ++j)
                s += ca[j] * cb[j];
            gram[size_t(a * G + b)] = gram[size_t(b * G + a)] = s;
        }
    double best = std::numeric_limits<double>::infinity();
    int ba = -1, bb = -1;
    double amp[2] = {};
    for (int a = 0; a < G; ++a) {
        const double gaa = gram[size_t(a * G + a)];
        if (!(gaa > 1e-300))
            continue;
        if (!pair) {
            const double r = yy - h[size_t(a)] * h[size_t(a)] / gaa;
            if (r < best) {
                best = r;
                ba = a;
                amp[0] = h[size_t(a)] / gaa;
            }
            continue;
        }
        for (int b = a + 1; b < G; ++b) {
            const double gab = gram[size_t(a * G + b)], gbb = gram[size_t(b * G + b)];
            const double det = gaa * gbb - gab * gab;
            // Columns too alike to be told apart in double precision.
            if (!(det > 1e-12 * gaa * gbb))
                continue;
            const double ca = (gbb * h[size_t(a)] - gab * h[size_t(b)]) / det;
            const double cb = (gaa * h[size_t(b)] - gab * h[size_t(a)]) / det;
            const double r = yy - ca * h[size_t(a)] - cb * h[size_t(b)];
            if (r < best) {
                best = r;
                ba = a;
                bb = b;
                amp[0] = ca;
                amp[1] = cb;
            }
        }
    }
    if (ba < 0)
        return false;
    // Back from the columns about their means over u = x - x0 to the model's terms over x.
    p[0] = ymean - amp[0] * mean[size_t(ba)];
    p[1] = amp[0] * std::exp(-rate[size_t(ba)] * x0);
    p[2] = rate[size_t(ba)];
    if (pair) {
        p[0] -= amp[1] * mean[size_t(bb)];
        p[3] = amp[1] * std::exp(-rate[size_t(bb)] * x0);
        p[4] = rate[size_t(bb)];
    }
    return true;
}

// The fit of the correction. The fixed start values of the fitter can end in a valley where the
// offset and a growing term cancel each other (on a trace of decays of 0.2 s and 1.5 s they ended
// at 0.275 s and -179 s with a curve up to 14 % off), which the fitter reports as converged. So
// the fit is also made from the pair of decay times that solves a grid of them best, and as one
// decay alone from the best single decay time of the grid. Of the fits that may correct the
// trace (usableBleachFit) the one of least residual is taken, the faster decay first, unless its
// residual is more than twice that of the best converged fit of all (growing terms included): a
// trace no decays describe is left as it is. A second decay that lowers the residual of one decay
// alone by less than a hundredth only follows the noise: the trace holds one decay, stored as a
// second term of amplitude 0 at the same rate. False when no fit may correct the trace.
bool fitBleach(const std::vector<float>& xs, const std::vector<float>& y, int64_t count, double tau0, int64_t w,
               double* out)
{
    const int64_t m = int64_t(y.size());
    const double inf = std::numeric_limits<double>::infinity();
    double bestRms = inf;
    // A converged fit from `start` of the model (2 or 3) into p, its residual into *rms. The fit
    // describes the running mean y: its amplitudes are taken back to those of the trace, whose
    // curve is the one that must stay above 0 and is divided out.
    auto fitFrom = [&](const double* start, int model, double* p, double* rms) {
        std::copy(start, start + curveFitParamCount(model), p);
        if (curveFitFloat(xs.data(), y.data(), m, p, model, 0, rms) != 0 || !std::isfinite(*rms))
            return false;
        bestRms = std::min(bestRms, *rms);
        if (model == 2) {
            p[3] = 0.0;
            p[4] = p[2];
        }
        amplitudesUnderRunningMean(p, w);
        return true;
    };
    const double y0 = y[0];
    const double given[5] = {0.3 * y0, 0.6 * y0, -tau0 / 5000.0, 0.4 * y0, -tau0 / 50000.0};
    double two[5] = {}, twoRms = inf;
    double p[5], rms = 0;
    if (fitFrom(given, 3, p, &rms) && usableBleachFit(p, count, tau0)) {
        std::copy(p, p + 5, two);
        twoRms = rms;
    }
    double start[5];
    if (gridStart(xs.data(), y.data(), m, true, start) && fitFrom(start, 3, p, &rms) && rms < twoRms &&
        usableBleachFit(p, count, tau0)) {
        std::copy(p, p + 5, two);
        twoRms = rms;
    }
    double one[5] = {}, oneRms = inf;
    if (gridStart(xs.data(), y.data(), m, false, start) && fitFrom(start, 2, p, &rms)) {
        const double asTwo[5] = {p[0], p[1], p[2], 0.0, p[2]};
        if (usableBleachFit(asTwo, count, tau0)) {
            std::copy(asTwo, asTwo + 5, one);
            oneRms = rms;
        }
    }
    if (oneRms < inf && !(twoRms < 0.99 * oneRms)) {
        std::copy(one, one + 5, out);
        twoRms = oneRms;
    } else {
        std::copy(two, two + 5, out);
    }
    if (!(twoRms < inf) || !(twoRms <= 2 * bestRms))
        return false;
    if (out[4] < out[2]) {
        std::swap(out[1], out[3]);
        std::swap(out[2], out[4]);
    }
    return true;
}

// One channel of one point: smooth, fit, scale. The input runs over `count` steps `s` apart;
// the output has its own stride. False when the fit failed (the output is then the input).
template <class T>
bool correctTrace(const T* in, int64_t count, int64_t s, float* out, int64_t os, int64_t w, double tau0,
                  const std::vector<float>& xs, double* fitted)
{
    // A trace too short for a running mean of one sample or more has no smoothed copy to fit:
    // it is correlated as it is, as after a failed fit.
    if (w < 1) {
        for (int64_t i = 0; i < count; ++i)
            out[i * os] = float(in[i * s]);
        return false;
    }
    const int64_t m = count - w;
    std::vector<float> y(static_cast<size_t>(m));
    const double scale = 1.0 / double(w);
    double run = 0;
    for (int64_t j = 0; j < w; ++j)
        run += double(in[j * s]);
    for (int64_t i = 0; i < m; ++i) {
        y[size_t(i)] = float(run * scale);
        run += double(in[(i + w) * s]) - double(in[i * s]);
    }
    double p[5];
    const bool ok = fitBleach(xs, y, count, tau0, w, p);
    if (ok) {
        const double f0 = p[0] + p[1] + p[3];
        for (int64_t i = 0; i < count; ++i)
            out[i * os] = float(double(in[i * s]) * f0 / bleachCurveAt(p, i));
        std::copy(p, p + 5, fitted);
    } else {
        for (int64_t i = 0; i < count; ++i)
            out[i * os] = float(in[i * s]);
    }
    return ok;
}

template <class T>
statusT correctAndCorrelate(CorrelationBleachCorrection& c, const T* base, int64_t count, int64_t ss, int64_t co,
                            int64_t ps, bool bleach)
{
    if (!bleach) {
        if constexpr (sizeof(T) == 2)
            return c.addCurveInt16(reinterpret_cast<const int16_t*>(base), count, ss, co, ps);
        else
            return c.addCurveInt32(reinterpret_cast<const int32_t*>(base), count, ss, co, ps);
    }
    if (c.points.empty() || c.points.front()->units.empty() || count <= 0)
        return 0;
    const double tau0 = traceFirstLag(c) > 0 ? traceFirstLag(c) : 1.0;
    // The estimators read back before the block: those steps are corrected with it, so the
    // float trace holds them too.
    const int64_t history = std::min(corr::historyNeeded(c), corr::stepsCounted(c));
    const int64_t total = count + history;
    const T* start = base - history * ss;
    const int64_t w = CorrelationBleachCorrection::smoothingWidth(total, tau0);
    if (total <= w)
        return 0;
    const int64_t channels = int64_t(c.points.front()->units.size());
    const int64_t points = int64_t(c.points.size());
    int64_t oss, oco;
    if (co > ss) {
        oss = points;
        oco = points * total;
    } else {
        oss = channels * points;
        oco = points;
    }
    std::vector<float> out, xs;
    try {
        out.assign(size_t(channels * points * total), 0.0f);
        xs.resize(size_t(w < 1 ? 0 : total - w));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    for (int64_t i = 0; i < int64_t(xs.size()); ++i)
        xs[size_t(i)] = float(double(i) + 0.5 * double(w));
    std::vector<corr::Point*> targets;
    for (auto& p : c.pointList())
        targets.push_back(p.get());
    const auto queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    dispatch_apply(size_t(channels), queue, [&](size_t k) {
        dispatch_apply(size_t(points), queue, [&](size_t p) {
            double fitted[5];
            const T* in = start + int64_t(k) * co + int64_t(p) * ps;
            float* o = out.data() + int64_t(k) * oco + int64_t(p);
            if (!correctTrace(in, total, ss, o, oss, w, tau0, xs, fitted))
                return;
            if (p >= targets.size() || k >= targets[p]->units.size())
                return;
            FcsFitRec& f = targets[p]->units[k]->fit;
            f.bleachFitted = 1;
            std::copy(fitted, fitted + 5, f.bleach);
            f.bleach[5] = (tau0 / -1000.0) / fitted[2];
            f.bleach[6] = (tau0 / -1000.0) / fitted[4];
        });
    });
    return c.scanningFcsAddCurve(out.data() + history * oss, count, oss, oco, 1);
}

int64_t truncated(double v)
{
    if (!std::isfinite(v))
        return 0;
    return int64_t(std::clamp(v, -9.0e18, 9.0e18));
}

} // namespace

int64_t CorrelationBleachCorrection::smoothingWidth(int64_t count, double tau0)
{
    // A first lag of 10 ms or more once made the running mean span the whole trace, which
    // then correlated nothing: the mean spans at most a tenth of it.
    const double share = std::max(10.0 / tau0, 10.0);
    return int64_t(double(count) / share);
}

statusT CorrelationBleachCorrection::correlateSamples(const int16_t* base, int64_t count, int64_t ss, int64_t co,
                                                      int64_t ps, bool bleach)
{
    return correctAndCorrelate(*this, base, count, ss, co, ps, bleach);
}

statusT CorrelationBleachCorrection::correlateSamples(const int32_t* base, int64_t count, int64_t ss, int64_t co,
                                                      int64_t ps, bool bleach)
{
    return correctAndCorrelate(*this, base, count, ss, co, ps, bleach);
}

// ---- scanning FCS ------------------------------------------------------------------------

double CorrelationScanningFCS::countValue(int64_t point, int64_t channel) const
{
    if (!scanningOn || channel < 0 || point < 0 || channel >= int64_t(countMatrix.size()) ||
        point >= int64_t(countMatrix[size_t(channel)].size()))
        return -1.0;
    return countMatrix[size_t(channel)][size_t(point)];
}

void CorrelationScanningFCS::resetScanningData()
{
    lineBuffers.clear();
    binnedTrace.clear();
    binnedTrace.shrink_to_fit();
    traceFirstLine = 0;
    linesBinned = 0;
    linePosition = 0;
    sampleCounter = 0;
    countMatrix.clear();
    traceMin = traceMax = 0;
    firstChannelTrace.clear();
    firstChannelTrace.shrink_to_fit();
}

std::vector<double> CorrelationScanningFCS::displayedTrace(int64_t wanted) const
{
    std::vector<double> out;
    const int64_t stride = points.empty() ? 0 : int64_t(points.size() * points.front()->units.size());
    if (stride < 1 || wanted < 1)
        return out;
    const int64_t held = int64_t(binnedTrace.size()) / stride;
    const int64_t n = std::min(wanted, held);
    for (int64_t m = held - n; m < held; ++m)
        out.push_back(binnedTrace[size_t(m * stride)]);
    return out;
}

void CorrelationScanningFCS::setUpCorrelationUnits(int64_t points, int32_t channels, const std::vector<double>* taus,
                                                   int32_t mode, const std::vector<RGBColor>* colors, bool cross,
                                                   double dtMs, double maxLagMs)
{
    resetScanningData();
    double interval = dtMs;
    if (scanningOn) {
        sampleIntervalMs = dtMs;
        lineN = std::max(lineN, 1.0);
        interval = dtMs * double(samplesPerRecord()) / lineN;
        countMatrix.assign(size_t(std::max(channels, 0)), std::vector<double>(size_t(std::max<int64_t>(points, 0)), 0.0));
    }
    clear();
    setup(points, channels, taus, mode, colors, cross, interval, maxLagMs);
    mean.setup(points, channels, taus, mode, colors, cross, interval, maxLagMs);
    samplesSeen = 0;
}

CorrelationScanningFCS::LineGeometry CorrelationScanningFCS::lineGeometry() const
{
    LineGeometry g;
    const double n = double(samplesPerRecord());
    const double dt = sampleIntervalMs;
    if (!(lineN > 0) || !(dt > 0))
        return g;
    g.samplesPerLine = truncated(n / lineN);
    g.periodMs = n / lineN * dt;
    if (g.samplesPerLine < 1 || !(g.periodMs > 0))
        return g;
    // Offsets outside the line (a negative stored offset) once read before the samples.
    double off = std::fmod(lineOffsetMs, g.periodMs);
    if (off < 0)
        off += g.periodMs;
    // A period of no whole number of samples may put the offset on the line's last, partial
    // sample: the capture starts there, as the scanning image draws it.
    g.offset = std::max<int64_t>(truncated(off / dt), 0);
    g.secondOffset = truncated(secondWindowOffsetMs / dt);
    return g;
}

statusT CorrelationScanningFCS::binLineScan(const int16_t* base, int64_t count, int64_t ss, int64_t co, int64_t ps,
                                            bool bleach)
{
    if (!scanningOn)
        return correlateSamples(base, count, ss, co, ps, bleach);
    const LineGeometry geo = lineGeometry();
    const int64_t spl = geo.samplesPerLine;
    if (spl < 1 || count <= 0)
        return 0;
    const int64_t nChannels = points.empty() ? 0 : int64_t(points.front()->units.size());
    const int64_t nPoints = int64_t(points.size());
    if (lineBuffers.size() != size_t(nChannels)) {
        lineBuffers.assign(size_t(nChannels), std::vector<std::vector<int16_t>>(size_t(nPoints)));
        for (auto& channel : lineBuffers)
            for (auto& buffer : channel)
                buffer.assign(size_t(spl), 0);
    }
    const double perRecord = double(samplesPerRecord());
    auto lineStart = [&](int64_t m) { return qv::scanfcs::scanLineStart(m, perRecord, lineN, geo.offset); };
    auto windowSum = [&](const std::vector<int16_t>& line, int64_t from) -> int32_t {
        from = std::max<int64_t>(from, 0);
        if (from >= spl)
            return 0;
        const int64_t n = windowWidth < 0 ? spl - from : std::min(windowWidth, spl - from);
        int32_t sum = 0;
        for (int64_t j = 0; j < n; ++j)
            sum += line[size_t(from + j)];
        return sum;
    };
    const int64_t stepValues = nChannels * nPoints;
    const int64_t m0 = linesBinned;
    for (int64_t t = 0; t < count; ++t) {
        ++sampleCounter;
        // Raw samples are counted from 1.
        if (sampleCounter >= lineStart(linesBinned)) {
            if (linePosition < spl)
                for (int64_t k = 0; k < nChannels; ++k)
                    for (int64_t i = 0; i < nPoints; ++i)
                        lineBuffers[size_t(k)][size_t(i)][size_t(linePosition)] = base[t * ss + k * co + i * ps];
            ++linePosition;
        }
        if (linePosition < spl)
            continue;
        try {
            binnedTrace.resize(binnedTrace.size() + size_t(stepValues));
            // Grown here, where a failure is answered, so that the push below cannot throw.
            if (stepValues > 0 && firstChannelTrace.size() == firstChannelTrace.capacity())
                firstChannelTrace.reserve(std::max<size_t>(1024, 2 * firstChannelTrace.capacity()));
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
        int32_t* row = binnedTrace.data() + binnedTrace.size() - size_t(stepValues);
        for (int64_t k = 0; k < nChannels; ++k)
            for (int64_t i = 0; i < nPoints; ++i) {
                const std::vector<int16_t>& line = lineBuffers[size_t(k)][size_t(i)];
                int32_t s = windowSum(line, spl / 2 - windowWidth / 2);
                if (geo.secondOffset > 0)
                    s += windowSum(line, spl / 2 + geo.secondOffset - windowWidth / 2);
                row[k * nPoints + i] = s;
                if (k == 0 && i == 0) {
                    firstChannelTrace.push_back(s);
                    traceMin = linesBinned == 0 ? s : std::min<double>(traceMin, s);
                    traceMax = linesBinned == 0 ? s : std::max<double>(traceMax, s);
                }
                if (size_t(k) < countMatrix.size() && size_t(i) < countMatrix[size_t(k)].size())
                    countMatrix[size_t(k)][size_t(i)] += s;
            }
        ++linesBinned;
        linePosition = 0;
        // The next line may have begun inside the one just completed: its samples so far are
        // the last ones captured.
        const int64_t next = lineStart(linesBinned);
        if (sampleCounter > next) {
            const int64_t e = std::min<int64_t>(sampleCounter - next, spl);
            for (auto& channel : lineBuffers)
                for (auto& buffer : channel)
                    std::copy(buffer.end() - e, buffer.end(), buffer.begin());
            linePosition = e;
        }
    }
    if (linesBinned == m0 || stepValues == 0)
        return 0;
    const int32_t* first = binnedTrace.data() + size_t((m0 - traceFirstLine) * stepValues);
    const statusT st = correlateSamples(first, linesBinned - m0, stepValues, nPoints, 1, bleach);
    // Keep only the lines the estimators will read back before the next block.
    const int64_t keep = std::min(corr::historyNeeded(*this), linesBinned - traceFirstLine);
    const int64_t drop = linesBinned - traceFirstLine - keep;
    if (drop > 0) {
        binnedTrace.erase(binnedTrace.begin(), binnedTrace.begin() + drop * stepValues);
        traceFirstLine += drop;
    }
    return st;
}

CorrelationScanningFCS::ScanningImage CorrelationScanningFCS::makeScanningFcsImage(const int16_t* samples, int64_t n,
                                                                                 int64_t stride, bool autoDetect,
                                                                                 double dtMs)
{
    ScanningImage img;
    sampleIntervalMs = dtMs;
    if (!samples || n < 1 || !(dtMs > 0) || !(lineN > 0))
        return img;
    const double period = double(n) * dtMs / lineN;
    // Fewer than 500 lines once gave no lines per column (and a division by zero).
    img.linesPerColumn = std::max<int32_t>(1, int32_t(std::min(lineN / 500.0, 1e9)));
    img.width = std::max<int32_t>(1, int32_t(std::min(lineN / img.linesPerColumn, 1e6)));
    img.height = int32_t(std::clamp(period / dtMs, 0.0, 1e6));
    if (img.height < 1)
        return img;
    img.pixels.assign(size_t(img.width) * size_t(img.height), 0);
    const int64_t lastIndex = n - 1;
    auto walk = [&](auto&& add) {
        double off = std::fmod(lineOffsetMs, period);
        if (off < 0)
            off += period;
        const int64_t offset = truncated(off / dtMs);
        // Each line from the sample the line binning captures it from: through the rounded
        // period in samples, a line that starts on a whole sample came out one sample early.
        for (int32_t c = 0; c < img.width; ++c)
            for (int32_t j = img.linesPerColumn - 1; j >= 0; --j) {
                int64_t at = scanfcs::scanLineStart(int64_t(c) * img.linesPerColumn + j, double(n), lineN, offset);
                for (int32_t r = 0; r < img.height; ++r, ++at)
                    add(r, c, at >= 0 && at <= lastIndex ? samples[at * stride] : int16_t(0));
            }
    };
    if (autoDetect) {
        std::vector<double> profile(size_t(img.height), 0.0);
        walk([&](int32_t r, int32_t, int16_t v) { profile[size_t(r)] += v; });
        const int32_t peak = int32_t(std::max_element(profile.begin(), profile.end()) - profile.begin());
        double offset = std::fmod(peak * dtMs + lineOffsetMs - 0.5 * period, period);
        if (offset < 0)
            offset += period;
        lineOffsetMs = offset;
        if (secondWindowOffsetMs > 0) {
            double best = 0;
            int32_t found = -1;
            auto search = [&](int32_t from, int32_t to, int32_t step) {
                double prev = profile[size_t(peak)];
                int rises = 0;
                for (int32_t i = from; i != to; i += step) {
                    const double v = profile[size_t(i)];
                    if (prev > v) {
                        rises = 0;
                    } else {
                        if (rises >= 2 && v > best) {
                            best = v;
                            found = i;
                        }
                        ++rises;
                    }
                    prev = v;
                }
            };
            search(peak - 1, -1, -1);
            search(peak + 1, img.height, 1);
            if (found >= 0)
                secondWindowOffsetMs = (found - peak) * dtMs;
        }
    }
    walk([&](int32_t r, int32_t c, int16_t v) {
        int16_t& px = img.pixels[size_t(r) * size_t(img.width) + size_t(c)];
        px = int16_t(uint16_t(uint16_t(px) + uint16_t(v)));
    });
    img.analysedLines = windowWidth;
    img.secondWindowOffsetMs = secondWindowOffsetMs;
    img.lineMs = dtMs;
    return img;
}

// ---- the feed and its displays ------------------------------------------------------------

namespace {

ScanningFcsImageWindow* gImageWindow = nullptr;
const CorrelationScanningFCS* gImageOwner = nullptr;

} // namespace

ScanningFcsHost::~ScanningFcsHost() = default;

ScanningFcsImageWindow::~ScanningFcsImageWindow()
{
    if (gImageWindow == this)
        gImageWindow = nullptr;
}

ScanningFcsImageWindow* ScanningFcsImageWindow::shared() { return gImageWindow; }

void ScanningFcsImageWindow::install(ScanningFcsImageWindow* window)
{
    gImageWindow = window;
}

const CorrelationScanningFCS* ScanningFcsImageWindow::owner() { return gImageOwner; }

CorrelationScanningFCS::~CorrelationScanningFCS() { dropScanningImage(); }

void CorrelationScanningFCS::dropScanningImage()
{
    if (gImageOwner == this) {
        gImageOwner = nullptr;
        if (gImageWindow)
            gImageWindow->destroy();
    }
}

void CorrelationScanningFCS::showScanningImage(const ScanningImage& image)
{
    if (!gImageWindow || image.width < 1 || image.height < 1)
        return;
    gImageOwner = this;
    gImageWindow->show(image);
}

bool CorrelationScanningFCS::isBleachCorrectionOn() const
{
    return host && host->controlValue(kTagBleachCorrection).value_or(0) != 0;
}

statusT CorrelationScanningFCS::calcScanningFcs(const int16_t* base, int64_t count, int64_t ss, int64_t co,
                                                int64_t ps, bool noBleach)
{
    if (count <= 0 || !base || points.empty() || points.front()->units.empty() ||
        points.front()->units.front()->g.empty() || (host && !host->isDataLoaded()))
        return 0;
    if (host) {
        host->startProgress();
        host->clearBusy();
    }
    const bool bleach = !noBleach && isBleachCorrectionOn();
    const statusT st = binLineScan(base, count, ss, co, ps, bleach);
    if (host) {
        host->recalcSelected();
        if (scanningOn) {
            ScanningFcsHost::TraceAxes axes;
            axes.spanSec = double(sampleCounter) * sampleIntervalMs * 0.001;
            // A line lasts its period, however much of the record this feed held.
            const double periodMs = lineGeometry().periodMs;
            axes.spacingSec = periodMs > 0 ? periodMs * 0.001 : lineN > 0 ? axes.spanSec / lineN : 0;
            axes.yMin = linesBinned > 0 ? traceMin : 0;
            axes.yMax = linesBinned > 0 ? traceMax : 0;
            host->showTrace(axes);
        } else {
            host->hideTrace();
        }
    }
    updateScanningFcsImage(true, false);
    if (host)
        host->stopProgress();
    return st;
}

void CorrelationScanningFCS::updateScanningFcsImage(bool always, bool autoDetect)
{
    const bool boxOn = host && host->controlValue(kTagShowImage).value_or(0) != 0;
    const bool shown = gImageWindow && gImageWindow->exists() && gImageWindow->isVisible();
    if (boxOn && (always || shown))
        updateScanningImage(autoDetect);
    if (autoDetect) {
        Pref(QStringLiteral("correlationScanningFCSlineOffset")).setValue(lineOffsetMs);
        Pref(QStringLiteral("correlationScanningFCSsecondWindowOfsMsec")).setValue(secondWindowOffsetMs);
        if (host) {
            host->setControlText(kTagLineOffset, QString::asprintf("%.2f", lineOffsetMs));
            host->setControlText(kTagSecondWindowOffset, QString::asprintf("%.2f", secondWindowOffsetMs));
        }
    }
    if (!boxOn && shown)
        gImageWindow->close();
}

} // namespace qv
