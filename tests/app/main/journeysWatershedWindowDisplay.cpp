// The watershed segmentation window segments what the image window shows: the plane of the
// display mode, with the display range the side panel set, as a user reaches them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqWatershedSegmentationWindow.h"
#include "ui/SlideTextEditNS.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>

using namespace journey;

namespace qvj_journeysWatershedWindowDisplay {

namespace watershedDisplayJourney {

// An RGB time lapse of two frames, 40 x 32: red holds a square of 500 at (6..11, 6..11), green a
// square of 900 at (24..31, 16..23), both on a floor of 50 with a small ramp; blue is 20.
// Prints the green channel's largest value, as numpy reads the file.
const char* const kTwoColours =
    "import sys, numpy, tifffile\n"
    "t, y, x = numpy.mgrid[0:2, 0:32, 0:40]\n"
    "floor = 50 + (x + y) % 4\n"
    "r = numpy.where((x >= 6) & (x < 12) & (y >= 6) & (y < 12), 500, floor)\n"
    "g = numpy.where((x >= 24) & (x < 32) & (y >= 16) & (y < 24), 900, floor)\n"
    "b = numpy.full_like(r, 20)\n"
    "tifffile.imwrite(sys.argv[1], numpy.stack([r, g, b], axis=-1).astype(numpy.uint16), photometric='rgb')\n"
    "print(int(tifffile.imread(sys.argv[1])[0, ..., 1].max()))\n";

SeqWatershedSegmentationWindow* watershedWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* ws = dynamic_cast<SeqWatershedSegmentationWindow*>(w); ws && ws->isVisible())
            return ws;
    return nullptr;
}

// The largest value kept in any particle of the first ROI; -1 without particles.
double largestKept()
{
    SeqWatershedSegmentationWindow* w = watershedWindow();
    double out = -1;
    if (!w || w->model().result.empty())
        return out;
    for (const auto& p : w->model().result[0]->particles)
        out = std::max(out, p->maxValue);
    return out;
}

} // namespace watershedDisplayJourney

// Shown in F2 with the display range 100.25 to 600 typed into the side panel, the window starts
// its minimum field from 100.25, every digit of it, finds the green square (numpy's largest green
// value) and, with the cut switch clicked, keeps nothing above 600.
JOURNEY(watershed_window_segments_the_shown_plane_in_its_display_range)
{
    using namespace watershedDisplayJourney;
    const QString tif = folder() + QStringLiteral("/colours.tif");
    bool ok = false;
    const double greenMax = python(QString::fromLatin1(kTwoColours), {tif}).trimmed().toDouble(&ok);
    check(ok && greenMax == 900, QStringLiteral("numpy read the green square"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("colours.tif"));
    waitFor(QStringLiteral("a three-channel time lapse"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 3 && im->frameCount == 2;
    });
    journeySteps::chooseDisplayModeByKeys(QStringLiteral("colours.tif"), QStringLiteral("F2"), 2);
    journeySteps::typeDisplayRangeInSidePanel(QStringLiteral("colours.tif"), QStringLiteral("100.25"),
                                              QStringLiteral("600"));
    waitFor(QStringLiteral("the display drawing 100.25 to 600"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->curDispRecord && im->curDispRecord->dispMin == 100.25 && im->curDispRecord->dispMax == 600;
    });

    journeySteps::bringImageWindowToFront(QStringLiteral("colours.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("watershed segmentation...")});
    waitWindow(QStringLiteral("watershed (colours.tif)"));
    waitFor(QStringLiteral("the particles found"), [] { return largestKept() > 0 && programIdle(); });
    const QString start = onMain([] { return watershedWindow()->minIntensityField()->text(); });
    const double found = onMain([] { return largestKept(); });
    step(QStringLiteral("the minimum offered \"%1\", the largest value kept %2").arg(start).arg(found));
    check(start == QStringLiteral("100.25"), QStringLiteral("the minimum starts from the display minimum in use"));
    check(found == greenMax, QStringLiteral("the particles are the green plane's, which F2 shows"));

    journeySteps::clickCheckBox(QStringLiteral("cut above display range"), [] {
        SeqWatershedSegmentationWindow* w = watershedWindow();
        return w ? static_cast<QWidget*>(w->cutBox()) : nullptr;
    });
    waitFor(QStringLiteral("the pass with the cut"), [] {
        SeqWatershedSegmentationWindow* w = watershedWindow();
        return w && w->cutBox()->isChecked() && largestKept() > 0 && programIdle();
    });
    const double cut = onMain([] { return largestKept(); });
    step(QStringLiteral("with the cut the largest value kept is %1").arg(cut));
    check(cut == 600, QStringLiteral("nothing is kept above the display maximum in use"));
    quit();
}

} // namespace qvj_journeysWatershedWindowDisplay
