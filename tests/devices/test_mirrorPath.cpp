// The mirror path between two points (eased, clamped, with or without an extra word per sample)
// and the static output record sent through a simulated scanner interface.
#include "devices/MirrorPath.h"
#include "devices/SpeedyInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::vector<MirrorPoint> mirrorSamples(int64_t n, MirrorPoint a, MirrorPoint b)
{
    std::vector<float> raw(size_t(2 * n) + 2, -1.0f);
    uint8_t* cursor = reinterpret_cast<uint8_t*>(raw.data());
    makeMirrorPath(n, nullptr, &cursor, a, b);
    EXPECT_EQ(cursor, reinterpret_cast<uint8_t*>(raw.data() + 2 * std::max<int64_t>(n, 0)));
    std::vector<MirrorPoint> out;
    for (int64_t i = 0; i < n; ++i)
        out.push_back({raw[size_t(2 * i)], raw[size_t(2 * i + 1)]});
    return out;
}

// Keeps the last record it was asked to run, with the float values it points at.
struct BlockRecorder : SpeedyConnection {
    std::vector<uint8_t> record;
    std::vector<float> values;
    int32_t setDigitalLine(uint32_t, uint32_t) override { return 0; }
    int32_t lock(uint8_t*) override { return 0; }
    int32_t release() override { return 0; }
    int32_t run() override { return 0; }
    int32_t configure(const uint8_t* r) override
    {
        record.assign(r, r + 308);
        int32_t n = 0;
        uint64_t address = 0;
        std::memcpy(&n, r + 112, 4);
        std::memcpy(&address, r + 124, 8);
        const auto* p = reinterpret_cast<const float*>(uintptr_t(address));
        values.assign(p, p + 3 * n);
        return 0;
    }
    template <class T>
    T at(size_t offset) const
    {
        T v;
        std::memcpy(&v, record.data() + offset, sizeof v);
        return v;
    }
};

} // namespace

TEST(MirrorPath, StartsAndEndsAtRestSymmetricAroundTheMiddle)
{
    const std::vector<MirrorPoint> s = mirrorSamples(500, {0, 0}, {1, 1});
    ASSERT_EQ(s.size(), 500u);
    EXPECT_NEAR(s.front().x, 0, 1e-7);
    EXPECT_NEAR(s.back().x, 1, 1e-7);
    EXPECT_NEAR(s.back().y, 1, 1e-7);
    EXPECT_NEAR(s[249].x + s[250].x, 1.0, 1e-6);
    EXPECT_NEAR(s[249].y + s[250].y, 1.0, 1e-6);
    const double firstStep = s[1].x - s[0].x, middleStep = s[250].x - s[249].x, lastStep = s[499].x - s[498].x;
    EXPECT_LT(firstStep, middleStep / 100);
    EXPECT_LT(lastStep, middleStep / 100);
    for (size_t i = 1; i < s.size(); ++i)
        EXPECT_GE(s[i].x, s[i - 1].x);
}

TEST(MirrorPath, ClampedToTheMirrorLimitsAndShortPaths)
{
    const std::vector<MirrorPoint> s = mirrorSamples(100, {0, 0}, {12, -20});
    for (const MirrorPoint& p : s) {
        EXPECT_LE(p.x, float(kMirrorLimit));
        EXPECT_GE(p.y, float(-kMirrorLimit));
    }
    EXPECT_EQ(s.back().x, float(kMirrorLimit));
    EXPECT_EQ(s.back().y, float(-kMirrorLimit));

    const std::vector<MirrorPoint> one = mirrorSamples(1, {2, 3}, {5, 5});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].x, 2);
    EXPECT_EQ(one[0].y, 3);
    EXPECT_TRUE(mirrorSamples(0, {0, 0}, {1, 1}).empty());
}

TEST(MirrorPath, ExtraWordAndGivenEasing)
{
    uint8_t buf[3 * 12] = {};
    uint8_t* cursor = buf;
    const int32_t extra = 7;
    const double easing[3] = {0, 0.5, 2};
    makeMirrorPath(3, easing, &cursor, {0, 0}, {4, 8}, &extra);
    EXPECT_EQ(cursor, buf + 36);
    float x = 0, y = 0;
    int32_t e = 0;
    std::memcpy(&x, buf + 12, 4);
    std::memcpy(&y, buf + 16, 4);
    std::memcpy(&e, buf + 20, 4);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(e, 7);
    std::memcpy(&e, buf + 32, 4);
    EXPECT_EQ(e, 7);
}

TEST(MirrorPath, StaticOutputRecordThroughTheInterface)
{
    const double none[2] = {1, 2};
    EXPECT_EQ(speedySetStaticOutput(nullptr, 2, none), kSpeedyNoInterface) << "no interface on this system";

    BlockRecorder rec;
    void* handle = speedyRegisterConnection(&rec);
    struct Case {
        double v[2];
        int32_t inRange;
    } cases[] = {{{6.0, 1.0}, 0}, {{4.0, -5.0}, 1}, {{NAN, 0.0}, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(speedySetStaticOutput(handle, 2, c.v), 0);
        EXPECT_EQ(rec.at<int32_t>(0), 3);
        EXPECT_EQ(rec.at<double>(4), 100.0);
        EXPECT_EQ(rec.at<int32_t>(12), 0);
        EXPECT_EQ(rec.at<int16_t>(108), 1);
        EXPECT_EQ(rec.at<int32_t>(112), 2);
        EXPECT_EQ(rec.at<int32_t>(116), c.inRange) << c.v[0];
        EXPECT_EQ(rec.at<int32_t>(120), 3);
        ASSERT_EQ(rec.values.size(), 6u);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rec.values[size_t(2 * k + 1)], float(c.v[1]));
        for (size_t b = 16; b < 308; ++b) {
            if (b < 108 || b >= 132) {
                ASSERT_EQ(rec.record[b], 0) << b;
            }
        }
    }
    speedyUnregisterConnection(&rec);
    EXPECT_EQ(speedySetStaticOutput(handle, 2, none), kSpeedyNoInterface);
}
