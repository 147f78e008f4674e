// The quantum-dot tracker dialog as a user opens it from an image's option menu: it stands beside
// the image window, so the frame whose detections it previews stays in view, and Cancel leaves.
// The tracking options, from the image's context menu after a run, come as a sheet on the image
// window: the 3-D trajectory view takes a click while they are up.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>
#include <QSpinBox>
#include <QTreeWidget>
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

JOURNEY(qdot_tracking_options_are_a_sheet_on_the_image)
{
    journeySteps::trackMovingDots();
    const QString image = QStringLiteral("dots.tif");
    const QString sheet = QStringLiteral("particle tracking options");

    step(QStringLiteral("particle tracking options... from the image's context menu"));
    journeySteps::bringImageWindowToFront(image);
    chooseContextMenuItem([image] { return journeySteps::imageViewport(image); }, QPoint(8, 8),
                          QStringLiteral("particle tracking options..."));
    waitWindow(sheet);
    const QString offered = onMain([sheet, image] {
        QWidget* d = window(sheet);
        QWidget* imageWindow = window(image);
        if (!d || !imageWindow)
            return QStringLiteral("no sheet or no image window");
        if (d->windowType() != Qt::Sheet || d->windowModality() != Qt::WindowModal || !d->parentWidget() ||
            d->parentWidget()->window() != imageWindow)
            return QStringLiteral("the options are no sheet on the image window");
        auto* tails = qobject_cast<QAbstractButton*>(control(sheet, 10));
        auto* frames = qobject_cast<QSpinBox*>(control(sheet, 11));
        if (!tails || !frames || tails->isChecked() || frames->value() != 50)
            return QStringLiteral("the options offer other than all of each trajectory and 50 frames");
        return QString();
    });
    check(offered.isEmpty(), offered);

    step(QStringLiteral("a click on the second trajectory row of the 3-D view while the sheet is up"));
    QString label;
    const QPoint at = onMain([&label] {
        QTreeWidget* list = journeySteps::trajectoryList();
        if (!list || list->topLevelItemCount() < 2)
            return QPoint(-1, -1);
        QTreeWidgetItem* row = list->topLevelItem(1);
        label = row->text(1);
        return journeySteps::trajectoryRowLabel(list, row);
    });
    check(at.x() >= 0, QStringLiteral("two trajectory rows listed"));
    clickAt([] {
        QTreeWidget* list = journeySteps::trajectoryList();
        return list ? list->viewport() : nullptr;
    }, at);
    waitFor(QStringLiteral("the row clicked chosen in the 3-D view's list"), [label] {
        QTreeWidget* list = journeySteps::trajectoryList();
        return list && list->currentItem() && list->currentItem()->text(1) == label;
    });

    step(QStringLiteral("the last frames only, with the 50 offered, and OK"));
    setChecked(sheet, 10, true);
    click(sheet, QStringLiteral("OK"));
    waitWindowGone(sheet);
    check(onMain([] {
              SeqImageOnDisk* im = ImageDocumentList::shared().last();
              return im && im->showTails && im->tailFrames == 50;
          }),
          QStringLiteral("the image draws the last 50 frames of each trajectory"));
    quit();
}

} // namespace qvj_journeysQdotTrackerBeside
