#pragma once
// Events of the user's mouse over the sliding number fields of the 3-D window: wheel notches
// sent at once, and drag events posted for the slide's own loop to take.

#include <QApplication>
#include <QMouseEvent>
#include <QRectF>
#include <QWheelEvent>
#include <QWidget>

namespace view3dtest {

// Notches of the wheel over a widget's middle: up for positive `notches`.
inline void turnWheelOver(QWidget* w, int notches)
{
    const QPointF at = QRectF(w->rect()).center();
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// A move with the left button down, or its release, posted to a field at a global position (y
// down). A slide reads the mouse once a wake-up: each event goes in a turn of the loop of its own.
inline void postFieldMouse(QWidget* field, QEvent::Type type, const QPoint& global)
{
    const bool release = type == QEvent::MouseButtonRelease;
    QCoreApplication::postEvent(field, new QMouseEvent(type, field->mapFromGlobal(QPointF(global)), QPointF(global),
                                                       release ? Qt::LeftButton : Qt::NoButton,
                                                       release ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier));
}

} // namespace view3dtest
