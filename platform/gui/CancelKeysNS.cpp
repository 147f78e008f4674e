#include "platform/gui/CancelKeysNS.h"

#include "platform/files/commandPeriod.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// Holds the user's input back while pollCancelKeysNS runs the pending events.
class CancelKeyFilterNS : public QObject {
public:
    bool pressed = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(e);
            // A press leaves the process-wide flag alone: the key's release may come after the
            // work ended, when nothing would clear it again. A release held back here still
            // clears it, as it would outside the poll.
            if (e->type() == QEvent::KeyPress && isCancelKeyNS(*k))
                pressed = true;
            else if (e->type() == QEvent::KeyRelease)
                trackCommandPeriodNS(*e);
            return true;
        }
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
        case QEvent::Close:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

bool isCancelKeyNS(const QKeyEvent& key)
{
    if (key.key() == Qt::Key_Escape)
        return true;
    // Ctrl stands for the Mac's Command key; the keypad's period counts as well.
    return key.key() == Qt::Key_Period && (key.modifiers() & Qt::ControlModifier) != 0;
}

void trackCommandPeriodNS(const QEvent& e)
{
    switch (e.type()) {
    case QEvent::KeyPress: {
        const auto& k = static_cast<const QKeyEvent&>(e);
        if (k.key() == Qt::Key_Period && (k.modifiers() & Qt::ControlModifier) != 0)
            setCommandPeriodDown(true);
        break;
    }
    case QEvent::KeyRelease: {
        const auto& k = static_cast<const QKeyEvent&>(e);
        if (!k.isAutoRepeat() && (k.key() == Qt::Key_Period || k.key() == Qt::Key_Control))
            setCommandPeriodDown(false);
        break;
    }
    case QEvent::ApplicationStateChange:
        if (static_cast<const QApplicationStateChangeEvent&>(e).applicationState() != Qt::ApplicationActive)
            setCommandPeriodDown(false);
        break;
    default:
        break;
    }
}

bool pollCancelKeysNS()
{
    if (!qApp)
        return commandPeriodDown();
    // The flag as the poll begins counts too: its key may be let go among the pending events.
    const bool wasDown = commandPeriodDown();
    CancelKeyFilterNS filter;
    qApp->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&filter);
    return wasDown || filter.pressed || commandPeriodDown();
}
