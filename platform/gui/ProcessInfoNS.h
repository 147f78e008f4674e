#pragma once
// The process information's operating-system version. There is no system version of the Mac kind
// on Linux: the platform layer reports a fixed modern one, 14.0.0 (the version that OSVersion's
// 1400.0 stands for), so code that tests the version takes its modern branch. A source may be
// installed in its place (tests use one that cannot tell the version, or tells another).

#include <cstdint>
#include <functional>
#include <optional>

struct OperatingSystemVersionNS {
    int64_t majorVersion = 0;
    int64_t minorVersion = 0;
    int64_t patchVersion = 0;
};

namespace ProcessInfoNS {

// The operating-system version; none when it cannot be told. Any thread.
std::optional<OperatingSystemVersionNS> operatingSystemVersion();

// Installs the source of the version (null: back to the platform's fixed one). Main thread, before
// other threads ask.
void setOperatingSystemVersionSource(std::function<std::optional<OperatingSystemVersionNS>()> source);

} // namespace ProcessInfoNS
