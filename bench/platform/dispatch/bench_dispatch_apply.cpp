// Overhead of dispatch_apply against a plain loop, for the small bodies that the plotting
// and ROI code hand it (a few hundred iterations of light work), and of a nested apply. The
// round trip through the global queues (queue empty blocks, wait for the group) against the
// same through a fixed team of as many std::threads as the process may run on CPUs, the
// plainest pool that cannot grow.
#include "platform/cpuset/qvCpuSet.h"
#include "platform/dispatch/qvDispatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

void lightBody(std::vector<double>& out, std::size_t i) { out[i] = std::sqrt(double(i) + 1.0); }

void BM_PlainLoop(benchmark::State& state)
{
    std::vector<double> out(std::size_t(state.range(0)));
    for (auto _ : state) {
        for (std::size_t i = 0; i < out.size(); ++i)
            lightBody(out, i);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DispatchApply(benchmark::State& state)
{
    std::vector<double> out(std::size_t(state.range(0)));
    for (auto _ : state) {
        dispatch_apply(out.size(), dispatch_get_global_queue(0, 0), [&](std::size_t i) { lightBody(out, i); });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DispatchApplyNested(benchmark::State& state)
{
    const std::size_t n = std::size_t(state.range(0));
    std::vector<double> out(n * n);
    for (auto _ : state) {
        dispatch_apply(n, dispatch_get_global_queue(0, 0), [&](std::size_t i) {
            dispatch_apply(n, dispatch_get_global_queue(0, 0), [&](std::size_t j) { lightBody(out, i * n + j); });
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

void BM_GlobalAsyncRoundTrip(benchmark::State& state)
{
    auto group = dispatch_group_create();
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i)
            dispatch_group_async(group, dispatch_get_global_queue(0, 0), [] {});
        dispatch_group_wait(group, DISPATCH_TIME_FOREVER);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

class FixedTeam {
public:
    explicit FixedTeam(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    }
    ~FixedTeam()
    {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_)
            t.join();
    }
    void submit(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_);
            jobs_.push_back(std::move(job));
            ++pending_;
        }
        cv_.notify_one();
    }
    void waitAll()
    {
        std::unique_lock lock(m_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void work()
    {
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
            if (--pending_ == 0)
                done_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable cv_, done_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    long pending_ = 0;
    bool stop_ = false;
};

void BM_FixedTeamRoundTrip(benchmark::State& state)
{
    FixedTeam team(qvUsableCpuCount());
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i)
            team.submit([] {});
        team.waitAll();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_PlainLoop)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536);
BENCHMARK(BM_DispatchApply)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536);
BENCHMARK(BM_DispatchApplyNested)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_GlobalAsyncRoundTrip)->Arg(1)->Arg(64);
BENCHMARK(BM_FixedTeamRoundTrip)->Arg(1)->Arg(64);
BENCHMARK_MAIN();
