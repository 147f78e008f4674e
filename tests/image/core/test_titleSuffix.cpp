// What an image's window adds to its title: nothing while the image's file can be written, a
// padlock for a file the user cannot (or meant not to) write.
#include <gtest/gtest.h>

#include "image/core/BioImage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

TEST(TitleSuffix, APadlockMarksAFileThatCannotBeWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cells.dts");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    BioImage image;
    EXPECT_EQ(image.titleSuffix(), "") << "an image without a file";
    image.file.setURL(QUrl::fromLocalFile(path));
    EXPECT_EQ(image.titleSuffix(), "");
    const struct {
        QFile::Permissions permissions;
        const char* suffix;
    } cases[] = {
        {QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther, "\U0001F513"},
        {QFile::ReadOwner | QFile::ReadUser, "\U0001F513"},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser, ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QFile::setPermissions(path, c.permissions));
        EXPECT_EQ(image.titleSuffix(), QString::fromUtf8(c.suffix)) << int(c.permissions);
    }
    // A file that is gone has nothing to protect.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(image.titleSuffix(), "");
}
