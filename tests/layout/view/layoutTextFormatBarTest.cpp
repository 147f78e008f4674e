// The format bar of a text being typed: it stands in the layout window only while a text is
// typed, follows the format at the insertion point, and sets bold, italic, underline, font,
// size, colours and alignment on the selection (or on what is typed next), which the text keeps
// in its stored form as the Mac names them (font names such as "Times-Bold", alignment numbers
// 0 left, 1 right, 2 centre, 3 justified).
#include "tests/layout/view/layoutViewTestSupport.h"

#include "layout/LayoutElementText.h"
#include "layout/view/LayoutTextFormatBar.h"
#include "layout/view/layoutDrawing.h"

#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVariantList>

using namespace lvtest;

namespace {

QVariantMap barFont(const QString& name, double size)
{
    return {{"$classname", "NSFont"}, {"$classes", QStringList{"NSFont", "NSObject"}}, {"NSName", name},
            {"NSSize", size}, {"NSfFlags", 16}};
}

// "Red words bold": "Red words" in Times-Roman 20, " bold" in Helvetica-Bold 20.
QByteArray barTwoRunText()
{
    QVariantMap root = layoutAttributedStringObject(QStringLiteral("Red words bold")).toMap();
    root.insert("NSAttributes", QVariantList{QVariantMap{{"NSFont", barFont("Times-Roman", 20)}},
                                             QVariantMap{{"NSFont", barFont("Helvetica-Bold", 20)}}});
    root.insert("NSAttributeInfo", QByteArray("\x09\x00\x05\x01", 4));
    return layoutArchive(root);
}

// Each stored run as "text|font name size|underline|alignment" (alignment - when none), the runs
// joined by " / ".
QString formatBarRuns(const LayoutElementText& t)
{
    const QVariantMap root = layoutUnarchive(t.textArchive()).toMap();
    const QString text = root.value("NSString").toString();
    const QVariant attrs = root.value("NSAttributes");
    const QVariantList list = attrs.typeId() == QMetaType::QVariantList ? attrs.toList() : QVariantList{attrs};
    // The run lengths: pairs of (length, index) bytes for short texts.
    const QByteArray info = root.value("NSAttributeInfo").toByteArray();
    QStringList out;
    qsizetype at = 0;
    auto describe = [&](const QVariantMap& a, qsizetype from, qsizetype length) {
        const QVariantMap font = a.value("NSFont").toMap();
        const QVariant style = a.value("NSParagraphStyle");
        const QString align = style.isValid() ? style.toMap().value("NSAlignment").toString() : QStringLiteral("-");
        out << QStringLiteral("%1|%2 %3|%4|%5")
                   .arg(text.mid(from, length), font.value("NSName").toString())
                   .arg(font.value("NSSize").toDouble())
                   .arg(a.value("NSUnderline").toInt())
                   .arg(align);
    };
    if (info.isEmpty()) {
        describe(list.value(0).toMap(), 0, text.size());
        return out.join(" / ");
    }
    for (qsizetype k = 0; k + 1 < info.size(); k += 2) {
        const int length = uint8_t(info[k]), index = uint8_t(info[k + 1]);
        describe(list.value(index).toMap(), at, length);
        at += length;
    }
    return out.join(" / ");
}

class LayoutTextFormatBarTest : public LayoutWindowFixture {
protected:
    void SetUp() override
    {
        LayoutWindowFixture::SetUp();
        f = newFileWindow();
        layout = f->layout();
        view = f->layoutView();
        bar = view->window()->findChild<LayoutTextFormatBar*>();
        ASSERT_NE(bar, nullptr) << "the layout window has a text format bar";
    }
    void TearDown() override
    {
        LayoutTextFormatBar::setColorChooser({});
        if (layout)
            layout->setIsDirty(false);
        LayoutWindowFixture::TearDown();
    }
    std::shared_ptr<LayoutElementText> addTwoRunText()
    {
        const vec2<double> size(300, 30);
        return std::dynamic_pointer_cast<LayoutElementText>(
            layout->addText(QString(), barTwoRunText(), vec2<double>(40, 40), &size));
    }
    void selectChars(int from, int to)
    {
        QTextCursor c = view->textEditor()->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        view->textEditor()->setTextCursor(c);
    }
    QToolButton* button(const char* name) const { return bar->findChild<QToolButton*>(QString::fromLatin1(name)); }
    QComboBox* sizeField() const { return bar->findChild<QComboBox*>(QStringLiteral("textFormatSize")); }

    QVLayoutFile* f = nullptr;
    LayoutController* layout = nullptr;
    LayoutView* view = nullptr;
    LayoutTextFormatBar* bar = nullptr;
};

} // namespace

TEST_F(LayoutTextFormatBarTest, TheBarStandsInTheWindowOnlyWhileATextIsTyped)
{
    auto text = addTwoRunText();
    EXPECT_FALSE(bar->isVisible());
    ASSERT_TRUE(view->beginTextEditing(text));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->editor(), view->textEditor());
    view->endTextEditing();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->editor(), nullptr);
    // Deselecting the text ends its typing, and the bar goes with it.
    ASSERT_TRUE(view->beginTextEditing(text));
    view->deSelectAll();
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(LayoutTextFormatBarTest, TheBarFollowsTheFormatAtTheInsertionPoint)
{
    auto text = addTwoRunText();
    layout->setZoom(2.0);
    ASSERT_TRUE(view->beginTextEditing(text));
    struct Case {
        int at;
        bool bold;
        const char* size;
    };
    for (const Case& c : {Case{2, false, "20"}, Case{12, true, "20"}, Case{5, false, "20"}}) {
        selectChars(c.at, c.at);
        EXPECT_EQ(button("textFormatBold")->isChecked(), c.bold) << c.at;
        EXPECT_EQ(sizeField()->currentText(), QString::fromLatin1(c.size)) << c.at << " (sizes in points at any zoom)";
    }
    EXPECT_TRUE(button("textFormatAlignLeft")->isChecked());
    view->endTextEditing();
}

TEST_F(LayoutTextFormatBarTest, StylesGoToTheSelectionAndAreKeptAsTheMacNamesThem)
{
    auto text = addTwoRunText();
    ASSERT_TRUE(view->beginTextEditing(text));
    selectChars(4, 9); // "words"
    button("textFormatBold")->click();
    button("textFormatUnderline")->click();
    view->endTextEditing();
    EXPECT_EQ(formatBarRuns(*text).toStdString(), "Red |Times-Roman 20|0|- / words|Times-Bold 20|1|- /  bold|Helvetica-Bold 20|0|-");

    // Italic on the Times words, then bold off again on the last word.
    ASSERT_TRUE(view->beginTextEditing(text));
    selectChars(0, 9);
    button("textFormatItalic")->click();
    selectChars(10, 14);
    EXPECT_TRUE(button("textFormatBold")->isChecked());
    button("textFormatBold")->click(); // the selection is bold: the click takes it off
    view->endTextEditing();
    EXPECT_EQ(formatBarRuns(*text).toStdString(), "Red |Times-Italic 20|0|- / words|Times-BoldItalic 20|1|- /  |Helvetica-Bold 20|0|- / bold|Helvetica 20|0|-");
}

TEST_F(LayoutTextFormatBarTest, WithNothingSelectedTheStyleIsWhatIsTypedNext)
{
    auto text = addTwoRunText();
    ASSERT_TRUE(view->beginTextEditing(text));
    selectChars(3, 3); // after "Red"
    button("textFormatUnderline")->click();
    view->textEditor()->insertPlainText("dish");
    view->endTextEditing();
    EXPECT_EQ(text->plainText(), "Reddish words bold");
    EXPECT_EQ(formatBarRuns(*text).toStdString(), "Red|Times-Roman 20|0|- / dish|Times 20|1|- /  words|Times-Roman 20|0|- /  bold|Helvetica-Bold 20|0|-");
}

TEST_F(LayoutTextFormatBarTest, ASizeTypedOrChosenIsInPointsAtAnyZoom)
{
    for (double zoom : {1.0, 2.0, 0.5}) {
        auto text = addTwoRunText();
        layout->setZoom(zoom);
        ASSERT_TRUE(view->beginTextEditing(text));
        selectChars(0, 3);
        QComboBox* size = sizeField();
        size->setEditText(QStringLiteral("31"));
        emit size->textActivated(size->currentText());
        selectChars(4, 9);
        size->setCurrentIndex(LayoutTextFormatBar::offeredSizes().indexOf(9.0));
        emit size->textActivated(size->currentText());
        // Not a size: nothing changes and the field shows the size again.
        selectChars(10, 14);
        size->setEditText(QStringLiteral("0"));
        emit size->textActivated(size->currentText());
        EXPECT_EQ(size->currentText(), QStringLiteral("20"));
        view->endTextEditing();
        EXPECT_EQ(formatBarRuns(*text).toStdString(), "Red|Times 31|0|- /  |Times-Roman 20|0|- / words|Times 9|0|- /  bold|Helvetica-Bold 20|0|-")
            << "zoom " << zoom;
        layout->removeElement(text);
    }
}

TEST_F(LayoutTextFormatBarTest, AlignmentGoesToTheParagraphWithTheMacsNumbers)
{
    struct Case {
        const char* button;
        const char* number;
    };
    for (const Case& c : {Case{"textFormatAlignLeft", "0"}, Case{"textFormatAlignRight", "1"},
                          Case{"textFormatAlignCenter", "2"}, Case{"textFormatAlignJustify", "3"}}) {
        auto text = addTwoRunText();
        ASSERT_TRUE(view->beginTextEditing(text));
        selectChars(2, 2);
        button(c.button)->click();
        EXPECT_TRUE(button(c.button)->isChecked());
        view->endTextEditing();
        const QStringList runs = formatBarRuns(*text).split(" / ");
        ASSERT_EQ(runs.size(), 2) << c.button;
        for (const QString& run : runs)
            EXPECT_TRUE(run.endsWith(QStringLiteral("|") + QString::fromLatin1(c.number))) << run.toStdString();
        layout->removeElement(text);
    }
}

TEST_F(LayoutTextFormatBarTest, TheColourItemsColourTheSelectionAndCancelKeepsIt)
{
    auto text = addTwoRunText();
    QStringList asked;
    QColor answer(0, 128, 255);
    LayoutTextFormatBar::setColorChooser([&](QWidget*, const QColor& initial, const QString& title) {
        asked << QStringLiteral("%1 %2").arg(title, initial.name());
        return answer;
    });
    ASSERT_TRUE(view->beginTextEditing(text));
    selectChars(0, 3);
    button("textFormatColor")->click();
    answer = QColor(255, 255, 0);
    button("textFormatBackground")->click();
    answer = QColor(); // Cancel
    selectChars(4, 9);
    button("textFormatColor")->click();
    view->endTextEditing();
    EXPECT_EQ(asked.join(" / ").toStdString(), "text colour #000000 / text background colour #ffffff / text colour #000000");
    const RtfDocument doc = text->richText();
    ASSERT_FALSE(doc.paragraphs.isEmpty());
    const QList<RtfRun>& runs = doc.paragraphs[0].runs;
    ASSERT_GE(runs.size(), 2);
    EXPECT_EQ(runs[0].text, "Red");
    ASSERT_TRUE(runs[0].format.color.has_value());
    EXPECT_EQ((QList<int>{runs[0].format.color->r, runs[0].format.color->g, runs[0].format.color->b}),
              (QList<int>{0, 128, 255}));
    ASSERT_TRUE(runs[0].format.background.has_value());
    EXPECT_EQ((QList<int>{runs[0].format.background->r, runs[0].format.background->g, runs[0].format.background->b}),
              (QList<int>{255, 255, 0}));
    EXPECT_FALSE(runs[1].format.color.has_value()) << "Cancel leaves the rest as it was";
}
