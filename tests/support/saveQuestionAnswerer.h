#pragma once
// Drives the save question of document windows in GUI tests: clicks one of its buttons as soon
// as the question's item loop runs, and ends a question nobody answered so that a failing test
// does not hang.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/gui/ModalLoopNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"

// Clicks the button with `tag` of the next save question (the window of the running item loop
// whose content holds the question text, tag 100) with a real press and release. `seen` gets the
// question's content view first, to read its texts.
inline void clickSaveQuestionButton(int64_t tag, std::function<void(QWidget* content)> seen = {})
{
    // An attempt holds itself only weakly and each pending timer strongly, so the attempts are
    // freed after the click instead of keeping each other alive in a cycle.
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [tag, seen, self = std::weak_ptr(attempt)] {
        // Only the question whose item loop runs now: a closed question of an earlier call may
        // still exist until its window is deleted.
        ModalLoopNS* loop = ModalLoopNS::current();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* w = qobject_cast<WindowNS*>(top);
            if (!w || w->isClosed() || !w->isVisible() || !w->contentView() || !loop || !loop->isForSession(w))
                continue;
            auto* label = qobject_cast<QLabel*>(viewWithTagNS(w->contentView(), 100));
            auto* button = qobject_cast<QAbstractButton*>(viewWithTagNS(w->contentView(), tag));
            if (!label || !button)
                continue;
            if (seen)
                seen(w->contentView());
            const QPointF c(button->width() / 2.0, button->height() / 2.0);
            QMouseEvent press(QEvent::MouseButtonPress, c, button->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, c, button->mapToGlobal(c), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(button, &press);
            QApplication::sendEvent(button, &release);
            return;
        }
        // Not running yet: try again once the loop has taken the events posted so far.
        QTimer::singleShot(5, [again = self.lock()] { (*again)(); });
    };
    QTimer::singleShot(0, [attempt] { (*attempt)(); });
}

// Ends a question that was never answered after a generous time with `stopItem`, so that the
// test fails instead of hanging.
class QuestionWatchdog {
public:
    explicit QuestionWatchdog(int64_t stopItem)
    {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [stopItem] {
            ADD_FAILURE() << "the save question was not answered";
            if (ModalLoopNS* l = ModalLoopNS::current())
                l->stop(stopItem);
        });
        timer_.start(20000);
    }

private:
    QTimer timer_;
};
