#include "sequence/plots/SeqPlotHistogram.h"

#include "core/pref.h"
#include "core/saturatingCast.h"

#include <cmath>
#include <new>

namespace {

// The most bins one histogram may have: far above any count the window allows (65535), low
// enough that a tiny width never asks for a huge array.
constexpr double kHistogramMaxBins = double(1 << 24);

}  // namespace

statusT histogramOfValues(const float* values, int64_t n, std::vector<float>* out, bool normalize,
                          bool cumulative, HistogramOutOfRange* outOfRange, float w, float start, float end)
{
    if (!(w > 0))
        return 270;
    const float nbf = std::ceil((end - start) / w);
    if (!std::isfinite(nbf) || double(nbf) > kHistogramMaxBins)
        return 270;
    const int64_t nb = nbf > 0 ? int64_t(nbf) : 0;
    const float we = (w + start) - start;
    HistogramOutOfRange local;
    HistogramOutOfRange* pair = outOfRange ? outOfRange : (cumulative ? &local : nullptr);
    std::vector<int64_t> counts;
    try {
        counts.assign(size_t(nb), 0);
    } catch (const std::bad_alloc&) {
        return -108;
    }
    int64_t below = 0, above = 0, counted = 0;
    for (int64_t i = 0; i < n; ++i) {
        const float x = values[i];
        if (std::isnan(x))
            continue;
        ++counted;
        if (we == 0) {
            // A start so large that the width is lost in it: one bin holds everything.
            if (nb >= 1)
                ++counts[0];
            else
                ++above;
            continue;
        }
        // Truncated toward zero, saturating for values far outside.
        const int64_t b = saturatingTrunc<int64_t>(double((x - start) / we));
        if (b >= 0 && b < nb)
            ++counts[size_t(b)];
        else if (b < 0)
            ++below;
        else
            ++above;
    }
    if (pair) {
        pair->below = float(below);
        pair->above = float(above);
        if (normalize && counted > 0) {
            pair->below /= float(counted);
            pair->above /= float(counted);
        }
    }
    out->assign(size_t(nb), 0.0f);
    for (int64_t b = 0; b < nb; ++b)
        (*out)[size_t(b)] = float(counts[size_t(b)]);
    if (normalize && counted > 0) {
        const double f = 1.0 / double(float(counted));
        for (int64_t b = nb - 1; b >= 0; --b)
            (*out)[size_t(b)] = float(double((*out)[size_t(b)]) * f);
    }
    if (cumulative && nb > 0) {
        (*out)[0] += pair->below;
        for (int64_t b = 1; b < nb; ++b)
            (*out)[size_t(b)] += (*out)[size_t(b - 1)];
    }
    return 0;
}

namespace {

const char* const kHistogramKeys[5] = {"SeqPlotHistogramBinN", "SeqPlotHistogramBinW", "SeqPlotHistogramBinStart",
                                       "SeqPlotHistogramNormalize", "SeqPlotHistogramCumulative"};

}  // namespace

SeqPlotHistogramSettings loadSeqPlotHistogramSettings()
{
    SeqPlotHistogramSettings s;
    s.binN = Pref(QString::fromLatin1(kHistogramKeys[0])).intValue(s.binN);
    s.binW = Pref(QString::fromLatin1(kHistogramKeys[1])).floatValue(s.binW);
    s.binStart = Pref(QString::fromLatin1(kHistogramKeys[2])).floatValue(s.binStart);
    s.normalize = Pref(QString::fromLatin1(kHistogramKeys[3])).getBool(s.normalize);
    s.cumulative = Pref(QString::fromLatin1(kHistogramKeys[4])).getBool(s.cumulative);
    return s;
}

void storeSeqPlotHistogramSettings(const SeqPlotHistogramSettings& s)
{
    Pref(QString::fromLatin1(kHistogramKeys[0])).setValue(s.binN);
    Pref(QString::fromLatin1(kHistogramKeys[1])).setValue(s.binW);
    Pref(QString::fromLatin1(kHistogramKeys[2])).setValue(s.binStart);
    Pref(QString::fromLatin1(kHistogramKeys[3])).setValue(s.normalize);
    Pref(QString::fromLatin1(kHistogramKeys[4])).setValue(s.cumulative);
}

void SeqPlotHistogramData::collect(SeqPlotBase& plot, const std::vector<RGBColor>& roiColors)
{
    dat.clear();
    colors.clear();
    minmax[0] = minmax[1] = 0;
    bool any = false;
    const std::vector<uint8_t> ignored = plot.ignoredPoints();
    const int64_t n = plot.pointCount();
    for (int64_t k = 0; k < plot.unitCount(); ++k) {
        std::vector<float> v;
        v.reserve(size_t(std::max<int64_t>(n, 0)));
        for (int64_t i = 0; i < n; ++i) {
            if (size_t(i) < ignored.size() && ignored[size_t(i)])
                continue;
            const float x = plot.plotValue(int32_t(k), i, 0);
            v.push_back(x);
            if (std::isnan(x))
                continue;
            if (!any) {
                minmax[0] = minmax[1] = x;
                any = true;
            }
            minmax[0] = std::min(minmax[0], x);
            minmax[1] = std::max(minmax[1], x);
        }
        v.shrink_to_fit();
        dat.push_back(std::move(v));
        colors.push_back(size_t(k) < roiColors.size() ? roiColors[size_t(k)] : RGBColor{61440, 0, 0});
    }
}

void SeqPlotHistogramData::optimize(SeqPlotHistogramSettings* s) const
{
    const int32_t nBins = s->binN < 2 ? 1 : s->binN;
    float width = std::fabs(minmax[0] - minmax[1]) / float(nBins);
    float start;
    if (width > 0 && std::isfinite(width))
        start = std::floor(minmax[0] / width) * width;
    else {
        // All values equal (or none): a zero width would draw nothing and make the start NaN.
        width = 1;
        start = std::isfinite(minmax[0]) ? std::floor(minmax[0]) : 0.0f;
    }
    // N bins of the range's N-th from a start floored below the minimum end short of the
    // maximum (at its edge or up to a width before it), and the top values would be dropped:
    // the count grows until the maximum's bin, found as the histogram finds it, is inside.
    int64_t count = nBins;
    const float we = (width + start) - start;
    if (we > 0 && std::isfinite(minmax[1])) {
        const int64_t top = saturatingTrunc<int64_t>(double((minmax[1] - start) / we));
        if (top >= count && double(top) < kHistogramMaxBins)
            count = top + 1;
    }
    s->binN = int32_t(count);
    s->binW = width;
    s->binStart = start;
}

std::vector<std::vector<float>> SeqPlotHistogramData::histograms(const SeqPlotHistogramSettings& s) const
{
    std::vector<std::vector<float>> h;
    const float end = float(s.binN) * s.binW + s.binStart;
    for (const std::vector<float>& v : dat) {
        std::vector<float> out;
        if (histogramOfValues(v.data(), int64_t(v.size()), &out, s.normalize, s.cumulative, nullptr, s.binW,
                              s.binStart, end) != 0)
            return {};
        h.push_back(std::move(out));
    }
    return h;
}

QString SeqPlotHistogramData::yLabel(const SeqPlotHistogramSettings& s)
{
    if (!s.normalize)
        return QString();
    return s.cumulative ? QStringLiteral("Proportions") : QStringLiteral("Frequency");
}
