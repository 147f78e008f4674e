// The event search over ROI sizes leaves the image window usable beside it, as a user needs to
// look through the frames while the search window is up: opened from a time-course plot's
// context menu, the image window has no close box and its right arrow still shows the next
// frame; "Restore and close" then brings back the ROI drawn before and the close box.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqPlotView.h"

using namespace journey;

namespace qvj_journeysEventSearchBesideImage {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace eventSearchBesideImage {

// 12 frames of 40 x 32 pixels, each frame's pixels holding 100 times its index.
const char* const kBesideStack =
    "import sys, numpy, tifffile\n"
    "d = (numpy.arange(12, dtype=numpy.uint16) * 100)[:, None, None] * numpy.ones((1, 32, 40), numpy.uint16)\n"
    "tifffile.imwrite(sys.argv[1], d, imagej=True, metadata={'axes': 'TYX'})\n";

const QString kBesideImage = QStringLiteral("beside.tif");
const QString kBesideSearch = QStringLiteral("re:^Search events");

SeqPlotView* besidePlotView(const QString& title)
{
    QWidget* w = window(title);
    return w ? w->findChild<SeqPlotView*>() : nullptr;
}

// Whether the image window shows its close box.
bool besideImageClosable()
{
    auto* w = qobject_cast<WindowNS*>(window(kBesideImage));
    return w && (w->styleMask() & WindowNS::Closable) != 0;
}

// "x,y,w,h" of the image's first ROI at frame 0, and the count of ROIs.
QString besideFirstRoi()
{
    SeqImageOnDisk* im = journeySteps::lastImage();
    if (!im || im->roiList.count() < 1)
        return QString();
    const rectT<int> r = seqImageRoiRectInt(im, 0, 0);
    return QStringLiteral("%1,%2,%3,%4 of %5").arg(r.o.x).arg(r.o.y).arg(r.s.x).arg(r.s.y).arg(im->roiList.count());
}

} // namespace eventSearchBesideImage

using namespace eventSearchBesideImage;

JOURNEY(event_search_leaves_the_image_window_usable_beside_it)
{
    const QString tif = folder() + QStringLiteral("/beside.tif");
    python(QString::fromLatin1(kBesideStack), {tif});
    journeyMovie::openMovie(tif, kBesideImage, 12);
    drag([] { return journeySteps::imageViewport(kBesideImage); }, QPoint(10, 8), QPoint(34, 26));
    waitFor(QStringLiteral("one ROI"),
            [] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 1; });
    const QString drawn = onMain([] { return besideFirstRoi(); });
    step(QStringLiteral("the ROI drawn: ") + drawn);
    check(onMain([] { return besideImageClosable(); }), QStringLiteral("the image window has its close box"));
    const QString plot = QStringLiteral("re: raw1 plot$");
    waitWindow(plot);
    bringToFront(plot);
    const QPoint middle = onMain([plot] {
        SeqPlotView* v = besidePlotView(plot);
        return v ? QPoint(v->width() / 2, v->height() / 2) : QPoint();
    });
    chooseContextMenuItem([plot] { return static_cast<QWidget*>(besidePlotView(plot)); }, middle,
                          QStringLiteral("Search events by scanning entire image over time cousse ..."));
    waitWindow(kBesideSearch);
    check(onMain([] { return !besideImageClosable(); }),
          QStringLiteral("the image window has no close box while the search is up"));
    check(onMain([] { return journeySteps::lastImage()->currentFrame == 0; }), QStringLiteral("frame 0 shown"));

    journeySteps::bringImageWindowToFront(kBesideImage);
    key(kBesideImage, Qt::Key_Right);
    waitFor(QStringLiteral("the image window shows the next frame beside the search"),
            [] { return journeySteps::lastImage()->currentFrame == 1; });

    click(kBesideSearch, 2);  // restore and close
    waitWindowGone(kBesideSearch);
    waitFor(QStringLiteral("the ROI drawn before back"), [drawn] { return besideFirstRoi() == drawn; });
    waitFor(QStringLiteral("the image window's close box back"), [] { return besideImageClosable(); });
    quit();
}

} // namespace qvj_journeysEventSearchBesideImage
