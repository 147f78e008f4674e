// The image window's export command without its panel: what the panel is told to show, the
// remembered choices, and the dispatch of each format to its writer (native file with the append
// note and the channel exchange, TIFF files per frame, the movie queued behind the panel).

#include "image/formats/BioImageExportImageData.h"
#include "image/formats/BioImageDataExport.h"
#include "sequence/core/ImageOptionMenu.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/image/formats/exportTestImages.h"
#include "tests/support/ffprobePeer.h"
#include "core/pref.h"
#include "core/openSources.h"
#include "image/formats/BioImageMovieExport.h"
#include "platform/dispatch/qvDispatch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

using namespace BioImageExportImageData;

namespace {

// Keeps the process-wide choices of one test from the next.
struct RememberedGuard {
    Remembered kept = remembered();
    ~RememberedGuard()
    {
        remembered() = kept;
        Pref(QStringLiteral("BioImageExportDialogView_segOrFrame")).setValue(QVariant());
        Pref(QStringLiteral("BioImageExportDialog_withModification")).setValue(QVariant());
        Pref(QStringLiteral("BioImageExportMovie_speed")).setValue(QVariant());
        Pref(QStringLiteral("BioImageSaveAsMovieCodec")).setValue(QVariant());
        Pref(QStringLiteral("BioImageSaveAsMovieQuality")).setValue(QVariant());
    }
};

// A panel that answers OK with the given file after `edit` has changed the choice.
ExportUi panelAnswering(const fileT& file, std::function<void(ExportDialogChoice&)> edit = {},
                        ExportDialogSetup* seen = nullptr)
{
    ExportUi ui;
    ui.runPanel = [file, edit, seen](const ExportDialogSetup& s, ExportDialogChoice* c) {
        if (seen)
            *seen = s;
        c->ok = true;
        c->file = file;
        if (edit)
            edit(*c);
        return true;
    };
    return ui;
}

statusT openNative(SeqImageOffline& im, const QString& path)
{
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    return openImageDataFile(&im, &loc, false);
}

} // namespace

TEST(ExportImageData, pixelFormRowsAndTiffTypes)
{
    const struct {
        int row, type;
    } rows[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 6}, {-1, 4}, {5, 4}};
    for (const auto& r : rows)
        EXPECT_EQ(tiffTypeOfRow(r.row), r.type) << r.row;
    const struct {
        int type, row;
    } types[] = {{1, 0}, {5, 0}, {2, 1}, {3, 2}, {4, 3}, {6, 4}, {0, -1}, {7, -1}};
    for (const auto& t : types)
        EXPECT_EQ(rowOfTiffType(t.type), t.row) << t.type;
}

// What the panel shows, by format, pixel type and display mode: the float row only for ratio
// displays and float data, no 16-bit row for 8-bit images (a remembered 16-bit choice turns RGB), the pack switch
// only for file formats, the movie box only for movies, the modification switch forced for movies
// and ratio displays.
TEST(ExportImageData, panelSetUpByFormatPixelTypeAndDisplay)
{
    RememberedGuard guard;
    const struct Case {
        int format, pixelType, dispMode, rememberedType;
        bool floatRow, row16, pack, movieBox, pixelForm, modForced;
        int selectedRow;
    } cases[] = {
        {kTiff, 2, 0, 6, false, true, true, false, true, false, 2},    // float remembered, not ratio -> 16-bit
        // 8-bit: 16-bit row off, RGB chosen, which two channels cannot give: their own 8-bit grey.
        {kTiff, 1, 0, 3, false, false, true, false, true, false, 0},
        {kTiff, 1, 0, 6, false, false, true, false, true, false, 0},   // float -> 16 -> RGB -> 8-bit grey
        {kTiff, 6, 3, 6, true, true, true, false, true, true, 4},      // ratio: float row kept
        {kTiff, 2, 0, 5, false, true, true, false, true, false, 0},
        {kMovie, 2, 0, 4, true, true, false, true, false, true, 3},
        {kMovie3D, 2, 0, 4, true, true, false, true, false, true, 3},
        {kText, 2, 0, 4, true, true, true, false, false, false, 3},
        {kBinary, 2, 3, 4, true, true, true, false, false, true, 3},
        {kIPLab, 2, 0, 4, true, true, true, false, false, false, 3},
        {kNative, 2, 0, 4, true, true, false, false, false, false, 3},
    };
    for (const Case& c : cases) {
        auto img = makeExportTestImage(c.pixelType, 6, 4, 2, 10);
        ASSERT_TRUE(img);
        img->dispMode = c.dispMode;
        remembered().tiffType = c.rememberedType;
        remembered().packToStack = true;
        const ExportDialogSetup s = exportDialogSetup(*img, c.format, "tif");
        const std::string at = "format " + std::to_string(c.format) + " type " + std::to_string(c.pixelType);
        EXPECT_EQ(s.rowEnabled[4], c.floatRow) << at;
        EXPECT_EQ(s.rowEnabled[2], c.row16) << at;
        EXPECT_EQ(s.packShown, c.pack) << at;
        EXPECT_EQ(s.packOn, c.pack) << at;
        EXPECT_EQ(s.movieBoxShown, c.movieBox) << at;
        EXPECT_EQ(s.pixelFormatShown, c.pixelForm) << at;
        EXPECT_EQ(!s.withModificationEnabled && s.withModificationOn, c.modForced) << at;
        EXPECT_EQ(s.selectedRow, c.selectedRow) << at;
        EXPECT_EQ(s.frameFrom, 1) << at;
        EXPECT_EQ(s.frameTo, 10) << at;
        EXPECT_EQ(s.title, QStringLiteral("Export Image data"));
        EXPECT_EQ(s.message, QStringLiteral("File name?"));
    }
    // A remembered segment count below 1 is read as 100; the movie speed starts at 10.
    remembered().segmentCount = 0;
    auto img = makeExportTestImage(2, 6, 4, 1, 2);
    const ExportDialogSetup s = exportDialogSetup(*img, kMovie, "mov");
    EXPECT_EQ(s.segmentCount, 100);
    EXPECT_DOUBLE_EQ(s.movieSpeed, 10.0);
}

// The TIFF rows offered are those the writer can make of the image, and the row first chosen
// keeps the data's values: RGB only of three channels or more (the RGB-data switch then on),
// float data in the float row. A one-channel 16-bit image used to be offered RGB, which it
// cannot give, and a float image no float row.
TEST(ExportImageData, offeredTiffRowsKeepTheDataValues)
{
    RememberedGuard guard;
    const struct Case {
        int pixelType, channels, rememberedType;
        bool rgbRow, floatRow;
        int selectedRow;
        bool rgbData;
    } cases[] = {
        {2, 1, 4, false, false, 2, false},   // the first export's RGB: 16-bit grey instead
        {1, 2, 4, false, false, 0, false},
        {6, 1, 4, false, true, 4, false},
        {6, 1, 3, false, true, 2, false},    // a row the user chose before stays
        {2, 3, 4, true, false, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixelType) + " " + std::to_string(c.channels));
        auto img = makeExportTestImage(c.pixelType, 6, 4, c.channels, 2);
        ASSERT_TRUE(img);
        remembered().tiffType = c.rememberedType;
        const ExportDialogSetup s = exportDialogSetup(*img, kTiff, "tif");
        EXPECT_EQ(s.rowEnabled[3], c.rgbRow);
        EXPECT_EQ(s.rowEnabled[4], c.floatRow);
        EXPECT_EQ(s.selectedRow, c.selectedRow);
        EXPECT_EQ(s.rgbFromChannelsOn, c.rgbData);
    }
}

// The panel says what is written besides the frame range: the files the frames go into when
// they are not packed (only each segment's first frame with whole segments), the z slices of
// each frame, the files of further channels, and values scaled into narrower samples.
TEST(ExportImageData, theNoteSaysWhatIsWritten)
{
    ExportDialogSetup s;
    s.format = kTiff;
    s.pixelType = 2;
    s.extension = QStringLiteral("tif");
    ExportDialogChoice c;
    c.file = fileT(QUrl::fromLocalFile(QStringLiteral("/data/cells.tif")));
    c.row = 2;
    c.packToStack = true;
    c.segOrFrame = true;
    EXPECT_EQ(exportWrittenNote(s, c), QString());
    s.zSlices = 16;
    EXPECT_EQ(exportWrittenNote(s, c), QStringLiteral("Each frame is written with its 16 z slices."));
    s.channels = 2;
    EXPECT_TRUE(exportWrittenNote(s, c).contains(QStringLiteral("Channels 2 to 2 go into files of their own (\"cells_F2.tif\"")));
    c.row = 0;
    EXPECT_TRUE(exportWrittenNote(s, c).contains(QStringLiteral("scaled through the display range")));
    c.row = 4;
    EXPECT_FALSE(exportWrittenNote(s, c).contains(QStringLiteral("scaled")));
    // A ratio display writes its ratio frames (floats) in one file: no channel files, and 16
    // bits are narrower than they are.
    s.ratioDisplay = true;
    c.row = 2;
    EXPECT_EQ(exportWrittenNote(s, c), QStringLiteral("Each frame is written with its 16 z slices.\n"
                                                      "The ratio frames the display shows are written, in one file.\n"
                                                      "The values are scaled through the display range into the pixel "
                                                      "format."));
    s.ratioDisplay = false;
    c.row = 4;
    s.format = kBinary;
    c.row = -1;
    s.channels = 1;
    EXPECT_EQ(exportWrittenNote(s, c), QStringLiteral("Each frame is written with its 16 z slices."));
    s.format = kMovie;
    EXPECT_EQ(exportWrittenNote(s, c), QString());

    // The files, by the pack switch, whole segments or the frame range.
    s.format = kTiff;
    s.zSlices = 1;
    c.row = 2;
    const struct Case {
        bool pack, segOrFrame;
        int segments;
        int64_t from, to;
        bool atLastFrame;
        const char* note;   // the first line
    } cases[] = {
        {false, false, 100, 1, 10, false,
         "Only the first frame of this segment and of the following ones (up to 100 segments) is written, a file "
         "each: \"cells.1.1.tif\", \"cells.2.1.tif\" ... (Pack into one file writes every frame)."},
        {false, true, 100, 3, 5, false, "Frames 3 to 5 are written a file each: \"cells.3.tif\" ..."},
        {false, true, 100, 4, 4, false, ""},
        {true, false, 3, 1, 10, false,
         "Every frame of this segment and of the following ones (up to 3 segments) goes into the file."},
        {false, false, 1, 1, 10, true, "Every frame of this segment and of the following ones (up to 1 segments) goes into the file."},
        {true, true, 100, 1, 10, false, ""},
    };
    for (const Case& k : cases) {
        c.packToStack = k.pack;
        c.segOrFrame = k.segOrFrame;
        c.segmentCount = k.segments;
        c.frameFrom = k.from;
        c.frameTo = k.to;
        s.shownAtLastFrame = k.atLastFrame;
        EXPECT_EQ(exportWrittenNote(s, c).section(QLatin1Char('\n'), 0, 0), QString::fromLatin1(k.note))
            << k.pack << k.segOrFrame << k.segments;
    }
}

// Regression: in a ratio display whose reference frames get no file (a one-channel record's F2
// frames here, before its three data frames and after them), the note named a segment's file by
// its frame 1 (".1.1") where the export names it by its first data frame; the note's first name
// is the file each export writes. An IPLab file holds the stored planes, F2 frames too.
TEST(ExportImageData, theNoteNamesTheFilesOfARatioDisplayAsWritten)
{
    RememberedGuard guard;
    QTemporaryDir dir;
    auto img = makeExportTestImage(2, 6, 4, 1, 5);
    ASSERT_TRUE(img);
    img->stored.firstF2 = true;
    img->stored.lastF2 = 1;
    img->ratio.ratioMode = 5;
    ASSERT_EQ(img->setDispMode(3), 0);
    const struct Case {
        int format;
        const char* extension;
        bool segOrFrame;
        int64_t from, to;
        const char* named;   // the note's first name, the first file written
    } cases[] = {
        {kTiff, "tif", false, 1, 5, "s0.1.2.tif"},   {kText, "txt", false, 1, 5, "s1.1.2.txt"},
        {kBinary, "", false, 1, 5, "s2.1.2"},        {kTiff, "tif", true, 1, 5, "s3.2.tif"},
        {kText, "txt", true, 1, 3, "s4.2.txt"},      {kBinary, "", true, 2, 4, "s5.2"},
        {kIPLab, "", false, 1, 5, "s6.1.1"},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        Pref(QStringLiteral("BioImageExportDialogView_segOrFrame")).setValue(c.segOrFrame);
        const QString target = dir.filePath(QStringLiteral("s%1%2").arg(k).arg(
            *c.extension ? QLatin1Char('.') + QString::fromLatin1(c.extension) : QString()));
        ExportDialogSetup s = exportDialogSetup(*img, c.format, c.extension);
        ExportDialogChoice choice;
        choice.file = fileAt(target);
        choice.row = s.selectedRow;
        choice.packToStack = false;
        choice.segOrFrame = c.segOrFrame;
        choice.segmentCount = 100;
        choice.frameFrom = c.from;
        choice.frameTo = c.to;
        const QString note = exportWrittenNote(s, choice).section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(note.contains(QLatin1Char('"') + QString::fromLatin1(c.named) + QLatin1Char('"')))
            << c.named << ": " << note.toStdString();

        BioImageDataExport::ExportRequest r;
        r.format = c.format;
        r.tiffType = 6;
        r.first = long(c.from - 1);
        r.last = long(c.to - 1);
        r.segOrFrame = c.segOrFrame;
        r.segmentCount = 100;
        r.file = choice.file;
        ASSERT_EQ(BioImageDataExport::exportImageFiles(img.get(), r, nullptr), 0) << c.named;
        const QStringList written =
            QDir(dir.path()).entryList({QStringLiteral("s%1.*").arg(k), QStringLiteral("s%1").arg(k)}, QDir::Files, QDir::Name);
        ASSERT_FALSE(written.isEmpty()) << c.named;
        EXPECT_EQ(written.first(), QString::fromLatin1(c.named));
    }
}

TEST(ExportImageData, pictureOptionAndRgbSwitchFollowTheRow)
{
    ExportDialogSetup s;
    s.imageHasPictureOptions = true;
    s.imageHasThreeChannels = false;
    const struct {
        int format, row;
        bool pict, rgbEnabled;
    } cases[] = {{kTiff, 3, true, true}, {kTiff, 2, false, false}, {kMovie, 0, true, false},
                 {kMovie3D, 2, true, false}, {kText, 3, false, true}};
    for (const auto& c : cases) {
        s.format = c.format;
        const ExportButtons b = adjustButtons(s, c.row);
        EXPECT_EQ(b.pictOptionEnabled, c.pict) << c.format << " " << c.row;
        EXPECT_EQ(b.rgbChoiceEnabled, c.rgbEnabled) << c.format << " " << c.row;
        EXPECT_FALSE(b.rgbChoiceShown);
    }
    s.imageHasPictureOptions = false;
    s.format = kMovie;
    EXPECT_FALSE(adjustButtons(s, 3).pictOptionEnabled);
    s.imageHasThreeChannels = true;
    EXPECT_TRUE(adjustButtons(s, 0).rgbChoiceShown);
}

// Cancel writes nothing and changes no remembered choice; the picture format is not supported.
TEST(ExportImageData, cancelAndPictureFormat)
{
    RememberedGuard guard;
    QTemporaryDir dir;
    auto img = makeExportTestImage(2, 6, 4, 1, 3);
    remembered().tiffType = 3;
    ExportUi ui;
    ui.runPanel = [](const ExportDialogSetup&, ExportDialogChoice* c) {
        c->row = 0;
        return false;
    };
    EXPECT_EQ(exportImageData(img.get(), kTiff, "tif", ui), 0);
    EXPECT_EQ(remembered().tiffType, 3);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(exportImageData(img.get(), kPicture, "pict", panelAnswering(fileAt(dir.filePath("x.pict")))), 270);
    EXPECT_FALSE(QFile::exists(dir.filePath("x.pict")));
}

// Frames 3 to 5 of a 10-frame image with the frame range chosen and packing off: three TIFF files
// named after the frames, the chosen row remembered, one Log line.
TEST(ExportImageData, tiffFramesOneFileEach)
{
    RememberedGuard guard;
    QTemporaryDir dir;
    auto img = makeExportTestImage(2, 6, 4, 1, 10);
    ExportUi ui = panelAnswering(fileAt(dir.filePath("cells.tif")), [](ExportDialogChoice& c) {
        c.frameFrom = 3;
        c.frameTo = 5;
        c.segOrFrame = true;
        c.packToStack = false;
        c.row = 2;
    });
    QStringList lines;
    ui.log = [&](const QString& l) { lines << l; };
    ASSERT_EQ(exportImageData(img.get(), kTiff, "tif", ui), 0);
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{"cells.3.tif", "cells.4.tif", "cells.5.tif"}));
    EXPECT_EQ(remembered().tiffType, 3);
    EXPECT_FALSE(remembered().packToStack);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("output a file 'cells.tif' as TIFF format; dimension: 6 x 4 x 3; frame(3-5); "))
        << lines[0].toStdString();
    EXPECT_TRUE(Pref(QStringLiteral("BioImageExportDialogView_segOrFrame")).getBool(false));
}

// A plain binary export named without an extension wrote "zbin.1.1." (a trailing dot) where its
// note said "zbin.1.1": the files written are the ones the note names, and hold the frames' bytes.
TEST(ExportImageData, binaryFilesWithoutAnExtensionAreNamedAsTheNoteSays)
{
    const struct Case {
        bool segOrFrame;
        int64_t from, to;
        QStringList files;
    } cases[] = {
        {false, 1, 4, {"zbin.1.1"}},
        {true, 2, 3, {"zbin.2", "zbin.3"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.segOrFrame);
        RememberedGuard guard;
        QTemporaryDir dir;
        auto img = makeExportTestImage(2, 6, 4, 1, 4);
        ASSERT_TRUE(img);
        for (int f = 0; f < 4; ++f)
            static_cast<uint16_t*>(img->rawDataPtr(f, 0, 0))[0] = uint16_t(500 + f);
        ExportDialogSetup seen;
        ExportDialogChoice chosen;
        ExportUi ui = panelAnswering(fileAt(dir.filePath("zbin")), [&](ExportDialogChoice& c) {
            c.segOrFrame = k.segOrFrame;
            c.segmentCount = 1;
            c.frameFrom = k.from;
            c.frameTo = k.to;
            c.packToStack = false;
            chosen = c;
        }, &seen);
        ASSERT_EQ(exportImageData(img.get(), kBinary, nullptr, ui), 0);
        QStringList files = QDir(dir.path()).entryList(QDir::Files);
        files.sort();
        EXPECT_EQ(files, k.files);
        EXPECT_TRUE(exportWrittenNote(seen, chosen).contains(QLatin1Char('"') + k.files.front() + QLatin1Char('"')))
            << exportWrittenNote(seen, chosen).toStdString();
        const int frame = k.segOrFrame ? int(k.from) - 1 : 0;
        EXPECT_EQ(readAll(dir.filePath(k.files.front())), storedPlane(*img, frame, 0));
    }
}

// The native format: a new file takes the packet; an existing one asks first and Cancel leaves it
// alone; images of four channels or more are asked about the exchange, and the choice is cleared
// after the save.
TEST(ExportImageData, nativeAppendNoteAndChannelExchange)
{
    installImageFileReaders();
    QTemporaryDir dir;
    const QString path = dir.filePath("four.dts");
    auto img = makeExportTestImage(2, 8, 6, 4, 2);
    int asked = 0;
    QString note;
    ExportUi ui = panelAnswering(fileAt(path));
    ui.askChannelSwap = [&] {
        ++asked;
        return 2;
    };
    ui.confirmAppend = [&](const QString& text) {
        note = text;
        return false;
    };
    ASSERT_EQ(exportImageData(img.get(), kNative, nullptr, ui), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(note.isEmpty());
    EXPECT_EQ(channelSwapChoice(), 0);
    SeqImageOffline back(1);
    ASSERT_EQ(openNative(back, path), 0);
    ASSERT_EQ(back.chanN, 4);
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(storedPlane(back, f, c), storedPlane(*img, f, (c + 2) % 4)) << f << " " << c;

    const QByteArray before = readAll(path);
    ASSERT_EQ(exportImageData(img.get(), kNative, nullptr, ui), 0);
    EXPECT_EQ(note, QStringLiteral("Appending the data to the existing file \"four.dts\"."));
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(asked, 1);

    // Fewer than four channels: no question, the channels as they are.
    auto two = makeExportTestImage(2, 8, 6, 2, 1);
    const QString path2 = dir.filePath("two.dts");
    ASSERT_EQ(exportNative(two.get(), fileAt(path2), ui), 0);
    EXPECT_EQ(asked, 1);
    SeqImageOffline back2(1);
    ASSERT_EQ(openNative(back2, path2), 0);
    EXPECT_EQ(storedPlane(back2, 0, 1), storedPlane(*two, 0, 1));
}

// The movie is written after the panel has gone, by the main queue, at the remembered speed:
// frames 250 ms apart played ten times faster.
TEST(ExportImageData, movieRunsFromTheMainQueue)
{
    RememberedGuard guard;
    qvDrainMainQueue();
    QTemporaryDir dir;
    const QString path = dir.filePath("m.mov");
    auto img = makeExportTestImage(1, 32, 24, 1, 3);
    Pref(QStringLiteral("BioImageExportMovie_speed")).setValue(10.0f);
    ASSERT_EQ(exportImageData(img.get(), kMovie, "mov", panelAnswering(fileAt(path), [](ExportDialogChoice& c) {
                                  c.segOrFrame = true;
                                  c.movieCodecIndex = 2;
                              })),
              0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(remembered().movieCodec, 3);
    qvDrainMainQueue();
    const ffpeer::ProbedMovie m = ffpeer::probe(path);
    const ffpeer::ProbedStream* v = m.ok ? m.first("video") : nullptr;
    ASSERT_NE(v, nullptr) << "ffprobe is needed";
    EXPECT_EQ(v->codec, "h264");
    EXPECT_EQ(v->framePts, (std::vector<int64_t>{0, 25, 50}));
}

// The speed typed in the panel is the movie's: frames 250 ms apart at speed 2.5 come 100 ms
// apart, and the next panel offers 2.5 again.
TEST(ExportImageData, movieTakesTheSpeedTypedInThePanel)
{
    RememberedGuard guard;
    qvDrainMainQueue();
    QTemporaryDir dir;
    const QString path = dir.filePath("typed.mov");
    auto img = makeExportTestImage(1, 32, 24, 1, 3);
    Pref(QStringLiteral("BioImageExportMovie_speed")).setValue(10.0f);
    ExportDialogSetup offered;
    ASSERT_EQ(exportImageData(img.get(), kMovie, "mov", panelAnswering(fileAt(path), [](ExportDialogChoice& c) {
                                  c.segOrFrame = true;
                                  c.frameFrom = 1;
                                  c.frameTo = 3;
                                  c.movieSpeed = 2.5;
                              }, &offered)),
              0);
    EXPECT_DOUBLE_EQ(offered.movieSpeed, 10.0);
    qvDrainMainQueue();
    const ffpeer::ProbedMovie m = ffpeer::probe(path);
    const ffpeer::ProbedStream* v = m.ok ? m.first("video") : nullptr;
    ASSERT_NE(v, nullptr) << "ffprobe is needed";
    EXPECT_EQ(v->framePts, (std::vector<int64_t>{0, 100, 200}));
    EXPECT_DOUBLE_EQ(exportDialogSetup(*img, kMovie, "mov").movieSpeed, 2.5);
}

// The image window's movie takes the window's picture of each frame (what the image windows
// install), not the bare rendered frame: the movie has the picture's size and colours.
TEST(ExportImageData, windowMovieTakesTheWindowPicture)
{
    RememberedGuard guard;
    qvDrainMainQueue();
    QTemporaryDir dir;
    const QString path = dir.filePath("window.mov");
    auto img = makeExportTestImage(1, 32, 24, 1, 3);
    Pref(QStringLiteral("BioImageExportMovie_speed")).setValue(1.0f);
    auto& source = BioImageMovieExport::windowPictureSource();
    const auto saved = source;
    std::vector<int64_t> framesAsked;
    source = [&framesAsked](SeqImageOnDisk* image) {
        BioImageMovieExport::PictureSource s;
        s.picture = [image, &framesAsked](std::vector<uint8_t>& bgra, int& w, int& h) {
            framesAsked.push_back(image->currentFrame);
            w = 48;
            h = 40;
            bgra.assign(size_t(w) * size_t(h) * 4, 0);
            for (size_t i = 0; i < bgra.size(); i += 4) {
                bgra[i + 2] = 255;   // red, as a drawn overlay would be
                bgra[i + 3] = 255;
            }
            return true;
        };
        return s;
    };
    ASSERT_EQ(exportImageData(img.get(), kMovie, "mov", panelAnswering(fileAt(path), [](ExportDialogChoice& c) {
                                  c.segOrFrame = true;
                                  c.frameFrom = 1;
                                  c.frameTo = 3;
                                  c.movieSpeed = 1.0;
                              })),
              0);
    qvDrainMainQueue();
    source = saved;
    EXPECT_EQ(framesAsked, (std::vector<int64_t>{0, 1, 2}));
    const ffpeer::ProbedMovie m = ffpeer::probe(path);
    const ffpeer::ProbedStream* v = m.ok ? m.first("video") : nullptr;
    ASSERT_NE(v, nullptr) << "ffprobe is needed";
    EXPECT_EQ(v->width, 48);
    EXPECT_EQ(v->height, 40);
    EXPECT_EQ(v->framePts, (std::vector<int64_t>{0, 250, 500}));
}

// Every quality the panel offers is written as offered: an H.264 movie of every frame at its
// time and the picture's size, whose file grows from "Low" to "Best" (the encoder keeps more of
// the picture); the panel then offers the last choice again.
TEST(ExportImageData, movieQualitiesAreWrittenAsOffered)
{
    RememberedGuard guard;
    qvDrainMainQueue();
    QTemporaryDir dir;
    auto img = makeExportTestImage(1, 96, 64, 1, 4);
    uint32_t noise = 12345;
    for (int f = 0; f < 4; ++f) {
        auto* p = static_cast<uint8_t*>(img->rawDataPtr(f, 0, 0));
        for (int i = 0; i < 96 * 64; ++i) {
            noise = noise * 1103515245u + 12345u;
            p[i] = uint8_t(noise >> 24);
        }
    }
    Pref(QStringLiteral("BioImageExportMovie_speed")).setValue(1.0f);
    ASSERT_EQ(BioImageMovieExport::movieQualityNames().size(), 4u);
    ASSERT_EQ(BioImageMovieExport::movieCodecNames().size(), 1u);
    EXPECT_STREQ(BioImageMovieExport::movieCodecNames()[0], "H.264");
    qint64 previousBytes = 0;
    for (int quality = 0; quality < 4; ++quality) {
        SCOPED_TRACE(BioImageMovieExport::movieQualityNames()[size_t(quality)]);
        const QString path = dir.filePath(QStringLiteral("q%1.mov").arg(quality));
        ExportDialogSetup offered;
        ASSERT_EQ(exportImageData(img.get(), kMovie, "mov", panelAnswering(fileAt(path), [quality](ExportDialogChoice& c) {
                                      c.segOrFrame = true;
                                      c.frameFrom = 1;
                                      c.frameTo = 4;
                                      c.movieQualityIndex = quality;
                                  }, &offered)),
                  0);
        if (quality > 0) {
            EXPECT_EQ(offered.movieQualityIndex, quality - 1);   // the last movie's choice
        }
        qvDrainMainQueue();
        const ffpeer::ProbedMovie m = ffpeer::probe(path);
        const ffpeer::ProbedStream* v = m.ok ? m.first("video") : nullptr;
        ASSERT_NE(v, nullptr) << "ffprobe is needed";
        EXPECT_EQ(v->codec, "h264");
        EXPECT_EQ(v->width, 96);
        EXPECT_EQ(v->height, 64);
        EXPECT_EQ(v->framePts, (std::vector<int64_t>{0, 250, 500, 750}));   // 4 frames at 4 a second
        const qint64 bytes = QFileInfo(path).size();
        EXPECT_GT(bytes, previousBytes);
        previousBytes = bytes;
    }
    EXPECT_EQ(BioImageMovieExport::movieQualityRateFactor(0), 18);   // the default: High
    EXPECT_EQ(BioImageMovieExport::movieQualityRateFactor(9), 18);
}

// A movie job queued for an image closed before the queue ran used the freed image.
TEST(ExportImageData, movieJobOfAClosedImageDoesNothing)
{
    RememberedGuard guard;
    qvDrainMainQueue();
    QTemporaryDir dir;
    const QString path = dir.filePath("gone.mov");
    auto img = makeExportTestImage(1, 32, 24, 1, 2);
    ASSERT_EQ(exportImageData(img.get(), kMovie, "mov", panelAnswering(fileAt(path))), 0);
    img.reset();
    qvDrainMainQueue();
    EXPECT_FALSE(QFile::exists(path));
}

// The native export of a packet whose stored layout is what a save would write now copies the
// packet as the file holds it: the target ends in the very bytes of the source packet (pixels the
// window changed without saving are not in it), appended behind what the target held. With
// "Save back parameters" on the changed settings go back into the source first and travel with
// the copy, and the image's parameter file goes beside it. A packet of another layout is written
// anew from the image.
TEST(ExportImageData, nativeExportCopiesACurrentPacketAsStored)
{
    RememberedGuard guard;
    const bool compressed = BioImage::compressOnSaveSetting;
    const ImageWindowSettings settings = imageWindowSettings();
    installImageFileReaders();
    QTemporaryDir dir;
    ExportUi ui;
    ui.confirmAppend = [](const QString&) { return true; };
    for (const bool coded : {true, false}) {
        BioImage::compressOnSaveSetting = coded;
        imageWindowSettings().saveBackParams = false;
        const QString src = dir.filePath(coded ? "coded.dts" : "plain.dts");
        auto img = makeExportTestImage(2, 32, 24, 1, 3);
        ASSERT_EQ(appendNativeImagePacket(img.get(), fileAt(src)), 0);
        SeqImageOffline shown(1);
        ASSERT_EQ(openNative(shown, src), 0);
        const QByteArray packet = readAll(src);
        static_cast<uint16_t*>(shown.rawDataPtr(1, 0, 0))[5] ^= 0x5555;   // not saved

        shown.extraParams[2] = {4.5f, 1.0f};   // kept in the parameter file, not in the packet

        const QString dst = dir.filePath(coded ? "coded-copy.dts" : "plain-copy.dts");
        ASSERT_EQ(exportNative(&shown, fileAt(dst), ui), 0);
        EXPECT_TRUE(readAll(dst) == packet) << coded;
        {
            // The settings beyond the header go with the copy, in the parameter file beside it.
            SeqImageOffline copy(1);
            ASSERT_EQ(openNative(copy, dst), 0);
            EXPECT_EQ(copy.extraParams[2][0], 4.5f) << coded;
        }
        ASSERT_EQ(exportNative(&shown, fileAt(dst), ui), 0);
        EXPECT_TRUE(readAll(dst) == packet + packet) << coded;

        // The setting changed in the window goes back into the source, then into the copy.
        imageWindowSettings().saveBackParams = true;
        shown.pixelSizeUm = 0.375f;
        shown.headerNeedsSaving = true;
        const QString dst2 = dir.filePath(coded ? "coded-saved.dts" : "plain-saved.dts");
        ASSERT_EQ(exportNative(&shown, fileAt(dst2), ui), 0);
        EXPECT_FALSE(readAll(src) == packet) << "the header went back";
        EXPECT_TRUE(readAll(dst2) == readAll(src)) << coded;
        SeqImageOffline back(1);
        ASSERT_EQ(openNative(back, dst2), 0);
        EXPECT_EQ(back.pixelSizeUm, 0.375f);
        EXPECT_EQ(storedPlane(back, 1, 0), storedPlane(*img, 1, 0)) << "the pixels of the file";
    }

    // Stored in frame blocks, but a save would now write plain pixels: written anew, with the
    // window's pixels.
    imageWindowSettings().saveBackParams = false;
    BioImage::compressOnSaveSetting = true;
    const QString src = dir.filePath("blocks.dts");
    auto img = makeExportTestImage(2, 32, 24, 1, 3);
    ASSERT_EQ(appendNativeImagePacket(img.get(), fileAt(src)), 0);
    SeqImageOffline shown(1);
    ASSERT_EQ(openNative(shown, src), 0);
    static_cast<uint16_t*>(shown.rawDataPtr(1, 0, 0))[5] ^= 0x5555;
    BioImage::compressOnSaveSetting = false;
    const QString dst = dir.filePath("rewritten.dts");
    ASSERT_EQ(exportNative(&shown, fileAt(dst), ui), 0);
    EXPECT_FALSE(readAll(dst) == readAll(src));
    SeqImageOffline back(1);
    ASSERT_EQ(openNative(back, dst), 0);
    EXPECT_EQ(storedPlane(back, 1, 0), storedPlane(shown, 1, 0));
    EXPECT_NE(storedPlane(back, 1, 0), storedPlane(*img, 1, 0));

    BioImage::compressOnSaveSetting = compressed;
    imageWindowSettings() = settings;
}

// An IPLab export says what it writes as the others do: every z slice of each frame, the one
// channel the file holds, and its files named without an extension.
TEST(ExportImageData, theIPLabNoteSaysSlicesChannelAndNames)
{
    ExportDialogSetup s;
    s.format = kIPLab;
    s.pixelType = 2;
    s.zSlices = 16;
    s.channels = 1;
    ExportDialogChoice c;
    c.file = fileT(QUrl::fromLocalFile(QStringLiteral("/data/cells")));
    c.packToStack = true;
    c.segOrFrame = true;
    EXPECT_EQ(exportWrittenNote(s, c), QStringLiteral("Each frame is written with its 16 z slices."));
    s.channels = 2;
    EXPECT_EQ(exportWrittenNote(s, c), QStringLiteral("Each frame is written with its 16 z slices.\n"
                                                      "An IPLab file holds one channel: channel 1 is written."));
    s.zSlices = 1;
    s.channels = 1;
    c.packToStack = false;
    c.frameFrom = 3;
    c.frameTo = 5;
    EXPECT_EQ(exportWrittenNote(s, c), QStringLiteral("Frames 3 to 5 are written a file each: \"cells.3\" ..."));
}

// The IPLab note says before Save what the writer refuses afterwards: float and signed 8-bit
// pixels (the panel used to say nothing, and Save then failed). The note's word and the
// writer's answer are taken from the same images, so they cannot part.
TEST(ExportImageData, theIPLabNoteNamesThePixelsTheFileCannotHold)
{
    RememberedGuard guard;
    QTemporaryDir dir;
    const struct {
        int pixelType;
        const char* word;   // null: written
    } cases[] = {{1, nullptr}, {2, nullptr}, {3, nullptr}, {4, nullptr},
                 {5, nullptr}, {6, "float"},  {7, "signed 8-bit"}};
    for (const auto& c : cases) {
        auto img = makeExportTestImage(c.pixelType, 4, 2, 1, 1);
        ASSERT_TRUE(img);
        const ExportDialogSetup s = exportDialogSetup(*img, kIPLab, "");
        const QString path = dir.filePath(QStringLiteral("t%1").arg(c.pixelType));
        const statusT written = BioImageDataExport::exportIPLab(img.get(), fileAt(path), 0, 0, 0);
        if (c.word) {
            EXPECT_EQ(s.writtenNote, QStringLiteral("An IPLab file cannot hold %1 pixels: nothing is written.")
                                         .arg(QString::fromLatin1(c.word)))
                << c.pixelType;
            EXPECT_EQ(written, 256) << c.pixelType;
            EXPECT_FALSE(QFile::exists(path)) << c.pixelType;
        } else {
            EXPECT_FALSE(s.writtenNote.contains(QStringLiteral("cannot"))) << c.pixelType;
            EXPECT_EQ(written, 0) << c.pixelType;
        }
    }
    // A float image of two channels: the refusal is what matters, not the channel that would go.
    auto two = makeExportTestImage(6, 4, 2, 2, 1);
    ASSERT_TRUE(two);
    EXPECT_EQ(exportDialogSetup(*two, kIPLab, "").writtenNote,
              QStringLiteral("An IPLab file cannot hold float pixels: nothing is written."));
}

// File › Export of an image offers the export's name beside its file: under another extension
// its own name, under its own ("tif" of a TIFF) a copy's, never the file the window was read from;
// and a movie export over that file is refused with the file left as it was.
TEST(ExportImageData, theOfferedNameIsNeverTheImagesOwnFile)
{
    RememberedGuard guard;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("cells.tif"));
    writeTextFile(source, "the original");
    auto img = makeExportTestImage(2, 6, 4, 1, 2);
    ASSERT_TRUE(img);
    img->file = fileAt(source);
    OpenSourceT window([source] { return QStringList{source}; });
    const struct {
        int format;
        const char* extension;
        const char* offered;
    } cases[] = {{kTiff, "tif", "cells copy"}, {kMovie, "mov", "cells"}, {kText, "txt", "cells"}};
    for (const auto& c : cases) {
        const ExportDialogSetup s = exportDialogSetup(*img, c.format, c.extension);
        EXPECT_EQ(s.proposedName, QString::fromLatin1(c.offered)) << c.extension;
        EXPECT_EQ(QDir(s.folder).canonicalPath(), QDir(dir.path()).canonicalPath());
    }
    EXPECT_EQ(BioImageMovieExport::exportMovie(img.get(), fileAt(source), 0, 1, 0, false, 0, 0, 1.0f), kErrMessage);
    EXPECT_EQ(readAll(source), QByteArray("the original"));
}

namespace {

// A visible time-course plot whose frames are t x 10 (its last one more), as a window shows them.
struct ExportRangePlot : SeqImagePlotEntry {
    explicit ExportRangePlot(int32_t kind) : SeqImagePlotEntry(kind) {}
    bool hasData() const override { return true; }
    bool isOpen() const override { return kind() == 1001; }
    bool isVisible() const override { return kind() == 1001; }
    int64_t firstFrameAtOrAfter(float t) const override { return int64_t(t * 10); }
    int64_t lastFrameAtOrBefore(float t) const override { return int64_t(t * 10) + 1; }
};

} // namespace

// The frame fields start on the frames of the time range the plots show (and "Plot range" gives
// them back), while they still reach every frame of the image.
TEST(ExportImageData, frameFieldsStartOnThePlottedRangeAndReachEveryFrame)
{
    RememberedGuard guard;
    const SeqImage::Hooks saved = SeqImage::hooks();
    struct HooksBack {
        SeqImage::Hooks h;
        ~HooksBack() { SeqImage::hooks() = h; }
    } back{saved};
    auto img = makeExportTestImage(2, 6, 4, 1, 40);
    ASSERT_TRUE(img);
    ExportDialogSetup s = exportDialogSetup(*img, kTiff, "tif");
    EXPECT_EQ(s.frameFrom, 1) << "no plot shown: the whole image";
    EXPECT_EQ(s.frameTo, 40);
    EXPECT_EQ(s.frameMax, 40);

    SeqImage::hooks().makePlot = [](SeqImage*, int32_t kind) -> std::unique_ptr<SeqImagePlotEntry> {
        return std::make_unique<ExportRangePlot>(kind);
    };
    auto plotted = makeExportTestImage(2, 6, 4, 1, 40);
    ASSERT_TRUE(plotted);
    plotted->plotTimeRange[0] = 1.0;
    plotted->plotTimeRange[1] = 2.5;
    s = exportDialogSetup(*plotted, kTiff, "tif");
    EXPECT_EQ(s.frameFrom, 11);
    EXPECT_EQ(s.frameTo, 26) << "the end is the first frame at or after the plot's end";
    EXPECT_EQ(s.frameMax, 40);
    plotted->plotTimeRange[1] = 9.0;   // past the last frame: held to it
    s = exportDialogSetup(*plotted, kText, "txt");
    EXPECT_EQ(s.frameFrom, 11);
    EXPECT_EQ(s.frameTo, 40);
}
