// The tracer's View › Palette: the "Red" and "Blue" palettes show the image in a red and a blue
// ramp of its values (value v as (v, 0, 0) and (0, 0, v)), checked on the drawn pixels.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QImage>
#include <QWidget>

using namespace journey;

namespace qvj_journeysTracerPaletteColours {

namespace tracerPaletteJourney {

// A 16-slice 8-bit stack of 60 x 40: value 200 in the block x 20..39, y 10..29 of slice 8, 20
// elsewhere, written by tifffile as a z stack.
QString writeStackWithBlock()
{
    const QString path = folder() + QStringLiteral("/paletteblock.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.full((16, 40, 60), 20, numpy.uint8)\n"
                          "d[8, 10:30, 20:40] = 200\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

// The colour the tracer's view shows at image pixel (x, y); 0 without the view.
QRgb shownAt(const QString& tracer, int x, int y)
{
    const QPoint at = journeySteps::tracerViewPointOfPixel(x, y);
    return onMain([tracer, at]() -> QRgb {
        QWidget* view = journeySteps::tracerViewIn(tracer);
        if (!view)
            return 0;
        const QImage shot = view->grab().toImage();
        return shot.valid(at) ? shot.pixel(at) & 0xFFFFFFu : 0;
    });
}

} // namespace tracerPaletteJourney

using namespace tracerPaletteJourney;

JOURNEY(tracer_red_and_blue_palettes_show_their_own_colours)
{
    const QString tracer = journeySteps::openStackInTheTracer(writeStackWithBlock());
    waitFor(QStringLiteral("the block shown in grey"), [tracer] { return shownAt(tracer, 30, 20) == 0xC8C8C8u; });

    chooseMenu({QStringLiteral("View"), QStringLiteral("Palette"), QStringLiteral("Red")});
    waitFor(QStringLiteral("the block shown in red (200, 0, 0)"), [tracer] { return shownAt(tracer, 30, 20) == 0xC80000u; });
    check(shownAt(tracer, 5, 5) == 0x140000u, QStringLiteral("the ground (20) shown as (20, 0, 0)"));

    chooseMenu({QStringLiteral("View"), QStringLiteral("Palette"), QStringLiteral("Blue")});
    waitFor(QStringLiteral("the block shown in blue (0, 0, 200)"), [tracer] { return shownAt(tracer, 30, 20) == 0x0000C8u; });
    quit();
}

// The palette chosen for one image, chosen again for the image opened next in the same tracer
// window (File › Close, File › Open...): the new image, drawn with the grey "Standard" palette at
// first, takes it.
JOURNEY(tracer_palette_chosen_again_for_the_next_image_shows_on_it)
{
    const QString path = writeStackWithBlock();
    const QString tracer = journeySteps::openStackInTheTracer(path);
    waitFor(QStringLiteral("the block shown in grey"), [tracer] { return shownAt(tracer, 30, 20) == 0xC8C8C8u; });
    chooseMenu({QStringLiteral("View"), QStringLiteral("Palette"), QStringLiteral("Red")});
    waitFor(QStringLiteral("the block shown in red (200, 0, 0)"), [tracer] { return shownAt(tracer, 30, 20) == 0xC80000u; });

    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindow(QStringLiteral("QvNeuron"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open...")});
    answerOpenPanel({path});
    journeySteps::waitForTracerJob();
    const QString reopened = QStringLiteral("re:paletteblock\\.tif - QvNeuron$");
    waitWindow(reopened);
    waitFor(QStringLiteral("the image opened again shown in grey"),
            [reopened] { return shownAt(reopened, 30, 20) == 0xC8C8C8u; });

    chooseMenu({QStringLiteral("View"), QStringLiteral("Palette"), QStringLiteral("Red")});
    waitFor(QStringLiteral("the block of the image opened again shown in red (200, 0, 0)"),
            [reopened] { return shownAt(reopened, 30, 20) == 0xC80000u; });
    check(shownAt(reopened, 5, 5) == 0x140000u, QStringLiteral("its ground (20) shown as (20, 0, 0)"));
    quit();
}

} // namespace qvj_journeysTracerPaletteColours
