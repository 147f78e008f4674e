#include "ui/openingSize.h"

#include "platform/gui/WindowNS.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// The window system's border around the window; before the window manager has framed it, room
// for a title bar and thin sides, which it adds around the content where the window asked to be.
QMargins openingBorderOf(const WindowNS* w)
{
    const QWindow* handle = w->windowHandle();
    const QMargins known = handle ? handle->frameMargins() : QMargins();
    return known.isNull() ? QMargins(4, 28, 4, 4) : known;
}

QRect openingAreaOf(const WindowNS* w)
{
    const QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

// What the window adds around its content: its menu bar and the border.
QSize openingAroundContent(const WindowNS* w)
{
    const QWidget* content = w->contentView();
    const QMargins border = openingBorderOf(w);
    QSize around(border.left() + border.right(), border.top() + border.bottom());
    if (content)
        around += (w->size() - content->size()).expandedTo(QSize(0, 0));
    return around;
}

} // namespace

QSize openingContentSize(const WindowNS* window, QSize wanted)
{
    if (!window)
        return wanted;
    const QWidget* content = window->contentView();
    QSize size = wanted.isValid() ? wanted : (content ? content->size() : QSize());
    if (content) {
        // A layout made for a window that was never shown has not looked at its controls yet.
        if (QLayout* l = content->layout())
            l->activate();
        size = size.expandedTo(content->sizeHint());
    }
    const QRect area = openingAreaOf(window);
    if (area.isValid())
        size = size.boundedTo(area.size() - openingAroundContent(window));
    return size.expandedTo(QSize(1, 1));
}

void growContentToShowControls(WindowNS* window)
{
    if (!window || window->isVisible() || !window->contentView())
        return;
    const QSize now = window->contentView()->size();
    const QSize size = openingContentSize(window, now);
    if (size != now)
        window->setContentSize(QSizeF(size));
}

void keepFrameWithinScreen(WindowNS* window)
{
    if (!window)
        return;
    const QRect area = openingAreaOf(window);
    const QMargins border = openingBorderOf(window);
    // A window's position is that of its frame.
    const QRect frame(window->pos(), window->size().grownBy(border));
    if (!area.isValid() || area.contains(frame))
        return;
    const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
    const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    window->move(x, y);
}
