// The on-line window's Save into a data file that another program has typed: the file is given
// the A/D data file's type and creator again, as a file the save makes has them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"
#include "app/qvrn_cocoa.h"
#include "ephys/online/view/AdOnline.h"

#include <QFileInfo>

using namespace journey;

namespace onlineSaveCodesJourney {

const QString kOnlineWindowTitle = QStringLiteral("Oscillo");

// The first eight bytes of the file's Finder information (type, then creator) as Python reads
// the extended attribute, "none" without one.
QString finderCodes(const QString& path)
{
    return python(QStringLiteral("import os, sys\n"
                                 "try: print(os.getxattr(sys.argv[1], 'user.com.apple.FinderInfo')[:8].decode('latin-1'))\n"
                                 "except OSError: print('none')\n"),
                  {path})
        .trimmed();
}

// One sweep of the Oscillo window's single-sweep button, waited for to its end.
void recordOneSweep()
{
    bringToFront(kOnlineWindowTitle);
    click(kOnlineWindowTitle, AdOnline::kTagSingleSweep);
    waitFor(QStringLiteral("the sweep ended and offered for saving"), [] {
        return gAdOnline && !gAdOnline->running && !gAdOnline->singleSweepPending && gAdOnline->pointsRead() > 0 &&
            gAdOnline->saveNeededFlag;
    });
}

} // namespace onlineSaveCodesJourney

using namespace onlineSaveCodesJourney;

// Window › Oscillo, a sweep saved with Save As into a new file (typed 'qvAd' by 'qvRn'); the file
// is then typed as text by another program (its Finder information rewritten by Python); a second
// sweep saved with Save goes into the same file and gives it the data file's codes again.
JOURNEY(online_save_gives_a_retyped_data_file_its_codes)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kOnlineWindowTitle});
    waitWindow(kOnlineWindowTitle);

    step(QStringLiteral("a sweep saved with Save As"));
    recordOneSweep();
    const QString saved = folder() + QStringLiteral("/sweeps.dat");
    bringToFront(kOnlineWindowTitle);
    click(kOnlineWindowTitle, AdOnline::kTagSaveAs);
    answerSavePanel(saved);
    waitFor(QStringLiteral("the Log naming the first save"), [] {
        return ResultWindow::shared().logPlainText().count(QStringLiteral("ad save 'sweeps.dat'")) == 1;
    });
    const QString made = finderCodes(saved);
    check(made == QStringLiteral("qvAdqvRn"), QStringLiteral("the new data file is typed qvAd by qvRn: ") + made);
    const qint64 firstSize = QFileInfo(saved).size();

    step(QStringLiteral("the file typed as text by another program"));
    python(QStringLiteral("import os, sys\n"
                          "os.setxattr(sys.argv[1], 'user.com.apple.FinderInfo', b'TEXTttxt' + bytes(24))\n"),
           {saved});
    const QString retyped = finderCodes(saved);
    check(retyped == QStringLiteral("TEXTttxt"), QStringLiteral("the file now reads as text: ") + retyped);

    step(QStringLiteral("a second sweep saved with Save"));
    recordOneSweep();
    bringToFront(kOnlineWindowTitle);
    click(kOnlineWindowTitle, AdOnline::kTagSave);
    waitFor(QStringLiteral("the Log naming the second save"), [] {
        return ResultWindow::shared().logPlainText().count(QStringLiteral("ad save 'sweeps.dat'")) == 2;
    });
    check(QFileInfo(saved).size() > firstSize, QStringLiteral("the second sweep went into the same file"));
    const QString after = finderCodes(saved);
    check(after == QStringLiteral("qvAdqvRn"), QStringLiteral("the saved file is typed qvAd by qvRn again: ") + after);
    quit();
}
