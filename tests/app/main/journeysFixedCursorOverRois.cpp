// "Mouse Cursor Shape NOT Change" from the image option menu: hovering over a ROI's edge then
// leaves the cursor and the ROI's highlight alone, where before the option it showed the edge's
// resize cursor.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/BioImageWindow.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageRoiEditor.h"
#include "sequence/core/SeqImageRoiTable.h"
#include "ui/CursorNS.h"

#include <QCursor>
#include <QImage>
#include <QList>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysFixedCursorOverRois {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace fixedCursorJourney {

// The precise cross the view shows over the picture.
constexpr int32_t kPictureCross = 18006;

const QString kTitle = QStringLiteral("cell.tif");

QWidget* cellView() { return journeySteps::imageViewport(kTitle); }

// The ROI editor of the last image's window (main thread).
SeqImageRoiEditor* editorOfLastImage()
{
    BioImageWindow* w = BioImageWindow::windowFor(journeySteps::lastImage());
    return w ? w->roiEditor() : nullptr;
}

// Whether the view shows the cursor with the id (main thread).
bool viewShowsCursor(int32_t id)
{
    QWidget* vp = cellView();
    const QCursor* c = cursorForID(id);
    return vp && c && vp->cursor().shape() == c->shape() && vp->cursor().pixmap().toImage() == c->pixmap().toImage();
}

JOURNEY(fixed_cursor_option_leaves_the_roi_edges_alone)
{
    start({journeySteps::writeCellPicture()});   // 50 x 40 pixels
    waitWindow(kTitle);
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::drawFirstRoi(kTitle, QPoint(10, 8), QPoint(36, 28));
    // In the view, from the ROI and the magnification: the middle of the ROI's top edge, and a
    // pixel of the picture beside the ROI.
    const QList<QPoint> at = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        const rectT<int> b = seqImageRoiRectInt(im, 0, -1);
        const double zoom = (im->magnification > 0 ? im->magnification : 100.0) / 100.0;
        const auto view = [zoom](double x, double y) { return QPoint(int(std::lround(x * zoom)), int(std::lround(y * zoom))); };
        return QList<QPoint>{view(b.minX() + std::abs(b.s.x) / 2.0, b.minY()), view(45.5, 35.5)};
    });
    const QPoint edge = at[0], empty = at[1];

    step(QStringLiteral("hover over the ROI's top edge with the option off"));
    moveMouse(cellView, edge);
    waitFor(QStringLiteral("the edge's resize cursor"), [] {
        SeqImageRoiEditor* ed = editorOfLastImage();
        return ed && ed->hitRoi == 0 && ed->cursor == kRoiCursorResizeNS && viewShowsCursor(kRoiCursorResizeNS);
    });
    moveMouse(cellView, empty);
    waitFor(QStringLiteral("no ROI under the mouse, the picture's cross"), [] {
        SeqImageRoiEditor* ed = editorOfLastImage();
        return ed && ed->hitRoi == -1 && viewShowsCursor(kPictureCross);
    });

    journeySteps::bringImageWindowToFront(kTitle);
    chooseMenu({QStringLiteral("ImageOption(general)"), QStringLiteral("Mouse Cursor Shape NOT Change")});
    // The menu gone too: while it closes it would take the mouse.
    waitFor(QStringLiteral("the option on"), [] { return imageWindowSettings().cursorShapeFixed && programIdle(); });

    step(QStringLiteral("hover over the same edge with the option on"));
    moveMouse(cellView, edge);
    // The view heard the move once the picture's cross, which the option also keeps away, is gone.
    waitFor(QStringLiteral("the move over the edge handled"), [] { return !viewShowsCursor(kPictureCross); });
    const bool untouched = onMain([] {
        SeqImageRoiEditor* ed = editorOfLastImage();
        return ed && ed->hitRoi == -1 && ed->cursor != kRoiCursorResizeNS && !viewShowsCursor(kRoiCursorResizeNS);
    });
    check(untouched, QStringLiteral("hovering with the option on left the cursor and the highlight alone"));
    quit();
}

} // namespace fixedCursorJourney

} // namespace qvj_journeysFixedCursorOverRois
