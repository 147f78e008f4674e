// A spine table written under a classifier holds its class names: a colleague's classifier is
// chosen in Run › Spine Classifier..., and File › Import Spines... reads a table of its class names
// back into the spines of those classes (values 1, 2, 3 in the classifier's order): with classes
// "thin-neck", "stubby" and "mushroom" not into the built-in types the names begin with, and with
// "thin", "thin-neck" and "mushroom" a thin-neck spine stays thin-neck, not thin, the class ahead
// of it whose name its own begins with.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include <QComboBox>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

using namespace journey;

namespace qvj_journeysSpineTableClassNames {

namespace spineTableClassNamesJourney {

// The dialog's list of classifiers (main thread).
QComboBox* classifierList(const QString& dialog)
{
    QWidget* w = window(dialog);
    return w ? w->findChild<QComboBox*>(QStringLiteral("1139")) : nullptr;
}

// The classifier `name` with the three classes `classes` (values 1, 2, 3) written into the
// tracer's classifiers folder and chosen in Run › Spine Classifier..., then a table of three
// spines of those class names, in that order, read by File › Import Spines...; the types read.
QString spineTypesImportedUnder(const QString& tracer, const QString& name, const QStringList& classes)
{
    const QString data = onMain([] { return nsTracerPaths().folder; });
    {
        QFile file(data + QStringLiteral("/classifiers/") + name + QStringLiteral(".nssc"));
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the classifier file written"));
        QString ini = QStringLiteral("\n[name]\nvalue=%1\n\n[classes]\n").arg(name);
        for (int k = 0; k < classes.size(); ++k)
            ini += QStringLiteral("%1=%2\n").arg(classes[k]).arg(k + 1);
        file.write((ini + QStringLiteral("\n[training]\nmethod=0\n")).toUtf8());
    }
    // The table as the tracer writes it under that classifier: the TYPE column names the classes.
    const QString table = folder() + QLatin1Char('/') + name.toLower() + QStringLiteral(".txt");
    {
        QFile file(table);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the spine table written"));
        QString text = QStringLiteral("              ID               X               Y               Z            TYPE   XYPLANE-ANGLE\n");
        for (int k = 0; k < classes.size(); ++k)
            text += QStringLiteral("%1%2       16.000000        4.000000%3        0.000000\n")
                        .arg(k, 16)
                        .arg(QString::number(4.0 * (k + 1), 'f', 6), 16)
                        .arg(classes[k], 16);
        file.write(text.toUtf8());
    }

    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    const QString dialog = QStringLiteral("Spine Classifier");
    waitWindow(dialog);
    waitFor(QStringLiteral("the classifiers listed"), [name] { return journeySteps::spineClassifiersOffered().contains(name); });
    // The list takes a choice once a trained classifier is to be used.
    click(dialog, QStringLiteral("Use a trained classifier"));
    // The colleague's classifier chosen in the list by keys, as a user steps to it.
    const int index = int(journeySteps::spineClassifiersOffered().indexOf(name));
    step(QStringLiteral("%1 is item %2 of the list").arg(name).arg(index));
    post([dialog, index] {
        if (auto* box = classifierList(dialog)) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            for (int i = 0; i < index; ++i)
                QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(name + QStringLiteral(" chosen"), [dialog, name] {
        return onMain([dialog, name] {
            QComboBox* box = classifierList(dialog);
            return box && box->currentText() == name;
        });
    });
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the classifier %1 current").arg(name), [name] {
        return onMain([name] {
            NsSpinesClassifier* c = ns_spines_classifier_current();
            return c && QString::fromUtf8(ns_spines_classifier_name(c)) == name;
        });
    });

    bringToFront(tracer);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import Spines...")});
    answerOpenPanel({table});
    waitFor(QStringLiteral("three spines read"), [] { return journeySteps::tracerSpineTypes().split(QLatin1Char(' '), Qt::SkipEmptyParts).size() == 3; });
    const QString types = journeySteps::tracerSpineTypes();
    step(QStringLiteral("spine types read: ") + types);
    return types;
}

} // namespace spineTableClassNamesJourney

using namespace spineTableClassNamesJourney;

JOURNEY(spine_table_class_names_read_back_as_their_classes)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("line.tif")));
    const QString types = spineTypesImportedUnder(
        tracer, QStringLiteral("Necks"), {QStringLiteral("thin-neck"), QStringLiteral("stubby"), QStringLiteral("mushroom")});
    // The classifier file's own values of the three names, in the table's order.
    check(types == QStringLiteral("1 2 3"), QStringLiteral("each spine has the class its name gives: ") + types);
    quit();
}

JOURNEY(spine_table_class_named_after_the_beginning_of_another_reads_back_as_its_own)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("line.tif")));
    const QString types = spineTypesImportedUnder(
        tracer, QStringLiteral("Thins"), {QStringLiteral("thin"), QStringLiteral("thin-neck"), QStringLiteral("mushroom")});
    check(types == QStringLiteral("1 2 3"), QStringLiteral("each spine has the class its name gives: ") + types);
    quit();
}

} // namespace qvj_journeysSpineTableClassNames
