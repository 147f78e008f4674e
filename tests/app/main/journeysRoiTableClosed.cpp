// A ROI added in the ROI table ("edit ROI...") is measured when the table closes: its time-course
// plot opens with the ROI's mean, and the image is marked to carry the ROI back to its file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageRoiTable.h"

using namespace journey;

namespace qvj_journeysRoiTableClosed {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace roiTableClosedJourney {

JOURNEY(roi_table_added_roi_is_measured_and_kept_for_the_file)
{
    const QString tif = folder() + QStringLiteral("/ramp.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:64, 0:80]\n"
                          "tifffile.imwrite(sys.argv[1], (100 + 7 * x + 3 * y).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(tif);
    waitWindow(QStringLiteral("ramp.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    check(onMain([] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 0; }),
          QStringLiteral("the image starts without ROIs"));

    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("edit ROI...")});
    waitWindow(QStringLiteral("Edit ROIs"));
    click(QStringLiteral("Edit ROIs"), QStringLiteral("Add"));
    waitFor(QStringLiteral("the added ROI"),
            [] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 1; });
    onMain([] { journeySteps::lastImage()->headerNeedsSaving = false; });
    click(QStringLiteral("Edit ROIs"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Edit ROIs"));

    // The table adds its ROI as 40 x 40 pixels at (10, 10); its plot shows the ROI's mean.
    waitWindow(QStringLiteral("re: raw1 plot$"));
    const QList<double> got = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        const rectT<int> r = seqImageRoiRectInt(im, 0, -1);
        const auto& a = im->series[0].arrays[0];
        return QList<double>{double(r.minX()), double(r.minY()), double(std::abs(r.s.x)), double(std::abs(r.s.y)),
                             a.present() ? double(a.at(0, 0)) : -1.0, im->headerNeedsSaving ? 1.0 : 0.0};
    });
    check(got.size() == 6 && got[0] == 10 && got[1] == 10 && got[2] == 40 && got[3] == 40,
          QStringLiteral("the ROI is the table's 40 x 40 at (10, 10)"));
    const QString mean = python(QStringLiteral("import sys, tifffile\n"
                                               "a = tifffile.imread(sys.argv[1]).astype(float)\n"
                                               "print(repr(a[10:50, 10:50].mean()))\n"),
                                {tif});
    check(std::abs(got[4] - mean.trimmed().toDouble()) < 1e-3,
          QStringLiteral("the plot's value %1 is numpy's mean %2").arg(got[4]).arg(mean.trimmed()));
    check(got[5] == 1, QStringLiteral("the image is marked to write its new ROI back to its file"));
    quit();
}

// "remove this ROI" from the image's context menu removes the ROI under the mouse and marks the
// image to write its ROIs back to its file.
JOURNEY(roi_context_menu_removal_is_kept_for_the_file)
{
    const QString tif = folder() + QStringLiteral("/ramp.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:64, 0:80]\n"
                          "tifffile.imwrite(sys.argv[1], (100 + 7 * x + 3 * y).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(tif);
    waitWindow(QStringLiteral("ramp.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const auto viewport = [] { return journeySteps::imageViewport(QStringLiteral("ramp.tif")); };
    drag(viewport, QPoint(10, 8), QPoint(34, 26));
    waitFor(QStringLiteral("one ROI"),
            [] { return journeySteps::lastImage() && journeySteps::lastImage()->roiList.count() == 1; });
    activateWindowOf(viewport);
    onMain([] { journeySteps::lastImage()->headerNeedsSaving = false; });
    chooseContextMenuItem(viewport, QPoint(20, 16), QStringLiteral("remove this ROI"));
    waitFor(QStringLiteral("the ROI removed"), [] { return journeySteps::lastImage()->roiList.count() == 0; });
    check(onMain([] { return journeySteps::lastImage()->headerNeedsSaving; }),
          QStringLiteral("the image is marked to write its ROIs back to its file"));
    quit();
}

} // namespace roiTableClosedJourney

} // namespace qvj_journeysRoiTableClosed
