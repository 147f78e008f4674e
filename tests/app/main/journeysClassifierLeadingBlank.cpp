// A new spine classifier named in Run › Spine Classifier... › New... as an existing one with a
// blank in front (" Orientation_Classifier") is refused as a taken name, and the existing
// classifier's file is left as it was. The name was checked with its blank, as the free file
// "_Orientation_Classifier.nssc", and the classifier, named without the blank, was then written
// over "Orientation_Classifier.nssc", which Cancel removed as a file made in the dialog.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <utility>

using namespace journey;

namespace qvj_journeysClassifierLeadingBlank {

QByteArray leadingBlankFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

JOURNEY(spine_classifier_named_with_a_leading_blank_keeps_the_existing_one)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("blankname.tif")));
    const QString file =
        onMain([] { return nsTracerPaths().classifiers; }) + QStringLiteral("/Orientation_Classifier.nssc");
    const QByteArray before = leadingBlankFileBytes(file);
    check(before.contains("[name]"), QStringLiteral("the shipped classifier's file is in the folder"));
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    const QString dialog = QStringLiteral("Spine Classifier");
    waitWindow(dialog);
    click(dialog, QStringLiteral("Use a trained classifier"));
    click(dialog, QStringLiteral("New..."));
    const QString made = QStringLiteral("New Spine Classifier");
    waitWindow(made);
    const std::pair<QString, QString> typed[] = {{QStringLiteral("1128"), QStringLiteral(" Orientation_Classifier")},
                                                 {QStringLiteral("1127"), QStringLiteral("stubby, thin")}};
    post([made, typed] {
        for (const auto& [field, text] : typed) {
            QWidget* w = window(made);
            auto* edit = w ? w->findChild<QLineEdit*>(field) : nullptr;
            if (!edit)
                continue;
            edit->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(edit, text);
        }
    });
    waitFor(QStringLiteral("the name and the classes typed"), [made, typed] {
        return onMain([made, typed] {
            QWidget* w = window(made);
            auto* name = w ? w->findChild<QLineEdit*>(typed[0].first) : nullptr;
            auto* list = w ? w->findChild<QLineEdit*>(typed[1].first) : nullptr;
            return name && list && name->text() == typed[0].second && list->text() == typed[1].second;
        });
    });
    click(made, QStringLiteral("OK"));
    const QString said = answerAlert(QStringLiteral("Ok"));
    const QString taken = QStringLiteral("A classifier named \"Orientation_Classifier\" already exists.\n"
                                         "Please try a different name.");
    check(said == taken, QStringLiteral("the name is refused as taken: ") + said);
    click(made, QStringLiteral("Cancel"));
    waitWindowGone(made);
    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    check(leadingBlankFileBytes(file) == before, QStringLiteral("the existing classifier's file is unchanged"));
    quit();
}

} // namespace qvj_journeysClassifierLeadingBlank
