#pragma once
// The spreadsheet driver of record 30025: talks to "Microsoft Excel" through RunAppleScript.
// (On Linux no such application answers, so its scripts fail with the runner's status.)
#include <cstdint>

#include <QString>

// The spreadsheet driver of record 30025 ("Microsoft Excel" through RunAppleScript).
class ExcelControl {
public:
    QString appName;          // "Microsoft Excel"
    uint32_t creator = 0;     // 'XCEL'
    QString secondName;       // not read here
    QString sheetName;        // empty: no sheet line

    ExcelControl();
    virtual ~ExcelControl();
    // 270, as every driver.
    virtual int64_t notSupported();
    // pasteToSheet with no range and no transposition.
    virtual int64_t paste();
    // Pastes the pasteboard into the active sheet (with a destination range when given);
    // the command form depends on the application's version, asked once per run.
    int64_t pasteToSheet(const QString& range, bool transpose);
    // The paste command for a version (below 15: the "paste special" forms).
    static QString pasteCommand(double version, const QString& sheetLine, const QString& range, bool transpose);
    // Tests: forget the cached version.
    static void resetCachedVersion();
};
