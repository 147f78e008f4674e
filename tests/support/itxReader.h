#pragma once
// A small reader of Igor Text files, for tests that check what the program hands to Igor Pro:
// the WAVES blocks (names, flags, dimensions, values in Igor's point order) and the X lines, as
// Igor Pro reads them. Independent of the writer: it follows the file format, not the code.
// Also the preference guard that points the hand-overs at folders of the test's own, and a
// stand-in for the desktop's spreadsheet program.

#include "core/pref.h"
#include "scripting/spreadsheet.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

struct ItxWave {
    std::string name;
    std::string flags;          // the WAVES line's flags, "/D/O" ...
    std::vector<long long> dims; // from /N=(...); one entry (the rows) when /N is absent
    std::vector<double> values;  // numeric points, rows fastest
    std::vector<std::string> texts;  // text points (unescaped)
};

struct ItxFile {
    bool valid = false;     // the "IGOR" line came first and every block was closed
    std::string error;
    std::vector<ItxWave> waves;
    std::vector<std::string> commands;  // X lines without "X "
    // The wave of that name, or null.
    const ItxWave* wave(const std::string& name) const
    {
        for (const ItxWave& w : waves)
            if (w.name == name)
                return &w;
        return nullptr;
    }
};

inline double itxNumber(const std::string& s)
{
    if (s == "NaN" || s == "nan")
        return NAN;
    if (s == "INF" || s == "inf")
        return INFINITY;
    if (s == "-INF" || s == "-inf")
        return -INFINITY;
    return std::strtod(s.c_str(), nullptr);
}

inline std::string itxUnquote(const std::string& s)
{
    std::string out;
    size_t i = s.size() >= 2 && s.front() == '"' ? 1 : 0;
    const size_t end = i == 1 && s.back() == '"' ? s.size() - 1 : s.size();
    for (; i < end; ++i) {
        if (s[i] == '\\' && i + 1 < end) {
            const char n = s[++i];
            out += n == 'r' ? '\r' : n == 'n' ? '\n' : n == 't' ? '\t' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

inline std::vector<std::string> itxSplitTabs(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '\\' && i + 1 < line.size()) {
            cell += c;
            cell += line[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (c == '\t' || c == ' ')) {
            if (!cell.empty())
                cells.push_back(cell);
            cell.clear();
            continue;
        }
        cell += c;
    }
    if (!cell.empty())
        cells.push_back(cell);
    return cells;
}

inline ItxFile readItxText(const std::string& text)
{
    ItxFile f;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        at = end + 1;
    }
    if (lines.empty() || lines[0] != "IGOR") {
        f.error = "no IGOR line";
        return f;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.empty())
            continue;
        if (l.rfind("X ", 0) == 0) {
            f.commands.push_back(l.substr(2));
            continue;
        }
        if (l.rfind("WAVES", 0) != 0) {
            f.error = "unexpected line: " + l;
            return f;
        }
        const size_t tab = l.find_first_of("\t ");
        if (tab == std::string::npos) {
            f.error = "WAVES without a name";
            return f;
        }
        ItxWave w;
        w.flags = l.substr(5, tab - 5);
        w.name = l.substr(l.find_first_not_of("\t ", tab));
        const size_t n = w.flags.find("/N=(");
        if (n != std::string::npos) {
            const size_t close = w.flags.find(')', n);
            std::string list = w.flags.substr(n + 4, close - n - 4);
            size_t p = 0;
            while (p <= list.size()) {
                const size_t comma = list.find(',', p);
                w.dims.push_back(std::atoll(list.substr(p, comma - p).c_str()));
                if (comma == std::string::npos)
                    break;
                p = comma + 1;
            }
        }
        if (++i >= lines.size() || lines[i] != "BEGIN") {
            f.error = "no BEGIN after " + w.name;
            return f;
        }
        const bool text = w.flags.find("/T") != std::string::npos;
        // Rows of cells, layers separated by blank lines, gathered in file order.
        std::vector<std::vector<std::vector<std::string>>> layers(1);
        bool closed = false;
        for (++i; i < lines.size(); ++i) {
            if (lines[i] == "END") {
                closed = true;
                break;
            }
            if (lines[i].empty()) {
                layers.emplace_back();
                continue;
            }
            layers.back().push_back(itxSplitTabs(lines[i]));
        }
        if (!closed) {
            f.error = "no END after " + w.name;
            return f;
        }
        if (w.dims.empty())
            w.dims.push_back(static_cast<long long>(layers[0].size()));
        const long long rows = w.dims[0];
        const long long cols = w.dims.size() > 1 ? w.dims[1] : 1;
        long long total = 1;
        for (long long d : w.dims)
            total *= d;
        if (text)
            w.texts.assign(size_t(total), std::string());
        else
            w.values.assign(size_t(total), NAN);
        long long seen = 0;
        for (size_t p = 0; p < layers.size(); ++p)
            for (size_t r = 0; r < layers[p].size(); ++r)
                for (size_t c = 0; c < layers[p][r].size(); ++c) {
                    const long long index = (long long)r + (long long)c * rows + (long long)p * rows * cols;
                    if ((long long)r >= rows || (long long)c >= cols || index >= total) {
                        f.error = "point outside the dimensions of " + w.name;
                        return f;
                    }
                    ++seen;
                    if (text)
                        w.texts[size_t(index)] = itxUnquote(layers[p][r][c]);
                    else
                        w.values[size_t(index)] = itxNumber(layers[p][r][c]);
                }
        if (seen != total) {
            f.error = "point count differs from the dimensions of " + w.name;
            return f;
        }
        f.waves.push_back(std::move(w));
    }
    f.valid = true;
    return f;
}

inline ItxFile readItxFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ItxFile f;
        f.error = "cannot open " + path.toStdString();
        return f;
    }
    return readItxText(file.readAll().toStdString());
}

// Points the Igor hand-overs (and the spreadsheet's workbooks) at folders of the test's own for
// its life; the previous choices come back afterwards.
class HandOverFolders {
public:
    HandOverFolders()
        : igorSaved_(Pref(QStringLiteral("igorTextFolder")).value()),
          excelSaved_(Pref(QStringLiteral("excelWorkbookFolder")).value())
    {
        Pref(QStringLiteral("igorTextFolder")).setValue(dir_.filePath(QStringLiteral("igor")));
        Pref(QStringLiteral("excelWorkbookFolder")).setValue(dir_.filePath(QStringLiteral("excel")));
    }
    ~HandOverFolders()
    {
        Pref(QStringLiteral("igorTextFolder")).setValue(igorSaved_);
        Pref(QStringLiteral("excelWorkbookFolder")).setValue(excelSaved_);
    }
    HandOverFolders(const HandOverFolders&) = delete;
    HandOverFolders& operator=(const HandOverFolders&) = delete;
    QString igor() const { return dir_.filePath(QStringLiteral("igor")); }
    QString excel() const { return dir_.filePath(QStringLiteral("excel")); }
    // The files of a folder, sorted by name.
    static QStringList files(const QString& folder, const QString& pattern)
    {
        QStringList out;
        QDir d(folder);
        for (const QString& n : d.entryList({pattern}, QDir::Files, QDir::Name))
            out << d.filePath(n);
        return out;
    }
    QStringList itxFiles() const { return files(igor(), QStringLiteral("*.itx")); }
    QStringList xlsxFiles() const { return files(excel(), QStringLiteral("*.xlsx")); }

private:
    QTemporaryDir dir_;
    QVariant igorSaved_, excelSaved_;
};

// Stands in for the desktop's spreadsheet program for its life: records the workbooks opened.
class SpreadsheetOpenerRecorder {
public:
    SpreadsheetOpenerRecorder()
    {
        setSpreadsheetOpener([this](const QString& path) {
            opened << path;
            return true;
        });
    }
    ~SpreadsheetOpenerRecorder() { setSpreadsheetOpener(nullptr); }
    SpreadsheetOpenerRecorder(const SpreadsheetOpenerRecorder&) = delete;
    SpreadsheetOpenerRecorder& operator=(const SpreadsheetOpenerRecorder&) = delete;
    QStringList opened;
};

// Whether the file's first command loads the picture file of that name.
inline bool itxLoadsPictureFirst(const ItxFile& f, const QString& pdfName)
{
    return !f.commands.empty() && f.commands.front().rfind("LoadPICT /Q/O \"", 0) == 0 &&
           f.commands.front().find(pdfName.toStdString()) != std::string::npos;
}
