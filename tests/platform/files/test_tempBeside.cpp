// The file a save is written to before it replaces its target: beside it, private to nobody the
// target was not private to, and never in another folder.
#include "platform/files/tempBeside.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t tempBesideMode(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

} // namespace

TEST(TempBeside, TakesTheTargetsPermissionsOrThoseOfANewFile)
{
    QTemporaryDir dir;
    const std::string target = dir.filePath("data.bin").toStdString();

    const mode_t mask = umask(0022);
    std::string fresh;
    const int fd = openTempBeside(target, &fresh);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(fresh.rfind(target + ".", 0), 0u) << fresh;
    EXPECT_EQ(tempBesideMode(fresh), mode_t(0644));

    FILE* f = std::fopen(target.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    std::string kept;
    const int fd2 = openTempBeside(target, &kept, true);
    ASSERT_GE(fd2, 0);
    ::close(fd2);
    umask(mask);
    EXPECT_EQ(tempBesideMode(kept), mode_t(0640));
    EXPECT_EQ(kept.rfind(dir.filePath(".data.bin.").toStdString(), 0), 0u) << kept;
    EXPECT_NE(kept, fresh);
}

TEST(TempBeside, AMissingFolderGivesNoFile)
{
    QTemporaryDir dir;
    std::string path = "unchanged";
    EXPECT_LT(openTempBeside(dir.filePath("no/such/data.bin").toStdString(), &path), 0);
    EXPECT_EQ(path, "unchanged");
}
