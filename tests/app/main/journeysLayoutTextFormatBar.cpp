// A text typed in bold and centred from the format bar, as a user styles a caption: a double
// click on empty space starts the text and shows the bar under the toolbar, B and then the
// centre button set what is typed, and a click beside the text ends the typing and hides the
// bar. The text keeps its font under the Mac's name for bold Helvetica and the Mac's number for
// centred paragraphs (2), and the page draws it centred in its box.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/FlattenData.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutTextFormatBar.h"
#include "layout/view/LayoutView.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileInfo>
#include <QImage>
#include <QTextEdit>
#include <QToolButton>
#include <QVariantList>
#include <QWidget>

using namespace journey;

namespace qvj_journeysLayoutTextFormatBar {
using journeySteps::layoutViewIn;

namespace {

LayoutElementText* formatBarOnlyText(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout() || v->layout()->elements().size() != 1)
        return nullptr;
    return dynamic_cast<LayoutElementText*>(v->layout()->elements()[0].get());
}

LayoutTextFormatBar* formatBarIn(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    QWidget* w = v ? static_cast<QWidget*>(v)->window() : nullptr;
    return w ? w->findChild<LayoutTextFormatBar*>() : nullptr;
}

QToolButton* formatBarButton(const QString& title, const char* name)
{
    LayoutTextFormatBar* bar = formatBarIn(title);
    return bar ? bar->findChild<QToolButton*>(QString::fromLatin1(name)) : nullptr;
}

// Every stored run's font name and paragraph alignment number, as "name align" joined by ", ".
QString formatBarStoredRuns(const QString& title)
{
    LayoutElementText* t = formatBarOnlyText(title);
    if (!t)
        return QStringLiteral("no single text element");
    const QVariantMap root = layoutUnarchive(t->textArchive()).toMap();
    const QVariant attrs = root.value(QStringLiteral("NSAttributes"));
    const QVariantList list = attrs.typeId() == QMetaType::QVariantList ? attrs.toList() : QVariantList{attrs};
    QStringList out;
    for (const QVariant& a : list) {
        const QVariantMap m = a.toMap();
        const QVariant style = m.value(QStringLiteral("NSParagraphStyle"));
        out << QStringLiteral("%1 %2").arg(m.value(QStringLiteral("NSFont")).toMap().value(QStringLiteral("NSName")).toString(),
                                           style.isValid() ? style.toMap().value(QStringLiteral("NSAlignment")).toString()
                                                           : QStringLiteral("none"));
    }
    return out.join(QStringLiteral(", "));
}

QPoint centreOf(QWidget* w) { return w ? w->rect().center() : QPoint(); }

// One click in the middle of the format bar's item `name`.
void clickFormatBarItem(const QString& title, const char* name)
{
    clickAt([title, name] { return static_cast<QWidget*>(formatBarButton(title, name)); },
            onMain([&] { return centreOf(formatBarButton(title, name)); }));
}

// A double click on the layout's empty space at (120, 150) starts a new text: waits until it is
// being typed, with the format bar shown.
void startTypingANewText(const QString& title)
{
    const QPoint at = onMain([&] {
        const double z = layoutViewIn(title)->layout()->zoom();
        return QPoint(int(120 * z), int(150 * z));
    });
    doubleClickAt([title] { return static_cast<QWidget*>(layoutViewIn(title)); }, at);
    waitFor(QStringLiteral("a text being typed, with the format bar"), [&] {
        LayoutView* v = layoutViewIn(title);
        LayoutTextFormatBar* bar = formatBarIn(title);
        return formatBarOnlyText(title) != nullptr && v->textEditor() != nullptr && v->textEditor()->hasFocus() &&
               bar && bar->isVisible();
    });
}

} // namespace

JOURNEY(layout_text_typed_bold_and_centred_from_the_format_bar)
{
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    auto view = [title] { return static_cast<QWidget*>(layoutViewIn(title)); };
    check(onMain([&] { return formatBarIn(title) != nullptr && !formatBarIn(title)->isVisible(); }),
          QStringLiteral("the layout window shows a format bar before any text is typed"));

    step(QStringLiteral("a double click on empty space starts a new text and shows the format bar"));
    startTypingANewText(title);

    step(QStringLiteral("B on the format bar"));
    clickFormatBarItem(title, "textFormatBold");
    waitFor(QStringLiteral("bold on for what is typed"), [&] {
        QToolButton* b = formatBarButton(title, "textFormatBold");
        return b && b->isChecked() && layoutViewIn(title)->textEditor()->hasFocus();
    });
    step(QStringLiteral("the word typed"));
    for (int k : {Qt::Key_C, Qt::Key_E, Qt::Key_L, Qt::Key_L})
        key(title, k);
    waitFor(QStringLiteral("the word in the editor"), [&] {
        QTextEdit* e = layoutViewIn(title)->textEditor();
        return e && e->toPlainText() == QStringLiteral("cell");
    });
    step(QStringLiteral("the centre button on the format bar"));
    clickFormatBarItem(title, "textFormatAlignCenter");
    waitFor(QStringLiteral("the paragraph centred"), [&] {
        QTextEdit* e = layoutViewIn(title)->textEditor();
        return e && (e->alignment() & Qt::AlignHCenter);
    });

    step(QStringLiteral("a click on empty space ends the typing and hides the bar"));
    const QPoint away = onMain([&] {
        const QRect shown = layoutViewIn(title)->visibleRegion().boundingRect();
        return QPoint(shown.left() + 20, shown.bottom() - 20);
    });
    clickAt(view, away);
    waitFor(QStringLiteral("the word in the element and the bar gone"), [&] {
        LayoutElementText* t = formatBarOnlyText(title);
        return t && t->plainText() == QStringLiteral("cell") && !formatBarIn(title)->isVisible();
    });
    const QString runs = onMain([&] { return formatBarStoredRuns(title); });
    check(runs == QStringLiteral("Helvetica-Bold 2"), QStringLiteral("the text is stored as %1").arg(runs));

    step(QStringLiteral("the page draws the word centred in its box"));
    const QString centring = onMain([&] {
        LayoutView* v = layoutViewIn(title);
        auto* w = static_cast<QWidget*>(v);
        const double z = v->layout()->zoom() * w->devicePixelRatioF();
        const QImage page = w->grab().toImage();
        const rectT<double> r = formatBarOnlyText(title)->destRect();
        const QRect box = QRectF(r.o.x * z, r.o.y * z, r.s.x * z, r.s.y * z).toAlignedRect() & page.rect();
        int first = -1, last = -1;
        for (int x = box.left(); x <= box.right(); ++x)
            for (int y = box.top(); y <= box.bottom(); ++y)
                if (qGray(page.pixel(x, y)) < 128) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        if (first < 0)
            return QStringLiteral("no ink");
        const double inkCentre = (first + last) / 2.0, boxCentre = box.left() + box.width() / 2.0;
        return std::abs(inkCentre - boxCentre) <= 3.0 * z
                   ? QStringLiteral("centred")
                   : QStringLiteral("ink from %1 to %2 in a box from %3 to %4").arg(first).arg(last).arg(box.left()).arg(box.right());
    });
    check(centring == QStringLiteral("centred"), QStringLiteral("the word is drawn %1").arg(centring));

    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

namespace {

// Turns the one text record of a saved layout into an old one (class version 2.5, which stores
// a whole text view) whose archive is missing, with its frame word on: the stream's 100-byte
// header, then each element as its length, the element block's tag and payload length, and the
// record (tag, version, the rectangle's archive, the automatic flag, the written time, then the
// text's class part: version, archive length, archive, frame word).
constexpr const char* kOldTextWithoutView = R"PY(
import struct, sys
p = sys.argv[1] + '/parameters'
b = open(p, 'rb').read()
head, rest = b[:100], b[100:]
tag, plen = struct.unpack_from('<II', rest, 4)
rec, after = rest[12:12 + plen], rest[12 + plen:]
etag = struct.unpack_from('<I', rec, 0)[0]
assert etag & 0xffff == 1511, etag
o = 8
o += 4 + struct.unpack_from('<i', rec, o)[0]
o += 4 + 8
version, tlen = struct.unpack_from('<fi', rec, o)
assert abs(version - 3.0) < 1e-6, version
new = rec[:o] + struct.pack('<fii', 2.5, 0, 1) + rec[o + 8 + tlen + 4:]
open(p, 'wb').write(head + struct.pack('<iII', len(new) + 8, tag, len(new)) + new + after)
)PY";

// The ink (dark pixels) of the page within the rectangle (layout points) grown by 4 points.
int formatBarInkAround(const QString& title, const rectT<double>& r)
{
    LayoutView* v = layoutViewIn(title);
    auto* w = static_cast<QWidget*>(v);
    const double z = v->layout()->zoom() * w->devicePixelRatioF();
    const QImage page = w->grab().toImage();
    const QRect box = QRectF((r.o.x - 4) * z, (r.o.y - 4) * z, (r.s.x + 8) * z, (r.s.y + 8) * z).toAlignedRect() & page.rect();
    int ink = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ink += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
    return ink;
}

} // namespace

// A layout whose text record is of the old kind that stores a whole text view, but without it
// (its archive missing), opened from File › Open: the text has no view, so the page shows
// nothing of it, not even the frame its record asks for, and a double click only selects it.
JOURNEY(layout_old_text_without_its_text_view_shows_nothing)
{
    const QString path = folder() + QStringLiteral("/caption.layout");
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    auto view = [title] { return static_cast<QWidget*>(layoutViewIn(title)); };

    step(QStringLiteral("a text typed on the page, saved and closed"));
    doubleClickAt(view, onMain([&] {
                      const double z = layoutViewIn(title)->layout()->zoom();
                      return QPoint(int(120 * z), int(150 * z));
                  }));
    waitFor(QStringLiteral("a text being typed"), [&] {
        LayoutView* v = layoutViewIn(title);
        return formatBarOnlyText(title) != nullptr && v->textEditor() != nullptr && v->textEditor()->hasFocus();
    });
    for (int k : {Qt::Key_C, Qt::Key_E, Qt::Key_L, Qt::Key_L})
        key(title, k);
    clickAt(view, onMain([&] {
                const QRect shown = layoutViewIn(title)->visibleRegion().boundingRect();
                return QPoint(shown.left() + 20, shown.bottom() - 20);
            }));
    waitFor(QStringLiteral("the word in the element"), [&] {
        LayoutElementText* t = formatBarOnlyText(title);
        return t && t->plainText() == QStringLiteral("cell");
    });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    answerSavePanel(path);
    const QString saved = QStringLiteral("caption.layout");
    waitWindow(saved);
    waitFor(QStringLiteral("the layout saved"), [&] {
        LayoutView* v = layoutViewIn(saved);
        return v && v->layout() && !v->layout()->isDirty() && QFileInfo::exists(path + QStringLiteral("/parameters"));
    });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(saved);

    step(QStringLiteral("the text record made an old one without its text view"));
    python(QString::fromUtf8(kOldTextWithoutView), {path});

    step(QStringLiteral("File › Open the layout"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitWindow(saved);
    waitFor(QStringLiteral("the old text read"), [&] {
        LayoutView* v = layoutViewIn(saved);
        LayoutElementText* t = formatBarOnlyText(saved);
        return v && !v->layout()->loading() && t && t->storesTextView() && t->frameSw();
    });
    bringToFront(saved);
    const int ink = onMain([&] { return formatBarInkAround(saved, formatBarOnlyText(saved)->destRect()); });
    check(ink == 0, QStringLiteral("the page shows %1 dark pixels where the text stands").arg(ink));

    step(QStringLiteral("a double click on it selects it and types nothing"));
    const QPoint on = onMain([&] {
        const double z = layoutViewIn(saved)->layout()->zoom();
        const rectT<double> r = formatBarOnlyText(saved)->destRect();
        return QPoint(int((r.o.x + r.s.x / 2) * z), int((r.o.y + r.s.y / 2) * z));
    });
    doubleClickAt([saved] { return static_cast<QWidget*>(layoutViewIn(saved)); }, on);
    waitFor(QStringLiteral("the text selected"), [&] {
        LayoutElementText* t = formatBarOnlyText(saved);
        return t && t->isSelected();
    });
    check(onMain([&] {
              LayoutView* v = layoutViewIn(saved);
              return !formatBarOnlyText(saved)->isEditing() && (!v->textEditor() || !v->textEditor()->isVisible());
          }),
          QStringLiteral("the text without a view is being typed"));
    quit();
}

// A word typed in a colour chosen from the format bar: its colour item opens the colour panel on
// the colour of what is typed (black), the user picks green and presses OK, and the word is
// stored and drawn green.
JOURNEY(layout_text_typed_in_a_colour_chosen_from_the_format_bar)
{
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    auto view = [title] { return static_cast<QWidget*>(layoutViewIn(title)); };
    step(QStringLiteral("a double click on empty space starts a new text and shows the format bar"));
    startTypingANewText(title);

    step(QStringLiteral("the colour item on the format bar"));
    clickFormatBarItem(title, "textFormatColor");
    const QString offered = journeySteps::colourPickerOffers().name();
    check(offered == QStringLiteral("#000000"), QStringLiteral("the panel offers the typing colour, black (%1)").arg(offered));
    // The user's choice in the panel: pure green.
    runOnMain([] { journeySteps::shownColourPicker()->setCurrentColor(QColor(0, 255, 0)); });
    journeySteps::acceptTheColourPicker();
    waitFor(QStringLiteral("the colour panel closed and the typing goes on"), [&] {
        return onMain([&] {
            QTextEdit* e = layoutViewIn(title)->textEditor();
            return journeySteps::shownColourPicker() == nullptr && e && e->hasFocus();
        });
    });

    step(QStringLiteral("the word typed"));
    for (int k : {Qt::Key_C, Qt::Key_E, Qt::Key_L, Qt::Key_L})
        key(title, k);
    waitFor(QStringLiteral("the word in the editor"), [&] {
        QTextEdit* e = layoutViewIn(title)->textEditor();
        return e && e->toPlainText() == QStringLiteral("cell");
    });
    step(QStringLiteral("a click on empty space ends the typing"));
    const QPoint away = onMain([&] {
        const QRect shown = layoutViewIn(title)->visibleRegion().boundingRect();
        return QPoint(shown.left() + 20, shown.bottom() - 20);
    });
    clickAt(view, away);
    waitFor(QStringLiteral("the word in the element and the bar gone"), [&] {
        LayoutElementText* t = formatBarOnlyText(title);
        return t && t->plainText() == QStringLiteral("cell") && !formatBarIn(title)->isVisible();
    });
    const QString stored = onMain([&] {
        const RtfDocument doc = formatBarOnlyText(title)->richText();
        QStringList colours;
        for (const RtfParagraph& para : doc.paragraphs)
            for (const RtfRun& run : para.runs)
                if (!run.text.isEmpty())
                    colours << (run.format.color ? QStringLiteral("%1,%2,%3").arg(run.format.color->r).arg(run.format.color->g).arg(run.format.color->b)
                                                 : QStringLiteral("default"));
        return colours.join(QLatin1Char(' '));
    });
    check(stored == QStringLiteral("0,255,0"), QStringLiteral("the word is stored in green (%1)").arg(stored));

    step(QStringLiteral("the page draws the word green"));
    const int green = onMain([&] {
        LayoutView* v = layoutViewIn(title);
        auto* w = static_cast<QWidget*>(v);
        const double z = v->layout()->zoom() * w->devicePixelRatioF();
        const QImage page = w->grab().toImage();
        const rectT<double> r = formatBarOnlyText(title)->destRect();
        const QRect box = QRectF(r.o.x * z, r.o.y * z, r.s.x * z, r.s.y * z).toAlignedRect() & page.rect();
        int n = 0;
        for (int x = box.left(); x <= box.right(); ++x)
            for (int y = box.top(); y <= box.bottom(); ++y) {
                const QRgb c = page.pixel(x, y);
                n += qGreen(c) > 160 && qRed(c) < 90 && qBlue(c) < 90;
            }
        return n;
    });
    check(green > 20, QStringLiteral("green pixels in the word's box (%1)").arg(green));
    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysLayoutTextFormatBar
