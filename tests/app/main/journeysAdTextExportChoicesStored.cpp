// The choices of an A/D window's text export are kept with the A/D settings in the preference
// file and come back when it is read: with "time column" ticked for one export, File › Save
// Preference as... stores it; unticked for the next export, File › Open of the saved file gives
// the panel its stored choice again, and the file written then has the time column (Python reads
// two columns per line) where the panel would otherwise have kept the last choice of the run.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/formats/adTextExport.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/windows/view/adExportDialogs.h"

#include <QAbstractButton>
#include <QString>
#include <QStringList>

using namespace journey;

namespace qvj_journeysAdTextExportChoicesStored {

const QString kTextPanel = QStringLiteral("has:Export as text file(s).");

// File › Export › Text as File with the time column as asked, saved as `path` in the journey's
// folder; waits for the file.
void exportWithTimeColumn(const QString& path, bool timeColumn)
{
    bringToFront(QStringLiteral("tone"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    waitFor(QStringLiteral("the text export's panel with its choices"),
            [] { return control(kTextPanel, int(adTextAccessory::kTimeColumn)) != nullptr; });
    setChecked(kTextPanel, int(adTextAccessory::kTimeColumn), timeColumn);
    answerSavePanel(path);
    waitFileWritten(path);
}

JOURNEY(ad_text_export_choices_come_back_with_the_preference_file)
{
    journeySteps::startAndOpenToneRecord();
    exportWithTimeColumn(folder() + QStringLiteral("/with time.txt"), true);
    const QString pref = folder() + QStringLiteral("/text choices.qvpref");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save Preference as...")});
    answerSavePanel(pref);
    waitFileWritten(pref);
    exportWithTimeColumn(folder() + QStringLiteral("/without time.txt"), false);

    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({pref});
    // The A/D settings record has been read once it holds the stored choice again.
    waitFor(QStringLiteral("the A/D settings read from the preference file"),
            [] { return (adWindowSettings().textFlags2 & kAdTextTimeColumn) != 0; });

    bringToFront(QStringLiteral("tone"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Text as File")});
    waitFor(QStringLiteral("the text export's panel with its choices"),
            [] { return control(kTextPanel, int(adTextAccessory::kTimeColumn)) != nullptr; });
    const bool offered = onMain([] {
        auto* box = qobject_cast<QAbstractButton*>(control(kTextPanel, int(adTextAccessory::kTimeColumn)));
        return box && box->isChecked();
    });
    check(offered, QStringLiteral("the panel offers the stored choice: \"time column\" ticked"));
    const QString again = folder() + QStringLiteral("/stored choice.txt");
    answerSavePanel(again);
    waitFileWritten(again);
    const QString columns = python(QStringLiteral(R"PY(
import sys
lines = [l for l in open(sys.argv[1], encoding='utf-8').read().splitlines() if l.strip()]
print(len(lines), sorted({len(l.split('\t')) for l in lines}))
)PY"),
                                   {again})
                                .trimmed();
    step(QStringLiteral("lines and columns of the file: ") + columns);
    check(columns.endsWith(QStringLiteral(" [2]")) && !columns.startsWith(QStringLiteral("0 ")),
          QStringLiteral("each line holds the time and the channel: ") + columns);
    quit();
}

} // namespace qvj_journeysAdTextExportChoicesStored
