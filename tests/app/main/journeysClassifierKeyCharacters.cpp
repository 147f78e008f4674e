// A new spine classifier whose class names hold what a key of its file cannot ("a=b", "#wide",
// "[thin]"), made in Run › Spine Classifier... › New...: the classifier file holds them with a "-"
// in place of each, as for a blank, and Python's configparser reads all four classes back. Written
// as typed, the "=" ended the key early, the "#" line read as a comment and the "[" line as a group.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysClassifierKeyCharacters {

JOURNEY(spine_classifier_writes_class_names_its_file_can_hold_as_keys)
{
    const QString classes = journeySteps::makeSpineClassifierAndReadItsClasses(
        QStringLiteral("keychars.tif"), QStringLiteral("Keys"), QStringLiteral("stubby, a=b, #wide, [thin]"));
    check(classes == QStringLiteral("stubby=1 a-b=2 -wide=3 -thin]=4"),
          QStringLiteral("every class read back from its key: ") + classes);
    const QString dialog = QStringLiteral("Spine Classifier");
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    quit();
}

} // namespace qvj_journeysClassifierKeyCharacters
