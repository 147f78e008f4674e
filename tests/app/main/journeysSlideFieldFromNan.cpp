// A number field that holds the text "nan" slides on from 0, as from any text that is no number:
// "nan" typed into the grid columns of the Igor layout export dialog and one notch of the wheel
// over the field make the page one column wider than the least the field takes (0 held at 1, one
// step up), and the layout written places the title in the left one of two columns.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QWheelEvent>

#include "ui/SlideTextEditNS.h"

using namespace journey;

namespace qvj_journeysSlideFieldFromNan {

namespace slideFieldFromNanJourney {

// The text of the dialog's field `tag` (main thread).
QString nanFieldText(const QString& dialog, int tag)
{
    auto* f = qobject_cast<QLineEdit*>(control(dialog, tag));
    return f ? f->text() : QString();
}

} // namespace slideFieldFromNanJourney

using namespace slideFieldFromNanJourney;

JOURNEY(slide_field_holding_nan_steps_on_from_zero)
{
    journeySteps::startAndOpenSlopeTiff(QStringLiteral("nan.tif"), 60, 40);

    const QString dialog = journeySteps::openIgorExport();
    waitDialogTakesInput(dialog);
    const QString columns = onMain([dialog] { return nanFieldText(dialog, 39); });
    check(columns == QStringLiteral("1"), QStringLiteral("the dialog offers one column: ") + columns);

    doubleClick(dialog, 39);
    type(dialog, 39, QStringLiteral("nan"));
    check(onMain([dialog] {
              auto* f = qobject_cast<SlideTextEditNS*>(control(dialog, 39));
              return f && f->typingMode();
          }),
          QStringLiteral("the grid columns take typing"));

    step(QStringLiteral("one notch of the wheel up over the grid columns holding \"nan\""));
    runOnMain([dialog] {
        QWidget* f = control(dialog, 39);
        if (!f)
            return;
        const QPointF local(f->width() / 2.0, f->height() / 2.0);
        QCoreApplication::postEvent(f, new QWheelEvent(local, f->mapToGlobal(local), QPoint(), QPoint(0, 120),
                                                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    });
    // The slide leaves the field with a number, or the dialog's answer to it does; the number
    // stays (the dialog shows the columns it took).
    waitFor(QStringLiteral("the grid columns showing a number again"),
            [dialog] { return onMain([dialog] { return nanFieldText(dialog, 39); }) != QStringLiteral("nan"); });
    const QString after = onMain([dialog] { return nanFieldText(dialog, 39); });
    check(after == QStringLiteral("2"), QStringLiteral("two grid columns after one step up from 0: ") + after);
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

} // namespace qvj_journeysSlideFieldFromNan
