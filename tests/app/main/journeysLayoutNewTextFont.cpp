// A text typed on a new layout page, as a user starts one: a double click on empty space, then
// the keys. While no font has been chosen it is set in Helvetica at 10 points, and that font is
// kept as the one new texts take.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/pref.h"
#include "core/rtfCodec.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"

#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

using namespace journey;

namespace qvj_journeysLayoutNewTextFont {
using journeySteps::layoutViewIn;

namespace {

// The one text element of the layout, or none.
LayoutElementText* newTextFontOnlyText(const QString& title)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout() || v->layout()->elements().size() != 1)
        return nullptr;
    return dynamic_cast<LayoutElementText*>(v->layout()->elements()[0].get());
}

// "name size" of the text's font, or what is missing.
QString newTextFontOf(const QString& title)
{
    LayoutElementText* t = newTextFontOnlyText(title);
    if (!t)
        return QStringLiteral("no single text element");
    QString name;
    double size = 0;
    if (!t->textFont(&name, &size))
        return QStringLiteral("a text naming no font");
    return QStringLiteral("%1 %2").arg(name).arg(size);
}

} // namespace

JOURNEY(layout_new_text_typed_on_the_page_is_helvetica_10)
{
    start();
    waitWindow(QStringLiteral("Log"));
    const QString title = journeySteps::newLayoutWindow();
    bringToFront(title);
    check(onMain([] { return !Pref(QStringLiteral("LayoutElementTextDefaultFont")).value().isValid(); }),
          QStringLiteral("a fresh start has a font chosen for new texts already"));
    auto view = [title] { return static_cast<QWidget*>(layoutViewIn(title)); };

    step(QStringLiteral("a double click on empty space starts a new text"));
    const QPoint at = onMain([&] {
        const double z = layoutViewIn(title)->layout()->zoom();
        return QPoint(int(120 * z), int(150 * z));
    });
    doubleClickAt(view, at);
    waitFor(QStringLiteral("a text being typed"), [&] {
        LayoutView* v = layoutViewIn(title);
        return newTextFontOnlyText(title) != nullptr && v->textEditor() != nullptr && v->textEditor()->hasFocus();
    });
    const QString font = onMain([&] { return newTextFontOf(title); });
    check(font == QStringLiteral("Helvetica 10"), QStringLiteral("the new text is set in %1").arg(font));
    const QString editorFont = onMain([&] {
        const QFont f = layoutViewIn(title)->textEditor()->document()->defaultFont();
        return QStringLiteral("%1").arg(f.pointSizeF() / layoutViewIn(title)->layout()->zoom());
    });
    check(editorFont == QStringLiteral("10"), QStringLiteral("the text is typed at %1 points").arg(editorFont));

    step(QStringLiteral("the word typed"));
    for (int k : {Qt::Key_C, Qt::Key_E, Qt::Key_L, Qt::Key_L})
        key(title, k);
    waitFor(QStringLiteral("the word in the editor"), [&] {
        QTextEdit* e = layoutViewIn(title)->textEditor();
        return e && e->toPlainText() == QStringLiteral("cell");
    });
    step(QStringLiteral("a click on empty space ends the typing"));
    const QPoint away = onMain([&] {
        // Below the new text, inside what the window shows of the page.
        const QRect shown = layoutViewIn(title)->visibleRegion().boundingRect();
        return QPoint(shown.left() + 20, shown.bottom() - 20);
    });
    clickAt(view, away);
    step(QStringLiteral("the typed word is kept in the element, in the same font"));
    waitFor(QStringLiteral("the word in the element"), [&] {
        LayoutElementText* t = newTextFontOnlyText(title);
        return t && t->plainText() == QStringLiteral("cell");
    });
    const QString typedFont = onMain([&] {
        LayoutElementText* t = newTextFontOnlyText(title);
        const RtfDocument doc = t->richText();
        QStringList sizes;
        for (const RtfParagraph& p : doc.paragraphs)
            for (const RtfRun& r : p.runs)
                sizes << QString::number(r.format.pointSize);
        return sizes.join(QLatin1Char(' '));
    });
    check(typedFont == QStringLiteral("10"), QStringLiteral("the typed word's runs are at %1 points").arg(typedFont));
    const QVariantMap chosen = onMain([] { return Pref(QStringLiteral("LayoutElementTextDefaultFont")).value().toMap(); });
    check(chosen.value(QStringLiteral("NSName")).toString() == QStringLiteral("Helvetica") &&
              chosen.value(QStringLiteral("NSSize")).toDouble() == 10.0,
          QStringLiteral("new texts would take %1 %2").arg(chosen.value(QStringLiteral("NSName")).toString())
              .arg(chosen.value(QStringLiteral("NSSize")).toDouble()));

    const QString question = QStringLiteral("has:This layout has been modified.");
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(question);
    click(question, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysLayoutNewTextFont
