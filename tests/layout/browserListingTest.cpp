// What the lab-notebook browsers list: notebooks and folders above, other files below.
#include "layout/layoutBrowserListing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QStringList names(const QList<QUrl>& urls)
{
    QStringList out;
    for (const QUrl& u : urls)
        out << QFileInfo(u.toLocalFile()).fileName();
    return out;
}
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}
} // namespace

TEST(LayoutBrowserListing, NotebooksAboveOtherFilesBelowWithoutTheNotebooksPdf)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("exp.dizirez"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
    touch(dir.filePath("exp.pdf"));
    touch(dir.filePath("fig.pdf"));
    touch(dir.filePath(".hidden"));
    touch(dir.filePath("old.DIZIREZ"));
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    EXPECT_EQ(names(layoutBrowserChildren(folder, true)), QStringList({"exp.dizirez", "old.DIZIREZ", "sub"}));
    EXPECT_EQ(names(layoutBrowserChildren(folder, false)), QStringList({"fig.pdf", "sub"}));
    EXPECT_TRUE(layoutBrowserChildren(QUrl::fromLocalFile(dir.filePath("fig.pdf")), true).isEmpty());
    // The file browser's folder: a folder itself, the folder holding a notebook, else none.
    EXPECT_EQ(layoutFileBrowserFolderFor(QUrl::fromLocalFile(dir.filePath("sub"))), QUrl::fromLocalFile(dir.filePath("sub")));
    EXPECT_EQ(layoutFileBrowserFolderFor(QUrl::fromLocalFile(dir.filePath("exp.dizirez"))), folder);
    EXPECT_TRUE(layoutFileBrowserFolderFor(QUrl::fromLocalFile(dir.filePath("fig.pdf"))).isEmpty());
    // The first root: the folder that holds the document's folder.
    EXPECT_EQ(layoutDirBrowserRootFor(QUrl::fromLocalFile(dir.filePath("sub/day.dizirez"))), folder);
}
