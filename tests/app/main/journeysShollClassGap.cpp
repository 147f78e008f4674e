// A colleague's spine classifier whose class values leave a gap ("Stubby" 1 and "Thin" 3) is
// chosen in Run › Spine Classifier..., and Run › Sholl Analysis writes its table with a column for
// the value no class holds ("N/A-COUNT") and tells of that value in the Log in the library's own
// words and place, not at a line of the program's source.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include <QComboBox>
#include <QFile>
#include <QPoint>
#include <QTest>

using namespace journey;

namespace qvj_journeysShollClassGap {

namespace shollClassGapJourney {

// The dialog's list of classifiers (main thread).
QComboBox* shollGapClassifierList(const QString& dialog)
{
    QWidget* w = window(dialog);
    return w ? w->findChild<QComboBox*>(QStringLiteral("1139")) : nullptr;
}

} // namespace shollClassGapJourney

using namespace shollClassGapJourney;

JOURNEY(sholl_table_of_a_classifier_with_a_gap_in_its_values)
{
    const QString tracer = journeySteps::openStackInTheTracer(
        journeySteps::writeTracerLineStack(QStringLiteral("line.tif")));
    const QString data = onMain([] { return nsTracerPaths().folder; });
    {
        QFile file(data + QStringLiteral("/classifiers/Gap.nssc"));
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), QStringLiteral("the classifier file written"));
        file.write("\n[name]\nvalue=Gap\n\n[classes]\nStubby=1\nThin=3\n\n[training]\nmethod=0\n");
    }
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Spine Classifier...")});
    const QString dialog = QStringLiteral("Spine Classifier");
    waitWindow(dialog);
    waitFor(QStringLiteral("the classifiers listed"), [] { return journeySteps::spineClassifiersOffered().contains(QStringLiteral("Gap")); });
    click(dialog, QStringLiteral("Use a trained classifier"));
    const int index = int(journeySteps::spineClassifiersOffered().indexOf(QStringLiteral("Gap")));
    step(QStringLiteral("Gap is item %1 of the list").arg(index));
    post([dialog, index] {
        if (auto* box = shollGapClassifierList(dialog)) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            for (int i = 0; i < index; ++i)
                QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("Gap chosen"), [dialog] {
        return onMain([dialog] {
            QComboBox* box = shollGapClassifierList(dialog);
            return box && box->currentText() == QStringLiteral("Gap");
        });
    });
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the classifier Gap current"), [] {
        return onMain([] {
            NsSpinesClassifier* c = ns_spines_classifier_current();
            return c && QString::fromUtf8(ns_spines_classifier_name(c)) == QStringLiteral("Gap");
        });
    });

    // A seed on the bright line, and its neurite built.
    journeySteps::seedAndBuildNeurites(tracer, QPoint(16, 16));
    const qsizetype logBefore = journeySteps::logText().size();
    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Sholl Analysis")});
    waitFor(QStringLiteral("the Sholl table in the Log"), [logBefore] {
        // The header and the first shell's row (the table is written from the first shell out).
        const QString text = journeySteps::logText().mid(logBefore);
        return text.contains(QStringLiteral("\tN/A-COUNT")) &&
               text.mid(text.indexOf(QStringLiteral("\n0.0000\t")) + 1).contains(QLatin1Char('\n'));
    }, 120000);
    journeySteps::waitForTracerJob();
    const QString log = journeySteps::logText().mid(logBefore);
    step(QStringLiteral("the Log: ") + log.right(1500));
    // The report stands where it was made, between the columns of values 1 and 2.
    check(log.contains(QStringLiteral("SPINE-COUNT\tSTUBBY-COUNT")) && log.contains(QStringLiteral("\tN/A-COUNT")),
          QStringLiteral("the class columns by value"));
    check(log.contains(QStringLiteral("ns_verify( '! ns_ascii_streq( class_name, \"N/A\" )' ) failed at "
                                      "ns::lib/QvNeuron/ns/src/model/nsshollanalysis::__FUNCTION__()::683")),
          QStringLiteral("the value without a class told in the library's words and place"));
    // Each row: five measures, the branch points, the spines and the two class counts.
    const QString first = log.mid(log.indexOf(QStringLiteral("\n0.0000\t")) + 1).section(QLatin1Char('\n'), 0, 0);
    check(first.split(QLatin1Char('\t')).size() == 9, QStringLiteral("a row of nine fields: ") + first);
    quit();
}

} // namespace qvj_journeysShollClassGap
