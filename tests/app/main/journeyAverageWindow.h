#pragma once
// The Average button of a record browser window, as the A/D journeys press it: the file's five
// sweeps typed into the window's Average count (the window offers none of its own: 0 is the sweep
// shown), the button pressed, and the Average window's count and measure 1 once it averaged five.
#include "tests/app/main/journey.h"

#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ui/SlideTextEditNS.h"

#include <QString>

#include <utility>

namespace journey {

inline std::pair<int, double> averageFiveSweepsWithTheButton(const QString& window)
{
    step(QStringLiteral("five sweeps typed into the Average count"));
    doubleClick(window, 45);
    waitFor(QStringLiteral("the count field taking typing"), [window] {
        auto* c = qobject_cast<SlideTextEditNS*>(control(window, 45));
        return c && c->typingMode();
    });
    type(window, 45, QStringLiteral("5"));
    key(window, Qt::Key_Tab);
    waitFor(QStringLiteral("the window's average count of 5"), [] {
        return onMain([] {
            AdDialog* w = AdOptionMenu::currentAdWindow();
            return w && w->averageCount == 5;
        });
    });
    step(QStringLiteral("the Average button"));
    click(window, 44);
    waitWindow(QStringLiteral("Average"));
    auto averaged = [] {
        return onMain([] {
            AdDialogMean& mean = sharedAdDialogMean();
            const AdPeak::Peak* p = mean.peak(0);
            return std::make_pair(mean.count, p && p->resultValid ? p->measuredValue() : -1.0);
        });
    };
    waitFor(QStringLiteral("the average of five sweeps"), [&] { return averaged().first == 5; });
    return averaged();
}

} // namespace journey
