// The writer procedures run by name: RAW and TIFF files through the library's files, the
// progress they report, and their refusals.

#include "lib/QvNeuron/ns/src/image/nsio.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"
#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <fstream>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct IoProcTest : NsLibraryTest {
    NsProcDb io{};
    NsImage image{};
    QTemporaryDir dir;
    void SetUp() override
    {
        NsLibraryTest::SetUp();
        ASSERT_EQ(ns_proc_db_construct(&io), 0u);
        ASSERT_EQ(ns_io_proc_db_register_std(&io), 0u);
    }
    void TearDown() override
    {
        ns_image_destruct(&image);
        ns_proc_db_destruct(&io);
        NsLibraryTest::TearDown();
    }
    void volume(uint32_t type)
    {
        make(&image, type, 4, 3, 2);
        ns_image_set_io_proc_db(&image, &io);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(&image));
        for (uint64_t i = 0; i < ns_image_pixels_size(&image); ++i)
            p[i] = uint8_t(i * 5);
    }
    std::string path(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }
};

std::vector<std::string> ioSeen;
void ioUpdate(void*, float p) { ioSeen.push_back(std::to_string(int(p))); }
void ioTitle(void*, const char* t) { ioSeen.push_back(t); }

} // namespace

TEST_F(IoProcTest, rawAndTiffFilesWithTheirProgress)
{
    volume(NS_PIXEL_LUM_U16);
    NsProgress progress;
    ns_progress_construct(&progress, nullptr, ioUpdate, ioTitle, nullptr, nullptr);
    ioSeen.clear();
    const std::string raw = path("v.raw");
    ASSERT_EQ(ns_image_write_raw(&image, nullptr, raw.c_str(), NS_PIXEL_LUM_U8, &progress), 0u);
    EXPECT_EQ(ioSeen, (std::vector<std::string>{"0", "Writing RAW file...", "0", "50", "100"}));
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 24u);
    const auto* words = static_cast<const uint16_t*>(ns_image_pixels(&image));
    EXPECT_EQ(uint8_t(bytes[7]), uint8_t(words[7] >> 8));

    const std::string tif = path("v.tif");
    ASSERT_EQ(ns_image_write_tiff(&image, nullptr, tif.c_str(), 0, nullptr), 0u);
    TiffFile back;
    tiff_file_construct(&back, nullptr);
    ASSERT_EQ(tiff_file_read(&back, tif.c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(back.length, 2u);
    EXPECT_EQ(std::memcmp(back.pixels, words, 48), 0);
    tiff_file_destruct(&back, nullptr);
    // A float conversion is no TIFF depth: the stack is written as it is.
    ASSERT_EQ(ns_image_write_tiff(&image, nullptr, tif.c_str(), NS_PIXEL_LUM_F32, nullptr), 0u);
    tiff_file_construct(&back, nullptr);
    ASSERT_EQ(tiff_file_read(&back, tif.c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(back.pixel_info.pixel_type, uint32_t(TIFF_PIXEL_LUM_U16));
    tiff_file_destruct(&back, nullptr);
}

// The writers announce themselves in the Log window also when no progress sheet follows them
// (the tracer's projection saves): the line read "(null)" before.
TEST_F(IoProcTest, writersPrintTheirTitleWithoutAProgress)
{
    volume(NS_PIXEL_LUM_U8);
    const struct {
        bool tiff;
        const char* file;
        const char* line;
    } cases[] = {{false, "p.raw", "Writing RAW file...\n"}, {true, "p.tif", "Writing TIFF file...\n"}};
    for (const auto& c : cases) {
        NsPrintCapture out;
        const std::string name = path(c.file);
        ASSERT_EQ(c.tiff ? ns_image_write_tiff(&image, nullptr, name.c_str(), 0, nullptr)
                         : ns_image_write_raw(&image, nullptr, name.c_str(), 0, nullptr),
                  0u);
        EXPECT_EQ(out.text, c.line) << c.file;
    }
}

TEST_F(IoProcTest, refusalsAndTheirErrorWords)
{
    volume(NS_PIXEL_LUM_F32);
    EXPECT_EQ(ns_image_write_raw(&image, nullptr, path("f.raw").c_str(), 0, nullptr), ns_error_make(81, 1));
    EXPECT_EQ(ns_image_write_tiff(&image, nullptr, path("f.tif").c_str(), 0, nullptr), ns_error_make(81, 1));
    ns_image_destruct(&image);
    volume(NS_PIXEL_LUM_U8);
    EXPECT_EQ(ns_image_write_raw(&image, nullptr, path("same.raw").c_str(), NS_PIXEL_LUM_U8, nullptr), ns_error_make(28, 2));
    EXPECT_FALSE(std::ifstream(path("same.raw")).good());
    EXPECT_EQ(ns_image_write_tiff(&image, nullptr, path("no/dir.tif").c_str(), 0, nullptr), ns_error_make(45, 2));
    ns_image_destruct(&image);
    volume(NS_PIXEL_RGB_U8_U8_U8);
    EXPECT_EQ(ns_proc_db_run(&io, "_ns_io_proc_write_jpeg", nullptr, nullptr, path("c.jpg").c_str(), NS_PIXEL_RGB_U8_U8_U8,
                             ns_image_pixels(&image), uint64_t(4), uint64_t(3), uint64_t(2), uint64_t(1), 90,
                             static_cast<NsProgress*>(nullptr)),
              0u);
    EXPECT_FALSE(std::ifstream(path("c.jpg")).good());
    EXPECT_EQ(ns_raw_error(5), ns_error_make(49, 2));
    EXPECT_EQ(ns_tiff_error(TIFF_ERROR_BUFFER), ns_error_make(28, 2));
    EXPECT_EQ(ns_raw_pixel_type(NS_PIXEL_LUM_F32), 5u);
}

namespace {

// A progress whose user cancels once the first slice has been reported (the writer's own 0 and
// the module's percent after that slice).
int ioUpdates = 0;
bool ioCancelAfterFirstSlice(void*) { return ioUpdates >= 2; }
void ioCount(void*, float p)
{
    ++ioUpdates;
    ioSeen.push_back(std::to_string(int(p)));
}

std::string ioFileBytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

// A cancel ends the write after the slices already written and is no failure: the file keeps
// them (the TIFF as a stack of that many pages), and the progress still ends at 100.
TEST_F(IoProcTest, aCancelKeepsTheSlicesWrittenAndSucceeds)
{
    volume(NS_PIXEL_LUM_U8);
    const auto* slice0 = static_cast<const uint8_t*>(ns_image_pixels(&image));
    for (const bool tiff : {false, true}) {
        NsProgress progress;
        ns_progress_construct(&progress, ioCancelAfterFirstSlice, ioCount, nullptr, nullptr, nullptr);
        ioUpdates = 0;
        ioSeen.clear();
        const std::string name = path(tiff ? "c.tif" : "c.raw");
        ASSERT_EQ(tiff ? ns_image_write_tiff(&image, nullptr, name.c_str(), 0, &progress)
                       : ns_image_write_raw(&image, nullptr, name.c_str(), 0, &progress),
                  0u)
            << tiff;
        EXPECT_EQ(ioSeen, (std::vector<std::string>{"0", "0", "100"})) << tiff;
        if (!tiff) {
            EXPECT_EQ(ioFileBytes(name), std::string(reinterpret_cast<const char*>(slice0), 12));
            continue;
        }
        TiffFile back;
        tiff_file_construct(&back, nullptr);
        ASSERT_EQ(tiff_file_read(&back, name.c_str(), nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(back.length, 1u);
        EXPECT_EQ(std::memcmp(back.pixels, slice0, 12), 0);
        tiff_file_destruct(&back, nullptr);
    }
}

// What the writers refuse, with the error word each gives, and that nothing is left on disk.
TEST_F(IoProcTest, refusedWritesLeaveNoFile)
{
    volume(NS_PIXEL_LUM_U16);
    const NsPixelRegion past{2, 0, 0, 3, 3, 2};   // one column past the 4-pixel width
    const NsPixelRegion deep{0, 0, 1, 4, 3, 2};   // one slice past the 2-slice length
    const struct {
        const char* file;
        bool tiff;
        const NsPixelRegion* region;
        uint32_t conv;
        NsError expected;
    } cases[] = {
        {"past.raw", false, &past, 0, ns_error_make(28, 2)},
        {"past.tif", true, &past, 0, ns_error_make(28, 2)},
        {"deep.raw", false, &deep, 0, ns_error_make(28, 2)},
        {"deep.tif", true, &deep, 0, ns_error_make(28, 2)},
        {"same.tif", true, nullptr, NS_PIXEL_LUM_U16, ns_error_make(28, 2)},
        {"no/dir.raw", false, nullptr, 0, ns_error_make(45, 2)},
    };
    for (const auto& c : cases) {
        const std::string name = path(c.file);
        EXPECT_EQ(c.tiff ? ns_image_write_tiff(&image, c.region, name.c_str(), c.conv, nullptr)
                         : ns_image_write_raw(&image, c.region, name.c_str(), c.conv, nullptr),
                  c.expected)
            << c.file;
        EXPECT_FALSE(std::ifstream(name).good()) << c.file;
    }
    ns_image_destruct(&image);
    volume(NS_PIXEL_LUM_F32);
    EXPECT_EQ(ns_proc_db_run(&io, "_ns_io_proc_write_jpeg", nullptr, nullptr, path("f.jpg").c_str(), NS_PIXEL_LUM_F32,
                             ns_image_pixels(&image), uint64_t(4), uint64_t(3), uint64_t(2), uint64_t(1), 90,
                             static_cast<NsProgress*>(nullptr)),
              ns_error_make(81, 1));
    EXPECT_FALSE(std::ifstream(path("f.jpg")).good());
}
