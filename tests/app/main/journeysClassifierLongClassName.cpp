// A new spine classifier made in Run › Spine Classifier... › New... with a class name of 130
// letters: the classifier file holds the name cut to 126 letters, read back by Python's
// configparser. A 127th letter used to slip through.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <utility>

using namespace journey;

namespace qvj_journeysClassifierLongClassName {

JOURNEY(spine_classifier_cuts_a_long_class_name_to_126_characters)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("longclass.tif")));
    const QString file = onMain([] { return nsTracerPaths().classifiers; }) + QStringLiteral("/Lengths.nssc");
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
    const QString longName(130, QLatin1Char('x'));
    const QString classList = QStringLiteral("stubby, ") + longName;
    post([made, classList] {
        const std::pair<QString, QString> typed[] = {{QStringLiteral("1128"), QStringLiteral("Lengths")},
                                                     {QStringLiteral("1127"), classList}};
        for (const auto& [field, text] : typed) {
            QWidget* w = window(made);
            auto* edit = w ? w->findChild<QLineEdit*>(field) : nullptr;
            if (!edit)
                continue;
            edit->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(edit, text);
        }
    });
    waitFor(QStringLiteral("the name and the classes typed"), [made, classList] {
        return onMain([made, classList] {
            QWidget* w = window(made);
            auto* name = w ? w->findChild<QLineEdit*>(QStringLiteral("1128")) : nullptr;
            auto* list = w ? w->findChild<QLineEdit*>(QStringLiteral("1127")) : nullptr;
            return name && list && name->text() == QStringLiteral("Lengths") && list->text() == classList;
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
    check(classes == QStringLiteral("stubby=1 ") + QString(126, QLatin1Char('x')) + QStringLiteral("=2"),
          QStringLiteral("the long class name cut to 126 letters: ") + classes);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysClassifierLongClassName
