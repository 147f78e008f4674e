// The quantum-dot tracker dialog as a user opens it from an image's option menu: it stands beside
// the image window, so the frame whose detections it previews stays in view, and Cancel leaves.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>
#include <QWidget>

using namespace journey;

namespace qvj_journeysQdotTrackerBeside {

namespace {

// The on-screen rectangle of the image's view in the window with the title (empty when none).
QRect qdotBesideImageViewRect(const QString& title)
{
    // The view class has no meta-object of its own: found among the scroll areas by its type.
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (dynamic_cast<BioImageView*>(area))
                return QRect(area->mapToGlobal(QPoint(0, 0)), area->size());
    return QRect();
}

} // namespace

// needs: xvfb
JOURNEY(qdot_tracker_dialog_stands_beside_the_image)
{
    journeySteps::openMovingDots();

    step(QStringLiteral("QDot tracker... from the image's option menu"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QDot tracker...")});
    waitWindow(QStringLiteral("QDot tracker"));
    const QString placement = onMain([] {
        QWidget* dialog = window(QStringLiteral("QDot tracker"));
        QWidget* imageWindow = window(QStringLiteral("dots.tif"));
        const QRect view = qdotBesideImageViewRect(QStringLiteral("dots.tif"));
        if (!dialog || !imageWindow || view.isEmpty())
            return QStringLiteral("no dialog, image window or image view");
        const QRect d = dialog->frameGeometry(), w = imageWindow->frameGeometry();
        if (d.intersects(view))
            return QStringLiteral("the dialog (%1,%2 %3x%4) covers the image (%5,%6 %7x%8)")
                .arg(d.x()).arg(d.y()).arg(d.width()).arg(d.height())
                .arg(view.x()).arg(view.y()).arg(view.width()).arg(view.height());
        if (d.left() <= w.right() || d.top() != w.top())
            return QStringLiteral("the dialog at %1,%2 is not right of the image window's %3,%4 with tops level")
                .arg(d.left()).arg(d.top()).arg(w.right()).arg(w.top());
        return QString();
    });
    check(placement.isEmpty(), placement);

    step(QStringLiteral("Cancel: no tracker on the image"));
    click(QStringLiteral("QDot tracker"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("QDot tracker"));
    check(onMain([] {
              SeqImageOnDisk* image = ImageDocumentList::shared().last();
              return image && !image->tracker && !image->qdotPreview;
          }),
          QStringLiteral("Cancel left no tracker and no preview"));
    quit();
}

} // namespace qvj_journeysQdotTrackerBeside
