// Window › Oscillo, its gain button: the "Hardware gain" dialog stands right of the Oscillo window
// (or at the screen's right edge when there is no room), its top even with the window's, so the
// traces whose gains it edits stay in view; Cancel closes it. (It came up at a fixed place.)
// A unit typed for the first input shows at once beside its zero level, before any Return, and
// OK gives the input that unit. (The copy waited for a Return in the field.)
#include "tests/app/main/journey.h"

#include "app/qvrn_cocoa.h"
#include "ephys/online/view/AdOnline.h"
#include "platform/gui/WindowPlacementNS.h"

#include <QLabel>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <cstring>

using namespace journey;

namespace qvj_journeysOnlineGainDialogBeside {

namespace onlineGainDialogJourney {

struct Frames {
    QRect window, dialog, screen;
};

Frames framesOf(const QString& oscillo, const QString& dialog)
{
    return onMain([&] {
        Frames f;
        if (QWidget* w = window(oscillo))
            f.window = placementNS::frameOf(w);
        if (QWidget* d = window(dialog)) {
            f.dialog = placementNS::frameOf(d);
            if (d->screen())
                f.screen = d->screen()->availableGeometry();
        }
        return f;
    });
}

// Right of the window, 2 points off its edge, or pushed back to the screen's right edge; the tops
// even unless the screen's bottom edge holds the dialog up.
bool standsBeside(const Frames& f)
{
    if (f.window.isEmpty() || f.dialog.isEmpty() || f.screen.isEmpty())
        return false;
    const bool right = f.dialog.left() == f.window.right() + 3
        || (f.dialog.left() < f.window.right() + 3 && std::abs(f.dialog.right() - f.screen.right()) <= 1);
    const bool top = f.dialog.top() == f.window.top()
        || (f.dialog.top() < f.window.top() && std::abs(f.dialog.bottom() - f.screen.bottom()) <= 1);
    return right && top;
}

// The program starts, Window › Oscillo opens `oscillo` and its gain button the dialog `dialog`,
// until the dialog takes input.
void openTheGainDialog(const QString& oscillo, const QString& dialog)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), oscillo});
    waitWindow(oscillo);
    bringToFront(oscillo);

    step(QStringLiteral("the Oscillo window's gain button"));
    click(oscillo, int(AdOnline::kTagGainDialog));
    waitWindow(dialog);
    waitDialogTakesInput(dialog);
}

} // namespace onlineGainDialogJourney

using namespace onlineGainDialogJourney;

JOURNEY(online_gain_dialog_opens_beside_the_oscillo_window)
{
    const QString oscillo = QStringLiteral("Oscillo");
    const QString dialog = QStringLiteral("Hardware gain");
    openTheGainDialog(oscillo, dialog);
    if (!waitUntil([&] { return standsBeside(framesOf(oscillo, dialog)); }, 60000)) {
        const Frames f = framesOf(oscillo, dialog);
        fail(QStringLiteral("the dialog (%1,%2 %3x%4) does not stand right of the Oscillo window (%5,%6 %7x%8)")
                 .arg(f.dialog.left())
                 .arg(f.dialog.top())
                 .arg(f.dialog.width())
                 .arg(f.dialog.height())
                 .arg(f.window.left())
                 .arg(f.window.top())
                 .arg(f.window.width())
                 .arg(f.window.height()));
    }
    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    quit();
}

JOURNEY(online_gain_dialog_unit_typed_shows_beside_its_zero_level_at_once)
{
    const QString oscillo = QStringLiteral("Oscillo");
    const QString dialog = QStringLiteral("Hardware gain");
    openTheGainDialog(oscillo, dialog);

    step(QStringLiteral("the first input's unit typed, no Return"));
    type(dialog, 9, QStringLiteral("nS"));
    waitFor(QStringLiteral("the unit shown beside the first input's zero level"), [dialog] {
        return onMain([dialog] {
            auto* copy = qobject_cast<QLabel*>(control(dialog, 12));
            return copy && copy->text() == QStringLiteral("nS");
        });
    });
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    check(onMain([] { return gAdOnline && std::strcmp(gAdOnline->inputs[0].scaleUnit, "nS") == 0; }),
          QStringLiteral("the first input records in the unit typed"));
    quit();
}

} // namespace qvj_journeysOnlineGainDialogBeside
