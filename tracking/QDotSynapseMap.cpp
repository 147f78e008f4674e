#include "tracking/QDotSynapseMap.h"

#include "tracking/QDotTrajectoryTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::vector<uint8_t> qdotSynapseMap(const matT<int>& mask, bool invert, int W, int H, int distance, int classChoice,
                                    const QDotTrackerDisplay::SynCol& idx)
{
    const uint8_t outside = uint8_t(idx.words[1]), extra = uint8_t(idx.words[2]), synaptic = uint8_t(idx.words[6]);
    const uint8_t peri = uint8_t(classChoice == 0 ? idx.words[4] : classChoice == 1 ? idx.words[3] : idx.words[5]);
    if (W <= 0 || H <= 0)
        return {};
    std::vector<uint8_t> map(size_t(W) * size_t(H), outside);
    const int mw = int(std::max<int64_t>(0, mask.w_)), mh = int(std::max<int64_t>(0, mask.h_));
    auto on = [&](int x, int y) { return (*mask.at(x, y) != 0) != invert; };
    // City-block distance to the nearest on mask pixel over the union of map and mask, by the
    // two passes of the exact L1 transform, instead of testing the diamond round every pixel.
    const int gw = std::max(W, mw), gh = std::max(H, mh);
    constexpr int kFar = std::numeric_limits<int>::max() / 4;
    std::vector<int> d(size_t(gw) * size_t(gh), kFar);
    for (int y = 0; y < mh; ++y)
        for (int x = 0; x < mw; ++x)
            if (on(x, y))
                d[size_t(y) * gw + x] = 0;
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x) {
            int& v = d[size_t(y) * gw + x];
            if (x > 0)
                v = std::min(v, d[size_t(y) * gw + x - 1] + 1);
            if (y > 0)
                v = std::min(v, d[size_t(y - 1) * gw + x] + 1);
        }
    for (int y = gh - 1; y >= 0; --y)
        for (int x = gw - 1; x >= 0; --x) {
            int& v = d[size_t(y) * gw + x];
            if (x + 1 < gw)
                v = std::min(v, d[size_t(y) * gw + x + 1] + 1);
            if (y + 1 < gh)
                v = std::min(v, d[size_t(y + 1) * gw + x] + 1);
        }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool covered = x < mw && y < mh;
            const int dist = d[size_t(y) * gw + x];
            uint8_t& px = map[size_t(y) * W + x];
            if (covered && on(x, y))
                px = synaptic;
            else if (distance >= 1 && dist >= 1 && dist <= distance)
                px = peri;
            else if (covered)
                px = extra;
        }
    return map;
}

int qdotMapIndexAt(const std::vector<uint8_t>& map, int W, int H, double x, double y,
                   const QDotTrackerDisplay::SynCol& idx)
{
    // Truncation toward zero puts -0.5 in column 0; NaN lies nowhere.
    const double tx = std::trunc(x), ty = std::trunc(y);
    if (!(tx >= 0 && ty >= 0 && tx < W && ty < H) || map.size() < size_t(W) * size_t(H))
        return idx.words[1];
    return map[size_t(ty) * size_t(W) + size_t(tx)];
}

void qdotSetSynapseMask(QDotTrackerT& t, const matT<int>& mask)
{
    const int64_t w = std::max<int64_t>(0, mask.w_), h = std::max<int64_t>(0, mask.h_);
    if (w * h == 0 || !mask.data()) {
        t.synapseMask.clear();
        t.synapseMaskW = t.synapseMaskH = 0;
        return;
    }
    t.synapseMask.assign(mask.data(), mask.data() + w * h);
    t.synapseMaskW = int32_t(w);
    t.synapseMaskH = int32_t(h);
}

void qdotRebuildSynapseMap(QDotTrackerT& t, bool invert, int W, int H, int64_t frameCount)
{
    QDotSynapseSettings s;
    s.classChoice = t.synClassChoice;
    s.permissibleFraction = t.display.drawerSetting17;
    if (t.synapseMask.empty() || W <= 0 || H <= 0) {
        t.synapseMap.clear();
        t.synapseMapW = t.synapseMapH = 0;
        t.hasSynapseData = false;
    } else {
        matT<int> mask;
        if (mask.setShape(t.synapseMaskW, t.synapseMaskH) != 0)
            return;
        std::copy(t.synapseMask.begin(), t.synapseMask.end(), mask.data());
        t.synapseMap = qdotSynapseMap(mask, invert, W, H, t.display.drawerLabels, t.synClassChoice, t.display.synCol);
        t.synapseMapW = W;
        t.synapseMapH = H;
        t.hasSynapseData = true;
        s.map = &t.synapseMap;
        s.W = W;
        s.H = H;
    }
    qdotRefreshTrajectoryTables(t, s, frameCount);
}
