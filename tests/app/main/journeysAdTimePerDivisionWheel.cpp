// The time-per-division field of an A/D window steps through its decade table: the 3 s tone that
// numpy wrote shows 300.00 ms per division, and one notch of the wheel down over the field makes
// it 200.00, the window then showing 0 to 2 s (it stepped by 10 ms per division, to 290.00 and
// 2.9 s).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWheelEvent>

#include <cmath>

using namespace journey;

namespace qvj_journeysAdTimePerDivisionWheel {

JOURNEY(ad_time_per_division_wheel_steps_through_the_decade_table)
{
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    const QString title = QStringLiteral("tone");
    const int field = int(AdDialog::kTagTimePerDiv);
    waitFor(QStringLiteral("the whole 3 s at 300.00 ms per division"), [ad, field] {
        return ad->getString(field) == QStringLiteral("300.00") && std::fabs(ad->disp_stoptime - 3.0) < 1e-9;
    });
    step(QStringLiteral("one notch of the wheel down over the time-per-division field"));
    post([title, field] {
        QWidget* f = control(title, field);
        if (!f)
            return;
        const QPointF at(f->width() / 2.0, f->height() / 2.0);
        QWheelEvent notch(at, f->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(f, &notch);
    });
    waitFor(QStringLiteral("the field at 200.00 ms per division"),
            [ad, field] { return ad->getString(field) != QStringLiteral("300.00"); });
    const QString shown = onMain([ad, field] { return ad->getString(field); });
    check(shown == QStringLiteral("200.00"), QStringLiteral("the field shows 200.00: ") + shown);
    waitFor(QStringLiteral("the window showing 0 to 2 s"), [ad, title] {
        auto* stop = qobject_cast<QAbstractButton*>(control(title, int(AdDialog::kTagStop)));
        return std::fabs(ad->disp_starttime) < 1e-9 && std::fabs(ad->disp_stoptime - 2.0) < 1e-9 && stop &&
               stop->text() == QStringLiteral("2.000");
    });
    quit();
}

} // namespace qvj_journeysAdTimePerDivisionWheel
