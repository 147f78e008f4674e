#include "CancelKeysNS.h"

#include "commandPeriod.h"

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
            // The process-wide flag is left alone: the key's release may come after the work
            // ended, when nothing would clear it again.
            if (e->type() == QEvent::KeyPress && isCancelKeyNS(*k))
                pressed = true;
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

bool pollCancelKeysNS()
{
    if (!qApp)
        return commandPeriodDown();
    CancelKeyFilterNS filter;
    qApp->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&filter);
    return filter.pressed || commandPeriodDown();
}
