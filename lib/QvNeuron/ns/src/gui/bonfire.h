#pragma once
// Morphology analysis of traced neurons stored as SWC text, independent of the neuron model:
// one file is read into an Analysis record, checked (one soma, at most two children per node),
// cut into segments between the soma, branch points and tips, labelled with three branch-order
// schemes, and its Sholl intersections are counted on concentric shells around the first node.
//
// Files may number their nodes in any order and from any value: the tree is laid out again from
// its root before the analysis, so that parent numbers are 1-based positions in the node list and
// the first node, the root, is the centre of the shells. Further soma nodes (a three-point or
// cylinder soma) belong to the soma; neurites start at any of them.

#include "core/qvStatus.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace bonfire {

// Scheme numbers of the order words of a segment.
enum Scheme : int32_t { kCenterOut = 4, kRit = 5, kTipsIn = 6, kExtra = 7 };
// The schemes the batch analyses use, in their order, and their names.
inline constexpr std::array<int32_t, 3> kBatchSchemes{kCenterOut, kRit, kTipsIn};
inline constexpr std::array<const char*, 3> kSchemeNames{"Center-Out", "RIT", "Tips-In"};

// SWC structure types the analysis sets or reads.
enum NodeType : int32_t { kSoma = 1, kBranchPoint = 5, kTerminalPoint = 6 };

// One SWC line.
struct SWCunitBonfire {
    int32_t id = 0;       // first column, kept as read
    int32_t type = 0;     // SWC structure type; validation retypes branch (5) and terminal (6) points
    double x = 0, y = 0, z = 0;  // times coordinateScale
    double radius = 0;    // as read
    int32_t parent = -1;  // 1-based node position of the parent; -1 for the root
    int32_t segment = 0;  // number of the segment holding the node; 0 for none
};

// One segment: the stretch from the soma or a branch point to the next branch point or tip.
struct PSWCunit {
    int32_t number = 0;          // 1-based position in the segment list
    int32_t terminal = 0;        // 1 when it ends at a tip
    int32_t parentSegment = 0;   // 0 for a segment starting at the soma
    int32_t centerOutOrder = 0;  // segments on the path from the soma, this one included
    int32_t ritOrder = 0;        // 1 root, 2 intermediate, 3 terminal
    int32_t tipsInOrder = 0;     // 1 at the tips, growing towards the soma
    int32_t extraOrder = 0;      // not filled
    double length = 0;           // planar path length times distanceScale
    double tipCount = 0;         // tips in the subtree the segment starts
    double pathLength = 0;       // own length plus the lengths of all ancestors
};

// The order word of a segment for a scheme number (any unknown number: Center-Out).
int32_t segmentOrder(const PSWCunit& s, int32_t scheme);

// Segment lengths of one cell under one scheme, split by the order bounds.
struct OrderGroupLengths {
    std::vector<double> low, middle, high;
};

// Per shell: intersections by orders below low, from low to below high, and from high up.
struct GroupCounts {
    int32_t low = 0, middle = 0, high = 0;
    bool operator==(const GroupCounts&) const = default;
};
using GroupSums = std::vector<GroupCounts>;

struct OrderLimits {
    int32_t low = 2, high = 3;
};

// Mean and standard error of a set of values.
struct Stat {
    double mean = 0, sem = 0;
};
// mean = sum / n; sem = sqrt(sum of squares - sum^2 / n) / n; (0, 0) for no values.
Stat statistic(const std::vector<double>& values);

struct PointXY {
    double x = 0, y = 0;
};

// Results of one file collected for a batch (one entry per accepted file, all in file order).
struct TreeResults {
    QList<QUrl> cells;
    std::vector<std::vector<int32_t>> shollTotals;                  // RIT total counts per shell
    std::array<std::vector<GroupSums>, 3> groupSums;                // by scheme
    std::array<std::vector<std::unique_ptr<OrderGroupLengths>>, 3> lengthGroups;  // by scheme
    std::vector<std::array<int32_t, 2>> branchTerminal;             // (branch points, terminal points)
};

// The record of one batch analysis: settings, the current file's analysis, the batch results.
struct Analysis {
    int32_t radiusCount = 89;      // number of Sholl shells
    double shellStep = 13.5;       // distance between shells, in file units
    double distanceScale = 1.0;    // multiplies reported distances and segment lengths
    double coordinateScale = 1.0;  // multiplies x, y, z when a file is read
    std::array<OrderLimits, 3> orderLimits{};  // Center-Out, RIT, Tips-In

    std::vector<SWCunitBonfire> nodes;
    std::vector<PSWCunit> segments;
    std::vector<double> shellDistances;
    std::array<std::vector<std::vector<int32_t>>, 3> shollByOrder;  // [scheme][order][shell]
    std::vector<PointXY> problemPoints;

    // Folder statistics for the result display, one entry per recorded folder.
    std::vector<int32_t> folderCellCounts;
    QStringList folderNames;
    std::vector<std::vector<Stat>> shollTotalStats;                          // per shell
    std::array<std::vector<std::vector<std::array<Stat, 3>>>, 3> shollGroupStats;  // [scheme][folder][shell]
    std::vector<std::array<Stat, 3>> segmentSummaryStats;  // segments, mean length, total length
    std::array<std::vector<std::array<Stat, 3>>, 3> segmentCountStats;   // [scheme][folder]
    std::array<std::vector<std::array<Stat, 3>>, 3> segmentLengthStats;  // [scheme][folder]
    std::vector<std::array<Stat, 2>> branchTerminalStats;  // branch points, terminal points

    // The cells and folders left out by the last batch, each "name: reason".
    QStringList skipped;

    void clearResults();
};

// Reads SWC text into `nodes` (comment lines starting with "#" and lines without seven numbers
// are skipped). 0, or 256 when there is no text or no node was read.
statusT bonfireReadSwc(Analysis& a, const char* bytes, int64_t length);
// Lays the nodes out depth first from their root (children in line order) and turns parent
// numbers into 1-based positions. 256 with the reason when the numbers do not make one tree: a
// number used twice, a parent that names no node, a second root or a loop.
statusT bonfireOrderTree(Analysis& a, QString* reason = nullptr);
// Retypes branch (5) and terminal (6) points and lists rejected nodes in `problemPoints`:
// a non-soma node with three or more children and every soma node that does not hang on the
// soma. 0 when the tree is acceptable, else 256 (with the first problem in `reason`).
statusT bonfireValidate(Analysis& a, QString* reason = nullptr);
// Builds `segments` from `nodes` and sets every node's `segment`.
void bonfireBuildSegments(Analysis& a);
// Sholl intersections by order of one scheme: out[0] the totals, out[k] those of order k.
void bonfireShollByOrder(const Analysis& a, int32_t scheme, std::vector<std::vector<int32_t>>& out);
// Fills `shellDistances`, `segments` and `shollByOrder` for the current nodes.
void bonfireAnalyse(Analysis& a);

// Group sums of one scheme's counts.
void bonfireShollGroupSums(const std::vector<std::vector<int32_t>>& byOrder, const OrderLimits& limits, GroupSums& out);
// Sorts the segment lengths by the scheme's order into low, middle and high groups.
void bonfireSegmentLengthGroups(const std::vector<PSWCunit>& segments, int32_t scheme, const OrderLimits& limits,
                                OrderGroupLengths& out);
// An empty record appended to the container, which owns it.
OrderGroupLengths* newOrderGroupLengths(std::vector<std::unique_ptr<OrderGroupLengths>>& container);

// Branch points (two children) and terminal points (none) among the nodes outside the soma.
std::array<int32_t, 2> bonfireBranchTerminalCount(const Analysis& a);

// Reads, lays out, validates and analyses one file's bytes; 0 when the file is accepted, else
// 256 with why it is not in `reason`.
statusT bonfireAnalyseBytes(Analysis& a, const QByteArray& bytes, QString* reason = nullptr);
// A cell or folder left out of a batch: kept in `skipped` and written to the Log.
void noteSkippedCell(Analysis& a, const QString& path, const QString& reason);
void noteSkippedFolder(Analysis& a, const QString& path, const QString& reason);
// The bytes of a tracing file; empty when it cannot be read or is no regular file (a pipe or a
// device named like a tracing).
QByteArray bonfireReadSwcFile(const QString& path);
// Whether the path's extension is "swc", ignoring case.
bool bonfireIsSwcPath(const QString& path);

// Analyses one SWC file, or every SWC file under a folder (depth first, entries in the order the
// file system lists them, hidden ones included), and appends one entry per accepted file.
void bonfireCollectSwcTree(Analysis& a, const QUrl& url, TreeResults& out);

// The entries of a folder as the file system lists them (hidden ones included, "." and ".." not).
QList<QUrl> bonfireFolderContents(const QUrl& folder);

} // namespace bonfire
