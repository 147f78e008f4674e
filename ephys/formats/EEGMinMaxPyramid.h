#pragma once
// A channel's smallest and largest sample values over blocks of 64, 64², 64³ … samples, so that
// a zoomed-out trace finds the extent of a pixel column from a few block values instead of
// reading every sample. Built once from block reads of the channel, in pieces, so a recording
// larger than memory is never read whole; it costs two doubles per 64 samples.

#include "ephys/formats/EEGReaderSource.h"

#include <cstdint>
#include <functional>
#include <vector>

class EEGMinMaxPyramid {
public:
    static constexpr int64_t kFactor = 64;
    // Samples read at a time while building.
    static constexpr int64_t kBuildPiece = kFactor * 4096;

    struct Extent {
        double lo = 0, hi = 0;
        bool any = false;
        void include(double l, double h)
        {
            if (!any) {
                lo = l;
                hi = h;
                any = true;
                return;
            }
            if (l < lo)
                lo = l;
            if (h > hi)
                hi = h;
        }
    };

    // Reads the channel's samples and builds the levels: 0, 257 (the channel read short), 270
    // (it has fewer than two blocks: nothing to gain) or -108.
    statusT build(const EEGChannelProtocol& channel);
    bool built() const { return !levels_.empty(); }
    const EEGChannelProtocol* channel() const { return channel_; }
    int64_t sampleN() const { return sampleN_; }
    // Bytes held by the levels.
    int64_t bytes() const;

    // The extent of samples first … last (inclusive, inside the channel). `sameDrawn(a, b)`
    // says whether two extents draw alike; when it holds for the extent of the whole blocks
    // inside the range and that of the blocks that cover it, the samples of the partly covered
    // blocks at the ends are not read. Otherwise they are read from the channel.
    // Adjacent ranges share the block at their common edge: `cache` keeps the samples of the last
    // block read, so that walking columns left to right reads each such block once.
    struct BlockCache {
        int64_t block = -1;
        heapT<double> samples;
    };
    // `parts` remembers the extents of the partly covered ends once they were read: a later call
    // for the same range (the same column, drawn again at another height) takes them from there
    // and reads nothing. They are exact, so they hold whatever `sameDrawn` says next time.
    struct EdgeParts {
        Extent left, right;
        bool leftKnown = false, rightKnown = false;
    };
    // With `deferred`, an end that must be read is not read here: it is appended there and left
    // out of the answer, so that a caller drawing many channels reads the ends of all of them
    // together (EEGReaderSource::readRuns) and adds each through includeEdge.
    struct EdgeRequest {
        int64_t from = 0, to = 0;   // samples [from, to)
        EdgeParts* parts = nullptr;
        bool right = false;
        int64_t column = 0;   // the caller's
    };
    Extent extent(int64_t first, int64_t last, const std::function<bool(const Extent&, const Extent&)>& sameDrawn,
                  BlockCache* cache = nullptr, EdgeParts* parts = nullptr,
                  std::vector<EdgeRequest>* deferred = nullptr) const;
    // Adds the values read for a deferred end to `e`; they are remembered in its parts only when
    // all of them came (a short read may come out otherwise next time).
    static void includeEdge(Extent& e, const EdgeRequest& request, const double* values, bool whole);
    // The extent of whole blocks of one level (level 1: blocks of 64 samples), first … last.
    Extent levelExtent(size_t level, int64_t first, int64_t last) const;

private:
    struct Level {
        std::vector<double> lo, hi;
    };
    // Level i + 1 in levels_[i].
    std::vector<Level> levels_;
    const EEGChannelProtocol* channel_ = nullptr;
    int64_t sampleN_ = 0;

    // The extent of samples [a, b) that are read from the channel.
    Extent samplesExtent(int64_t a, int64_t b) const;
    // Whole-block extent of [a, b) at a level (0: samples), in blocks of that level.
    Extent rangeExtent(size_t level, int64_t a, int64_t b) const;
};
