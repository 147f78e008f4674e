// Rich text in place: a text of several runs is edited with every run's font, size, colour and
// style, written back in its stored form (runs left alone keep their stored attributes
// exactly), kept through save and load, and drawn run by run.
#include "tests/layout/view/layoutViewTestSupport.h"

#include "layout/LayoutElementText.h"
#include "layout/view/layoutDrawing.h"
#include "core/pref.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QVariantList>

using namespace lvtest;

namespace {

QVariantMap richFont(const QString& name, double size)
{
    return {{"$classname", "NSFont"}, {"$classes", QStringList{"NSFont", "NSObject"}}, {"NSName", name},
            {"NSSize", size}, {"NSfFlags", 16}};
}

QVariantMap richColor(const char* rgb)
{
    QByteArray text(rgb);
    text.append('\0');
    return {{"$classname", "NSColor"}, {"$classes", QStringList{"NSColor", "NSObject"}}, {"NSColorSpace", 1}, {"NSRGB", text}};
}

// "Red words" in red Times 20 with a kerning the editor does not show, then " bold" in blue
// underlined Helvetica-Bold 20: two runs, as another program stores them.
QByteArray twoRunText()
{
    QVariantMap root = layoutAttributedStringObject(QStringLiteral("Red words bold")).toMap();
    const QVariantMap red{{"NSFont", richFont("Times-Roman", 20)}, {"NSColor", richColor("1 0 0")}, {"NSKern", 1.5}};
    const QVariantMap blue{{"NSFont", richFont("Helvetica-Bold", 20)}, {"NSColor", richColor("0 0 1")}, {"NSUnderline", 1}};
    root.insert("NSAttributes", QVariantList{red, blue});
    root.insert("NSAttributeInfo", QByteArray("\x09\x00\x05\x01", 4));
    return layoutArchive(root);
}

QVariantList runAttributes(const LayoutElementText& t)
{
    return layoutUnarchive(t.textArchive()).toMap().value("NSAttributes").toList();
}

// The text drawn alone at 2 pixels a point on white.
QImage drawn(LayoutElementText& t)
{
    const rectT<double> r = t.destRect();
    QImage image(int(r.s.x * 2), int(r.s.y * 2), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(2, 2);
    drawLayoutElement(p, t, rectT<double>(0, 0, r.s.x, r.s.y));
    p.end();
    return image;
}

// How many pixels of the image have the colour, and the columns of the first and last.
struct Ink {
    int count = 0, first = 1 << 30, last = -1;
};
Ink inkOf(const QImage& image, bool (*wanted)(QRgb))
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (wanted(image.pixel(x, y))) {
                ++ink.count;
                ink.first = std::min(ink.first, x);
                ink.last = std::max(ink.last, x);
            }
    return ink;
}
bool reddish(QRgb c) { return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90; }
bool bluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 90 && qGreen(c) < 90; }

class LayoutRichTextTest : public LayoutWindowFixture {
protected:
    void SetUp() override
    {
        LayoutWindowFixture::SetUp();
        f = newFileWindow();
        layout = f->layout();
        view = f->layoutView();
    }
    // The two-run text of 300 x 30 points at (40, 40).
    std::shared_ptr<LayoutElementText> addTwoRunText()
    {
        const vec2<double> size(300, 30);
        return std::dynamic_pointer_cast<LayoutElementText>(
            layout->addText(QString(), twoRunText(), vec2<double>(40, 40), &size));
    }
    QVLayoutFile* f = nullptr;
    LayoutController* layout = nullptr;
    LayoutView* view = nullptr;
};

} // namespace

TEST_F(LayoutRichTextTest, EditedTextKeepsEveryRunThroughSaveAndLoad)
{
    f->window()->resize(900, 900);
    const vec2<double> at(100, 500), size(300, 30);
    auto text = std::dynamic_pointer_cast<LayoutElementText>(layout->addText(QString(), twoRunText(), at, &size));
    ASSERT_NE(text, nullptr);
    const QByteArray stored = text->textArchive();
    layout->setIsDirty(false);

    // A double click edits it; the editor shows both runs.
    auto doubleClick = [&](double t0) {
        view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, 110, 510, 0, 1, t0));
        view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, 110, 510, 0, 1, t0 + 0.05));
        view->mouseDown(mouseEvent(view, EventTypeNS::LeftMouseDown, 110, 510, 0, 2, t0 + 0.1));
        view->mouseUp(mouseEvent(view, EventTypeNS::LeftMouseUp, 110, 510, 0, 2, t0 + 0.15));
    };
    doubleClick(1000);
    ASSERT_EQ(view->editedText(), text);
    QTextEdit* editor = view->textEditor();
    ASSERT_NE(editor, nullptr);
    std::vector<QTextCharFormat> shown;
    for (QTextBlock::iterator it = editor->document()->begin().begin(); !it.atEnd(); ++it)
        shown.push_back(it.fragment().charFormat());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].fontFamilies().toStringList().value(0), "Times");
    EXPECT_EQ(shown[0].foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(shown[0].fontWeight() >= QFont::DemiBold);
    EXPECT_EQ(shown[1].fontFamilies().toStringList().value(0), "Helvetica");
    EXPECT_TRUE(shown[1].fontWeight() >= QFont::DemiBold);
    EXPECT_TRUE(shown[1].fontUnderline());
    EXPECT_EQ(shown[1].foreground().color(), QColor(Qt::blue));
    EXPECT_DOUBLE_EQ(shown[1].fontPointSize(), 20);

    // Left as it was, the stored text is not touched.
    view->deSelectAll();
    EXPECT_EQ(text->textArchive(), stored);
    EXPECT_FALSE(layout->isDirty());

    // Typed at the end, the new letters take the last run's format; the first run keeps its
    // stored attributes, the one the editor does not show included.
    doubleClick(2000);
    ASSERT_EQ(view->editedText(), text);
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText("er");
    view->deSelectAll();
    EXPECT_EQ(text->plainText(), "Red words bolder");
    const QVariantMap root = layoutUnarchive(text->textArchive()).toMap();
    EXPECT_EQ(root.value("$classname").toString(), "NSMutableAttributedString");
    const QVariantList runs = runAttributes(*text);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].toMap(), layoutUnarchive(stored).toMap().value("NSAttributes").toList()[0].toMap());
    const QVariantMap second = runs[1].toMap();
    EXPECT_EQ(second.value("NSFont").toMap().value("NSName").toString(), "Helvetica-Bold");
    EXPECT_DOUBLE_EQ(second.value("NSFont").toMap().value("NSSize").toDouble(), 20);
    EXPECT_EQ(second.value("NSUnderline").toInt(), 1);
    EXPECT_EQ(second.value("NSColor").toMap().value("NSRGB").toByteArray().left(5), QByteArray("0 0 1"));
    EXPECT_EQ(root.value("NSAttributeInfo").toByteArray(), QByteArray("\x09\x00\x07\x01", 4)) << "9 then 7 characters";
    EXPECT_TRUE(layout->isDirty());

    // Saved and opened again, the text is the same archive.
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(dir.filePath("rich.layout"));
    ASSERT_EQ(layout->save(url, false, false), 0);
    LayoutController back;
    ASSERT_EQ(back.load(url, false), 0);
    ASSERT_TRUE(back.waitUntilLoaded(30));
    ASSERT_EQ(back.elements().size(), 1u);
    auto* reread = dynamic_cast<LayoutElementText*>(back.elements()[0].get());
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(layoutUnarchive(reread->textArchive()), layoutUnarchive(text->textArchive()));

    // One undo step gives the stored text back.
    view->undo();
    EXPECT_EQ(text->textArchive(), stored);
    layout->setIsDirty(false);
}

TEST_F(LayoutRichTextTest, EditorAtAZoomGivesTheStoredSizesBack)
{
    auto text = addTwoRunText();
    layout->setZoom(1.5);
    ASSERT_TRUE(view->beginTextEditing(text));
    QTextCursor c(view->textEditor()->document());
    c.movePosition(QTextCursor::End);
    EXPECT_DOUBLE_EQ(c.charFormat().fontPointSize(), 30) << "shown at the zoom";
    c.insertText("!");
    view->endTextEditing();
    for (const QVariant& run : runAttributes(*text))
        EXPECT_DOUBLE_EQ(run.toMap().value("NSFont").toMap().value("NSSize").toDouble(), 20);
    layout->setZoom(1.0);
    layout->setIsDirty(false);
}

TEST_F(LayoutRichTextTest, TextIsDrawnInItsRunsColours)
{
    auto t = addTwoRunText();
    const QImage image = drawn(*t);
    // "Red words" in red, then " bold" in blue to its right.
    const Ink red = inkOf(image, reddish), blue = inkOf(image, bluish);
    EXPECT_GT(red.count, 50);
    EXPECT_GT(blue.count, 50);
    EXPECT_LT(red.last, blue.first);
    EXPECT_LT(red.first, 20) << "the text starts at the element's left";
}

#include <QSpinBox>
#include <QToolButton>

TEST_F(LayoutRichTextTest, FontItemsWhileEditingActOnTheEditedText)
{
    const QVariant savedFont = Pref(QStringLiteral("LayoutElementTextDefaultFont")).value();
    auto text = addTwoRunText();
    ASSERT_TRUE(view->beginTextEditing(text));
    view->grab(); // the toolbar follows the selection as the view draws
    flushEvents();
    auto* stepper = f->window()->findChild<QSpinBox*>("toolbarFontSizeStepper");
    auto* fonts = f->window()->findChild<QToolButton*>("toolbarFonts");
    ASSERT_TRUE(stepper && fonts);
    LayoutWindowController::setFontChooser([](QWidget*, const QFont&) -> std::optional<QFont> {
        QFont chosen(QStringLiteral("Courier"));
        chosen.setBold(true);
        chosen.setPointSizeF(15);
        return chosen;
    });
    // "Red" selected: only it takes the font; then every run grows by 2 points.
    QTextCursor c = view->textEditor()->textCursor();
    c.setPosition(0);
    c.setPosition(3, QTextCursor::KeepAnchor);
    view->textEditor()->setTextCursor(c);
    fonts->click();
    stepper->setValue(1);
    stepper->setValue(1);
    EXPECT_EQ(stepper->value(), 0);
    ASSERT_EQ(view->editedText(), text) << "still editing";
    EXPECT_EQ(layoutChosenTextFont().family(), "Courier") << "later texts take the font chosen";
    view->deSelectAll();
    LayoutWindowController::setFontChooser({});
    Pref(QStringLiteral("LayoutElementTextDefaultFont")).setValue(savedFont);

    RtfDocument doc = text->richText();
    ASSERT_EQ(doc.paragraphs.size(), 1);
    const QList<RtfRun>& runs = doc.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs[0].text, "Red");
    EXPECT_EQ(runs[0].format.fontFamily, "Courier");
    EXPECT_TRUE(runs[0].format.bold);
    EXPECT_DOUBLE_EQ(runs[0].format.pointSize, 17);
    ASSERT_TRUE(runs[0].format.color.has_value());
    EXPECT_EQ(runs[0].format.color->r, 255) << "the colour stays";
    EXPECT_EQ(runs[1].text, " words");
    EXPECT_EQ(runs[1].format.fontFamily, "Times");
    EXPECT_DOUBLE_EQ(runs[1].format.pointSize, 22);
    EXPECT_EQ(runs[2].text, " bold");
    EXPECT_DOUBLE_EQ(runs[2].format.pointSize, 22);
    layout->setIsDirty(false);
}

#include "layout/FlattenData.h"

TEST_F(LayoutRichTextTest, OldTextViewRecordIsDrawnInItsRunsAndUndoWritesItBackAsItWas)
{
    // Version 2.0: a whole archived text view, its text storage a few levels down.
    QVariantMap storage = layoutUnarchive(twoRunText()).toMap();
    storage.insert("$classname", "NSTextStorage");
    FlattenData old;
    old.addFloat32(2.0f);
    old.addObject(QVariantMap{{"$classname", QString("NSTextView")},
                              {"NSTextContainer", QVariantMap{{"NSLayoutManager", QVariantMap{{"NSTextStorage", storage}}}}}},
                  false);
    const QByteArray record = old.payload();
    auto text = std::make_shared<LayoutElementText>(layout);
    LayoutRecordCursor cursor(record.constData(), size_t(record.size()));
    ASSERT_EQ(text->deflattenRest(cursor, nullptr), 0);
    text->setDestRect(rectT<double>(40, 40, 300, 30));
    ASSERT_EQ(layout->addElement(text), 0);
    ASSERT_TRUE(text->storesTextView());

    const Ink red = inkOf(drawn(*text), reddish), blue = inkOf(drawn(*text), bluish);
    EXPECT_GT(red.count, 50);
    EXPECT_GT(blue.count, 50);

    ASSERT_TRUE(view->beginTextEditing(text));
    view->textEditor()->moveCursor(QTextCursor::End);
    view->textEditor()->insertPlainText("!");
    view->endTextEditing();
    EXPECT_FALSE(text->storesTextView());
    EXPECT_EQ(text->plainText(), "Red words bold!");
    EXPECT_EQ(runAttributes(*text)[0].toMap(), storage.value("NSAttributes").toList()[0].toMap());
    view->undo();
    ASSERT_TRUE(text->storesTextView());
    FlattenData again;
    text->flattenRest(again);
    EXPECT_EQ(again.payload(), record) << "the old record, byte for byte";
    layout->setIsDirty(false);
}

#include "platform/gui/PasteboardNS.h"

TEST_F(LayoutRichTextTest, CopyWhileTypingCopiesTheSelectedTextElseTheElement)
{
    auto text = addTwoRunText();
    ASSERT_TRUE(view->beginTextEditing(text));
    QTextCursor c = view->textEditor()->textCursor();
    c.setPosition(4);
    c.setPosition(9, QTextCursor::KeepAnchor);
    view->textEditor()->setTextCursor(c);
    PasteboardNS::general().clearContents();
    view->performAction("copy:", nullptr);
    EXPECT_EQ(PasteboardNS::general().stringForType(pbNS::String), "words");
    EXPECT_FALSE(PasteboardNS::general().types().contains(LayoutView::layoutElementType()));
    // Pasted while typing, the words go into the text, not onto the page.
    c.setPosition(0);
    view->textEditor()->setTextCursor(c);
    view->performAction("paste:", nullptr);
    EXPECT_EQ(view->textEditor()->toPlainText(), "wordsRed words bold");
    EXPECT_EQ(layout->elements().size(), 1u);
    // Nothing selected: the element is copied.
    PasteboardNS::general().clearContents();
    view->performAction("copy:", nullptr);
    EXPECT_TRUE(PasteboardNS::general().types().contains(LayoutView::layoutElementType()));
    view->endTextEditing();
    EXPECT_EQ(text->plainText(), "wordsRed words bold");
    layout->setIsDirty(false);
}

TEST_F(LayoutRichTextTest, TextGrowsWithWhatIsTypedAndOneUndoTakesItBack)
{
    const vec2<double> size(120, 20);
    auto text = std::dynamic_pointer_cast<LayoutElementText>(
        layout->addText(QStringLiteral("cell"), QByteArray(), vec2<double>(40, 40), &size));
    const rectT<double> before = text->destRect();
    ASSERT_TRUE(view->beginTextEditing(text));
    view->textEditor()->moveCursor(QTextCursor::End);
    view->textEditor()->insertPlainText("\n2\n3\n4");
    // While typing: four lines of the default 12-point font need more than 20 points.
    EXPECT_GT(text->destRect().s.y, 50);
    EXPECT_EQ(text->destRect().s.x, 120);
    EXPECT_NEAR(view->textEditor()->height(), text->destRect().s.y, 1.5);
    view->endTextEditing();
    const double grown = text->destRect().s.y;
    EXPECT_GT(grown, 50);
    view->undo();
    EXPECT_TRUE(text->destRect().sameAs(before));
    EXPECT_EQ(text->plainText(), "cell");
    // Typed and taken back before the edit ends: nothing changes.
    ASSERT_TRUE(view->beginTextEditing(text));
    view->textEditor()->moveCursor(QTextCursor::End);
    view->textEditor()->insertPlainText("\n2\n3");
    view->textEditor()->undo();
    view->endTextEditing();
    EXPECT_TRUE(text->destRect().sameAs(before));
    layout->setIsDirty(false);
}

// The text frame is stroked with the default line width, one point: at 4 pixels a point its
// left side is 4 pixels wide (it was half a point).
TEST_F(LayoutRichTextTest, TextFrameIsOnePointWide)
{
    LayoutElementText t(layout, QStringLiteral("frame"), QByteArray(), vec2<double>(0, 0), nullptr);
    t.setFrameSw(true);
    const double k = 4;
    QImage image(int(200 * k), int(40 * k), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(k, k);
    drawLayoutElement(p, t, rectT<double>(20, 10, 140, 14));
    p.end();
    // Across the left side, halfway down, well away from the letters.
    const int y = int((10 + 7) * k);
    int dark = 0;
    for (int x = int(14 * k); x < int(22 * k); ++x)
        dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_EQ(dark, int(k)) << "one point of frame";
}

// An old text record (2.9 and below stores a whole text view) whose archive is missing or cannot
// be read has no text view: it draws nothing, not even its frame, and cannot be typed into. A
// current record without text still has its (empty) text, framed.
TEST_F(LayoutRichTextTest, OldTextRecordWithoutItsTextViewDrawsNothing)
{
    struct Case {
        float version;
        QByteArray archive;
        bool drawsFrame;
    };
    const Case cases[] = {{2.5f, QByteArray(), false},
                          {2.8f, QByteArray(), false},
                          {2.5f, QByteArray("not an archive at all"), false},
                          {3.0f, QByteArray(), true}};
    for (const Case& c : cases) {
        FlattenData rec;
        rec.addFloat32(c.version);
        rec.addInt32(int32_t(c.archive.size()));
        rec.add(c.archive);
        rec.addInt32(1); // the frame word: framed
        const QByteArray record = rec.payload();
        auto text = std::make_shared<LayoutElementText>(layout);
        LayoutRecordCursor cursor(record.constData(), size_t(record.size()));
        ASSERT_EQ(text->deflattenRest(cursor, nullptr), 0);
        ASSERT_TRUE(text->frameSw());
        text->setDestRect(rectT<double>(40, 40, 100, 30));
        ASSERT_EQ(layout->addElement(text), 0);
        const QString what = QStringLiteral("version %1, %2 archive bytes").arg(c.version).arg(c.archive.size());
        const auto dark = [](QRgb px) { return qGray(px) < 128; };
        EXPECT_EQ(inkOf(drawn(*text), dark).count > 0, c.drawsFrame) << what.toStdString();
        EXPECT_EQ(view->beginTextEditing(text), c.drawsFrame) << what.toStdString();
        view->endTextEditing();
        // The frame switch of the toolbar leaves a text without a view as it is.
        text->toolbarAction(QStringLiteral("textFrameSwitch"), 0);
        text->toolbarAction(QStringLiteral("textFrameSwitch"), 1);
        EXPECT_EQ(inkOf(drawn(*text), dark).count > 0, c.drawsFrame) << what.toStdString();
        layout->removeElement(text);
    }
    layout->setIsDirty(false);
}
