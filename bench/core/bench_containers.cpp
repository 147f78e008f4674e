// Hot container paths: list growth by appends, heap array growth, converting
// copies between contiguous and strided arrays, rank-list insertion and the
// fast exponentials.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "core/containers.h"
#include "core/fastExp.h"

static void BM_ListAppend(benchmark::State& state)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        listT<int64_t> l;
        for (int64_t i = 0; i < n; ++i) {
            if (l.resize(l.count() + 1) != 0)
                state.SkipWithError("out of memory");
            *l.elementAt(l.count() - 1) = i;
        }
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ListAppend)->Arg(1000)->Arg(100000);

static void BM_HeapGrowByOne(benchmark::State& state)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        heapT<float> h;
        for (int64_t i = 1; i <= n; ++i)
            h.resize(i, false);
        benchmark::DoNotOptimize(h.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HeapGrowByOne)->Arg(1000)->Arg(20000);

template <class S, class D>
static void BM_CopyFromContiguous(benchmark::State& state)
{
    const int64_t n = state.range(0);
    heapT<S> src(n, true);
    heapT<D> dst(n, false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dst.copyFrom(src));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n * static_cast<int64_t>(sizeof(S)));
}
BENCHMARK_TEMPLATE(BM_CopyFromContiguous, float, float)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_CopyFromContiguous, uint16_t, double)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_CopyFromContiguous, double, float)->Arg(1 << 20);

static void BM_CopyFromStrided(benchmark::State& state)
{
    const int64_t n = state.range(0);
    heapT<uint16_t> block(n * 4, true);
    arrayT<uint16_t> every4(block.data(), n, 4);
    heapT<double> dst(n, false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(dst.copyFrom(every4));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CopyFromStrided)->Arg(1 << 18);

static void BM_RankNeighbourhood(benchmark::State& state)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pixel(0, 65535);
    uint16_t values[25];
    for (uint16_t& v : values)
        v = static_cast<uint16_t>(pixel(rng));
    Rank<uint16_t> r;
    for (auto _ : state) {
        r.resize(0);
        for (uint16_t v : values)
            r.insert(v);
        benchmark::DoNotOptimize(*r.elementAt(12));
    }
}
BENCHMARK(BM_RankNeighbourhood);

static void BM_FastExpd(benchmark::State& state)
{
    double x = -3.0, sum = 0;
    for (auto _ : state) {
        sum += fastExpd(x);
        x += 1e-6;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FastExpd);

BENCHMARK_MAIN();
