// Numbered file names: the trailing number before the extension, stepping it, writing another,
// and the run of existing files around one.

#include <gtest/gtest.h>

#include "core/fileT.h"
#include "ephys/data/numberedNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

TEST(NumberedNames, splitFindsTheDigitsBeforeTheExtension)
{
    struct Case {
        const char* name;
        bool has;
        const char* prefix;
        int digits;
    } const cases[] = {
        {"run12.tif", true, "run", 2},
        {"run12b.tif", false, "run12b", 0},
        {"img0007", true, "img", 4},
        {"123.dta", true, "", 3},
        {"a.b12.txt", true, "a.b", 2},      // only the last extension goes
        {".hidden12", true, ".hidden", 2},  // a leading dot is no extension
        {"cell.12", false, "cell", 0},      // the digits are the extension
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        QString prefix = QStringLiteral("unset");
        int digits = -1;
        EXPECT_EQ(c.has, splitTrailingNumber(QString::fromLatin1(c.name), &prefix, &digits)) << c.name;
        EXPECT_EQ(QString::fromLatin1(c.prefix), prefix) << c.name;
        EXPECT_EQ(c.digits, digits) << c.name;
    }
}

TEST(NumberedNames, steppingKeepsOrDropsTheWidth)
{
    struct Case {
        const char* name;
        long step;
        bool keepWidth;
        int status;
        const char* result;
    } const cases[] = {
        {"img009.tif", 1, true, 0, "img010.tif"},
        {"img009.tif", 1, false, 0, "img10.tif"},
        {"img010.tif", -1, true, 0, "img009.tif"},
        {"img999.tif", 1, true, 0, "img1000.tif"},   // the width is a minimum
        {"img0.tif", -1, true, 0, "img-1.tif"},
        {"run12b.tif", 1, true, 256, "run12b.tif"},
        {"img99999999999999999999999.tif", 1, true, 256, "img99999999999999999999999.tif"},
    };
    for (const Case& c : cases) {
        QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(c.status, stepNameNumber(&name, c.step, c.keepWidth)) << c.name;
        EXPECT_EQ(QString::fromLatin1(c.result), name) << c.name;
    }
    EXPECT_EQ(256, stepNameNumber(nullptr, 1, true));
}

TEST(NumberedNames, aNumberIsWrittenInPlaceOfTheTrailingOne)
{
    EXPECT_EQ(QStringLiteral("img12.tif"), nameWithNumber(QStringLiteral("img009.tif"), 12, 0));
    EXPECT_EQ(QStringLiteral("img0012.tif"), nameWithNumber(QStringLiteral("img009.tif"), 12, 4));
    EXPECT_EQ(QStringLiteral("run12b7.tif"), nameWithNumber(QStringLiteral("run12b.tif"), 7, 0));
    EXPECT_EQ(QStringLiteral("cell003"), nameWithNumber(QStringLiteral("cell"), 3, 3));
}

namespace {
void touchFiles(const QDir& dir, std::initializer_list<const char*> names)
{
    for (const char* n : names) {
        QFile f(dir.filePath(QString::fromLatin1(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
}
fileT fileIn(const QDir& dir, const char* name) { return fileT(QUrl::fromLocalFile(dir.filePath(QString::fromLatin1(name)))); }
} // namespace

TEST(NumberedNames, theSeriesIsTheUnbrokenRunAroundTheFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QDir dir(tmp.path());
    touchFiles(dir, {"img001.tif", "img003.tif", "img004.tif", "img005.tif", "img006.tif", "img007.tif", "img009.tif",
                     "b0.dat", "b1.dat", "c2.dat"});
    struct Case {
        const char* name;
        int number;
        bool keepWidth;
        int status, first, last;
        const char* leftOn;
    } const cases[] = {
        {"img005.tif", 5, true, 0, 3, 7, "img008.tif"},
        {"img003.tif", 3, true, 0, 3, 7, "img008.tif"},
        {"img009.tif", 9, true, 0, 9, 9, "img010.tif"},
        {"img005.tif", 5, false, 0, 5, 5, "img6.tif"},   // img4.tif and img6.tif do not exist
        {"b1.dat", 1, true, 0, 0, 1, "b2.dat"},          // never below 0
        {"c2.dat", 2, true, 0, 2, 2, "c3.dat"},
        {"img002.tif", 2, true, 256, -1, 2, "img002.tif"},   // no such file
        {"b1x.dat", 1, true, 256, -1, 1, "b1x.dat"},
    };
    touchFiles(dir, {"b1x.dat"});
    for (const Case& c : cases) {
        fileT f = fileIn(dir, c.name);
        int first = -1, last = c.number;
        EXPECT_EQ(c.status, findNumberedSeries(&f, &first, &last, c.keepWidth)) << c.name;
        EXPECT_EQ(c.first, first) << c.name;
        EXPECT_EQ(c.last, last) << c.name;
        EXPECT_EQ(QString::fromLatin1(c.leftOn), f.fileName()) << c.name;
    }
}
