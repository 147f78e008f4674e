#include "fitting/view/LongRunProgress.h"

#include "platform/gui/ModalLoopNS.h"

#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {
QPointer<QProgressDialog> gRunningProgress;
}

QWidget* runningProgressWindow() { return gRunningProgress.data(); }

void runWithProgress(const QString& label, const std::function<void()>& work, std::atomic<bool>* cancel,
                     const std::function<double()>& fraction, QWidget* parent)
{
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished.store(true);
    });
    {
        QProgressDialog progress(label, QStringLiteral("Cancel"), 0, 1000, parent);
        // Without a window to sit on, the whole program waits: nothing the work reads may close.
        progress.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        progress.setMinimumDuration(300);
        gRunningProgress = &progress;
        QEventLoop loop;
        QTimer poll;
        const auto stop = [cancel] {
            if (cancel)
                cancel->store(true);
        };
        QObject::connect(&progress, &QProgressDialog::canceled, &progress, stop);
        // The window ended from outside (the quit rejects every dialog) is a Cancel too.
        QObject::connect(&progress, &QDialog::rejected, &progress, stop);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (finished.load()) {
                loop.quit();
                return;
            }
            // The program is quitting, whether or not the window has shown yet: the work stops
            // as its Cancel stops it, and the quit waits for no more than its step.
            if (ModalLoopNS::cancelling())
                stop();
            if (fraction)
                progress.setValue(int(std::lround(std::clamp(fraction(), 0.0, 1.0) * 999)));
        });
        poll.start(20);
        if (!finished.load())
            loop.exec();
        gRunningProgress = nullptr;
    }
    worker.join();
}
