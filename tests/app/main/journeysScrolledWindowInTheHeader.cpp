// A native image window scrolled by clicks in its scroll bars, and a comment then typed into the
// side panel so that its settings are written back ("Save back parameters" on, as offered): the
// file's header keeps the scroll offset the window showed, when the program quits with the window
// open and when the window is closed, not the one it was opened with.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/view/BioImageView.h"

#include <QFile>
#include <QScrollBar>
#include <QUrl>
#include <QtEndian>

#include <utility>

using namespace journey;

namespace qvj_journeysScrolledWindowInTheHeader {

namespace {

// The first packet's comment (128 bytes, 28 bytes in) and the scroll offset of its image record
// (v then h, two little-endian s16 at 266 of the record after the 156-byte header).
struct StoredHeader {
    QString comment;
    int v = -1, h = -1;
};
StoredHeader storedHeader(const QString& path)
{
    StoredHeader s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return s;
    const QByteArray head = f.read(156 + 868);
    if (head.size() < 156 + 868)
        return s;
    const QByteArray field = head.mid(28, 128);
    s.comment = QString::fromLatin1(field.left(field.indexOf('\0') < 0 ? 128 : field.indexOf('\0')));
    s.v = qFromLittleEndian<qint16>(head.constData() + 156 + 266);
    s.h = qFromLittleEndian<qint16>(head.constData() + 156 + 268);
    return s;
}

QScrollBar* scrollBarOf(const QString& title, bool vertical)
{
    for (QWidget* top : windows(title))
        for (BioImageView* view : top->findChildren<BioImageView*>())
            return vertical ? view->verticalScrollBar() : view->horizontalScrollBar();
    return nullptr;
}

// The program started, the file written and opened, its window scrolled by a click in each bar and
// " A" typed at the end of its comment; answers the file's path and the offset shown (x = h, y = v).
std::pair<QString, QPoint> openScrollAndComment()
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/scrolled.dts");
    // 64 x 48 pixels at 3000 %: a picture far larger than any window, so that the view scrolls.
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s =
                seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 64, 48, 1, 1, 1, nullptr, nullptr, 0))
            return s;
        seq.setDataID("scr0000001", false);
        seq.setComment("first cell");
        seq.magnification = 3000;
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    const StoredHeader before = storedHeader(path);
    check(before.comment == QStringLiteral("first cell") && before.v == 0 && before.h == 0,
          QStringLiteral("the header as written: %1, %2, %3").arg(before.comment).arg(before.v).arg(before.h));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(QStringLiteral("scrolled.dts"));
    journeySteps::bringImageWindowToFront(QStringLiteral("scrolled.dts"));
    waitFor(QStringLiteral("the window's scroll bars"), [] {
        return onMain([] {
            QScrollBar* v = scrollBarOf(QStringLiteral("scrolled.dts"), true);
            QScrollBar* h = scrollBarOf(QStringLiteral("scrolled.dts"), false);
            return v && h && v->isVisible() && h->isVisible() && v->maximum() > 0 && h->maximum() > 0 &&
                   v->height() > 60 && h->width() > 60;
        });
    });
    // One click in each bar's track, beyond its handle: a page further.
    clickAt([] { return static_cast<QWidget*>(scrollBarOf(QStringLiteral("scrolled.dts"), true)); },
            onMain([] {
                QScrollBar* v = scrollBarOf(QStringLiteral("scrolled.dts"), true);
                return QPoint(v->width() / 2, v->height() - 30);
            }));
    clickAt([] { return static_cast<QWidget*>(scrollBarOf(QStringLiteral("scrolled.dts"), false)); },
            onMain([] {
                QScrollBar* h = scrollBarOf(QStringLiteral("scrolled.dts"), false);
                return QPoint(h->width() - 30, h->height() / 2);
            }));
    waitFor(QStringLiteral("the view scrolled down and right"), [] {
        return onMain([] {
            QScrollBar* v = scrollBarOf(QStringLiteral("scrolled.dts"), true);
            QScrollBar* h = scrollBarOf(QStringLiteral("scrolled.dts"), false);
            return v && h && v->value() > 0 && h->value() > 0;
        });
    });
    const QPoint shown = onMain([] {
        return QPoint(scrollBarOf(QStringLiteral("scrolled.dts"), false)->value(),
                      scrollBarOf(QStringLiteral("scrolled.dts"), true)->value());
    });
    journeySteps::typeAtTheEndOfTheSidePanelComment(QStringLiteral("first cell"), QStringLiteral(" A"));
    return {path, shown};
}

void checkStored(const QString& path, QPoint shown)
{
    const StoredHeader after = storedHeader(path);
    check(after.comment == QStringLiteral("first cell A"),
          QStringLiteral("the comment written back: ") + after.comment);
    check(after.v == shown.y() && after.h == shown.x(),
          QStringLiteral("the stored scroll offset is v %1, h %2; the window showed v %3, h %4")
              .arg(after.v)
              .arg(after.h)
              .arg(shown.y())
              .arg(shown.x()));
}

} // namespace

JOURNEY(a_scrolled_image_window_keeps_its_scroll_offset_in_the_header)
{
    const auto [path, shown] = openScrollAndComment();
    quit();
    checkStored(path, shown);
}

JOURNEY(a_scrolled_image_window_closed_keeps_its_scroll_offset_in_the_header)
{
    const std::pair<QString, QPoint> opened = openScrollAndComment();
    const QString path = opened.first;
    const QPoint shown = opened.second;
    journeySteps::bringImageWindowToFront(QStringLiteral("scrolled.dts"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(QStringLiteral("scrolled.dts"));
    waitFor(QStringLiteral("the comment in the file"),
            [path] { return storedHeader(path).comment == QStringLiteral("first cell A") && programIdle(); });
    checkStored(path, shown);
    quit();
}

} // namespace qvj_journeysScrolledWindowInTheHeader
