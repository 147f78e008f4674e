// The peak panel of the on-line window while its sweeps run one after another: once the user has
// gone to another A/D window, which put the panel away, the sweeps do not bring it back.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include "app/qvrn_cocoa.h"
#include "ephys/online/view/AdOnline.h"
#include "platform/gui/WindowNS.h"

#include <QComboBox>
#include <QTest>

using namespace journey;

namespace qvj_journeysOnlinePeakPanel {

namespace onlinePeakPanelJourney {

bool panelShownForOscillo()
{
    AdDialog::PeakDialog& panel = AdDialog::peakDialog();
    return gAdOnline && panel.isOpen() && panel.shownAd == gAdOnline && panel.window()->isVisibleNS();
}

} // namespace onlinePeakPanelJourney

// A record opened in an A/D window of its own (peaks off, as offered); Window › Oscillo, its
// "peak" box (the peak panel comes up for it), channel 1 chosen for the first measure in the
// panel's channel pop-up, "auto trig" in the offered free run: after the first sweep the record's
// window is brought to the front, which puts the panel away, and three sweeps measured later the
// panel is still away; Stop ends the run.
JOURNEY(online_peak_panel_put_away_stays_away_while_sweeps_run)
{
    const QString oscillo = QStringLiteral("Oscillo");
    const QString record = folder() + QStringLiteral("/tone.DTA");
    python(QString::fromLatin1(kAdToneRecord), {record});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({record});
    waitWindow(QStringLiteral("tone"));
    chooseMenu({QStringLiteral("Window"), oscillo});
    waitWindow(oscillo);
    bringToFront(oscillo);
    click(oscillo, AdDialog::kTagPeakSwitch);
    waitFor(QStringLiteral("the peak panel for the Oscillo window"),
            [] { return onMain(onlinePeakPanelJourney::panelShownForOscillo); });

    step(QStringLiteral("channel 1 chosen in the panel's channel pop-up"));
    post([] {
        if (auto* box = qobject_cast<QComboBox*>(AdDialog::peakDialog().viewWithTag(AdDialog::kPeakChannel))) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("the first measure on channel 1"),
            [] { return onMain([] { return gAdOnline->peak(0) && gAdOnline->peak(0)->peakchan == 0; }); });

    bringToFront(oscillo);
    check(onMain([] { return gAdOnline->isFreeRun != 0; }), QStringLiteral("free run is offered"));
    click(oscillo, AdOnline::kTagAutoTrigger);
    waitFor(QStringLiteral("the first sweep measured"), [] {
        return onMain([] { return gAdOnline->sweepIndex >= 1 && gAdOnline->peak(0)->resultValid; });
    });
    check(onMain(onlinePeakPanelJourney::panelShownForOscillo), QStringLiteral("the panel shows the first sweep"));

    bringToFront(QStringLiteral("tone"));
    waitFor(QStringLiteral("the peak panel put away"),
            [] { return onMain([] { return !AdDialog::peakDialog().window()->isVisibleNS(); }); });
    check(onMain([] { return gAdOnline->isPeak && AdDialog::peakDialog().shownAd == gAdOnline; }),
          QStringLiteral("the Oscillo window still measures its peaks"));
    const int awayAt = onMain([] { return int(gAdOnline->sweepIndex); });
    waitFor(QStringLiteral("three more sweeps"),
            [awayAt] { return onMain([] { return int(gAdOnline->sweepIndex); }) >= awayAt + 3; });
    check(onMain([] { return !AdDialog::peakDialog().window()->isVisibleNS(); }),
          QStringLiteral("the peak panel stayed away while the sweeps were measured"));

    bringToFront(oscillo);
    click(oscillo, AdOnline::kTagStop);
    waitFor(QStringLiteral("the run stopped"),
            [] { return onMain([] { return !gAdOnline->autoTrig && !gAdOnline->running; }); });
    quit();
}

} // namespace qvj_journeysOnlinePeakPanel
