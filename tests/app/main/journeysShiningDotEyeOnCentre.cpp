// The shining-dot window with its eye typed onto the centre, as a user places it: the ball stack
// opened as a z stack, the image's option menu › 3D › "3D View of shining dot", then 0 typed into
// the eye's z field (the eye then stands on the centre, 0 0 0). Such an eye sees nothing: the
// view renders again and shows empty panels. It kept showing the ball as the eye before saw it,
// under fields that put the eye on the centre.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/view3dGlue.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "view3d/shiningDotParameters.h"
#include "view3d/view/ShiningDot3DController.h"

#include <QImage>
#include <QLineEdit>
#include <QWidget>

using namespace journey;

namespace qvj_journeysShiningDotEyeOnCentre {

namespace {

ShiningDot3DController* eyeOnCentreShiningDot()
{
    SeqImageOnDisk* image = journeySteps::lastImage();
    return image ? shiningDotOfImage(image) : nullptr;
}

// A finished render is shown and no other is waiting or running.
bool eyeOnCentreSettled(int atLeast)
{
    ShiningDot3DController* c = eyeOnCentreShiningDot();
    return c && c->renderCount() >= atLeast && !c->isRendering() && !c->renderPending();
}

int eyeOnCentreLitPixels(const QImage& im)
{
    int lit = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            lit += qGray(im.pixel(x, y)) > 20 ? 1 : 0;
    return lit;
}

} // namespace

// needs: xvfb
JOURNEY(threed_shining_dot_eye_typed_onto_the_centre_shows_empty_panels)
{
    const QString tif = journeySteps::writeBallStack(QStringLiteral("dotscentre.tif"));
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("dotscentre.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("dotscentre.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of shining dot")});
    waitWindow(QStringLiteral("re:^shiningDot3D: "));
    const QString title = onMain([] { return window(QStringLiteral("re:^shiningDot3D: "))->windowTitle(); });
    bringToFront(title);
    waitFor(QStringLiteral("the first render shown"), [] { return eyeOnCentreSettled(1); });
    const int rendered = onMain([] { return eyeOnCentreShiningDot()->renderCount(); });
    const int litBefore = onMain([] { return eyeOnCentreLitPixels(eyeOnCentreShiningDot()->view()->makeImage()); });
    step(QStringLiteral("%1 pixels of the view lit by the ball").arg(litBefore));
    check(litBefore > 20, QStringLiteral("the eye in front of the stack sees the ball"));
    const QString centre = onMain([] {
        ShiningDot3DController* c = eyeOnCentreShiningDot();
        return c->field(shiningdot::kCenterX)->text() + QLatin1Char(' ') + c->field(shiningdot::kCenterY)->text() +
               QLatin1Char(' ') + c->field(shiningdot::kCenterZ)->text();
    });
    step(QStringLiteral("the centre the window offers: %1").arg(centre));
    check(centre == QStringLiteral("0 0 0"), QStringLiteral("the window looks at the centre 0 0 0"));

    // The eye's z field (the eye's x, y and z fields come first, tags from 1).
    const int tag = shiningdot::kEyeZ + 1;
    type(title, tag, QStringLiteral("0"));
    key(title, Qt::Key_Return);
    waitFor(QStringLiteral("the view rendered for the eye on the centre"),
            [rendered] { return eyeOnCentreSettled(rendered + 1); });
    const QString eye = onMain([] {
        ShiningDot3DController* c = eyeOnCentreShiningDot();
        return c->field(shiningdot::kEyeX)->text() + QLatin1Char(' ') + c->field(shiningdot::kEyeY)->text() +
               QLatin1Char(' ') + c->field(shiningdot::kEyeZ)->text();
    });
    step(QStringLiteral("the eye fields read %1").arg(eye));
    check(eye == centre, QStringLiteral("the eye stands on the centre"));
    const shiningdot::FloatPlane panel = onMain([] { return eyeOnCentreShiningDot()->renderedPanel(0); });
    step(QStringLiteral("the panel rendered for it is %1 x %2").arg(panel.w).arg(panel.h));
    check(panel.v.empty(), QStringLiteral("an eye on the centre renders an empty panel"));
    const QImage shown = onMain([] { return eyeOnCentreShiningDot()->view()->makeImage(); });
    const int litAfter = eyeOnCentreLitPixels(shown);
    step(QStringLiteral("%1 pixels lit in the %2 x %3 view").arg(litAfter).arg(shown.width()).arg(shown.height()));
    check(!shown.isNull() && litAfter == 0, QStringLiteral("the view shows nothing of the ball"));
    quit();
}

} // namespace qvj_journeysShiningDotEyeOnCentre
