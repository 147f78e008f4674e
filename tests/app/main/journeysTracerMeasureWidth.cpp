// The tracer's Measure tool in the XY slice viewer (View › XY Slice Viewer, Edit › Mode ›
// Measure): a click on a bright bar along x measures the bar's width across it, the shortest line
// through the point, and the status bar shows that width ("W:"); the "-" key narrows it down to
// half the smallest voxel size.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysTracerMeasureWidth {

namespace tracerMeasureJourney {

// An 8-bit stack of 16 slices of 100 x 96: a bar along x of 200 over a background of 20, 9 pixels
// across (rows 44 ... 52) with a rim of 150 (rows 43 and 53), written by tifffile as a z stack.
// The walls lie a third of a row past the rim, so a ray straight across the bar samples two
// thirds of a row beyond them, further than rays at a slant.
const double kBarRows[] = {200, 200, 200, 200, 200, 150, 20};

QString writeBar()
{
    const QString path = folder() + QStringLiteral("/bar.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:16, 0:96, 0:100]\n"
                          "inside = (x > 10) & (x < 90)\n"
                          "d = numpy.where(inside & (abs(y - 48) <= 4), 200, numpy.where(inside & (abs(y - 48) == 5), 150, 20))\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint8), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

// The width the status bar shows ("W: 9.000"), or -1 while it shows none.
double widthShown()
{
    return onMain([] {
        static const QRegularExpression width(QStringLiteral("W: ([0-9.]+)"));
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QLabel* label : top->findChildren<QLabel*>())
                if (const auto m = width.match(label->text()); m.hasMatch())
                    return m.captured(1).toDouble();
        return -1.0;
    });
}

} // namespace tracerMeasureJourney

using namespace tracerMeasureJourney;

JOURNEY(tracer_measure_click_on_a_bar_shows_its_width_across)
{
    journeySteps::measureInTheSliceViewer(writeBar());
    waitFor(QStringLiteral("a width shown"), [] { return widthShown() > 0; });
    const double shown = widthShown();
    // The threshold the sample found: across the bar the intensity runs linearly from row to row
    // (the rows of kBarRows at distances 0, 1, ... from the axis), and each wall lies where it
    // crosses the threshold.
    const double threshold = onMain([] {
        tagMainWindow* r = mainWindowRecord();
        NsSampler* sampler = r && r->workspace ? workspaceSampler(r->workspace) : nullptr;
        return sampler && ns_sampler_size(sampler) ? double(ns_sample_get_threshold(ns_sampler_last(sampler))) : -1.0;
    });
    double wall = -1;
    for (int d = 1; d < 7 && wall < 0; ++d)
        if (kBarRows[d] < threshold)
            wall = (d - 1) + (kBarRows[d - 1] - threshold) / (kBarRows[d - 1] - kBarRows[d]);
    const double expected = 2.0 * wall;
    step(QStringLiteral("width shown %1, threshold %2, width across the bar %3").arg(shown).arg(threshold).arg(expected));
    check(threshold > 20 && threshold < 200, QStringLiteral("the sample's threshold lies between the bar and the background"));
    check(std::abs(shown - expected) <= 0.01, QStringLiteral("the width shown is the bar's width across"));
    quit();
}

// The "-" key in Measure mode narrows the last sample by 5 % a press, down to half the smallest
// voxel size and no further.
JOURNEY(tracer_measure_minus_key_narrows_the_sample_to_half_the_smallest_voxel)
{
    const QString tracer = journeySteps::measureInTheSliceViewer(writeBar());
    waitFor(QStringLiteral("a width shown"), [] { return widthShown() > 0; });
    const double measured = widthShown();
    // The voxel sizes the tracer was given with the stack.
    const double smallestVoxel = onMain([] {
        tagMainWindow* r = mainWindowRecord();
        if (!r || !r->workspace)
            return -1.0;
        const NsVector3f size = workspaceVoxelInfo(r->workspace)->size;
        return double(std::min({size.x, size.y, size.z}));
    });
    check(smallestVoxel > 0, QStringLiteral("the tracer has the stack's voxel sizes"));
    constexpr int presses = 70;
    const double floor = 0.5 * smallestVoxel;
    check(measured * std::pow(0.95, presses) < 0.9 * floor, QStringLiteral("the presses take the width past its floor"));
    for (int i = 0; i < presses; ++i)
        key(tracer, Qt::Key_Minus);
    waitFor(QStringLiteral("the width shown at half the smallest voxel size"),
            [floor] { return std::abs(widthShown() - floor) <= 0.0005; });
    step(QStringLiteral("width measured %1, after %2 presses of - %3").arg(measured).arg(presses).arg(widthShown()));
    quit();
}

} // namespace qvj_journeysTracerMeasureWidth
