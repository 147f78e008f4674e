// Pictures of Office documents: the picture list and usage texts of real documents and of
// small archives built here, the packet navigation over the pictures, and damaged or hostile
// archives.

#include "image/formats/ImageParamFile.h"
#include "image/formats/OfficeFormatParser.h"
#include "image/formats/OfficeZipArchive.h"
#include "image/formats/SeqImageArgus.h"
#include "image/formats/SeqImageOfficeFormat.h"
#include "image/formats/pictureDecoder.h"
#include "sequence/roi/Roi.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

const QString kSamples = QString::fromUtf8(QV_SAMPLES_DIR);

// A stand-in for the platform decoder that reads only the picture size (and whether it is
// grey) from PNG and JPEG headers, and a test format "TPIC" + width + height + grey flag.
// The image readers only hand the bytes on; the size is what shows that the right entry was
// extracted whole.
bool headerSize(const QByteArray& b, int* w, int* h, bool* gray)
{
    const auto u8 = [&](qsizetype i) { return uint8_t(b[i]); };
    if (b.size() >= 26 && b.startsWith("\x89PNG\r\n\x1a\n")) {
        *w = int(u8(16) << 24 | u8(17) << 16 | u8(18) << 8 | u8(19));
        *h = int(u8(20) << 24 | u8(21) << 16 | u8(22) << 8 | u8(23));
        *gray = u8(25) == 0 || u8(25) == 4;
        return true;
    }
    if (b.size() >= 4 && u8(0) == 0xFF && u8(1) == 0xD8) {
        qsizetype i = 2;
        while (i + 9 < b.size()) {
            if (u8(i) != 0xFF)
                return false;
            const uint8_t marker = u8(i + 1);
            const int length = u8(i + 2) << 8 | u8(i + 3);
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                *h = u8(i + 5) << 8 | u8(i + 6);
                *w = u8(i + 7) << 8 | u8(i + 8);
                *gray = u8(i + 9) == 1;
                return true;
            }
            i += 2 + length;
        }
        return false;
    }
    if (b.size() >= 7 && b.startsWith("TPIC")) {
        *w = u8(4);
        *h = u8(5);
        *gray = u8(6) != 0;
        return *w > 0 && *h > 0;
    }
    return false;
}

bool testDecoder(const QByteArray& bytes, PictureBitmap* bitmap)
{
    bool gray = false;
    if (!headerSize(bytes, &bitmap->width, &bitmap->height, &gray))
        return false;
    bitmap->bitsPerSample = 8;
    bitmap->samplesPerPixel = gray ? 1 : 4;
    bitmap->bytesPerRow = int64_t(bitmap->width) * bitmap->samplesPerPixel;
    bitmap->data.assign(size_t(bitmap->bytesPerRow) * size_t(bitmap->height), 0);
    // The first pixel carries a byte of the picture so that pictures of equal size differ.
    bitmap->data[0] = uint8_t(bytes.size() & 0xFF);
    return true;
}

QByteArray tpic(int w, int h, bool gray = false)
{
    QByteArray b("TPIC");
    b.append(char(w)).append(char(h)).append(char(gray ? 1 : 0));
    return b;
}

// Writes a ZIP archive of the given entries (name, bytes) in that order, stored uncompressed
// so that a test can damage an entry's bytes in place.
bool writeZip(const QString& path, const std::vector<std::pair<std::string, QByteArray>>& entries)
{
    int error = 0;
    zip_t* za = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    for (const auto& [name, bytes] : entries) {
        // libzip keeps the buffer until the archive is written; the vector outlives zip_close.
        zip_source_t* src = zip_source_buffer(za, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = src ? zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
        zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    return zip_close(za) == 0;
}

QByteArray slideXml(const std::vector<QString>& runs)
{
    QByteArray x = "<?xml version=\"1.0\"?><p:sld xmlns:a=\"http://a\" xmlns:p=\"http://p\"><p:cSld><p:spTree>";
    for (const QString& r : runs)
        x += "<p:sp><p:txBody><a:p><a:r><a:t>" + r.toUtf8() + "</a:t></a:r></a:p></p:txBody></p:sp>\n";
    x += "</p:spTree></p:cSld></p:sld>";
    return x;
}

QByteArray relsXml(const std::vector<std::pair<QString, QString>>& idAndTarget)
{
    QByteArray x = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://rels\">";
    for (const auto& [id, target] : idAndTarget)
        x += "<Relationship Id=\"" + id.toUtf8() + "\" Type=\"image\" Target=\"" + target.toUtf8() + "\"/>";
    x += "</Relationships>";
    return x;
}

class OfficePictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        setPictureDecoder(testDecoder);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { setPictureDecoder(nullptr); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

struct PictureCase {
    const char* fname;
    int width, height;
    const char* comment;
};

struct DocumentCase {
    const char* file;
    std::vector<PictureCase> pictures;   // in the order the document lists them
};

} // namespace

TEST_F(OfficePictures, realDocumentsListTheirPicturesWithUsageAndSize)
{
    const DocumentCase cases[] = {
        // Word: the order of appearance in the body; image2 and image3 appear twice each.
        {"docx/python-docx_having-images.docx",
         {{"image1.png", 211, 71, "0"}, {"image2.png", 150, 214, "1,3"}, {"image3.png", 140, 56, "2,4"}}},
        {"docx/python-docx_shp-inline-shape-access.docx",
         {{"image1.png", 140, 56, "0"}, {"image2.jpeg", 204, 204, "1"}}},
        // PowerPoint: the slides each picture is on (these slides carry no text runs).
        {"pptx/python-pptx_shp-picture.pptx", {{"image1.png", 140, 56, "in slide 1"}, {"image2.png", 150, 214, "in slide 2"}}},
        {"pptx/python-pptx_test-image-jpg-mime.pptx", {{"image1.jpeg", 204, 204, "in slide 1"}}},
        // Excel: no usage, archive order.
        {"xlsx/xlsxwriter_image05.xlsx",
         {{"image4.png", 99, 69, ""}, {"image3.jpeg", 72, 72, ""}, {"image2.jpeg", 32, 32, ""}, {"image1.png", 23, 23, ""}}},
        {"xlsx/xlsxwriter_image10.xlsx", {{"image1.png", 200, 80, ""}}},
        {"xlsx/xlsxwriter_image19.xlsx", {{"image1.jpeg", 640, 480, ""}}},
    };
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.file);
        const QUrl url = QUrl::fromLocalFile(kSamples + "/" + c.file);
        ASSERT_TRUE(QFile::exists(url.toLocalFile()));
        SeqImageOfficeFormat doc;
        ASSERT_EQ(doc.open(url, false), 0);
        ASSERT_EQ(doc.packetCount(), int64_t(c.pictures.size()));
        BioImage* image = &doc;
        EXPECT_EQ(image->packetCount(), int64_t(c.pictures.size()));
        for (size_t i = 0; i < c.pictures.size(); ++i) {
            const PictureCase& p = c.pictures[i];
            SCOPED_TRACE(p.fname);
            EXPECT_EQ(doc.pictures[i].fname, p.fname);
            EXPECT_EQ(doc.pictures[i].comment, p.comment);
            ASSERT_EQ(image->goToPacket(int64_t(i), false), 0);
            EXPECT_EQ(image->packetIndex(), int64_t(i));
            EXPECT_EQ(doc.fullRect.s.x, p.width);
            EXPECT_EQ(doc.fullRect.s.y, p.height);
            EXPECT_EQ(doc.dataIDString(), QString(p.fname).left(10));
            EXPECT_EQ(doc.commentText(), p.comment);
            EXPECT_EQ(doc.formatCode, 15u);
            EXPECT_TRUE(doc.dataLoaded);
        }
    }
}

TEST_F(OfficePictures, aMovieInAPresentationIsListedButTheDeckOpensOnItsPicture)
{
    SeqImageOfficeFormat doc;
    ASSERT_EQ(doc.open(QUrl::fromLocalFile(kSamples + "/pptx/python-pptx_shp-movie-props.pptx"), false), 0);
    ASSERT_EQ(doc.packetCount(), 2);
    EXPECT_EQ(doc.pictures[0].fname, "image1.png");
    EXPECT_EQ(doc.pictures[1].fname, "media1.mp4");
    EXPECT_EQ(doc.fullRect.s.x, 312);
    EXPECT_EQ(doc.fullRect.s.y, 450);
    // The movie is no picture: stepping onto it fails and leaves the picture shown.
    EXPECT_EQ(doc.stepPicture(true, false), kErrGeneral);
    EXPECT_EQ(doc.currentPicture(), 0);
    EXPECT_EQ(doc.fullRect.s.x, 312);
    EXPECT_EQ(doc.dataIDString(), "image1.png");
}

TEST_F(OfficePictures, presentationUsageNamesSlidesWithTheirText)
{
    const QString file = path("deck.pptx");
    ASSERT_TRUE(writeZip(file, {
                                   {"ppt/slides/slide1.xml", slideXml({"Title", "Sub"})},
                                   {"ppt/slides/slide3.xml", slideXml({})},
                                   {"ppt/slides/slide12.xml", slideXml({"Twelve"})},
                                   {"ppt/slides/_rels/slide3.xml.rels", relsXml({{"rId2", "../media/image1.png"}})},
                                   {"ppt/slides/_rels/slide1.xml.rels",
                                    relsXml({{"rId1", "../slideLayouts/slideLayout1.xml"}, {"rId2", "../media/image1.png"}})},
                                   {"ppt/slides/_rels/slide12.xml.rels", relsXml({{"rId5", "../media/image2.png"}})},
                                   {"ppt/media/image2.png", tpic(3, 4)},
                                   {"ppt/media/image1.png", tpic(5, 6)},
                                   {"ppt/media/unused.png", tpic(7, 8)},
                               }));
    OfficeFormatParser parser;
    const std::vector<OfficePicture> pictures = parser.parseWithURL(QUrl::fromLocalFile(file));
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0].fname, "image1.png");
    EXPECT_EQ(pictures[0].comment, "in slide 1 [Title, Sub],3");
    EXPECT_EQ(pictures[0].slideIDs, (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(pictures[1].fname, "image2.png");
    EXPECT_EQ(pictures[1].comment, "in slide 12 [Twelve]");
    // A picture used nowhere keeps no usage and comes after the used ones.
    EXPECT_EQ(pictures[2].fname, "unused.png");
    EXPECT_EQ(pictures[2].comment, "");
    EXPECT_TRUE(pictures[2].slideIDs.empty());
}

TEST_F(OfficePictures, textDocumentOrdersPicturesByAppearance)
{
    const QString file = path("report.docx");
    const QByteArray document =
        "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\" xmlns:a=\"a\" xmlns:r=\"r\"><w:body>"
        "<w:p><a:blip r:embed=\"rId9\"/></w:p><w:p><a:blip r:embed=\"rId4\"/></w:p>"
        "<w:p><a:blip r:embed=\"rIdExternal\"/></w:p></w:body></w:document>";
    ASSERT_TRUE(writeZip(file, {
                                   {"word/document.xml", document},
                                   {"word/_rels/document.xml.rels",
                                    relsXml({{"rId4", "../media/image1.png"}, {"rId9", "../media/image2.png"},
                                             {"rId1", "styles.xml"}})},
                                   {"word/media/image1.png", tpic(2, 2)},
                                   {"word/media/image2.png", tpic(4, 4)},
                               }));
    OfficeFormatParser parser;
    const std::vector<OfficePicture> pictures = parser.parseWithURL(QUrl::fromLocalFile(file));
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].fname, "image2.png");
    EXPECT_EQ(pictures[0].rId, "rId9");
    EXPECT_EQ(pictures[0].slideIDs, (std::vector<int64_t>{0}));
    EXPECT_EQ(pictures[1].fname, "image1.png");
    EXPECT_EQ(pictures[1].slideIDs, (std::vector<int64_t>{1}));
}

TEST_F(OfficePictures, spreadsheetPicturesCarryNoUsage)
{
    const QString file = path("book.xlsx");
    ASSERT_TRUE(writeZip(file, {
                                   {"xl/workbook.xml", "<workbook><sheets><sheet name=\"Data\" sheetId=\"1\"/></sheets></workbook>"},
                                   {"xl/drawings/_rels/drawing1.xml.rels", relsXml({{"rId1", "../media/image1.png"}})},
                                   {"xl/media/image1.png", tpic(9, 3, true)},
                               }));
    SeqImageOfficeFormat doc;
    ASSERT_EQ(doc.open(QUrl::fromLocalFile(file), false), 0);
    ASSERT_EQ(doc.packetCount(), 1);
    EXPECT_TRUE(doc.pictures[0].slideIDs.empty());
    EXPECT_EQ(doc.commentText(), "");
    EXPECT_EQ(doc.chanN, 1);   // a grey picture is one channel
    EXPECT_EQ(doc.fullRect.s.x, 9);
}

TEST(OfficeSlideNumbers, slidePartsAndTheirRelationshipsGiveTheSameNumber)
{
    EXPECT_EQ(OfficeFormatParser::slideNumberOf("ppt/slides/slide12.xml"), 12);
    EXPECT_EQ(OfficeFormatParser::slideNumberOf("ppt/slides/_rels/slide12.xml.rels"), 12);
    EXPECT_EQ(OfficeFormatParser::slideNumberOf("ppt/slides/slide7.xml"), 7);
    EXPECT_EQ(OfficeFormatParser::slideNumberOf("ppt/slides/notes.xml"), 0);
    EXPECT_EQ(OfficeFormatParser::slideNumberOf("ppt/slides/slide99999999999999999999999.xml") > 0, true);
}

TEST_F(OfficePictures, navigationStaysWithinThePictures)
{
    const QString file = path("nav.pptx");
    ASSERT_TRUE(writeZip(file, {
                                   {"ppt/slides/_rels/slide1.xml.rels", relsXml({{"r", "../media/a.png"}})},
                                   {"ppt/slides/_rels/slide2.xml.rels", relsXml({{"r", "../media/b.png"}})},
                                   {"ppt/slides/_rels/slide3.xml.rels", relsXml({{"r", "../media/c.png"}})},
                                   {"ppt/media/a.png", tpic(1, 1)},
                                   {"ppt/media/b.png", tpic(2, 2)},
                                   {"ppt/media/c.png", tpic(3, 3)},
                               }));
    SeqImageOfficeFormat doc;
    ASSERT_EQ(doc.open(QUrl::fromLocalFile(file), false), 0);
    struct Step {
        const char* what;
        std::function<statusT()> run;
        int64_t index;
    };
    const Step steps[] = {
        {"back before the first", [&] { return doc.stepPicture(false, false); }, 0},
        {"forward", [&] { return doc.stepPicture(true, false); }, 1},
        {"last", [&] { return doc.lastPicture(); }, 2},
        {"beyond the last", [&] { return doc.stepPicture(true, false); }, 2},
        {"read whence 0", [&] { return doc.readPacket(0, 1); }, 1},
        {"read whence 1", [&] { return doc.readPacket(1, -1); }, 0},
        {"read whence 2", [&] { return doc.readPacket(2, -1); }, 2},
        {"read other whence", [&] { return doc.readPacket(7, 100); }, 2},
        {"go to far beyond", [&] { return doc.goToPacket(1000, false); }, 2},
        {"go to before", [&] { return doc.goToPacket(-5, false); }, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(doc.currentPicture(), s.index);
        EXPECT_EQ(doc.fullRect.s.x, int(s.index + 1));
        EXPECT_EQ(doc.dataIDString(), QString(QChar(char16_t('a' + s.index))) + ".png");
    }
}

// Fault: the document had no packet source, so the side panel's packet chooser (offered for two
// or more pictures) answered 270 instead of listing the pictures.
TEST_F(OfficePictures, packetChooserListsThePicturesAndOpensTheChosenOne)
{
    const QString file = path("chooser.pptx");
    ASSERT_TRUE(writeZip(file, {
                                   {"ppt/slides/slide1.xml", slideXml({"Cells"})},
                                   {"ppt/slides/_rels/slide1.xml.rels", relsXml({{"r", "../media/a.png"}})},
                                   {"ppt/slides/_rels/slide2.xml.rels", relsXml({{"r", "../media/b.png"}})},
                                   {"ppt/media/a.png", tpic(1, 1)},
                                   {"ppt/media/b.png", tpic(2, 2)},
                                   {"ppt/media/c.png", tpic(3, 3)},
                               }));
    SeqImageOfficeFormat doc;
    ASSERT_EQ(doc.open(QUrl::fromLocalFile(file), false), 0);
    struct ChooserGuard {
        ~ChooserGuard() { BioImage::setPacketChooser(nullptr); }
    } guard;
    std::vector<BioImagePacketRow> listed;
    int64_t currentAtStart = -2;
    int64_t answer = -1;
    BioImage::setPacketChooser([&](const std::vector<BioImagePacketRow>& rows, int64_t current, int64_t* row) {
        listed = rows;
        currentAtStart = current;
        *row = answer;
        return statusT(0);
    });

    struct Choice {
        const char* what;
        int64_t row;
        statusT status;
        int64_t currentBefore, shownAfter;
    };
    const Choice choices[] = {
        {"the unused third", 2, 0, 0, 2},
        {"back to the first", 0, 0, 2, 0},
        {"no row is no choice", -1, kErrCancel, 0, 0},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.what);
        answer = c.row;
        EXPECT_EQ(doc.choosePacket(false), c.status);
        EXPECT_EQ(currentAtStart, c.currentBefore);
        EXPECT_EQ(doc.currentPicture(), c.shownAfter);
        EXPECT_EQ(doc.fullRect.s.x, int(c.shownAfter + 1)) << "the chosen picture's pixels";
        EXPECT_EQ(doc.dataIDString(), QString(QChar(char16_t('a' + c.shownAfter))) + ".png");
        // Every picture is listed in the document's order, by file name and usage.
        ASSERT_EQ(listed.size(), 3u);
        const QString texts[] = {"a.png  in slide 1 [Cells]", "b.png  in slide 2", "c.png"};
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].position, int64_t(i));
            EXPECT_EQ(listed[i].text, texts[i]);
        }
    }
}

TEST_F(OfficePictures, showingOpensTheWindowTitledWithTheDocument)
{
    const QString file = path("shown.pptx");
    ASSERT_TRUE(writeZip(file, {{"ppt/slides/_rels/slide1.xml.rels", relsXml({{"r", "../media/a.png"}})},
                                {"ppt/media/a.png", tpic(6, 5)}}));
    SeqImageOfficeFormat doc;
    ASSERT_EQ(doc.open(QUrl::fromLocalFile(file)), 0);
    EXPECT_TRUE(doc.windowOpen);
    EXPECT_EQ(doc.windowTitle, "shown.pptx");
    EXPECT_EQ(doc.windowRect.s.x, 6);
    EXPECT_EQ(doc.windowRect.s.y, 5);
}

TEST_F(OfficePictures, firstPictureThatDoesNotDecodeIsPassedOver)
{
    const QString file = path("emf.pptx");
    ASSERT_TRUE(writeZip(file, {{"ppt/slides/_rels/slide1.xml.rels", relsXml({{"r", "../media/image1.emf"}})},
                                {"ppt/slides/_rels/slide2.xml.rels", relsXml({{"r", "../media/image2.png"}})},
                                {"ppt/media/image1.emf", QByteArray(" EMF, no picture the platform reads")},
                                {"ppt/media/image2.png", tpic(4, 2)}}));
    SeqImageOfficeFormat doc;
    ASSERT_EQ(doc.open(QUrl::fromLocalFile(file), false), 0);
    EXPECT_EQ(doc.packetCount(), 2);
    EXPECT_EQ(doc.currentPicture(), 1);
    EXPECT_EQ(doc.fullRect.s.x, 4);
}

TEST_F(OfficePictures, damagedArchivesHoldNoPicture)
{
    QByteArray sample;
    {
        QFile f(kSamples + "/pptx/python-pptx_shp-picture.pptx");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        sample = f.readAll();
    }
    struct Damage {
        const char* name;
        QByteArray bytes;
    };
    QByteArray flipped = sample;
    // The end-of-central-directory record is the last 22 bytes; damage its signature.
    flipped[flipped.size() - 22] = 'X';
    const Damage cases[] = {
        {"empty.pptx", QByteArray()},
        {"text.pptx", QByteArray("this is no archive at all")},
        {"truncated.pptx", sample.left(sample.size() / 2)},
        {"noEnd.pptx", flipped},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        const QString file = path(d.name);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(d.bytes);
        f.close();
        SeqImageOfficeFormat doc;
        EXPECT_EQ(doc.open(QUrl::fromLocalFile(file), false), kErrGeneral);
        EXPECT_EQ(doc.packetCount(), 0);
        EXPECT_FALSE(doc.windowOpen);
    }
    SeqImageOfficeFormat missing;
    EXPECT_EQ(missing.open(QUrl::fromLocalFile(path("missing.docx")), false), kErrGeneral);
}

TEST_F(OfficePictures, corruptedPictureDataIsRefusedNotShown)
{
    // A stored (uncompressed) entry whose bytes are changed after the archive was written
    // fails its checksum: the picture is refused.
    const QString file = path("crc.pptx");
    ASSERT_TRUE(writeZip(file, {{"ppt/slides/_rels/slide1.xml.rels", relsXml({{"r", "../media/a.png"}})},
                                {"ppt/media/a.png", tpic(7, 7) + QByteArray(64, 'z')}}));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(QByteArray(16, 'z'));
    ASSERT_GT(at, 0) << "the picture is stored uncompressed";
    bytes[at + 3] = 'y';
    f.seek(0);
    f.write(bytes);
    f.close();
    SeqImageOfficeFormat doc;
    EXPECT_EQ(doc.open(QUrl::fromLocalFile(file), false), kErrGeneral);
    EXPECT_FALSE(doc.dataLoaded);
}

TEST_F(OfficePictures, pathTraversalMembersAreReadInMemoryAndWriteNothing)
{
    // The document lies two folders down, so that "../" names could reach the test folder.
    ASSERT_TRUE(QDir(dir.path()).mkpath("a/b"));
    const QString file = path("a/b/evil.pptx");
    ASSERT_TRUE(writeZip(file, {
                                   {"ppt/slides/_rels/slide1.xml.rels",
                                    relsXml({{"r1", "../media/../../../../escape1.png"}, {"r2", "../media/ok.png"}})},
                                   {"ppt/media/../../../../escape1.png", tpic(2, 3)},
                                   {"../../escape2.png", tpic(2, 3)},
                                   {"/tmp/escape3.png", tpic(2, 3)},
                                   {"ppt/media/ok.png", tpic(5, 5)},
                               }));
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path().toStdString()))
            names.push_back(e.path().string());
        return names;
    };
    const std::vector<std::string> before = listing();
    SeqImageOfficeFormat doc;
    ASSERT_EQ(doc.open(QUrl::fromLocalFile(file), false), 0);
    for (int64_t i = 0; i < doc.packetCount(); ++i)
        doc.goToPacket(i, false);
    EXPECT_EQ(listing(), before);
    // The member under ppt/media/ is a picture like any other; its name is only a name.
    ASSERT_EQ(doc.packetCount(), 2);
    EXPECT_EQ(doc.pictures[0].path, "ppt/media/../../../../escape1.png");
    EXPECT_EQ(doc.pictures[0].fname, "escape1.png");
    EXPECT_EQ(doc.pictures[1].fname, "ok.png");
}

TEST_F(OfficePictures, withoutAPlatformDecoderNoPictureOpens)
{
    setPictureDecoder(nullptr);
    SeqImageOfficeFormat doc;
    EXPECT_EQ(doc.open(QUrl::fromLocalFile(kSamples + "/pptx/python-pptx_shp-picture.pptx"), false), kErrGeneral);
    EXPECT_EQ(doc.packetCount(), 2);
    EXPECT_FALSE(doc.dataLoaded);
}

TEST(OfficeZip, oversizedOrMissingEntriesAreNotExtracted)
{
    OfficeZipArchive archive;
    ASSERT_TRUE(archive.open(kSamples + "/xlsx/xlsxwriter_image10.xlsx"));
    QByteArray bytes;
    EXPECT_FALSE(archive.extract("xl/media/none.png", &bytes));
    EXPECT_FALSE(archive.extract("", &bytes));
    ASSERT_TRUE(archive.extract("xl/media/image1.png", &bytes));
    EXPECT_EQ(bytes.size(), 8560);
    EXPECT_TRUE(archive.entryName(-1).isEmpty());
    EXPECT_TRUE(archive.entryName(archive.entryCount()).isEmpty());
}

// Fault: an Office document's pictures looked for their parameter files beside the document,
// where the program keeps none, instead of in the folder "<document>.qvprm" beside it, so the
// ROIs and settings stored for a picture did not come back.
TEST_F(OfficePictures, aPicturesParameterFileIsReadFromTheDocumentsParameterFolder)
{
    installImageParamFiles();
    const QString file = path("deck.pptx");
    ASSERT_TRUE(writeZip(file, {
                                   {"ppt/slides/_rels/slide1.xml.rels", relsXml({{"r", "../media/a.png"}})},
                                   {"ppt/media/a.png", tpic(8, 6)},
                               }));
    // The picture's file in the folder holds one ROI; a file of the same name beside the
    // document another.
    const struct {
        QString at;
        rectT<double> roi;
    } kept[] = {{path("deck.pptx.qvprm/deck.pptx_a_png.qvprm"), rectT<double>(1, 1, 3, 2)},
                {path("deck.pptx_a_png.qvprm"), rectT<double>(4, 2, 2, 3)}};
    ASSERT_TRUE(QDir().mkpath(path("deck.pptx.qvprm")));
    for (const auto& k : kept) {
        SeqImageOffline writer(1);
        ASSERT_EQ(writer.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 8, 6, 1, 1, 1, nullptr, nullptr, 0), 0);
        writer.roiList.add(Roi(k.roi));
        ASSERT_EQ(writeImageParamFile(writer, fileT(QUrl::fromLocalFile(k.at))), 0) << k.at.toStdString();
    }
    SeqImageOfficeFormat doc;
    ASSERT_EQ(doc.open(QUrl::fromLocalFile(file), false), 0);
    ASSERT_EQ(doc.dataIDString(), QStringLiteral("a.png"));
    ASSERT_EQ(doc.roiList.count(), 1);
    const Roi::Element* e = doc.roiList.elementAt(0)->elementAt(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ((std::vector<double>{e->rect.o.x, e->rect.o.y, e->rect.s.x, e->rect.s.y}), (std::vector<double>{1, 1, 3, 2}));
}
