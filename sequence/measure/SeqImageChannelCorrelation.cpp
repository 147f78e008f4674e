#include "sequence/measure/SeqImageChannelCorrelation.h"

#include "sequence/core/SeqImage.h"
#include "sequence/measure/SeqImageAnalyze.h"
#include "image/core/ImageBase.h"
#include "scripting/igorText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The most pairs whose rank sums are all exact: n^3/12 stays below 2^51, where doubles still
// hold every quarter.
constexpr int64_t kExactRankPairs = int64_t(1) << 18;

// A threshold in the pixel type: truncated toward zero, then held inside the type's range (a
// threshold above the range keeps every pixel out, one below it keeps them all in).
template <class T>
T correlationThreshold(double t)
{
    if constexpr (std::is_floating_point_v<T>) {
        return T(t);
    } else {
        if (std::isnan(t))
            return T(0);
        const double v = std::trunc(t);
        return T(std::clamp(v, double(std::numeric_limits<T>::lowest()), double(std::numeric_limits<T>::max())));
    }
}

// Exact sums of the kept pairs of whole-number pixels, from which Pearson's coefficient follows
// with one rounding instead of one per pixel.
struct PairSums {
    bool exact = false;
    int64_t n = 0, a = 0, b = 0, aa = 0, bb = 0, ab = 0;
    int64_t loA = 0, hiA = 0, loB = 0, hiB = 0;   // the range of each channel's kept values
};

// The most pixels whose squared 16-bit values still sum inside 63 bits.
constexpr int64_t kExactSumPixels = int64_t(1) << 30;

// The pairs of one ROI: both channels read at the same offsets of the clipped rectangle. For
// whole-number pixels the sums Pearson's coefficient needs come from the same pass.
template <class T>
statusT gatherPairs(const void* dataA, const void* dataB, int64_t first, const rectT<int>& r, int64_t rowLength,
                    double thresholdA, double thresholdB, double largest, std::vector<double>* a,
                    std::vector<double>* b, PairSums* sums)
{
    const auto* pa = static_cast<const T*>(dataA);
    const auto* pb = static_cast<const T*>(dataB);
    const T ta = correlationThreshold<T>(thresholdA), tb = correlationThreshold<T>(thresholdB);
    const T top = T(largest);
    const int64_t w = std::abs(int64_t(r.s.x)), h = std::abs(int64_t(r.s.y));
    try {
        // Every pixel written, the kept ones advancing the end: no branch per pixel.
        a->resize(size_t(w * h));
        b->resize(size_t(w * h));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    double* outA = a->data();
    double* outB = b->data();
    int64_t kept = 0;
    constexpr bool whole = std::is_integral_v<T>;
    int64_t sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    int64_t loA = std::numeric_limits<int64_t>::max(), hiA = std::numeric_limits<int64_t>::min();
    int64_t loB = loA, hiB = hiA;
    for (int64_t y = 0; y < h; ++y) {
        const int64_t row = first + y * rowLength;
        for (int64_t x = 0; x < w; ++x) {
            const T va = pa[row + x], vb = pb[row + x];
            const bool keep = ta <= va && va < top && tb <= vb && vb < top;
            outA[kept] = double(va);
            outB[kept] = double(vb);
            if constexpr (whole) {
                const int64_t ia = keep ? int64_t(va) : 0, ib = keep ? int64_t(vb) : 0;
                sa += ia;
                sb += ib;
                saa += ia * ia;
                sbb += ib * ib;
                sab += ia * ib;
                loA = keep && ia < loA ? ia : loA;
                hiA = keep && ia > hiA ? ia : hiA;
                loB = keep && ib < loB ? ib : loB;
                hiB = keep && ib > hiB ? ib : hiB;
            }
            kept += keep ? 1 : 0;
        }
    }
    a->resize(size_t(kept));
    b->resize(size_t(kept));
    if (sums) {
        *sums = PairSums{};
        if constexpr (whole) {
            if (w * h <= kExactSumPixels)
                *sums = PairSums{true, kept, sa, sb, saa, sbb, sab, loA, hiA, loB, hiB};
        }
    }
    return 0;
}

__extension__ typedef __int128 Int128;

// Pearson's coefficient from exact sums: n·Σab − Σa·Σb over the square root of the same for
// each channel, each held exactly and rounded once.
double pearsonOfSums(const PairSums& s)
{
    if (s.n < 1)
        return kNaN;
    const Int128 n = s.n;
    const Int128 cab = n * Int128(s.ab) - Int128(s.a) * Int128(s.b);
    const Int128 caa = n * Int128(s.aa) - Int128(s.a) * Int128(s.a);
    const Int128 cbb = n * Int128(s.bb) - Int128(s.b) * Int128(s.b);
    return double(cab) / std::sqrt(double(caa) * double(cbb));
}

// The Igor number type of a pixel type's waves, and the bytes of one value.
int32_t igorNumberType(int pixelType)
{
    switch (pixelType) {
    case 1: return 8 | 64;
    case 2: case 4: case 5: return 16 | 64;
    case 3: return 16;
    case 6: return 2;
    case 7: return 8;
    default: return 0;
    }
}

// The values of a wave in the pixel type they were read from.
std::vector<unsigned char> pixelTypeBytes(const std::vector<double>& v, int pixelType)
{
    std::vector<unsigned char> out;
    auto put = [&](auto tag) {
        using T = decltype(tag);
        out.resize(v.size() * sizeof(T));
        for (size_t i = 0; i < v.size(); ++i) {
            const T x = T(v[i]);
            std::memcpy(out.data() + i * sizeof(T), &x, sizeof(T));
        }
    };
    switch (pixelType) {
    case 1: put(uint8_t()); break;
    case 2: case 4: case 5: put(uint16_t()); break;
    case 3: put(int16_t()); break;
    case 6: put(float()); break;
    case 7: put(int8_t()); break;
    default: break;
    }
    return out;
}

QString dataIdOf(const SeqImage* seq)
{
    return QString::fromLatin1(seq->dataID, int(strnlen(seq->dataID, 10)));
}

// Whole numbers over a span not much wider than the count (pixels of 8 and 16 bits) are ranked
// by counting each value, without sorting.
bool countable(int64_t n, int64_t lo, int64_t hi)
{
    return n < (int64_t(1) << 32) && hi - lo + 1 <= std::max<int64_t>(4 * n, int64_t(1) << 16);
}

// The average ranks of n whole values from lo to hi into `ranks`.
void countedRanks(int64_t n, const double* v, int64_t lo, int64_t hi, double* ranks)
{
    const size_t span = size_t(hi - lo + 1);
    std::vector<uint32_t> count(span, 0);
    for (int64_t i = 0; i < n; ++i)
        ++count[size_t(int64_t(v[i]) - lo)];
    std::vector<double> rankOf(span);
    double before = 0;
    for (size_t k = 0; k < span; ++k) {
        const double c = double(count[k]);
        // Ranks before + 1 .. before + count share their mean.
        rankOf[k] = (before + 1 + (before + c)) / 2.0;
        before += c;
    }
    for (int64_t i = 0; i < n; ++i)
        ranks[i] = rankOf[size_t(int64_t(v[i]) - lo)];
}

// Pearson's coefficient of two lists of average ranks.
double pearsonOfRanks(int64_t n, const double* px, const double* py)
{
    if (n > kExactRankPairs)
        return pearson_correlation_coefficient(n, px, py);
    // Average ranks are halves whose sum is n(n + 1)/2 however they tie, so their mean is
    // (n + 1)/2 exactly, every deviation a half and every product a quarter; below this count
    // every partial sum is exact too. The sums are then the same in any order, and four at a
    // time give the very value of the plain loop.
    double mx[4] = {}, my[4] = {};
    int64_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int l = 0; l < 4; ++l) {
            mx[l] += px[i + l];
            my[l] += py[i + l];
        }
    for (; i < n; ++i) {
        mx[0] += px[i];
        my[0] += py[i];
    }
    const double meanX = (mx[0] + mx[1] + mx[2] + mx[3]) / double(n);
    const double meanY = (my[0] + my[1] + my[2] + my[3]) / double(n);
    double sxy[4] = {}, sxx[4] = {}, syy[4] = {};
    for (i = 0; i + 4 <= n; i += 4)
        for (int l = 0; l < 4; ++l) {
            const double dx = px[i + l] - meanX, dy = py[i + l] - meanY;
            sxy[l] += dx * dy;
            sxx[l] += dx * dx;
            syy[l] += dy * dy;
        }
    for (; i < n; ++i) {
        const double dx = px[i] - meanX, dy = py[i] - meanY;
        sxy[0] += dx * dy;
        sxx[0] += dx * dx;
        syy[0] += dy * dy;
    }
    const double cxy = sxy[0] + sxy[1] + sxy[2] + sxy[3];
    const double cxx = sxx[0] + sxx[1] + sxx[2] + sxx[3], cyy = syy[0] + syy[1] + syy[2] + syy[3];
    return cxy / std::sqrt(cxx * cyy);
}

} // namespace

double pearson_correlation_coefficient(int64_t n, const double* x, const double* y)
{
    if (n < 1 || !x || !y)
        return kNaN;
    // Centred sums: the same value as the raw-moment form, without its cancellation.
    double mx = 0, my = 0;
    for (int64_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= double(n);
    my /= double(n);
    double sxy = 0, sxx = 0, syy = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    return sxy / std::sqrt(sxx * syy);
}

std::vector<double> averageRanks(int64_t n, const double* v)
{
    std::vector<double> ranks(size_t(std::max<int64_t>(n, 0)));
    if (n < 1 || !v)
        return ranks;
    // Whole numbers over a span not much wider than the count (pixels of 8 and 16 bits): the
    // ranks come from counting each value, without sorting.
    // A value is whole when it survives the round trip through a 64-bit integer; beyond 2^52
    // (where every value is whole) the span is far too wide for counting anyway.
    constexpr double kWholeLimit = 4503599627370496.0;
    // The span is taken in integers: they stay in registers across the allocations below.
    int64_t lo = 0, hi = 0;
    bool whole = true;
    for (int64_t i = 0; i < n; ++i) {
        const double x = v[i];
        const bool inside = x >= -kWholeLimit && x <= kWholeLimit;   // false for a NaN
        const int64_t ix = int64_t(inside ? x : 0.0);
        whole = whole && inside && double(ix) == x;
        lo = i == 0 || ix < lo ? ix : lo;
        hi = i == 0 || hi < ix ? ix : hi;
    }
    if (whole && countable(n, lo, hi)) {
        countedRanks(n, v, lo, hi, ranks.data());
        return ranks;
    }
    // The values sorted beside their places, in one block: a tie's members share the mean of
    // their ranks, so their order among themselves does not matter and a plain sort will do.
    struct Placed {
        double v;
        int64_t at;
    };
    std::vector<Placed> sorted(static_cast<size_t>(n));
    bool ordered = true;
    for (int64_t i = 0; i < n; ++i) {
        sorted[size_t(i)] = Placed{v[i], i};
        ordered = ordered && !std::isnan(v[i]);
    }
    if (ordered) {
        std::sort(sorted.begin(), sorted.end(), [](const Placed& p, const Placed& q) { return p.v < q.v; });
        for (int64_t k = 0; k < n;) {
            int64_t e = k + 1;
            while (e < n && sorted[size_t(e)].v == sorted[size_t(k)].v)
                ++e;
            const double mean = (double(k + 1) + double(e)) / 2.0;
            for (int64_t m = k; m < e; ++m)
                ranks[size_t(sorted[size_t(m)].at)] = mean;
            k = e;
        }
        return ranks;
    }
    // A value that is not a number orders with nothing; the merge sort stays inside the array
    // whatever the comparisons answer.
    std::vector<int64_t> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), int64_t(0));
    std::stable_sort(order.begin(), order.end(), [v](int64_t i, int64_t j) { return v[i] < v[j]; });
    for (int64_t k = 0; k < n;) {
        int64_t e = k + 1;
        while (e < n && v[order[size_t(e)]] == v[order[size_t(k)]])
            ++e;
        // Ranks k + 1 .. e share their mean.
        const double mean = (double(k + 1) + double(e)) / 2.0;
        for (int64_t m = k; m < e; ++m)
            ranks[size_t(order[size_t(m)])] = mean;
        k = e;
    }
    return ranks;
}

double spearman_correlation_coefficient(int64_t n, const double* x, const double* y)
{
    if (n < 1 || !x || !y)
        return kNaN;
    const std::vector<double> rx = averageRanks(n, x), ry = averageRanks(n, y);
    return pearsonOfRanks(n, rx.data(), ry.data());
}

namespace {

// The continued fraction of the regularised incomplete beta function I_x(a, b) (modified
// Lentz), which converges fast for x < (a + 1) / (a + b + 2).
double incompleteBetaFraction(double a, double b, double x)
{
    constexpr double kTiny = 1e-300, kEps = 1e-16;
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double c = 1, d = 1 - qab * x / qap;
    if (std::fabs(d) < kTiny)
        d = kTiny;
    d = 1 / d;
    double h = d;
    // One term of the fraction into d and c; their product is the factor it brings.
    const auto term = [&](double aa) {
        d = 1 + aa * d;
        if (std::fabs(d) < kTiny)
            d = kTiny;
        c = 1 + aa / c;
        if (std::fabs(c) < kTiny)
            c = kTiny;
        d = 1 / d;
        return d * c;
    };
    for (int m = 1; m <= 100000; ++m) {
        const double m2 = 2.0 * m;
        h *= term(m * (b - m) * x / ((qam + m2) * (a + m2)));
        const double del = term(-(a + m) * (qab + m) * x / ((a + m2) * (qap + m2)));
        h *= del;
        if (std::fabs(del - 1) < kEps)
            break;
    }
    return h;
}

} // namespace

double correlationPValue(double r, int64_t n)
{
    if (n < 2 || std::isnan(r))
        return kNaN;
    const int64_t nu = n - 2;
    if (nu == 0)
        return 1.0;
    const double dnu = double(nu);
    const double rr = std::min(r * r, 1.0);
    if (rr >= 1.0)
        return 0.0;
    // The two-sided tail of Student's t with nu degrees of freedom, t^2 = nu r^2 / (1 - r^2):
    // I_x(nu / 2, 1 / 2) with x = nu / (nu + t^2) = 1 - r^2. The tail itself is computed, not one
    // less the distribution, which would leave nothing but rounding below 1e-15 or so.
    const double x = 1 - rr, y = rr;
    const double a = dnu / 2, b = 0.5;
    if (y == 0)
        return 1.0;
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log(y));
    const double p = x < (a + 1) / (a + b + 2) ? front * incompleteBetaFraction(a, b, x) / a
                                               : 1 - front * incompleteBetaFraction(b, a, y) / b;
    return std::clamp(p, 0.0, 1.0);
}

double* channelCorrelationThresholds()
{
    static double thresholds[2] = {0.0, 0.0};
    return thresholds;
}

statusT seqImageChannelCorrelation(SeqImage* seq, int64_t frame, int32_t chA, int32_t chB, const double thresholds[2],
                                   QString* log, std::vector<ChannelCorrelationRoi>* results)
{
    SeqFrameGeometry g;
    if (!seq || !thresholds || !seq->frameGeometry(&g))
        return kErrGeneral;
    if (g.sparsePixels)
        return kErrNotSupported;
    if (seq->ovalRois)
        return errorMessageText(QStringLiteral("Oval ROI is not supported by this function."));
    if (chA < 0 || chB < 0 || chA >= g.channels || chB >= g.channels)
        return kErrGeneral;
    int64_t lo = 0, hi = 0;
    seq->ratio.dataFrameWindow(&lo, &hi);
    if (frame < lo || frame > hi || frame >= g.frameCount || g.subregions.empty())
        return kErrGeneral;
    const int pixelType = g.pixelType;
    if (pixelType < 1 || pixelType > 7)
        return 0;   // nothing measured in a type without pairs to compare

    // The planes of both channels, corrected as every reader sees them.
    const int64_t z = std::max<int64_t>(0, std::min<int64_t>(g.zCount - 1, seq->currentZSlice()));
    BioImage::DeformCorrectT::ImgBufT entryA, entryB;
    const void* planeA = seq->frameChannelData(frame, chA, z, &entryA);
    const void* planeB = seq->frameChannelData(frame, chB, z, &entryB);
    if (!planeA || !planeB)
        return kErrGeneral;

    const bool hadRois = seq->roiList.count() > 0;
    if (!hadRois) {
        const rectT<int>& s = g.subregions[0];
        const rectT<double> whole(double(s.o.x) * g.binning.x, double(s.o.y) * g.binning.y,
                                  double(s.s.x) * g.binning.x, double(s.s.y) * g.binning.y);
        if (const statusT st = roiSetAddRect(seq, &whole, -1); st != 0)
            return st;
    }
    const QString id = dataIdOf(seq);
    const double largest = ImageBaseDtype::maxValue(pixelType);
    statusT st = 0;
    for (int32_t i = 0; st == 0 && i < seq->roiList.count(); ++i) {
        int32_t sub = -1, first = 0, rowLength = 0;
        rectT<int> r;
        st = seq->locateRoiInFrame(i, frame, &sub, &first, &r, &rowLength);
        if (st != 0 || sub < 0 || size_t(sub) >= g.subregions.size()) {
            st = st != 0 ? st : kErrGeneral;
            break;
        }
        // The sub-region's block follows the earlier ones in the plane.
        int64_t start = first;
        for (int32_t k = 0; k < sub; ++k)
            start += std::abs(int64_t(g.subregions[size_t(k)].s.x)) * std::abs(int64_t(g.subregions[size_t(k)].s.y));
        ChannelCorrelationRoi roi;
        roi.name = hadRois ? QStringLiteral("%1_%2_%3_roi%4").arg(id).arg(chA + 1).arg(chB + 1).arg(i + 1)
                           : QStringLiteral("%1_%2_%3").arg(id).arg(chA + 1).arg(chB + 1);
        const int64_t w = std::abs(int64_t(r.s.x)), h = std::abs(int64_t(r.s.y));
        if (w > 0 && h > 0 && (start < 0 || start + (h - 1) * rowLength + w > g.pixelsPerFrame)) {
            st = kErrGeneral;   // a rectangle that would read past the plane
            break;
        }
        PairSums sums;
        switch (pixelType) {
        case 1: st = gatherPairs<uint8_t>(planeA, planeB, start, r, rowLength, thresholds[0], thresholds[1], largest, &roi.a, &roi.b, &sums); break;
        case 2: case 4: case 5: st = gatherPairs<uint16_t>(planeA, planeB, start, r, rowLength, thresholds[0], thresholds[1], largest, &roi.a, &roi.b, &sums); break;
        case 3: st = gatherPairs<int16_t>(planeA, planeB, start, r, rowLength, thresholds[0], thresholds[1], largest, &roi.a, &roi.b, &sums); break;
        case 6: st = gatherPairs<float>(planeA, planeB, start, r, rowLength, thresholds[0], thresholds[1], largest, &roi.a, &roi.b, &sums); break;
        case 7: st = gatherPairs<int8_t>(planeA, planeB, start, r, rowLength, thresholds[0], thresholds[1], largest, &roi.a, &roi.b, &sums); break;
        default: break;
        }
        if (st != 0)
            break;
        roi.n = int64_t(roi.a.size());
        const QByteArray name = roi.name.toLatin1();
        if (roi.n == 0) {
            if (log)
                *log += QString::asprintf("%s: No data points.\n", name.constData());
        } else {
            roi.pearson = sums.exact ? pearsonOfSums(sums)
                                     : pearson_correlation_coefficient(roi.n, roi.a.data(), roi.b.data());
            roi.pearsonP = correlationPValue(roi.pearson, roi.n);
            if (sums.exact && countable(roi.n, sums.loA, sums.hiA) && countable(roi.n, sums.loB, sums.hiB)) {
                // Pixel values are whole and their range is known from the gathering.
                std::vector<double> ra(size_t(roi.n)), rb(size_t(roi.n));
                countedRanks(roi.n, roi.a.data(), sums.loA, sums.hiA, ra.data());
                countedRanks(roi.n, roi.b.data(), sums.loB, sums.hiB, rb.data());
                roi.spearman = pearsonOfRanks(roi.n, ra.data(), rb.data());
            } else {
                roi.spearman = spearman_correlation_coefficient(roi.n, roi.a.data(), roi.b.data());
            }
            roi.spearmanP = correlationPValue(roi.spearman, roi.n);
            if (log) {
                *log += QString::asprintf("%s: Pearson's correlation coefficient %f (n=%d), p = %g\n", name.constData(),
                                          roi.pearson, int(roi.n), roi.pearsonP);
                *log += QString::asprintf("%s: Spearman's correlation coefficient (by ranks) %f (n=%d), p = %g\n",
                                          name.constData(), roi.spearman, int(roi.n), roi.spearmanP);
            }
        }
        if (results)
            results->push_back(std::move(roi));
    }
    if (!hadRois) {
        // The whole-frame ROI was the call's own: the list is empty again.
        while (seq->roiList.count() > 0)
            seq->roiList.deleteAt(seq->roiList.count() - 1);
        (void)seq->roisChanged();
    }
    return st;
}

statusT channelCorrelationToIgor(const SeqImage* seq, const std::vector<ChannelCorrelationRoi>& results)
{
    SeqFrameGeometry g;
    bool any = false;
    for (const ChannelCorrelationRoi& r : results)
        any = any || r.n > 0;
    if (!seq || !any || !seq->frameGeometry(&g))
        return 0;
    const int32_t type = igorNumberType(g.pixelType);
    IgorHandOverScope scope(QStringLiteral("%1 channel correlation").arg(dataIdOf(seq)));
    statusT sent = 0;
    for (const ChannelCorrelationRoi& r : results) {
        if (r.n == 0)
            continue;
        IgorTextWave wa, wb;
        const std::vector<unsigned char> da = pixelTypeBytes(r.a, g.pixelType), db = pixelTypeBytes(r.b, g.pixelType);
        wa.setNumeric(type, r.n, da.data());
        wb.setNumeric(type, r.n, db.data());
        wa.name = r.name + QStringLiteral("_1");
        wb.name = r.name + QStringLiteral("_2");
        const QString na = wa.name, nb = wb.name;
        if ((sent = igorTextWave(std::move(wa))) != 0 || (sent = igorTextWave(std::move(wb))) != 0)
            break;
        if ((sent = igorTextCommand(QStringLiteral("Display %1 vs %2; ModifyGraph mode=2").arg(na, nb))) != 0)
            break;
    }
    return scope.end(sent);
}

bool channelCorrelationComparesParticles(const SeqImage* seq)
{
    // The results are on display only while both switches are on: a data change since the run
    // (automatic ROIs among them) takes them off the image, and their maps no longer fit it.
    if (!seq || seq->channelCount() < 2 || !seq->showParticleResults || !seq->showAnalysisResults)
        return false;
    const SeqAnalysisResults& r = seq->analysisResults;
    const SeqImageAnalyzeParam& p = seqImageAnalyzeParam();
    return p.useF1 && p.useF2 && r.channelSlots[0] && r.channelSlots[1] && !r.particleMaps[0].empty() &&
           !r.particleMaps[1].empty();
}

statusT seqImageParticlePatternCorrelation(const SeqImage* seq, QString* log)
{
    if (!seq)
        return kErrGeneral;
    const int64_t rois = seq->roiList.count();
    const auto& m1 = seq->analysisResults.particleMaps[0];
    const auto& m2 = seq->analysisResults.particleMaps[1];
    std::vector<int64_t> n1, n2, both;
    for (int64_t r = 0; r < rois; ++r) {
        if (size_t(r) >= m1.size() || size_t(r) >= m2.size())
            return kErrGeneral;
        const SeqAnalysisResults::ParticleMap& a = m1[size_t(r)];
        const SeqAnalysisResults::ParticleMap& b = m2[size_t(r)];
        auto usable = [](const SeqAnalysisResults::ParticleMap& m) {
            return m.width >= 1 && m.height >= 1 && int64_t(m.bytes.size()) >= int64_t(m.width) * m.height;
        };
        if (!usable(a) || !usable(b))
            return kErrGeneral;
        int64_t c1 = 0, c2 = 0, c12 = 0;
        for (int64_t i = 0; i < int64_t(a.width) * a.height; ++i)
            c1 += a.bytes[size_t(i)] == 0;
        for (int64_t i = 0; i < int64_t(b.width) * b.height; ++i)
            c2 += b.bytes[size_t(i)] == 0;
        // The overlap over the part of the frame both maps cover.
        const int x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
        const int x1 = std::min(a.origin.x + a.width, b.origin.x + b.width);
        const int y1 = std::min(a.origin.y + a.height, b.origin.y + b.height);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                c12 += a.bytes[size_t((y - a.origin.y) * a.width + (x - a.origin.x))] == 0 &&
                       b.bytes[size_t((y - b.origin.y) * b.width + (x - b.origin.x))] == 0;
        n1.push_back(c1);
        n2.push_back(c2);
        both.push_back(c12);
    }
    if (!log)
        return 0;
    const QString id = QString::fromLatin1(seq->dataID, int(strnlen(seq->dataID, 11)));
    *log += QStringLiteral("%1 Correlation of particle patterns between ch1 and ch2\n").arg(id);
    if (rois >= 2) {
        *log += QStringLiteral("ROI");
        for (int64_t r = 0; r < rois; ++r)
            *log += QStringLiteral("\t%1").arg(r + 1);
        *log += QLatin1Char('\n');
    }
    const std::pair<const char*, const std::vector<int64_t>*> lines[] = {
        {"pixel N (ch1)", &n1}, {"pixel N (ch2)", &n2}, {"pixel N (overlap)", &both}};
    for (const auto& [label, counts] : lines) {
        *log += QString::fromLatin1(label);
        for (int64_t c : *counts)
            *log += QStringLiteral("\t%1").arg(c);
        *log += QLatin1Char('\n');
    }
    return 0;
}
