// ImageOption › Overlay and Linking... as a user aligns one image over another: the dialog
// comes up beside the image window, not over the image whose overlay is dragged in it, and
// while it is up the other image window and the side panel take input as usual (the overlay
// partner is stepped to another frame by its arrow key and by the side panel's frame button),
// though neither that window nor the side panel can be closed until the dialog ends.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/pref.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractButton>
#include <QVariant>
#include <QWidget>

#include <algorithm>

using namespace journey;

namespace qvj_journeysOverlayDialogBesideItsImage {

namespace overlayBesideJourney {

const QString kBesideDialog = QStringLiteral("Overlay and Linking");
const QString kBesideHost = QStringLiteral("host.tif");
const QString kBesidePartner = QStringLiteral("partner.tif");

// The open image whose window has the title (main thread), or null.
SeqImageOnDisk* besideImageTitled(const QString& title)
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (doc && doc->windowTitle == title)
            return doc.get();
    return nullptr;
}

// The image window with the title (not the side panel, which may carry the same title).
WindowNS* besideImageWindowTitled(const QString& title)
{
    for (QWidget* w : windows(title))
        if (w->windowType() != Qt::Tool)
            if (auto* ns = qobject_cast<WindowNS*>(w))
                return ns;
    return nullptr;
}

bool besidePartnerClosable()
{
    return onMain([] {
        WindowNS* w = besideImageWindowTitled(kBesidePartner);
        return w && (w->styleMask() & WindowNS::Closable) != 0;
    });
}

// Whether the side panel (the tool window showing the image with the title) is up and has its
// close button: -1 not up, 0 without, 1 with (main thread).
int besidePanelClosable(const QString& title)
{
    for (QWidget* w : windows(title))
        if (w->windowType() == Qt::Tool)
            if (auto* ns = qobject_cast<WindowNS*>(w))
                return (ns->styleMask() & WindowNS::Closable) != 0 ? 1 : 0;
    return -1;
}

} // namespace overlayBesideJourney

using namespace overlayBesideJourney;

// needs: xvfb
JOURNEY(overlay_dialog_stands_beside_its_image_and_leaves_the_other_images_usable)
{
    step(QStringLiteral("numpy writes the image (one frame) and its overlay partner (twelve frames)"));
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:48, 0:64]\n"
                          "tifffile.imwrite(sys.argv[1], (10 + x).astype(numpy.uint8))\n"),
           {folder() + QLatin1Char('/') + kBesideHost});
    start({folder() + QLatin1Char('/') + kBesideHost});
    waitWindow(kBesideHost);
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openTimeLapseTiff(kBesidePartner, 32, 24, 12);
    check(onMain([] {
              SeqImageOnDisk* im = besideImageTitled(kBesidePartner);
              return im && im->frameCount == 12 && im->currentFrame == 0;
          }),
          QStringLiteral("the partner shows the first of its twelve frames"));
    check(besidePartnerClosable(), QStringLiteral("the partner's window has its close button"));

    journeySteps::bringImageWindowToFront(kBesideHost);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Overlay and Linking...")});
    waitWindow(kBesideDialog);
    waitDialogTakesInput(kBesideDialog);

    step(QStringLiteral("the dialog lies beside the image window, on the screen"));
    const journeySteps::DialogFrames f = journeySteps::dialogFramesOnScreen(kBesideHost, kBesideDialog);
    // Right of the image window, their tops even, unless the screen's edge holds it back.
    const bool roomOnTheRight = f.image.right() + 3 + f.dialog.width() <= f.screen.right() + 1;
    if (roomOnTheRight) {
        check(f.dialog.left() == f.image.right() + 3 && !f.dialog.intersects(f.image),
              QStringLiteral("the dialog is right of the image window, clear of it: ") + f.text);
        // Its top the image window's, unless the screen's bottom holds it up.
        const int top = std::min(std::max(f.image.top(), f.screen.top()), f.screen.bottom() + 1 - f.dialog.height());
        check(f.dialog.top() == top, QStringLiteral("the dialog's top is the image window's: ") + f.text);
    } else {
        check(f.dialog.right() == f.screen.right(), QStringLiteral("the dialog at the screen's right edge: ") + f.text);
    }

    step(QStringLiteral("the partner's window cannot be closed while the dialog is up"));
    check(!besidePartnerClosable(), QStringLiteral("the partner's window shows no close button under the dialog"));

    step(QStringLiteral("the partner's arrow key steps it to its second frame"));
    key(kBesidePartner, Qt::Key_Right);
    waitFor(QStringLiteral("the partner on its second frame"), [] {
        SeqImageOnDisk* im = besideImageTitled(kBesidePartner);
        return im && im->currentFrame == 1;
    });

    step(QStringLiteral("the side panel, now showing the partner, steps it to its third frame"));
    waitFor(QStringLiteral("the side panel shows the partner"), [] {
        for (QWidget* w : windows(kBesidePartner))
            if (w->windowType() == Qt::Tool)
                return true;
        return false;
    });
    const auto panelFrameButton = []() -> QWidget* {
        for (QWidget* w : windows(kBesidePartner))
            if (w->windowType() == Qt::Tool)
                for (QWidget* c : w->findChildren<QWidget*>())
                    if (c->property("tag").toLongLong() == 4 && c->isVisible())
                        return c;
        return nullptr;
    };
    const QPoint middle = onMain([&] {
        QWidget* b = panelFrameButton();
        return b ? b->rect().center() : QPoint();
    });
    clickAt(panelFrameButton, middle);
    waitFor(QStringLiteral("the partner on its third frame"), [] {
        SeqImageOnDisk* im = besideImageTitled(kBesidePartner);
        return im && im->currentFrame == 2;
    });
    check(onMain([] { return window(kBesideDialog) != nullptr; }), QStringLiteral("the dialog is still up"));
    check(onMain([] { return besidePanelClosable(kBesidePartner); }) == 0,
          QStringLiteral("the side panel shows no close button under the dialog"));

    step(QStringLiteral("OK ends the dialog; the partner's window can be closed again"));
    waitDialogTakesInput(kBesideDialog);
    click(kBesideDialog, 1);
    waitWindowGone(kBesideDialog);
    waitFor(QStringLiteral("the partner's close button back"), [] {
        WindowNS* w = besideImageWindowTitled(kBesidePartner);
        return w && (w->styleMask() & WindowNS::Closable) != 0;
    });
    waitFor(QStringLiteral("the side panel's close button back"),
            [] { return besidePanelClosable(kBesidePartner) == 1; });
    quit();
}

// The dialog's "y = x" check box, which makes the overlay's y scale follow its x scale, comes up
// on where it was never set, and what the user turns it to is kept for the next time.
namespace overlayYEqualsXJourney {

const QString kYxDialog = QStringLiteral("Overlay and Linking");
const QString kYxImage = QStringLiteral("scaled.tif");

// The check box as the dialog shows it (main thread): 1 on, 0 off, -1 no such check box.
int yxBoxState()
{
    auto* b = qobject_cast<QAbstractButton*>(control(kYxDialog, 23));
    return b && b->isCheckable() ? (b->isChecked() ? 1 : 0) : -1;
}

QVariant yxStored() { return Pref(QStringLiteral("BioImage_link_xEqY")).value(); }

} // namespace overlayYEqualsXJourney

using namespace overlayYEqualsXJourney;

JOURNEY(overlay_dialog_y_equals_x_switch_is_kept)
{
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.full((24, 32), 40, numpy.uint8))\n"),
           {folder() + QLatin1Char('/') + kYxImage});
    start({folder() + QLatin1Char('/') + kYxImage});
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(kYxImage);
    runOnMain([] { Pref(QStringLiteral("BioImage_link_xEqY")).setValue(QVariant()); });

    step(QStringLiteral("the dialog opens with y = x on, the setting never made"));
    journeySteps::bringImageWindowToFront(kYxImage);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Overlay and Linking...")});
    waitWindow(kYxDialog);
    waitDialogTakesInput(kYxDialog);
    check(onMain([] { return yxBoxState(); }) == 1, QStringLiteral("y = x is a check box, shown on"));

    step(QStringLiteral("y = x turned off, then OK"));
    setChecked(kYxDialog, 23, false);
    waitFor(QStringLiteral("the setting stored off"), [] {
        const QVariant v = yxStored();
        return v.isValid() && !v.toBool();
    });
    click(kYxDialog, 1);
    waitWindowGone(kYxDialog);

    step(QStringLiteral("opened again, the dialog shows y = x off"));
    journeySteps::bringImageWindowToFront(kYxImage);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Overlay and Linking...")});
    waitWindow(kYxDialog);
    waitDialogTakesInput(kYxDialog);
    check(onMain([] { return yxBoxState(); }) == 0, QStringLiteral("y = x shown off, as left"));
    check(onMain([] { return !yxStored().toBool(); }), QStringLiteral("the stored setting still off"));
    click(kYxDialog, 2);
    waitWindowGone(kYxDialog);
    quit();
}

} // namespace qvj_journeysOverlayDialogBesideItsImage
