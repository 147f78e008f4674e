// The on-line window's first sweep saved with Save As into a new file whose name holds a letter
// outside ASCII: the sweep's data ID is made from the file's name, one '_' for each character
// that is not an ASCII letter or digit, and counts from 0001; Python reads it from the packet.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"
#include "app/qvrn_cocoa.h"
#include "ephys/online/view/AdOnline.h"

#include <QString>

using namespace journey;

namespace qvj_journeysOnlineFirstIdFromName {

namespace onlineFirstIdFromName {

const QString kOscillo = QStringLiteral("Oscillo");

} // namespace onlineFirstIdFromName

using namespace onlineFirstIdFromName;

JOURNEY(online_first_sweep_id_counts_from_a_file_name_with_an_accent)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kOscillo});
    waitWindow(kOscillo);
    const QString before = onMain([] { return gAdOnline ? gAdOnline->dataIDString() : QStringLiteral("<none>"); });
    check(before.isEmpty(), QStringLiteral("the window starts without a data ID: ") + before);

    step(QStringLiteral("one sweep"));
    bringToFront(kOscillo);
    click(kOscillo, AdOnline::kTagSingleSweep);
    waitFor(QStringLiteral("the sweep ended and offered for saving"), [] {
        return gAdOnline && !gAdOnline->running && !gAdOnline->singleSweepPending && gAdOnline->pointsRead() > 0 &&
            gAdOnline->saveNeededFlag;
    });

    step(QStringLiteral("Save As into Zell\u00e91.dat"));
    const QString saved = folder() + QStringLiteral("/Zell\u00e91.dat");
    bringToFront(kOscillo);
    click(kOscillo, AdOnline::kTagSaveAs);
    answerSavePanel(saved);
    waitFor(QStringLiteral("the Log naming the save"), [] {
        return ResultWindow::shared().logPlainText().contains(QStringLiteral("ad save 'Zell\u00e91.dat'"));
    });
    // The data ID field of the first packet's header: ten bytes at 18, NUL-padded.
    const QString id = python(QStringLiteral("import sys\n"
                                             "print(open(sys.argv[1], 'rb').read()[18:28].rstrip(b'\\0').decode('latin-1'))\n"),
                              {saved})
                           .trimmed();
    check(id == QStringLiteral("Zell_10001"), QStringLiteral("the sweep's data ID in the file: ") + id);
    quit();
}

} // namespace qvj_journeysOnlineFirstIdFromName
