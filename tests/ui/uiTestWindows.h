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

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"

namespace uitest {

template <class W>
inline W* tagged(W* w, int64_t tag)
{
    QVControl::setTag(w, tag);
    return w;
}

// Buttons and boxes send action: to the window controller, as a nib's controls do.
void sendsAction(QWidget* control, QObject* owner);

// Tags: 1 OK, 2 Cancel, 5 a button that does not close, 10 text field, 11 label, 12 check box,
// 13 radio matrix (cells 5, 7, 9), 14 pop-up (A, B, C), 15 pull-down (title, x, y, z),
// 20 and 21 slide fields, 22 modal slide field, 31 box holding 30, 40 twice (the nested one first).
WindowNS* buildControls(WindowControllerNS* owner);

void registerTestNibs();

// A dialog that records its actions and value-changed calls.
class CountingDialog : public dialogT {
public:
    CountingDialog();
    std::vector<int64_t> actions;
    int valueChanges = 0;
    bool action(int64_t tag) override;
    void valueChanged(QWidget*) override;
};

// Posts a click (press and release of the button) at a point of the widget (its middle when
// none is given; check boxes take clicks only on their box and title, near the left).
void postClick(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPointF local = QPointF(-1, -1));

// Posts a press inside the widget, moves to the points and a release at the last one. Qt shares
// one event point among the mouse events made before they are delivered, so each event is made
// and posted only after the one before it was handled (one turn of the event loop apart).
void postDrag(QWidget* f, std::vector<QPointF> points, std::function<void()> onDone = {});

void postWheel(QWidget* w, int angleY);

// Runs `f` from the event loop once the current call has entered its own loop.
void soon(std::function<void()> f);

// Ends whatever modal loop or slide still runs after a generous time, so that a loop that never
// gets its item (or a drag that never gets its next event) fails the test instead of hanging it.
// Lives for one test.
class Watchdog {
public:
    explicit Watchdog(int ms = 10000);

private:
    QTimer timer_;
};

// Posts the drag and returns once its last event has been handled.
void dragAndWait(QWidget* f, std::vector<QPointF> points);

// Processes the events posted so far (and what they post in turn).
void drain();

} // namespace uitest
