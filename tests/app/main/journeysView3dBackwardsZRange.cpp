// A z reconstruction whose z range is typed backwards (its first slice after its last): the
// view stacks the image's frames, and the surface analysis finds its particles in those frames,
// not in the z slices between the two typed.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "app/model/imageDocuments.h"
#include "app/view3dGlue.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "view3d/view/BioImageOpenGL.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysView3dBackwardsZRange {

namespace {

const QString kSettings = QStringLiteral("3D view settings");

QLineEdit* backwardsRangeField(const QString& name)
{
    for (QWidget* w : windows(kSettings))
        if (auto* e = w->findChild<QLineEdit*>(name); e && e->isVisible())
            return e;
    return nullptr;
}

// Types `text` into the settings' field `name` (its text replaced), as a user does.
void backwardsRangeType(const QString& name, const QString& what, const QString& text)
{
    step(QStringLiteral("type %1 into %2").arg(text, what));
    check(onMain([name] { return backwardsRangeField(name) != nullptr; }), QStringLiteral("%1 is shown").arg(what));
    post([name, text] {
        if (QLineEdit* e = backwardsRangeField(name)) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, text);
        }
    });
    waitFor(QStringLiteral("%1 in %2").arg(text, what), [name, text] {
        QLineEdit* e = backwardsRangeField(name);
        return e && e->text() == text;
    });
}

QString backwardsRangeAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box->text();
    return {};
}

} // namespace

// Five frames of three z slices of 0.5 µm pixels: at slice 0 a square of 16 x 16 in frames 2
// and 3 only, the two slices above it bright all over. Typed as slices 3 to 1, the range runs
// backwards, so the view stacks the frames and its one particle is the square through its two
// frames, as scipy.ndimage.label finds it in the frames at slice 0 (the slices of the current
// frame would give one block of 2048).
// needs: xvfb
JOURNEY(view3d_backwards_z_range_analyses_the_stacked_frames)
{
    const QString tif = folder() + QStringLiteral("/hyper.tif");
    const QString script = QStringLiteral(
        "import sys, numpy, tifffile, scipy.ndimage\n"
        "a = numpy.full((5, 3, 32, 32), 100, numpy.uint16)\n"
        "a[:, 1:, :, :] = 4000\n"
        "a[2:4, 0, 8:24, 8:24] = 4000\n"
        "tifffile.imwrite(sys.argv[1], a, imagej=True, resolution=(2.0, 2.0),\n"
        "                 metadata={'axes': 'TZYX', 'unit': 'um', 'spacing': 1.0})\n"
        "labels, n = scipy.ndimage.label(a[:, 0] >= 1000)\n"
        "print(' '.join(str(s) for s in sorted(numpy.bincount(labels.ravel())[1:], reverse=True)))\n");
    const QString scipySizes = python(script, {tif}).trimmed();
    check(scipySizes == QStringLiteral("512"), QStringLiteral("scipy finds the square in two frames (%1)").arg(scipySizes));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("hyper.tif"));
    waitFor(QStringLiteral("five frames of three z slices of 0.5 µm pixels"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 1 && im->frameCount == 5 && im->zCount == 3 &&
               std::abs(im->pixelSizeUm - 0.5f) < 1e-6f;
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("hyper.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of Z reconstruction...")});
    waitWindow(kSettings);
    backwardsRangeType(QStringLiteral("setting23"), QStringLiteral("channel 1's threshold"), QStringLiteral("1000"));
    backwardsRangeType(QStringLiteral("setting103"), QStringLiteral("the first slice"), QStringLiteral("3"));
    backwardsRangeType(QStringLiteral("setting104"), QStringLiteral("the last slice"), QStringLiteral("1"));
    click(kSettings, QStringLiteral("OK"));
    waitWindowGone(kSettings);
    const QString view = onMain([] { return QStringLiteral("3D:") + journeySteps::lastImage()->dataIDString(); });
    waitWindow(view);
    const auto gl = [] { return view3dOfImageIfMade(journeySteps::lastImage()); };
    waitFor(QStringLiteral("the view's analysis done or an alert up"), [gl] {
        BioImageOpenGL* v = gl();
        return (v && v->surfaceResults.size() == 1 && v->surfaceResults[0].run != nullptr) ||
               !backwardsRangeAlert().isEmpty();
    }, 120000);
    const QString alert = onMain(backwardsRangeAlert);
    check(alert.isEmpty(), QStringLiteral("no alert (%1)").arg(alert));
    const QString found = onMain([gl] {
        const view3d::StackSurfaceChannelResult& r = gl()->surfaceResults[0];
        QStringList sizes;
        for (const view3d::StackSurfaceInfo& p : r.particles)
            sizes << QString::number(p.voxels);
        return QStringLiteral("%1 planes, particles %2").arg(r.run->planes).arg(sizes.join(QLatin1Char(' ')));
    });
    check(found == QStringLiteral("5 planes, particles %1").arg(scipySizes),
          QStringLiteral("the particles are scipy's in the five frames (%1)").arg(found));
    quit();
}

} // namespace qvj_journeysView3dBackwardsZRange
