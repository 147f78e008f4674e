// The file list a later start hands to the running copy: complete only at its empty line, its
// pieces joined whatever way the socket splits them, and the buffer ready for the next list.

#include "app/model/laterStartFiles.h"

#include <gtest/gtest.h>

namespace {

TEST(LaterStartFiles, AListIsTakenWholeAtItsEmptyLineHoweverItArrives)
{
    const QByteArray list = QByteArray("/data/cell 1.tif\n/data/r\xc3\xa9sum\xc3\xa9.dts\n\n");
    const QStringList want = {QStringLiteral("/data/cell 1.tif"), QStringLiteral("/data/r\u00e9sum\u00e9.dts")};
    for (qsizetype cut = 0; cut <= list.size(); ++cut) {
        SCOPED_TRACE(cut);
        QByteArray buffer;
        QStringList files;
        const bool first = takeLaterStartFiles(&buffer, list.left(cut), &files);
        const bool second = takeLaterStartFiles(&buffer, list.mid(cut), &files);
        // A piece that happens to end in the list's empty line completes it early only when the
        // piece is the whole list.
        EXPECT_EQ(first, cut == list.size());
        if (cut < list.size()) {
            EXPECT_TRUE(second);
        }
        EXPECT_EQ(files, want);
        EXPECT_TRUE(buffer.isEmpty());
    }
}

TEST(LaterStartFiles, ALoneNewlineIsAnEmptyListAndAnUnfinishedOneWaits)
{
    QByteArray buffer;
    QStringList files{QStringLiteral("left over")};
    EXPECT_TRUE(takeLaterStartFiles(&buffer, "\n", &files));
    EXPECT_TRUE(files.isEmpty());
    EXPECT_FALSE(takeLaterStartFiles(&buffer, "/a.tif\n", &files));
    EXPECT_EQ(buffer, QByteArray("/a.tif\n"));
    EXPECT_TRUE(takeLaterStartFiles(&buffer, "\n", &files));
    EXPECT_EQ(files, QStringList{QStringLiteral("/a.tif")});
}

} // namespace
