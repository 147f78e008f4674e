#include "sequence/measure/SeqParticleTimeCourse.h"

#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/measure/SeqImageParticles.h"
#include "platform/files/commandPeriod.h"
#include "image/core/displayModes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

const char* const kParticleMeasureNames[SeqParticlePlotSet::kMeasures] = {"particleN", "particleArea", "particlePixSum",
                                                                          "particlePixMean"};
const char* const kParticleSlotNames[SeqParticlePlotSet::kSlots] = {"f1", "f2", "F3", "F4", "ratio"};

// Without the window layer a plot only remembers whether it is shown.
class ParticlePlotStandIn : public SeqParticlePlotWindow {
public:
    explicit ParticlePlotStandIn(vec2<int> corner) : frame_(double(corner.x), double(corner.y), 100, 80) {}
    void setVisible(bool visible) override { visible_ = visible; }
    bool isVisible() const override { return visible_; }
    rectT<double> frame() const override { return frame_; }
    void refresh() override {}

private:
    rectT<double> frame_;
    bool visible_ = false;
};

int particleEdge16(double v)
{
    if (!(v == v))
        return 0;
    return int(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

bool particlePlotSwitch(const SeqImageAnalyzeParam& p, int measure)
{
    switch (measure) {
    case 0: return p.plotParticleN;
    case 1: return p.plotParticleArea;
    case 2: return p.plotParticlePixSum;
    default: return p.plotParticlePixMean;
    }
}

// A new one-channel image with the source's settings, ROIs and layout, every frame zero: 8-bit,
// or float for a ratio display mode. -108 when its frames cannot be had.
statusT makeParticleImage(SeqImageOnDisk* src, int dispMode, std::unique_ptr<SeqImageOnDisk>* out)
{
    const int type = dispModes::isRatio(dispMode, true) ? BioImage::kPixelFloat : BioImage::kPixelU8;
    auto img = std::make_unique<SeqImageOffline>(1);
    const rectT<int> F = src->fullRect;
    if (const statusT st = img->setupNewImage(src->binning, type, std::abs(F.s.x), std::abs(F.s.y), 1, src->frameCount,
                                              std::max<int64_t>(1, src->zCount), nullptr, nullptr, 0))
        return st;
    img->resetImageArea(src->fullRect, src->subRects.empty() ? src->fullRect : src->subRects.front(), src->binning);
    img->subRects = src->subRects;
    img->setChanN(1);
    if (img->pixelType != type)
        img->setDtype(type, false);
    if (const statusT st = img->clearData())
        return st;
    img->pixelSizeUm = src->pixelSizeUm;
    img->scaleLength = src->scaleLength;
    img->timeUnitMs = src->timeUnitMs;
    // The settings, the drift correction of each frame and every ROI whole (the settings record
    // carries only simple rectangles of the first ROIs).
    src->copySettingsTo(img.get());
    img->ovalRois = src->ovalRois;
    img->roiColors = src->roiColors;
    *out = std::move(img);
    return 0;
}

// The particle pixels of one ROI's count into frame f of the particle image, at the places
// they have in the source's frame; values beyond an 8-bit image's range are saturated.
void writeParticlePixels(SeqImageOnDisk* src, SeqImageOnDisk* dest, int32_t roi, int64_t frame,
                         const SeqParticleResult& res)
{
    if (res.excess.size() != size_t(res.mapWidth) * size_t(res.mapHeight))
        return;
    int32_t sub = 0, offset = 0, rowLength = res.mapWidth;
    if (roi >= 0 && roi < src->roiList.count()) {
        rectT<int> rect;
        if (src->locateRoiInFrame(roi, frame, &sub, &offset, &rect, &rowLength) != 0 || sub < 0)
            return;
    }
    const int64_t z = std::clamp<int64_t>(src->currentZ, 0, std::max<int64_t>(1, dest->zCount) - 1);
    auto* plane = static_cast<uint8_t*>(dest->rawDataPtr(frame, 0, z));
    if (!plane)
        return;
    const rectT<int> s = dest->subregionRect(sub);
    const int64_t pixels = int64_t(std::abs(s.s.x)) * std::abs(s.s.y);
    uint8_t* base = plane + dest->subregionByteOffset(sub);
    const bool isFloat = dest->pixelType == BioImage::kPixelFloat;
    for (int y = 0; y < res.mapHeight; ++y)
        for (int x = 0; x < res.mapWidth; ++x) {
            const size_t m = size_t(y) * size_t(res.mapWidth) + size_t(x);
            if (res.map[m] != 0)
                continue;
            const int64_t i = int64_t(offset) + x + int64_t(rowLength) * y;
            if (i < 0 || i >= pixels)
                continue;
            const float v = res.excess[m];
            if (isFloat)
                reinterpret_cast<float*>(base)[i] = v;
            else
                base[i] = uint8_t(v >= 255.f ? 255 : v > 0.f ? int(v) : 0);
        }
}

void finishParticleImage(SeqImageOnDisk* src, std::unique_ptr<SeqImageOnDisk> img)
{
    img->timeStamps = src->timeStamps;
    img->setDataLoaded(true);
    img->setDispMode(0);
    img->roisChanged();
    const QString title = src->dataIDString() + QStringLiteral("_particle");
    if (particleImageShower())
        particleImageShower()(std::move(img), title);
}

} // namespace

// ---- the table ----

bool SeqParticlePlotTable::allocate(int64_t rois, int64_t frames)
{
    values.clear();
    roiCount = frameCount = 0;
    rangeMin = rangeMax = 0;
    if (rois < 0 || frames < 0)
        return false;
    try {
        values.assign(size_t(rois) * size_t(frames), 0.f);
    } catch (const std::bad_alloc&) {
        values.clear();
        return false;
    }
    roiCount = rois;
    frameCount = frames;
    return true;
}

float SeqParticlePlotTable::at(int64_t frame, int64_t roi) const
{
    if (frame < 0 || roi < 0 || frame >= frameCount || roi >= roiCount)
        return 0;
    return values[size_t(frame * roiCount + roi)];
}

void SeqParticlePlotTable::put(int64_t frame, int64_t roi, float v)
{
    if (frame < 0 || roi < 0 || frame >= frameCount || roi >= roiCount)
        return;
    values[size_t(frame * roiCount + roi)] = v;
    const bool finite = std::isfinite(v);
    if (frame == 0 && roi == 0)
        rangeMin = rangeMax = finite ? double(v) : 0.0;
    else if (finite) {
        rangeMin = std::min(rangeMin, double(v));
        rangeMax = std::max(rangeMax, double(v));
    }
}

// ---- the set ----

QString SeqParticlePlotSet::name(int measure, int slot)
{
    if (measure < 0 || measure >= kMeasures || slot < 0 || slot >= kSlots)
        return QString();
    return QStringLiteral("%1[%2]").arg(QLatin1String(kParticleMeasureNames[measure]),
                                       QLatin1String(kParticleSlotNames[slot]));
}

SeqParticlePlotSet::SeqParticlePlotSet(SeqImageOnDisk* owner) : owner_(owner)
{
    for (int m = 0; m < kMeasures; ++m)
        for (int c = 0; c < kSlots; ++c) {
            const int o = 100 + 10 * m + 50 * c;
            places_[size_t(index(m, c))] = rectT<int>(o, o, 100, 80);
        }
}

SeqParticlePlotSet::~SeqParticlePlotSet() { close(); }

SeqParticlePlotSet::WindowMaker& SeqParticlePlotSet::windowMaker()
{
    static WindowMaker maker;
    return maker;
}

statusT SeqParticlePlotSet::open()
{
    for (int m = 0; m < kMeasures; ++m)
        for (int c = 0; c < kSlots; ++c) {
            const int k = index(m, c);
            if (windows_[size_t(k)])
                continue;
            const rectT<int>& r = places_[size_t(k)];
            const vec2<int> corner(r.o.x + std::min(r.s.x, 0), r.o.y + std::min(r.s.y, 0));
            std::unique_ptr<SeqParticlePlotWindow> w;
            if (windowMaker())
                w = windowMaker()(this, k, name(m, c), corner);
            if (!w)
                w = std::make_unique<ParticlePlotStandIn>(corner);
            windows_[size_t(k)] = std::move(w);
        }
    return 0;
}

void SeqParticlePlotSet::close()
{
    for (int k = 0; k < kCount; ++k) {
        std::unique_ptr<SeqParticlePlotWindow>& w = windows_[size_t(k)];
        if (!w)
            continue;
        const rectT<double> f = w->frame();
        const int left = particleEdge16(f.o.x + std::min(f.s.x, 0.0)), right = particleEdge16(f.o.x + std::max(f.s.x, 0.0));
        const int top = particleEdge16(f.o.y + std::min(f.s.y, 0.0)), bottom = particleEdge16(f.o.y + std::max(f.s.y, 0.0));
        places_[size_t(k)] = rectT<int>(left, top, right - left, bottom - top);
        w.reset();
    }
}

void SeqParticlePlotSet::refreshShown()
{
    for (const auto& w : windows_)
        if (w && w->isVisible())
            w->refresh();
}

// ---- planes ----

int64_t particlePlaneColumnBytes(int64_t pixels) { return pixels < 0 ? 1 : pixels / 8 + 1; }

void packParticleMap(const uint8_t* map, int64_t pixels, uint8_t* column)
{
    std::memset(column, 0, size_t(particlePlaneColumnBytes(pixels)));
    for (int64_t i = 0; i < pixels; ++i)
        if (map[i] != 0)
            column[i / 8] = uint8_t(column[i / 8] | (0x80u >> (i % 8)));
}

bool SeqParticleTimeCourses::onParticle(int slot, int64_t roi, int64_t frame, int64_t i) const
{
    if (slot < 0 || slot >= SeqParticlePlotSet::kSlots || roi < 0 || size_t(roi) >= planes[size_t(slot)].size() ||
        size_t(roi) >= mapSizes.size() || frame < 0 || frame >= planeFrames)
        return false;
    const int64_t pixels = int64_t(mapSizes[size_t(roi)].x) * mapSizes[size_t(roi)].y;
    if (i < 0 || i >= pixels)
        return false;
    const std::vector<uint8_t>& plane = planes[size_t(slot)][size_t(roi)];
    const size_t at = size_t(frame * particlePlaneColumnBytes(pixels) + i / 8);
    return at < plane.size() && !(plane[at] & (0x80u >> (i % 8)));
}

SeqParticleTimeCourses* SeqParticleTimeCourses::find(SeqImageOnDisk* seq)
{
    return seq ? dynamic_cast<SeqParticleTimeCourses*>(seq->analysisResults.particleTimeCourses.get()) : nullptr;
}

SeqParticleTimeCourses& SeqParticleTimeCourses::of(SeqImageOnDisk* seq)
{
    if (SeqParticleTimeCourses* found = find(seq))
        return *found;
    auto made = std::make_unique<SeqParticleTimeCourses>(seq);
    SeqParticleTimeCourses& kept = *made;
    seq->analysisResults.particleTimeCourses = std::move(made);
    return kept;
}

std::function<void(std::unique_ptr<SeqImageOnDisk>, const QString&)>& particleImageShower()
{
    static std::function<void(std::unique_ptr<SeqImageOnDisk>, const QString&)> shower;
    return shower;
}

// ---- the report's steps ----

statusT seqParticleTimeCourseSetUp(SeqImageOnDisk* seq, const SeqImageAnalyzeParam& p)
{
    if (!seq)
        return kErrGeneral;
    const bool plots = p.analyzeParticles && p.anyParticlePlot();
    if (!plots) {
        // Nothing to make: only windows that exist close.
        if (SeqParticleTimeCourses* tc = SeqParticleTimeCourses::find(seq))
            tc->plots.close();
        return 0;
    }
    SeqParticleTimeCourses& tc = SeqParticleTimeCourses::of(seq);
    const size_t n = size_t(std::max<int64_t>(0, seq->roiList.count()));
    for (auto& slot : tc.planes)
        slot.assign(n, std::vector<uint8_t>());
    tc.mapSizes.assign(n, vec2<int>(0, 0));
    tc.planeFrames = 0;
    return tc.plots.open();
}

statusT seqParticleTimeCourse(SeqImageOnDisk* seq, const SeqImageAnalyzeParam& p, int slot, int dispMode)
{
    if (!seq || slot < 0 || slot >= SeqParticlePlotSet::kSlots)
        return kErrGeneral;
    if (!p.analyzeParticles || !p.anyParticlePlot() || seq->frameCount < 2)
        return 0;
    SeqParticleTimeCourses& tc = SeqParticleTimeCourses::of(seq);
    SeqParticlePlotSet& set = tc.plots;
    set.open();
    const int64_t n = seq->roiList.count(), frames = seq->frameCount;
    for (int m = 0; m < SeqParticlePlotSet::kMeasures; ++m) {
        const int k = SeqParticlePlotSet::index(m, slot);
        SeqParticlePlotWindow* w = set.window(k);
        if (!particlePlotSwitch(p, m)) {
            if (w)
                w->setVisible(false);
            continue;
        }
        if (!set.table(k).allocate(n, frames))
            return kErrNoMemory;
        if (w)
            w->setVisible(true);
    }
    std::unique_ptr<SeqImageOnDisk> image;
    if (p.makeParticleImage)
        if (const statusT st = makeParticleImage(seq, dispMode, &image))
            return st;
    const size_t rois = size_t(std::max<int64_t>(0, n));
    for (auto& planes : tc.planes)
        if (planes.size() != rois)
            planes.resize(rois);
    if (tc.mapSizes.size() != rois)
        tc.mapSizes.resize(rois, vec2<int>(0, 0));
    tc.planeFrames = frames;

    statusT status = 0;
    const SeqParticleSettings s = SeqParticleSettings::fromPrefs();
    std::vector<uint8_t> fitted;   // one frame's map in its ROI's column size, reused
    for (int64_t f = 0; f < frames && status == 0; ++f)
        for (int64_t r = 0; r < n; ++r) {
            if (commandPeriodDown()) {
                status = kErrCancel;
                break;
            }
            SeqParticleResult res;
            res.wantExcess = image != nullptr;
            if (const statusT st = seqImageCountParticles(seq, dispMode, int32_t(r), f, s, &res)) {
                status = st;
                break;
            }
            if (image)
                writeParticlePixels(seq, image.get(), int32_t(r), f, res);
            std::vector<uint8_t>& plane = tc.planes[size_t(slot)][size_t(r)];
            if (f == 0) {
                tc.mapSizes[size_t(r)] = vec2<int>(res.mapWidth, res.mapHeight);
                const int64_t pixels = int64_t(res.mapWidth) * res.mapHeight;
                try {
                    plane.assign(size_t(particlePlaneColumnBytes(pixels) * frames), 0);
                } catch (const std::bad_alloc&) {
                    plane.clear();
                    status = kErrNoMemory;
                    break;
                }
            }
            // Columns are sized by the map of frame 0: a later map is clipped to it, or made up
            // with pixels outside particles when smaller.
            const vec2<int> size = tc.mapSizes[size_t(r)];
            const int64_t pixels = int64_t(size.x) * size.y;
            fitted.assign(size_t(pixels), 64);
            for (int y = 0; y < std::min(size.y, res.mapHeight); ++y)
                for (int x = 0; x < std::min(size.x, res.mapWidth); ++x)
                    fitted[size_t(y) * size_t(size.x) + size_t(x)] = res.map[size_t(y) * size_t(res.mapWidth) + size_t(x)];
            const int64_t column = particlePlaneColumnBytes(pixels);
            if (int64_t(plane.size()) >= (f + 1) * column)
                packParticleMap(fitted.data(), pixels, plane.data() + f * column);

            const int k = res.count;
            double areaSum = 0, pixSum = 0;
            float meanIntensity = 0;
            for (int i = 0; i < k && size_t(i) < res.areas.size() && size_t(i) < res.pixelSums.size(); ++i) {
                areaSum += res.areas[size_t(i)];
                pixSum += double(res.pixelSums[size_t(i)]);
                meanIntensity += res.pixelSums[size_t(i)] / float(res.areas[size_t(i)]);
            }
            // With no particle the mean intensity is 0 / 0, which the range leaves out.
            const float values[SeqParticlePlotSet::kMeasures] = {
                float(k), k > 0 ? float(areaSum / k) : 0.f, k > 0 ? float(pixSum / k) : 0.f,
                k > 0 ? meanIntensity / float(k) : std::numeric_limits<float>::quiet_NaN()};
            for (int m = 0; m < SeqParticlePlotSet::kMeasures; ++m)
                if (particlePlotSwitch(p, m))
                    set.table(SeqParticlePlotSet::index(m, slot)).put(f, r, values[m]);
        }
    if (image)
        finishParticleImage(seq, std::move(image));
    return status;
}

void seqParticleTimeCourseRefresh(SeqImageOnDisk* seq, const SeqImageAnalyzeParam& p)
{
    if (!p.analyzeParticles || !p.anyParticlePlot())
        return;
    if (SeqParticleTimeCourses* tc = SeqParticleTimeCourses::find(seq))
        tc->plots.refreshShown();
}
