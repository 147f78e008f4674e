// The tracer's classifier folder taken away while Qorvane runs (a colleague tidying the data
// folder): Run › Spine Classifier... says why it lists no classifier, "No such file or directory.",
// and the dialog still opens with nothing offered.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include <QDir>
#include <QFileInfo>

using namespace journey;

namespace qvj_journeysClassifierFolderGone {

JOURNEY(spine_classifier_folder_gone_says_why)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("line.tif")));
    const QString data = onMain([] { return nsTracerPaths().folder; });
    step(QStringLiteral("the tracer's folder: ") + data);
    check(QDir(data + QStringLiteral("/classifiers")).removeRecursively() &&
              !QFileInfo::exists(data + QStringLiteral("/classifiers")),
          QStringLiteral("the classifier folder taken away"));
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said == QStringLiteral("No such file or directory."), QStringLiteral("the alert names the reason"));
    waitWindow(QStringLiteral("Spine Classifier"));
    check(journeySteps::spineClassifiersOffered().isEmpty(), QStringLiteral("no classifier is offered"));
    click(QStringLiteral("Spine Classifier"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Spine Classifier"));
    quit();
}

} // namespace qvj_journeysClassifierFolderGone
