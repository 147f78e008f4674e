// The image's own option menu, opened from the image window's menu bar: resting the mouse on
// "Scale..." shows its tip, and on "StackReg" the tip that says why it is greyed for an image of
// one frame.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"

#include <QAction>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStringList>
#include <QTest>
#include <QToolTip>

using namespace journey;

namespace qvj_journeysImageMenuItemTips {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace imageMenuTipsJourney {

const QString kTitle = QStringLiteral("cell.tif");

// The item of the menu with the title, or null.
QAction* tipsItemTitled(QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->text() == title)
            return a;
    return nullptr;
}

// Opens the menu titled `menuTitle` with a click on its title in the key window's menu bar, rests
// the mouse on each item in turn and answers the tip shown over each (or why none could be
// read), then closes the menu with Escape. Qt shows a tip once the mouse has rested a while:
// the help event it then sends is handed to the menu here, so nothing waits on a timer.
// Main thread.
QStringList tipsShownIn(const QString& menuTitle, const QStringList& items)
{
    WindowNS* key = NSApp()->keyWindow();
    QMenuBar* bar = key ? key->menuBarNS() : nullptr;
    if (!bar)
        return {QStringLiteral("no key window with a menu bar")};
    QAction* title = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() && a->menu()->title() == menuTitle)
            title = a;
    if (!title)
        return {QStringLiteral("no menu \"%1\" in the bar").arg(menuTitle)};
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(title).center());
    QMenu* menu = title->menu();
    if (!menu->isVisible())
        return {QStringLiteral("the menu \"%1\" did not open").arg(menuTitle)};
    QStringList tips;
    for (const QString& item : items) {
        QAction* a = tipsItemTitled(menu, item);
        if (!a) {
            tips << QStringLiteral("no item \"%1\"").arg(item);
            continue;
        }
        const QPoint at = menu->actionGeometry(a).center();
        QTest::mouseMove(menu, at);
        QHelpEvent rest(QEvent::ToolTip, at, menu->mapToGlobal(at));
        QCoreApplication::sendEvent(menu, &rest);
        tips << (QToolTip::isVisible() ? QToolTip::text() : QStringLiteral("(no tip shown)"));
    }
    QTest::keyClick(menu, Qt::Key_Escape);
    return tips;
}

JOURNEY(image_option_items_show_their_tips)
{
    start({journeySteps::writeCellPicture()});   // one frame
    waitWindow(kTitle);
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(kTitle);

    step(QStringLiteral("rest the mouse on \"Scale...\" and \"StackReg\" in ImageOption(each image)"));
    const QStringList tips = onMain([] {
        return tipsShownIn(QStringLiteral("ImageOption(each image)"),
                           {QStringLiteral("Scale..."), QStringLiteral("StackReg")});
    });
    check(tips.size() == 2, QStringLiteral("the menu showed: %1").arg(tips.join(QStringLiteral("; "))));
    check(tips[0] == QStringLiteral("Scale length and pixel resolution are set. Scale font size 0 means that only "
                                    "a scale bar is displayed."),
          QStringLiteral("the tip of \"Scale...\" was \"%1\"").arg(tips[0]));
    check(tips[1].contains(QStringLiteral("needs two frames or more")),
          QStringLiteral("the tip of the greyed \"StackReg\" was \"%1\"").arg(tips[1]));
    quit();
}

} // namespace imageMenuTipsJourney

} // namespace qvj_journeysImageMenuItemTips
