#include "scripting/spreadsheet.h"

#include "scripting/handOverFiles.h"
#include "scripting/igorText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

constexpr const char* kExcelFolderPref = "excelWorkbookFolder";
constexpr int kSheetNameLimit = 31;
constexpr int64_t kMaxRows = 1048576, kMaxColumns = 16384;  // the format's own bounds

bool isForbiddenInSheetName(char16_t u)
{
    switch (u) {
    case 0x27: case 0x2A: case 0x2F: case 0x22: case 0x3F: case 0x5B: case 0x5D: case 0x5C: case 0x3A:
    case 0x2019: case 0xFF07: case 0xFF0A: case 0xFF0F: case 0xFF1A: case 0xFF1F: case 0xFF3B: case 0xFF3C:
    case 0xFF3D: case 0xFFE5:
        return true;
    default:
        return u < 0x20;  // control characters cannot stand in the file's sheet list either
    }
}

bool cellInRange(int64_t column, int64_t row)
{
    return column >= 1 && row >= 1 && column <= kMaxColumns && row <= kMaxRows;
}

lxw_color_t rgbOf(const int32_t c[3])
{
    const lxw_color_t rgb =
        lxw_color_t((std::clamp(c[0], 0, 255) << 16) | (std::clamp(c[1], 0, 255) << 8) | std::clamp(c[2], 0, 255));
    // The library takes 0 for "no colour": black has a value of its own.
    return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : rgb;
}

bool colorSet(const int32_t c[3]) { return c[0] >= 0 && c[1] >= 0 && c[2] >= 0; }

uint8_t chartTypeOf(const QString& type)
{
    const QString t = type.trimmed().toLower();
    if (t == QLatin1String("xy scatter"))
        return LXW_CHART_SCATTER;
    if (t == QLatin1String("xy scatter lines no markers"))
        return LXW_CHART_SCATTER_STRAIGHT;
    if (t == QLatin1String("xy scatter smooth"))
        return LXW_CHART_SCATTER_SMOOTH_WITH_MARKERS;
    if (t == QLatin1String("xy scatter smooth no markers"))
        return LXW_CHART_SCATTER_SMOOTH;
    // Every chart of the program is a scatter chart; "xy scatter lines" is the default.
    return LXW_CHART_SCATTER_STRAIGHT_WITH_MARKERS;
}

uint8_t markerOf(int32_t style)
{
    switch (style) {
    case 1: case 4: return LXW_CHART_MARKER_CIRCLE;
    case 2: return LXW_CHART_MARKER_SHORT_DASH;
    case 3: return LXW_CHART_MARKER_DIAMOND;
    case 5: return LXW_CHART_MARKER_NONE;
    case 7: return LXW_CHART_MARKER_PLUS;
    case 8: return LXW_CHART_MARKER_SQUARE;
    case 9: return LXW_CHART_MARKER_STAR;
    case 10: return LXW_CHART_MARKER_TRIANGLE;
    case 11: return LXW_CHART_MARKER_X;
    default: return LXW_CHART_MARKER_AUTOMATIC;
    }
}

// libxlsxwriter keeps pointers to the texts it is given until the workbook is closed: they live
// in one store for the whole write.
struct TextStore {
    std::vector<std::unique_ptr<QByteArray>> texts;
    char* keep(const QString& s)
    {
        texts.push_back(std::make_unique<QByteArray>(s.toUtf8()));
        return texts.back()->data();
    }
};

lxw_chart_font fontOf(const ExcelFont& f, TextStore* store)
{
    lxw_chart_font font{};
    if (!f.name.isEmpty())
        font.name = store->keep(f.name);
    if (f.size >= 1)
        font.size = f.size;
    // The library reads 0 as "not said", which a spreadsheet program draws bold for titles.
    font.bold = f.bold ? LXW_TRUE : LXW_EXPLICIT_FALSE;
    return font;
}

void applyAxis(lxw_chart_axis* axis, const ExcelAxis& a, TextStore* store)
{
    if (a.keyword.isEmpty())
        return;
    if (!a.title.isEmpty()) {
        chart_axis_set_name(axis, store->keep(a.title));
        lxw_chart_font font = fontOf(a.titleFont, store);
        chart_axis_set_name_font(axis, &font);
    }
    if (std::isfinite(a.minimum))
        chart_axis_set_min(axis, a.minimum);
    if (std::isfinite(a.maximum))
        chart_axis_set_max(axis, a.maximum);
}

struct BridgeHooks {
    std::mutex lock;
    std::function<QString(const QString&)> asker;
    std::function<bool(const QString&)> opener;
    std::function<void(const QString&)> logger;
    QString scriptedTarget;   // ExcelScriptedTarget's path, empty when none
};

BridgeHooks& hooks()
{
    static BridgeHooks h;
    return h;
}

void logLine(const QString& line)
{
    std::function<void(const QString&)> logger;
    {
        std::lock_guard<std::mutex> g(hooks().lock);
        logger = hooks().logger;
    }
    if (logger)
        logger(line);
}

// The most characters a cell holds; the library refuses a longer text and leaves the cell empty.
constexpr qsizetype kCellTextLimit = 32767;

// The text cut to what a cell holds, never inside a surrogate pair.
QString cellText(const QString& text)
{
    if (text.size() <= kCellTextLimit)
        return text;
    qsizetype n = kCellTextLimit;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

// The shortest text that reads back as exactly v (at most 17 significant digits).
std::string exactNumberText(double v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// True when the library's 16-digit form of v reads back as v.
bool libraryKeepsNumber(double v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.16G", v);
    double back = 0;
    const auto r = std::from_chars(buf, buf + std::strlen(buf), back);
    return r.ec == std::errc() && back == v;
}

// Rewrites the parts of the written workbook that `wanted` names: `change` gets a part's bytes
// and gives its new bytes (false: the part stays as it is). Parts that `store` names are stored
// as they are rather than compressed again. False when the archive cannot be read or written.
bool rewriteParts(const QByteArray& file, const std::function<bool(const std::string& name)>& wanted,
                  const std::function<bool(const QByteArray& in, QByteArray* out)>& change, bool store)
{
    int error = 0;
    zip_t* z = zip_open(file.constData(), 0, &error);
    if (!z)
        return false;
    const zip_int64_t entries = zip_get_num_entries(z, 0);
    for (zip_int64_t e = 0; e < entries; ++e) {
        const char* entryName = zip_get_name(z, zip_uint64_t(e), 0);
        if (!entryName || !wanted(entryName))
            continue;
        const std::string name = entryName;
        zip_stat_t st;
        zip_stat_init(&st);
        zip_file_t* f = nullptr;
        QByteArray xml;
        if (zip_stat_index(z, zip_uint64_t(e), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
            st.size < (zip_uint64_t(1) << 31) && (f = zip_fopen_index(z, zip_uint64_t(e), 0)) != nullptr) {
            xml.resize(qsizetype(st.size));
            const zip_int64_t got = zip_fread(f, xml.data(), st.size);
            zip_fclose(f);
            if (got != zip_int64_t(st.size))
                xml.clear();
        }
        if (xml.isEmpty()) {
            zip_discard(z);
            return false;
        }
        QByteArray out;
        if (!change(xml, &out))
            continue;
        // The source takes the bytes over and frees them when the archive is written.
        void* bytes = std::malloc(size_t(std::max<qsizetype>(out.size(), 1)));
        if (!bytes) {
            zip_discard(z);
            return false;
        }
        std::memcpy(bytes, out.constData(), size_t(out.size()));
        zip_source_t* src = zip_source_buffer(z, bytes, zip_uint64_t(out.size()), 1);
        if (!src) {
            std::free(bytes);
            zip_discard(z);
            return false;
        }
        const zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        // The rewritten sheet part is stored as it is: compressing it again through the archive
        // library took twice as long as the whole export (10^5 cells: 1.2 s against 0.53 s
        // stored); the workbook grows by the part's compression (about three times the part's
        // zipped size).
        if (store)
            zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    return zip_close(z) == 0;
}

// The library writes numbers with 16 significant digits, which changes some doubles (the largest
// one reads back as infinity). The cells of `exact` (reference -> value) get their shortest
// exact text in the written sheet part instead.
bool rewriteNumbers(const QByteArray& file, int sheetNumber, const std::unordered_map<std::string, double>& exact)
{
    const std::string part = "xl/worksheets/sheet" + std::to_string(sheetNumber) + ".xml";
    auto change = [&exact](const QByteArray& xml, QByteArray* out) {
        out->reserve(xml.size() + qsizetype(exact.size()) * 2);
        qsizetype pos = 0, at = 0;
        while ((at = xml.indexOf("<c r=\"", at)) >= 0) {
            const qsizetype refStart = at + 6, refEnd = xml.indexOf('"', refStart);
            if (refEnd < 0)
                break;
            at = refEnd;
            const auto it = exact.find(std::string(xml.constData() + refStart, size_t(refEnd - refStart)));
            if (it == exact.end())
                continue;
            const qsizetype cellEnd = xml.indexOf("</c>", refEnd), vStart = xml.indexOf("<v>", refEnd);
            if (cellEnd < 0 || vStart < 0 || vStart > cellEnd)
                continue;
            const qsizetype vEnd = xml.indexOf("</v>", vStart);
            if (vEnd < 0 || vEnd > cellEnd)
                continue;
            out->append(xml.constData() + pos, vStart + 3 - pos);
            out->append(exactNumberText(it->second).c_str());
            pos = vEnd;
            at = vEnd;
        }
        out->append(xml.constData() + pos, xml.size() - pos);
        return true;
    };
    return rewriteParts(file, [&part](const std::string& name) { return name == part; }, change, true);
}

// The frame a chart's plot area and legend get, a blue line as in Excel's own charts of the
// program; the library frames only the plot area.
constexpr char kBlueFrame[] = "<c:spPr><a:ln><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></a:ln></c:spPr>";

// Every chart part's legend gets the blue frame, in its place among the legend's elements
// (before its text properties).
bool frameLegends(const QByteArray& file)
{
    auto isChart = [](const std::string& name) {
        return name.rfind("xl/charts/chart", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
    };
    auto change = [](const QByteArray& xml, QByteArray* out) {
        const qsizetype open = xml.indexOf("<c:legend>");
        const qsizetype close = open < 0 ? -1 : xml.indexOf("</c:legend>", open);
        if (close < 0)
            return false;
        const qsizetype text = xml.indexOf("<c:txPr>", open);
        const qsizetype at = text >= 0 && text < close ? text : close;
        *out = xml.left(at) + QByteArray(kBlueFrame) + xml.mid(at);
        return true;
    };
    return rewriteParts(file, isChart, change, false);
}

void logAndOpen(const QString& path)
{
    std::function<bool(const QString&)> opener;
    std::function<void(const QString&)> logger;
    {
        std::lock_guard<std::mutex> g(hooks().lock);
        opener = hooks().opener;
        logger = hooks().logger;
    }
    if (logger)
        logger(excelLogLine(path));
    if (opener)
        opener(path);
}

} // namespace

QString excelSheetName(const QString& name)
{
    QString out = name;
    for (QChar& c : out)
        if (isForbiddenInSheetName(c.unicode()))
            c = QLatin1Char('_');
    return out;
}

QString excelColumnName(int64_t n)
{
    if (n < 2)
        return QStringLiteral("A");
    QString s;
    for (;;) {
        const int64_t m = n - 1;
        s.prepend(QChar(char16_t(u'A' + m % 26)));
        if (m < 26)
            break;
        n = m / 26;
    }
    return s;
}

QString excelRangeString(int64_t column, int64_t row, int64_t columns, int64_t rows, bool quoted)
{
    QString s = (quoted ? QStringLiteral("\"") : QString()) + excelColumnName(column) + QString::number(row);
    if (columns >= 1 && rows >= 1)
        s += QLatin1Char(':') + excelColumnName(column + columns - 1) + QString::number(row + rows - 1);
    if (quoted)
        s += QLatin1Char('"');
    return s;
}

bool excelParseRange(const QString& text, int64_t* column, int64_t* row, int64_t* lastColumn, int64_t* lastRow)
{
    static const QRegularExpression re(QStringLiteral("^\"?\\$?([A-Z]{1,3})\\$?([0-9]{1,7})(?::\\$?([A-Z]{1,3})\\$?([0-9]{1,7}))?\"?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    auto col = [](const QString& letters) {
        int64_t c = 0;
        for (const QChar ch : letters)
            c = c * 26 + (ch.unicode() - u'A' + 1);
        return c;
    };
    *column = col(m.captured(1));
    *row = m.captured(2).toLongLong();
    *lastColumn = m.captured(3).isEmpty() ? *column : col(m.captured(3));
    *lastRow = m.captured(4).isEmpty() ? *row : m.captured(4).toLongLong();
    if (*lastColumn < *column)
        std::swap(*lastColumn, *column);
    if (*lastRow < *row)
        std::swap(*lastRow, *row);
    return cellInRange(*column, *row) && cellInRange(*lastColumn, *lastRow);
}

int SpreadsheetWorkbook::newSheet(const QString& name)
{
    // Blanks at the ends are kept: the sheet is called as its data is.
    QString base = excelSheetName(name).left(kSheetNameLimit);
    if (base.trimmed().isEmpty())
        base = QStringLiteral("Sheet%1").arg(sheets_.size() + 1);
    auto taken = [this](const QString& n) {
        for (const Sheet& s : sheets_)
            if (s.name.compare(n, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString unique = base;
    for (int n = 2; taken(unique); ++n) {
        const QString suffix = QStringLiteral(" %1").arg(n);
        unique = base.left(kSheetNameLimit - int(suffix.size())) + suffix;
    }
    sheets_.push_back({unique, {}, {}});
    return int(sheets_.size()) - 1;
}

QString SpreadsheetWorkbook::sheetName(int sheet) const { return validSheet(sheet) ? sheets_[sheet].name : QString(); }

void SpreadsheetWorkbook::setNumber(int sheet, int64_t column, int64_t row, double value)
{
    if (!validSheet(sheet) || !cellInRange(column, row) || !std::isfinite(value))
        return;
    sheets_[sheet].cells.push_back({column, row, false, value, QString()});
}

void SpreadsheetWorkbook::setText(int sheet, int64_t column, int64_t row, const QString& text)
{
    if (!validSheet(sheet) || !cellInRange(column, row) || text.isEmpty())
        return;
    sheets_[sheet].cells.push_back({column, row, true, 0.0, text});
}

void SpreadsheetWorkbook::pasteText(int sheet, int64_t column, int64_t row, const QString& text)
{
    if (!validSheet(sheet))
        return;
    int64_t r = row;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        int64_t c = column;
        for (QStringView cell : line.split(QLatin1Char('\t'))) {
            const QStringView t = cell.trimmed();
            bool ok = false;
            const double v = t.toDouble(&ok);
            if (ok && std::isfinite(v))
                setNumber(sheet, c, r, v);
            else if (!t.isEmpty())
                setText(sheet, c, r, cell.toString());
            ++c;
        }
        ++r;
    }
}

void SpreadsheetWorkbook::pasteColumn(int sheet, const std::vector<double>& values, const QString& title,
                                      int64_t column, int64_t row, bool vertical)
{
    int64_t c = column, r = row;
    auto next = [&] { vertical ? ++r : ++c; };
    if (!title.isEmpty()) {
        setText(sheet, c, r, title);
        next();
    }
    for (double v : values) {
        setNumber(sheet, c, r, v);
        next();
    }
}

void SpreadsheetWorkbook::addPicture(int sheet, int64_t column, int64_t row, const QByteArray& image)
{
    if (validSheet(sheet) && cellInRange(column, row) && !image.isEmpty())
        sheets_[sheet].pictures.push_back({column, row, image});
}

int SpreadsheetWorkbook::addChart(int sheet, const ExcelChart& chart)
{
    if (!validSheet(sheet))
        return -1;
    charts_.push_back({sheet, chart, {}});
    return int(charts_.size()) - 1;
}

int SpreadsheetWorkbook::copyChart(int chart, int sheet, int64_t column, int64_t row)
{
    if (chart < 0 || chart >= int(charts_.size()) || !validSheet(sheet))
        return -1;
    Chart copy = charts_[size_t(chart)];
    copy.placeSheet = sheet;
    copy.placeColumn = std::max<int64_t>(1, column);
    copy.placeRow = std::max<int64_t>(1, row);
    charts_.push_back(std::move(copy));
    return int(charts_.size()) - 1;
}

statusT SpreadsheetWorkbook::addSeries(int chart, const ExcelSeries& series)
{
    if (chart < 0 || chart >= int(charts_.size()))
        return kErrGeneral;
    if (series.values.isEmpty())
        return 0;
    // A scatter series reads its x values from cells; without them the library writes a broken
    // chart part (and fails inside itself while closing the workbook).
    if (series.xValues.isEmpty())
        return kErrGeneral;
    SeriesRanges s{series, 0, 0, 0, 0, -1, 0, 0, 0};
    if (!excelParseRange(series.values, &s.c0, &s.r0, &s.c1, &s.r1))
        return kErrGeneral;
    if (!series.xValues.isEmpty() && !excelParseRange(series.xValues, &s.xc0, &s.xr0, &s.xc1, &s.xr1))
        return kErrGeneral;
    charts_[chart].series.push_back(s);
    return 0;
}

statusT SpreadsheetWorkbook::write(const QString& path) const
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook_options options{};
    options.use_zip64 = LXW_TRUE;  // large sheets stay readable
    // Rows go out as they are written, in row order (the cells are sorted below), instead of
    // being held in the library's tree; charts then carry no copy of their values, which the
    // spreadsheet program reads from the cells when it opens the file.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(file.constData(), &options);
    if (!book)
        return kErrGeneral;
    TextStore store;
    std::vector<lxw_worksheet*> sheets;
    if (sheets_.empty())
        sheets.push_back(workbook_add_worksheet(book, nullptr));
    for (const Sheet& s : sheets_)
        sheets.push_back(workbook_add_worksheet(book, store.keep(s.name)));
    bool ok = std::find(sheets.begin(), sheets.end(), nullptr) == sheets.end();
    // Per sheet, the number cells whose value the library's text would change.
    std::vector<std::unordered_map<std::string, double>> exact(sheets_.size());
    for (size_t i = 0; ok && i < sheets_.size(); ++i) {
        lxw_worksheet* ws = sheets[i];
        // In row order, and of two writes to one cell the later one.
        const std::vector<Cell>& all = sheets_[i].cells;
        std::vector<uint32_t> order(all.size());
        for (uint32_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::stable_sort(order.begin(), order.end(), [&all](uint32_t a, uint32_t b) {
            return all[a].row != all[b].row ? all[a].row < all[b].row : all[a].column < all[b].column;
        });
        for (size_t k = 0; k < order.size(); ++k) {
            const Cell& c = all[order[k]];
            if (k + 1 < order.size() && all[order[k + 1]].row == c.row && all[order[k + 1]].column == c.column)
                continue;
            const lxw_row_t r = lxw_row_t(c.row - 1);
            const lxw_col_t col = lxw_col_t(c.column - 1);
            lxw_error written;
            if (c.isText) {
                const QString text = cellText(c.text);
                if (text.size() < c.text.size())
                    logLine(QStringLiteral("\n[to Excel: the text of cell %1%2 on sheet '%3' was cut from %4 to the %5 "
                                           "characters a cell holds]")
                                .arg(excelColumnName(c.column))
                                .arg(c.row)
                                .arg(sheets_[i].name)
                                .arg(c.text.size())
                                .arg(text.size()));
                written = worksheet_write_string(ws, r, col, store.keep(text), nullptr);
            } else {
                written = worksheet_write_number(ws, r, col, c.number, nullptr);
                if (!libraryKeepsNumber(c.number))
                    exact[i][(excelColumnName(c.column) + QString::number(c.row)).toStdString()] = c.number;
            }
            // A cell the library does not take fails the export instead of leaving a gap.
            if (written != LXW_NO_ERROR) {
                ok = false;
                break;
            }
        }
        for (const Picture& p : sheets_[i].pictures)
            worksheet_insert_image_buffer(ws, lxw_row_t(p.row - 1), lxw_col_t(p.column - 1),
                                          reinterpret_cast<const unsigned char*>(p.bytes.constData()),
                                          size_t(p.bytes.size()));
    }
    bool hasLegend = false;   // a chart with a legend was written
    for (const Chart& c : charts_) {
        if (!ok || c.series.empty())
            continue;
        const ExcelChart& d = c.chart;
        lxw_chart* chart = workbook_add_chart(book, chartTypeOf(d.chartType));
        if (!chart) {
            ok = false;
            break;
        }
        char* sheetName = store.keep(sheets_[c.sheet].name);
        for (const SeriesRanges& s : c.series) {
            lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
            if (!series)
                continue;
            chart_series_set_values(series, sheetName, lxw_row_t(s.r0 - 1), lxw_col_t(s.c0 - 1), lxw_row_t(s.r1 - 1),
                                    lxw_col_t(s.c1 - 1));
            if (s.xc0 > 0)
                chart_series_set_categories(series, sheetName, lxw_row_t(s.xr0 - 1), lxw_col_t(s.xc0 - 1),
                                            lxw_row_t(s.xr1 - 1), lxw_col_t(s.xc1 - 1));
            const ExcelSeries& e = s.series;
            if (!e.name.isEmpty())
                chart_series_set_name(series, store.keep(e.name));
            if (e.markerStyle >= 0)
                chart_series_set_marker_type(series, markerOf(e.markerStyle));
            if (colorSet(e.markerForeground)) {
                lxw_chart_line line{};
                line.color = rgbOf(e.markerForeground);
                chart_series_set_marker_line(series, &line);
            }
            if (colorSet(e.markerBackground)) {
                lxw_chart_fill fill{};
                fill.color = rgbOf(e.markerBackground);
                chart_series_set_marker_fill(series, &fill);
            }
            if (e.lineWeight > 0 || colorSet(e.lineColor)) {
                lxw_chart_line line{};
                if (e.lineWeight > 0)
                    line.width = float(e.lineWeight);
                if (colorSet(e.lineColor))
                    line.color = rgbOf(e.lineColor);
                chart_series_set_line(series, &line);
            }
        }
        if (!d.title.isEmpty()) {
            chart_title_set_name(chart, store.keep(d.title));
            lxw_chart_font font = fontOf(d.titleFont, &store);
            chart_title_set_name_font(chart, &font);
        } else {
            chart_title_off(chart);
        }
        applyAxis(chart->x_axis, d.categoryAxis, &store);
        applyAxis(chart->y_axis, d.valueAxis, &store);
        lxw_chart_line border{};
        border.color = 0x0000FF;
        chart_plotarea_set_line(chart, &border);
        if (d.hasLegend) {
            hasLegend = true;
            chart_legend_set_position(chart, LXW_CHART_LEGEND_RIGHT);
            lxw_chart_font font = fontOf(d.legendFont, &store);
            chart_legend_set_font(chart, &font);
        } else {
            chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
        }
        // The chart's place and size in points, at the format's 96 pixels to the inch; the
        // library's chart is 480 × 288 pixels before scaling.
        lxw_chart_options place{};
        const bool atCell = c.placeSheet >= 0;
        place.x_offset = atCell ? 0 : int32_t(std::max(d.left, 0) * 4 / 3);
        place.y_offset = atCell ? 0 : int32_t(std::max(d.top, 0) * 4 / 3);
        place.x_scale = std::max(d.width, 1) * 4.0 / 3.0 / 480.0;
        place.y_scale = std::max(d.height, 1) * 4.0 / 3.0 / 288.0;
        place.description = store.keep(d.name);
        lxw_worksheet* on = sheets[size_t(atCell ? c.placeSheet : c.sheet)];
        const lxw_row_t atRow = atCell ? lxw_row_t(c.placeRow - 1) : 0;
        const lxw_col_t atColumn = atCell ? lxw_col_t(c.placeColumn - 1) : 0;
        if (worksheet_insert_chart_opt(on, atRow, atColumn, chart, &place) != LXW_NO_ERROR)
            ok = false;
    }
    const lxw_error closed = workbook_close(book);
    for (size_t i = 0; ok && closed == LXW_NO_ERROR && i < exact.size(); ++i)
        if (!exact[i].empty() && !rewriteNumbers(file, int(i) + 1, exact[i]))
            ok = false;
    if (ok && closed == LXW_NO_ERROR && hasLegend && !frameLegends(file))
        ok = false;
    if (!ok || closed != LXW_NO_ERROR) {
        QFile::remove(path);
        return kErrGeneral;
    }
    return 0;
}

statusT excelWorkbookFolder(QString* folder)
{
    std::function<QString(const QString&)> asker;
    {
        std::lock_guard<std::mutex> g(hooks().lock);
        asker = hooks().asker;
    }
    return chosenHandOverFolder(QString::fromLatin1(kExcelFolderPref), excelDefaultFolder(), asker, folder);
}

QString excelDefaultFolder() { return documentsSubfolder(QStringLiteral("Qorvane Excel")); }

statusT excelSaveAndOpen(const SpreadsheetWorkbook& book, const QString& title, QString* path)
{
    if (path)
        path->clear();
    // A script named the file: written there, asked nothing and opened nowhere.
    QString scripted;
    {
        std::lock_guard<std::mutex> g(hooks().lock);
        scripted = hooks().scriptedTarget;
    }
    if (!scripted.isEmpty()) {
        const statusT st = excelSaveAt(book, scripted);
        if (st == 0 && path)
            *path = scripted;
        return st;
    }
    QString folder;
    if (const statusT st = excelWorkbookFolder(&folder))
        return st;
    const QString base = igorTextSafeFileName(title.isEmpty() ? QStringLiteral("Qorvane") : title);
    const QString tmp = newFileBeside(QDir(folder).filePath(base + QStringLiteral(".xlsx")));
    if (tmp.isEmpty())
        return kErrAccessDenied;
    if (const statusT st = book.write(tmp)) {
        QFile::remove(tmp);
        return st;
    }
    QString written;
    if (const statusT st = renameToUniqueFile(tmp, folder, base, QStringLiteral(".xlsx"), &written))
        return st;
    logAndOpen(written);
    if (path)
        *path = written;
    return 0;
}

statusT excelSaveAt(const SpreadsheetWorkbook& book, const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return kErrGeneral;
    const QString tmp = newFileBeside(path);
    if (tmp.isEmpty())
        return kErrAccessDenied;
    if (const statusT st = book.write(tmp)) {
        QFile::remove(tmp);
        return st;
    }
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(tmp);
        return kErrWriteErr;
    }
    std::function<void(const QString&)> logger;
    {
        std::lock_guard<std::mutex> g(hooks().lock);
        logger = hooks().logger;
    }
    if (logger)
        logger(excelLogLine(path));
    return 0;
}

statusT excelSaveAndOpenAt(const SpreadsheetWorkbook& book, const QString& path)
{
    if (const statusT st = excelSaveAt(book, path))
        return st;
    std::function<bool(const QString&)> opener;
    {
        std::lock_guard<std::mutex> g(hooks().lock);
        opener = hooks().opener;
    }
    if (opener)
        opener(path);
    return 0;
}

ExcelScriptedTarget::ExcelScriptedTarget(const QString& path)
{
    std::lock_guard<std::mutex> g(hooks().lock);
    kept_ = hooks().scriptedTarget;
    hooks().scriptedTarget = path;
}

ExcelScriptedTarget::~ExcelScriptedTarget()
{
    std::lock_guard<std::mutex> g(hooks().lock);
    hooks().scriptedTarget = kept_;
}

void setExcelFolderAsker(std::function<QString(const QString&)> asker)
{
    std::lock_guard<std::mutex> g(hooks().lock);
    hooks().asker = std::move(asker);
}

void setSpreadsheetOpener(std::function<bool(const QString&)> opener)
{
    std::lock_guard<std::mutex> g(hooks().lock);
    hooks().opener = std::move(opener);
}

void setSpreadsheetLogger(std::function<void(const QString&)> logger)
{
    std::lock_guard<std::mutex> g(hooks().lock);
    hooks().logger = std::move(logger);
}

QString excelLogLine(const QString& path) { return QStringLiteral("\n[to Excel: '%1']").arg(path); }
