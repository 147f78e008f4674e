// The files open windows were read from: an export never replaces one of them, whatever the
// path's spelling, and the name a save panel offers beside a source is never the source.
#include "core/openSources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(OpenSources, TheSameFileUnderAnySpellingIsASourceWhileItsWindowIsOpen)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("rec.bdf"));
    const QString other = dir.filePath(QStringLiteral("other.bdf"));
    writeFile(source, "24-bit");
    writeFile(other, "x");
    ASSERT_EQ(::symlink(QFile::encodeName(source).constData(), QFile::encodeName(dir.filePath(QStringLiteral("link.bdf"))).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(dir.filePath(QStringLiteral("hard.bdf"))).constData()), 0);
    {
        OpenSourceT window([source] { return QStringList{source}; });
        const struct {
            QString path;
            bool isSource;
        } cases[] = {
            {source, true},
            {dir.path() + QStringLiteral("/./sub/../rec.bdf"), false},  // "sub" does not exist: no such file
            {dir.path() + QStringLiteral("/./rec.bdf"), true},
            {dir.filePath(QStringLiteral("link.bdf")), true},
            {dir.filePath(QStringLiteral("hard.bdf")), true},
            {other, false},
            {dir.filePath(QStringLiteral("rec.edf")), false},  // not there yet
            {QString(), false},
        };
        for (const auto& c : cases)
            EXPECT_EQ(isOpenSource(c.path), c.isSource) << c.path.toStdString();
    }
    EXPECT_FALSE(isOpenSource(source)) << "the window is closed";
}

TEST(OpenSources, TheRefusalNamesTheFileAndTheRule)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("cells.tif"));
    writeFile(source, "II*");
    OpenSourceT window([source] { return QStringList{source}; });
    ASSERT_EQ(refuseOpenSource(source), kErrMessage);
    const QString text = currentErrorText();
    EXPECT_TRUE(text.contains(QStringLiteral("\"cells.tif\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("window was read from"))) << text.toStdString();
    EXPECT_EQ(refuseOpenSource(dir.filePath(QStringLiteral("cells.pdf"))), 0);
}

TEST(OpenSources, APanelOffersTheTargetsExtensionBesideTheSourceNeverTheSourceItself)
{
    QTemporaryDir dir;
    const QString bdf = dir.filePath(QStringLiteral("rec.bdf"));
    const QString tif = dir.filePath(QStringLiteral("cells.tif"));
    const QString copy = dir.filePath(QStringLiteral("cells copy.tif"));
    for (const QString& p : {bdf, tif, copy})
        writeFile(p, "data");
    OpenSourceT eeg([bdf] { return QStringList{bdf}; });
    OpenSourceT image([tif] { return QStringList{tif}; });
    // A second window shows the first copy: the next name is offered.
    auto copyWindow = std::make_unique<OpenSourceT>([copy] { return QStringList{copy}; });
    const struct {
        QString source, extension, offered;
    } cases[] = {
        {bdf, QStringLiteral("edf"), dir.filePath(QStringLiteral("rec.edf"))},
        {tif, QStringLiteral("tif"), dir.filePath(QStringLiteral("cells copy 2.tif"))},
        {tif, QStringLiteral("pdf"), dir.filePath(QStringLiteral("cells.pdf"))},
        {tif, QString(), dir.filePath(QStringLiteral("cells"))},
        {dir.filePath(QStringLiteral("run.12")), QStringLiteral("txt"), dir.filePath(QStringLiteral("run.12.txt"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exportNameBeside(c.source, c.extension), c.offered) << c.source.toStdString() << " " << c.extension.toStdString();
    copyWindow.reset();
    EXPECT_EQ(exportNameBeside(tif, QStringLiteral("tif")), copy) << "the copy's window is closed";
}

TEST(OpenSources, OnlyAShortRunOfLettersAndDigitsIsAnExtension)
{
    const struct {
        const char* name;
        const char* base;
    } cases[] = {{"cells.tif", "cells"},     {"rec.BDF", "rec"},          {"Plot 1.5 s", "Plot 1.5 s"},
                 {"run.12", "run.12"},       {"a.b.lsm", "a.b"},          {".hidden", ".hidden"},
                 {"trail.", "trail."},       {"x.toolong", "x.toolong"},  {"fig1", "fig1"}};
    for (const auto& c : cases)
        EXPECT_EQ(exportBaseName(QString::fromUtf8(c.name)), QString::fromUtf8(c.base)) << c.name;
    EXPECT_EQ(exportNameOfTitle(QStringLiteral("cells.tif"), QStringLiteral("pdf")), QStringLiteral("cells.pdf"));
    EXPECT_EQ(exportNameOfTitle(QStringLiteral("plot raw1"), QStringLiteral("pdf")), QStringLiteral("plot raw1.pdf"));
}

// A "/" in a data ID or a title is part of the name a save panel offers, never a folder: the
// panel would otherwise offer the tail of the name in another folder (or one that is not there).
TEST(OpenSources, RegressionASlashInANameNamesNoFolder)
{
    const struct {
        const char* name;
        const char* file;
    } cases[] = {{"2024/05/17 cell 3", "2024_05_17 cell 3"}, {"F1/F2", "F1_F2"}, {"/abs", "_abs"},
                 {"plain", "plain"}, {"", ""}};
    for (const auto& c : cases) {
        const QString file = exportFileNameOf(QString::fromUtf8(c.name));
        EXPECT_EQ(file, QString::fromUtf8(c.file)) << c.name;
        EXPECT_EQ(QFileInfo(file).fileName(), file) << c.name;
    }
    EXPECT_EQ(exportNameOfTitle(QStringLiteral("ratio F1/F2.tif"), QStringLiteral("pdf")), QStringLiteral("ratio F1_F2.pdf"));
}
