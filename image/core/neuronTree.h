#pragma once
// A traced neuron (SWC nodes) cut into unbranched segments, each with its length, parent
// segment, centrifugal and Strahler orders, the tips it carries and its path length from the
// soma. The analysis is two-dimensional: only x and y of the nodes count.

#include <cstdint>
#include <vector>

struct NeuronTreeNode {
    int32_t number = 0;   // SWC node number
    int32_t type = 0;     // SWC structure type
    double x = 0, y = 0, z = 0;
    double radius = 0;
    int32_t parent = -1;  // number of the parent node; node 1 is the soma
    int32_t segment = 0;  // output: the segment the node belongs to (0: none)
};

struct NeuronTreeSegment {
    int32_t number = 0;            // from 1, in the order of creation
    int32_t terminal = 0;          // 1 when the segment ends in a tip
    int32_t parent = 0;            // parent segment, 0 for a primary segment
    int32_t centrifugalOrder = 0;  // 1 for a primary segment, parent's + 1 otherwise
    int32_t kind = 0;              // 1 primary, 2 intermediate, 3 terminal
    int32_t strahlerOrder = 0;
    double length = 0;             // length scale x the length of the segment's course
    double tips = 0;               // terminal segments at or below this one
    double pathLength = 0;         // this segment's length plus all its ancestors'
};

struct NeuronTree {
    double lengthScale = 1.0;
    std::vector<NeuronTreeNode> nodes;
    std::vector<NeuronTreeSegment> segments;
};

// Rebuilds `segments` and every node's `segment`. The primary segments start at the children of
// node number 1; a node with one child continues its segment, a node with two or more children
// ends it at a branch point and each child starts a segment of its own; a node without children
// ends it at a tip. Node numbers need not be contiguous or in order; a node reached twice (a
// cycle or a repeated number) is walked once. A segment's course runs from its start node's
// parent through every node of the segment, its last leg included.
void segmentNeuronTree(NeuronTree& tree);
