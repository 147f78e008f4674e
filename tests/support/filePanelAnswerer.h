#pragma once
// Answers the open and save panels that a modal call shows: while it lives, every 20 ms each
// shown panel is handed to `answer`, which reads it and closes it (reject, or accept after
// choosing).

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

class FilePanelAnswerer {
public:
    explicit FilePanelAnswerer(std::function<void(QFileDialog*)> answer) : answer_(std::move(answer))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* panel = qobject_cast<QFileDialog*>(top); panel && panel->isVisible())
                    answer_(panel);
        });
        timer_.start(20);
    }
    FilePanelAnswerer(const FilePanelAnswerer&) = delete;
    FilePanelAnswerer& operator=(const FilePanelAnswerer&) = delete;

private:
    std::function<void(QFileDialog*)> answer_;
    QTimer timer_;
};
