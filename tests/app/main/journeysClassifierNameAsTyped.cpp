// Spine classifiers named "3 days" and "007", their files put in the tracer's classifier folder as
// a colleague's classifiers are, are offered by Run › Spine Classifier... under those names. Read
// as values, the names came back as the numbers they begin with, 3 and 7.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include <QFile>
#include <QStringList>

using namespace journey;

namespace qvj_journeysClassifierNameAsTyped {

JOURNEY(spine_classifier_names_are_offered_as_their_files_hold_them)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("typedname.tif")));
    const QString data = onMain([] { return nsTracerPaths().folder; });
    step(QStringLiteral("the tracer's folder: ") + data);
    const struct {
        const char* file;
        const char* name;
    } classifiers[] = {{"3_days.nssc", "3 days"}, {"007.nssc", "007"}};
    for (const auto& c : classifiers) {
        QFile file(data + QStringLiteral("/classifiers/") + QString::fromLatin1(c.file));
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the classifier file written"));
        file.write(QByteArray("\n[name]\nvalue=") + c.name + "\n\n[classes]\nstubby=1\nthin=2\n\n[training]\nmethod=0\n");
    }
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    waitWindow(QStringLiteral("Spine Classifier"));
    waitFor(QStringLiteral("the classifiers listed"), [] { return !journeySteps::spineClassifiersOffered().isEmpty(); });
    const QStringList names = journeySteps::spineClassifiersOffered();
    step(QStringLiteral("classifiers listed: ") + names.join(QStringLiteral(", ")));
    for (const auto& c : classifiers)
        check(names.contains(QString::fromLatin1(c.name)),
              QStringLiteral("the classifier named ") + QString::fromLatin1(c.name) + QStringLiteral(" is offered"));
    click(QStringLiteral("Spine Classifier"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Spine Classifier"));
    quit();
}

} // namespace qvj_journeysClassifierNameAsTyped
