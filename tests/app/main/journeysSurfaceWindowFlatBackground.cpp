// The surface analysis of a time lapse with the SD mask along time and its time window: a flat
// background is never above its own trend, so the only particle is the block that rises in one
// frame, its 16 voxels.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "app/model/imageDocuments.h"
#include "app/view3dGlue.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/StackSurfaceDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QString>
#include <QTest>
#include <QWidget>


using namespace journey;

namespace qvj_journeysSurfaceWindowFlatBackground {

namespace {

SeqImageOnDisk* flatBackgroundSource = nullptr;

StackSurfaceDialog* flatBackgroundSettings()
{
    for (QWidget* w : windows(QStringLiteral("Surface Analysis")))
        if (auto* d = qobject_cast<StackSurfaceDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

} // namespace

// A time lapse of six frames 0.1 s apart (as the file says), every pixel 1000 but a 4 x 4 block
// that is 3000 in the fourth frame; ImageOption › 3D › 3D View of Temporal Stack..., the view's
// settings as offered, then in the analysis settings the mask "SD along time axis" with "Time
// window with line regression", 1 typed as the factor and 5 frames as the window (as offered,
// 3 times the scatter over 3 frames can mark nothing), the rest as offered. Fitted from raw sums,
// the flat pixels' lines tilted by rounding and the whole first frame was marked: a second
// particle of 576 voxels.
// needs: xvfb
JOURNEY(view3d_time_window_mask_leaves_a_flat_background_out)
{
    const QString tif = folder() + QStringLiteral("/flatlapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "a = numpy.full((6, 24, 24), 1000, numpy.uint16)\n"
                          "a[3, 8:12, 10:14] = 3000\n"
                          "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TYX', 'finterval': 0.1})\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("flatlapse.tif"));
    waitFor(QStringLiteral("a time lapse of six frames"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 1 && im->frameCount == 6;
    });
    onMain([] { flatBackgroundSource = journeySteps::lastImage(); });
    journeySteps::bringImageWindowToFront(QStringLiteral("flatlapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of Temporal Stack...")});
    waitWindow(QStringLiteral("3D view settings"));
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    waitWindow(QStringLiteral("Surface Analysis"));
    waitFor(QStringLiteral("the analysis settings shown"), [] { return flatBackgroundSettings() != nullptr; });

    step(QStringLiteral("choose \"SD along time axis\" in the mask menu"));
    post([] {
        if (StackSurfaceDialog* d = flatBackgroundSettings()) {
            d->sdMode->setFocus(Qt::TabFocusReason);
            QTest::keyClick(d->sdMode, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("the mask along time chosen"), [] {
        StackSurfaceDialog* d = flatBackgroundSettings();
        return d && d->sdMode->currentText() == QStringLiteral("SD along time axis");
    });
    const auto timeWindowBox = []() -> QWidget* {
        StackSurfaceDialog* d = flatBackgroundSettings();
        return d && d->timeWindow->isVisible() ? d->timeWindow : nullptr;
    };
    check(onMain([&] { auto* b = qobject_cast<QCheckBox*>(timeWindowBox()); return b && !b->isChecked(); }),
          QStringLiteral("\"Time window with line regression\" is offered unticked"));
    journeySteps::clickCheckBox(QStringLiteral("Time window with line regression"), timeWindowBox);
    waitFor(QStringLiteral("the time window ticked"), [&] {
        auto* b = qobject_cast<QCheckBox*>(timeWindowBox());
        return b && b->isChecked();
    });
    step(QStringLiteral("type 1 as the factor and 5 as the window's frames"));
    post([] {
        if (StackSurfaceDialog* d = flatBackgroundSettings()) {
            d->sdFactor->setFocus(Qt::MouseFocusReason);
            d->sdFactor->selectAll();
            QTest::keyClicks(d->sdFactor, QStringLiteral("1"));
            d->windowFrames->setFocus(Qt::MouseFocusReason);
            d->windowFrames->selectAll();
            QTest::keyClicks(d->windowFrames, QStringLiteral("5"));
        }
    });
    waitFor(QStringLiteral("factor 1 over 5 frames"), [] {
        StackSurfaceDialog* d = flatBackgroundSettings();
        return d && d->sdFactor->value() == 1.0 && d->windowFrames->value() == 5;
    });
    click(QStringLiteral("Surface Analysis"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Surface Analysis"));
    const QString view = onMain([] { return QStringLiteral("3D:") + flatBackgroundSource->dataIDString(); });
    waitWindow(view);
    waitFor(QStringLiteral("the view's analysis done"), [] {
        BioImageOpenGL* v = view3dOfImageIfMade(flatBackgroundSource);
        return v && v->surfaceResults.size() == 1 && v->surfaceResults[0].run != nullptr &&
               v->surfaceResults[0].surface != nullptr;
    }, 120000);

    const QString found = onMain([] {
        const view3d::StackSurfaceChannelResult& r = view3dOfImageIfMade(flatBackgroundSource)->surfaceResults[0];
        QString sizes;
        for (const auto& p : r.particles)
            sizes += QStringLiteral(" %1").arg(p.voxels);
        return QStringLiteral("particles of%1").arg(sizes);
    });
    check(found == QStringLiteral("particles of 16"),
          QStringLiteral("only the raised block is marked, one particle of its 16 voxels (%1)").arg(found));
    quit();
}

} // namespace qvj_journeysSurfaceWindowFlatBackground
