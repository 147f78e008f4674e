// ImageOption › Overlay and Linking... as a user sets the overlay's scale from the keyboard: the
// scale typed into its field and Return pressed once. Return ends the field's edit (its value is
// taken) and presses the default OK; the dialog ends with the typed scale, not the one it
// opened with. The same when the scale is typed and OK clicked with the mouse, no Return: the
// click that ends the field's edit takes the typed value before OK is handled.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/pref.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QLineEdit>
#include <QVariant>

#include <cmath>
#include <utility>

using namespace journey;

namespace qvj_journeysOverlayScaleTypedWithReturn {

namespace overlayScaleReturnJourney {

const QString kScaleDialog = QStringLiteral("Overlay and Linking");
const QString kScaleImage = QStringLiteral("scaled.tif");

// The overlay's x and y scale of the open image with the title (main thread); NaN when there is
// no such image.
std::pair<double, double> scaleReturnScales()
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (doc && doc->windowTitle == kScaleImage)
            return {doc->overlayLink.transform[2], doc->overlayLink.transform[3]};
    return {NAN, NAN};
}

// The image opened, the y scale following the x scale as offered when never set, the overlay's
// scale at 1 × 1, and the dialog up with its scale x field offering 1.0.
void scaleReturnOpenTheDialog()
{
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.full((24, 32), 40, numpy.uint8))\n"),
           {folder() + QLatin1Char('/') + kScaleImage});
    start({folder() + QLatin1Char('/') + kScaleImage});
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(kScaleImage);
    runOnMain([] { Pref(QStringLiteral("BioImage_link_xEqY")).setValue(QVariant()); });
    const auto before = onMain([] { return scaleReturnScales(); });
    check(before.first == 1.0 && before.second == 1.0,
          QStringLiteral("the overlay's scale starts at 1 × 1, is %1 × %2").arg(before.first).arg(before.second));

    journeySteps::bringImageWindowToFront(kScaleImage);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Overlay and Linking...")});
    waitWindow(kScaleDialog);
    waitDialogTakesInput(kScaleDialog);
    check(onMain([] {
              auto* f = qobject_cast<QLineEdit*>(control(kScaleDialog, 18));
              return f && f->text() == QStringLiteral("1.0");
          }),
          QStringLiteral("the scale x field offers 1.0"));
}

void scaleReturnCheckTheTypedScaleKept()
{
    step(QStringLiteral("the overlay's scale is the typed 2.5, in x and, following it, in y"));
    const auto after = onMain([] { return scaleReturnScales(); });
    check(after.first == 2.5, QStringLiteral("scale x %1, typed 2.5").arg(after.first));
    check(after.second == 2.5, QStringLiteral("scale y %1, following x's 2.5").arg(after.second));
}

} // namespace overlayScaleReturnJourney

using namespace overlayScaleReturnJourney;

JOURNEY(overlay_scale_typed_and_confirmed_by_return_is_kept)
{
    scaleReturnOpenTheDialog();
    type(kScaleDialog, 18, QStringLiteral("2.5"));
    step(QStringLiteral("Return, once, in the scale field"));
    check(onMain([] {
              QWidget* w = window(kScaleDialog);
              return w && w->focusWidget() == control(kScaleDialog, 18);
          }),
          QStringLiteral("the scale x field has the focus"));
    key(kScaleDialog, Qt::Key_Return);
    waitWindowGone(kScaleDialog);
    scaleReturnCheckTheTypedScaleKept();
    quit();
}

JOURNEY(overlay_scale_typed_and_confirmed_by_clicking_ok_is_kept)
{
    scaleReturnOpenTheDialog();
    type(kScaleDialog, 18, QStringLiteral("2.5"));
    click(kScaleDialog, QStringLiteral("OK"));
    waitWindowGone(kScaleDialog);
    scaleReturnCheckTheTypedScaleKept();
    quit();
}

} // namespace qvj_journeysOverlayScaleTypedWithReturn
