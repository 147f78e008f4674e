// A colleague's spine classifier file whose one sample holds three outputs for its two classes is
// opened in Run › Spine Classifier... › Edit Samples...: the sample editor shows the sample as the
// file gives it, and the class chosen in its list is what the sample then holds (the editor read
// the three outputs into room for two).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTest>

using namespace journey;

namespace qvj_journeysClassifierSampleOutputs {

namespace sampleOutputsJourney {

const QString kEditor = QStringLiteral("Spine Classifier Samples");

// A text or the class list of the sample editor, by its tag (main thread).
QString editorText(int tag)
{
    QWidget* w = window(kEditor);
    auto* label = w ? w->findChild<QLabel*>(QString::number(tag)) : nullptr;
    return label ? label->text() : QString();
}

QComboBox* editorClasses()
{
    QWidget* w = window(kEditor);
    return w ? w->findChild<QComboBox*>(QStringLiteral("1146")) : nullptr;
}

} // namespace sampleOutputsJourney

using namespace sampleOutputsJourney;

JOURNEY(spine_classifier_sample_with_more_outputs_than_classes_is_relabelled)
{
    const QString tracer = journeySteps::openStackInTheTracer(journeySteps::writeTracerLineStack(QStringLiteral("line.tif")));
    const QString data = onMain([] { return nsTracerPaths().folder; });
    // The only classifier of the folder, in place of the shipped one: head 0.4 µm, neck 0.2 µm,
    // height 0.8 µm, base 0.5 µm, angle 10°, and its largest output the third, which names no class.
    {
        QFile file(data + QStringLiteral("/classifiers/Orientation_Classifier.nssc"));
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the classifier file written"));
        file.write("[name]\nvalue=Foreign\n[classes]\nA=1\nB=2\n[training]\nmethod=0\n[data0]\n"
                   "i0=0.4\ni1=0.2\ni2=1\ni3=0.8\ni4=0\ni5=0.5\ni6=10\no0=0\no1=0\no2=1\n");
    }
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    const QString dialog = QStringLiteral("Spine Classifier");
    waitWindow(dialog);
    check(journeySteps::spineClassifiersOffered() == QStringList{QStringLiteral("Foreign")},
          QStringLiteral("the foreign classifier is the one offered"));
    click(dialog, QStringLiteral("Use a trained classifier"));
    click(dialog, QStringLiteral("Edit Samples..."));
    waitWindow(kEditor);
    waitFor(QStringLiteral("the editor showing its sample"), [] { return onMain([] { return !editorText(1144).isEmpty(); }); });
    const QString shown = onMain([] {
        return QStringList{editorText(1144), editorText(1143), editorText(1065), editorText(1067), editorText(1069)}.join(
            QStringLiteral(" | "));
    });
    step(QStringLiteral("the editor shows ") + shown);
    check(shown == QStringLiteral("1 of 1 | 0.400000 \u00b5m | 0.200000 \u00b5m | 0.800000 \u00b5m | 10.000000 \u00b0"),
          QStringLiteral("the sample's values as the file gives them: ") + shown);
    const QStringList classes = onMain([] {
        QStringList out;
        if (QComboBox* box = editorClasses())
            for (int i = 0; i < box->count(); ++i)
                out << box->itemText(i);
        return out;
    });
    check(classes == QStringList{QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("the classes offered: ") + classes.join(QStringLiteral(", ")));

    // Class B chosen in the list with the keyboard: the list's last item.
    post([] {
        if (QComboBox* box = editorClasses()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_End);
        }
    });
    waitFor(QStringLiteral("B chosen"), [] {
        return onMain([] {
            QComboBox* box = editorClasses();
            return box && box->currentText() == QStringLiteral("B");
        });
    });
    key(kEditor, Qt::Key_Escape);
    waitWindowGone(kEditor);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the foreign classifier current, the program idle"), [] {
        const NsSpinesClassifier* c = ns_spines_classifier_current();
        return programIdle() && c && QString::fromUtf8(ns_spines_classifier_name(c)) == QStringLiteral("Foreign");
    });
    const QString held = onMain([] {
        NsSpinesClassifier* c = ns_spines_classifier_current();
        float in[7] = {}, out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        if (!c || ns_spines_classifier_num_samples(c) != 1 || ns_error_is_failure(ns_spines_classifier_get_sample(c, 0, in, 7, out)))
            return QStringLiteral("no sample");
        return QStringLiteral("%1 %2 %3, head %4").arg(double(out[0])).arg(double(out[1])).arg(double(out[2])).arg(double(in[0]));
    });
    step(QStringLiteral("the sample holds ") + held);
    check(held == QStringLiteral("0 1 0, head 0.4"), QStringLiteral("the sample is of class B, its outputs whole: ") + held);
    quit();
}

} // namespace qvj_journeysClassifierSampleOutputs
