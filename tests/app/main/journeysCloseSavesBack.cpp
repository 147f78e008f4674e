// With "Save back parameters" on (as offered), a comment typed into the side panel for a native
// image file goes into the file's header when the image window is closed, and when the program
// quits with the window open: the changed header is not lost with the document.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"

#include <QFile>
#include <QUrl>

using namespace journey;

namespace qvj_journeysCloseSavesBack {

namespace {

// The comment field of the file's first packet: 128 bytes, 28 bytes in.
QString firstPacketComment(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(unreadable)");
    const QByteArray head = f.read(156);
    if (head.size() < 156)
        return QStringLiteral("(short)");
    const QByteArray field = head.mid(28, 128);
    return QString::fromLatin1(field.left(field.indexOf('\0') < 0 ? 128 : field.indexOf('\0')));
}

// The program started, a one-packet native file written and opened, " A" typed at the end of its
// comment in the side panel; answers the file's path.
QString openANativeImageAndTypeIntoItsComment()
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/cell.dts");
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 1, 2, 1, nullptr, nullptr, 0))
            return s;
        seq.setDataID("cel0000001", false);
        seq.setComment("first cell");
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    check(firstPacketComment(path) == QStringLiteral("first cell"), QStringLiteral("the comment as written"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(QStringLiteral("cell.dts"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cell.dts"));
    journeySteps::typeAtTheEndOfTheSidePanelComment(QStringLiteral("first cell"), QStringLiteral(" A"));
    return path;
}

} // namespace

JOURNEY(closing_a_native_image_writes_its_changed_comment_back)
{
    const QString path = openANativeImageAndTypeIntoItsComment();
    journeySteps::bringImageWindowToFront(QStringLiteral("cell.dts"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("cell.dts"));
    waitFor(QStringLiteral("the comment in the file"),
            [path] { return firstPacketComment(path) == QStringLiteral("first cell A") && programIdle(); });
    quit();
}

JOURNEY(quitting_with_a_native_image_open_writes_its_changed_comment_back)
{
    const QString path = openANativeImageAndTypeIntoItsComment();
    quit();
    const QString kept = firstPacketComment(path);
    check(kept == QStringLiteral("first cell A"), QStringLiteral("the comment in the file after the quit: ") + kept);
}

} // namespace qvj_journeysCloseSavesBack
