#pragma once
// Comparing a rewritten kernel with its former implementation (kept in the test): seeded random
// frames of the whole sample range, each vector path, and the destination compared bit for bit,
// padding included.
#include "image/filters/kernelSupport.h"
#include "tests/support/lanePath.h"
#include "tests/image/filters/filterPeer.h"

#include <cstring>
#include <string>
#include <vector>

namespace filtertest {

using lanetest::kEachLanePath;
using lanetest::LanePath;
using lanetest::Lanes;
using lanetest::laneName;

// Both buffers start from the same fill, so pixels a kernel must leave alone are compared too.
template <typename T>
::testing::AssertionResult sameBits(const std::vector<T>& former, const std::vector<T>& now)
{
    if (former.size() != now.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t i = 0; i < former.size(); ++i)
        if (std::memcmp(&former[i], &now[i], sizeof(T)) != 0)
            return ::testing::AssertionFailure() << "first difference at element " << i << ": former "
                                                 << double(former[i]) << ", now " << double(now[i]);
    return ::testing::AssertionSuccess();
}

// A destination buffer of n elements holding a pattern no kernel writes by chance.
template <typename T>
std::vector<T> patterned(std::size_t n)
{
    std::vector<T> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = T(int(i % 7) + 3);
    return v;
}

// Runs kernel(dst) on each vector path, dst patterned as the former implementation's buffer was
// before it wrote `former`, and expects the same bits.
template <typename T, typename Kernel>
void expectSameOnEachPath(const std::vector<T>& former, Kernel&& kernel, const std::string& what)
{
    for (const Lanes lanes : kEachLanePath) {
        const LanePath path(lanes);
        std::vector<T> now = patterned<T>(former.size());
        kernel(now.data());
        EXPECT_TRUE(sameBits(former, now)) << what << laneName(lanes);
    }
}

} // namespace filtertest
