#include "core/Fft2dBuf.h"

#include "core/fftwPlannerLock.h"

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <map>
#include <tuple>

namespace {

// Plans shared by every buffer: one per plane shape, alignment class and, for the split complex
// transform, the distances between the real and imaginary planes, made on first use and kept for
// the life of the program (a plan is a few kilobytes). FFTW runs a split plan on new planes only
// when those distances are the ones it was made with: its one-point and vector solvers reach the
// imaginary plane through them, so a plan made for another buffer gave wrong imaginary parts.
// FFTW's split-array execution with new arrays is thread-safe once a plan exists.
// The kind tells the split complex transform from the real pair.
enum class PlanKind { splitComplex, realForward, realInverse };
using PlanKey = std::tuple<PlanKind, int64_t, int64_t, bool, ptrdiff_t, ptrdiff_t>;

std::map<PlanKey, fftwf_plan>& fft2dPlans()
{
    // Never destroyed: plans may still run while static objects are torn down at exit, and the
    // map keeps them reachable (they are not leaks).
    static auto* plans = new std::map<PlanKey, fftwf_plan>;
    return *plans;
}

// Split plans kept at most: buffers come and go with the images, each pair of planes at its own
// distance, and beyond these a transform plans for itself and frees its plan after running it.
constexpr size_t kKeptSplitPlans = 64;
size_t gKeptSplitPlans = 0;

bool simdAligned(const float* p)
{
    return fftwf_alignment_of(const_cast<float*>(p)) == 0;
}

// Bytes from one plane to another (planes of separate blocks: no pointer arithmetic between them).
ptrdiff_t distance(const float* from, const float* to)
{
    return ptrdiff_t(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from));
}

// A split transform of a w x h plane (rows of w) from (ri, ii) into (ro, io), forward in FFTW's
// sense; the inverse is the forward transform with the real and imaginary planes exchanged on
// both sides, which puts the imaginary plane first and so needs a plan of its own. `kept` tells
// whether the plan is shared; one that is not is the caller's to free with freeSplitPlan.
fftwf_plan planFor(int64_t w, int64_t h, float* ri, float* ii, float* ro, float* io, bool* kept)
{
    const bool aligned = simdAligned(ri) && simdAligned(ii) && simdAligned(ro) && simdAligned(io);
    std::lock_guard<std::mutex> lock(fftwPlannerLock());
    auto& plans = fft2dPlans();
    const PlanKey key{PlanKind::splitComplex, w, h, aligned, distance(ri, ii), distance(ro, io)};
    *kept = true;
    if (auto it = plans.find(key); it != plans.end())
        return it->second;
    // Buffers transform in parallel with each other (one per panel or per image), so each plan
    // runs on the calling thread alone.
    fftwPlanThreadsLocked(1);
    fftwf_iodim dims[2] = {{int(h), int(w), int(w)}, {int(w), 1, 1}};
    // FFTW_ESTIMATE plans without touching the planes, which hold the caller's data.
    const unsigned flags = FFTW_ESTIMATE | (aligned ? 0u : unsigned(FFTW_UNALIGNED));
    fftwf_plan plan = fftwf_plan_guru_split_dft(2, dims, 0, nullptr, ri, ii, ro, io, flags);
    if (!plan)
        return nullptr;
    if (gKeptSplitPlans < kKeptSplitPlans) {
        plans.emplace(key, plan);
        ++gKeptSplitPlans;
    } else {
        *kept = false;
    }
    return plan;
}

void freeSplitPlan(fftwf_plan plan)
{
    std::lock_guard<std::mutex> lock(fftwPlannerLock());
    fftwf_destroy_plan(plan);
}

// A real transform's plan for a w x h plane. Its planes are always FFTW's own (aligned, apart),
// so one plan per size and direction serves every buffer.
fftwf_plan realPlanFor(int64_t w, int64_t h, bool forward, float* real, std::complex<float>* spectrum)
{
    std::lock_guard<std::mutex> lock(fftwPlannerLock());
    auto& plans = fft2dPlans();
    const PlanKey key{forward ? PlanKind::realForward : PlanKind::realInverse, w, h, true, 0, 0};
    if (auto it = plans.find(key); it != plans.end())
        return it->second;
    fftwPlanThreadsLocked(1);
    auto* s = reinterpret_cast<fftwf_complex*>(spectrum);
    // FFTW_ESTIMATE leaves the planes alone, as above.
    fftwf_plan plan = forward ? fftwf_plan_dft_r2c_2d(int(h), int(w), real, s, FFTW_ESTIMATE)
                              : fftwf_plan_dft_c2r_2d(int(h), int(w), s, real, FFTW_ESTIMATE);
    if (plan)
        plans.emplace(key, plan);
    return plan;
}

int32_t log2Ceil(int64_t n)
{
    int32_t k = 1;
    while ((int64_t(1) << k) < n && k < 62)
        ++k;
    return k;
}

statusT sizeLike(matT<float>& plane, int64_t w, int64_t h)
{
    int64_t n = 0;
    if (w > 0 && h > 0) {
        n = qvshape::elementCount({w, h});
        if (n < 0) {
            plane.setSize(0);
            return kErrNoMemory;
        }
    }
    plane.w_ = w;
    plane.h_ = h;
    return plane.setSize(n) == 0 ? 0 : kErrNoMemory;
}

} // namespace

void Fft2dAlignedFree::operator()(float* p) const
{
    fftwf_free(p);
}

void Fft2dAlignedFree::operator()(std::complex<float>* p) const
{
    fftwf_free(p);
}

statusT fft2dRealAllocate(Fft2dBuf& b, int64_t w, int64_t h)
{
    Fft2dRealPlanes& r = b.realPlanes;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
        return kErrGeneral;
    if (w == r.w && h == r.h && r.real && r.spectrum)
        return 0;
    const int64_t n = qvshape::elementCount({w, h});
    const int64_t halfCount = qvshape::elementCount({h, w / 2 + 1});
    if (n < 0 || halfCount < 0)
        return kErrGeneral;
    r.real.reset();
    r.spectrum.reset();
    r.w = r.h = 0;
    r.real.reset(fftwf_alloc_real(size_t(n)));
    r.spectrum.reset(reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(size_t(halfCount))));
    if (!r.real || !r.spectrum) {
        r.real.reset();
        r.spectrum.reset();
        return kErrNoMemory;
    }
    r.w = w;
    r.h = h;
    return 0;
}

statusT fft2dTransformReal(Fft2dBuf& b, bool forward)
{
    Fft2dRealPlanes& r = b.realPlanes;
    if (!r.real || !r.spectrum || r.w <= 0 || r.h <= 0)
        return kErrGeneral;
    const fftwf_plan plan = realPlanFor(r.w, r.h, forward, r.real.get(), r.spectrum.get());
    if (!plan)
        return kErrNoMemory;
    b.fftSetup = true;
    b.log2Size = std::max(b.log2Size, log2Ceil(std::max(r.w, r.h)));
    auto* s = reinterpret_cast<fftwf_complex*>(r.spectrum.get());
    if (forward)
        fftwf_execute_dft_r2c(plan, r.real.get(), s);
    else
        fftwf_execute_dft_c2r(plan, s, r.real.get());
    return 0;
}

statusT fft2dBufAllocate(Fft2dBuf& b)
{
    const matT<float>& in = b.inputMatrix ? *b.inputMatrix : b.currentReal();
    const int64_t w = in.w_, h = in.h_;
    const statusT sr = sizeLike(b.otherReal(), w, h);
    const statusT si = sizeLike(b.otherImag(), w, h);
    return sr != 0 ? sr : si;
}

statusT fft2dTransform(Fft2dBuf& b, bool forward)
{
    const matT<float>& re = b.inputMatrix ? *b.inputMatrix : b.currentReal();
    const matT<float>& im = b.currentImag();
    const int64_t w = re.w_, h = re.h_;
    const int64_t n = qvshape::elementCount({w, h});
    if (n <= 0 || re.count() != n)
        return kErrGeneral;
    if (im.w_ != w || im.h_ != h || im.count() != n)
        return kErrGeneral;
    if (w > INT32_MAX || h > INT32_MAX)
        return kErrNoMemory;
    if (const statusT st = fft2dBufAllocate(b); st != 0)
        return st;
    float* ri = re.data();
    float* ii = im.data();
    float* ro = b.otherReal().data();
    float* io = b.otherImag().data();
    if (!forward) {
        std::swap(ri, ii);
        std::swap(ro, io);
    }
    bool kept = true;
    const fftwf_plan plan = planFor(w, h, ri, ii, ro, io, &kept);
    if (!plan)
        return kErrNoMemory;
    b.fftSetup = true;
    b.log2Size = std::max(b.log2Size, log2Ceil(std::max(w, h)));
    fftwf_execute_split_dft(plan, ri, ii, ro, io);
    if (!kept)
        freeSplitPlan(plan);
    b.firstRealCurrent = !b.firstRealCurrent;
    b.firstImagCurrent = !b.firstImagCurrent;
    return 0;
}

statusT fft2dTransformScaled(Fft2dBuf& b, bool realOnly)
{
    if (const statusT st = fft2dTransform(b, false); st != 0)
        return st;
    // The scaled copy goes back into the input planes, which have the output's shape unless the
    // real input was an outside matrix.
    auto scaleInto = [](const matT<float>& from, matT<float>& to) -> statusT {
        if (const statusT st = sizeLike(to, from.w_, from.h_); st != 0)
            return st;
        const int64_t count = from.count();
        const float s = 1.0f / float(count);
        const float* f = from.data();
        float* t = to.data();
        for (int64_t i = 0; i < count; ++i)
            t[i] = f[i] * s;
        return 0;
    };
    if (const statusT st = scaleInto(b.currentReal(), b.otherReal()); st != 0)
        return st;
    b.firstRealCurrent = !b.firstRealCurrent;
    if (!realOnly) {
        if (const statusT st = scaleInto(b.currentImag(), b.otherImag()); st != 0)
            return st;
        b.firstImagCurrent = !b.firstImagCurrent;
    }
    return 0;
}
