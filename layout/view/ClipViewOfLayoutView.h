#pragma once
// ClipViewOfLayoutView: the scroll area of the layout editor. Its viewport, the clip view, takes
// drops over the whole visible area, the grey part beside and below the sheets included, and
// hands them to the editor view, which places what is dropped at the point in its own
// coordinates. The view grows to the visible area only when its layout or zoom changes, so a
// window made larger afterwards shows viewport where no view lies. Main thread only.

#include <QScrollArea>

class LayoutView;

class ClipViewOfLayoutView : public QScrollArea {
    Q_OBJECT
public:
    explicit ClipViewOfLayoutView(QWidget* parent = nullptr);

protected:
    // Each answers what the editor view answers to the same event.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    LayoutView* documentView() const;
};
