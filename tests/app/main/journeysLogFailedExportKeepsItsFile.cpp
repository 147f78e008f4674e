// The Log exported with File › Export › Text as File to a folder that no one may write to (the
// kernel's /sys, closed even to the super-user) says so in an alert and keeps its own file and
// title: File › Save then asks for a name in its save panel, offering "Qorvane Log.rtfd", and
// writes the Log there as a rich-text package. It used to take the failed file as its own and
// write to it straight away at every Save, failing each time without a panel.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"
#include "platform/gui/WindowNS.h"

#include <QFileInfo>
#include <QString>

using namespace journey;

namespace qvj_journeysLogFailedExportKeepsItsFile {

QString logWindowTitle()
{
    return onMain([] {
        WindowNS* w = ResultWindow::shared().window();
        return w ? w->title() : QString();
    });
}

JOURNEY(log_export_that_fails_keeps_the_logs_file_and_save_asks_for_a_name)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("Log"));

    const QString failed = QStringLiteral("/sys/qorvane run log.txt");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    answerSavePanel(failed);
    const QString said = answerAlert();
    check(!said.isEmpty(), QStringLiteral("the failed export is said in an alert"));
    check(!QFileInfo::exists(failed), QStringLiteral("nothing was written in /sys"));
    const QString title = logWindowTitle();
    check(title == QStringLiteral("Log"), QStringLiteral("the Log's title after the failed export: ") + title);

    bringToFront(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    const SavePanelOffer offer = savePanelOffer();
    check(offer.name == QStringLiteral("Qorvane Log.rtfd"), QStringLiteral("the save panel offers: ") + offer.name);
    const QString kept = folder() + QStringLiteral("/kept log.rtfd");
    answerSavePanel(kept);
    waitFileWritten(kept + QStringLiteral("/TXT.rtf"));
    check(QFileInfo(kept).isDir(), QStringLiteral("the Log is saved as a rich-text package"));
    const QString rtf = journeySteps::fileText(kept + QStringLiteral("/TXT.rtf"));
    check(rtf.contains(QStringLiteral("Qorvane start")), QStringLiteral("the package holds the Log's start line"));
    waitFor(QStringLiteral("the Log titled with the package's name"),
            [] { return logWindowTitle() == QStringLiteral("kept log.rtfd"); });
    quit();
}

} // namespace qvj_journeysLogFailedExportKeepsItsFile
