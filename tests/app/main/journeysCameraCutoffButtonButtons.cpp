// The camera panel's auto-gain cut-off button answers the left button only: a right-click on it
// opens nothing and leaves the cut-offs as they are, while a left click opens the cut-off numbers.
#include "tests/app/main/journey.h"

#include "acquisition/BioImageDialog.h"

#include <QAbstractButton>
#include <QPoint>
#include <QWidget>

using namespace journey;

namespace qvj_journeysCameraCutoffButtonButtons {

namespace {

const QString kCutoffPanel = QStringLiteral("CCD");
const QString kCutoffDialog = QStringLiteral("Auto-gain cut-off");

// The button's title and whether it can be clicked, as the panel shows them.
QString cutoffButtonShown()
{
    return onMain([] {
        auto* b = qobject_cast<QAbstractButton*>(control(kCutoffPanel, 126));
        if (!b)
            return QString();
        return b->text() + (b->isEnabled() ? QString() : QStringLiteral(" (disabled)")) +
               (b->isDown() ? QStringLiteral(" (down)") : QString());
    });
}

} // namespace

JOURNEY(camera_cutoff_button_opens_nothing_on_a_right_click)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), kCutoffPanel});
    waitWindow(kCutoffPanel);
    const auto button = [] { return control(kCutoffPanel, 126); };
    // Auto gain is on at a first start: the button is enabled and shows the whole range.
    check(cutoffButtonShown() == QStringLiteral("0/100"), QStringLiteral("the cut-off button: ") + cutoffButtonShown());
    const QPoint middle = onMain([] {
        QWidget* b = control(kCutoffPanel, 126);
        return b ? b->rect().center() : QPoint();
    });

    rightClickAt(button, middle);
    waitFor(QStringLiteral("the right-click taken, with no dialog open"),
            [] { return programIdle() && !window(kCutoffDialog); });
    check(cutoffButtonShown() == QStringLiteral("0/100"),
          QStringLiteral("the cut-off button after the right-click: ") + cutoffButtonShown());
    check(onMain([] {
              const BioImageDialog::FullImageT& f = BioImageDialog::panel(0)->fullImage;
              return f.autoGainMinCut == 0 && f.autoGainMaxCut == 100;
          }),
          QStringLiteral("the cut-offs stay 0 and 100"));

    step(QStringLiteral("a left click opens the cut-off numbers"));
    clickAt(button, middle);
    waitDialogTakesInput(kCutoffDialog);
    click(kCutoffDialog, 2);
    waitWindowGone(kCutoffDialog);
    check(cutoffButtonShown() == QStringLiteral("0/100"),
          QStringLiteral("the cut-off button after Cancel: ") + cutoffButtonShown());
    quit();
}

} // namespace qvj_journeysCameraCutoffButtonButtons
