#include "tests/ui/uiTestWindows.h"

#include <QAbstractEventDispatcher>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

#include <gtest/gtest.h>

#include "platform/gui/ModalLoopNS.h"

namespace uitest {

void sendsAction(QWidget* control, QObject* owner)
{
    auto fire = [owner, control] { NSApp()->sendAction("action:", owner, control); };
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        QObject::connect(b, &QAbstractButton::clicked, control, fire);
    else if (auto* m = qobject_cast<MatrixNS*>(control))
        QObject::connect(m, &MatrixNS::cellClicked, control, fire);
}

WindowNS* buildControls(WindowControllerNS* owner)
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

void registerTestNibs()
{
    if (!nibNS::hasNib("TestControls"))
        nibNS::registerNib("TestControls", buildControls);
}

CountingDialog::CountingDialog() : dialogT("TestControls") {}

bool CountingDialog::action(int64_t tag)
{
    actions.push_back(tag);
    return dialogT::action(tag);
}

void CountingDialog::valueChanged(QWidget*) { ++valueChanges; }

void postClick(QWidget* w, Qt::MouseButton button, QPointF local)
{
    if (local.x() < 0)
        local = QPointF(w->width() / 2.0, w->height() / 2.0);
    QPointF global = w->mapToGlobal(local);
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier));
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier));
}

void postDrag(QWidget* f, std::vector<QPointF> points, std::function<void()> onDone)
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

void postWheel(QWidget* w, int angleY)
{
    QPointF local(w->width() / 2.0, w->height() / 2.0);
    QCoreApplication::postEvent(w, new QWheelEvent(local, w->mapToGlobal(local), QPoint(), QPoint(0, angleY), Qt::NoButton,
                                                   Qt::NoModifier, Qt::NoScrollPhase, false));
}

void soon(std::function<void()> f)
{
    QTimer::singleShot(0, qApp, std::move(f));
}

Watchdog::Watchdog(int ms)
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

void dragAndWait(QWidget* f, std::vector<QPointF> points)
{
    QEventLoop wait;
    postDrag(f, std::move(points), [&wait] { wait.quit(); });
    wait.exec();
}

void drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace uitest
