#include "view3d/StackSurfaceImages.h"

#include "sequence/core/SeqImageOffline.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace view3d {

std::function<void(std::unique_ptr<SeqImageOnDisk>, const QString&, const rectT<double>&)>& stackSurfaceImageShower()
{
    static std::function<void(std::unique_ptr<SeqImageOnDisk>, const QString&, const rectT<double>&)> shower;
    return shower;
}

statusT makeStackSurfaceImage(const EachStackSurface& s, SeqImageOnDisk* source, StackSurfaceImageKind kind,
                              std::unique_ptr<SeqImageOnDisk>& out, QString* title, rectT<double>* frame)
{
    out.reset();
    const StackSurfaceRun& run = *s.run;
    const int32_t W = s.dims[0], H = s.dims[1], D = s.dims[2];
    if (s.status != 0 || !source || W < 1 || H < 1 || D < 1)
        return 256;
    const bool bytes = kind == StackSurfaceImageKind::result;
    const float* floats = kind == StackSurfaceImageKind::raw ? s.values.data()
                          : kind == StackSurfaceImageKind::sdStack ? s.sdResiduals.data()
                                                                   : nullptr;
    const unsigned char* mask = bytes ? s.particles.volume.data() : nullptr;
    if (!floats && !mask)
        return 256;
    const size_t plane = size_t(W) * size_t(H);
    auto img = std::make_unique<SeqImageOffline>(1);
    const statusT st = img->setupNewImage(vec2<int>(1, 1), bytes ? 1 : 6, W, H, 1, D, 1,
                                          [&](SeqImageOnDisk* im) -> statusT {
                                              for (int32_t t = 0; t < D; ++t) {
                                                  void* dst = im->rawDataPtr(t, 0, 0);
                                                  if (!dst)
                                                      return 256;
                                                  const size_t p = size_t(D - 1 - t);
                                                  if (bytes)
                                                      std::memcpy(dst, mask + p * plane, plane);
                                                  else
                                                      std::memcpy(dst, floats + p * plane, plane * sizeof(float));
                                              }
                                              return statusT(0);
                                          },
                                          nullptr, 0);
    if (st != 0)
        return st;
    // Frame times: the source's frames from the first of the volume, or the plane number of a
    // z-stack (the sd stack only exists for time series).
    try {
        img->timeStamps.assign(size_t(D), 0);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
    for (int32_t t = 0; t < D; ++t) {
        if (run.isZStack && kind != StackSurfaceImageKind::sdStack) {
            img->timeStamps[size_t(t)] = uint32_t(t);
        } else if (const uint32_t* ts = source->frameTimeStamp(run.firstFrame + t)) {
            img->timeStamps[size_t(t)] = *ts;
        }
    }
    // Frames of a time series without times stay without: the lapse interval keeps them apart.
    if (!(run.isZStack && kind != StackSurfaceImageKind::sdStack) && source->lacksTimeStamps())
        img->timeStamps.clear();
    img->timeUnitMs = source->timeUnitMs;
    img->magnification = std::max(1, run.scaleX) * source->magnification;
    const double mag = img->magnification / 100.0;
    double z = 1, at = 120;
    if (kind == StackSurfaceImageKind::result) {
        z = std::max(1.0, mag);
        at = 100;
    } else {
        z = double(std::max<int64_t>(1, int64_t(std::clamp(mag, 0.0, 1e6))));
    }
    if (title) {
        static const char* const suffix[] = {" particle analysis (raw)", " particle analysis (Result)", " sd stack"};
        *title = source->windowTitle + QString::fromLatin1(suffix[int(kind)]);
    }
    if (frame)
        *frame = rectT<double>(at, at, W * z, H * z);
    out = std::move(img);
    return 0;
}

statusT showStackSurfaceImage(const EachStackSurface& surface, SeqImageOnDisk* source, StackSurfaceImageKind kind)
{
    std::unique_ptr<SeqImageOnDisk> made;
    QString title;
    rectT<double> frame;
    const statusT st = makeStackSurfaceImage(surface, source, kind, made, &title, &frame);
    if (st == 0 && stackSurfaceImageShower())
        stackSurfaceImageShower()(std::move(made), title, frame);
    return st;
}

namespace {

// Made now (the volume changes in later steps), shown on the main thread.
statusT stackImageAtStep(const EachStackSurface& s, SeqImageOnDisk* source, StackSurfaceImageKind kind,
                         const EachStackSurface::MainRunner& toMain)
{
    auto made = std::make_shared<std::unique_ptr<SeqImageOnDisk>>();
    auto title = std::make_shared<QString>();
    auto frame = std::make_shared<rectT<double>>();
    if (const statusT st = makeStackSurfaceImage(s, source, kind, *made, title.get(), frame.get()); st != 0)
        return st;
    auto job = [made, title, frame] {
        if (stackSurfaceImageShower())
            stackSurfaceImageShower()(std::move(*made), *title, *frame);
    };
    if (toMain)
        toMain(job);
    else
        job();
    return 0;
}

} // namespace

statusT EachStackSurface::showRawImage(SeqImageOnDisk* source, const MainRunner& toMain) const
{
    return stackImageAtStep(*this, source, StackSurfaceImageKind::raw, toMain);
}

statusT EachStackSurface::showResultImage(SeqImageOnDisk* source, const MainRunner& toMain) const
{
    return stackImageAtStep(*this, source, StackSurfaceImageKind::result, toMain);
}

int64_t runStackSurfaceChannel(EachStackSurface& s, SeqImageOnDisk* source, int32_t channel, float threshold,
                               int32_t selected, const StackSurfaceChannelHooks& hooks,
                               std::vector<StackSurfaceInfo>* results)
{
    prepareStackSurfaceChannel(s, channel, threshold, selected, hooks);
    return continueStackSurfaceChannel(s, source, hooks, results);
}

int64_t prepareStackSurfaceChannel(EachStackSurface& s, int32_t channel, float threshold, int32_t selected,
                                   const StackSurfaceChannelHooks& hooks)
{
    s.setup(channel, threshold, selected);
    if (s.status == 0 && hooks.firstStage) {
        const statusT st = hooks.firstStage(s);
        if (st != 0)
            s.status = st;
    }
    return s.status;
}

int64_t continueStackSurfaceChannel(EachStackSurface& s, SeqImageOnDisk* source, const StackSurfaceChannelHooks& hooks,
                                    std::vector<StackSurfaceInfo>* results)
{
    const StackSurfaceRun& run = *s.run;
    const size_t resultsBefore = results ? results->size() : 0;
    // The pass runs on a worker of its own: a list that cannot grow there would end the
    // program. The channel takes -108 instead and adds neither particles nor a surface.
    try {
        if (s.status == 0 && run.showRaw)
            s.showRawImage(source, hooks.toMain);
        s.maskBySD();
        if (s.status == 0 && run.showSdStack && s.sdResiduals.data())
            stackImageAtStep(s, source, StackSurfaceImageKind::sdStack, hooks.toMain);
        s.labelParticles();
        s.analyzeParticles(results);
        if (s.status == 0 && run.showResult)
            s.showResultImage(source, hooks.toMain);
        if (s.status == 0) {
            s.markFaces();
            s.fitPlane();
            s.buildSurface();
        }
    } catch (const std::bad_alloc&) {
        s.status = kErrNoMemory;
        s.particleCount = 0;
        s.planeFitted = false;
        s.triangles.clear();
        s.triangles.shrink_to_fit();
        if (results)
            results->resize(resultsBefore);
    }
    return s.status;
}

bool finishStackSurfaceChannel(EachStackSurface& s, EachStackSurface::PlaneQuad* quad)
{
    const bool drawn = s.drawPlane(quad);
    s.releaseBuffers();
    return drawn;
}

} // namespace view3d
