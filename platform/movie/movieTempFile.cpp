#include "platform/movie/movieTempFile.h"

#include "platform/files/tempBeside.h"

#include <unistd.h>

bool makeMovieTempFile(const std::string& target, std::string* tmpPath)
{
    const int fd = openTempBeside(target, tmpPath);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
