#pragma once
// Workbooks of SWC folder summaries: for each chosen folder, one workbook per branch-order scheme
// (segment counts and lengths, Sholl intersections by order group) and one of branch and terminal
// point counts, each written into the folder as an ".xlsx" workbook (scripting/spreadsheet.h) and
// opened. Sheet contents are tab-separated text, whose numbers become number cells.

#include "lib/QvNeuron/ns/src/gui/bonfire.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace bonfire {

// Sheet texts. `names` are the cells' file names, in cell order.
QString excelSegmentSummaryText(const QStringList& names, const std::vector<const OrderGroupLengths*>& groups,
                                const OrderLimits& limits);
// Columns of values, one per cell, under a header line of the names; short columns leave blanks.
QString excelColumnTableText(const QStringList& names, const std::vector<std::vector<double>>& columns);
// "Distance From Soma" rows: one per shell distance, each with the cells' counts at that shell.
QString excelShellTableText(const QStringList& names, const std::vector<double>& distances,
                            const std::vector<std::vector<int32_t>>& counts);
QString excelBranchTerminalText(const QStringList& names, const std::vector<std::array<int32_t, 2>>& counts);

// One sheet of a workbook: its name and its text.
struct ExcelSheet {
    QString name, text;
};
// The sheets of the scheme workbook of scheme index s (0 Center-Out, 1 RIT, 2 Tips-In).
std::vector<ExcelSheet> excelSchemeSheets(const Analysis& a, const TreeResults& r, size_t s);
// The file a folder's workbook is saved as: "<folder>/<folder name>_<suffix>.xlsx".
QString excelWorkbookPath(const QString& folderPath, const QString& suffix);
// Writes the sheets as one workbook at `path` (replacing a workbook there) and opens it. 0, or
// 266 with "The workbook "<path>" could not be written." stored.
statusT writeWorkbook(const std::vector<ExcelSheet>& sheets, const QString& path);

// Writes the workbooks of the given folders (panel order). The first workbook that cannot be
// written stops every later one; its status is returned.
statusT exportSwcFolderListToExcel(Analysis& a, const QList<QUrl>& folders);
// Asks for folders (prompt kExportPrompt) and writes their workbooks. 0, the first failing
// write's status, 257 when the panel is cancelled, or 270 without a panel.
statusT exportSwcFoldersToExcel(Analysis& a);

} // namespace bonfire
