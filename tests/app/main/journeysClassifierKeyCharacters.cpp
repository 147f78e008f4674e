// A new spine classifier whose class names hold what a key of its file cannot ("a=b", "#wide",
// "[thin]"), made in Run › Spine Classifier... › New...: the classifier file holds them with a "-"
// in place of each, as for a blank, and Python's configparser reads all four classes back. Written
// as typed, the "=" ended the key early, the "#" line read as a comment and the "[" line as a group.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <utility>

using namespace journey;

namespace qvj_journeysClassifierKeyCharacters {

JOURNEY(spine_classifier_writes_class_names_its_file_can_hold_as_keys)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("keychars.tif")));
    const QString file = onMain([] { return nsTracerPaths().classifiers; }) + QStringLiteral("/Keys.nssc");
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
        for (const auto& [field, text] : {std::pair{"1128", "Keys"}, std::pair{"1127", "stubby, a=b, #wide, [thin]"}}) {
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
            return name && list && name->text() == QStringLiteral("Keys") &&
                   list->text() == QStringLiteral("stubby, a=b, #wide, [thin]");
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
    check(classes == QStringLiteral("stubby=1 a-b=2 -wide=3 -thin]=4"),
          QStringLiteral("every class read back from its key: ") + classes);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysClassifierKeyCharacters
