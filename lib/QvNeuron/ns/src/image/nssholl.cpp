#include "lib/QvNeuron/ns/src/image/nssholl.h"

#include <algorithm>
#include <cmath>

namespace {

double shollDistance(const ShollNode& a, const ShollNode& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

} // namespace

void shollIntersectionsByClass(const ShollTreeRecord* tree, int selector, std::vector<std::vector<int>>* result)
{
    result->clear();
    const int field = (selector >= 4 && selector <= 7) ? selector - 1 : 3;
    const int32_t rings = std::max(0, tree->num_rings);
    int32_t classes = 0;
    for (const ShollBranch& b : tree->branches)
        classes = std::max(classes, b.fields[field]);
    result->emplace_back(size_t(rings), 0);
    // Every class has its row, also when the tree has no node to count.
    const ShollNode noRoot{};
    const ShollNode& root = tree->nodes.empty() ? noRoot : tree->nodes[0];
    for (int32_t c = 1; c <= classes; ++c)
        result->emplace_back(size_t(rings), 0);
    // One walk over the nodes, each counted in its class's row; of the rings only those a shell
    // away from the segment's two distances are tested (the test itself is exact), so a node costs
    // a few tests rather than one per ring.
    const double step = tree->ring_step, base = root.radius;
    const bool ordered = step > 0 && std::isfinite(step) && std::isfinite(base);
    for (size_t i = 1; i < tree->nodes.size(); ++i) {
        const ShollNode& n = tree->nodes[i];
        // Nodes pointing outside the tree or to no branch record are counted nowhere.
        if (n.branch < 1 || size_t(n.branch) > tree->branches.size() || n.parent < 1 || size_t(n.parent) > tree->nodes.size())
            continue;
        const int32_t c = tree->branches[size_t(n.branch - 1)].fields[field];
        if (c < 1 || c > classes)
            continue;
        std::vector<int>& row = (*result)[size_t(c)];
        const double dNode = shollDistance(root, n);
        const double dParent = shollDistance(root, tree->nodes[size_t(n.parent - 1)]);
        int32_t first = 1, last = rings;
        if (ordered && std::isfinite(dNode) && std::isfinite(dParent)) {
            // Ring r lies at (r - 1) × step + base: those from a shell below the nearer distance
            // to a shell beyond the farther one.
            const double lo = std::floor((std::min(dNode, dParent) - base) / step);
            const double hi = std::ceil((std::max(dNode, dParent) - base) / step);
            first = int32_t(std::clamp(lo, 1.0, double(rings) + 1));
            last = int32_t(std::clamp(hi + 2, 0.0, double(rings)));
        }
        for (int32_t r = first; r <= last; ++r) {
            const double R = double(r - 1) * step + base;
            if ((dNode >= R && R > dParent) || (dParent > R && R >= dNode))
                ++row[size_t(r - 1)];
        }
    }
    for (int32_t c = 1; c <= classes; ++c)
        for (int32_t r = 0; r < rings; ++r)
            (*result)[0][size_t(r)] += (*result)[size_t(c)][size_t(r)];
}
