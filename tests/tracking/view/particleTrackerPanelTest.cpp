// The particle tracker's panel and overlay: the panel beside its image window edits the
// parameters, re-detects, starts and stops runs and tells the image when it is closed; the
// overlay paints the detections and tracks where the image shows them.

#include "tracking/view/ParticleTrackerPanel.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "core/keyValueCoding.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/tracking/spotSequence.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kW = 48, kH = 48;

// Two Gaussian spots, farther apart than the corner refinement window reaches, moving 1.5 pixels
// to the right per frame.
struct PanelImage : SpotImage {
    explicit PanelImage(int frames) : SpotImage({{10.2, 10.4, 1.5, 0}, {10.2, 36.3, 1.5, 0}}, frames, 1, kW, kH) {}
};

// A bacteria tracker window that draws nothing and finds nothing.
class QuietTemplates : public SeqTrackerTool {
public:
    void drawResults(QPainter&, int, const rectT<int>&, const rectT<double>&) override {}
};

class ParticleTrackerPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ApplicationObject::shared().setDelegate(&delegate);
        saved = seqTrackerFactories();
        seqTrackerFactories().particleTracker = [this](SeqImageOnDisk* image, SeqTrackerFactories::Closed closed,
                                                       statusT* status) {
            return makeParticleTrackerTool(image, std::move(closed), status, &window);
        };
        seqTrackerFactories().bacteriaTracker = [this](SeqImageOnDisk*, SeqTrackerFactories::Closed) {
            ++bacteriaMade;
            return std::unique_ptr<SeqTrackerTool>(new QuietTemplates);
        };
        window.setGeometry(100, 100, 200, 150);
        window.show();
    }
    void TearDown() override
    {
        qvDrainMainQueue();
        seqTrackerFactories() = saved;
        ApplicationObject::shared().setDelegate(nullptr);
    }
    ParticleTrackerTool* toolOf(SeqImageOnDisk& img) { return dynamic_cast<ParticleTrackerTool*>(img.particleTracker.get()); }

    QVAppController delegate;
    SeqTrackerFactories saved;
    QWidget window;
    int bacteriaMade = 0;
};

} // namespace

TEST_F(ParticleTrackerPanelTest, ThePanelOpensBesideItsImageWindowWithTheStoredParameters)
{
    QVariantMap stored;
    QVariantMap lk;
    lk.insert("winSize", 13);
    stored.insert("LucasK", lk);
    Pref(QLatin1String(kParticleTrackerParamsKey)).setValue(stored);
    window.move(400, 100);   // room on its left
    PanelImage img(4);
    ASSERT_EQ(img.doTrackerCommand(4079), 0);
    ParticleTrackerTool* tool = toolOf(img);
    ASSERT_NE(tool, nullptr);
    ParticleTrackerPanel* panel = tool->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWidget(), &window) << "a child of the image window";
    // On its left, two points off, top edges aligned.
    EXPECT_EQ(panel->frameGeometry().right() + 1 + 2, window.frameGeometry().left()) << "on its left";
    EXPECT_EQ(panel->frameGeometry().top(), window.frameGeometry().top());
    EXPECT_EQ(static_cast<QSpinBox*>(panel->parameterControl("LucasK.winSize"))->value(), 13);
    EXPECT_DOUBLE_EQ(static_cast<QDoubleSpinBox*>(panel->parameterControl("LucasK.derivLambda"))->value(), 0.5);
    // Opened, it has detected in the frame shown.
    EXPECT_EQ(tool->tracker().framesDone(), 1);
    EXPECT_GE(tool->tracker().panels()[0].count, 2);
    EXPECT_EQ(static_cast<QLabel*>(panel->control(102))->text(), QStringLiteral("0"));
    EXPECT_TRUE(panel->control(1)->isEnabled());
    EXPECT_FALSE(panel->control(110)->isEnabled());

    // An edit goes into the parameters; a detection parameter detects again.
    static_cast<QSpinBox*>(panel->parameterControl("maxN"))->setValue(1);
    EXPECT_EQ(tool->tracker().params().value("maxN"), QVariant(1));
    EXPECT_EQ(tool->tracker().panels()[0].count, 1) << "detected again with the new limit";
    static_cast<QDoubleSpinBox*>(panel->parameterControl("Farne.polysigma"))->setValue(1.5);
    EXPECT_EQ(tool->tracker().params().value("Farne").toMap().value("polysigma"), QVariant(1.5));
}

// An image window at the screen's left edge leaves no room on its left: the panel opens on its
// right, two points off, tops level, where it can be reached.
TEST_F(ParticleTrackerPanelTest, ThePanelOpensOnTheRightOfAnImageWindowAtTheScreensLeftEdge)
{
    window.move(window.screen()->availableGeometry().topLeft() + QPoint(5, 40));
    PanelImage img(4);
    ASSERT_EQ(img.doTrackerCommand(4079), 0);
    ParticleTrackerPanel* panel = toolOf(img)->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->frameGeometry().left(), window.frameGeometry().right() + 1 + 2);
    EXPECT_EQ(panel->frameGeometry().top(), window.frameGeometry().top());
}

// The panel is a child window of the image window: moved with it by the same distance, while a
// panel the user moved away keeps its distance.
TEST_F(ParticleTrackerPanelTest, ThePanelMovesAlongWithItsImageWindow)
{
    PanelImage img(4);
    ASSERT_EQ(img.doTrackerCommand(4079), 0);
    ParticleTrackerPanel* panel = toolOf(img)->panel();
    ASSERT_NE(panel, nullptr);
    QCoreApplication::processEvents();
    const QPoint opened = panel->frameGeometry().topLeft();
    window.move(window.frameGeometry().topLeft() + QPoint(30, 20));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->frameGeometry().topLeft(), opened + QPoint(30, 20));
    panel->windowHandle()->setFramePosition(panel->frameGeometry().topLeft() + QPoint(-50, 5));
    QCoreApplication::processEvents();
    window.move(window.frameGeometry().topLeft() + QPoint(-10, 40));
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->frameGeometry().topLeft(), opened + QPoint(30 - 50 - 10, 20 + 5 + 40));
}

TEST_F(ParticleTrackerPanelTest, TemplateMatchingOpensTheBacteriaTrackerAndGreysTheCornerBox)
{
    PanelImage img(3);
    ASSERT_EQ(img.doTrackerCommand(4079), 0);
    ParticleTrackerPanel* panel = toolOf(img)->panel();
    EXPECT_TRUE(panel->cornerDetectParamBox()->isEnabled());
    panel->detectMethodControl()->setCurrentIndex(1);
    EXPECT_FALSE(panel->cornerDetectParamBox()->isEnabled());
    EXPECT_EQ(bacteriaMade, 1);
    EXPECT_TRUE(img.bacteriaTracker);
    panel->detectMethodControl()->setCurrentIndex(0);
    EXPECT_TRUE(panel->cornerDetectParamBox()->isEnabled());
    EXPECT_TRUE(img.bacteriaTracker) << "the bacteria tracker stays";
    EXPECT_EQ(bacteriaMade, 1);
}

TEST_F(ParticleTrackerPanelTest, TrackRunsToTheEndThenMarksTheTracksAndStopStopsARun)
{
    PanelImage img(5);
    ASSERT_EQ(img.doTrackerCommand(4079), 0);
    ParticleTrackerTool* tool = toolOf(img);
    auto* track = static_cast<QPushButton*>(tool->panel()->control(1));
    track->click();
    EXPECT_EQ(track->text(), QStringLiteral("Stop"));
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return !tool->tracker().running(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    EXPECT_EQ(track->text(), QStringLiteral("Track"));
    EXPECT_TRUE(tool->panel()->control(110)->isEnabled());
    EXPECT_EQ(static_cast<QLabel*>(tool->panel()->control(102))->text(), QStringLiteral("1-5"));
    ASSERT_TRUE(img.tracker);
    EXPECT_EQ(img.tracker->spots.size(), 2u);
    EXPECT_EQ(img.currentFrame, 4);
}

TEST_F(ParticleTrackerPanelTest, ClosingThePanelMidRunStopsTheRunAndTheImageLetsGoOfTheTool)
{
    PanelImage img(300);
    ASSERT_EQ(img.doTrackerCommand(4079), 0);
    ParticleTrackerTool* tool = toolOf(img);
    static_cast<QPushButton*>(tool->panel()->control(1))->click();
    qvRunMainQueueUntil([&] { return tool->tracker().framesDone() >= 3; }, dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC));
    EXPECT_TRUE(tool->tracker().running());
    tool->panel()->close();
    EXPECT_TRUE(img.particleTracker) << "let go only after the close returned";
    qvRunMainQueueUntil([&] { return !img.particleTracker; }, dispatch_time(DISPATCH_TIME_NOW, 10 * NSEC_PER_SEC));
    EXPECT_FALSE(img.particleTracker);
    EXPECT_FALSE(img.trackerMessage);
    qvDrainMainQueue();
    // A new tool can be opened again.
    ASSERT_EQ(img.doTrackerCommand(4079), 0);
    EXPECT_TRUE(img.particleTracker);
}

TEST_F(ParticleTrackerPanelTest, TheOverlayPaintsDetectionsThenTheTracksWithARedNewestStep)
{
    PanelImage img(4);
    ASSERT_EQ(img.doTrackerCommand(4079), 0);
    ParticleTrackerTool* tool = toolOf(img);
    const rectT<int> src(0, 0, kW, kH);
    const rectT<double> dst(0, 0, 2 * kW, 2 * kH);   // shown at 200 %
    img.magnification = 200;
    auto paint = [&] {
        QImage canvas(2 * kW, 2 * kH, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        tool->drawResults(p, 0, src, dst);
        p.end();
        return canvas;
    };
    QImage shot = paint();
    // The detection of the spot at (10.2, 10.4): a light green square there, nothing elsewhere.
    const QRgb mark = shot.pixel(20, 20);
    EXPECT_GT(qGreen(mark), 200);
    EXPECT_GT(qRed(mark), 100);
    EXPECT_LT(qRed(mark), 160);
    EXPECT_EQ(shot.pixel(70, 45), qRgb(0, 0, 0));
    QImage second(2 * kW, 2 * kH, QImage::Format_RGB32);
    second.fill(Qt::black);
    {
        QPainter p(&second);
        tool->drawResults(p, 1, src, dst);
    }
    EXPECT_EQ(second.pixel(20, 20), qRgb(0, 0, 0)) << "no second channel panel";

    static_cast<QPushButton*>(tool->panel()->control(1))->click();
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return !tool->tracker().running(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    shot = paint();
    // Shown at the newest frame (3): the last step (x 14.7 to 16.2) is red, the marker too; the
    // start of the track (x 10.2 to 11.7) is in the track's own colour.
    const QRgb newest = shot.pixel(int(2 * 15.5), int(2 * 10.4));
    EXPECT_GT(qRed(newest), 200);
    EXPECT_LT(qGreen(newest), 60);
    const QRgb early = shot.pixel(int(2 * 11.0), int(2 * 10.4));
    EXPECT_GT(qGreen(early), 60) << "not red";
    EXPECT_EQ(shot.pixel(70, 5), qRgb(0, 0, 0));
}
