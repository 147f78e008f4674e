#pragma once
// TextViewNS: the rich-text view of text windows (a QTextEdit), addressable by tag like a
// control. Text may be appended to it from any thread: off the main thread the append is
// queued on the main queue, so texts appended from one thread arrive in order.
//
// It also keeps the bytes of the pictures in its text (see MyTextEditRtf.h), so a picture read
// from a file is saved back unchanged.
//
// Adaptive colour mapping: a view made on a system of version 1014.0 or later maps the colours
// of its text for a dark appearance. While the palette the view is shown with (the application's,
// unless the view has its own) is dark, explicit text and text-background colours (black text read
// from RTF, say) are drawn with their lightness inverted and their hue kept, so they stay legible
// on the dark background. Only the drawing changes: the document keeps the original colours, and
// so does everything saved, copied or read from it. The mapped colours are drawn through the
// view's extra selections, which the view manages itself while the mapping is on.

#include <cstdint>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include "ui/MyTextEditRtf.h"

class QMimeData;
class QPalette;
class QTextDocument;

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

    // ---- adaptive colour mapping for a dark appearance ----
    void setUsesAdaptiveColorMappingForDarkAppearance(bool on);
    bool usesAdaptiveColorMappingForDarkAppearance() const { return adaptive_; }
    // Whether the text is drawn with mapped colours right now (the mapping is on and the palette
    // is dark).
    bool showsMappedColors() const;
    // The format the character at `position` is drawn with: its stored format, with the mapped
    // colours over it while they are shown.
    QTextCharFormat displayedCharFormat(int position);
    // Brings the mapped colours up to date with the text and the palette at once (drawing does so
    // by itself).
    void refreshAdaptiveColors();

    // The colour that `color` is drawn in under a dark appearance: lightness inverted, hue,
    // saturation and alpha kept (black becomes white, a pure red stays red).
    static QColor adaptiveColorForDarkAppearance(const QColor& color);
    // Whether a palette is dark: its text background is darker than its text.
    static bool isDarkPalette(const QPalette& palette);

    // The system version as major*100 + minor + patch/100, from the process information,
    // computed once per run. When the process information cannot tell the version it stays 0 and
    // is computed again at the next call (the next view made).
    static float systemVersion();
    // Forgets the computed version (tests).
    static void resetSystemVersion();

protected:
    // Pictures are taken in as well as text: a picture on the pasteboard (PNG, TIFF, JPEG or an
    // image of another program) or an image file dropped or pasted goes in at the insertion point
    // as a picture of the text, which a rich-text save keeps. Rich text on the pasteboard is
    // taken as text, pictures and all, before a bare picture.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void appendOnMain(const QString& text);
    void watchDocument();
    void documentContentsChanged(int position, int removed, int added);
    // Inserts one picture at the cursor under a name of its own; `bytes` are kept for saving when
    // the picture came as PNG or JPEG.
    void insertPicture(QTextCursor& cursor, const QImage& image, const QByteArray& bytes, const QString& suffix);

    RtfPictureStore pictures_;

    bool adaptive_ = false;   // the mapping is asked for
    bool shown_ = false;      // mapped_ reflects the text (mapping on, palette dark)
    bool dirtyAll_ = true;    // every block must be looked at again
    bool dirty_ = false;      // the blocks from dirtyStart_ to dirtyEnd_ must be looked at again
    QTextCursor dirtyStart_;
    QTextCursor dirtyEnd_;
    QList<QTextEdit::ExtraSelection> mapped_;
    QPointer<QTextDocument> watched_;
};

// What every text view gains, through its input path (so the change can be undone):
// appendText inserts at the end, setText replaces everything. A TextViewNS appends its own way.
void appendText(QTextEdit* view, const QString& text);
void setText(QTextEdit* view, const QString& text);
