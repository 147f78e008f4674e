#include "lib/QvNeuron/ns/src/gui/bonfire.h"

#include "lib/QvNeuron/ns/src/gui/bonfireHooks.h"

#include "lib/QvNeuron/ns/src/image/nssholl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

namespace bonfire {

int32_t segmentOrder(const PSWCunit& s, int32_t scheme)
{
    switch (scheme) {
    case kRit:
        return s.ritOrder;
    case kTipsIn:
        return s.tipsInOrder;
    case kExtra:
        return s.extraOrder;
    default:
        return s.centerOutOrder;
    }
}

Stat statistic(const std::vector<double>& values)
{
    if (values.empty())
        return {};
    double sum = 0, sumSq = 0;
    for (double v : values) {
        sum += v;
        sumSq += v * v;
    }
    const double n = double(values.size());
    // Equal values can leave a rounding residue just below zero; the spread is then 0, not NaN.
    const double spread = std::max(0.0, sumSq - sum * sum / n);
    return {sum / n, std::sqrt(spread) / n};
}

void Analysis::clearResults()
{
    skipped.clear();
    folderCellCounts.clear();
    folderNames = QStringList();
    shollTotalStats.clear();
    segmentSummaryStats.clear();
    branchTerminalStats.clear();
    for (int s = 0; s < 3; ++s) {
        shollGroupStats[s].clear();
        segmentCountStats[s].clear();
        segmentLengthStats[s].clear();
    }
}

namespace {

// The seven numbers of an SWC line (number, type, x, y, z, radius, parent), each after any
// blanks, as "%d %d %lf %lf %lf %lf %d" reads them; false when one of them is missing.
// Further columns are ignored.
bool readSwcLine(const char* p, SWCunitBonfire& n)
{
    char* end = nullptr;
    const auto integer = [&](int32_t& out) {
        const long v = std::strtol(p, &end, 10);
        if (end == p)
            return false;
        out = int32_t(v);
        p = end;
        return true;
    };
    const auto real = [&](double& out) {
        const double v = std::strtod(p, &end);
        if (end == p)
            return false;
        out = v;
        p = end;
        return true;
    };
    return integer(n.id) && integer(n.type) && real(n.x) && real(n.y) && real(n.z) && real(n.radius) &&
           integer(n.parent);
}

} // namespace

statusT bonfireReadSwc(Analysis& a, const char* bytes, int64_t length)
{
    if (!bytes || length < 1)
        return kErrGeneral;
    a.nodes.clear();
    // Each line is ended in place so that the numbers of one line never run on into the next.
    std::string text(bytes, size_t(length));
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        else
            text[end] = '\0';
        const char* line = text.c_str() + pos;
        pos = end + 1;
        if (line[0] == '#')
            continue;
        SWCunitBonfire n;
        if (!readSwcLine(line, n))
            continue;
        n.segment = 0;
        a.nodes.push_back(n);
    }
    for (SWCunitBonfire& n : a.nodes) {
        n.x *= a.coordinateScale;
        n.y *= a.coordinateScale;
        n.z *= a.coordinateScale;
    }
    return a.nodes.empty() ? kErrGeneral : kNoErr;
}

namespace {

// Children of each node position, in node order, as one index (the child search of every node
// is a look-up, not a pass over the whole list). Parent numbers that name no node are ignored.
class ChildIndex {
public:
    explicit ChildIndex(const std::vector<SWCunitBonfire>& nodes)
    {
        const int32_t count = int32_t(nodes.size());
        first_.assign(size_t(count) + 2, 0);
        for (const SWCunitBonfire& n : nodes)
            if (n.parent >= 1 && n.parent <= count)
                ++first_[size_t(n.parent) + 1];
        for (size_t k = 1; k < first_.size(); ++k)
            first_[k] += first_[k - 1];
        children_.resize(size_t(first_.back()));
        std::vector<int32_t> fill(first_.begin(), first_.end() - 1);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t p = nodes[size_t(i)].parent;
            if (p >= 1 && p <= count)
                children_[size_t(fill[size_t(p)]++)] = i + 1;
        }
    }
    // The children of node position k (1-based).
    std::span<const int32_t> of(int32_t k) const
    {
        return {children_.data() + first_[size_t(k)], size_t(first_[size_t(k) + 1] - first_[size_t(k)])};
    }

private:
    std::vector<int32_t> first_;     // first_[k] .. first_[k + 1]: the children of position k
    std::vector<int32_t> children_;
};

double planar(const SWCunitBonfire& a, const SWCunitBonfire& b) { return std::hypot(a.x - b.x, a.y - b.y); }

} // namespace

namespace {

bool isSomaPosition(const Analysis& a, int32_t k)
{
    // The root is the centre whatever its type (a tracing without a soma starts at its root);
    // further soma nodes hang on it (a three-point or cylinder soma), since validation refuses any
    // other.
    return k == 1 || (k >= 1 && size_t(k) <= a.nodes.size() && a.nodes[size_t(k - 1)].type == kSoma);
}

} // namespace

statusT bonfireValidate(Analysis& a, QString* reason)
{
    a.problemPoints.clear();
    const ChildIndex children(a.nodes);
    QString first;
    const int32_t count = int32_t(a.nodes.size());
    for (int32_t k = 1; k <= count; ++k) {
        SWCunitBonfire& n = a.nodes[size_t(k - 1)];
        const size_t c = children.of(k).size();
        if (k == 1)
            continue;
        if (n.type != kSoma) {
            if (c >= 3) {
                a.problemPoints.push_back({n.x, n.y});
                if (first.isEmpty())
                    first = QStringLiteral("node %1 has %2 children").arg(n.id).arg(c);
            } else if (c == 0) {
                n.type = kTerminalPoint;
            } else if (c == 2) {
                n.type = kBranchPoint;
            }
        } else if (!isSomaPosition(a, n.parent) || n.parent < 1 || n.parent > count) {
            // A soma node that hangs on a neurite, or starts a tree of its own: a second soma.
            a.problemPoints.push_back({n.x, n.y});
            if (first.isEmpty())
                first = QStringLiteral("node %1 is a second soma").arg(n.id);
        }
    }
    if (reason && !first.isEmpty())
        *reason = first;
    return a.problemPoints.empty() ? kNoErr : kErrGeneral;
}

void bonfireBuildSegments(Analysis& a)
{
    a.segments.clear();
    for (SWCunitBonfire& n : a.nodes)
        n.segment = 0;
    const int32_t count = int32_t(a.nodes.size());
    const ChildIndex children(a.nodes);
    // A node joins at most one chain, so parent numbers that loop back cannot make the walk endless.
    std::vector<char> used(size_t(count) + 1, 0);

    struct Start {
        int32_t node, parentSegment;
    };
    std::vector<Start> queue;
    // Every neurite starts at a node that hangs on the soma: on its centre or on one of its
    // further points.
    for (int32_t i = 2; i <= count; ++i)
        if (!isSomaPosition(a, i) && isSomaPosition(a, a.nodes[size_t(i - 1)].parent))
            queue.push_back({i, 0});

    std::vector<std::vector<int32_t>> childSegments;
    for (size_t q = 0; q < queue.size(); ++q) {
        const Start st = queue[q];
        if (used[size_t(st.node)])
            continue;
        PSWCunit seg;
        seg.number = int32_t(a.segments.size()) + 1;
        seg.parentSegment = st.parentSegment;
        std::vector<int32_t> chain{st.node};
        used[size_t(st.node)] = 1;
        std::vector<int32_t> next;
        for (;;) {
            const std::span<const int32_t> ch = children.of(chain.back());
            if (ch.size() == 1 && !used[size_t(ch[0])]) {
                chain.push_back(ch[0]);
                used[size_t(ch[0])] = 1;
                continue;
            }
            if (ch.empty())
                seg.terminal = 1;
            else if (ch.size() == 2)
                next.assign(ch.begin(), ch.end());
            break;
        }
        // The path starts at the node the segment hangs on.
        const int32_t hang = a.nodes[size_t(st.node - 1)].parent;
        double length = 0;
        const SWCunitBonfire* prev = (hang >= 1 && hang <= count) ? &a.nodes[size_t(hang - 1)] : nullptr;
        for (int32_t id : chain) {
            SWCunitBonfire& n = a.nodes[size_t(id - 1)];
            if (prev)
                length += planar(*prev, n);
            prev = &n;
            n.segment = seg.number;
        }
        seg.length = length * a.distanceScale;
        a.segments.push_back(seg);
        childSegments.emplace_back();
        for (int32_t c : next)
            if (!used[size_t(c)])
                queue.push_back({c, seg.number});
    }

    // Children always come after their parent in the list, so one forward pass fills the
    // top-down words and one backward pass the bottom-up ones.
    for (PSWCunit& s : a.segments) {
        if (s.parentSegment == 0) {
            s.centerOutOrder = 1;
            s.ritOrder = 1;
            s.pathLength = s.length;
        } else {
            const PSWCunit& p = a.segments[size_t(s.parentSegment - 1)];
            s.centerOutOrder = p.centerOutOrder + 1;
            s.ritOrder = s.terminal ? 3 : 2;
            s.pathLength = s.length + p.pathLength;
            childSegments[size_t(s.parentSegment - 1)].push_back(s.number);
        }
    }
    for (size_t i = a.segments.size(); i-- > 0;) {
        PSWCunit& s = a.segments[i];
        if (s.terminal) {
            s.tipsInOrder = 1;
            s.tipCount = 1;
        } else {
            double tips = 0;
            int32_t o1 = 0, o2 = 0;
            const auto& cs = childSegments[i];
            for (size_t j = 0; j < cs.size(); ++j) {
                const PSWCunit& c = a.segments[size_t(cs[j] - 1)];
                tips += c.tipCount;
                (j == 0 ? o1 : o2) = c.tipsInOrder;
            }
            s.tipCount = tips;
            if (cs.size() == 2)
                s.tipsInOrder = o1 == o2 ? o1 + 1 : std::max(o1, o2);
            else if (cs.size() == 1)
                s.tipsInOrder = o1;
        }
    }
}

void bonfireShollByOrder(const Analysis& a, int32_t scheme, std::vector<std::vector<int32_t>>& out)
{
    // The library's count by branch class, with each segment's four orders as the branch
    // record's classification fields 3 to 6 and the scheme as their selector.
    ShollTreeRecord tree;
    tree.num_rings = std::max(0, a.radiusCount);
    tree.ring_step = a.shellStep;
    tree.nodes.reserve(a.nodes.size());
    for (const SWCunitBonfire& n : a.nodes)
        tree.nodes.push_back({n.x, n.y, n.z, n.radius, n.parent, n.segment});
    tree.branches.reserve(a.segments.size());
    for (const PSWCunit& s : a.segments) {
        ShollBranch b{};
        b.fields[3] = s.centerOutOrder;
        b.fields[4] = s.ritOrder;
        b.fields[5] = s.tipsInOrder;
        b.fields[6] = s.extraOrder;
        tree.branches.push_back(b);
    }
    const int selector = scheme >= kCenterOut && scheme <= kExtra ? scheme : kCenterOut;
    shollIntersectionsByClass(&tree, selector, &out);
}

void bonfireAnalyse(Analysis& a)
{
    const size_t shells = size_t(std::max(0, a.radiusCount));
    a.shellDistances.resize(shells);
    for (size_t i = 0; i < shells; ++i)
        a.shellDistances[i] = double(i) * a.shellStep * a.distanceScale;
    bonfireBuildSegments(a);
    for (size_t s = 0; s < 3; ++s)
        bonfireShollByOrder(a, kBatchSchemes[s], a.shollByOrder[s]);
}

void bonfireShollGroupSums(const std::vector<std::vector<int32_t>>& byOrder, const OrderLimits& limits, GroupSums& out)
{
    out.assign(byOrder.empty() ? 0 : byOrder[0].size(), GroupCounts{});
    if (byOrder.size() < 2)
        return;
    for (size_t k = 1; k < byOrder.size(); ++k) {
        const auto& counts = byOrder[k];
        for (size_t i = 0; i < out.size() && i < counts.size(); ++i) {
            if (int32_t(k) < limits.low)
                out[i].low += counts[i];
            else if (int32_t(k) >= limits.high)
                out[i].high += counts[i];
            else
                out[i].middle += counts[i];
        }
    }
}

void bonfireSegmentLengthGroups(const std::vector<PSWCunit>& segments, int32_t scheme, const OrderLimits& limits,
                                OrderGroupLengths& out)
{
    out.low.clear();
    out.middle.clear();
    out.high.clear();
    for (const PSWCunit& s : segments) {
        const int32_t o = segmentOrder(s, scheme);
        if (o < limits.low)
            out.low.push_back(s.length);
        else if (o >= limits.high)
            out.high.push_back(s.length);
        else
            out.middle.push_back(s.length);
    }
}

OrderGroupLengths* newOrderGroupLengths(std::vector<std::unique_ptr<OrderGroupLengths>>& container)
{
    container.push_back(std::make_unique<OrderGroupLengths>());
    return container.back().get();
}

std::array<int32_t, 2> bonfireBranchTerminalCount(const Analysis& a)
{
    // Counted from the tree itself: a custom structure type may be 5 or 6 on a node that is
    // neither a fork nor a tip.
    std::array<int32_t, 2> c{0, 0};
    const ChildIndex children(a.nodes);
    for (int32_t k = 1; k <= int32_t(a.nodes.size()); ++k) {
        if (isSomaPosition(a, k))
            continue;
        const size_t n = children.of(k).size();
        if (n == 2)
            ++c[0];
        else if (n == 0)
            ++c[1];
    }
    return c;
}

statusT bonfireOrderTree(Analysis& a, QString* reason)
{
    const auto refuse = [&](const QString& why) {
        if (reason)
            *reason = why;
        return kErrGeneral;
    };
    const size_t count = a.nodes.size();
    std::unordered_map<int32_t, int32_t> position;   // node number -> line position, 0-based
    position.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (!position.emplace(a.nodes[i].id, int32_t(i)).second)
            return refuse(QStringLiteral("node number %1 is used twice").arg(a.nodes[i].id));
    std::vector<int32_t> parentAt(count, -1);
    int32_t root = -1;
    for (size_t i = 0; i < count; ++i) {
        const SWCunitBonfire& n = a.nodes[i];
        if (n.parent < 0) {
            if (root >= 0)
                return refuse(QStringLiteral("node %1 starts a second tree, connected to nothing").arg(n.id));
            root = int32_t(i);
            continue;
        }
        const auto it = position.find(n.parent);
        if (it == position.end())
            return refuse(QStringLiteral("the parent %1 of node %2 is no node of the file").arg(n.parent).arg(n.id));
        parentAt[i] = it->second;
    }
    if (root < 0)
        return refuse(QStringLiteral("no node is a root (parent -1)"));
    // Children in line order; the tree is laid out depth first from the root so that every node
    // follows its parent and parent numbers become positions.
    std::vector<std::vector<int32_t>> children(count);
    for (size_t i = 0; i < count; ++i)
        if (parentAt[i] >= 0)
            children[size_t(parentAt[i])].push_back(int32_t(i));
    std::vector<int32_t> order;
    order.reserve(count);
    std::vector<int32_t> newPosition(count, 0);   // 1-based, 0 for not reached
    std::vector<int32_t> stack{root};
    while (!stack.empty()) {
        const int32_t i = stack.back();
        stack.pop_back();
        order.push_back(i);
        newPosition[size_t(i)] = int32_t(order.size());
        for (auto c = children[size_t(i)].rbegin(); c != children[size_t(i)].rend(); ++c)
            stack.push_back(*c);
    }
    if (order.size() != count) {
        for (size_t i = 0; i < count; ++i)
            if (newPosition[i] == 0)
                return refuse(QStringLiteral("the parents of node %1 loop back on it").arg(a.nodes[i].id));
    }
    std::vector<SWCunitBonfire> laid;
    laid.reserve(count);
    for (int32_t i : order) {
        SWCunitBonfire n = a.nodes[size_t(i)];
        n.parent = parentAt[size_t(i)] < 0 ? -1 : newPosition[size_t(parentAt[size_t(i)])];
        laid.push_back(n);
    }
    a.nodes = std::move(laid);
    return kNoErr;
}

statusT bonfireAnalyseBytes(Analysis& a, const QByteArray& bytes, QString* reason)
{
    statusT st = bonfireReadSwc(a, bytes.constData(), bytes.size());
    if (st != 0) {
        if (reason)
            *reason = bytes.isEmpty() ? QStringLiteral("the file is empty or cannot be read")
                                      : QStringLiteral("no node line");
        return st;
    }
    st = bonfireOrderTree(a, reason);
    if (st == 0)
        st = bonfireValidate(a, reason);
    if (st != 0)
        return st;
    bonfireAnalyse(a);
    return 0;
}

bool bonfireIsSwcPath(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("swc"), Qt::CaseInsensitive) == 0;
}

QByteArray bonfireReadSwcFile(const QString& path)
{
    // A pipe or a device under an SWC name would block the walk or never end: only regular files
    // (or links to them) are read.
    if (!QFileInfo(path).isFile())
        return QByteArray();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QList<QUrl> bonfireFolderContents(const QUrl& folder)
{
    QList<QUrl> out;
    QDir dir(folder.toLocalFile());
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& n : names)
        out.append(QUrl::fromLocalFile(dir.filePath(n)));
    return out;
}

void noteSkippedCell(Analysis& a, const QString& path, const QString& reason)
{
    const QString line = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), reason);
    a.skipped.append(line);
    if (hooks().log)
        hooks().log(QStringLiteral("Sholl: skipped the cell ") + line);
}

void noteSkippedFolder(Analysis& a, const QString& path, const QString& reason)
{
    const QString line = QStringLiteral("%1: %2").arg(QDir(path).dirName(), reason);
    a.skipped.append(line);
    if (hooks().log)
        hooks().log(QStringLiteral("Sholl: skipped the folder ") + line);
}

namespace {

void collectFile(Analysis& a, const QUrl& url, TreeResults& out)
{
    const QString path = url.toLocalFile();
    if (!bonfireIsSwcPath(path))
        return;
    QString why;
    if (bonfireAnalyseBytes(a, bonfireReadSwcFile(path), &why) != 0) {
        noteSkippedCell(a, path, why);
        return;
    }
    out.cells.append(url);
    out.shollTotals.push_back(a.shollByOrder[1].empty() ? std::vector<int32_t>() : a.shollByOrder[1][0]);
    for (size_t s = 0; s < 3; ++s) {
        out.groupSums[s].emplace_back();
        bonfireShollGroupSums(a.shollByOrder[s], a.orderLimits[s], out.groupSums[s].back());
    }
    for (size_t s = 0; s < 3; ++s)
        bonfireSegmentLengthGroups(a.segments, kBatchSchemes[s], a.orderLimits[s],
                                   *newOrderGroupLengths(out.lengthGroups[s]));
    out.branchTerminal.push_back(bonfireBranchTerminalCount(a));
}

// Each real folder is walked once, so a link that points back up the tree cannot recurse forever.
void collectTree(Analysis& a, const QUrl& url, TreeResults& out, QSet<QString>& seen)
{
    const QFileInfo info(url.toLocalFile());
    if (info.exists() && info.isDir()) {
        const QString real = info.canonicalFilePath();
        if (seen.contains(real))
            return;
        seen.insert(real);
        for (const QUrl& entry : bonfireFolderContents(url))
            collectTree(a, entry, out, seen);
        return;
    }
    collectFile(a, url, out);
}

} // namespace

void bonfireCollectSwcTree(Analysis& a, const QUrl& url, TreeResults& out)
{
    QSet<QString> seen;
    collectTree(a, url, out, seen);
}

} // namespace bonfire
