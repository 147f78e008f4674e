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
    for (int32_t c = 1; c <= classes; ++c) {
        std::vector<int> row(size_t(rings), 0);
        for (size_t i = 1; i < tree->nodes.size(); ++i) {
            const ShollNode& n = tree->nodes[i];
            // Nodes pointing outside the tree or to no branch record are counted nowhere.
            if (n.branch < 1 || size_t(n.branch) > tree->branches.size() || n.parent < 1 ||
                size_t(n.parent) > tree->nodes.size())
                continue;
            if (tree->branches[size_t(n.branch - 1)].fields[field] != c)
                continue;
            const double dNode = shollDistance(root, n);
            const double dParent = shollDistance(root, tree->nodes[size_t(n.parent - 1)]);
            for (int32_t r = 1; r <= rings; ++r) {
                const double R = double(r - 1) * tree->ring_step + root.radius;
                if ((dNode >= R && R > dParent) || (dParent > R && R >= dNode))
                    ++row[size_t(r - 1)];
            }
        }
        for (int32_t r = 0; r < rings; ++r)
            (*result)[0][size_t(r)] += row[size_t(r)];
        result->push_back(std::move(row));
    }
}
