#include "platform/files/freeSpace.h"

#include <sys/statvfs.h>

#include <limits>

int64_t freeBytesAt(const std::string& path)
{
    struct statvfs fs {};
    if (path.empty() || ::statvfs(path.c_str(), &fs) != 0)
        return -1;
    // Blocks free to a user who is not root, in the fragment size the counts are given in.
    const unsigned long long unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    const unsigned long long blocks = fs.f_bavail;
    if (unit != 0 && blocks > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max()) / unit)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(blocks * unit);
}
