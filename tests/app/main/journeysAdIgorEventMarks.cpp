// An A/D record whose comment marks a moment, sent to Igor Pro from File › Export › to Igor/E
// with the dialog's offered choices: the graph of the hand-over draws the mark as an arrow at
// its time in the offered unit (milliseconds).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include <QFile>

using namespace journey;

namespace qvj_journeysAdIgorEventMarks {

JOURNEY(ad_record_mark_is_drawn_in_the_igor_graph_exported_from_the_menu)
{
    const QString sample = QString::fromStdString(std::string(QV_SAMPLES_DIR) + "/abf/17o05027_ic_ramp.abf");
    const QString record = folder() + QStringLiteral("/marked.DTA");
    // The sample's first sweep as a record whose comment marks 0.5 s.
    python(journeySteps::adRecordWriterPython() +
               QStringLiteral("import sys, neo, numpy as np\n"
                              "s = neo.io.AxonIO(sys.argv[1]).read_block().segments[0].analogsignals[0]\n"
                              "c = np.round(np.asarray(s.rescale('mV').magnitude[:, 0], float) / 0.01).astype('<i2')\n"
                              "write_ad_record(sys.argv[2], c, b'17o05027', b'neo IC mark0.5sec')\n"),
           {sample, record});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("marked"));
    bringToFront(QStringLiteral("marked"));

    step(QStringLiteral("File › Export › to Igor/E, the dialog's offer taken"));
    const QString dialog = journeySteps::openIgorExport();
    waitDialogTakesInput(dialog);
    click(dialog, QStringLiteral("OK"));
    const QString itx = journeySteps::igorTextWritten();
    QFile f(itx);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("the Igor Text opens: ") + itx);
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    QStringList arrows;
    for (const QString& l : lines)
        if (l.startsWith(QStringLiteral("X SetDrawEnv xcoord=bottom,ycoord=prel,")))
            arrows << l.trimmed();
    step(QStringLiteral("arrows: ") + arrows.join(QStringLiteral(" | ")));
    // 0.5 s in the offered milliseconds.
    check(arrows.size() == 1 && arrows.front().endsWith(QStringLiteral("arrow=1,linethick=2;drawline 500,0.05,500,0.3")),
          QStringLiteral("one arrow at 500 ms: ") + arrows.join(QStringLiteral(" | ")));
    quit();
}

} // namespace qvj_journeysAdIgorEventMarks
