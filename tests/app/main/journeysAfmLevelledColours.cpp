// The AFM analysis's levelled image as the user sees it: the substrate below the threshold in
// the low mark of the grey table with marked ends, the particles in grey.
#include "tests/app/main/journey.h"

#include <QDir>
#include <QImage>

using namespace journey;

namespace qvj_journeysAfmLevelledColours {

namespace {

// A 96 × 96 float height image written by tifffile: a tilted substrate from 100 to about 114
// with 0.3 of noise under 6 flat-topped particles 50 high. Prints the substrate's share of the
// pixels.
constexpr const char* kAfmColoursImage = R"PY(
import sys, numpy as np, tifffile
rng = np.random.default_rng(83)
h = w = 96
rows, cols = np.mgrid[0:h, 0:w].astype(float)
z = 100 + 0.1 * cols + 0.05 * rows + rng.normal(0, 0.3, (h, w))
top = np.zeros((h, w), bool)
for cx, cy in ((20, 20), (70, 25), (30, 70), (75, 75), (50, 48), (15, 50)):
    top |= (cols - cx)**2 + (rows - cy)**2 <= 36
z[top] += 50
tifffile.imwrite(sys.argv[1], z.astype(np.float32))
print(float((~top).mean()))
)PY";

// Pixels of the pure low mark of the table (blue).
int afmLowMarkPixels(const QImage& picture)
{
    int n = 0;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            if (c.red() < 30 && c.green() < 30 && c.blue() > 220)
                ++n;
        }
    return n;
}

} // namespace

// Analyze › "AFM height analysis...", the threshold typed between substrate and particles, a
// trial fit: the levelled window's substrate is drawn in the low mark (the table's first entry),
// so the particles stand out; then OK.
JOURNEY(afm_levelled_image_marks_the_substrate_below_the_threshold)
{
    const QString image = folder() + QStringLiteral("/afmcolours.tif");
    const double substrate = python(QString::fromUtf8(kAfmColoursImage), {image}).trimmed().toDouble();
    check(substrate > 0.8 && substrate < 0.95, QStringLiteral("the substrate covers %1 of the frame").arg(substrate));
    const QString igorFolder = folder() + QStringLiteral("/igor");
    QDir().mkpath(igorFolder);
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({image});
    waitWindow(QStringLiteral("re:afmcolours"));
    bringToFront(QStringLiteral("re:afmcolours"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("AFM height analysis...")});
    waitWindow(QStringLiteral("AFM analysis"));
    // The levelled substrate lies within a few units of 107; the particles stand 50 above it.
    type(QStringLiteral("AFM analysis"), 4, QStringLiteral("130"));
    // The trial fit opens the levelled image with the threshold as its lower display limit.
    click(QStringLiteral("AFM analysis"), QStringLiteral("trial fit (all pixels)"));
    waitWindow(QStringLiteral("AFM 3rd poly filtered"), 120000);
    // At least one screen pixel for each substrate pixel of the frame, at any zoom of 1 or more
    // (a few at the particles' rims may lie above the threshold).
    const int substratePixels = int(substrate * 96 * 96);
    int lowMark = 0;
    waitFor(QStringLiteral("the levelled substrate is drawn in the low mark"), [&lowMark, substratePixels] {
        lowMark = afmLowMarkPixels(grab(QStringLiteral("AFM 3rd poly filtered")));
        return lowMark >= substratePixels * 9 / 10;
    }, 60000);
    step(QStringLiteral("%1 pixels in the low mark for %2 substrate pixels").arg(lowMark).arg(substratePixels));
    waitDialogTakesInput(QStringLiteral("AFM analysis"), 120000);
    click(QStringLiteral("AFM analysis"), QStringLiteral("OK"));
    answerOpenPanel({igorFolder});
    waitWindowGone(QStringLiteral("AFM analysis"), 120000);
    quit();
}

} // namespace qvj_journeysAfmLevelledColours
