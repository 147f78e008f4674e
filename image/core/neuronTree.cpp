#include "image/core/neuronTree.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

void segmentNeuronTree(NeuronTree& tree)
{
    std::vector<NeuronTreeNode>& nodes = tree.nodes;
    std::vector<NeuronTreeSegment>& segments = tree.segments;
    segments.clear();
    const size_t n = nodes.size();
    // Node numbers to list positions (the first node of a repeated number wins) and each node's
    // children in node order, made once: the walk then costs one visit per node.
    std::unordered_map<int32_t, size_t> at;
    at.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        nodes[i].segment = 0;
        at.emplace(nodes[i].number, i);
    }
    std::vector<std::vector<size_t>> children(n);
    std::vector<size_t> somaChildren;
    const auto soma = at.find(1);
    for (size_t i = 0; i < n; ++i) {
        const int32_t p = nodes[i].parent;
        if (p == nodes[i].number)
            continue;
        if (p == 1)
            somaChildren.push_back(i);
        else if (const auto it = at.find(p); it != at.end())
            children[it->second].push_back(i);
    }
    std::vector<char> walked(n, 0);
    if (soma != at.end())
        walked[soma->second] = 1;

    struct Start {
        size_t node;
        int32_t parentSegment;
    };
    std::vector<Start> starts;
    for (size_t c : somaChildren)
        starts.push_back({c, 0});
    for (size_t k = 0; k < starts.size(); ++k) {
        const Start s = starts[k];
        if (walked[s.node])
            continue;
        NeuronTreeSegment seg;
        seg.number = int32_t(segments.size() + 1);
        seg.parent = s.parentSegment;
        double length = 0;
        auto leg = [&](const NeuronTreeNode& a, const NeuronTreeNode& b) { length += std::hypot(b.x - a.x, b.y - a.y); };
        if (const auto p = at.find(nodes[s.node].parent); p != at.end())
            leg(nodes[p->second], nodes[s.node]);
        size_t cur = s.node;
        for (;;) {
            walked[cur] = 1;
            nodes[cur].segment = seg.number;
            std::vector<size_t> next;
            for (size_t c : children[cur])
                if (!walked[c])
                    next.push_back(c);
            if (next.size() == 1) {
                leg(nodes[cur], nodes[next[0]]);
                cur = next[0];
                continue;
            }
            seg.terminal = next.empty() ? 1 : 0;
            for (size_t c : next)
                starts.push_back({c, seg.number});
            break;
        }
        seg.length = tree.lengthScale * length;
        segments.push_back(seg);
    }

    // Parents are made before their children, so one pass forward gives the orders from the
    // soma outward, and one pass backward gathers what the children carry.
    auto parentOf = [&](const NeuronTreeSegment& s) -> NeuronTreeSegment* {
        return s.parent > 0 ? &segments[size_t(s.parent - 1)] : nullptr;
    };
    for (NeuronTreeSegment& s : segments) {
        const NeuronTreeSegment* p = parentOf(s);
        s.centrifugalOrder = p ? p->centrifugalOrder + 1 : 1;
        s.pathLength = s.length + (p ? p->pathLength : 0.0);
        s.kind = !p ? 1 : (s.terminal ? 3 : 2);
        s.tips = s.terminal ? 1.0 : 0.0;
        s.strahlerOrder = s.terminal ? 1 : 0;
    }
    // Strahler: the largest order among the children, one more when two or more children share it.
    // Every child has a larger number than its parent, so going down the numbers each segment
    // has heard all its children by its own turn.
    std::vector<int32_t> topCount(segments.size(), 0);
    for (size_t k = segments.size(); k-- > 0;) {
        NeuronTreeSegment& s = segments[k];
        if (topCount[k] >= 2)
            s.strahlerOrder += 1;
        NeuronTreeSegment* p = parentOf(s);
        if (!p)
            continue;
        p->tips += s.tips;
        const size_t pi = size_t(p->number - 1);
        if (s.strahlerOrder > p->strahlerOrder) {
            p->strahlerOrder = s.strahlerOrder;
            topCount[pi] = 1;
        } else if (s.strahlerOrder == p->strahlerOrder) {
            ++topCount[pi];
        }
    }
}
