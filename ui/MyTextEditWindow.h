#pragma once
// MyTextEditWindow: a window whose whole content is one scrolling rich-text view. The user can
// type in it, save it as an RTFD package (a flat .rtf file when the name ends in ".rtf"; plain
// UTF-8 text through saveToFile's flag or when the name ends in ".txt" or ".text"), reopen a
// text, RTF or RTFD file in it, and any part of the program can append text to it from any
// thread. It asks before closing with unsaved changes (at quit) and before overwriting a file
// another program changed.
// Base of the Log window and of the serial-port transcript. Main thread only, apart from the
// appending operations of MyTextEdit.
//
// Status codes: 0 success, 256 failure (nothing to save, a write that failed), 257 cancelled.

#include <cstdint>
#include <functional>

#include <QString>
#include <QUrl>

#include "ui/MyTextEdit.h"
#include "core/sprintfNS.h"
#include "core/geometry.h"
#include "ui/windowT.h"

class MyTextEditWindow : public windowT, public MyTextEdit {
public:
    MyTextEditWindow();
    ~MyTextEditWindow() override;

    // ---- overrides of windowT ------------------------------------------------------------
    void resizeContent(vec2<double>& size, bool display) override;
    // Quit (30004), Save (30005/30006), Save As (30007/30008) and the Edit commands; every
    // other code goes to windowT::doCommand.
    int64_t doCommand(messageT* msg) override;

    // ---- added operations -----------------------------------------------------------------
    // Asks whether to save unsaved changes: 0 (saved, or changes dropped), 257 cancelled.
    virtual int64_t askSaveChanges(bool cancelAllowed);
    // Writes the text to the file (asPlainText: UTF-8 text; else rich text). 0, 256, 257.
    virtual int64_t saveToFile(const fileT& file, bool asPlainText);
    // The session ends (a logout, a termination signal) with the text unsaved: it is written,
    // unasked, as "text backup (<name>)" in the desktop folder (plain text for a text file, rich
    // text otherwise), and the Log says where.
    void keepAtSessionEnd() override;

    // Builds the window (content rectangle in screen coordinates), its controller and views.
    int64_t openWindow(const rectT<double>& frame, const QString& title, bool show);
    // Shows a file (UTF-8 text, RTF or an RTFD package), opening the window when needed.
    // Always 0: an unreadable file gives an empty window.
    int64_t openFile(const fileT& file);

    // Appends the string at the end of the text (a non-empty one marks the window changed); with
    // bringToFront the window is first shown and made the front one. Main thread.
    void appendText(bool bringToFront, const QString& text);

    // appendText with the text formatted from a printf format ("%@" takes a string).
    template <class... A>
    void appendFormat(bool bringToFront, const char* format, const A&... args)
    {
        appendText(bringToFront, sprintfNS(format, args...));
    }

    // A classic text style: font number, face bits (0x01 bold, 0x02 italic, 0x04 underline,
    // 0x20 condensed, 0x40 extended), size in points, colour (0 to 65535 each).
    struct TextStyle {
        int16_t font = 0;
        uint8_t face = 0;
        int16_t size = 0;
        uint16_t red = 0, green = 0, blue = 0;
    };
    static constexpr int kStyleFont = 0x01, kStyleFace = 0x02, kStyleSize = 0x04, kStyleColor = 0x08;
    // Gives characters first + 1 .. last (first < 0: the selection) the parts of `style` the mask
    // names, over the attributes of the range's first character. Font numbers name families: 3
    // Geneva, 4 Monaco, 21 Helvetica, 22 Courier, 23 Symbol, any other Times. 0 (nothing done on
    // an empty text).
    int64_t setStyle(int mask, const TextStyle& style, int64_t first, int64_t last);
    // The family a classic font number names.
    static QString classicFontFamily(int16_t font);

    // The text of the view ("" when there is none).
    QString text() const;
    // Whether the save panel of Save As is open (the window must stay until it ends).
    bool isSavePanelRunning() const { return savePanelRunning_; }

    static constexpr const char* kAlertOnCloseNib = "DialogAlertOnClose";
    // The "DialogAlertOnClose" layout: message tag 100, Save (item 1), Don't Save (item 2),
    // Cancel (tag 3, item 3).
    static void registerNibs();

protected:
    // Begins the save panel (a sheet offering "rtfd") and returns; `done` gets the chosen URL,
    // or an empty URL when the panel was cancelled.
    virtual void beginSavePanel(std::function<void(const QUrl&)> done);

private:
    // The question at quit, without Cancel; returns once a save it began has ended.
    void askAtQuit();
    int64_t save();
    int64_t saveAs();
    bool savePanelRunning_ = false;
    // The line end of the text file the text was read from ("\r\n" or "\r" when the file used
    // only those), which a plain-text save writes again.
    QString lineEnd_ = QStringLiteral("\n");
};
