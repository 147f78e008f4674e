// A new spine classifier whose class list has a stray comma ("stubby, , thin"), made in
// Run › Spine Classifier... › New...: its classes are numbered 1 and 2, as its network's two outputs
// are, read back from the classifier file by Python's configparser. Numbered by their place in
// the list, thin would be class 3 of a two-output classifier, a class no spine could be given.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <utility>

using namespace journey;

namespace qvj_journeysClassifierStrayComma {

JOURNEY(spine_classifier_with_a_stray_comma_numbers_its_classes_in_a_row)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("comma.tif")));
    const QString file = onMain([] { return nsTracerPaths().classifiers; }) + QStringLiteral("/Necks.nssc");
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    const QString dialog = QStringLiteral("Spine Classifier");
    waitWindow(dialog);
    // The classifier group takes input once a trained classifier is to be used.
    click(dialog, QStringLiteral("Use a trained classifier"));
    click(dialog, QStringLiteral("New..."));
    const QString made = QStringLiteral("New Spine Classifier");
    waitWindow(made);
    // The name and the class list typed into their fields, as a user types them.
    post([made] {
        for (const auto& [field, text] : {std::pair{"1128", "Necks"}, std::pair{"1127", "stubby, , thin"}}) {
            QWidget* w = window(made);
            auto* edit = w ? w->findChild<QLineEdit*>(QString::fromLatin1(field)) : nullptr;
            if (!edit)
                continue;
            edit->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(edit, QString::fromLatin1(text));
        }
    });
    waitFor(QStringLiteral("the name and the classes typed"), [made] {
        return onMain([made] {
            QWidget* w = window(made);
            auto* name = w ? w->findChild<QLineEdit*>(QStringLiteral("1128")) : nullptr;
            auto* list = w ? w->findChild<QLineEdit*>(QStringLiteral("1127")) : nullptr;
            return name && list && name->text() == QStringLiteral("Necks") && list->text() == QStringLiteral("stubby, , thin");
        });
    });
    click(made, QStringLiteral("OK"));
    waitWindowGone(made);
    // Written when the classifier is made, while the Spine Classifier dialog stays open.
    waitFor(QStringLiteral("the classifier file written to its last group"), [file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("[training]");
    });
    const QString classes = python(QStringLiteral("import sys, configparser\n"
                                                  "c = configparser.ConfigParser()\n"
                                                  "c.read(sys.argv[1])\n"
                                                  "print(' '.join('%s=%s' % kv for kv in c.items('classes')))\n"),
                                   {file})
                                .trimmed();
    step(QStringLiteral("the classifier file's classes: ") + classes);
    check(classes == QStringLiteral("stubby=1 thin=2"), QStringLiteral("the classes numbered in a row: ") + classes);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysClassifierStrayComma
