// A colleague's spine classifier file whose classes "Long Neck" and "Long-Neck" are one class
// name twice (the classifier keeps blanks as dashes) is refused when Run › Spine Classifier...
// reads it, rather than offering a classifier with two classes of one name.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include <QFile>

using namespace journey;

namespace qvj_journeysClassifierDashedTwins {

JOURNEY(spine_classifier_with_one_class_name_twice_is_refused)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("line.tif")));
    const QString data = onMain([] { return nsTracerPaths().folder; });
    step(QStringLiteral("the tracer's folder: ") + data);
    // The colleague's file is the folder's only classifier, so the dialog reads it as it opens.
    check(QFile::remove(data + QStringLiteral("/classifiers/Orientation_Classifier.nssc")),
          QStringLiteral("the shipped classifier moved out of the folder"));
    {
        QFile file(data + QStringLiteral("/classifiers/Twin_Necks.nssc"));
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the classifier file written"));
        file.write("\n[name]\nvalue=Twin Necks\n\n[classes]\nLong Neck=1\nLong-Neck=2\n\n[training]\nmethod=0\n");
    }
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said == QStringLiteral("Invalid argument."), QStringLiteral("the file is refused as an invalid argument"));
    waitWindow(QStringLiteral("Spine Classifier"));
    check(journeySteps::spineClassifiersOffered().contains(QStringLiteral("Twin Necks")),
          QStringLiteral("the file is still listed by its name"));
    click(QStringLiteral("Spine Classifier"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Spine Classifier"));
    quit();
}

} // namespace qvj_journeysClassifierDashedTwins
