// The tracer's 3-D viewer's Option band as a user drags it: an image opened in the tracer, its 3-D
// viewer opened from the tracer's View menu, the viewer's Spine mode chosen from its own menu and
// a spine gesture dragged across the empty background (its red line shows while the button is
// held and goes at the release), then Option held and a band dragged in the Spine, Measure and
// Neurite modes: each frame shows the band's white dashes and no red line of the earlier gesture.
// And on a stack read with a z interval of 0.4 um, a Measure click on the bar and an Option band
// dragged just below the sample's drawn sphere, clear of its centre: the band selects the sample.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include <QImage>
#include <QSize>
#include <QWidget>

#include <algorithm>
#include <cmath>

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
void bandOptionKey(bool press) { journeySteps::optionKeyIn(QStringLiteral("the 3-D viewer"), bandView, press); }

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

// needs: xvfb
JOURNEY(tracer3d_option_band_meets_a_sample_at_its_drawn_size)
{
    const QString path = writeBandBar();
    const QString options = QStringLiteral("TIFF read options");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(options);
    type(options, 16, QStringLiteral("0.4"));
    openTiffAs(TiffPages::ZStack, QStringLiteral("bar.tif"));
    bringToFront(QStringLiteral("bar.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    const QString tracer = QStringLiteral("bar.tif fr1 ch1 - QvNeuron");
    waitWindow(tracer);
    bringToFront(tracer);
    const double zSize = onMain([] {
        tagMainWindow* r = mainWindowRecord();
        return r && r->workspace ? double(workspaceVoxelInfo(r->workspace)->size.z) : -1.0;
    });
    step(QStringLiteral("the tracer's z voxel size: %1 um").arg(zSize));
    check(std::abs(zSize - 0.4) < 1e-5, QStringLiteral("the stack is read with the z interval typed"));
    chooseMenu({QStringLiteral("View"), QStringLiteral("3D Viewer...")});
    waitFor(QStringLiteral("the 3-D viewer shown"), [] { return journeySteps::tracerThreeDView() != nullptr; });
    waitFor(QStringLiteral("the volume rendering made"), [] { return viewer3dSplats().ready; }, 120000);
    journeySteps::waitForTracerJob();
    chooseMenu({QStringLiteral("View"), QStringLiteral("Mode"), QStringLiteral("Measure")});
    const QSize size = journeySteps::tracerThreeDFrame().size();
    const QSize viewSize = onMain([] { return bandView() ? bandView()->size() : QSize(); });
    step(QStringLiteral("3-D view %1 x %2").arg(viewSize.width()).arg(viewSize.height()));
    check(!size.isEmpty() && viewSize.width() > 200 && viewSize.height() > 200, QStringLiteral("the 3-D view has room"));
    const auto sampler = [] {
        tagMainWindow* r = mainWindowRecord();
        return r && r->workspace ? workspaceSampler(r->workspace) : nullptr;
    };
    clickAt(bandView, QPoint(viewSize.width() / 2, viewSize.height() / 2));
    waitFor(QStringLiteral("the bar sampled"), [sampler] { return sampler() && ns_sampler_size(sampler()) == 1; });
    journeySteps::waitForTracerJob();

    // Where the sample's sphere is drawn: its centre's pixel through the frame's matrices, and its
    // radius in pixels at its depth before the eye, radius x view height / (2 depth tan(fov / 2)).
    struct Drawn {
        double x = 0, y = 0, radius = 0;
        bool ok = false;
    };
    const Drawn drawn = onMain([sampler] {
        Drawn out;
        const _OpenGLWindow* r = oglState().current;
        const NsSample* s = sampler() ? ns_sample(ns_sampler_last(sampler())) : nullptr;
        if (!r || !s)
            return out;
        const double* m = r->frameModelview;
        const double* p = r->frameProjection;
        const double c[4] = {s->center.x, s->center.y, s->center.z, 1.0};
        double eye[4], clip[4];
        for (int k = 0; k < 4; ++k)
            eye[k] = m[k] * c[0] + m[4 + k] * c[1] + m[8 + k] * c[2] + m[12 + k] * c[3];
        for (int k = 0; k < 4; ++k)
            clip[k] = p[k] * eye[0] + p[4 + k] * eye[1] + p[8 + k] * eye[2] + p[12 + k] * eye[3];
        const double w = double(r->frameViewport[2]), h = double(r->frameViewport[3]);
        out.x = (clip[0] / clip[3] * 0.5 + 0.5) * w;
        out.y = h - 1.0 - (clip[1] / clip[3] * 0.5 + 0.5) * h;
        out.radius = double(s->radius) * h / (2.0 * -eye[2] * std::tan(double(r->fieldOfView) * M_PI / 360.0));
        out.ok = -eye[2] > 0.0;
        return out;
    });
    step(QStringLiteral("the sample drawn at (%1, %2), %3 pixels in radius").arg(drawn.x).arg(drawn.y).arg(drawn.radius));
    check(drawn.ok && drawn.radius > 8.0, QStringLiteral("the sample's sphere is drawn large enough to aim beside"));
    // A band 20 pixels wide below the sphere's centre, its top edge at 0.6 of the radius from it.
    const int cx = int(std::lround(drawn.x)), top = int(std::lround(drawn.y + 0.6 * drawn.radius));
    const QPoint from(cx - 10, top), to(cx + 10, top + 20);
    check(onMain([sampler] { return ns_sample(ns_sampler_last(sampler()))->is_selected == 0; }),
          QStringLiteral("the sample is not selected before the band"));
    bandOptionKey(true);
    waitFor(QStringLiteral("Option held"), [] { return displayState().optionDown == 1; });
    pressMouse(bandView, from, Qt::AltModifier);
    moveMouse(bandView, to, Qt::AltModifier);
    waitFor(QStringLiteral("the band dragged"), [to] {
        _OpenGLWindow* r = oglState().current;
        return oglState().threeDBand == 1 && r && r->releasePoint[0] == to.x() && r->releasePoint[1] == to.y();
    });
    releaseMouse(bandView, to, Qt::AltModifier);
    waitFor(QStringLiteral("the band ended"), [] { return oglState().threeDBand == 0; });
    journeySteps::waitForTracerJob();
    bandOptionKey(false);
    waitFor(QStringLiteral("Option let go"), [] { return displayState().optionDown == 0; });
    check(onMain([sampler] { return ns_sample(ns_sampler_last(sampler()))->is_selected != 0; }),
          QStringLiteral("the band touching the sample's drawn sphere selects it"));
    quit();
}

} // namespace qvj_journeysTracer3DBand
