#pragma once
// Frames for the filter kernel tests and the round trip to the Python reference: the kernels
// run on frames with row padding and a gap between frames, Python receives the visible pixels
// as float64 (count × height × width) and answers float64 results (height × width).
#include "image/filters/filterKernels.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace filtertest {

using SampleTypes = ::testing::Types<std::uint8_t, std::int8_t, std::uint16_t, std::int16_t, float>;

template <typename T>
double lowest() { return std::is_floating_point_v<T> ? -100.0 : double(std::numeric_limits<T>::lowest()); }
template <typename T>
double highest() { return std::is_floating_point_v<T> ? 100.0 : double(std::numeric_limits<T>::max()); }

// `count` frames of w × h random samples, rows `stride` pixels apart, frames `frameBytes` apart.
template <typename T>
struct Frames {
    int count, w, h, stride;
    std::int64_t frameBytes;
    std::vector<T> data;

    Frames(int c, int width, int height, unsigned seed, double lo = lowest<T>(), double hi = highest<T>())
        : count(c), w(width), h(height), stride(width + 3),
          frameBytes(std::int64_t(stride * height + 5) * std::int64_t(sizeof(T))),
          data(std::size_t(frameBytes / std::int64_t(sizeof(T))) * std::size_t(c))
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> dist(lo, hi);
        for (auto& v : data)
            v = std::is_floating_point_v<T> ? T(dist(rng)) : T(std::floor(dist(rng) + 0.5));
    }
    const T* src() const { return data.data(); }
    T at(int f, int x, int y) const { return data[std::size_t(f * frameBytes / std::int64_t(sizeof(T)) + y * stride + x)]; }

    // The visible pixels as float64 bytes, for Python.
    std::string peerBytes() const
    {
        std::string out;
        for (int f = 0; f < count; ++f)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double v = double(at(f, x, y));
                    out.append(reinterpret_cast<const char*>(&v), sizeof v);
                }
        return out;
    }
};

// Arguments every script gets first: count h w kind lo hi ("f" for float samples, "i" else).
template <typename T>
std::string commonArgs(int count, int h, int w)
{
    return std::to_string(count) + " " + std::to_string(h) + " " + std::to_string(w) + " " +
           (std::is_floating_point_v<T> ? "f " : "i ") + std::to_string(std::int64_t(lowest<T>())) + " " +
           std::to_string(std::int64_t(highest<T>()));
}

// Runs the script (no single quotes in it) and returns its float64 results.
inline std::vector<double> runPeer(const std::string& script, const std::string& args, const std::string& input)
{
    std::string out;
    if (!runPython("-c '" + script + "' " + args, input, &out)) {
        ADD_FAILURE() << "the Python reference failed (python3-scipy and numpy are required)";
        return {};
    }
    std::vector<double> values(out.size() / sizeof(double));
    std::memcpy(values.data(), out.data(), values.size() * sizeof(double));
    return values;
}

// Prologue of every reference script: reads the frames into `a` (count, h, w).
inline const char* kPeerPrologue =
    "import sys, numpy as np\n"
    "from scipy import ndimage\n"
    "c, h, w = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])\n"
    "isf = sys.argv[4] == \"f\"\n"
    "lo, hi = float(sys.argv[5]), float(sys.argv[6])\n"
    "a = np.frombuffer(sys.stdin.buffer.read(), np.float64).reshape(c, h, w)\n"
    "def tdiv(s, d):\n"
    "    s = np.asarray(s, np.int64)\n"
    "    return np.sign(s) * (np.abs(s) // d)\n"
    "def out(r):\n"
    "    sys.stdout.buffer.write(np.ascontiguousarray(r, np.float64).tobytes())\n";

// Compares a w × h result at stride `stride` with the reference, from `offset` in it.
template <typename T>
void expectMatches(const std::vector<double>& expected, std::size_t offset, const T* got, int w, int h, int stride,
                   const std::string& what)
{
    ASSERT_GE(expected.size(), offset + std::size_t(w) * std::size_t(h)) << what;
    int failures = 0;
    for (int y = 0; y < h && failures < 5; ++y)
        for (int x = 0; x < w && failures < 5; ++x) {
            const double e = expected[offset + std::size_t(y) * std::size_t(w) + std::size_t(x)];
            const double g = double(got[std::size_t(y) * std::size_t(stride) + std::size_t(x)]);
            const double tol = std::is_floating_point_v<T> ? 1e-5 * std::max(1.0, std::abs(e)) : 0.0;
            if (!(std::abs(e - g) <= tol)) {
                ADD_FAILURE() << what << " at (" << x << ", " << y << "): expected " << e << ", got " << g;
                ++failures;
            }
        }
}

} // namespace filtertest
