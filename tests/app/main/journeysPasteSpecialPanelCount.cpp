// Edit › "Paste Special..." of a display mode that shows another number of panels: tifffile
// writes two images of two channels; the first, set to Merge in the side panel, is copied with
// Edit › Copy; the second (Raw, two panels) takes "Display mode" in the paste special dialog and
// shows one panel, and its window keeps the size of each panel: its image view is half as high.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QWidget>

#include <cstdlib>

using namespace journey;

namespace qvj_journeysPasteSpecialPanelCount {

namespace {

constexpr int kPasteWidth = 160, kPasteHeight = 90;
const QString kPasteCopied = QStringLiteral("merged.tif");
const QString kPastePasted = QStringLiteral("pasted.tif");
const QString kPasteDialog = QStringLiteral("Paste special");

// The open image read from `name`, or null (main thread).
SeqImageOnDisk* pasteImageNamed(const QString& name)
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (doc && doc->windowTitle.startsWith(name))
            return doc.get();
    return nullptr;
}

// The height of the image view of the window of `name`; -1 without one (main thread).
int pasteViewHeight(const QString& name)
{
    BioImageWindow* w = BioImageWindow::windowFor(pasteImageNamed(name));
    return w && w->imageView() ? w->imageView()->height() : -1;
}

} // namespace

JOURNEY(paste_special_of_a_merged_display_mode_halves_the_two_panel_window)
{
    start();
    waitWindow(QStringLiteral("Log"));
    // The copied image opened last: the side panel's display mode is set on the last image.
    for (const QString& name : {kPastePasted, kPasteCopied}) {
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "c, y, x = numpy.mgrid[0:2, 0:%1, 0:%2]\n"
                              "a = numpy.where(c == 0, 100 + 2 * x, 100 + 2 * y)\n"
                              "tifffile.imwrite(sys.argv[1], a.astype(numpy.uint16), imagej=True, metadata={'axes': 'CYX'})\n")
                   .arg(kPasteHeight)
                   .arg(kPasteWidth),
               {folder() + QLatin1Char('/') + name});
        journeySteps::openWrittenTimeLapse(name);
        waitFor(QStringLiteral("%1 of two channels").arg(name), [name] {
            return onMain([name] {
                SeqImageOnDisk* im = pasteImageNamed(name);
                return im && im->chanN == 2 && im->panelCountShown() == 2;
            });
        });
    }
    waitWindowGone(QStringLiteral("About Qorvane"));

    journeySteps::bringImageWindowToFront(kPasteCopied);
    journeySteps::chooseDisplayModeByKeys(kPasteCopied, QStringLiteral("Merge"), 5);
    journeySteps::bringImageWindowToFront(kPasteCopied);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy")});

    journeySteps::bringImageWindowToFront(kPastePasted);
    waitUntil([] { return programIdle(); }, 60000);
    const int twoPanels = onMain([] { return pasteViewHeight(kPastePasted); });
    check(twoPanels > kPasteHeight, QStringLiteral("the two panels shown (view height %1)").arg(twoPanels));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste Special...")});
    waitDialogTakesInput(kPasteDialog);
    click(kPasteDialog, 13);   // "Display mode"
    click(kPasteDialog, QStringLiteral("OK"));
    waitWindowGone(kPasteDialog);
    waitFor(QStringLiteral("the pasted image merged in a window of one panel"), [twoPanels] {
        return onMain([twoPanels] {
            SeqImageOnDisk* im = pasteImageNamed(kPastePasted);
            const int h = pasteViewHeight(kPastePasted);
            return im && im->getDispMode() == 5 && std::abs(2 * h - twoPanels) <= 2;
        });
    });
    quit();
}

} // namespace qvj_journeysPasteSpecialPanelCount
