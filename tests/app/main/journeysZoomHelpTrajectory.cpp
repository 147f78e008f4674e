// Window › Zoom fitting an image window to its image, the Help button of an image dialog opening
// its section of the manual, and a point row picked in the trajectory drawer moving the image to
// that point's frame.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"
#include "tracking/view/QDotDrawerWindow.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTreeWidget>

#include <cmath>
#include <limits>

using namespace journey;

namespace qvj_journeysZoomHelpTrajectory {

namespace {

const QString kEachImageMenu = QStringLiteral("ImageOption(each image)");

SeqImageOnDisk* lastImageDocument()
{
    return ImageDocumentList::shared().last();
}

BioImageView* imageViewOf(const QString& title)
{
    // The view class has no meta-object of its own: found among the scroll areas by its type.
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view;
    return nullptr;
}

} // namespace

JOURNEY(window_zoom_fits_the_image_window_to_its_image)
{
    start();
    waitWindow(QStringLiteral("Log"));
    // Wider than the menu bar keeps any window.
    journeySteps::openTimeLapseTiff(QStringLiteral("zoom.tif"), 1000, 300, 3);
    check(onMain([] { return imageViewOf(QStringLiteral("zoom.tif")) != nullptr; }), QStringLiteral("the image's view"));

    step(QStringLiteral("the window made smaller than its image, the view scrolled"));
    // As a drag of the window's corner leaves it: too small for the image in both directions.
    runOnMain([] { imageViewOf(QStringLiteral("zoom.tif"))->window()->resize(600, 200); });
    waitFor(QStringLiteral("scroll bars for the hidden part"), [] {
        BioImageView* v = imageViewOf(QStringLiteral("zoom.tif"));
        return v->horizontalScrollBar()->maximum() > 0 && v->verticalScrollBar()->maximum() > 0;
    });
    runOnMain([] {
        BioImageView* v = imageViewOf(QStringLiteral("zoom.tif"));
        v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());
        v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum());
    });
    const QPoint topLeft = onMain([] { return imageViewOf(QStringLiteral("zoom.tif"))->window()->geometry().topLeft(); });

    step(QStringLiteral("Window › Zoom"));
    chooseMenu({QStringLiteral("Window"), QStringLiteral("Zoom")});
    // The file's own size at the window's 100 %: the view shows all of it, from its corner.
    waitFor(QStringLiteral("the view showing the whole 1000 x 300 image"), [] {
        BioImageView* v = imageViewOf(QStringLiteral("zoom.tif"));
        return v->viewport()->size() == QSize(1000, 300);
    });
    check(onMain([] {
              BioImageView* v = imageViewOf(QStringLiteral("zoom.tif"));
              return v->horizontalScrollBar()->value() == 0 && v->verticalScrollBar()->value() == 0;
          }),
          QStringLiteral("the view scrolled to the image's top-left corner"));
    check(onMain([] { return imageViewOf(QStringLiteral("zoom.tif"))->window()->geometry().topLeft(); }) == topLeft,
          QStringLiteral("the window's top edge where it was"));
    quit();
}

JOURNEY(line_compress_help_opens_its_section_of_the_manual)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::recordDesktopUrls();
    journeySteps::openTimeLapseTiff(QStringLiteral("help.tif"), 32, 24, 4);
    chooseMenu({kEachImageMenu, QStringLiteral("Analyze"), QStringLiteral("Line Compress...")});
    waitWindow(QStringLiteral("Line Compress"));
    const int seen = journeySteps::desktopUrlCount();
    click(QStringLiteral("Line Compress"), QStringLiteral("Help"));
    journeySteps::expectPageOpened(seen, QStringLiteral("imaging.html"), QStringLiteral("linecompress"));
    check(window(QStringLiteral("Line Compress")) != nullptr, QStringLiteral("the dialog stays open"));
    click(QStringLiteral("Line Compress"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Line Compress"));
    quit();
}

namespace {

QTreeWidget* trajectoryDrawerList()
{
    SeqImageOnDisk* image = lastImageDocument();
    QWidget* drawer = image ? qdotDrawerOf(image) : nullptr;
    return drawer ? drawer->findChild<QTreeWidget*>(QStringLiteral("1")) : nullptr;
}

} // namespace

JOURNEY(trajectory_drawer_point_row_shows_its_frame)
{
    step(QStringLiteral("tifffile writes three dots moving through 30 frames and a synapse image"));
    const QString lapse = folder() + QStringLiteral("/dots.tif");
    const QString synapses = folder() + QStringLiteral("/synapses.tif");
    journeySteps::writeMovingDotsAndSynapses(lapse, synapses);

    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({lapse});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("dots.tif"));
    bringToFront(QStringLiteral("dots.tif"));
    chooseMenu({kEachImageMenu, QStringLiteral("Analyze"), QStringLiteral("QDot tracker...")});
    waitWindow(QStringLiteral("QDot tracker"));
    click(QStringLiteral("QDot tracker"), QStringLiteral("OK"));
    waitWindow(QStringLiteral("Qdot3D"));
    click(QStringLiteral("Qdot3D"), QStringLiteral("synapse image..."));
    answerOpenPanel({synapses});
    waitWindowGone(QStringLiteral("Open"));
    waitWindow(QStringLiteral("trajectories"));

    step(QStringLiteral("click the longest trajectory on the image"));
    const journeySteps::TrajectoryPick pick = onMain([] {
        return journeySteps::pickLongestTrajectoryClearOfOthers(lastImageDocument(), imageViewOf(QStringLiteral("dots.tif")));
    });
    check(pick.spot >= 0, QStringLiteral("a point of the longest trajectory clear of the others"));
    clickAt([] { return imageViewOf(QStringLiteral("dots.tif"))->viewport(); }, pick.at);
    waitFor(QStringLiteral("the picked trajectory listed in the drawer"),
            [] { return trajectoryDrawerList() && trajectoryDrawerList()->topLevelItemCount() == 1 && trajectoryDrawerList()->topLevelItem(0)->childCount() > 3; });

    step(QStringLiteral("click a point row of the drawer"));
    // The third point row: its frame as the row names it (0-based, as stored), which is not the
    // frame the image shows now.
    struct Row {
        QPoint at;
        int frame = -1;
    };
    const Row row = onMain([] {
        Row r;
        QTreeWidget* list = trajectoryDrawerList();
        QTreeWidgetItem* spot = list->topLevelItem(0);
        spot->setExpanded(true);
        int pointRows = 0;
        for (int i = 0; i < spot->childCount(); ++i) {
            QTreeWidgetItem* item = spot->child(i);
            if (!item->text(3).isEmpty())
                continue;   // a run row counts its points
            if (++pointRows < 3)
                continue;
            const int frame = item->text(1).toInt();
            if (frame == int(lastImageDocument()->currentFrame))
                continue;
            list->scrollToItem(item);
            const QRect rect = list->visualItemRect(item);
            r.at = QPoint(std::min(rect.left() + 30, list->viewport()->width() / 2), rect.center().y());
            r.frame = frame;
            break;
        }
        return r;
    });
    check(row.frame >= 0, QStringLiteral("a point row of another frame"));
    clickAt([] { return trajectoryDrawerList()->viewport(); }, row.at);
    waitFor(QStringLiteral("the image on the point's frame %1").arg(row.frame),
            [&row] { return lastImageDocument()->currentFrame == row.frame; });
    quit();
}

} // namespace qvj_journeysZoomHelpTrajectory
