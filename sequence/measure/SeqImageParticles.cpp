#include "sequence/measure/SeqImageParticles.h"

#include "sequence/measure/particleThresholds.h"

#include "image/core/ParticleAnalysis.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/displayModes.h"
#include "sequence/core/pixelValue.h"
#include "core/pref.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// A value as an element of the pixel type holds it: integer types truncated toward zero and
// held to their range (not a number as 0), float as float.
double particleValueInType(double v, int pixelType)
{
    if (pixelType == 6)
        return double(float(v));
    if (std::isnan(v))
        return 0;
    double lo = 0, hi = 0;
    switch (pixelType) {
    case 1: hi = 255; break;
    case 7: lo = -128, hi = 127; break;
    case 3: lo = -32768, hi = 32767; break;
    case 2: case 4: case 5: hi = 65535; break;
    default: return 0;
    }
    return std::clamp(std::trunc(v), lo, hi);
}

// A threshold or cluster depth as the comparisons with the pixel type's elements take it:
// truncated toward zero for the integer types (unsigned ones first raised to 0) and rounded to
// float for float data, but kept by value beyond the type's range, so that a threshold above
// every value the type can hold finds nothing rather than acting as its low 8 or 16 bits.
double particleLimitInType(double v, int pixelType)
{
    switch (pixelType) {
    case 1: case 2: case 4: case 5: return std::trunc(v > 0 ? v : 0.0);
    case 3: case 7: return std::trunc(v);
    case 6: return double(float(v));
    default: return v;
    }
}

// Stores a value (already held to the type) into element `index` of a plane of the pixel type.
void particleStoreValue(void* plane, int pixelType, int64_t index, double v)
{
    auto* p = static_cast<uint8_t*>(plane);
    v = particleValueInType(v, pixelType);
    switch (pixelType) {
    case 1: p[index] = uint8_t(v); break;
    case 7: p[index] = uint8_t(int8_t(v)); break;
    case 3: { const int16_t e = int16_t(v); std::memcpy(p + index * 2, &e, 2); break; }
    case 2: case 4: case 5: { const uint16_t e = uint16_t(v); std::memcpy(p + index * 2, &e, 2); break; }
    case 6: { const float e = float(v); std::memcpy(p + index * 4, &e, 4); break; }
    default: break;
    }
}

// The display minimum of the analysed channel: F1, F2 and ratio records; 0 for other modes.
double particleDisplayMin(SeqImageOnDisk* seq, int mode)
{
    if (mode != dispModes::kF1 && mode != dispModes::kF2 && mode != dispModes::kRatio)
        return 0;
    const DispLutRecord* r = seq->dispModeLutRecord(0, mode);
    return r ? r->dispMin : 0;
}

// The small-cluster test of method 5 over one ROI: a pixel of value v belongs to a particle
// when the 4-connected region around it brighter than v - depth holds at least one and at most
// `limit` pixels besides itself. Fills keep their path on an explicit stack of at most limit + 1
// entries and clear only the pixels they visited; along a run of equal values in a row the
// previous result is reused when both pixels lie in the same bright region (and so have the
// same border), which they do when the depth is above 0. The prominence of a cluster pixel is its value above the mean of the border:
// the pixels next to the region that are not above the level.
class ParticleSmallClusterTest {
public:
    ParticleSmallClusterTest(const void* data, int pixelType, int32_t offset, int32_t rowLength, int w, int h,
                             double depth, int32_t limit)
        : data_(data), type_(pixelType), offset_(offset), rowLength_(rowLength), w_(w), h_(h), depth_(depth),
          limit_(limit), visited_(size_t(w) * size_t(h), 0)
    {
        // The path holds the start pixel and at most `limit` further ones, and never more than
        // the ROI's pixels: a limit beyond the ROI asks for no room it cannot use. The visited
        // list holds each ROI pixel at most once. Neither grows during a test.
        const size_t pixels = visited_.size();
        stack_.reserve(std::min(size_t(std::max(0, limit)), pixels > 0 ? pixels - 1 : 0) + 1);
        visitedList_.reserve(pixels);
    }

    // The cluster size, -1 when it passes the limit, 0 when v is not above the depth. With a
    // size of 1 or more, `prominence` (when given) gets v less the border's mean in the pixel
    // type (0 for a region without border: one that fills the whole ROI).
    int32_t test(int x, int y, double v, double* prominence = nullptr)
    {
        if (!(v > depth_))
            return 0;
        // The level in the data's own arithmetic: float images subtract in single precision.
        double level = v - depth_;
        if (type_ == 6)
            level = double(float(v) - float(depth_));
        // Two neighbours of one value lie in the same bright region only when that value is above
        // its own level; with a depth of 0 (a difference below 1 on integer data) each of a run
        // of equal values has brighter neighbours of its own, so each is tested.
        if (memoY_ == y && memoX_ == x - 1 && memoV_ == v && v > level) {
            memoX_ = x;
            if (prominence && memoResult_ >= 1)
                *prominence = memoProminence_;
            return memoResult_;
        }
        int32_t size = 0;
        int32_t result = 0;
        double borderSum = 0;
        int64_t borderCount = 0;
        stack_.clear();
        visit(x, y);
        stack_.push_back(Unit{x, y, 0});
        static constexpr int kDx[4] = {0, 0, -1, 1}, kDy[4] = {-1, 1, 0, 0};
        while (!stack_.empty()) {
            Unit& top = stack_.back();
            if (top.next == 4) {
                stack_.pop_back();
                continue;
            }
            const int d = top.next++;
            const int nx = top.x + kDx[d], ny = top.y + kDy[d];
            if (nx < 0 || ny < 0 || nx >= w_ || ny >= h_ || visited_[size_t(ny) * size_t(w_) + size_t(nx)])
                continue;
            visit(nx, ny);
            const double nv = value(nx, ny);
            if (!(nv > level)) {
                borderSum += nv;
                ++borderCount;
                continue;
            }
            if (size >= limit_) {
                result = -1;
                break;
            }
            ++size;
            stack_.push_back(Unit{nx, ny, 0});
        }
        if (result == 0)
            result = size;
        for (const int32_t i : visitedList_)
            visited_[size_t(i)] = 0;
        visitedList_.clear();
        memoX_ = x;
        memoY_ = y;
        memoV_ = v;
        memoResult_ = result;
        memoProminence_ = 0;
        if (result >= 1 && borderCount > 0)
            memoProminence_ = particleValueInType(v - borderSum / double(borderCount), type_);
        if (prominence && result >= 1)
            *prominence = memoProminence_;
        return result;
    }

private:
    struct Unit {
        int x, y;
        int next;   // the next direction to try; 4 when all were tried
    };
    double value(int x, int y) const
    {
        return storedPixelValue(data_, type_, int64_t(offset_) + x + int64_t(rowLength_) * y);
    }
    void visit(int x, int y)
    {
        const int32_t i = y * w_ + x;
        visited_[size_t(i)] = 1;
        visitedList_.push_back(i);
    }

    const void* data_;
    int type_;
    int32_t offset_, rowLength_;
    int w_, h_;
    double depth_;
    int32_t limit_;
    std::vector<uint8_t> visited_;
    std::vector<int32_t> visitedList_;
    std::vector<Unit> stack_;
    int memoX_ = -10, memoY_ = -10;
    double memoV_ = 0;
    int32_t memoResult_ = 0;
    double memoProminence_ = 0;
};

} // namespace

int32_t particleMethodPref() { return Pref(QStringLiteral("SeqImageParticleAnalysis_method")).intValue(0); }
double particleThresFixvalPref()
{
    return double(Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).floatValue(0.0f));
}
double particleClusterDiffPref()
{
    return double(Pref(QStringLiteral("SeqImageParticleAnalysis_clusterDiff")).floatValue(20.0f));
}
int32_t particleClusterAreaLimitPref()
{
    return Pref(QStringLiteral("SeqImageParticleAnalysis_clusterAreaLimit")).intValue(50);
}
int32_t particleMinPixPref() { return Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).intValue(5); }
int32_t particleNlimitPref() { return Pref(QStringLiteral("SeqImageParticleAnalysis_particleNlimit")).intValue(10000); }

QString particleMethodLabel(int32_t method, double thresFixval, double clusterDiff, int32_t clusterAreaLimit)
{
    switch (method) {
    case 1: return QString::asprintf("fixed val (%.1f)", thresFixval);
    case 2: return QStringLiteral("auto(iterative mehtod)");
    case 3: return QStringLiteral("auto (fuzzy thresholding using entropy)");
    case 4: return QStringLiteral("auto (fuzzy thresholding minimum \"fuzziness\"");
    case 5:
        return QString::asprintf("small cluster diff(%.*f) pixNlimit(%d)", clusterDiff < 1.0 ? 3 : 1, clusterDiff,
                                 clusterAreaLimit);
    default: return QStringLiteral("minimum limit of image display");
    }
}

SeqParticleSettings SeqParticleSettings::fromPrefs()
{
    SeqParticleSettings s;
    s.method = particleMethodPref();
    s.thresFixval = float(particleThresFixvalPref());
    s.clusterDiff = particleClusterDiffPref();
    s.clusterAreaLimit = particleClusterAreaLimitPref();
    s.minPix = particleMinPixPref();
    s.nLimit = particleNlimitPref();
    return s;
}

SeqIgorParticleCounter& seqIgorParticleCounter()
{
    static SeqIgorParticleCounter counter;
    return counter;
}

std::function<bool()>& seqIgorParticlesReachable()
{
    static std::function<bool()> reachable;
    return reachable;
}

statusT seqImageCountParticles(SeqImageOnDisk* seq, int dispMode, int32_t roi, int64_t frame,
                               const SeqParticleSettings& s, SeqParticleResult* out, SeqImageOnDisk* destImage)
{
    if (!seq || !out)
        return kErrGeneral;
    if (seq->isSparse())
        return kErrNotSupported;
    // The automatic thresholds see the pixels below the display minimum of F1 and F2 as 0 when
    // the image ignores pixels under its display range.
    const bool autoMethod = s.method >= 2 && s.method <= 4;
    const bool zeroBelow = autoMethod && seq->backgroundPrefs.ignoreUnderDisplayRange &&
                           (dispMode == dispModes::kF1 || dispMode == dispModes::kF2);
    const double zeroBelowMin = zeroBelow ? particleDisplayMin(seq, dispMode) : 0.0;
    // An Igor Pro that answers computes them itself and analyses the particles there.
    if (autoMethod && seqIgorParticleCounter() && seqIgorParticlesReachable() && seqIgorParticlesReachable()())
        return seqIgorParticleCounter()(seq, dispMode, roi, frame, s.minPix, s.method, zeroBelow, zeroBelowMin, out);
    SeqFrameGeometry g;
    if (!seq->frameGeometry(&g) || g.subregions.empty())
        return kErrGeneral;
    int32_t sub = 0, offset = 0, rowLength = 0;
    int w = 0, h = 0;
    vec2<int> origin(g.subregions[0].minX(), g.subregions[0].minY());
    if (roi < 0 || roi >= seq->roiList.count()) {
        w = std::abs(g.subregions[0].s.x);
        h = std::abs(g.subregions[0].s.y);
        rowLength = w;
    } else {
        rectT<int> rect;
        if (seq->locateRoiInFrame(roi, frame, &sub, &offset, &rect, &rowLength) != 0 || sub < 0)
            return 0;
        w = std::abs(rect.s.x);
        h = std::abs(rect.s.y);
        origin = vec2<int>(rect.minX(), rect.minY());
    }
    const void* data = nullptr;
    heapT<float> floats;
    int pixelType = 0;
    if (const statusT st = seq->copyDispModeFrame(dispMode, frame, sub, 0, &data, floats, &pixelType))
        return st;
    ParticleAnalysis pa;
    pa.volume = cubeT<unsigned char>(vec3<int>(w, h, 1));
    if (int64_t(w) * h > 0 && !pa.volume.data())
        return kErrNoMemory;

    // The pixels of row y that are analysed: the whole row, or those of the ellipse inscribed in
    // the rectangle.
    const auto rowSpan = [&](int y, int* first, int* last) {
        *first = 0;
        *last = w - 1;
        if (seq->ovalRois) {
            const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
            const double q = double(h - 1) * (h - 1) - 4 * (y - cy) * (y - cy);
            const double half = q <= 0 || h <= 1 ? 0 : std::sqrt(q) * (w - 1) / (h - 1) / 2;
            *first = std::max(int(std::trunc(cx - half)), 0);
            *last = std::min(int(std::trunc(cx + half + 1)) - 1, w - 1);
        }
    };
    const bool knownType = data && pixelType >= 1 && pixelType <= 7;
    // Pixels set in the image mask are no particle pixels when the image ignores them; the
    // automatic thresholds see them as 0, as Igor Pro is sent them. The bits are least
    // significant first within each word, so on this little-endian layout they read byte by byte.
    const auto* maskBits =
        seq->ignoreMaskedPixels ? reinterpret_cast<const unsigned char*>(seq->maskBitsOfRegion(sub)) : nullptr;
    const auto masked = [&](int64_t at) { return maskBits && ((maskBits[at / 8] >> (at % 8)) & 1) != 0; };
    const auto pixelAt = [&](int64_t at) {
        if (masked(at))
            return 0.0;
        const double v = storedPixelValue(data, pixelType, at);
        return zeroBelow && v < zeroBelowMin ? 0.0 : v;
    };

    double t = 0;
    if (autoMethod) {
        // The automatic threshold of the analysed pixels, read where they lie; the particles are
        // the pixels above it.
        const ThresholdValues values = [&](const std::function<void(double)>& take) {
            if (!knownType)
                return;
            for (int y = 0; y < h; ++y) {
                int first = 0, last = 0;
                rowSpan(y, &first, &last);
                for (int x = first; x <= last; ++x)
                    take(pixelAt(int64_t(offset) + x + int64_t(rowLength) * y));
            }
        };
        t = particleAutoThreshold(s.method, values, pixelType != 6);
    } else {
        if (s.method == 0 || seq->backgroundPrefs.ignoreUnderDisplayRange)
            t = particleDisplayMin(seq, dispMode);
        if (s.method == 1)
            t = std::max(t, double(s.thresFixval));
        t = particleLimitInType(t, pixelType);
    }

    // With a destination image, each examined pixel's value above its threshold (for small
    // clusters its prominence) in the frame's layout, kept until the counted particles are known.
    std::vector<double> scratch;
    if ((destImage || (out->wantExcess && s.method == 5)) && w > 0 && h > 0) {
        try {
            scratch.assign(size_t(int64_t(offset) + (w - 1) + int64_t(rowLength) * (h - 1) + 1), 0.0);
        } catch (const std::bad_alloc&) {
            return kErrNoMemory;
        }
    }
    unsigned char* mask = pa.volume.data();
    std::unique_ptr<ParticleSmallClusterTest> cluster;
    if (s.method == 5 && data) {
        try {
            cluster = std::make_unique<ParticleSmallClusterTest>(data, pixelType, offset, rowLength, w, h,
                                                                 particleLimitInType(s.clusterDiff, pixelType),
                                                                 s.clusterAreaLimit);
        } catch (const std::bad_alloc&) {
            // No room for the test: an empty mask would report "no particles" as a result.
            return kErrNoMemory;
        }
    }
    if (knownType)
        for (int y = 0; y < h; ++y) {
            int first = 0, last = 0;
            rowSpan(y, &first, &last);
            for (int x = first; x <= last; ++x) {
                const int64_t at = int64_t(offset) + x + int64_t(rowLength) * y;
                const double v = pixelAt(at);
                // Not a number never reaches the threshold nor passes the cluster test.
                double above = 0;
                const bool on = masked(at) ? false
                                : cluster  ? cluster->test(x, y, v, scratch.empty() ? nullptr : &above) > 0
                                : autoMethod ? v > t
                                             : v >= t;
                mask[int64_t(y) * w + x] = on ? 1 : 0;
                if (on && !scratch.empty())
                    scratch[size_t(at)] = cluster ? above : particleValueInType(v - t, pixelType);
            }
        }
    if (const statusT st = pa.labelParticles(1, 2))
        return st;
    pa.sortBySize();
    if (s.nLimit >= 0 && pa.particles.size() > size_t(s.nLimit))
        pa.particles.resize(size_t(s.nLimit));
    int32_t count = 0;
    while (size_t(count) < pa.particles.size() && pa.particles[size_t(count)].count >= s.minPix)
        ++count;

    out->count = count;
    out->areas.clear();
    out->pixelSums.assign(size_t(count), 0.f);
    out->centroids.assign(size_t(count), vec2<double>(0, 0));
    out->mapWidth = w;
    out->mapHeight = h;
    out->mapOrigin = origin;
    out->map.assign(size_t(w) * size_t(h), 64);
    // The destination's plane of the same frame, sub-region, channel 0 and z slice (the source's
    // current one, at most the destination's last). Values go in by value, converted to its
    // pixel type; an index outside its sub-region is left out.
    void* dest = nullptr;
    int64_t destPixels = 0;
    if (destImage && !scratch.empty()) {
        const int64_t z = std::min(seq->currentZslice(), std::max<int64_t>(destImage->zCount, 1) - 1);
        dest = const_cast<void*>(destImage->regionData(frame, 0, z, sub));
        destPixels = dest ? destImage->subregionPixels(sub) : 0;
    }
    out->excess.assign(out->wantExcess ? size_t(w) * size_t(h) : 0, 0.f);
    std::vector<ParticleAnalysis::Record> voxels;
    std::vector<ParticleAnalysis::UnitT> stack;
    // Float pixels are summed in raster order, so the sum does not depend on the walk; integer
    // pixels sum exactly in any order.
    const bool ordered = pixelType == 6;
    for (int32_t i = 0; i < count; ++i) {
        const ParticleAnalysis::Record& r = pa.particles[size_t(i)];
        out->areas.push_back(r.count);
        uint32_t n = 0;
        voxels.clear();
        if (const statusT st = pa.floodFillCore(r.x, r.y, r.z, &n, 2, 1, &voxels, stack, ordered))
            return st;
        double sum = 0, sx = 0, sy = 0;
        for (const ParticleAnalysis::Record& p : voxels) {
            const int64_t at = int64_t(offset) + p.x + int64_t(rowLength) * p.y;
            const double v = storedPixelValue(data, pixelType, at);
            sum += v;
            if (dest && at < destPixels)
                particleStoreValue(dest, destImage->pixelType, at, scratch[size_t(at)]);
            out->map[size_t(p.y) * size_t(w) + size_t(p.x)] = 0;
            // Small clusters give their prominence; the thresholds subtract in the data's own
            // arithmetic (float images in single precision).
            if (out->wantExcess)
                out->excess[size_t(p.y) * size_t(w) + size_t(p.x)] =
                    cluster ? float(scratch[size_t(at)]) : pixelType == 6 ? float(v) - float(t) : float(v - t);
            sx += p.x;
            sy += p.y;
        }
        const double k = std::max<double>(1, double(voxels.size()));
        out->pixelSums[size_t(i)] = float(sum);
        out->centroids[size_t(i)] = vec2<double>(sx / k, sy / k);
    }
    return 0;
}

std::vector<std::vector<vec2<int>>> outerContours(const std::vector<uint8_t>& mask, int w, int h)
{
    std::vector<std::vector<vec2<int>>> contours;
    if (w <= 0 || h <= 0 || mask.size() < size_t(w) * size_t(h))
        return contours;
    // OpenCV's contour finder, outer borders only, straight runs reduced to their end points:
    // its order of contours and of their points is the order the ROIs get.
    cv::Mat painted(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            painted.at<uint8_t>(y, x) = mask[size_t(y) * size_t(w) + size_t(x)] != 0 ? 1 : 0;
    std::vector<std::vector<cv::Point>> found;
    cv::findContours(painted, found, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    contours.reserve(found.size());
    for (const std::vector<cv::Point>& c : found) {
        std::vector<vec2<int>> points;
        points.reserve(c.size());
        for (const cv::Point& q : c)
            points.emplace_back(q.x, q.y);
        contours.push_back(std::move(points));
    }
    return contours;
}

statusT seqImageAutoRoisByParticles(SeqImageOnDisk* seq, const SeqParticleSettings& s)
{
    if (!seq)
        return kErrGeneral;
    SeqFrameGeometry g;
    if (!seq->frameGeometry(&g) || g.subregions.empty())
        return kErrGeneral;
    while (seq->roiList.count() > 0)
        seq->roiList.deleteAt(seq->roiList.count() - 1);
    seq->activeRoi = -1;
    const rectT<int>& r0 = g.subregions[0];
    const rectT<double> whole(double(r0.minX()) * g.binning.x, double(r0.minY()) * g.binning.y,
                              double(std::abs(r0.s.x)) * g.binning.x, double(std::abs(r0.s.y)) * g.binning.y);
    if (const statusT st = roiSetAddRect(seq, &whole, -1))
        return st;
    seq->dataChanged();
    seq->saveBackHeaderNeeded = true;
    // The particle results now belong to the one whole-frame ROI: the maps of an earlier report
    // (of ROIs just deleted) must not be drawn or correlated any more.
    for (auto& maps : seq->analysisResults.particleMaps)
        maps.assign(1, SeqAnalysisResults::ParticleMap());
    SeqParticleResult res;
    if (const statusT st = seqImageCountParticles(seq, seq->dispMode, 0, seq->currentFrame, s, &res))
        return st;
    // This run's particles are kept as the map of the first channel slot, as a report keeps its.
    seq->analysisResults.particleMaps[0][0] =
        SeqAnalysisResults::ParticleMap{res.mapOrigin, res.mapWidth, res.mapHeight, res.map};
    std::vector<uint8_t> painted(res.map.size());
    for (size_t i = 0; i < res.map.size(); ++i)
        painted[i] = res.map[i] == 0 ? 1 : 0;
    const auto contours = outerContours(painted, res.mapWidth, res.mapHeight);
    if (!contours.empty()) {
        while (seq->roiList.count() > 0)
            seq->roiList.deleteAt(seq->roiList.count() - 1);
        for (const auto& c : contours) {
            listT<vec2<double>> points;
            if (points.resize(int64_t(c.size())) != 0)
                return kErrNoMemory;
            for (size_t i = 0; i < c.size(); ++i)
                points.data()[i] = vec2<double>(double(c[i].x + r0.minX()) * g.binning.x,
                                                double(c[i].y + r0.minY()) * g.binning.y);
            seq->roiList.add(Roi(points, 0));
        }
    }
    seq->dataChanged();
    return seq->roisChanged();
}
