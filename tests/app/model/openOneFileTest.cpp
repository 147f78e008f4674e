#include "app/model/BioImageBiorad.h"
#include "image/formats/BioImageTiff.h"
#include "app/model/HighImageT.h"
#include "app/model/SeqImageMovie.h"

#include "app/model/OpenOneFile.h"

#include "ephys/data/AdConv.h"
#include "ephys/data/PacketLocation.h"
#include "core/forkIO.h"
#include "app/model/imageDocuments.h"
#include "core/keyValueCoding.h"
#include "app/model/openerHooks.h"
#include "tests/app/model/openerTestFiles.h"
#include "tests/app/dovekRunFiles.h"
#include "core/pref.h"
#include "app/model/tiffFamily.h"
#include "image/formats/NativeImageFile.h"
#include "image/formats/ImageParamFile.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/formats/pictureDecoder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

class Opener : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        openerHooks() = OpenerHooks();
        alerts.clear();
        setAlertHandler([this](const AlertRequest& r) {
            alerts << r.text;
            return false;
        });
        ApplicationObject::shared().delegate()->setPref({});
        setTiffReaderObserver([this](const char* r) { readers << r; });
    }
    void TearDown() override
    {
        setAlertHandler(nullptr);
        setTiffReaderObserver(nullptr);
        setTiffReadOptionsDialogMaker(nullptr);
        openerHooks() = OpenerHooks();
        ImageDocumentList::shared().closeAll();
        ApplicationObject::shared().delegate()->setPref({});
    }
    QString file(const char* name, const QByteArray& bytes = "x")
    {
        const QString p = dir.filePath(name);
        EXPECT_TRUE(writeFile(p, bytes));
        return p;
    }
    statusT open(const QString& path, SeqImage** image = nullptr, bool asRatio = true, bool hidden = false)
    {
        PacketLocation req(QUrl::fromLocalFile(path), 0);
        return OpenOneFile(&req, image, asRatio, false, nullptr, nullptr, hidden);
    }
    void setCodes(const QString& path, const char (&type)[5], const char (&creator)[5])
    {
        FSRef ref;
        ref.path = path.toStdString();
        auto code = [](const char (&s)[5]) {
            return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) | uint8_t(s[3]);
        };
        ASSERT_EQ(FSChangeCreatorType(&ref, code(creator), code(type)), 0);
    }

    QTemporaryDir dir;
    QStringList alerts;
    QStringList readers;
};

// What a scripted dialog was told; it outlives the dialog, which the opening deletes.
struct DialogLog {
    std::vector<int> items;   // the items the user "hits", in order; then OK
    std::map<int, bool> shown;
    int waits = 0;
    bool closed = false, greyed = false;
};

class ScriptedDialog : public TiffReadOptionsDialog {
public:
    explicit ScriptedDialog(DialogLog* log) : log_(log) {}
    void placeBeside(SeqImageOnDisk*) override {}
    void showControl(int tag, bool show) override { log_->shown[tag] = show; }
    void setText(int, const QString&) override {}
    bool isChecked(int) override { return false; }
    int waitForItem() override
    {
        return log_->waits < int(log_->items.size()) ? log_->items[size_t(log_->waits++)] : 1;
    }
    void commitEditing() override {}
    void greyOutOK() override { log_->greyed = true; }
    int chooseSecondFile(const QUrl&, QUrl*) override { return 0; }
    void close() override { log_->closed = true; }

private:
    DialogLog* log_;
};

} // namespace

TEST_F(Opener, unknownFilesCannotBeOpened)
{
    EXPECT_EQ(open(file("notes.xyz")), 266);
    EXPECT_EQ(currentErrorText(), "\"notes.xyz\" can not be opened: Qorvane does not recognise it as a file it reads.");
    EXPECT_EQ(open(file("image.tif2")), 266);   // "tif2" is no TIFF extension
    EXPECT_TRUE(ImageDocumentList::shared().documents().empty());
}

// An ABF file, which the program writes but does not read, is refused by name with the reason.
TEST_F(Opener, anAbfFileIsRefusedByNameAsExportOnly)
{
    for (const char* name : {"cell.abf", "CELL2.ABF"}) {
        EXPECT_EQ(open(file(name, QByteArray("ABF2") + QByteArray(600, '\0'))), 266) << name;
        EXPECT_EQ(currentErrorText(), QString("\"%1\" can not be opened: Qorvane writes ABF files (A/D records' export) "
                                              "but does not read them.")
                                          .arg(name))
            << name;
    }
    EXPECT_TRUE(ImageDocumentList::shared().documents().empty());
}

TEST_F(Opener, missingFileAndEmptyRequest)
{
    PacketLocation empty;
    EXPECT_EQ(OpenOneFile(&empty, nullptr, true, false, nullptr, nullptr, false), 256);
    EXPECT_EQ(open(dir.filePath("gone.tif")), -43);
}

TEST_F(Opener, pictureFallsToThePlatformDecoder)
{
    int decoded = 0;
    openerHooks().decodePicture = [&](const QString&, PictureBitmap* b) {
        ++decoded;
        b->width = 2;
        b->height = 1;
        b->samplesPerPixel = 4;
        b->bytesPerRow = 8;
        b->data = {10, 20, 30, 255, 40, 50, 60, 255};
        return true;
    };
    SeqImage* handed = reinterpret_cast<SeqImage*>(1);
    ASSERT_EQ(open(file("photo.png"), &handed), 0);
    EXPECT_EQ(decoded, 1);
    EXPECT_EQ(handed, nullptr);   // the decoded picture is not handed back
    SeqImageOnDisk* img = ImageDocumentList::shared().last();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->chanN, 3);
    EXPECT_EQ(img->dispMode, 8);
    EXPECT_EQ(static_cast<uint8_t*>(img->rawDataPtr(0, 2, 0))[1], 60);
    EXPECT_EQ(img->windowTitle, "photo.png");
    EXPECT_EQ(img->storedTitle, "photo.png");
    EXPECT_EQ(img->dataIDString(), "photo.png");
}

// A 16-bit grey TIFF of a compression the program's reader lacks (Adobe Deflate), decoded by the
// platform, opened with the right pixels but drew a plain grey window: naming its file after the
// pixels came in marked them as not loaded.
TEST_F(Opener, RegressionADecodedPictureKeepsItsPixelsLoadedAndRenders)
{
    openerHooks().decodePicture = [](const QString&, PictureBitmap* b) {
        b->width = 4;
        b->height = 2;
        b->bitsPerSample = 16;
        b->samplesPerPixel = 1;
        b->bytesPerRow = 8;
        b->data.clear();
        for (uint16_t v : {1000, 2000, 3000, 4000, 5000, 6000, 7000, 5410})
            b->data.insert(b->data.end(), {uint8_t(v & 0xff), uint8_t(v >> 8)});
        return true;
    };
    ASSERT_EQ(open(file("deflate.tif", QByteArray("MM\0*") + QByteArray(60, '\0'))), 0);
    SeqImageOnDisk* img = ImageDocumentList::shared().last();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->pixelType, 2);
    EXPECT_TRUE(img->dataLoaded);
    EXPECT_EQ(static_cast<const uint16_t*>(img->rawDataPtr(0, 0, 0))[7], 5410);
    ASSERT_EQ(img->renderFrame(0, nullptr), 0);
    ASSERT_EQ(img->dispRgb32.count(), 8);
    // the display range is the data's: the darkest pixel black, the brightest white
    QSet<uint32_t> shades;
    for (int64_t i = 0; i < 8; ++i)
        shades.insert(img->dispRgb32.data()[i] & 0xffffffu);
    EXPECT_EQ(shades.size(), 8);
    EXPECT_EQ(img->dispRgb32.data()[0] & 0xffffffu, 0u);
    EXPECT_EQ(img->dispRgb32.data()[6] & 0xffffffu, 0xffffffu);
}

// The ".oib" container is refused with its reason, as every refusal is: the caller shows it with
// the file's name and writes it to the Log (it was an alert of its own, answered 0).
TEST_F(Opener, oibIsRefusedWithItsReason)
{
    SeqImage* handed = nullptr;
    EXPECT_EQ(open(QString(QV_SAMPLES_DIR) + "/olympus/oiffile_test.oib", &handed), kErrMessage);
    EXPECT_EQ(handed, nullptr);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(currentErrorText(), "Olympus .oib format file cannot be read with this version of Qorvane. Ask the author for "
                                  "a version readable .oib format.");
}

TEST_F(Opener, textImage)
{
    const QString p = file("profile.txt", "line compress image format\n0.5 3 0.1 2\n1 2 3\n4 5 6.5\n");
    ASSERT_EQ(open(p), 0);
    SeqImageOnDisk* img = ImageDocumentList::shared().last();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->pixelType, 6);
    EXPECT_EQ(img->pixelsPerFrame(), 6);
    EXPECT_EQ(std::abs(img->fullRect.s.x), 3);
    EXPECT_EQ(std::abs(img->fullRect.s.y), 2);
    EXPECT_FLOAT_EQ(img->pixelSizeUm, 0.5f);
    EXPECT_EQ(img->lapseInterval, 100);
    const float* v = static_cast<const float*>(img->rawDataPtr(0, 0, 0));
    EXPECT_FLOAT_EQ(v[0], 1);
    EXPECT_FLOAT_EQ(v[5], 6.5f);
    EXPECT_EQ(img->windowTitle, "profile.txt");
    EXPECT_EQ(img->dataIDString(), "profile.tx");   // ten characters at most

    ImageDocumentList::shared().closeAll();
    EXPECT_EQ(open(file("empty.txt", "line compress image format\n0.5 0 0.1 2\n")), 0);
    EXPECT_TRUE(ImageDocumentList::shared().documents().empty());
}

// 45 bytes once asked for a 3.6 GB image: a text image of more pixels than its file has
// characters is a short file (260), refused before the image is sized; one that holds its values
// opens (and one that ends a few values early still does, see below).
TEST_F(Opener, aTextImageLargerThanItsFileIsRefusedUnsized)
{
    EXPECT_EQ(open(file("huge.txt", "line compress image format\n1 30000 1 30000\n1\n")), 260);
    EXPECT_TRUE(ImageDocumentList::shared().documents().empty());
    EXPECT_EQ(open(file("small.txt", "line compress image format\n1 3 1 2\n1 2 3 4 5 6")), 0);
    EXPECT_EQ(ImageDocumentList::shared().documents().size(), 1u);
}

TEST_F(Opener, plainTextGoesToATextWindow)
{
    QString opened;
    openerHooks().openTextWindow = [&](const fileT& f) {
        fileT c(f);
        opened = c.fileName();
        return statusT(0);
    };
    EXPECT_EQ(open(file("readme.TXT", "hello\n")), 0);
    EXPECT_EQ(opened, "readme.TXT");
    // a text file by its type, whatever its name
    const QString typed = file("note.data", "hello\n");
    setCodes(typed, "TEXT", "ttxt");
    opened.clear();
    EXPECT_EQ(open(typed), 0);
    EXPECT_EQ(opened, "note.data");
}

TEST_F(Opener, nativeImageByTypeBeforeTheTiffRows)
{
    const QString p = file("data.tif", tinyTiff({{}}));
    setCodes(p, "qvBI", "qvRn");
    EXPECT_EQ(open(p), 270);   // the native reader answered (not the TIFF family)
    EXPECT_TRUE(readers.isEmpty());
}

TEST_F(Opener, tiffNamesInAnyCaseTakeTheSameRoad)
{
    for (const char* name : {"IMAGE.TIF", "image.Tif", "image.tif"}) {
        readers.clear();
        const QString p = file(name, tinyTiff({{}}));
        EXPECT_EQ(open(p), 0) << name;
        EXPECT_EQ(readers, QStringList{"BioImageTiff"}) << name;
        QFile::remove(p);
    }
}

TEST_F(Opener, adDataByCreatorOnly)
{
    int adOpens = 0;
    bool option = true;
    openerHooks().openAdData = [&](PacketLocation*, bool opt) {
        ++adOpens;
        option = opt;
        return statusT(0);
    };
    const QString dat = file("run.dat");
    EXPECT_EQ(open(dat), 266);   // no creator 'Puls': nothing takes it
    setCodes(dat, "????", "Puls");
    EXPECT_EQ(open(dat), 0);
    EXPECT_EQ(adOpens, 1);
    EXPECT_FALSE(option);
    openerHooks().modifierFlags = [] { return uint64_t(0x80000); };
    EXPECT_EQ(open(file("run.DTA")), 0);
    EXPECT_TRUE(option);
    // asking for the image switches the A/D rows off
    SeqImage* img = nullptr;
    EXPECT_EQ(open(file("run2.dta"), &img), 266);
    EXPECT_EQ(adOpens, 2);
}

TEST_F(Opener, documentsOfOtherWindowsWithoutTheirSubsystem)
{
    // Layouts answer the load's status; viewers show their own failure and the opener answers 0.
    EXPECT_EQ(open(file("fig.layout")), 270);
    EXPECT_EQ(open(file("rec.edf")), 0);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.last(), "This feature is not supported!");
    EXPECT_EQ(open(file("a.counter")), 0);
    EXPECT_EQ(open(file("a.qvcor")), 270);
    EXPECT_EQ(open(file("a.spike")), 270);
}

TEST_F(Opener, preferenceFileIsImported)
{
    // A preference file opened by the user imports its settings, never its dictionary.
    Pref("kept").setValue(1);
    const QString p = file("mine.QVPREF", "");
    EXPECT_EQ(open(p), 0);
    EXPECT_EQ(Pref("kept").intValue(0), 1);
}

namespace {

// A Bio-Rad file of one 2 x 2 image of 8 bits.
QByteArray tinyBioRadPic()
{
    QByteArray pic(76, '\0');
    pic[0] = 2;
    pic[2] = 2;
    pic[4] = 1;
    pic[14] = 1;
    pic[54] = char(12345 & 0xff);
    pic[55] = char(12345 >> 8);
    pic.append("abcd");
    return pic;
}

} // namespace

TEST_F(Opener, bioRadAfterTheLabFormatRefusesIt)
{
    const QByteArray pic = tinyBioRadPic();
    SeqImage* handed = nullptr;
    ASSERT_EQ(open(file("cell.pic", pic), &handed), 0);
    ASSERT_NE(handed, nullptr);
    auto* bio = dynamic_cast<BioImageBiorad*>(handed);
    ASSERT_NE(bio, nullptr);
    EXPECT_EQ(bio->formatCode, 1u);
    delete handed;
    // a damaged Bio-Rad file: the reader's 256 after the decoder declined
    EXPECT_EQ(open(file("bad.pic", QByteArray(80, '\1'))), 256);
}

TEST_F(Opener, aDovekRunOpensAsTheLabImageSetAndBioRadStaysBioRad)
{
    // A lab run of 1 run of 2 frames of 100 ms, 4 x 3 pixels, no shutter delay, with its .elc.
    ASSERT_TRUE(writeDovekRun(dir.path(), QStringLiteral("run001"), 1, 100, 2, 4, 3,
                              [](int f, int i) { return 100 * (f + 1) + 4 + i; }, 20));
    SeqImage* handed = nullptr;
    ASSERT_EQ(open(dir.filePath("run001.pic"), &handed), 0);
    std::unique_ptr<SeqImage> owned(handed);
    auto* set = dynamic_cast<DovekImage*>(handed);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->formatCode, 6u);
    EXPECT_EQ(set->pixelType, 6);
    EXPECT_EQ(set->frameCount, 2);
    ASSERT_NE(set->adRecord, nullptr);
    EXPECT_EQ(set->adRecord->sampleCount(), 20);
    // The single-frame background (frame 1) is taken off every frame.
    EXPECT_FLOAT_EQ(static_cast<const float*>(set->rawDataPtr(0, 0, 0))[0], -100.0f);

    // A Bio-Rad file with an .elc beside it is still a Bio-Rad file.
    const QByteArray pic = tinyBioRadPic();
    file("cell.pic", pic);
    file("cell.elc", QByteArray(40, '\1'));
    SeqImage* bio = nullptr;
    ASSERT_EQ(open(dir.filePath("cell.pic"), &bio), 0);
    std::unique_ptr<SeqImage> bioOwned(bio);
    EXPECT_NE(dynamic_cast<BioImageBiorad*>(bio), nullptr);
}

TEST_F(Opener, nativeImagesAsRatioImages)
{
    // The native reader is not built: both classes are made and deleted again, and the
    // opener answers the reader's status.
    EXPECT_EQ(open(file("a.dts"), nullptr, true), 270);
    EXPECT_EQ(open(file("a.dtf"), nullptr, false), 270);
    HighImageT<SeqImageOffline> h;
    std::unique_ptr<HighImage> copy(h.newInstance());
    EXPECT_NE(dynamic_cast<HighImageT<SeqImageOffline>*>(copy.get()), nullptr);
    for (auto& l : copy->linked) {
        ASSERT_NE(l, nullptr);
        EXPECT_FALSE(l->dataLoaded);
    }
    EXPECT_EQ(copy->formatCode, 11u);
}

TEST_F(Opener, movieOpensAsASequence)
{
    SeqImage* handed = nullptr;
    ASSERT_EQ(open(QString(QV_SAMPLES_DIR) + "/movie/imageio_realshort.mp4", &handed), 0);
    EXPECT_EQ(handed, nullptr);
    auto* movie = dynamic_cast<SeqImageMovie*>(ImageDocumentList::shared().last());
    ASSERT_NE(movie, nullptr);
    // described on a global queue, applied through the main queue
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return movie->isDescribed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    EXPECT_EQ(movie->windowTitle, "imageio_realshort.mp4");
}

TEST_F(Opener, parameterFileRedirect)
{
    const QString data = file("run.dts");
    // positions: an id-6 first and a later id-15: the id-15 one
    QByteArray prm = parameterRecord(5, aliasRecordFor(data));
    int32_t p6 = 1000;
    int64_t p15 = 5000000000LL;
    prm += parameterRecord(6, QByteArray(reinterpret_cast<const char*>(&p6), 4));
    prm += parameterRecord(15, QByteArray(reinterpret_cast<const char*>(&p15), 8));
    const QString prmPath = file("run.qvprm", prm);
    PacketLocation req(QUrl::fromLocalFile(prmPath), 0);
    EXPECT_EQ(OpenOneFile(&req, nullptr, true, false, nullptr, nullptr, false), 270);   // the data file's reader
    req.file.setupURL();
    EXPECT_EQ(req.file.url.toLocalFile(), data);
    EXPECT_EQ(req.fpos, 5000000000LL);

    // an id-15 and a later id-6: still the id-15 position
    prm = parameterRecord(5, aliasRecordFor(data)) + parameterRecord(15, QByteArray(reinterpret_cast<const char*>(&p15), 8))
        + parameterRecord(6, QByteArray(reinterpret_cast<const char*>(&p6), 4));
    writeFile(prmPath, prm);
    PacketLocation again(QUrl::fromLocalFile(prmPath), 0);
    OpenOneFile(&again, nullptr, true, false, nullptr, nullptr, false);
    EXPECT_EQ(again.fpos, 5000000000LL);

    // neither an alias nor a bookmark that resolves: 256
    writeFile(prmPath, parameterRecord(16, "bookmark bytes") + parameterRecord(6, QByteArray(4, '\0')));
    PacketLocation none(QUrl::fromLocalFile(prmPath), 0);
    EXPECT_EQ(OpenOneFile(&none, nullptr, true, false, nullptr, nullptr, false), 256);
    // an alias to a file that is gone: the resolver's status
    writeFile(prmPath, parameterRecord(5, aliasRecordFor(dir.filePath("gone.dts"))));
    PacketLocation gone(QUrl::fromLocalFile(prmPath), 0);
    EXPECT_LT(OpenOneFile(&gone, nullptr, true, false, nullptr, nullptr, false), 0);
    // a parameter file by type: qvIp
    const QString typed = file("params.bin", parameterRecord(5, aliasRecordFor(data)));
    setCodes(typed, "qvIp", "qvRn");
    PacketLocation byType(QUrl::fromLocalFile(typed), 0);
    EXPECT_EQ(OpenOneFile(&byType, nullptr, true, false, nullptr, nullptr, false), 270);
    byType.file.setupURL();
    EXPECT_EQ(byType.file.url.toLocalFile(), data);
}

// Bookmark data as the Mac writes it: the header, the data area with the offset of its table
// of contents, one UTF-8 string item per path component, the path array (key 0x1004) and the
// table.
QByteArray macBookmark(const QStringList& components)
{
    auto u32 = [](QByteArray& b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    QByteArray area;
    u32(area, 0);   // table offset, filled in below
    QList<uint32_t> offsets;
    for (const QString& c : components) {
        const QByteArray utf8 = c.toUtf8();
        offsets << uint32_t(area.size());
        u32(area, uint32_t(utf8.size()));
        u32(area, 0x0101);
        area += utf8;
        while (area.size() % 4)
            area.append('\0');
    }
    const uint32_t array = uint32_t(area.size());
    u32(area, uint32_t(4 * offsets.size()));
    u32(area, 0x0601);
    for (uint32_t o : offsets)
        u32(area, o);
    const uint32_t toc = uint32_t(area.size());
    u32(area, 12 + 12);
    u32(area, 0xFFFFFFFEu);
    u32(area, 1);
    u32(area, 0);   // no next table
    u32(area, 1);
    u32(area, 0x1004);
    u32(area, array);
    u32(area, 0);
    for (int i = 0; i < 4; ++i)
        area[i] = char((toc >> (8 * i)) & 0xff);
    QByteArray b("book");
    u32(b, uint32_t(48 + area.size()));
    u32(b, 0x10040000);
    u32(b, 48);
    b.append(QByteArray(48 - b.size(), '\0'));
    return b + area;
}

TEST_F(Opener, parameterFileNamingItsDataByBookmarkOnly)
{
    QDir(dir.path()).mkpath("elsewhere/deeper");
    const QString beside = file("cell4.dts");
    const QString moved = file("elsewhere/deeper/cell5.dts");
    const QString prmPath = dir.filePath("cell4.qvprm");
    auto opened = [&](const QByteArray& prm, statusT* st) {
        writeFile(prmPath, prm);
        PacketLocation req(QUrl::fromLocalFile(prmPath), 0);
        *st = OpenOneFile(&req, nullptr, true, false, nullptr, nullptr, false);
        req.file.setupURL();
        return req.file.url.toLocalFile();
    };
    struct Case {
        const char* name;
        QByteArray prm;
        statusT status;   // 270: the data file's own reader was reached
        QString target;
    } const cases[] = {
        {"the path a Mac bookmark holds", parameterRecord(16, macBookmark(moved.split('/', Qt::SkipEmptyParts))), 270, moved},
        {"a Mac path that is not here: the name beside the parameter file",
         parameterRecord(16, macBookmark({"Users", "lab", "exp", "cell4.dts"})), 270, beside},
        {"a Mac path that is not here: the name below the parameter file",
         parameterRecord(16, macBookmark({"Volumes", "Data", "cell5.dts"})), 270, moved},
        {"a path relative to the parameter file", parameterRecord(16, "elsewhere/deeper/cell5.dts"), 270, moved},
        {"every bookmark that resolves replaces the target",
         parameterRecord(16, macBookmark({"x", "cell4.dts"})) + parameterRecord(16, "elsewhere/deeper/cell5.dts"), 270, moved},
        {"a later bookmark that names nothing keeps the target",
         parameterRecord(16, "cell4.dts") + parameterRecord(16, macBookmark({"x", "nothing.dts"})), 270, beside},
        {"an alias that is gone, a bookmark that resolves",
         parameterRecord(5, aliasRecordFor(dir.filePath("gone.dts"))) + parameterRecord(16, macBookmark({"y", "cell4.dts"})),
         270, beside},
        {"damaged bookmark data", parameterRecord(16, QByteArray("book\x10\0\0\0", 8) + QByteArray(60, '\xff')), 256, prmPath},
        {"a bookmark to a file that is nowhere", parameterRecord(16, macBookmark({"Users", "lab", "absent.dts"})), 256, prmPath},
    };
    for (const Case& c : cases) {
        statusT st = 0;
        const QString target = opened(c.prm, &st);
        EXPECT_EQ(st, c.status) << c.name;
        EXPECT_EQ(target, c.target) << c.name;
    }
}

// Fault: the parameters exported from an image of another program's file named no data file, so
// opening the exported file was refused; it opens that image now, with the exported settings.
TEST_F(Opener, parametersExportedFromATiffReopenTheTiffWithThem)
{
    // The image readers and their parameter files as at start-up, put back afterwards.
    const BioImageFileReaders readersBefore = BioImage::fileReaders();
    const auto loaderBefore = SeqImageOnDisk::externalParamLoader();
    const auto panelBefore = imageParamSavePanel();
    installImageFileReaders();
    const QString tif = file("cell.tif", tinyTiff({{6, 5, 16, nullptr}}));
    SeqImage* opened = nullptr;
    ASSERT_EQ(open(tif, &opened), 0);
    auto* image = dynamic_cast<SeqImageOnDisk*>(opened);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->packetSource, nullptr);
    image->curDispRecord->dispMin = 120;
    image->curDispRecord->dispMax = 3400;
    // The export command's panel, answered with a file name in another folder.
    QDir(dir.path()).mkpath("kept");
    const QString exported = dir.filePath("kept/cell settings.qvprm");
    imageParamSavePanel() = [&](const QString&, const QString&, const QString&, fileT* chosen) {
        *chosen = fileT(QUrl::fromLocalFile(exported));
        return statusT(0);
    };
    ASSERT_EQ(exportImageParamFile(*image, QString()), 0);
    ImageDocumentList::shared().closeAll();

    SeqImage* back = nullptr;
    PacketLocation req(QUrl::fromLocalFile(exported), 0);
    const statusT st = OpenOneFile(&req, &back, true, false, nullptr, nullptr, false);
    BioImage::fileReaders() = readersBefore;
    SeqImageOnDisk::externalParamLoader() = loaderBefore;
    imageParamSavePanel() = panelBefore;
    ASSERT_EQ(st, 0);
    auto* reopened = dynamic_cast<SeqImageOnDisk*>(back);
    ASSERT_NE(reopened, nullptr);
    fileT data(reopened->file);
    data.setupURL();
    EXPECT_EQ(data.url.toLocalFile(), tif);
    EXPECT_EQ(reopened->curDispRecord->dispMin, 120);
    EXPECT_EQ(reopened->curDispRecord->dispMax, 3400);
}

// ---- TIFF family ----------------------------------------------------------------------------

TEST_F(Opener, singlePageTiffNeedsNoDialog)
{
    int made = 0;
    DialogLog log;
    setTiffReadOptionsDialogMaker([&] {
        ++made;
        return std::make_unique<ScriptedDialog>(&log);
    });
    EXPECT_EQ(open(QString(QV_SAMPLES_DIR) + "/tiff/pillow_16bit.cropped.tif"), 0);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(readers, QStringList{"BioImageTiff"});
}

TEST_F(Opener, multiPageTiffAsksAndFollowsTheSingleSegmentSetting)
{
    DialogLog log;
    DialogLog* last = nullptr;
    setTiffReadOptionsDialogMaker([&] {
        last = &log;
        return std::make_unique<ScriptedDialog>(&log);
    });
    const QString lsm = QString(QV_SAMPLES_DIR) + "/lsm/jimpipeline_test.lsm";   // image and thumbnail
    EXPECT_EQ(open(lsm), 0);
    EXPECT_EQ(readers, QStringList{"BioImageTiff"});   // page by page
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->closed);
    EXPECT_EQ(last->shown[10], true);
    EXPECT_EQ(last->shown[13], true);
    EXPECT_EQ(Global("DialogReadTiffFormat_hideBox1").value().toBool(), false);
    EXPECT_EQ(Global("tiffMultiframeNumberedFiles").value().toBool(), false);

    readers.clear();
    Pref("tiffMultiframeInSingleSeg").setValue(true);
    EXPECT_EQ(open(lsm), 0);
    EXPECT_EQ(readers, QStringList{"BioImageTiffMultiFrame"});
}

TEST_F(Opener, timeStampedMultiPageHidesTheZStackChoice)
{
    DialogLog log;
    DialogLog* last = nullptr;
    setTiffReadOptionsDialogMaker([&] {
        last = &log;
        return std::make_unique<ScriptedDialog>(&log);
    });
    // a two-page file with a date-time in its first directory
    const QString p = file("stack.tif", tinyTiff({{4, 3, 8, "2024:09:05 10:00:00"}, {4, 3, 8, nullptr}}));
    open(p);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->shown[21], false);
    EXPECT_EQ(last->shown[20], true);
}

TEST_F(Opener, cancelReturns257AndNoSeriesRemains)
{
    DialogLog log;
    log.items = {13, 2};   // time lapse, then Cancel
    setTiffReadOptionsDialogMaker([&] { return std::make_unique<ScriptedDialog>(&log); });
    EXPECT_EQ(open(QString(QV_SAMPLES_DIR) + "/tiff/pillow_multipage.tiff"), 257);
    EXPECT_TRUE(Pref("tiffMultiframeTimeLapse").getBool(false));
    EXPECT_TRUE(readers.isEmpty());
    EXPECT_TRUE(ImageDocumentList::shared().documents().empty());
}

TEST_F(Opener, numberedFilesCombineOrOpenAlone)
{
    DialogLog log;
    DialogLog* last = nullptr;
    setTiffReadOptionsDialogMaker([&] {
        last = &log;
        return std::make_unique<ScriptedDialog>(&log);
    });
    const QByteArray page = tinyTiff({{}});
    const QString a = file("cell_007.tif", page);
    file("cell_008.tif", page);
    EXPECT_EQ(open(a), 0);
    EXPECT_EQ(readers, (QStringList{"BioImageTiffMultifile condition file", "BioImageTiffMultifile"}));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->greyed);
    EXPECT_EQ(Global("tiffMultiframeNumberedFiles").value().toBool(), true);
    EXPECT_EQ(Global("DialogReadTiffFormat_hideBox1").value().toBool(), true);

    // any other value of "tiffNumberedFileAsStack": the chosen file alone
    readers.clear();
    log = DialogLog();
    Pref("tiffNumberedFileAsStack").setValue(1);
    EXPECT_EQ(open(a), 0);
    EXPECT_EQ(readers, (QStringList{"BioImageTiffMultifile condition file", "BioImageTiff"}));
    EXPECT_EQ(last->shown[13], false);   // single page: the choices are hidden

    // a name without a number never counts as numbered
    readers.clear();
    last = nullptr;
    file("cell.tif", page);
    EXPECT_EQ(open(dir.filePath("cell.tif")), 0);
    EXPECT_EQ(last, nullptr);
    EXPECT_EQ(readers, QStringList{"BioImageTiff"});
}

TEST_F(Opener, numberedNeighbourBelow)
{
    const QByteArray page = tinyTiff({{}});
    file("cell_006.tif", page);
    fileT f(QUrl::fromLocalFile(file("cell_007.tif", page)));
    EXPECT_TRUE(tiffIsNumbered(f));
    fileT lone(QUrl::fromLocalFile(file("other_010.tif", page)));
    EXPECT_FALSE(tiffIsNumbered(lone));
}

TEST_F(Opener, conditionFileOpensTheSeriesWithoutADialog)
{
    int made = 0;
    DialogLog log;
    setTiffReadOptionsDialogMaker([&] {
        ++made;
        return std::make_unique<ScriptedDialog>(&log);
    });
    const QByteArray page = tinyTiff({{}});
    const QString a = file("s_01.tif", page);
    file("s_02.tif", page);
    file("series-condition.txt", "size 4 3\n");
    EXPECT_EQ(open(a), 0);
    // The series opens from the condition file itself; no choices are asked.
    EXPECT_EQ(readers, QStringList{"BioImageTiffMultifile condition file"});
    EXPECT_EQ(made, 0);
}

TEST_F(Opener, fluoviewTiffDetection)
{
    EXPECT_TRUE(OlympusFluoviewTiff::isFluoviewTiff(QUrl::fromLocalFile(file("fv.tif", tinyTiff({{4, 3, 16, nullptr, true}})))));
    EXPECT_FALSE(OlympusFluoviewTiff::isFluoviewTiff(QUrl::fromLocalFile(file("fv8.tif", tinyTiff({{4, 3, 8, nullptr, true}})))));
    EXPECT_FALSE(OlympusFluoviewTiff::isFluoviewTiff(QUrl::fromLocalFile(file("plain.tif", tinyTiff({{4, 3, 16}})))));
    readers.clear();
    open(dir.filePath("fv.tif"));
    EXPECT_EQ(readers.value(0), "OlympusFluoviewTiff");
}

// A FluoView TIFF with numbered neighbours: with several frames it is the result and no options
// are asked; with one frame the options are asked, and the series replaces it only when the series
// opens, while Cancel keeps it open.
TEST_F(Opener, fluoviewTiffWithNumberedNeighbours)
{
    struct Case {
        int pages;
        std::vector<int> items;   // hit in the read options, then OK
        statusT status;
        int dialogs;
        const char* lastReader;
        bool fluoviewResult;   // the FluoView image is the one left open
    } const cases[] = {
        {2, {}, 0, 0, "OlympusFluoviewTiff", true},
        {1, {}, 0, 1, "BioImageTiffMultifile", false},
        {1, {2}, 257, 1, "BioImageTiffMultifile condition file", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        ImageDocumentList::shared().closeAll();
        readers.clear();
        DialogLog log;
        log.items = c.items;
        int made = 0;
        setTiffReadOptionsDialogMaker([&] {
            ++made;
            return std::make_unique<ScriptedDialog>(&log);
        });
        const std::vector<TinyTiffPage> pages(size_t(c.pages), TinyTiffPage{4, 3, 16, nullptr, true});
        const QString a = file(QString("fv%1_001.tif").arg(n).toUtf8().constData(), tinyTiff(pages));
        file(QString("fv%1_002.tif").arg(n).toUtf8().constData(), tinyTiff(pages));
        ++n;
        const std::string what = std::to_string(c.pages) + " pages, " + std::to_string(c.items.size()) + " items";
        EXPECT_EQ(open(a), c.status) << what;
        EXPECT_EQ(made, c.dialogs) << what;
        EXPECT_EQ(readers.value(0), "OlympusFluoviewTiff") << what;
        EXPECT_EQ(readers.last(), c.lastReader) << what;
        const auto& docs = ImageDocumentList::shared().documents();
        ASSERT_EQ(docs.size(), 1u) << what;
        EXPECT_EQ(dynamic_cast<OlympusFluoviewTiff*>(ImageDocumentList::shared().last()) != nullptr, c.fluoviewResult) << what;
    }
}

TEST(TiffReader, pagesOfSampleFiles)
{
    // pages 0: the reader refuses the file (BigTIFF's 64-bit layout is not read).
    struct Case { const char* file; int64_t pages; uint64_t bits; uint64_t width; bool dated; };
    const Case cases[] = {
        {"tiff/ijtiff_2ch_ij_hyperstack.tif", 10, 8, 6, false},
        {"tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif", 72, 8, 32, false},
        {"tiff/imageio_multipage_rgb_float64.tif", 2, 64, 10, true},
        {"tiff/pillow_16bit.MM.cropped.tif", 1, 16, 64, false},   // big-endian
        {"tiff/pillow_hopper_bigtiff.tif", 0, 0, 0, false},       // BigTIFF
        {"tiff/pillow_tiff_strip_planar_16bit_RGB.tiff", 1, 16, 100, true},
        {"lsm/jimpipeline_test.lsm", 2, 16, 512, false},
    };
    for (const auto& c : cases) {
        BioImageTiff img;
        const statusT opened = img.tiff.open(fileT(QUrl::fromLocalFile(QString(QV_SAMPLES_DIR) + "/" + c.file)));
        if (c.pages == 0) {
            EXPECT_EQ(opened, 256) << c.file;
            continue;
        }
        ASSERT_EQ(opened, 0) << c.file;
        EXPECT_EQ(img.frameCountOfPages(), c.pages) << c.file;
        EXPECT_EQ(img.frameCountOfPages(), c.pages) << c.file << " (asked twice)";
        ASSERT_EQ(img.tiff.seekIFD(0), 0);
        EXPECT_EQ(img.tiff.tagValue(258, 0), c.bits) << c.file;
        EXPECT_EQ(img.tiff.tagValue(256, 0), c.width) << c.file;
        EXPECT_EQ(img.tiff.dateTime() > 0, c.dated) << c.file;
    }
}

TEST(TiffReader, damagedFilesEndTheChain)
{
    QTemporaryDir d;
    QByteArray t = tinyTiff({{}, {}, {}});
    const QString p = d.filePath("t.tif");
    // point the second IFD's next offset past the end of the file
    writeFile(p, t);
    BioImageTiff img;
    ASSERT_EQ(img.tiff.open(fileT(QUrl::fromLocalFile(p))), 0);
    EXPECT_EQ(img.frameCountOfPages(), 3);
    writeFile(p, t.left(t.size() - 20));   // the last IFD cut short
    BioImageTiff cut;
    ASSERT_EQ(cut.tiff.open(fileT(QUrl::fromLocalFile(p))), 0);
    EXPECT_EQ(cut.frameCountOfPages(), 2);
    writeFile(p, "II*\0\xff\xff\xff\x7f");   // the first directory lies past the end: a short read
    BioImageTiff bad;
    EXPECT_EQ(bad.tiff.open(fileT(QUrl::fromLocalFile(p))), 260);
    writeFile(p, "not a tiff");
    EXPECT_EQ(bad.tiff.open(fileT(QUrl::fromLocalFile(p))), 256);
}

TEST(TiffNames, incrementNameNumber)
{
    QString n = "cell_007.tif";
    EXPECT_EQ(fileT::incrementNameNumber(n, 1, true), 0);
    EXPECT_EQ(n, "cell_008.tif");
    n = "cell_010.tif";
    EXPECT_EQ(fileT::incrementNameNumber(n, -1, true), 0);
    EXPECT_EQ(n, "cell_009.tif");
    n = "a99";
    EXPECT_EQ(fileT::incrementNameNumber(n, 1, false), 0);
    EXPECT_EQ(n, "a100");
    n = "cell.tif";
    EXPECT_EQ(fileT::incrementNameNumber(n, 1, true), 256);
    EXPECT_EQ(n, "cell.tif");
}

TEST_F(Opener, textImageGetsItsWindowEvenForACallerThatAsksForNone)
{
    // A text image is never handed back: with `hidden` it still opens in its window instead of
    // staying as a document nobody can reach.
    SeqImage* handed = reinterpret_cast<SeqImage*>(1);
    const QString p = file("frame.txt", "line compress image format\n1 2 0.02 1\n7 8\n");
    ASSERT_EQ(open(p, &handed, true, true), 0);
    EXPECT_EQ(handed, nullptr);
    SeqImageOnDisk* img = ImageDocumentList::shared().last();
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(img->windowOpen);
    EXPECT_EQ(img->windowTitle, "frame.txt");
    EXPECT_EQ(img->lapseInterval, 20);
}

TEST_F(Opener, textImageSizesAndValuesThatCannotBeUsed)
{
    struct Case {
        const char* text;
        statusT status;
        bool opened;
        int64_t interval;
    } const cases[] = {
        // a width beyond what an image holds is refused before anything is allocated or read
        {"line compress image format\n1 4294967301 0.1 2\n1 2 3 4 5 6 7 8 9 10 11 12\n", -108, false, 0},
        {"line compress image format\n1 3 0.1 0\n", 0, false, 0},
        {"line compress image format\n1 -3 0.1 2\n", 0, false, 0},
        {"line compress image format\n1 x\n", 0, false, 0},   // numbers missing: nothing opens
        // fewer values than pixels: the rest stays 0
        {"line compress image format\n1 2 0.001 2\n5\n", 0, true, 1},
        // an interval no integer holds is clamped, a negative one becomes 1
        {"line compress image format\n1 1 1e300 1\n5\n", 0, true, 9000000000000000000LL},
        {"line compress image format\n1 1 -2 1\n5\n", 0, true, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        ImageDocumentList::shared().closeAll();
        const QString p = file(QString("t%1.txt").arg(n++).toUtf8().constData(), c.text);
        EXPECT_EQ(open(p), c.status) << c.text;
        SeqImageOnDisk* img = ImageDocumentList::shared().last();
        EXPECT_EQ(img != nullptr, c.opened) << c.text;
        if (img && c.opened) {
            EXPECT_EQ(img->lapseInterval, c.interval) << c.text;
        }
    }
    ImageDocumentList::shared().closeAll();
    ASSERT_EQ(open(file("short.txt", "line compress image format\n1 2 0.001 2\n5\n")), 0);
    const float* v = static_cast<const float*>(ImageDocumentList::shared().last()->rawDataPtr(0, 0, 0));
    EXPECT_FLOAT_EQ(v[0], 5);
    EXPECT_FLOAT_EQ(v[3], 0);
}

// Every image sample of the samples folder through the one open road, as a user opening it in
// the program would (the image readers and a picture decoder in place as at start-up). Files the
// readers refuse answer the readers' status and message, open no document and never crash.
TEST_F(Opener, everyImageSampleOpensOrIsRefusedWithItsReason)
{
    // The image readers as the program installs them at start-up; the other tests run without.
    const BioImageFileReaders readersBefore = BioImage::fileReaders();
    BioImage::fileReaders().openDataFile = openImageDataFile;
    // Pictures inside Office documents: a stand-in for the platform decoder (PNG and JPEG only).
    setPictureDecoder([](const QByteArray& bytes, PictureBitmap* b) {
        if (!bytes.startsWith("\x89PNG") && !bytes.startsWith("\xff\xd8"))
            return false;
        b->width = 2;
        b->height = 1;
        b->samplesPerPixel = 4;
        b->bytesPerRow = 8;
        b->data = {1, 2, 3, 255, 4, 5, 6, 255};
        return true;
    });
    DialogLog log;
    setTiffReadOptionsDialogMaker([&] {
        log = DialogLog();
        return std::make_unique<ScriptedDialog>(&log);
    });
    struct Case {
        const char* file;
        statusT status;
        const char* message;   // the stored error text (nullptr: none asked)
        int width, height, channels, pixelType;
    };
    const Case cases[] = {
        // multi-page files open page by page (the dialog's default): page 0
        {"tiff/ijtiff_2ch_ij_hyperstack.tif", 0, nullptr, 6, 15, 1, 1},
        {"tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif", 0, nullptr, 32, 32, 1, 1},
        {"tiff/ijtiff_Rlogo-banana-red_ij_slices.tif", 0, nullptr, 200, 155, 1, 1},
        {"tiff/pillow_10ct_32bit_128.tiff", 0, nullptr, 128, 128, 1, 6},
        {"tiff/pillow_16bit.cropped.tif", 0, nullptr, 64, 64, 1, 2},
        {"tiff/pillow_16bit.MM.cropped.tif", 0, nullptr, 64, 64, 1, 2},
        // signed samples (SampleFormat 2) as signed pixels
        {"tiff/pillow_16bit.s.tif", 0, nullptr, 10, 10, 1, 3},
        {"tiff/pillow_8bit.s.tif", 0, nullptr, 128, 128, 1, 7},
        {"tiff/pillow_hopper_lzw.tif", 0, nullptr, 128, 128, 3, 1},
        {"tiff/pillow_tiff_strip_planar_16bit_RGB.tiff", 0, nullptr, 100, 40, 3, 2},
        {"lsm/jimpipeline_test.lsm", 0, nullptr, 512, 512, 1, 2},
        {"pcx/commons-imaging_1plane8bppCompressed.pcx", 0, nullptr, 10, 10, 1, 1},
        {"pcx/pillow_odd_stride.pcx", 0, nullptr, 371, 150, 1, 1},
        {"docx/python-docx_having-images.docx", 0, nullptr, 2, 1, 3, 1},
        {"docx/python-docx_shp-inline-shape-access.docx", 0, nullptr, 2, 1, 3, 1},
        {"pptx/python-pptx_shp-movie-props.pptx", 0, nullptr, 2, 1, 3, 1},
        {"pptx/python-pptx_shp-picture.pptx", 0, nullptr, 2, 1, 3, 1},
        {"pptx/python-pptx_test-image-jpg-mime.pptx", 0, nullptr, 2, 1, 3, 1},
        // refused: what the TIFF reader and documents do not read
        {"tiff/ijtiff_Rlogo-grey_float32_deflate.tif", 266, "Unsupported TIFF format: unknown compression (8)", 0, 0, 0, 0},
        {"tiff/imageio_multipage_rgb_float64.tif", 266, "Unsupported TIFF format: 64 byts pixel data", 0, 0, 0, 0},
        {"tiff/pillow_12bit.cropped.tif", 256, nullptr, 0, 0, 0, 0},   // packed 12-bit samples
        {"tiff/pillow_hopper_bigtiff.tif", 256, nullptr, 0, 0, 0, 0},   // BigTIFF's 64-bit layout
        {"tiff/pillow_multipage.tiff", 266, "Unsupported TIFF format: 1 byts pixel data", 0, 0, 0, 0},
        {"tiff/pillow_tiff_tiled_planar_16bit_RGB.tiff", 266, "Unsupported TIFF format: tiled image data", 0, 0, 0, 0},
        // refused: PCX files that are not one plane of 8 bits
        {"pcx/commons-imaging_1plane1bppCompressed.pcx", 266, "PCX format file does not contain 8 bit image!", 0, 0, 0, 0},
        {"pcx/commons-imaging_1plane24bppCompressed.pcx", 266, "PCX format file does not contain 8 bit image!", 0, 0, 0, 0},
        {"pcx/commons-imaging_1plane4bppCompressed.pcx", 266, "PCX format file does not contain 8 bit image!", 0, 0, 0, 0},
        {"pcx/commons-imaging_4plane1bppCompressed.pcx", 266, "PCX format file does not contain 8 bit image!", 0, 0, 0, 0},
        {"pcx/pillow_p_4_planes.pcx", 266, "PCX format file does not contain 8 bit image!", 0, 0, 0, 0},
        {"pcx/pillow_pil184.pcx", 266, "PCX format file does not contain 8 bit image!", 0, 0, 0, 0},
        {"pcx/commons-imaging_3plane8bppCompressed.pcx", 256, nullptr, 0, 0, 0, 0},
        {"pcx/pillow_01r_00.pcx", 256, nullptr, 0, 0, 0, 0},   // 12 bytes per line for 88 pixels
    };
    for (const Case& c : cases) {
        errorMessageText("");
        const statusT s = open(QString(QV_SAMPLES_DIR) + "/" + c.file, nullptr, true, true);
        EXPECT_EQ(s, c.status) << c.file;
        if (c.message) {
            EXPECT_EQ(currentErrorText(), c.message) << c.file;
        }
        SeqImageOnDisk* img = ImageDocumentList::shared().last();
        if (c.status != 0) {
            EXPECT_EQ(img, nullptr) << c.file << ": a refused file leaves no document";
        } else {
            ASSERT_NE(img, nullptr) << c.file;
            BioImage::InfoLayout layout;
            img->infoLayout(&layout);
            EXPECT_EQ(layout.frameRect.s, vec2<int>(c.width, c.height)) << c.file;
            EXPECT_EQ(img->chanN, c.channels) << c.file;
            EXPECT_EQ(img->pixelType, c.pixelType) << c.file;
        }
        ImageDocumentList::shared().closeAll();
    }
    setPictureDecoder(nullptr);
    BioImage::fileReaders() = readersBefore;

    // The Olympus ".oib" container is refused with its reason; movies open as sequences (their
    // frames described later, as `movieOpensAsASequence` shows).
    alerts.clear();
    EXPECT_EQ(open(QString(QV_SAMPLES_DIR) + "/olympus/oiffile_test.oib", nullptr, true, true), kErrMessage);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(ImageDocumentList::shared().last(), nullptr);
    for (const char* movie : {"imageio_cockatoo.mp4", "imageio_realshort.mp4", "python-pptx_just-two-mice.mp4",
                              "streamio-ffmpeg_awesome_movie.mov", "streamio-ffmpeg_sideways_movie.mov"}) {
        EXPECT_EQ(open(QString(QV_SAMPLES_DIR) + "/movie/" + movie, nullptr, true, true), 0) << movie;
        EXPECT_NE(dynamic_cast<SeqImageMovie*>(ImageDocumentList::shared().last()), nullptr) << movie;
        ImageDocumentList::shared().closeAll();
    }
}

// The multi-page samples opened as one time-lapse or one z-stack: a frame (or slice) per page,
// each holding the pixels of its page as the page-by-page document reads them; a Zeiss LSM
// file's thumbnail page takes no frame. An ImageJ hyperstack's pages go to the frames and
// channels its description gives, whichever kind was chosen.
TEST_F(Opener, multiPageSamplesOpenAsOneSequence)
{
    DialogLog log;
    setTiffReadOptionsDialogMaker([&] {
        log = DialogLog();
        return std::make_unique<ScriptedDialog>(&log);
    });
    struct Case {
        const char* file;
        int64_t pages;
        int64_t channels;   // 0: the pages are one dimension, ordered by the choice
    };
    const Case cases[] = {
        {"tiff/ijtiff_2ch_ij_hyperstack.tif", 10, 2},
        {"tiff/ijtiff_32x32x6x12-IJ-LUT_hyperstack.tif", 72, 6},
        {"tiff/ijtiff_Rlogo-banana-red_ij_slices.tif", 2, 0},
        {"lsm/jimpipeline_test.lsm", 1, 0},
    };
    Pref("tiffMultiframeInSingleSeg").setValue(true);
    for (const bool timeLapse : {true, false}) {
        Pref("tiffMultiframeTimeLapse").setValue(timeLapse);
        for (const Case& c : cases) {
            const QString path = QString(QV_SAMPLES_DIR) + "/" + c.file;
            readers.clear();
            ASSERT_EQ(open(path, nullptr, true, true), 0) << c.file;
            EXPECT_EQ(readers.value(0), "BioImageTiffMultiFrame") << c.file;
            SeqImageOnDisk* img = ImageDocumentList::shared().last();
            ASSERT_NE(img, nullptr) << c.file;
            const bool layout = c.channels > 0;
            EXPECT_EQ(img->frameCount, layout ? c.pages / c.channels : timeLapse ? c.pages : 1) << c.file;
            EXPECT_EQ(img->zCount, layout || timeLapse ? 1 : c.pages) << c.file;
            EXPECT_EQ(img->chanN, layout ? c.channels : 1) << c.file;
            BioImageTiff pages;
            PacketLocation r(QUrl::fromLocalFile(path), 0);
            ASSERT_EQ(pages.open(&r, nullptr, false, 0), 0) << c.file;
            const size_t bytes = size_t(img->pixelsPerFrame()) * (img->pixelType == 2 ? 2 : 1);
            for (int64_t k : {int64_t(0), c.pages - 1}) {
                ASSERT_EQ(pages.goToPacket(k, false), 0) << c.file;
                const void* mine = layout      ? img->rawDataPtr(k / c.channels, k % c.channels, 0)
                                   : timeLapse ? img->rawDataPtr(k, 0, 0)
                                               : img->rawDataPtr(0, 0, k);
                EXPECT_EQ(std::memcmp(mine, pages.rawDataPtr(0, 0, 0), bytes), 0) << c.file << " page " << k << " "
                                                                                   << timeLapse;
            }
            ImageDocumentList::shared().closeAll();
        }
    }
}

// What the read options offer for a multi-page file: the kind and the intervals its description
// gives, and a plain file of equal pages as one time lapse.
TEST(TiffReadOffer, theDescriptionAndThePagesGiveTheOffer)
{
    struct Case {
        const char* description;
        bool uniform;
        bool preselect, timeLapse;
        double interval, z;
    };
    const Case cases[] = {
        {R"({"axes": "TYX", "shape": [40, 96, 96]})", true, true, true, 0, 0},
        {R"({"axes": "ZYX", "shape": [20, 64, 64]})", true, true, false, 0, 0},
        {R"({"shape": [30, 64, 64]})", true, true, true, 0, 0},
        {R"({"shape": [30, 64, 64]})", false, false, false, 0, 0},   // pages of other sizes
        {"", true, true, true, 0, 0},
        {"ImageJ=1.11a\nimages=40\nchannels=2\nframes=20\nhyperstack=true\nfinterval=0.5", true, true, true, 0.5, 0},
        {"ImageJ=1.11a\nimages=30\nchannels=2\nslices=15\nspacing=0.2\nunit=micron", true, true, false, 0, 0.2},
        {"ImageJ=1.11a\nimages=30\nslices=3\nframes=10\nfinterval=2\nspacing=1\nunit=um", true, true, true, 2, 1},
    };
    for (const Case& c : cases) {
        const TiffReadOffer o = tiffReadOfferOfDescription(QByteArray(c.description), c.uniform);
        EXPECT_EQ(o.preselect, c.preselect) << c.description;
        if (c.preselect) {
            EXPECT_EQ(o.timeLapse, c.timeLapse) << c.description;
        }
        EXPECT_DOUBLE_EQ(o.frameIntervalSec, c.interval) << c.description;
        EXPECT_DOUBLE_EQ(o.zIntervalUm, c.z) << c.description;
    }
}

namespace {

// A user who takes what the read options offer: the choices preselected and the fields filled
// from the file become the settings OK commits, as the dialog's bindings make them.
class OfferTakingDialog : public TiffReadOptionsDialog {
public:
    void placeBeside(SeqImageOnDisk*) override {}
    void showControl(int, bool) override {}
    void setText(int tag, const QString& text) override { texts[tag] = text; }
    bool isChecked(int) override { return false; }
    int waitForItem() override { return 1; }
    void commitEditing() override
    {
        if (preselected) {
            Pref("tiffMultiframeTimeLapse").setValue(timeLapse);
            Pref("tiffMultiframeInSingleSeg").setValue(oneSequence);
        }
        if (texts.count(12))
            Pref("tiffMultiframeTimeIntervalSec").setValue(texts[12].toDouble());
    }
    void greyOutOK() override {}
    int chooseSecondFile(const QUrl&, QUrl*) override { return 0; }
    void close() override {}
    void preselect(bool lapse, bool one) override
    {
        preselected = true;
        timeLapse = lapse;
        oneSequence = one;
    }

    bool preselected = false, timeLapse = false, oneSequence = false;
    std::map<int, QString> texts;
};

} // namespace

// A plain multi-page file of equal pages (no description of its pages) and an ImageJ hyperstack
// open, on the offered read options, as one sequence of frames: the hyperstack in its channels
// and at its frame interval.
TEST_F(Opener, multiPageFilesOpenOnTheOfferedOptionsAsOneSequence)
{
    setTiffReadOptionsDialogMaker([] { return std::make_unique<OfferTakingDialog>(); });
    const QString plain = file("plain.tif", tinyTiff({{4, 3, 8, nullptr}, {4, 3, 8, nullptr}, {4, 3, 8, nullptr}}));
    ASSERT_EQ(open(plain, nullptr, true, true), 0);
    EXPECT_EQ(readers, QStringList{"BioImageTiffMultiFrame"});
    SeqImageOnDisk* img = ImageDocumentList::shared().last();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->frameCount, 3);
    EXPECT_EQ(img->zCount, 1);
    ImageDocumentList::shared().closeAll();

    readers.clear();
    ASSERT_EQ(open(QString(QV_SAMPLES_DIR) + "/tiff/ijtiff_2ch_ij_hyperstack.tif", nullptr, true, true), 0);
    EXPECT_EQ(readers, QStringList{"BioImageTiffMultiFrame"});
    img = ImageDocumentList::shared().last();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->frameCount, 5);
    EXPECT_EQ(img->chanN, 2);
    EXPECT_GT(img->frameTimeSec(1), img->frameTimeSec(0));
}
