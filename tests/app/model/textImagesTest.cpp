// The "image data as text" import: what a damaged header may ask of it.

#include "app/model/textImages.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class TextImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ImageDocumentList::shared().closeAll();
    }
    void TearDown() override { ImageDocumentList::shared().closeAll(); }
    QString write(const QByteArray& text)
    {
        const QString p = dir.filePath("images.txt");
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return p;
    }
    QString writeNamed(const QString& name, const QByteArray& text)
    {
        const QString p = dir.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return p;
    }
    QTemporaryDir dir;
};

// 30 bytes once asked for a 3.6 GB image: every value takes a character, so a header asking more
// values than are left is refused as the reading would end (256), before anything is sized.
TEST_F(TextImages, aHeaderAskingMoreValuesThanTheFileHoldsIsRefusedUnsized)
{
    EXPECT_EQ(importTextImages(write("30000,30000,1 1,1,1,\nu,u,s\n1\n")), 256);
    EXPECT_TRUE(ImageDocumentList::shared().documents().empty());
    // A frame count of 0 still sizes one frame (found by fuzzing: 3.2 GB from 53 bytes).
    EXPECT_EQ(importTextImages(write("99999993,8,0 1,1,1,\nu,u,s\n1\n")), 256);
    EXPECT_TRUE(ImageDocumentList::shared().documents().empty());
    // A file that holds its values is still read.
    EXPECT_EQ(importTextImages(write("3,1,1 1,1,1,\nu,u,s\n1,2,3")), 0);
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), 1u);
}

// A header refused for asking more values than the file holds still has its values read on, as
// its reading would: the next header is looked for after them, so a row of data that reads as a
// header and unit line is no image of its own.
TEST_F(TextImages, RegressionTheValuesOfARefusedHeaderAreNoNextHeader)
{
    EXPECT_EQ(importTextImages(write("3,2,100 1,1,1,\nu,u,s\n1,2,3 4,5,6,\nx,y,s\n7 8 9 10 11 12\n")), 256);
    EXPECT_TRUE(ImageDocumentList::shared().documents().empty());
}

// A frame interval past the 64-bit range was converted to an integer (undefined): it is held at
// the range's end.
TEST_F(TextImages, aTimeBeyondTheIntegerRangeIsHeldNotConverted)
{
    EXPECT_EQ(importTextImages(write("1,1,2 1,1,1e300,\nx,y,s\n5 6\n")), 0);
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), 1u);
    const SeqImageOnDisk* img = ImageDocumentList::shared().documents()[0].get();
    EXPECT_GE(img->lapseInterval, 1);
    ASSERT_EQ(img->timeStamps.size(), 2u);
    EXPECT_EQ(img->timeStamps[0], 0u);
}

// The data ID is the file name's first ten bytes: a letter that would be cut in two there is left
// out whole, since half of it shows as a broken character in the image's information and in the
// names of its exports.
TEST_F(TextImages, RegressionTheDataIdKeepsWholeLetters)
{
    const struct {
        QString file;
        QString id;
    } cases[] = {
        {QString::fromUtf8("Messungen\xc3\xa9.txt"), QStringLiteral("Messungen")},       // 2-byte letter at byte 10
        {QString::fromUtf8("Zelle_\xe6\xb8\xac\xe5\xae\x9a.txt"), QString::fromUtf8("Zelle_\xe6\xb8\xac")},   // 3-byte letters
        {QString::fromUtf8("Zell\xc3\xa9_01.txt"), QString::fromUtf8("Zell\xc3\xa9_01.")},     // exactly ten bytes
        {QStringLiteral("plainname_long.txt"), QStringLiteral("plainname_")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ImageDocumentList::shared().closeAll();
        EXPECT_EQ(importTextImages(writeNamed(c.file, "2,1,1 1,1,1,\nu,u,s\n1,2\n")), 0);
        ASSERT_EQ(ImageDocumentList::shared().documents().size(), 1u);
        EXPECT_EQ(ImageDocumentList::shared().documents()[0]->dataIDString(), c.id);
    }
}

} // namespace
