#include "tests/ephys/windows/view/modalSteps.h"

#include "platform/gui/ModalLoopNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "ui/messageT.h"
#include "platform/gui/WindowNS.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {
const char* recorderNib()
{
    nibNS::registerNib("AdWindowsTestRecorderWindow", [](WindowControllerNS*) {
        return new WindowNS(QRectF(10, 10, 100, 80), WindowNS::Titled | WindowNS::Closable);
    });
    return "AdWindowsTestRecorderWindow";
}
} // namespace

RecorderWindow::RecorderWindow() : dialogT(recorderNib()) {}

int64_t RecorderWindow::doCommand(messageT* msg)
{
    codes.push_back(msg->code);
    return dialogT::doCommand(msg);
}

int RecorderWindow::count(int64_t code) const { return int(std::count(codes.begin(), codes.end(), code)); }

namespace modalSteps {

void run(std::deque<std::function<bool()>> steps)
{
    // Owned by the application: a timer whose last tick comes after the test's own event loops
    // have ended is still released with it, not lost.
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, steps]() mutable {
        // Controls act on the dialog only while its item loop runs (not while it is being
        // brought to the front).
        ModalLoopNS* loop = ModalLoopNS::current();
        if (!steps.empty() && loop && loop->isRunning() && steps.front()())
            steps.pop_front();
        if (steps.empty()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

QWidget* control(const QString& title, int64_t tag)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<WindowNS*>(top); w && w->title() == title && w->isVisible())
            return viewWithTagNS(w, tag);
    return nullptr;
}

QWidget* controlBesideLabel(int64_t labelTag, const QString& label, int64_t tag)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<WindowNS*>(top); w && w->isVisible())
            if (auto* l = qobject_cast<QLabel*>(viewWithTagNS(w, labelTag)); l && l->text() == label)
                return viewWithTagNS(w, tag);
    return nullptr;
}

// Input events, posted: the item loop looks for a chosen item after each input event it
// dispatches (a click made directly from a timer could be overwritten by the next one unseen).
// Distinct timestamps: the loop counts an event delivered to several receivers once, by its
// type and timestamp.
quint64 nextStamp()
{
    static quint64 stamp = 1000000;
    return ++stamp;
}

template <class E>
E* stamped(E* e)
{
    e->setTimestamp(nextStamp());
    return e;
}

bool activate(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        const QPointF local(b->width() / 2.0, b->height() / 2.0);
        const QPointF global = b->mapToGlobal(local);
        QCoreApplication::postEvent(b, stamped(new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                               Qt::LeftButton, Qt::NoModifier)));
        QCoreApplication::postEvent(b, stamped(new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                               Qt::NoButton, Qt::NoModifier)));
        return true;
    }
    if (auto* f = qobject_cast<QLineEdit*>(w)) {
        QCoreApplication::postEvent(f, stamped(new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier)));
        QCoreApplication::postEvent(f, stamped(new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier)));
        return true;
    }
    return false;
}

bool click(const QString& title, int64_t tag) { return activate(control(title, tag)); }

std::function<bool()> check(const QString& title, int64_t tag, bool on)
{
    // Ticks since the last click: a click is taken within a few ticks, so twenty ticks without
    // the box changing means it was lost.
    auto sinceClick = std::make_shared<int>(-1);
    return [title, tag, on, sinceClick] {
        auto* box = qobject_cast<QAbstractButton*>(control(title, tag));
        if (!box)
            return false;
        if (box->isChecked() == on)
            return true;
        if (*sinceClick < 0 || *sinceClick >= 20) {
            activate(box);
            *sinceClick = 0;
        } else {
            ++*sinceClick;
        }
        return false;
    };
}

bool setText(const QString& title, int64_t tag, const QString& text)
{
    auto* f = qobject_cast<QLineEdit*>(control(title, tag));
    if (f)
        f->setText(text);
    return f != nullptr;
}

bool enterText(const QString& title, int64_t tag, const QString& text)
{
    return setText(title, tag, text) && click(title, tag);
}

} // namespace modalSteps
