// The dendrite-shape fit of a line intensity profile, chosen from the profile graph's own context
// menu: its dialog hangs as a sheet from the profile window (not as a window of its own somewhere
// else on the screen), and OK with the settings it offers (a point-spread function of radius 0)
// fits nothing, so the info box on the graph reads "fit error".
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "plot/view/GraphViewNS.h"
#include "plot/view/TextInfoBox.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/IntensityProfileWindow.h"

#include <QRect>
#include <QWidget>

using namespace journey;

namespace qvj_journeysLineProfileDendriteSheet {

namespace lineProfileDendriteSheetJourney {

const QString kDendriteImage = QStringLiteral("ramp.tif");
const QString kProfileTitle = QStringLiteral("Intensity profile");
const QString kDendriteTitle = QStringLiteral("Dendrite shape");

// The profile window of the front image (main thread), or null.
IntensityProfileWindow* dendriteSheetProfile()
{
    SeqImageOnDisk* image = journeySteps::lastImage();
    BioImageWindow* w = image ? BioImageWindow::windowFor(image) : nullptr;
    return w ? w->profileWindow() : nullptr;
}

} // namespace lineProfileDendriteSheetJourney

using namespace lineProfileDendriteSheetJourney;

JOURNEY(line_profile_dendrite_dialog_is_a_sheet_on_the_profile_window)
{
    journeySteps::startAndOpenSlopeTiff(kDendriteImage, 120, 100);
    click(kDendriteImage, 111);
    waitWindow(kProfileTitle);
    waitFor(QStringLiteral("the profile shows its curve"), [] {
        IntensityProfileWindow* p = dendriteSheetProfile();
        GraphViewNS* v = p ? p->graphView() : nullptr;
        return v && v->graph()->plots.count() == 1 && !v->graph()->plots.elementAt(0)->isEmpty();
    });
    const std::function<QWidget*()> graphView = [] {
        IntensityProfileWindow* p = dendriteSheetProfile();
        return p ? static_cast<QWidget*>(p->graphView()) : nullptr;
    };
    const QPoint middle = onMain([&] { return graphView()->rect().center(); });
    chooseContextMenuPath(graphView, middle, {QStringLiteral("fit"), QStringLiteral("dendrite shape")});
    waitDialogTakesInput(kDendriteTitle);

    const QString where = onMain([] {
        auto* sheet = qobject_cast<WindowNS*>(window(kDendriteTitle));
        IntensityProfileWindow* p = dendriteSheetProfile();
        if (!sheet || !p || !p->window())
            return QStringLiteral("no dialog or no profile window");
        if (!sheet->isSheet() || sheet->sheetParent() != p->window())
            return QStringLiteral("the dialog is no sheet on the profile window");
        const QRect own = placementNS::frameOf(sheet), host = placementNS::frameOf(p->window());
        if (own.left() < host.left() || own.right() > host.right() || own.top() < host.top() ||
            own.top() > host.top() + host.height() / 2)
            return QStringLiteral("the sheet %1,%2 %3x%4 does not hang from the profile window %5,%6 %7x%8")
                .arg(own.x()).arg(own.y()).arg(own.width()).arg(own.height())
                .arg(host.x()).arg(host.y()).arg(host.width()).arg(host.height());
        return QString();
    });
    check(where.isEmpty(), where);

    click(kDendriteTitle, 1);   // OK, with the settings offered
    waitWindowGone(kDendriteTitle);
    waitFor(QStringLiteral("the info box reads \"fit error\""), [] {
        IntensityProfileWindow* p = dendriteSheetProfile();
        GraphViewNS* v = p ? p->graphView() : nullptr;
        TextInfoBox* box = v ? v->textInfoBox() : nullptr;
        return box && box->isVisible() && box->toPlainText() == QStringLiteral("fit error");
    });
    quit();
}

} // namespace qvj_journeysLineProfileDendriteSheet
