// The tracer's 3-D viewer in the ROI mode (Edit › Mode › ROI) draws a handle at each face of the
// region of interest that fills the box which picks it: along the x-maximum handle the frame is
// grey up to 3.25 handle units from the face and unchanged beyond, against the same view in the
// Track mode. The program quits normally.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsroihandles.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/std/nspicking.h"

#include <QApplication>
#include <QImage>
#include <QOpenGLWidget>

#include <atomic>
#include <cmath>
#include <memory>

using namespace journey;

namespace qvj_journeysTracerRoiHandles {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace tracerRoiHandlesJourney {

const QString kTracer = QStringLiteral("block.tif fr1 ch1 - QvNeuron");


// needs: xvfb
JOURNEY(tracer_3d_roi_handles_are_drawn_where_they_are_picked)
{
    // A 64 x 48 x 16 stack, dark with a bright block in its middle.
    const QString path = folder() + QStringLiteral("/block.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "d = numpy.full((16, 48, 64), 10, numpy.uint8)\n"
                          "d[6:10, 18:30, 24:40] = 200\n"
                          "tifffile.imwrite(sys.argv[1], d, metadata={'axes': 'ZYX'})\n"),
           {path});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    openTiffAs(TiffPages::ZStack, QStringLiteral("block.tif"));
    bringToFront(QStringLiteral("block.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    waitWindow(kTracer);

    bringToFront(kTracer);
    chooseMenu({QStringLiteral("View"), QStringLiteral("3D Viewer...")});
    waitFor(QStringLiteral("the 3-D viewer shown"), [] { return onMain([] { return journeySteps::tracerThreeDView() != nullptr; }); });
    waitFor(QStringLiteral("the volume rendering made"), [] { return viewer3dSplats().ready; }, 120000);
    journeySteps::waitForTracerJob();

    const QImage track = journeySteps::tracerThreeDFrame();
    journeySteps::bringTracerToFront(kTracer);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Mode"), QStringLiteral("ROI")});
    waitFor(QStringLiteral("the ROI mode"), [] { return onMain([] { return mainTracerState().currentTool == 6; }); });
    const QImage roi = journeySteps::tracerThreeDFrame();
    check(!track.isNull() && roi.size() == track.size(), QStringLiteral("both frames of the 3-D view grabbed"));

    // Window pixels along the x-maximum handle's axis, through the frame's own matrices.
    struct Probe {
        double units;
        QPoint pixel;
    };
    std::vector<Probe> probes = {{0.3, {}}, {1.0, {}}, {2.0, {}}, {4.5, {}}, {6.0, {}}, {7.5, {}}};
    const double unit = onMain([&probes] {
        _WorkspaceResource* ws = mainWindowRecord() ? mainWindowRecord()->workspace : nullptr;
        if (!ws)
            return 0.0;
        _RoiHandles h;
        oglRoiHandlesBuild(&h, OGL_ROI_ALL, workspaceRoi(ws), workspaceVolume(ws), workspaceVoxelInfo(ws), 0);
        const _OpenGLWindow& r = qvNeuronThreeDRecord();
        for (Probe& p : probes) {
            double wx = 0, wy = 0, wz = 0;
            const NsPoint3d& face = h.axes[5][0];
            if (ns_project(face.x + p.units * h.unit, face.y, face.z, r.frameModelview, r.frameProjection,
                           r.frameViewport, &wx, &wy, &wz))
                p.pixel = QPoint(int(std::lround(wx)), int(std::lround(double(r.frameViewport[3]) - 1.0 - wy)));
        }
        return double(h.unit);
    });
    check(unit > 0, QStringLiteral("the handle unit of the tracer's region"));
    const auto grey = [](QRgb p) { return std::abs(qRed(p) - 191) <= 8 && qGreen(p) == qRed(p) && qBlue(p) == qRed(p); };
    for (const Probe& p : probes) {
        check(roi.rect().contains(p.pixel), QStringLiteral("%1 units out lies in the view").arg(p.units));
        const QRgb seen = roi.pixel(p.pixel), before = track.pixel(p.pixel);
        step(QStringLiteral("%1 units out at (%2, %3): %4, in Track mode %5")
                 .arg(p.units)
                 .arg(p.pixel.x())
                 .arg(p.pixel.y())
                 .arg(QColor(seen).name(), QColor(before).name()));
        if (p.units < 3.25)
            check(grey(seen), QStringLiteral("the handle drawn %1 units from the face").arg(p.units));
        else
            check(seen == before, QStringLiteral("nothing drawn %1 units from the face").arg(p.units));
    }
    quit();
}

} // namespace tracerRoiHandlesJourney

} // namespace qvj_journeysTracerRoiHandles
