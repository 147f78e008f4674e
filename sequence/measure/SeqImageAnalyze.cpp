#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/measure/SeqParticleTimeCourse.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/measure/SeqImageParticles.h"
#include "platform/files/commandPeriod.h"
#include "image/core/displayModes.h"
#include "sequence/core/pixelValue.h"
#include "core/pref.h"
#include "sequence/measure/roiPixelMask.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace {

// The switches in record order with their dialog tags.
struct AnalyzeSwitch {
    bool SeqImageAnalyzeParam::* field;
    int tag;
};
constexpr AnalyzeSwitch kAnalyzeSwitches[] = {
    {&SeqImageAnalyzeParam::showDataId, 22},
    {&SeqImageAnalyzeParam::showFrame, 23},
    {&SeqImageAnalyzeParam::allZSlices, 60},
    {&SeqImageAnalyzeParam::showRoiBounds, 5},
    {&SeqImageAnalyzeParam::showRoiSize, 6},
    {&SeqImageAnalyzeParam::showRoiArea, 7},
    {&SeqImageAnalyzeParam::showRoiCenter, 8},
    {&SeqImageAnalyzeParam::showPixelN, 18},
    {&SeqImageAnalyzeParam::useF1, 14},
    {&SeqImageAnalyzeParam::useF2, 15},
    {&SeqImageAnalyzeParam::useF3, 58},
    {&SeqImageAnalyzeParam::useF4, 59},
    {&SeqImageAnalyzeParam::useRatio, 16},
    {&SeqImageAnalyzeParam::showMean, 9},
    {&SeqImageAnalyzeParam::showStdev, 10},
    {&SeqImageAnalyzeParam::showMedian, 101},
    {&SeqImageAnalyzeParam::showRms, 11},
    {&SeqImageAnalyzeParam::showLineRegress, 21},
    {&SeqImageAnalyzeParam::drawRegressionSegment, 24},
    {&SeqImageAnalyzeParam::showMaxIntensity, 57},
    {&SeqImageAnalyzeParam::analyzeParticles, 4},
    {&SeqImageAnalyzeParam::listParticleArea, 35},
    {&SeqImageAnalyzeParam::showMeanParticleArea, 25},
    {&SeqImageAnalyzeParam::showStdevParticleArea, 41},
    {&SeqImageAnalyzeParam::listParticlePixelSum, 43},
    {&SeqImageAnalyzeParam::showMeanParticlePixelSum, 42},
    {&SeqImageAnalyzeParam::showStdevParticlePixelSum, 44},
    {&SeqImageAnalyzeParam::listParticlePosition, 34},
    {&SeqImageAnalyzeParam::plotParticleN, 47},
    {&SeqImageAnalyzeParam::plotParticleArea, 48},
    {&SeqImageAnalyzeParam::plotParticlePixSum, 49},
    {&SeqImageAnalyzeParam::plotParticlePixMean, 50},
    {&SeqImageAnalyzeParam::makeParticleImage, 56},
};

// Bits of the stored words, bit 0 first.
constexpr bool SeqImageAnalyzeParam::* kWord6Bits[] = {
    &SeqImageAnalyzeParam::showRoiBounds, &SeqImageAnalyzeParam::showRoiSize, &SeqImageAnalyzeParam::showRoiArea,
    &SeqImageAnalyzeParam::showRoiCenter, &SeqImageAnalyzeParam::showPixelN, &SeqImageAnalyzeParam::useF1,
    &SeqImageAnalyzeParam::useF2, &SeqImageAnalyzeParam::useRatio, &SeqImageAnalyzeParam::showMean,
    &SeqImageAnalyzeParam::showStdev, &SeqImageAnalyzeParam::showRms, &SeqImageAnalyzeParam::showLineRegress,
    &SeqImageAnalyzeParam::showDataId, &SeqImageAnalyzeParam::showFrame,
    &SeqImageAnalyzeParam::drawRegressionSegment, &SeqImageAnalyzeParam::showMaxIntensity};
constexpr bool SeqImageAnalyzeParam::* kWord266Bits[] = {&SeqImageAnalyzeParam::useF3, &SeqImageAnalyzeParam::useF4,
                                                         &SeqImageAnalyzeParam::allZSlices,
                                                         &SeqImageAnalyzeParam::showMedian};
constexpr bool SeqImageAnalyzeParam::* kWord174Bits[] = {
    &SeqImageAnalyzeParam::analyzeParticles, &SeqImageAnalyzeParam::listParticleArea,
    &SeqImageAnalyzeParam::showMeanParticleArea, &SeqImageAnalyzeParam::showStdevParticleArea,
    &SeqImageAnalyzeParam::listParticlePixelSum, &SeqImageAnalyzeParam::showMeanParticlePixelSum,
    &SeqImageAnalyzeParam::showStdevParticlePixelSum, &SeqImageAnalyzeParam::listParticlePosition,
    &SeqImageAnalyzeParam::plotParticleN, &SeqImageAnalyzeParam::plotParticleArea,
    &SeqImageAnalyzeParam::plotParticlePixSum, &SeqImageAnalyzeParam::plotParticlePixMean,
    &SeqImageAnalyzeParam::makeParticleImage};

template <size_t N>
uint16_t packAnalyzeBits(const SeqImageAnalyzeParam& p, bool SeqImageAnalyzeParam::* const (&bits)[N])
{
    uint16_t w = 0;
    for (size_t i = 0; i < N; ++i)
        if (p.*bits[i])
            w = uint16_t(w | (1u << i));
    return w;
}

template <size_t N>
void unpackAnalyzeBits(SeqImageAnalyzeParam* p, uint16_t w, bool SeqImageAnalyzeParam::* const (&bits)[N])
{
    for (size_t i = 0; i < N; ++i)
        p->*bits[i] = (w >> i) & 1u;
}

// The five channels of the report: label and display mode.
struct AnalyzeChannel {
    const char* label;
    int mode;
};
constexpr AnalyzeChannel kAnalyzeChannels[5] = {
    {"F1", dispModes::kF1}, {"F2", dispModes::kF2}, {"F3", dispModes::kF3}, {"F4", dispModes::kF4},
    {"ratio", dispModes::kRatio}};

bool analyzeIsDataFrame(const SeqImageOnDisk* seq)
{
    const int64_t f = seq->currentFrame;
    const bool dark = (seq->stored.frameLayoutFlags & 1) != 0;
    if (f == 0 && dark)
        return true;
    int64_t last = seq->frameCount - 1;
    if (seq->chanN == 1 && seq->stored.lastF2 != 0)
        last -= 1;
    return f >= seq->leadingExtraFrames() && f <= last;
}

// "\t%.4g" through the C library, which keeps the sign of a negative zero.
QString analyzeG4Cell(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "\t%.4g", v);
    return QString::fromLatin1(buf);
}

QString analyzeRow(const char* label, int64_t n, const std::function<QString(int32_t)>& cell)
{
    QString row = QString::fromLatin1(label);
    for (int64_t r = 0; r < n; ++r)
        row += cell(int32_t(r));
    return row + QLatin1Char('\n');
}

// The particle rows of one channel (slot c) at the current frame: per ROI the lists the switches
// ask for, then the counts and the mean and population standard deviation of the particle
// areas and pixel sums. A counting failure ends the section with its status, without the
// summary rows.
statusT analyzeParticleSection(SeqImageOnDisk* seq, const SeqImageAnalyzeParam& p, int c, int64_t n,
                               const QString& methodLabel, QString* text)
{
    QString& t = *text;
    const QString label = QString::fromLatin1(kAnalyzeChannels[c].label);
    t += QStringLiteral("Particle analysis Minimum number of pixels=%1; maximum particle number=%2; Method of "
                        "thresholding = %3\n")
             .arg(particleMinPixPref())
             .arg(particleNlimitPref())
             .arg(methodLabel);
    std::vector<int> counts(size_t(n), 0);
    std::vector<float> areaMean(size_t(n), 0), areaSd(size_t(n), 0), sumMean(size_t(n), 0), sumSd(size_t(n), 0);
    const auto meanAndSd = [](const auto& values, int k, float* mean, float* sd) {
        if (k < 1) {
            *mean = *sd = 0;
            return;
        }
        double s = 0, s2 = 0;
        for (int i = 0; i < k; ++i) {
            s += double(values[size_t(i)]);
            s2 += double(values[size_t(i)]) * double(values[size_t(i)]);
        }
        const double inv = 1.0 / k;
        *mean = float(s * inv);
        *sd = float(std::sqrt(std::max(0.0, (s2 - s * s * inv) * inv)));
    };
    for (int64_t r = 0; r < n; ++r) {
        // Command-period stops a long report between ROIs, the rows so far kept.
        if (commandPeriodDown())
            return kErrCancel;
        const SeqParticleSettings s = SeqParticleSettings::fromPrefs();
        SeqParticleResult res;
        if (const statusT st = seqImageCountParticles(seq, kAnalyzeChannels[c].mode, int32_t(r), seq->currentFrame, s,
                                                      &res))
            return st;
        std::vector<SeqAnalysisResults::ParticleMap>& maps = seq->analysisResults.particleMaps[c];
        if (size_t(r) < maps.size())
            maps[size_t(r)] = SeqAnalysisResults::ParticleMap{res.mapOrigin, res.mapWidth, res.mapHeight,
                                                              std::move(res.map)};
        const int k = res.count;
        counts[size_t(r)] = k;
        float m = 0, sd = 0;
        meanAndSd(res.areas, k, &m, &sd);
        if (p.showMeanParticleArea)
            areaMean[size_t(r)] = m;
        if (p.showStdevParticleArea)
            areaSd[size_t(r)] = sd;
        meanAndSd(res.pixelSums, k, &m, &sd);
        if (p.showMeanParticlePixelSum)
            sumMean[size_t(r)] = m;
        if (p.showStdevParticlePixelSum)
            sumSd[size_t(r)] = sd;
        if (p.listParticleArea || p.listParticlePixelSum || p.listParticlePosition) {
            t += QStringLiteral("Particle analysis (%1) Roi(%2)\n").arg(label).arg(r + 1);
            if (p.listParticleArea) {
                t += QStringLiteral("particle area");
                for (int i = 0; i < k; ++i)
                    t += QStringLiteral("\t%1").arg(res.areas[size_t(i)]);
                t += QLatin1Char('\n');
            }
            if (p.listParticlePixelSum) {
                t += QStringLiteral("sum of pixel value in each particle");
                for (int i = 0; i < k; ++i)
                    t += QString::asprintf("\t%.1f", double(res.pixelSums[size_t(i)]));
                t += QLatin1Char('\n');
            }
            if (p.listParticlePosition) {
                t += QStringLiteral("particle position");
                for (int i = 0; i < k; ++i)
                    t += QStringLiteral("\t(%1,%2)")
                             .arg(static_cast<long long>(res.centroids[size_t(i)].x))
                             .arg(static_cast<long long>(res.centroids[size_t(i)].y));
                t += QLatin1Char('\n');
            }
        }
    }
    t += analyzeRow("number of particles", n, [&](int32_t r) { return QStringLiteral("\t%1").arg(counts[size_t(r)]); });
    const auto oneDecimal = [&](const char* rowLabel, const std::vector<float>& v) {
        t += analyzeRow(rowLabel, n, [&](int32_t r) { return QString::asprintf("\t%.1f", double(v[size_t(r)])); });
    };
    if (p.showMeanParticleArea)
        oneDecimal("mean of particle area", areaMean);
    if (p.showStdevParticleArea)
        oneDecimal("stdev of particle area", areaSd);
    if (p.showMeanParticlePixelSum)
        oneDecimal("mean of sum of pixel values in each particle", sumMean);
    if (p.showStdevParticlePixelSum)
        oneDecimal("stdev of sum of pixel values in each particle", sumSd);
    return 0;
}

} // namespace

bool* SeqImageAnalyzeParam::channelSwitch(int slot)
{
    switch (slot) {
    case 0: return &useF1;
    case 1: return &useF2;
    case 2: return &useF3;
    case 3: return &useF4;
    case 4: return &useRatio;
    default: return nullptr;
    }
}

bool* SeqImageAnalyzeParam::switchOfTag(int tag)
{
    for (const AnalyzeSwitch& s : kAnalyzeSwitches)
        if (s.tag == tag)
            return &(this->*s.field);
    return nullptr;
}

SeqImageAnalyzeParam& seqImageAnalyzeParam()
{
    static SeqImageAnalyzeParam p;
    return p;
}

void seqImageAnalyzeParamToWords(const SeqImageAnalyzeParam& p, uint16_t* word6, uint16_t* word266, uint16_t* word174)
{
    if (word6)
        *word6 = packAnalyzeBits(p, kWord6Bits);
    if (word266)
        *word266 = uint16_t((*word266 & ~0xFu) | packAnalyzeBits(p, kWord266Bits));
    if (word174)
        *word174 = uint16_t((*word174 & ~0x1FFFu) | packAnalyzeBits(p, kWord174Bits));
}

void seqImageAnalyzeParamFromWords(SeqImageAnalyzeParam* p, uint16_t word6, uint16_t word266, uint16_t word174)
{
    if (!p)
        return;
    unpackAnalyzeBits(p, word6, kWord6Bits);
    unpackAnalyzeBits(p, word266, kWord266Bits);
    unpackAnalyzeBits(p, word174, kWord174Bits);
}

void readAnalyzeParamFromSettingsRecord(const std::vector<uint8_t>& record)
{
    if (record.size() < 268)
        return;
    const auto at = [&](size_t i) { return uint16_t(record[i] | record[i + 1] << 8); };
    seqImageAnalyzeParamFromWords(&seqImageAnalyzeParam(), at(6), at(266), at(174));
}

void writeAnalyzeParamIntoSettingsRecord(std::vector<uint8_t>* record)
{
    if (!record || record->size() < 268)
        return;
    std::vector<uint8_t>& r = *record;
    const auto at = [&](size_t i) { return uint16_t(r[i] | r[i + 1] << 8); };
    uint16_t w6 = 0, w266 = at(266), w174 = at(174);
    seqImageAnalyzeParamToWords(seqImageAnalyzeParam(), &w6, &w266, &w174);
    for (const auto& [i, w] : {std::pair<size_t, uint16_t>{6, w6}, {266, w266}, {174, w174}}) {
        r[i] = uint8_t(w);
        r[i + 1] = uint8_t(w >> 8);
    }
}

const std::vector<int>& seqAnalyzeDialogSwitchTags()
{
    static const std::vector<int> tags = [] {
        std::vector<int> t;
        for (const AnalyzeSwitch& s : kAnalyzeSwitches)
            t.push_back(s.tag);
        return t;
    }();
    return tags;
}

bool seqAnalyzeDialogEnabled(const SeqImageAnalyzeParam& p, int tag, const SeqAnalyzeDialogContext& ctx)
{
    const bool chosen = p.useF1 || p.useF2 || p.useF3 || p.useF4 || p.useRatio;
    const bool particles = chosen && p.analyzeParticles;
    switch (tag) {
    case 60: return ctx.zCount >= 2;
    case 15: return ctx.channels >= 2;
    case 58: return ctx.channels >= 3;
    case 59: return ctx.channels >= 4;
    case 24: return chosen && !ctx.ovalRois;
    case 18: case 9: case 10: case 11: case 21: case 1021: return chosen;
    case 35: case 25: case 41: case 43: case 42: case 44: case 34: case 47: case 48: case 49: case 50:
    case 26: case 28: case 29: case 30: case 31: case 32: case 33: case 51: case 54: case 55: return particles;
    case 56: case 1056: return particles && p.anyParticlePlot();
    default: return true;
    }
}

QString seqAnalyzeDialogIgnoreText(int tag, const SeqAnalyzeDialogContext& ctx)
{
    const auto form = [](bool on, const char* rest) {
        return QString::fromLatin1(on ? "" : "not ") + QString::fromLatin1(rest);
    };
    switch (tag) {
    case 45: return form(ctx.ignoreDividingUnderThreshold, "ignoring pixels of dividing image under thres");
    case 19: return form(ctx.ignoreUnderDisplayRange, "ignoring pixels under display range");
    case 20: return form(ctx.ignoreMaskedPixels, "ignoring masked pixels");
    default: return QString();
    }
}

SeqAnalyzeOutputs seqAnalyzeOutputPrefs(bool ensureOne)
{
    SeqAnalyzeOutputs o;
    Pref log(QStringLiteral("SeqImageAnalyzeOutputLog"));
    o.log = log.getBool(true);
    o.excel = Pref(QStringLiteral("SeqImageAnalyzeOutputExcel")).getBool(false);
    o.clipboard = Pref(QStringLiteral("SeqImageAnalyzeOutputClipboard")).getBool(false);
    if (ensureOne && !o.log && !o.excel && !o.clipboard) {
        o.log = true;
        log.setValue(true);
    }
    return o;
}

void setSeqAnalyzeOutputPrefs(const SeqAnalyzeOutputs& o)
{
    Pref(QStringLiteral("SeqImageAnalyzeOutputLog")).setValue(o.log);
    Pref(QStringLiteral("SeqImageAnalyzeOutputExcel")).setValue(o.excel);
    Pref(QStringLiteral("SeqImageAnalyzeOutputClipboard")).setValue(o.clipboard);
}

double seqAnalyzeMedian(std::vector<double> v)
{
    if (v.empty())
        return 0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2)
        return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + std::ptrdiff_t(mid));
    return 0.5 * (lower + upper);
}

statusT seqImageRoiPixelValues(SeqImageOnDisk* seq, int dispMode, int64_t frame, int32_t roi,
                               SeqImageAnalyzeRoiParam* param)
{
    if (!seq || !param)
        return kErrGeneral;
    SeqImageAnalyzeRoiParam& p = *param;
    p.maxValue = p.median = p.sum = p.sumSq = p.sumX = p.sumY = p.sumXX = p.sumYY = p.sumXY = 0;
    p.count = p.countInRange = 0;
    if (seq->isSparse())
        return kErrNotSupported;
    int32_t sub = -1, offset = 0, rowLength = 0;
    rectT<int> located;
    if (const statusT st = seq->locateRoiInFrame(roi, frame, &sub, &offset, &located, &rowLength, nullptr,
                                                 p.enlargeFactor))
        return st;
    SeqFrameGeometry g;
    if (!seq->frameGeometry(&g) || sub < 0 || size_t(sub) >= g.subregions.size())
        return kErrGeneral;
    const void* data = nullptr;
    heapT<float> floats;
    int pixelType = 0;
    if (const statusT st = seq->copyDispModeFrame(dispMode, frame, sub, 0, &data, floats, &pixelType))
        return st;
    if (!data)
        return kErrGeneral;
    const bool ratioMode = dispModes::isRatio(dispMode, false);
    const bool lowerLimit = p.forceRange || (!ratioMode && seq->ratio.cutoffDimmPixel);
    const DispLutRecord* lut = seq->dispModeLutRecord(0, dispMode);
    if (!lut)
        return kErrGeneral;
    const bool isSigned = pixelType == 3 || pixelType == 6 || pixelType == 7;
    double lo = lut->dispMin, hi = lut->dispMax;
    if (!isSigned) {
        lo = std::max(0.0, lo);
        hi = std::max(0.0, hi);
    }
    lo = limitAsStoredElement(lo, pixelType);
    hi = limitAsStoredElement(hi, pixelType);

    if (roi < 0 || roi >= seq->roiList.count())
        return 0;
    Roi::Element* e = seq->roiList.elementAt(roi)->elementAt(frame);
    if (!e)
        return 0;
    const rectT<int>& s = g.subregions[size_t(sub)];
    // Pixels set in the image mask are left out while the image says so, as in the ROI means.
    const auto* mask = seq->ignoreMaskedPixels ? reinterpret_cast<const unsigned char*>(seq->maskBitsOfRegion(sub))
                                               : nullptr;
    const listT<int>* list = roiPixelMaskCached(e, seq->ovalRois, &g.binning, &s, mask);
    if (!list)
        return 0;
    const int64_t width = std::abs(int64_t(s.s.x));
    const int64_t pixels = width * std::abs(int64_t(s.s.y));
    std::vector<double> values;
    if (p.collectValues)
        values.reserve(size_t(list->count()));
    for (int64_t k = 0; k < list->count(); ++k) {
        const int64_t o = list->data()[k];
        if (o < 0 || o >= pixels)
            continue;
        const double v = storedPixelValue(data, pixelType, o);
        // A not-a-number float fails the comparison and so is not left out.
        if (lowerLimit && v < lo)
            continue;
        const int px = int(o % width) + s.minX(), py = int(o / width) + s.minY();
        p.sum += v;
        p.sumSq += v * v;
        if (++p.count == 1 || v > p.maxValue) {
            p.maxValue = v;
            p.maxPos = vec2<int>(px, py);
        }
        if (p.collectValues)
            values.push_back(v);
        const bool inRange = lo < hi ? (lo < v && v < hi) : (hi < lo && hi < v && v < lo);
        if (inRange) {
            p.sumX += px;
            p.sumY += py;
            ++p.countInRange;
            p.sumXX += double(px) * px;
            p.sumYY += double(py) * py;
            p.sumXY += double(px) * py;
        }
    }
    if (p.count != 0 && p.collectValues)
        p.median = seqAnalyzeMedian(std::move(values));
    return 0;
}

SeqImageLineBound seqAnalyzeRegressionLine(const SeqImageAnalyzeRoiParam& r)
{
    SeqImageLineBound line;
    const double n = double(r.countInRange);
    const double q = n * r.sumXX - r.sumX * r.sumX;
    if (r.countInRange == 0 || q == 0)
        return line;
    const double z = n * r.sumXY - r.sumX * r.sumY;
    double b = 0;
    if (std::abs(q) > 1e-37)
        b = z / q;
    else if (z != 0)
        b = ((z > 0) == (q > 0)) ? 1e30 : -1e30;
    const double a = (r.sumY - b * r.sumX) / n;
    line.origin = vec2<double>(0, a);
    line.direction = vec2<double>(1, b);
    return line;
}

void seqAnalyzeRegressionCells(const SeqImageLineBound& line, double* A, double* B, double* C, double* D)
{
    const double dx = line.direction.x, dy = line.direction.y;
    const double s = dx == 1 ? dy : std::abs(dx) <= 1e-37 ? 1e37 : dy / dx;
    const double a = line.origin.x == 0 ? line.origin.y : line.origin.y - s * line.origin.x;
    *A = a;
    *B = s;
    *C = s == 0 ? 0 : -a / s;
    *D = s == 0 ? 0 : 1 / s;
}

statusT seqImageAnalyzeRois(SeqImageOnDisk* seq, SeqImageAnalyzeParam p, SeqImageAnalyzeResult* out)
{
    if (!seq || !out)
        return kErrGeneral;
    QString& t = out->text;
    t.clear();
    const QString id = seq->dataIDString().left(11);
    const long long shownFrame = static_cast<long long>(seq->currentFrame + 1);
    if (p.showDataId && p.showFrame)
        t += QStringLiteral("%1, frame %2\n").arg(id).arg(shownFrame);
    else if (p.showDataId)
        t += id + QLatin1Char('\n');
    else if (p.showFrame)
        t += QStringLiteral("frame %1\n").arg(shownFrame);

    const int64_t n = seq->roiList.count();
    if (n >= 2)
        t += analyzeRow("ROI#", n, [](int32_t r) { return QStringLiteral("\t%1").arg(r + 1); });
    std::vector<rectT<int>> rects;
    for (int64_t r = 0; r < n; ++r)
        rects.push_back(seqImageRoiRectInt(seq, int32_t(r), seq->currentFrame));
    const auto geometryRow = [&](const char* label, auto value) {
        t += analyzeRow(label, n, [&](int32_t r) {
            const rectT<int>& q = rects[size_t(r)];
            return QStringLiteral("\t%1").arg(static_cast<long long>(value(int64_t(q.o.x), int64_t(q.o.y),
                                                                           int64_t(q.s.x), int64_t(q.s.y))));
        });
    };
    if (p.showRoiBounds) {
        geometryRow("left", [](int64_t x, int64_t, int64_t w, int64_t) { return x + std::min<int64_t>(w, 0); });
        geometryRow("top", [](int64_t, int64_t y, int64_t, int64_t h) { return y + std::min<int64_t>(h, 0); });
        geometryRow("right", [](int64_t x, int64_t, int64_t w, int64_t) { return x + std::max<int64_t>(w, 0); });
        geometryRow("bottom", [](int64_t, int64_t y, int64_t, int64_t h) { return y + std::max<int64_t>(h, 0); });
    }
    if (p.showRoiSize) {
        geometryRow("width", [](int64_t, int64_t, int64_t w, int64_t) { return w; });
        geometryRow("height", [](int64_t, int64_t, int64_t, int64_t h) { return h; });
    }
    if (p.showRoiArea)
        geometryRow("area", [](int64_t, int64_t, int64_t w, int64_t h) { return std::abs(w) * std::abs(h); });
    if (p.showRoiCenter) {
        geometryRow("center x", [](int64_t x, int64_t, int64_t w, int64_t) { return x + w / 2; });
        geometryRow("center y", [](int64_t, int64_t y, int64_t, int64_t h) { return y + h / 2; });
    }

    // The image keeps the lines and particle maps it draws; a changed ROI count starts the lines
    // afresh, and each analysed channel overwrites its column.
    SeqAnalysisResults& kept = seq->analysisResults;
    std::vector<SeqImageLineBound>& lines = kept.lines;
    if (kept.roiCount != n || lines.size() != size_t(n) * 5)
        lines.assign(size_t(n) * 5, SeqImageLineBound());
    kept.roiCount = n;
    if (p.analyzeParticles)
        for (auto& maps : kept.particleMaps)
            maps.assign(size_t(n), SeqAnalysisResults::ParticleMap());

    statusT status = 0;
    const SeqParticleSettings particleStart = SeqParticleSettings::fromPrefs();
    const QString methodLabel = particleMethodLabel(particleStart.method, particleStart.thresFixval,
                                                    particleStart.clusterDiff, particleStart.clusterAreaLimit);
    if (const statusT st = seqParticleTimeCourseSetUp(seq, p))
        return st;
    const int64_t zN = std::max<int64_t>(1, seq->zCount);
    const int64_t keptZ = seq->currentZ;
    const int64_t firstZ = p.allZSlices ? 0 : std::min(seq->currentZslice(), zN - 1);
    const int64_t lastZ = p.allZSlices ? zN - 1 : firstZ;
    const bool dataFrame = analyzeIsDataFrame(seq);
    const int64_t channels = seq->chanN;
    // After a failure the later slices still get their "z stack" row, without channel rows, so
    // the report shows how far it got.
    for (int64_t z = firstZ; z <= lastZ; ++z) {
        seq->currentZ = z;
        if (zN >= 2)
            t += QStringLiteral("z stack %1\n").arg(static_cast<long long>(z + 1));
        for (int c = 0; c < 5 && status == 0; ++c) {
            if (!*p.channelSwitch(c))
                continue;
            if (c >= 1 && c <= 3 && (channels < c + 1 || !dataFrame))
                continue;
            const char* label = kAnalyzeChannels[c].label;
            auto stats = std::vector<SeqImageAnalyzeRoiParam>(size_t(n));
            for (int64_t r = 0; r < n && status == 0; ++r) {
                if (commandPeriodDown()) {
                    status = kErrCancel;
                    break;
                }
                stats[size_t(r)].collectValues = p.showMedian;
                // A ROI that cannot be measured keeps its zeroed record.
                (void)seqImageRoiPixelValues(seq, kAnalyzeChannels[c].mode, seq->currentFrame, int32_t(r),
                                             &stats[size_t(r)]);
                lines[size_t(c) * size_t(n) + size_t(r)] = seqAnalyzeRegressionLine(stats[size_t(r)]);
            }
            if (status != 0)
                break;
            const auto statRow = [&](const char* suffix, auto cell) {
                const QByteArray lab = QByteArray(label) + suffix;
                t += analyzeRow(lab.constData(), n, [&](int32_t r) { return cell(stats[size_t(r)], r); });
            };
            const auto g4 = analyzeG4Cell;
            if (p.showPixelN)
                statRow(" pixel N", [](const SeqImageAnalyzeRoiParam& s, int32_t) {
                    return QStringLiteral("\t%1").arg(static_cast<long long>(s.count));
                });
            if (p.showMean)
                statRow(" mean:", [&](const SeqImageAnalyzeRoiParam& s, int32_t) {
                    return g4(s.count == 0 ? 0 : s.sum * (1.0 / double(s.count)));
                });
            if (p.showStdev)
                statRow(" stdev:", [&](const SeqImageAnalyzeRoiParam& s, int32_t) {
                    if (s.count < 1)
                        return g4(0);
                    const double inv = 1.0 / double(s.count);
                    return g4(std::sqrt(std::max(0.0, (s.sumSq - s.sum * s.sum * inv) * inv)));
                });
            if (p.showRms)
                statRow(" rms:", [&](const SeqImageAnalyzeRoiParam& s, int32_t) {
                    return g4(s.count < 1 ? 0 : std::sqrt((1.0 / double(s.count)) * s.sumSq));
                });
            if (p.showMaxIntensity) {
                statRow(" max intensity", [&](const SeqImageAnalyzeRoiParam& s, int32_t) { return g4(s.maxValue); });
                statRow(" max pos x", [](const SeqImageAnalyzeRoiParam& s, int32_t) {
                    return QStringLiteral("\t%1").arg(s.maxPos.x);
                });
                statRow(" max pos y", [](const SeqImageAnalyzeRoiParam& s, int32_t) {
                    return QStringLiteral("\t%1").arg(s.maxPos.y);
                });
            }
            if (p.showMedian)
                statRow(" median", [&](const SeqImageAnalyzeRoiParam& s, int32_t) { return g4(s.median); });
            if (p.showLineRegress) {
                statRow(" line regress pixel N:", [](const SeqImageAnalyzeRoiParam& s, int32_t) {
                    return QStringLiteral("\t%1").arg(static_cast<long long>(s.countInRange));
                });
                const auto cells = [&](int which) {
                    return [&, which](const SeqImageAnalyzeRoiParam&, int32_t r) {
                        double v[4];
                        seqAnalyzeRegressionCells(lines[size_t(c) * size_t(n) + size_t(r)], &v[0], &v[1],
                                                  &v[2], &v[3]);
                        return g4(v[which]);
                    };
                };
                statRow(" line regress y = A + bx:", cells(0));
                statRow(" line regress y = a + Bx:", cells(1));
                statRow(" line regress x = C + dy:", cells(2));
                statRow(" line regress x = c + Dy:", cells(3));
            }
            if (p.analyzeParticles) {
                status = analyzeParticleSection(seq, p, c, n, methodLabel, &t);
                if (status == 0)
                    status = seqParticleTimeCourse(seq, p, c, kAnalyzeChannels[c].mode);
            }
        }
    }
    seq->currentZ = keptZ;
    seqParticleTimeCourseRefresh(seq, p);
    out->lineBounds = lines;
    for (int c = 0; c < SeqAnalysisResults::kSlots; ++c)
        kept.channelSlots[c] = *p.channelSwitch(c);
    kept.drawLines = p.showLineRegress;
    kept.drawSegments = p.drawRegressionSegment;
    kept.drawParticles = p.analyzeParticles;
    seq->showParticleResults = status == 0;
    seq->showAnalysisResults = status == 0;
    return status;
}
