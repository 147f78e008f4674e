#include "tests/support/pinnedToOneCpu.h"

#include <fstream>
#include <sstream>
#include <string>

PinnedToOneCpu::PinnedToOneCpu()
{
    CPU_ZERO(&saved_);
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved_)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
            return;
        }
}

PinnedToOneCpu::~PinnedToOneCpu()
{
    if (pinned_)
        sched_setaffinity(0, sizeof saved_, &saved_);
}

namespace {

// The value after "<key>:" in a /proc status file, or an empty string.
std::string procStatusField(const char* file, const std::string& key)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0) {
            const size_t at = line.find_first_not_of(" \t", key.size() + 1);
            return at == std::string::npos ? std::string() : line.substr(at);
        }
    return {};
}

} // namespace

int cpusAllowedByProc()
{
    const std::string list = procStatusField("/proc/thread-self/status", "Cpus_allowed_list");
    if (list.empty())
        return -1;
    int count = 0;
    std::stringstream ranges(list);
    std::string range;
    while (std::getline(ranges, range, ',')) {
        const size_t dash = range.find('-');
        const int first = std::stoi(range.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
        count += last - first + 1;
    }
    return count;
}

int processThreadCount()
{
    const std::string n = procStatusField("/proc/self/status", "Threads");
    return n.empty() ? -1 : std::stoi(n);
}
