// A folder of the user's own inside a shared one: made closed to others, and never a link or a
// file someone put under its name beforehand.
#include "tests/platform/files/filesTestFolder.h"
#include "platform/files/privateFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t privateFolderMode(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

} // namespace

TEST(PrivateFolder, IsMadeClosedToOthersAndTightenedWhenItStandsOpen)
{
    FilesTestFolder dir;
    const std::string made = privateFolderIn(dir.path(), "qorvane-a");
    ASSERT_EQ(made, dir.file("qorvane-a"));
    EXPECT_EQ(privateFolderMode(made), mode_t(0700));

    ASSERT_EQ(::mkdir(dir.file("qorvane-b").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.file("qorvane-b").c_str(), 0777), 0);
    EXPECT_EQ(privateFolderIn(dir.path() + "/", "qorvane-b"), dir.file("qorvane-b"));
    EXPECT_EQ(privateFolderMode(dir.file("qorvane-b")), mode_t(0700));
}

TEST(PrivateFolder, ALinkAFileOrAPathForALeafIsRefused)
{
    FilesTestFolder dir;
    ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("linked").c_str()), 0);
    FilesTestFolder::writeBytes(dir.file("plain"), {1, 2, 3});

    struct Case {
        const char* leaf;
    } cases[] = {{"linked"}, {"plain"}, {"a/b"}, {""}};
    for (const Case& c : cases)
        EXPECT_EQ(privateFolderIn(dir.path(), c.leaf), std::string()) << c.leaf;
    EXPECT_EQ(privateFolderIn(std::string(), "x"), std::string());
    // The planted file is left as it was.
    EXPECT_EQ(FilesTestFolder::readBytes(dir.file("plain")).size(), 3u);
}
