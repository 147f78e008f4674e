#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/PeakDialogNS.h"
#include "ephys/windows/view/AdGraphView.h"
#include "core/saturatingCast.h"

#include "ephys/windows/AdSummaryText.h"
#include "platform/gui/WindowNS.h"
#include "events/eventDetect.h"
#include "events/eventDetectRec.h"
#include "ui/messageT.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <typeinfo>

namespace {

// The record's header as the A/D layer writes it, read into another record, together with the
// source's event-detection settings when it has a detector.
statusT takeHeader(AdDialog& from, AdDialog& to)
{
    AdConvHeader h;
    std::memset(&h, 0, sizeof h);
    EventDetectRec events{};
    from.putHeaderWithEvents(&h.eh, &events);
    return to.getHeaderWithEvents(&h.eh, from.eventDetect ? &events : nullptr);
}

QByteArray first10(const char* id) { return QByteArray(id, int(strnlen(id, 10))); }

// Puts the count into the comment after its first "n=" (three characters), or appends
// "n=<count>" when fewer than three characters follow; then appends the source's data ID.
void updateCountComment(AdDialog& w, const QByteArray& countText, bool appendWhenMissing, const char* sourceID)
{
    QByteArray c(w.comment, int(strnlen(w.comment, sizeof w.comment)));
    const int at = c.indexOf("n=");
    if (at >= 0 && c.size() - (at + 2) >= 3)
        c.replace(at + 2, 3, countText.left(3));
    else if (appendWhenMissing)
        c += "n=" + countText;
    c += " " + first10(sourceID);
    w.setStatusText(QString::fromUtf8(c.left(127)));
}

QByteArray spanID(int first, int last)
{
    if (first >= 1000 && last >= 1000)
        return QByteArray::fromStdString(std::string(QString::asprintf("%4d%4d", first, last).toStdString()));
    return QString::asprintf("%d-%d", first, last).toUtf8();
}

} // namespace

int dataIDNumber(const char* id, bool before)
{
    const QByteArray s(id, int(strnlen(id, 10)));
    const int dash = s.indexOf('-');
    if (dash < 0)
        return 0;
    // Read as C reads an integer: blanks, a sign and the digits that follow; letters after the
    // number ("3a") end it rather than making the part no number at all.
    const QByteArray part = before ? s.left(dash) : s.mid(dash + 1);
    const long long v = std::strtoll(part.constData(), nullptr, 10);
    return int(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int compareDataIDs(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        signed char x = static_cast<signed char>(*a), y = static_cast<signed char>(*b);
        if (x >= 'a' && x <= 'z')
            x = static_cast<signed char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<signed char>(y - 32);
        if (x == 0 || y == 0 || x != y)
            return x == y ? 0 : (x == 0 ? -1 : (y == 0 ? 1 : (x < y ? -1 : 1)));
    }
}

bool sameIntervalStep(AdConv& a, AdConv& b)
{
    const double x = a.intervalStep(), y = b.intervalStep();
    return x == y;   // false for a NaN on either side
}

// ---- record nodes ---------------------------------------------------------------------------

// Under the address sanitizer the slots not holding a node are marked unusable, so that a record
// used after it went is caught as it would be with nodes of their own.
#if defined(__SANITIZE_ADDRESS__)
#define QV_RECORD_NODES_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_RECORD_NODES_ASAN 1
#endif
#endif
#ifdef QV_RECORD_NODES_ASAN
#include <sanitizer/asan_interface.h>
#define QV_RECORD_NODES_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QV_RECORD_NODES_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QV_RECORD_NODES_POISON(p, n) ((void)(p), (void)(n))
#define QV_RECORD_NODES_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Blocks of record nodes. Each slot is the block's address followed by one node; a block's
// free slots are chained, slots never used are taken in order (so a fresh block's pages are
// touched only as its nodes are made). Blocks with a free slot are listed; a block whose last
// node goes is given back, except one kept for the next node.
class RecordNodeBlocks {
public:
    using Node = linkListT<AdDialog>::Container;

    void* take(std::size_t bytes)
    {
        if (bytes > kNodeBytes)
            return ::operator new(bytes);   // not a record node: never the case, kept safe
        std::lock_guard<std::mutex> hold(lock_);
        if (!open_)
            open_ = newBlock();
        Block* b = open_;
        Slot* slot = b->free;
        if (slot) {
            QV_RECORD_NODES_UNPOISON(slot, kSlotBytes);
            b->free = slot->nextFree;
        } else {
            slot = reinterpret_cast<Slot*>(reinterpret_cast<unsigned char*>(b) + kHeaderBytes + b->carved * kSlotBytes);
            ++b->carved;
        }
        QV_RECORD_NODES_UNPOISON(slot, kSlotBytes);
        slot->block = b;
        ++b->used;
        if (spare_ == b)
            spare_ = nullptr;
        if (!b->free && b->carved == kSlotsPerBlock)
            unlist(b);
        return reinterpret_cast<unsigned char*>(slot) + kNodeOffset;
    }

    void give(void* node, std::size_t bytes) noexcept
    {
        if (!node)
            return;
        if (bytes > kNodeBytes) {
            ::operator delete(node);
            return;
        }
        auto* slot = reinterpret_cast<Slot*>(static_cast<unsigned char*>(node) - kNodeOffset);
        std::lock_guard<std::mutex> hold(lock_);
        Block* b = slot->block;
        const bool wasFull = !b->free && b->carved == kSlotsPerBlock;
        slot->nextFree = b->free;
        b->free = slot;
        QV_RECORD_NODES_POISON(slot, kSlotBytes);
        --b->used;
        if (wasFull)
            list(b);
        if (b->used == 0) {
            if (spare_) {
                unlist(b);
                QV_RECORD_NODES_UNPOISON(b, kBlockBytes);
                b->~Block();
                ::operator delete(b, std::align_val_t(kBlockAlign));
            } else {
                spare_ = b;
            }
        }
    }

private:
    struct Block;
    struct Slot {
        Block* block;
        Slot* nextFree;   // while free
    };
    struct Block {
        Block* prev = nullptr;   // in the list of blocks with a free slot
        Block* next = nullptr;
        Slot* free = nullptr;
        int64_t carved = 0;      // slots taken in order so far
        int64_t used = 0;
    };
    static constexpr std::size_t kAlign = 16;
    static constexpr std::size_t kNodeBytes = sizeof(Node);
    static constexpr std::size_t kNodeOffset = (sizeof(Slot) + kAlign - 1) / kAlign * kAlign;
    static constexpr std::size_t kSlotBytes = (kNodeOffset + kNodeBytes + kAlign - 1) / kAlign * kAlign;
    static constexpr std::size_t kHeaderBytes = (sizeof(Block) + kAlign - 1) / kAlign * kAlign;
    // Blocks of 4 MiB on 2 MiB boundaries. They are not advised for huge pages: on a machine in
    // use the system's compaction for them made a scan of 100,000 records slower (1.4-1.7 s
    // against 1.05-1.1 s), more than the fewer faults won back on an idle one.
    static constexpr std::size_t kBlockAlign = std::size_t(2) << 20;
    static constexpr std::size_t kBlockBytes = std::size_t(4) << 20;
    static constexpr int64_t kSlotsPerBlock = int64_t((kBlockBytes - kHeaderBytes) / kSlotBytes);
    static_assert(alignof(Node) <= kAlign && kSlotsPerBlock >= 16, "record node slots");

    Block* newBlock()
    {
        void* bytes = ::operator new(kBlockBytes, std::align_val_t(kBlockAlign));
        Block* b = new (bytes) Block;
        QV_RECORD_NODES_POISON(static_cast<unsigned char*>(bytes) + kHeaderBytes, kBlockBytes - kHeaderBytes);
        list(b);
        return b;
    }
    void list(Block* b)
    {
        b->prev = nullptr;
        b->next = open_;
        if (open_)
            open_->prev = b;
        open_ = b;
    }
    void unlist(Block* b)
    {
        if (b->prev)
            b->prev->next = b->next;
        else
            open_ = b->next;
        if (b->next)
            b->next->prev = b->prev;
        b->prev = b->next = nullptr;
    }

    std::mutex lock_;
    Block* open_ = nullptr;    // blocks with a free slot, the newest first
    Block* spare_ = nullptr;   // an empty block kept (listed among the open ones)
};

RecordNodeBlocks& recordNodeBlocks()
{
    // Never destroyed: lists of records may go after static destruction has begun.
    static RecordNodeBlocks* blocks = new RecordNodeBlocks;
    return *blocks;
}

} // namespace

void* linkListT<AdDialog>::Container::operator new(std::size_t bytes) { return recordNodeBlocks().take(bytes); }

void linkListT<AdDialog>::Container::operator delete(void* node, std::size_t bytes) noexcept
{
    recordNodeBlocks().give(node, bytes);
}

#undef QV_RECORD_NODES_POISON
#undef QV_RECORD_NODES_UNPOISON

// ---- AdMeanT --------------------------------------------------------------------------------

AdMeanT::AdMeanT(const AdMeanT& src) : linkListT<AdDialog>()
{
    assign(src);
    mean = src.mean;
    rowOpen = src.rowOpen;
    sweepBySweep = src.sweepBySweep;
}

AdMeanT& AdMeanT::operator=(const AdMeanT& src)
{
    if (this != &src)
        assign(src);
    return *this;
}

AdMeanT::~AdMeanT() = default;

statusT AdMeanT::appendRecord(AdDialog& record, bool open)
{
    if (open)
        rowOpen = true;
    if (AdDialog* f = first(); f && !sameIntervalStep(*f, record))
        return 256;
    add(record);
    return 0;
}

statusT AdMeanT::computeMean()
{
    AdDialog* f = first();
    if (!f)
        return 256;
    const int64_t n = f->sampleCount();
    const int C = std::clamp<int>(f->channel_num, 0, AdConv::kMaxChannels);
    if (mean.setShape(n, C) != 0)
        return -108;
    // Each sample is the mean of the records that reach it: a shorter record's tail is not
    // pulled toward zero by records that have no samples there.
    std::vector<int32_t> sum(size_t(std::max<int64_t>(n, 0)));
    std::vector<int32_t> reaching(sum.size());
    const int64_t records = count();
    for (int c = 0; c < C; ++c) {
        std::fill(sum.begin(), sum.end(), 0);
        std::fill(reaching.begin(), reaching.end(), 0);
        for (int64_t k = 0; k < records; ++k) {
            AdDialog* r = elementAt(k);
            const short* x = r ? r->channelData(c) : nullptr;
            if (!x)
                continue;
            const int64_t m = std::min<int64_t>(n, r->samples.count() ? r->sampleCount() : 0);
            for (int64_t i = 0; i < m; ++i) {
                sum[size_t(i)] += x[i];
                ++reaching[size_t(i)];
            }
        }
        for (int64_t i = 0; i < n; ++i)
            *mean.at(i, c) = reaching[size_t(i)] ? short(sum[size_t(i)] / reaching[size_t(i)]) : short(0);
    }
    return 0;
}

// ---- AdMultiT --------------------------------------------------------------------------------

AdMultiT::AdMultiT(const AdMultiT& src) : linkListT<AdMeanT>()
{
    for (int64_t i = 0; i < src.count(); ++i)
        add(*src.elementAt(i));
    rowOpen = src.rowOpen;
}

AdMultiT& AdMultiT::operator=(const AdMultiT& src)
{
    if (this != &src) {
        deleteAll();
        for (int64_t i = 0; i < src.count(); ++i)
            add(*src.elementAt(i));
        rowOpen = src.rowOpen;
    }
    return *this;
}

AdMultiT::~AdMultiT() = default;

statusT AdMultiT::appendGroup(const AdMeanT& group, bool open)
{
    AdMeanT* mine = data();
    if (mine && mine->first() && group.first() && !sameIntervalStep(*mine->first(), *group.first()))
        return 256;
    add(group);
    if (open)
        rowOpen = true;
    return 0;
}

statusT AdMultiT::addRecordAsGroup(AdDialog& record, bool open)
{
    AdMeanT g;
    statusT st = g.appendRecord(record, open);
    if (st == 0) {
        if (open)
            rowOpen = true;
        st = appendGroup(g, false);
    }
    return st;
}

bool AdMultiT::isSameOverlay(const AdMultiT& o) const
{
    if (count() == 0 && o.count() == 0)
        return true;
    if (count() != o.count())
        return false;
    for (int64_t i = 0; i < count(); ++i) {
        const AdMeanT* a = elementAt(i);
        const AdMeanT* b = o.elementAt(i);
        if (a->count() == 0 && b->count() == 0)
            continue;
        if (a->count() != b->count() || !a->first())
            return false;
        for (int64_t k = 0; k < a->count(); ++k)
            if (a->elementAt(k) != b->elementAt(k))
                return false;
    }
    return true;
}

void AdMultiT::normalise()
{
    if (count() == 1) {
        AdMeanT* g = data();
        if (g->count() >= 2 && g->sweepBySweep) {
            for (int64_t k = g->count() - 1; k >= 1; --k) {
                if (addRecordAsGroup(*g->elementAt(k), false) == 0)
                    g->removeContainer(g->containerAt(k), true);
            }
            // The first group may have moved: it is still the head of the list.
            data()->sweepBySweep = false;
        }
    }
    for (int64_t i = 0; i < count(); ++i)
        elementAt(i)->sort([](const AdDialog* a, const AdDialog* b) { return compareDataIDs(a->data_id, b->data_id); });
    sort([](const AdMeanT* a, const AdMeanT* b) {
        if (!a->first() || !b->first())
            return 0;
        return compareDataIDs(a->first()->data_id, b->first()->data_id);
    });
}

statusT AdMultiT::removeAt(int64_t index) { return removeContainer(containerAt(index), true); }

statusT AdMultiT::remove(Container* node, bool destroy) { return removeContainer(node, destroy); }

// ---- AdDialogPlus ------------------------------------------------------------------------------

AdDialogPlus::AdDialogPlus() : AdConv(0, nullptr, 100)
{
    averageCount = 0;
    layoutPageCount = 0;
    multiSweepCount = 0;
}

AdDialogPlus::~AdDialogPlus() = default;

void AdDialogPlus::hide()
{
    clearWindowData();
    setStatusText(QString());
    AdDialog::hide();
}

void AdDialogPlus::requestClose() { hide(); }

int64_t AdDialogPlus::openAtLaunch(const QString& title)
{
    const int64_t st = openSidePanels();
    if (st != 0)
        return st;
    setWindowTitle(title);
    moveTo(vec2<double>(windowRect.minX(), windowRect.minY()));
    windowT::keepOnScreen(this, false);
    return 0;
}

// ---- AdDialogMean ------------------------------------------------------------------------------

AdDialogMean::AdDialogMean() : AdConv(0, nullptr, 100) {}

AdDialogMean::~AdDialogMean()
{
    for (heapT<int>& s : sums)
        s.resize(0);
}

statusT AdDialogMean::clearWindowData()
{
    AdDialog::clearWindowData();
    for (heapT<int>& s : sums)
        s.resize(0);
    count = 0;
    return 0;
}

void AdDialogMean::updateLegend(bool rerender)
{
    AdDialog::updateLegend(rerender);
    if (isOpen())
        hideControls(44, 45, 1, 46, 47, 53, 0);
}

statusT AdDialogMean::allocData()
{
    statusT st = checkBusy();
    if (st == 0 && samples.setShape(std::max(sampling_num, 0), std::max(channel_num, 0), true) != 0)
        st = -108;
    freeFilteredCopies();
    setDataLoaded(false);
    if (st != 0) {
        clearWindowData();
        return st;
    }
    for (int c = 0; c < std::min<int>(channel_num, 8); ++c)
        if (sums[c].resize(std::max(sampling_num, 0), true) != 0) {
            clearWindowData();
            return -108;
        }
    return 0;
}

statusT AdDialogMean::addSweep(AdDialog& source, bool redraw)
{
    // The record browser's groups may hold sweeps of other lengths than its header: a shown
    // sweep shorter than the sweep length it reports does not match, rather than being read
    // past its end.
    if (source.sampleCount() < int64_t(source.sampling_num))
        return 256;
    if (count == 0) {
        if (statusT st = takeHeader(source, *this))
            return st;
        setFile(source.datafile);
        if (statusT st = allocData())
            return st;
        const int64_t n = sampling_num;
        for (int c = 0; c < channel_num && n >= 1; ++c) {
            const short* x = source.channelData(c);
            for (int64_t i = 0; i < n; ++i) {
                const short v = x ? x[i] : 0;
                *samples.at(i, c) = v;
                sums[c].data()[i] = v;
            }
        }
        setDataLoaded(true);
        count = 1;
        setStatusText(QStringLiteral("average (n=  1) of ") + QString::fromUtf8(first10(data_id)));
        isGrid = source.isGrid;
        isPeak = source.isPeak;
        updateLegend(true);
        show();
        firstSweepNumber = source.dataNumber();
        lastSource = &source;
        return 0;
    }
    if (source.interval_unit != interval_unit || source.sampling_num != sampling_num ||
        source.channel_num != channel_num)
        return 256;
    ++count;
    for (int c = 0; c < channel_num; ++c) {
        const short* x = source.channelData(c);
        int lo = 32767, hi = -32767;
        for (int64_t i = 0; i < sampling_num; ++i) {
            int& s = sums[c].data()[i];
            s += x ? x[i] : 0;
            const short v = short(s / int32_t(count));
            *samples.at(i, c) = v;
            lo = std::min<int>(lo, v);
            hi = std::max<int>(hi, v);
        }
        channels[c].dmin = int16_t(lo);
        channels[c].dmax = int16_t(hi);
    }
    // The measures belong to the average as it now is, not to the first sweep.
    measureAll();
    setDataID(spanID(firstSweepNumber, source.dataNumber()).constData(), false);
    updateCountComment(*this, QString::asprintf("%3d", int(count)).toUtf8(), false, source.data_id);
    if (redraw)
        updateLegend(true);
    lastSource = &source;
    return 0;
}

std::vector<uint8_t> AdDialogMean::getSettings()
{
    AdMeanWindowSettings s;
    s.frame = isOpen() ? windowT::getRect(this, 0x21) : windowRect;
    s.returnToSource = returnToSource;
    s.clearAfterTransfer = clearAfterTransfer;
    s.clearAfterLog = clearAfterLog;
    return s.encode();
}

int64_t AdDialogMean::setSettings(const std::vector<uint8_t>& record)
{
    AdMeanWindowSettings s;
    s.decode(record.data(), record.size());
    windowRect.o = s.frame.o;
    windowRect.s = s.frame.s;
    windowRect.changed();
    windowRect.changeEnded();
    returnToSource = s.returnToSource;
    clearAfterTransfer = s.clearAfterTransfer;
    clearAfterLog = s.clearAfterLog;
    return 0;
}

void AdDialogPlus::hideAndReturnToSource()
{
    hide();
    // The source may have been closed since it handed its sweep over.
    if (AdDialog::exists(lastSource) && lastSource->isOpen())
        windowT::select(lastSource);
    else
        lastSource = nullptr;
}

int64_t AdDialogMean::logCommand(messageT* msg)
{
    auto* text = reinterpret_cast<cstring*>(msg->value1);
    if (!text)
        return 256;
    text->clear();
    text->append(headerText());
    if (clearAfterLog)
        hideAndReturnToSource();
    return 0;
}

// ---- AdDialogMultiSweep ------------------------------------------------------------------------

AdDialogMultiSweep::AdDialogMultiSweep() : AdConv(0, nullptr, 100) {}

AdDialogMultiSweep::~AdDialogMultiSweep()
{
    groups.deleteAll();
    groups.name.clear();
}

statusT AdDialogMultiSweep::clearWindowData()
{
    AdDialog::clearWindowData();
    setDataLoaded(false);
    return 0;
}

void AdDialogMultiSweep::hide()
{
    AdDialogPlus::hide();
    // The record browser derives from this window but its groups are the index of its file,
    // written when it closes: only the overlay window itself lets them go.
    if (typeid(*this) == typeid(AdDialogMultiSweep)) {
        groups.deleteAll();
        currentGroup = 0;
    }
}

void AdDialogMultiSweep::updateLegend(bool rerender)
{
    AdDialog::updateLegend(rerender);
    if (isOpen())
        hideControls(44, 45, 1, 48, 47, 16, 46, 53, 0);
}

void AdDialogMultiSweep::listTraces(std::vector<SweepParam>* first, std::vector<SweepParam>* second)
{
    if (first)
        first->clear();
    if (second)
        second->clear();
    for (int32_t g = int32_t(groups.count()) - 1; g >= 0; --g) {
        const AdMeanT* group = groups.elementAt(g);
        if (!group)
            continue;
        const int32_t records = int32_t(group->count());
        if (!group->sweepBySweep && !selectsSingleSweeps()) {
            if (first && isTraceListed({g, -1}))
                first->push_back({g, -1});
        } else {
            for (int32_t sw = records - 1; sw >= 0; --sw)
                if (first && (isTraceListed({g, sw}) || (group->sweepBySweep && !selectsSingleSweeps())))
                    first->push_back({g, sw});
        }
        if (second)
            for (int32_t sw = records - 1; sw >= 0; --sw)
                if (isTraceDimmed({g, sw}))
                    second->push_back({g, sw});
    }
}

void AdDialogMultiSweep::makeTraceCurrent(const SweepParam& t)
{
    currentGroup = t.group;
    if (AdMeanT* group = groups.elementAt(t.group))
        group->currentSweep = t.sweep;
}

void AdDialogMultiSweep::drawTraces(QPainter& painter, const QRectF& r)
{
    const double width = adDefaultLineWidth();
    const int count = std::clamp<int32_t>(channel_num, 0, kMaxChannels);
    for (int c = 0; c < count; ++c)
        if (channels[c].dispsw)
            drawChannelTrace(c, painter, r, adChannelColor(c), width);
}

void AdDialogMultiSweep::drawChannelTrace(int channel, QPainter& painter, const QRectF& r, const QColor& colour,
                                          double lineWidth, bool yDown)
{
    std::vector<SweepParam> listed, dimmed;
    listTraces(&listed, &dimmed);
    if (listed.empty() && dimmed.empty())
        return;
    const int32_t keptGroup = currentGroup;
    const AdMeanT* keptOwner = groups.elementAt(keptGroup);
    const int32_t keptSweep = keptOwner ? keptOwner->currentSweep : -1;
    auto drawTrace = [&](const SweepParam& t, const QColor& c) {
        makeTraceCurrent(t);
        const AdMeanT* g = groups.elementAt(currentGroup);
        const AdDialog* record = currentTraceRecord();
        const short* data = channelData(channel);
        if (!g || !record || !data)
            return;
        // The samples the trace holds: its record's, or the group's mean. The drawing reads up
        // to the trace's sample count, so a shorter matrix is not drawn from.
        const bool mean = g->count() >= 2 && !(g->currentSweep >= 0 && g->currentSweep < g->count());
        const int64_t held = mean ? g->mean.w_ : record->samples.w_;
        if (held < sampleCount())
            return;
        drawSweep(*this, channel, painter, r, c, lineWidth, yDown, data);
    };
    if (!dimmed.empty()) {
        const QColor rgb = colour.toRgb();
        auto part = [](float v) { return float(std::trunc(double(v) * 65535.0) / 65535.0); };
        const QColor faint = QColor::fromRgbF(part(rgb.redF()), part(rgb.greenF()), part(rgb.blueF()), 0.3f);
        for (const SweepParam& t : dimmed)
            drawTrace(t, faint);
    }
    for (const SweepParam& t : listed)
        drawTrace(t, colour);
    makeTraceCurrent({keptGroup, keptSweep});
}

void AdDialogMultiSweep::forEachListedTrace(const std::function<void(bool several)>& draw)
{
    std::vector<SweepParam> listed;
    listTraces(&listed);
    if (listed.empty())
        return;
    const bool several = groups.count() >= 2;
    const int32_t keptGroup = currentGroup;
    const AdMeanT* keptOwner = groups.elementAt(keptGroup);
    const int32_t keptSweep = keptOwner ? keptOwner->currentSweep : -1;
    std::vector<Peak> keptPeaks;
    for (int k = 0; k < kMeasureCount; ++k)
        if (const Peak* p = peak(k))
            keptPeaks.push_back(*p);
    const double keptCalc = exp_time_of_peak_calc;
    for (const SweepParam& t : listed) {
        makeTraceCurrent(t);
        draw(several);
    }
    makeTraceCurrent({keptGroup, keptSweep});
    for (int k = 0, i = 0; k < kMeasureCount && size_t(i) < keptPeaks.size(); ++k)
        if (Peak* p = peak(k))
            *p = keptPeaks[size_t(i++)];
    exp_time_of_peak_calc = keptCalc;
}

void AdDialogMultiSweep::showPeakValue(int64_t)
{
    std::vector<SweepParam> traces;
    listTraces(&traces);
    if (traces.empty())
        return;
    savedGroup = currentGroup;
    AdMeanT* savedOwner = groups.elementAt(savedGroup);
    savedSweep = savedOwner ? savedOwner->currentSweep : -1;
    makeTraceCurrent(traces.front());
    measureAll();
    AdDialog::showPeakValue();
    makeTraceCurrent({savedGroup, savedSweep});

    PeakDialog* panel = peakDialogIfMade();
    auto* controller = panel && panel->isOpen() ? qobject_cast<PeakDialogNS*>(panel->controller()) : nullptr;
    if (!controller)
        return;
    if (groups.count() > 1) {
        controller->setAd(this);
        controller->reloadData();
        controller->setColumnHeader(1000, QStringLiteral("data id"));
        for (int k = 0; k < kMeasureCount; ++k) {
            const Peak* p = peak(k);
            if (!p)
                continue;
            const bool tau = p->peak_mode == kTau;
            controller->setColumnHeader(1001 + 2 * k, QString::asprintf("%s%d", tau ? "tau" : "peak", k + 1));
            controller->setColumnHeader(1002 + 2 * k, !tau ? QString::asprintf("base%d", k + 1)
                                                      : p->fitType == 1 ? QString::asprintf("tau(2)%d", k + 1)
                                                                        : QStringLiteral("-"));
        }
        controller->showTableView();
    } else {
        controller->hideTableView();
        controller->setAd(nullptr);
    }
}

QString AdDialogMultiSweep::peakLogText(bool withHeader)
{
    QString text;
    const int32_t saved = currentGroup;
    const AdMeanT* savedOwner = groups.elementAt(saved);
    const int32_t savedSweep = savedOwner ? savedOwner->currentSweep : -1;
    bool header = withHeader;
    auto logLine = [&](const SweepParam& trace) {
        makeTraceCurrent(trace);
        measureAll();
        text += AdDialog::peakLogText(header);
        header = false;
    };
    for (int32_t g = 0; g < int32_t(groups.count()); ++g) {
        AdMeanT* group = groups.elementAt(g);
        if (!group)
            continue;
        if (group->sweepBySweep) {
            const int32_t n = int32_t(group->count());
            for (int32_t s = 0; s < n; ++s)
                logLine({g, s});
            group->currentSweep = n;   // past the last record: the group shows its mean
        } else {
            logLine({g, group->currentSweep});
        }
    }
    const AdMeanT* owner = groups.elementAt(saved);
    makeTraceCurrent({saved, owner == savedOwner ? (owner && owner->sweepBySweep ? owner->currentSweep : savedSweep) : -1});
    return text;
}

QString AdDialogMultiSweep::peakTableText()
{
    QString text;
    const int32_t saved = currentGroup;
    for (int32_t i = 0; i < int32_t(groups.count()); ++i) {
        currentGroup = i;
        const AdMeanT* group = groups.elementAt(i);
        if (group && group->first())
            text += group->first()->dataIDString().left(11);
        for (int k = 0; k < kMeasureCount; ++k) {
            const Peak* own = peak(k);
            if (!own)
                continue;
            Peak copy(*own);
            const int mode = copy.peak_mode;
            if (copy.peakchan < 0 || copy.peakchan >= std::min<int>(channel_num, kMaxChannels) || mode < 0 || mode > kMaxMode)
                continue;
            const double dt = intervalMs();
            auto usable = [dt](double from, double width) {
                int64_t a = 1, b = 1;
                if (dt > 0) {
                    a = saturatingTrunc<int64_t>(from / dt);
                    b = saturatingTrunc<int64_t>((from + width) / dt);
                }
                return b >= a;
            };
            bool ok = true;
            if (mode == kPeakMin || mode == kPeakMax || mode == kPeakBoth || mode == kMean)
                ok = usable(copy.baseline_from_ms, copy.baseline_width_ms) &&
                     usable(copy.peak_search_from_ms, copy.peak_search_width_ms);
            else if (mode == kTau || mode == kSlopeRise || mode == kSlopeFall || mode == kCount)
                ok = usable(copy.peak_search_from_ms, copy.peak_search_width_ms);
            if (!ok || copy.ignore_me || !copy.resultValid)
                continue;
            if (copy.measure() == 0)
                text += QString::asprintf("\t%g\t%g", copy.measuredValue(), PeakDialogNS::peakSecondaryValue(copy));
            else
                text += QStringLiteral("\t\t");
        }
        text += QLatin1Char('\n');
    }
    currentGroup = saved;
    return text;
}

AdDialog* AdDialogMultiSweep::currentTraceRecord() const
{
    const AdMeanT* g = groups.elementAt(currentGroup);
    if (!g || !g->first())
        return nullptr;
    if (g->count() >= 2 && g->currentSweep >= 0 && g->currentSweep < g->count())
        return g->elementAt(g->currentSweep);
    return g->first();
}

int64_t AdDialogMultiSweep::sampleCount() const
{
    const AdDialog* r = currentTraceRecord();
    return r ? r->sampleCount() : 0;
}

namespace {

// Whether a group's record filters a channel otherwise than the overlay window: by type, then
// by the parameters each type uses. Types 0 and 4 (and unknown ones) compare the type alone.
bool overlayFilterDiffers(const AdConvFilter& mine, const AdConvFilter& window)
{
    if (mine.type != window.type)
        return true;
    switch (window.type) {
    case 1: case 2: case 7:
        return mine.k != window.k;
    case 3: case 5:
        return mine.k != window.k || mine.param[0] != window.param[0] || mine.param[1] != window.param[1] ||
               mine.param[2] != window.param[2];
    case 6:
        return mine.k != window.k || mine.param[1] != window.param[1] || mine.param[2] != window.param[2] ||
               mine.waveletFamily != window.waveletFamily || mine.waveletMember != window.waveletMember;
    default:
        return false;
    }
}

} // namespace

const short* AdDialogMultiSweep::channelData(int channel)
{
    AdMeanT* g = groups.elementAt(currentGroup);
    if (!g || !g->first())
        return nullptr;
    // The filter chosen in this window is the group's: its records take it over and the mean
    // follows, so that the shown traces are filtered as the window says.
    if (channel >= 0 && channel < kMaxChannels) {
        bool taken = false;
        for (int64_t k = 0; k < g->count(); ++k) {
            AdDialog* r = g->elementAt(k);
            if (r && overlayFilterDiffers(r->filters[channel], filters[channel])) {
                r->filters[channel] = filters[channel];
                r->filteredCopies[channel].resize(0);
                taken = true;
            }
        }
        if (taken && g->count() >= 2)
            g->computeMean();
    }
    if (g->count() < 2)
        return g->first()->channelData(channel);
    if (g->currentSweep >= 0 && g->currentSweep < g->count())
        return g->elementAt(g->currentSweep)->channelData(channel);
    if (g->mean.count() == 0 || channel < 0 || channel >= g->mean.h_)
        return nullptr;
    return g->mean.at(0, channel);
}

bool AdDialogMultiSweep::matchesSweep(const AdDialog& source) const
{
    return source.interval_unit == interval_unit && source.sampling_num == sampling_num &&
           source.channel_num == channel_num;
}

statusT AdDialogMultiSweep::addSweep(AdDialog& source, bool redraw)
{
    if (groups.count() == 0) {
        if (statusT st = takeHeader(source, *this))
            return st;
        setFile(source.datafile);
        AdMeanT* g = groups.addNew();
        if (!g)
            return -108;
        g->add(source);
        if (!g->first() || g->first()->samples.count() != source.samples.count()) {
            groups.deleteAll();
            return -108;
        }
        currentGroup = 0;
        setDataLoaded(true);
        setStatusText(QStringLiteral("sweep (n=  1) of ") + QString::fromUtf8(first10(data_id)));
        isGrid = source.isGrid;
        updateLegend(redraw);
        show();
        firstSweepNumber = source.dataNumber();
        if (firstSweepNumber == 0)
            firstSweepNumber = dataIDNumber(source.data_id, true);
        lastSource = &source;
        source.averageCount = 1;
        return 0;
    }
    if (!matchesSweep(source))
        return 256;
    AdMeanT* g = groups.addNew();
    if (!g)
        return -108;
    g->add(source);
    if (!g->first() || g->first()->samples.count() != source.samples.count()) {
        groups.removeContainer(groups.containerAt(groups.count() - 1), true);
        return -108;
    }
    int last = source.dataNumber();
    if (last == 0)
        last = dataIDNumber(source.data_id, false);
    setDataID(spanID(firstSweepNumber, last).constData(), false);
    updateCountComment(*this, QString::asprintf("%3ld", long(groups.count())).toUtf8(), true, source.data_id);
    updateLegend(redraw);
    lastSource = &source;
    return 0;
}

statusT AdDialogMultiSweep::addToGroup(AdDialog& source, int32_t groupIndex)
{
    AdMeanT* g = groups.elementAt(groupIndex);
    if (!databuf_valid || !g || !matchesSweep(source))
        return 256;
    g->add(source);
    if (g->last()->samples.count() != source.samples.count()) {
        g->removeContainer(g->containerAt(g->count() - 1), true);
        return -108;
    }
    if (statusT st = g->computeMean())
        return st;
    // The measures follow the group's new mean.
    measureAll();
    return 0;
}

int64_t AdDialogMultiSweep::logCommand(messageT* msg)
{
    auto* text = reinterpret_cast<cstring*>(msg->value1);
    if (!text)
        return 256;
    text->clear();
    text->append(headerText());
    return 0;
}

// ---- the shared windows ----------------------------------------------------------------------

// Made on first use and never destroyed: their windows belong to the window layer, which is
// gone by the time static objects are torn down at exit.
AdDialogMean& sharedAdDialogMean()
{
    static AdDialogMean* m = new AdDialogMean;
    return *m;
}

AdDialogMultiSweep& sharedAdDialogMultiSweep()
{
    static AdDialogMultiSweep* m = new AdDialogMultiSweep;
    return *m;
}
