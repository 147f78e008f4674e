// The image side panel follows the movie recorder to the front as it follows an image window: a
// TIFF opened first is what the panel shows, the recorder opened from the camera panel's
// "options" pop-up takes the panel for its camera image at once (no run started), the TIFF's
// window clicked gives it back, and the recorder brought forward again takes it again. The
// panel used to keep showing the TIFF until a run's frames reached it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "acquisition/BioImageOnline.h"
#include "acquisition/view/MovieRecorderWindow.h"
#include "app/model/imageDocuments.h"
#include "image/core/BioImage.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QString>
#include <QWidget>

using namespace journey;

namespace qvj_journeysMovieRecorderSidePanel {

namespace movieRecorderSidePanelJourney {

const QString kRecorderPanel = QStringLiteral("CCD");
const QString kRecorderTitle = QStringLiteral("dummy camera movie recorder");

// The image the side panel shows (main thread).
const BioImage* sidePanelImage()
{
    return BioImageUtilDlg::shared().currentImage();
}

// The recorder's camera image, null before the recorder is there (main thread).
const BioImage* recorderCamera()
{
    MovieRecorderWindowT* w = programMovieRecorder();
    return w && w->recorderWindow() ? &w->recorderWindow()->recorder().camera() : nullptr;
}

// The item of the camera panel's "options" pop-up, as the pop-up shows it when it opens.
QAction* recorderOptionsItem(const QString& item)
{
    auto* b = qobject_cast<QPushButton*>(control(kRecorderPanel, 95));
    return journeySteps::shownMenuItem(b ? b->menu() : nullptr, item);
}

} // namespace movieRecorderSidePanelJourney

using namespace movieRecorderSidePanelJourney;

JOURNEY(movie_recorder_in_front_shows_its_camera_in_the_side_panel)
{
    const QString tiff = QStringLiteral("slope.tif");
    journeySteps::startAndOpenSlopeTiff(tiff, 40, 30);
    waitFor(QStringLiteral("the side panel showing the TIFF"), [] {
        return onMain([] {
            const BioImage* shown = sidePanelImage();
            return shown && shown == ImageDocumentList::shared().last();
        });
    });

    chooseMenu({QStringLiteral("Window"), kRecorderPanel});
    waitWindow(kRecorderPanel);
    step(QStringLiteral("choose \"Movie recorder...\" from the panel's options pop-up"));
    const QString item = QStringLiteral("Movie recorder...");
    check(onMain([item] { return recorderOptionsItem(item) != nullptr; }), QStringLiteral("no item \"Movie recorder...\""));
    check(onMain([item] { return recorderOptionsItem(item)->isEnabled(); }),
          QStringLiteral("the item \"Movie recorder...\" is disabled"));
    post([item] {
        if (QAction* a = recorderOptionsItem(item); a && a->isEnabled())
            a->trigger();
    });
    waitWindow(kRecorderTitle);
    waitFor(QStringLiteral("the side panel showing the recorder's camera"), [] {
        return onMain([] { return recorderCamera() && sidePanelImage() == recorderCamera(); });
    });
    check(onMain([] { return !programMovieRecorder()->recorderWindow()->recorder().isRunning(); }),
          QStringLiteral("no run was started"));

    journeySteps::bringImageWindowToFront(tiff);
    waitFor(QStringLiteral("the side panel showing the TIFF again"), [] {
        return onMain([] { return sidePanelImage() == ImageDocumentList::shared().last(); });
    });

    bringToFront(kRecorderTitle);
    waitFor(QStringLiteral("the side panel showing the recorder's camera again"), [] {
        return onMain([] { return sidePanelImage() == recorderCamera(); });
    });
    quit();
}

} // namespace qvj_journeysMovieRecorderSidePanel
