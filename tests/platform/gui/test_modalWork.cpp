// Work on a worker under a modal session: its answer comes back, input to windows is held back,
// and a cancel key reaches the work through the Command-period flag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/files/commandPeriod.h"
#include "platform/gui/ModalLoopNS.h"
#include "platform/gui/ModalWorkNS.h"

namespace {

void postModalKey(QWidget* to, int key, Qt::KeyboardModifiers mods)
{
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, mods));
}

} // namespace

TEST(ModalWork, AnswersTheWorksResultFromAWorkerThread)
{
    const std::thread::id main = std::this_thread::get_id();
    std::thread::id ranOn;
    EXPECT_EQ(runWorkUnderModalLoopNS([&] {
                  ranOn = std::this_thread::get_id();
                  return int64_t(42);
              }),
              42);
    EXPECT_NE(ranOn, main);
}

TEST(ModalWork, CancelKeysReachTheWorkAndOtherInputIsHeldBack)
{
    for (const auto& [key, mods] : {std::pair{int(Qt::Key_Period), Qt::KeyboardModifiers(Qt::ControlModifier)},
                                    std::pair{int(Qt::Key_Escape), Qt::KeyboardModifiers(Qt::NoModifier)}}) {
        QLineEdit field;
        field.show();
        // Typed into the window while the work runs: held back by the session.
        postModalKey(&field, Qt::Key_A, Qt::NoModifier);
        postModalKey(&field, key, mods);
        // The work ends only when the flag is up, as a long analysis does between its steps.
        const int64_t answer = runWorkUnderModalLoopNS([] {
            while (!commandPeriodDown())
                std::this_thread::yield();
            return int64_t(257);
        });
        EXPECT_EQ(answer, 257) << key;
        EXPECT_TRUE(field.text().isEmpty()) << key;
        // The press was spent on that work: the next run does not start cancelled.
        EXPECT_FALSE(commandPeriodDown()) << key;
    }
}

// Regression: a quit that cancelled the work's session went ahead while the work was still
// stopping (the wait for it delivers the quit's own timer), and closed the documents the work
// and its caller were using. The work counts as running until its answer is handed back, also
// after its session was cancelled.
TEST(ModalWork, TheWorkCountsAsRunningUntilItsAnswerIsBackEvenAfterACancel)
{
    EXPECT_FALSE(modalWorkRunningNS());
    std::atomic<bool> release{false};
    std::atomic<int> seenWhileStopping{-1};
    // While the work holds on, the program's quit cancels every session, then looks from a timer
    // that the wait for the work delivers.
    QTimer::singleShot(20, [&] {
        ModalLoopNS::cancelAll();
        QTimer::singleShot(20, [&] {
            seenWhileStopping = modalWorkRunningNS() ? 1 : 0;
            release = true;
        });
    });
    const int64_t answer = runWorkUnderModalLoopNS([&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return int64_t(7);
    });
    ModalLoopNS::endCancelling();
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(seenWhileStopping.load(), 1) << "the cancelled work still counted as running";
    EXPECT_FALSE(modalWorkRunningNS());
}
