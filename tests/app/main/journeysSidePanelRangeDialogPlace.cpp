// The side panel's "Display range" dialog, opened from its range button, stays where the user
// moved it when its Swap button is pressed: only its opening places it beside the panel.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/WindowNS.h"

#include <QLineEdit>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cmath>
#include <optional>

using namespace journey;

namespace qvj_journeysSidePanelRangeDialogPlace {

namespace sidePanelRangeDialogPlaceJourney {

const QString kRangeDialog = QStringLiteral("Display range");

QWidget* maximumButton()
{
    QWidget* b = BioImageUtilDlg::shared().viewWithTag(12);
    return b && b->isVisible() ? b : nullptr;
}

WindowNS* rangeDialog() { return qobject_cast<WindowNS*>(window(kRangeDialog)); }

// Where the dialog's content stands on the screen (main thread).
std::optional<QPoint> dialogPlace()
{
    WindowNS* w = rangeDialog();
    QWidget* content = w ? w->contentView() : nullptr;
    return content ? std::optional<QPoint>(content->mapToGlobal(QPoint(0, 0))) : std::nullopt;
}

QString fieldText(int tag)
{
    auto* f = qobject_cast<QLineEdit*>(control(kRangeDialog, tag));
    return f ? f->text() : QString();
}

} // namespace sidePanelRangeDialogPlaceJourney

using namespace sidePanelRangeDialogPlaceJourney;

JOURNEY(side_panel_range_dialog_stays_where_it_was_moved)
{
    const QString tif = folder() + QStringLiteral("/values.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.arange(256, dtype=numpy.uint16).reshape(16, 16))\n"),
           {tif});
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("values.tif"));
    journeySteps::bringImageWindowToFront(QStringLiteral("values.tif"));
    waitFor(QStringLiteral("the side panel's range button"), [] { return maximumButton() != nullptr; });
    clickAt(maximumButton, onMain([] { return maximumButton()->rect().center(); }));
    waitWindow(kRangeDialog);
    waitDialogTakesInput(kRangeDialog);
    // The display range of the picture's values, 0 to 255.
    check(onMain([] { return fieldText(7) == QStringLiteral("0") && fieldText(5) == QStringLiteral("255"); }),
          QStringLiteral("the dialog shows the display range 0 to 255"));

    step(QStringLiteral("the dialog moved 40 points right and 30 down, as a drag of its title bar moves it"));
    const std::optional<QPoint> shown = onMain(dialogPlace);
    check(shown.has_value(), QStringLiteral("the dialog's place on the screen"));
    const QPoint before = *shown;
    onMain([] {
        if (WindowNS* w = rangeDialog()) {
            const QRectF f = w->frame();
            w->setFrameTopLeftPoint(QPointF(f.x() + 40, f.y() + f.height() - 30));
        }
    });
    waitFor(QStringLiteral("the dialog moved"), [before] {
        const std::optional<QPoint> p = dialogPlace();
        return p && std::abs(p->x() - before.x() - 40) <= 2 && std::abs(p->y() - before.y() - 30) <= 2;
    });

    click(kRangeDialog, 3);   // Swap
    // The swapped fields show in the dialog's next pass, after it would have been placed again.
    waitFor(QStringLiteral("the display fields swapped"),
            [] { return fieldText(7) == QStringLiteral("255") && fieldText(5) == QStringLiteral("0"); });
    const std::optional<QPoint> after = onMain(dialogPlace);
    check(after && std::abs(after->x() - before.x() - 40) <= 2 && std::abs(after->y() - before.y() - 30) <= 2,
          QStringLiteral("after Swap the dialog stands at (%1, %2), moved to (%3, %4)")
              .arg(after ? after->x() : -1)
              .arg(after ? after->y() : -1)
              .arg(before.x() + 40)
              .arg(before.y() + 30));
    click(kRangeDialog, 2);
    waitWindowGone(kRangeDialog);
    quit();
}

} // namespace qvj_journeysSidePanelRangeDialogPlace
