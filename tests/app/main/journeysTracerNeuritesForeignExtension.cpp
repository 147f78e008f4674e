// File › Export neurites › Save Neurites As... with a name whose extension is neither of the two
// formats' spellings ("cell.Swc"): nothing is written, and an alert says so, naming the file,
// rather than the command ending as if the neurites were saved.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QDir>
#include <QFile>

using namespace journey;

namespace qvj_journeysTracerNeuritesForeignExtension {

JOURNEY(tracer_save_neurites_with_a_foreign_extension_says_nothing_was_saved)
{
    journeySteps::startAndShowGreyFieldInTheTracer(QStringLiteral("field.tif"), 40, 30, 120);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export neurites"), QStringLiteral("Save Neurites As...")});
    const QString typed = folder() + QStringLiteral("/cell.Swc");
    answerSavePanel(typed);
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said == QStringLiteral("The neurites were not saved: use \".swc\" or \".hoc\" as the extension of \"%1\".").arg(typed),
          QStringLiteral("the alert names the file: ") + said);
    waitFor(QStringLiteral("the program idle"), [] { return programIdle(); });
    const QStringList written = QDir(folder()).entryList({QStringLiteral("cell*")}, QDir::Files);
    check(written.isEmpty(), QStringLiteral("no cell file written: ") + written.join(QLatin1Char(' ')));
    quit();
}

} // namespace qvj_journeysTracerNeuritesForeignExtension
