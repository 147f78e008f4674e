#pragma once
// Runs a step once the modal dialog of a type is up (polled from the event loop), for the
// tests that reach a dialog through the command that runs it modally: a Qt modal dialog, or the
// window of the program's own modal session (which leaves other windows live).

#include "platform/gui/ModalLoopNS.h"

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <functional>

template <typename T>
void whenModalDialogUp(const std::function<void(T*)>& step)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        QWidget* modal = QApplication::activeModalWidget();
        T* d = dynamic_cast<T*>(modal);
        if (ModalLoopNS* session = ModalLoopNS::current(); !modal && session)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* t = dynamic_cast<T*>(w); t && t->isVisible() && session->isForSession(t))
                    d = t;
        if (d) {
            timer->stop();
            timer->deleteLater();
            step(d);
        }
    });
    timer->start(10);
}
