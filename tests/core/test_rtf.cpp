#include "core/rtfCodec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

struct RtfTempDir {
    fs::path path;
    RtfTempDir()
    {
        std::mt19937_64 rng(0xa11ce);
        for (;;) {
            path = fs::temp_directory_path() / ("qv_rtf_" + std::to_string(::getpid()) + "_" + std::to_string(rng()));
            if (fs::create_directory(path))
                break;
        }
    }
    ~RtfTempDir() { fs::remove_all(path); }
    std::string str(const std::string& rel) const { return (path / rel).string(); }
};

RtfCharFormat fmt(const char* family, double size, bool b = false, bool i = false)
{
    RtfCharFormat f;
    f.fontFamily = family;
    f.pointSize = size;
    f.bold = b;
    f.italic = i;
    return f;
}

// A small PNG-looking payload: the codec only looks at the signature.
QByteArray pngBytes(int n)
{
    QByteArray d("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < n; ++i)
        d += char(i * 37);
    return d;
}

void expectSameDocument(const RtfDocument& a, const RtfDocument& b)
{
    ASSERT_EQ(a.paragraphs.size(), b.paragraphs.size());
    for (qsizetype p = 0; p < a.paragraphs.size(); ++p) {
        const RtfParagraph& pa = a.paragraphs[p];
        const RtfParagraph& pb = b.paragraphs[p];
        EXPECT_EQ(pa.alignment, pb.alignment) << "paragraph " << p;
        ASSERT_EQ(pa.runs.size(), pb.runs.size()) << "paragraph " << p;
        for (qsizetype r = 0; r < pa.runs.size(); ++r) {
            const RtfRun& ra = pa.runs[r];
            const RtfRun& rb = pb.runs[r];
            EXPECT_EQ(ra.text, rb.text) << "paragraph " << p << " run " << r;
            EXPECT_EQ(ra.format, rb.format) << "paragraph " << p << " run " << r << " " << ra.text.toStdString();
            EXPECT_EQ(ra.attachment, rb.attachment);
            EXPECT_DOUBLE_EQ(ra.attachmentWidth, rb.attachmentWidth);
            EXPECT_DOUBLE_EQ(ra.attachmentHeight, rb.attachmentHeight);
        }
    }
}

RtfDocument richSample()
{
    RtfDocument d;
    RtfCharFormat red = fmt("Helvetica", 12);
    red.color = RtfColor{200, 10, 20};
    RtfCharFormat mono = fmt("Courier New", 9, true, true);
    mono.underline = true;
    mono.background = RtfColor{255, 255, 153};
    RtfCharFormat strike = fmt("Geneva", 10.5);
    strike.strikeOut = true;
    strike.color = RtfColor{0, 0, 255};

    d.appendText("Title line", fmt("Helvetica", 18, true), RtfAlignment::Center);
    d.appendText("\n", fmt("Helvetica", 12), RtfAlignment::Left);
    d.appendText("Red ", red, RtfAlignment::Left);
    d.appendText("mono {braces} \\ back\tslash", mono, RtfAlignment::Left);
    d.appendText("\nright: caf\u00e9 \u20ac \U0001F600 \u03a9", strike, RtfAlignment::Right);
    d.appendText(QString("\nline") + QChar(0x2028) + "break", fmt("Helvetica", 12), RtfAlignment::Justified);
    d.appendText("\n\n", fmt("Helvetica", 12), RtfAlignment::Natural); // two empty paragraphs at the end
    return d;
}

} // namespace

TEST(RtfCodec, RoundTripKeepsTextFontsColoursAndAlignment)
{
    const RtfDocument d = richSample();
    const QByteArray rtf = rtfWrite(d);
    // Everything outside ASCII is escaped, so the file is 7-bit clean.
    for (char c : rtf)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    RtfDocument back;
    ASSERT_EQ(rtfRead(rtf, &back), 0);
    EXPECT_EQ(back.plainText(), d.plainText());
    expectSameDocument(d, back);
}

TEST(RtfCodec, EmptyFamilyIsWrittenAsHelvetica)
{
    RtfDocument d;
    d.appendText("plain", RtfCharFormat());
    RtfDocument back;
    ASSERT_EQ(rtfRead(rtfWrite(d), &back), 0);
    ASSERT_EQ(back.paragraphs.size(), 1);
    EXPECT_EQ(back.paragraphs[0].runs[0].format.fontFamily, "Helvetica");
    EXPECT_EQ(back.paragraphs[0].runs[0].format.pointSize, 12.0);
}

TEST(RtfCodec, RandomDocumentsSurviveTheRoundTrip)
{
    std::mt19937 rng(20240905);
    const char* families[] = {"Helvetica", "Times", "Courier", "Menlo", "DejaVu Sans"};
    const char16_t alphabet[] = {u'a', u'Z', u' ', u'\\', u'{', u'}', u'\t', u';', 0x00e9, 0x20ac, 0x2028, 0x4e2d,
                                 0xd83d /* paired below */, u'0', u'?'};
    for (int iter = 0; iter < 200; ++iter) {
        RtfDocument d;
        int paragraphs = 1 + rng() % 4;
        for (int p = 0; p < paragraphs; ++p) {
            RtfParagraph para;
            para.alignment = static_cast<RtfAlignment>(rng() % 5);
            int runs = rng() % 4;
            for (int r = 0; r < runs; ++r) {
                RtfRun run;
                run.format.fontFamily = families[rng() % 5];
                run.format.pointSize = (8 + rng() % 40) / 2.0;
                run.format.bold = rng() % 2;
                run.format.italic = rng() % 2;
                run.format.underline = rng() % 2;
                run.format.strikeOut = rng() % 5 == 0;
                if (rng() % 2)
                    run.format.color = RtfColor{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
                if (rng() % 4 == 0)
                    run.format.background = RtfColor{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
                int len = 1 + rng() % 12;
                for (int k = 0; k < len; ++k) {
                    char16_t c = alphabet[rng() % (sizeof alphabet / sizeof alphabet[0])];
                    run.text += QChar(c);
                    if (c == 0xd83d)
                        run.text += QChar(char16_t(0xde00 + rng() % 64));
                }
                // Neighbouring runs in one format read back as one run.
                if (!para.runs.isEmpty() && para.runs.last().format == run.format)
                    para.runs.last().text += run.text;
                else
                    para.runs.append(run);
            }
            d.paragraphs.append(para);
        }
        RtfDocument back;
        ASSERT_EQ(rtfRead(rtfWrite(d), &back), 0);
        ASSERT_EQ(back.plainText(), d.plainText()) << "iteration " << iter;
        expectSameDocument(d, back);
        if (HasFailure())
            FAIL() << "iteration " << iter;
    }
}

TEST(RtfCodec, ReadsCocoaStyleRtfWithAttachmentReference)
{
    // The form Cocoa writes: "\" + newline ends a paragraph, raw cp1252 bytes, the expanded
    // colour table as an ignorable destination, and an attachment followed by its marker.
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n"
        "\\cocoatextscaling0\\cocoaplatform0{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;\\f1\\fnil\\fcharset0 Menlo-Regular;}\n"
        "{\\colortbl;\\red255\\green255\\blue255;\\red251\\green0\\blue7;}\n"
        "{\\*\\expandedcolortbl;;\\csgenericrgb\\c100000\\c0\\c0;}\n"
        "\\paperw11900\\paperh16840\\margl1440\\margr1440\\vieww11520\\viewh8400\\viewkind0\n"
        "\\pard\\tx566\\tx1133\\pardirnatural\\partightenfactor0\n"
        "\n"
        "\\f0\\fs24 \\cf0 Caf\xe9 \\'80 \\uc0\\u8226  dot\\\n"
        "\\pard\\qc\\partightenfactor0\n"
        "\\f1\\b\\fs36 \\cf2 Centred\\\n"
        "{{\\NeXTGraphic Pasted Graphic.png \\width2880 \\height1440 \\appleattachmentpadding0 \\appleembedtype0 \\appleaqc\n"
        "}\xac}}";
    RtfDocument d;
    ASSERT_EQ(rtfRead(rtf, &d), 0);
    ASSERT_EQ(d.paragraphs.size(), 3);
    EXPECT_EQ(d.paragraphs[0].runs.size(), 1);
    EXPECT_EQ(d.paragraphs[0].runs[0].text, QString::fromUtf8("Café € • dot"));
    EXPECT_EQ(d.paragraphs[0].alignment, RtfAlignment::Natural);
    EXPECT_EQ(d.paragraphs[0].runs[0].format.fontFamily, "Helvetica");
    EXPECT_FALSE(d.paragraphs[0].runs[0].format.color.has_value());

    const RtfRun& c = d.paragraphs[1].runs[0];
    EXPECT_EQ(c.text, "Centred");
    EXPECT_EQ(d.paragraphs[1].alignment, RtfAlignment::Center);
    EXPECT_EQ(c.format.fontFamily, "Menlo-Regular");
    EXPECT_TRUE(c.format.bold);
    EXPECT_EQ(c.format.pointSize, 18.0);
    ASSERT_TRUE(c.format.color.has_value());
    EXPECT_EQ(*c.format.color, (RtfColor{251, 0, 7}));

    ASSERT_EQ(d.paragraphs[2].runs.size(), 1); // the marker after the picture is not text
    const RtfRun& pic = d.paragraphs[2].runs[0];
    EXPECT_EQ(pic.attachment, "Pasted Graphic.png");
    EXPECT_EQ(pic.text, QString(QChar(0xFFFC)));
    EXPECT_DOUBLE_EQ(pic.attachmentWidth, 144.0);
    EXPECT_DOUBLE_EQ(pic.attachmentHeight, 72.0);
}

TEST(RtfCodec, ReadsWordProcessorRtfWithFallbacksFieldsAndEmbeddedPicture)
{
    const QByteArray png = pngBytes(20);
    const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman{\\*\\panose 02020603050405020304};}}"
                           "{\\*\\generator Some Writer 1.0;}{\\info{\\title Not text}{\\author Nobody}}"
                           "{\\stylesheet{\\s0 Normal;}}\n"
                           "\\pard\\plain\\ql\\f0\\fs20 A\\uc1\\u8364?B\\u-4064?C {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}"
                           "\\par\\pard\\qr{\\*\\shppict{\\pict\\pngblip\\picwgoal400\\pichgoal200 " +
                           png.toHex() +
                           "}}{\\nonshppict{\\pict\\wmetafile8 0102}}\\par}";
    RtfDocument d;
    ASSERT_EQ(rtfRead(rtf, &d), 0);
    ASSERT_GE(d.paragraphs.size(), 2);
    EXPECT_EQ(d.paragraphs[0].runs[0].text, QString("A") + QChar(0x20ac) + "B" + QChar(0xf020) + "C link");
    EXPECT_EQ(d.paragraphs[0].runs[0].format.fontFamily, "Times New Roman");
    EXPECT_EQ(d.paragraphs[0].runs[0].format.pointSize, 10.0);
    EXPECT_EQ(d.paragraphs[0].alignment, RtfAlignment::Left);
    ASSERT_EQ(d.paragraphs[1].runs.size(), 1);
    EXPECT_EQ(d.paragraphs[1].alignment, RtfAlignment::Right);
    const RtfRun& pic = d.paragraphs[1].runs[0];
    ASSERT_TRUE(pic.isAttachment());
    const RtfAttachment* a = d.attachmentNamed(pic.attachment);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->data, png);
    EXPECT_DOUBLE_EQ(pic.attachmentWidth, 20.0);
    EXPECT_DOUBLE_EQ(pic.attachmentHeight, 10.0);
    ASSERT_EQ(d.attachments.size(), 1); // the metafile twin is dropped
}

TEST(RtfCodec, EmbeddedPicturesRoundTripThroughAPlainRtf)
{
    RtfDocument d;
    d.appendText("before ", fmt("Helvetica", 12));
    d.attachments.append({"a.png", pngBytes(300)});
    d.paragraphs.last().runs.append(RtfRun{QString(QChar(0xFFFC)), fmt("Helvetica", 12), "a.png", 50, 25});
    d.appendText(" after", fmt("Helvetica", 12));
    RtfDocument back;
    ASSERT_EQ(rtfRead(rtfWrite(d, RtfPictures::Embed), &back), 0);
    EXPECT_EQ(back.plainText(), d.plainText());
    ASSERT_EQ(back.attachments.size(), 1);
    EXPECT_EQ(back.attachments[0].data, d.attachments[0].data);
    EXPECT_DOUBLE_EQ(back.paragraphs[0].runs[1].attachmentWidth, 50.0);
}

TEST(RtfCodec, RefusesDataThatIsNotRtf)
{
    RtfDocument d;
    EXPECT_EQ(rtfRead("", &d), 256);
    EXPECT_EQ(rtfRead("hello world", &d), 256);
    EXPECT_EQ(rtfRead("{\\rt", &d), 256);
    EXPECT_EQ(rtfRead("{\\rtf1 ok}", nullptr), 256);
}

TEST(RtfCodec, TruncatedAndHostileInputNeverCrashes)
{
    RtfDocument d;
    ASSERT_EQ(rtfRead("{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 Hello wor", &d), 0);
    EXPECT_EQ(d.plainText(), "Hello wor");

    // A deep nesting bomb is read without exhausting memory or stack.
    QByteArray bomb = "{\\rtf1 start";
    bomb += QByteArray(200000, '{');
    bomb += "deep";
    bomb += QByteArray(200000, '}');
    bomb += " end}";
    ASSERT_EQ(rtfRead(bomb, &d), 0);
    EXPECT_TRUE(d.plainText().startsWith("start"));
    EXPECT_TRUE(d.plainText().endsWith(" end"));

    // \bin with a length beyond the data, unbalanced braces, stray escapes.
    for (const char* s : {"{\\rtf1 \\bin999999 abc", "{\\rtf1 }}}}}} x", "{\\rtf1 \\'", "{\\rtf1 \\'zz\\u", "{\\rtf1 \\",
                          "{\\rtf1 \\u-99999999999999 x}", "{\\rtf1 {\\pict\\pngblip zz}}"})
        EXPECT_EQ(rtfRead(QByteArray(s), &d), 0) << s;

    std::mt19937 rng(77);
    const char pieces[] = "{}\\'abcxyz019 ;-*\n";
    for (int iter = 0; iter < 500; ++iter) {
        QByteArray junk = "{\\rtf1";
        int n = rng() % 300;
        for (int k = 0; k < n; ++k)
            junk += (rng() % 8 == 0) ? char(rng()) : pieces[rng() % (sizeof pieces - 1)];
        EXPECT_EQ(rtfRead(junk, &d), 0);
    }
}

TEST(RtfCodec, PackageRoundTripKeepsPictures)
{
    RtfTempDir t;
    RtfDocument d = richSample();
    d.attachments.append({"image1.png", pngBytes(500)});
    d.attachments.append({"photo 2.jpg", QByteArray("\xFF\xD8jpegdata", 10)});
    d.paragraphs[2].runs.append(RtfRun{QString(QChar(0xFFFC)), fmt("Helvetica", 12), "image1.png", 120, 80});
    d.paragraphs[3].runs.prepend(RtfRun{QString(QChar(0xFFFC)), fmt("Helvetica", 12), "photo 2.jpg", 0, 0});

    const std::string pkg = t.str("Notes.rtfd");
    ASSERT_EQ(rtfdWritePackage(pkg, d), 0);
    EXPECT_TRUE(fs::is_regular_file(fs::path(pkg) / "TXT.rtf"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(pkg) / "photo 2.jpg"));

    RtfDocument back;
    ASSERT_EQ(rtfReadFile(pkg, &back), 0);
    EXPECT_EQ(back.plainText(), d.plainText());
    expectSameDocument(d, back);
    ASSERT_EQ(back.attachments.size(), 2);
    EXPECT_EQ(back.attachmentNamed("image1.png")->data, d.attachments[0].data);
    EXPECT_EQ(back.attachmentNamed("photo 2.jpg")->data, d.attachments[1].data);

    // Saving again replaces the package; a picture no longer used disappears.
    d.attachments.removeLast();
    d.paragraphs[3].runs.removeFirst();
    ASSERT_EQ(rtfdWritePackage(pkg, d), 0);
    EXPECT_FALSE(fs::exists(fs::path(pkg) / "photo 2.jpg"));
    // No temporary siblings are left behind.
    int entries = 0;
    for (auto& e : fs::directory_iterator(t.path)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(RtfCodec, FailedPackageWriteLeavesTheOldPackage)
{
    RtfTempDir t;
    const std::string pkg = t.str("Keep.rtfd");
    RtfDocument d;
    d.appendText("first version");
    ASSERT_EQ(rtfdWritePackage(pkg, d), 0);

    RtfDocument bad;
    bad.appendText("second version");
    bad.attachments.append({"../escape.png", pngBytes(3)});
    EXPECT_EQ(rtfdWritePackage(pkg, bad), 256);
    EXPECT_EQ(rtfdWritePackage(t.str("no/such/folder/x.rtfd"), d), 256);

    RtfDocument back;
    ASSERT_EQ(rtfReadFile(pkg, &back), 0);
    EXPECT_EQ(back.plainText(), "first version");
    EXPECT_FALSE(fs::exists(t.path / "escape.png"));
}

TEST(RtfCodec, PackageReaderIgnoresNamesThatLeaveThePackage)
{
    RtfTempDir t;
    fs::create_directory(t.path / "P.rtfd");
    std::ofstream(t.path / "secret.png") << "outside";
    std::ofstream(t.path / "P.rtfd" / "TXT.rtf")
        << "{\\rtf1\\ansi x{{\\NeXTGraphic ../secret.png \\width20 \\height20\n}\\'ac}y}";
    RtfDocument d;
    ASSERT_EQ(rtfReadFile(t.str("P.rtfd"), &d), 0);
    EXPECT_TRUE(d.attachments.isEmpty());
    EXPECT_EQ(rtfReadFile(t.str("missing.rtfd"), &d), 256);
    fs::create_directory(t.path / "Empty.rtfd");
    EXPECT_EQ(rtfReadFile(t.str("Empty.rtfd"), &d), 256);
}

TEST(RtfCodec, PlainRtfFileWriteAndRead)
{
    RtfTempDir t;
    RtfDocument d = richSample();
    ASSERT_EQ(rtfWriteFile(t.str("a.rtf"), d), 0);
    RtfDocument back;
    ASSERT_EQ(rtfReadFile(t.str("a.rtf"), &back), 0);
    expectSameDocument(d, back);
    std::ofstream(t.path / "plain.txt") << "just text";
    EXPECT_EQ(rtfReadFile(t.str("plain.txt"), &back), 256);
}
