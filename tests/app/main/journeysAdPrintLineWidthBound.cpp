// A/D Option › "Copy/Layout format..." with a line width of a million typed: the "Page layout"
// dialog opened again shows the widest width the printed pages are stroked with, 32,767 (a line a
// million points wide took minutes a panel to stroke).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QLineEdit>

using namespace journey;

namespace qvj_journeysAdPrintLineWidthBound {

namespace adPrintLineWidthBoundJourney {

const QString kLayoutDialog = QStringLiteral("Page layout");

QString lineWidthField()
{
    auto* f = qobject_cast<QLineEdit*>(control(kLayoutDialog, 9));
    return f ? f->text() : QString();
}

void openLayoutDialog()
{
    bringToFront(QStringLiteral("tone"));
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("Copy/Layout format...")});
    waitWindow(kLayoutDialog);
    waitDialogTakesInput(kLayoutDialog);
}

} // namespace adPrintLineWidthBoundJourney

using namespace adPrintLineWidthBoundJourney;

JOURNEY(ad_page_layout_line_width_above_32767_is_taken_as_32767)
{
    journeySteps::startAndOpenToneRecord();

    step(QStringLiteral("the page layout's line width: 1000000"));
    openLayoutDialog();
    type(kLayoutDialog, 9, QStringLiteral("1000000"));
    click(kLayoutDialog, 1);   // OK
    waitWindowGone(kLayoutDialog);

    openLayoutDialog();
    const QString shown = onMain(lineWidthField);
    check(shown == QStringLiteral("32767.000000"), QStringLiteral("the dialog shows the width taken: ") + shown);
    click(kLayoutDialog, 2);   // Cancel
    waitWindowGone(kLayoutDialog);
    quit();
}

} // namespace qvj_journeysAdPrintLineWidthBound
