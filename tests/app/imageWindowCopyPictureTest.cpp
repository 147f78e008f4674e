// Edit › Copy of an image window: the pasteboard gets the window's picture (the frame as the
// window draws it, not the window with its tool row) and the item of the image's stored record
// with the plane shown, which a layout reads to reopen the record.
#include "tests/app/imageWindowFixture.h"

#include "platform/gui/PasteboardNS.h"
#include "platform/gui/UrlArchiveNS.h"
#include "ui/messageT.h"
#include "ui/qvPasteboard.h"
#include "ui/wincNS.h"

#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using ImageWindowCopyPicture = ImageWindowFixture;

// The first picture on the general pasteboard, and the item that carries the record's types.
struct CopiedContent {
    QImage picture;
    PasteboardItemNS record;
};

CopiedContent copiedContent()
{
    CopiedContent out;
    for (const PasteboardItemNS& item : PasteboardNS::general().pasteboardItems()) {
        for (const QString& type : {pbNS::PNG, pbNS::TIFF})
            if (out.picture.isNull() && item.hasType(type))
                out.picture = QImage::fromData(item.dataForType(type));
        if (item.hasType(pbTypes::elopFpos()))
            out.record = item;
    }
    return out;
}

// Regression: Copy took the picture of the window's whole content (the image in a corner of a
// grey area with the tool row under it) because the image window made no picture of its own.
TEST_F(ImageWindowCopyPicture, CopyPutsTheFramesPictureNotTheWindowsControls)
{
    openThreeFrameImage(QStringLiteral("copy.dat"));
    ASSERT_EQ(w->picture().size(), QSize(8, 6)) << "the picture of the 8 x 6 frame at 100 %";
    PasteboardNS::general().clearContents();
    messageT copy{cmd::copy, 0, 0, nullptr};
    ASSERT_EQ(w->doCommand(&copy), 0);
    const CopiedContent c = copiedContent();
    ASSERT_FALSE(c.picture.isNull()) << "a picture on the pasteboard";
    EXPECT_EQ(c.picture.size(), QSize(8, 6));
    // Frame 0 holds 10 everywhere: one grey, the same in every corner (no controls, no margin).
    const QRgb corner = c.picture.pixel(0, 0);
    EXPECT_EQ(qRed(corner), qGreen(corner));
    for (const QPoint p : {QPoint(7, 0), QPoint(0, 5), QPoint(7, 5), QPoint(4, 3)})
        EXPECT_EQ(c.picture.pixel(p), corner) << p.x() << "," << p.y();
}

// The record item names the packet, its data ID and the plane on display, and asks that the
// picture be kept as JPEG; the frame shown is the one the item names.
TEST_F(ImageWindowCopyPicture, TheRecordItemNamesThePacketAndThePlaneShown)
{
    openThreeFrameImage(QStringLiteral("record.dat"));
    img->currentFrame = 2;
    PasteboardNS::general().clearContents();
    messageT copy{cmd::copy, 0, 0, nullptr};
    ASSERT_EQ(w->doCommand(&copy), 0);
    const PasteboardItemNS item = copiedContent().record;
    ASSERT_FALSE(item.isEmpty()) << "the record's item is on the pasteboard";
    EXPECT_EQ(keyedUnarchiveURLNS(item.dataForType(pbTypes::elopURL())).toLocalFile(), dir.filePath(QStringLiteral("record.dat")));
    EXPECT_EQ(item.stringForType(pbTypes::elopFpos()), QStringLiteral("0"));
    EXPECT_EQ(item.stringForType(pbTypes::elopDataID()), QStringLiteral("TC01"));
    EXPECT_EQ(item.stringForType(pbNS::programType(".BioImageInfo.elementLoc")), QStringLiteral("1 0 2 0 0 0]"));
    EXPECT_EQ(item.dataForType(pbTypes::elopStoreAsJpeg()), QByteArray(1, char(1)));
}

} // namespace
