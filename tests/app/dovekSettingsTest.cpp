// The settings dialog of a Dovek image set, reached from the image side panel's settings button
// as the user reaches it: OK recomputes the frames with the settings and runs chosen, Cancel
// changes nothing.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageWindow.h"
#include "platform/gui/WindowNS.h"
#include "image/tools/BioImageUtilDlg.h"
#include "ratio/DovekSet.h"
#include "ratio/view/DovekSettingsDialog.h"
#include "app/ResultWindow.h"
#include "tests/app/dovekRunFiles.h"
#include "tests/app/seqPlotChecks.h"
#include "tests/app/whenDialogUp.h"
#include "ephys/data/AdConv.h"

#include <QApplication>
#include <QTimer>

namespace {


struct DovekSettingsTest : SeqPlotWindowsFixture {
    std::function<statusT(const QString&, bool, QStringList*)> savedChooser;
    void SetUp() override
    {
        SeqPlotWindowsFixture::SetUp();
        savedChooser = DovekSettingsForm::fileChooser();
        DovekSettings::last() = DovekSettings();
    }
    void TearDown() override
    {
        DovekSettingsForm::fileChooser() = savedChooser;
        SeqPlotWindowsFixture::TearDown();
    }
    // Run `name`: 1 run of 6 frames of 100 ms, 4 x 3 pixels, pixel i of frame f = base + 10 f + i.
    DovekImage* openRun(const QString& name, int base)
    {
        EXPECT_TRUE(writeDovekRun(dir.path(), name, 1, 100, 6, 4, 3,
                                  [base](int f, int i) { return base + 10 * f + i; }, 30));
        PacketLocation req(QUrl::fromLocalFile(dir.filePath(name + QStringLiteral(".pic"))), 0);
        EXPECT_EQ(OpenOneFile(&req, nullptr, true, false, nullptr, nullptr, false), 0);
        QCoreApplication::processEvents();
        return dynamic_cast<DovekImage*>(ImageDocumentList::shared().last());
    }
};

float dovekPixel(SeqImageOnDisk* im, int64_t f, int p) { return static_cast<const float*>(im->rawDataPtr(f, 0, 0))[p]; }

} // namespace

TEST_F(DovekSettingsTest, ThePanelButtonRunsTheDialogAndOkRecomputesWithAFixedValueAndAveragedRun)
{
    writeDovekRun(dir.path(), QStringLiteral("run002"), 1, 100, 6, 4, 3, [](int f, int i) { return 300 + 20 * f + i; }, 30);
    DovekImage* set = openRun(QStringLiteral("run001"), 100);
    ASSERT_NE(set, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(set);
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(set));
    EXPECT_FALSE(panel.isControlHidden(16));
    // Frame f less the background (frame 1): 10 (f - 1).
    EXPECT_FLOAT_EQ(dovekPixel(set, 5, 7), 40.0f);
    DovekSettingsForm::fileChooser() = [this](const QString& title, bool several, QStringList* chosen) {
        EXPECT_EQ(title, QStringLiteral("Open averaged image files"));
        EXPECT_TRUE(several);
        *chosen << dir.filePath(QStringLiteral("run002.pic"));
        return statusT(0);
    };
    whenModalDialogUp<DovekSettingsDialog>([](DovekSettingsDialog* d) {
        EXPECT_TRUE(d->control(37)->isHidden());
        d->click(36);   // a fixed autofluorescence value
        EXPECT_FALSE(d->control(37)->isHidden());
        d->type(37, 5);
        d->click(39);   // average with run002
        EXPECT_FALSE(d->control(41)->isHidden());
        d->click(1);
    });
    panel.action(16);
    EXPECT_EQ(set->settings.autoflSource, 2);
    EXPECT_FLOAT_EQ(set->settings.autoflFixedValue, 5.0f);
    ASSERT_EQ(set->averagedFiles.size(), 1);
    EXPECT_EQ(set->runCount, 2);
    // The sum less its frame 1, over 2 runs, less 5: (10 (f - 1) + 20 (f - 1)) / 2 - 5.
    EXPECT_FLOAT_EQ(dovekPixel(set, 5, 7), 55.0f);
    EXPECT_EQ(set->dataIDString(), QStringLiteral("run001av"));
    EXPECT_EQ(set->adRecord->dataIDString(), QStringLiteral("run001av"));

    whenModalDialogUp<DovekSettingsDialog>([](DovekSettingsDialog* d) {
        d->click(38);
        d->click(41);
        d->click(2);
    });
    panel.action(16);
    EXPECT_EQ(set->settings.autoflSource, 2) << "Cancel keeps the settings";
    EXPECT_EQ(set->averagedFiles.size(), 1);
    EXPECT_FLOAT_EQ(dovekPixel(set, 5, 7), 55.0f);
}

TEST_F(DovekSettingsTest, TheSeriesIsListedInTheLog)
{
    writeDovekRun(dir.path(), QStringLiteral("cell003"), 1, 100, 6, 4, 3, [](int, int i) { return i; }, 30);
    writeDovekRun(dir.path(), QStringLiteral("cell002"), 1, 100, 6, 4, 3, [](int, int i) { return i; }, -1);
    DovekImage* set = openRun(QStringLiteral("cell001"), 100);
    ASSERT_NE(set, nullptr);
    ResultWindow& log = ResultWindow::shared();
    if (!log.isOpen())
        log.openAtLaunch();
    const QString before = log.logPlainText();
    BioImageWindow::windowFor(set)->activate(true);
    whenModalDialogUp<DovekSettingsDialog>([](DovekSettingsDialog* d) {
        d->click(56);
        d->click(2);
    });
    BioImageUtilDlg::shared().action(16);
    EXPECT_EQ(log.logPlainText().mid(before.size()).trimmed(),
              QStringLiteral("cell001 : cellrun\ncell003 : cellrun")) << "cell002 has no .elc";
}

TEST_F(DovekSettingsTest, TheFullFrameSwitchAsksForALonePictureAndShowsItAsTheReferenceImage)
{
    writeDovekRun(dir.path(), QStringLiteral("chip"), 1, 100, 1, 8, 6, [](int, int i) { return 50 + i; }, -1);
    DovekImage* set = openRun(QStringLiteral("run010"), 100);
    ASSERT_NE(set, nullptr);
    BioImageWindow::windowFor(set)->activate(true);
    QString asked;
    DovekSettingsForm::fileChooser() = [&](const QString& title, bool, QStringList* chosen) {
        asked = title;
        *chosen << dir.filePath(QStringLiteral("chip.pic"));
        return statusT(0);
    };
    whenModalDialogUp<DovekSettingsDialog>([](DovekSettingsDialog* d) {
        EXPECT_FALSE(d->form().isOn(10));
        d->click(10);
        EXPECT_TRUE(d->form().isOn(10));
        EXPECT_EQ(d->form().text(11), QStringLiteral("chip.pic"));
        d->click(1);
    });
    BioImageUtilDlg::shared().action(16);
    EXPECT_EQ(asked, QStringLiteral("Open a full frame image"));
    SeqImageOffline::RefImage* full = set->referenceImageIfMade();
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->dataLoaded);
    EXPECT_EQ(full->formatCode, 7u);
    // Its window is named after the run it belongs to.
    BioImageWindow* fullWindow = BioImageWindow::windowFor(full);
    ASSERT_NE(fullWindow, nullptr);
    ASSERT_NE(fullWindow->window(), nullptr);
    EXPECT_TRUE(fullWindow->window()->windowTitle().endsWith(QStringLiteral("run010 full frame")))
        << fullWindow->window()->windowTitle().toStdString();
    EXPECT_EQ(set->raw.windowTitle, QStringLiteral("run010 raw image"));
}

// The raw plots fit their value axis from the first F0 frame on: frames before it do not widen
// it.
TEST_F(DovekSettingsTest, ThePlotsValueAxisStartsAtTheFirstF0Frame)
{
    DovekImage* set = openRun(QStringLiteral("run020"), 100);
    ASSERT_NE(set, nullptr);
    set->roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
    set->timeCoursesStale = true;
    ASSERT_EQ(set->calcRoiTimeCourses(), 0);
    SeqPlot plot(set, 0);
    plot.kind = 1001;
    // The frames rise by 10 a frame from -10 (frame 0 less the background frame 1).
    ASSERT_FLOAT_EQ(plot.value(0, 0, 0), -10.0f);
    set->settings.f0First = 0;
    EXPECT_FLOAT_EQ(float(plot.yDataExtent().first), -10.0f);
    set->settings.f0First = 3;
    const auto [lo, hi] = plot.yDataExtent();
    EXPECT_GT(lo, -10.0) << "frames before the first F0 frame do not widen the axis";
    EXPECT_LE(lo, plot.value(0, 3, 0));
    EXPECT_FLOAT_EQ(float(hi), plot.value(0, 5, 0));
}

// OK with a baseline run fits it once; later OKs reuse the fit until a setting that shapes it
// changes.
// Only the raw plots leave the frames before the first F0 frame out of their value axis: the
// ratio plot fit its axis from the first F0 frame too, leaving out the dark frames' ratios.
TEST_F(DovekSettingsTest, RegressionOnlyTheRawPlotsStartTheirValueAxisAtTheFirstF0Frame)
{
    // Every pixel of frame f less the background frame 1 is F(f) = 10 (f - 1); with the F0 range
    // from frame 3 (frames 3-5 of 6) F0 = 30, and the ratio plot shows -(F - F0) / F0 in percent.
    DovekImage* set = openRun(QStringLiteral("run021"), 100);
    ASSERT_NE(set, nullptr);
    set->roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
    set->settings.f0First = 3;
    ASSERT_EQ(set->makeF0Image(false), 0);
    set->timeCoursesStale = true;
    ASSERT_EQ(set->calcRoiTimeCourses(), 0);
    const auto ratioPercent = [](int f) { return -(10.0 * (f - 1) - 30.0) / 30.0 * 100.0; };
    struct Case {
        int series;
        double lo, hi;
    };
    for (const Case& k : {Case{0, 20, 40}, Case{4, ratioPercent(5), ratioPercent(0)}}) {
        SeqPlot plot(set, k.series);
        ASSERT_GE(plot.pointCount(), 6) << "series " << k.series;
        const auto [lo, hi] = plot.yDataExtent();
        EXPECT_NEAR(lo, k.lo, 1e-3) << "series " << k.series;
        EXPECT_NEAR(hi, k.hi, 1e-3) << "series " << k.series;
    }
}

TEST_F(DovekSettingsTest, OkFitsTheBaselineRunOnceUntilItsSettingsChange)
{
    writeDovekRun(dir.path(), QStringLiteral("base040"), 1, 100, 6, 4, 3, [](int f, int i) { return 400 - 5 * f + i; }, -1);
    DovekImage* set = openRun(QStringLiteral("run040"), 100);
    ASSERT_NE(set, nullptr);
    BioImageWindow::windowFor(set)->activate(true);
    DovekSettingsForm::fileChooser() = [this](const QString&, bool, QStringList* chosen) {
        *chosen << dir.filePath(QStringLiteral("base040.pic"));
        return statusT(0);
    };
    const int64_t before = set->baselineFitsMade;
    auto confirm = [](const std::function<void(DovekSettingsDialog*)>& edit) {
        whenModalDialogUp<DovekSettingsDialog>([edit](DovekSettingsDialog* d) {
            edit(d);
            d->click(1);
        });
        BioImageUtilDlg::shared().action(16);
    };
    confirm([](DovekSettingsDialog* d) { d->click(17); });   // fit line, with the baseline run chosen
    ASSERT_NE(set->baselineImage, nullptr);
    EXPECT_EQ(set->baselineImage->fitModel, 4);
    EXPECT_EQ(set->baselineFitsMade, before + 1);
    const float corrected = dovekPixel(set, 5, 7);
    confirm([](DovekSettingsDialog* d) { d->type(31, 2); });   // the F0 range moves: computed, not refitted
    EXPECT_EQ(set->settings.f0First, 1);
    EXPECT_EQ(set->baselineFitsMade, before + 1);
    EXPECT_FLOAT_EQ(dovekPixel(set, 5, 7), corrected);
    confirm([](DovekSettingsDialog*) {});
    EXPECT_EQ(set->baselineFitsMade, before + 1);
    confirm([](DovekSettingsDialog* d) {
        d->click(36);   // a fixed autofluorescence value: the baseline run changes, so does its fit
        d->type(37, 3);
    });
    EXPECT_EQ(set->baselineFitsMade, before + 2);
    EXPECT_EQ(set->baselineImage->fittedSettings.autoflSource, 2);
    EXPECT_FLOAT_EQ(set->baselineImage->fittedSettings.autoflFixedValue, 3.0f);
}

// The factor field once stopped at 0 and 1e6: a larger or a negative factor was cut off on the
// way into the settings.
TEST_F(DovekSettingsTest, RegressionTheAutofluorescenceFactorKeepsWhatIsTypedBeyondAMillionOrBelowZero)
{
    DovekImage* set = openRun(QStringLiteral("run050"), 100);
    ASSERT_NE(set, nullptr);
    BioImageWindow::windowFor(set)->activate(true);
    // Each value a float holds exactly (with at most 3 decimals), up to the float's largest.
    for (const double typed : {2500000.0, 1234567.125, -0.5, double(std::numeric_limits<float>::max())}) {
        SCOPED_TRACE(typed);
        whenModalDialogUp<DovekSettingsDialog>([typed](DovekSettingsDialog* d) {
            d->type(20, typed);
            d->click(1);
        });
        BioImageUtilDlg::shared().action(16);
        EXPECT_EQ(set->settings.autoflFactor, float(typed));
        EXPECT_EQ(DovekSettings::last().autoflFactor, float(typed)) << "the last-settings record";
    }
}

// The ROI time courses followed neither the next run of the series nor OK in the settings
// dialog: the plots kept drawing the frames computed before.
TEST_F(DovekSettingsTest, RegressionTimeCoursesFollowTheNextRunAndTheDialogsOk)
{
    // run051: frame f of pixel i is 500 + 30 f + i, so less its background frame 1: 30 (f - 1).
    writeDovekRun(dir.path(), QStringLiteral("run051"), 1, 100, 6, 4, 3, [](int f, int i) { return 500 + 30 * f + i; }, 30);
    DovekImage* set = openRun(QStringLiteral("run050"), 100);
    ASSERT_NE(set, nullptr);
    BioImageWindow::windowFor(set)->activate(true);
    set->roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
    ASSERT_EQ(set->calcRoiTimeCourses(), 0);
    // What a time-course plot draws: the series, computed again first when they are outdated.
    auto drawn = [set](int64_t f) {
        if (set->timeCoursesStale && set->dataLoaded) {
            EXPECT_EQ(set->calcRoiTimeCourses(), 0);
        }
        SeqPlot plot(set, 0);
        plot.kind = 1001;
        return plot.value(0, f, 0);
    };
    EXPECT_FLOAT_EQ(drawn(5), 40.0f);   // 10 (f - 1)
    ASSERT_EQ(set->stepPacket(true, true), 0);
    ASSERT_EQ(set->dataIDString(), QStringLiteral("run051"));
    EXPECT_FLOAT_EQ(drawn(5), 120.0f) << "the plot shows the run stepped to";

    whenModalDialogUp<DovekSettingsDialog>([](DovekSettingsDialog* d) {
        d->click(36);   // a fixed autofluorescence value of 20
        d->type(37, 20);
        d->click(1);
    });
    BioImageUtilDlg::shared().action(16);
    ASSERT_EQ(set->settings.autoflSource, 2);
    EXPECT_FLOAT_EQ(drawn(5), 100.0f) << "the plot shows the frames OK computed";
}
