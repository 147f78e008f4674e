#include "analysis/Deconvolution3DWorker.h"

#include "analysis/Deconvolution3D.h"
#include "analysis/QVfftwf.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/dispatch/qvDispatch.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

// One run. The worker reads only `planes` and writes only the volumes it hands over; the
// images are touched on the main thread alone, where they are also destroyed, so a look at the
// result's life token there is enough to know it still exists.
struct DeconvWorkerJob {
    std::atomic<bool> cancel{false};
    dispatch_group_t group = dispatch_group_create();
    const ImageBase* source = nullptr;   // compared only
    const ImageBase* resultBase = nullptr;
    SeqImageOnDisk* result = nullptr;
    std::weak_ptr<const void> resultAlive;
    DeconvSourcePlanes planes;
    double sigmaPx = 0, sigmaZpx = 0;
    int iterations = 0, resultType = 0;

    // The result while it exists and the run has not been stopped (main thread).
    SeqImageOnDisk* liveResult() const { return cancel.load() || resultAlive.expired() ? nullptr : result; }
};

std::vector<std::shared_ptr<DeconvWorkerJob>>& deconvWorkerJobs()
{
    static std::vector<std::shared_ptr<DeconvWorkerJob>> jobs;
    return jobs;
}

void deconvWorkerForget(const DeconvWorkerJob* job)
{
    auto& jobs = deconvWorkerJobs();
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [job](const auto& j) { return j.get() == job; }), jobs.end());
}

void deconvWorkerShow(SeqImageOnDisk* result, int percent)
{
    if (deconvolutionProgressShown())
        deconvolutionProgressShown()(result, percent);
}

// Main queue: one finished volume into the result.
void deconvWorkerDeliver(const std::shared_ptr<DeconvWorkerJob>& job, const DeconvVolume& volume, int percent)
{
    SeqImageOnDisk* result = job->liveResult();
    if (!result) {
        // The result went without the window layer saying so: the worker stops at its next look.
        job->cancel = true;
        return;
    }
    deconvStoreVolume(*result, volume, job->planes.w, job->planes.h, job->planes.Z);
    result->setNeedsRedisplay();
    deconvWorkerShow(result, percent);
}

void deconvolution3DclarityWorker(const std::shared_ptr<DeconvWorkerJob>& job)
{
    ensureFftwThreads();
    const auto keepGoing = [&job] { return !job->cancel.load(); };
    (void)deconvolvePlanes(
        job->planes, job->sigmaPx, job->sigmaZpx, job->iterations, job->resultType,
        [&job, &keepGoing](DeconvVolume& volume, int percent) {
            auto handed = std::make_shared<DeconvVolume>(std::move(volume));
            dispatch_async(dispatch_get_main_queue(),
                           [job, handed, percent] { deconvWorkerDeliver(job, *handed, percent); });
            return keepGoing();
        },
        keepGoing);
    dispatch_async(dispatch_get_main_queue(), [job] {
        if (SeqImageOnDisk* result = job->liveResult())
            deconvWorkerShow(result, -1);
        deconvWorkerForget(job.get());
    });
}

} // namespace

std::function<void(SeqImageOnDisk* result, int percent)>& deconvolutionProgressShown()
{
    static std::function<void(SeqImageOnDisk*, int)> shown;
    return shown;
}

statusT deconvolutionStartWorker(SeqImageOnDisk& source, double sigmaPx, double sigmaZpx, int iterations,
                                 SeqImageOnDisk& result)
{
    if (deconvGaussianKernel(sigmaPx, sigmaZpx).empty())
        return errorMessageText(QStringLiteral("The widths of the PSF must be above 0."));
    auto job = std::make_shared<DeconvWorkerJob>();
    if (const statusT st = deconvCopySourcePlanes(source, job->planes); st != 0)
        return st;
    job->source = &source;
    job->resultBase = &result;
    job->result = &result;
    job->resultAlive = result.lifeToken();
    job->sigmaPx = sigmaPx;
    job->sigmaZpx = sigmaZpx;
    job->iterations = iterations;
    job->resultType = result.pixelType;
    deconvWorkerJobs().push_back(job);
    deconvWorkerShow(&result, 0);
    dispatch_group_async(job->group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                         [job] { deconvolution3DclarityWorker(job); });
    return 0;
}

namespace {

void deconvWorkerStop(const ImageBase* image)
{
    // Copied: waiting runs no main-queue block, but the list is changed below.
    const std::vector<std::shared_ptr<DeconvWorkerJob>> jobs = deconvWorkerJobs();
    for (const auto& job : jobs) {
        if (image && job->source != image && job->resultBase != image)
            continue;
        job->cancel = true;
        // The worker never waits for the main thread, so this wait ends (within one iteration).
        dispatch_group_wait(job->group, DISPATCH_TIME_FOREVER);
        if (job->resultBase != image && !job->resultAlive.expired())
            deconvWorkerShow(job->result, -1);
        deconvWorkerForget(job.get());
    }
}

} // namespace

void deconvolutionCancelFor(const ImageBase* image)
{
    if (image)
        deconvWorkerStop(image);
}

void deconvolutionCancelAll() { deconvWorkerStop(nullptr); }

size_t deconvolutionRunsActive() { return deconvWorkerJobs().size(); }
