// Text views map the colours of their text for a dark appearance: while the palette is dark,
// explicit colours are drawn with their lightness inverted, and the document keeps them as they
// were. The system version decides whether a new view does so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>
#include <random>

#include "platform/gui/ProcessInfoNS.h"
#include "ui/TextViewNS.h"
#include "core/rtfCodec.h"

namespace {

// A palette of one window colour, one base colour and one text colour in every group.
QPalette paletteOf(const QColor& window, const QColor& base, const QColor& text)
{
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, text);
    }
    return p;
}

QPalette darkPalette() { return paletteOf(QColor(60, 60, 60), QColor(50, 50, 50), QColor(235, 235, 235)); }
QPalette lightPalette() { return paletteOf(QColor(236, 236, 236), QColor(255, 255, 255), QColor(0, 0, 0)); }

// Large black text, as another program's RTF writes it (an explicit colour-table entry).
RtfDocument blackRtf()
{
    RtfDocument doc;
    const QByteArray rtf = "{\\rtf1\\ansi{\\colortbl;\\red0\\green0\\blue0;}\\f0\\fs96\\cf1 MWMW}";
    EXPECT_EQ(rtfRead(rtf, &doc), 0);
    return doc;
}

QColor storedColor(QTextDocument* doc, int position)
{
    QTextCursor c(doc);
    c.setPosition(position + 1); // the format of the character before the cursor
    const QTextCharFormat f = c.charFormat();
    return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor();
}

struct PixelCounts {
    int nearBlack = 0; // lightness below 25: unmapped black text (the dark base is 50)
    int nearWhite = 0; // lightness above 215: black text drawn mapped (or a light background)
};

PixelCounts countPixels(TextViewNS& view)
{
    const QImage img = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    PixelCounts n;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int l = QColor(img.pixel(x, y)).lightness();
            if (l < 25)
                ++n.nearBlack;
            else if (l > 215)
                ++n.nearWhite;
        }
    return n;
}

class TextViewDarkAppearance : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedPalette_ = QApplication::palette();
        ProcessInfoNS::setOperatingSystemVersionSource(nullptr);
        TextViewNS::resetSystemVersion();
    }
    void TearDown() override
    {
        QApplication::setPalette(savedPalette_);
        ProcessInfoNS::setOperatingSystemVersionSource(nullptr);
        TextViewNS::resetSystemVersion();
    }
    static void useVersion(std::optional<OperatingSystemVersionNS> v)
    {
        ProcessInfoNS::setOperatingSystemVersionSource([v] { return v; });
    }
    static void prepare(TextViewNS& view)
    {
        view.resize(360, 160);
        view.setRichText(blackRtf());
    }

private:
    QPalette savedPalette_;
};

TEST_F(TextViewDarkAppearance, DarkPaletteShowsMappedColorsWhileTheDocumentKeepsBlack)
{
    QApplication::setPalette(darkPalette());
    TextViewNS view;
    ASSERT_TRUE(view.usesAdaptiveColorMappingForDarkAppearance()); // the platform reports 14.0.0
    prepare(view);
    ASSERT_EQ(view.toPlainText(), "MWMW");
    EXPECT_TRUE(view.showsMappedColors());

    // Stored: black, in the document and in what is saved.
    EXPECT_EQ(storedColor(view.document(), 1), QColor(Qt::black));
    const RtfDocument saved = view.richText();
    ASSERT_FALSE(saved.paragraphs.isEmpty());
    ASSERT_FALSE(saved.paragraphs[0].runs.isEmpty());
    ASSERT_TRUE(saved.paragraphs[0].runs[0].format.color.has_value());
    EXPECT_EQ(*saved.paragraphs[0].runs[0].format.color, (RtfColor{0, 0, 0}));

    // Shown: white.
    EXPECT_EQ(view.displayedCharFormat(1).foreground().color(), QColor(Qt::white));
    const PixelCounts px = countPixels(view);
    EXPECT_GT(px.nearWhite, 100); // the glyphs, drawn light on the dark base
    EXPECT_EQ(px.nearBlack, 0);   // no black glyph anywhere

    // Copied: the original colour.
    view.selectAll();
    view.copy();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->html().contains("#000000")) << copied->html().toStdString();
    EXPECT_FALSE(copied->html().contains("#ffffff"));
}

TEST_F(TextViewDarkAppearance, LightPaletteShowsTheOriginalColors)
{
    QApplication::setPalette(lightPalette());
    TextViewNS view;
    prepare(view);
    EXPECT_TRUE(view.usesAdaptiveColorMappingForDarkAppearance());
    EXPECT_FALSE(view.showsMappedColors());
    EXPECT_EQ(view.displayedCharFormat(1).foreground().color(), QColor(Qt::black));
    const PixelCounts px = countPixels(view);
    EXPECT_GT(px.nearBlack, 100);
}

TEST_F(TextViewDarkAppearance, ChangingThePaletteChangesWhatIsShownAtOnce)
{
    QApplication::setPalette(lightPalette());
    // In a window on screen, as text views are: the application's palette change reaches the
    // views in it.
    QWidget window;
    auto* inWindow = new TextViewNS(&window);
    TextViewNS& view = *inWindow;
    prepare(view);
    window.show();
    EXPECT_GT(countPixels(view).nearBlack, 100);

    // The windows hear of the new palette through the event loop.
    QApplication::setPalette(darkPalette());
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.showsMappedColors());
    PixelCounts px = countPixels(view);
    EXPECT_EQ(px.nearBlack, 0);
    EXPECT_GT(px.nearWhite, 100);

    QApplication::setPalette(lightPalette());
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.showsMappedColors());
    EXPECT_EQ(view.displayedCharFormat(1).foreground().color(), QColor(Qt::black));
    EXPECT_GT(countPixels(view).nearBlack, 100);
    EXPECT_EQ(storedColor(view.document(), 1), QColor(Qt::black));
}

TEST_F(TextViewDarkAppearance, TurningTheMappingOffShowsTheOriginal)
{
    QApplication::setPalette(darkPalette());
    TextViewNS view;
    prepare(view);
    view.setUsesAdaptiveColorMappingForDarkAppearance(false);
    EXPECT_FALSE(view.showsMappedColors());
    EXPECT_EQ(view.displayedCharFormat(1).foreground().color(), QColor(Qt::black));
    EXPECT_GT(countPixels(view).nearBlack, 100); // black on the dark base, as asked
    view.setUsesAdaptiveColorMappingForDarkAppearance(true);
    EXPECT_EQ(view.displayedCharFormat(1).foreground().color(), QColor(Qt::white));
}

TEST_F(TextViewDarkAppearance, UnknownVersionSetsNoMappingAndIsComputedAgainNextTime)
{
    QApplication::setPalette(darkPalette());
    useVersion(std::nullopt);
    TextViewNS first;
    EXPECT_FALSE(first.usesAdaptiveColorMappingForDarkAppearance());
    EXPECT_EQ(TextViewNS::systemVersion(), 0.0f);
    prepare(first);
    EXPECT_FALSE(first.showsMappedColors());
    EXPECT_EQ(first.displayedCharFormat(1).foreground().color(), QColor(Qt::black));
    EXPECT_GT(countPixels(first).nearBlack, 100);

    useVersion(OperatingSystemVersionNS{10, 14, 0});
    TextViewNS second;
    EXPECT_TRUE(second.usesAdaptiveColorMappingForDarkAppearance());
    EXPECT_FLOAT_EQ(TextViewNS::systemVersion(), 1014.0f);
    EXPECT_FALSE(first.usesAdaptiveColorMappingForDarkAppearance()); // made before: stays off

    // Once known, the version is kept for the run.
    useVersion(OperatingSystemVersionNS{10, 13, 0});
    TextViewNS third;
    EXPECT_TRUE(third.usesAdaptiveColorMappingForDarkAppearance());
    EXPECT_FLOAT_EQ(TextViewNS::systemVersion(), 1014.0f);
}

TEST_F(TextViewDarkAppearance, PlatformReportsAModernVersion)
{
    EXPECT_FLOAT_EQ(TextViewNS::systemVersion(), 1400.0f);
}

TEST_F(TextViewDarkAppearance, VersionFormulaAndThreshold)
{
    struct Case {
        OperatingSystemVersionNS v;
        float version;
        bool maps;
    };
    const Case cases[] = {
        {{10, 7, 0}, 1007.0f, false},
        {{10, 13, 6}, 1013.06f, false},
        {{10, 14, 0}, 1014.0f, true},
        {{10, 15, 7}, 1015.07f, true},
        {{14, 0, 0}, 1400.0f, true},
    };
    for (const Case& c : cases) {
        TextViewNS::resetSystemVersion();
        useVersion(c.v);
        TextViewNS view;
        EXPECT_FLOAT_EQ(TextViewNS::systemVersion(), c.version) << c.v.majorVersion << "." << c.v.minorVersion;
        EXPECT_EQ(view.usesAdaptiveColorMappingForDarkAppearance(), c.maps) << c.version;
    }
}

TEST(TextViewAdaptiveColor, LightnessInvertedHueKept)
{
    struct Case {
        QColor in;
        QColor out;
    };
    const Case cases[] = {
        {QColor(0, 0, 0), QColor(255, 255, 255)},
        {QColor(255, 255, 255), QColor(0, 0, 0)},
        {QColor(255, 0, 0), QColor(255, 0, 0)},     // lightness 0.5 stays
        {QColor(0, 0, 128), QColor(127, 127, 255)}, // dark blue becomes light blue
        {QColor(64, 64, 64), QColor(191, 191, 191)},
    };
    for (const Case& c : cases) {
        const QColor got = TextViewNS::adaptiveColorForDarkAppearance(c.in);
        EXPECT_NEAR(got.red(), c.out.red(), 1) << c.in.name().toStdString();
        EXPECT_NEAR(got.green(), c.out.green(), 1) << c.in.name().toStdString();
        EXPECT_NEAR(got.blue(), c.out.blue(), 1) << c.in.name().toStdString();
    }
    QColor translucent(0, 0, 0, 100);
    EXPECT_EQ(TextViewNS::adaptiveColorForDarkAppearance(translucent).alpha(), 100);
    const QColor green(0, 100, 0);
    EXPECT_EQ(TextViewNS::adaptiveColorForDarkAppearance(green).hslHue(), green.hslHue());
}

TEST_F(TextViewDarkAppearance, ExplicitBackgroundIsMappedTooAndPaletteTextIsLeftAlone)
{
    QApplication::setPalette(darkPalette());
    TextViewNS view;
    view.resize(360, 160);
    QTextCursor c(view.document());
    c.insertText("plain ");
    QTextCharFormat marked;
    marked.setBackground(QColor(255, 255, 200));
    c.insertText("marked", marked);
    EXPECT_FALSE(view.displayedCharFormat(1).hasProperty(QTextFormat::ForegroundBrush)); // palette text
    const QTextCharFormat shown = view.displayedCharFormat(8);
    EXPECT_LT(shown.background().color().lightness(), 80);
    EXPECT_EQ(storedColor(view.document(), 8), QColor()); // no explicit text colour was stored
    QTextCursor at(view.document());
    at.setPosition(9);
    EXPECT_EQ(at.charFormat().background().color(), QColor(255, 255, 200));
}

// Edits anywhere in the text (inserts in several colours, deletions across paragraphs, colour
// changes, appends) keep what is shown in step with what is stored: every character is shown in
// the mapped colour of its stored one.
TEST_F(TextViewDarkAppearance, ShownColorsFollowEveryEdit)
{
    QApplication::setPalette(darkPalette());
    TextViewNS view;
    view.resize(360, 300);
    QTextDocument* doc = view.document();
    std::mt19937 rng(20261217);
    const QColor palette[] = {QColor(0, 0, 0), QColor(200, 0, 0), QColor(0, 0, 120), QColor(250, 250, 250)};
    auto check = [&](int step) {
        const int n = doc->characterCount() - 1;
        for (int pos = 0; pos < n; ++pos) {
            if (doc->characterAt(pos) == QChar::ParagraphSeparator)
                continue;
            const QColor stored = storedColor(doc, pos);
            const QTextCharFormat shown = view.displayedCharFormat(pos);
            if (!stored.isValid()) {
                EXPECT_FALSE(shown.hasProperty(QTextFormat::ForegroundBrush)) << "step " << step << " pos " << pos;
                continue;
            }
            EXPECT_EQ(shown.foreground().color(), TextViewNS::adaptiveColorForDarkAppearance(stored))
                << "step " << step << " pos " << pos;
        }
    };
    for (int step = 0; step < 120; ++step) {
        const int len = doc->characterCount() - 1;
        QTextCursor c(doc);
        const int kind = int(rng() % 5);
        if (kind <= 1 || len < 4) { // insert, sometimes with a paragraph break
            c.setPosition(int(rng() % uint32_t(len + 1)));
            QTextCharFormat f;
            if (rng() % 4 != 0)
                f.setForeground(palette[rng() % 4]);
            c.insertText(rng() % 3 == 0 ? QStringLiteral("ab\ncd") : QStringLiteral("xyz"), f);
        } else if (kind == 2) { // delete a range
            const int a = int(rng() % uint32_t(len));
            const int b = std::min(len, a + 1 + int(rng() % 6));
            c.setPosition(a);
            c.setPosition(b, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        } else if (kind == 3) { // recolour a range
            const int a = int(rng() % uint32_t(len));
            const int b = std::min(len, a + 1 + int(rng() % 6));
            c.setPosition(a);
            c.setPosition(b, QTextCursor::KeepAnchor);
            QTextCharFormat f;
            f.setForeground(palette[rng() % 4]);
            c.mergeCharFormat(f);
        } else { // the Log's append
            view.appendText(QStringLiteral("log "));
        }
        // Sometimes several edits come between two drawings.
        if (step % 3 == 0)
            check(step);
    }
    check(-1);
    view.setPlainText("fresh");
    check(-2);
    view.setRichText(blackRtf());
    check(-3);
    EXPECT_EQ(view.displayedCharFormat(0).foreground().color(), QColor(Qt::white));
}

} // namespace
