// A 16-bit stack in the tracer with Run › Projections › Sum: the view shows the sum projection
// stretched over the whole grey range (the brightest column sum white, the darkest black), at the
// greys numpy's stretch of the stack's own sums gives, not dimmed through the display range the
// volume's brightest voxel sets.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

using namespace journey;

namespace qvj_journeysTracerSumProjectionGreys {

namespace {

// An 8-slice 16-bit stack of 60 x 40 (fewer pages would open as channels): ground 100, the block
// x 10..19 at 4000 in every slice, the block x 30..39 at 4000 in slices 0 to 3. Answers the path and numpy's greys of the stretched
// sums at the ground, the half block and the full block.
QString sumWriteStack(QStringList* greys)
{
    const QString path = folder() + QStringLiteral("/sumblocks.tif");
    const QString out = python(QStringLiteral("import sys, numpy, tifffile\n"
                                              "d = numpy.full((8, 40, 60), 100, numpy.uint16)\n"
                                              "d[:, 10:30, 10:20] = 4000\n"
                                              "d[0:4, 10:30, 30:40] = 4000\n"
                                              "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'ZYX'})\n"
                                              "s = d.astype(numpy.float64).sum(axis=0)\n"
                                              "g = numpy.floor((s - s.min()) * 255 / (s.max() - s.min()) + 0.5)\n"
                                              "g = numpy.clip(g, 0, 255).astype(int)\n"
                                              "print(g[14, 45], g[14, 35], g[14, 15])\n"),
                               {path});
    *greys = out.simplified().split(QLatin1Char(' '));
    return path;
}

// The grey the tracer's view shows at image pixel (x, y); -1 without the view.
int sumShownGrey(const QString& tracer, int x, int y)
{
    const QPoint at = journeySteps::tracerViewPointOfPixel(x, y);
    return onMain([tracer, at] {
        QWidget* view = journeySteps::tracerViewIn(tracer);
        if (!view)
            return -1;
        const QImage shot = view->grab().toImage();
        return shot.valid(at) ? qGray(shot.pixel(at)) : -1;
    });
}

} // namespace

JOURNEY(tracer_sum_projection_of_a_16_bit_stack_spans_the_grey_range)
{
    QStringList greys;
    const QString path = sumWriteStack(&greys);
    check(greys.size() == 3, QStringLiteral("numpy's greys: %1").arg(greys.join(QLatin1Char(' '))));
    const QString tracer = journeySteps::openStackInTheTracer(path);
    // The maximum projection first, through the range the read sets (0 to 4000).
    waitFor(QStringLiteral("the blocks shown white in the maximum projection"),
            [tracer] { return sumShownGrey(tracer, 15, 14) == 255 && sumShownGrey(tracer, 35, 14) == 255; });

    chooseMenu({QStringLiteral("Run"), QStringLiteral("Projections"), QStringLiteral("Sum")});
    const int ground = greys[0].toInt(), half = greys[1].toInt(), full = greys[2].toInt();
    step(QStringLiteral("numpy's greys: ground %1, half block %2, full block %3").arg(ground).arg(half).arg(full));
    waitFor(QStringLiteral("the sum projection drawn at numpy's greys"), [tracer, ground, half, full] {
        return sumShownGrey(tracer, 45, 14) == ground && sumShownGrey(tracer, 35, 14) == half &&
               sumShownGrey(tracer, 15, 14) == full;
    });
    quit();
}

} // namespace qvj_journeysTracerSumProjectionGreys
