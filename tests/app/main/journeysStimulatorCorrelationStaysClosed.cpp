// The stimulator's record is a built waveform: a time correlation opened on it from the A/D
// Option menu goes with its window when the window is closed, and Window › Stimulator brings the
// window back without it.
#include "tests/app/main/journey.h"

#include "app/qvrn_cocoa.h"
#include "ephys/online/view/AdOnline.h"
#include "ephys/online/view/Stimulator.h"
#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"

using namespace journey;

namespace qvj_journeysStimulatorCorrelationStaysClosed {

namespace stimulatorCorrelationJourney {

const QString kStimulatorWindow = QStringLiteral("Stimulator");

// The correlation windows on the screen whose data window is the stimulator's.
int stimulatorCorrelationWindowsShown()
{
    return onMain([] {
        const windowT* stimulator = &gAdOnline->stimulator;
        int n = 0;
        for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows())
            if (w->window() && w->window()->isVisibleNS() && w->parentWindow() == stimulator)
                ++n;
        return n;
    });
}

} // namespace stimulatorCorrelationJourney

JOURNEY(stimulator_shown_again_brings_no_correlation_window)
{
    namespace sc = stimulatorCorrelationJourney;
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), sc::kStimulatorWindow});
    waitWindow(sc::kStimulatorWindow);
    bringToFront(sc::kStimulatorWindow);
    click(sc::kStimulatorWindow, 89);
    waitFor(QStringLiteral("the waveform built"), [] { return onMain([] { return gAdOnline->stimulator.databuf_valid; }); });

    step(QStringLiteral("time correlation of the stimulator's waveform"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("time correlation")});
    waitFor(QStringLiteral("the stimulator's correlation window"),
            [] { return sc::stimulatorCorrelationWindowsShown() == 1 && programIdle(); });

    step(QStringLiteral("the stimulator's window closed"));
    bringToFront(sc::kStimulatorWindow);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(sc::kStimulatorWindow);
    waitFor(QStringLiteral("its correlation window gone with it"),
            [] { return sc::stimulatorCorrelationWindowsShown() == 0 && programIdle(); });

    step(QStringLiteral("Window › Stimulator again"));
    chooseMenu({QStringLiteral("Window"), sc::kStimulatorWindow});
    waitWindow(sc::kStimulatorWindow);
    waitFor(QStringLiteral("the program idle with the stimulator shown"), [] { return programIdle(); });
    check(sc::stimulatorCorrelationWindowsShown() == 0,
          QStringLiteral("the stimulator came back without a correlation window"));
    quit();
}

} // namespace qvj_journeysStimulatorCorrelationStaysClosed
