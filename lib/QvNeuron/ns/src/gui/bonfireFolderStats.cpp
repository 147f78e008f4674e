#include "lib/QvNeuron/ns/src/gui/bonfireFolderStats.h"

#include "lib/QvNeuron/ns/src/gui/bonfireHooks.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <deque>

namespace bonfire {

Hooks& hooks()
{
    static Hooks h;
    return h;
}

namespace {

// What one accepted cell contributes to its folder's statistics.
struct Cell {
    std::vector<int32_t> totals;
    std::array<GroupSums, 3> groups;
    std::array<OrderGroupLengths, 3> lengths;
    std::array<int32_t, 2> branchTerminal{};
    double segmentCount = 0, meanLength = 0, totalLength = 0;
};

bool gatherCell(Analysis& a, const QString& path, Cell& c, QString* why)
{
    if (bonfireAnalyseBytes(a, bonfireReadSwcFile(path), why) != 0)
        return false;
    if (!a.shollByOrder[1].empty())
        c.totals = a.shollByOrder[1][0];
    for (size_t s = 0; s < 3; ++s) {
        bonfireShollGroupSums(a.shollByOrder[s], a.orderLimits[s], c.groups[s]);
        bonfireSegmentLengthGroups(a.segments, kBatchSchemes[s], a.orderLimits[s], c.lengths[s]);
    }
    c.branchTerminal = bonfireBranchTerminalCount(a);
    for (const PSWCunit& s : a.segments)
        c.totalLength += s.length;
    c.segmentCount = double(a.segments.size());
    // A cell without segments has no mean length; it enters the statistics as 0.
    c.meanLength = a.segments.empty() ? 0.0 : c.totalLength / c.segmentCount;
    return true;
}

// Breadth first; each real folder is listed once so links back up the tree end the walk.
std::vector<Cell> walkFolder(Analysis& a, const QUrl& folder)
{
    std::vector<Cell> cells;
    std::deque<QUrl> queue{folder};
    QSet<QString> seen;
    while (!queue.empty()) {
        const QUrl url = queue.front();
        queue.pop_front();
        const QFileInfo info(url.toLocalFile());
        if (info.isDir()) {
            const QString real = info.canonicalFilePath();
            if (seen.contains(real))
                continue;
            seen.insert(real);
            for (const QUrl& e : bonfireFolderContents(url))
                queue.push_back(e);
        } else if (bonfireIsSwcPath(info.filePath())) {
            Cell c;
            QString why;
            if (gatherCell(a, info.filePath(), c, &why))
                cells.push_back(std::move(c));
            else
                noteSkippedCell(a, info.filePath(), why);
        }
    }
    return cells;
}

template <class F>
Stat statOver(const std::vector<Cell>& cells, F value)
{
    std::vector<double> v;
    v.reserve(cells.size());
    for (const Cell& c : cells)
        v.push_back(value(c));
    return statistic(v);
}

void recordFolder(Analysis& a, const QString& name, const std::vector<Cell>& cells)
{
    a.folderCellCounts.push_back(int32_t(cells.size()));
    a.folderNames.append(name);

    const size_t shells = cells[0].totals.size();
    std::vector<Stat> totals(shells);
    for (size_t i = 0; i < shells; ++i)
        totals[i] = statOver(cells, [i](const Cell& c) { return i < c.totals.size() ? double(c.totals[i]) : 0.0; });
    a.shollTotalStats.push_back(std::move(totals));

    for (size_t s = 0; s < 3; ++s) {
        const size_t n = cells[0].groups[s].size();
        std::vector<std::array<Stat, 3>> perShell(n);
        for (size_t i = 0; i < n; ++i) {
            auto at = [s, i](const Cell& c) { return i < c.groups[s].size() ? c.groups[s][i] : GroupCounts{}; };
            perShell[i][0] = statOver(cells, [&](const Cell& c) { return double(at(c).low); });
            perShell[i][1] = statOver(cells, [&](const Cell& c) { return double(at(c).middle); });
            perShell[i][2] = statOver(cells, [&](const Cell& c) { return double(at(c).high); });
        }
        a.shollGroupStats[s].push_back(std::move(perShell));
    }

    a.segmentSummaryStats.push_back({statOver(cells, [](const Cell& c) { return c.segmentCount; }),
                                     statOver(cells, [](const Cell& c) { return c.meanLength; }),
                                     statOver(cells, [](const Cell& c) { return c.totalLength; })});

    for (size_t s = 0; s < 3; ++s) {
        std::vector<double> low, middle, high;
        for (const Cell& c : cells) {
            low.insert(low.end(), c.lengths[s].low.begin(), c.lengths[s].low.end());
            middle.insert(middle.end(), c.lengths[s].middle.begin(), c.lengths[s].middle.end());
            high.insert(high.end(), c.lengths[s].high.begin(), c.lengths[s].high.end());
        }
        a.segmentLengthStats[s].push_back({statistic(low), statistic(middle), statistic(high)});
        a.segmentCountStats[s].push_back({statOver(cells, [s](const Cell& c) { return double(c.lengths[s].low.size()); }),
                                          statOver(cells, [s](const Cell& c) { return double(c.lengths[s].middle.size()); }),
                                          statOver(cells, [s](const Cell& c) { return double(c.lengths[s].high.size()); })});
    }

    a.branchTerminalStats.push_back({statOver(cells, [](const Cell& c) { return double(c.branchTerminal[0]); }),
                                     statOver(cells, [](const Cell& c) { return double(c.branchTerminal[1]); })});
}

} // namespace

statusT collectSwcFolderStats(Analysis& a, const QList<QUrl>& folders)
{
    for (const QUrl& folder : folders) {
        const QFileInfo info(folder.toLocalFile());
        if (!info.isDir()) {
            noteSkippedFolder(a, info.absoluteFilePath(), QStringLiteral("it is no folder"));
            continue;
        }
        const std::vector<Cell> cells = walkFolder(a, folder);
        // One cell is a group too (its errors are 0): a lab often sums up one neuron.
        if (cells.empty()) {
            noteSkippedFolder(a, info.absoluteFilePath(), QStringLiteral("no readable, valid SWC file"));
            continue;
        }
        recordFolder(a, QDir(info.absoluteFilePath()).dirName(), cells);
    }
    return 0;
}

statusT collectSwcFolderResults(Analysis& a)
{
    a.clearResults();
    if (!hooks().chooseFolders)
        return kErrNotSupported;
    QList<QUrl> folders;
    const statusT st = hooks().chooseFolders(QString::fromUtf8(kSummaryPrompt), &folders);
    if (st != 0)
        return kErrCancel;
    return collectSwcFolderStats(a, folders);
}

} // namespace bonfire
