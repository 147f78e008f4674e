// A new spine classifier made in Run › Spine Classifier... › New... with a class name of 130
// letters: the classifier file holds the name cut to 126 letters, read back by Python's
// configparser. A 127th letter used to slip through.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysClassifierLongClassName {

JOURNEY(spine_classifier_cuts_a_long_class_name_to_126_characters)
{
    const QString classes = journeySteps::makeSpineClassifierAndReadItsClasses(
        QStringLiteral("longclass.tif"), QStringLiteral("Lengths"), QStringLiteral("stubby, ") + QString(130, QLatin1Char('x')));
    check(classes == QStringLiteral("stubby=1 ") + QString(126, QLatin1Char('x')) + QStringLiteral("=2"),
          QStringLiteral("the long class name cut to 126 letters: ") + classes);
    const QString dialog = QStringLiteral("Spine Classifier");
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysClassifierLongClassName
