// The tracer's Flash Model (F4, View › Flash Model) with no 3-D viewer open: a neurite traced along a bright bar
// with the Neurite tool, then the command hides the model in the image view for a moment (the
// view shows the image as it was before the neurite was traced) and the model comes back.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <QImage>
#include <QTest>
#include <QWidget>

#include <vector>

using namespace journey;

namespace qvj_journeysTracerFlashModel {

namespace tracerFlashModelJourney {

// An 8-bit stack of 16 slices of 100 x 96: a bar along x (x 10 ... 89) of 200, rows 44 ... 52,
// over a background of 20, written by tifffile as a z stack.
QString writeFlashBar()
{
    const QString path = folder() + QStringLiteral("/flashbar.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:16, 0:96, 0:100]\n"
                          "d = numpy.where((x >= 10) & (x <= 89) & (abs(y - 48) <= 4), 200, 20)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint8), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

QImage viewShot(const QString& tracer)
{
    return onMain([tracer] {
        QWidget* view = journeySteps::tracerViewIn(tracer);
        return view ? view->grab().toImage() : QImage();
    });
}

// The pixels where the two shots differ, a few pixels away from the view's edges (the flash
// frames the view).
std::vector<QPoint> differing(const QImage& a, const QImage& b)
{
    std::vector<QPoint> out;
    if (a.size() != b.size())
        return out;
    for (int y = 4; y < a.height() - 4; ++y)
        for (int x = 4; x < a.width() - 4; ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                out.push_back(QPoint(x, y));
    return out;
}

// How many of the points show in `shot` what they show in `reference`.
size_t sameAt(const std::vector<QPoint>& points, const QImage& shot, const QImage& reference)
{
    size_t n = 0;
    if (shot.size() != reference.size())
        return 0;
    for (const QPoint& p : points)
        n += shot.pixel(p) == reference.pixel(p) ? 1 : 0;
    return n;
}

} // namespace tracerFlashModelJourney

JOURNEY(tracer_flash_model_hides_the_model_in_the_image_view)
{
    namespace fm = tracerFlashModelJourney;
    const QString tracer = journeySteps::openStackInTheTracer(fm::writeFlashBar());
    const auto view = [tracer] { return journeySteps::tracerViewIn(tracer); };
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("Neurite")});
    const QImage without = fm::viewShot(tracer);
    drag(view, journeySteps::tracerViewPointOfPixel(25, 48), journeySteps::tracerViewPointOfPixel(70, 48));
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("a neurite in the model"), [] {
        tagMainWindow* r = mainWindowRecord();
        return r && r->workspace && workspaceFilteredModel(r->workspace)->vertices.size() > 1;
    });
    // The model drawn: the pixels it covers.
    std::vector<QPoint> model;
    waitFor(QStringLiteral("the neurite drawn in the view"), [&] {
        model = fm::differing(without, fm::viewShot(tracer));
        return model.size() > 20;
    });
    const QImage with = fm::viewShot(tracer);
    step(QStringLiteral("the model covers %1 pixels of the view").arg(model.size()));
    // The flash lasts half a second: the view is taken in the same turn of the main thread as
    // the key that starts it, so no load on the machine can let the flash end first. Flash
    // Model's key is F4.
    step(QStringLiteral("press F4 (View › Flash Model) in the tracer's view and take the view at once"));
    const QImage flashed = onMain([tracer] {
        QWidget* v = journeySteps::tracerViewIn(tracer);
        if (!v)
            return QImage();
        QTest::keyClick(v, Qt::Key_F4);
        return v->grab().toImage();
    });
    check(fm::sameAt(model, flashed, without) == model.size(),
          QStringLiteral("while it flashes the view shows the image alone (%1 of %2 model pixels as before the trace)")
              .arg(fm::sameAt(model, flashed, without))
              .arg(model.size()));
    waitFor(QStringLiteral("the model drawn again"), [&] {
        return fm::sameAt(model, fm::viewShot(tracer), with) == model.size();
    });
    quit();
}

} // namespace qvj_journeysTracerFlashModel
