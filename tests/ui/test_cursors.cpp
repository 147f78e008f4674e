#include "ui/CursorNS.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

TEST(Cursors, TableHasEveryIdWithItsHotSpot)
{
    struct Row { int64_t id; const char* name; int x, y; };
    // The ids and hot spots windows and tools rely on.
    const Row expected[] = {
        {8000, "CursorWaitEyelashes", 7, 7}, {8001, "CursorWaitRolling", 7, 7}, {8002, "CursorBatsu", 7, 7},
        {8007, "CursorUpDownDot", 7, 7}, {8010, "CursorWaitEyelashesOpen", 7, 7}, {8011, "CursorCmdPeriod", 7, 7},
        {8012, "CursorCmdPeriod2", 7, 7}, {8020, "CursorMenu", 1, 14}, {8030, "CursorUpDownLeftRight", 7, 7},
        {8040, "CursorRotate", 7, 7}, {8050, "CursorDot", 0, 15}, {9000, "CursorBioImageMoveRoi", 7, 7},
        {9010, "CursorStopFocus", 7, 7}, {9020, "CursorHorizontalArrows", 7, 7}, {9030, "CursorPencil", 0, 15},
        {9040, "CursorPaintbrush", 0, 15}, {9050, "CursorSoftEraser", 0, 12}, {9060, "CursorScale", 7, 2},
        {9075, "CursorKnobUpDown", 7, 7}, {9080, "CursorKnobUpDown2", 7, 7}, {9090, "CursorFocusing", 7, 7},
        {9100, "CursorPolygon", 0, 0}, {18004, "CursorRectCross", 7, 7}, {18005, "CursorUpDown", 7, 7},
        {18007, "CursorMove", 7, 7}, {27000, "CursorUpDown2", 7, 7}, {27010, "CursorToLeft", 7, 7},
        {27011, "CursorToRight", 7, 7}, {27013, "CursorUpDownLeft", 7, 7}, {27014, "CursorUpDownRight", 7, 7},
        {30001, "CursorResizeeast", 7, 7}, {30002, "CursorResizeeastwest", 7, 7},
        {30003, "CursorResizenorth", 7, 7}, {30004, "CursorResizenortheast", 7, 7},
        {30005, "CursorResizenortheastsouthwest", 7, 7}, {30006, "CursorResizenorthsouth", 7, 7},
        {30007, "CursorResizenorthwest", 7, 7}, {30008, "CursorResizenorthwestsoutheast", 7, 7},
        {30009, "CursorResizesouth", 7, 7}, {30010, "CursorResizesoutheast", 7, 7},
        {30011, "CursorResizesouthwest", 7, 7}, {30012, "CursorResizewest", 7, 7},
    };
    int count = 0;
    cursorTable(&count);
    EXPECT_EQ(count, 46);
    for (const Row& r : expected) {
        const CursorInfoNS* info = cursorInfoForID(r.id);
        ASSERT_NE(info, nullptr) << r.id;
        ASSERT_NE(info->name, nullptr) << r.id;
        EXPECT_STREQ(info->name, r.name);
        EXPECT_EQ(info->hotX, r.x) << r.name;
        EXPECT_EQ(info->hotY, r.y) << r.name;
        QCursor* c = cursorForID(r.id);
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(c->hotSpot(), QPoint(r.x, r.y)) << r.name;
        EXPECT_EQ(c->shape(), Qt::BitmapCursor) << r.name;
    }
}

TEST(Cursors, PlatformCursorsAndUnlistedIds)
{
    ASSERT_NE(cursorForID(0), nullptr);
    EXPECT_EQ(cursorForID(0)->shape(), Qt::ArrowCursor);
    EXPECT_EQ(cursorForID(8003)->shape(), Qt::OpenHandCursor);
    EXPECT_EQ(cursorForID(8006)->shape(), Qt::ClosedHandCursor);
    EXPECT_EQ(cursorForID(18006)->shape(), Qt::CrossCursor);
    for (int64_t id : {8004, 9070, 27012, 18003, 30013, -1, -8000, 1, 99999})
        EXPECT_EQ(cursorForID(id), nullptr) << id;
}

TEST(Cursors, SameIdGivesTheSameCursorObject)
{
    EXPECT_EQ(cursorForID(9030), cursorForID(9030));
    EXPECT_EQ(cursorForID(9030), CursorPencil());
    EXPECT_EQ(cursorForID(0), arrowCursor());
    EXPECT_EQ(CursorResizewest(), cursorForID(30012));
    EXPECT_NE(cursorForID(30012), cursorForID(30001));
}

TEST(Cursors, EveryPictureIsDrawnAndDistinct)
{
    int count = 0;
    const CursorInfoNS* table = cursorTable(&count);
    std::set<QByteArray> seen;
    for (int i = 0; i < count; ++i) {
        if (!table[i].name)
            continue;
        const QPixmap pm = cursorPicture(table[i].name, 2.0);
        ASSERT_FALSE(pm.isNull()) << table[i].name;
        EXPECT_EQ(pm.deviceIndependentSize(), QSizeF(16, 16)) << table[i].name;
        const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0, dark = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                opaque += c.alpha() > 128;
                dark += c.alpha() > 128 && c.lightness() < 100;
            }
        EXPECT_GT(opaque, 20) << table[i].name;
        EXPECT_GT(dark, 10) << table[i].name; // something is drawn in ink, not only a rim
        QByteArray bytes(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes());
        EXPECT_TRUE(seen.insert(bytes).second) << table[i].name << " looks like another cursor";
    }
    EXPECT_TRUE(cursorPicture("NoSuchCursor").isNull());
    EXPECT_TRUE(cursorPicture(nullptr).isNull());
}

TEST(Cursors, SetPushAndPopUseTheOverrideCursor)
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    cursorSet(cursorForID(8004)); // unlisted: nothing changes
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    cursorSet(cursorForID(8001));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(7, 7));
    cursorSet(cursorForID(9030));
    EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(0, 15));
    cursorPush(cursorForID(9060));
    EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(7, 2));
    cursorPop();
    EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(0, 15));
    cursorPop(); // nothing pushed: the set cursor stays
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    cursorSet(arrowCursor()); // windows get their own cursors back
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
