// The on-line window's Save: on a first start, with no data file named yet, into the desktop
// folder; into a data file that another program has typed, giving it the A/D data file's type and
// creator again, as a file the save makes has them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"
#include "app/qvrn_cocoa.h"
#include "ephys/data/AdConv.h"
#include "ephys/online/view/AdOnline.h"

#include <QFileInfo>
#include <QUrl>

using namespace journey;

namespace qvj_journeysOnlineSaveCodes {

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

// A first start (no preference file, so no data file named): Window › Oscillo, Sweep, then Save
// writes the sweep into "untitled.dta" in the desktop folder, which the account did not have yet;
// the program's reader reads it back as one sweep of the recorded size, typed as A/D data.
JOURNEY(online_first_save_goes_to_the_desktop)
{
    start();
    waitWindow(QStringLiteral("Log"));
    const QString desktop = folder() + QStringLiteral("/home/Desktop");
    check(!QFileInfo::exists(desktop), QStringLiteral("the account starts without a desktop folder"));
    chooseMenu({QStringLiteral("Window"), kOnlineWindowTitle});
    waitWindow(kOnlineWindowTitle);
    recordOneSweep();
    const int points = onMain([] { return int(gAdOnline->pointsRead()); });
    const int channels = onMain([] { return int(gAdOnline->channel_num); });

    step(QStringLiteral("Save with no data file named"));
    bringToFront(kOnlineWindowTitle);
    click(kOnlineWindowTitle, AdOnline::kTagSave);
    waitFor(QStringLiteral("the Log naming the save"), [] {
        return ResultWindow::shared().logPlainText().contains(QStringLiteral("ad save 'untitled.dta'"));
    });
    const QString saved = desktop + QStringLiteral("/untitled.dta");
    check(QFileInfo(saved).size() > 0, QStringLiteral("the sweep is in ") + saved);
    const QString readBack = onMain([saved, points, channels] {
        AdConv rec;
        rec.setFile(fileT(QUrl::fromLocalFile(saved)));
        if (const statusT st = rec.readFromFile(0, 0, false); st != 0)
            return QStringLiteral("read failed with %1").arg(st);
        if (rec.channel_num != channels || rec.sampleCount() != points)
            return QStringLiteral("%1 channels of %2 points").arg(rec.channel_num).arg(rec.sampleCount());
        return QString();
    });
    check(readBack.isEmpty(), QStringLiteral("the saved sweep reads back as recorded: ") + readBack);
    const QString codes = finderCodes(saved);
    check(codes == QStringLiteral("qvAdqvRn"), QStringLiteral("the data file is typed qvAd by qvRn: ") + codes);
    quit();
}

} // namespace qvj_journeysOnlineSaveCodes
