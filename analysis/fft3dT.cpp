#include "analysis/fft3dT.h"

#include "core/fftwPlannerLock.h"
#include "platform/cpuset/qvCpuSet.h"
#include "platform/files/commandPeriod.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace {

// Plans by size, direction and alignment, made once and kept for the life of the program (an
// analysis is run on the same cube sizes again and again). Executing a plan on other arrays of
// the same alignment is thread-safe in FFTW.
// The thread count is part of the key: a plan runs on the threads it was made for, and the CPUs
// the process may use can change between runs (taskset, a container's cpuset).
using CubePlanKey = std::tuple<int64_t, int64_t, int64_t, bool, bool, int>;

std::map<CubePlanKey, fftwf_plan>& cubePlans()
{
    // Never destroyed: the map keeps the plans reachable for the life of the program.
    static auto* plans = new std::map<CubePlanKey, fftwf_plan>;
    return *plans;
}

std::mutex& cubeTransformTurn()
{
    static std::mutex m;
    return m;
}

fftwf_plan cubePlan(fftwf_complex* c, int64_t nx, int64_t ny, int64_t nz, bool forward)
{
    const bool aligned = fftwf_alignment_of(reinterpret_cast<float*>(c)) == 0;
    ensureFftwThreads();
    const int threads = qvUsableCpuCount();
    std::lock_guard<std::mutex> lock(fftwPlannerLock());
    fftwPlanThreadsLocked(threads);
    const CubePlanKey key{nx, ny, nz, forward, aligned, threads};
    auto& plans = cubePlans();
    if (auto it = plans.find(key); it != plans.end())
        return it->second;
    // FFTW_ESTIMATE leaves the cube's data alone while planning.
    const unsigned flags = FFTW_ESTIMATE | (aligned ? 0u : unsigned(FFTW_UNALIGNED));
    fftwf_plan plan = fftwf_plan_dft_3d(int(nz), int(ny), int(nx), c, c, forward ? FFTW_FORWARD : FFTW_BACKWARD, flags);
    if (plan)
        plans.emplace(key, plan);
    return plan;
}

} // namespace

statusT fftComplexCube(float* cube, int64_t nx, int64_t ny, int64_t nz, bool forward)
{
    if (!cube || nx < 1 || ny < 1 || nz < 1 || nx > INT32_MAX || ny > INT32_MAX || nz > INT32_MAX)
        return kErrGeneral;
    if (commandPeriodDown())
        return kErrCancel;
    auto* c = reinterpret_cast<fftwf_complex*>(cube);
    const fftwf_plan plan = cubePlan(c, nx, ny, nz, forward);
    if (!plan)
        return kErrGeneral;
    {
        std::lock_guard<std::mutex> turn(cubeTransformTurn());
        fftwf_execute_dft(plan, c, c);
    }
    if (!forward) {
        const int64_t count = nx * ny * nz;
        const double scale = 1.0 / double(count);
        for (int64_t i = 0; i < 2 * count; ++i)
            cube[i] = float(double(cube[i]) * scale);
    }
    // A transform cannot be stopped half-way; the key held meanwhile stops the caller here.
    return commandPeriodDown() ? kErrCancel : 0;
}

statusT fft3dT<float>::fft(bool forward)
{
    if (count() < 1 || count() != w_ * h_ * d_)
        return kErrGeneral;
    return fftComplexCube(reinterpret_cast<float*>(data()), w_, h_, d_, forward);
}

void fft3dT<float>::normalize()
{
    const int64_t n = count();
    complexT<float>* c = data();
    float m = 0;
    for (int64_t i = 0; i < n; ++i)
        m = std::max(m, std::sqrt(c[i].re * c[i].re + c[i].im * c[i].im));
    if (!(m > 0))
        return;
    const double f = 1.0 / double(m);
    for (int64_t i = 0; i < n; ++i) {
        c[i].re = float(double(c[i].re) * f);
        c[i].im = float(double(c[i].im) * f);
    }
}

void fft3dT<float>::swapHalves()
{
    if (count() < 1 || count() != w_ * h_ * d_)
        return;
    complexT<float>* c = data();
    const int64_t sizes[3] = {w_, h_, d_};
    const int64_t strides[3] = {1, w_, w_ * h_};
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t n = sizes[axis], half = n / 2, step = strides[axis];
        if (half < 1)
            continue;
        // Every line along the axis: its start runs over the other two axes.
        const int64_t lines = count() / n;
        for (int64_t l = 0; l < lines; ++l) {
            const int64_t below = l % step, above = l / step;
            complexT<float>* line = c + above * step * n + below;
            for (int64_t i = 0; i < half; ++i)
                std::swap(line[i * step], line[(i + half) * step]);
        }
    }
}
