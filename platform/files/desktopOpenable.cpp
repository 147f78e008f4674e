#include "platform/files/desktopOpenable.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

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

// The program of that name on the PATH (or the path itself when it holds a slash), when executable.
bool onPath(const std::string& name)
{
    if (name.empty())
        return false;
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t from = 0;
    while (from <= dirs.size()) {
        const size_t to = std::min(dirs.find(':', from), dirs.size());
        const std::string dir = dirs.substr(from, to - from);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + name;
            struct stat st {};
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return true;
        }
        from = to + 1;
    }
    return false;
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

bool webBrowserAvailable()
{
    // $BROWSER: programs separated by ':', each perhaps with arguments.
    if (const char* env = std::getenv("BROWSER")) {
        std::string list = env;
        size_t from = 0;
        while (from <= list.size()) {
            const size_t to = std::min(list.find(':', from), list.size());
            std::string entry = list.substr(from, to - from);
            entry = entry.substr(0, entry.find(' '));
            if (onPath(entry))
                return true;
            from = to + 1;
        }
    }
    for (const char* name : {"x-www-browser", "www-browser", "firefox", "firefox-esr", "chromium", "chromium-browser",
                             "google-chrome", "epiphany", "epiphany-browser", "konqueror", "falkon", "midori"})
        if (onPath(name))
            return true;
    // A desktop handler for HTML pages (a browser installed outside the PATH, a flatpak).
    if (!onPath("xdg-mime"))
        return false;
    FILE* query = ::popen("xdg-mime query default text/html 2>/dev/null", "r");
    if (!query)
        return false;
    char line[256] = {};
    const bool named = std::fgets(line, sizeof line, query) != nullptr && line[0] != '\n' && line[0] != '\0';
    ::pclose(query);
    return named;
}

std::function<bool()>& webBrowserCheck()
{
    static std::function<bool()> check = webBrowserAvailable;
    return check;
}
