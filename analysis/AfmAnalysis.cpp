#include "scripting/igorText.h"
#include "analysis/AfmAnalysis.h"

#include "ephys/formats/IgorWave.h"
#include "image/core/ParticleAnalysis.h"
#include "sequence/core/SeqImageOffline.h"
#include "analysis/SimplexMinimize.h"
#include "sequence/roi/Watershed.h"
#include "sequence/core/dispParamsCopy.h"
#include "ephys/formats/igorHost.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstring>
#include <new>
#include <deque>
#include <vector>

namespace {

double afmObjective(const double* c, void* data)
{
    return static_cast<const AfmAnalysis*>(data)->sumOfSquares(c);
}

QByteArray afmDataId(const SeqImageOnDisk* img)
{
    return img ? img->dataIDString().left(10).toLatin1() : QByteArray();
}

int& afmMaximaCounter()
{
    static int n = 0;
    return n;
}

} // namespace

double afmNoiseLevel(const float* plane, int64_t width, int64_t height)
{
    std::vector<float> steps;
    if (width < 2 || height < 1)
        return 0;
    steps.reserve(size_t((width - 1) * height));
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x + 1 < width; ++x) {
            const float d = std::abs(plane[y * width + x + 1] - plane[y * width + x]);
            if (std::isfinite(d))
                steps.push_back(d);
        }
    if (steps.empty())
        return 0;
    const auto mid = steps.begin() + long(steps.size() / 2);
    std::nth_element(steps.begin(), mid, steps.end());
    return double(*mid) / (0.6745 * std::sqrt(2.0));
}

void afmMergeShallowTops(float* plane, int64_t width, int64_t height, float depth)
{
    const int64_t n = width * height;
    if (n < 1 || !(depth > 0))
        return;
    // Reconstruction by dilation of the marker plane - depth under the plane (Vincent's hybrid
    // scheme): a raster and an anti-raster sweep carry each level on to the later neighbours,
    // taking the lower of it and their own height; a queue then finishes what the sweeps could
    // not reach (a level that must travel up and back).
    const std::vector<float> f(plane, plane + n);
    float* g = plane;
    for (int64_t i = 0; i < n; ++i)
        if (std::isfinite(f[size_t(i)]))
            g[i] = f[size_t(i)] - depth;
    auto finite = [&](int64_t x, int64_t y) {
        return x >= 0 && y >= 0 && x < width && y < height && std::isfinite(f[size_t(y * width + x)]);
    };
    // The neighbours before a pixel in raster order, and after it (the same mirrored).
    static constexpr int kBefore[4][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    auto sweep = [&](int64_t x, int64_t y, int sign) {
        const int64_t i = y * width + x;
        float level = g[i];
        for (const auto& o : kBefore) {
            const int64_t nx = x + sign * o[0], ny = y + sign * o[1];
            if (finite(nx, ny))
                level = std::max(level, g[ny * width + nx]);
        }
        g[i] = std::min(level, f[size_t(i)]);
    };
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            if (std::isfinite(f[size_t(y * width + x)]))
                sweep(x, y, 1);
    std::deque<int64_t> queue;
    for (int64_t y = height - 1; y >= 0; --y)
        for (int64_t x = width - 1; x >= 0; --x) {
            const int64_t i = y * width + x;
            if (!std::isfinite(f[size_t(i)]))
                continue;
            sweep(x, y, -1);
            for (const auto& o : kBefore) {
                const int64_t nx = x - o[0], ny = y - o[1];
                if (!finite(nx, ny))
                    continue;
                const int64_t j = ny * width + nx;
                if (g[j] < g[i] && g[j] < f[size_t(j)]) {
                    queue.push_back(i);
                    break;
                }
            }
        }
    while (!queue.empty()) {
        const int64_t i = queue.front();
        queue.pop_front();
        const int64_t x = i % width, y = i / width;
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || !finite(x + dx, y + dy))
                    continue;
                const int64_t j = (y + dy) * width + x + dx;
                if (g[j] < g[i] && g[j] != f[size_t(j)]) {
                    g[j] = std::min(g[i], f[size_t(j)]);
                    queue.push_back(j);
                }
            }
    }
}

double afmBackground(const double* c, double x, double y)
{
    return c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x + c[4] * y + c[5] * y * y + c[6] * y * y * y +
           c[7] * x * y + c[8] * x * y * y + c[9] * x * y * y * y;
}

statusT AfmAnalysis::loadFrame()
{
    if (!source)
        return kErrGeneral;
    const rectT<int> r = source->subregionRect(0);
    width = std::abs(r.s.x);
    height = std::abs(r.s.y);
    if (heights.setShape(width, height) != 0) {
        width = height = 0;
        (void)heights.setShape(0, 0);
        return kErrNoMemory;
    }
    const void* p = source->frameData(0, 0, 0, 0, 0, false, nullptr);
    if (!p)
        return 0;
    matT<float> plane;
    if (planeAsFloat(source->pixelType, p, width, height, plane) != 0)
        return 0;
    for (int64_t i = 0; i < int64_t(width) * height; ++i)
        *heights.elementAt(i) = double(*plane.elementAt(i));
    return 0;
}

double AfmAnalysis::sumOfSquares(const double* c) const
{
    std::vector<double> xTerms(size_t(std::max(width, 0)));
    for (int32_t x = 0; x < width; ++x)
        xTerms[size_t(x)] = c[2] * double(x) * x + c[3] * double(x) * x * x;
    double sum = 0;
    for (int32_t y = 0; y < height; ++y) {
        const double yd = y;
        const double base = c[0] + c[4] * yd + c[5] * yd * yd + c[6] * yd * yd * yd;
        const double slope = c[1] + c[7] * yd + c[8] * yd * yd + c[9] * yd * yd * yd;
        double linear = 0;
        for (int32_t x = 0; x < width; ++x, linear += slope) {
            const int64_t i = int64_t(y) * width + x;
            const double h = *heights.elementAt(i);
            if (!useAllPixels) {
                const double test = mask ? double(mask[i]) : h;
                if (!(test <= threshold))
                    continue;
            }
            const double d = base + linear + xTerms[size_t(x)] - h;
            sum += d * d;
        }
    }
    return sum;
}

const float* AfmAnalysis::thresholdHeights() const
{
    if (resultImage)
        return static_cast<const float*>(resultImage->rawDataPtr(0, 0, 0));
    return int64_t(ownTrialHeights.size()) == int64_t(width) * height && !ownTrialHeights.empty()
               ? ownTrialHeights.data()
               : nullptr;
}

void AfmAnalysis::levelForThreshold()
{
    ownTrialHeights.clear();
    const int64_t n = int64_t(width) * height;
    if (n < 1)
        return;
    // The levelling the threshold is read against, made without a trial fit: every pixel first
    // (the trial fit the user did not run), then the pixels at or below the threshold of that
    // levelling, again and again until they are the same pixels. The levelled heights then stand
    // on the substrate's own fit, with its constant, whatever its tilt.
    const bool keepAll = useAllPixels;
    const float* keepMask = mask;
    const size_t count = static_cast<size_t>(n);
    std::vector<float> levelled(count);
    std::vector<uint8_t> kept(count, 2), keeping(count);
    bool any = false;
    for (int pass = 0; pass < 20; ++pass) {
        useAllPixels = pass == 0;
        mask = pass == 0 ? nullptr : levelled.data();
        double c[10];
        const bool solved = solveBackgroundLeastSquares(c);
        if (!solved)
            break;
        c[0] = 0;
        std::vector<float> next(count);
        int64_t below = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const size_t i = size_t(int64_t(y) * width + x);
                next[i] = float(*heights.at(x, y) - afmBackground(c, x, y));
                keeping[i] = double(next[i]) <= threshold ? 1 : 0;
                below += keeping[i];
            }
        // No pixel left at or below the threshold: the levelling before stays (or none at all).
        if (below == 0)
            break;
        levelled.swap(next);
        any = true;
        if (keeping == kept)
            break;
        kept.swap(keeping);
    }
    useAllPixels = keepAll;
    mask = keepMask;
    if (any)
        ownTrialHeights.swap(levelled);
}

int64_t AfmAnalysis::substratePixels(bool allPixels) const
{
    const int64_t n = int64_t(width) * height;
    if (allPixels)
        return n;
    const float* test = thresholdHeights();
    int64_t count = 0;
    for (int64_t i = 0; i < n; ++i)
        if ((test ? double(test[i]) : *heights.elementAt(i)) <= threshold)
            ++count;
    return count;
}

statusT AfmAnalysis::fitBackground(bool allPixels)
{
    const int64_t n = int64_t(width) * height;
    passLimitReached = false;
    if (!allPixels && !resultImage)
        levelForThreshold();
    // A threshold below every height leaves no substrate: nothing to fit the background to.
    if (n > 0 && substratePixels(allPixels) == 0)
        return errorMessage("No pixel lies at or below the threshold (%g): the background cannot be fitted.",
                             threshold);
    useAllPixels = allPixels;
    mask = allPixels ? nullptr : thresholdHeights();
    // The model is linear in its coefficients, so its exact least-squares minimum over the
    // selected pixels comes from one pass over them (the normal equations) and a 10 × 10 solve.
    // The simplex, which crept over the unscaled powers of the pixel indices for thousands of
    // passes and still stopped far from that minimum, is left for heights that give no exact
    // solve (a selected height that is not finite).
    leastSquaresSolved = solveBackgroundLeastSquares(coefficients);
    statusT fit = 0;
    if (leastSquaresSolved) {
        iterations = 1;
    } else {
        double mean = 0;
        for (int64_t i = 0; i < n; ++i)
            mean += *heights.elementAt(i);
        coefficients[0] = n > 0 ? mean / double(n) : 0;
        double minimum = 0;
        fit = simplexMinimize(coefficients, 10, &minimum, &iterations, afmObjective, this);
        residual = minimum;
    }
    // The background without its constant is subtracted; on the way the residual of the solved
    // coefficients (constant included) is summed over the same pixels as the fit.
    const double c0 = coefficients[0];
    substrateLevel = c0;
    coefficients[0] = 0;
    const double* c = coefficients;
    std::vector<double> xTerms(size_t(std::max(width, 0)));
    for (int32_t x = 0; x < width; ++x)
        xTerms[size_t(x)] = c[2] * double(x) * x + c[3] * double(x) * x * x;
    double sum = 0;
    substrateMask.assign(useAllPixels ? 0 : size_t(std::max<int64_t>(n, 0)), 0);
    for (int32_t y = 0; y < height; ++y) {
        const double yd = y;
        const double base = c[4] * yd + c[5] * yd * yd + c[6] * yd * yd * yd;
        const double slope = c[1] + c[7] * yd + c[8] * yd * yd + c[9] * yd * yd * yd;
        double* row = heights.at(0, y);
        const float* maskRow = mask ? mask + int64_t(y) * width : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            const double h = row[x];
            const double background = base + slope * double(x) + xTerms[size_t(x)];
            const bool substrate = useAllPixels || (maskRow ? double(maskRow[x]) : h) <= threshold;
            if (!useAllPixels)
                substrateMask[size_t(int64_t(y) * width + x)] = substrate ? 1 : 0;
            if (leastSquaresSolved && substrate) {
                const double d = c0 + background - h;
                sum += d * d;
            }
            row[x] = h - background;
        }
    }
    if (leastSquaresSolved)
        residual = sum;
    // At the pass limit without an exact solve the best point found is used; the caller says so.
    passLimitReached = fit == kErrGeneral && !leastSquaresSolved;
    return passLimitReached ? kErrGeneral : 0;
}

namespace {

// Sums over one row of the selected pixels of u^p (p = 0 … 6) and of h·u^p (p = 0 … 3), u the
// scaled column index tabulated in `powers` (power p of column x at p · width + x). `selected`
// tells a pixel of the fit from one left out; a pixel left out adds nothing, whatever its height.
template <class Selected>
void afmRowMoments(const double* h, int32_t width, const double* powers, Selected selected, bool countPixels,
                   double m[7], double hm[4])
{
    const double *u1 = powers + width, *u2 = u1 + width, *u3 = u2 + width, *u4 = u3 + width, *u5 = u4 + width,
                 *u6 = u5 + width;
    double m0 = 0, m1 = 0, m2 = 0, m3 = 0, m4 = 0, m5 = 0, m6 = 0, b0 = 0, b1 = 0, b2 = 0, b3 = 0;
    for (int32_t x = 0; x < width; ++x) {
        const bool on = selected(x);
        const double hv = on ? h[x] : 0.0;
        b0 += hv;
        b1 += hv * u1[x];
        b2 += hv * u2[x];
        b3 += hv * u3[x];
        if (countPixels) {
            const double w = on ? 1.0 : 0.0;
            m0 += w;
            m1 += w * u1[x];
            m2 += w * u2[x];
            m3 += w * u3[x];
            m4 += w * u4[x];
            m5 += w * u5[x];
            m6 += w * u6[x];
        }
    }
    if (countPixels) {
        m[0] = m0, m[1] = m1, m[2] = m2, m[3] = m3, m[4] = m4, m[5] = m5, m[6] = m6;
    }
    hm[0] = b0, hm[1] = b1, hm[2] = b2, hm[3] = b3;
}

} // namespace

bool AfmAnalysis::solveBackgroundLeastSquares(double* c) const
{
    // Exponents (of x, of y) of the ten model terms, in coefficient order.
    static constexpr int kPow[10][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1},
                                        {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}};
    if (width < 1 || height < 1)
        return false;
    // The normal equations are formed over centred, scaled indices u, v in [-1, 1]: over the raw
    // indices x³ and x·y³ reach 10^10 and the system would be far too ill-conditioned.
    const double cx = 0.5 * (width - 1), cy = 0.5 * (height - 1);
    const double sx = std::max(cx, 1.0), sy = std::max(cy, 1.0);
    // Every entry of the normal matrix is a moment Σ u^p·v^q (p, q ≤ 6) of the selected pixels and
    // every entry of the right side a moment Σ h·u^p·v^q (p, q ≤ 3). Each row gives its sums over
    // u once; the powers of v then spread them over the moments, so a pixel costs a few
    // multiply-adds instead of the 65 products of its terms.
    std::vector<double> powers(7 * size_t(width));
    double allRow[7] = {};
    for (int32_t x = 0; x < width; ++x) {
        const double u = (x - cx) / sx;
        double p = 1;
        for (int k = 0; k < 7; ++k, p *= u) {
            powers[size_t(k) * size_t(width) + size_t(x)] = p;
            allRow[k] += p;
        }
    }
    double G[7][7] = {}, H[4][4] = {};
    for (int32_t y = 0; y < height; ++y) {
        const double* h = heights.at(0, y);
        double m[7], hm[4];
        if (useAllPixels) {
            afmRowMoments(h, width, powers.data(), [](int32_t) { return true; }, false, m, hm);
            std::copy(allRow, allRow + 7, m);
        } else if (mask) {
            const float* t = mask + int64_t(y) * width;
            const double thr = threshold;
            afmRowMoments(h, width, powers.data(), [t, thr](int32_t x) { return double(t[x]) <= thr; }, true, m, hm);
        } else {
            const double thr = threshold;
            afmRowMoments(h, width, powers.data(), [h, thr](int32_t x) { return h[x] <= thr; }, true, m, hm);
        }
        // A selected height that is not finite leaves its row's plain sum not finite.
        if (!std::isfinite(hm[0]))
            return false;
        const double v = (y - cy) / sy;
        double vp[7];
        vp[0] = 1;
        for (int k = 1; k < 7; ++k)
            vp[k] = vp[k - 1] * v;
        for (int p = 0; p < 7; ++p)
            for (int q = 0; q < 7; ++q)
                G[p][q] += m[p] * vp[q];
        for (int p = 0; p < 4; ++p)
            for (int q = 0; q < 4; ++q)
                H[p][q] += hm[p] * vp[q];
    }
    if (!(G[0][0] > 0))
        return false;
    double A[10][10], b[10];
    for (int r = 0; r < 10; ++r) {
        b[r] = H[kPow[r][0]][kPow[r][1]];
        for (int q = 0; q < 10; ++q)
            A[r][q] = G[kPow[r][0] + kPow[q][0]][kPow[r][1] + kPow[q][1]];
    }
    // Cholesky with diagonal pivoting: terms the selected pixels cannot tell apart (a single
    // row, a single column) get the coefficient 0 instead of a huge one.
    int order[10];
    for (int k = 0; k < 10; ++k)
        order[k] = k;
    double L[10][10] = {};
    double maxDiag = 0;
    for (int k = 0; k < 10; ++k)
        maxDiag = std::max(maxDiag, A[k][k]);
    if (!(maxDiag > 0))
        return false;
    int rank = 0;
    double work[10][10];
    std::memcpy(work, A, sizeof A);
    for (; rank < 10; ++rank) {
        int piv = rank;
        for (int k = rank + 1; k < 10; ++k)
            if (work[order[k]][order[k]] > work[order[piv]][order[piv]])
                piv = k;
        const double d = work[order[piv]][order[piv]];
        if (!(d > 1e-11 * maxDiag))
            break;
        std::swap(order[rank], order[piv]);
        for (int q = 0; q < rank; ++q)
            std::swap(L[rank][q], L[piv][q]);
        const int p = order[rank];
        const double root = std::sqrt(d);
        L[rank][rank] = root;
        for (int k = rank + 1; k < 10; ++k)
            L[k][rank] = work[order[k]][p] / root;
        for (int k = rank + 1; k < 10; ++k)
            for (int q = rank + 1; q < 10; ++q)
                work[order[k]][order[q]] -= L[k][rank] * L[q][rank];
    }
    // L Lᵀ d = b over the pivoted terms of full rank; the rest stay 0.
    double z[10] = {}, d[10] = {};
    for (int k = 0; k < rank; ++k) {
        double s = b[order[k]];
        for (int q = 0; q < k; ++q)
            s -= L[k][q] * z[q];
        z[k] = s / L[k][k];
    }
    for (int k = rank - 1; k >= 0; --k) {
        double s = z[k];
        for (int q = k + 1; q < rank; ++q)
            s -= L[q][k] * d[order[q]];
        d[order[k]] = s / L[k][k];
    }
    // Back to the raw indices: u^i = ((x - cx) / sx)^i expands into powers of x up to i (and
    // likewise for v), and every product of lower powers is again one of the ten terms.
    auto expand = [](int n, double centre, double scale, double out[4]) {
        static constexpr double kBinom[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
        for (int p = 0; p < 4; ++p)
            out[p] = p <= n ? kBinom[n][p] * std::pow(-centre, n - p) / std::pow(scale, n) : 0;
    };
    double raw[10] = {};
    for (int k = 0; k < 10; ++k) {
        if (d[k] == 0)
            continue;
        double ex[4], ey[4];
        expand(kPow[k][0], cx, sx, ex);
        expand(kPow[k][1], cy, sy, ey);
        for (int p = 0; p <= kPow[k][0]; ++p)
            for (int q = 0; q <= kPow[k][1]; ++q) {
                int term = -1;
                for (int t = 0; t < 10; ++t)
                    if (kPow[t][0] == p && kPow[t][1] == q)
                        term = t;
                raw[term] += d[k] * ex[p] * ey[q];
            }
    }
    for (int k = 0; k < 10; ++k)
        if (!std::isfinite(raw[k]))
            return false;
    std::copy(raw, raw + 10, c);
    return true;
}

statusT AfmAnalysis::showFiltered()
{
    if (!source || width < 1 || height < 1)
        return kErrGeneral;
    if (!resultImage) {
        auto img = std::make_unique<SeqImageOffline>(1);
        const statusT st =
            img->setupNewImage(source->binning, BioImage::kPixelFloat, width, height, 1, 1, 1, nullptr, nullptr, 0);
        if (st != 0)
            return st;
        img->setDataLoaded(true);
        copyDispParamsTo(*source, *img);
        // Grey with both ends marked: with the threshold as the lower display limit the
        // substrate shows in the low mark and the particles stand out in grey.
        img->selectLut(int16_t(8001), int16_t(0));
        img->magnification = source->magnification;
        // At the source window's place moved by (+50, +50), at the result's own window size: the
        // source window may have been resized or zoomed inside its frame, which says nothing about
        // the levelled picture's window. A place without a size keeps the window's own.
        rectT<double> place = source->windowRect;
        place.o.x = std::min(place.o.x, place.o.x + place.s.x) + 50;
        place.o.y = std::min(place.o.y, place.o.y + place.s.y) + 50;
        place.s = vec2<double>(0, 0);
        if (const statusT open = img->openWindow(1, QStringLiteral("AFM 3rd poly filtered"), &place, 1, -1, 0);
            open != 0)
            return open;
        resultImage = img.release();
        // Kept with the open documents: closing its window, or quitting, deletes it.
        resultImage->handToItsWindow();
    }
    if (auto* px = static_cast<float*>(resultImage->rawDataPtr(0, 0, 0)))
        for (int64_t i = 0; i < int64_t(width) * height; ++i)
            px[i] = float(*heights.elementAt(i));
    resultImage->setNeedsRedisplay();
    return 0;
}

statusT AfmAnalysis::exportHistogram(const char* suffix)
{
    const QByteArray name = afmDataId(source) + "_" + suffix;
    IgorHandOverScope handOver(QString::fromUtf8(name));
    const int64_t n = int64_t(width) * height;
    IgorDoubleWave w;
    if (const statusT st = igorWaveInitDouble(&w, name.constData(), n, "", "", 1, 0, false, 0, 0); st != 0)
        return handOver.end(st);
    const statusT st = sendWavesToIgor(w.wave, heights.elementAt(0), true);
    if (st != 0)
        return handOver.end(st);
    const QByteArray hist = name + "_hist";
    return handOver.end(igorHost().doScript(
        QString::asprintf("Make /O %s;Histogram /B=1 %s,%s;Display %s;ModifyGraph mode =5", hist.constData(),
                          name.constData(), hist.constData(), hist.constData())));
}

void AfmAnalysis::markParticlesInMask(const uint8_t* labels, int64_t n)
{
    // The segmented particles (label 2) become the masked pixels of the result image, or of the
    // source when there is none, so the user sees what was counted; the source redraws.
    SeqImageOnDisk* target = resultImage ? static_cast<SeqImageOnDisk*>(resultImage) : source;
    if (target && target->mask.allocatePlanes() == 0 && target->mask.pixelCount(0) == n) {
        std::vector<uint8_t> marks(size_t(n), 0);
        for (int64_t i = 0; i < n; ++i)
            marks[size_t(i)] = labels[i] == 2 ? 1 : 0;
        target->mask.setPlaneFromBytes(marks.data(), 0);
        target->setNeedsRedisplay();
    }
    if (source)
        source->setNeedsRedisplay();
}

std::vector<float> AfmAnalysis::particleMaxima()
{
    std::vector<float> out;
    const int64_t n = int64_t(width) * height;
    matT<float> plane;
    if (n < 1 || plane.setShape(width, height) != 0)
        return out;
    for (int64_t i = 0; i < n; ++i)
        *plane.elementAt(i) = float(*heights.elementAt(i));
    // The watershed floods from every top; the noise on a flat top would make a basin of each
    // of its grains. Tops that do not stand out of the noise are merged first (on a copy: the
    // heights reported are the plane's own).
    matT<float> shaped;
    if (shaped.setShape(width, height) != 0)
        return out;
    std::memcpy(shaped.elementAt(0), plane.elementAt(0), size_t(n) * sizeof(float));
    if (const double noise = afmNoiseLevel(plane.elementAt(0), width, height); noise > 0)
        afmMergeShallowTops(shaped.elementAt(0), width, height, float(kAfmNoiseDepth * noise));
    ParticleSet set;
    if (Watershed<float>::segment(shaped, set) != 0 || int64_t(set.mask.size()) < n)
        return out;
    markParticlesInMask(set.mask.data(), n);
    // Each particle's pixels are collected by the particle flood fill from its seed: the
    // 4-connected pixels of the particle value (2) around it, cleared to 0 as they are taken.
    // The fill keeps its path on its own growing stack, so a particle as large as the frame is
    // collected without recursion.
    ParticleAnalysis labels;
    if (labels.volume.setShape(width, height, 1, false) != 0)
        return out;
    std::memcpy(labels.volume.data(), set.mask.data(), size_t(n));
    std::vector<ParticleAnalysis::Record> pixels;
    pixels.reserve(1000);
    try {
        out.reserve(set.particles.size());
    } catch (const std::bad_alloc&) {
        return out;
    }
    const bool onThreshold = int64_t(substrateMask.size()) == n;
    for (const ParticleRecord& p : set.particles) {
        float top = -std::numeric_limits<float>::infinity();
        bool risesOut = !onThreshold;
        uint32_t count = 0;
        // A fill that runs out of memory still lists the pixels it took.
        (void)labels.floodFill(p.x, p.y, 0, &count, 2, 0, &pixels);
        for (const ParticleAnalysis::Record& px : pixels) {
            top = std::max(top, *plane.at(px.x, px.y));
            risesOut = risesOut || substrateMask[size_t(int64_t(px.y) * width + px.x)] == 0;
        }
        if (!risesOut)
            continue;
        out.push_back(std::max(0.0f, float(double(top) - substrateLevel)));
    }
    return out;
}

statusT AfmAnalysis::exportParticleMaxima()
{
    return exportParticleMaxima(particleMaxima());
}

statusT AfmAnalysis::exportParticleMaxima(const std::vector<float>& maxima)
{
    const QByteArray name = afmDataId(source) + "_AFMmaxval" + QByteArray::number(afmMaximaCounter()++);
    IgorHandOverScope handOver(QString::fromUtf8(name));
    IgorFloatWave w;
    if (const statusT st = igorWaveInit(&w, name.constData(), int64_t(maxima.size()), "", "", 1, 0, false, 0, 0);
        st != 0)
        return handOver.end(st);
    if (const statusT st = sendWavesToIgor(w.wave, maxima.data(), true); st != 0)
        return handOver.end(st);
    const QByteArray hist = name + "_hist";
    return handOver.end(igorHost().doScript(
        QString::asprintf("Make /O %s;Histogram /B=1 %s,%s;Display %s;ModifyGraph mode=5, rgb=(0,0,0)",
                          hist.constData(), name.constData(), hist.constData(), hist.constData())));
}

void AfmAnalysis::setThreshold(double value)
{
    if (value == threshold)
        return;
    threshold = value;
    if (resultImage && resultImage->curDispRecord) {
        resultImage->curDispRecord->dispMin = value;
        resultImage->setNeedsRedisplay();
    }
}
