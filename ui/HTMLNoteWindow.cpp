#include "ui/HTMLNoteWindow.h"

#include <QDebug>
#include <QImage>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>

namespace {
int gToggleCounter = 0;
}

HTMLNoteWindow::HTMLNoteWindow(const QRectF& contentRect) : WindowNS(contentRect)
{
    auto* view = new QTextEdit;
    view->setAcceptRichText(true);
    setContentView(view);
    webview_ = view;
    view->viewport()->installEventFilter(this);
    awakeFromNib();
}

void HTMLNoteWindow::awakeFromNib()
{
    if (webview_)
        webview_->setReadOnly(false);
}

void HTMLNoteWindow::gotoBottomLine()
{
    if (!webview_)
        return;
    QTextCursor c(webview_->document());
    c.movePosition(QTextCursor::End);
    webview_->setTextCursor(c);
}

int HTMLNoteWindow::toggleCounter() { return gToggleCounter; }
void HTMLNoteWindow::setToggleCounter(int value) { gToggleCounter = value; }

void HTMLNoteWindow::mouseUpOverElement(const QPoint& viewportPoint)
{
    if (!webview_)
        return;
    qInfo("mouseUp event occurred");
    QTextCursor c = webview_->cursorForPosition(viewportPoint);
    // The picture under the point is the character on either side of the nearest position.
    QTextDocument* doc = webview_->document();
    QTextCursor pick(doc);
    QTextImageFormat img;
    for (int pos : {c.position(), c.position() - 1}) {
        if (pos < 0 || pos + 1 >= doc->characterCount())
            continue;
        pick.setPosition(pos);
        pick.setPosition(pos + 1, QTextCursor::KeepAnchor);
        if (pick.selectedText() != QString(QChar(0xFFFC)))
            continue;
        QTextCursor after(doc);
        after.setPosition(pos + 1); // the format of the character before this position
        if (after.charFormat().isImageFormat()) {
            img = after.charFormat().toImageFormat();
            break;
        }
    }
    if (!img.isValid() || img.name().isEmpty())
        return;
    double h = img.height();
    if (h <= 0) {
        const QImage natural =
            webview_->document()->resource(QTextDocument::ImageResource, QUrl(img.name())).value<QImage>();
        h = natural.height();
    }
    const int value = gToggleCounter++;
    const int height = static_cast<int>(h);
    img.setHeight(value % 2 ? height * 2 : height / 2);
    pick.setCharFormat(img);
}

bool HTMLNoteWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (webview_ && watched == webview_->viewport() && e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton)
            mouseUpOverElement(me->position().toPoint());
    }
    return WindowNS::eventFilter(watched, e);
}
