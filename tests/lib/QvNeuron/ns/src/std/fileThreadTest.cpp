// Files, folders, the log, progress reports, mutexes, the clock, the generators and colours.

#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsthread.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestLog.h"
#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::string fileTestWrite(const QTemporaryDir& dir, const char* name, const std::string& bytes)
{
    const std::string path = dir.filePath(QString::fromUtf8(name)).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string fileTestRead(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<float> progressSeen;
void progressRecord(void*, float percent) { progressSeen.push_back(percent); }

} // namespace

TEST(NsFile, modesOutsideTheTableAreRefused)
{
    QTemporaryDir dir;
    const std::string path = fileTestWrite(dir, "m.txt", "keep");
    NsFile f;
    ns_file_construct(&f);
    EXPECT_EQ(ns_file_open(&f, path.c_str(), 5), ns_error_make(28, 3));
    EXPECT_EQ(ns_file_open(&f, path.c_str(), 0), ns_error_make(28, 3));
    EXPECT_FALSE(ns_file_is_open(&f));
    ASSERT_EQ(ns_file_open(&f, path.c_str(), 10), 0u);
    ASSERT_EQ(ns_file_close(&f), 0u);
    EXPECT_EQ(fileTestRead(path), "");
    EXPECT_EQ(ns_file_mode_from_string("a+b"), 23u);
    EXPECT_EQ(ns_file_mode_from_string("rw"), 0u);
    const NsError missing = ns_file_open(&f, (path + "/x").c_str(), 1);
    EXPECT_EQ(ns_error_code(missing), 57u); // not a folder
    EXPECT_EQ(ns_error_level(missing), 3u);
}

TEST(NsFile, readlineTakesEveryLineEnd)
{
    QTemporaryDir dir;
    NsFile f;
    ns_file_construct(&f);
    ASSERT_EQ(ns_file_open(&f, fileTestWrite(dir, "l.txt", "a\r\nb\rc\n").c_str(), 17), 0u);
    char line[16];
    bool eof = false;
    std::vector<std::string> lines;
    for (int i = 0; i < 10 && !eof; ++i) {
        ASSERT_EQ(ns_file_readline(&f, line, 15, &eof), 0u);
        lines.emplace_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", ""}));
    ns_file_destruct(&f);

    ASSERT_EQ(ns_file_open(&f, fileTestWrite(dir, "x.txt", "x").c_str(), 1), 0u);
    ASSERT_EQ(ns_file_readline(&f, line, 15, &eof), 0u);
    EXPECT_STREQ(line, "x");
    EXPECT_TRUE(eof);
    ns_file_destruct(&f);

    std::vector<char> big(1025);
    ASSERT_EQ(ns_file_open(&f, fileTestWrite(dir, "long.txt", std::string(1030, 'k') + "\n").c_str(), 1), 0u);
    ASSERT_EQ(ns_file_readline(&f, big.data(), 1024, &eof), 0u);
    EXPECT_EQ(std::string(big.data()).size(), 1024u);
    ASSERT_EQ(ns_file_readline(&f, big.data(), 1024, &eof), 0u);
    EXPECT_EQ(std::string(big.data()).size(), 6u);
    ns_file_destruct(&f);
}

// Regression: a line that filled the buffer exactly had its line end read with it, so its end
// gave no empty piece and the reader's line numbers after it fell one short of a longer line's.
TEST(NsFile, readlineStopsWhenTheBufferIsFull)
{
    QTemporaryDir dir;
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> pieces; // the last one comes with end of file
    } cases[] = {
        {"exactly full, LF", "abcd\nef\n", {"abcd", "", "ef", ""}},
        {"exactly full, CR LF", "abcd\r\nef", {"abcd", "", "ef"}},
        {"exactly full, CR", "abcd\ref\r", {"abcd", "", "ef"}},
        {"exactly full at the end", "abcd", {"abcd", ""}},
        {"one over", "abcde\n", {"abcd", "e", ""}},
        {"one short", "abc\nd", {"abc", "d"}},
    };
    for (const auto& c : cases) {
        NsFile f;
        ns_file_construct(&f);
        ASSERT_EQ(ns_file_open(&f, fileTestWrite(dir, "w.txt", c.bytes).c_str(), 17), 0u) << c.what;
        char line[5];
        bool eof = false;
        std::vector<std::string> pieces;
        for (int i = 0; i < 10 && !eof; ++i) {
            ASSERT_EQ(ns_file_readline(&f, line, 4, &eof), 0u) << c.what;
            pieces.emplace_back(line);
        }
        EXPECT_EQ(pieces, c.pieces) << c.what;
        ns_file_destruct(&f);
    }
}

TEST(NsFile, seeksPastTwoGigabytesInSteps)
{
    QTemporaryDir dir;
    NsFile f;
    ns_file_construct(&f);
    ASSERT_EQ(ns_file_open(&f, dir.filePath("sparse").toStdString().c_str(), 27), 0u);
    ASSERT_EQ(ns_file_seek(&f, 3000000000ull, true, NS_FILE_SEEK_BEGIN), 0u);
    uint64_t at = 0;
    ASSERT_EQ(ns_file_tell(&f, &at), 0u);
    EXPECT_EQ(at, 3000000000ull);
    ASSERT_EQ(ns_file_write(&f, "z", 1, 1, nullptr), 0u);
    uint64_t size = 0;
    ASSERT_EQ(ns_file_size(&f, &size), 0u);
    EXPECT_EQ(size, 3000000001ull);
    ASSERT_EQ(ns_file_seek(&f, 10, false, NS_FILE_SEEK_END), 0u);
    ASSERT_EQ(ns_file_tell(&f, &at), 0u);
    EXPECT_EQ(at, 3000000001ull - 10);
    ns_file_destruct(&f);
}

TEST(NsDir, listsTheFolderGivenWithoutChangingTheWorkingFolder)
{
    QTemporaryDir dir;
    fileTestWrite(dir, "one.tif", "1");
    fileTestWrite(dir, "two.tif", "2");
    char before[1024];
    ASSERT_EQ(ns_getcwd(before, sizeof before), 0u);
    NsDir d;
    ns_dir_construct(&d);
    ASSERT_EQ(ns_dir_open(&d, dir.path().toStdString().c_str()), 0u);
    std::set<std::string> names;
    while (const char* n = ns_dir_read(&d))
        names.insert(n);
    EXPECT_EQ(ns_dir_read(&d), nullptr);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "one.tif", "two.tif"}));
    ns_dir_destruct(&d);
    char after[1024];
    ASSERT_EQ(ns_getcwd(after, sizeof after), 0u);
    EXPECT_STREQ(before, after);

    ns_dir_construct(&d);
    EXPECT_EQ(ns_dir_open(&d, (dir.path() + "/missing").toStdString().c_str()), 256u);
    ns_dir_destruct(&d);
}

// The working folder moves to the folder given and back; a missing folder answers the error of
// its errno and leaves the working folder where it was.
TEST(NsChdir, movesTheWorkingFolderAndRefusesAMissingOne)
{
    QTemporaryDir dir;
    char before[4096];
    ASSERT_EQ(ns_getcwd(before, sizeof before), 0u);
    const std::string target = QFileInfo(dir.path()).canonicalFilePath().toStdString();
    ASSERT_EQ(ns_chdir(target.c_str()), 0u);
    char now[4096];
    ASSERT_EQ(ns_getcwd(now, sizeof now), 0u);
    EXPECT_STREQ(now, target.c_str());
    const std::string missing = target + "/missing";
    errno = ENOENT;
    const NsError enoent = ns_error_from_errno();
    EXPECT_EQ(ns_chdir(missing.c_str()), enoent);
    ASSERT_EQ(ns_getcwd(now, sizeof now), 0u);
    EXPECT_STREQ(now, target.c_str());
    ASSERT_EQ(ns_chdir(before), 0u);
    ASSERT_EQ(ns_getcwd(now, sizeof now), 0u);
    EXPECT_STREQ(now, before);
}

// The size query is real, so the log is cut back once it is over its limit.
TEST(NsLog, fileSizeQueryTrimsTheLogOverItsLimit)
{
    setenv("TZ", "UTC", 1);
    tzset();
    QTemporaryDir dir;
    const std::string path = fileTestWrite(dir, "ns.log", std::string(300, 'o'));
    ns_log_construct(true, true, 204800);
    ASSERT_EQ(ns_log_open(path.c_str()), 0u);
    ns_log_entry(NS_LOG_ENTRY_ERROR, "%d files", 3);
    ns_log_close();
    std::string text = fileTestRead(path);
    ASSERT_EQ(text.substr(0, 300), std::string(300, 'o'));
    const std::regex lines("Function Call: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}: "
                           "lib/QvNeuron/ns/src/std/nslog::__FUNCTION__\\( path=\"[^\"]+\" \\)\n"
                           "!ERROR!: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}: 3 files\n");
    EXPECT_TRUE(std::regex_match(text.substr(300), lines)) << text.substr(300);

    fileTestWrite(dir, "ns.log", std::string(204801, 'o'));
    ASSERT_EQ(ns_log_open(path.c_str()), 0u);
    ns_log_close();
    text = fileTestRead(path);
    EXPECT_EQ(text.rfind("Function Call: ", 0), 0u);
    EXPECT_LT(text.size(), 400u);
    ns_log_set_enabled(false);
}

TEST(NsLog, echoCopiesEntriesToThePrintout)
{
    NsTestLog log;
    const std::string opening = log.text();
    ASSERT_EQ(opening.rfind("Function Call: ", 0), 0u) << opening;
    NsPrintCapture out;
    ns_log_set_echo(true);
    ns_log_entry(NS_LOG_ENTRY_NOTE, "note %d", 5);
    ns_log_set_echo(false);
    EXPECT_EQ(out.text, "note 5\n");
    const std::string added = log.text().substr(opening.size());
    const std::regex line("Note: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}: note 5\n");
    EXPECT_TRUE(std::regex_match(added, line)) << added;
}

// With logging off in the tracer's configuration (or switched off for a while), the model's
// notes still reached the Log window through the echo.
TEST(NsLog, echoWithLoggingOffReachedTheLogWindow)
{
    const struct {
        const char* what;
        bool enabled;       // the configuration's "log" / "enable"
        bool switchedOff;   // ns_log_set_enabled(false) after the file was opened
    } cases[] = {
        {"off in the configuration", false, false},
        {"switched off with the file open", true, true},
    };
    for (const auto& c : cases) {
        NsTestLog log(c.enabled);
        if (c.switchedOff)
            ns_log_set_enabled(false);
        const std::string before = log.text();
        NsPrintCapture out;
        ns_log_set_echo(true);
        ns_log_entry(NS_LOG_ENTRY_NOTE, "note %d", 5);
        ns_log_set_echo(false);
        EXPECT_EQ(out.text, "") << c.what;
        EXPECT_EQ(log.text(), before) << c.what;
    }
}

TEST(NsProgress, reportsEachWholePercentOnce)
{
    progressSeen.clear();
    NsProgress p;
    ns_progress_construct(&p, nullptr, progressRecord, nullptr, nullptr, nullptr);
    ns_progress_num_iters(&p, 3);
    ns_progress_begin(&p);
    for (int i = 0; i < 3; ++i)
        ns_progress_next_iter(&p);
    EXPECT_EQ(progressSeen, (std::vector<float>{0.0f, 33.0f, 66.0f, 100.0f}));

    progressSeen.clear();
    ns_progress_num_iters(&p, 1000);
    ns_progress_begin(&p);
    for (int i = 0; i < 1000; ++i)
        ns_progress_next_iter(&p);
    EXPECT_EQ(progressSeen.size(), 101u);
    EXPECT_FALSE(ns_progress_cancelled(nullptr));
    NsPrintCapture out;
    ns_progress_set_title(nullptr, "Reading");
    EXPECT_EQ(out.text, "Reading\n");
}

// A procedure run without a progress record passes no title: that printed "(null)" in the Log window.
TEST(NsProgress, aMissingTitlePrintsNoLine)
{
    NsPrintCapture out;
    ns_progress_set_title(nullptr, nullptr);
    EXPECT_EQ(out.text, "");
}

TEST(NsMutex, trylockSeesAnotherThreadsHold)
{
    NsMutex m;
    ns_mutex_zero(&m);
    EXPECT_FALSE(ns_mutex_is_constructed(&m));
    ASSERT_EQ(ns_mutex_construct(&m), 0u);
    ns_mutex_lock(&m);
    bool locked = true;
    std::thread([&] { ns_mutex_trylock(&m, &locked); }).join();
    EXPECT_FALSE(locked);
    ns_mutex_unlock(&m);
    ns_mutex_trylock(&m, &locked);
    EXPECT_TRUE(locked);
    ns_mutex_unlock(&m);
    ns_mutex_destruct(&m);
    EXPECT_FALSE(ns_mutex_is_constructed(&m));
}

TEST(NsThread, runsTheFunctionOnAThread)
{
    NsThread t;
    ns_thread_construct(&t);
    std::thread::id seen;
    struct Ctx {
        std::thread::id* seen;
    } ctx{&seen};
    ASSERT_EQ(ns_thread_run(&t, [](void* u) { *static_cast<Ctx*>(u)->seen = std::this_thread::get_id(); }, &ctx), 0u);
    ns_thread_destruct(&t);
    EXPECT_NE(seen, std::this_thread::get_id());
    EXPECT_NE(seen, std::thread::id());
}

TEST(NsClock, elapsedSecondsAndMonotonicReadings)
{
    EXPECT_DOUBLE_EQ(ns_clock_elapsed(2500000, 500000), 2.0);
    const int64_t a = ns_clock_microseconds();
    const int64_t b = ns_clock_microseconds();
    EXPECT_GE(b, a);
}

TEST(NsRandom, seededSequences)
{
    ns_rand_seed(1);
    EXPECT_EQ(ns_rand(), 16838);
    ns_random_seed(0);
    const float first = ns_random();
    EXPECT_GE(first, 0.0f);
    EXPECT_LE(first, 1.0f);
    ns_random_seed(0);
    EXPECT_EQ(ns_random(), first);
}

// Every thread draws its own sequence from the last seed: the same values, never a torn state.
TEST(NsRandom, threadsKeepTheirOwnStateFromTheSeed)
{
    ns_rand_seed(12345);
    std::vector<int32_t> main;
    for (int i = 0; i < 100; ++i)
        main.push_back(ns_rand());
    std::vector<std::vector<int32_t>> seen(4);
    std::vector<std::thread> threads;
    for (auto& s : seen)
        threads.emplace_back([&s] {
            for (int i = 0; i < 100; ++i)
                s.push_back(ns_rand());
        });
    for (auto& t : threads)
        t.join();
    for (const auto& s : seen)
        EXPECT_EQ(s, main);
}

TEST(NsColor, paletteAndBrightness)
{
    EXPECT_EQ(ns_palette_color(6), 0xFF00A5FFu);
    EXPECT_EQ(ns_color_pack(1, 2, 3, 4), 0x04030201u);
    uint32_t out = 0;
    ns_color_brightness(0xFF0000FFu, &out, -50.0f);
    EXPECT_EQ(out, ns_color_pack(127, 0, 0, 255));
    ns_color_brightness(ns_color_pack(120, 120, 120, 9), &out, 100.0f);
    EXPECT_EQ(out, ns_color_pack(240, 240, 240, 9));
    ns_color_brightness(0x80123456u, &out, -100.0f);
    EXPECT_EQ(out, 0x80000000u);
    // Percent 0 gives the colour back up to the hue's quantisation in 359 steps.
    ns_color_brightness(0xFF00FF00u, &out, 0.0f);
    EXPECT_EQ(out, 0xFF01FF00u);
}

TEST(NsUtil, wholeNumberParsingIsRangeChecked)
{
    int64_t v = 0;
    EXPECT_TRUE(ns_parse_int(" 42 ", 0, 100, &v));
    EXPECT_EQ(v, 42);
    EXPECT_FALSE(ns_parse_int("99999999999999999999", INT32_MIN, INT32_MAX, &v));
    EXPECT_FALSE(ns_parse_int("3000000000", INT32_MIN, INT32_MAX, &v));
    EXPECT_FALSE(ns_parse_int("12abc", INT32_MIN, INT32_MAX, &v));
    EXPECT_FALSE(ns_parse_int("", INT32_MIN, INT32_MAX, &v));
    EXPECT_EQ(ns_atoi("3000000000"), INT32_MAX);
    float k[9];
    ns_kernel_box3x3(k);
    EXPECT_EQ(k[4], 1.0f / 9.0f);
}

// A stream is gone after fclose even when the close fails: the file reads closed and a second
// close does nothing, instead of closing the stream twice.
TEST(NsFile, failedCloseDoesNotLeaveTheStreamToCloseAgain)
{
    NsFile f;
    ns_file_construct(&f);
    ASSERT_EQ(ns_file_open(&f, "/dev/full", 2), 0u);
    ASSERT_EQ(ns_file_write(&f, "abc", 1, 3, nullptr), 0u); // buffered
    const NsError e = ns_file_close(&f);
    EXPECT_EQ(ns_error_code(e), 52u); // no space left on the device
    EXPECT_FALSE(ns_file_is_open(&f));
    EXPECT_EQ(ns_file_close(&f), 0u);
    ns_file_destruct(&f);
}

TEST(NsFile, operationsOnAClosedFileAnswerABadDescriptor)
{
    NsFile file;
    ns_file_construct(&file);
    char buffer[8] = {};
    uint64_t items = 99, position = 0, size = 0;
    bool eof = false;
    const NsError badf = ns_error_make(NS_ERROR_BADF, NS_ERROR_LEVEL_CRITICAL);
    EXPECT_EQ(ns_file_read(&file, buffer, 1, 8, &items), badf);
    EXPECT_EQ(items, 0u);
    items = 99;
    EXPECT_EQ(ns_file_write(&file, buffer, 1, 8, &items), badf);
    EXPECT_EQ(items, 0u);
    EXPECT_EQ(ns_file_print(&file, "%d", 1), badf);
    EXPECT_EQ(ns_file_flush(&file), badf);
    EXPECT_EQ(ns_file_seek(&file, 1, true, 0), badf);
    EXPECT_EQ(ns_file_tell(&file, &position), badf);
    EXPECT_EQ(ns_file_size(&file, &size), badf);
    EXPECT_EQ(ns_file_readline(&file, buffer, 7, &eof), badf);
    EXPECT_STREQ(buffer, "");

    // The RAW and TIFF adaptors turn the same failures into their C conventions.
    NsIoUser user = {nullptr, &file, nullptr};
    EXPECT_EQ(ns_io_read(buffer, 1, 8, nullptr, &user), 0u);
    EXPECT_EQ(ns_io_write(buffer, 1, 8, nullptr, &user), 0u);
    EXPECT_EQ(ns_io_seek(nullptr, 1, 1, 0, &user), -1);
    EXPECT_EQ(ns_io_tell(nullptr, &position, &user), -1);
    EXPECT_EQ(ns_io_open("whatever", "rw", &user), nullptr);
    EXPECT_FALSE(ns_file_is_open(&file));
}

TEST(NsFile, adaptorsReadAndSeekThroughTheCallersFile)
{
    QTemporaryDir dir;
    const std::string path = fileTestWrite(dir, "io.bin", "0123456789");
    NsFile file;
    ns_file_construct(&file);
    NsIoUser user = {nullptr, &file, nullptr};
    void* handle = ns_io_open(path.c_str(), "rb", &user);
    ASSERT_NE(handle, nullptr);
    char got[4] = {};
    EXPECT_EQ(ns_io_seek(handle, 4, 1, 0, &user), 0);
    EXPECT_EQ(ns_io_read(got, 1, 3, handle, &user), 3u);
    EXPECT_EQ(std::string(got, 3), "456");
    uint64_t position = 0;
    EXPECT_EQ(ns_io_tell(handle, &position, &user), 0);
    EXPECT_EQ(position, 7u);
    // Past the end is no error, only fewer items.
    EXPECT_EQ(ns_io_read(got, 1, 4, handle, &user), 3u);
    EXPECT_EQ(ns_io_close(handle, &user), 0);
    EXPECT_FALSE(ns_file_is_open(&file));
}

// The priority is clamped to the thread's own policy: a round-robin thread (where this process
// may make one) gets the policy's maximum for a priority above it and its minimum below; an
// ordinary thread keeps the only priority its policy has. It did nothing at all before.
TEST(NsThread, setPriorityClampsToTheThreadsPolicy)
{
    NsThread self;
    ASSERT_EQ(ns_thread_self(&self), 0u);
    int policy = 0;
    sched_param before{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &before), 0);
    ns_thread_set_priority(&self, 1000);
    sched_param after{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &after), 0);
    EXPECT_EQ(after.sched_priority, std::min(1000, sched_get_priority_max(policy)));

    static std::atomic<bool> done{false};
    done = false;
    NsThread worker;
    ns_thread_construct(&worker);
    ASSERT_EQ(ns_thread_run(&worker, [](void*) {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }, nullptr), 0u);
    const pthread_t handle = worker.thread->native_handle();
    sched_param rr{};
    rr.sched_priority = sched_get_priority_min(SCHED_RR);
    if (pthread_setschedparam(handle, SCHED_RR, &rr) == 0) {
        ns_thread_set_priority(&worker, 1000);
        sched_param p{};
        ASSERT_EQ(pthread_getschedparam(handle, &policy, &p), 0);
        EXPECT_EQ(policy, SCHED_RR);
        EXPECT_EQ(p.sched_priority, sched_get_priority_max(SCHED_RR));
        ns_thread_set_priority(&worker, -1000);
        ASSERT_EQ(pthread_getschedparam(handle, &policy, &p), 0);
        EXPECT_EQ(p.sched_priority, sched_get_priority_min(SCHED_RR));
    }
    done = true;
    ns_thread_destruct(&worker);
}
