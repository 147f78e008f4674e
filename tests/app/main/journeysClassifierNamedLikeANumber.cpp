// A spine classifier whose name reads like a number ("2024"), its file put in the tracer's
// classifier folder as a colleague's classifier is, is offered by Run › Spine Classifier... beside
// the shipped one.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include <QFile>

using namespace journey;

namespace qvj_journeysClassifierNamedLikeANumber {

JOURNEY(spine_classifier_named_like_a_number_is_offered)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("line.tif")));
    const QString data = onMain([] { return nsTracerPaths().folder; });
    step(QStringLiteral("the tracer's folder: ") + data);
    {
        QFile file(data + QStringLiteral("/classifiers/Batch_2024.nssc"));
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the classifier file written"));
        file.write("\n[name]\nvalue=2024\n\n[classes]\nstubby=1\nthin=2\n\n[training]\nmethod=0\n");
    }
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    waitWindow(QStringLiteral("Spine Classifier"));
    waitFor(QStringLiteral("the classifiers listed"), [] { return !journeySteps::spineClassifiersOffered().isEmpty(); });
    const QStringList names = journeySteps::spineClassifiersOffered();
    step(QStringLiteral("classifiers listed: ") + names.join(QStringLiteral(", ")));
    check(names.contains(QStringLiteral("2024")), QStringLiteral("the classifier named 2024 is offered"));
    check(names.contains(QStringLiteral("Orientation_Classifier")), QStringLiteral("the shipped classifier is offered too"));
    click(QStringLiteral("Spine Classifier"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Spine Classifier"));
    quit();
}

} // namespace qvj_journeysClassifierNamedLikeANumber
