#include "TextViewNS.h"

#include <QPointer>

#include <algorithm>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "QVControl.h"
#include "qvDispatch.h"

TextViewNS::TextViewNS(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    setUndoRedoEnabled(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

int64_t TextViewNS::tag() const
{
    return QVControl::tagOf(this);
}

void TextViewNS::setTag(int64_t tag)
{
    QVControl::setTag(this, tag);
}

void TextViewNS::appendText(const QString& text)
{
    if (qvIsMainThread()) {
        appendOnMain(text);
        return;
    }
    QPointer<TextViewNS> self(this);
    dispatch_async(dispatch_get_main_queue(), [self, text] {
        if (self)
            self->appendOnMain(text);
    });
}

void TextViewNS::appendOnMain(const QString& text)
{
    if (text.isEmpty())
        return;
    QTextDocument* doc = document();
    // An append is not an edit of the user's: it leaves no undo record. The document keeps no
    // record while undo is off, and switching it off ends the history of earlier typing.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    doc->setUndoRedoEnabled(undo);
    scrollToEnd();
}

void TextViewNS::scrollToEnd()
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // Asking for the end's rectangle lays the text out up to there, so the scroll range is
    // current.
    const QRect r = cursorRect(end);
    QScrollBar* sb = verticalScrollBar();
    const int overshoot = r.bottom() - viewport()->height() + 2;
    if (overshoot > 0)
        sb->setValue(std::min(sb->maximum(), sb->value() + overshoot));
    else if (r.top() < 0)
        sb->setValue(std::max(sb->minimum(), sb->value() + r.top()));
}

RtfDocument TextViewNS::richText()
{
    return rtfFromTextDocument(document(), &pictures_);
}

void TextViewNS::setRichText(const RtfDocument& doc)
{
    pictures_.clear();
    rtfToTextDocument(doc, document(), &pictures_);
}

void appendText(QTextEdit* view, const QString& text)
{
    if (!view)
        return;
    if (auto* tv = qobject_cast<TextViewNS*>(view)) {
        tv->appendText(text);
        return;
    }
    QTextCursor c(view->document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
}

void setText(QTextEdit* view, const QString& text)
{
    if (!view)
        return;
    QTextCursor c(view->document());
    c.select(QTextCursor::Document);
    c.insertText(text);
}
