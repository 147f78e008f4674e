// What the editor takes from outside and how it shows it: pictures dropped as references to
// their files, styled text from other programs, the title of a hand-over, pinch zoom, the
// outline of the selection, drawing without antialiasing and the alias badge of files.
#include "tests/layout/view/layoutViewTestSupport.h"

#include "layout/LayoutElementFile.h"
#include "layout/LayoutElementImage.h"
#include "layout/LayoutElementText.h"
#include "layout/layoutWebArchive.h"
#include "layout/view/layoutDrawing.h"
#include "core/rtfCodec.h"
#include "core/pref.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <set>

using namespace lvtest;

namespace {

class LayoutSourcesTest : public LayoutFileFixture {
protected:
    QTemporaryDir dir;

    void TearDown() override
    {
        NSApp()->overrideModifierFlags(-1);
        LayoutWindowFixture::TearDown();
    }
    QString writeJpeg(const QString& name, QColor colour, int w = 200, int h = 100)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        const QString p = dir.filePath(name);
        EXPECT_TRUE(img.save(p, "JPEG", 95));
        return p;
    }
    static PasteboardWritersNS itemOf(const QList<QPair<QString, QByteArray>>& typed)
    {
        PasteboardItemNS item;
        for (const auto& t : typed)
            item.setData(t.second, t.first);
        return {PasteboardWriterNS::item(item)};
    }
    std::vector<LayoutElementText*> texts() const
    {
        std::vector<LayoutElementText*> out;
        for (const LayoutElementRef& e : layout->elements())
            if (auto* t = dynamic_cast<LayoutElementText*>(e.get()))
                out.push_back(t);
        return out;
    }
};

// The element drawn alone on white at the scale.
QImage renderedAlone(LayoutElement& e, double scale, const QSizeF& size)
{
    QImage img(int(size.width() * scale), int(size.height() * scale), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(scale, scale);
    rectT<double> r = e.destRect();
    r.o = vec2<double>(0, 0);
    drawLayoutElement(p, e, r);
    return img;
}

RtfCharFormat formatOf(const QString& family, double size, RtfColor colour, bool bold = false)
{
    RtfCharFormat f;
    f.fontFamily = family;
    f.pointSize = size;
    f.color = colour;
    f.bold = bold;
    return f;
}

QByteArray pngOf(int w, int h, QColor colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

} // namespace

TEST_F(LayoutSourcesTest, ShiftOptionDroppedPictureIsDrawnFromItsFileAndKeepsNoCopy)
{
    const QString path = writeJpeg(QStringLiteral("cells.jpg"), Qt::red);
    NSApp()->overrideModifierFlags(int64_t(modNS::Shift | modNS::Option));
    LayoutElementRef e = view->addContentOfURL(QUrl::fromLocalFile(path), vec2<double>(30, 40));
    ASSERT_NE(e, nullptr);
    auto* image = dynamic_cast<LayoutElementImage*>(e.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(dynamic_cast<LayoutElementFile*>(e.get()), nullptr) << "a plain image element, no package copy";
    EXPECT_TRUE(image->image().isNull());
    EXPECT_EQ(image->url(), QUrl::fromLocalFile(path));
    EXPECT_TRUE(e->destRect().sameAs(rectT<double>(30, 40, 200 * 0.37, 100 * 0.37)));
    EXPECT_EQ(layout->indexOfElement(e.get()), 0);

    const QSizeF size(74, 37);
    QColor mid = renderedAlone(*e, 2, size).pixelColor(74, 37);
    EXPECT_GT(mid.red(), 200);
    EXPECT_LT(mid.blue(), 60);
    // The page follows the file: drawn again after the file changed, the new picture shows.
    writeJpeg(QStringLiteral("cells.jpg"), Qt::blue);
    mid = renderedAlone(*e, 2, size).pixelColor(74, 37);
    EXPECT_GT(mid.blue(), 200);
    EXPECT_LT(mid.red(), 60);
    // A file gone draws nothing (and does not fail).
    QFile::remove(path);
    EXPECT_EQ(renderedAlone(*e, 2, size).pixelColor(74, 37), QColor(Qt::white));

    // Option alone: a file element referring to the file where it lies.
    const QString other = writeJpeg(QStringLiteral("other.jpg"), Qt::green);
    NSApp()->overrideModifierFlags(int64_t(modNS::Option));
    LayoutElementRef alias = view->addContentOfURL(QUrl::fromLocalFile(other), vec2<double>(30, 200));
    auto* f = dynamic_cast<LayoutElementFile*>(alias.get());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isAlias());
}

TEST_F(LayoutSourcesTest, StyledTextFromOtherProgramsKeepsItsFontsAndColours)
{
    const RtfColor red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0};
    RtfDocument twoRuns;
    twoRuns.appendText(QStringLiteral("Red words"), formatOf(QStringLiteral("Times"), 20, red));
    twoRuns.appendText(QStringLiteral(" bold"), formatOf(QStringLiteral("Helvetica"), 14, blue, true));
    struct Case {
        const char* name;
        PasteboardWritersNS items;
        QString plain;
        QString family;
        double size;
        RtfColor colour;
    };
    const Case cases[] = {
        {"RTF beside its plain text",
         itemOf({{pbNS::String, "Red words bold"}, {pbNS::RTF, rtfWrite(twoRuns)}}),
         QStringLiteral("Red words bold"), QStringLiteral("Times"), 20, red},
        {"HTML of a browser",
         itemOf({{pbNS::String, "green text"},
                 {pbNS::HTML, "<html><body><p><span style=\"font-family:'Courier'; font-size:18pt; "
                              "color:#00ff00;\">green text</span></p></body></html>"}}),
         QStringLiteral("green text"), QStringLiteral("Courier"), 18, green},
    };
    for (const Case& c : cases) {
        view->clear();
        ASSERT_TRUE(view->receivePasteboardItems(c.items, nullptr, nullptr, QString())) << c.name;
        // The styled form wins: one element, not a second one of the plain text.
        ASSERT_EQ(layout->elements().size(), 1u) << c.name;
        auto* t = dynamic_cast<LayoutElementText*>(layout->elements()[0].get());
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->plainText(), c.plain) << c.name;
        const RtfDocument kept = t->richText();
        ASSERT_FALSE(kept.paragraphs.isEmpty()) << c.name;
        ASSERT_FALSE(kept.paragraphs[0].runs.isEmpty()) << c.name;
        const RtfCharFormat& first = kept.paragraphs[0].runs[0].format;
        EXPECT_EQ(first.fontFamily, c.family) << c.name;
        EXPECT_NEAR(first.pointSize, c.size, 0.01) << c.name;
        ASSERT_TRUE(first.color.has_value()) << c.name;
        EXPECT_EQ(*first.color, c.colour) << c.name;
        // The size is that of the text laid out in the sheet less 40: one line, wider than nothing.
        EXPECT_GT(t->destRect().s.x, 20) << c.name;
        EXPECT_LE(t->destRect().s.x, 526) << c.name;
        EXPECT_GE(t->destRect().s.y, c.size) << c.name;
    }
    // The second run of the RTF keeps its own format.
    view->clear();
    ASSERT_TRUE(view->receivePasteboardItems(itemOf({{pbNS::RTF, rtfWrite(twoRuns)}}), nullptr, nullptr, QString()));
    const RtfDocument kept = dynamic_cast<LayoutElementText*>(layout->elements()[0].get())->richText();
    ASSERT_EQ(kept.paragraphs[0].runs.size(), 2);
    EXPECT_TRUE(kept.paragraphs[0].runs[1].format.bold);
    EXPECT_EQ(kept.paragraphs[0].runs[1].format.color, std::optional<RtfColor>(blue));
}

TEST_F(LayoutSourcesTest, OneCharacterHoldingAnAttachedPictureBecomesAPictureElement)
{
    RtfDocument doc;
    RtfParagraph para;
    RtfRun run;
    run.text = QString(QChar(0xFFFC));
    run.attachment = QStringLiteral("cell.png");
    para.runs.append(run);
    doc.paragraphs.append(para);
    doc.attachments.append(RtfAttachment{QStringLiteral("cell.png"), pngOf(60, 40, Qt::red)});
    ASSERT_EQ(doc.plainText().size(), 1);

    const vec2<double> at(50, 60);
    ASSERT_TRUE(view->receivePasteboardItems(itemOf({{pbNS::RTF, rtfWrite(doc)}}), &at, nullptr, QString()));
    ASSERT_EQ(layout->elements().size(), 1u);
    auto* f = dynamic_cast<LayoutElementFile*>(layout->elements()[0].get());
    ASSERT_NE(f, nullptr) << "a picture element, not a text";
    EXPECT_EQ(f->destRect().o.x, 50);
    EXPECT_EQ(f->destRect().o.y, 60);
    const LayoutPicture pic = f->loadImageIfNecessary();
    ASSERT_FALSE(pic.isNull());
    EXPECT_NEAR(pic.size.x, 60, 0.5);
    EXPECT_NEAR(pic.size.y, 40, 0.5);
    EXPECT_TRUE(f->isSelected());
}

// A dropped RTF file became plain text: its fonts and colours were lost on the way.
TEST_F(LayoutSourcesTest, DroppedRtfFileKeepsItsFontsAndColours)
{
    RtfDocument doc;
    doc.appendText(QStringLiteral("Figure legend"), formatOf(QStringLiteral("Times"), 24, RtfColor{200, 0, 0}));
    const QString path = dir.filePath(QStringLiteral("legend.rtf"));
    ASSERT_EQ(rtfWriteFile(path.toStdString(), doc), 0);
    LayoutElementRef e = view->addContentOfURL(QUrl::fromLocalFile(path), vec2<double>(10, 10));
    auto* t = dynamic_cast<LayoutElementText*>(e.get());
    ASSERT_NE(t, nullptr);
    const RtfCharFormat f = t->richText().paragraphs[0].runs[0].format;
    EXPECT_EQ(f.fontFamily, "Times");
    EXPECT_NEAR(f.pointSize, 24, 0.01);
    EXPECT_EQ(f.color, std::optional<RtfColor>(RtfColor{200, 0, 0}));
}

// Regression: "txt" and the picture extensions were matched ignoring case, so a dropped
// "NOTES.TXT" became a text element; only "rtf" and "rtfd" are matched so.
TEST_F(LayoutSourcesTest, DroppedFileExtensionsOtherThanRtfAreMatchedWithTheirCase)
{
    RtfDocument doc;
    doc.appendText(QStringLiteral("Legend"), formatOf(QStringLiteral("Times"), 12, RtfColor{0, 0, 0}));
    ASSERT_EQ(rtfWriteFile(dir.filePath(QStringLiteral("legend.RTF")).toStdString(), doc), 0);
    for (const char* name : {"notes.txt", "NOTES.TXT"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("cell 3 looked healthy");
    }
    writeJpeg(QStringLiteral("cells.JPG"), Qt::red);
    enum Kind { Text, File };
    struct Case {
        const char* name;
        bool shiftOption;
        Kind kind;
    };
    const Case cases[] = {
        {"notes.txt", false, Text},
        {"NOTES.TXT", false, File},
        {"legend.RTF", false, Text},
        {"cells.JPG", true, File},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSApp()->overrideModifierFlags(c.shiftOption ? int64_t(modNS::Shift | modNS::Option) : 0);
        LayoutElementRef e = view->addContentOfURL(QUrl::fromLocalFile(dir.filePath(QString::fromLatin1(c.name))),
                                                   vec2<double>(10, 10));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(dynamic_cast<LayoutElementText*>(e.get()) != nullptr, c.kind == Text);
        EXPECT_EQ(dynamic_cast<LayoutElementFile*>(e.get()) != nullptr, c.kind == File);
    }
}

TEST_F(LayoutSourcesTest, TitleOfAHandOverIsInTheLabelFontOf12PointsInBlack)
{
    // Whatever new texts are typed in, the title line is set in the label font.
    QFont typed(QStringLiteral("Courier"));
    typed.setPointSizeF(20);
    setLayoutChosenTextFont(typed);
    PasteboardItemNS item;
    item.setData(pdfPicture(200, 100), pbNS::PDF);
    ASSERT_TRUE(view->receivePasteboardItems({PasteboardWriterNS::item(item)}, nullptr, nullptr,
                                             QStringLiteral("cell 3, sweep 12")));
    const std::vector<LayoutElementText*> t = texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->plainText(), "cell 3, sweep 12");
    QString name;
    double size = 0;
    ASSERT_TRUE(t[0]->textFont(&name, &size));
    // The label font is the system font (it was stored as Helvetica, the font's last resort).
    EXPECT_EQ(name, QString::fromLatin1(LayoutElementText::kSystemFontName));
    EXPECT_EQ(size, 12.0);
    const RtfCharFormat f = t[0]->richText().paragraphs[0].runs[0].format;
    EXPECT_EQ(f.color, std::optional<RtfColor>(RtfColor{0, 0, 0}));
    EXPECT_TRUE(t[0]->destRect().sameAs(rectT<double>(t[0]->destRect().o.x, t[0]->destRect().o.y, 566, 14)));
    Pref(QStringLiteral("LayoutElementTextDefaultFont")).setValue(QVariant());
}

TEST_F(LayoutSourcesTest, PastedPlainTextWasSizedAndSetInTwelvePointHelvetica)
{
    // While no font was chosen, pasted plain text takes the font of new texts, Helvetica 10,
    // and its element is sized to the text in that font.
    Pref(QStringLiteral("LayoutElementTextDefaultFont")).setValue(QVariant());
    const QString words = QStringLiteral("calcium imaging, day 3");
    ASSERT_TRUE(view->receivePasteboardItems(itemOf({{pbNS::String, words.toUtf8()}}), nullptr, nullptr, QString()));
    const std::vector<LayoutElementText*> t = texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->plainText(), words);
    QString name;
    double size = 0;
    ASSERT_TRUE(t[0]->textFont(&name, &size));
    EXPECT_EQ(name, "Helvetica");
    EXPECT_EQ(size, 10.0);
    QFont helvetica10(QStringLiteral("Helvetica"));
    helvetica10.setPointSizeF(10);
    const QRectF expected =
        QFontMetricsF(helvetica10).boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, words);
    EXPECT_NEAR(t[0]->destRect().s.x, expected.width(), 1e-9);
    EXPECT_NEAR(t[0]->destRect().s.y, expected.height(), 1e-9);
    Pref(QStringLiteral("LayoutElementTextDefaultFont")).setValue(QVariant());
}

TEST_F(LayoutSourcesTest, PinchAddsItsMagnificationToTheZoom)
{
    layout->setZoom(1.0);
    auto pinch = [&](double value) {
        QNativeGestureEvent e(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(50, 50),
                              QPointF(50, 50), QPointF(50, 50), value, QPointF());
        QCoreApplication::sendEvent(view, &e);
    };
    pinch(0.25);
    EXPECT_DOUBLE_EQ(layout->zoom(), 1.25);
    pinch(-0.5);
    EXPECT_DOUBLE_EQ(layout->zoom(), 0.75);
    // A pinch past nothing keeps the last zoom that shows a page.
    pinch(-2.0);
    EXPECT_DOUBLE_EQ(layout->zoom(), 0.75);
}

TEST_F(LayoutSourcesTest, SelectionOutlineColourFollowsTheFlagsAndTheAppearance)
{
    struct Case {
        uint32_t flags;
        bool dark;
        QColor colour;
    };
    const Case cases[] = {
        {0, false, QColor::fromRgbF(0.6f, 0.8f, 1.0f)},
        {2, false, QColor::fromRgbF(0.6f, 0.8f, 1.0f)},
        {1, false, QColor::fromRgbF(0.375f, 0.375f, 0.375f)},
        {16 | 1, false, QColor::fromRgbF(0.375f, 0.375f, 0.375f)},
        {0, true, QColor::fromRgbF(0.36f, 0.48f, 0.6f)},
        {1, true, QColor::fromRgbF(0.225f, 0.225f, 0.225f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayoutView::edgeOutlineColor(c.flags, c.dark).rgb(), c.colour.rgb()) << c.flags << " " << c.dark;

    // On screen: a selected box is outlined in light blue, one pixel wide at any zoom.
    file->window()->resize(700, 900);
    layout->setZoom(2.0);
    auto box = layout->addBoxAt(vec2<double>(100, 100));
    box->setSelected(true);
    const rectT<double> r = box->destRect();
    const QImage shot = view->grab(QRect(0, 0, 566, 813)).toImage();
    const int x = int(std::lround(std::min(r.o.x, r.o.x + r.s.x) * 2));
    const int yMid = int(std::lround((r.o.y + r.s.y / 2) * 2));
    int blue = 0;
    for (int dx = -2; dx <= 2; ++dx)
        if (shot.pixelColor(x + dx, yMid).rgb() == QColor::fromRgbF(0.6f, 0.8f, 1.0f).rgb())
            ++blue;
    EXPECT_EQ(blue, 1);
}

// Elements were drawn antialiased on screen: a circle's rim came out in shades of grey.
TEST_F(LayoutSourcesTest, ElementsAreDrawnWithoutAntialiasingOnScreen)
{
    file->window()->resize(700, 900);
    auto circle = layout->addCircleAt(vec2<double>(150, 150));
    circle->setColor(LayoutColor{0, 0, 0, 1});
    circle->setSelected(false);
    const rectT<double> r = circle->destRect();
    const QImage shot = view->grab(QRect(0, 0, 566, 813)).toImage();
    std::set<QRgb> colours;
    for (int y = int(std::min(r.o.y, r.o.y + r.s.y)) - 2; y < int(std::max(r.o.y, r.o.y + r.s.y)) + 2; ++y)
        for (int x = int(std::min(r.o.x, r.o.x + r.s.x)) - 2; x < int(std::max(r.o.x, r.o.x + r.s.x)) + 2; ++x)
            colours.insert(shot.pixel(x, y) & 0xffffff);
    EXPECT_TRUE(colours.count(0x000000)) << "the rim is drawn";
    colours.erase(0x000000);
    colours.erase(0xffffff);
    EXPECT_TRUE(colours.empty()) << colours.size() << " shades between black and white";
}

TEST_F(LayoutSourcesTest, FileWithoutPictureShowsItsIconNameAndForAnAliasTheBadge)
{
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plain notes\n");
    }
    auto shown = [&](bool asAlias) {
        auto e = std::make_shared<LayoutElementFile>(layout);
        e->setDestRect(rectT<double>(0, 0, 120, 18));
        e->putFile(QUrl::fromLocalFile(path), asAlias, nullptr);
        EXPECT_EQ(e->isAlias(), asAlias);
        e->setDestRect(rectT<double>(0, 0, 120, 18));
        return renderedAlone(*e, 4, QSizeF(120, 18));
    };
    const QImage copy = shown(false), alias = shown(true);
    auto dark = [](const QImage& img, double x0, double y0, double x1, double y1) {
        int n = 0;
        for (int y = int(y0 * 4); y < int(y1 * 4); ++y)
            for (int x = int(x0 * 4); x < int(x1 * 4); ++x)
                if (qGray(img.pixel(x, y)) < 100)
                    ++n;
        return n;
    };
    // The name lies right of the 16-point icon square, its middle near y = 8.
    EXPECT_GT(dark(copy, 20, 0, 120, 18), 50);
    EXPECT_EQ(dark(copy, 16, 0, 19.5, 18), 0);
    EXPECT_EQ(dark(copy, 20, 15.5, 120, 18), 0) << "the name ends above y = 15.5";
    // The badge: the alias's lower-left quarter of the icon square differs from the copy's.
    int differing = 0;
    for (int y = 8 * 4; y < 16 * 4; ++y)
        for (int x = 0; x < 8 * 4; ++x)
            if (copy.pixel(x, y) != alias.pixel(x, y))
                ++differing;
    EXPECT_GT(differing, 20);
    EXPECT_GT(dark(alias, 0, 8, 8, 16), 10);
    // Italic for the alias: its name's pixels differ from the upright one's.
    int nameDiff = 0;
    for (int y = 0; y < 18 * 4; ++y)
        for (int x = 20 * 4; x < 120 * 4; ++x)
            if (copy.pixel(x, y) != alias.pixel(x, y))
                ++nameDiff;
    EXPECT_GT(nameDiff, 50);
}

// The frame of a file shown by its name was measured in Helvetica while the name was drawn in
// the system font, so the frame ended short of the drawn name or far past it.
TEST_F(LayoutSourcesTest, FileNameFrameIsMeasuredInTheFontTheNameIsDrawnIn)
{
    const QString name = QStringLiteral("membrane potential recordings of the WWW mmm session 12.txt");
    const QString path = dir.filePath(name);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plain notes\n");
    }
    for (bool asAlias : {false, true}) {
        SCOPED_TRACE(asAlias ? "alias" : "copy");
        QFont drawn = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        drawn.setPointSizeF(12.0);
        drawn.setItalic(asAlias);
        QFont helvetica(QStringLiteral("Helvetica"));
        helvetica.setPointSizeF(12.0);
        helvetica.setItalic(asAlias);
        const double w = QFontMetricsF(drawn).horizontalAdvance(name);
        ASSERT_GT(std::abs(QFontMetricsF(helvetica).horizontalAdvance(name) - w), 4.0)
            << "the two fonts measure this name alike here: " << drawn.family().toStdString();
        auto e = std::make_shared<LayoutElementFile>(layout);
        e->setDestRect(rectT<double>(30, 40, 10, 10));
        e->putFile(QUrl::fromLocalFile(path), asAlias, nullptr);
        const rectT<double> r = e->destRect();
        EXPECT_NEAR(r.o.x, 30, 1e-9);
        EXPECT_NEAR(r.s.x, w + 36, 1.0);
        EXPECT_NEAR(r.s.y, std::max(16.0, QFontMetricsF(drawn).height()) + 2, 1.0);
        // The drawn name ends where the frame says: 20 points of icon and gap before it, 16 after.
        const QImage shot = renderedAlone(*e, 4, QSizeF(r.s.x + 60, r.s.y));
        int lastDark = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 20 * 4; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < 128)
                    lastDark = std::max(lastDark, x);
        ASSERT_GE(lastDark, 0);
        EXPECT_NEAR(lastDark / 4.0, r.s.x - 16, 3.0);
    }
}

// A link dragged from a browser comes with its HTML anchor: taken as styled text, it became a
// text element of the link's title instead of the page.
TEST_F(LayoutSourcesTest, BrowserLinkWithItsHtmlBecomesTheLinksElementNotItsText)
{
    std::vector<QUrl> asked;
    const LayoutWebHooks kept = layoutWebHooks();
    layoutWebHooks().loadWebArchive = [&](const QUrl& u, LayoutController*,
                                          std::function<void(const QByteArray&, const LayoutPicture&)>) {
        asked.push_back(u); // the page never arrives here
    };
    const vec2<double> at(40, 40);
    view->receivePasteboardItems(
        itemOf({{pbNS::String, "https://example.org/spines"},
                {pbNS::HTML, "<meta charset=\"utf-8\"><a href=\"https://example.org/spines\">Spines</a>"}}),
        &at, nullptr, QString());
    layoutWebHooks() = kept;
    EXPECT_TRUE(texts().empty()) << "no text element of the link's title";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QUrl("https://example.org/spines"));
}

// Regression: a paragraph copied from a web page became a web-page element of the first link it
// held, its text lost; only a text that is one link alone (a dragged link), or a link written in
// the text, stands for the link.
TEST_F(LayoutSourcesTest, RegressionParagraphWithALinkInsideStaysText)
{
    std::vector<QUrl> asked;
    const LayoutWebHooks kept = layoutWebHooks();
    layoutWebHooks().loadWebArchive = [&](const QUrl& u, LayoutController*,
                                          std::function<void(const QByteArray&, const LayoutPicture&)>) {
        asked.push_back(u);
    };
    struct Case {
        const char* plain;
        const char* html;
        const char* text; // the text element expected, or null for the link's element
        const char* link;
    };
    const Case cases[] = {
        {"see this paper for details", "<p>see <a href=\"https://example.org/paper\">this paper</a> for details</p>",
         "see this paper for details", nullptr},
        {"Spines", "<a href=\"https://example.org/spines\">Spines</a>", nullptr, "https://example.org/spines"},
        {"two", "<a href=\"https://example.org/a\">one</a> <a href=\"https://example.org/b\">two</a>", "one two", nullptr},
        {"read https://example.org/x now", "<p>read https://example.org/x <a href=\"https://example.org/y\">now</a></p>",
         nullptr, "https://example.org/x"},
    };
    double y = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        asked.clear();
        const size_t textsBefore = texts().size();
        const vec2<double> at(40, y);
        y += 60;
        EXPECT_TRUE(view->receivePasteboardItems(itemOf({{pbNS::String, c.plain}, {pbNS::HTML, c.html}}), &at, nullptr,
                                                 QString()));
        if (c.text) {
            ASSERT_EQ(texts().size(), textsBefore + 1);
            EXPECT_EQ(texts().back()->plainText().trimmed(), c.text);
            EXPECT_TRUE(asked.empty());
        } else {
            EXPECT_EQ(texts().size(), textsBefore);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], QUrl(c.link));
        }
    }
    layoutWebHooks() = kept;
    layout->setIsDirty(false);
}

namespace {

// The width of the word `word` on the first page of a PDF, as poppler's pdftotext reads its box;
// -1 when the page does not hold it.
double pdfWordWidth(const QString& pdf, const QString& word)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    static const QRegularExpression words(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (auto it = words.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(3) == word)
            return m.captured(2).toDouble() - m.captured(1).toDouble();
    }
    return -1;
}

} // namespace

// A file element's name was set in points on the device drawn on: printed at 1200 dots an inch it
// came out some 17 times as wide as the screen shows it (and its frame is measured), in a PDF of
// 72 to the inch three quarters as wide. On every page it keeps the screen's size, scaled with
// the sheet onto the paper.
TEST_F(LayoutSourcesTest, RegressionAFileNameWasPrintedAtThePrintersSizeNotTheScreens)
{
    const QString path = dir.filePath(QStringLiteral("cells.xyz"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(64, char(1)));
    }
    NSApp()->overrideModifierFlags(int64_t(modNS::Option));
    LayoutElementRef e = view->addContentOfURL(QUrl::fromLocalFile(path), vec2<double>(30, 200));
    auto* file = dynamic_cast<LayoutElementFile*>(e.get());
    ASSERT_NE(file, nullptr);
    const double onScreen =
        QFontMetricsF(layoutFileNameFont(12.0, file->isAlias())).horizontalAdvance(QStringLiteral("cells.xyz"));
    const QSizeF sheet(LayoutController::kSheetWidth, LayoutController::kSheetHeight);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    printer.setPageMargins(QMarginsF(2, 2, 2, 2), QPageLayout::Point);
    ASSERT_GT(printer.resolution(), 300);
    ASSERT_EQ(view->printPages(printer, 1.0), 0);
    const QPageLayout pl = printer.pageLayout();
    const double printScale =
        LayoutView::scaleForPrint(pl.fullRect(QPageLayout::Point).size(), pl.margins(QPageLayout::Point), sheet, 1.0);
    EXPECT_NEAR(pdfWordWidth(dir.filePath(QStringLiteral("printed.pdf")), QStringLiteral("cells.xyz")),
                onScreen * printScale, 0.02 * onScreen * printScale);

    ASSERT_EQ(view->exportToPDF(QUrl::fromLocalFile(dir.filePath(QStringLiteral("export.pdf"))), false), 0);
    const double exportScale =
        LayoutView::scaleForPrint(LayoutView::defaultPaper().sizePoints(), QMarginsF(2, 2, 2, 2), sheet, 1.0);
    EXPECT_NEAR(pdfWordWidth(dir.filePath(QStringLiteral("export.pdf")), QStringLiteral("cells.xyz")),
                onScreen * exportScale, 0.02 * onScreen * exportScale);
}
