// Automatic spines read with File › Import Spines... from a table whose NECK-DIAMETER column holds
// 0.000000 under a head, then typed by the thresholds the Spine Classifier dialog offers (Run ›
// Spine Classifier..., OK): such a neck is the narrowest there is, so the spine is mushroom or
// thin by its head (mushroom from 0.35 on), as a measured narrow neck is. A neck of 0 counted as
// no neck, and the spines were typed stubby by their length.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"

#include <QCheckBox>
#include <QFile>

using namespace journey;

namespace qvj_journeysSpineNeckOfDiameterZero {

JOURNEY(spine_with_a_neck_of_diameter_zero_is_typed_by_its_head)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("line.tif")));
    // Three automatic spines: heads 0.5 and 0.3 on necks of 0, and a control, head 0.5 on a neck
    // of 0.4 (ratio 1.25).
    const QString table = folder() + QStringLiteral("/necks.txt");
    {
        QFile file(table);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the spine table written"));
        file.write("              ID               X               Y               Z            TYPE"
                   "            AUTO   HEAD-DIAMETER   NECK-DIAMETER\n"
                   "               0        4.000000       16.000000        4.000000          stubby"
                   "             yes        0.500000        0.000000\n"
                   "               1        8.000000       16.000000        4.000000          stubby"
                   "             yes        0.300000        0.000000\n"
                   "               2       12.000000       16.000000        4.000000          stubby"
                   "             yes        0.500000        0.400000\n");
    }
    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import Spines...")});
    answerOpenPanel({table});
    waitFor(QStringLiteral("three spines read"),
            [] { return journeySteps::tracerSpineTypes().split(QLatin1Char(' '), Qt::SkipEmptyParts).size() == 3; });
    step(QStringLiteral("spine types read: ") + journeySteps::tracerSpineTypes());

    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    const QString dialog = QStringLiteral("Spine Classifier");
    waitWindow(dialog);
    waitFor(QStringLiteral("the dialog's choice of a trained classifier"), [dialog] {
        return onMain([dialog] {
            QWidget* w = window(dialog);
            return w && w->findChild<QCheckBox*>(QStringLiteral("1117")) != nullptr;
        });
    });
    check(onMain([dialog] {
              QWidget* w = window(dialog);
              auto* use = w ? w->findChild<QCheckBox*>(QStringLiteral("1117")) : nullptr;
              return use && !use->isChecked();
          }),
          QStringLiteral("the dialog offers the thresholds, not a trained classifier"));
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    // Stubby 1, thin 2, mushroom 3: head 0.5 over a neck of 0 is mushroom, head 0.3 thin, and the
    // control (0.5 / 0.4 = 1.25 from the neck ratio 1.1 on) mushroom.
    waitFor(QStringLiteral("the spines typed by the thresholds"), [] { return journeySteps::tracerSpineTypes() != QStringLiteral("1 1 1"); });
    const QString types = journeySteps::tracerSpineTypes();
    step(QStringLiteral("spine types after the thresholds: ") + types);
    check(types == QStringLiteral("3 2 3"), QStringLiteral("each spine typed by its head over its neck: ") + types);
    quit();
}

} // namespace qvj_journeysSpineNeckOfDiameterZero
