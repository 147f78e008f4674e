// In Run › Spine Classifier..., once the classifier shown is deleted the list shows none chosen,
// and choosing the first classifier it still offers shows that classifier's name and classes. The
// list went on to show its neighbour as chosen, loaded by nothing, and choosing that name did
// nothing, since it was already the one chosen.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>

using namespace journey;

namespace qvj_journeysClassifierChosenAfterDelete {

QString chosenAfterDeleteField(const char* tag)
{
    return onMain([tag] {
        QWidget* dialog = window(QStringLiteral("Spine Classifier"));
        auto* field = dialog ? dialog->findChild<QLineEdit*>(QString::fromLatin1(tag)) : nullptr;
        return field ? field->text() : QString();
    });
}

JOURNEY(spine_classifier_listed_after_a_delete_can_be_chosen)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("chosenafterdelete.tif")));
    const QString folder = onMain([] { return nsTracerPaths().classifiers; });
    // Two classifiers of a colleague put in the folder beside the shipped one.
    for (const char* name : {"Alpha", "Beta"}) {
        QFile file(folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".nssc"));
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the classifier file written"));
        file.write(QByteArray("\n[name]\nvalue=") + name + "\n\n[classes]\nstubby=1\nthin=2\n\n[training]\nmethod=0\n");
    }
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    const QString dialog = QStringLiteral("Spine Classifier");
    waitWindow(dialog);
    waitFor(QStringLiteral("three classifiers listed"), [] { return journeySteps::spineClassifiersOffered().size() == 3; });
    click(dialog, QStringLiteral("Use a trained classifier"));
    const QString deleted = chosenAfterDeleteField("1129");
    step(QStringLiteral("the classifier shown: ") + deleted);
    check(!deleted.isEmpty(), QStringLiteral("a classifier is shown"));
    click(dialog, QStringLiteral("Delete"));
    const QString asked = answerAlert(QStringLiteral("Yes"));
    check(asked == QStringLiteral("Are you sure you want to delete classifier \"%1\"?").arg(deleted),
          QStringLiteral("the delete is asked about: ") + asked);
    waitFor(QStringLiteral("two classifiers listed"), [] { return journeySteps::spineClassifiersOffered().size() == 2; });
    const QStringList left = journeySteps::spineClassifiersOffered();
    step(QStringLiteral("classifiers listed: ") + left.join(QStringLiteral(", ")));
    check(!left.contains(deleted), QStringLiteral("the deleted classifier is no longer listed"));
    check(!QFile::exists(folder + QLatin1Char('/') + deleted + QStringLiteral(".nssc")),
          QStringLiteral("the deleted classifier's file is gone"));
    check(chosenAfterDeleteField("1129").isEmpty(), QStringLiteral("no classifier is shown after the delete"));
    check(onMain([] {
              QWidget* d = window(QStringLiteral("Spine Classifier"));
              auto* box = d ? d->findChild<QComboBox*>(QStringLiteral("1139")) : nullptr;
              return box && box->currentIndex() < 0;
          }),
          QStringLiteral("the list shows no classifier chosen"));
    const QString first = left.value(0);
    bringToFront(dialog);
    journeySteps::choosePopUpItemByKeys(
        dialog, QStringLiteral("the classifier list"),
        [] {
            QWidget* d = window(QStringLiteral("Spine Classifier"));
            return d ? d->findChild<QComboBox*>(QStringLiteral("1139")) : nullptr;
        },
        first);
    waitFor(QStringLiteral("the chosen classifier shown"), [first] { return chosenAfterDeleteField("1129") == first; });
    if (first != QStringLiteral("Orientation_Classifier"))
        check(chosenAfterDeleteField("1130") == QStringLiteral("stubby, thin"),
              QStringLiteral("its classes shown: ") + chosenAfterDeleteField("1130"));
    else
        check(!chosenAfterDeleteField("1130").isEmpty(), QStringLiteral("its classes shown"));
    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysClassifierChosenAfterDelete
