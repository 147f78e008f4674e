// Every test executable runs in UTC, whatever the machine's zone: tests compare formatted dates
// with fixed texts. ctest's ENVIRONMENT property cannot carry this for discovered tests (their
// property list is split at the semicolon), so the executable sets it before any test runs.
//
// Qt takes the first thread that asks for its thread data as the main thread. Tests without an
// application object may first touch Qt from a worker (a dispatch queue); the real main thread
// would then be an adopted thread whose data outlives the run. Asking here, before any test,
// keeps the main thread Qt's main thread.
//
// The user defaults live in a folder of this process's own: ctest runs test processes side by
// side, and a preference one of them writes (a dialog's remembered choice) must not change what
// another reads back a moment later. Each process starts from the defaults, whatever an earlier
// run left behind.
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {
const bool qvTestsRunInUtc = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();
const bool mainThreadKnown = QThread::currentThread() != nullptr;

std::filesystem::path& ownSettingsFolder()
{
    static std::filesystem::path folder;
    return folder;
}

const bool qvTestsKeepTheirOwnSettings = [] {
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    fs::path folder = fs::path(tmp && *tmp ? tmp : "/tmp") / "qv-test-settings" / std::to_string(::getpid());
    std::error_code ec;
    fs::remove_all(folder, ec);  // a folder an earlier process of the same number left
    fs::create_directories(folder, ec);
    if (ec)
        return false;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ownSettingsFolder() = folder;
    // The user's documents folder of the desktop lies in that folder too: the hand-overs to
    // Igor Pro and the spreadsheet default to folders inside it, and a test that reaches one
    // without choosing a folder of its own must not write into the real home folder.
    if (FILE* dirs = std::fopen((folder / "user-dirs.dirs").c_str(), "w")) {
        std::fprintf(dirs, "XDG_DOCUMENTS_DIR=\"%s\"\n", (folder / "Documents").c_str());
        std::fclose(dirs);
    }
    // Registered before anything can make a settings object, so it runs after they are gone.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(ownSettingsFolder(), ignored);
    });
    return true;
}();
} // namespace
