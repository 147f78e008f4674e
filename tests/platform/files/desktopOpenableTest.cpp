// Which files the desktop's opener may get: data files and folders, never programs or
// ".desktop" entries.
#include "platform/files/desktopOpenable.h"
#include "tests/platform/files/filesTestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string writeOpenable(const FilesTestFolder& d, const std::string& name, const std::string& bytes, mode_t mode)
{
    const std::string p = d.file(name);
    FilesTestFolder::writeBytes(p, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ::chmod(p.c_str(), mode);
    return p;
}

} // namespace

TEST(DesktopOpenable, DataFilesAndFoldersOnly)
{
    FilesTestFolder d;
    ASSERT_FALSE(d.path().empty());
    struct Case {
        std::string name, bytes;
        mode_t mode;
        bool may;
    };
    const Case cases[] = {
        {"notes.txt", "plain words", 0644, true},
        {"figure.pdf", "%PDF-1.4", 0644, true},
        {"run.sh", "#!/bin/sh\necho hi\n", 0644, false},      // a script, even without the bit
        {"tool", std::string("\x7f" "ELF\x02\x01", 6), 0644, false},
        {"data.bin", "0123", 0755, false},                      // an execute bit
        {"data2.bin", "0123", 0645, false},
        {"launch.desktop", "[Desktop Entry]\n", 0644, false},
        {"Launch.DeskTop", "[Desktop Entry]\n", 0644, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktopMayOpen(writeOpenable(d, c.name, c.bytes, c.mode)), c.may) << c.name;
    EXPECT_TRUE(desktopMayOpen(d.path())) << "a folder opens in the file manager";
    EXPECT_FALSE(desktopMayOpen(d.file("missing")));
    EXPECT_FALSE(desktopMayOpen(""));
    const std::string fifo = d.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_FALSE(desktopMayOpen(fifo)) << "no special files";
    // A link is judged by what it points to.
    const std::string link = d.file("link.txt");
    ASSERT_EQ(::symlink(d.file("run.sh").c_str(), link.c_str()), 0);
    EXPECT_FALSE(desktopMayOpen(link));
}

// A help page goes to a browser only when the desktop has one: named by $BROWSER, on the PATH,
// or the desktop's handler of HTML pages.
TEST(DesktopOpenable, WebBrowserFoundWhereTheDesktopLooks)
{
    const char* oldPath = std::getenv("PATH");
    const char* oldBrowser = std::getenv("BROWSER");
    const std::string savedPath = oldPath ? oldPath : "";
    const std::string savedBrowser = oldBrowser ? oldBrowser : "";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> programs;   // name, script
        std::string browser;                                          // $BROWSER, "" unset
        bool found;
    };
    const Case cases[] = {
        {"nothing at all", {}, "", false},
        {"the x-www-browser alternative", {{"x-www-browser", "#!/bin/sh\nexit 0\n"}}, "", true},
        {"a desktop handler for HTML", {{"xdg-mime", "#!/bin/sh\necho firefox-esr.desktop\n"}}, "", true},
        {"xdg-mime without a handler", {{"xdg-mime", "#!/bin/sh\nexit 4\n"}}, "", false},
        {"$BROWSER naming a program", {{"mybrowser", "#!/bin/sh\nexit 0\n"}}, "nothing-here:mybrowser --new-window", true},
        {"$BROWSER naming none", {}, "nothing-here", false},
    };
    for (const Case& c : cases) {
        FilesTestFolder d;
        for (const auto& [name, script] : c.programs)
            writeOpenable(d, name, script, 0755);
        ::setenv("PATH", d.path().c_str(), 1);
        if (c.browser.empty())
            ::unsetenv("BROWSER");
        else
            ::setenv("BROWSER", c.browser.c_str(), 1);
        EXPECT_EQ(webBrowserAvailable(), c.found) << c.what;
    }
    ::setenv("PATH", savedPath.c_str(), 1);
    if (oldBrowser)
        ::setenv("BROWSER", savedBrowser.c_str(), 1);
    else
        ::unsetenv("BROWSER");
}
