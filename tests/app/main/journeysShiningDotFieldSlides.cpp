// The shining-dot window's rotation field slides as every slide field does: dragged upwards from
// its middle it turns the cloud, never past 180 degrees, and the view is drawn again turned.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/view3dGlue.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "view3d/shiningDotParameters.h"
#include "view3d/view/ShiningDot3DController.h"

#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

using namespace journey;

namespace qvj_journeysShiningDotFieldSlides {

namespace {

ShiningDot3DController* shownShiningDot()
{
    SeqImageOnDisk* image = journeySteps::lastImage();
    return image ? shiningDotOfImage(image) : nullptr;
}

// A finished render is shown and no other is waiting or running.
bool shiningDotSettled(int atLeast)
{
    ShiningDot3DController* c = shownShiningDot();
    return c && c->renderCount() >= atLeast && !c->isRendering() && !c->renderPending();
}

} // namespace

// needs: xvfb
JOURNEY(threed_shining_dot_rotation_field_slides_and_turns_the_view)
{
    const QString tif = journeySteps::writeBallStack(QStringLiteral("dotsslide.tif"));
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("dotsslide.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("dotsslide.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of shining dot")});
    waitWindow(QStringLiteral("re:^shiningDot3D: "));
    const QString title = onMain([] { return window(QStringLiteral("re:^shiningDot3D: "))->windowTitle(); });
    bringToFront(title);
    waitFor(QStringLiteral("the first render shown"), [] { return shiningDotSettled(1); });
    const int rendered = onMain([] { return shownShiningDot()->renderCount(); });
    const QImage before = onMain([] { return shownShiningDot()->view()->makeImage(); });
    const QString start = onMain([] { return shownShiningDot()->field(shiningdot::kRotate1)->text(); });

    // The rotation about the vertical axis: the field after the three eye fields and the distance
    // and the three centre fields.
    const int tag = shiningdot::kRotate1 + 1;
    step(QStringLiteral("the rotation field dragged upwards from its middle"));
    check(onMain([&] { return qobject_cast<QLineEdit*>(control(title, tag)) != nullptr; }),
          QStringLiteral("the rotation field is shown"));
    const QSize size = onMain([&] { return control(title, tag)->size(); });
    const QPoint middle(size.width() / 2, size.height() / 2);
    drag([title, tag] { return control(title, tag); }, middle, middle - QPoint(0, 300));
    QString shown;
    waitFor(QStringLiteral("the field showing a slid rotation"), [&] {
        shown = onMain([] { return shownShiningDot()->field(shiningdot::kRotate1)->text(); });
        return shown != start;
    });
    bool number = false;
    const int degrees = shown.toInt(&number);
    step(QStringLiteral("the rotation field shows \"%1\" after the drag (it showed \"%2\")").arg(shown, start));
    check(number && degrees > start.toInt() && degrees <= 180,
          QStringLiteral("an upward drag turns the cloud further, at most to 180 degrees"));

    waitFor(QStringLiteral("the turned view rendered"), [rendered] { return shiningDotSettled(rendered + 1); });
    const QImage after = onMain([] { return shownShiningDot()->view()->makeImage(); });
    int changed = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y)
        for (int x = 0; x < std::min(before.width(), after.width()); ++x)
            if (std::abs(qGray(before.pixel(x, y)) - qGray(after.pixel(x, y))) > 20)
                ++changed;
    step(QStringLiteral("%1 pixels of the view changed").arg(changed));
    check(changed > 20, QStringLiteral("the view shows the cloud turned"));
    quit();
}

} // namespace qvj_journeysShiningDotFieldSlides
