// The profile along a ROI's upper edge, chosen from the image's context menu: the Igor Text file
// it hands over read back by Python against numpy's reading of the same image.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageRoiTable.h"

using namespace journey;

namespace qvj_journeysRoiUpperEdgeProfile {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace roiProfileJourney {

// A ROI dragged on a one-frame 16-bit image; "profile a line (upper edge)" from the context menu
// over it; the wave holds the image's values along the ROI's top row, from its left edge to its
// right one.
JOURNEY(roi_profile_upper_edge_goes_to_igor)
{
    const QString tif = folder() + QStringLiteral("/rows.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:32, 0:40]\n"
                          "tifffile.imwrite(sys.argv[1], (1000 + 100 * y + 3 * x).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(tif);
    waitWindow(QStringLiteral("rows.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    drag([] { return journeySteps::imageViewport(QStringLiteral("rows.tif")); }, QPoint(10, 8), QPoint(34, 26));
    waitFor(QStringLiteral("one ROI"),
            [] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 1; });
    const QList<int> r = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        const rectT<int> b = seqImageRoiRectInt(im, 0, -1);
        return QList<int>{b.minX(), b.minY(), std::abs(b.s.x)};
    });
    check(r.size() == 3 && r[2] > 1, QStringLiteral("the drawn ROI has a width"));

    chooseContextMenuItem([] { return journeySteps::imageViewport(QStringLiteral("rows.tif")); }, QPoint(20, 16),
                          QStringLiteral("profile a line (upper edge)"));
    const QString itx = journeySteps::igorTextWritten();
    step(QStringLiteral("the wave read back against the image's row"));
    const QString out = python(QStringLiteral(R"(
import sys, re, numpy as np, tifffile
image = tifffile.imread(sys.argv[1])
left, top, width = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
text = open(sys.argv[2], encoding='latin-1').read()
waves = re.findall(r'WAVES(/\S+)*\s+(\S+)\s*\nBEGIN\n(.*?)\nEND', text, re.S)
assert len(waves) == 1, 'one wave, not %d' % len(waves)
flags, name, body = waves[0]
values = np.array(body.split(), dtype=float)
expected = image[top, left:left + width].astype(float)
assert np.array_equal(values, expected), ('values', values, expected)
assert name == 'rows_%d_%d_%d' % (left, top, width), name
assert re.search(r'^X\s+Display\s+' + re.escape(name) + r'\s*$', text, re.M), 'no Display of the wave'
print(name)
)"),
                               {tif, itx, QString::number(r[0]), QString::number(r[1]), QString::number(r[2])});
    step(QStringLiteral("the wave ") + out.trimmed());
    quit();
}

// "watershed segmentation..." from the image's Analyze menu opens its window named after the
// image window ("watershed (%@)" with the window's title, not the data ID).
JOURNEY(roi_watershed_window_is_named_after_the_image_window)
{
    const QString tif = folder() + QStringLiteral("/spots.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:32, 0:40]\n"
                          "tifffile.imwrite(sys.argv[1], (100 + 900 * ((x - 12) ** 2 + (y - 15) ** 2 < 20)).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(tif);
    waitWindow(QStringLiteral("spots.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("watershed segmentation...")});
    waitWindow(QStringLiteral("watershed (spots.tif)"));
    quit();
}

} // namespace roiProfileJourney

} // namespace qvj_journeysRoiUpperEdgeProfile
