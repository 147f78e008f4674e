#include "movieTempFile.h"

#include <sys/stat.h>
#include <unistd.h>

bool makeMovieTempFile(const std::string& target, std::string* tmpPath)
{
    std::string tmp = target + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return false;
    // mkstemp makes the file private.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    ::close(fd);
    *tmpPath = tmp;
    return true;
}
