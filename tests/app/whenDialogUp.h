#pragma once
// Runs a step once the modal dialog of a type is up (polled from the event loop), for the
// tests that reach a dialog through the command that runs it modally.

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <functional>

template <typename T>
void whenModalDialogUp(const std::function<void(T*)>& step)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        if (auto* d = dynamic_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            step(d);
        }
    });
    timer->start(10);
}
