// With "Save back parameters" on (as offered), a comment typed into the side panel for the first
// packet of a native image file goes into that packet's header when the side panel's packet
// chooser, or its packet number, reads the second packet; the second packet's header stays as
// it was written.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOffline.h"

#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

using namespace journey;

namespace qvj_journeysPacketChooserSavesBack {

namespace {

// The comment fields of the file's packets, read from the bytes: each packet's 32-bit length at
// its start, the 128-byte comment 28 bytes in.
constexpr const char* kPacketComments = R"PY(
import sys, struct
def packet_comments(path):
    data = open(path, 'rb').read()
    at, comments = 0, []
    while at + 156 <= len(data):
        size = struct.unpack_from('<I', data, at)[0]
        comments.append(data[at + 28:at + 156].split(b'\0')[0].decode('latin-1'))
        if size <= 0:
            break
        at += size
    return comments
print('|'.join(packet_comments(sys.argv[1])))
)PY";


// The program started with the two-packet file open, " A" typed at the end of the first
// packet's comment in the side panel; answers the file's path.
QString openAndTypeIntoTheFirstComment()
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/cells.dts");
    const statusT written = onMain([&] { return journeySteps::writeTwoCellPackets(path); });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    check(python(QString::fromLatin1(kPacketComments), {path}).trimmed() == QStringLiteral("first cell|second cell"),
          QStringLiteral("the packets' comments as written"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(QStringLiteral("cells.dts"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cells.dts"));
    journeySteps::typeAtTheEndOfTheSidePanelComment(QStringLiteral("first cell"), QStringLiteral(" A"));
    return path;
}

// The second packet shown, and both packets' comments in the file: the typed one in the first.
void expectTheFirstCommentSavedBack(const QString& path)
{
    waitFor(QStringLiteral("the second packet shown"), [] {
        auto* c = qobject_cast<QTextEdit*>(journeySteps::sidePanelComment());
        return c && c->toPlainText() == QStringLiteral("second cell") && programIdle();
    });
    const QString comments = python(QString::fromLatin1(kPacketComments), {path}).trimmed();
    check(comments == QStringLiteral("first cell A|second cell"), QStringLiteral("the packets' comments: ") + comments);
}

} // namespace

JOURNEY(the_packet_chooser_saves_the_shown_packets_comment_back)
{
    const QString path = openAndTypeIntoTheFirstComment();
    // The packet chooser (item 20 of the side panel): the second row, OK.
    click(QStringLiteral("cells.dts"), 20);
    waitWindow(QStringLiteral("Select packets"));
    const auto rows = [] {
        auto* table = qobject_cast<QTableWidget*>(control(QStringLiteral("Select packets"), 4));
        return table ? table->viewport() : nullptr;
    };
    const QPoint second = onMain([] {
        auto* table = qobject_cast<QTableWidget*>(control(QStringLiteral("Select packets"), 4));
        return table && table->rowCount() == 2 ? table->visualItemRect(table->item(1, 0)).center() : QPoint(-1, -1);
    });
    check(second.x() >= 0, QStringLiteral("the chooser lists the two packets"));
    clickAt(rows, second);
    waitFor(QStringLiteral("the second row chosen"), [] {
        auto* table = qobject_cast<QTableWidget*>(control(QStringLiteral("Select packets"), 4));
        return table && table->selectionModel()->selectedRows().size() == 1 &&
               table->selectionModel()->selectedRows().front().row() == 1;
    });
    click(QStringLiteral("Select packets"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Select packets"));
    expectTheFirstCommentSavedBack(path);
    quit();
}

// The same through the side panel's packet number (item 19), 2 typed and Return.
JOURNEY(the_packet_number_saves_the_shown_packets_comment_back)
{
    const QString path = openAndTypeIntoTheFirstComment();
    doubleClick(QStringLiteral("cells.dts"), 19);
    type(QStringLiteral("cells.dts"), 19, QStringLiteral("2"));
    post([] {
        if (QWidget* field = control(QStringLiteral("cells.dts"), 19))
            QTest::keyClick(field, Qt::Key_Return);
    });
    expectTheFirstCommentSavedBack(path);
    quit();
}

} // namespace qvj_journeysPacketChooserSavesBack
