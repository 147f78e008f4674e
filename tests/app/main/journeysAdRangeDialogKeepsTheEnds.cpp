// The display range dialog of an A/D window shows its ends with three decimals. With 0.37 ms a
// division typed into the time-per-division field the window shows 0 to 3.7 ms (ten divisions);
// the display start button opens the dialog, which shows 0.004 as the end, and OK leaves the
// range at 0 to 3.7 ms (it took the shown 0.004 back as the end).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QLineEdit>

#include <cmath>

using namespace journey;

namespace qvj_journeysAdRangeDialogKeepsTheEnds {

JOURNEY(ad_range_dialog_ok_keeps_the_ends_it_shows_rounded)
{
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    doubleClick(QStringLiteral("tone"), AdDialog::kTagTimePerDiv);
    type(QStringLiteral("tone"), AdDialog::kTagTimePerDiv, QStringLiteral("0.37"));
    key(QStringLiteral("tone"), Qt::Key_Return);
    // Ten divisions of 0.37 ms.
    const auto showsTenDivisions = [ad] {
        return onMain([ad] { return std::abs(ad->disp_starttime) < 1e-12 && std::abs(ad->disp_stoptime - 0.0037) < 1e-12; });
    };
    waitFor(QStringLiteral("the window showing 0 to 3.7 ms"), showsTenDivisions);

    const QString dialog = QStringLiteral("Display range");
    click(QStringLiteral("tone"), AdDialog::kTagStart);
    waitWindow(dialog);
    const QString shownEnd = onMain([&dialog] {
        QWidget* w = window(dialog);
        auto* f = w ? qobject_cast<QLineEdit*>(control(dialog, 7)) : nullptr;
        return f ? f->text() : QString();
    });
    step(QStringLiteral("the dialog shows the end as %1").arg(shownEnd));
    check(shownEnd == QStringLiteral("0.004"), QStringLiteral("the end shown with three decimals"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    const double stop = onMain([ad] { return ad->disp_stoptime; });
    step(QStringLiteral("after OK the window shows 0 to %1 s").arg(stop, 0, 'g', 12));
    check(showsTenDivisions(), QStringLiteral("OK left the range at 0 to 3.7 ms"));
    quit();
}

} // namespace qvj_journeysAdRangeDialogKeepsTheEnds
