#pragma once
// The Log: one text window for the whole run that collects the program's running record, with
// a dated start line and quit line for every run. Its text is kept in the preference file and
// trimmed at each start to the last three start days. Closing it only hides it.

#include "ui/MyTextEditWindow.h"
#include "app/prefs/prefRecords.h"
#include "core/qvStatus.h"

#include <QDateTime>

class ResultWindow : public MyTextEditWindow, public PrefLogOwner {
public:
    static constexpr int64_t kToExcelTag = 6666;

    // The one Log of the run; made on first use and never deleted.
    static ResultWindow& shared();

    ResultWindow();
    ~ResultWindow() override;

    // Launch: the window with the frame (100, 100, 200, 300) titled "Log", and the text view's
    // context menu with "to Excel" in front.
    int64_t openAtLaunch();
    // Launch: keeps the last three start days, puts the caret at the end, sets the typing font
    // and appends the start line.
    void trimAndAppendStartLine(const QDateTime& now);
    void appendQuitLine(const QDateTime& now);
    // The Log is kept in the preference file at every quit: no backup of its text is written.
    void keepAtSessionEnd() override {}
    // Launch: the frame stored under "ResultWindow_windowShape" (default: the launch frame),
    // then shown when it is open but hidden.
    void restoreFrame();
    // "to Excel": the selection (or the whole Log) into a new workbook of one sheet "Log", its
    // numbers as numbers, written into the workbook folder and opened (nothing for an empty
    // Log). 0 and the workbook's path; a failure's status, shown.
    statusT toExcel(QString* path = nullptr);
    // Appends a text written for the user (a segment list), marks the Log changed and shows
    // it when it is open but hidden.
    void appendAndShow(const QString& text);
    // The same without showing the window: a hidden Log takes the text and stays hidden.
    void append(const QString& text);

    // ---- windowT ---------------------------------------------------------------------------
    void requestClose() override;
    bool hasOwnClose() override { return true; }
    bool command(int64_t code) override;
    bool isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu) override;
    int64_t doCommand(messageT* msg) override;
    int64_t askSaveChanges(bool) override { return 0; }

    // ---- PrefLogOwner ----------------------------------------------------------------------
    bool logExists() const override;
    RtfDocument logRichText() const override;
    void replaceLogText(const QString& text) override;
    void replaceLogRichText(const RtfDocument& doc) override;
    void markLogChangedCaretAtEnd() override;

    QString logPlainText() const;

private:
    int64_t saveLog(bool asPlainText);
    void installContextMenu();
};
