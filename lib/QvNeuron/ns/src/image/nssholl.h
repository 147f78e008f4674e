#pragma once
// Sholl intersections of a traced tree counted per value of one branch classification: how
// many tree segments cross each of a series of spheres around the root.

#include <cstdint>
#include <vector>

struct ShollNode {
    double x, y, z, radius;
    int32_t parent; // node number of the parent, counting from 1
    int32_t branch; // branch record number, counting from 1
};

struct ShollBranch {
    int32_t fields[14]; // a 56-byte record; fields 3 to 6 hold the classifications
};

struct ShollTreeRecord {
    int32_t num_rings;
    double ring_step;
    std::vector<ShollNode> nodes; // node 0 is the root
    std::vector<ShollBranch> branches;
};

// Row 0 holds the totals, row c the counts of classification value c; selector 4 to 7 picks
// field 3 to 6 (any other value field 3).
void shollIntersectionsByClass(const ShollTreeRecord* tree, int selector, std::vector<std::vector<int>>* result);
