// The tracer's 3-D viewer as a user works in it: an image opened in the tracer, its 3-D viewer
// opened from the tracer's View menu with the volume rendering, the Seed tool chosen from the
// viewer's own menu and a click on the rendered neurite. The seed lands inside the neurite, half
// way through it along the line of sight, not on the face the eye sees first. And the volume
// rendering the viewer lights: its normals point out of the neurite on every face, and made from
// the projections of a 16-bit stack its splats keep the neurite's brightness. And with two
// channel windows, the viewer belongs to the one whose image it shows.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/image/nssplats.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "tests/support/testPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTest>
#include <QOpenGLWidget>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

using namespace journey;

namespace qvj_journeysTracer3D {

namespace tracer3dJourney {

const QString kSlabTracer = QStringLiteral("slab.tif fr1 ch1 - QvNeuron");

// A flat-topped neurite along x: a bar 13 voxels across in y and z (y 58 … 70, z 4 … 16) of one
// brightness over a dark background, so the rendering's first voxel along a vertical ray is the
// bar's face and its middle lies at z 10.
QString writeSlab(int bright = 3000, int dark = 200)
{
    const QString path = folder() + QStringLiteral("/slab.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:20, 0:128, 0:128]\n"
                          "bar = (abs(y - 64) <= 6) & (abs(z - 10) <= 6) & (x > 12) & (x < 116)\n"
                          "d = numpy.where(bar, int(sys.argv[2]), int(sys.argv[3]))\n"
                          "tifffile.imwrite(sys.argv[1], d.astype(numpy.uint16), metadata={'axes': 'ZYX'})\n"),
           {path, QString::number(bright), QString::number(dark)});
    return path;
}

// The slab, started on and opened as a z stack, shown in the tracer and its 3-D viewer, once the
// viewer's volume rendering is made and the tracer's job has ended.
void openTheSlabInTheThreeDViewer(int bright = 3000, int dark = 200)
{
    check(journeySteps::openStackInTheTracer(writeSlab(bright, dark)) == kSlabTracer, QStringLiteral("the slab's tracer window"));
    chooseMenu({QStringLiteral("View"), QStringLiteral("3D Viewer...")});
    waitFor(QStringLiteral("the 3-D viewer shown"), [] { return journeySteps::tracerThreeDView() != nullptr; });
    waitFor(QStringLiteral("the volume rendering made"), [] { return viewer3dSplats().ready; }, 120000);
    journeySteps::waitForTracerJob();
}

const QString kPairTracer1 = QStringLiteral("pair.tif fr1 ch1 - QvNeuron");
const QString kPairTracer2 = QStringLiteral("pair.tif fr1 ch2 - QvNeuron");

// A two-channel z stack (an ImageJ hyperstack), a bright block in the middle of either channel.
QString writePair()
{
    const QString path = folder() + QStringLiteral("/pair.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:12, 0:64, 0:64]\n"
                          "block = (abs(x - 32) <= 6) & (abs(y - 32) <= 6) & (abs(z - 6) <= 3)\n"
                          "d = numpy.where(block, 3000, 200).astype(numpy.uint16)\n"
                          "a = numpy.stack([d, d], axis=1)\n"
                          "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'ZCYX'})\n"),
           {path});
    return path;
}

// The zoom of the image in the tracer window titled `title` (main thread), 0 without one.
float tracerZoom(const QString& title)
{
    QWidget* view = journeySteps::tracerViewIn(title);
    auto* w = view ? qobject_cast<WindowNS*>(view->window()) : nullptr;
    auto* c = w ? qobject_cast<QvNeuronDisplayWindow*>(w->windowController()) : nullptr;
    _WorkspaceResource* ws = c ? c->workspaceResource() : nullptr;
    return ws ? workspaceViewZoom(ws, 0, 0) : 0.0f;
}

} // namespace tracer3dJourney

using namespace tracer3dJourney;

// Two channel windows of one image; the 3-D viewer opened from the first is titled as that
// window, and after a click into the second window and back into the viewer, a key typed in the
// viewer ("a", Actual Pixels) acts on the first window, whose image the viewer shows.
// needs: xvfb
JOURNEY(tracer3d_viewer_belongs_to_the_channel_window_it_shows)
{
    const QString path = writePair();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    openTiffAs(TiffPages::ZStack, QStringLiteral("pair.tif"));
    waitFor(QStringLiteral("a two-channel z stack"), [] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return im && im->chanN == 2;
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("pair.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("QvNeuron"),
                QStringLiteral("show")});
    waitWindow(kPairTracer1);
    waitWindow(kPairTracer2);
    // Each window's image fitted to its view: the small image is shown enlarged.
    for (const QString& t : {kPairTracer1, kPairTracer2}) {
        bringToFront(t);
        chooseMenu({QStringLiteral("View"), QStringLiteral("Fit Image")});
        waitFor(QStringLiteral("the image fitted in \"%1\"").arg(t), [t] { return tracerZoom(t) > 1.5f; });
    }
    const float fitted2 = onMain([] { return tracerZoom(kPairTracer2); });
    step(QStringLiteral("fitted zoom of the second window: %1").arg(fitted2));

    bringToFront(kPairTracer1);
    chooseMenu({QStringLiteral("View"), QStringLiteral("3D Viewer...")});
    waitFor(QStringLiteral("the 3-D viewer shown"), [] { return journeySteps::tracerThreeDView() != nullptr; });
    waitFor(QStringLiteral("the volume rendering made"), [] { return viewer3dSplats().ready; }, 120000);
    journeySteps::waitForTracerJob();
    const QString title = onMain([] { return journeySteps::tracerThreeDView() ? journeySteps::tracerThreeDView()->window()->windowTitle() : QString(); });
    step(QStringLiteral("the 3-D viewer's title: ") + title);
    check(title == kPairTracer1, QStringLiteral("the 3-D viewer is titled as the window it shows"));

    bringToFront(kPairTracer2);
    activateWindowOf([] { return journeySteps::tracerThreeDView(); });
    step(QStringLiteral("press key A in the 3-D viewer"));
    post([] {
        if (QWidget* v = journeySteps::tracerThreeDView()) {
            QWidget* w = v->window();
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_A);
        }
    });
    waitFor(QStringLiteral("the first window's image at its actual pixels"),
            [] { return std::abs(tracerZoom(kPairTracer1) - 1.0f) < 1e-6f; });
    check(onMain([] { return tracerZoom(kPairTracer2); }) == fitted2,
          QStringLiteral("the second window's image keeps its zoom"));
    quit();
}

// needs: xvfb
JOURNEY(tracer3d_seed_clicked_in_the_viewer_lands_in_the_middle_of_the_neurite)
{
    openTheSlabInTheThreeDViewer();
    // The viewer is the key window now: its own menus.
    chooseMenu({QStringLiteral("View"), QStringLiteral("Mode"), QStringLiteral("Seed")});
    const QSize size = onMain([] { return journeySteps::tracerThreeDView() ? journeySteps::tracerThreeDView()->size() : QSize(); });
    step(QStringLiteral("3-D view %1 x %2").arg(size.width()).arg(size.height()));
    check(size.width() > 20 && size.height() > 20, QStringLiteral("the 3-D view has a size"));
    // The click picks what the view has drawn: a frame drawn at this size, in this mode.
    auto framesDrawn = std::make_shared<std::atomic<int>>(0);
    runOnMain([framesDrawn] {
        if (auto* gl = qobject_cast<QOpenGLWidget*>(journeySteps::tracerThreeDView())) {
            QObject::connect(gl, &QOpenGLWidget::frameSwapped, gl, [framesDrawn] { ++*framesDrawn; });
            gl->update();
        }
    });
    waitFor(QStringLiteral("the 3-D view drawn"), [framesDrawn] { return framesDrawn->load() > 0; });
    const auto seedNow = [] {
        return onMain([] {
            NsPoint3s p{-1, -1, -1, 0};
            if (tagMainWindow* r = mainWindowRecord(); r && r->workspace)
                workspaceSeed(r->workspace, &p);
            return p;
        });
    };
    const NsPoint3s unseeded = seedNow();

    // The camera looks down the stack onto the volume's centre (64, 64, 10): the view's centre
    // shows the bar's top face.
    clickAt([] { return static_cast<QWidget*>(journeySteps::tracerThreeDView()); }, QPoint(size.width() / 2, size.height() / 2));
    waitFor(QStringLiteral("the seed placed by the click"), [unseeded] {
        NsPoint3s p{-1, -1, -1, 0};
        if (tagMainWindow* r = mainWindowRecord(); r && r->workspace)
            workspaceSeed(r->workspace, &p);
        return p.x != unseeded.x || p.y != unseeded.y || p.z != unseeded.z;
    });
    journeySteps::waitForTracerJob();
    const NsPoint3s seed = seedNow();
    step(QStringLiteral("seed %1 %2 %3").arg(seed.x).arg(seed.y).arg(seed.z));
    check(seed.x >= 60 && seed.x <= 68 && seed.y >= 60 && seed.y <= 68,
          QStringLiteral("the seed lies under the click, on the bar"));
    check(seed.z >= 9 && seed.z <= 11, QStringLiteral("the seed lies half way through the bar, not on its face"));
    quit();
}

// The 3-D viewer's volume rendering of the bar, as its Lighting shades it: at the middle of each
// of the bar's four long faces the splat's normal points out of the bar along the face's axis,
// from bright to dark, on the +y and +z faces as on the -y and -z faces (where a normal of 128
// steps once wrapped round to -128 and pointed into the bar).
// needs: xvfb
JOURNEY(tracer3d_volume_rendering_normals_point_out_of_the_neurite)
{
    openTheSlabInTheThreeDViewer();
    // The bar spans y 58 ... 70 and z 4 ... 16: the middles of its faces, each with its axis and
    // the side the dark lies on.
    const struct {
        int x, y, z, axis, sign;
    } faces[] = {{64, 70, 10, 1, 1}, {64, 58, 10, 1, -1}, {64, 64, 16, 2, 1}, {64, 64, 4, 2, -1}};
    for (const auto& f : faces) {
        const QString where = QStringLiteral("(%1, %2, %3)").arg(f.x).arg(f.y).arg(f.z);
        const QList<int> normal = onMain([f] {
            const NsSplats& sp = viewer3dSplats().splats;
            for (uint64_t i = 0; i < sp.count; ++i) {
                const NsSplat& s = sp.sorted[0][i];
                if (s.x == f.x && s.y == f.y && s.z == f.z)
                    return QList<int>{s.normal[0], s.normal[1], s.normal[2]};
            }
            return QList<int>{};
        });
        check(normal.size() == 3, QStringLiteral("the face's middle %1 is a splat of the rendering").arg(where));
        step(QStringLiteral("normal at %1: %2 %3 %4").arg(where).arg(normal[0]).arg(normal[1]).arg(normal[2]));
        for (int a = 0; a < 3; ++a) {
            if (a == f.axis)
                check(f.sign * normal[a] >= 127, QStringLiteral("the normal at %1 points out of the bar").arg(where));
            else
                check(normal[a] == 0, QStringLiteral("the normal at %1 lies along the face's axis").arg(where));
        }
    }
    quit();
}

// The tracer's configuration edited by hand to make the volume rendering from the maximum of the
// three projections ("create=2" in its "splats" group, at the thresholds as they come): on a
// slab whose bar is too bright for 12 bits (50000 over 2000, so a 16-bit volume) every splat, all
// of them on the bar, takes the bar's brightness in 8 bits as numpy's maximum projections give it
// (50000 >> 8), not the low byte of 50000 (80), which draws the brightest of the volume dim.
// needs: xvfb
JOURNEY(tracer3d_volume_rendering_by_the_projections_of_a_16_bit_stack_keeps_its_brightness)
{
    const QString data = folder() + QStringLiteral("/data/Qorvane/QvNeuron");
    check(QDir().mkpath(data), QStringLiteral("the tracer's folder made: ") + data);
    QFile shipped(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources/QvNeuron/config"));
    check(shipped.open(QIODevice::ReadOnly), QStringLiteral("the shipped configuration read"));
    QByteArray config = shipped.readAll();
    check(!config.contains("[splats]"), QStringLiteral("the shipped configuration has no splats group"));
    config += "\n[splats]\ncreate=2\ndefault_threshold=0\ncurrent_threshold=0\n";
    QFile out(data + QStringLiteral("/config"));
    check(out.open(QIODevice::WriteOnly) && out.write(config) == config.size(), QStringLiteral("the configuration written"));
    out.close();

    openTheSlabInTheThreeDViewer(50000, 2000);
    check(onMain([] { return QDir(nsTracerPaths().folder); }) == QDir(data),
          QStringLiteral("the tracer read the configuration written here"));
    // numpy's maximum projections of the slab at the middle of the bar's +y face (64, 70, 10),
    // along z, x and y, and their largest in 8 bits (the top byte of 16).
    const QString slab = folder() + QStringLiteral("/slab.tif");
    const QStringList peer = python(QStringLiteral("import sys, numpy, tifffile\n"
                                                   "d = tifffile.imread(sys.argv[1]).astype(numpy.int64)\n"
                                                   "xy, zy = d.max(axis=0)[70, 64], d.max(axis=2)[10, 70]\n"
                                                   "xz = d.max(axis=1)[10, 64]\n"
                                                   "print(max(xy, zy, xz) >> 8, max(xy, zy, xz))\n"),
                                    {slab})
                                 .trimmed()
                                 .split(QLatin1Char(' '));
    check(peer.size() == 2, QStringLiteral("numpy reads the slab"));
    const int want = peer[0].toInt();
    step(QStringLiteral("numpy: the maximum projections at the face give %1, %2 in 8 bits").arg(peer[1]).arg(want));
    check(peer[1].toInt() == 50000, QStringLiteral("the bar's brightness 50000"));
    const QList<int> seen = onMain([] {
        const NsSplats& sp = viewer3dSplats().splats;
        int lo = 256, hi = -1, face = -1;
        for (uint64_t i = 0; i < sp.count; ++i) {
            const NsSplat& s = sp.sorted[0][i];
            lo = std::min(lo, int(s.value));
            hi = std::max(hi, int(s.value));
            if (s.x == 64 && s.y == 70 && s.z == 10)
                face = s.value;
        }
        return QList<int>{int(sp.count), lo, hi, face};
    });
    step(QStringLiteral("%1 splats, values %2 ... %3, at the face's middle %4")
             .arg(seen[0])
             .arg(seen[1])
             .arg(seen[2])
             .arg(seen[3]));
    check(seen[0] > 0, QStringLiteral("the rendering has splats"));
    check(seen[3] == want, QStringLiteral("the face's middle takes the bar's brightness in 8 bits"));
    check(seen[1] == want && seen[2] == want, QStringLiteral("every splat of the bar takes it"));
    quit();
}

} // namespace qvj_journeysTracer3D
