// A new spine classifier whose class list has a stray comma ("stubby, , thin"), made in
// Run › Spine Classifier... › New...: its classes are numbered 1 and 2, as its network's two outputs
// are, read back from the classifier file by Python's configparser. Numbered by their place in
// the list, thin would be class 3 of a two-output classifier, a class no spine could be given.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysClassifierStrayComma {

JOURNEY(spine_classifier_with_a_stray_comma_numbers_its_classes_in_a_row)
{
    const QString classes = journeySteps::makeSpineClassifierAndReadItsClasses(
        QStringLiteral("comma.tif"), QStringLiteral("Necks"), QStringLiteral("stubby, , thin"));
    check(classes == QStringLiteral("stubby=1 thin=2"), QStringLiteral("the classes numbered in a row: ") + classes);
    const QString dialog = QStringLiteral("Spine Classifier");
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysClassifierStrayComma
