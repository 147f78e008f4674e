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

// The pairs of one ROI: both channels read at the same offsets of the clipped rectangle.
template <class T>
statusT gatherPairs(const void* dataA, const void* dataB, int64_t first, const rectT<int>& r, int64_t rowLength,
                    double thresholdA, double thresholdB, double largest, std::vector<double>* a,
                    std::vector<double>* b)
{
    const auto* pa = static_cast<const T*>(dataA);
    const auto* pb = static_cast<const T*>(dataB);
    const T ta = correlationThreshold<T>(thresholdA), tb = correlationThreshold<T>(thresholdB);
    const T top = T(largest);
    const int64_t w = std::abs(int64_t(r.s.x)), h = std::abs(int64_t(r.s.y));
    try {
        a->reserve(size_t(w * h));
        b->reserve(size_t(w * h));
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    for (int64_t y = 0; y < h; ++y) {
        const int64_t row = first + y * rowLength;
        for (int64_t x = 0; x < w; ++x) {
            const T va = pa[row + x], vb = pb[row + x];
            if (ta <= va && va < top && tb <= vb && vb < top) {
                a->push_back(double(va));
                b->push_back(double(vb));
            }
        }
    }
    return 0;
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
    double lo = v[0], hi = v[0];
    bool whole = true;
    for (int64_t i = 0; i < n && whole; ++i) {
        whole = std::isfinite(v[i]) && v[i] == std::trunc(v[i]);
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    const double span = whole ? hi - lo + 1 : 0;
    if (whole && span <= double(std::max<int64_t>(4 * n, int64_t(1) << 16))) {
        std::vector<double> rankOf(size_t(span), 0.0);
        for (int64_t i = 0; i < n; ++i)
            rankOf[size_t(v[i] - lo)] += 1;
        double before = 0;
        for (double& r : rankOf) {
            const double count = r;
            // Ranks before + 1 .. before + count share their mean.
            r = (before + 1 + (before + count)) / 2.0;
            before += count;
        }
        for (int64_t i = 0; i < n; ++i)
            ranks[size_t(i)] = rankOf[size_t(v[i] - lo)];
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
    return pearson_correlation_coefficient(n, rx.data(), ry.data());
}

double correlationPValue(double r, int64_t n)
{
    if (n < 2 || std::isnan(r))
        return kNaN;
    const int64_t nu = n - 2;
    if (nu == 0)
        return 1.0;
    const double dnu = double(nu);
    const double rr = std::min(r * r, 1.0);
    const double T = rr >= 1.0 ? std::numeric_limits<double>::infinity() : std::fabs(r) * std::sqrt(dnu / (1 - rr));
    const double c = std::isinf(T) ? 0.0 : dnu / (T * T + dnu);
    const double s = std::sqrt(1 - c);
    // Student's t distribution for whole degrees of freedom, as a finite series.
    double A = 0;
    double term = s;
    const bool even = nu % 2 == 0;
    const int64_t terms = even ? nu / 2 : (nu - 1) / 2;
    for (int64_t m = 0; m < terms; ++m) {
        A += term;
        const double k = even ? double(2 * m + 1) : double(2 * m + 2);
        term *= k * c / (k + 1);
    }
    double P = 0;
    if (even) {
        P = (1 + A) / 2;
    } else {
        const double angle = std::isinf(T) ? M_PI / 2 : std::atan(T / std::sqrt(dnu));
        P = 0.5 + (angle + A * std::sqrt(c)) / M_PI;
    }
    return std::clamp(2 * (1 - P), 0.0, 1.0);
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
        switch (pixelType) {
        case 1: st = gatherPairs<uint8_t>(planeA, planeB, start, r, rowLength, thresholds[0], thresholds[1], largest, &roi.a, &roi.b); break;
        case 2: case 4: case 5: st = gatherPairs<uint16_t>(planeA, planeB, start, r, rowLength, thresholds[0], thresholds[1], largest, &roi.a, &roi.b); break;
        case 3: st = gatherPairs<int16_t>(planeA, planeB, start, r, rowLength, thresholds[0], thresholds[1], largest, &roi.a, &roi.b); break;
        case 6: st = gatherPairs<float>(planeA, planeB, start, r, rowLength, thresholds[0], thresholds[1], largest, &roi.a, &roi.b); break;
        case 7: st = gatherPairs<int8_t>(planeA, planeB, start, r, rowLength, thresholds[0], thresholds[1], largest, &roi.a, &roi.b); break;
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
            roi.pearson = pearson_correlation_coefficient(roi.n, roi.a.data(), roi.b.data());
            roi.pearsonP = correlationPValue(roi.pearson, roi.n);
            roi.spearman = spearman_correlation_coefficient(roi.n, roi.a.data(), roi.b.data());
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
    if (!seq || seq->channelCount() < 2 || !seq->showAnalysisResults)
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
