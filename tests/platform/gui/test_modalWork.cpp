// Work on a worker under a modal session: its answer comes back, input to windows is held back,
// and a cancel key reaches the work through the Command-period flag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <atomic>
#include <thread>

#include "platform/files/commandPeriod.h"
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
