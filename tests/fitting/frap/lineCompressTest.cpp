// The line compression kernels against numpy (partition, means) and the edge cases of their
// rules: truncation, thresholds, masks, shifts and saturating subtraction.
#include "fitting/frap/lineCompress.h"
#include "tests/support/pythonPeer.h"

#include <random>
#include <sstream>

namespace {

const char* const kLinePeer = R"PY(
import sys, numpy as np
w, h, x0, x1, y0, y1, n, vertical, mode, thr = (int(v) for v in sys.argv[1:11])
data = np.frombuffer(sys.stdin.buffer.read(), dtype='<u2').reshape(h, w).astype(np.int64)
rect = data[y0:y1, x0:x1]
lines = rect if vertical else rect.T
out = []
for line in lines:
    if mode == 0:
        v = int(line.mean())
    elif mode == 1:
        k = min(n, line.size)
        v = int(np.partition(line, line.size - k)[line.size - k:].mean())
    elif mode == 2:
        k = min(n, line.size)
        v = int(np.partition(line, k - 1)[:k].mean())
    else:
        kept = line[line > thr]
        v = int(kept.mean()) if kept.size else 0
    out.append(v)
print(' '.join(str(v) for v in out))
)PY";

std::vector<uint16_t> linePeer(const std::vector<uint16_t>& data, const std::vector<int64_t>& args)
{
    std::ostringstream cmd;
    for (int64_t a : args)
        cmd << ' ' << a;
    std::string out;
    EXPECT_TRUE(runPythonScript(kLinePeer, std::string(reinterpret_cast<const char*>(data.data()), data.size() * 2),
                                cmd.str(), &out))
        << out;
    std::istringstream in(out);
    std::vector<uint16_t> v;
    for (int x; in >> x;)
        v.push_back(uint16_t(x));
    return v;
}

} // namespace

TEST(LineCompressKernels, MeansAndExtremesMatchNumpy)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    const int64_t w = 37, h = 23;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> value(0, 60000);
    std::vector<uint16_t> data(size_t(w * h));
    for (uint16_t& v : data)
        v = uint16_t(value(rng));
    struct Case {
        int64_t x0, x1, y0, y1, n;
        bool vertical;
        int mode;   // 0 average, 1 highest, 2 lowest, 3 average above the threshold
    } cases[] = {{0, 37, 0, 23, 1, false, 0}, {3, 30, 2, 20, 1, true, 0},  {0, 37, 0, 23, 5, false, 1},
                 {5, 9, 1, 22, 5, true, 1},   {2, 35, 4, 7, 5, false, 1},  {2, 35, 4, 7, 1, false, 1},
                 {0, 37, 0, 23, 3, true, 2},  {2, 35, 0, 23, 4, false, 2}, {1, 36, 0, 23, 50, false, 1},
                 {0, 37, 3, 19, 1, false, 3},
                 {4, 33, 0, 23, 1, true, 3}};
    const uint16_t threshold = 30000;
    for (const Case& c : cases) {
        const int64_t len = c.vertical ? c.y1 - c.y0 : c.x1 - c.x0;
        std::vector<uint16_t> line(size_t(len) + 2, 7);
        compressRectToLine<uint16_t>(c.vertical, data.data(), line.data(), 1, c.x0, c.x1, c.y0, c.y1, w, c.mode == 1,
                                     c.mode == 2, c.mode == 0 || c.mode == 3, c.mode == 3, threshold, nullptr,
                                     int32_t(c.n));
        const std::vector<uint16_t> want =
            linePeer(data, {w, h, c.x0, c.x1, c.y0, c.y1, c.n, c.vertical ? 1 : 0, c.mode, threshold});
        ASSERT_EQ(int64_t(want.size()), len);
        EXPECT_EQ(line.front(), 7) << "nothing before the offset";
        EXPECT_EQ(line.back(), 7) << "nothing past the line";
        EXPECT_EQ(std::vector<uint16_t>(line.begin() + 1, line.end() - 1), want) << "mode " << c.mode;
    }
}

TEST(LineCompressKernels, TruncationThresholdAndMasks)
{
    // Integer means truncate: 1 and 2 give 1; signed values toward zero.
    const uint16_t two[2] = {1, 2};
    uint16_t out = 9;
    compressRectToLine<uint16_t>(false, two, &out, 0, 0, 1, 0, 2, 1, false, false, true, false, 0, nullptr, 1);
    EXPECT_EQ(out, 1);
    const int16_t neg[2] = {-1, -2};
    int16_t sout = 0;
    compressRectToLine<int16_t>(false, neg, &sout, 0, 0, 1, 0, 2, 1, false, false, true, false, 0, nullptr, 1);
    EXPECT_EQ(sout, -1);
    // Every pixel at the display minimum: only values strictly above it count, none does.
    const uint8_t flat[4] = {20, 20, 20, 20};
    uint8_t b = 9;
    compressRectToLine<uint8_t>(true, flat, &b, 0, 0, 4, 0, 1, 4, false, false, true, true, 20, nullptr, 1);
    EXPECT_EQ(b, 0);
    // Masked pixels are skipped; a fully masked line gives 0 for every algorithm.
    const uint8_t row[4] = {10, 200, 30, 40};
    const uint64_t mask = 0b0010;   // pixel 1
    compressRectToLine<uint8_t>(true, row, &b, 0, 0, 4, 0, 1, 4, true, false, false, false, 0, &mask, 1);
    EXPECT_EQ(b, 40);
    compressRectToLine<uint8_t>(true, row, &b, 0, 0, 4, 0, 1, 4, false, false, true, false, 0, &mask, 1);
    EXPECT_EQ(b, 26);
    const uint64_t all = 0b1111;
    for (bool hi : {true, false}) {
        b = 9;
        compressRectToLine<uint8_t>(true, row, &b, 0, 0, 4, 0, 1, 4, hi, !hi, false, false, 0, &all, 3);
        EXPECT_EQ(b, 0);
    }
    // An empty rectangle writes nothing.
    b = 9;
    compressRectToLine<uint8_t>(true, row, &b, 0, 2, 2, 0, 1, 4, false, false, true, false, 0, nullptr, 1);
    EXPECT_EQ(b, 9);
    // Float means are stored as float, the threshold compared as float.
    const float f[3] = {0.5f, 0.25f, 2.0f};
    float fo = 0;
    compressRectToLine<float>(true, f, &fo, 0, 0, 3, 0, 1, 3, false, false, true, true, 0.3f, nullptr, 1);
    EXPECT_FLOAT_EQ(fo, 1.25f);
}

TEST(LineCompressKernels, PlacingShiftsAndAverages)
{
    const uint16_t src[6] = {1, 2, 3, 4, 5, 6};
    std::vector<uint16_t> frame(12, 99);
    placeCompressedLine<uint16_t>(false, 3, frame.data(), 0, 6, 2, src, false, 0);
    EXPECT_EQ(std::vector<uint16_t>(frame.begin(), frame.begin() + 6), (std::vector<uint16_t>{4, 5, 6, 0, 0, 0}));
    placeCompressedLine<uint16_t>(false, -3, frame.data(), 1, 6, 2, src, false, 0);
    EXPECT_EQ(std::vector<uint16_t>(frame.begin() + 6, frame.end()), (std::vector<uint16_t>{0, 0, 0, 1, 2, 3}));
    // Columns: element j takes source j + shift.
    std::vector<int16_t> cols(12, 5);
    const int16_t csrc[4] = {10, 20, 30, 40};
    placeCompressedLine<int16_t>(true, 1, cols.data(), 2, 3, 4, csrc, false, 0);
    EXPECT_EQ(cols[2], 20);
    EXPECT_EQ(cols[5], 30);
    EXPECT_EQ(cols[8], 40);
    EXPECT_EQ(cols[11], 0);
    // Accumulation in a wide sum: three lines of 60000 average to 60000, not a wrapped value.
    std::vector<uint16_t> acc(3, 0);
    const uint16_t big[3] = {60000, 60000, 60000};
    placeCompressedLine<uint16_t>(false, 0, acc.data(), 0, 3, 1, big, false, 0);
    placeCompressedLine<uint16_t>(false, 0, acc.data(), 0, 3, 1, big, true, 0);
    EXPECT_EQ(acc[0], 65535) << "saturates, never wraps";
}

TEST(LineCompressKernels, RegressionShiftBeyondTheLineWidthClearsTheRow)
{
    // A shift larger than the row once gave a negative count: the row is cleared instead.
    const uint8_t src[4] = {1, 2, 3, 4};
    for (int64_t shift : {5, -5, 4, -4, 1000}) {
        std::vector<uint8_t> frame(8, 77);
        placeCompressedLine<uint8_t>(false, shift, frame.data(), 1, 4, 2, src, false, 0);
        EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 4, frame.end()), (std::vector<uint8_t>{0, 0, 0, 0})) << shift;
        EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<uint8_t>{77, 77, 77, 77}));
    }
}
