#include "sequence/roi/Watershed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr uint32_t kFictitious = std::numeric_limits<uint32_t>::max();

// Label of a masked pixel (-2) that is already in the queue. It stands for the flood's distance
// wave: a masked pixel is appended once (its wave becomes non-zero then), and every pixel that
// already holds a basin or watershed label was either labelled at a higher level (wave 0) or
// taken from the queue in a wave not after the current one, so "wave <= current and label >= 0"
// is "label >= 0", and "label -2 and wave 0" is "masked and not queued". Every queued pixel is
// labelled when it is taken, so none keeps this label once a level is flooded.
constexpr int32_t kQueued = -4;

// The value as it floods: NaN as the lowest of all.
inline float key(float v) { return std::isnan(v) ? -std::numeric_limits<float>::infinity() : v; }

// The flooding order of a value as an unsigned key: larger values give smaller keys, both zeros
// one key, NaN (the lowest level) the largest.
inline uint32_t descendingKey(float f)
{
    float k = key(f);
    if (k == 0)
        k = 0.0f;
    uint32_t u;
    std::memcpy(&u, &k, sizeof u);
    u = (u & 0x80000000u) ? ~u : (u | 0x80000000u);
    return ~u;
}

// How far ahead of the position being placed the sort fetches its value.
constexpr size_t kSortAhead = 16;

// The positions 0 .. n - 1 in `order`, sorted by descendingKey of their values, equal keys in
// position order: a stable sort by the key's bytes, lowest byte first, from the positions in
// order; passes where every key has the same byte are left out. `spare` holds n positions.
template <class V>
void sortHighestFirst(const V* v, int64_t n, std::vector<uint32_t>& order, std::vector<uint32_t>& spare)
{
    std::vector<uint32_t> counts(4 * 256, 0);
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t k = descendingKey(float(v[i]));
        ++counts[k & 0xff];
        ++counts[256 + ((k >> 8) & 0xff)];
        ++counts[512 + ((k >> 16) & 0xff)];
        ++counts[768 + (k >> 24)];
    }
    for (int64_t i = 0; i < n; ++i)
        order[size_t(i)] = uint32_t(i);
    uint32_t* from = order.data();
    uint32_t* to = spare.data();
    for (int pass = 0; pass < 4; ++pass) {
        uint32_t* count = counts.data() + 256 * pass;
        const int shift = 8 * pass;
        if (count[(descendingKey(float(v[0])) >> shift) & 0xff] == uint32_t(n))
            continue;
        uint32_t start = 0;
        for (int b = 0; b < 256; ++b) {
            const uint32_t c = count[b];
            count[b] = start;
            start += c;
        }
        // After the first pass the positions land anywhere in the plane: the values some places
        // ahead are fetched while this one is placed.
        for (int64_t j = 0; j < n; ++j) {
            if (j + int64_t(kSortAhead) < n)
                __builtin_prefetch(v + from[j + int64_t(kSortAhead)]);
            const uint32_t p = from[j];
            to[count[(descendingKey(float(v[p])) >> shift) & 0xff]++] = p;
        }
        std::swap(from, to);
    }
    if (from != order.data())
        std::memcpy(order.data(), from, size_t(n) * sizeof(uint32_t));
}

// Label of the ring of pixels around the plane: below every label the flood tests for, so a
// neighbour outside the plane is passed over as if it were not there, without a bounds check.
constexpr int32_t kOutside = -5;

// How far ahead of the pixel at work its successors' memory is fetched.
constexpr size_t kAhead = 16;

// The neighbours' offsets in a plane `pw` pixels wide, in the order that decides contested
// plateau pixels: right, right-up, right-down, left, left-up, left-down, up, down.
struct Neighbours {
    int64_t at[8];
    explicit Neighbours(int64_t pw)
    {
        static const int dx[8] = {1, 1, 1, -1, -1, -1, 0, 0};
        static const int dy[8] = {0, -1, 1, 0, -1, 1, -1, 1};
        for (int k = 0; k < 8; ++k)
            at[k] = dy[k] * pw + dx[k];
    }
};

// A first-in-first-out queue of positions in a ring of fixed size, the caller keeping it from
// holding more than it was reserved for.
class RingQueue {
public:
    void reserve(size_t places)
    {
        ring_.resize(places);
        head_ = tail_ = size_ = 0;
    }
    bool empty() const { return size_ == 0; }
    void push_back(uint32_t p)
    {
        ring_[tail_] = p;
        if (++tail_ == ring_.size())
            tail_ = 0;
        ++size_;
    }
    // The position `k` places behind the front, or the fictitious marker if fewer are queued.
    uint32_t ahead(size_t k) const
    {
        if (k >= size_)
            return kFictitious;
        const size_t at = head_ + k;
        return ring_[at < ring_.size() ? at : at - ring_.size()];
    }
    uint32_t pop()
    {
        const uint32_t p = ring_[head_];
        if (++head_ == ring_.size())
            head_ = 0;
        --size_;
        return p;
    }

private:
    std::vector<uint32_t> ring_;
    size_t head_ = 0, tail_ = 0, size_ = 0;
};

} // namespace

template <class V>
int Watershed<V>::watershedLines(const matT<V>& plane, matT<uint8_t>& lines, std::vector<int32_t>* labelsOut)
{
    const int64_t w = plane.w_, h = plane.h_, n = w * h;
    if (lines.setShape(w, h, true) != 0)
        return -108;
    if (n <= 0)
        return 0;
    // The labels keep a ring of outside pixels around the plane; their positions, like the
    // plane's, must fit 32 bits below the fictitious marker.
    const int64_t pw = w + 2, padded = pw * (h + 2);
    if (padded >= int64_t(kFictitious))
        return -108;
    std::memset(lines.data(), 0, size_t(n));
    const V* v = plane.data();
    std::vector<uint32_t> order;
    std::vector<int32_t> label;
    try {
        order.resize(size_t(n));
        // Highest first; equal values in position order, so the result never depends on the
        // sort. The sort's second buffer goes before the labels are made.
        {
            std::vector<uint32_t> spare(static_cast<size_t>(n));
            sortHighestFirst(v, n, order, spare);
        }
        label.assign(size_t(padded), kOutside);
    } catch (const std::bad_alloc&) {
        return -108;
    }
    for (int64_t y = 0; y < h; ++y)
        std::fill_n(label.begin() + (y + 1) * pw + 1, w, -3);
    int32_t* const lab = label.data();
    const Neighbours nb(pw);
    // A plane position's place among the labels; the row by a multiplication, checked.
    const double perRow = 1.0 / double(w);
    const uint32_t uw = uint32_t(w);
    auto labelAt = [&](uint32_t p) -> uint32_t {
        uint32_t y = uint32_t(double(p) * perRow);
        if (uint64_t(y) * uw > p)
            --y;
        else if (p - y * uw >= uw)
            ++y;
        return p + 2 * y + uint32_t(pw) + 1;
    };
    const float hMax = key(float(v[order.front()])), hMin = key(float(v[order.back()]));
    if (hMax > hMin) {
        // The queue as a ring over one buffer: within a level every pixel is queued at most once
        // (it is then labelled kQueued, or a basin's) and at most one fictitious marker waits, so
        // n + 1 places always suffice and nothing is allocated while flooding.
        RingQueue fifo;
        try {
            fifo.reserve(size_t(n) + 1);
        } catch (const std::bad_alloc&) {
            return -108;
        }
        const auto pop = [&fifo] { return fifo.pop(); };
        int32_t current = 0;
        size_t c1 = 0;
        for (;;) {
            const float level = key(float(v[order[c1]]));
            // The level's pixels in order; each entry of the order becomes the pixel's place
            // among the labels once its value has been read, for the labelling pass below.
            const size_t levelStart = c1;
            for (; c1 < order.size() && key(float(v[order[c1]])) == level; ++c1) {
                // The order lands anywhere in the plane: the pixels some places ahead are
                // fetched while this one is worked on.
                if (c1 + kAhead < order.size()) {
                    const uint32_t ahead = order[c1 + kAhead];
                    __builtin_prefetch(v + ahead);
                    const uint32_t at = labelAt(ahead);
                    __builtin_prefetch(lab + at - pw);
                    __builtin_prefetch(lab + at);
                    __builtin_prefetch(lab + at + pw);
                }
                const uint32_t p = labelAt(order[c1]);
                order[c1] = p;
                lab[p] = -2;
                bool touches = false;
                for (int k = 0; k < 8; ++k)
                    touches |= lab[p + nb.at[k]] >= 0;
                if (touches) {
                    lab[p] = kQueued;
                    fifo.push_back(p);
                }
            }
            fifo.push_back(kFictitious);
            for (;;) {
                uint32_t p = pop();
                if (p == kFictitious) {
                    if (fifo.empty())
                        break;
                    fifo.push_back(kFictitious);
                    p = pop();
                }

                // The queued pixels lie anywhere in the plane: the labels around one some places
                // behind are fetched while this one is worked on.
                if (const uint32_t next = fifo.ahead(kAhead); next != kFictitious) {
                    __builtin_prefetch(lab + next - pw);
                    __builtin_prefetch(lab + next);
                    __builtin_prefetch(lab + next + pw);
                }
                // A basin neighbour gives the pixel its label, or makes it watershed if it has
                // another; a watershed neighbour makes a pixel still unlabelled watershed. The
                // pixel's label is worked out in a register, without a branch per neighbour.
                int32_t lp = lab[p];
                for (int k = 0; k < 8; ++k) {
                    const uint32_t q = uint32_t(int64_t(p) + nb.at[k]);
                    const int32_t lq = lab[q];
                    // As masks: the neighbours' labels follow no pattern a branch could learn.
                    const int32_t basin = -int32_t(lq > 0), watershed = -int32_t(lq == 0);
                    const int32_t unlabelled = -int32_t(lp == kQueued), differs = -int32_t(lp != lq);
                    const int32_t take = basin & unlabelled;
                    const int32_t clear = (basin & ~unlabelled & differs) | (watershed & unlabelled);
                    lp = ((lq & take) | (lp & ~take)) & ~clear;
                    if (lq == -2) {
                        lab[q] = kQueued;
                        fifo.push_back(q);
                    }
                }
                lab[p] = lp;
            }
            // The pixels of this level that no basin reached start new ones.
            for (size_t c2 = levelStart; c2 < c1; ++c2) {
                const uint32_t p = order[c2];
                if (lab[p] != -2)
                    continue;
                lab[p] = ++current;
                fifo.push_back(p);
                while (!fifo.empty()) {
                    const uint32_t r = pop();
                    for (int k = 0; k < 8; ++k) {
                        const uint32_t q = uint32_t(int64_t(r) + nb.at[k]);
                        if (lab[q] == -2) {
                            lab[q] = current;
                            fifo.push_back(q);
                        }
                    }
                }
            }
            if (!(level > hMin) || c1 >= order.size())
                break;
        }
    }
    // Outside the plane is no basin for the line mask.
    std::fill_n(label.begin(), pw, 0);
    std::fill_n(label.begin() + (h + 1) * pw, pw, 0);
    for (int64_t y = 1; y <= h; ++y)
        lab[y * pw] = lab[y * pw + w + 1] = 0;
    uint8_t* out = lines.data();
    // A neighbour is not watershed when the labels' bits together are not all zero: one pass of
    // plain loads over three rows, without a branch per pixel.
    for (int64_t y = 0; y < h; ++y) {
        const int32_t* row = lab + (y + 1) * pw + 1;
        const int32_t* up = row - pw;
        const int32_t* down = row + pw;
        uint8_t* o = out + y * w;
        for (int64_t x = 0; x < w; ++x) {
            const int32_t around =
                up[x - 1] | up[x] | up[x + 1] | row[x - 1] | row[x + 1] | down[x - 1] | down[x] | down[x + 1];
            o[x] = uint8_t((row[x] == 0) & (around != 0));
        }
    }
    if (labelsOut) {
        // The rows moved up over the ring, in place: each goes no later than where it was.
        for (int64_t y = 0; y < h; ++y)
            std::memmove(lab + y * w, lab + (y + 1) * pw + 1, size_t(w) * sizeof(int32_t));
        label.resize(size_t(n));
        *labelsOut = std::move(label);
    }
    return 0;
}

int labelParticles(ParticleSet& set, uint8_t target, uint8_t mark)
{
    const int64_t w = set.width, h = set.height * std::max<int64_t>(set.depth, 1);
    if (target == mark || int64_t(set.mask.size()) < w * h)
        return 256;
    // The stack holds each pixel's column and row, so no pixel costs a division; the seed's row
    // within its plane and the plane come from one division per region.
    std::vector<std::pair<int32_t, int32_t>> stack;
    uint8_t* const m = set.mask.data();
    for (int64_t i = 0; i < w * h; ++i) {
        if (m[i] != target)
            continue;
        ParticleRecord rec;
        const int64_t row = i / w;
        rec.x = int32_t(i - row * w);
        rec.y = int32_t(row % set.height);
        rec.z = int32_t(row / set.height);
        m[i] = mark;
        stack.emplace_back(rec.x, int32_t(row));
        while (!stack.empty()) {
            const auto [x, y] = stack.back();
            stack.pop_back();
            ++rec.count;
            uint8_t* const at = m + int64_t(y) * w + x;
            if (x + 1 < w && at[1] == target) {
                at[1] = mark;
                stack.emplace_back(x + 1, y);
            }
            if (x > 0 && at[-1] == target) {
                at[-1] = mark;
                stack.emplace_back(x - 1, y);
            }
            if (y + 1 < h && at[w] == target) {
                at[w] = mark;
                stack.emplace_back(x, y + 1);
            }
            if (y > 0 && at[-w] == target) {
                at[-w] = mark;
                stack.emplace_back(x, y - 1);
            }
        }
        set.particles.push_back(rec);
    }
    return 0;
}

namespace {

// The particles largest first, equal counts in their order: a counting sort by count, stable,
// in time linear in the particles and the largest count (never more than the plane's pixels).
void largestFirst(std::vector<ParticleRecord>& particles)
{
    int32_t top = 0;
    for (const ParticleRecord& p : particles)
        top = std::max(top, p.count);
    std::vector<uint32_t> start(size_t(top) + 2, 0);
    for (const ParticleRecord& p : particles)
        ++start[size_t(top - std::max(p.count, 0))];
    uint32_t at = 0;
    for (uint32_t& s : start) {
        const uint32_t c = s;
        s = at;
        at += c;
    }
    std::vector<ParticleRecord> sorted(particles.size());
    for (const ParticleRecord& p : particles)
        sorted[start[size_t(top - std::max(p.count, 0))]++] = p;
    particles = std::move(sorted);
}

} // namespace

template <class V>
int Watershed<V>::segment(const matT<V>& plane, ParticleSet& particles, matT<uint8_t>* linesOut)
{
    matT<uint8_t> own;
    matT<uint8_t>& lines = linesOut ? *linesOut : own;
    if (const int st = watershedLines(plane, lines))
        return st;
    particles.width = plane.w_;
    particles.height = plane.h_;
    particles.depth = 1;
    particles.particles.clear();
    try {
        particles.mask.assign(lines.data(), lines.data() + lines.count());
    } catch (const std::bad_alloc&) {
        return -108;
    }
    if (const int st = labelParticles(particles, 0, 2))
        return st;
    try {
        largestFirst(particles.particles);
    } catch (const std::bad_alloc&) {
        return -108;
    }
    return 0;
}

template class Watershed<float>;

namespace {
template <class T>
void convert(const void* src, float* dst, int64_t n)
{
    const auto* b = static_cast<const uint8_t*>(src);
    for (int64_t i = 0; i < n; ++i) {
        T s;
        std::memcpy(&s, b + i * int64_t(sizeof(T)), sizeof s);
        dst[i] = float(s);
    }
}
} // namespace

int planeAsFloat(int32_t type, const void* pixels, int64_t width, int64_t height, matT<float>& plane)
{
    const int64_t w = std::abs(width), h = std::abs(height);
    if (plane.setShape(w, h, false) != 0)
        return -108;
    const int64_t n = w * h;
    if (!pixels || n <= 0)
        return 0;
    switch (type) {
    case 1: convert<uint8_t>(pixels, plane.data(), n); return 0;
    case 2:
    case 4:
    case 5: convert<uint16_t>(pixels, plane.data(), n); return 0;
    case 3: convert<int16_t>(pixels, plane.data(), n); return 0;
    case 6: std::memcpy(plane.data(), pixels, size_t(n) * sizeof(float)); return 0;
    case 7: convert<int8_t>(pixels, plane.data(), n); return 0;
    default: return 270;
    }
}
