// An A/D window in front shows its "A/D Option" menu beside the program's option menu, just
// before "Misc Option", as an image window shows its ImageOption menus; it stood last in the bar,
// behind Window and the manual's menu.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysAdOptionMenuPlace {

namespace adOptionMenuPlaceJourney {

JOURNEY(ad_option_menu_stands_before_the_misc_option_menu)
{
    journeySteps::startAndOpenToneRecord();   // the record's A/D window in front
    // The key window's bar, as the user sees it.
    const QStringList titles = menuItems({});
    step(QStringLiteral("the bar: ") + titles.join(QStringLiteral(", ")));
    const qsizetype at = titles.indexOf(QStringLiteral("A/D Option"));
    check(at >= 0 && at + 1 < titles.size() && titles[at + 1] == QStringLiteral("Misc Option"),
          QStringLiteral("A/D Option stands just before Misc Option"));
    check(titles.indexOf(QStringLiteral("Window")) > at, QStringLiteral("Window stands after A/D Option"));
    // Its items are there to choose from, in the window's bar.
    const QStringList items = menuItems({QStringLiteral("A/D Option")});
    step(QStringLiteral("its items: ") + items.join(QStringLiteral(", ")));
    check(items.contains(QStringLiteral("misc settings...")), QStringLiteral("the menu's items"));
    quit();
}

} // namespace adOptionMenuPlaceJourney

} // namespace qvj_journeysAdOptionMenuPlace
