// The image in the Igor layout of a sequence's plot export, as a user reaches it: its frame on
// the page follows the window's picture, zoom included.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QDir>

using namespace journey;

namespace qvj_journeysIgorLayoutFrame {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace igorLayoutFrameJourney {

// The image's magnification (main thread).
double magnificationOnMain()
{
    SeqImageOnDisk* im = ImageDocumentList::shared().last();
    return im ? double(im->magnification) : 0.0;
}

double shownMagnification() { return onMain([] { return magnificationOnMain(); }); }

// A 300 x 250 picture written by tifffile, zoomed in three steps by the zoom key (Control and
// "="), exported from File › Export › to Igor/E with the choices the dialog offers (the window's
// picture placed in a layout named by the data): the picture's frame on the page is a quarter
// of the zoomed picture (at least 200 points a side), read back from the Igor Text file.
JOURNEY(igorlayout_image_frame_is_a_quarter_of_the_zoomed_picture)
{
    journeySteps::startAndOpenSlopeTiff(QStringLiteral("wide.tif"), 300, 250);
    const double opened = shownMagnification();
    step(QStringLiteral("opened at %1 %").arg(opened));
    double zoom = opened;
    for (int press = 0; press < 3; ++press) {
        key(QStringLiteral("wide.tif"), Qt::Key_Equal, Qt::ControlModifier);
        const double was = zoom;
        waitFor(QStringLiteral("a step up from %1 %").arg(was), [was] { return magnificationOnMain() > was; });
        zoom = shownMagnification();
    }
    step(QStringLiteral("zoomed to %1 %").arg(zoom));
    const double vertical = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->stored.yRatio > 0 ? double(im->stored.yRatio) : 100.0;
    });
    // The picture: the whole frame at the zoom, in whole points.
    const int pictureW = int(300 * zoom / 100), pictureH = int(250 * zoom * vertical / 10000);
    check(pictureW > 800, QStringLiteral("the zoomed picture is wider than 800 points"));

    const QString dialog = journeySteps::openIgorExport();
    click(dialog, 1);
    const QString itx = journeySteps::igorTextWritten();
    const QString out = python(QStringLiteral(R"(
import sys, re
text = open(sys.argv[1], encoding='latin-1').read()
w, h = int(sys.argv[2]), int(sys.argv[3])
frames = re.findall(r'^X Layout /C=1 \S+?\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\)/O=8/F=0 as ', text, re.M)
assert frames and not frames[1:], 'one layout made with the picture, not %r' % frames
l, t, r, b = (int(v) for v in frames[0])
want_w, want_h = max(200.0, w / 4), max(200.0, h / 4)
# left and right are each cut to whole points: a side may lose one
assert -1 <= (r - l) - want_w <= 1 and -1 <= (b - t) - want_h <= 1, ((l, t, r, b), want_w, want_h)
print('%d x %d' % (r - l, b - t))
)"),
                               {itx, QString::number(pictureW), QString::number(pictureH)});
    step(QStringLiteral("the picture's frame ") + out.trimmed());
    quit();
}

} // namespace igorLayoutFrameJourney

} // namespace qvj_journeysIgorLayoutFrame
