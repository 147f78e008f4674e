#pragma once
// The vector path the kernels take for the scope of a check: the SSE2 baseline or the AVX2 path
// forced, or the processor's best (AVX-512 for the kernels that have it, where the processor has
// it); the processor's choice comes back at the end of the scope.
#include "image/filters/kernelSupport.h"

#include <string>

namespace lanetest {

enum class Lanes { sse2, avx2, best };
inline constexpr Lanes kEachLanePath[] = {Lanes::sse2, Lanes::avx2, Lanes::best};

inline std::string laneName(Lanes l)
{
    return l == Lanes::sse2 ? " (SSE2)" : l == Lanes::avx2 ? " (AVX2)" : " (best lanes)";
}

class LanePath {
public:
    explicit LanePath(Lanes l)
    {
        qvkernel::forceBaselineLanes(l == Lanes::sse2);
        qvkernel::forceAvx2Lanes(l == Lanes::avx2);
    }
    ~LanePath()
    {
        qvkernel::forceBaselineLanes(false);
        qvkernel::forceAvx2Lanes(false);
    }
    LanePath(const LanePath&) = delete;
    LanePath& operator=(const LanePath&) = delete;
};

} // namespace lanetest
