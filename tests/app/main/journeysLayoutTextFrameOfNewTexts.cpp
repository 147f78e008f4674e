// The text frame switch of the layout's tool row as the setting of new texts: a text typed on a
// new page, selected and framed with "frame", then a second text started with a double click on
// empty space: the second is framed from the start, drawn with its frame.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/pref.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"

#include <QImage>
#include <QTextEdit>
#include <QWidget>

#include <functional>

using namespace journey;

namespace qvj_journeysLayoutTextFrameOfNewTexts {
using journeySteps::layoutViewIn;

namespace {

// The text element of the layout whose text is `words`, or none.
LayoutElementText* frameOfNewTextsText(const QString& title, const QString& words)
{
    LayoutView* v = layoutViewIn(title);
    if (!v || !v->layout())
        return nullptr;
    for (const LayoutElementRef& e : v->layout()->elements())
        if (auto* t = dynamic_cast<LayoutElementText*>(e.get()); t && t->plainText() == words)
            return t;
    return nullptr;
}

// How many dark pixels of a grab of the view lie across the left side of the text `words`, at
// the height of its middle, from 2 points outside to 1 point inside (left of its first letter).
int frameOfNewTextsLeftSide(const QString& title, const QString& words)
{
    waitFor(QStringLiteral("the layout drawn"), [] { return programIdle(); });
    return onMain([&] {
        LayoutView* v = layoutViewIn(title);
        LayoutElementText* t = frameOfNewTextsText(title, words);
        if (!v || !t)
            return -1;
        const QImage shot = v->grab().toImage();
        const double scale = v->layout()->zoom() * shot.devicePixelRatio();
        const rectT<double> r = t->destRect();
        const int y = int((r.o.y + r.s.y / 2) * scale);
        int dark = 0;
        for (int x = int((r.o.x - 2) * scale); x <= int((r.o.x + 1) * scale); ++x)
            if (shot.rect().contains(x, y))
                dark += qGray(shot.pixel(x, y)) < 160 ? 1 : 0;
        return dark;
    });
}

// A text typed on the page where the double click at the page point `at` starts it, ended with
// a click on empty space.
void frameOfNewTextsType(const QString& title, QPointF at, int qtKey, const QString& words)
{
    const std::function<QWidget*()> view = [title]() -> QWidget* { return layoutViewIn(title); };
    const QPoint p = onMain([&] {
        const double z = layoutViewIn(title)->layout()->zoom();
        return QPoint(int(at.x() * z), int(at.y() * z));
    });
    doubleClickAt(view, p);
    waitFor(QStringLiteral("a text being typed"), [&] {
        LayoutView* v = layoutViewIn(title);
        return v->textEditor() != nullptr && v->textEditor()->hasFocus() && v->textEditor()->toPlainText().isEmpty();
    });
    key(title, qtKey);
    waitFor(QStringLiteral("the letter in the editor"), [&] {
        QTextEdit* e = layoutViewIn(title)->textEditor();
        return e && e->toPlainText() == words;
    });
    const QPoint away = onMain([&] {
        // Left of the texts, inside what the window shows of the page.
        const QRect shown = layoutViewIn(title)->visibleRegion().boundingRect();
        return QPoint(shown.left() + 20, shown.bottom() - 20);
    });
    clickAt(view, away);
    waitFor(QStringLiteral("the text kept in its element"),
            [&] { return programIdle() && frameOfNewTextsText(title, words) != nullptr; });
}

} // namespace

JOURNEY(layout_text_frame_switched_on_frames_the_next_new_text)
{
    const QString title = journeySteps::startWithANewLayout();
    const std::function<QWidget*()> view = [title]() -> QWidget* { return layoutViewIn(title); };

    step(QStringLiteral("a first text typed: no frame, as a fresh start has it"));
    frameOfNewTextsType(title, QPointF(120, 150), Qt::Key_A, QStringLiteral("a"));
    check(onMain([&] { return !frameOfNewTextsText(title, QStringLiteral("a"))->frameSw(); }),
          QStringLiteral("the first text is framed before the switch was touched"));
    const int before = frameOfNewTextsLeftSide(title, QStringLiteral("a"));
    check(before == 0, QStringLiteral("%1 dark pixels beside the unframed text").arg(before));

    step(QStringLiteral("the first text selected, its frame switched on in the tool row"));
    const QPoint onFirst = onMain([&] {
        const double z = layoutViewIn(title)->layout()->zoom();
        const rectT<double> r = frameOfNewTextsText(title, QStringLiteral("a"))->destRect();
        return QPoint(int((r.o.x + 30) * z), int((r.o.y + r.s.y / 2) * z));
    });
    clickAt(view, onFirst);
    waitFor(QStringLiteral("the text selected, its frame switch shown"), [&] {
        LayoutElementText* t = frameOfNewTextsText(title, QStringLiteral("a"));
        QWidget* w = window(title);
        QWidget* sw = w ? w->findChild<QWidget*>(QStringLiteral("textFrameSwitch")) : nullptr;
        return programIdle() && t && t->isSelected() && sw && sw->isVisible();
    });
    click(title, QStringLiteral("frame"));
    waitFor(QStringLiteral("the first text framed"),
            [&] { return frameOfNewTextsText(title, QStringLiteral("a"))->frameSw(); });

    step(QStringLiteral("a second text started on empty space"));
    frameOfNewTextsType(title, QPointF(120, 260), Qt::Key_B, QStringLiteral("b"));
    check(onMain([&] { return frameOfNewTextsText(title, QStringLiteral("b"))->frameSw(); }),
          QStringLiteral("the second text has no frame"));
    const int drawn = frameOfNewTextsLeftSide(title, QStringLiteral("b"));
    check(drawn >= 1, QStringLiteral("%1 dark pixels beside the second text").arg(drawn));
    check(onMain([] { return Pref(QStringLiteral("layoutToolbartextFrame")).getBool(false); }),
          QStringLiteral("the frame is not kept as the setting of new texts"));

    journeySteps::quitLeavingTheLayoutUnsaved();
}

} // namespace qvj_journeysLayoutTextFrameOfNewTexts
