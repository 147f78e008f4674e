// The free space of a path's file system, as the file system itself gives it: the number Python's
// os.statvfs gives for the same folder, and nothing for a path that is not there.
#include "platform/files/freeSpace.h"
#include "tests/platform/files/filesTestFolder.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>

TEST(FreeSpace, AgreesWithPythonsStatvfsOfTheSameFolder)
{
    FilesTestFolder dir;
    ASSERT_FALSE(dir.path().empty());
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QStringLiteral("import os, sys; s = os.statvfs(sys.argv[1]); print(s.f_bavail * s.f_frsize)"),
                QString::fromStdString(dir.path())});
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    const int64_t ours = freeBytesAt(dir.path());
    const int64_t theirs = QString::fromUtf8(peer.readAllStandardOutput()).trimmed().toLongLong();
    ASSERT_GT(theirs, 0);
    // Other programs write on the same disk meanwhile: equal to within 256 MB.
    EXPECT_LT(std::llabs(ours - theirs), int64_t(256) << 20) << ours << " against " << theirs;
}

TEST(FreeSpace, APathThatIsNotThereHasNone)
{
    FilesTestFolder dir;
    EXPECT_EQ(freeBytesAt(dir.file("missing/deeper")), -1);
    EXPECT_EQ(freeBytesAt(std::string()), -1);
}
