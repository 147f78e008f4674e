// The five basic pixel procedures run by name on raw buffers: their conversions, their bit
// handling, the rows they touch, their progress and their refusals.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct PixelProcProgressLog {
    std::vector<float> percents;
    int cancelAfter = -1;   // cancelled answers true from this call on (-1: never)
    int asked = 0;
};

bool pixelProcCancelled(void* user)
{
    auto* log = static_cast<PixelProcProgressLog*>(user);
    return log->cancelAfter >= 0 && log->asked++ >= log->cancelAfter;
}

void pixelProcUpdate(void* user, float percent) { static_cast<PixelProcProgressLog*>(user)->percents.push_back(percent); }

} // namespace

using NsPixelProcs = NsLibraryTest;

TEST_F(NsPixelProcs, getPixelConvertsIntoTheCallersTypeOrReadsTheRawValue)
{
    // A 12-bit buffer holds 16-bit words; one word above the 12-bit range shows what is raw.
    std::vector<uint16_t> words = {0x0ABC, 0xF123, 0x0FFF, 0x0010};
    NsPixel p;
    ns_pixel_init(&p, NS_PIXEL_LUM_U12);
    ASSERT_EQ(ns_proc_db_run(&db, "_ns_pixel_proc_get_pixel", nullptr, nullptr, NS_PIXEL_LUM_U12,
                             static_cast<const void*>(words.data()), uint64_t(4), uint64_t(1), uint64_t(1), uint64_t(1),
                             uint64_t(1), uint64_t(0), uint64_t(0), &p),
              0u);
    uint16_t raw = 0;
    std::memcpy(&raw, p.value, 2);
    EXPECT_EQ(raw, 0xF123);
    EXPECT_EQ(p.type, uint32_t(NS_PIXEL_LUM_U12));
    ns_pixel_init(&p, NS_PIXEL_LUM_U8);
    ASSERT_EQ(ns_proc_db_run(&db, "_ns_pixel_proc_get_pixel", nullptr, nullptr, NS_PIXEL_LUM_U12,
                             static_cast<const void*>(words.data()), uint64_t(4), uint64_t(1), uint64_t(1), uint64_t(1),
                             uint64_t(0), uint64_t(0), uint64_t(0), &p),
              0u);
    EXPECT_EQ(p.value[0], 0x0ABC >> 4);
    EXPECT_EQ(p.type, uint32_t(NS_PIXEL_LUM_U8));
}

TEST_F(NsPixelProcs, setPixelOnBitsChangesOnlyTheAddressedBit)
{
    // Rows of 12 bits aligned to 2 bytes; (9, 1) is bit 1 of the second byte of row 1.
    std::vector<uint8_t> bits = {0x5A, 0x0F, 0xA5, 0x00};
    NsPixel p;
    ns_pixel_init(&p, NS_PIXEL_LUM_U1);
    p.value[0] = 1;
    ASSERT_EQ(ns_proc_db_run(&db, "_ns_pixel_proc_set_pixel", nullptr, nullptr, NS_PIXEL_LUM_U1,
                             static_cast<void*>(bits.data()), uint64_t(12), uint64_t(2), uint64_t(1), uint64_t(2),
                             uint64_t(9), uint64_t(1), uint64_t(0), &p),
              0u);
    EXPECT_EQ(bits, (std::vector<uint8_t>{0x5A, 0x0F, 0xA5, 0x02}));
    p.value[0] = 0;
    ASSERT_EQ(ns_proc_db_run(&db, "_ns_pixel_proc_set_pixel", nullptr, nullptr, NS_PIXEL_LUM_U1,
                             static_cast<void*>(bits.data()), uint64_t(12), uint64_t(2), uint64_t(1), uint64_t(2),
                             uint64_t(3), uint64_t(0), uint64_t(0), &p),
              0u);
    EXPECT_EQ(bits, (std::vector<uint8_t>{0x52, 0x0F, 0xA5, 0x02}));
}

TEST_F(NsPixelProcs, convertAndTheMaskPaletteVariantMapSixteenBitsToEight)
{
    const std::vector<uint16_t> src = {0, 255, 256, 65534, 65535};
    const struct {
        const char* proc;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"_ns_pixel_proc_convert", {0, 0, 1, 255, 255}},
        {"_ns_pixel_proc_convert_for_intensity_mask_palette", {0, 1, 1, 254, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proc);
        std::vector<uint8_t> dest(5, 99);
        ASSERT_EQ(ns_proc_db_run(&db, c.proc, nullptr, nullptr, NS_PIXEL_LUM_U16, static_cast<const void*>(src.data()),
                                 uint64_t(5), uint64_t(1), uint64_t(1), uint64_t(1), NS_PIXEL_LUM_U8,
                                 static_cast<void*>(dest.data()), uint64_t(1), static_cast<NsProgress*>(nullptr)),
                  0u);
        EXPECT_EQ(dest, c.expected);
    }
}

TEST_F(NsPixelProcs, convertStridesEachSideByItsOwnTypeAndAlignment)
{
    // 3 x 2 x 2 of 8 bits in rows of 4 bytes into 16 bits in rows of 8 bytes: the padding of
    // both sides is neither read into a pixel nor written (an 8-bit value becomes the high byte).
    std::vector<uint8_t> src(16, 0xEE);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                src[size_t(z * 8 + y * 4 + x)] = uint8_t(10 * z + 3 * y + x + 1);
    std::vector<uint16_t> dest(16, 0x7777);
    ASSERT_EQ(ns_proc_db_run(&db, "_ns_pixel_proc_convert", nullptr, nullptr, NS_PIXEL_LUM_U8,
                             static_cast<const void*>(src.data()), uint64_t(3), uint64_t(2), uint64_t(2), uint64_t(4),
                             NS_PIXEL_LUM_U16, static_cast<void*>(dest.data()), uint64_t(8), static_cast<NsProgress*>(nullptr)),
              0u);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(dest[size_t(z * 8 + y * 4 + x)], uint16_t((10 * z + 3 * y + x + 1) << 8)) << x << y << z;
            EXPECT_EQ(dest[size_t(z * 8 + y * 4 + 3)], 0x7777);
        }
}

TEST_F(NsPixelProcs, progressRunsFromZeroBySliceToAHundred)
{
    std::vector<uint8_t> src(4 * 4, 7), dest(4 * 4, 0);
    const NsPixelRegion region = {0, 0, 0, 2, 2, 4};
    const struct {
        const char* name;
        std::function<NsError(NsProgress*)> run;
    } procs[] = {
        {"convert",
         [&](NsProgress* p) {
             return ns_proc_db_run(&db, "_ns_pixel_proc_convert", nullptr, nullptr, NS_PIXEL_LUM_U8,
                                   static_cast<const void*>(src.data()), uint64_t(2), uint64_t(2), uint64_t(4), uint64_t(1),
                                   NS_PIXEL_LUM_U8, static_cast<void*>(dest.data()), uint64_t(1), p);
         }},
        {"copy",
         [&](NsProgress* p) {
             return ns_proc_db_run(&db, "_ns_pixel_proc_copy", nullptr, nullptr, NS_PIXEL_LUM_U8,
                                   static_cast<const void*>(src.data()), uint64_t(2), uint64_t(2), uint64_t(4), uint64_t(1),
                                   static_cast<void*>(dest.data()), static_cast<const NsPixelRegion*>(nullptr), p);
         }},
        {"copy of a region",
         [&](NsProgress* p) {
             return ns_proc_db_run(&db, "_ns_pixel_proc_copy", nullptr, nullptr, NS_PIXEL_LUM_U8,
                                   static_cast<const void*>(src.data()), uint64_t(2), uint64_t(2), uint64_t(4), uint64_t(1),
                                   static_cast<void*>(dest.data()), &region, p);
         }},
    };
    for (const auto& proc : procs) {
        SCOPED_TRACE(proc.name);
        PixelProcProgressLog log;
        NsProgress progress;
        ns_progress_construct(&progress, pixelProcCancelled, pixelProcUpdate, nullptr, nullptr, &log);
        ASSERT_EQ(proc.run(&progress), 0u);
        EXPECT_EQ(log.percents, (std::vector<float>{0.0f, 0.0f, 25.0f, 50.0f, 75.0f, 100.0f}));
        // Cancelled before the third slice: success, the percents of the slices done, no 100.
        PixelProcProgressLog cancelled;
        cancelled.cancelAfter = 2;
        ns_progress_construct(&progress, pixelProcCancelled, pixelProcUpdate, nullptr, nullptr, &cancelled);
        ASSERT_EQ(proc.run(&progress), 0u);
        EXPECT_EQ(cancelled.percents, (std::vector<float>{0.0f, 0.0f, 25.0f}));
    }
}

TEST_F(NsPixelProcs, aRegionAtTheRightEdgeOfTheLastRowReadsNoFurther)
{
    // Rows of 5 bytes padded to 8; the buffer ends right after the last row's fifth pixel, so
    // reading its padding would leave the allocation.
    const uint64_t width = 5, height = 2;
    std::vector<uint8_t> src(8 + 5);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i);
    auto exact = std::make_unique<uint8_t[]>(src.size());
    std::memcpy(exact.get(), src.data(), src.size());
    std::vector<uint8_t> dest(8, 0xCC);
    const NsPixelRegion region = {2, 1, 0, 3, 1, 1};
    ASSERT_EQ(ns_proc_db_run(&db, "_ns_pixel_proc_copy", nullptr, nullptr, NS_PIXEL_LUM_U8,
                             static_cast<const void*>(exact.get()), width, height, uint64_t(1), uint64_t(8),
                             static_cast<void*>(dest.data()), &region, static_cast<NsProgress*>(nullptr)),
              0u);
    EXPECT_EQ(dest, (std::vector<uint8_t>{10, 11, 12, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}));
}

TEST_F(NsPixelProcs, typesOutsideTheTableAreRefusedBeforeAnyWork)
{
    std::vector<uint8_t> buffer(16, 5), dest(16, 9);
    NsPixel p;
    ns_pixel_init(&p, NS_PIXEL_LUM_U8);
    const struct {
        const char* proc;
        std::function<NsError()> run;
        const char* text;
    } cases[] = {
        {"_ns_pixel_proc_get_pixel",
         [&] {
             return ns_proc_db_run(&db, "_ns_pixel_proc_get_pixel", nullptr, nullptr, uint32_t(11),
                                   static_cast<const void*>(buffer.data()), uint64_t(2), uint64_t(2), uint64_t(1),
                                   uint64_t(1), uint64_t(0), uint64_t(0), uint64_t(0), &p);
         },
         "not supported for procedure '_ns_pixel_proc_get_pixel'."},
        {"_ns_pixel_proc_copy",
         [&] {
             return ns_proc_db_run(&db, "_ns_pixel_proc_copy", nullptr, nullptr, uint32_t(0),
                                   static_cast<const void*>(buffer.data()), uint64_t(2), uint64_t(2), uint64_t(1),
                                   uint64_t(1), static_cast<void*>(dest.data()), static_cast<const NsPixelRegion*>(nullptr),
                                   static_cast<NsProgress*>(nullptr));
         },
         "not supported for procedure '_ns_pixel_proc_copy'."},
        {"_ns_pixel_proc_convert",
         [&] {
             return ns_proc_db_run(&db, "_ns_pixel_proc_convert", nullptr, nullptr, NS_PIXEL_LUM_U8,
                                   static_cast<const void*>(buffer.data()), uint64_t(2), uint64_t(2), uint64_t(1),
                                   uint64_t(1), uint32_t(12), static_cast<void*>(dest.data()), uint64_t(1),
                                   static_cast<NsProgress*>(nullptr));
         },
         "' not supported for procedure '_ns_pixel_proc_convert'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proc);
        printed.clear();
        EXPECT_EQ(c.run(), ns_error_make(81, 1));
        EXPECT_NE(printed.find(c.text), std::string::npos) << printed;
        EXPECT_NE(printed.find("**warning(level::recoverable)**"), std::string::npos) << printed;
        EXPECT_EQ(dest, std::vector<uint8_t>(16, 9));
    }
    EXPECT_NE(printed.find("Pixel conversion from format '"), std::string::npos) << printed;
}
