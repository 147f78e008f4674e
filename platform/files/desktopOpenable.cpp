#include "platform/files/desktopOpenable.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

bool endsWithDesktop(const std::string& path)
{
    static const std::string suffix = ".desktop";
    if (path.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), path.end() - std::ptrdiff_t(suffix.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

bool startsLikeAProgram(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return true; // what cannot be looked at is not handed on
    unsigned char head[4] = {0, 0, 0, 0};
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n >= 2 && head[0] == '#' && head[1] == '!')
        return true;
    return n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
}

} // namespace

bool desktopMayOpen(const std::string& path)
{
    if (path.empty() || endsWithDesktop(path))
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return true;
    if (!S_ISREG(st.st_mode))
        return false;
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return false;
    return !startsLikeAProgram(path);
}
