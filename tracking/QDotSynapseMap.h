#pragma once
// The synapse map of the quantum-dot tracker: an 8-bit image of the tracked field whose pixels
// hold the synapse colour indices (synaptic, perisynaptic, extrasynaptic or outside the synapse
// image), from a synapse image whose non-zero pixels mark synapses; and where a trajectory
// point lies on it.

#include "core/matT.h"
#include "sequence/core/QDotTrajectories.h"
#include "tracking/frameToMatrix.h"

#include <cstdint>
#include <vector>

// The W x H map (row after row) from the mask: a covered pixel whose mask value is on (non-zero,
// or zero with `invert`) is synaptic; else a pixel with an on mask pixel at city-block distance 1
// to `distance` is perisynaptic (as the class choice names it: 0 as synaptic, 1 as
// extrasynaptic, else its own index); else a covered pixel is extrasynaptic; else outside.
std::vector<uint8_t> qdotSynapseMap(const matT<int>& mask, bool invert, int W, int H, int distance, int classChoice,
                                    const QDotTrackerDisplay::SynCol& indices);
// The map index under a trajectory point; the outside index for a point off the map or with an
// undefined position.
int qdotMapIndexAt(const std::vector<uint8_t>& map, int W, int H, double x, double y,
                   const QDotTrackerDisplay::SynCol& indices);

// Keeps `mask` as the tracker's synapse mask (its synapse image's first plane).
void qdotSetSynapseMask(QDotTrackerT& tracker, const matT<int>& mask);
// Builds the tracker's map from its mask over the W x H tracked field with its distance and class
// choice (`invert`: zero mask pixels mark synapses), then classifies every trajectory point by it
// and refreshes the trajectory tables. Without a mask the map is dropped and the points lose
// their locations.
void qdotRebuildSynapseMap(QDotTrackerT& tracker, bool invert, int W, int H, int64_t frameCount);
