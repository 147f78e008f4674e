#include "platform/files/tempBeside.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

int openTempBeside(const std::string& target, std::string* tmpPath, bool hidden)
{
    const std::size_t slash = target.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    std::string pattern = hidden ? target.substr(0, name) + "." + target.substr(name) : target;
    pattern += ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return -1;
    // mkstemp makes the file private.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    *tmpPath = pattern;
    return fd;
}
