// File › Export spines › to clipboard with a spine whose surface area is less than its attachment
// area: the writer asks whether to save the table. Answered No, nothing is exported and the
// clipboard keeps what the user had copied; answered Yes, the clipboard takes the table of both
// spines, its commas turned into tabs.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

using namespace journey;

namespace qvj_journeysTracerSpinesDeclinedExport {

namespace tracerSpinesDeclinedExportJourney {

bool anAlertShows()
{
    return onMain([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                return true;
        return false;
    });
}

QString clipboardText()
{
    return onMain([] { return QGuiApplication::clipboard()->text(); });
}

} // namespace tracerSpinesDeclinedExportJourney

using namespace tracerSpinesDeclinedExportJourney;

JOURNEY(tracer_spines_declined_at_the_surface_area_question_leave_the_clipboard)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("line.tif")));
    // Two spines; the first has a surface area of 0.25 beside an attachment area of 0.5.
    const QString table = folder() + QStringLiteral("/areas.txt");
    {
        QFile file(table);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the spine table written"));
        file.write("              ID               X               Y               Z   NON-ATTACH-SA"
                   "       ATTACH-SA   XYPLANE-ANGLE\n"
                   "               0        4.000000       16.000000        4.000000        0.250000"
                   "        0.500000        0.000000\n"
                   "               1        8.000000       16.000000        4.000000        2.000000"
                   "        0.500000        0.000000\n");
    }
    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import Spines...")});
    answerOpenPanel({table});
    waitFor(QStringLiteral("two spines read"),
            [] { return journeySteps::tracerSpineTypes().split(QLatin1Char(' '), Qt::SkipEmptyParts).size() == 2; });

    // What the user had copied before.
    const QString copied = QStringLiteral("copied before the export");
    onMain([copied] { QGuiApplication::clipboard()->setText(copied); });

    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export spines"), QStringLiteral("to clipboard")});
    const QString asked = answerAlert(QStringLiteral("No"));
    check(asked.contains(QStringLiteral("surface area")), QStringLiteral("the question about the surface areas: ") + asked);
    waitFor(QStringLiteral("the question gone"), [] { return !anAlertShows(); });
    const QString afterNo = clipboardText();
    step(QStringLiteral("clipboard after No: ") + afterNo.left(80));
    check(afterNo == copied, QStringLiteral("the clipboard keeps what was copied: ") + afterNo.left(80));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Export spines"), QStringLiteral("to clipboard")});
    answerAlert(QStringLiteral("Yes"));
    waitFor(QStringLiteral("the table on the clipboard"), [copied] { return clipboardText() != copied; });
    // Read by Python's csv module as a tab-separated table: the header line, the column names and
    // one row per spine, the areas as they were read.
    const QString said = python(QStringLiteral("import sys, csv\n"
                                               "lines = sys.argv[1].splitlines()\n"
                                               "rows = list(csv.reader(lines[1:], delimiter='\\t'))\n"
                                               "head = [c.strip() for c in rows[0]]\n"
                                               "a, b = head.index('NON-ATTACH-SA'), head.index('ATTACH-SA')\n"
                                               "print(lines[0].endswith(' spine'), len(rows) - 1,\n"
                                               "      [(float(r[a]), float(r[b])) for r in rows[1:]])\n"),
                                {clipboardText()})
                             .trimmed();
    step(QStringLiteral("the clipboard's table: ") + said);
    check(said == QStringLiteral("True 2 [(0.25, 0.5), (2.0, 0.5)]"), QStringLiteral("both spines on the clipboard: ") + said);
    quit();
}

} // namespace qvj_journeysTracerSpinesDeclinedExport
