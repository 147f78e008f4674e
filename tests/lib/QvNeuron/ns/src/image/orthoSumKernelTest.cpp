// The projections' groups of slices (the sum through its vector rows, maximum and minimum row by
// row) against the former one-slice-at-a-time kernel, bit for bit: seeded random volumes of
// every source type, widths that are no multiple of the vector width, regions, lists of slices
// (a slice named twice too), row alignments, accumulators that already hold large sums (so every
// addition rounds) or random values, both vector paths, and a cancel part way.

#include "lib/QvNeuron/ns/src/image/nspixels-orthoproject.h"
#include "lib/QvNeuron/ns/src/std/nscpu.h"

#include "tests/lib/QvNeuron/ns/src/image/formerOrthoProject.h"
#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct OrthoSumCase {
    uint32_t type;
    uint64_t width, height, length, srcAlign, destAlign;
    NsPixelRegion region;   // width 0: the whole volume
    std::vector<uint64_t> slices;   // empty: the whole region
    bool useSrcSize;
    uint16_t top;   // samples are drawn from 0..top; top itself is frequent
};

struct ProjectionBuffers {
    std::vector<uint8_t> xy, zy, xz;
    double average = 0;
    uint64_t pixels = 0;
};

// Cancels once it has been asked `after` times.
struct CancelAfter {
    int asked = 0, after = 0;
};
bool cancelAfterAsked(void* user)
{
    auto* c = static_cast<CancelAfter*>(user);
    return ++c->asked > c->after;
}

struct OrthoSumKernelTest : NsLibraryTest {
    void TearDown() override
    {
        ns_cpu_force_baseline(false);
        NsLibraryTest::TearDown();
    }

    // Both kernels on one case from the same starting accumulators; the former one first.
    void compare(const OrthoSumCase& c, uint32_t seed, int cancelAfter = -1, uint32_t project = NS_ORTHO_PROJECT_SUM)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.width << "x" << c.height << "x" << c.length << " seed "
                                        << seed << " cancel " << cancelAfter << " projection " << project);
        NsImage src{};
        make(&src, c.type, c.width, c.height, c.length, c.srcAlign);
        std::mt19937 gen(seed);
        const bool wide = c.type != NS_PIXEL_LUM_U8;
        std::uniform_int_distribution<int> sample(0, c.top);
        auto* bytes = static_cast<uint8_t*>(ns_image_pixels(&src));
        const uint64_t total = ns_image_pixels_size(&src);
        for (uint64_t i = 0; i < total; i += wide ? 2 : 1) {
            const int v = gen() % 5 == 0 ? c.top : sample(gen);
            if (wide) {
                const auto w = uint16_t(v);
                std::memcpy(bytes + i, &w, 2);
            } else {
                bytes[i] = uint8_t(v);
            }
        }
        const NsPixelRegion* region = c.region.width ? &c.region : nullptr;
        NsImage xy{}, zy{}, xz{};
        for (NsImage* i : {&xy, &zy, &xz})
            ns_image_construct(i);
        ASSERT_EQ(ns_image_ortho_project_create(&src, region, c.destAlign, &xy, c.destAlign, &zy, c.destAlign, &xz,
                                                project, c.useSrcSize),
                  0u);
        // Sums: accumulators already near 2^24 and above, with fractions, so every addition
        // rounds. Maximum and minimum: random values.
        std::uniform_real_distribution<float> start(0.0f, 6.0e7f);
        for (NsImage* i : {&xy, &zy, &xz}) {
            if (project != NS_ORTHO_PROJECT_SUM) {
                for (uint64_t k = 0; k < i->pixels.size; ++k)
                    i->pixels.data[k] = uint8_t(gen());
                continue;
            }
            auto* f = reinterpret_cast<float*>(i->pixels.data);
            for (uint64_t k = 0; k < i->pixels.size / 4; ++k)
                f[k] = start(gen) + 0.37f;
        }
        const double startAverage = 11.5;
        const uint64_t startPixels = 1234;
        auto snapshot = [&](double average, uint64_t pixels) {
            ProjectionBuffers b;
            b.xy.assign(xy.pixels.data, xy.pixels.data + xy.pixels.size);
            b.zy.assign(zy.pixels.data, zy.pixels.data + zy.pixels.size);
            b.xz.assign(xz.pixels.data, xz.pixels.data + xz.pixels.size);
            b.average = average, b.pixels = pixels;
            return b;
        };
        const ProjectionBuffers initial = snapshot(0, 0);
        auto restore = [&] {
            std::memcpy(xy.pixels.data, initial.xy.data(), initial.xy.size());
            std::memcpy(zy.pixels.data, initial.zy.data(), initial.zy.size());
            std::memcpy(xz.pixels.data, initial.xz.data(), initial.xz.size());
        };
        CancelAfter cancel{0, cancelAfter};
        NsProgress progress;
        ns_progress_construct(&progress, cancelAfterAsked, nullptr, nullptr, nullptr, &cancel);
        NsProgress* p = cancelAfter >= 0 ? &progress : nullptr;
        const uint64_t* z = c.slices.empty() ? nullptr : c.slices.data();

        formerOrtho::OrthoArgs a{};
        a.srcType = c.type;
        a.src = static_cast<const uint8_t*>(ns_image_pixels(&src));
        a.width = c.width, a.height = c.height, a.length = c.length, a.srcAlign = c.srcAlign;
        a.project = project;
        a.destType = ns_ortho_project_dest_pixel_type(c.type, project);
        a.xy = xy.pixels.data, a.zy = zy.pixels.data, a.xz = xz.pixels.data;
        a.xyAlign = a.zyAlign = a.xzAlign = c.destAlign;
        NsPixelRegion whole;
        a.region = *ns_pixel_region_or_whole(region, &whole, c.width, c.height, c.length);
        a.zIndices = z;
        a.numZ = c.slices.size();
        double average = startAverage;
        uint64_t pixels = startPixels;
        a.average = &average, a.numPixels = &pixels;
        a.useSrcSize = c.useSrcSize;
        a.progress = p;
        using formerOrtho::orthoRun, formerOrtho::OrthoSum, formerOrtho::OrthoMax, formerOrtho::OrthoMin;
        NsError formerResult = 0;
        if (project == NS_ORTHO_PROJECT_SUM)
            formerResult = wide ? orthoRun<uint16_t, float, OrthoSum>(a) : orthoRun<uint8_t, float, OrthoSum>(a);
        else if (project == NS_ORTHO_PROJECT_MAX)
            formerResult = wide ? orthoRun<uint16_t, uint16_t, OrthoMax<uint16_t>>(a) : orthoRun<uint8_t, uint8_t, OrthoMax<uint8_t>>(a);
        else
            formerResult = wide ? orthoRun<uint16_t, uint16_t, OrthoMin<uint16_t>>(a) : orthoRun<uint8_t, uint8_t, OrthoMin<uint8_t>>(a);
        ASSERT_EQ(formerResult, 0u);
        const ProjectionBuffers former = snapshot(average, pixels);

        for (const bool baseline : {true, false}) {
            SCOPED_TRACE(baseline ? "SSE2" : "AVX2 where the processor has it");
            ns_cpu_force_baseline(baseline);
            restore();
            cancel.asked = 0;
            average = startAverage, pixels = startPixels;
            ASSERT_EQ(ns_image_ortho_project(&src, region, z, c.slices.size(), c.destAlign, &xy, c.destAlign, &zy, c.destAlign, &xz,
                                             project, &average, &pixels, c.useSrcSize, p),
                      0u);
            const ProjectionBuffers now = snapshot(average, pixels);
            EXPECT_TRUE(now.xy == former.xy) << "XY differs";
            EXPECT_TRUE(now.zy == former.zy) << "ZY differs";
            EXPECT_TRUE(now.xz == former.xz) << "XZ differs";
            EXPECT_EQ(std::memcmp(&now.average, &former.average, sizeof(double)), 0) << now.average << " vs " << former.average;
            EXPECT_EQ(now.pixels, former.pixels);
        }
        for (NsImage* i : {&src, &xy, &zy, &xz})
            ns_image_destruct(i);
    }
};

} // namespace

TEST_F(OrthoSumKernelTest, groupsOfSlicesEqualTheFormerKernelBitForBit)
{
    const std::vector<OrthoSumCase> cases = {
        {NS_PIXEL_LUM_U16, 1, 1, 1, 1, 1, {}, {}, false, 65535},
        {NS_PIXEL_LUM_U16, 3, 2, 5, 1, 1, {}, {}, false, 65535},
        {NS_PIXEL_LUM_U16, 37, 11, 19, 1, 1, {}, {}, false, 65535},
        {NS_PIXEL_LUM_U16, 37, 11, 19, 4, 4, {}, {}, true, 65535},
        {NS_PIXEL_LUM_U12, 45, 7, 9, 1, 4, {}, {}, false, 4095},
        {NS_PIXEL_LUM_U8, 33, 9, 13, 1, 1, {}, {}, false, 255},
        {NS_PIXEL_LUM_U8, 15, 9, 10, 4, 1, {}, {}, true, 255},
        {NS_PIXEL_LUM_U8, 8, 4, 17, 1, 1, {}, {}, false, 255},
        // Regions, into region-sized and volume-sized destinations.
        {NS_PIXEL_LUM_U16, 41, 13, 21, 1, 1, {3, 2, 4, 29, 9, 11}, {}, false, 65535},
        {NS_PIXEL_LUM_U16, 41, 13, 21, 1, 1, {3, 2, 4, 29, 9, 11}, {}, true, 65535},
        {NS_PIXEL_LUM_U8, 26, 5, 12, 1, 4, {1, 1, 1, 23, 3, 10}, {}, true, 255},
        // Lists of slices: coarse to fine, out of order, one slice named twice, longer than a group.
        {NS_PIXEL_LUM_U16, 29, 6, 24, 1, 1, {}, {16, 8, 0, 23, 4, 12, 20, 2, 6, 10, 14, 18, 22}, false, 65535},
        {NS_PIXEL_LUM_U16, 29, 6, 24, 1, 1, {}, {5, 9, 5, 1, 9, 9, 2}, false, 65535},
        {NS_PIXEL_LUM_U16, 29, 6, 24, 1, 1, {2, 1, 3, 20, 4, 18}, {3, 7, 11, 20, 19, 18, 17, 16, 15, 14}, true, 65535},
        {NS_PIXEL_LUM_U16, 29, 6, 24, 1, 1, {2, 1, 3, 20, 4, 18}, {3, 7, 11, 20, 20, 4}, false, 65535},
        {NS_PIXEL_LUM_U8, 19, 3, 30, 1, 1, {}, {29, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 28}, false, 255},
    };
    uint32_t seed = 1;
    for (const uint32_t project : {NS_ORTHO_PROJECT_SUM, NS_ORTHO_PROJECT_MAX, NS_ORTHO_PROJECT_MIN})
        for (const OrthoSumCase& c : cases)
            compare(c, seed++, -1, project);
}

// Rows long enough that the 32-bit lane sums are moved into the row sums part way, all at the
// largest sample: a lane that overflowed would lose the carry.
TEST_F(OrthoSumKernelTest, longRowsOfTheLargestSampleKeepTheirExactRowSums)
{
    compare({NS_PIXEL_LUM_U16, 600011, 1, 3, 1, 1, {}, {}, false, 65535}, 77);
    compare({NS_PIXEL_LUM_U8, 600011, 2, 2, 1, 1, {}, {}, false, 255}, 78);
}

// A cancel part way leaves exactly the slices projected before it, in a group or not.
TEST_F(OrthoSumKernelTest, aCancelPartWayLeavesTheSameSlicesProjected)
{
    const OrthoSumCase whole{NS_PIXEL_LUM_U16, 23, 5, 20, 1, 1, {}, {}, false, 65535};
    const OrthoSumCase listed{NS_PIXEL_LUM_U16, 23, 5, 20, 1, 1, {}, {19, 3, 7, 11, 2, 13, 17, 5, 1, 9, 15, 0}, false, 65535};
    for (const uint32_t project : {NS_ORTHO_PROJECT_SUM, NS_ORTHO_PROJECT_MAX})
        for (const int after : {0, 1, 3, 8, 9, 11})
            for (const OrthoSumCase* c : {&whole, &listed})
                compare(*c, uint32_t(100 + after), after, project);
}
