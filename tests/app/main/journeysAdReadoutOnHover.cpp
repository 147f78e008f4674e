// The mouse moved over an A/D window's sweep without a button pressed shows the time under it in
// the time readout: the tone record spans 3 s (its length as its writer made it) across the sweep
// view, so x points into a view w points wide read 3 x / w seconds.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"

#include <QLabel>

using namespace journey;

namespace qvj_journeysAdReadoutOnHover {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace adReadoutOnHoverJourney {

// The time readout as the window shows it (empty while it is hidden).
QString shownTime()
{
    return onMain([] {
        auto* label = qobject_cast<QLabel*>(control(QStringLiteral("tone"), AdDialog::kTagReadoutTime));
        return label && label->isVisible() ? label->text() : QString();
    });
}

// Under a window manager, with the display's own pointer, as a hand moves the mouse: the
// readout asks the pointer where it is.
// needs: xvfb
JOURNEY(ad_readout_follows_the_mouse_over_the_sweep)
{
    journeySteps::startWindowManager();
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    const auto sweep = [ad] { return ad->mainView(); };
    const QSize size = onMain([&sweep] { return sweep() ? sweep()->size() : QSize(); });
    check(size.width() >= 30 && size.height() >= 30, QStringLiteral("the sweep view is on the screen"));
    check(shownTime().isEmpty(), QStringLiteral("no time readout before the mouse comes"));
    // The record is 60000 samples at 50 us: 3 s from the view's left edge to its right edge.
    for (const int part : {2, 3}) {
        const int x = size.width() / part;
        const QString want = QString::asprintf("%.3f", 3.0 * x / size.width());
        journeySteps::moveThePointer(sweep, QPoint(x, size.height() / 2));
        waitFor(QStringLiteral("the time readout at %1 s").arg(want), [want] { return shownTime() == want; });
    }
    quit();
}

} // namespace adReadoutOnHoverJourney

} // namespace qvj_journeysAdReadoutOnHover
