#include "platform/files/privateFolder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

std::string privateFolderIn(const std::string& parent, const std::string& leaf)
{
    if (parent.empty() || leaf.empty() || leaf.find('/') != std::string::npos)
        return std::string();
    const std::string path = parent.back() == '/' ? parent + leaf : parent + '/' + leaf;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return std::string();
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return std::string();
    return path;
}
