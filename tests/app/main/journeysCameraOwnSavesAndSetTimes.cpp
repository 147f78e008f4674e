// A camera panel's own full-frame saves and its parameter sets' times: an auto-run take saved into
// a file chosen with auto-run's "file..." is named after that file (its name and 0001), not after
// the file the full frame was saved into before; a parameter set of 10 ms exposures every 50 ms,
// recalled while the sequence runs continuously, brings back its 10 ms exposure.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include <cmath>

using namespace journey;

namespace qvj_journeysCameraOwnSavesAndSetTimes {

namespace cameraOwnSavesJourney {

const QString kPanel = QStringLiteral("CCD");

void openCameraPanel()
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), kPanel});
    waitWindow(kPanel);
}

// The item of the panel's pop-up `tag` titled `item`, as the pop-up shows it (its menu rebuilt
// first), or null.
QAction* panelPopupItem(int tag, const QString& item)
{
    auto* b = qobject_cast<QPushButton*>(control(kPanel, tag));
    return journeySteps::shownMenuItem(b ? b->menu() : nullptr, item);
}

void choosePanelPopupItem(int tag, const QString& item)
{
    check(onMain([tag, item] { return panelPopupItem(tag, item) != nullptr; }),
          QStringLiteral("the pop-up offers \"%1\"").arg(item));
    post([tag, item] {
        if (QAction* a = panelPopupItem(tag, item))
            a->trigger();
    });
}

// The sequence's exposure in milliseconds, as the panel holds it.
double sequenceExposureMs()
{
    return onMain([] {
        const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
        return double(s.exposureCount()) * s.timeUnitMs;
    });
}

// A number typed into the panel's field `tag` and taken with Return.
void typeIntoPanelField(int tag, const QString& value)
{
    doubleClick(kPanel, tag);
    type(kPanel, tag, value);
    key(kPanel, Qt::Key_Return);
}

} // namespace cameraOwnSavesJourney

using namespace cameraOwnSavesJourney;

JOURNEY(camera_auto_run_save_is_named_after_the_file_chosen_for_it)
{
    const QString first = folder() + QStringLiteral("/first.dtf");
    const QString second = folder() + QStringLiteral("/second.dtf");
    openCameraPanel();

    step(QStringLiteral("a take saved with \"save as...\""));
    journeySteps::takeFullFrame(kPanel);
    waitFor(QStringLiteral("\"save as...\" offered for the frame"), [] {
        return onMain([] {
            QWidget* c = control(kPanel, 37);
            return c && c->isEnabled();
        });
    });
    click(kPanel, 37);
    answerSavePanel(first);
    waitFileWritten(first);
    waitFor(QStringLiteral("the save's Log line"),
            [] { return journeySteps::logText().contains(QStringLiteral(" full save 'first.dtf' (first_0001)]")); });

    step(QStringLiteral("auto-run's \"file...\": another file"));
    click(kPanel, 4008);
    answerSavePanel(second);
    waitFor(QStringLiteral("auto-run's file chosen"), [second] {
        return onMain([] { return BioImageDialog::panel(0)->fullImageURL; }) == QUrl::fromLocalFile(second);
    });

    step(QStringLiteral("a train of one take, saved"));
    click(kPanel, 4006);
    typeIntoPanelField(4007, QStringLiteral("1"));
    waitFor(QStringLiteral("a train of one"), [] {
        return onMain([] {
            const BioImageDialog::AutoRunT& a = BioImageDialog::panel(0)->autoRun;
            return !a.isFreerun && a.trainN == 1;
        });
    });
    setChecked(kPanel, 4004, true);
    click(kPanel, 4003);
    waitFor(QStringLiteral("the train's take counted"), [] {
        return onMain([] {
            const BioImageDialog* p = BioImageDialog::panel(0);
            return p->autoRun.count == 1 && !p->autoRun.pending && p->status == 0;
        });
    });
    waitFileWritten(second);
    // The file's first record: its name padded to six characters, then 0001.
    const QString log = journeySteps::logText();
    check(log.contains(QStringLiteral(" full save 'second.dtf' (second0001)]")),
          QStringLiteral("the auto-run save is named after its file: ") + log.right(200));
    click(kPanel, 4003);
    waitFor(QStringLiteral("auto-run off"), [] { return onMain([] { return !BioImageDialog::panel(0)->autoRun.on; }); });
    quit();
}

JOURNEY(camera_parameter_set_recalls_its_exposure_into_a_continuous_sequence)
{
    openCameraPanel();

    step(QStringLiteral("10 ms exposures every 50 ms"));
    typeIntoPanelField(22, QStringLiteral("10"));
    waitFor(QStringLiteral("the exposure taken"), [] { return std::abs(sequenceExposureMs() - 10.0) < 1e-9; });
    typeIntoPanelField(55, QStringLiteral("50"));
    waitFor(QStringLiteral("the interval taken"), [] {
        return onMain([] {
            const BioImageDialog::SeqImageT& s = BioImageDialog::panel(0)->seqImage;
            return std::abs(double(s.frameIntervalCount()) * s.timeUnitMs - 50.0) < 1e-9;
        });
    });

    step(QStringLiteral("exp.set › new, with the exposure and interval"));
    choosePanelPopupItem(5, QStringLiteral("new"));
    const QString prompt = QStringLiteral("has:Title of the new parameter?");
    waitWindow(prompt);
    type(prompt, 5, QStringLiteral("slow"));
    click(prompt, 1);
    const QString setDialog = QStringLiteral("Parameter set");
    waitWindow(setDialog);
    setChecked(setDialog, 7, true);
    click(setDialog, 1);
    waitWindowGone(setDialog);

    step(QStringLiteral("continuous, with a 20 ms exposure"));
    // The button is pressed through its own click, as the segment buttons of the run journeys: a
    // pointer press does not reach the buttons of the sequence part of the panel offscreen.
    post([] {
        if (auto* b = qobject_cast<QAbstractButton*>(control(kPanel, 56)))
            b->click();
    });
    waitFor(QStringLiteral("the sequence continuous"),
            [] { return onMain([] { return BioImageDialog::panel(0)->seqImage.fastContinuous; }); });
    typeIntoPanelField(22, QStringLiteral("20"));
    waitFor(QStringLiteral("the exposure taken"), [] { return std::abs(sequenceExposureMs() - 20.0) < 1e-9; });

    step(QStringLiteral("exp.set › slow"));
    choosePanelPopupItem(5, QStringLiteral("slow"));
    waitFor(QStringLiteral("the set recalled"), [] { return onMain([] { return BioImageDialog::panel(0)->expsetIndex; }) == 0; });
    check(onMain([] { return BioImageDialog::panel(0)->seqImage.fastContinuous; }),
          QStringLiteral("the sequence stays continuous"));
    const double exposure = sequenceExposureMs();
    check(std::abs(exposure - 10.0) < 1e-9, QStringLiteral("the set's 10 ms exposure is back, not %1 ms").arg(exposure));
    const QString shown = onMain([] {
        auto* field = qobject_cast<QLineEdit*>(control(kPanel, 22));
        return field ? field->text() : QString();
    });
    check(std::abs(shown.toDouble() - 10.0) < 1e-9, QStringLiteral("the exposure field shows ") + shown);
    quit();
}

} // namespace qvj_journeysCameraOwnSavesAndSetTimes
