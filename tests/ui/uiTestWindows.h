// Test windows built in code: one dialog layout with a control of every kind, each with a tag,
// and a dialog object that counts its actions. Shared by the control and modal tests.
#pragma once

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ApplicationNS.h"
#include "ModalLoopNS.h"
#include "QVControl.h"
#include "SlideTextEditNS.h"
#include "WindowControllerNS.h"
#include "WindowNS.h"
#include "dialogT.h"

namespace uitest {

template <class W>
inline W* tagged(W* w, int64_t tag)
{
    QVControl::setTag(w, tag);
    return w;
}

// Buttons and boxes send action: to the window controller, as a nib's controls do.
inline void sendsAction(QWidget* control, QObject* owner)
{
    auto fire = [owner, control] { NSApp()->sendAction("action:", owner, control); };
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        QObject::connect(b, &QAbstractButton::clicked, control, fire);
    else if (auto* m = qobject_cast<MatrixNS*>(control))
        QObject::connect(m, &MatrixNS::cellClicked, control, fire);
}

// Tags: 1 OK, 2 Cancel, 5 a button that does not close, 10 text field, 11 label, 12 check box,
// 13 radio matrix (cells 5, 7, 9), 14 pop-up (A, B, C), 15 pull-down (title, x, y, z),
// 20 and 21 slide fields, 22 modal slide field, 31 box holding 30, 40 twice (the nested one first).
inline WindowNS* buildControls(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(100, 100, 420, 520), WindowNS::Titled | WindowNS::Closable);
    w->setShowsMenuBar(false);
    auto* l = new QVBoxLayout(w->contentView());
    l->addWidget(tagged(new QLineEdit, 10));
    l->addWidget(tagged(new QLabel("label"), 11));
    auto* check = tagged(new QCheckBox("check"), 12);
    l->addWidget(check);
    auto* matrix = tagged(new MatrixNS, 13);
    matrix->addCell("five", 0, 0, 5);
    matrix->addCell("seven", 1, 0, 7);
    matrix->addCell("nine", 2, 0, 9);
    l->addWidget(matrix);
    auto* popup = tagged(new QComboBox, 14);
    popup->addItems({"A", "B", "C"});
    l->addWidget(popup);
    auto* pull = tagged(new QComboBox, 15);
    pull->setProperty("pullsDown", true);
    pull->addItems({"Title", "x", "y", "z"});
    l->addWidget(pull);
    l->addWidget(tagged(new SlideTextEditNS, 20));
    l->addWidget(tagged(new SlideTextEditNS, 21));
    l->addWidget(tagged(new SlideTextEditNSModal, 22));
    auto* box = tagged(new QGroupBox("box"), 31);
    auto* bl = new QVBoxLayout(box);
    auto* inner = new QWidget;
    auto* il = new QVBoxLayout(inner);
    il->addWidget(tagged(new QLabel("deep"), 40));
    bl->addWidget(inner);
    bl->addWidget(tagged(new QLineEdit, 30));
    l->addWidget(box);
    l->addWidget(tagged(new QLabel("later"), 40));
    for (auto [title, tag] : std::vector<std::pair<const char*, int>>{{"OK", 1}, {"Cancel", 2}, {"All", 5}}) {
        auto* b = tagged(new QPushButton(title), tag);
        l->addWidget(b);
        sendsAction(b, owner);
    }
    sendsAction(check, owner);
    sendsAction(matrix, owner);
    return w;
}

inline void registerTestNibs()
{
    if (!nibNS::hasNib("TestControls"))
        nibNS::registerNib("TestControls", buildControls);
}

// A dialog that records its actions and value-changed calls.
class CountingDialog : public dialogT {
public:
    CountingDialog() : dialogT("TestControls") {}
    std::vector<int64_t> actions;
    int valueChanges = 0;
    bool action(int64_t tag) override
    {
        actions.push_back(tag);
        return dialogT::action(tag);
    }
    void valueChanged(QWidget*) override { ++valueChanges; }
};

// Posts a click (press and release of the button) at a point of the widget (its middle when
// none is given; check boxes take clicks only on their box and title, near the left).
inline void postClick(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPointF local = QPointF(-1, -1))
{
    if (local.x() < 0)
        local = QPointF(w->width() / 2.0, w->height() / 2.0);
    QPointF global = w->mapToGlobal(local);
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier));
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier));
}

// Posts a press inside the widget, moves to the points and a release at the last one. Qt shares
// one event point among the mouse events made before they are delivered, so each event is made
// and posted only after the one before it was handled (one turn of the event loop apart).
inline void postDrag(QWidget* f, std::vector<QPointF> points, std::function<void()> onDone = {})
{
    struct Step {
        QEvent::Type type;
        QPointF p;
    };
    auto steps = std::make_shared<std::vector<Step>>();
    QPointF in(f->width() / 2.0, f->height() / 2.0);
    steps->push_back({QEvent::MouseButtonPress, in});
    for (QPointF p : points)
        steps->push_back({QEvent::MouseMove, p});
    steps->push_back({QEvent::MouseButtonRelease, points.empty() ? in : points.back()});
    QPointer<QWidget> target(f);
    // The step holds itself only weakly; the pending timer holds it strongly, so the chain is
    // freed once its last step has run instead of keeping itself alive in a cycle.
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [steps, target, self = std::weak_ptr(next), onDone](size_t k) {
        if (!target || k >= steps->size()) {
            if (onDone)
                onDone();
            return;
        }
        const Step& s = (*steps)[k];
        Qt::MouseButton b = s.type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        Qt::MouseButtons held = s.type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QCoreApplication::postEvent(target, new QMouseEvent(s.type, s.p, target->mapToGlobal(s.p), b, held, Qt::NoModifier));
        QTimer::singleShot(0, qApp, [next = self.lock(), k] { (*next)(k + 1); });
    };
    (*next)(0);
}

inline void postWheel(QWidget* w, int angleY)
{
    QPointF local(w->width() / 2.0, w->height() / 2.0);
    QCoreApplication::postEvent(w, new QWheelEvent(local, w->mapToGlobal(local), QPoint(), QPoint(0, angleY), Qt::NoButton,
                                                   Qt::NoModifier, Qt::NoScrollPhase, false));
}

// Runs `f` from the event loop once the current call has entered its own loop.
inline void soon(std::function<void()> f)
{
    QTimer::singleShot(0, qApp, std::move(f));
}

// Ends whatever modal loop or slide still runs after a generous time, so that a loop that never
// gets its item (or a drag that never gets its next event) fails the test instead of hanging it.
// Lives for one test.
class Watchdog {
public:
    explicit Watchdog(int ms = 10000)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            ADD_FAILURE() << "modal loop or slide did not end";
            if (ModalLoopNS* l = ModalLoopNS::current())
                l->stop(-999);
            // A slide ends at a left-button release, whoever it is sent to.
            QCoreApplication::postEvent(qApp, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(), QPointF(),
                                                              Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
                d->wakeUp();
        });
        timer_.start(ms);
    }

private:
    QTimer timer_;
};

// Posts the drag and returns once its last event has been handled.
inline void dragAndWait(QWidget* f, std::vector<QPointF> points)
{
    QEventLoop wait;
    postDrag(f, std::move(points), [&wait] { wait.quit(); });
    wait.exec();
}

// Processes the events posted so far (and what they post in turn).
inline void drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace uitest
