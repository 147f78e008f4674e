#include "analysis/QVfftwf.h"

#include "platform/dispatch/qvDispatch.h"

#include <fftw3.h>

#include <algorithm>
#include <complex>

QVfftwf::Real::Real(int64_t floats)
{
    if (floats > 0 && uint64_t(floats) < (uint64_t(1) << 40))
        data_ = static_cast<float*>(fftwf_malloc(sizeof(float) * size_t(floats)));
    count_ = data_ ? floats : 0;
}

QVfftwf::Real::~Real()
{
    fftwf_free(data_);
}

namespace {

void fftwDestroy(fftwf_plan plan)
{
    std::lock_guard<std::mutex> lock(fftwPlannerLock());
    fftwf_destroy_plan(plan);
}

} // namespace

statusT fftwRealSpectrum(int width, int height, int depth, float* kernel, QVfftwf::Complex& otf)
{
    ensureFftwThreads();
    if (!otf.data() || otf.count() < 2 * int64_t(width / 2 + 1) * height * depth)
        return kErrNoMemory;
    fftwf_plan plan;
    {
        std::lock_guard<std::mutex> lock(fftwPlannerLock());
        fftwPlanThreadsLocked(0);
        plan = fftwf_plan_dft_r2c_3d(depth, height, width, kernel, reinterpret_cast<fftwf_complex*>(otf.data()),
                                     FFTW_ESTIMATE);
    }
    if (!plan)
        return kErrGeneral;
    fftwf_execute(plan);
    fftwDestroy(plan);
    return 0;
}

statusT convolveOtf(int width, int height, int depth, const float* input, const QVfftwf::Complex& otf, float* output)
{
    const int64_t row = width / 2 + 1;
    QVfftwf::Complex spectrum(row * height * depth);
    if (!spectrum.data() || otf.count() < spectrum.count())
        return kErrNoMemory;
    // Made with FFTW_ESTIMATE, the plan does not touch the input while planning.
    if (const statusT st = fftwRealSpectrum(width, height, depth, const_cast<float*>(input), spectrum); st != 0)
        return st;
    const float scale = 1.0f / float(int64_t(width) * height * depth);
    auto* s = reinterpret_cast<std::complex<float>*>(spectrum.data());
    const auto* o = reinterpret_cast<const std::complex<float>*>(otf.data());
    const int64_t plane = row * height;
    dispatch_apply(size_t(depth), dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&](size_t z) {
        for (int64_t i = int64_t(z) * plane, end = i + plane; i < end; ++i)
            s[i] = s[i] * o[i] * scale;
    });
    fftwf_plan plan;
    {
        std::lock_guard<std::mutex> lock(fftwPlannerLock());
        fftwPlanThreadsLocked(0);
        plan = fftwf_plan_dft_c2r_3d(depth, height, width, reinterpret_cast<fftwf_complex*>(spectrum.data()), output,
                                     FFTW_ESTIMATE);
    }
    if (!plan)
        return kErrGeneral;
    fftwf_execute(plan);
    fftwDestroy(plan);
    return 0;
}
