// Each press taken once: the A/D window's event detection opens its dialog on every choice after
// the dialog was cancelled (by Escape, by Cancel, and by the key Ctrl+T), and the A/D settings
// answer Return and the keypad's Enter as OK.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/pref.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdOptionMenu.h"

#include <QApplication>

using namespace journey;

namespace qvj_journeysFirstPress {

namespace firstPressJourney {

const QString kEventDialog = QStringLiteral("re:^Event Detect");
const QString kAdSettings = QStringLiteral("A/D settings");

// The event detection's dialog (a modal dialog of its own) is up and takes input.
void waitEventDialogUp()
{
    waitFor(QStringLiteral("the event detection's dialog up"), [] {
        QWidget* w = window(kEventDialog);
        return w && QApplication::activeModalWidget() == w;
    });
}

// Whether the key A/D window (the record's) has an event detection.
bool rampHasDetection()
{
    AdDialog* w = AdOptionMenu::currentAdWindow();
    return w && w->eventDetect != nullptr;
}

} // namespace firstPressJourney

using namespace firstPressJourney;

// Event detection cancelled makes no detection, so the next choice opens the dialog again, by the
// menu or by its key Ctrl+T, each after a cancel by Escape or by Cancel, each answered at the
// first press. The key after a dialog has gone reaches the window it went back to.
JOURNEY(first_press_event_detection_opens_after_each_cancel)
{
    journeySteps::startAndOpenRampRecord();
    bringToFront(QStringLiteral("ramp"));
    enum class Road { Menu, Key };
    enum class End { Escape, Cancel };
    const struct {
        Road road;
        End end;
    } rounds[] = {{Road::Key, End::Escape}, {Road::Menu, End::Escape}, {Road::Menu, End::Cancel}, {Road::Key, End::Escape},
                  {Road::Menu, End::Escape}, {Road::Key, End::Cancel},  {Road::Menu, End::Cancel}};
    int round = 0;
    for (const auto& r : rounds) {
        ++round;
        step(QStringLiteral("round %1").arg(round));
        if (r.road == Road::Menu)
            chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
        else
            key(QStringLiteral("ramp"), Qt::Key_T, Qt::ControlModifier);
        waitEventDialogUp();
        if (r.end == End::Escape)
            key(kEventDialog, Qt::Key_Escape);
        else
            click(kEventDialog, QStringLiteral("Cancel"));
        waitWindowGone(kEventDialog);
        waitFor(QStringLiteral("the program back in its loop"), [] { return programIdle(); });
        check(!onMain(rampHasDetection), QStringLiteral("round %1: the cancelled dialog left no detection").arg(round));
        check(!menuItems({QStringLiteral("A/D Option")}).contains(QStringLiteral("Event detection... (disabled)")),
              QStringLiteral("round %1: the item is still offered").arg(round));
    }
    // OK (once the events are detected) makes the detection; choosing the item then closes it,
    // as its tick says.
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    waitEventDialogUp();
    click(kEventDialog, QStringLiteral("Detect"));
    waitFor(QStringLiteral("the events detected"), [] {
        QWidget* ok = button(kEventDialog, QStringLiteral("OK"));
        return ok && ok->isEnabled();
    });
    click(kEventDialog, QStringLiteral("OK"));
    waitWindowGone(kEventDialog);
    waitWindow(QStringLiteral("Event Info"));
    bringToFront(QStringLiteral("ramp"));
    waitFor(QStringLiteral("the detection made"), [] { return programIdle() && rampHasDetection(); });
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Event detection...")});
    waitFor(QStringLiteral("the detection closed"), [] { return programIdle() && !rampHasDetection(); });
    quit();
}

// Return and the keypad's Enter press the A/D settings' OK: the switch changed before the key is
// kept, each key pressed once.
JOURNEY(first_press_ad_settings_take_return_and_enter)
{
    journeySteps::startAndOpenRampRecord();
    bringToFront(QStringLiteral("ramp"));
    const struct {
        int key;
        int modifiers;
        bool peaks;
    } presses[] = {{Qt::Key_Return, 0, true}, {Qt::Key_Enter, Qt::KeypadModifier, false}};
    for (const auto& p : presses) {
        chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("misc settings...")});
        waitDialogTakesInput(kAdSettings);
        setChecked(kAdSettings, 29, p.peaks); // "peaks on new windows"
        key(kAdSettings, p.key, p.modifiers);
        waitWindowGone(kAdSettings);
        waitFor(QStringLiteral("the program back in its loop"), [] { return programIdle(); });
        const bool kept = onMain([] { return Pref(QStringLiteral("DialogSettingsAD_isPeakDefault")).getBool(false); });
        check(kept == p.peaks, QStringLiteral("the key pressed OK: \"peaks on new windows\" is %1").arg(kept ? "on" : "off"));
    }
    quit();
}

} // namespace qvj_journeysFirstPress
