#pragma once
// HTMLNoteWindow: a window holding an editable note in HTML (the "web view"). A left click
// on a picture toggles its size: one counter shared by all note windows is read and
// incremented; an odd value doubles the picture's height, an even one halves it.

#include <QPointer>
#include <QString>
#include <QTextEdit>

#include "platform/gui/WindowNS.h"

class HTMLNoteWindow : public WindowNS {
    Q_OBJECT
public:
    explicit HTMLNoteWindow(const QRectF& contentRect = QRectF(120, 120, 480, 360));

    QTextEdit* webview() const { return webview_; }
    // Makes the note editable (done when the window is built).
    void awakeFromNib();
    // Puts the insertion point at the end of the note (its bottom line).
    void gotoBottomLine();
    // The mouse went up over the note at a point of the web view (widget coordinates).
    void mouseUpOverElement(const QPoint& viewportPoint);

    // The counter shared by every note window (for tests).
    static int toggleCounter();
    static void setToggleCounter(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<QTextEdit> webview_;
};
