// The 3-D window's surface analysis: its menu opens the settings dialog, OK stores the settings
// and runs the analysis (surfaces drawn), Cancel keeps everything; the particle table's paths
// land where their voxels are drawn.

#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/StackSurfaceDialog.h"
#include "tests/view3d/view/stackFixture.h"
#include "ui/wincNS.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace view3d;

namespace {

struct SurfaceWindow {
    SeqImageOffline img;
    std::unique_ptr<BioImageOpenGL> gl;
    StackSurfaceAnalysisParam saved = StackSurfaceAnalysisParam::shared();
    SurfaceWindow()
    {
        view3dtest::makeStack(img, 8, 24);
        gl = std::make_unique<BioImageOpenGL>(&img);
        Record def = sharedDefaultRecord();
        EXPECT_EQ(gl->applyRecord(def.data(), true), 0);
        gl->firstPlane = 0, gl->lastPlane = 4;
        EXPECT_EQ(gl->openWindow(nullptr), 0);
    }
    ~SurfaceWindow()
    {
        gl->closeView();
        StackSurfaceAnalysisParam::shared() = saved;
    }
    StackSurfaceDialog* openDialog()
    {
        auto* w = static_cast<BioImage3DWindow*>(gl->window());
        w->surfaceAnalysisAction()->trigger();
        return w->surfaceDialog();
    }
};

} // namespace

TEST(StackSurfaceDialog, OkStoresTheSettingsAndRunsTheAnalysis)
{
    SurfaceWindow w;
    StackSurfaceAnalysisParam::shared().reportTable = true;
    w.gl->thresholds[0] = 123;
    w.gl->minParticlePixels = 10;
    StackSurfaceDialog* d = w.openDialog();
    ASSERT_NE(d, nullptr);
    // The dialog shows what the view holds.
    ASSERT_EQ(d->thresholdBoxes.size(), 1u);
    EXPECT_DOUBLE_EQ(d->thresholdBoxes[0]->value(), 123);
    EXPECT_TRUE(d->particleTable->isChecked());
    EXPECT_EQ(d->minParticleSize->value(), 10);
    // The time window belongs to the along-time mask only.
    d->sdMode->setCurrentIndex(2);
    EXPECT_FALSE(d->timeWindow->isEnabled());
    d->sdMode->setCurrentIndex(0);

    d->thresholdBoxes[0]->setValue(1000);
    d->fitPlane->setChecked(true);
    d->minParticleSize->setValue(5);
    d->limitParticles->setChecked(true);
    d->maxParticles->setValue(3);
    d->particleTable->setChecked(false);
    d->drawParticleTable->setChecked(true);
    auto* buttons = d->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(w.gl->thresholds[0], 1000);
    EXPECT_TRUE(w.gl->fitPlane);
    EXPECT_EQ(w.gl->minParticlePixels, 5);
    EXPECT_TRUE(w.gl->limitParticles);
    EXPECT_EQ(w.gl->maxParticles, 3);
    EXPECT_TRUE(w.gl->drawParticleTable);
    EXPECT_FALSE(StackSurfaceAnalysisParam::shared().reportTable);
    // The run used them: one particle, the bright block, with its plane and surface.
    ASSERT_EQ(w.gl->surfaceResults.size(), 1u);
    const StackSurfaceChannelResult& r = w.gl->surfaceResults[0];
    EXPECT_EQ(r.surface->status, 0);
    ASSERT_EQ(r.particles.size(), 1u);
    EXPECT_EQ(r.particles[0].voxels, 16 * 16 * 5);
    EXPECT_TRUE(r.planeDrawn);
    EXPECT_FALSE(r.surface->triangles.empty());
    // The view draws it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.gl->window()));
    const QImage withSurface = w.gl->makeImage();
    EXPECT_GT(view3dtest::litPixels(withSurface), 100);
    // The surface is part of the picture: without its triangles the view differs.
    w.gl->surfaceResults[0].surface->triangles.clear();
    EXPECT_NE(w.gl->makeImage(), withSurface);
}

TEST(StackSurfaceDialog, CancelKeepsEverySetting)
{
    SurfaceWindow w;
    StackSurfaceAnalysisParam& p = StackSurfaceAnalysisParam::shared();
    p.sdFactor = 2.5f;
    p.backgroundMode = 1;
    w.gl->thresholds[0] = 7;
    const StackSurfaceAnalysisParam before = p;
    StackSurfaceDialog* d = w.openDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->sdMode->currentIndex(), 1);
    EXPECT_TRUE(d->timeWindow->isEnabled());
    d->sdFactor->setValue(9);
    d->sdMode->setCurrentIndex(2);
    d->thresholdBoxes[0]->setValue(99);
    d->fitPlane->setChecked(!w.gl->fitPlane);
    const bool fit = w.gl->fitPlane;
    auto* buttons = d->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(p.sdFactor, before.sdFactor);
    EXPECT_EQ(p.backgroundMode, before.backgroundMode);
    EXPECT_DOUBLE_EQ(w.gl->thresholds[0], 7);
    EXPECT_EQ(w.gl->fitPlane, fit);
    EXPECT_TRUE(w.gl->surfaceResults.empty());
}

// The SD factor stands only with an SD mask and the time-window frames only with the one along
// time (label and field, whatever the regression switch); the method can be chosen with the
// particle table off, since the simple method still measures every particle for the browser.
TEST(StackSurfaceDialog, RowsStandWhereTheyActAndTheMethodStaysOpen)
{
    SurfaceWindow w;
    StackSurfaceDialog* d = w.openDialog();
    ASSERT_NE(d, nullptr);
    auto* form = d->findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    auto shown = [&](QWidget* field) {
        QWidget* label = form->labelForField(field);
        EXPECT_NE(label, nullptr);
        EXPECT_EQ(field->isHidden(), label ? label->isHidden() : true) << "label and field together";
        return !field->isHidden();
    };
    struct Case {
        int mode;
        bool regression;
        bool factor, frames, framesEnabled, sdStack;
    };
    const Case cases[] = {
        {0, false, false, false, true, false}, {0, true, false, false, true, false},
        {1, false, true, true, true, false},   {1, true, true, true, true, true},
        {2, false, true, false, true, false},  {2, true, true, false, true, false},
    };
    for (const Case& c : cases) {
        d->timeWindow->setChecked(c.regression);
        d->sdMode->setCurrentIndex(c.mode);
        EXPECT_EQ(shown(d->sdFactor), c.factor) << c.mode << c.regression;
        EXPECT_EQ(shown(d->windowFrames), c.frames) << c.mode << c.regression;
        EXPECT_EQ(d->windowFrames->isEnabled(), c.framesEnabled) << c.mode << c.regression;
        EXPECT_EQ(d->showSdStack->isEnabled(), c.sdStack) << c.mode << c.regression;
        EXPECT_EQ(d->timeWindow->isEnabled(), c.mode == 1) << c.mode << c.regression;
    }
    for (bool table : {true, false}) {
        d->particleTable->setChecked(table);
        EXPECT_TRUE(d->simpleTable->isEnabled()) << table;
    }
    // Hidden rows keep their values: after going from mode 1 to 0 the settings OK stores (a z
    // range's run then turns the simple method on again) hold them as they were.
    d->sdMode->setCurrentIndex(1);
    d->windowFrames->setValue(7);
    d->sdFactor->setValue(2.25);
    d->sdMode->setCurrentIndex(0);
    d->particleTable->setChecked(false);
    d->simpleTable->setChecked(false);
    d->store();
    d->reject();
    const StackSurfaceAnalysisParam& p = StackSurfaceAnalysisParam::shared();
    EXPECT_EQ(p.backgroundMode, 0);
    EXPECT_EQ(p.timeWindowFrames, 7);
    EXPECT_FLOAT_EQ(p.sdFactor, 2.25f);
    EXPECT_FALSE(p.simpleMethod);
}

TEST(StackSurfaceDialog, ParticlePathFollowsItsFramesThroughTheVolume)
{
    SurfaceWindow w;
    StackSurfaceSettings settings;
    StackSurfaceRun run(settings, false, 16, 8, 4, 0);
    run.scaleX = 2, run.scaleY = 2;   // table positions are in source pixels
    StackSurfaceChannelResult r;
    r.run = std::shared_ptr<StackSurfaceRun>(&run, [](StackSurfaceRun*) {});
    r.surface = std::make_unique<EachStackSurface>(&run);
    r.surface->dims[0] = 16, r.surface->dims[1] = 8, r.surface->dims[2] = 4;
    StackSurfaceInfo info;
    info.stats.startPlane = 3;   // the earliest frame is the last plane
    // Three frames; the middle one holds no pixel and leaves no point.
    info.stats.frames.resize(3);
    info.stats.frames[0].pixels = 4, info.stats.frames[0].pixelX = 2 * 3, info.stats.frames[0].pixelY = 2 * 1;
    info.stats.frames[2].pixels = 1, info.stats.frames[2].pixelX = 2 * 15, info.stats.frames[2].pixelY = 2 * 7;
    const auto path = w.gl->particlePath(r, info);
    ASSERT_EQ(path.size(), 2u);
    const SceneGeometry& g = w.gl->stack.geometry;
    // The volume's planes run from the stack's back plane to its front plane: the earliest
    // frame, its last plane, lies in front.
    const double front = w.gl->stack.planes.front().depth, back = w.gl->stack.planes.back().depth;
    const double expect[2][3] = {{g.x.origin + 3.5 / 16 * g.x.extent, g.y.origin + 1.5 / 8 * g.y.extent,
                                  back + 3.5 / 4 * (front - back)},
                                 {g.x.origin + 15.5 / 16 * g.x.extent, g.y.origin + 7.5 / 8 * g.y.extent,
                                  back + 1.5 / 4 * (front - back)}};
    for (size_t i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(path[i][k], expect[i][k], 1e-12) << i << " " << k;
    // A particle without a table has no path.
    EXPECT_TRUE(w.gl->particlePath(r, StackSurfaceInfo{}).empty());
}

TEST(StackSurfaceDialog, RunReportsToTheAlertAndWritesTheLog)
{
    SurfaceWindow w;
    QStringList alerts, log;
    setAlertHandler([&](const AlertRequest& r) {
        alerts << r.text;
        return false;
    });
    setLogAppender([&](const QString& t) { log << t; });
    // A threshold above every pixel finds nothing: the alert says so, nothing is fitted.
    w.gl->thresholds[0] = 1e6;
    w.gl->fitPlane = true;
    ASSERT_EQ(w.gl->runSurfaceAnalysis(), 0);
    EXPECT_EQ(alerts, QStringList{"No particle was found. Check parameters (e.g. threshold)."});
    EXPECT_TRUE(log.isEmpty());
    // The bright block: no alert, and the plane's line reaches the Log.
    alerts.clear();
    w.gl->thresholds[0] = 1000;
    ASSERT_EQ(w.gl->runSurfaceAnalysis(), 0);
    EXPECT_TRUE(alerts.isEmpty());
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains("Fit to a plane")) << log[0].toStdString();
    setAlertHandler({});
    setLogAppender({});
}

// After the analysis the window lists the particles beside the view: a z range shows their
// volumes; unticking "show" hides a particle's surface, selecting its row highlights it.
TEST(StackSurfaceDialog, TheBrowserListsHidesAndHighlightsTheParticles)
{
    SurfaceWindow w;
    w.img.pixelSizeUm = 0.2f;
    w.gl->thresholds[0] = 1000;
    w.gl->minParticlePixels = 5;
    StackSurfaceDialog* d = w.openDialog();
    ASSERT_NE(d, nullptr);
    auto* buttons = d->findChild<QDialogButtonBox*>();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    auto* win = static_cast<BioImage3DWindow*>(w.gl->window());
    QTableWidget* t = win->surfaceBrowser(0);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isVisible());
    for (int c = 1; c < 5; ++c)
        EXPECT_FALSE(win->surfaceBrowser(c)->isVisible()) << "a channel the image does not have";
    ASSERT_EQ(t->rowCount(), 1);
    ASSERT_EQ(t->columnCount(), 3);
    EXPECT_EQ(t->horizontalHeaderItem(2)->text(), QString::fromUtf8("vol[\u00b5m\u00b3]"));
    EXPECT_EQ(t->item(0, 1)->text(), "1");
    // 1280 voxels of 0.2 x 0.2 µm; no slice spacing: the plane spacing (1 pixel, 0.2 µm).
    EXPECT_EQ(t->item(0, 2)->text(), "10.2");

    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.gl->window()));
    const QImage shown = w.gl->makeImage();
    t->selectRow(0);
    EXPECT_EQ(w.gl->browserSelection[0], 0);
    const QImage highlighted = w.gl->makeImage();
    EXPECT_NE(highlighted, shown);
    t->clearSelection();
    EXPECT_EQ(w.gl->browserSelection[0], -1);
    t->item(0, 0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(w.gl->surfaceResults[0].particles[0].show);
    const QImage hidden = w.gl->makeImage();
    EXPECT_NE(hidden, shown);
    EXPECT_LT(view3dtest::litPixels(hidden), view3dtest::litPixels(shown));
}

// Fault: a z reconstruction's panel kept showing the threshold of the run before after the
// analysis settings' OK had analysed the stack at a new one.
TEST(StackSurfaceDialog, TheReconstructionsPanelShowsTheThresholdTheRunTook)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    auto gl = std::make_unique<BioImageOpenGL>(&img);
    Record def = sharedDefaultRecord();
    ASSERT_EQ(gl->applyRecord(def.data(), true), 0);
    const StackSurfaceAnalysisParam saved = StackSurfaceAnalysisParam::shared();
    gl->viewMode = 4;
    gl->firstPlane = 0, gl->lastPlane = 4;
    gl->thresholds[0] = 1000;
    ASSERT_EQ(gl->openWindow(nullptr), 0);
    auto* win = static_cast<BioImage3DWindow*>(gl->window());
    QLineEdit* field = win->paramField(200);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisibleTo(win));
    EXPECT_EQ(field->text().toStdString(), "1000");
    ASSERT_EQ(gl->surfaceResults.size(), 1u);
    const std::weak_ptr<StackSurfaceRun> first = gl->surfaceResults[0].run;

    win->surfaceAnalysisAction()->trigger();
    StackSurfaceDialog* d = win->surfaceDialog();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->thresholdBoxes.size(), 1u);
    d->thresholdBoxes[0]->setValue(3000);
    QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    // Analysed again at 3000 (the square of 4000 is still the one particle)…
    EXPECT_TRUE(first.expired());
    ASSERT_EQ(gl->surfaceResults.size(), 1u);
    ASSERT_EQ(gl->surfaceResults[0].particles.size(), 1u);
    EXPECT_FLOAT_EQ(gl->surfaceResults[0].surface->threshold, 3000.0f);
    // …and the panel says so.
    EXPECT_EQ(field->text().toStdString(), "3000");
    gl->closeView();
    StackSurfaceAnalysisParam::shared() = saved;
}
