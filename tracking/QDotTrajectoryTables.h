#pragma once
// What the tracker derives from its trajectories after every change of them or of the synapse
// map: each point's location code, the synaptic counts, each chunk's and trajectory's D, each
// trajectory's frame range, frame-ordered point list and duplicate-frame flag, and for marked
// trajectories their runs of one location with a D and a confinement fit each.

#include "sequence/core/QDotTrajectories.h"

#include <cstdint>
#include <vector>

struct QDotSynapseSettings {
    const std::vector<uint8_t>* map = nullptr;   // the synapse map (null: none)
    int W = 0, H = 0;
    int classChoice = 0;          // perisynaptic points: 0 synaptic, 1 extrasynaptic, else their own class
    int permissibleFraction = 3;  // points of another location a run absorbs
};

// The location code of a point: 0 without a map or off it or outside, 1 extrasynaptic, 2
// perisynaptic, 4 synaptic (perisynaptic as the class choice says).
int32_t qdotLocationCode(const QDotTrackerT& tracker, const QDotSynapseSettings& s, double x, double y);
// Rebuilds the derived values of every trajectory; points outside frames 0 .. frameCount - 1 are
// left as they are and not counted.
void qdotRefreshTrajectoryTables(QDotTrackerT& tracker, const QDotSynapseSettings& s, int64_t frameCount);
