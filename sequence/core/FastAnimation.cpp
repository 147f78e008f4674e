#include "sequence/core/FastAnimation.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <cmath>

int64_t fastAnimationNextFrame(int64_t current, int64_t count, const std::function<bool(int64_t)>& excluded)
{
    if (count < 1)
        return 0;
    current = std::clamp<int64_t>(current, 0, count - 1);
    int64_t f = current;
    for (int64_t n = 0; n < count; ++n) {
        f = f + 1 >= count ? 0 : f + 1;
        if (f == current || !excluded || !excluded(f))
            return f;
    }
    return current;
}

double fastAnimationPlannedMs(float rate, int64_t current, int64_t next, const std::function<double(int64_t)>& frameSec,
                              double wrapMs)
{
    if (rate > 0)
        return 1000.0 / double(rate);
    if (rate == 0 || std::isnan(rate))
        return 0;
    if (next > current && frameSec) {
        const double ms = (frameSec(next) - frameSec(current)) * 1000.0;
        return std::isfinite(ms) ? std::max(ms, 0.0) : 0.0;
    }
    return std::isfinite(wrapMs) ? std::max(wrapMs, 0.0) : 0.0;
}

double fastAnimationPlannedMsOf(SeqImageOnDisk* image, float rate, int64_t current, int64_t next)
{
    if (!image)
        return 0;
    return fastAnimationPlannedMs(
        rate, current, next, [image](int64_t f) { return image->frameTimeSec(f) * 0.001; },
        double(image->frameIntervalTicks()) * image->timeUnitMs);
}

float fastAnimationSlower(float rate, double achieved)
{
    if (rate > 0)
        return rate * 0.5f;
    return float(std::isfinite(achieved) ? achieved * 0.5 : 0.0);
}

float fastAnimationFaster(float rate, double achieved)
{
    if (rate < 0)
        return float(std::isfinite(achieved) ? achieved * 2.0 : 0.0);
    const float r = rate * 2.0f;
    return r > 1000.0f ? 0.0f : r;
}

std::function<void(SeqImageOnDisk*)>& fastAnimationRedisplay3D()
{
    static std::function<void(SeqImageOnDisk*)> hook;
    return hook;
}

QString fastAnimationRateText(float rate)
{
    if (!(rate > 0))
        return QStringLiteral("--");
    return QString::asprintf(rate <= 0.1f ? "%.4f" : "%.1f", double(rate));
}

// ---- the pacing loop ----------------------------------------------------------------------------

struct FastAnimationLoop::State {
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    bool rateChanged = false;
    bool running = false;
    bool stepDone = false;
    double planned = 0;
    double measured = 0;
    int64_t steps = 0;
};

FastAnimationLoop::FastAnimationLoop() : state_(std::make_shared<State>()) {}

FastAnimationLoop::~FastAnimationLoop()
{
    stop();
    // The thread never waits for the main thread without looking at `stop` now and then, so this
    // join ends even when it is called on the main thread.
    if (thread_.joinable())
        thread_.join();
}

void FastAnimationLoop::start()
{
    if (thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> g(state_->lock);
        state_->running = true;
        state_->stop = false;
    }
    std::shared_ptr<State> s = state_;
    thread_ = std::thread([this, s] {
        using clock = std::chrono::steady_clock;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(s->lock);
                if (s->stop)
                    break;
                s->stepDone = false;
            }
            const clock::time_point t0 = clock::now();
            // The step runs on the main thread; its block holds the state, so a block that runs
            // after the loop gave up on it touches nothing freed.
            postToMain([s, fn = step] {
                const double ms = fn ? fn() : 0.0;
                std::lock_guard<std::mutex> g(s->lock);
                s->planned = ms;
                s->stepDone = true;
                s->wake.notify_all();
            });
            {
                std::unique_lock<std::mutex> g(s->lock);
                s->wake.wait(g, [&] { return s->stepDone || s->stop; });
                if (s->stop)
                    break;
            }
            if (waitFrameDrawn)
                waitFrameDrawn(drawLimit);
            {
                std::unique_lock<std::mutex> g(s->lock);
                const auto until = t0 + std::chrono::duration_cast<clock::duration>(
                                            std::chrono::duration<double, std::milli>(std::min(s->planned, 3.6e6)));
                s->wake.wait_until(g, until, [&] { return s->stop || s->rateChanged; });
                s->rateChanged = false;
                s->measured = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
                ++s->steps;
            }
        }
        {
            std::lock_guard<std::mutex> g(s->lock);
            s->running = false;
        }
        if (ended)
            postToMain(ended);
    });
}

void FastAnimationLoop::stop()
{
    std::lock_guard<std::mutex> g(state_->lock);
    state_->stop = true;
    state_->wake.notify_all();
}

void FastAnimationLoop::rateChanged()
{
    std::lock_guard<std::mutex> g(state_->lock);
    state_->rateChanged = true;
    state_->wake.notify_all();
}

bool FastAnimationLoop::running() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->running;
}

double FastAnimationLoop::measuredMs() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->measured;
}

double FastAnimationLoop::plannedMs() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->planned;
}

double FastAnimationLoop::achievedPerSec() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    const double ms = state_->measured > 0 ? state_->measured : state_->planned;
    return ms > 0 && std::isfinite(ms) ? 1000.0 / ms : 0.0;
}

int64_t FastAnimationLoop::steps() const
{
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->steps;
}
