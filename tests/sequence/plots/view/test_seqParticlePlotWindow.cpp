// The particle time courses in their plot windows: the Analyze report opens the switched-on
// plots of each analysed channel as time-course windows titled after measure and channel,
// showing one curve per ROI with the values it counted; closing the set keeps each window's
// place for the next opening; the Time Unit submenu sets the image's unit.

#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/view/SeqParticlePlotWindow.h"
#include "platform/gui/WindowNS.h"
#include "core/pref.h"
#include "ephys/formats/adTimeUnits.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "ui/menuT.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// 6 x 4, 16-bit, 3 frames; one ROI over the whole frame whose particles (above 100) are:
// frame 0 one of 1 pixel, frame 1 two of 1 pixel, frame 2 three of 1 pixel.
void makeParticleSequence(SeqImageOffline& img)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 6, 4, 1, 3, 1,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int f = 0; f < 3; ++f) {
                                        auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                        for (int i = 0; i < 24; ++i)
                                            p[i] = 10;
                                        for (int k = 0; k <= f; ++k)
                                            p[k * 2 + 6] = 500;   // (0, 1), (2, 1), (4, 1)
                                    }
                                    return 0;
                                },
                                nullptr, 0),
              0);
    img.timeStamps = {0, 100, 200};
    img.roiList.add(Roi(rectT<double>(0, 0, 6, 4)));
}

TEST(SeqParticlePlotWindow, reportOpensTheSwitchedOnPlotsWithTheirCounts)
{
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(1);
    Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(100.0f);
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(1);
    const SeqParticlePlotSet::WindowMaker saved = SeqParticlePlotSet::windowMaker();
    SeqParticlePlotSet::windowMaker() = makeSeqParticlePlotWindow;
    {
        SeqImageOffline img;
        makeParticleSequence(img);
        SeqImageAnalyzeParam p;
        p.analyzeParticles = true;
        p.plotParticleN = true;
        p.plotParticlePixMean = true;
        SeqImageAnalyzeResult res;
        ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
        SeqParticleTimeCourses* tc = SeqParticleTimeCourses::find(&img);
        ASSERT_NE(tc, nullptr);
        auto* nWindow = dynamic_cast<SeqParticlePlotWindowT*>(tc->plots.window(SeqParticlePlotSet::index(0, 0)));
        ASSERT_NE(nWindow, nullptr);
        EXPECT_TRUE(nWindow->isVisible());
        ASSERT_NE(nWindow->window()->window(), nullptr);
        EXPECT_EQ(nWindow->window()->window()->windowTitle(), QStringLiteral("particleN[f1]"));
        // One curve, the counts 1, 2, 3 at the frame times; the value axis fitted to them.
        SeqParticlePlot* plot = nWindow->plot();
        ASSERT_EQ(plot->unitCount(), 1);
        ASSERT_EQ(plot->pointCount(), 3);
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(plot->value(0, f, 0), float(f + 1)) << f;
        EXPECT_DOUBLE_EQ(plot->timeOfPoint(2), img.frameTimeSec(2) * 0.001);
        EXPECT_EQ(plot->yRange(), (std::pair<double, double>(1, 3)));
        // Mean intensity: each particle is one pixel of 500.
        auto* mean = dynamic_cast<SeqParticlePlotWindowT*>(tc->plots.window(SeqParticlePlotSet::index(3, 0)));
        ASSERT_NE(mean, nullptr);
        EXPECT_TRUE(mean->isVisible());
        EXPECT_EQ(mean->plot()->value(0, 1, 0), 500.f);
        // Switched off or not analysed: not open.
        EXPECT_FALSE(tc->plots.window(SeqParticlePlotSet::index(1, 0))->isVisible());
        EXPECT_FALSE(tc->plots.window(SeqParticlePlotSet::index(0, 1))->isVisible());

        // Closing keeps the window's place, and the next run opens it there.
        nWindow->window()->moveTo(vec2<double>(230, 170));
        const rectT<double> at = nWindow->frame();
        tc->plots.close();
        EXPECT_EQ(tc->plots.window(0), nullptr);
        EXPECT_EQ(tc->plots.place(0).o, vec2<int>(int(at.o.x), int(at.o.y)));
        ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
        auto* again = dynamic_cast<SeqParticlePlotWindowT*>(tc->plots.window(0));
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->isVisible());
        EXPECT_EQ(again->frame().o, at.o);
    }
    SeqParticlePlotSet::windowMaker() = saved;
    for (const char* key : {"SeqImageParticleAnalysis_method", "SeqImageParticleAnalysis_thresFixval",
                            "SeqImageParticleAnalysis_minpix"})
        Pref(QString::fromLatin1(key)).setValue(QVariant());
}

// The particle plots placed frames without times at a made-up millisecond a frame (frame 3 at
// 0.002 s under the plot's seconds): they count frames as the time-course plots do, from 1, in
// the unit "frame"; recorded times stay seconds.
TEST(SeqParticlePlotWindow, RegressionFramesWithoutTimesAreCounted)
{
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(1);
    Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(100.0f);
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(1);
    const SeqParticlePlotSet::WindowMaker saved = SeqParticlePlotSet::windowMaker();
    SeqParticlePlotSet::windowMaker() = makeSeqParticlePlotWindow;
    for (const bool timed : {true, false}) {
        SCOPED_TRACE(timed ? "recorded times" : "no frame times");
        SeqImageOffline img;
        makeParticleSequence(img);
        if (!timed) {
            img.timeStamps.clear();
            img.lapseIntervalSet = false;
        }
        ASSERT_EQ(timed, img.hasFrameTimes());
        SeqImageAnalyzeParam p;
        p.analyzeParticles = true;
        p.plotParticleN = true;
        SeqImageAnalyzeResult res;
        ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
        SeqParticleTimeCourses* tc = SeqParticleTimeCourses::find(&img);
        ASSERT_NE(tc, nullptr);
        auto* w = dynamic_cast<SeqParticlePlotWindowT*>(tc->plots.window(SeqParticlePlotSet::index(0, 0)));
        ASSERT_NE(w, nullptr);
        SeqParticlePlot* plot = w->plot();
        EXPECT_EQ(!timed, plot->countsFrames());
        EXPECT_DOUBLE_EQ(timed ? 0.2 : 3.0, plot->timeOfPoint(2));
        EXPECT_EQ(timed, plot->timeUnit() != kAdTimeUnitFrames);
        tc->plots.close();
    }
    SeqParticlePlotSet::windowMaker() = saved;
    for (const char* key : {"SeqImageParticleAnalysis_method", "SeqImageParticleAnalysis_thresFixval",
                            "SeqImageParticleAnalysis_minpix"})
        Pref(QString::fromLatin1(key)).setValue(QVariant());
}

// The Time Unit submenu of a particle plot changed nothing: the plot kept the image's unit. It
// sets the image's unit, as the image's other plots do, and the plot's times follow it.
TEST(SeqParticlePlotWindow, RegressionTheTimeUnitSubmenuSetsTheImagesUnit)
{
    Pref(QStringLiteral("SeqImageParticleAnalysis_method")).setValue(1);
    Pref(QStringLiteral("SeqImageParticleAnalysis_thresFixval")).setValue(100.0f);
    Pref(QStringLiteral("SeqImageParticleAnalysis_minpix")).setValue(1);
    const SeqParticlePlotSet::WindowMaker saved = SeqParticlePlotSet::windowMaker();
    SeqParticlePlotSet::windowMaker() = makeSeqParticlePlotWindow;
    {
        SeqImageOffline img;
        makeParticleSequence(img);
        SeqImageAnalyzeParam p;
        p.analyzeParticles = true;
        p.plotParticleN = true;
        SeqImageAnalyzeResult res;
        ASSERT_EQ(seqImageAnalyzeRois(&img, p, &res), 0);
        SeqParticleTimeCourses* tc = SeqParticleTimeCourses::find(&img);
        ASSERT_NE(tc, nullptr);
        auto* w = dynamic_cast<SeqParticlePlotWindowT*>(tc->plots.window(SeqParticlePlotSet::index(0, 0)));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->window()->isOpen());
        menuT* popup = w->window()->contextualMenu;
        ASSERT_NE(popup, nullptr);
        popup->nsMenu->clear();
        popup->itemTags.resize(0);
        w->window()->addExportItems(false, popup);
        QAction* milliseconds = nullptr;
        for (QAction* a : popup->nsMenu->actions())
            if (a->text() == QStringLiteral("Time Unit") && a->menu())
                for (QAction* u : a->menu()->actions())
                    if (u->text() == QStringLiteral("msec"))
                        milliseconds = u;
        ASSERT_NE(milliseconds, nullptr);
        milliseconds->trigger();
        EXPECT_EQ(img.plotTimeUnit, -1);
        SeqParticlePlot* plot = w->plot();
        EXPECT_EQ(plot->timeUnit(), -1);
        // Frame 2 at 200 ms in the plot's table.
        const QStringList rows = plot->textTable(true, true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(rows.size(), 4);
        EXPECT_TRUE(rows[0].startsWith(QStringLiteral("lapse [msec]"))) << rows[0].toStdString();
        EXPECT_NEAR(rows[3].section(QLatin1Char('\t'), 0, 0).toDouble(), 200.0, 1e-6) << rows[3].toStdString();
        tc->plots.close();
    }
    SeqParticlePlotSet::windowMaker() = saved;
    for (const char* key : {"SeqImageParticleAnalysis_method", "SeqImageParticleAnalysis_thresFixval",
                            "SeqImageParticleAnalysis_minpix"})
        Pref(QString::fromLatin1(key)).setValue(QVariant());
}

} // namespace
