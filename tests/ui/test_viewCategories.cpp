#include "ui/HTMLNoteWindow.h"
#include "ui/PlacardNS.h"
#include "ui/TabViewNS.h"
#include "ui/ViewCategoriesNS.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <tuple>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "platform/gui/GraphicsContextNS.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/QVControl.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"

namespace {

// A custom view that draws a grey background and its placard.
class PlacardView : public ViewNS {
public:
    PlacardNS placard;
    void drawRect(GraphicsContextNS& ctx, const QRectF&) override
    {
        ctx.painter().fillRect(bounds(), QColor(40, 40, 40));
        placard.draw();
    }
};

class CategoryWriterView : public ViewNS {
public:
    PasteboardWritersNS pasteboardWriters() override { return {PasteboardWriterNS::string("from the view")}; }
};

bool isPlacardColour(const QColor& c)
{
    return c.red() > 180 && c.green() > 180 && c.blue() < 170;
}

} // namespace

TEST(ViewCategories, FlippedRectMeasuresDownFromTheTop)
{
    ViewNS v;
    v.resize(100, 50);
    const rectT<double> r = flippedRect(&v, rectT<double>(10, 5, -4, 20));
    EXPECT_DOUBLE_EQ(r.o.x, 6);  // the left edge
    EXPECT_DOUBLE_EQ(r.o.y, 25); // 50 - (5 + 20)
    EXPECT_DOUBLE_EQ(r.s.x, -4); // the size is kept
    EXPECT_DOUBLE_EQ(r.s.y, 20);
}

TEST(ViewCategories, HiliteDisablesControlsOnly)
{
    QWidget box;
    auto* button = new QPushButton("b", &box);
    auto* inner = new QWidget(&box);
    auto* check = new QCheckBox("c", inner);
    EXPECT_EQ(hilite(&box, true), &box);
    EXPECT_TRUE(box.isEnabled()); // a container cannot be enabled or disabled
    EXPECT_EQ(hilite(button, true), button);
    EXPECT_FALSE(button->isEnabled());
    hilite(button, false);
    EXPECT_TRUE(button->isEnabled());
    hiliteWithSubviews(&box, true);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(check->isEnabled());
    EXPECT_TRUE(inner->isEnabled());
    setHilite(check, false);
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(hilite(nullptr, true), nullptr);
}

TEST(ViewCategories, FindTagSearchesDepthFirstBelowTheView)
{
    QWidget root;
    QVControl::setTag(&root, 5);
    auto* first = new QWidget(&root);               // no tag of its own
    auto* deep = new QLabel(first);
    QVControl::setTag(deep, 5);
    auto* later = new QLabel(&root);
    QVControl::setTag(later, 5);
    EXPECT_EQ(findTag(&root, 5), deep);             // the nested one comes first; root is not tested
    EXPECT_EQ(findTag(&root, 6), nullptr);
    EXPECT_EQ(findTag(first, 5), deep);
}

TEST(ViewCategories, ScaleOfViews)
{
    ViewNS v;
    v.resize(100, 100);
    setScale(&v, vec2<double>(3, 3));
    setScale(&v, vec2<double>(2, 2));
    EXPECT_EQ(scale(&v).x, 2.0);
    EXPECT_EQ(scale(&v).y, 2.0);
    resetScaling(&v);
    EXPECT_EQ(scale(&v).x, 1.0);
    setScaleWithoutUpdateDisplay(&v, vec2<double>(0.5, 4));
    EXPECT_EQ(scale(&v).y, 4.0);
    QWidget plain;
    EXPECT_EQ(scale(&plain).x, 1.0);
}

TEST(ViewCategories, MouseInsideIncludesTheEdges)
{
    ViewNS v;
    v.setGeometry(100, 100, 80, 40);
    v.show();
    QApplication::processEvents();
    // The top-right corner of the bounds (y up): widget point (80, 0).
    QCursor::setPos(v.mapToGlobal(QPoint(80, 0)));
    if (QCursor::pos() != v.mapToGlobal(QPoint(80, 0)))
        GTEST_SKIP() << "the platform does not move the pointer";
    EXPECT_TRUE(isMouseIn(&v));
    const vec2<double> m = mousePos(&v);
    EXPECT_DOUBLE_EQ(m.x, 80);
    EXPECT_DOUBLE_EQ(m.y, 40);
    EXPECT_TRUE(isMouseInVisibleRect(&v));
    QCursor::setPos(v.mapToGlobal(QPoint(82, 0)));
    EXPECT_FALSE(isMouseIn(&v));
    QCursor::setPos(v.mapToGlobal(QPoint(10, 10)));
    v.hide();
    EXPECT_FALSE(isMouseIn(&v)); // a hidden view never has the mouse
}

TEST(ViewCategories, CopyImagePutsWritersOrAnImage)
{
    ViewNS plain;
    plain.resize(30, 20);
    copyImage(&plain);
    QStringList types = PasteboardNS::general().types();
    EXPECT_FALSE(types.contains(pbNS::String));
    EXPECT_TRUE(types.contains(pbNS::PDF) || types.contains(pbNS::TIFF) || types.contains(pbNS::PNG));

    CategoryWriterView writer;
    writer.resize(30, 20);
    copyImage(&writer);
    types = PasteboardNS::general().types();
    EXPECT_TRUE(types.contains(pbNS::String));
    EXPECT_FALSE(types.contains(pbNS::PDF));
    EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String), "from the view");
    EXPECT_FALSE(makeNSImage(&plain).isNull());
    EXPECT_TRUE(makeNSImageAsBitmap(&plain).toImage().width() == 30);
}

TEST(Placard, KeepsItsScreenSizeWhenTheViewIsZoomed)
{
    PlacardView v;
    v.resize(200, 100);
    PlacardNS p;
    const vec2<double> plain = p.sizeWithText("x = 12.5", &v, false);
    EXPECT_DOUBLE_EQ(p.font.pointSizeF(), 11.0);
    setScale(&v, vec2<double>(2, 2));
    const vec2<double> zoomed = p.sizeWithText("x = 12.5", &v, true);
    EXPECT_DOUBLE_EQ(p.font.pointSizeF(), 5.5);
    EXPECT_TRUE(p.font.italic());
    EXPECT_NEAR(zoomed.x, plain.x / 2, 1e-9);
    EXPECT_NEAR(zoomed.y, plain.y / 2, 1e-9);
}

TEST(Placard, DrawsWhenShownAndNothingWhenHidden)
{
    PlacardView v;
    v.resize(200, 100);
    v.placard.setText("t = 3 s", &v, vec2<double>(20, 30), false);
    EXPECT_EQ(v.placard.frame.o.x, 20);
    EXPECT_EQ(v.placard.frame.o.y, 30);
    EXPECT_GT(v.placard.frame.s.x, 10);
    // Inside the placard (view coordinates, y up) the colour is pale yellow.
    const double cx = 20 + 1, cy = 30 + 1;
    QImage img = v.renderImage(v.bounds());
    const QPoint px(int(cx), int(100 - cy - 1));
    EXPECT_TRUE(isPlacardColour(img.pixelColor(px))) << img.pixelColor(px).name().toStdString();
    EXPECT_FALSE(isPlacardColour(img.pixelColor(150, 10)));

    v.placard.hide();
    EXPECT_TRUE(v.placard.text.isEmpty());
    img = v.renderImage(v.bounds());
    EXPECT_FALSE(isPlacardColour(img.pixelColor(px)));
    v.placard.draw(); // outside drawing: nothing happens
}

// Drawn, the placard covers the same screen pixels, and its text the same ink, at every zoom of
// the view as in an unzoomed one: the text was laid out in the font of 11 / zoom points, whose
// rounded advances made the line narrower or wider than its placard (cut off at 400 %).
TEST(Placard, IsDrawnAtTheSameScreenSizeWhenTheViewIsZoomed)
{
    struct Drawn {
        QRect box;   // the pale-yellow pixels
        QRect ink;   // the text's dark pixels
    };
    auto drawnAt = [](double zoom) {
        PlacardView v;
        v.resize(300, 120);
        setScale(&v, vec2<double>(zoom, zoom));
        // 40, 30 screen points from the view's corner whatever the zoom.
        v.placard.setText("x = 12.5 um, t = 300 s", &v, vec2<double>(40 / zoom, 30 / zoom), false);
        const QImage img = v.grab().toImage().convertToFormat(QImage::Format_RGB32);
        Drawn d;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (isPlacardColour(c))
                    d.box |= QRect(x, y, 1, 1);
                else if (c.lightness() < 30 && c != QColor(40, 40, 40))
                    d.ink |= QRect(x, y, 1, 1);
            }
        return d;
    };
    const Drawn plain = drawnAt(1);
    ASSERT_FALSE(plain.box.isEmpty());
    ASSERT_FALSE(plain.ink.isEmpty());
    ASSERT_TRUE(plain.box.contains(plain.ink.adjusted(-1, 0, 1, 0)));   // a margin either side
    for (double zoom : {0.25, 0.5, 2.0, 4.0}) {
        const Drawn d = drawnAt(zoom);
        const QString at = QStringLiteral("zoom %1").arg(zoom);
        for (const auto& [got, want, what] : {std::tuple{d.box, plain.box, "placard"}, std::tuple{d.ink, plain.ink, "text"}}) {
            EXPECT_NEAR(got.left(), want.left(), 1) << what << " at " << at.toStdString();
            EXPECT_NEAR(got.right(), want.right(), 1) << what << " at " << at.toStdString();
            EXPECT_NEAR(got.top(), want.top(), 1) << what << " at " << at.toStdString();
            EXPECT_NEAR(got.bottom(), want.bottom(), 1) << what << " at " << at.toStdString();
        }
    }
}

TEST(AttributedStringWithFont, FallsBackToHelvetica12)
{
    auto fontOf = [](const AttributedString& s) {
        return TextFont::fromVariant(s.attributesAtIndex(0).value(kFontAttributeName));
    };
    const AttributedString a = attributedStringWithFont("abc", "DejaVu Sans", QColor(255, 0, 0), 9);
    ASSERT_TRUE(fontOf(a).has_value());
    EXPECT_EQ(fontOf(a)->family, "DejaVu Sans");
    EXPECT_EQ(fontOf(a)->pointSize, 9.0);
    const auto col = TextColor::fromVariant(a.attributesAtIndex(0).value(kForegroundColorAttributeName));
    ASSERT_TRUE(col.has_value());
    EXPECT_DOUBLE_EQ(col->red, 1.0);
    for (const AttributedString& s : {attributedStringWithFont("abc", "DejaVu Sans", QColor(), 0),
                                      attributedStringWithFont("abc", "No Such Family Anywhere", QColor(), 14)}) {
        ASSERT_TRUE(fontOf(s).has_value());
        EXPECT_EQ(fontOf(s)->family, "Helvetica");
        EXPECT_EQ(fontOf(s)->pointSize, 12.0);
        EXPECT_FALSE(s.attributesAtIndex(0).contains(kForegroundColorAttributeName));
    }
    EXPECT_EQ(attributedStringWithFont(QString(), "DejaVu Sans", QColor(), 9).length(), 0);
}

namespace {
class ActionRecorder : public windowT {
public:
    QList<int64_t> actions;
    bool action(int64_t tag) override
    {
        actions.append(tag);
        return windowT::action(tag);
    }
};
} // namespace

TEST(TabView, IntegerValueIsTheOneBasedTabAndMouseSwitchesSendAction)
{
    ActionRecorder owner;
    auto* window = new WindowNS(QRectF(100, 100, 300, 200));
    auto* controller = new wincNS;
    ASSERT_NE(controller->initWithWindow(window, &owner), nullptr);
    auto* layout = new QVBoxLayout(window->contentView());
    auto* tabs = new TabViewNS;
    tabs->setTag(7);
    for (const char* t : {"One", "Two", "Three"})
        tabs->addTab(new QWidget, t);
    layout->addWidget(tabs);
    window->show();
    QApplication::processEvents();

    tabs->setIntegerValue(2);
    EXPECT_EQ(tabs->integerValue(), 2);
    EXPECT_EQ(tabs->intVal(), 2);
    tabs->setIntValue(9); // no such tab: nothing changes
    EXPECT_EQ(tabs->longValue(), 2);
    EXPECT_EQ(QVControl::integerValue(tabs), 2);

    auto clickTab = [&](int index) {
        const QPointF c = tabs->tabBar()->tabRect(index).center();
        QMouseEvent press(QEvent::MouseButtonPress, c, tabs->tabBar()->mapToGlobal(c), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, c, tabs->tabBar()->mapToGlobal(c), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tabs->tabBar(), &press);
        QApplication::sendEvent(tabs->tabBar(), &release);
    };
    clickTab(1); // the selected tab: no action
    EXPECT_TRUE(owner.actions.isEmpty());
    clickTab(2);
    EXPECT_EQ(tabs->integerValue(), 3);
    EXPECT_EQ(owner.actions, QList<int64_t>({7}));
    owner.close();
}

TEST(Box, CarriesATag)
{
    BoxNS box("Options");
    box.setTag(12);
    EXPECT_EQ(box.tag(), 12);
    QWidget root;
    box.setParent(&root);
    EXPECT_EQ(findTag(&root, 12), &box);
    box.setParent(nullptr);
}

TEST(HTMLNote, ClickOnAPictureHalvesThenDoublesItsHeight)
{
    HTMLNoteWindow w;
    QTextEdit* view = w.webview();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isReadOnly());
    QImage pic(40, 20, QImage::Format_RGB32);
    pic.fill(Qt::blue);
    view->document()->addResource(QTextDocument::ImageResource, QUrl("pic"), pic);
    view->setHtml("<p><img src=\"pic\"></p><p>text</p>");
    w.show();
    QApplication::processEvents();
    HTMLNoteWindow::setToggleCounter(0);
    auto heightOfPicture = [&] {
        QTextCursor c(view->document());
        c.setPosition(1);
        return c.charFormat().toImageFormat().height();
    };
    QTextCursor at(view->document());
    at.setPosition(0);
    const QPoint where = view->cursorRect(at).center() + QPoint(5, 0);
    w.mouseUpOverElement(where);
    EXPECT_EQ(heightOfPicture(), 10.0);
    w.mouseUpOverElement(where);
    EXPECT_EQ(heightOfPicture(), 20.0);
    EXPECT_EQ(HTMLNoteWindow::toggleCounter(), 2);
    w.gotoBottomLine();
    EXPECT_EQ(view->textCursor().position(), view->document()->characterCount() - 1);
}

#include <QToolBar>

#include "ui/toolbarExt.h"

TEST(ToolbarItems, InsertedOnceRemovedByItem)
{
    QToolBar bar;
    QAction a("a"), b("b"), c("c");
    appendItem(&bar, &a);
    appendItem(&bar, &b);
    insertItem(&bar, &c, 0);
    EXPECT_EQ(bar.actions(), (QList<QAction*>{&c, &a, &b}));
    insertItem(&bar, &a, 2); // already there: nothing changes
    EXPECT_EQ(bar.actions(), (QList<QAction*>{&c, &a, &b}));
    removeItem(&bar, &a);
    EXPECT_EQ(bar.actions(), (QList<QAction*>{&c, &b}));
    removeItem(&bar, &a); // absent: nothing
    appendOrRemoveItem(&bar, &a, true);
    EXPECT_EQ(bar.actions(), (QList<QAction*>{&c, &b, &a}));
    appendOrRemoveItem(&bar, &c, false);
    EXPECT_EQ(bar.actions(), (QList<QAction*>{&b, &a}));
    insertItem(&bar, &c, 99); // beyond the end: at the end
    EXPECT_EQ(bar.actions().last(), &c);
}

namespace {

// A text field has one hilite rule however it is reached (the view rule, the control rule or a
// subtree): an editable field is disabled, a label stays enabled and greys its text. Views that
// are not controls stay as they are, also when reached by tag.
TEST(ViewCategories, HiliteOfFieldsAndLabelsIsTheSameEverywhere)
{
    struct Case {
        const char* how;
        std::function<void(QWidget* root, bool dim)> apply;
    };
    const Case cases[] = {
        {"view rule on each", [](QWidget* root, bool dim) {
             for (QWidget* w : root->findChildren<QWidget*>())
                 hilite(w, dim);
         }},
        {"control rule on each", [](QWidget* root, bool dim) {
             for (QWidget* w : root->findChildren<QWidget*>())
                 QVControl::hilite(w, dim);
         }},
        {"subtree", [](QWidget* root, bool dim) { hiliteWithSubviews(root, dim); }},
    };
    for (const Case& c : cases) {
        QWidget root;
        auto* box = new QGroupBox("box", &root);
        auto* label = new QLabel("label", box);
        auto* field = new QLineEdit(box);
        auto* readOnly = new QLineEdit(box);
        readOnly->setReadOnly(true);
        auto* text = new QTextEdit(&root);
        c.apply(&root, true);
        EXPECT_TRUE(box->isEnabled()) << c.how;
        EXPECT_TRUE(text->isEnabled()) << c.how;
        EXPECT_FALSE(field->isEnabled()) << c.how;
        EXPECT_TRUE(label->isEnabled()) << c.how;
        EXPECT_TRUE(readOnly->isEnabled()) << c.how;
        EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText),
                  QPalette().color(QPalette::Disabled, QPalette::WindowText))
            << c.how;
        c.apply(&root, false);
        EXPECT_TRUE(field->isEnabled()) << c.how;
        EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText),
                  QPalette().color(QPalette::Active, QPalette::WindowText))
            << c.how;
    }
}

} // namespace
