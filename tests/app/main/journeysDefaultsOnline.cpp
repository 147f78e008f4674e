// The rig's windows as a new user meets them on a machine without an A/D board or a camera: the
// on-line window and the camera panel say so, and the on-line window's Save As writes the sweep.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"
#include "app/ResultWindow.h"
#include "app/qvrn_cocoa.h"
#include "ephys/data/AdConv.h"
#include "ephys/online/view/AdOnline.h"

#include <QFileInfo>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <vector>

using namespace journey;

namespace qvj_journeysDefaultsOnline {

namespace defaultsOnlineJourney {

const QString kOscillo = QStringLiteral("Oscillo");

// What a control shows (a label's or a field's text).
QString controlText(const QString& title, int tag)
{
    return onMain([&] {
        QWidget* w = control(title, tag);
        return w ? w->property("text").toString() : QString();
    });
}

} // namespace defaultsOnlineJourney

using namespace defaultsOnlineJourney;

// Window › Oscillo without a board: the window's status line and the Log say that no board is
// connected; a single sweep holds zeros (no value left in memory is shown as a reading); Save As
// with nothing recorded says so in the Log, writes nothing and leaves the comment (the status
// line) as it was, and after a sweep writes it into the named
// file, which the program's reader reads back sample for sample.
JOURNEY(defaults_online_without_board_says_so_and_save_as_writes)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kOscillo});
    waitWindow(kOscillo);
    const QString said = QString::fromLatin1(AdOnline::kNoBoardText);
    waitFor(QStringLiteral("the Log telling there is no board"), [said] {
        return ResultWindow::shared().logPlainText().contains(said);
    });
    check(controlText(kOscillo, 49) == said, QStringLiteral("the status line says: ") + controlText(kOscillo, 49));

    step(QStringLiteral("Save As before any sweep"));
    const QString early = folder() + QStringLiteral("/early.dat");
    bringToFront(kOscillo);
    click(kOscillo, AdOnline::kTagSaveAs);
    answerSavePanel(early);
    waitFor(QStringLiteral("the Log telling that nothing was written"), [] {
        return ResultWindow::shared().logPlainText().contains(QStringLiteral("No sweep has been recorded yet"));
    });
    check(!QFileInfo::exists(early), QStringLiteral("no file was written without a sweep"));
    // The status line is the record's comment, which the next sweep is saved with: it keeps what
    // it held.
    check(controlText(kOscillo, 49) == said,
          QStringLiteral("the status line still says: ") + controlText(kOscillo, 49));
    check(onMain([said] { return gAdOnline->commentString() == said; }), QStringLiteral("the comment is kept"));

    step(QStringLiteral("a single sweep"));
    bringToFront(kOscillo);
    click(kOscillo, AdOnline::kTagSingleSweep);
    waitFor(QStringLiteral("the sweep ended"), [] {
        return gAdOnline && !gAdOnline->running && !gAdOnline->singleSweepPending && gAdOnline->pointsRead() > 0;
    });
    const int points = onMain([] { return int(gAdOnline->pointsRead()); });
    const int channels = onMain([] { return int(gAdOnline->channel_num); });
    const bool zeros = onMain([] {
        for (int k = 0; k < gAdOnline->channel_num; ++k)
            for (int i = 0; i < gAdOnline->pointsRead(); ++i)
                if (gAdOnline->channelData(k)[i] != 0)
                    return false;
        return true;
    });
    check(zeros, QStringLiteral("the sweep without a board holds zeros, %1 points of %2 channels").arg(points).arg(channels));
    for (int label = 0; label < 2; ++label) {
        const QString reading = onMain([label] { return QString::fromStdString(gAdOnline->valueLabels[label].text); });
        check(reading.isEmpty() || reading.startsWith(QStringLiteral("0.0 ")) || reading.startsWith(QStringLiteral("-0.0 ")),
              QStringLiteral("readout %1 reads the empty sweep: \"%2\"").arg(label).arg(reading));
    }
    check(onMain([] { return control(kOscillo, AdOnline::kTagSave)->isEnabled(); }),
          QStringLiteral("Save is offered for the unsaved sweep"));

    step(QStringLiteral("Save As after the sweep"));
    const QString saved = folder() + QStringLiteral("/sweep.dat");
    bringToFront(kOscillo);
    click(kOscillo, AdOnline::kTagSaveAs);
    answerSavePanel(saved);
    const bool written = waitUntil([saved] { return QFileInfo(saved).size() > 0; }, 60000);
    check(written, QStringLiteral("the sweep was written into %1; the Log ends: %2").arg(saved, journeySteps::logText().right(400)));
    waitFor(QStringLiteral("the Log naming the save"), [] {
        return ResultWindow::shared().logPlainText().contains(QStringLiteral("ad save 'sweep.dat'"));
    });
    const QString readBack = onMain([saved, points, channels] {
        AdConv rec;
        rec.setFile(fileT(QUrl::fromLocalFile(saved)));
        if (const statusT st = rec.readFromFile(0, 0, false); st != 0)
            return QStringLiteral("read failed with %1").arg(st);
        if (rec.channel_num != channels || rec.sampleCount() != points)
            return QStringLiteral("%1 channels of %2 points").arg(rec.channel_num).arg(rec.sampleCount());
        for (int k = 0; k < rec.channel_num; ++k)
            for (int i = 0; i < rec.sampleCount(); ++i)
                if (rec.channelData(k)[i] != 0)
                    return QStringLiteral("channel %1 sample %2 is %3").arg(k).arg(i).arg(rec.channelData(k)[i]);
        return QString();
    });
    check(readBack.isEmpty(), QStringLiteral("the saved sweep reads back as recorded: ") + readBack);
    check(!journeySteps::logText().contains(QStringLiteral("-16706")), QStringLiteral("no reading of uninitialised memory in the Log"));
    quit();
}

// File › Save as... on the Oscillo window saves the sweep as the window's own Save As does: the
// packet gets the next data ID (not the one of the sweep saved before) and the Log names the save.
JOURNEY(online_file_save_as_gives_the_sweep_its_own_data_id)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kOscillo});
    waitWindow(kOscillo);
    auto sweep = [] {
        bringToFront(kOscillo);
        click(kOscillo, AdOnline::kTagSingleSweep);
        waitFor(QStringLiteral("the sweep ended"), [] {
            return gAdOnline && !gAdOnline->running && !gAdOnline->singleSweepPending && gAdOnline->pointsRead() > 0;
        });
    };
    // The data ID and sample count of the one packet of a file.
    auto packetOf = [](const QString& path) {
        return onMain([path] {
            AdConv rec;
            rec.setFile(fileT(QUrl::fromLocalFile(path)));
            if (const statusT st = rec.readFromFile(0, 0, false); st != 0)
                return QStringLiteral("read failed with %1").arg(st);
            const bool more = rec.readFromFile(1, 1, false) == 0;
            return QStringLiteral("%1 %2%3").arg(rec.dataIDString()).arg(rec.sampleCount()).arg(more ? QStringLiteral(" and more") : QString());
        });
    };

    step(QStringLiteral("a sweep saved with the window's Save As"));
    sweep();
    const QString first = folder() + QStringLiteral("/first.dat");
    bringToFront(kOscillo);
    click(kOscillo, AdOnline::kTagSaveAs);
    answerSavePanel(first);
    check(waitUntil([first] { return QFileInfo(first).size() > 0; }, 60000), QStringLiteral("the first sweep was written"));
    const QString firstPacket = packetOf(first);
    const int points = onMain([] { return int(gAdOnline->sampling_num); });

    step(QStringLiteral("another sweep saved with File › Save as..."));
    sweep();
    const QString second = folder() + QStringLiteral("/second.dat");
    bringToFront(kOscillo);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(second);
    check(waitUntil([second] { return QFileInfo(second).size() > 0; }, 60000), QStringLiteral("the second sweep was written"));
    const QString secondPacket = packetOf(second);
    const QString id = onMain([] { return gAdOnline->dataIDString(); });
    check(firstPacket == QStringLiteral("first_0001 %1").arg(points), QStringLiteral("first.dat holds ") + firstPacket);
    check(secondPacket == QStringLiteral("first_0002 %1").arg(points),
          QStringLiteral("second.dat holds the next data ID: ") + secondPacket);
    waitFor(QStringLiteral("the Log naming the second save"), [id] {
        return ResultWindow::shared().logPlainText().contains(QStringLiteral("ad save 'second.dat' (%1)").arg(id));
    });
    quit();
}

// Window › CCD › focus without a camera: the Log says that no camera is connected and that the
// frames are blank.
JOURNEY(defaults_camera_focus_without_camera_says_so)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), QStringLiteral("CCD")});
    waitWindow(QStringLiteral("CCD"));
    click(QStringLiteral("CCD"), 34);
    waitFor(QStringLiteral("the focus running"), [] { return (BioImageDialog::panel(0)->status & BioImageDialog::kFocus) != 0; });
    const QString said = QString::fromLatin1(BioImageDialog::kNoCameraText);
    waitFor(QStringLiteral("the Log telling there is no camera"), [said] {
        return ResultWindow::shared().logPlainText().contains(said);
    });
    bringToFront(QStringLiteral("CCD"));
    click(QStringLiteral("CCD"), 34);
    waitFor(QStringLiteral("the focus stopped"), [] { return BioImageDialog::panel(0)->status == 0; });
    quit();
}

} // namespace qvj_journeysDefaultsOnline
