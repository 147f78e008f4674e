// The image's tracker tools through its option items: made only through the factories, one
// particle tracker at most, the bacteria tracker toggled, both closed with the image or when
// their windows report closing, and their results drawn over everything else of the view.

#include "sequence/core/view/BioImageFrameDrawing.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/SeqTrackerTool.h"
#include "platform/dispatch/qvDispatch.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the fake tools did, in order.
struct ToolLog {
    std::vector<std::string> events;
};

// A tool that fills a rectangle of the view in its colour and reports what it was given.
class FakeTool : public SeqTrackerTool {
public:
    FakeTool(std::string name, ToolLog* log, SeqTrackerFactories::Closed closed, QColor colour, QRectF area)
        : name_(std::move(name)), log_(log), closed_(std::move(closed)), colour_(colour), area_(area)
    {
        log_->events.push_back("open " + name_);
    }
    ~FakeTool() override { log_->events.push_back("close " + name_); }
    void drawResults(QPainter& painter, int panel, const rectT<int>& source, const rectT<double>& destination) override
    {
        log_->events.push_back("draw " + name_ + " " + std::to_string(panel));
        sources.push_back(source);
        destinations.push_back(destination);
        if (!area_.isEmpty())
            painter.fillRect(area_, colour_);
    }
    void imageMessage(int64_t code) override { log_->events.push_back("message " + name_ + " " + std::to_string(code)); }
    // The user closing the window: the tool tells its image from inside its own handling.
    void userCloses()
    {
        closed_();
        log_->events.push_back("returned " + name_);
    }
    std::vector<rectT<int>> sources;
    std::vector<rectT<double>> destinations;

private:
    std::string name_;
    ToolLog* log_;
    SeqTrackerFactories::Closed closed_;
    QColor colour_;
    QRectF area_;
};

// Installs fake factories for the test's time; the tools they made stay reachable.
struct FakeFactories {
    ToolLog log;
    std::vector<FakeTool*> particles, bacteria;
    statusT particleFailure = 0;   // non-zero: the opening fails with it
    QRectF particleArea, bacteriaArea;
    SeqTrackerFactories saved = seqTrackerFactories();

    FakeFactories()
    {
        seqTrackerFactories().particleTracker = [this](SeqImageOnDisk*, SeqTrackerFactories::Closed closed,
                                                       statusT* status) -> std::unique_ptr<SeqTrackerTool> {
            *status = particleFailure;
            if (particleFailure != 0)
                return nullptr;
            auto t = std::make_unique<FakeTool>("particle", &log, std::move(closed), Qt::green, particleArea);
            particles.push_back(t.get());
            return t;
        };
        seqTrackerFactories().bacteriaTracker = [this](SeqImageOnDisk*, SeqTrackerFactories::Closed closed) {
            auto t = std::make_unique<FakeTool>("bacteria", &log, std::move(closed), Qt::blue, bacteriaArea);
            bacteria.push_back(t.get());
            return std::unique_ptr<SeqTrackerTool>(std::move(t));
        };
    }
    ~FakeFactories() { seqTrackerFactories() = saved; }
};

struct TrackerImage : SeqImageOnDisk {
    TrackerImage(int w, int h, int channels = 1)
    {
        auto fill = [&](SeqImageOnDisk* img) -> statusT {
            for (int c = 0; c < channels; ++c) {
                auto* p = static_cast<uint8_t*>(img->rawDataPtr(0, c, 0));
                for (int i = 0; i < w * h; ++i)
                    p[i] = 0;
            }
            return 0;
        };
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 1, w, h, channels, 1, 1, fill, nullptr, 0), 0);
        for (int c = 0; c < 5; ++c)
            resetRecordToType(dispLut[c], 1);
    }
};

QImage grabView(BioImageView& view) { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

} // namespace

TEST(SeqTrackerTools, TwoParticleTrackerCommandsLeaveOneToolAndTheItemMarked)
{
    FakeFactories f;
    TrackerImage img(8, 8);
    EXPECT_FALSE(optionItemState(&img, 4079).marked);
    if (!openCvAvailable()) {
        EXPECT_FALSE(optionItemState(&img, 4079).enabled);
        EXPECT_EQ(runSettingCommand(&img, 4079), kErrMessage);
        EXPECT_EQ(currentErrorText(), QStringLiteral("OpenCV library is not installed."));
        EXPECT_TRUE(f.particles.empty()) << "nothing is made without the library";
        return;
    }
    EXPECT_TRUE(optionItemState(&img, 4079).enabled);
    EXPECT_EQ(runSettingCommand(&img, 4079), 0);
    EXPECT_EQ(runSettingCommand(&img, 4079), 0);
    EXPECT_EQ(f.particles.size(), 1u) << "the second choice opens nothing";
    EXPECT_TRUE(optionItemState(&img, 4079).marked);
    EXPECT_TRUE(optionItemState(&img, 4079).enabled);
    EXPECT_FALSE(optionItemState(&img, 4156).marked) << "the bacteria item is never marked";
    EXPECT_TRUE(optionItemState(&img, 4156).enabled);
}

TEST(SeqTrackerTools, AFailedOrImpossibleOpeningKeepsNoTool)
{
    if (!openCvAvailable())
        GTEST_SKIP() << "OpenCV is not installed";
    FakeFactories f;
    TrackerImage img(8, 8);
    f.particleFailure = 123;
    EXPECT_EQ(img.doTrackerCommand(4079), 123) << "the opening's status is the command's";
    EXPECT_FALSE(img.particleTracker);
    EXPECT_FALSE(optionItemState(&img, 4079).marked);
    // No factory installed: the tool cannot be made, as a failed opening.
    seqTrackerFactories().particleTracker = nullptr;
    EXPECT_EQ(img.doTrackerCommand(4079), kErrGeneral);
    EXPECT_FALSE(img.particleTracker);
    seqTrackerFactories().bacteriaTracker = nullptr;
    EXPECT_EQ(img.doTrackerCommand(4156), 0);
    EXPECT_FALSE(img.bacteriaTracker);
}

TEST(SeqTrackerTools, BacteriaTrackerOpensThenClosesAndTheImageClosesBothParticleFirst)
{
    FakeFactories f;
    {
        TrackerImage img(8, 8);
        EXPECT_EQ(runSettingCommand(&img, 4156), 0);
        EXPECT_EQ(runSettingCommand(&img, 4156), 0);
        EXPECT_EQ(f.log.events, (std::vector<std::string>{"open bacteria", "close bacteria"}));
        EXPECT_FALSE(img.bacteriaTracker);
        f.log.events.clear();
        EXPECT_EQ(img.doTrackerCommand(4156), 0);
        if (openCvAvailable()) {
            EXPECT_EQ(img.doTrackerCommand(4079), 0);
        }
        f.log.events.clear();
    }
    if (openCvAvailable()) {
        EXPECT_EQ(f.log.events, (std::vector<std::string>{"close particle", "close bacteria"}));
    } else {
        EXPECT_EQ(f.log.events, (std::vector<std::string>{"close bacteria"}));
    }
}

TEST(SeqTrackerTools, AClosingWindowIsLetGoOnlyAfterItsCallReturned)
{
    FakeFactories f;
    TrackerImage img(8, 8);
    ASSERT_EQ(img.doTrackerCommand(4156), 0);
    FakeTool* first = f.bacteria.back();
    first->userCloses();
    EXPECT_EQ(f.log.events.back(), "returned bacteria") << "not destroyed inside its own call";
    EXPECT_TRUE(img.bacteriaTracker);
    qvDrainMainQueue();
    EXPECT_FALSE(img.bacteriaTracker);
    EXPECT_EQ(f.log.events.back(), "close bacteria");

    // A close reported by a tool that the menu already closed does not close the next one.
    ASSERT_EQ(img.doTrackerCommand(4156), 0);
    FakeTool* second = f.bacteria.back();
    second->userCloses();
    ASSERT_EQ(img.doTrackerCommand(4156), 0);   // closed by the menu before the queue ran
    ASSERT_EQ(img.doTrackerCommand(4156), 0);   // and a third one opened
    qvDrainMainQueue();
    EXPECT_TRUE(img.bacteriaTracker) << "the late report belonged to the tool already gone";

    // A report that arrives after the image went does nothing.
    {
        auto doomed = std::make_unique<TrackerImage>(8, 8);
        ASSERT_EQ(doomed->doTrackerCommand(4156), 0);
        FakeTool* last = f.bacteria.back();
        last->userCloses();
        doomed.reset();
    }
    qvDrainMainQueue();
}

TEST(SeqTrackerTools, ResultsLieOverTheRoisParticlesFirstAndEveryPanelIsDrawn)
{
    FakeFactories f;
    TrackerImage img(40, 20, 2);
    ASSERT_EQ(img.setDispMode(0), 0);
    ASSERT_EQ(img.channelCountForMode(-1, -1), 2);
    img.roiList.add(Roi(rectT<double>(2, 2, 20, 10)));
    img.roiColors.assign(1, RGBColor{65535, 0, 0});
    BioImageView view(&img);
    view.resize(40, 40);
    view.setFrameShape(QFrame::NoFrame);
    view.show();
    const QImage plain = grabView(view);
    ASSERT_EQ(qRed(plain.pixel(10, 2)), 255) << "the ROI's top edge";

    f.particleArea = QRectF(0, 0, 30, 6);   // over the ROI's top edge
    f.bacteriaArea = QRectF(0, 0, 12, 4);   // over part of the particle tracker's results
    ASSERT_EQ(img.doTrackerCommand(4156), 0);
    if (openCvAvailable()) {
        ASSERT_EQ(img.doTrackerCommand(4079), 0);
    }
    f.log.events.clear();
    const QImage shot = grabView(view);
    if (openCvAvailable()) {
        EXPECT_EQ(shot.pixel(20, 2), qRgb(0, 255, 0)) << "the particle tracker over the ROI";
        EXPECT_EQ(f.log.events, (std::vector<std::string>{"draw particle 0", "draw bacteria 0", "draw particle 1",
                                                          "draw bacteria 1"}));
        const FakeTool* p = f.particles.back();
        ASSERT_EQ(p->sources.size(), 2u);
        EXPECT_EQ(p->sources[1].o.y, 20) << "the second panel's source is the second plane's band";
        EXPECT_DOUBLE_EQ(p->destinations[1].o.y, 20);
    }
    EXPECT_EQ(shot.pixel(5, 2), qRgb(0, 0, 255)) << "the bacteria tracker over the particle tracker";

    // Closed again, the view shows exactly what it showed without them.
    ASSERT_EQ(img.doTrackerCommand(4156), 0);
    img.closeTrackers();
    EXPECT_EQ(grabView(view), plain);
}

// The bacteria window is one of the image's windows: a frame rendered anew reaches it (it redraws
// its template views), which nothing passed on before.
TEST(SeqTrackerTools, AFrameRenderedAnewReachesTheBacteriaWindow)
{
    FakeFactories f;
    TrackerImage img(8, 8);
    EXPECT_EQ(img.doTrackerCommand(4156), 0);
    f.log.events.clear();
    EXPECT_EQ(img.renderFrame(-1, nullptr), 0);
    EXPECT_EQ(f.log.events, (std::vector<std::string>{"message bacteria 31040"}));
}
