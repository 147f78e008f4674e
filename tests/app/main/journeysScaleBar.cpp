// The scale bar as a user sets it up: ImageOption(each image) › Scale... on a picture, the pixel
// size typed into the sheet, the bar switched on, then dragged with the mouse and zoomed.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QImage>
#include <QLineEdit>
#include <QRect>

#include <cmath>
#include <cstdlib>

using namespace journey;

namespace qvj_journeysScaleBar {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace scaleBarJourney {

const QString kImage = QStringLiteral("dark.tif");
const QString kScaleSheet = QStringLiteral("Scale");

// The bounding box of the white pixels of the picture above row `belowRow` (the bar; the one
// bright pixel of the frame lies in its far corner).
QRect whiteBox(const QImage& picture, int belowRow)
{
    QRect box;
    for (int y = 0; y < std::min(belowRow, picture.height()); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (qRed(p) >= 250 && qGreen(p) >= 250 && qBlue(p) >= 250)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// What the image window shows now: its picture, the magnification and the scroll position.
struct BarShown {
    QImage picture;
    double zoom = 0;
    QPoint scroll;
};

// (main thread)
BarShown shownOnMain()
{
    BarShown s;
    for (QWidget* w : windows(kImage))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area)) {
                const bioImageDrawing::PanelGeometry g = view->geometry();
                s.picture = view->viewport()->grab().toImage();
                s.zoom = g.zoomX;
                s.scroll = QPoint(int(g.scrollX), int(g.scrollY));
            }
    return s;
}

BarShown shownNow() { return onMain([] { return shownOnMain(); }); }

// Whether the bar of `length` µm at `pixel` µm a pixel lies where the window's corner and the
// drag put it: 10 points from the top left corner of the picture the window shows (scrolled or
// not) plus the drag, as long as the length at the zoom.
bool barAt(const BarShown& s, QPoint drag, double length, double pixel, QString* seen)
{
    const QRect box = whiteBox(s.picture, s.picture.height() / 2);
    const double want = length / pixel * s.zoom;
    *seen = QStringLiteral("zoom %1, scrolled (%9, %10): the bar at (%2, %3), %4 x %5 points; wanted at (%6, %7), %8 long")
                .arg(s.zoom)
                .arg(box.left())
                .arg(box.center().y())
                .arg(box.width())
                .arg(box.height())
                .arg(10 + drag.x())
                .arg(10 + drag.y())
                .arg(want)
                .arg(s.scroll.x())
                .arg(s.scroll.y());
    return !box.isEmpty() && std::abs(box.left() - (10 + drag.x())) <= 1 &&
           std::abs(box.center().y() - (10 + drag.y())) <= 1 && box.height() <= 3 && std::abs(box.width() - want) <= 1;
}

// Waits for the bar at the place; fails naming where it was seen last.
void waitForBar(const QString& what, QPoint drag)
{
    QString seen;
    if (!waitUntil([&seen, drag] { return barAt(shownOnMain(), drag, 100, 0.5, &seen); }, 60000))
        fail(what + QStringLiteral(" did not happen within 60 s; ") + seen);
    step(seen);
}

// A dark picture (320 x 200, 0 but one bright pixel in the far corner) written by tifffile. The
// scale sheet on its window offers the length 100.0 µm without label, the show switch greyed
// out while there is no pixel size; 0.5 µm typed and the bar switched on: a 200-point bar 10
// points from the top left corner. Dragged 30 right and 20 down, then zoomed one step by the
// zoom key, it keeps its 40 and 30 points from the corner while its length follows the zoom.
JOURNEY(scale_bar_set_in_its_sheet_dragged_and_zoomed_keeps_its_place_at_the_corner)
{
    const QString tif = folder() + QLatin1Char('/') + kImage;
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "a = numpy.zeros((200, 320), numpy.uint16)\n"
                          "a[199, 319] = 1000\n"
                          "tifffile.imwrite(sys.argv[1], a)\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitFor(QStringLiteral("the 320 x 200 image"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->fullRect.s.x == 320 && im->fullRect.s.y == 200;
    });
    journeySteps::bringImageWindowToFront(kImage);
    const BarShown before = shownNow();
    check(whiteBox(before.picture, before.picture.height() / 2).isEmpty(), QStringLiteral("no bar before"));

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Scale...")});
    waitDialogTakesInput(kScaleSheet);
    struct Offered {
        bool sheetOnImage = false;
        QString pixel, length;
        bool showEnabled = false, labelOn = true, fontShown = true;
    };
    const Offered offered = onMain([] {
        Offered o;
        QWidget* d = window(kScaleSheet);
        o.sheetOnImage = d && d->windowType() == Qt::Sheet && d->parentWidget() &&
                         d->parentWidget()->window()->windowTitle() == kImage;
        auto text = [](int tag) {
            auto* e = qobject_cast<QLineEdit*>(control(kScaleSheet, tag));
            return e ? e->text() : QString();
        };
        o.pixel = text(6);
        o.length = text(7);
        QWidget* show = control(kScaleSheet, 9);
        o.showEnabled = show && show->isEnabled();
        auto* label = qobject_cast<QAbstractButton*>(control(kScaleSheet, 26));
        o.labelOn = label && label->isChecked();
        QWidget* font = control(kScaleSheet, 12);
        o.fontShown = font && !font->isHidden();
        return o;
    });
    step(QStringLiteral("offered: pixel size \"%1\", length \"%2\"").arg(offered.pixel, offered.length));
    check(offered.sheetOnImage, QStringLiteral("the scale dialog is a sheet on the image window"));
    check(offered.length == QStringLiteral("100.0"), QStringLiteral("the length offered with one decimal"));
    check(offered.showEnabled == (offered.pixel.toDouble() > 0), QStringLiteral("the show switch waits for a pixel size"));
    check(!offered.labelOn && !offered.fontShown, QStringLiteral("no label offered, and no font size shown"));

    type(kScaleSheet, 6, QStringLiteral("0.5"));
    key(kScaleSheet, Qt::Key_Tab);
    waitFor(QStringLiteral("the show switch enabled by the pixel size"), [] {
        QWidget* show = control(kScaleSheet, 9);
        return show && show->isEnabled();
    });
    setChecked(kScaleSheet, 9, true);
    click(kScaleSheet, 1);
    waitWindowGone(kScaleSheet);

    waitForBar(QStringLiteral("the bar drawn at the corner"), QPoint(0, 0));

    // Dragged by the middle of its line.
    const QPoint from(10 + 100, 10), to = from + QPoint(30, 20);
    drag([] { return journeySteps::imageViewport(kImage); }, from, to);
    waitForBar(QStringLiteral("the bar dragged 30 right and 20 down"), QPoint(30, 20));

    journeySteps::bringImageWindowToFront(kImage);
    const double was = shownNow().zoom;
    key(kImage, Qt::Key_Equal, Qt::ControlModifier);
    waitFor(QStringLiteral("a zoom step up from %1").arg(was), [was] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->magnification / 100.0 > was;
    });
    waitForBar(QStringLiteral("the zoomed bar still 40 and 30 points from the corner"), QPoint(30, 20));
    quit();
}

} // namespace scaleBarJourney

} // namespace qvj_journeysScaleBar
