// Roads that used to end nowhere: the stimulator's Sweep on a machine without an A/D board (it
// started a recording in the hidden on-line window that never ended, its buttons grey for good,
// without a word), and Quit chosen twice with an unsaved layout (two save questions stacked).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"
#include "app/qvrn_cocoa.h"
#include "ephys/online/view/AdOnline.h"
#include "ephys/online/view/Stimulator.h"

#include <QApplication>
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

using namespace journey;

namespace qvj_journeysStimulatorAndQuitOnce {

namespace stimulatorAndQuitOnceJourney {

const QString kStimulator = QStringLiteral("Stimulator");

QString controlText(const QString& title, int tag)
{
    return onMain([&] {
        QWidget* w = control(title, tag);
        return w ? w->property("text").toString() : QString();
    });
}

bool controlEnabled(const QString& title, int tag)
{
    return onMain([&] {
        QWidget* w = control(title, tag);
        return w && w->isEnabled();
    });
}

} // namespace stimulatorAndQuitOnceJourney

using namespace stimulatorAndQuitOnceJourney;

// Window › Stimulator first thing, without a board: its window and the Log say there is no board;
// Sweep as offered records one sweep (zeros, in the Oscillo window that it brings up) that ends by
// itself and gives Sweep and Update back, as the Oscillo's own Sweep does.
JOURNEY(stimulator_without_board_says_so_and_its_sweep_ends)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kStimulator});
    waitWindow(kStimulator);
    const QString said = QString::fromLatin1(Stimulator::kNoBoardText);
    check(controlText(kStimulator, int(Stimulator::kTagBoardStatus)) == said,
          QStringLiteral("the stimulator's window says: ") + controlText(kStimulator, int(Stimulator::kTagBoardStatus)));
    waitFor(QStringLiteral("the Log telling there is no board"),
            [said] { return ResultWindow::shared().logPlainText().contains(said); });
    check(controlEnabled(kStimulator, 98), QStringLiteral("Sweep is offered"));

    step(QStringLiteral("Sweep"));
    bringToFront(kStimulator);
    click(kStimulator, 98);
    waitFor(QStringLiteral("the sweep recorded and ended"), [] {
        return gAdOnline && !gAdOnline->running && !gAdOnline->singleSweepPending && gAdOnline->pointsRead() > 0;
    });
    check(onMain([] { return window(QStringLiteral("Oscillo")) != nullptr; }),
          QStringLiteral("the sweep ran in the Oscillo window on screen"));
    waitFor(QStringLiteral("Sweep offered again"), [] {
        QWidget* w = control(kStimulator, 98);
        return w && w->isEnabled();
    });
    const bool zeros = onMain([] {
        for (int k = 0; k < gAdOnline->channel_num; ++k)
            for (int i = 0; i < gAdOnline->pointsRead(); ++i)
                if (gAdOnline->channelData(k)[i] != 0)
                    return false;
        return true;
    });
    check(zeros, QStringLiteral("the sweep without a board holds zeros"));
    check(ResultWindow::shared().logPlainText().contains(QString::fromLatin1(AdOnline::kNoBoardText)),
          QStringLiteral("the Oscillo says there is no board too"));
    quit();
}

// Quit chosen twice with an unsaved layout: one save question, and its Don't Save ends the
// program (two questions were stacked).
JOURNEY(quit_twice_with_an_unsaved_layout_asks_once)
{
    const QString tif = journeySteps::writeCellPicture();
    start({tif});
    waitWindow(QStringLiteral("cell.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    // A change to save: the image appended to a new layout.
    journeySteps::appendImageToANewLayout(QStringLiteral("cell.tif"));
    const QString question = QStringLiteral("has:This layout has been modified.");
    // Quit chosen twice before the program has answered the first: both commands are queued on
    // the main thread, the second reaching the program while the first one's question is up.
    step(QStringLiteral("choose Qorvane › Quit Qorvane twice in a row"));
    check(menuItemEnabled({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")}), QStringLiteral("Quit is offered"));
    auto quitItem = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            for (QMenuBar* bar : w->findChildren<QMenuBar*>())
                for (QAction* top : bar->actions())
                    if (top->menu() && top->text() == QStringLiteral("Qorvane"))
                        for (QAction* a : top->menu()->actions())
                            if (a->text() == QStringLiteral("Quit Qorvane"))
                                return a;
        return static_cast<QAction*>(nullptr);
    };
    for (int k = 0; k < 2; ++k)
        post([quitItem] {
            if (QAction* a = quitItem())
                a->activate(QAction::Trigger);
        });
    waitWindow(question);
    // Asked after both commands have run: the second ran inside the first one's question.
    const int questions = onMain([question] { return int(windows(question).size()); });
    check(questions == 1, QStringLiteral("%1 save questions are up").arg(questions));
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
    check(QDir(folder()).entryList({QStringLiteral("*.layout")}).isEmpty(), QStringLiteral("Don't Save writes no layout"));
}

} // namespace qvj_journeysStimulatorAndQuitOnce
