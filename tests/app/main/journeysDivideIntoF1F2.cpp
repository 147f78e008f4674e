// "Divide into F1/F2" of the image's own menu keeps its whole title and no key of its own, so
// that Ctrl+F is "find active ROI" alone: pressed over an image scrolled away from its ROI, it
// brings the ROI back into view and makes no new image, while the menu item still divides the
// frames into two channels.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

using namespace journey;

namespace qvj_journeysDivideIntoF1F2 {

const QString kDivideImage = QStringLiteral("dividekey.tif");

// The scroll area of the image window's view (main thread).
QAbstractScrollArea* divideView()
{
    QWidget* vp = journeySteps::imageViewport(kDivideImage);
    return vp ? qobject_cast<QAbstractScrollArea*>(vp->parentWidget()) : nullptr;
}

struct Scrolled {
    int x = -1, y = -1, maxX = 0, maxY = 0, width = 0, height = 0;
};

Scrolled divideScroll()
{
    return onMain([] {
        Scrolled s;
        if (QAbstractScrollArea* v = divideView()) {
            s = {v->horizontalScrollBar()->value(), v->verticalScrollBar()->value(),
                 v->horizontalScrollBar()->maximum(), v->verticalScrollBar()->maximum(),
                 v->viewport()->width(), v->viewport()->height()};
        }
        return s;
    });
}

int imagesOpen()
{
    return onMain([] { return int(ImageDocumentList::shared().documents().size()); });
}

// needs: xvfb
JOURNEY(ctrl_f_finds_the_active_roi_and_divide_into_f1_f2_keeps_its_title)
{
    start();
    waitWindow(QStringLiteral("Log"));
    step(QStringLiteral("a one-channel picture larger than its window"));
    journeySteps::openTimeLapseTiff(kDivideImage, 1600, 1200, 2);
    const QStringList items = menuItems({QStringLiteral("ImageOption(each image)")});
    check(items.contains(QStringLiteral("Divide into F1/F2")),
          QStringLiteral("the item's whole title; items: ") + items.join(QLatin1String(", ")));

    step(QStringLiteral("a ROI drawn near the top left, then both scroll bars dragged to their ends"));
    journeySteps::drawFirstRoi(kDivideImage, QPoint(20, 20), QPoint(60, 60));
    bringToFront(kDivideImage);
    const Scrolled at0 = divideScroll();
    check(at0.x == 0 && at0.y == 0 && at0.maxX > 200 && at0.maxY > 200,
          QStringLiteral("the view at its origin with room to scroll (%1 x %2)").arg(at0.maxX).arg(at0.maxY));
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        const auto bar = [o]() -> QWidget* {
            QAbstractScrollArea* v = divideView();
            return v ? (o == Qt::Horizontal ? v->horizontalScrollBar() : v->verticalScrollBar()) : nullptr;
        };
        const QRect thumb = onMain([&] { return journeySteps::scrollBarThumb(static_cast<QScrollBar*>(bar())); });
        const QPoint to = o == Qt::Horizontal ? QPoint(thumb.center().x() + 4000, thumb.center().y())
                                              : QPoint(thumb.center().x(), thumb.center().y() + 4000);
        drag(bar, thumb.center(), to);
    }
    waitFor(QStringLiteral("both bars at their ends"), [] {
        const Scrolled s = divideScroll();
        return s.x == s.maxX && s.y == s.maxY;
    });
    const Scrolled away = divideScroll();
    // The ROI's corners in the viewport are the drag's, less the scrolled distance.
    check(60 - away.x < 0 && 60 - away.y < 0, QStringLiteral("the ROI out of view"));
    const int before = imagesOpen();

    step(QStringLiteral("Ctrl+F in the image window"));
    key(kDivideImage, Qt::Key_F, Qt::ControlModifier);
    waitFor(QStringLiteral("the view scrolled back to the ROI"), [] {
        const Scrolled s = divideScroll();
        return s.x < s.maxX && s.y < s.maxY;
    });
    const Scrolled found = divideScroll();
    check(20 - found.x >= 0 && 60 - found.x <= found.width && 20 - found.y >= 0 && 60 - found.y <= found.height,
          QStringLiteral("the whole ROI in view (scrolled to %1, %2)").arg(found.x).arg(found.y));
    check(imagesOpen() == before, QStringLiteral("no new image made by the key"));

    step(QStringLiteral("the menu item divides the frames into F1 and F2"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Divide into F1/F2")});
    waitFor(QStringLiteral("a new image of two channels"), [before] {
        return onMain([before] {
            SeqImageOnDisk* im = ImageDocumentList::shared().last();
            return int(ImageDocumentList::shared().documents().size()) == before + 1 && im && im->chanN == 2;
        });
    });
    quit();
}

} // namespace qvj_journeysDivideIntoF1F2
