// The tracer's 3-D viewer's Option band as a user drags it: an image opened in the tracer, its 3-D
// viewer opened from the tracer's View menu, the viewer's Spine mode chosen from its own menu and
// a spine gesture dragged across the empty background (its red line shows while the button is
// held and goes at the release), then Option held and a band dragged in the Spine, Measure and
// Neurite modes: each frame shows the band's white dashes and no red line of the earlier gesture.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"

#include <QImage>
#include <QSize>
#include <QTest>
#include <QWidget>

#include <algorithm>

using namespace journey;

namespace qvj_journeysTracer3DBand {

namespace tracer3dBandJourney {

// A bright bar along x through the middle of a dark stack: the volume rendering shows only the
// bar, so the view's lower part is empty background.
QString writeBandBar()
{
    const QString path = folder() + QStringLiteral("/bar.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:12, 0:96, 0:96]\n"
                          "bar = (abs(y - 48) <= 4) & (abs(z - 6) <= 3) & (x > 10) & (x < 86)\n"
                          "d = numpy.where(bar, 3000, 200)\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'ZYX'})\n"),
           {path});
    return path;
}

QWidget* bandView() { return journeySteps::tracerThreeDView(); }

// The Option key held or let go in the viewer's window, as its key window takes it.
void bandOptionKey(bool press)
{
    step(press ? QStringLiteral("hold Option down in the 3-D viewer") : QStringLiteral("let Option go in the 3-D viewer"));
    post([press] {
        QWidget* v = bandView();
        QWidget* w = v ? v->window() : nullptr;
        if (!w)
            return;
        QWidget* target = w->focusWidget() ? w->focusWidget() : w;
        if (press)
            QTest::keyPress(target, Qt::Key_Alt, Qt::AltModifier);
        else
            QTest::keyRelease(target, Qt::Key_Alt, Qt::NoModifier);
    });
}

// Pure red pixels in the rows `row` - 3 … `row` + 3 of the frame.
int bandRedPixelsAround(const QImage& frame, int row)
{
    int n = 0;
    for (int y = std::max(0, row - 3); y <= std::min(frame.height() - 1, row + 3); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb p = frame.pixel(x, y);
            n += qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80 ? 1 : 0;
        }
    return n;
}

// Near-white pixels along the row `row` between the columns.
int bandWhitePixelsAlong(const QImage& frame, int row, int from, int to)
{
    int n = 0;
    for (int x = from; x <= to && x < frame.width(); ++x)
        n += qGray(frame.pixel(x, row)) > 200 ? 1 : 0;
    return n;
}

} // namespace tracer3dBandJourney

using namespace tracer3dBandJourney;

// needs: xvfb
JOURNEY(tracer3d_option_band_shows_no_line_of_an_earlier_spine_gesture)
{
    check(journeySteps::openStackInTheTracer(writeBandBar()) == QStringLiteral("bar.tif fr1 ch1 - QvNeuron"),
          QStringLiteral("the bar's tracer window"));
    chooseMenu({QStringLiteral("View"), QStringLiteral("3D Viewer...")});
    waitFor(QStringLiteral("the 3-D viewer shown"), [] { return journeySteps::tracerThreeDView() != nullptr; });
    waitFor(QStringLiteral("the volume rendering made"), [] { return viewer3dSplats().ready; }, 120000);
    journeySteps::waitForTracerJob();
    const QSize size = onMain([] { return bandView() ? bandView()->size() : QSize(); });
    step(QStringLiteral("3-D view %1 x %2").arg(size.width()).arg(size.height()));
    check(size.width() > 200 && size.height() > 200, QStringLiteral("the 3-D view has room"));
    const int w = size.width(), h = size.height();
    const int row = h * 7 / 8;

    // The viewer is the key window: its own menu.
    chooseMenu({QStringLiteral("View"), QStringLiteral("Mode"), QStringLiteral("Spine")});
    check(bandRedPixelsAround(journeySteps::tracerThreeDFrame(), row) == 0,
          QStringLiteral("nothing red on the gesture's row before it"));
    pressMouse(bandView, QPoint(w / 8, row));
    moveMouse(bandView, QPoint(w * 7 / 8, row));
    waitFor(QStringLiteral("the spine gesture's line drawn"),
            [] { return oglState().current && oglState().current->pressed == 1; });
    const int held = bandRedPixelsAround(journeySteps::tracerThreeDFrame(), row);
    step(QStringLiteral("red pixels on the row while the gesture is held: %1").arg(held));
    check(held > w / 2, QStringLiteral("the gesture's red line shows while the button is held"));
    releaseMouse(bandView, QPoint(w * 7 / 8, row));
    journeySteps::waitForTracerJob();
    waitFor(QStringLiteral("the spine gesture ended"), [] { return oglState().current && oglState().current->pressed == 0; });
    check(bandRedPixelsAround(journeySteps::tracerThreeDFrame(), row) == 0,
          QStringLiteral("the gesture's line is gone after the release"));

    const struct {
        const char* mode;
    } modes[] = {{"Spine"}, {"Measure"}, {"Neurite"}};
    for (const auto& m : modes) {
        const QString mode = QString::fromLatin1(m.mode);
        chooseMenu({QStringLiteral("View"), QStringLiteral("Mode"), mode});
        bandOptionKey(true);
        waitFor(QStringLiteral("Option held"), [] { return displayState().optionDown == 1; });
        pressMouse(bandView, QPoint(w / 4, h / 8), Qt::AltModifier);
        moveMouse(bandView, QPoint(w / 2, h / 4), Qt::AltModifier);
        waitFor(QStringLiteral("the band dragged in ") + mode, [w, h] {
            _OpenGLWindow* r = oglState().current;
            return oglState().threeDBand == 1 && r && r->releasePoint[0] == w / 2 && r->releasePoint[1] == h / 4;
        });
        const QImage banded = journeySteps::tracerThreeDFrame();
        const int dashes = bandWhitePixelsAlong(banded, h / 8, w / 4 + 2, w / 2 - 2);
        const int red = bandRedPixelsAround(banded, row);
        step(QStringLiteral("%1: the band's dashed top edge %2 white pixels, %3 red pixels on the gesture's row")
                 .arg(mode)
                 .arg(dashes)
                 .arg(red));
        check(dashes > (w / 4) / 4, QStringLiteral("the band drawn in ") + mode);
        check(red == 0, QStringLiteral("no earlier spine gesture's line under the band in ") + mode);
        releaseMouse(bandView, QPoint(w / 2, h / 4), Qt::AltModifier);
        waitFor(QStringLiteral("the band ended"), [] { return oglState().threeDBand == 0; });
        journeySteps::waitForTracerJob();
        bandOptionKey(false);
        waitFor(QStringLiteral("Option let go"), [] { return displayState().optionDown == 0; });
    }
    quit();
}

} // namespace qvj_journeysTracer3DBand
