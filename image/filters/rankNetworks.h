#pragma once
// Exchange networks of the 3 x 3 and 5 x 5 window medians, shared by the scalar and vector
// forms of the outlier step. An exchange (a, b) leaves the smaller value in a and the larger in
// b; a network that gives the median of every input of zeros and ones gives it for every input.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace qvkernel {

struct Exchange {
    std::uint8_t a, b;
    std::uint8_t keep; // which results are read afterwards: kBoth, kLow (a only) or kHigh (b only)
};
inline constexpr std::uint8_t kBoth = 3, kLow = 1, kHigh = 2;

// Sorts five values: applied to each window column (rows top to bottom, wires 0-4).
inline constexpr Exchange kSortFive[9] = {{0, 1, kBoth}, {3, 4, kBoth}, {2, 4, kBoth}, {2, 3, kBoth}, {1, 4, kBoth},
                                          {0, 3, kBoth}, {0, 2, kBoth}, {1, 3, kBoth}, {1, 2, kBoth}};

// After the columns of a 5 x 5 window are sorted, wire 5k + d holds the value of rank k in
// column d. The network sorts each rank across the columns, which leaves rows and columns
// sorted, so only 13 values can still be the median; their median, which is that of all 25,
// ends on wire kMedianOf25Wire. Exchanges whose results are never read are left out.
inline constexpr Exchange kMedianOfSortedColumns[] = {
    {0, 1, kBoth}, {3, 4, kBoth}, {2, 4, kBoth}, {2, 3, kHigh}, {1, 4, kBoth}, {0, 3, kHigh},
    {1, 3, kHigh}, {5, 6, kBoth}, {8, 9, kBoth}, {7, 9, kBoth}, {7, 8, kBoth}, {6, 9, kBoth},
    {5, 8, kBoth}, {5, 7, kHigh}, {6, 8, kBoth}, {6, 7, kHigh}, {10, 11, kBoth}, {13, 14, kBoth},
    {12, 14, kBoth}, {12, 13, kBoth}, {11, 14, kLow}, {10, 13, kBoth}, {10, 12, kHigh}, {11, 13, kBoth},
    {11, 12, kBoth}, {15, 16, kBoth}, {18, 19, kBoth}, {17, 19, kBoth}, {17, 18, kBoth}, {16, 19, kLow},
    {15, 18, kBoth}, {15, 17, kBoth}, {16, 18, kLow}, {16, 17, kBoth}, {20, 21, kBoth}, {23, 24, kBoth},
    {22, 24, kBoth}, {22, 23, kBoth}, {21, 24, kLow}, {20, 23, kBoth}, {20, 22, kBoth}, {21, 23, kLow},
    {21, 22, kLow}, {3, 4, kBoth}, {7, 8, kBoth}, {9, 11, kBoth}, {12, 13, kBoth}, {15, 16, kBoth},
    {17, 20, kBoth}, {3, 7, kBoth}, {4, 8, kBoth}, {9, 12, kBoth}, {11, 13, kBoth}, {15, 17, kBoth},
    {16, 20, kBoth}, {4, 7, kBoth}, {11, 12, kBoth}, {16, 17, kBoth}, {3, 9, kBoth}, {4, 11, kBoth},
    {7, 12, kBoth}, {8, 13, kLow}, {15, 21, kBoth}, {7, 9, kBoth}, {8, 11, kBoth}, {17, 21, kBoth},
    {4, 7, kBoth}, {8, 9, kBoth}, {11, 12, kBoth}, {16, 17, kBoth}, {20, 21, kBoth}, {3, 15, kHigh},
    {4, 16, kHigh}, {7, 17, kHigh}, {8, 20, kLow}, {9, 21, kLow}, {9, 15, kHigh}, {11, 16, kLow},
    {12, 17, kLow}, {8, 11, kHigh}, {12, 15, kLow}, {11, 12, kHigh}
};
inline constexpr int kMedianOf25Wire = 12;

template <typename T>
inline void exchange(T& a, T& b)
{
    const T lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

// Median of 25 integers by the networks above.
template <typename T>
T medianOf25(T v[25])
{
    for (int d = 0; d < 5; ++d)
        for (const Exchange& e : kSortFive)
            exchange(v[e.a * 5 + d], v[e.b * 5 + d]);
    for (const Exchange& e : kMedianOfSortedColumns)
        exchange(v[e.a], v[e.b]);
    return v[kMedianOf25Wire];
}

// Median of nine integers: each column of three sorted, then the median of the largest
// minimum, the median of the medians and the smallest maximum.
template <typename T>
T medianOf9(const T v[9])
{
    T lo[3], mid[3], hi[3];
    for (int d = 0; d < 3; ++d) {
        T a = v[d], b = v[3 + d], c = v[6 + d];
        exchange(a, b);
        exchange(b, c);
        exchange(a, b);
        lo[d] = a;
        mid[d] = b;
        hi[d] = c;
    }
    auto med3 = [](T a, T b, T c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
    return med3(std::max(std::max(lo[0], lo[1]), lo[2]), med3(mid[0], mid[1], mid[2]),
                std::min(std::min(hi[0], hi[1]), hi[2]));
}

// Element n/2 of the n (1 to size) sorted integers in v: the median of the full window once
// size/2 − n/2 copies of the lowest value go below them and the rest of the window above.
template <typename T, int size>
T medianOfPart(const T* v, int n)
{
    T p[size];
    const int below = size / 2 - n / 2;
    for (int i = 0; i < size; ++i)
        p[i] = i < below ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();
    std::copy(v, v + n, p + below);
    if constexpr (size == 9)
        return medianOf9(p);
    else
        return medianOf25(p);
}

} // namespace qvkernel
