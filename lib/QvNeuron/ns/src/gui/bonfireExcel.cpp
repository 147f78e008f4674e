#include "lib/QvNeuron/ns/src/gui/bonfireExcel.h"

#include "lib/QvNeuron/ns/src/gui/bonfireHooks.h"

#include "scripting/spreadsheet.h"
#include "core/sprintfNS.h"

#include <QDir>
#include <QFileInfo>

namespace bonfire {

QString excelSegmentSummaryText(const QStringList& names, const std::vector<const OrderGroupLengths*>& groups,
                                const OrderLimits& limits)
{
    QString t = QStringLiteral("Cell Name");
    for (const QString& n : names)
        t += sprintfNS("\t%@", n);
    auto row = [&](const QString& head, auto count) {
        t += head;
        for (const OrderGroupLengths* g : groups)
            t += sprintfNS("\t%ld", long(g ? count(*g) : 0));
    };
    row(sprintfNS("\nNumber of Segs.; Order < %d", limits.low), [](const OrderGroupLengths& g) { return g.low.size(); });
    row(sprintfNS("\nNumber of Segs.; %d =< Order < %d", limits.low, limits.high),
        [](const OrderGroupLengths& g) { return g.middle.size(); });
    row(sprintfNS("\nNumber of Segs.; Order >= %d", limits.high), [](const OrderGroupLengths& g) { return g.high.size(); });
    row(QStringLiteral("\n\nNumber of Segs.; Total"),
        [](const OrderGroupLengths& g) { return g.low.size() + g.middle.size() + g.high.size(); });
    return t;
}

QString excelColumnTableText(const QStringList& names, const std::vector<std::vector<double>>& columns)
{
    QString t = names.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (size_t r = 0;; ++r) {
        bool any = false;
        QString line;
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c > 0)
                line += QLatin1Char('\t');
            if (r < columns[c].size()) {
                line += sprintfNS("%f", columns[c][r]);
                any = true;
            }
        }
        if (!any)
            break;
        t += line + QLatin1Char('\n');
    }
    return t;
}

QString excelShellTableText(const QStringList& names, const std::vector<double>& distances,
                            const std::vector<std::vector<int32_t>>& counts)
{
    QString t = QStringLiteral("Distance From Soma");
    for (const QString& n : names)
        t += sprintfNS("\t%@", n);
    for (size_t i = 0; i < distances.size(); ++i) {
        t += sprintfNS("\n%f", distances[i]);
        for (const auto& cell : counts)
            t += sprintfNS("\t%d", i < cell.size() ? cell[i] : 0);
    }
    return t;
}

QString excelBranchTerminalText(const QStringList& names, const std::vector<std::array<int32_t, 2>>& counts)
{
    QString t = QStringLiteral("Cell Name");
    for (const QString& n : names)
        t += sprintfNS("\t%@", n);
    t += QStringLiteral("\nNumber of Branch Points");
    for (const auto& c : counts)
        t += sprintfNS("\t%d", c[0]);
    t += QStringLiteral("\nNumber of Terminal Points");
    for (const auto& c : counts)
        t += sprintfNS("\t%d", c[1]);
    return t;
}

namespace {

// The sheets travel as tab-separated lines, so a tab or line break in a file name would move the
// cell's column under another cell's name: they become blanks.
QStringList cellNames(const TreeResults& r)
{
    QStringList names;
    for (const QUrl& u : r.cells) {
        QString name = QFileInfo(u.toLocalFile()).fileName();
        for (QChar& c : name)
            if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                c = QLatin1Char(' ');
        names << name;
    }
    return names;
}

std::vector<std::vector<int32_t>> groupColumn(const std::vector<GroupSums>& sums, int which)
{
    std::vector<std::vector<int32_t>> out;
    for (const GroupSums& g : sums) {
        std::vector<int32_t> col;
        col.reserve(g.size());
        for (const GroupCounts& c : g)
            col.push_back(which == 0 ? c.low : which == 1 ? c.middle : c.high);
        out.push_back(std::move(col));
    }
    return out;
}

} // namespace

std::vector<ExcelSheet> excelSchemeSheets(const Analysis& a, const TreeResults& r, size_t s)
{
    const OrderLimits lim = a.orderLimits[s];
    const QStringList names = cellNames(r);
    std::vector<const OrderGroupLengths*> groups;
    std::vector<std::vector<double>> total, low, middle, high;
    for (const auto& g : r.lengthGroups[s]) {
        groups.push_back(g.get());
        std::vector<double> all = g->low;
        all.insert(all.end(), g->middle.begin(), g->middle.end());
        all.insert(all.end(), g->high.begin(), g->high.end());
        total.push_back(std::move(all));
        low.push_back(g->low);
        middle.push_back(g->middle);
        high.push_back(g->high);
    }
    std::vector<ExcelSheet> sheets;
    sheets.push_back({QStringLiteral("Seg. Lengths Summary"), excelSegmentSummaryText(names, groups, lim)});
    sheets.push_back({QStringLiteral("Seg. Lengths Total"), excelColumnTableText(names, total)});
    sheets.push_back({sprintfNS("Seg.Lengths; Order < %d", lim.low), excelColumnTableText(names, low)});
    sheets.push_back({sprintfNS("Seg.Lengths; %d =< Order < %d", lim.low, lim.high), excelColumnTableText(names, middle)});
    sheets.push_back({sprintfNS("Seg.Lengths; Order >= %d", lim.high), excelColumnTableText(names, high)});
    sheets.push_back({QStringLiteral("Sholl Ints.; Total"), excelShellTableText(names, a.shellDistances, r.shollTotals)});
    sheets.push_back({sprintfNS("Sholl Ints.; Order < %d", lim.low),
                      excelShellTableText(names, a.shellDistances, groupColumn(r.groupSums[s], 0))});
    sheets.push_back({sprintfNS("Sholl Ints.; %d =< Order < %d", lim.low, lim.high),
                      excelShellTableText(names, a.shellDistances, groupColumn(r.groupSums[s], 1))});
    sheets.push_back({sprintfNS("Sholl Ints.; Order >= %d", lim.high),
                      excelShellTableText(names, a.shellDistances, groupColumn(r.groupSums[s], 2))});
    return sheets;
}

QString excelWorkbookPath(const QString& folderPath, const QString& suffix)
{
    const QDir dir(folderPath);
    return dir.filePath(sprintfNS("%@_%@", dir.dirName(), suffix) + QStringLiteral(".xlsx"));
}

statusT writeWorkbook(const std::vector<ExcelSheet>& sheets, const QString& path)
{
    SpreadsheetWorkbook book;
    for (const ExcelSheet& sheet : sheets)
        book.pasteText(book.newSheet(sheet.name), 1, 1, sheet.text);
    // The bridge answers with a bare code; the user is told which workbook it was.
    if (excelSaveAndOpenAt(book, path) != 0)
        return errorMessage("The workbook \"%@\" could not be written.", path);
    return 0;
}

statusT exportSwcFolderListToExcel(Analysis& a, const QList<QUrl>& folders)
{
    statusT status = 0;
    for (const QUrl& url : folders) {
        const QFileInfo info(url.toLocalFile());
        if (!info.isDir()) {
            noteSkippedFolder(a, info.absoluteFilePath(), QStringLiteral("it is no folder"));
            continue;
        }
        TreeResults r;
        const qsizetype skippedBefore = a.skipped.size();
        bonfireCollectSwcTree(a, url, r);
        if (r.cells.isEmpty()) {
            noteSkippedFolder(a, info.absoluteFilePath(), QStringLiteral("no readable, valid SWC file"));
            continue;
        }
        if (status != 0)
            continue;
        const QString folder = info.absoluteFilePath();
        for (size_t s = 0; s < 3 && status == 0; ++s)
            status = writeWorkbook(excelSchemeSheets(a, r, s), excelWorkbookPath(folder, QString::fromUtf8(kSchemeNames[s])));
        std::vector<ExcelSheet> independent{
            {QStringLiteral("Terminal & Branch Point Count"), excelBranchTerminalText(cellNames(r), r.branchTerminal)}};
        // The cells of the folder that were left out, with why, beside the counts of the others.
        if (a.skipped.size() > skippedBefore)
            independent.push_back({QStringLiteral("Skipped cells"), a.skipped.mid(skippedBefore).join(QLatin1Char('\n'))});
        if (status == 0)
            status = writeWorkbook(independent, excelWorkbookPath(folder, QStringLiteral("Scheme_Independent")));
    }
    return status;
}

statusT exportSwcFoldersToExcel(Analysis& a)
{
    if (!hooks().chooseFolders)
        return kErrNotSupported;
    QList<QUrl> folders;
    if (hooks().chooseFolders(QString::fromUtf8(kExportPrompt), &folders) != 0)
        return kErrCancel;
    return exportSwcFolderListToExcel(a, folders);
}

} // namespace bonfire
