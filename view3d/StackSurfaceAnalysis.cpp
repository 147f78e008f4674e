#include "view3d/StackSurfaceAnalysis.h"
#include "view3d/StackSurfaceMesh.h"
#include "view3d/storedFrame.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/pixelValue.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace view3d {

statusT stackSurfaceFirstStage(EachStackSurface& s, SeqImageOnDisk* source)
{
    s.fillStack(source);
    return s.status == 0 ? 0 : 256;
}

int32_t stackTimeUnitCode(double msPerUnit)
{
    static const double ms[] = {1e-9, 1e-6, 1e-3, 1.0, 1e3, 6e4, 3.6e6, 8.64e7};
    for (int i = 0; i < 8; ++i)
        if (std::abs(msPerUnit - ms[i]) <= ms[i] * 1e-9)
            return i - 4;
    return 0;
}

std::pair<int64_t, int64_t> stackSurfaceFrameRange(SeqImageOnDisk* source, bool imageFrameRange)
{
    if (!source)
        return {0, 1};
    const int64_t all = std::max<int64_t>(source->frameCount, 0);
    const int64_t lead = std::min<int64_t>(source->leadingExtraFrames(), all);
    const int64_t closingF2 = source->chanN == 1 && source->stored.lastF2 != 0 ? 1 : 0;
    // One past the last data frame; never before the first.
    const int64_t dataEnd = std::max(lead, all - closingF2);
    int64_t first = lead, end = dataEnd;
    if (imageFrameRange) {
        const auto [rangeFirst, rangeEnd] = source->plotFrameRange();
        first = std::clamp<int64_t>(rangeFirst, 0, std::max<int64_t>(all - 1, 0));
        end = std::min(dataEnd, rangeEnd);
    }
    return {first, std::max<int64_t>(end - first, 1)};
}

std::vector<StackSurfaceChannelResult> analyzeStackSurfaces(SeqImageOnDisk* source, StackSurfaceSettings& settings,
                                                            const StackSurfaceViewState& view)
{
    std::vector<StackSurfaceChannelResult> out;
    if (!source)
        return out;
    const bool zStack = source->zCount >= 2 && !view.timeStack;
    // The planes are the stored frame's (a camera sub-region's, not the sensor's), whose first
    // pixel is the stored rectangle's corner; the region lies where the image's ROIs do.
    const rectT<int> frame = storedFrameRect(*source);
    const int64_t X0 = frame.minX(), X1 = frame.maxX(), Y0 = frame.minY(), Y1 = frame.maxY();
    // The analysed region, cut to the image (the whole image while it is empty or outside),
    // in whole sampling cells; cells cut by its right or bottom edge are left out.
    const int32_t sx = std::max(1, view.step[0]), sy = std::max(1, view.step[1]);
    const int64_t x0 = view.region.o.x, x1 = x0 + view.region.s.x, y0 = view.region.o.y, y1 = y0 + view.region.s.y;
    int64_t left = std::clamp<int64_t>(std::min(x0, x1), X0, X1), right = std::clamp<int64_t>(std::max(x0, x1), X0, X1);
    int64_t top = std::clamp<int64_t>(std::min(y0, y1), Y0, Y1), bottom = std::clamp<int64_t>(std::max(y0, y1), Y0, Y1);
    if (right <= left || bottom <= top) {
        left = X0;
        top = Y0;
        right = X1;
        bottom = Y1;
    }
    const int64_t available = zStack ? source->zCount : source->frameCount;
    const int64_t first = std::clamp<int64_t>(view.firstPlane, 0, std::max<int64_t>(0, available - 1));
    const int64_t planes = view.planeCount > 0 ? std::min(view.planeCount, available - first) : available - first;
    auto run = std::make_shared<StackSurfaceRun>(settings, zStack, int32_t((right - left) / sx),
                                                 int32_t((bottom - top) / sy),
                                                 int32_t(std::clamp<int64_t>(planes, 0, INT32_MAX)), first);
    run->left = int32_t(left - X0);
    run->top = int32_t(top - Y0);
    run->scaleX = sx;
    run->scaleY = sy;
    run->limitParticles = view.limitParticles;
    run->maxParticles = view.maxParticles;
    run->minParticleSize = view.minParticleSize;
    run->fitPlaneOn = view.fitPlaneOn;
    run->planeDepth = run->planes > 0 ? std::abs(view.sceneDepth) / run->planes : 0.0;
    run->sourceName = source->windowTitle;
    run->timeUnitCode = stackTimeUnitCode(source->timeUnitMs);
    run->planeTimes.assign(size_t(run->planes), 0.0);
    for (int32_t p = 0; p < run->planes; ++p)
        run->planeTimes[size_t(p)] = zStack ? 0.0 : source->frameTimeSec(first + run->planes - 1 - p) * 0.001;

    // Log lines and images wait for the main thread, in the order the passes sent them.
    std::mutex jobsLock;
    std::vector<std::function<void()>> jobs;
    StackSurfaceChannelHooks hooks;
    hooks.toMain = [&](std::function<void()> job) {
        const std::lock_guard<std::mutex> hold(jobsLock);
        jobs.push_back(std::move(job));
    };
    hooks.firstStage = [source](EachStackSurface& s) { return stackSurfaceFirstStage(s, source); };
    if (view.log)
        run->log = [&](const QString& text, bool front) {
            auto log = view.log;
            hooks.toMain([log, text, front] { log(text, front); });
        };

    const size_t channels = size_t(std::max<int64_t>(1, source->chanN));
    out.resize(channels);
    // The view's normalised 0 … 1 spans the whole volume on each axis.
    run->zMap = AxisMap{0, run->planes, 0.0, 1.0};
    for (size_t c = 0; c < channels; ++c) {
        out[c].surface = newStackSurface(run.get());
        out[c].surface->xMap = AxisMap{0, run->width, 0.0, 1.0};
        out[c].surface->yMap = AxisMap{0, run->height, 0.0, 1.0};
    }
    // The planes are read here, on the calling thread, one channel after the other: an image
    // read from disk on demand hands out a plane that its next read may replace (one slot for
    // the frames read last, a movie's decoded frame), so workers reading frames of their own
    // would overwrite each other's planes. The workers then use only their volumes.
    for (size_t c = 0; c < channels; ++c) {
        const double t = c < view.thresholds.size() ? view.thresholds[c] : 0.0;
        const int32_t sel = c < view.selected.size() ? view.selected[c] : -1;
        prepareStackSurfaceChannel(*out[c].surface, int32_t(c), float(t), sel, hooks);
    }
    const auto stopped = [&] { return view.stopped && view.stopped(); };
    const auto passes = [&] {
        dispatch_apply(channels, dispatch_get_global_queue(0, 0), [&](size_t c) {
            if (!stopped())
                continueStackSurfaceChannel(*out[c].surface, source, hooks, &out[c].particles);
        });
    };
    if (!stopped()) {
        if (view.runPasses)
            view.runPasses(passes);
        else
            passes();
    }
    if (stopped())
        return {};
    for (auto& job : jobs)
        job();
    // From here on the main thread writes the Log itself; the run outlives this call.
    run->log = view.log;
    // The two checks on the parameters are about the whole run: a channel without particles
    // beside one with them is no fault, and a channel that is one particle filling the stack is
    // one only while every channel is.
    int64_t particleTotal = 0, wholeStack = 0;
    for (const StackSurfaceChannelResult& r : out) {
        if (r.surface->status == EachStackSurface::kOneParticleEverywhere) {
            ++particleTotal;
            ++wholeStack;
        } else if (r.surface->status != EachStackSurface::kNoParticle) {
            particleTotal += std::max(r.surface->particleCount, 0);
        }
    }
    if (view.report) {
        if (particleTotal == 0)
            view.report(QStringLiteral("No particle was found. Check parameters (e.g. threshold)."));
        else if (wholeStack == int64_t(out.size()))
            view.report(QStringLiteral("All pixels were counted as one particle. Check parameters (threshold)."));
    }
    for (StackSurfaceChannelResult& r : out) {
        r.run = run;
        if (r.surface->status == kErrMessage && view.report)
            // Formatted again from the channel's own threshold: the workers of the channels share
            // one current error text.
            view.report(sprintfNS(kNoPixelAboveThreshold, double(r.surface->threshold)));
        r.planeDrawn = finishStackSurfaceChannel(*r.surface, &r.plane);
    }
    return out;
}

} // namespace view3d
