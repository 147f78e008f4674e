// Programs built with the sanitizers check for leaks at exit, after every static destructor: the
// check suspends each thread still alive and reads its stack and thread-local blocks. A thread
// that is ending meanwhile (Qt's threads end a moment after their wait() returned, since they are
// not joined, and the D-Bus connection's thread ends only in a static destructor) leaves blocks
// the check may read while they are freed, and the check's own tracer thread then dies.
//
// Registered before main (so after the leak check's own handler, and before the destructors of
// the statics that start threads later), this handler runs after those destructors and before
// the check: it waits until every other thread of the process has left. A thread still alive
// after a generous deadline is named; its exit status is then the program's own.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The other threads of the process, as "tid:name" words (empty when there are none).
std::string otherThreads()
{
    std::string list;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return list;
    const long self = long(syscall(SYS_gettid));
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || std::strtol(e->d_name, nullptr, 10) == self)
            continue;
        char name[64] = "?";
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            if (!std::fgets(name, sizeof name, f))
                std::strcpy(name, "?");
            std::fclose(f);
            name[std::strcspn(name, "\n")] = 0;
        }
        list += list.empty() ? "" : " ";
        list += std::string(e->d_name) + ":" + name;
    }
    closedir(dir);
    return list;
}

void waitForTheOtherThreads()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string left = otherThreads();
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        left = otherThreads();
    }
    if (!left.empty())
        std::fprintf(stderr, "threads still running at the leak check: %s\n", left.c_str());
}

const bool registered = [] {
    std::atexit(waitForTheOtherThreads);
    return true;
}();

} // namespace
