#pragma once
// What the tracer's tool and record tests share: the neuron library started once with what it
// prints collected, and 8-bit phantom volumes whose structures lie at known places.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nspixels.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

// A test whose library prints into `printed`.
struct NsPrintingTest : ::testing::Test {
    std::string printed;
    static void SetUpTestSuite() { ASSERT_FALSE(ns_error_is_failure(ns_library_init())); }
    void SetUp() override
    {
        ns_print_set_enabled(true);
        ns_platform_set_print_handler([this](const char* t) { printed += t; });
    }
    void TearDown() override { ns_platform_set_print_handler({}); }
};

// A w x h x d 8-bit volume of the values `at(x, y, z)` gives (clamped to 0..255), with voxels of
// 1 micrometre.
struct NsPhantomVolume {
    NsImage image;
    NsVoxelInfo info;
    int64_t w, h, d;
    NsPhantomVolume(int64_t width, int64_t height, int64_t length, const std::function<double(double, double, double)>& at)
        : w(width), h(height), d(length)
    {
        ns_image_construct(&image);
        EXPECT_FALSE(ns_error_is_failure(ns_image_allocate(&image, NS_PIXEL_LUM_U8, uint64_t(w), uint64_t(h), uint64_t(d), 1)));
        for (int64_t z = 0; z < d; ++z) {
            auto* p = static_cast<uint8_t*>(ns_image_slice_pixels(&image, uint64_t(z)));
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x)
                    p[y * int64_t(image.row_bytes) + x] = uint8_t(std::clamp(at(double(x), double(y), double(z)), 0.0, 255.0));
        }
        const NsVector3f one{1, 1, 1};
        ns_voxel_info_construct(&info, &one);
    }
    ~NsPhantomVolume() { ns_image_destruct(&image); }
    NsPhantomVolume(const NsPhantomVolume&) = delete;
    NsPhantomVolume& operator=(const NsPhantomVolume&) = delete;
    NsBox3s whole() const { return {{0, 0, 0, 0}, {int16_t(w - 1), int16_t(h - 1), int16_t(d - 1), 0}}; }
};

// A Gaussian blob of peak `peak` and spread `sigma` at (cx, cy, cz).
inline double nsBlob(double x, double y, double z, double cx, double cy, double cz, double peak, double sigma)
{
    const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
    return peak * std::exp(-r2 / (2 * sigma * sigma));
}
