#include "tracking/QDotTrajectoryTables.h"

#include "tracking/QDotMsd.h"
#include "tracking/QDotSynapseMap.h"

#include <algorithm>

int32_t qdotLocationCode(const QDotTrackerT& t, const QDotSynapseSettings& s, double x, double y)
{
    if (!s.map || s.map->empty())
        return 0;
    const QDotTrackerDisplay::SynCol& idx = t.display.synCol;
    const int m = qdotMapIndexAt(*s.map, s.W, s.H, x, y, idx);
    if (m == uint8_t(idx.words[6]))
        return 4;
    if (m == uint8_t(idx.words[2]))
        return 1;
    if (m == uint8_t(idx.words[1]))
        return 0;
    return s.classChoice == 0 ? 4 : s.classChoice == 1 ? 1 : 2;
}

void qdotRefreshTrajectoryTables(QDotTrackerT& t, const QDotSynapseSettings& s, int64_t frameCount)
{
    const bool mapPresent = s.map && !s.map->empty();
    for (spotT& spot : t.spots) {
        spot.allPoints.clear();
        spot.pointD.clear();
        spot.synapticCount = 0;
        bool first = true;
        for (segmentT& g : spot.segments) {
            g.synapticCount = 0;
            for (CoordT& c : g.points) {
                if (c.frame < 0 || c.frame >= frameCount)
                    continue;
                spot.firstFrame = first ? int32_t(c.frame) : std::min(spot.firstFrame, int32_t(c.frame));
                spot.lastFrame = first ? int32_t(c.frame) : std::max(spot.lastFrame, int32_t(c.frame));
                first = false;
                c.kind = qdotLocationCode(t, s, c.x, c.y);
                if (c.kind == 4) {
                    ++g.synapticCount;
                    ++spot.synapticCount;
                }
                spot.allPoints.push_back(c);
            }
            g.D = diffusionOf(t.params, g.points.data(), int64_t(g.points.size()));
        }
        spot.D = diffusionOf(t.params, spot.allPoints.data(), int64_t(spot.allPoints.size()));
        std::stable_sort(spot.allPoints.begin(), spot.allPoints.end(),
                         [](const CoordT& a, const CoordT& b) { return a.frame < b.frame; });
        spot.overlap = 0;
        for (size_t i = 1; i < spot.allPoints.size(); ++i)
            if (spot.allPoints[i].frame == spot.allPoints[i - 1].frame)
                spot.overlap = 1;
        spot.segments2.clear();
        if (!mapPresent || !spot.expanded)
            continue;
        // Runs of one location: an excursion of at most P points elsewhere stays in the run it
        // interrupts; a longer one starts a run of the code of its (P + 1)-th point.
        std::vector<CoordT> pending;
        segmentT* run = nullptr;
        for (const CoordT& c : spot.allPoints) {
            if (run && c.kind == run->location) {
                run->points.insert(run->points.end(), pending.begin(), pending.end());
                pending.clear();
                run->points.push_back(c);
            } else if (run && int64_t(pending.size()) < s.permissibleFraction) {
                pending.push_back(c);
            } else {
                spot.segments2.emplace_back();
                run = &spot.segments2.back();
                run->location = c.kind;
                run->points = pending;
                pending.clear();
                run->points.push_back(c);
            }
        }
        // A run's synaptic count stays 0: its location says where it lies, and the report sorted
        // by the location column then keeps the runs in their time order, as the list does.
        for (segmentT& r : spot.segments2) {
            r.D = diffusionOf(t.params, r.points.data(), int64_t(r.points.size()));
            fitConfinement(t.params, r, r.points.data(), int64_t(r.points.size()));
        }
    }
}
