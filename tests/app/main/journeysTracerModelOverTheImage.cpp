// The traced neuron drawn over the image's own window: a TIFF z stack opened from File › Open,
// its tracer shown from the image window's ImageOption menu and a tracing imported there with
// File › Import SWC.... The image window then shows the branch point as a filled olive disc, the
// tips as filled red discs and the Sholl shells (89 of them, 13.5 µm apart from the soma's
// radius; the stack has no pixel size, so a micrometre is a pixel) as blue circles around the
// soma, checked on its drawn pixels where the file puts them.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "sequence/core/view/BioImageView.h"
#include "ui/windowList.h"
#include "ui/wincNS.h"

#include <QFile>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace journey;

namespace qvj_journeysTracerModelOverTheImage {

namespace tracerOverlayJourney {

// A soma at (30, 48), a dendrite along x to a branch point at (69, 48) that forks into two tips
// straight up and down; branch point and tips of radius 5, the soma of radius 2.
constexpr double kSomaX = 30, kSomaY = 48, kSomaRadius = 2;
constexpr double kBranchX = 69, kBranchY = 48;
constexpr double kTipX = 69, kTipUpY = 28, kTipDownY = 68;
constexpr double kShellStep = 13.5;

QString writeStack()
{
    const QString path = folder() + QStringLiteral("/tree.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], numpy.full((8, 96, 128), 10, numpy.uint8), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

QString writeTracing()
{
    const QString path = folder() + QStringLiteral("/tree.swc");
    QFile f(path);
    check(f.open(QIODevice::WriteOnly), QStringLiteral("the tracing written"));
    f.write("# a dendrite that forks once\n"
            "1 1 30 48 0 2 -1\n"
            "2 3 45 48 0 1 1\n"
            "3 3 69 48 0 5 2\n"
            "4 3 69 28 0 5 3\n"
            "5 3 69 68 0 5 3\n");
    return path;
}

long long tracerVertices()
{
    return onMain([] {
        const listT<windowT*> all = allWindowTs();
        for (int64_t i = 0; i < all.count(); ++i)
            if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(*all.elementAt(i)))
                if (QvNeuronDisplayWindow* c = t->displayController(); c && c->model())
                    return (long long)ns_model_num_vertices(c->model());
        return -1LL;
    });
}

// What the image window shows: its viewport's pixels and how image pixels map onto them.
struct Shown {
    QImage picture;
    double zoom = 0, scrollX = 0, scrollY = 0;
    bool mapped = false;   // the view's own reading of a mapped point gives the pixel back
};

Shown shown(const QString& title)
{
    return onMain([title] {
        Shown s;
        QWidget* viewport = journeySteps::imageViewport(title);
        auto* view = viewport ? dynamic_cast<BioImageView*>(viewport->parentWidget()) : nullptr;
        if (!view)
            return s;
        const bioImageDrawing::PanelGeometry g = view->geometry();
        s.zoom = g.zoomX;
        s.scrollX = g.scrollX;
        s.scrollY = g.scrollY;
        const vec2<double> back =
            view->viewPosToPixel(vec2<double>(kBranchX * g.zoomX - g.scrollX + 0.25, kBranchY * g.zoomY - g.scrollY + 0.25));
        s.mapped = g.zoomX == g.zoomY && std::abs(back.x - kBranchX) < 1 && std::abs(back.y - kBranchY) < 1;
        s.picture = viewport->grab().toImage();
        return s;
    });
}

bool olive(QRgb c) { return std::abs(qRed(c) - 0x98) <= 12 && std::abs(qGreen(c) - 0x98) <= 12 && qBlue(c) <= 24; }
bool red(QRgb c) { return qRed(c) >= 0xe0 && qGreen(c) <= 24 && qBlue(c) <= 24; }

// Pixels of the given colour whose centres lie within `radius` view units of the image point.
int countAround(const Shown& s, double x, double y, double radius, bool (*colour)(QRgb))
{
    const double cx = x * s.zoom - s.scrollX, cy = y * s.zoom - s.scrollY;
    int n = 0;
    for (int py = int(std::floor(cy - radius)); py <= int(std::ceil(cy + radius)); ++py)
        for (int px = int(std::floor(cx - radius)); px <= int(std::ceil(cx + radius)); ++px)
            if (std::hypot(px + 0.5 - cx, py + 0.5 - cy) <= radius && s.picture.valid(px, py) &&
                colour(s.picture.pixel(px, py)))
                ++n;
    return n;
}

// Whether a circle of radius `r` (view units) about the soma crosses the column above it: the
// one-unit pen covers r - 0.5 .. r + 0.5 above the centre, one row or, partly, two, whose blue
// then stands out from the grey of the image.
bool blueAboveTheSoma(const Shown& s, double r)
{
    const double cx = kSomaX * s.zoom - s.scrollX, cy = kSomaY * s.zoom - s.scrollY;
    const int px = int(std::floor(cx));
    for (int py = int(std::floor(cy - r - 0.5)); py <= int(std::floor(cy - r + 0.5)); ++py)
        if (s.picture.valid(px, py)) {
            const QRgb c = s.picture.pixel(px, py);
            if (qBlue(c) - std::max(qRed(c), qGreen(c)) >= 96)
                return true;
        }
    return false;
}

} // namespace tracerOverlayJourney

using namespace tracerOverlayJourney;

JOURNEY(tracer_model_over_the_image_shows_tips_branch_points_and_shells)
{
    const QString swc = writeTracing();
    const QString tracer = journeySteps::openStackInTheTracer(writeStack());
    journeySteps::waitForTracerJob();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import SWC...")});
    answerOpenPanel({swc});
    waitFor(QStringLiteral("the tracing in the tracer"), [] { return tracerVertices() == 5; });

    journeySteps::bringImageWindowToFront(QStringLiteral("tree.tif"));
    // A disc of radius 5 less a pixel and a half of antialiased rim: every pixel but those the
    // parent lines cross.
    const double inner = 3.5;
    waitFor(QStringLiteral("the model drawn over the image"), [] {
        const Shown s = shown(QStringLiteral("tree.tif"));
        return s.mapped && countAround(s, kBranchX, kBranchY, 3.5, olive) > 0 && programIdle();
    });
    const Shown s = shown(QStringLiteral("tree.tif"));
    step(QStringLiteral("the image window at zoom %1").arg(s.zoom));
    const int branch = countAround(s, kBranchX, kBranchY, inner, olive);
    check(branch >= 15, QStringLiteral("the branch point a filled olive disc (%1 pixels)").arg(branch));
    for (double y : {kTipUpY, kTipDownY}) {
        const int tip = countAround(s, kTipX, y, inner, red);
        check(tip >= 15, QStringLiteral("the tip at (%1, %2) a filled red disc (%3 pixels)").arg(kTipX).arg(y).arg(tip));
    }
    check(countAround(s, kBranchX, kBranchY, inner, red) == 0, QStringLiteral("the branch point not drawn as a tip"));
    // The first shells cross the column above the soma one step apart, and nothing is drawn
    // half-way between them.
    for (int i = 1; i <= 3; ++i) {
        const double r = kSomaRadius + i * kShellStep / s.zoom;
        check(blueAboveTheSoma(s, r), QStringLiteral("shell %1 drawn above the soma").arg(i));
        check(!blueAboveTheSoma(s, r - kShellStep / s.zoom / 2),
              QStringLiteral("nothing between shells %1 and %2").arg(i - 1).arg(i));
    }
    bringToFront(tracer);
    quit();
}

} // namespace qvj_journeysTracerModelOverTheImage
