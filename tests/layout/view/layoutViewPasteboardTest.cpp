// The editor view's pasteboard exchange: pictures handed over by other windows, the editor's own
// element records (copy, paste, duplicate) and texts.
#include "tests/layout/view/layoutViewTestSupport.h"

#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementText.h"
#include "platform/gui/UrlArchiveNS.h"
#include "layout/view/layoutDrawing.h"
#include "ui/qvPasteboard.h"

#include <QTemporaryDir>

#include <cmath>

using namespace lvtest;

namespace {

class LayoutPasteboardTest : public LayoutFileFixture {
protected:
    static PasteboardWritersNS pdfItem(double w, double h)
    {
        PasteboardItemNS item;
        item.setData(pdfPicture(w, h), pbNS::PDF);
        return {PasteboardWriterNS::item(item)};
    }
};

void expectRect(const rectT<double>& r, double x, double y, double w, double h)
{
    EXPECT_NEAR(r.o.x, x, 1e-6);
    EXPECT_NEAR(r.o.y, y, 1e-6);
    EXPECT_NEAR(r.s.x, w, 1e-6);
    EXPECT_NEAR(r.s.y, h, 1e-6);
}

} // namespace

TEST_F(LayoutPasteboardTest, PdfItemBecomesOneAutomaticallyPlacedPicture)
{
    ASSERT_TRUE(view->receivePasteboardItems(pdfItem(200, 100), nullptr, nullptr, QString()));
    ASSERT_EQ(layout->elements().size(), 1u);
    auto* f = dynamic_cast<LayoutElementFile*>(layout->elements()[0].get());
    ASSERT_NE(f, nullptr);
    // The first automatic place of a sheet, the picture at 37 per cent.
    expectRect(f->destRect(), 28.3, 67.65, 74, 37);
    EXPECT_TRUE(f->autoPosition());
    EXPECT_TRUE(f->isSelected());
    EXPECT_TRUE(layout->isDirty());
    EXPECT_FALSE(f->loadImageIfNecessary().isNull());

    // The next one continues the row after it, with the spacing.
    ASSERT_TRUE(view->receivePasteboardItems(pdfItem(200, 100), nullptr, nullptr, QString()));
    ASSERT_EQ(layout->elements().size(), 2u);
    expectRect(layout->elements()[1]->destRect(), 28.3 + 74 + 20, 67.65, 74, 37);
    // Only the new element is selected.
    EXPECT_FALSE(layout->elements()[0]->isSelected());
    EXPECT_TRUE(layout->elements()[1]->isSelected());
}

TEST_F(LayoutPasteboardTest, TitleGoesAboveThePictureAndIsNotSelected)
{
    ASSERT_TRUE(view->receivePasteboardItems(pdfItem(200, 100), nullptr, nullptr, QStringLiteral("sweep 12")));
    ASSERT_EQ(layout->elements().size(), 2u);
    auto* title = dynamic_cast<LayoutElementText*>(layout->elements()[0].get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->plainText(), "sweep 12");
    expectRect(title->destRect(), 28.3, 67.65, 566, 14);
    EXPECT_FALSE(title->isSelected());
    expectRect(layout->elements()[1]->destRect(), 28.3, 67.65 + 16, 74, 37);
    EXPECT_TRUE(layout->elements()[1]->isSelected());
}

TEST_F(LayoutPasteboardTest, PictureWithDataIDGetsItsTextAboveAndKeepsTheSource)
{
    QTemporaryDir dir;
    const QUrl source = QUrl::fromLocalFile(dir.filePath("cell3.dta"));
    PasteboardItemNS item;
    item.setData(pdfPicture(100, 100), pbNS::PDF);
    item.setData(keyedArchiveURLNS(source), pbTypes::elopURL());
    item.setString(QStringLiteral("4096"), pbTypes::elopFpos());
    item.setString(QStringLiteral("AD0017"), pbTypes::elopDataID());
    const vec2<double> at(100, 100);
    ASSERT_TRUE(view->receivePasteboardItems(PasteboardWritersNS{PasteboardWriterNS::item(item)}, &at, nullptr,
                                             QString()));
    ASSERT_EQ(layout->elements().size(), 2u);
    auto* text = dynamic_cast<LayoutElementText*>(layout->elements()[0].get());
    auto* pic = dynamic_cast<LayoutElementFile*>(layout->elements()[1].get());
    ASSERT_NE(text, nullptr);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(text->plainText(), "AD0017");
    EXPECT_NEAR(text->destRect().o.y, 100, 1e-9);
    // The picture starts 2 points below the text.
    EXPECT_NEAR(pic->destRect().o.y, 100 + text->destRect().s.y + 2, 1e-9);
    EXPECT_EQ(pic->url(), source);
    EXPECT_EQ(pic->fpos(), 4096);
    EXPECT_EQ(pic->dataID(), "AD0017");
    EXPECT_TRUE(text->isSelected());
    EXPECT_TRUE(pic->isSelected());
}

TEST_F(LayoutPasteboardTest, CopyAndPasteWithoutPointPutsCopiesOverTheOriginals)
{
    const vec2<double> a(50, 60), b(300, 80);
    layout->addImage(picture(100, 50), &a, false);
    layout->addImage(picture(80, 80), &b, false);
    view->selectAll();
    view->copy();
    EXPECT_TRUE(PasteboardNS::general().types().contains(LayoutView::layoutElementType()));
    EXPECT_TRUE(PasteboardNS::general().types().contains(pbNS::PDF));
    view->paste();
    ASSERT_EQ(layout->elements().size(), 4u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(layout->elements()[size_t(i)]->destRect().sameAs(layout->elements()[size_t(i) + 2]->destRect()));
        EXPECT_FALSE(layout->elements()[size_t(i)]->isSelected());
        EXPECT_TRUE(layout->elements()[size_t(i) + 2]->isSelected());
    }
    // The copies carry their pictures.
    auto* copy = dynamic_cast<LayoutElementFile*>(layout->elements()[2].get());
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->loadImageIfNecessary().isNull());
}

TEST_F(LayoutPasteboardTest, DuplicateOffsetsTheCopiesAndSelectsThem)
{
    const vec2<double> a(50, 60);
    layout->addImage(picture(100, 50), &a, false);
    view->selectAll();
    view->duplicate();
    ASSERT_EQ(layout->elements().size(), 2u);
    const rectT<double> o = layout->elements()[0]->destRect();
    const rectT<double> d = layout->elements()[1]->destRect();
    EXPECT_NEAR(d.o.x, o.o.x + 5, 1e-9);
    EXPECT_NEAR(d.o.y, o.o.y + 5, 1e-9);
    EXPECT_TRUE(layout->elements()[1]->isSelected());
    EXPECT_FALSE(layout->elements()[0]->isSelected());
    // One undo step removes the copy again.
    view->undo();
    EXPECT_EQ(layout->elements().size(), 1u);
}

TEST_F(LayoutPasteboardTest, DroppedElementsKeepTheirArrangementAtThePoint)
{
    const vec2<double> a(50, 60), b(150, 90);
    layout->addImage(picture(100, 50), &a, false);
    layout->addImage(picture(100, 50), &b, false);
    view->selectAll();
    const PasteboardWritersNS writers = view->pasteboardWriters();
    const vec2<double> at(400, 500);
    ASSERT_TRUE(view->receivePasteboardItems(writers, &at, nullptr, QString()));
    ASSERT_EQ(layout->elements().size(), 4u);
    EXPECT_NEAR(layout->elements()[2]->destRect().o.x, 400, 1e-9);
    EXPECT_NEAR(layout->elements()[2]->destRect().o.y, 500, 1e-9);
    EXPECT_NEAR(layout->elements()[3]->destRect().o.x, 500, 1e-9);
    EXPECT_NEAR(layout->elements()[3]->destRect().o.y, 530, 1e-9);
}

TEST_F(LayoutPasteboardTest, DamagedElementRecordsAddNothing)
{
    const vec2<double> a(50, 60);
    layout->addImage(picture(100, 50), &a, false);
    view->addElements(layout->elements());
    QByteArray records = view->elementRecordData();
    ASSERT_GT(records.size(), 40);
    // Cut in the middle of the record, and a count far beyond the data.
    for (QByteArray bad : {records.left(records.size() / 2), records}) {
        if (bad.size() == records.size()) {
            bad[8] = char(0xff);
            bad[9] = char(0xff);
            bad[10] = char(0xff);
            bad[11] = char(0x7f);
            bad.truncate(30);
        }
        PasteboardItemNS item;
        item.setData(bad, LayoutView::layoutElementType());
        const size_t before = layout->elements().size();
        view->receivePasteboardItems(PasteboardWritersNS{PasteboardWriterNS::item(item)}, nullptr, nullptr,
                                     QString());
        EXPECT_EQ(layout->elements().size(), before);
    }
}

TEST_F(LayoutPasteboardTest, PlainTextBecomesATextElementAndALinkDoesNot)
{
    PasteboardItemNS item;
    item.setString(QStringLiteral("membrane potential -62 mV"), pbNS::String);
    const vec2<double> at(30, 40);
    ASSERT_TRUE(view->receivePasteboardItems(PasteboardWritersNS{PasteboardWriterNS::item(item)}, &at, nullptr,
                                             QString()));
    ASSERT_EQ(layout->elements().size(), 1u);
    auto* t = dynamic_cast<LayoutElementText*>(layout->elements()[0].get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->plainText(), "membrane potential -62 mV");
    EXPECT_NEAR(t->destRect().o.x, 30, 1e-9);

    // A text holding a web link becomes the link's element (web pages are not shown here), never
    // a text element.
    PasteboardItemNS link;
    link.setString(QStringLiteral("see https://example.org/figure for details"), pbNS::String);
    view->receivePasteboardItems(PasteboardWritersNS{PasteboardWriterNS::item(link)}, &at, nullptr, QString());
    for (const LayoutElementRef& e : layout->elements()) {
        if (auto* tt = dynamic_cast<LayoutElementText*>(e.get())) {
            EXPECT_FALSE(tt->plainText().contains("example.org"));
        }
    }
}

TEST_F(LayoutPasteboardTest, EmptyPasteboardAddsNothing)
{
    EXPECT_FALSE(view->receivePasteboardItems(PasteboardWritersNS{}, nullptr, nullptr, QString()));
    EXPECT_TRUE(layout->elements().empty());
    EXPECT_FALSE(layout->isDirty());
}

TEST_F(LayoutPasteboardTest, WritersOfAnEmptyLayoutAreNone)
{
    EXPECT_TRUE(view->pasteboardWriters().isEmpty());
    view->copy(); // nothing selected: the pasteboard is left as it is
}

TEST_F(LayoutPasteboardTest, PictureOfElementsIsAPdfOfTheirCircumscribingRectangle)
{
    const vec2<double> a(50, 50), b(150, 80);
    layout->addImage(picture(100, 100), &a, false);
    layout->addImage(picture(100, 100), &b, false);
    const QByteArray pdf = layoutPdfOfElements(layout->elements());
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    vec2<double> size;
    ASSERT_TRUE(layoutPictureSize(pdf, &size));
    // (50, 50) to (150 + 37, 80 + 37).
    EXPECT_NEAR(size.x, 137, 0.5);
    EXPECT_NEAR(size.y, 67, 0.5);
}
