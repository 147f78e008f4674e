// Every test executable runs in UTC, whatever the machine's zone: tests compare formatted dates
// with fixed texts. ctest's ENVIRONMENT property cannot carry this for discovered tests (their
// property list is split at the semicolon), so the executable sets it before any test runs.
#include <cstdlib>
#include <ctime>

namespace {
const bool utc = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();
} // namespace
