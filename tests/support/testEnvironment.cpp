// Every test executable runs in UTC, whatever the machine's zone: tests compare formatted dates
// with fixed texts. ctest's ENVIRONMENT property cannot carry this for discovered tests (their
// property list is split at the semicolon), so the executable sets it before any test runs.
//
// Qt takes the first thread that asks for its thread data as the main thread. Tests without an
// application object may first touch Qt from a worker (a dispatch queue); the real main thread
// would then be an adopted thread whose data outlives the run. Asking here, before any test,
// keeps the main thread Qt's main thread.
#include <QThread>

#include <cstdlib>
#include <ctime>

namespace {
const bool qvTestsRunInUtc = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();
const bool mainThreadKnown = QThread::currentThread() != nullptr;
} // namespace
