// ImageOption(general) › ROI › "ROI line thickness" takes the whole number the typed text begins
// with: " 4px" typed into its prompt sets the thickness 4, and the item then reads
// "ROI line thick: 4". The text was read as a number only when it held nothing after it, so
// " 4px" set 1.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOptionMenu.h"
#include "ui/SlideTextEditNS.h"

using namespace journey;

namespace qvj_journeysRoiLineThicknessTyped {

namespace roiLineThicknessJourney {

const QString kPrompt = QStringLiteral("has:ROI line thickness?");

} // namespace roiLineThicknessJourney

using namespace roiLineThicknessJourney;

JOURNEY(roi_line_thickness_takes_the_number_the_typed_text_begins_with)
{
    start({journeySteps::writeCellPicture()});
    waitWindow(QStringLiteral("cell.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cell.tif"));
    const QStringList path{QStringLiteral("ImageOption(general)"), QStringLiteral("ROI")};
    check(menuItems(path).contains(QStringLiteral("ROI line thick: 1")), QStringLiteral("the item offers thickness 1"));

    chooseMenu(path + QStringList{QStringLiteral("ROI line thick: 1")});
    waitDialogTakesInput(kPrompt);
    doubleClick(kPrompt, 5);
    waitFor(QStringLiteral("the thickness field taking typing"), [] {
        auto* f = qobject_cast<SlideTextEditNS*>(control(kPrompt, 5));
        return f && f->typingMode() && f->hasFocus();
    });
    type(kPrompt, 5, QStringLiteral(" 4px"));
    click(kPrompt, QStringLiteral("OK"));
    waitWindowGone(kPrompt);

    check(onMain([] { return seqRoiGlobals().lineThickness; }) == 4, QStringLiteral("the ROI line thickness is 4"));
    check(menuItems(path).contains(QStringLiteral("ROI line thick: 4")), QStringLiteral("the item reads \"ROI line thick: 4\""));
    quit();
}

} // namespace qvj_journeysRoiLineThicknessTyped
