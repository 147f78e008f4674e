// The line width chosen in View › Line / Point Size holds for the whole tracer: a second image shown
// in the tracer, in a window of its own, has its tracing drawn in the 3-D viewer as wide as the
// first window's under the same checked item, not 1 pixel wide. Checked on the drawn pixels of the
// 3-D view, where an imported tracing crosses the middle of it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"

#include <QFile>
#include <QImage>
#include <QWidget>

#include <algorithm>

using namespace journey;

namespace qvj_journeysTracerLineWidthInANewWindow {

namespace tracerLineWidthJourney {

// One straight dendrite along row 40, from x = 8 to x = 88 of a 96 x 80 picture.
QString writeTracing()
{
    const QString path = folder() + QStringLiteral("/line.swc");
    QFile f(path);
    check(f.open(QIODevice::WriteOnly), QStringLiteral("the tracing written"));
    f.write("# one straight dendrite\n"
            "1 3 8 40 0 1 -1\n"
            "2 3 88 40 0 1 1\n");
    return path;
}

// Two frames of an even black field (three pages would open as three channels), written by
// tifffile: the 3-D view draws nothing of it behind the tracing.
void writeField(const QString& name)
{
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "f = numpy.zeros((80, 96), numpy.uint8)\n"
                          "tifffile.imwrite(sys.argv[1], numpy.stack([f] * 2), metadata={'axes': 'TYX'})\n"),
           {folder() + QLatin1Char('/') + name});
}

// How many pixels of the middle column of the 3-D view are coloured (the view's ground is grey):
// the width the tracing is drawn with where it crosses that column.
int drawnWidth()
{
    const QImage picture = journeySteps::tracerThreeDFrame().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull())
        return 0;
    const int x = picture.width() / 2;
    int coloured = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb p = picture.pixel(x, y);
        const int hi = std::max({qRed(p), qGreen(p), qBlue(p)}), lo = std::min({qRed(p), qGreen(p), qBlue(p)});
        coloured += hi - lo > 60 ? 1 : 0;
    }
    return coloured;
}

long long tracerVertices()
{
    return onMain([] {
        NsModel* m = journeySteps::tracerModel();
        return m ? static_cast<long long>(ns_model_num_vertices(m)) : -1ll;
    });
}

void importTracing(const QString& tracer, const QString& swc)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("Import SWC...")});
    answerOpenPanel({swc});
    waitFor(QStringLiteral("the tracing in \"%1\"").arg(tracer), [] { return tracerVertices() == 2; });
}

} // namespace tracerLineWidthJourney

using namespace tracerLineWidthJourney;

// needs: xvfb
JOURNEY(tracer_line_width_holds_in_a_window_opened_after_it_was_chosen)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString swc = writeTracing();
    writeField(QStringLiteral("first.tif"));
    writeField(QStringLiteral("second.tif"));

    const QString first = journeySteps::showWrittenTimeLapseInTheTracer(QStringLiteral("first.tif"));
    importTracing(first, swc);
    chooseMenu({QStringLiteral("View"), QStringLiteral("3D Viewer...")});
    waitFor(QStringLiteral("the 3-D viewer shown"), [] { return journeySteps::tracerThreeDView() != nullptr; });
    waitFor(QStringLiteral("the volume rendering made"), [] { return viewer3dSplats().ready; }, 120000);
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the program idle"), [] { return programIdle(); });
    const int thin = drawnWidth();
    step(QStringLiteral("the tracing drawn %1 pixels wide at first").arg(thin));
    check(thin > 0, QStringLiteral("the tracing drawn in the 3-D view"));

    journeySteps::bringTracerToFront(first);
    const QStringList threePx{QStringLiteral("View"), QStringLiteral("Line / Point Size"), QStringLiteral("3 px")};
    chooseMenu(threePx);
    waitFor(QStringLiteral("the program idle"), [] { return programIdle(); });
    const int wide = drawnWidth();
    step(QStringLiteral("the tracing drawn %1 pixels wide under 3 px").arg(wide));
    check(wide >= 3 && wide > thin, QStringLiteral("3 px draws the tracing at least 3 pixels wide (%1)").arg(wide));

    journeySteps::bringImageWindowToFront(QStringLiteral("first.tif"));
    const QString second = journeySteps::showWrittenTimeLapseInTheTracer(QStringLiteral("second.tif"));
    check(second != first, QStringLiteral("the second image in a tracer window of its own"));
    journeySteps::bringTracerToFront(second);
    check(menuItemChecked(threePx), QStringLiteral("View › Line / Point Size › 3 px checked in the new window"));
    importTracing(second, swc);
    waitFor(QStringLiteral("the program idle"), [] { return programIdle(); });
    const int shown = drawnWidth();
    check(shown == wide, QStringLiteral("the new window's tracing drawn %1 pixels wide, as the first's under 3 px (%2)")
                             .arg(shown)
                             .arg(wide));
    quit();
}

} // namespace qvj_journeysTracerLineWidthInANewWindow
