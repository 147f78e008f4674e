// The tracer's 3-D viewer with its ROI tool: the view turned with the Track tool so that a side of
// the region of interest faces the eye at a slant, the ROI tool chosen from the viewer's menu and
// the button pressed on that side's handle. While the button is down the whole side shows filled
// in white, not only its handle; let go, it is drawn as before.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nsroihandles.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/std/nspicking.h"

#include <QApplication>
#include <QImage>
#include <QList>
#include <QOpenGLWidget>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <memory>

using namespace journey;

namespace qvj_journeysTracer3DRoiFace {

namespace tracer3dRoiFaceJourney {

const QString kRoiViewerImageOption = QStringLiteral("ImageOption(each image)");
const QString kRoiViewerTiffOptions = QStringLiteral("TIFF read options");
const QString kRoiViewerTracer = QStringLiteral("block.tif fr1 ch1 - QvNeuron");

QvNeuronOpenGLView* roiViewerGL() { return journeySteps::tracerThreeDView(); }

_OpenGLWindow* roiViewerRecord()
{
    QvNeuronOpenGLView* v = roiViewerGL();
    return v && v->controller ? v->controller->ogl() : nullptr;
}

// The view's pixel of a point of the scene, through the matrices of the last frame drawn.
QPoint roiViewerPixel(const _OpenGLWindow& r, double x, double y, double z)
{
    double wx, wy, wz;
    if (!ns_project(x, y, z, r.frameModelview, r.frameProjection, r.frameViewport, &wx, &wy, &wz))
        return QPoint(-1, -1);
    return QPoint(int(std::lround(wx)), int(std::lround(double(r.frameViewport[3]) - 1.0 - wy)));
}

// Where to press on a side's handle and four points of that side away from the handle.
struct RoiViewerSide {
    QPoint handle;
    QList<QPoint> inner;
};

// The side of smallest or largest x, whichever's handle shows inside the view: the middle of the
// handle, and the side's points at a quarter and three quarters of its height and depth.
RoiViewerSide roiViewerXSide()
{
    return onMain([] {
        RoiViewerSide s;
        _OpenGLWindow* r = roiViewerRecord();
        NsThreeDHost& host = oglHost();
        if (!r || !host.roi() || !host.volume() || !host.voxelInfo())
            return s;
        _RoiHandles h;
        oglRoiHandlesBuild(&h, OGL_ROI_ALL, host.roi(), host.volume(), host.voxelInfo(), 0);
        const QRect inside(QPoint(10, 10), QPoint(r->frameViewport[2] - 10, r->frameViewport[3] - 10));
        for (int i : {5, 4}) {
            const NsPoint3d& a = h.axes[i][0];
            const NsPoint3d& b = h.axes[i][1];
            const QPoint tip = roiViewerPixel(*r, (a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
            if (!inside.contains(tip))
                continue;
            s.handle = tip;
            const double x = i == 5 ? h.max[0] : h.min[0];
            for (double fy : {0.25, 0.75})
                for (double fz : {0.25, 0.75})
                    s.inner << roiViewerPixel(*r, x, h.min[1] + fy * (h.max[1] - h.min[1]), h.min[2] + fz * (h.max[2] - h.min[2]));
            break;
        }
        return s;
    });
}

// How many of the points are white in the view's picture as drawn now.
int roiViewerWhiteAmong(const QList<QPoint>& points)
{
    return onMain([points] {
        QvNeuronOpenGLView* v = roiViewerGL();
        const QImage frame = v && v->controller ? v->controller->grabFrame() : QImage();
        int n = 0;
        for (const QPoint& p : points) {
            if (!frame.rect().contains(p))
                continue;
            const QRgb c = frame.pixel(p);
            n += qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240 ? 1 : 0;
        }
        return n;
    });
}

} // namespace tracer3dRoiFaceJourney

using namespace tracer3dRoiFaceJourney;

// needs: xvfb
JOURNEY(tracer3d_roi_side_pressed_in_the_viewer_shows_filled)
{
    const QString path = journeySteps::writeBlockStack();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(kRoiViewerTiffOptions);
    click(kRoiViewerTiffOptions, 1);
    waitWindow(QStringLiteral("block.tif"));
    bringToFront(QStringLiteral("block.tif"));
    chooseMenu({kRoiViewerImageOption, QStringLiteral("Analyze"), QStringLiteral("QvNeuron"), QStringLiteral("show")});
    waitWindow(kRoiViewerTracer);
    bringToFront(kRoiViewerTracer);

    chooseMenu({QStringLiteral("View"), QStringLiteral("3D Viewer...")});
    waitFor(QStringLiteral("the 3-D viewer shown"), [] { return roiViewerGL() != nullptr; });
    waitFor(QStringLiteral("the volume rendering made"), [] { return viewer3dSplats().ready; }, 120000);
    journeySteps::waitForTracerJob();
    const QSize size = onMain([] { return roiViewerGL() ? roiViewerGL()->size() : QSize(); });
    step(QStringLiteral("3-D view %1 x %2").arg(size.width()).arg(size.height()));
    check(size.width() > 240 && size.height() > 100, QStringLiteral("the 3-D view has a size"));

    // The Track tool turns the scene a tenth of a degree per pixel dragged: about 25 degrees
    // round the screen's vertical, so the x sides face the eye at a slant.
    chooseMenu({QStringLiteral("View"), QStringLiteral("Mode"), QStringLiteral("Track")});
    const int half = std::min(125, size.width() / 2 - 10);
    auto view = [] { return static_cast<QWidget*>(roiViewerGL()); };
    drag(view, QPoint(size.width() / 2 - half, size.height() / 2), QPoint(size.width() / 2 + half, size.height() / 2));
    chooseMenu({QStringLiteral("View"), QStringLiteral("Mode"), QStringLiteral("ROI")});
    // A frame drawn in the ROI mode, whose matrices place the handles.
    auto framesDrawn = std::make_shared<std::atomic<int>>(0);
    runOnMain([framesDrawn] {
        if (auto* gl = qobject_cast<QOpenGLWidget*>(roiViewerGL())) {
            QObject::connect(gl, &QOpenGLWidget::frameSwapped, gl, [framesDrawn] { ++*framesDrawn; });
            gl->update();
        }
    });
    waitFor(QStringLiteral("the 3-D view drawn"), [framesDrawn] { return framesDrawn->load() > 0; });
    const RoiViewerSide side = roiViewerXSide();
    check(side.inner.size() == 4, QStringLiteral("an x side's handle shows in the view"));
    step(QStringLiteral("handle at (%1, %2)").arg(side.handle.x()).arg(side.handle.y()));
    check(roiViewerWhiteAmong(side.inner) == 0, QStringLiteral("the side is not filled before the press"));

    moveMouse(view, side.handle);
    waitFor(QStringLiteral("the pointer over the handle"),
            [] { return roiViewerRecord() && roiViewerRecord()->roiHit == OGL_ROI_HIT_HANDLE; });
    pressMouse(view, side.handle);
    waitFor(QStringLiteral("the side taken by the press"), [] { return oglHost().threeDFlag() != 0; });
    const int filled = roiViewerWhiteAmong(side.inner);
    step(QStringLiteral("white points of the side while pressed: %1 of 4").arg(filled));
    check(filled == 4, QStringLiteral("the pressed side shows filled in white"));
    releaseMouse(view, side.handle);
    waitFor(QStringLiteral("the side let go"), [] { return oglHost().threeDFlag() == 0; });
    check(roiViewerWhiteAmong(side.inner) == 0, QStringLiteral("the side is drawn as before once let go"));
    quit();
}

} // namespace qvj_journeysTracer3DRoiFace
