#pragma once
// Runs Debian's Python (/usr/bin/python3, which has numpy and scipy) on a script with bytes on
// its standard input, for tests that compare with a reference computed there.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// `arguments` follow the interpreter on its command line (fixed text of the test, quoted by
// the caller). True when Python ran and exited with 0; `output` then holds what it printed.
inline bool runPython(const std::string& arguments, const std::string& input, std::string* output)
{
    char path[] = "/tmp/qvPythonInputXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, input.data(), input.size()) == ssize_t(input.size());
    ::close(fd);
    bool ok = false;
    if (written) {
        const std::string cmd = "/usr/bin/python3 " + arguments + " < '" + path + "'";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[65536];
            size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
                output->append(buf, got);
            ok = pclose(p) == 0;
        }
    }
    std::remove(path);
    return ok;
}
