#pragma once
// TextViewNS: the rich-text view of text windows (a QTextEdit), addressable by tag like a
// control. Text may be appended to it from any thread: off the main thread the append is
// queued on the main queue, so texts appended from one thread arrive in order.
//
// It also keeps the bytes of the pictures in its text (see MyTextEditRtf.h), so a picture read
// from a file is saved back unchanged.

#include <cstdint>

#include <QTextEdit>

#include "MyTextEditRtf.h"

class TextViewNS : public QTextEdit {
    Q_OBJECT
public:
    explicit TextViewNS(QWidget* parent = nullptr);

    int64_t tag() const;
    void setTag(int64_t tag);

    // Any thread. On the main thread the text goes at the end at once (no undo record; the undo
    // history of typing ends here) and the new end is scrolled into view; on another thread
    // the same is queued on the main queue and the call returns at once.
    void appendText(const QString& text);

    // The view's rich text (with picture bytes), and replacing it.
    RtfDocument richText();
    void setRichText(const RtfDocument& doc);
    RtfPictureStore& pictures() { return pictures_; }

    // Scrolls so that the end of the text is visible.
    void scrollToEnd();

private:
    void appendOnMain(const QString& text);
    RtfPictureStore pictures_;
};

// What every text view gains, through its input path (so the change can be undone):
// appendText inserts at the end, setText replaces everything. A TextViewNS appends its own way.
void appendText(QTextEdit* view, const QString& text);
void setText(QTextEdit* view, const QString& text);
