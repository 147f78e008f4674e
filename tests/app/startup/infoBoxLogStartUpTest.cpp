// The "to Log" item of a graph's info box in the running program: its text goes into the Log,
// and the Log stays where it is.
#include "tests/app/startup/startedProgram.h"

#include "app/ResultWindow.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/WindowNS.h"
#include "plot/view/GraphViewNS.h"
#include "plot/view/TextInfoBox.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace {

QAction* infoBoxMenuItem(QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

void settleInfoBoxLog()
{
    for (int i = 0; i < 10; ++i) {
        qvDrainMainQueue();
        QCoreApplication::processEvents();
    }
}

} // namespace

// Regression: the box's text went to the Log through the routine that also shows a hidden Log,
// so a Log the user had closed came back with every "to Log".
TEST(InfoBoxLogStartUp, toLogAppendsTheTextAndLeavesAHiddenLogHidden)
{
    startedProgram::delegate();
    ResultWindow& log = ResultWindow::shared();
    ASSERT_TRUE(log.isOpen());
    log.replaceLogText(QStringLiteral("before\n"));
    log.isDirty_ = false;
    log.hide();
    settleInfoBoxLog();
    ASSERT_FALSE(log.window()->isVisibleNS());

    auto window = std::make_unique<WindowNS>(QRectF(100, 100, 400, 300));
    auto* view = new GraphViewNS;
    window->setContentView(view);
    window->setContentSize(QSizeF(400, 300));
    window->show();
    view->setInfotext(QStringLiteral("tau = 12.5 ms"));
    TextInfoBox* box = view->textInfoBox();
    ASSERT_NE(box, nullptr);
    QAction* toLog = infoBoxMenuItem(box->boxMenu(), QStringLiteral("to Log"));
    ASSERT_NE(toLog, nullptr);
    toLog->trigger();
    settleInfoBoxLog();

    EXPECT_FALSE(log.window()->isVisibleNS()) << "the hidden Log stays hidden";
    EXPECT_TRUE(log.isDirty_);
    const QString text = log.logPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("before\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("tau = 12.5 ms"))) << text.toStdString();

    // Shown, the Log takes the text the same way.
    log.show();
    settleInfoBoxLog();
    ASSERT_TRUE(log.window()->isVisibleNS());
    view->setInfotext(QStringLiteral("second"));
    toLog->trigger();
    settleInfoBoxLog();
    EXPECT_TRUE(log.window()->isVisibleNS());
    EXPECT_TRUE(log.logPlainText().contains(QStringLiteral("second")));
    window.reset();
}
