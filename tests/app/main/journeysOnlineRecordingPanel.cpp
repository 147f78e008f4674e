// The on-line window's recording panel as a user sets up a sweep: the sampling interval typed
// in milliseconds into its field.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/qvrn_cocoa.h"
#include "ephys/online/view/AdOnline.h"

#include <QVariant>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace onlineRecordingPanelJourney {

const QString kOscillo = QStringLiteral("Oscillo");

QString oscilloFieldText(int tag)
{
    return onMain([tag] {
        QWidget* w = control(kOscillo, tag);
        return w ? w->property("text").toString() : QString();
    });
}

} // namespace onlineRecordingPanelJourney

// Window › Oscillo, 0.2 typed into the interval field (milliseconds, as it shows 0.100) and
// Return: the record samples every 0.2 ms, so the offered 0.1-s sweep holds 0.1 s / 0.2 ms = 500
// points per channel, and a single sweep records exactly those.
JOURNEY(online_typed_interval_is_milliseconds)
{
    const QString oscillo = onlineRecordingPanelJourney::kOscillo;
    const auto fieldText = onlineRecordingPanelJourney::oscilloFieldText;
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), oscillo});
    waitWindow(oscillo);
    check(fieldText(AdOnline::kTagInterval) == QStringLiteral("0.100"),
          QStringLiteral("the interval field offers 0.100 ms: ") + fieldText(AdOnline::kTagInterval));
    check(fieldText(AdOnline::kTagDuration) == QStringLiteral("0.10"),
          QStringLiteral("the duration field offers 0.10 s: ") + fieldText(AdOnline::kTagDuration));

    bringToFront(oscillo);
    type(oscillo, AdOnline::kTagInterval, QStringLiteral("0.2"));
    key(oscillo, Qt::Key_Return);
    waitFor(QStringLiteral("the interval taken"), [] { return gAdOnline && gAdOnline->interval_unit != 100; });
    const double intervalMs = onMain([] { return gAdOnline->intervalSec() * 1000.0; });
    check(std::abs(intervalMs - 0.2) < 1e-12, QStringLiteral("the record samples every %1 ms").arg(intervalMs));
    waitFor(QStringLiteral("the field showing 0.200"),
            [fieldText] { return fieldText(AdOnline::kTagInterval) == QStringLiteral("0.200"); });

    click(oscillo, AdOnline::kTagSingleSweep);
    waitFor(QStringLiteral("the sweep ended"), [] {
        return gAdOnline && !gAdOnline->running && !gAdOnline->singleSweepPending && gAdOnline->pointsRead() > 0;
    });
    const int points = onMain([] { return int(gAdOnline->pointsRead()); });
    check(points == 500, QStringLiteral("the sweep holds %1 points per channel, not 500").arg(points));
    quit();
}
