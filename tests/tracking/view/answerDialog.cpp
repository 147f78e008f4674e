#include "tests/tracking/view/answerDialog.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

void answerTrackerDialog(const QString& objectName, std::function<void(QDialog*)> steps, bool ok)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, objectName, steps, ok] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(top);
            if (!d || !d->isVisible() || d->objectName() != objectName)
                continue;
            poll->stop();
            poll->deleteLater();
            steps(d);
            ok ? d->accept() : d->reject();
            return;
        }
    });
    poll->start(10);
}
