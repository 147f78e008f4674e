#include "sequence/plots/SeqPlotSearchEvents.h"

#include "events/eventDetect.h"

#include "sequence/core/SeqImage.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

SearchEventsPrefs loadSearchEventsPrefs()
{
    SearchEventsPrefs p;
    p.sizeMin = Pref(QStringLiteral("SeqPlotSearchEventRoiSizeMin")).intValue(p.sizeMin);
    p.sizeMax = Pref(QStringLiteral("SeqPlotSearchEventRoiSizeMax")).intValue(p.sizeMax);
    p.sizeInc = Pref(QStringLiteral("SeqPlotSearchEventRoiSizeInc")).intValue(p.sizeInc);
    p.shift = Pref(QStringLiteral("SeqPlotSearchEventRoiShift")).floatValue(p.shift);
    p.trimCond = Pref(QStringLiteral("SeqPlotSearchEventTrimCond")).intValue(p.trimCond);
    return p;
}

void storeSearchEventsPrefs(const SearchEventsPrefs& p)
{
    Pref(QStringLiteral("SeqPlotSearchEventRoiSizeMin")).setValue(p.sizeMin);
    Pref(QStringLiteral("SeqPlotSearchEventRoiSizeMax")).setValue(p.sizeMax);
    Pref(QStringLiteral("SeqPlotSearchEventRoiSizeInc")).setValue(p.sizeInc);
    Pref(QStringLiteral("SeqPlotSearchEventRoiShift")).setValue(double(p.shift));
    Pref(QStringLiteral("SeqPlotSearchEventTrimCond")).setValue(p.trimCond);
}

int64_t searchNextSize(int64_t size, int32_t divisor)
{
    const int64_t d = divisor < 2 ? 1 : divisor;
    const int64_t q = size / d;
    return q >= 2 ? size + q : size + 1;
}

int32_t searchStep(int32_t size, float shift)
{
    const double q = double(size) / double(shift);
    // A zero (missing) or NaN shift gives no usable quotient: one-pixel steps, the finest grid.
    if (!(q >= 2.0) || std::isinf(q))
        return 1;
    return saturatingTrunc<int32_t>(q);
}

void searchGrid(const rectT<int>& area, int32_t size, int32_t step, std::vector<int32_t>* xs,
                std::vector<int32_t>* ys)
{
    xs->clear();
    ys->clear();
    if (size < 1 || step < 1)
        return;
    // Every row and position at which the square still fits is searched, the square at the far
    // edge included: stopping one short left the area's last pixel row and column in no square.
    const int64_t yLo = area.minY(), yHi = area.maxY();
    for (int64_t y = yLo; y <= yHi - size; y += step)
        ys->push_back(int32_t(y));
    const int64_t room = std::llabs(int64_t(area.s.x)) - size;
    const int64_t n = room < 0 ? 0 : room / step + 1;
    for (int64_t k = 0; k < n; ++k)
        xs->push_back(int32_t(area.minX() + k * step));
}

statusT searchSquareMeans(const SearchFrames& frames, int32_t size, const std::vector<int32_t>& xs,
                          const std::vector<int32_t>& ys, size_t rowBegin, size_t rowEnd,
                          std::vector<float>* out, const std::atomic<bool>* stop)
{
    rowEnd = std::min(rowEnd, ys.size());
    out->clear();
    if (rowBegin >= rowEnd || xs.empty() || frames.frameCount < 1 || size < 1)
        return 0;
    const int64_t w = frames.width;
    const int64_t top = int64_t(ys[rowBegin]) - frames.originY;
    const int64_t bandRows = int64_t(ys[rowEnd - 1]) + size - frames.originY - top;
    const int64_t left = int64_t(xs.front()) - frames.originX, right = int64_t(xs.back()) - frames.originX + size;
    if (top < 0 || left < 0 || right > w || top + bandRows > frames.height)
        return 256;
    const int64_t nx = int64_t(xs.size());
    const int64_t nsq = nx * int64_t(rowEnd - rowBegin);
    const int64_t nf = frames.frameCount;
    out->assign(size_t(nsq * nf), 0.0f);
    const double inv = 1.0 / (double(size) * double(size));
    std::atomic<bool> failed{false};
    float* dst = out->data();

    // Frames in chunks, each chunk with its own frame and table buffers.
    const int64_t chunks = std::min<int64_t>(nf, 64);
    dispatch_apply(size_t(chunks), dispatch_get_global_queue(0, 0), [&](size_t c) {
        const int64_t f0 = nf * int64_t(c) / chunks, f1 = nf * (int64_t(c) + 1) / chunks;
        std::vector<float> pix(size_t(w * frames.height));
        // sat[r][c] = sum of the band's pixels above row r and left of column c.
        const int64_t sw = w + 1;
        std::vector<double> sat(size_t((bandRows + 1) * sw), 0.0);
        for (int64_t f = f0; f < f1; ++f) {
            if ((stop && stop->load(std::memory_order_relaxed)) || failed.load(std::memory_order_relaxed))
                return;
            if (!frames.readFrame(f, pix.data())) {
                failed.store(true);
                return;
            }
            for (int64_t r = 0; r < bandRows; ++r) {
                const float* row = pix.data() + (top + r) * w;
                const double* above = sat.data() + r * sw;
                double* cur = sat.data() + (r + 1) * sw;
                double run = 0;
                for (int64_t x = 0; x < w; ++x) {
                    run += double(row[x]);
                    cur[x + 1] = above[x + 1] + run;
                }
            }
            int64_t sq = 0;
            for (size_t j = rowBegin; j < rowEnd; ++j) {
                const int64_t r0 = int64_t(ys[j]) - frames.originY - top;
                const double* a = sat.data() + r0 * sw;
                const double* b = sat.data() + (r0 + size) * sw;
                for (int64_t i = 0; i < nx; ++i, ++sq) {
                    const int64_t c0 = int64_t(xs[size_t(i)]) - frames.originX;
                    const double s = b[c0 + size] - b[c0] - a[c0 + size] + a[c0];
                    dst[sq * nf + f] = float(s * inv);
                }
            }
        }
    });
    if (failed.load())
        return 260;
    if (stop && stop->load())
        return 257;
    return 0;
}

namespace {

template <class T>
void searchConvertPixels(const unsigned char* src, int64_t n, float* out)
{
    for (int64_t i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, src + i * int64_t(sizeof(T)), sizeof(T));
        out[i] = float(v);
    }
}

}  // namespace

statusT searchFramesOfImage(SeqImage* seq, int64_t channel, SearchFrames* out)
{
    SeqFrameGeometry g;
    if (!seq || !seq->frameGeometry(&g) || g.frameCount < 1 || g.subregions.empty())
        return 270;
    const int t = g.pixelType;
    if (t < 1 || t > 7)
        return 270;
    const rectT<int> r = g.subregions.front();
    out->originX = r.minX();
    out->originY = r.minY();
    out->width = std::abs(r.s.x);
    out->height = std::abs(r.s.y);
    out->frameCount = g.frameCount;
    const int64_t n = int64_t(out->width) * out->height;
    // Let go once: at the end of the run, or when frames never searched go.
    struct Hold {
        SeqImage* seq;
        std::atomic<bool> released{false};
        explicit Hold(SeqImage* image) : seq(image) { seq->frameWork.hold(); }
        ~Hold() { release(); }
        void release()
        {
            if (!released.exchange(true))
                seq->frameWork.release();
        }
    };
    auto hold = std::make_shared<Hold>(seq);
    out->finished = [hold] { hold->release(); };
    out->readFrame = [seq, channel, t, n, hold](int64_t f, float* px) {
        if (seq->frameWork.stopRequested())
            return false;   // the frames are about to go
        BioImage::DeformCorrectT::ImgBufT entry;
        const auto* d = static_cast<const unsigned char*>(seq->frameChannelData(f, channel, 0, &entry));
        if (!d)
            return false;
        switch (t) {
        case 1: searchConvertPixels<uint8_t>(d, n, px); break;
        case 3: searchConvertPixels<int16_t>(d, n, px); break;
        case 6: searchConvertPixels<float>(d, n, px); break;
        case 7: searchConvertPixels<int8_t>(d, n, px); break;
        default: searchConvertPixels<uint16_t>(d, n, px); break;  // 2, 4 and 5
        }
        return true;
    };
    return 0;
}

int64_t searchChannelOfPlotKind(int32_t kind) { return kind >= 1001 && kind <= 1004 ? kind - 1001 : 0; }

QString SearchEvent::title() const
{
    return QString::asprintf("%.1f", peakTime);
}

QString SearchCandidate::title() const
{
    return QString::asprintf("%dx%d(%d,%d) %ld events", size, size, x, y, long(children.size()));
}

namespace {

int32_t searchPointOf(int32_t adjusted, int32_t raw)
{
    return adjusted < 0 ? raw : adjusted;
}

double searchTimeSec(const std::vector<double>& timesMs, int32_t p)
{
    return p >= 0 && size_t(p) < timesMs.size() ? timesMs[size_t(p)] / 1000.0 : 0.0;
}

// NaN first, then numbers ascending; equal numbers compare equal.
bool searchKeyLess(float a, float b)
{
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb)
        return na && !nb;
    return a < b;
}

// The number a title starts with (as a float value reads it); "-" and text count as 0.
float searchTitleNumber(const QString& t)
{
    const QByteArray u = t.toUtf8();
    return float(std::strtod(u.constData(), nullptr));
}

}  // namespace

SearchCandidate makeSearchCandidate(int32_t x, int32_t y, int32_t size,
                                    const std::vector<EventDetectUnit>& events,
                                    const std::vector<double>& frameTimesMs)
{
    SearchCandidate c;
    c.x = x;
    c.y = y;
    c.size = size;
    for (const EventDetectUnit& u : events) {
        SearchEvent e;
        e.unit = u;
        e.peakPos = searchPointOf(u.userPeakPos, u.peakPos);
        e.peakTime = searchTimeSec(frameTimesMs, e.peakPos);
        e.peakAmp = double(u.useUserAmp ? u.userPeakAmp : u.peakAmp);
        e.hasPeakPerSd = u.noiseAtDetect > 0;
        if (e.hasPeakPerSd)
            e.peakPerSd = e.peakAmp / double(u.noiseAtDetect);
        e.areaUnderCurve = double(u.areaSum);
        e.duration = searchTimeSec(frameTimesMs, searchPointOf(u.userEndPos, u.endPos)) -
                     searchTimeSec(frameTimesMs, searchPointOf(u.userStartPos, u.startPos));
        c.peakAmp = std::max(c.peakAmp, e.peakAmp);
        c.areaUnderCurve = std::max(c.areaUnderCurve, e.areaUnderCurve);
        c.duration = std::max(c.duration, e.duration);
        if (e.hasPeakPerSd)
            c.peakPerSd = std::max(c.peakPerSd, e.peakPerSd);
        c.children.push_back(e);
    }
    c.hasPeakPerSd = !c.children.empty() && c.children.front().hasPeakPerSd;
    return c;
}

int64_t searchShownEvent(const SearchCandidate& c)
{
    int64_t best = -1;
    float bestAmp = 0;
    for (size_t i = 0; i < c.children.size(); ++i) {
        const float amp = std::fabs(float(c.children[i].peakAmp));
        if (best < 0 || amp > bestAmp) {
            best = int64_t(i);
            bestAmp = amp;
        }
    }
    return best;
}

int64_t searchShownFrame(const SearchCandidate* c, int64_t eventIndex)
{
    if (!c || eventIndex < 0 || size_t(eventIndex) >= c->children.size())
        return 0;
    return c->children[size_t(eventIndex)].peakPos;
}

std::vector<size_t> searchEventRowOrder(const SearchCandidate& c)
{
    struct Keys {
        float k[4];
    };
    std::vector<Keys> keys;
    keys.reserve(c.children.size());
    for (const SearchEvent& e : c.children)
        keys.push_back(
            Keys{{float(e.peakAmp), float(e.areaUnderCurve), float(e.duration), searchTitleNumber(e.title())}});
    std::vector<size_t> order(c.children.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) {
        for (int i = 0; i < 4; ++i) {
            if (searchKeyLess(keys[a].k[i], keys[b].k[i]))
                return true;
            if (searchKeyLess(keys[b].k[i], keys[a].k[i]))
                return false;
        }
        return false;
    });
    return order;
}

bool searchCandidateLess(const SearchCandidate& a, const SearchCandidate& b)
{
    const float ka[4] = {float(a.peakAmp), float(a.areaUnderCurve), float(a.duration),
                         searchTitleNumber(a.title())};
    const float kb[4] = {float(b.peakAmp), float(b.areaUnderCurve), float(b.duration),
                         searchTitleNumber(b.title())};
    for (int i = 0; i < 4; ++i) {
        if (searchKeyLess(ka[i], kb[i]))
            return true;
        if (searchKeyLess(kb[i], ka[i]))
            return false;
    }
    return false;
}

// ---- the scan ----

EventSearch::~EventSearch()
{
    requestStop();
    wait();
}

bool EventSearch::start(SearchFrames frames, const rectT<int>& area, const SearchEventsPrefs& prefs,
                        SearchDetectFn detect, std::vector<double> frameTimesMs)
{
    if (!frames.readFrame || !detect)
        return false;
    bool expected = false;
    if (!running_.compare_exchange_strong(expected, true))
        return false;
    stop_.store(false);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.clear();
    }
    // The search area clipped to the frames, so that every square lies inside them.
    const int x0 = std::max(area.minX(), frames.originX), y0 = std::max(area.minY(), frames.originY);
    const int x1 = std::min(area.maxX(), frames.originX + frames.width);
    const int y1 = std::min(area.maxY(), frames.originY + frames.height);
    const rectT<int> clipped(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
    group_ = dispatch_group_create();
    dispatch_group_async(group_, dispatch_get_global_queue(0, 0),
                         [this, frames = std::move(frames), clipped, prefs, detect = std::move(detect),
                          times = std::move(frameTimesMs)] { scan(frames, clipped, prefs, detect, times); });
    return true;
}

void EventSearch::wait()
{
    if (group_)
        dispatch_group_wait(group_, DISPATCH_TIME_FOREVER);
}

std::vector<SearchCandidate> EventSearch::results() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
}

void EventSearch::scan(const SearchFrames& frames, const rectT<int>& area, const SearchEventsPrefs& prefs,
                       const SearchDetectFn& detect, const std::vector<double>& frameTimesMs)
{
    statusT st = 0;
    std::vector<int32_t> xs, ys;
    std::vector<float> courses;
    const int64_t nf = frames.frameCount;
    // Sizes below one pixel hold no pixel to measure: the sizes climb from them one by one, so
    // the search goes on from one pixel. The sizes count in 64 bits, so that a largest size at
    // the end of the int range ends the search rather than wrapping round.
    for (int64_t size64 = std::max<int32_t>(prefs.sizeMin, 1); size64 <= prefs.sizeMax && st == 0 && !stop_.load();
         size64 = searchNextSize(size64, prefs.sizeInc)) {
        const int32_t size = int32_t(size64);
        if (onSize)
            onSize(size);
        const int32_t step = searchStep(size, prefs.shift);
        searchGrid(area, size, step, &xs, &ys);
        if (xs.empty() || ys.empty() || nf < 1)
            continue;
        const size_t perRow = xs.size() * size_t(nf) * sizeof(float);
        const size_t band = std::max<size_t>(1, kBandBytes / perRow);
        const double span = double(std::abs(area.s.y) - size);
        for (size_t b = 0; b < ys.size() && st == 0 && !stop_.load(); b += band) {
            if (onProgress)
                onProgress(span > 0 ? double(ys[b] - area.minY()) / span * 100.0 : 0.0);  // one row: 0
            const size_t e = std::min(ys.size(), b + band);
            st = searchSquareMeans(frames, size, xs, ys, b, e, &courses, &stop_);
            if (st != 0)
                break;
            const size_t nsq = xs.size() * (e - b);
            dispatch_apply(nsq, dispatch_get_global_queue(0, 0), [&](size_t q) {
                if (stop_.load(std::memory_order_relaxed))
                    return;
                std::vector<EventDetectUnit> ev = detect(courses.data() + q * size_t(nf), nf);
                if (ev.empty())
                    return;
                SearchCandidate c = makeSearchCandidate(xs[q % xs.size()], ys[b + q / xs.size()], size, ev,
                                                        frameTimesMs);
                std::lock_guard<std::mutex> lock(mutex_);
                results_.push_back(c);
                if (onCandidate)
                    onCandidate(c);
            });
        }
    }
    if (st == 0 && stop_.load())
        st = 257;
    // The frames are let go before anything else: their image may be waiting to replace them.
    if (frames.finished)
        frames.finished();
    // Cleared before the finish is told, so that a new run can start from it.
    running_.store(false);
    if (onFinish)
        onFinish(st);
}

// ---- the result list ----

void SearchResultTree::apply(const Action& a, std::vector<Action>* opposite)
{
    if (a.add)
        content.insert(content.end(), a.items.begin(), a.items.end());
    else {
        const std::unordered_set<const SearchCandidate*> gone = [&] {
            std::unordered_set<const SearchCandidate*> s;
            for (const Item& it : a.items)
                s.insert(it.get());
            return s;
        }();
        std::erase_if(content, [&](const Item& it) { return gone.count(it.get()) != 0; });
    }
    opposite->push_back(Action{!a.add, a.items, a.name});
    rearrange();
}

void SearchResultTree::add(const std::vector<Item>& items)
{
    redo_.clear();
    apply(Action{true, items, QString()}, &undo_);
}

void SearchResultTree::remove(const std::vector<Item>& items)
{
    redo_.clear();
    apply(Action{false, items, QString()}, &undo_);
}

void SearchResultTree::replay(std::vector<Action>* from, std::vector<Action>* to)
{
    if (from->empty())
        return;
    const Action a = from->back();
    from->pop_back();
    apply(a, to);
}

void SearchResultTree::undo()
{
    replay(&undo_, &redo_);
}

void SearchResultTree::redo()
{
    replay(&redo_, &undo_);
}

void SearchResultTree::rearrange()
{
    std::stable_sort(content.begin(), content.end(),
                     [](const Item& a, const Item& b) { return searchCandidateLess(*a, *b); });
}

namespace {

bool searchRectsMeet(const rectT<int>& a, const rectT<int>& b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY() &&
           a.s.x != 0 && a.s.y != 0 && b.s.x != 0 && b.s.y != 0;
}

double searchAreaSum(const SearchCandidate& c)
{
    float s = 0;
    for (const SearchEvent& e : c.children)
        s += float(e.areaUnderCurve);
    return double(s);
}

}  // namespace

int64_t SearchResultTree::trim(int32_t condition)
{
    if (condition != 1 && condition != 2)
        return 0;
    std::vector<Item> removed;
    size_t i = 0;
    while (i < content.size()) {
        const Item a = content[i];
        const rectT<int> ra = a->rect();
        bool dropA = false;
        size_t j = i + 1;
        while (j < content.size()) {
            const Item& b = content[j];
            const rectT<int> rb = b->rect();
            if (!searchRectsMeet(ra, rb)) {
                ++j;
                continue;
            }
            const bool bLoses = condition == 2
                ? std::llabs(int64_t(rb.s.x) * rb.s.y) < std::llabs(int64_t(ra.s.x) * ra.s.y)
                : std::fabs(searchAreaSum(*b)) < std::fabs(searchAreaSum(*a));
            if (bLoses) {
                removed.push_back(b);
                content.erase(content.begin() + std::ptrdiff_t(j));
            } else {
                dropA = true;
                ++j;
            }
        }
        if (dropA) {
            removed.push_back(a);
            content.erase(content.begin() + std::ptrdiff_t(i));
        } else
            ++i;
    }
    if (!removed.empty()) {
        redo_.clear();
        undo_.push_back(Action{true, removed, QStringLiteral("trim")});
        rearrange();
    }
    return int64_t(removed.size());
}

// ---- the ROIs of before ----

void SearchRoiSnapshot::take(const SeqImage& seq)
{
    rois_.clear();
    for (int64_t i = 0; i < seq.roiList.count(); ++i)
        if (const Roi* r = seq.roiList.elementAt(i))
            rois_.push_back(*r);
    activeRoi_ = seq.activeRoi;
}

statusT SearchRoiSnapshot::restore(SeqImage* seq) const
{
    if (!seq)
        return 256;
    while (seq->roiList.count() > 0)
        seq->roiList.deleteAt(seq->roiList.count() - 1);
    for (const Roi& r : rois_)
        if (!seq->roiList.add(r))
            return -108;
    seq->activeRoi = activeRoi_ < int32_t(rois_.size()) ? activeRoi_ : -1;
    return seq->roisChanged();
}

void searchCleanRois(SeqImage* seq, bool lastIsBackground)
{
    const int64_t keep = lastIsBackground && seq->roiList.count() >= 2 ? 1 : 0;
    while (seq->roiList.count() > keep)
        seq->roiList.deleteAt(seq->roiList.count() - 1);
}

statusT searchShowCandidateRoi(SeqImage* seq, const SearchCandidate* c, vec2<int> binning)
{
    if (!seq)
        return 256;
    if (seq->roiList.count() < 1)
        return 0;
    const rectT<double> r = c ? rectT<double>(double(c->x) * binning.x, double(c->y) * binning.y,
                                              double(c->size) * binning.x, double(c->size) * binning.y)
                              : rectT<double>(0, 0, 0, 0);
    Roi* square = new (std::nothrow) Roi(r);
    if (!square)
        return -108;
    seq->roiList.replaceAt(square, 0);
    return seq->calcRoiTimeCourses();
}

statusT searchApplySquares(SeqImage* seq, bool lastIsBackground, const std::vector<const SearchCandidate*>& chosen,
                           vec2<int> binning)
{
    if (!seq)
        return 256;
    searchCleanRois(seq, lastIsBackground);
    std::unordered_set<const SearchCandidate*> seen;
    for (const SearchCandidate* c : chosen) {
        if (!c || !seen.insert(c).second)
            continue;
        const rectT<double> r(double(c->x) * binning.x, double(c->y) * binning.y, double(c->size) * binning.x,
                              double(c->size) * binning.y);
        if (!seq->roiList.add(Roi(r)))
            return -108;
    }
    return seq->roisChanged();
}

namespace {

// A square's course as detection reads it.
class SearchCourseDetector final : public EventDetect {
public:
    SearchCourseDetector(const std::vector<double>& timesMs, const float* values, int64_t n)
        : times_(timesMs), values_(values), n_(n)
    {
    }
    float valueAt(int64_t i) const override { return i >= 0 && i < n_ ? values_[i] : 0.0f; }
    double msOfPoint(int64_t i) const override
    {
        return i >= 0 && size_t(i) < times_.size() ? times_[size_t(i)] : 0.0;
    }
    int64_t pointCount() const override { return n_; }
    bool hasData() const override { return n_ > 0 && values_; }

private:
    const std::vector<double>& times_;
    const float* values_;
    int64_t n_;
};

} // namespace

std::vector<EventDetectUnit> searchDetectWithSettings(const EventDetectRec& settings,
                                                      const std::vector<double>& frameTimesMs, const float* values,
                                                      int64_t n)
{
    SearchCourseDetector d(frameTimesMs, values, n);
    d.setParamFromRec(settings, true);
    std::vector<EventDetectUnit> out;
    if (d.detect(0, n - 1, false, true) != 0)
        return out;
    const auto& events = d.sets[0].events;
    out.reserve(size_t(events.count()));
    for (int64_t k = 0; k < events.count(); ++k)
        out.push_back(*events.elementAt(k));
    return out;
}
