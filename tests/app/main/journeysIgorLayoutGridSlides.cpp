// The page grid of the Igor layout export dialog slides with the mouse: one notch of the wheel
// over the columns field makes the page two columns wide, and the layout written places the
// title in the left one of them, at half the place the dialog offers for a one-column page. The
// same from a field that holds the text "nan": it slides on from 0, as from any text that is no
// number (0 held at the field's least, 1, then one step up).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ui/SlideTextEditNS.h"

#include <QCoreApplication>
#include <QWheelEvent>

using namespace journey;

namespace qvj_journeysIgorLayoutGridSlides {

namespace igorLayoutGridSlidesJourney {

// The Igor export dialog of a new slope image, checked to offer one grid column.
QString openWithOneColumn(const QString& image)
{
    journeySteps::startAndOpenSlopeTiff(image, 60, 40);
    const QString dialog = journeySteps::openIgorExport();
    waitDialogTakesInput(dialog);
    const QString columns = journeySteps::lineEditText(dialog, 39);
    check(columns == QStringLiteral("1"), QStringLiteral("the dialog offers one column: ") + columns);
    return dialog;
}

// One notch of the wheel up over the grid columns.
void wheelUpOverColumns(const QString& dialog)
{
    runOnMain([dialog] {
        QWidget* f = control(dialog, 39);
        if (!f)
            return;
        const QPointF local(f->width() / 2.0, f->height() / 2.0);
        QCoreApplication::postEvent(f, new QWheelEvent(local, f->mapToGlobal(local), QPoint(), QPoint(0, 120),
                                                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    });
}

// OK, and the layout written: the dialog's page puts the title at 77 % across a one-column page,
// in the left of two columns it stands at half that.
void exportAndCheckTheTitleInTheLeftOfTwoColumns(const QString& dialog)
{
    click(dialog, 1);
    const QString itx = journeySteps::igorTextWritten();
    const QString out = python(QStringLiteral(R"(
import sys, re
text = open(sys.argv[1], encoding='latin-1').read()
xs = re.findall(r'Textbox/F=0/A=LB/X=(-?[\d.]+)/y=(-?[\d.]+)', text)
assert len(xs) == 1, 'one title text box, not %r' % xs
x = float(xs[0][0])
assert abs(x - 77 / 2) < 1e-3, x
print(x)
)"),
                               {itx});
    step(QStringLiteral("the title at ") + out.trimmed() + QStringLiteral(" % across"));
}

} // namespace igorLayoutGridSlidesJourney

using namespace igorLayoutGridSlidesJourney;

JOURNEY(igorlayout_grid_columns_slide_with_the_wheel_and_place_the_title)
{
    const QString dialog = openWithOneColumn(QStringLiteral("page.tif"));
    step(QStringLiteral("one notch of the wheel up over the grid columns"));
    wheelUpOverColumns(dialog);
    waitFor(QStringLiteral("two grid columns"),
            [dialog] { return journeySteps::lineEditText(dialog, 39) == QStringLiteral("2"); });
    exportAndCheckTheTitleInTheLeftOfTwoColumns(dialog);
    quit();
}

JOURNEY(slide_field_holding_nan_steps_on_from_zero)
{
    const QString dialog = openWithOneColumn(QStringLiteral("nan.tif"));
    doubleClick(dialog, 39);
    type(dialog, 39, QStringLiteral("nan"));
    check(onMain([dialog] {
              auto* f = qobject_cast<SlideTextEditNS*>(control(dialog, 39));
              return f && f->typingMode();
          }),
          QStringLiteral("the grid columns take typing"));

    step(QStringLiteral("one notch of the wheel up over the grid columns holding \"nan\""));
    wheelUpOverColumns(dialog);
    // The slide leaves the field with a number, or the dialog's answer to it does; the number
    // stays (the dialog shows the columns it took).
    waitFor(QStringLiteral("the grid columns showing a number again"),
            [dialog] { return journeySteps::lineEditText(dialog, 39) != QStringLiteral("nan"); });
    const QString after = journeySteps::lineEditText(dialog, 39);
    check(after == QStringLiteral("2"), QStringLiteral("two grid columns after one step up from 0: ") + after);
    exportAndCheckTheTitleInTheLeftOfTwoColumns(dialog);
    quit();
}

} // namespace qvj_journeysIgorLayoutGridSlides
