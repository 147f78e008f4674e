// The raw, result and sd-stack images of a 3-D analysis (frames in the source's order, time
// stamps, titles, window rectangles, the shower) and the fitted plane's quadrilateral and Log
// line.
#include "sequence/core/SeqImageOffline.h"
#include "view3d/StackSurfaceImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>

using namespace view3d;

namespace {

// A 3 x 2 volume of 3 planes, value 10 p + i at pixel i of plane p and mask 1 where i is odd;
// its source a time series of 5 frames stamped 100 … 500, the volume starting at frame 1.
struct ImageVolume {
    StackSurfaceSettings settings;
    std::unique_ptr<StackSurfaceRun> run;
    std::unique_ptr<EachStackSurface> surface;
    SeqImageOffline source{1};
    explicit ImageVolume(bool zStack)
    {
        settings.showRaw = true;
        run = std::make_unique<StackSurfaceRun>(settings, zStack, 3, 2, 3, 1);
        run->scaleX = 2;
        surface = std::make_unique<EachStackSurface>(run.get());
        surface->setup(0, 0.0f, -1);
        EXPECT_EQ(surface->status, 0);
        for (int p = 0; p < 3; ++p)
            for (int i = 0; i < 6; ++i) {
                surface->values.plane(p)[i] = float(10 * p + i);
                surface->particles.volume.plane(p)[i] = uint8_t(i % 2);
            }
        EXPECT_EQ(source.setupNewImage(vec2<int>(1, 1), 1, 3, 2, 1, 5, 1, nullptr, nullptr, 0), 0);
        source.timeStamps = {100, 200, 300, 400, 500};
        source.windowTitle = "src";
        source.magnification = 200;
    }
};

} // namespace

TEST(StackSurfaceImages, RawAndResultRunInTheSourcesFrameOrder)
{
    ImageVolume v(false);
    struct Case {
        StackSurfaceImageKind kind;
        int pixelType;
        const char* title;
        rectT<double> frame;
    } cases[] = {
        {StackSurfaceImageKind::raw, 6, "src particle analysis (raw)", rectT<double>(120, 120, 12, 8)},
        {StackSurfaceImageKind::result, 1, "src particle analysis (Result)", rectT<double>(100, 100, 12, 8)},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SeqImageOnDisk> img;
        QString title;
        rectT<double> frame;
        ASSERT_EQ(makeStackSurfaceImage(*v.surface, &v.source, c.kind, img, &title, &frame), 0);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->pixelType, c.pixelType);
        EXPECT_EQ(img->frameCount, 3);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(frame.o.x, c.frame.o.x);
        EXPECT_EQ(frame.o.y, c.frame.o.y);
        EXPECT_EQ(frame.s.x, c.frame.s.x);
        EXPECT_EQ(frame.s.y, c.frame.s.y);
        EXPECT_DOUBLE_EQ(img->magnification, 400);
        EXPECT_EQ(img->timeStamps, (std::vector<uint32_t>{200, 300, 400}));
        for (int t = 0; t < 3; ++t)
            for (int i = 0; i < 6; ++i) {
                const int p = 2 - t;
                if (c.pixelType == 6) {
                    float f;
                    std::memcpy(&f, static_cast<const uint8_t*>(img->rawDataPtr(t, 0, 0)) + 4 * i, 4);
                    EXPECT_EQ(f, float(10 * p + i)) << t << " " << i;
                } else {
                    EXPECT_EQ(static_cast<const uint8_t*>(img->rawDataPtr(t, 0, 0))[i], i % 2) << t << " " << i;
                }
            }
    }
}

TEST(StackSurfaceImages, ZStackFramesAreNumberedAndTheSdStackNeedsItsResiduals)
{
    ImageVolume v(true);
    std::unique_ptr<SeqImageOnDisk> img;
    ASSERT_EQ(makeStackSurfaceImage(*v.surface, &v.source, StackSurfaceImageKind::raw, img, nullptr, nullptr), 0);
    EXPECT_EQ(img->timeStamps, (std::vector<uint32_t>{0, 1, 2}));

    // No residuals were made: nothing to show.
    EXPECT_EQ(makeStackSurfaceImage(*v.surface, &v.source, StackSurfaceImageKind::sdStack, img, nullptr, nullptr),
              256);
    EXPECT_EQ(img, nullptr);

    // A failed step shows nothing either.
    v.surface->status = EachStackSurface::kNoParticle;
    EXPECT_EQ(makeStackSurfaceImage(*v.surface, &v.source, StackSurfaceImageKind::raw, img, nullptr, nullptr), 256);
}

TEST(StackSurfaceImages, SdStackGoesToTheShowerWithTheSourcesTimes)
{
    ImageVolume v(false);
    ASSERT_EQ(v.surface->sdResiduals.setShape(3, 2, 3, true), 0);
    for (int p = 0; p < 3; ++p)
        v.surface->sdResiduals.plane(p)[5] = float(p) - 0.5f;
    std::unique_ptr<SeqImageOnDisk> shown;
    QString shownTitle;
    rectT<double> shownFrame;
    auto saved = stackSurfaceImageShower();
    stackSurfaceImageShower() = [&](std::unique_ptr<SeqImageOnDisk> img, const QString& t, const rectT<double>& f) {
        shown = std::move(img);
        shownTitle = t;
        shownFrame = f;
    };
    EXPECT_EQ(showStackSurfaceImage(*v.surface, &v.source, StackSurfaceImageKind::sdStack), 0);
    stackSurfaceImageShower() = saved;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shownTitle, "src sd stack");
    EXPECT_EQ(shownFrame.o.x, 120);
    EXPECT_EQ(shown->pixelType, 6);
    EXPECT_EQ(shown->timeStamps, (std::vector<uint32_t>{200, 300, 400}));
    for (int t = 0; t < 3; ++t) {
        float f;
        std::memcpy(&f, static_cast<const uint8_t*>(shown->rawDataPtr(t, 0, 0)) + 4 * 5, 4);
        EXPECT_EQ(f, float(2 - t) - 0.5f);
    }
}

TEST(StackSurfaceImages, PlaneQuadAndItsLogLine)
{
    StackSurfaceSettings settings;
    StackSurfaceRun run(settings, false, 4, 4, 4, 0);
    run.sourceName = "cells";
    std::vector<std::pair<QString, bool>> lines;
    run.log = [&](const QString& t, bool front) { lines.emplace_back(t, front); };
    EachStackSurface s(&run);
    s.channel = 2;
    s.xMap.origin = 0.1;
    s.xMap.span = 0.8;
    s.fit[0] = 0.5;
    s.fit[1] = 0.25;
    s.fit[2] = -0.1;
    EachStackSurface::PlaneQuad q;
    EXPECT_FALSE(s.drawPlane(&q));   // the plane fit is off
    EXPECT_TRUE(lines.empty());

    run.fitPlaneOn = true;
    // Regression: a plane fit that failed (voxels on one line) drew a plane at z = 0 and logged
    // "a = 0, b = 0, c = 0" as if it had fitted one.
    EXPECT_FALSE(s.drawPlane(&q)) << "no plane was fitted";
    EXPECT_TRUE(lines.empty());
    s.planeFitted = true;
    ASSERT_TRUE(s.drawPlane(&q));
    EXPECT_EQ(q.listNumber, 20002);
    const double xy[4][2] = {{0.1, 0}, {0.1, 1}, {0.9, 1}, {0.9, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(q.corners[i][0], xy[i][0]);
        EXPECT_DOUBLE_EQ(q.corners[i][1], xy[i][1]);
        EXPECT_DOUBLE_EQ(q.corners[i][2], 0.5 + 0.25 * xy[i][0] - 0.1 * xy[i][1]);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "cells: Fit to a plane (z = a + bx + cy), a = 0.5, b = 0.25, c = -0.1\n");
    EXPECT_TRUE(lines[0].second);

    s.status = EachStackSurface::kOneParticleEverywhere;
    EXPECT_FALSE(s.drawPlane(&q));
    EXPECT_EQ(lines.size(), 1u);
}

// A whole channel pass: the result image is taken from the analysed mask before the faces are
// marked, although it is shown later on the main thread; a first stage leaving nothing ends the
// pass with 1000 and shows no result.
TEST(StackSurfaceImages, ChannelPassShowsTheMaskAsAnalysedAndStopsWithoutParticles)
{
    StackSurfaceSettings settings;
    settings.showRaw = true;
    settings.showResult = true;
    StackSurfaceRun run(settings, false, 5, 5, 5, 0);
    EachStackSurface s(&run);
    SeqImageOffline source(1);
    ASSERT_EQ(source.setupNewImage(vec2<int>(1, 1), 1, 5, 5, 1, 5, 1, nullptr, nullptr, 0), 0);

    std::vector<std::function<void()>> mainJobs;
    std::vector<std::pair<QString, std::unique_ptr<SeqImageOnDisk>>> shown;
    auto saved = stackSurfaceImageShower();
    stackSurfaceImageShower() = [&](std::unique_ptr<SeqImageOnDisk> img, const QString& t, const rectT<double>&) {
        shown.emplace_back(t, std::move(img));
    };
    StackSurfaceChannelHooks hooks;
    hooks.toMain = [&](std::function<void()> job) { mainJobs.push_back(std::move(job)); };
    hooks.firstStage = [](EachStackSurface& v) {   // a 3 x 3 x 3 cube in the middle
        for (int z = 1; z <= 3; ++z)
            for (int y = 1; y <= 3; ++y)
                for (int x = 1; x <= 3; ++x) {
                    *v.particles.volume.at(x, y, z) = 1;
                    *v.values.at(x, y, z) = 7;
                }
        return statusT(0);
    };
    std::vector<StackSurfaceInfo> results;
    EXPECT_EQ(runStackSurfaceChannel(s, &source, 0, 0.0f, -1, hooks, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].voxels, 27);
    EXPECT_EQ(*s.particles.volume.at(1, 2, 2), 1 | 0x02);   // faces marked: x - 1 outside
    EXPECT_TRUE(shown.empty());                              // nothing shown off the main thread
    for (auto& job : mainJobs)
        job();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].first.endsWith("particle analysis (raw)"));
    EXPECT_TRUE(shown[1].first.endsWith("particle analysis (Result)"));
    // Frame 2 shows plane 2: the analysed mask, 1 over the cube, no face bits.
    const auto* frame2 = static_cast<const uint8_t*>(shown[1].second->rawDataPtr(2, 0, 0));
    EXPECT_EQ(frame2[2 * 5 + 1], 1);
    EXPECT_EQ(frame2[0], 0);

    EXPECT_FALSE(finishStackSurfaceChannel(s, nullptr));   // the plane fit is off
    EXPECT_EQ(s.values.data(), nullptr);

    // Nothing in the mask: 1000, the raw image only.
    EachStackSurface empty(&run);
    mainJobs.clear();
    shown.clear();
    hooks.firstStage = [](EachStackSurface&) { return statusT(0); };
    EXPECT_EQ(runStackSurfaceChannel(empty, &source, 0, 0.0f, -1, hooks, nullptr), EachStackSurface::kNoParticle);
    for (auto& job : mainJobs)
        job();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].first.endsWith("particle analysis (raw)"));
    stackSurfaceImageShower() = saved;
}

// A surface whose list cannot grow: the worker's pass must not end the program.
struct SurfaceOutOfMemory : EachStackSurface {
    using EachStackSurface::EachStackSurface;
    void buildSurface() override
    {
        triangles.resize(3);
        throw std::bad_alloc();
    }
};

// Memory running out in a channel's pass gives the channel -108, no particles in the results
// (those of an earlier channel stay), no surface and no plane.
TEST(StackSurfaceImages, RegressionAChannelPassOutOfMemoryEndedTheProgram)
{
    StackSurfaceSettings settings;
    StackSurfaceRun run(settings, false, 5, 5, 5, 0);
    run.fitPlaneOn = true;
    SurfaceOutOfMemory s(&run);
    SeqImageOffline source(1);
    ASSERT_EQ(source.setupNewImage(vec2<int>(1, 1), 1, 5, 5, 1, 5, 1, nullptr, nullptr, 0), 0);
    StackSurfaceChannelHooks hooks;
    hooks.toMain = [](std::function<void()> job) { job(); };
    hooks.firstStage = [](EachStackSurface& v) {   // a 2 x 2 x 2 cube
        for (int z = 1; z <= 2; ++z)
            for (int y = 1; y <= 2; ++y)
                for (int x = 1; x <= 2; ++x) {
                    *v.particles.volume.at(x, y, z) = 1;
                    *v.values.at(x, y, z) = 7;
                }
        return statusT(0);
    };
    std::vector<StackSurfaceInfo> results(1);   // an earlier channel's particle
    EXPECT_EQ(runStackSurfaceChannel(s, &source, 0, 0.0f, -1, hooks, &results), kErrNoMemory);
    EXPECT_EQ(s.status, kErrNoMemory);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(s.particleCount, 0);
    EXPECT_TRUE(s.triangles.empty());
    EXPECT_FALSE(finishStackSurfaceChannel(s, nullptr));
}

// The surface's own show operations: the raw volume and the result mask go to the shower with
// their titles and window rectangles (through the main-thread runner when one is given, at once
// otherwise); after a failed step, or without a source, nothing is shown.
TEST(StackSurfaceImages, ShowRawAndResultImageHandTheImagesToTheShower)
{
    ImageVolume v(false);
    struct Shown {
        QString title;
        rectT<double> frame;
        int pixelType;
    };
    std::vector<Shown> shown;
    auto saved = stackSurfaceImageShower();
    stackSurfaceImageShower() = [&](std::unique_ptr<SeqImageOnDisk> img, const QString& t, const rectT<double>& f) {
        shown.push_back({t, f, img ? img->pixelType : 0});
    };
    int queued = 0;
    std::vector<std::function<void()>> jobs;
    const EachStackSurface::MainRunner toMain = [&](std::function<void()> job) {
        ++queued;
        jobs.push_back(std::move(job));
    };
    EXPECT_EQ(v.surface->showRawImage(&v.source, toMain), 0);
    EXPECT_TRUE(shown.empty());
    for (auto& job : jobs)
        job();
    EXPECT_EQ(v.surface->showResultImage(&v.source), 0);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(shown[0].title, "src particle analysis (raw)");
    EXPECT_EQ(shown[0].pixelType, 6);
    EXPECT_EQ(shown[0].frame.o.x, 120);
    EXPECT_EQ(shown[0].frame.s.x, 12);   // 3 voxels × 2 (scale) × 200 % / 100
    EXPECT_EQ(shown[1].title, "src particle analysis (Result)");
    EXPECT_EQ(shown[1].pixelType, 1);
    EXPECT_EQ(shown[1].frame.o.y, 100);

    EXPECT_EQ(v.surface->showRawImage(nullptr), 256);
    v.surface->status = EachStackSurface::kOneParticleEverywhere;
    EXPECT_EQ(v.surface->showResultImage(&v.source), 256);
    EXPECT_EQ(shown.size(), 2u);
    stackSurfaceImageShower() = saved;
}
