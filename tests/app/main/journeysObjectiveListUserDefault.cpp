// A camera panel's objective list is one of the user defaults: a row added in the panel's
// Objectives dialog and confirmed with OK is in the user-defaults file after the quit, as Qt's
// reader finds it in a copy of the file (a copy, so that no state of the program's own reader is
// shared with the check).
#include "tests/app/main/journey.h"

#include <QFile>
#include <QSettings>
#include <QString>
#include <QTableWidget>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

using namespace journey;

namespace qvj_journeysObjectiveListUserDefault {

JOURNEY(camera_panel_objective_list_is_kept_in_the_user_defaults_file)
{
    const QString conf = folder() + QStringLiteral("/config/Qorvane/Qorvane.conf");
    const QString panel = QStringLiteral("CCD");
    const QString dialog = QStringLiteral("Objectives");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);

    step(QStringLiteral("the panel's objective button, then add and OK"));
    click(panel, QStringLiteral("objective"));
    waitDialogTakesInput(dialog);
    click(dialog, QStringLiteral("add"));
    waitFor(QStringLiteral("the added row"), [] {
        return onMain([] {
            auto* t = qobject_cast<QTableWidget*>(control(QStringLiteral("Objectives"), 3));
            return t && t->rowCount() == 1;
        });
    });
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    quit();

    const QString copy = folder() + QStringLiteral("/objectives-copy.conf");
    check(QFile::copy(conf, copy), QStringLiteral("the user-defaults file exists: ") + conf);
    QSettings stored(copy, QSettings::IniFormat);
    const QVariantList list = stored.value(QStringLiteral("BioImageDialog_0_objectiveList")).toList();
    step(QStringLiteral("objectives in the file: ") + QString::number(list.size()));
    check(list.size() == 1, QStringLiteral("the file holds the one objective added"));
    const QVariantMap entry = list.value(0).toMap();
    check(entry.value(QStringLiteral("name")).toString().isEmpty() &&
              entry.value(QStringLiteral("pixelSizeUm")).toDouble() == 0.0,
          QStringLiteral("the objective is the empty row the dialog added"));
}

} // namespace qvj_journeysObjectiveListUserDefault
