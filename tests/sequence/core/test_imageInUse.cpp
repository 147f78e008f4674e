// Whether an image sequence is in use, and whether one of the windows that depend on it is open
// (its Window submenu then lists it), through every class of the file-backed sequence: its
// plots and views, the trackers, the tracer windows and the reference image's window.
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqTrackerTool.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct InUseCase {
    const char* what;
    bool plotOpen = false, viewOpen = false;   // a time-course plot; its 3-D or shining-dot view
    bool tracker = false, trajectoryView = false;
    bool particleTool = false;
    bool tracerWindow = false;
    bool refImage = false, refWindow = false;
    bool inUse = false, dependentsOpen = false;
};

class InUseTool : public SeqTrackerTool {
public:
    void drawResults(QPainter&, int, const rectT<int>&, const rectT<double>&) override {}
};

// The window layer's answers for one case, put back afterwards.
class InUseHooks {
public:
    explicit InUseHooks(const InUseCase& c, const SeqImageOnDisk** ref)
        : plots_(SeqImage::hooks().plotWindowsOpen), views_(SeqImage::hooks().viewWindowsOpen),
          qdot_(seqTrackerFactories().qdotViewOpen), window_(SeqImageOffline::hasOpenWindow())
    {
        SeqImage::hooks().plotWindowsOpen = [&c](SeqImage*) { return c.plotOpen; };
        SeqImage::hooks().viewWindowsOpen = [&c](SeqImage*) { return c.viewOpen; };
        seqTrackerFactories().qdotViewOpen = [&c](SeqImageOnDisk*) { return c.trajectoryView; };
        SeqImageOffline::hasOpenWindow() = [&c, ref](SeqImageOnDisk* image) { return c.refWindow && image == *ref; };
    }
    ~InUseHooks()
    {
        SeqImage::hooks().plotWindowsOpen = plots_;
        SeqImage::hooks().viewWindowsOpen = views_;
        seqTrackerFactories().qdotViewOpen = qdot_;
        SeqImageOffline::hasOpenWindow() = window_;
    }

private:
    std::function<bool(SeqImage*)> plots_, views_;
    std::function<bool(SeqImageOnDisk*)> qdot_, window_;
};

} // namespace

TEST(ImageInUse, eachDependentWindowOrResultPutsTheSequenceInUse)
{
    const InUseCase cases[] = {
        {.what = "nothing"},
        {.what = "a plot window", .plotOpen = true, .inUse = true, .dependentsOpen = true},
        {.what = "the 3-D view", .viewOpen = true, .inUse = true, .dependentsOpen = true},
        {.what = "trajectories alone", .tracker = true, .inUse = true},
        {.what = "trajectories in their open 3-D view", .tracker = true, .trajectoryView = true, .inUse = true,
         .dependentsOpen = true},
        {.what = "a trajectory view told open without a tracker", .trajectoryView = true},
        {.what = "a plot window beside the trajectory view", .plotOpen = true, .tracker = true,
         .trajectoryView = true, .inUse = true, .dependentsOpen = true},
        {.what = "the particle tracker's panel", .particleTool = true, .inUse = true},
        {.what = "a tracer window", .tracerWindow = true, .inUse = true},
        {.what = "the reference image with its window", .refImage = true, .refWindow = true, .inUse = true,
         .dependentsOpen = true},
        {.what = "the reference image without a window", .refImage = true},
    };
    for (const InUseCase& c : cases) {
        auto image = std::make_unique<SeqImageOffline>();
        const SeqImageOnDisk* ref = nullptr;
        InUseHooks hooks(c, &ref);
        if (c.refImage)
            ref = image->referenceImage();
        if (c.tracker)
            image->tracker = std::make_unique<QDotTrackerT>(image.get());
        if (c.particleTool)
            image->particleTracker = std::make_unique<InUseTool>();
        // A tracer window's address: only its presence counts here, it is never reached.
        alignas(8) static unsigned char tracerStandIn[8];
        if (c.tracerWindow)
            image->tracerWindows.push_back(reinterpret_cast<windowT*>(tracerStandIn));

        bool open = false;
        EXPECT_EQ(image->isActive(&open), c.inUse) << c.what;
        EXPECT_EQ(open, c.dependentsOpen) << c.what;
        EXPECT_EQ(image->isActive(nullptr), c.inUse) << c.what << " (no out-flag)";
        // The flag is only ever set: a caller's earlier answer stands.
        bool already = true;
        image->isActive(&already);
        EXPECT_TRUE(already) << c.what;
        image->tracerWindows.clear();
    }
}

TEST(ImageInUse, aReferenceImageIsNotInUseThroughItsOwnWindow)
{
    auto image = std::make_unique<SeqImageOffline>();
    SeqImageOffline::RefImage* made = image->referenceImage();
    const SeqImageOnDisk* ref = made;
    InUseCase c{.what = "the reference image asked itself", .refWindow = true};
    InUseHooks hooks(c, &ref);
    bool open = false;
    EXPECT_FALSE(made->isActive(&open));
    EXPECT_FALSE(open);
    EXPECT_TRUE(image->isActive(&open));
    EXPECT_TRUE(open);
}
