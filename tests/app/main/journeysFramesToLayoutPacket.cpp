// The side panel's frames-to-layout button, pressed on the second packet of a native image
// file, puts a picture into the layout that links back to that packet: its position in the
// file, read from the bytes, and its data ID.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/LayoutWindowController.h"
#include "sequence/core/SeqImageOffline.h"

#include <QTest>
#include <QTextEdit>
#include <QUrl>

using namespace journey;

namespace qvj_journeysFramesToLayoutPacket {

namespace {

// Where each packet starts: each packet's 32-bit length at its start.
constexpr const char* kPacketStarts = R"PY(
import sys, struct
data = open(sys.argv[1], 'rb').read()
at, starts = 0, []
while at + 4 <= len(data):
    starts.append(at)
    size = struct.unpack_from('<I', data, at)[0]
    if size <= 0:
        break
    at += size
print(' '.join(str(s) for s in starts))
)PY";

} // namespace

JOURNEY(frames_to_layout_links_the_picture_to_the_packet_shown)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/cells.dts");
    const statusT written = onMain([&] { return journeySteps::writeTwoCellPackets(path); });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    const QStringList starts = python(QString::fromLatin1(kPacketStarts), {path}).trimmed().split(QLatin1Char(' '));
    check(starts.size() == 2 && starts[1].toLongLong() > 0, QStringLiteral("two packets in the file"));
    const int64_t second = starts[1].toLongLong();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(QStringLiteral("cells.dts"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cells.dts"));
    // The second packet through the side panel's packet number.
    doubleClick(QStringLiteral("cells.dts"), 19);
    type(QStringLiteral("cells.dts"), 19, QStringLiteral("2"));
    post([] {
        if (QWidget* field = control(QStringLiteral("cells.dts"), 19))
            QTest::keyClick(field, Qt::Key_Return);
    });
    waitFor(QStringLiteral("the second packet shown"), [] {
        auto* c = qobject_cast<QTextEdit*>(journeySteps::sidePanelComment());
        return c && c->toPlainText() == QStringLiteral("second cell") && programIdle();
    });
    const size_t before = onMain([] {
        LayoutWindowController* c = LayoutWindowController::generalOne();
        return c && c->layout() ? c->layout()->elements().size() : size_t(0);
    });
    click(QStringLiteral("cells.dts"), 28);
    struct Linked {
        int pictures = 0;
        int64_t fpos = -1;
        QString dataID;
    };
    const auto linked = [before] {
        return onMain([before] {
            Linked l;
            LayoutWindowController* c = LayoutWindowController::frontOne();
            if (!c || !c->layout())
                return l;
            const auto& elements = c->layout()->elements();
            for (size_t i = before; i < elements.size(); ++i)
                if (const auto* p = dynamic_cast<const LayoutElementImage*>(elements[i].get())) {
                    ++l.pictures;
                    l.fpos = p->fpos();
                    l.dataID = p->dataID();
                }
            return l;
        });
    };
    waitFor(QStringLiteral("a picture in the layout"), [&] { return linked().pictures >= 1 && programIdle(); });
    const Linked l = linked();
    check(l.pictures == 1, QStringLiteral("one picture for the one frame (%1)").arg(l.pictures));
    check(l.fpos == second, QStringLiteral("the picture links to byte %1 (the second packet at %2)").arg(l.fpos).arg(second));
    check(l.dataID == QStringLiteral("cel0000002"), QStringLiteral("the picture's data ID: ") + l.dataID);
    quit();
}

} // namespace qvj_journeysFramesToLayoutPacket
