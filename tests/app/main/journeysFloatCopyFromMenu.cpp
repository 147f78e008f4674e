// ImageOption › Create a floating point pixel image, offered in the ratio displays, on a
// two-channel time lapse written by tifffile and shown in the Ratio display as F1/F2, with the
// values its dialog offers (the current frame): a window "… float 1" opens whose pixels are the
// ratio of the TIFF's channels, and the program quits cleanly with it open. (The copy belonged
// to nobody and outlived its window at quit.)
#include "tests/app/main/journey.h"

#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/wincNS.h"

#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysFloatCopyFromMenu {

namespace floatCopyJourney {

// The image shown by the (non-tool) window with the title.
SeqImageOnDisk* floatCopyImageIn(const QString& title)
{
    for (QWidget* w : windows(title))
        if (w->windowType() != Qt::Tool)
            if (auto* ns = qobject_cast<WindowNS*>(w))
                if (auto* bw = dynamic_cast<BioImageWindow*>(windowtOf(ns)); bw && bw->image)
                    return bw->image;
    return nullptr;
}

} // namespace floatCopyJourney

using namespace floatCopyJourney;

JOURNEY(float_copy_from_the_menu_holds_the_ratio_frame_and_belongs_to_its_window)
{
    journeySteps::startAndOpenTwoChannelPair(
        QStringLiteral("numpy.where(c == 0, 400 + 30 * x + 10 * t, 200 + 20 * y + 5 * t)"));
    waitFor(QStringLiteral("a two-channel time lapse"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 2 && im->frameCount == 2;
    });
    // The command is offered in the ratio displays.
    journeySteps::chooseDisplayModeByKeys(QStringLiteral("pair.tif"), QStringLiteral("Ratio"), 3);
    step(QStringLiteral("the ratio settings' F1/F2"));
    journeySteps::bringImageWindowToFront(QStringLiteral("pair.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Ratio and [Ca] parameters...")});
    const QString ratioDialog = QStringLiteral("Ratio and [Ca] parameters");
    waitWindow(ratioDialog);
    setChecked(ratioDialog, 24, true);   // R = F1/F2
    click(ratioDialog, QStringLiteral("OK"));
    waitWindowGone(ratioDialog);
    waitFor(QStringLiteral("the ratio formed as F1/F2"),
            [] { return ImageDocumentList::shared().last()->ratio.ratioMode == 4; });

    journeySteps::bringImageWindowToFront(QStringLiteral("pair.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Create a floating point pixel image")});
    const QString dialog = QStringLiteral("Floating point pixel image");
    waitWindow(dialog);
    waitDialogTakesInput(dialog);
    click(dialog, 1);   // its offer: the current frame
    waitWindowGone(dialog);
    const QString copy = QStringLiteral("re: float 1$");
    waitWindow(copy);

    step(QStringLiteral("the copy: one 24 × 16 frame of 32-bit floats, F1/F2 = (400 + 30 x) / (200 + 20 y) of the TIFF's first frame"));
    const QString seen = onMain([copy] {
        SeqImageOnDisk* im = floatCopyImageIn(copy);
        if (!im)
            return QStringLiteral("no image in the window");
        const rectT<int> r = im->subregionRect(0);
        const auto* p = static_cast<const float*>(im->rawDataPtr(0, 0, 0));
        if (im->pixelType != 6 || im->frameCount != 1 || std::abs(r.s.x) != 24 || std::abs(r.s.y) != 16 || !p)
            return QStringLiteral("type %1, %2 frames, %3 × %4").arg(im->pixelType).arg(im->frameCount).arg(r.s.x).arg(r.s.y);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                const double want = (400.0 + 30 * x) / (200.0 + 20 * y);
                if (std::abs(double(p[y * 24 + x]) - want) > 1e-5 * want)
                    return QStringLiteral("pixel %1,%2 is %3, not %4").arg(x).arg(y).arg(double(p[y * 24 + x])).arg(want);
            }
        return QStringLiteral("equal");
    });
    check(seen == QStringLiteral("equal"), QStringLiteral("the float copy holds the ratio of the first frame: ") + seen);
    quit();
}

} // namespace qvj_journeysFloatCopyFromMenu
