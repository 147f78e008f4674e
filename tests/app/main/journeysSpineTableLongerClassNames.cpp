// A classifier may name a class after the beginning of another: a colleague's classifier whose
// classes are "thin", "thin-neck" and "mushroom" (values 1, 2, 3, in that order) is chosen in
// Run › Spine Classifier..., and File › Import Spines... reads a table of those names back into
// the spines of those classes: a thin-neck spine stays thin-neck, not thin, the class ahead of it
// whose name its own begins with.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include <QComboBox>
#include <QFile>
#include <QTest>

using namespace journey;

namespace qvj_journeysSpineTableLongerClassNames {

namespace spineTableLongerClassNamesJourney {

// The dialog's list of classifiers (main thread).
QComboBox* classifierList(const QString& dialog)
{
    QWidget* w = window(dialog);
    return w ? w->findChild<QComboBox*>(QStringLiteral("1139")) : nullptr;
}

} // namespace spineTableLongerClassNamesJourney

using namespace spineTableLongerClassNamesJourney;

JOURNEY(spine_table_class_named_after_the_beginning_of_another_reads_back_as_its_own)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("line.tif")));
    const QString data = onMain([] { return nsTracerPaths().folder; });
    {
        QFile file(data + QStringLiteral("/classifiers/Thins.nssc"));
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the classifier file written"));
        file.write("\n[name]\nvalue=Thins\n\n[classes]\nthin=1\nthin-neck=2\nmushroom=3\n\n[training]\nmethod=0\n");
    }
    // The table as the tracer writes it under that classifier: the TYPE column names the classes.
    const QString table = folder() + QStringLiteral("/thins.txt");
    {
        QFile file(table);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the spine table written"));
        file.write("              ID               X               Y               Z            TYPE   XYPLANE-ANGLE\n"
                   "               0        4.000000       16.000000        4.000000            thin        0.000000\n"
                   "               1        8.000000       16.000000        4.000000       thin-neck        0.000000\n"
                   "               2       12.000000       16.000000        4.000000        mushroom        0.000000\n");
    }

    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    const QString dialog = QStringLiteral("Spine Classifier");
    waitWindow(dialog);
    waitFor(QStringLiteral("the classifiers listed"), [] { return journeySteps::spineClassifiersOffered().contains(QStringLiteral("Thins")); });
    // The list takes a choice once a trained classifier is to be used.
    click(dialog, QStringLiteral("Use a trained classifier"));
    // The colleague's classifier chosen in the list by keys, as a user steps to it.
    const int index = int(journeySteps::spineClassifiersOffered().indexOf(QStringLiteral("Thins")));
    step(QStringLiteral("Thins is item %1 of the list").arg(index));
    post([dialog, index] {
        if (auto* box = classifierList(dialog)) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            for (int i = 0; i < index; ++i)
                QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("Thins chosen"), [dialog] {
        return onMain([dialog] {
            QComboBox* box = classifierList(dialog);
            return box && box->currentText() == QStringLiteral("Thins");
        });
    });
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the classifier Thins current"), [] {
        return onMain([] {
            NsSpinesClassifier* c = ns_spines_classifier_current();
            return c && QString::fromUtf8(ns_spines_classifier_name(c)) == QStringLiteral("Thins");
        });
    });

    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import Spines...")});
    answerOpenPanel({table});
    waitFor(QStringLiteral("three spines read"), [] { return journeySteps::tracerSpineTypes().split(QLatin1Char(' '), Qt::SkipEmptyParts).size() == 3; });
    const QString types = journeySteps::tracerSpineTypes();
    step(QStringLiteral("spine types read: ") + types);
    // The classifier file's own values of the three names, in the table's order.
    check(types == QStringLiteral("1 2 3"), QStringLiteral("each spine has the class its name gives: ") + types);
    quit();
}

} // namespace qvj_journeysSpineTableLongerClassNames
