// The surface analysis settings a temporal stack asks for: the SD factor and the time-window
// frames stand only where they act, and the method can still be chosen with the particle table
// off.

#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "view3d/view/StackSurfaceDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QTest>
#include <QWidget>

using namespace journey;

namespace qvj_journeysSurfaceAnalysisSettingsRows {

namespace {

StackSurfaceDialog* analysisSettings()
{
    for (QWidget* w : windows(QStringLiteral("Surface Analysis")))
        if (auto* d = qobject_cast<StackSurfaceDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Whether a row of the dialog shows: its field and its label alike ("?" when they differ).
QString rowShown(StackSurfaceDialog* d, QWidget* field)
{
    auto* form = d->findChild<QFormLayout*>();
    QWidget* label = form ? form->labelForField(field) : nullptr;
    if (!label)
        return QStringLiteral("no label");
    if (field->isVisible() != label->isVisible())
        return QStringLiteral("?");
    return field->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden");
}

} // namespace

// A time lapse, ImageOption › 3D › 3D View of Temporal Stack..., the view's settings as offered:
// the analysis settings follow. With no SD mask (as offered) neither the factor nor the frames
// row stands; the particle table switched off leaves the method open; the mask along time
// brings both rows. Cancel opens no view.
// needs: xvfb
JOURNEY(view3d_time_stack_analysis_settings_show_the_rows_that_act)
{
    const QString tif = folder() + QStringLiteral("/lapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "a = numpy.full((6, 24, 24), 200, numpy.uint16)\n"
                          "a[2:4, 5:9, 5:9] = 3000\n"
                          "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TYX'})\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("lapse.tif"));
    waitFor(QStringLiteral("a time lapse of six frames"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->chanN == 1 && im->frameCount == 6;
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("3D View of Temporal Stack...")});
    waitWindow(QStringLiteral("3D view settings"));
    click(QStringLiteral("3D view settings"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("3D view settings"));
    waitWindow(QStringLiteral("Surface Analysis"));
    waitFor(QStringLiteral("the analysis settings shown"), [] { return analysisSettings() != nullptr; });

    const QString offered = onMain([] {
        StackSurfaceDialog* d = analysisSettings();
        return QStringLiteral("mode %1, factor %2, frames %3, table %4, method %5")
            .arg(d->sdMode->currentIndex())
            .arg(rowShown(d, d->sdFactor), rowShown(d, d->windowFrames))
            .arg(d->particleTable->isChecked() ? "on" : "off", d->simpleTable->isEnabled() ? "open" : "greyed");
    });
    check(offered == QStringLiteral("mode 0, factor hidden, frames hidden, table on, method open"),
          QStringLiteral("no SD mask: no factor or frames row (%1)").arg(offered));

    click(QStringLiteral("Surface Analysis"), QStringLiteral("Particle table"));
    waitFor(QStringLiteral("the particle table off"), [] {
        StackSurfaceDialog* d = analysisSettings();
        return d && !d->particleTable->isChecked();
    });
    check(onMain([] { return analysisSettings()->simpleTable->isEnabled(); }),
          QStringLiteral("the method can be chosen with the particle table off"));

    step(QStringLiteral("choose \"SD along time axis\" in the mask menu"));
    post([] {
        if (StackSurfaceDialog* d = analysisSettings()) {
            d->sdMode->setFocus(Qt::TabFocusReason);
            QTest::keyClick(d->sdMode, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("the mask along time chosen"), [] {
        StackSurfaceDialog* d = analysisSettings();
        return d && d->sdMode->currentText() == QStringLiteral("SD along time axis");
    });
    const QString alongTime = onMain([] {
        StackSurfaceDialog* d = analysisSettings();
        return QStringLiteral("factor %1, frames %2, frames field %3")
            .arg(rowShown(d, d->sdFactor), rowShown(d, d->windowFrames), d->windowFrames->isEnabled() ? "open" : "greyed");
    });
    check(alongTime == QStringLiteral("factor shown, frames shown, frames field open"),
          QStringLiteral("the mask along time shows its factor and frames (%1)").arg(alongTime));

    click(QStringLiteral("Surface Analysis"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Surface Analysis"));
    const QString view = onMain([] { return QStringLiteral("3D:") + journeySteps::lastImage()->dataIDString(); });
    check(onMain([view] { return window(view) == nullptr || !window(view)->isVisible(); }),
          QStringLiteral("Cancel opened no 3-D view"));
    quit();
}

} // namespace qvj_journeysSurfaceAnalysisSettingsRows
