// The page grid of the Igor layout export dialog slides with the mouse: one notch of the wheel
// over the columns field makes the page two columns wide, and the layout written places the
// title in the left one of them, at half the place the dialog offers for a one-column page.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QWheelEvent>

using namespace journey;

namespace qvj_journeysIgorLayoutGridSlides {

namespace igorLayoutGridSlidesJourney {

// The text of the dialog's field `tag` (main thread).
QString fieldText(const QString& dialog, int tag)
{
    auto* f = qobject_cast<QLineEdit*>(control(dialog, tag));
    return f ? f->text() : QString();
}

} // namespace igorLayoutGridSlidesJourney

using namespace igorLayoutGridSlidesJourney;

JOURNEY(igorlayout_grid_columns_slide_with_the_wheel_and_place_the_title)
{
    journeySteps::startAndOpenSlopeTiff(QStringLiteral("page.tif"), 60, 40);

    const QString dialog = journeySteps::openIgorExport();
    waitDialogTakesInput(dialog);
    const QString columns = onMain([dialog] { return fieldText(dialog, 39); });
    check(columns == QStringLiteral("1"), QStringLiteral("the dialog offers one column: ") + columns);
    step(QStringLiteral("one notch of the wheel up over the grid columns"));
    runOnMain([dialog] {
        QWidget* f = control(dialog, 39);
        if (!f)
            return;
        const QPointF local(f->width() / 2.0, f->height() / 2.0);
        QCoreApplication::postEvent(f, new QWheelEvent(local, f->mapToGlobal(local), QPoint(), QPoint(0, 120),
                                                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    });
    waitFor(QStringLiteral("two grid columns"),
            [dialog] { return onMain([dialog] { return fieldText(dialog, 39); }) == QStringLiteral("2"); });
    click(dialog, 1);

    const QString itx = journeySteps::igorTextWritten();
    // The dialog's page puts the title at 77 % across a one-column page: in the left of two
    // columns it stands at half that.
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
    quit();
}

} // namespace qvj_journeysIgorLayoutGridSlides
