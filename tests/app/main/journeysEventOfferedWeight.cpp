// Events: the asymmetric least-squares baseline of an A/D window's detection keeps the weight the
// dialog offers (0.001, shown as "0.00" by its two decimals) through Detect and OK, as a user
// chooses the method and presses the buttons; the field's rounding made it 0.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "events/eventDetect.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <cmath>

using namespace journey;

namespace qvj_journeysEventOfferedWeight {

namespace offeredWeightJourney {

// The dialog's baseline-method pop-up (item 405).
QComboBox* methodPopUp(const QString& dialog)
{
    for (QWidget* w : windows(dialog))
        for (QComboBox* box : w->findChildren<QComboBox*>())
            if (box->property("tag").toLongLong() == 405 && box->isVisible())
                return box;
    return nullptr;
}

// The text of the dialog's weight field (item 12), empty while it is hidden.
QString weightText(const QString& dialog)
{
    for (QWidget* w : windows(dialog))
        for (QLineEdit* field : w->findChildren<QLineEdit*>())
            if (field->property("tag").toLongLong() == 12 && field->isVisible())
                return field->text();
    return {};
}

// The baseline weight of the detector of the window `title` (-1 without one).
double detectorWeight(const QString& title)
{
    return onMain([title] {
        for (QWidget* w : windows(title))
            for (AdGraphView* graph : w->findChildren<AdGraphView*>())
                if (AdDialog* ad = graph->ad(); ad && ad->eventDetect)
                    return ad->eventDetect->baseline.baselineWeight;
        return -1.0;
    });
}

} // namespace offeredWeightJourney

JOURNEY(events_least_squares_baseline_keeps_the_offered_weight)
{
    using namespace offeredWeightJourney;
    journeySteps::startAndOpenRampRecord();
    const QString title = QStringLiteral("ramp");
    bringToFront(title);
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    const QString dialog = QStringLiteral("re:^Event Detect");
    waitWindow(dialog);
    step(QStringLiteral("the asymmetric least squares baseline chosen by keys"));
    post([dialog] {
        if (QComboBox* box = methodPopUp(dialog)) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            for (int k = 0; k < 4; ++k)
                QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("the asymmetric least squares chosen"), [dialog] {
        return onMain([dialog] {
            const QComboBox* box = methodPopUp(dialog);
            return box && box->currentText() == QStringLiteral("asymmetric least squares");
        });
    });
    const QString shown = onMain([dialog] { return weightText(dialog); });
    step(QStringLiteral("the weight field shows ") + shown);
    check(shown == QStringLiteral("0.00"), QStringLiteral("the offered weight shows with two decimals: ") + shown);
    click(dialog, QStringLiteral("Detect"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    const double weight = detectorWeight(title);
    step(QStringLiteral("the detector's weight: %1").arg(weight, 0, 'g', 9));
    check(std::fabs(weight - 0.001) < 1e-9, QStringLiteral("the offered weight 0.001 kept: %1").arg(weight, 0, 'g', 9));
    quit();
}

} // namespace qvj_journeysEventOfferedWeight
