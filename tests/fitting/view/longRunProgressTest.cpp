// A long run under its progress window, ended by the program's quit (a termination signal):
// the work is told to stop as the window's Cancel tells it, and the call returns, whether the
// window had shown yet or not.
#include <gtest/gtest.h>

#include "fitting/view/LongRunProgress.h"
#include "platform/gui/ModalLoopNS.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct EndCancelling {
    ~EndCancelling() { ModalLoopNS::endCancelling(); }
};

// A work that runs until it is told to stop, or for a minute: a run the quit does not stop
// fails the test instead of hanging it.
void runUntilCancelled(std::atomic<bool>& cancel, std::atomic<bool>& stoppedByCancel)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!cancel.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stoppedByCancel = cancel.load();
}

} // namespace

enum class QuitComes { beforeTheWindowShows, whileTheWindowIsUp };

class LongRunQuit : public ::testing::TestWithParam<QuitComes> {};

// The quit comes before the window shows (it shows once the run has taken 300 ms) or once it is
// up.
TEST_P(LongRunQuit, RegressionTheQuitStopsTheWorkAsItsCancelDoes)
{
    const EndCancelling restore;
    std::atomic<bool> cancel{false}, stoppedByCancel{false};
    bool windowWasUp = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, qApp, [&] {
        QWidget* w = runningProgressWindow();
        windowWasUp = w && w->isVisible();
        if (GetParam() == QuitComes::whileTheWindowIsUp && !windowWasUp)
            return;
        watch.stop();
        ModalLoopNS::cancelAll();
    });
    watch.start(GetParam() == QuitComes::beforeTheWindowShows ? 0 : 10);
    // A run that would take a minute: the window shows once it has run for 300 ms.
    const auto started = std::chrono::steady_clock::now();
    const auto fraction = [started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() / 60.0;
    };
    runWithProgress(QStringLiteral("a long run"), [&] { runUntilCancelled(cancel, stoppedByCancel); }, &cancel, fraction,
                    nullptr);
    EXPECT_TRUE(stoppedByCancel.load());
    EXPECT_EQ(runningProgressWindow(), nullptr);
    EXPECT_EQ(windowWasUp, GetParam() == QuitComes::whileTheWindowIsUp);
}

INSTANTIATE_TEST_SUITE_P(Moments, LongRunQuit,
                         ::testing::Values(QuitComes::beforeTheWindowShows, QuitComes::whileTheWindowIsUp));
