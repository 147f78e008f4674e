// The smooth surfaces of a temporal stack whose values lie on the threshold typed: a particle
// that is a single row of pixels at the threshold has cells whose surfaces shrink onto the row
// itself, which reaches the threshold, so no alert says that no pixel was above it; and values a
// hair either side of the threshold put the surface on the voxels, not half-way between them;
// a threshold above every value of the pixel type leaves no particle.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "app/model/imageDocuments.h"
#include "app/view3dGlue.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "view3d/StackSurfaceMesh.h"
#include "view3d/view/BioImageOpenGL.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysView3dSmoothSurfaceAtThreshold {

namespace {

QString smoothSurfaceAlertText()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box->text();
    return {};
}

BioImageOpenGL* smoothSurfaceView() { return view3dOfImageIfMade(journeySteps::lastImage()); }

// Opens the one-channel time lapse `tif` (file name `name`, six frames) and makes its temporal
// stack through ImageOption › 3D › 3D View of Temporal Stack..., `threshold` typed as channel
// 1's threshold and the analysis settings as offered; returns once the view's analysis is done
// or an alert is up, with the alert's text ("" when none).
QString smoothSurfaceAnalysed(const QString& tif, const QString& name, const QString& threshold)
{
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, name);
    waitFor(QStringLiteral("a time lapse of six frames"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 1 && im->frameCount == 6;
    });
    journeySteps::bringImageWindowToFront(name);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of Temporal Stack...")});
    waitWindow(QStringLiteral("3D view settings"));
    const auto field = [] {
        for (QWidget* w : windows(QStringLiteral("3D view settings")))
            if (auto* e = w->findChild<QLineEdit*>(QStringLiteral("setting23")); e && e->isVisible())
                return e;
        return static_cast<QLineEdit*>(nullptr);
    };
    step(QStringLiteral("type %1 into channel 1's threshold").arg(threshold));
    check(onMain([&] { return field() != nullptr; }), QStringLiteral("channel 1's threshold is shown"));
    post([field, threshold] {
        if (QLineEdit* e = field()) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, threshold);
        }
    });
    waitFor(QStringLiteral("%1 in the threshold").arg(threshold),
            [field, threshold] { return field() && field()->text() == threshold; });
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    waitWindow(QStringLiteral("Surface Analysis"));
    click(QStringLiteral("Surface Analysis"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Surface Analysis"));
    const QString view = onMain([] { return QStringLiteral("3D:") + journeySteps::lastImage()->dataIDString(); });
    waitWindow(view);
    const auto analysed = [] {
        BioImageOpenGL* v = smoothSurfaceView();
        return v && v->surfaceResults.size() == 1 && v->surfaceResults[0].run != nullptr;
    };
    waitFor(QStringLiteral("the analysis done or an alert up"),
            [&] { return analysed() || !smoothSurfaceAlertText().isEmpty(); }, 120000);
    return onMain(smoothSurfaceAlertText);
}

// The surface class, status and particle sizes of channel 1.
QString smoothSurfaceFound()
{
    return onMain([] {
        const view3d::StackSurfaceChannelResult& r = smoothSurfaceView()->surfaceResults[0];
        const bool smooth = dynamic_cast<const view3d::EachStackSurface_marchingCube*>(r.surface.get()) != nullptr;
        QStringList sizes;
        for (const view3d::StackSurfaceInfo& p : r.particles)
            sizes << QString::number(p.voxels);
        return QStringLiteral("%1 surface, status %2, particles %3")
            .arg(smooth ? QStringLiteral("smooth") : QStringLiteral("voxel-face"))
            .arg(r.surface ? r.surface->status : -1)
            .arg(sizes.join(QLatin1Char(' ')));
    });
}

} // namespace

// A time lapse whose one particle is a row of twelve pixels at 1000 (above the minimum size
// offered), 1000 typed as the threshold: the particle is the row scipy.ndimage.label finds at
// that threshold, drawn by the smooth surface, and no alert comes.
// needs: xvfb
JOURNEY(view3d_thin_particle_at_the_threshold_is_no_failure)
{
    const QString tif = folder() + QStringLiteral("/row.tif");
    const QString script = QStringLiteral(
        "import sys, numpy, tifffile, scipy.ndimage\n"
        "a = numpy.full((6, 24, 24), 200, numpy.uint16)\n"
        "a[3, 10, 6:18] = 1000\n"
        "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TYX'})\n"
        "labels, n = scipy.ndimage.label(a >= 1000)\n"
        "print(' '.join(str(s) for s in sorted(numpy.bincount(labels.ravel())[1:], reverse=True)))\n");
    const QString scipySizes = python(script, {tif}).trimmed();
    check(scipySizes == QStringLiteral("12"), QStringLiteral("scipy finds the row of twelve (%1)").arg(scipySizes));
    const QString alert = smoothSurfaceAnalysed(tif, QStringLiteral("row.tif"), QStringLiteral("1000"));
    check(alert.isEmpty(), QStringLiteral("no alert (%1)").arg(alert));
    const QString found = smoothSurfaceFound();
    check(found == QStringLiteral("smooth surface, status 0, particles %1").arg(scipySizes),
          QStringLiteral("the row is the channel's particle, scipy's (%1)").arg(found));
    quit();
}

// A float time lapse: a block of 4 x 4 pixels in two frames at 0.500004 on a background of
// 0.499996, 0.5 typed as the threshold. Both values lie within 0.00001 of it, so the surface
// crosses each edge from the block on a voxel, never half-way: every corner of its triangles is
// a whole voxel position, inside the block's box (numpy's) grown by one voxel.
// needs: xvfb
JOURNEY(view3d_smooth_surface_on_the_threshold_lies_on_the_voxels)
{
    const QString tif = folder() + QStringLiteral("/hair.tif");
    const QString script = QStringLiteral(
        "import sys, numpy, tifffile\n"
        "a = numpy.full((6, 24, 24), 0.499996, numpy.float32)\n"
        "a[2:4, 8:12, 5:9] = 0.500004\n"
        "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TYX'})\n"
        "t, y, x = numpy.nonzero(a >= numpy.float32(0.5))\n"
        "print(len(t), x.min(), x.max(), y.min(), y.max())\n");
    const QStringList block = python(script, {tif}).trimmed().split(QLatin1Char(' '));
    check(block.size() == 5 && block[0] == QStringLiteral("32"),
          QStringLiteral("numpy finds the block of 32 (%1)").arg(block.join(QLatin1Char(' '))));
    const QString alert = smoothSurfaceAnalysed(tif, QStringLiteral("hair.tif"), QStringLiteral("0.5"));
    check(alert.isEmpty(), QStringLiteral("no alert (%1)").arg(alert));
    const QString found = smoothSurfaceFound();
    check(found == QStringLiteral("smooth surface, status 0, particles 32"),
          QStringLiteral("the block is the channel's particle (%1)").arg(found));
    const int x0 = block[1].toInt(), x1 = block[2].toInt(), y0 = block[3].toInt(), y1 = block[4].toInt();
    const QString corners = onMain([x0, x1, y0, y1] {
        const view3d::EachStackSurface& s = *smoothSurfaceView()->surfaceResults[0].surface;
        int off = 0, outside = 0;
        for (const view3d::SurfaceTriangle& t : s.triangles)
            for (const auto& v : t.v) {
                if (v[0] != std::round(v[0]) || v[1] != std::round(v[1]) || v[2] != std::round(v[2]))
                    ++off;
                else if (v[0] < x0 - 1 || v[0] > x1 + 1 || v[1] < y0 - 1 || v[1] > y1 + 1)
                    ++outside;
            }
        return QStringLiteral("%1 triangles, %2 corners off the voxels, %3 outside the box")
            .arg(s.triangles.size())
            .arg(off)
            .arg(outside);
    });
    check(!corners.startsWith(QStringLiteral("0 ")) && corners.endsWith(QStringLiteral(", 0 corners off the voxels, 0 outside the box")),
          QStringLiteral("the surface lies on the voxels (%1)").arg(corners));
    quit();
}

// An 8-bit time lapse (background 50, a block at 250), 300 typed as the threshold: no pixel
// reaches it (numpy's count), so the analysis finds no particle and says so. Kept to its low
// 8 bits the threshold acted as 44, and every pixel was one particle.
// needs: xvfb
JOURNEY(view3d_threshold_above_every_8_bit_value_finds_no_particle)
{
    const QString tif = folder() + QStringLiteral("/bytes.tif");
    const QString script = QStringLiteral(
        "import sys, numpy, tifffile\n"
        "a = numpy.full((6, 24, 24), 50, numpy.uint8)\n"
        "a[2:4, 8:12, 5:9] = 250\n"
        "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TYX'})\n"
        "print(int(numpy.count_nonzero(a.astype(numpy.int64) >= 300)))\n");
    const QString reaching = python(script, {tif}).trimmed();
    check(reaching == QStringLiteral("0"), QStringLiteral("numpy finds no pixel at 300 or above (%1)").arg(reaching));
    const QString alert = smoothSurfaceAnalysed(tif, QStringLiteral("bytes.tif"), QStringLiteral("300"));
    check(alert == QStringLiteral("No particle was found. Check parameters (e.g. threshold)."),
          QStringLiteral("the alert says no particle was found (%1)").arg(alert));
    answerAlert();
    quit();
}

} // namespace qvj_journeysView3dSmoothSurfaceAtThreshold
