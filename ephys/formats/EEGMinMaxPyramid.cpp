#include "ephys/formats/EEGMinMaxPyramid.h"

#include <algorithm>
#include <new>

namespace {

int64_t pyramidCeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

} // namespace

statusT EEGMinMaxPyramid::build(const EEGChannelProtocol& channel)
{
    levels_.clear();
    channel_ = &channel;
    sampleN_ = std::max<int64_t>(0, channel.sampleN());
    if (sampleN_ < 2 * kFactor)
        return 270;
    try {
        Level first;
        const int64_t blocks = pyramidCeilDiv(sampleN_, kFactor);
        // The source may have the first level from its own reading of the file.
        const bool given = channel.blockExtents(kFactor, &first.lo, &first.hi) && int64_t(first.lo.size()) == blocks &&
                           int64_t(first.hi.size()) == blocks;
        first.lo.resize(size_t(blocks));
        first.hi.resize(size_t(blocks));
        heapT<double> buf;
        for (int64_t at = given ? sampleN_ : 0; at < sampleN_; at += kBuildPiece) {
            const int64_t n = std::min(kBuildPiece, sampleN_ - at);
            channel.readDataAt(at, n, buf);
            if (buf.count() != n) {
                levels_.clear();
                return 260;
            }
            const double* v = buf.data();
            for (int64_t s = 0; s < n; s += kFactor) {
                const int64_t e = std::min(n, s + kFactor);
                double lo = v[s], hi = v[s];
                for (int64_t i = s + 1; i < e; ++i) {
                    lo = std::min(lo, v[i]);
                    hi = std::max(hi, v[i]);
                }
                first.lo[size_t((at + s) / kFactor)] = lo;
                first.hi[size_t((at + s) / kFactor)] = hi;
            }
        }
        levels_.push_back(std::move(first));
        // Coarser levels until one block of the last spans at most a level's factor of blocks.
        while (int64_t(levels_.back().lo.size()) > kFactor) {
            const Level& below = levels_.back();
            const int64_t n = int64_t(below.lo.size());
            Level up;
            up.lo.resize(size_t(pyramidCeilDiv(n, kFactor)));
            up.hi.resize(up.lo.size());
            for (int64_t s = 0; s < n; s += kFactor) {
                const int64_t e = std::min(n, s + kFactor);
                up.lo[size_t(s / kFactor)] = *std::min_element(below.lo.begin() + s, below.lo.begin() + e);
                up.hi[size_t(s / kFactor)] = *std::max_element(below.hi.begin() + s, below.hi.begin() + e);
            }
            levels_.push_back(std::move(up));
        }
    } catch (const std::bad_alloc&) {
        levels_.clear();
        return -108;
    }
    return 0;
}

int64_t EEGMinMaxPyramid::bytes() const
{
    int64_t n = 0;
    for (const Level& l : levels_)
        n += int64_t((l.lo.size() + l.hi.size()) * sizeof(double));
    return n;
}

EEGMinMaxPyramid::Extent EEGMinMaxPyramid::samplesExtent(int64_t a, int64_t b) const
{
    Extent e;
    if (b <= a)
        return e;
    heapT<double> buf;
    channel_->readDataAt(a, b - a, buf);
    const double* v = buf.data();
    for (int64_t i = 0; i < buf.count(); ++i)
        e.include(v[i], v[i]);
    return e;
}

EEGMinMaxPyramid::Extent EEGMinMaxPyramid::levelExtent(size_t level, int64_t first, int64_t last) const
{
    Extent e;
    if (level == 0 || level > levels_.size())
        return e;
    const Level& l = levels_[level - 1];
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, int64_t(l.lo.size()) - 1);
    for (int64_t i = first; i <= last; ++i)
        e.include(l.lo[size_t(i)], l.hi[size_t(i)]);
    return e;
}

EEGMinMaxPyramid::Extent EEGMinMaxPyramid::rangeExtent(size_t level, int64_t a, int64_t b) const
{
    // The ends that do not fill a block of the next level are taken here, the middle a level up.
    const int64_t A = pyramidCeilDiv(a, kFactor), B = b / kFactor;
    if (level >= levels_.size() || A >= B)
        return levelExtent(level, a, b - 1);
    Extent e = rangeExtent(level + 1, A, B);
    const Extent left = levelExtent(level, a, A * kFactor - 1);
    const Extent right = levelExtent(level, B * kFactor, b - 1);
    if (left.any)
        e.include(left.lo, left.hi);
    if (right.any)
        e.include(right.lo, right.hi);
    return e;
}

EEGMinMaxPyramid::Extent EEGMinMaxPyramid::extent(int64_t first, int64_t last,
                                                  const std::function<bool(const Extent&, const Extent&)>& sameDrawn,
                                                  BlockCache* cache, EdgeParts* parts,
                                                  std::vector<EdgeRequest>* deferred) const
{
    first = std::max<int64_t>(first, 0);
    last = std::min(last, sampleN_ - 1);
    if (last < first)
        return {};
    const int64_t a = first, b = last + 1;
    const int64_t A = pyramidCeilDiv(a, kFactor), B = b / kFactor;
    if (!built() || A >= B)
        return samplesExtent(a, b);
    const Extent inner = rangeExtent(1, A, B);
    Extent e = inner;
    // A partly covered block at an end is read only when its whole extent could draw otherwise.
    auto edge = [&](int64_t block, int64_t from, int64_t to, Extent* known, bool* isKnown, bool right) {
        if (from >= to)
            return;
        Extent outer = inner;
        const Extent whole = levelExtent(1, block, block);
        outer.include(whole.lo, whole.hi);
        if (sameDrawn(inner, outer))
            return;
        Extent part;
        if (isKnown && *isKnown) {
            part = *known;
        } else if (deferred) {
            EdgeRequest r;
            r.from = from;
            r.to = to;
            r.parts = parts;
            r.right = right;
            deferred->push_back(r);
            return;
        } else {
            if (cache && cache->block != block) {
                const int64_t start = block * kFactor, n = std::min(kFactor, sampleN_ - start);
                channel_->readDataAt(start, n, cache->samples);
                cache->block = cache->samples.count() == n ? block : -1;
            }
            bool whole = true;
            if (!cache || cache->block != block) {
                heapT<double> buf;
                channel_->readDataAt(from, to - from, buf);
                whole = buf.count() == to - from;
                for (int64_t i = 0; i < buf.count(); ++i)
                    part.include(buf.data()[i], buf.data()[i]);
            } else {
                const double* v = cache->samples.data();
                for (int64_t i = from; i < to; ++i)
                    part.include(v[i - block * kFactor], v[i - block * kFactor]);
            }
            // Only a whole part is remembered: a short read may come out otherwise next time.
            if (isKnown && whole) {
                *known = part;
                *isKnown = true;
            }
        }
        if (part.any)
            e.include(part.lo, part.hi);
    };
    edge(A - 1, a, A * kFactor, parts ? &parts->left : nullptr, parts ? &parts->leftKnown : nullptr, false);
    edge(B, B * kFactor, b, parts ? &parts->right : nullptr, parts ? &parts->rightKnown : nullptr, true);
    return e;
}

void EEGMinMaxPyramid::includeEdge(Extent& e, const EdgeRequest& request, const double* values, bool whole)
{
    Extent part;
    if (whole)
        for (int64_t i = 0; i < request.to - request.from; ++i)
            part.include(values[i], values[i]);
    if (whole && request.parts) {
        (request.right ? request.parts->right : request.parts->left) = part;
        (request.right ? request.parts->rightKnown : request.parts->leftKnown) = true;
    }
    if (part.any)
        e.include(part.lo, part.hi);
}
