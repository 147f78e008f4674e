// The scan controller's modulator fields on a machine without the modulator's driver: a change
// of the frequency goes to the driver whether the line is open or not, and both read-back fields
// then say that no driver answered, rather than keep what they showed.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QAbstractButton>
#include <QLineEdit>

using namespace journey;

namespace qvj_journeysModulatorReadBackWithoutDriver {

JOURNEY(modulator_frequency_without_a_driver_reads_back_dashes)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("AOD Scan Controller...")});
    const QString title = QStringLiteral("AOD scan controller");
    waitWindow(title);
    bringToFront(title);
    check(onMain([title] {
              auto* b = qobject_cast<QAbstractButton*>(control(title, 1200));
              return b && !b->isChecked();
          }),
          QStringLiteral("the modulator's connect switch is off"));
    step(QStringLiteral("read-backs before: \"%1\", \"%2\"")
             .arg(journeySteps::lineEditText(title, 1202), journeySteps::lineEditText(title, 1204)));
    check(journeySteps::lineEditText(title, 1202) != QStringLiteral("---"), QStringLiteral("the frequency read-back starts without dashes"));
    // The frequency field as offered, entered with Return.
    clickAt([title] { return control(title, 1201); }, QPoint(5, 5));
    waitFor(QStringLiteral("the frequency field has the focus"), [title] {
        QWidget* w = window(title);
        return w && w->focusWidget() == control(title, 1201);
    });
    key(title, Qt::Key_Return);
    waitFor(QStringLiteral("both read-backs say no driver answered"), [title] {
        return journeySteps::lineEditText(title, 1202) == QStringLiteral("---") &&
               journeySteps::lineEditText(title, 1204) == QStringLiteral("---");
    });
    step(QStringLiteral("read-backs after: \"%1\", \"%2\"")
             .arg(journeySteps::lineEditText(title, 1202), journeySteps::lineEditText(title, 1204)));
    quit();
}

} // namespace qvj_journeysModulatorReadBackWithoutDriver
