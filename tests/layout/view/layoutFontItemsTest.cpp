// The toolbar's font items: the font item puts the selected texts in the chosen font and new
// texts take it; the size stepper (shown with a text in the selection) steps every run's size
// and returns to 0; typing keeps a text's font.
#include "tests/layout/view/layoutViewTestSupport.h"

#include "core/pref.h"
#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementText.h"
#include "layout/view/layoutDrawing.h"

#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>

using namespace lvtest;

namespace {

class LayoutFontItemsTest : public LayoutWindowFixture {
protected:
    void SetUp() override
    {
        LayoutWindowFixture::SetUp();
        savedFont = Pref(QStringLiteral("LayoutElementTextDefaultFont")).value();
        Pref(QStringLiteral("LayoutElementTextDefaultFont")).setValue(QVariant());
    }
    void TearDown() override
    {
        LayoutWindowController::setFontChooser({});
        Pref(QStringLiteral("LayoutElementTextDefaultFont")).setValue(savedFont);
        LayoutWindowFixture::TearDown();
    }
    static QString fontOf(const LayoutElementText& t)
    {
        QString name;
        double size = 0;
        return t.textFont(&name, &size) ? QStringLiteral("%1 %2").arg(name).arg(size) : QStringLiteral("none");
    }
    QVariant savedFont;
};

} // namespace

TEST_F(LayoutFontItemsTest, FontItemAndStepperChangeTheSelectedTexts)
{
    QVLayoutFile* f = newFileWindow();
    LayoutController* layout = f->layout();
    LayoutView* view = f->layoutView();
    const vec2<double> at(40, 50), size(200, 20), other(40, 200);
    auto text = std::dynamic_pointer_cast<LayoutElementText>(layout->addText("cells", QByteArray(), at, &size));
    auto unselected = std::dynamic_pointer_cast<LayoutElementText>(layout->addText("day", QByteArray(), other, &size));
    ASSERT_TRUE(text && unselected);
    view->select({text});
    view->grab();   // the toolbar follows the selection as the view draws
    flushEvents();
    auto* stepper = f->window()->findChild<QSpinBox*>("toolbarFontSizeStepper");
    auto* fonts = f->window()->findChild<QToolButton*>("toolbarFonts");
    ASSERT_TRUE(stepper && fonts);
    EXPECT_FALSE(stepper->isHidden());   // a text is selected

    QFont asked;
    LayoutWindowController::setFontChooser([&](QWidget*, const QFont& initial) -> std::optional<QFont> {
        asked = initial;
        QFont chosen(QStringLiteral("Courier"));
        chosen.setBold(true);
        chosen.setPointSizeF(15);
        return chosen;
    });
    layout->setIsDirty(false);
    fonts->click();
    EXPECT_EQ(asked.family(), layoutDefaultFont().family());   // nothing chosen before
    EXPECT_EQ(fontOf(*text), "Courier-Bold 15");
    EXPECT_EQ(fontOf(*unselected), "Helvetica 10");   // the font new texts take while none was chosen
    EXPECT_TRUE(layout->isDirty());
    EXPECT_EQ(layoutTextFont(*text).family(), QStringLiteral("Courier"));
    EXPECT_TRUE(layoutTextFont(*text).bold());

    stepper->setValue(1);
    EXPECT_EQ(fontOf(*text), "Courier-Bold 16");
    EXPECT_EQ(stepper->value(), 0);
    stepper->setValue(-1);
    stepper->setValue(-1);
    EXPECT_EQ(fontOf(*text), "Courier-Bold 14");

    // Typing in place keeps the font.
    ASSERT_TRUE(view->beginTextEditing(text));
    view->textEditor()->setPlainText("cells, day 3");
    view->endTextEditing();
    EXPECT_EQ(text->plainText(), "cells, day 3");
    EXPECT_EQ(fontOf(*text), "Courier-Bold 14");

    // A new text made by a double click takes the font chosen last.
    view->deSelectAll();
    view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, 300, 500, 0, 1, 10.0));
    view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, 300, 500, 0, 1, 10.05));
    view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, 300, 500, 0, 2, 10.1));
    view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, 300, 500, 0, 2, 10.15));
    ASSERT_EQ(layout->elements().size(), 3u);
    auto* made = dynamic_cast<LayoutElementText*>(layout->elements().back().get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(fontOf(*made), "Courier-Bold 15");
}

// A selected group hands the chosen font to the texts it holds, those of a group inside it too;
// a text outside the selection keeps its own.
TEST_F(LayoutFontItemsTest, FontItemReachesTheTextsOfASelectedGroup)
{
    QVLayoutFile* f = newFileWindow();
    LayoutController* layout = f->layout();
    LayoutView* view = f->layoutView();
    const vec2<double> size(200, 20);
    auto a = std::dynamic_pointer_cast<LayoutElementText>(
        layout->addText("cells", QByteArray(), vec2<double>(40, 50), &size));
    auto b = std::dynamic_pointer_cast<LayoutElementText>(
        layout->addText("day 3", QByteArray(), vec2<double>(40, 100), &size));
    auto c = std::dynamic_pointer_cast<LayoutElementText>(
        layout->addText("dish 2", QByteArray(), vec2<double>(40, 150), &size));
    auto outside = std::dynamic_pointer_cast<LayoutElementText>(
        layout->addText("control", QByteArray(), vec2<double>(40, 300), &size));
    ASSERT_TRUE(a && b && c && outside);
    auto inner = layout->addGroup({b, c});
    ASSERT_NE(inner, nullptr);
    auto outer = layout->addGroup({a, inner});
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(layout->elements().size(), 2u);   // the outer group and the lone text
    view->select({outer});
    view->grab();
    flushEvents();
    auto* fonts = f->window()->findChild<QToolButton*>("toolbarFonts");
    ASSERT_NE(fonts, nullptr);
    LayoutWindowController::setFontChooser([](QWidget*, const QFont&) -> std::optional<QFont> {
        QFont chosen(QStringLiteral("Courier"));
        chosen.setPointSizeF(13);
        return chosen;
    });
    layout->setIsDirty(false);
    fonts->click();
    EXPECT_EQ(fontOf(*a), "Courier 13");
    EXPECT_EQ(fontOf(*b), "Courier 13");
    EXPECT_EQ(fontOf(*c), "Courier 13");
    EXPECT_EQ(fontOf(*outside), "Helvetica 10");
    EXPECT_TRUE(layout->isDirty());
}
