#include "tests/app/startup/startedProgram.h"

#include "acquisition/view/BioImageDialogWindow.h"
#include "app/qvrn_cocoa.h"
#include "app/shellGlue.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/gui/ApplicationNS.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

std::mutex gAlertLock;
QStringList gAlerts;

class StartedProgramEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toLocal8Bit());
        // A full disk would be warned of first; this machine's free space is not the question.
        qvrn_cocoa::setFreeSpaceProbe([] { return int64_t(1) << 40; });
        // As main does it.
        delegate_ = new qvrn_cocoa;
        installShellGlue();
        delegate_->applicationDidFinishLaunching();
        ASSERT_FALSE(isLaunching());
        // Alerts are read by the tests rather than waiting for a click.
        setAlertHandler([](const AlertRequest& r) {
            std::lock_guard<std::mutex> hold(gAlertLock);
            gAlerts << r.text;
            return false;
        });
    }

    qvrn_cocoa* delegate_ = nullptr;   // lives until the process ends, as the program's does

private:
    QTemporaryDir dir_;
};

StartedProgramEnvironment* gEnvironment = static_cast<StartedProgramEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new StartedProgramEnvironment));

QAction* findIn(const QList<QAction*>& actions, const QString& text)
{
    for (QAction* a : actions) {
        if (a->text() == text)
            return a;
        if (QMenu* m = a->menu())
            if (QAction* found = findIn(m->actions(), text))
                return found;
    }
    return nullptr;
}

} // namespace

namespace startedProgram {

qvrn_cocoa& delegate() { return *gEnvironment->delegate_; }

QStringList takeAlerts()
{
    std::lock_guard<std::mutex> hold(gAlertLock);
    QStringList out;
    out.swap(gAlerts);
    return out;
}

QAction* menuItem(const QString& text)
{
    QMenu* bar = ApplicationNS::shared()->mainMenu();
    return bar ? findIn(bar->actions(), text) : nullptr;
}

QAction* validatedMenuItem(const QString& text)
{
    QAction* item = menuItem(text);
    if (!item)
        return nullptr;
    for (QObject* o : item->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(o))
            NSApp()->updateMenu(menu);
    return item;
}

windowT* cameraPanelWindow(BioImageDialog* panel)
{
    auto* windows = panel ? dynamic_cast<BioImageDialogWindows*>(panel->window()) : nullptr;
    return windows ? windows->panelWindow() : nullptr;
}

} // namespace startedProgram
