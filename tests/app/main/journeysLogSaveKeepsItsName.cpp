// The Log exported with File › Export › Text as File to a file of the user's choice is titled
// with that file's name; the segment list of a record (File › List Segments info...) changes it,
// and File › Save then writes the Log to that same file without a panel, as plain text since the
// name ends in ".txt", keeping the title "run log.txt" (it became "run log", the name cut before
// its extension).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"
#include "platform/gui/WindowNS.h"

#include <QString>

using namespace journey;

namespace qvj_journeysLogSaveKeepsItsName {

QString logWindowTitle()
{
    return onMain([] {
        WindowNS* w = ResultWindow::shared().window();
        return w ? w->title() : QString();
    });
}

JOURNEY(log_saved_after_its_text_export_keeps_the_files_name)
{
    const QString record = journeySteps::writeRampRecord(QStringLiteral("ramp.DTA"));
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("Log"));

    const QString path = folder() + QStringLiteral("/run log.txt");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    answerSavePanel(path);
    waitFileWritten(path);
    waitWindow(QStringLiteral("run log.txt"));
    const QString exported = journeySteps::fileText(path);

    const QString before = journeySteps::logText();
    chooseMenu({QStringLiteral("File"), QStringLiteral("List Segments info...")});
    answerOpenPanel({record});
    QString added;
    waitFor(QStringLiteral("the record's segment list in the Log"), [&before, &added] {
        added = journeySteps::logText().mid(before.size()).trimmed();
        return !added.isEmpty();
    });
    step(QStringLiteral("listed: ") + added);

    bringToFront(QStringLiteral("run log.txt"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    QString saved;
    waitFor(QStringLiteral("the Log saved again to run log.txt"), [&path, &saved, &added] {
        saved = journeySteps::fileText(path);
        return saved.contains(added);
    });
    check(saved.startsWith(exported.trimmed()), QStringLiteral("the file holds the exported Log and the list after it"));
    const QString title = logWindowTitle();
    check(title == QStringLiteral("run log.txt"), QStringLiteral("the Log's title after Save: ") + title);
    quit();
}

} // namespace qvj_journeysLogSaveKeepsItsName
