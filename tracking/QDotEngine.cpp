#include "tracking/QDotEngine.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "tracking/frameToMatrix.h"

#include <algorithm>
#include <new>
#include <cmath>
#include <complex>
#include <limits>
#include <random>

namespace {

// The smallest power of two strictly greater than n.
int powerOfTwoAbove(int n)
{
    int p = 1;
    while (p <= n && p < (1 << 29))
        p <<= 1;
    return p;
}

// Index i mirrored into 0 .. n - 1 with the edge pixel repeated (.., 1, 0, 0, 1, .., n-1, n-1, ..).
int64_t mirrorIndex(int64_t i, int64_t n)
{
    const int64_t period = 2 * n;
    int64_t m = i % period;
    if (m < 0)
        m += period;
    return m < n ? m : period - 1 - m;
}

int64_t wrapIndex(int64_t i, int64_t n)
{
    int64_t m = i % n;
    return m < 0 ? m + n : m;
}

// The sum over the 5 x 5 window centred on every element of a w x h map, with wrap-around:
// rows first, then columns, accumulated in double.
void boxSum5(const float* in, float* out, std::vector<float>& rowSums, int64_t w, int64_t h)
{
    rowSums.resize(size_t(w * h));
    for (int64_t y = 0; y < h; ++y) {
        const float* r = in + y * w;
        float* o = rowSums.data() + y * w;
        for (int64_t x = 0; x < w; ++x) {
            if (x >= 2 && x + 2 < w) {
                o[x] = float(double(r[x - 2]) + r[x - 1] + r[x] + r[x + 1] + r[x + 2]);
            } else {
                double s = 0;
                for (int64_t d = -2; d <= 2; ++d)
                    s += r[wrapIndex(x + d, w)];
                o[x] = float(s);
            }
        }
    }
    for (int64_t y = 0; y < h; ++y) {
        const float* rows[5];
        for (int64_t d = -2; d <= 2; ++d)
            rows[d + 2] = rowSums.data() + wrapIndex(y + d, h) * w;
        float* o = out + y * w;
        for (int64_t x = 0; x < w; ++x)
            o[x] = float(double(rows[0][x]) + rows[1][x] + rows[2][x] + rows[3][x] + rows[4][x]);
    }
}

} // namespace

QDotEngineT::QDotEngineT() = default;
QDotEngineT::~QDotEngineT() = default;

statusT QDotEngineT::setup(SeqImageOnDisk& img, QdotTrackerParamT& p)
{
    image = &img;
    if (img.subregionCount() < 1 || img.frameCount < 1)
        return 256;
    const rectT<int> r = img.subregionRect(0);
    return setupSize(std::abs(r.s.x), std::abs(r.s.y), img.frameCount, p);
}

statusT QDotEngineT::setupSize(int w, int h, int64_t frames, QdotTrackerParamT& p)
{
    params = &p;
    width = w;
    height = h;
    frameCount = frames;
    note.clear();
    if (w <= 0 || h <= 0 || frames < 1)
        return 256;

    // A Gaussian of a third of the Airy radius, centred between the middle pixels.
    double r = (1.22 * double(p.wavelength) / (2 * double(p.numericalAperture))) / 3 / double(p.pixelWidth);
    if (!std::isfinite(r) || r <= 0)
        r = 1;   // unusable optics: a template of one pixel's radius rather than NaNs everywhere
    templ.setShape(templateWidth, templateHeight);
    for (int y = 0; y < templateHeight; ++y)
        for (int x = 0; x < templateWidth; ++x)
            *templ.at(x, y) = float(3000 * std::exp(-((x - 2.5) * (x - 2.5) + (y - 2.5) * (y - 2.5)) / (2 * r * r)));

    backgrounds.assign(size_t(frames), Fond());
    for (int64_t t = 0; t < frames; ++t)
        backgrounds[size_t(t)].frame = t;

    histogramBins = int(std::floor(5 * std::sqrt(double(w) * double(h))));
    fftWidth = std::max(powerOfTwoAbove(w), powerOfTwoAbove(templateWidth));
    fftHeight = std::max(powerOfTwoAbove(h), powerOfTwoAbove(templateHeight));
    windowArea = float(templateWidth * templateHeight);
    windowDof = float((templateHeight - 1) * (templateWidth - 1));

    // The padded template, its population deviation, and its mean-free spectrum.
    const int W = fftWidth, H = fftHeight;
    if (fft2dRealAllocate(templateSpectrum, W, H) != 0 || fft2dRealAllocate(paddedSpectrum, W, H) != 0)
        return -108;
    const int x0 = (W - templateWidth + 1) / 2, y0 = (H - templateHeight + 1) / 2;
    const int64_t n = int64_t(W) * H;
    double sum = 0, sum2 = 0;
    for (int64_t i = 0; i < templ.count(); ++i) {
        sum += templ.data()[i];
        sum2 += double(templ.data()[i]) * templ.data()[i];
    }
    templateStd = float(std::sqrt(std::max(0.0, (sum2 - sum * sum / double(n)) / double(n))));
    const float mean = float(sum / double(n));
    float* t = templateSpectrum.realPlanes.real.get();
    std::fill(t, t + n, -mean);
    for (int y = 0; y < templateHeight; ++y)
        for (int x = 0; x < templateWidth; ++x)
            t[int64_t(y0 + y) * W + x0 + x] = *templ.at(x, y) - mean;
    if (fft2dTransformReal(templateSpectrum, true) != 0)
        return -108;

    if (padded.setShape(W, H) != 0 || meanMap.setShape(w, h) != 0 || sigmaMap.setShape(w, h) != 0 ||
        corrMap.setShape(w, h) != 0 || maxMask.setShape(w, h) != 0)
        return -108;
    return 0;
}

void QDotEngineT::buildPadded()
{
    const int64_t W = fftWidth, H = fftHeight, w = width, h = height;
    const int64_t px = (W - w + 1) / 2, py = (H - h + 1) / 2;
    std::vector<int64_t> column(static_cast<size_t>(W));
    for (int64_t c = 0; c < W; ++c)
        column[size_t(c)] = mirrorIndex(c - px, w);
    for (int64_t r = 0; r < H; ++r) {
        const float* src = frame.data() + mirrorIndex(r - py, h) * w;
        float* dst = padded.data() + r * W;
        for (int64_t c = 0; c < W; ++c)
            dst[c] = src[column[size_t(c)]];
    }
}

void QDotEngineT::computeLocalStatistics()
{
    const int64_t W = fftWidth, H = fftHeight, w = width, h = height;
    if (frame.w_ != width || frame.h_ != height || padded.count() != W * H || W <= 0) {
        background = noise = 0;
        return;
    }
    const int64_t px = (W - w + 1) / 2, py = (H - h + 1) / 2;
    buildPadded();
    // The 5 x 5 box sums: the same circular sums a product with the box kernel's spectrum
    // gives on the padded size, at a fraction of the cost.
    fullMean_.resize(size_t(W * H));
    boxSum5(padded.data(), fullMean_.data(), work_, W, H);
    const float inverseArea = 1.0f / windowArea;
    for (float& v : fullMean_)
        v *= inverseArea;
    std::vector<float>& dev2 = deviation_;
    dev2.resize(size_t(W * H));
    for (int64_t i = 0; i < W * H; ++i) {
        const float d = padded.data()[i] - fullMean_[size_t(i)];
        dev2[size_t(i)] = d * d;
    }
    boxSum5(dev2.data(), dev2.data(), work_, W, H);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const int64_t i = (y + py) * W + x + px;
            *meanMap.at(x, y) = fullMean_[size_t(i)];
            // Sums of squares cannot go below 0, but rounding can leave a tiny negative.
            *sigmaMap.at(x, y) = std::sqrt(std::max(0.0f, dev2[size_t(i)] / windowDof));
        }
    background = histogramMode(meanMap.data(), w * h, histogramBins, 11);
    noise = histogramMode(sigmaMap.data(), w * h, histogramBins, 7);
}

void QDotEngineT::correlate()
{
    const int64_t W = fftWidth, H = fftHeight, w = width, h = height, n = W * H;
    const int64_t px = (W - w + 1) / 2, py = (H - h + 1) / 2;
    double sum = 0;
    for (int64_t i = 0; i < n; ++i)
        sum += padded.data()[i];
    const float mean = float(sum / double(n));
    float* in = paddedSpectrum.realPlanes.real.get();
    for (int64_t i = 0; i < n; ++i)
        in[i] = padded.data()[i] - mean;
    fft2dTransformReal(paddedSpectrum, true);
    // The product with the template's conjugate spectrum is the spectrum of the correlation. It
    // replaces the frame's spectrum in place: a second set of planes only costs cache.
    std::complex<float>* a = paddedSpectrum.realPlanes.spectrum.get();
    const std::complex<float>* tpl = templateSpectrum.realPlanes.spectrum.get();
    const int64_t half = paddedSpectrum.realPlanes.spectrumCount();
    for (int64_t i = 0; i < half; ++i)
        a[i] = a[i] * std::complex<float>(tpl[i].real(), -tpl[i].imag());
    fft2dTransformReal(paddedSpectrum, false);
    // Scaled back, shifted by half the size and cropped to the frame, then normalised by the
    // template's and the local deviation.
    const float scale = float(1.0 / double(n));
    const float norm = float((1.0 / (double(windowDof) * double(windowDof))) / double(templateStd));
    const float* out = paddedSpectrum.realPlanes.real.get();
    for (int64_t y = 0; y < h; ++y) {
        const float* row = out + ((y + py + H / 2) % H) * W;
        for (int64_t x = 0; x < w; ++x)
            *corrMap.at(x, y) = row[(x + px + W / 2) % W] * scale * norm / *sigmaMap.at(x, y);
    }
}

void QDotEngineT::detectFrame(int64_t t, std::vector<Objet>& out, float k)
{
    out.clear();
    if (!params || frame.w_ != width || frame.h_ != height || width <= 0 || !paddedSpectrum.realPlanes.real)
        return;
    computeLocalStatistics();
    if (t >= 0 && t < int64_t(backgrounds.size())) {
        Fond& f = backgrounds[size_t(t)];
        f.background = background;
        f.noise = noise;
        f.computed = 1;
    }
    correlate();
    localMaxima(corrMap, neighbourhood, maxMask);

    // The noise of the sequence so far: the frames computed up to this one.
    double noiseSum = 0;
    int64_t noiseN = 0;
    const int64_t last = std::min<int64_t>(t, int64_t(backgrounds.size()) - 1);
    for (int64_t i = 0; i <= last; ++i)
        if (backgrounds[size_t(i)].computed) {
            noiseSum += backgrounds[size_t(i)].noise;
            ++noiseN;
        }
    const float nBar = noiseN > 0 ? float(noiseSum / double(noiseN)) : noise;
    const float b = background;
    const float c = nBar * nBar - b;

    const int64_t w = width, h = height;
    auto at = [&](int64_t x, int64_t y) { return *corrMap.at(wrapIndex(x, w), wrapIndex(y, h)); };
    constexpr float eps = std::numeric_limits<float>::epsilon();
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const float v = *maxMask.at(x, y) * *frame.at(x, y);
            const float q = c + v;
            if (!(q >= 0) || !(v > k * std::sqrt(q) + b))
                continue;
            const float C = at(x, y), L = at(x - 1, y), R = at(x + 1, y), U = at(x, y - 1), D = at(x, y + 1);
            const float dx = (R - L) / 2, dy = (D - U) / 2, sx = (L + R) / 2 - C, sy = (U + D) / 2 - C;
            double xs = double(x), ys = double(y);
            if (std::fabs(sx) > eps && std::fabs(sy) > eps) {
                xs = double(x) - double(dx) / (2 * double(sx));
                ys = double(y) - double(dy) / (2 * double(sy));
            }
            Objet o;
            o.x = float(xs + 0.5);
            o.y = float(ys + 0.5);
            out.push_back(o);
        }
}

float histogramMode(const float* values, int64_t n, int bins, int code)
{
    if (!values || n <= 0 || bins <= 0)
        return 0;
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (int64_t i = 0; i < n; ++i)
        if (std::isfinite(values[i])) {
            lo = std::min(lo, values[i]);
            hi = std::max(hi, values[i]);
        }
    if (!(lo <= hi))
        return 0;   // no finite value
    const double range = double(hi) - double(lo);
    std::vector<double> counts(size_t(bins), 0.0);
    for (int64_t i = 0; i < n; ++i) {
        if (!std::isfinite(values[i]))
            continue;
        int64_t bin = 0;
        if (range > 0) {
            const double at = (double(values[i]) - lo) * bins / range;
            bin = std::clamp<int64_t>(int64_t(at), 0, bins - 1);
        }
        counts[size_t(bin)] += 1;
    }
    std::vector<double> smooth = counts;
    if (bins > 6)
        for (int i = 0; i + 6 < bins; ++i)
            smooth[size_t(i + 3)] = (counts[size_t(i)] + 2 * counts[size_t(i + 1)] + 3 * counts[size_t(i + 2)] +
                                     4 * counts[size_t(i + 3)] + 3 * counts[size_t(i + 4)] +
                                     2 * counts[size_t(i + 5)] + counts[size_t(i + 6)]) *
                                    0.0625;
    const int p = int(std::max_element(smooth.begin(), smooth.end()) - smooth.begin());
    auto position = [&](int i) { return double(lo) + i * range / bins; };
    // The fitted bins round the peak, moved inside the histogram when the peak lies at an end.
    const int span = code >= 2 ? 4 : 2;
    if (bins < span)
        return float(position(p));
    const int first = std::clamp(code >= 2 ? p - 1 : p, 0, bins - span);
    if (span == 2) {
        // Two points give no parabola; their weighted position is the closest there is.
        const double c0 = smooth[size_t(first)], c1 = smooth[size_t(first + 1)];
        return c0 + c1 > 0 ? float((c0 * position(first) + c1 * position(first + 1)) / (c0 + c1)) : float(position(p));
    }
    // The least-squares parabola through the four points, in x centred on the first of them
    // and scaled by the bin width so that the normal equations stay well conditioned.
    const double step = range / bins;
    if (!(step > 0))
        return float(lo);
    double S[5] = {0, 0, 0, 0, 0}, T[3] = {0, 0, 0};
    for (int j = 0; j < span; ++j) {
        const double u = j, yv = smooth[size_t(first + j)];
        double pw = 1;
        for (int e = 0; e < 5; ++e) {
            S[e] += pw;
            if (e < 3)
                T[e] += pw * yv;
            pw *= u;
        }
    }
    // Solve [S0 S1 S2; S1 S2 S3; S2 S3 S4] a = T by Cramer's rule.
    auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double det = det3(S[0], S[1], S[2], S[1], S[2], S[3], S[2], S[3], S[4]);
    if (det == 0)
        return 0;
    const double a1 = det3(S[0], T[0], S[2], S[1], T[1], S[3], S[2], T[2], S[4]) / det;
    const double a2 = det3(S[0], S[1], T[0], S[1], S[2], T[1], S[2], S[3], T[2]) / det;
    // A parabola that opens upwards (a peak in an end bin beside smoothed ones) has no maximum:
    // the peak bin itself is the mode then.
    if (!(a2 < 0))
        return float(position(p));
    const double vertex = position(first) + (-a1 / (2 * a2)) * step;
    return std::isfinite(vertex) ? float(vertex) : 0.0f;
}

void localMaxima(const matT<float>& map, int neighbourhood, matT<float>& out)
{
    const int64_t w = map.w_, h = map.h_;
    if (out.w_ != w || out.h_ != h)
        out.setShape(w, h);
    if (w <= 0 || h <= 0)
        return;
    std::fill(out.data(), out.data() + out.count(), 0.0f);
    if (neighbourhood != 4 && neighbourhood != 8 && neighbourhood != 24)
        return;
    const int reach = neighbourhood == 24 ? 2 : 1;
    const float* m = map.data();
    // Strictly above the neighbours on the axes (all of them for 4 and 8), not below the rest of
    // the 5 x 5 window for 24; undefined values compare false, so they are never maxima.
    auto isMaximum = [&](float c, auto valueAt) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                if (dx == 0 && dy == 0)
                    continue;
                const bool onAxis = dx == 0 || dy == 0;
                if (neighbourhood == 4 && !onAxis)
                    continue;
                const float v = valueAt(dx, dy);
                if (!((neighbourhood != 24 || onAxis) ? c > v : c >= v))
                    return false;
            }
        return true;
    };
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            const float c = *map.at(x, y);
            bool isMax;
            if (x >= reach && x + reach < w && y >= reach && y + reach < h) {
                // Inside the map no neighbour wraps: plain offsets.
                const float* at = m + y * w + x;
                isMax = isMaximum(c, [&](int dx, int dy) { return at[dy * w + dx]; });
            } else {
                isMax = isMaximum(c, [&](int dx, int dy) { return *map.at(wrapIndex(x + dx, w), wrapIndex(y + dy, h)); });
            }
            if (isMax)
                *out.at(x, y) = 1.0f;
        }
}

float slopeThroughOrigin(const float* t, const float* m, int64_t n)
{
    if (n <= 0)
        return std::numeric_limits<float>::quiet_NaN();
    float stm = 0, stt = 0;
    for (int64_t i = 0; i < n; ++i) {
        stm += t[i] * m[i];
        stt += t[i] * t[i];
    }
    return stm / stt;
}

float estimateDiffusion(QdotTrackerParamT& p, const CoordT* points, int64_t n)
{
    const int64_t nWin = std::max<int64_t>(0, std::min<int64_t>(n, p.msdWindow));
    const int64_t maxLag = std::min<int64_t>(n, p.msdMaxLag);
    const CoordT* win = points + (n - nWin);
    p.msdLagTimes.assign(1, 0.0f);
    p.msdValues.assign(1, 0.0f);
    p.msdPairCounts.assign(1, int32_t(nWin));
    const double scale = (double(p.pixelWidth) / 1000) * (double(p.pixelWidth) / 1000);
    bool sorted = true;
    for (int64_t i = 1; i < nWin && sorted; ++i)
        sorted = win[i - 1].frame <= win[i].frame;
    for (int64_t lag = 1; lag < maxLag; ++lag) {
        double sum = 0;
        int64_t count = 0;
        for (int64_t i = 0; i < nWin; ++i) {
            const int64_t want = win[i].frame + lag;
            int64_t j = -1;
            if (sorted) {
                const CoordT* at = std::lower_bound(win, win + nWin, want,
                                                    [](const CoordT& c, int64_t f) { return c.frame < f; });
                if (at != win + nWin && at->frame == want)
                    j = at - win;
            } else {
                for (int64_t k = 0; k < nWin && j < 0; ++k)
                    if (win[k].frame == want)
                        j = k;
            }
            if (j < 0)
                continue;
            const double dx = win[j].x - win[i].x, dy = win[j].y - win[i].y;
            sum += (dx * dx + dy * dy) * scale;
            ++count;
        }
        if (count > 0) {
            p.msdLagTimes.push_back(float(double(lag) * p.frameInterval / 1000));
            p.msdValues.push_back(float(sum / double(count)));
            p.msdPairCounts.push_back(int32_t(count));
        }
    }
    const int64_t nFit = std::min<int64_t>(int64_t(p.msdLagTimes.size()), p.msdFitPoints);
    float dFit = std::numeric_limits<float>::quiet_NaN();
    int64_t mPairs = 0;
    if (nFit >= 1) {
        mPairs = p.msdPairCounts[0];
        double tm = 0, mm = 0;
        for (int64_t i = 0; i < nFit; ++i) {
            mPairs = std::min<int64_t>(mPairs, p.msdPairCounts[size_t(i)]);
            tm += p.msdLagTimes[size_t(i)];
            mm += p.msdValues[size_t(i)];
        }
        tm /= double(nFit);
        mm /= double(nFit);
        float stm = 0, stt = 0;
        for (int64_t i = 0; i < nFit; ++i) {
            const float tc = float(p.msdLagTimes[size_t(i)] - tm), mc = float(p.msdValues[size_t(i)] - mm);
            stm += tc * mc;
            stt += tc * tc;
        }
        dFit = (stm / stt) * 0.25f;
    }
    float D = dFit;
    if (p.priorWeight >= float(mPairs))
        D = ((p.priorWeight - float(mPairs)) * p.initialD + dFit * float(mPairs)) / p.priorWeight;
    if (!std::isfinite(D))
        D = p.initialD;
    return D;
}

// ---- linking ----

QDotLinker::QDotLinker(QdotTrackerParamT& p, int w, int h) : params_(p), width_(w), height_(h) {}

float QDotLinker::radius(const State& s, int64_t dt) const
{
    const float D = std::max(0.0f, s.D);
    const float r = std::sqrt(D * 100000 * params_.frameInterval * float(dt)) * 2.35482f / params_.pixelWidth;
    return std::isfinite(r) ? r : 0.0f;
}

void QDotLinker::startTrajectory(int64_t t, int64_t index, Objet& o)
{
    const float d0 = std::max(0.0f, std::isfinite(params_.initialD) ? params_.initialD : 0.0f);
    o.id = int32_t(states_.size());
    o.D = d0;
    states_.push_back(State{t, index, d0});
    planOfFrame_.push_back(int64_t(plans_.size()) - 1);
    history_.push_back({CoordT{o.x, o.y, t, 0}});
    dHistory_.push_back({d0});
}

statusT QDotLinker::addFrame(int64_t t, std::vector<Objet> detections)
{
    try {
        linkFrame(t, std::move(detections));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    return 0;
}

void QDotLinker::linkFrame(int64_t t, std::vector<Objet> detections)
{
    // The grid below spans the detections: one placed far off the frame (a sub-pixel step
    // thrown out by a negative background, or a non-number) would make it ask for gigabytes.
    // A detection lies in its frame, which spans 0 to the width: pixel i covers i to i + 1 and a
    // spot centred on the last pixel lies at width - 0.5, a position that must stay as it is.
    if (width_ > 0 && height_ > 0)
        for (Objet& o : detections) {
            o.x = std::isfinite(o.x) ? std::clamp(o.x, 0.0f, float(width_)) : 0.0f;
            o.y = std::isfinite(o.y) ? std::clamp(o.y, 0.0f, float(height_)) : 0.0f;
        }
    plans_.push_back(Plan{t, std::move(detections)});
    std::vector<Objet>& objets = plans_.back().objets;
    const int64_t n = int64_t(objets.size());
    if (n == 0)
        return;
    std::vector<char> detectionTaken(size_t(n), 0);
    if (!states_.empty()) {
        // Candidate edges within each open trajectory's radius, found through a grid of the
        // detections, then taken nearest first.
        struct Edge {
            float d;
            int32_t c;
            int32_t j;
        };
        std::vector<int32_t> candidates;
        std::vector<float> radii;
        const int64_t gap = params_.maxFrameGap;
        for (int64_t id = 0; id < int64_t(states_.size()); ++id) {
            const int64_t dt = t - states_[size_t(id)].lastFrame;
            if (dt >= 1 && dt <= gap) {
                candidates.push_back(int32_t(id));
                radii.push_back(radius(states_[size_t(id)], dt));
            }
        }
        std::vector<Edge> edges;
        if (!candidates.empty()) {
            const float cell = 8;
            float minX = objets[0].x, minY = objets[0].y, maxX = minX, maxY = minY;
            for (const Objet& o : objets) {
                minX = std::min(minX, o.x);
                maxX = std::max(maxX, o.x);
                minY = std::min(minY, o.y);
                maxY = std::max(maxY, o.y);
            }
            const int64_t gw = int64_t((maxX - minX) / cell) + 1, gh = int64_t((maxY - minY) / cell) + 1;
            std::vector<int32_t> cellStart(static_cast<size_t>(gw * gh + 1), 0), order(static_cast<size_t>(n));
            auto cellOf = [&](const Objet& o) {
                return int64_t((o.y - minY) / cell) * gw + int64_t((o.x - minX) / cell);
            };
            for (const Objet& o : objets)
                ++cellStart[size_t(cellOf(o) + 1)];
            for (size_t i = 1; i < cellStart.size(); ++i)
                cellStart[i] += cellStart[i - 1];
            std::vector<int32_t> fill(cellStart.begin(), cellStart.end() - 1);
            for (int64_t j = 0; j < n; ++j)
                order[size_t(fill[size_t(cellOf(objets[size_t(j)]))]++)] = int32_t(j);
            for (size_t ci = 0; ci < candidates.size(); ++ci) {
                const State& s = states_[size_t(candidates[ci])];
                const Objet& last = plans_[size_t(planOfFrame_[size_t(candidates[ci])])].objets[size_t(s.lastIndex)];
                const float r = radii[ci];
                const int64_t cx0 = std::max<int64_t>(0, int64_t(std::floor((last.x - r - minX) / cell)));
                const int64_t cx1 = std::min<int64_t>(gw - 1, int64_t(std::floor((last.x + r - minX) / cell)));
                const int64_t cy0 = std::max<int64_t>(0, int64_t(std::floor((last.y - r - minY) / cell)));
                const int64_t cy1 = std::min<int64_t>(gh - 1, int64_t(std::floor((last.y + r - minY) / cell)));
                for (int64_t cy = cy0; cy <= cy1; ++cy)
                    for (int64_t cx = cx0; cx <= cx1; ++cx) {
                        const int64_t k = cy * gw + cx;
                        for (int32_t e = cellStart[size_t(k)]; e < cellStart[size_t(k + 1)]; ++e) {
                            const int32_t j = order[size_t(e)];
                            const float dx = last.x - objets[size_t(j)].x, dy = last.y - objets[size_t(j)].y;
                            const float d = std::sqrt(dx * dx + dy * dy);
                            if (d <= r)
                                edges.push_back(Edge{d, int32_t(ci), j});
                        }
                    }
            }
        }
        std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
            if (a.d != b.d)
                return a.d < b.d;
            return a.c != b.c ? a.c < b.c : a.j < b.j;
        });
        std::vector<char> candidateTaken(candidates.size(), 0);
        for (const Edge& e : edges) {
            if (candidateTaken[size_t(e.c)] || detectionTaken[size_t(e.j)])
                continue;
            candidateTaken[size_t(e.c)] = 1;
            detectionTaken[size_t(e.j)] = 1;
            const int32_t id = candidates[size_t(e.c)];
            Objet& o = objets[size_t(e.j)];
            std::vector<CoordT>& hist = history_[size_t(id)];
            hist.push_back(CoordT{o.x, o.y, t, 0});
            // A negative estimate would make the next radius undefined.
            const float D = std::max(0.0f, estimateDiffusion(params_, hist.data(), int64_t(hist.size())));
            o.id = id;
            o.D = D;
            dHistory_[size_t(id)].push_back(D);
            states_[size_t(id)] = State{t, e.j, D};
            planOfFrame_[size_t(id)] = int64_t(plans_.size()) - 1;
        }
    }
    for (int64_t j = 0; j < n; ++j)
        if (!detectionTaken[size_t(j)])
            startTrajectory(t, j, objets[size_t(j)]);
}

std::vector<spotT> QDotLinker::trajectories() const
{
    std::vector<spotT> spots(states_.size());
    for (const Plan& plan : plans_)
        for (const Objet& o : plan.objets) {
            if (o.id < 0 || size_t(o.id) >= spots.size())
                continue;
            spotT& s = spots[size_t(o.id)];
            if (s.segments.empty() || s.segments.back().points.empty() ||
                s.segments.back().points.back().frame != plan.frame - 1)
                s.segments.emplace_back();
            s.segments.back().points.push_back(CoordT{o.x, o.y, plan.frame, 0});
        }
    std::vector<spotT> kept;
    for (spotT& s : spots)
        if (s.pointCount() >= 2)
            kept.push_back(std::move(s));
    return kept;
}

// ---- threshold and run ----

float QDotEngineT::estimateThreshold(int64_t frames, int sampleCount, uint32_t seed)
{
    note.clear();
    const float fallback = params ? params->threshold : 8.0f;
    if (!image || !params || frames < 1 || sampleCount < 1)
        return fallback;
    std::vector<int64_t> samples;
    if (sampleCount < frames) {
        std::mt19937 gen(seed);
        while (int64_t(samples.size()) < sampleCount) {
            const double u = double(gen()) * (1.0 / 4294967296.0) - 0.5;
            const double at = u * double(frames - 1) + double(frames - 1) / 2;
            const int64_t f = std::clamp<int64_t>(int64_t(std::round(at)), 0, frames - 1);
            if (std::find(samples.begin(), samples.end(), f) == samples.end())
                samples.push_back(f);
        }
        std::sort(samples.begin(), samples.end());
    } else {
        for (int64_t f = 0; f < frames; ++f)
            samples.push_back(f);
    }
    constexpr int kGrid = 250;
    float grid[kGrid];
    for (int j = 0; j < kGrid; ++j)
        grid[j] = 2.0f + 48.0f * float(j) / 249.0f;
    std::vector<double> meanCount(kGrid, 0.0);
    matT<float> mask;
    for (int64_t f : samples) {
        if (frameToMatrix(*image, frame, f, 0, 0, 0) != 0 || frame.w_ != width || frame.h_ != height)
            continue;
        computeLocalStatistics();
        localMaxima(frame, neighbourhood, mask);
        const float B = background, n2 = noise * noise;
        std::vector<float> v, s;
        int64_t zeros = 0;
        for (int64_t i = 0; i < frame.count(); ++i) {
            const float value = mask.data()[i] * frame.data()[i];
            if (value != 0) {
                v.push_back(value);
                s.push_back(std::sqrt(value + n2));
            } else {
                ++zeros;
            }
        }
        const float s0 = std::sqrt(n2);
        for (int j = 0; j < kGrid; ++j) {
            int64_t count = 0;
            for (size_t i = 0; i < v.size(); ++i)
                count += v[i] > grid[j] * s[i] + B;
            if (0 > grid[j] * s0 + B)
                count += zeros;
            meanCount[size_t(j)] += double(count);
        }
    }
    float W = 0, Sx = 0, Sy = 0, Sxy = 0, Sxx = 0;
    for (int j = 0; j < kGrid; ++j) {
        const float c = float(meanCount[size_t(j)] / double(samples.size()));
        if (!(c > 0))
            continue;
        const float lc = std::log(c);
        W += c;
        Sx += c * grid[j];
        Sy += c * lc;
        Sxy += c * grid[j] * lc;
        Sxx += c * grid[j] * grid[j];
    }
    const float b = (W * Sxy - Sx * Sy) / (W * Sxx - Sx * Sx);
    const double k = (-1.0 / double(b)) * 0.7;
    // Counts that do not fall with the threshold (or none at all) give a threshold that finds
    // nothing or everything: the user's own threshold is the better choice then.
    if (!std::isfinite(k) || !(k > 0)) {
        note = "The automatic threshold could not be estimated; the threshold " + std::to_string(fallback) +
               " is used.";
        return fallback;
    }
    return float(k);
}

statusT QDotEngineT::run(SeqImageOnDisk& img, QDotTrackerT& tracker)
{
    tracker.params.previewActive = 0;
    const statusT st = setup(img, tracker.params);
    if (st != 0)
        return st;
    QdotTrackerParamT& p = tracker.params;
    p.effectiveThreshold = p.autoThreshold == 1 ? estimateThreshold(frameCount, 5, tracker.sampleSeed) : p.threshold;
    const std::string thresholdNote = note;
    QDotLinker linker(p, width, height);
    std::vector<Objet> found;
    for (int64_t t = 0; t < frameCount; ++t) {
        if (frameToMatrix(img, frame, t, 0, 0, 0) == 0)
            detectFrame(t, found, p.effectiveThreshold);
        else
            found.clear();
        if (const statusT linked = linker.addFrame(t, found); linked != 0)
            return linked;
    }
    tracker.spots = linker.trajectories();
    tracker.garbageSpot = -1;
    note = thresholdNote;
    return 0;
}
