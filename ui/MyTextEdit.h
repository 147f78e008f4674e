#pragma once
// MyTextEdit: the text part of a text window (its second base class): the scrolling rich-text
// view, whether the text changed since it was last opened or saved, and the file it belongs
// to. The appending operations may be called from any thread; they reach the view through
// TextViewNS::appendText, which keeps the order of each thread's texts.

#include <atomic>
#include <cstdint>

#include <QPointer>
#include <QString>

#include "core/fileT.h"
#include "core/sprintfNS.h"

class QAbstractScrollArea;
class TextViewNS;

class MyTextEdit {
public:
    QAbstractScrollArea* scrollview = nullptr; // the view that scrolls (owned by the window)
    // The text view, owned by the window: null once a closed window is deleted, while this object
    // may still be written to (a Log line, a late append from another thread).
    QPointer<TextViewNS> textview;
    std::atomic<bool> isDirty_{false};         // changed since last opened or saved
    uint64_t fileModTime = 0;                  // the file's modification date (s since 1904)
    fileT file;                                // where the text came from or was saved to

    MyTextEdit() = default;
    MyTextEdit(const MyTextEdit&) = delete;
    MyTextEdit& operator=(const MyTextEdit&) = delete;
    virtual ~MyTextEdit();

    // Formats printf-style ("%@" for strings); a non-empty result is appended and sets isDirty_.
    template <class... A>
    void printf(const char* format, const A&... args)
    {
        appendString(sprintfNS(format, args...));
    }
    // `count` bytes of UTF-8 text (up to the first NUL); text that is not valid UTF-8 appends
    // nothing. A non-empty text sets isDirty_.
    void appendChars(int64_t count, const char* text);
    // appendChars with the length of the NUL-terminated text.
    virtual void appendCText(const char* text);
    // Empties the text and sets isDirty_.
    virtual void clear();

    // A non-empty string is appended and sets isDirty_.
    void appendString(const QString& text);
};
