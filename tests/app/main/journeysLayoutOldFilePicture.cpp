// A picture kept as a file in a layout of an older version keeps its proportions when its edge is
// dragged. A PNG written by Python is dropped on a new layout, which is saved and closed; Python
// then turns the file element's record into the older form (class version 2.0, which has no word
// telling that the package file is a picture) and File › Open shows the layout again. Dragging the
// picture's right edge 40 points out keeps its height at half its width, as the PNG is 2:1.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/view/LayoutView.h"

#include <QImage>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysLayoutOldFilePicture {
using journeySteps::layoutViewIn;

namespace {

// A 200 x 100 PNG of one blue.
constexpr const char* kPngWriter = R"PY(
import struct, sys, zlib
w, h = 200, 100
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
rows = b''.join(b'\0' + bytes((0, 0, 255)) * w for _ in range(h))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
)PY";

// The one framed record of a version-4-and-later "parameters" stream: its file element part
// (float32 2.1, two archived names, the int32 picture word) becomes version 2.0 without the word,
// and the frame's two lengths shrink by those 4 bytes. Prints the number of parts changed.
constexpr const char* kToVersion20 = R"PY(
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
assert struct.unpack_from('<I', data, 0)[0] >= 4 and struct.unpack_from('<i', data, 44)[0] == 1
L = struct.unpack_from('<i', data, 100)[0]
end = 104 + L
assert end == len(data)
found = []
i = data.find(struct.pack('<f', 2.1), 104, end)
while i >= 0:
    p, ok = i + 4, True
    for _ in range(2):
        n = struct.unpack_from('<i', data, p)[0]
        if n <= 0 or p + 4 + n > end:
            ok = False
            break
        p += 4 + n
    if ok and p + 4 <= end and struct.unpack_from('<i', data, p)[0] == 1:
        found.append((i, p))
    i = data.find(struct.pack('<f', 2.1), i + 1, end)
assert len(found) == 1, found
i, p = found[0]
data[i:i + 4] = struct.pack('<f', 2.0)
del data[p:p + 4]
struct.pack_into('<i', data, 100, L - 4)
struct.pack_into('<I', data, 108, L - 12)
open(path, 'wb').write(data)
print(len(found))
)PY";

LayoutElementFile* onlyFileElement(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout() || v->layout()->elements().size() != 1)
        return nullptr;
    return dynamic_cast<LayoutElementFile*>(v->layout()->elements()[0].get());
}

QRectF elementRect(const QString& title)
{
    LayoutElementFile* e = onlyFileElement(title);
    if (!e)
        return QRectF();
    const rectT<double> r = e->destRect();
    return QRectF(r.o.x, r.o.y, r.s.x, r.s.y);
}

} // namespace

JOURNEY(layout_picture_of_an_older_file_record_keeps_its_shape_when_an_edge_is_dragged)
{
    const QString png = folder() + QStringLiteral("/blue.png");
    const QString package = folder() + QStringLiteral("/figure.layout");
    python(QString::fromUtf8(kPngWriter), {png});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("the PNG dropped on a new layout, saved and closed"));
    QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    dropFiles([&title] { return static_cast<QWidget*>(layoutViewIn(title)); }, QPoint(60, 80), {png});
    waitFor(QStringLiteral("the picture on the page"), [&] { return programIdle() && onlyFileElement(title); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    answerSavePanel(package);
    title = QStringLiteral("figure.layout");
    waitWindow(title);
    waitFor(QStringLiteral("the layout saved"), [&] { return layoutViewIn(title) && !layoutViewIn(title)->layout()->isDirty(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(title);

    step(QStringLiteral("its file record turned into the older form"));
    const QString changed = python(QString::fromUtf8(kToVersion20), {package + QStringLiteral("/parameters")}).trimmed();
    check(changed == QStringLiteral("1"), QStringLiteral("one file record made older: %1").arg(changed));

    step(QStringLiteral("File › Open the older layout"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({package});
    waitWindow(title);
    waitFor(QStringLiteral("the picture read back"), [&] { return programIdle() && onlyFileElement(title); });
    bringToFront(title);
    const std::function<QWidget*()> view = [&title] { return static_cast<QWidget*>(layoutViewIn(title)); };
    const double zoom = onMain([&] { return layoutViewIn(title)->layout()->zoom(); });
    const QRectF before = onMain([&] { return elementRect(title); });
    check(std::abs(before.width() - 2 * before.height()) < 0.01,
          QStringLiteral("the picture stands at 2:1 (%1 x %2)").arg(before.width()).arg(before.height()));

    step(QStringLiteral("the page shows the picture"));
    const QColor shown = onMain([&] {
        QWidget* v = view();
        const QImage page = v->grab().toImage();
        const double scale = zoom * v->devicePixelRatioF();
        return page.pixelColor(int(before.center().x() * scale), int(before.center().y() * scale));
    });
    check(shown.blue() > 200 && shown.red() < 60 && shown.green() < 60,
          QStringLiteral("blue in the picture's middle (%1)").arg(shown.name()));

    step(QStringLiteral("the picture selected and its right edge dragged 40 points out"));
    clickAt(view, QPoint(int(before.center().x() * zoom), int(before.center().y() * zoom)));
    waitFor(QStringLiteral("the picture selected"), [&] { return programIdle() && onlyFileElement(title)->isSelected(); });
    const int edgeX = int(std::lround(before.right() * zoom));
    const int middleY = int(std::lround(before.center().y() * zoom));
    drag(view, QPoint(edgeX, middleY), QPoint(edgeX + int(std::lround(40 * zoom)), middleY));
    waitFor(QStringLiteral("the picture resized"),
            [&] { return programIdle() && std::abs(elementRect(title).width() - before.width()) > 1; });
    const QRectF after = onMain([&] { return elementRect(title); });
    check(after.width() > before.width() + 30, QStringLiteral("wider: %1").arg(after.width()));
    check(std::abs(after.height() - after.width() / 2) < 0.5,
          QStringLiteral("the height follows at 2:1: %1 x %2").arg(after.width()).arg(after.height()));

    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysLayoutOldFilePicture
