// A layout of the oldest form (version 1, a flat file), written by Python as the oldest program
// wrote it, opened from File › Open: each text is shown at the font size its record gives, so a
// 36-point line stands about four times as tall on the page as a 9-point one.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

using namespace journey;

namespace qvj_journeysLayoutOldTextSize {
using journeySteps::layoutViewIn;

namespace {

// A header of version 1 (none of its other fields is read), then one record per text: its length,
// the two corners (read as points times 0.12), the automatic flag, the font size, 56 unused
// bytes, no picture, and the text field with its own length.
constexpr const char* kOldLayoutWriter = R"PY(
import struct, sys
texts = [((0, 0, 2500, 600), 36, b'Hello'), ((0, 1000, 2500, 1600), 9, b'Hello')]
out = bytearray(struct.pack('<i', 1) + bytes(96))
for (x1, y1, x2, y2), size, text in texts:
    field = text + b'\0'
    body = struct.pack('<iiiiii', x1, y1, x2, y2, 0, size) + bytes(56) + struct.pack('<I', 0)
    body += struct.pack('<i', len(field) + 4) + field
    out += struct.pack('<i', len(body) + 4) + body
open(sys.argv[1], 'wb').write(out)
)PY";

// The number of pixel rows that hold ink inside the rectangle of the page (layout points).
int oldTextInkRows(const QImage& page, const rectT<double>& r, double zoom)
{
    const QRect box = QRectF(r.o.x * zoom, r.o.y * zoom, r.s.x * zoom, r.s.y * zoom).toAlignedRect() & page.rect();
    int rows = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        bool ink = false;
        for (int x = box.left(); x <= box.right() && !ink; ++x)
            ink = qGray(page.pixel(x, y)) < 128;
        rows += ink ? 1 : 0;
    }
    return rows;
}

} // namespace

JOURNEY(layout_old_texts_show_at_their_stored_font_size)
{
    const QString path = folder() + QStringLiteral("/caption.layout");
    python(QString::fromUtf8(kOldLayoutWriter), {path});
    start();
    waitWindow(QStringLiteral("Log"));

    step(QStringLiteral("File › Open the old layout"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    const QString title = QStringLiteral("caption.layout");
    waitFor(QStringLiteral("the layout's two texts"), [&] {
        LayoutView* v = layoutViewIn(title);
        return v && v->layout() && v->layout()->elements().size() == 2;
    });

    step(QStringLiteral("each text in the font size its record gives"));
    const QString sizes = onMain([&] {
        QStringList out;
        for (const LayoutElementRef& e : layoutViewIn(title)->layout()->elements()) {
            auto* t = dynamic_cast<LayoutElementText*>(e.get());
            QString name;
            double size = 0;
            out << (t && t->textFont(&name, &size) ? QString::number(size) : QStringLiteral("none"));
        }
        return out.join(QLatin1Char(' '));
    });
    check(sizes == QStringLiteral("36 9"), QStringLiteral("the texts are set at %1 points").arg(sizes));

    step(QStringLiteral("the page draws the large text about four times as tall"));
    const QList<int> ink = onMain([&] {
        LayoutView* v = layoutViewIn(title);
        const QImage page = static_cast<QWidget*>(v)->grab().toImage();
        QList<int> rows;
        for (const LayoutElementRef& e : v->layout()->elements())
            rows << oldTextInkRows(page, e->destRect(), v->layout()->zoom() * static_cast<QWidget*>(v)->devicePixelRatioF());
        return rows;
    });
    step(QStringLiteral("rows of ink: %1 and %2").arg(ink.value(0)).arg(ink.value(1)));
    const double ratio = ink.size() == 2 && ink[1] > 0 ? double(ink[0]) / ink[1] : 0;
    check(ratio > 3.0 && ratio < 5.0,
          QStringLiteral("the 36-point text is %1 rows tall, the 9-point one %2").arg(ink.value(0)).arg(ink.value(1)));
    quit();
}

} // namespace qvj_journeysLayoutOldTextSize
