// Every input that ever broke a reader, fed through the same harness functions the fuzzers run:
// the reader must answer with its status, within bounded memory, and never crash.

#include "fuzz/harnesses/qvFuzz.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook on every allocation (GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#define QV_FUZZ_ALLOCATION_HOOK 1
#endif

namespace fs = std::filesystem;

namespace {

// Peak resident memory of the process in MiB.
int64_t peakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return int64_t(u.ru_maxrss) / 1024;
}

// No damaged input may cost more than this: the largest is a few kilobytes.
constexpr int64_t kMemoryBudgetMiB = 512;

// The largest single block asked of the allocator since the last reset: a reader that sizes a
// buffer from a damaged header before checking it against the file may never touch the block
// (the short read comes first), so resident memory alone does not show it.
std::atomic<uint64_t> largestBlock{0};

#ifdef QV_FUZZ_ALLOCATION_HOOK
void noteAllocation(const volatile void*, size_t size)
{
    uint64_t seen = largestBlock.load(std::memory_order_relaxed);
    while (size > seen && !largestBlock.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
void noteFree(const volatile void*) {}
const bool hooked = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
#endif

struct Outcome {
    int status = 0;
    int64_t grewMiB = 0;
    int64_t largestBlockMiB = 0;
};

Outcome feed(const QvFuzzHarness& h, const fs::path& file)
{
    const std::vector<uint8_t> bytes = qvfuzz::readFileBytes(file.string());
    const int64_t before = peakMiB();
    largestBlock = 0;
    Outcome o;
    o.status = h.run(bytes.data(), bytes.size());
    o.grewMiB = peakMiB() - before;
    o.largestBlockMiB = int64_t(largestBlock.load() >> 20);
    return o;
}

// ---- the damaged inputs kept beside the project -----------------------------------------------

struct DamagedCase {
    const char* file;
    const char* harness;
    bool failureStatus;   // the reader refuses the file (else it reads what it can and says 0)
};

std::string caseName(const ::testing::TestParamInfo<DamagedCase>& info)
{
    std::string n = info.param.file;
    n = n.substr(0, n.find('.'));
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
}

class DamagedInput : public ::testing::TestWithParam<DamagedCase> {};

fs::path damagedDir() { return fs::path(QV_SAMPLES_DIR) / ".." / "damaged-inputs"; }

TEST_P(DamagedInput, EndsInTheReadersStatus)
{
    const DamagedCase& c = GetParam();
    const fs::path file = damagedDir() / c.file;
    ASSERT_TRUE(fs::exists(file)) << file;
    const QvFuzzHarness* h = qvFuzzHarness(c.harness);
    ASSERT_NE(h, nullptr) << c.harness;
    const Outcome o = feed(*h, file);
    RecordProperty("readerStatus", o.status);
    if (c.failureStatus) {
        EXPECT_NE(o.status, 0);
    }
    EXPECT_LT(o.grewMiB, kMemoryBudgetMiB);
    EXPECT_LT(o.largestBlockMiB, kMemoryBudgetMiB);
}

const DamagedCase kDamaged[] = {
    {"nk_m00-1.bin", "nk_m00", true},
    {"nk_m00-2.bin", "nk_m00", true},
    {"adconv-1.bin", "adconv", true},
    {"adconv-2.bin", "adconv", true},
    {"image_misc-1.bin", "image_misc", true},
    {"image_misc-2.bin", "image_misc", true},
    {"tiff-1.bin", "tiff", true},
    {"tiff-2.bin", "tiff", true},
    {"keyedarchive-1.bin", "keyedarchive", true},
    {"keyedarchive-2.bin", "keyedarchive", true},
    {"events-1.bin", "events", true},
    {"events-2.bin", "events", true},
    {"layout-1.bin", "layout", false},
    {"pref-1.bin", "pref", false},
    {"native-1.bin", "native", true},
    {"correlationplotstate-1.bin", "correlationplotstate", true},
    {"imageparams-1.bin", "imageparams", false},
    {"cellposeoutlines-1.bin", "cellposeoutlines", false},
    {"dovek-1.bin", "dovek", true},
    {"dovek-2.bin", "dovek", true},
    {"biorad-1.pic", "biorad", true},
    {"nstiff-1.tif", "nstiff", true},
    {"nstiff-2.tif", "nstiff", true},
    {"nsclassifier-1.nssc", "nsclassifier", true},
    {"neuronj-1.ndf", "neuronj", false},
    {"webarchive-1.webarchive", "webarchive", false},
};

INSTANTIATE_TEST_SUITE_P(Shared, DamagedInput, ::testing::ValuesIn(kDamaged), caseName);

// ---- the cases found by fuzzing, stored under fuzz/regressions/<harness>/ -----------------------
// A case whose name ends in ".bad" must be refused with a status; others need only be read
// without a fault.

TEST(FuzzRegressions, EveryStoredCaseEndsInTheReadersStatus)
{
    const fs::path root = fs::path(QV_SOURCE_DIR) / "fuzz" / "regressions";
    int fed = 0;
    if (!fs::is_directory(root))
        return;
    for (const fs::directory_entry& dir : fs::directory_iterator(root)) {
        if (!dir.is_directory())
            continue;
        const QvFuzzHarness* h = qvFuzzHarness(dir.path().filename().string());
        ASSERT_NE(h, nullptr) << "no harness for " << dir.path();
        for (const fs::directory_entry& file : fs::directory_iterator(dir.path())) {
            SCOPED_TRACE(file.path().string());
            const Outcome o = feed(*h, file.path());
            if (file.path().extension() == ".bad") {
                EXPECT_NE(o.status, 0);
            }
            EXPECT_LT(o.grewMiB, kMemoryBudgetMiB);
            EXPECT_LT(o.largestBlockMiB, kMemoryBudgetMiB);
            ++fed;
        }
    }
    RecordProperty("cases", fed);
}

// Every harness takes the empty input and its own writers' seeds without a fault; the seeds read
// back with status 0, so that a fuzz run starts from inputs the readers accept.
TEST(FuzzHarnesses, SeedsReadBackAndEmptyInputsAreRefusedQuietly)
{
    for (const QvFuzzHarness& h : qvFuzzHarnesses()) {
        SCOPED_TRACE(h.name);
        h.run(nullptr, 0);
        for (const std::vector<uint8_t>& seed : h.seeds()) {
            EXPECT_FALSE(seed.empty());
            EXPECT_EQ(h.run(seed.data(), seed.size()), 0);
        }
    }
}

} // namespace

namespace {

// scripts/fuzz.sh and the build make one fuzzer per line of fuzz/readers.txt.
TEST(FuzzHarnesses, TheReaderListNamesEveryHarnessOnce)
{
    std::ifstream in(fs::path(QV_SOURCE_DIR) / "fuzz" / "readers.txt");
    std::vector<std::string> listed;
    for (std::string name; std::getline(in, name);)
        if (!name.empty())
            listed.push_back(name);
    std::vector<std::string> table;
    for (const QvFuzzHarness& h : qvFuzzHarnesses())
        table.emplace_back(h.name);
    std::sort(listed.begin(), listed.end());
    std::sort(table.begin(), table.end());
    EXPECT_EQ(listed, table);
}

} // namespace
