#pragma once
// The spreadsheet bridge: exports fill a workbook — cells, one sheet per new-worksheet request,
// scatter charts described by ExcelChart, ExcelAxis and ExcelSeries, pictures — which is written
// as an ".xlsx" file (libxlsxwriter) and opened with the desktop's spreadsheet program.
//
// Workbooks go into one folder, asked for once and kept in the preferences
// ("excelWorkbookFolder"; default "Qorvane Excel" in the user's documents), unless the export
// names the place itself. Files are written aside and renamed into place.

#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

struct ExcelFont {
    QString name;
    int32_t size = -1;  // below 1: not set
    bool bold = false;
};

struct ExcelAxis {
    QString keyword;  // "category" (the x axis) or "value"
    QString title;
    ExcelFont titleFont{QStringLiteral("Helvetica"), -1, false};
    double minimum = NAN, maximum = NAN;  // NaN: not set
    explicit ExcelAxis(const QString& k = QString()) : keyword(k) {}
};

struct ExcelChart {
    QString name = QStringLiteral("a chart");
    QString chartType = QStringLiteral("xy scatter lines");
    QString title;
    ExcelFont titleFont{QStringLiteral("Helvetica"), 12, false};
    ExcelAxis categoryAxis{QStringLiteral("category")};
    ExcelAxis valueAxis{QStringLiteral("value")};
    ExcelFont legendFont{QStringLiteral("Helvetica"), 10, false};
    int32_t left = 100, top = 100, width = 400, height = 300;  // points
    bool hasLegend = true;
};

struct ExcelSeries {
    QString name;
    QString values;   // a cell range, as excelRangeString gives it (quoted or not)
    QString xValues;  // the same for the x values; empty: none
    int32_t markerForeground[3] = {-1, -1, -1};  // 0-255 each; -1: not set
    int32_t markerBackground[3] = {-1, -1, -1};
    QString chartType;
    int32_t markerStyle = -1;  // 0 automatic ... 11 x; -1: not set
    double lineWeight = -1.0;  // points; not above 0: not set
    int32_t lineColor[3] = {-1, -1, -1};
};

// The name with every character a sheet name may not hold replaced by "_".
QString excelSheetName(const QString& name);
// The letters of the 1-based column n ("A" for every n below 2).
QString excelColumnName(int64_t n);
// "B1:D11" for column 2, row 1, 3 columns, 11 rows (1-based); only the first cell when the
// extent is below 1; between double quotes when `quoted`.
QString excelRangeString(int64_t column, int64_t row, int64_t columns, int64_t rows, bool quoted);
// Reads "A2:A11", "\"B3\"", "$C$2:$C$9" (1-based, inclusive); false for anything else.
bool excelParseRange(const QString& text, int64_t* column, int64_t* row, int64_t* lastColumn, int64_t* lastRow);

class SpreadsheetWorkbook {
public:
    // A new sheet; the name is cleaned (excelSheetName), cut to the 31 characters a sheet name
    // may have and made unique with " 2", " 3"...; "Sheet<n>" for an empty name. Its index.
    int newSheet(const QString& name);
    int sheetCount() const { return int(sheets_.size()); }
    QString sheetName(int sheet) const;

    // Cells by 1-based column and row, as a spreadsheet counts them. A NaN or infinite number
    // leaves the cell empty. A sheet index out of range is ignored.
    void setNumber(int sheet, int64_t column, int64_t row, double value);
    void setText(int sheet, int64_t column, int64_t row, const QString& text);
    // Tab-separated lines from the cell on: a cell that reads wholly as a number becomes a
    // number, an empty one stays empty, anything else is text.
    void pasteText(int sheet, int64_t column, int64_t row, const QString& text);
    // Values down a column (vertical) or along a row, after the title when it is not empty.
    void pasteColumn(int sheet, const std::vector<double>& values, const QString& title, int64_t column, int64_t row,
                     bool vertical);
    // A picture (PNG or JPEG bytes) with its top-left corner at the cell.
    void addPicture(int sheet, int64_t column, int64_t row, const QByteArray& image);

    // A chart on the sheet; its index. Series are added to it later by index.
    int addChart(int sheet, const ExcelChart& chart);
    // Appends the series to the chart; a series without values adds nothing. Ranges name cells
    // of the chart's sheet. 0; 256 for an unknown chart or a range that does not read.
    statusT addSeries(int chart, const ExcelSeries& series);
    int chartCount() const { return int(charts_.size()); }
    // A copy of the chart, with its series as they are then, placed on another sheet with its
    // top-left corner at the cell (1-based); its series still read the cells of the first chart's
    // sheet. Its index; -1 for an unknown chart or sheet.
    int copyChart(int chart, int sheet, int64_t column, int64_t row);

    // Writes the workbook to `path` (replaced as a whole). A chart without series is left out,
    // as a spreadsheet cannot keep one. 0; 256 when the library fails.
    statusT write(const QString& path) const;

private:
    struct Cell {
        int64_t column, row;
        bool isText;
        double number;
        QString text;
    };
    struct Picture {
        int64_t column, row;
        QByteArray bytes;
    };
    struct SeriesRanges {
        ExcelSeries series;
        int64_t c0, r0, c1, r1;   // values
        int64_t xc0, xr0, xc1, xr1;  // x values; xc0 < 0 for none
    };
    struct Chart {
        int sheet;  // whose cells the series read
        ExcelChart chart;
        std::vector<SeriesRanges> series;
        // A copy's place: the sheet and the cell of its top-left corner (placeSheet < 0: on
        // `sheet`, at the chart's left and top).
        int placeSheet = -1;
        int64_t placeColumn = 0, placeRow = 0;
    };
    struct Sheet {
        QString name;
        std::vector<Cell> cells;
        std::vector<Picture> pictures;
    };
    bool validSheet(int sheet) const { return sheet >= 0 && sheet < int(sheets_.size()); }
    std::vector<Sheet> sheets_;
    std::vector<Chart> charts_;
};

// Writes the workbook into the workbook folder as "<title>.xlsx" (" 2", " 3"... added while the
// name is taken), names it in the Log and opens it with the desktop's spreadsheet program.
// 0 and the path; 257 when the folder was not chosen; the write's status.
statusT excelSaveAndOpen(const SpreadsheetWorkbook& book, const QString& title, QString* path = nullptr);
// The same at a place the export names itself (an existing file there is replaced).
statusT excelSaveAndOpenAt(const SpreadsheetWorkbook& book, const QString& path);
// The same without opening it (a script's export: no program starts at the screen); the Log
// still names the file.
statusT excelSaveAt(const SpreadsheetWorkbook& book, const QString& path);

// While it lives, every workbook excelSaveAndOpen would write goes to exactly `path` instead
// (excelSaveAt: no folder asked, nothing opened): a script's export names its file itself.
class ExcelScriptedTarget {
public:
    explicit ExcelScriptedTarget(const QString& path);
    ~ExcelScriptedTarget();
    ExcelScriptedTarget(const ExcelScriptedTarget&) = delete;
    ExcelScriptedTarget& operator=(const ExcelScriptedTarget&) = delete;

private:
    QString kept_;
};

// The workbook folder: as the Igor Text folder, under "excelWorkbookFolder".
statusT excelWorkbookFolder(QString* folder);
QString excelDefaultFolder();  // "<documents>/Qorvane Excel"

// Installed by the application at start-up: the folder asker, the opener (the desktop's
// spreadsheet program; false when it could not be started) and the Log line.
void setExcelFolderAsker(std::function<QString(const QString& suggested)> asker);
void setSpreadsheetOpener(std::function<bool(const QString& path)> opener);
void setSpreadsheetLogger(std::function<void(const QString& line)> logger);
QString excelLogLine(const QString& path);
