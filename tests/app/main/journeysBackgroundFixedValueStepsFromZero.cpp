// "Average, Bleach, Autofluorescence..." on a new image: the first fixed background field shows 0;
// its down arrow, pressed once, leaves it at 0 (stepping stops there), and its up arrow then
// gives 1, which OK hands to the image as its first fixed background value.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>

using namespace journey;

namespace qvj_journeysBackgroundFixedValueStepsFromZero {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace fixedBackgroundStepJourney {

const QString kDialog = QStringLiteral("Average, Bleach, Autofluorescence");

// The first fixed background field: the first shown field with one decimal.
QWidget* firstFixedField()
{
    QWidget* d = window(kDialog);
    if (!d)
        return nullptr;
    for (QDoubleSpinBox* f : d->findChildren<QDoubleSpinBox*>())
        if (f->isVisible() && f->decimals() == 1 && f->accessibleName().isEmpty())
            return f;
    return nullptr;
}

double firstFixedValue()
{
    auto* f = qobject_cast<QDoubleSpinBox*>(firstFixedField());
    return f ? f->value() : -1000.0;
}

// The centre of one of the field's arrows, as its style draws it.
QPoint arrowCentre(QStyle::SubControl arrow)
{
    auto* f = qobject_cast<QDoubleSpinBox*>(firstFixedField());
    if (!f)
        return QPoint();
    QStyleOptionSpinBox opt;
    opt.initFrom(f);
    opt.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField;
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    opt.buttonSymbols = f->buttonSymbols();
    opt.frame = f->hasFrame();
    return f->style()->subControlRect(QStyle::CC_SpinBox, &opt, arrow, f).center();
}

double storedFixedValue()
{
    return onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im ? im->stored.backgroundValue[0] : -1000.0;
    });
}

JOURNEY(background_fixed_value_steps_down_to_zero_and_no_further)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/plain.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:24, 0:32]\n"
                          "tifffile.imwrite(sys.argv[1], (x + 32 * y).astype(numpy.uint16))\n"),
           {path});
    journeySteps::openThroughPanel(path);
    waitWindow(QStringLiteral("plain.tif"));
    check(storedFixedValue() == 0.0, QStringLiteral("a new image has no fixed background (%1)").arg(storedFixedValue()));
    journeySteps::bringImageWindowToFront(QStringLiteral("plain.tif"));

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Average, Bleach, Autofluorescence...")});
    waitWindow(kDialog);
    waitFor(QStringLiteral("the first fixed background field shown"), [] { return onMain(firstFixedField) != nullptr; });
    const double offered = onMain(firstFixedValue);
    check(offered == 0.0, QStringLiteral("the field offers 0 (%1)").arg(offered));
    const QPoint down = onMain([] { return arrowCentre(QStyle::SC_SpinBoxDown); });
    const QPoint up = onMain([] { return arrowCentre(QStyle::SC_SpinBoxUp); });
    check(!down.isNull() && !up.isNull() && down.y() > up.y(), QStringLiteral("the field's two arrows"));
    clickAt(firstFixedField, down);
    clickAt(firstFixedField, up);
    // Down stayed at 0 and up gave 1 (had down reached -1, up would show 0).
    waitFor(QStringLiteral("the field at 1"), [] { return onMain(firstFixedValue) == 1.0; });
    click(kDialog, QStringLiteral("OK"));
    waitWindowGone(kDialog);
    waitFor(QStringLiteral("the image's first fixed background 1"), [] { return storedFixedValue() == 1.0; });
    quit();
}

} // namespace fixedBackgroundStepJourney

} // namespace qvj_journeysBackgroundFixedValueStepsFromZero
