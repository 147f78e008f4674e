// Sequence images sent to Igor Pro: the waves, graphs, colour tables and layout commands a stand-in
// for Igor receives, the wave files read back by python-igor, and the comment text boxes.
#include "scripting/igorText.h"
#include "tests/support/itxCommandNames.h"
#include "tests/support/itxReader.h"

#include <gtest/gtest.h>

#include "tests/ephys/formats/fakeIgor.h"
#include "sequence/plots/SeqImageIgorExport.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "sequence/core/SeqImageRoiContextMenu.h"
#include "ephys/formats/IgorWave.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/core/displayModes.h"
#include "tests/support/pythonPeer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace {

// A w x h image of unsigned 16-bit pixels: frame f, channel c, pixel (x, y) holds
// 1000 c + 100 f + 10 y + x.
std::unique_ptr<SeqImageOffline> testImage(int w, int h, int channels, int frames)
{
    auto im = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(im->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, w, h, channels, frames, 1, nullptr, nullptr, 0),
              0);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, c, 0));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    p[y * w + x] = uint16_t(1000 * c + 100 * f + 10 * y + x);
        }
    return im;
}

// Keeps a copy of every wave file Igor is told to load, in load order.
struct LoadedWaves {
    QTemporaryDir dir;
    QStringList files;
    std::function<void(const QString&)> hook()
    {
        return [this](const QString& path) {
            const QString copy = dir.filePath(QString("w%1.ibw").arg(files.size()));
            QFile::copy(path, copy);
            files << copy;
        };
    }
};

// Runs `send` inside an Igor hand-over; the Igor Text file the hand-over wrote (empty when it
// wrote none). The send's status must be `expected`, the hand-over's 0.
QString handedOver(const QString& title, const std::function<statusT()>& send, statusT expected = 0)
{
    QString path;
    IgorHandOverScope scope(title);
    EXPECT_EQ(send(), expected) << title.toStdString();
    EXPECT_EQ(scope.finish(&path), 0) << title.toStdString();
    return path;
}

QStringList matching(const QStringList& commands, const QString& start)
{
    QStringList out;
    for (const QString& c : commands)
        if (c.startsWith(start))
            out << c;
    return out;
}

} // namespace

TEST(SeqImageIgorExport, EachShownChannelBecomesAWaveAGraphAndAColourTable)
{
    QV_REQUIRE_PYTHON_MODULES("igor.binarywave, numpy");
    auto image = testImage(4, 3, 2, 2);
    image->currentFrame = 1;
    const uint16_t red[256] = {}, green[256] = {}, blue[256] = {0, 0, 0, 0xFFFF};
    image->keepOwnColorTable("mine", 9123, red, green, blue);
    image->dispLut[0].lutID = 9123;
    image->dispLut[1].lutID = 9123;
    FakeIgor igor;
    HostGuard guard(&igor);
    LoadedWaves loaded;
    igor.onLoad = loaded.hook();
    SeqImageIgorExport how;
    how.baseName = "A0001";
    ASSERT_EQ(exportImageToIgor(*image, how), 0);
    EXPECT_EQ(matching(igor.commands, "Display"),
              (QStringList{"Display;DoWindow/C A0001_grph;DelayUpdate", "Display;DoWindow/C A0001_grph_2;DelayUpdate"}));
    // Sent with the signed type of its width, made unsigned again, then shaped with its y scaled.
    EXPECT_TRUE(igor.commands.contains("Redimension /W/U A0001"));
    EXPECT_TRUE(igor.commands.contains("Redimension/N=(4,3) A0001;SetScale/P y 0,1,\"\",A0001;DelayUpdate"));
    EXPECT_TRUE(igor.commands.contains("Redimension/N=(256,3) A0001_2_lut;ModifyImage 'A0001_2' cindex='A0001_2_lut'"));
    ASSERT_EQ(loaded.files.size(), 4);   // image, colour table, image, colour table

    const QString out = pypeer::run(QStringLiteral(R"(
import sys, json, numpy as np, igor.binarywave as bw
res = []
for p in sys.argv[1:]:
    w = bw.load(p)['wave']
    res.append([w['wave_header']['bname'].decode(), np.asarray(w['wData']).reshape(-1).tolist()])
print(json.dumps(res))
)"),
                                    loaded.files);
    const QJsonArray waves = QJsonDocument::fromJson(out.toUtf8()).array();
    ASSERT_EQ(waves.size(), 4) << out.toStdString();
    EXPECT_EQ(waves[0].toArray()[0].toString(), "A0001");
    EXPECT_EQ(waves[2].toArray()[0].toString(), "A0001_2");
    // The current frame (1), x fastest: pixel (x, y) of channel c at y * 4 + x.
    const QJsonArray ch1 = waves[2].toArray()[1].toArray();
    ASSERT_EQ(ch1.size(), 12);
    EXPECT_EQ(ch1[0].toInt(), 1100);
    EXPECT_EQ(ch1[2 * 4 + 3].toInt(), 1123);
    // The colour table, red then green then blue columns; as Igor reads it before it is made
    // unsigned again, 0xFFFF shows as -1.
    const QJsonArray lut = waves[1].toArray()[1].toArray();
    ASSERT_EQ(lut.size(), 768);
    EXPECT_EQ(lut[512 + 3].toInt() & 0xFFFF, 0xFFFF);
    EXPECT_EQ(lut[3].toInt(), 0);
}

// The colour-table wave spans the channel's display range in 256 steps, from its low end, so that
// Igor Pro colours each value as the window does; a range that starts at 0 carries no scaling flag.
TEST(SeqImageIgorExport, ColourTableWaveSpansTheDisplayRange)
{
    QV_REQUIRE_PYTHON_MODULES("igor.binarywave");
    struct Case {
        double low, high;
        double step;
        bool scaled;
    };
    const Case cases[] = {{100, 612, 2.0, true}, {0, 4096, 16.0, false}};
    for (const Case& c : cases) {
        auto image = testImage(4, 3, 1, 1);
        const uint16_t grey[256] = {};
        image->keepOwnColorTable("mine", 9124, grey, grey, grey);
        image->dispLut[0].lutID = 9124;
        image->dispLut[0].dispMin = c.low;
        image->dispLut[0].dispMax = c.high;
        FakeIgor igor;
        HostGuard guard(&igor);
        LoadedWaves loaded;
        igor.onLoad = loaded.hook();
        SeqImageIgorExport how;
        how.baseName = "L";
        ASSERT_EQ(exportImageToIgor(*image, how), 0);
        ASSERT_EQ(loaded.files.size(), 2);   // image, colour table
        const QString out = pypeer::run(QStringLiteral(R"(
import sys, igor.binarywave as bw
w = bw.load(sys.argv[1])['wave']
h = w['wave_header']
print(h['bname'].decode(), len(w['wData'].reshape(-1)), float(h['sfA'][0]), float(h['sfB'][0]), int(h['fsValid']))
)"),
                                        QStringList{loaded.files[1]});
        const QStringList f = out.trimmed().split(' ');
        ASSERT_EQ(f.size(), 5) << out.toStdString();
        EXPECT_EQ(f[0], "L_lut");
        EXPECT_EQ(f[1].toInt(), 768);
        EXPECT_DOUBLE_EQ(f[2].toDouble(), c.step) << c.low;
        EXPECT_DOUBLE_EQ(f[3].toDouble(), c.low) << c.low;
        EXPECT_EQ(f[4].toInt() != 0, c.scaled) << c.low;
    }
}

TEST(SeqImageIgorExport, ChannelsFramesAndRawData)
{
    struct Case {
        const char* what;
        int channels;
        int mode;
        bool allFrames, framesAsWaves, raw;
        statusT status;
        QStringList displays;
        int lutWaves;
        QStringList redimension;
    };
    const Case cases[] = {
        {"merge shows one channel", 2, dispModes::kMerge, false, false, false, 0,
         {"Display;DoWindow/C B_grph;DelayUpdate"}, 0,
         {"Redimension /W/U B", "Redimension/N=(4,3) B;SetScale/P y 0,1,\"\",B;DelayUpdate"}},
        {"all frames in one wave", 1, dispModes::kRaw, true, false, false, 0, {"Display;DoWindow/C B_grph;DelayUpdate"}, 0,
         {"Redimension /W/U B",
          "Redimension/N=(4,3,5) B;SetScale/P y 0,1,\"\",B;SetScale/P z 0,1,\"\",B;DelayUpdate"}},
        {"one wave a pixel, no graph, no colour table", 1, dispModes::kRaw, true, true, false, 0, {}, 0, {}},
        {"raw data of one channel", 1, dispModes::kRaw, false, false, true, 0, {}, 0,
         {"Redimension /W/U B_grph", "Redimension/N=(4,3) B_grph;SetScale/P y 0,1,\"\",B_grph;DelayUpdate"}},
        {"raw data of two channels is not supported", 2, dispModes::kRaw, false, false, true, 270, {}, 0, {}},
    };
    for (const Case& c : cases) {
        auto image = testImage(4, 3, c.channels, 5);
        image->setDispMode(c.mode);
        FakeIgor igor;
        HostGuard guard(&igor);
        SeqImageIgorExport how;
        how.baseName = "B";
        how.allFrames = c.allFrames;
        how.framesAsWaves = c.framesAsWaves;
        how.rawData = c.raw;
        EXPECT_EQ(exportImageToIgor(*image, how), c.status) << c.what;
        EXPECT_EQ(matching(igor.commands, "Display"), c.displays) << c.what;
        // The image wave's own reshaping (the colour table's comes after it).
        QStringList reshaped = matching(igor.commands, "Redimension");
        reshaped.removeIf([](const QString& command) { return command.contains("_lut"); });
        EXPECT_EQ(reshaped, c.redimension) << c.what;
        // All frames in one wave: its layers are the frames, scaled 0, 1, 2 ...
        EXPECT_EQ(matching(igor.commands, "SetScale/P z"),
                  c.allFrames && !c.framesAsWaves ? QStringList{"SetScale/P z 0,1,\"\", B"} : QStringList{})
            << c.what;
    }
}

TEST(SeqImageIgorExport, LayoutPlacementAndAMissingLayout)
{
    auto image = testImage(4, 3, 2, 1);
    FakeIgor igor;
    HostGuard guard(&igor);
    bool firstAppend = true;
    igor.reply = [&](const QString& c) -> statusT {
        if (c.startsWith("AppendToLayout") && firstAppend) {
            firstAppend = false;
            return errorMessageText("Igor: there are no page layouts");
        }
        return -1;
    };
    SeqImageIgorExport how;
    how.baseName = "C";
    how.placeInLayout = true;
    how.hasPosition = true;
    how.position[0] = 10;
    how.position[1] = 50;
    ASSERT_EQ(exportImageToIgor(*image, how), 0);
    // 200-point frames from (50.4, 324): the second channel directly below.
    EXPECT_EQ(matching(igor.commands, "AppendToLayout"),
              (QStringList{"AppendToLayout C_grph(50,324,250,524)/F=0", "AppendToLayout C_grph_2(50,524,250,724)/F=0"}));
    EXPECT_EQ(matching(igor.commands, "Layout /C=1"), QStringList{"Layout /C=1 C_grph(50,324,250,524)"});
    EXPECT_EQ(matching(igor.commands, "ModifyLayout").size(), 2);

    FakeIgor named;
    HostGuard guard2(&named);
    how.hasLayoutName = true;
    how.layoutName = "";
    how.hasPosition = false;
    ASSERT_EQ(exportImageToIgor(*image, how), 0);
    EXPECT_EQ(matching(named.commands, "Layout /C=1"),
              QStringList{"Layout /C=1 C_grph(36,36,236,236) as \"layout_a\";DoWindow/C layout_a"});
    EXPECT_EQ(matching(named.commands, "AppendToLayout"), QStringList{"AppendToLayout C_grph_2(36,236,236,436)/F=0"});
    EXPECT_EQ(matching(named.commands, "DoWindow /F"), QStringList{"DoWindow /F layout_a"});
}

// The image's graph frame in the layout was a quarter of its first sub-region in pixels: a zoomed
// image, whose picture is larger than its pixels, got frames too small (200 points where its
// picture asked for more). The frame is a quarter of the picture in view points, at least 200.
TEST(SeqImageIgorExport, RegressionGraphFrameOfAZoomedImageFollowedItsPixelsNotItsPicture)
{
    HandOverFolders folders;
    struct KeepPictureOptions {
        SeqPictureOptions kept = seqPictureOptions();
        ~KeepPictureOptions() { seqPictureOptions() = kept; }
    } keepOptions;
    struct Case {
        int width, height;
        double magnification;
        int16_t verticalPercent;
        bool actualSize;
    };
    const Case cases[] = {
        {300, 250, 400, 100, false},   // 1200 x 1000 points
        {300, 250, 800, 100, false},   // 2400 x 2000 points
        {300, 250, 400, 50, false},    // 1200 x 500 points: the height stays at 200
        {300, 250, 100, 100, false},   // at its pixel size: 200 x 200
        {300, 250, 800, 100, true},    // actual size draws the pixels: 200 x 200
        {1000, 900, 100, 100, false},  // 250 x 225 unzoomed
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                                 std::to_string(c.magnification) + "% / " + std::to_string(c.verticalPercent) +
                                 (c.actualSize ? "% actual size" : "%");
        seqPictureOptions() = seqPictureOptionsDefault();
        seqPictureOptions()[4] = c.actualSize ? 1 : 0;
        auto image = testImage(c.width, c.height, 1, 1);
        image->magnification = c.magnification;
        image->stored.yRatio = c.verticalPercent;
        SeqImageIgorExport how;
        how.baseName = "Z";
        how.placeInLayout = true;
        how.hasLayoutName = true;
        how.layoutName = "L";
        const QString path = handedOver(QStringLiteral("zoom"), [&] { return exportImageToIgor(*image, how); });
        const ItxFile f = readItxFile(path);
        ASSERT_TRUE(f.valid) << f.error;
        // The picture's bounds from the zoom and the image's size.
        const double zx = c.actualSize ? 1 : c.magnification / 100.0;
        const double zy = c.actualSize ? 1 : c.magnification * c.verticalPercent / 10000.0;
        const double boundsW = std::trunc(c.width * zx), boundsH = std::trunc(c.height * zy);
        const long frameW = long(std::max(200.0, boundsW / 4)), frameH = long(std::max(200.0, boundsH / 4));
        const std::string expected = "Layout /C=1 Z_grph(36,36," + std::to_string(36 + frameW) + "," +
                                     std::to_string(36 + frameH) + ") as \"L\";DoWindow/C L";
        EXPECT_EQ(std::count(f.commands.begin(), f.commands.end(), expected), 1) << what;
    }
}

TEST(SeqImageIgorExport, CommentTextBoxes)
{
    struct Case {
        const char* comment;
        QStringList sent;
    };
    const Case cases[] = {
        {"", {}},
        {"a,b", {"Textbox/F=0/A=LT/X=60.00/Y=8.00/B=0 \"\\Z12a\\rb\""}},
        {"\"a,b\"", {"Textbox/F=0/A=LT/X=60.00/Y=8.00/B=0 \"\\Z12'a,b'\""}},
        {"x\ty\nz", {"Textbox/F=0/A=LT/X=60.00/Y=8.00/B=0 \"\\Z12x\\ry\\nz\""}},
        // A backslash of the comment's own is escaped: one at the end took the closing quote
        // into the text and left the command's string open.
        {"C:\\data\\", {"Textbox/F=0/A=LT/X=60.00/Y=8.00/B=0 \"\\Z12C:\\\\data\\\\\""}},
    };
    for (const Case& c : cases) {
        SeqImageOffline image;
        image.setComment(c.comment);
        FakeIgor igor;
        HostGuard guard(&igor);
        EXPECT_EQ(sendIgorCommentTextboxes(image, nullptr, 12), 0);
        EXPECT_EQ(igor.commands, c.sent) << c.comment;
    }
    // A given position.
    SeqImageOffline image;
    image.setComment(std::string(120, 'q').c_str());
    FakeIgor igor;
    HostGuard guard(&igor);
    const double at[2] = {5, 10};
    EXPECT_EQ(sendIgorCommentTextboxes(image, at, 10), 0);
    ASSERT_EQ(igor.commands.size(), 1);
    EXPECT_TRUE(igor.commands[0].startsWith("Textbox/F=0/A=LT/X=5.00/Y=10.00/B=0 \"\\Z10qqq"));
}

TEST(SeqImageIgorExport, TheLongestCommentFitsOneBox)
{
    SeqImageOffline image;
    // A comment holds at most 127 bytes: even with every other one a comma written as "\r" the
    // box stays below the 400 characters of one command.
    std::string text;
    while (text.size() < 126)
        text += "a,";
    image.setComment(text.c_str());
    FakeIgor igor;
    HostGuard guard(&igor);
    EXPECT_EQ(sendIgorCommentTextboxes(image, nullptr, 12), 0);
    EXPECT_EQ(igor.commands.size(), 1);
    for (const QString& c : igor.commands)
        EXPECT_LE(c.size(), 400);
}

TEST(SeqImageIgorExport, PlotWindowNamesAndTitleBox)
{
    SeqImageOffline image;
    image.setDataID("A0001", false);
    EXPECT_EQ(igorPlotWindowName(image, "window", "raw1"), "A0001_raw1");
    EXPECT_EQ(igorPlotWindowName(image, "window", "twentycharacterplotn"), "A0_twentycharacterplotn");
    EXPECT_EQ(igorPlotWindowName(image, "window", ""), "");
    SeqImageOffline untitled;
    // Blanks are no part of an Igor name: the window title's become "_" before the cut.
    EXPECT_EQ(igorPlotWindowName(untitled, "a long window title here", "ratio"), "a_long_window_tit_ratio");
    FakeIgor igor;
    HostGuard guard(&igor);
    EXPECT_EQ(sendIgorTitleTextbox("A0001", nullptr), 0);
    EXPECT_EQ(igor.commands, QStringList{"Textbox/F=0/A=LB/X=77.000000/y=94.000000 \"\\Z20\\f01A0001\""});
}

// The window name went unquoted into "DoWindow/C" as the data ID or window title gave it: a data
// ID that starts with a digit, or a title with blanks or quotes, made a name Igor Pro refuses (no
// graph, nothing in the layout). Every name is a standard Igor name now; short legal ones stay.
TEST(SeqImageIgorExport, RegressionPlotWindowNamesAreLegalIgorNames)
{
    struct Case {
        const char* dataId;
        const char* title;
        const char* plot;
        const char* expected;
    };
    const Case cases[] = {
        {"A0001", "window", "raw1", "A0001_raw1"},
        {"20270103c1", "window", "raw1", "a20270103c1_raw1"},
        {"2027-01-03", "window", "ratio", "a2027_01_03_ratio"},
        {"", "20270103 cell-A.tif", "raw1", "a20270103_cell_A_t_raw1"},
        {"", "say \"hi\" \\ now", "raw2", "say__hi____now_raw2"},
        {"", "", "raw1", "a_raw1"},
    };
    for (const Case& c : cases) {
        SeqImageOffline image;
        if (*c.dataId)
            image.setDataID(c.dataId, false);
        const QString name = igorPlotWindowName(image, QString::fromUtf8(c.title), QString::fromUtf8(c.plot));
        EXPECT_EQ(name, QString::fromUtf8(c.expected)) << c.dataId << " / " << c.title;
        EXPECT_TRUE(itxStandardName(name.toStdString())) << name.toStdString();
        EXPECT_LE(name.size(), 23) << name.toStdString();
        // Room to spare changes nothing.
        EXPECT_EQ(igorPlotWindowName(image, QString::fromUtf8(c.title), QString::fromUtf8(c.plot), 31), name);
    }
    // With the export's folder suffix (15 characters) each graph's name has 16 left: the base
    // text gives way, and every plot keeps a graph of its own.
    SeqImageOffline image;
    image.setDataID("20270103 c", false);
    std::set<QString> names;
    for (const char* plot : {"raw1", "raw2", "ratio", "ratioF2", "ratioF3", "ratioF4", "ratioF3F4", "sparse"}) {
        const QString name = igorPlotWindowName(image, QString(), QString::fromUtf8(plot), 16);
        EXPECT_TRUE(name.endsWith(QStringLiteral("_") + QString::fromUtf8(plot))) << name.toStdString();
        EXPECT_TRUE(itxStandardName(name.toStdString())) << name.toStdString();
        EXPECT_LE(name.size(), 16) << name.toStdString();
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 8u);
}

// The image's graphs and its layout, written to the Igor Text file under a base name and a layout
// name that start with a digit, and a layout name with a quote and a backslash: every window a
// command names afterwards (its title, the layout's objects, bringing the layout to the front) is
// one the file made under that very name, every name is a standard Igor name, and the layout's
// title and the title box read back as given. The graph was made under a cleaned name but titled
// and placed under the raw one, and the quote ended the layout's title early.
TEST(SeqImageIgorExport, RegressionEveryWindowIsNamedAsItWasMadeAndTitlesReadBackAsGiven)
{
    HandOverFolders folders;
    auto image = testImage(4, 3, 2, 1);
    image->setDispMode(dispModes::kRaw);
    const QString layoutName = QStringLiteral("20270103 \"cell\" A\\1");
    const QString boxTitle = QStringLiteral("20270103 cell-A \"x\" \\ / 20270103c1");
    const QString itx = handedOver(QStringLiteral("names"), [&] {
        SeqImageIgorExport how;
        how.baseName = QStringLiteral("20270103c1_img");
        how.placeInLayout = true;
        how.hasLayoutName = true;
        how.layoutName = layoutName;
        if (const statusT st = exportImageToIgor(*image, how); st != 0)
            return st;
        return sendIgorTitleTextbox(boxTitle, nullptr);
    });
    ASSERT_FALSE(itx.isEmpty());
    const ItxFile file = readItxFile(itx);
    ASSERT_TRUE(file.valid) << file.error;
    const ItxWindowCommands w = itxWindowCommands(file.commands);
    ASSERT_EQ(w.made.size(), 3u);   // two image graphs and the layout
    for (const std::string& name : w.made)
        EXPECT_TRUE(itxStandardName(name)) << name;
    for (const std::string& name : w.named) {
        EXPECT_TRUE(itxStandardName(name)) << name;
        EXPECT_NE(std::find(w.made.begin(), w.made.end(), name), w.made.end()) << name << " was never made";
    }
    EXPECT_EQ(w.layoutObjects.size(), 2u);
    ASSERT_FALSE(w.titles.empty());
    EXPECT_NE(std::find(w.titles.begin(), w.titles.end(), layoutName.toStdString()), w.titles.end())
        << "the layout's title as given";
    ASSERT_EQ(w.textBoxes.size(), 1u);
    EXPECT_EQ(w.textBoxes[0], "\\Z20\\f01" + boxTitle.toStdString());
}

// Without Igor Pro, all frames of a 16-bit image go into the Igor Text file as one unsigned
// 16-bit wave of width x height x frames, each pixel where Igor keeps it (x fastest, then y,
// then the frame), followed by the graph's commands.
TEST(SeqImageIgorExport, AllFramesBecomeOneThreeDimensionalIgorTextWave)
{
    HandOverFolders folders;
    auto image = testImage(4, 3, 1, 5);
    image->setDispMode(dispModes::kRaw);
    SeqImageIgorExport how;
    how.baseName = "stack";
    how.allFrames = true;
    const QString path = handedOver(QStringLiteral("frames"), [&] { return exportImageToIgor(*image, how); });
    const ItxFile f = readItxFile(path);
    ASSERT_TRUE(f.valid) << f.error;
    const ItxWave* w = f.wave("stack");
    ASSERT_NE(w, nullptr);
    // Sent without replacing a wave of the same name, as the whole image always is.
    EXPECT_EQ(w->flags, "/U/W/N=(4,3,5)");
    ASSERT_EQ(w->values.size(), 60u);
    for (int fr = 0; fr < 5; ++fr)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(w->values[size_t(x + 4 * y + 12 * fr)], 100 * fr + 10 * y + x) << x << "," << y << "," << fr;
    EXPECT_EQ(std::count(f.commands.begin(), f.commands.end(), "Display;DoWindow/C stack_grph;DelayUpdate"), 1);
    EXPECT_EQ(std::count(f.commands.begin(), f.commands.end(),
                         "DoWindow/T stack_grph,\"stack graph\";AppendImage/T 'stack';SetAxis/A/R left;"
                         "ModifyGraph tick=3,noLabel=2,axThick=0"),
              1);
    // The reshape went into the wave's block; the scaling of its y and z stays a command.
    for (const std::string& c : f.commands)
        EXPECT_EQ(c.find("Redimension"), std::string::npos) << c;
    EXPECT_EQ(std::count(f.commands.begin(), f.commands.end(),
                         "SetScale/P y 0,1,\"\",stack;SetScale/P z 0,1,\"\",stack;DelayUpdate"),
              1);
}

// A one-channel recording's F2 frames (one before its data frames, one after) are reference
// planes, like the dark frame ahead: all frames, and every pixel's time course, hold the data
// frames only. Two channels have no F2 frames, whatever the flags say.
TEST(SeqImageIgorExport, AllFramesLeaveOutTheF2ReferenceFramesOfOneChannel)
{
    struct Case {
        const char* what;
        int channels;
        uint16_t layoutFlags;
        bool firstF2;
        int lastF2;
        bool timeCourses;
        int first, count; // the data frames of the 8 stored
    };
    const Case cases[] = {
        {"a leading and a trailing F2 frame", 1, 0, true, 1, false, 1, 6},
        {"a dark frame, then a leading F2 frame", 1, 1, true, 0, false, 2, 6},
        {"a trailing F2 frame only", 1, 0, false, 1, false, 0, 7},
        {"two channels keep every frame", 2, 0, true, 1, false, 0, 8},
        {"time courses without the F2 frames", 1, 0, true, 1, true, 1, 6},
    };
    for (const Case& c : cases) {
        HandOverFolders folders;
        auto image = testImage(4, 3, c.channels, 8);
        image->setDispMode(dispModes::kRaw);
        image->stored.frameLayoutFlags = c.layoutFlags;
        image->stored.firstF2 = c.firstF2;
        image->stored.lastF2 = c.lastF2;
        SeqImageIgorExport how;
        how.baseName = "f2";
        how.allFrames = true;
        how.framesAsWaves = c.timeCourses;
        const QString path = handedOver(QString::fromLatin1(c.what), [&] { return exportImageToIgor(*image, how); });
        const ItxFile f = readItxFile(path);
        ASSERT_TRUE(f.valid) << c.what << ": " << f.error;
        if (c.timeCourses) {
            const ItxWave* w = f.wave("f2_3_2");
            ASSERT_NE(w, nullptr) << c.what;
            ASSERT_EQ(w->values.size(), size_t(c.count)) << c.what;
            for (int k = 0; k < c.count; ++k)
                EXPECT_EQ(w->values[size_t(k)], 100 * (c.first + k) + 23) << c.what << " point " << k;
            continue;
        }
        const ItxWave* w = f.wave("f2");
        ASSERT_NE(w, nullptr) << c.what;
        EXPECT_EQ(w->flags, "/U/W/N=(4,3," + std::to_string(c.count) + ")") << c.what;
        ASSERT_EQ(w->values.size(), size_t(12 * c.count)) << c.what;
        for (int k = 0; k < c.count; ++k)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(w->values[size_t(x + 4 * y + 12 * k)], 100 * (c.first + k) + 10 * y + x)
                        << c.what << ": " << x << "," << y << " layer " << k;
    }
}

// The raw data of a z-stack is the stored stack from slice 0 on, whichever slice the window
// shows: with the last slice shown, reading from it took the other slices from past the stack.
TEST(SeqImageIgorExport, RawDataOfAZStackStartsAtSliceZeroWhateverSliceIsShown)
{
    HandOverFolders folders;
    // 4 x 3 pixels, 3 z slices, 2 frames: pixel (x, y) of slice z of frame f holds
    // 1000 f + 100 z + 10 y + x.
    auto image = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(image->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 4, 3, 1, 2, 3, nullptr, nullptr, 0), 0);
    for (int f = 0; f < 2; ++f)
        for (int z = 0; z < 3; ++z) {
            auto* p = static_cast<uint16_t*>(image->rawDataPtr(f, 0, z));
            ASSERT_NE(p, nullptr);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    p[y * 4 + x] = uint16_t(1000 * f + 100 * z + 10 * y + x);
        }
    image->setDispMode(dispModes::kRaw);
    for (const int shown : {0, 2}) {
        image->currentZ = shown;
        image->currentFrame = 1;
        ASSERT_EQ(image->currentZslice(), shown);
        SeqImageIgorExport how;
        how.baseName = "zs";
        how.rawData = true;
        const QString path = handedOver(QStringLiteral("raw"), [&] { return exportImageToIgor(*image, how); });
        const ItxFile f = readItxFile(path);
        ASSERT_TRUE(f.valid) << f.error;
        const ItxWave* w = f.wave("zs_grph");
        ASSERT_NE(w, nullptr) << "slice " << shown;
        EXPECT_EQ(w->flags, "/U/W/N=(4,3,3)") << "slice " << shown;
        ASSERT_EQ(w->values.size(), 36u) << "slice " << shown;
        // Frame 0's slices as the layers, in order.
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    EXPECT_EQ(w->values[size_t(x + 4 * y + 12 * z)], 100 * z + 10 * y + x)
                        << "slice shown " << shown << " at " << x << "," << y << "," << z;
    }
}

TEST(SeqImageIgorExport, WithoutIgorTheStatusComesBack)
{
    auto image = testImage(4, 3, 1, 1);
    FakeIgor igor;
    igor.installed = false;
    HostGuard guard(&igor);
    SeqImageIgorExport how;
    how.baseName = "D";
    EXPECT_EQ(exportImageToIgor(*image, how), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("Igor Pro is not found in this computer."));
}

namespace {

// The waves of an Igor Text file as numpy reads them: name, then the points, one line a wave.
const char* const kItxWavesToText = R"(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='latin-1').read()
for m in re.finditer(r'WAVES(\S*)\s+(\S+)\s*\nBEGIN\n(.*?)\nEND', text, re.S):
    values = np.array(m.group(3).split(), dtype=float)
    print(m.group(2), m.group(1), ' '.join('%d' % v for v in values))
)";

struct ReadBackWave {
    QString flags;
    std::vector<double> values;
};

std::map<QString, ReadBackWave> wavesReadByNumpy(const QString& itx)
{
    std::string out;
    // The file's name holds the hand-over's title, blanks included.
    EXPECT_TRUE(runPythonScript(kItxWavesToText, "", "'" + itx.toStdString() + "'", &out)) << out;
    std::map<QString, ReadBackWave> waves;
    for (const QString& line : QString::fromStdString(out).split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        if (parts.size() < 2)
            continue;
        ReadBackWave& w = waves[parts[0]];
        w.flags = parts[1];
        for (int i = 2; i < parts.size(); ++i)
            w.values.push_back(parts[i].toDouble());
    }
    return waves;
}

} // namespace

TEST(SeqImageIgorExport, PixelTimeCoursesAreOneWaveAPixelReadBackByNumpy)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    HandOverFolders folders;
    auto image = testImage(4, 3, 1, 20);
    image->setDispMode(dispModes::kRaw);
    // A camera's 16-bit values above 32767 stay positive.
    for (int f = 0; f < 20; ++f)
        static_cast<uint16_t*>(image->rawDataPtr(f, 0, 0))[2 * 4 + 3] = uint16_t(40000 + f);
    SeqImageIgorExport how;
    how.baseName = "cell";
    how.allFrames = true;
    how.framesAsWaves = true;
    const QString path = handedOver(QStringLiteral("time courses"), [&] { return exportImageToIgor(*image, how); });
    const std::map<QString, ReadBackWave> waves = wavesReadByNumpy(path);
    ASSERT_EQ(waves.size(), 12u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const QString name = QStringLiteral("cell_%1_%2").arg(x).arg(y);
            ASSERT_TRUE(waves.count(name)) << name.toStdString();
            const ReadBackWave& w = waves.at(name);
            ASSERT_EQ(w.values.size(), 20u) << name.toStdString();
            for (int f = 0; f < 20; ++f) {
                const double expected = x == 3 && y == 2 ? 40000 + f : 100 * f + 10 * y + x;
                EXPECT_EQ(w.values[size_t(f)], expected) << name.toStdString() << " frame " << f;
            }
        }
    // Neither layers nor a graph: the time courses are loaded, nothing else.
    const ItxFile f = readItxFile(path);
    for (const std::string& c : f.commands) {
        EXPECT_EQ(c.find("SetScale/P z"), std::string::npos) << c;
        EXPECT_EQ(c.find("Display"), std::string::npos) << c;
    }
}

TEST(SeqImageIgorExport, SparsePixelsBecomeTimeCoursesInOneGraph)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    HandOverFolders folders;
    // Three stored pixels a frame, six frames, 2 ms apart.
    auto image = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(image->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 3, 1, 1, 6, 1, nullptr, nullptr, 0), 0);
    image->stored.sparsePixN = 3;
    image->sparsePixels = {5, 7, 0, 9, 2, 0, 1, 1, 0};
    image->lapseIntervalSet = true;
    image->lapseInterval = 2;
    image->timeUnitMs = 1.0;
    for (int f = 0; f < 6; ++f) {
        auto* p = static_cast<uint16_t*>(image->rawDataPtr(f, 0, 0));
        for (int k = 0; k < 3; ++k)
            p[k] = uint16_t(100 * (k + 1) + f);
    }
    ASSERT_TRUE(image->isSparse());
    SeqImageIgorExport how;
    how.baseName = "dots";
    const QString path = handedOver(QStringLiteral("sparse"), [&] { return exportImageToIgor(*image, how); });
    const std::map<QString, ReadBackWave> waves = wavesReadByNumpy(path);
    const char* names[] = {"dots_1_5_7", "dots_2_9_2", "dots_3_1_1"};
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(waves.count(names[k])) << names[k];
        const ReadBackWave& w = waves.at(names[k]);
        ASSERT_EQ(w.values.size(), 6u) << names[k];
        for (int f = 0; f < 6; ++f)
            EXPECT_EQ(w.values[size_t(f)], 100 * (k + 1) + f) << names[k];
    }
    const ItxFile f = readItxFile(path);
    auto has = [&](const std::string& start) {
        return std::any_of(f.commands.begin(), f.commands.end(),
                           [&](const std::string& c) { return c.rfind(start, 0) == 0; });
    };
    // The points stand at 2, 4, 6 ... ms.
    EXPECT_TRUE(has("SetScale/P x 2,2,\"msec\", dots_1_5_7")) << testing::PrintToString(f.commands);
    EXPECT_TRUE(has("Display /N=dots_grph dots_1_5_7"));
    EXPECT_TRUE(has("AppendToGraph dots_2_9_2"));
    EXPECT_TRUE(has("AppendToGraph dots_3_1_1"));
    // An image without stored pixels has nothing to send this way.
    auto plain = testImage(2, 2, 1, 2);
    EXPECT_EQ(sendSparseImageToIgor(*plain, QStringLiteral("x"), QString(), 0), 256);
}

TEST(SeqImageIgorExport, RegionIsClippedToTheEllipseThresholdedAndMasked)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    // 5 x 5 pixels of value 10 y + x + 1 (no pixel is 0 of its own).
    auto image = testImage(5, 5, 1, 1);
    image->setDispMode(dispModes::kRaw);
    auto* p = static_cast<uint16_t*>(image->rawDataPtr(0, 0, 0));
    for (int i = 0; i < 25; ++i)
        p[i] = uint16_t(p[i] + 1);
    // The mask covers pixel (3, 3), whose 34 lies above the threshold.
    ASSERT_EQ(image->mask.allocatePlanes(), 0);
    std::vector<uint8_t> masked(25, 0);
    masked[3 * 5 + 3] = 1;
    image->mask.setPlaneFromBytes(masked.data(), 0);

    struct Case {
        const char* what;
        bool ellipse, thresholdOn, mask;
        std::function<double(int x, int y)> expected;
    };
    // Row 0 and row 4 keep column 2 alone; rows 1 and 3 the columns trunc(2 - h) to
    // trunc(2 + h + 1) - 1 with h = 0.5 sqrt(12) = 1.73, so 0 to 3; row 2 all of them.
    auto inEllipse = [](int x, int y) {
        static const int from[5] = {2, 0, 0, 0, 2}, to[5] = {2, 3, 4, 3, 2};
        return x >= from[y] && x <= to[y];
    };
    auto value = [](int x, int y) { return 10.0 * y + x + 1; };
    const Case cases[] = {
        {"whole frame", false, false, false, value},
        {"ellipse", true, false, false, [&](int x, int y) { return inEllipse(x, y) ? value(x, y) : 0.0; }},
        {"threshold 13", false, true, false, [&](int x, int y) { return value(x, y) < 13 ? 0.0 : value(x, y); }},
        {"mask", false, false, true, [&](int x, int y) { return x == 3 && y == 3 ? 0.0 : value(x, y); }},
    };
    for (const Case& c : cases) {
        HandOverFolders folders;
        int w = 0, h = 0;
        QString path;
        {
            IgorHandOverScope scope(QStringLiteral("region"));
            ASSERT_EQ(sendImageRegionToIgor(*image, dispModes::kRaw, QStringLiteral("roi"), -1, 0, QString(), 13.0,
                                            true, &w, &h, c.ellipse, c.thresholdOn, c.mask),
                      0)
                << c.what;
            ASSERT_EQ(scope.finish(&path), 0) << c.what;
        }
        EXPECT_EQ(w, 5) << c.what;
        EXPECT_EQ(h, 5) << c.what;
        const std::map<QString, ReadBackWave> waves = wavesReadByNumpy(path);
        ASSERT_TRUE(waves.count("roi")) << c.what;
        const ReadBackWave& wave = waves.at("roi");
        EXPECT_TRUE(wave.flags.contains("/N=(5,5)")) << c.what << " " << wave.flags.toStdString();
        ASSERT_EQ(wave.values.size(), 25u) << c.what;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                // Igor Text lists a 2-D wave row (x) by row, its columns (y) across.
                EXPECT_EQ(wave.values[size_t(x * 5 + y)], c.expected(x, y)) << c.what << " at " << x << "," << y;
    }
    // A sparse-pixel image has no frame to cut.
    image->stored.sparsePixN = 1;
    image->sparsePixels = {0, 0, 0};
    EXPECT_EQ(sendImageRegionToIgor(*image, dispModes::kRaw, QStringLiteral("roi"), -1, 0, QString(), 0, true, nullptr,
                                    nullptr, false, false, false),
              270);
}

// The threshold is compared by its value, whatever the pixel type's range: a threshold above every
// value the pixels can take clears them all, one below every value clears none (kept to the
// type's low bits, 300 acted as 44 on 8-bit pixels, 256 as 0, and -40000 as 25536 on signed
// 16-bit pixels). A fraction is cut to a whole pixel value first.
TEST(SeqImageIgorExport, RegionThresholdBeyondThePixelTypeActsByItsValue)
{
    struct Case {
        const char* what;
        int pixelType;
        double values[4];
        double threshold;
        double expected[4];
    };
    const Case cases[] = {
        {"8-bit, 300", BioImage::kPixelU8, {10, 50, 200, 255}, 300, {0, 0, 0, 0}},
        {"8-bit, 256", BioImage::kPixelU8, {10, 50, 200, 255}, 256, {0, 0, 0, 0}},
        {"8-bit, 12.7 cut to 12", BioImage::kPixelU8, {10, 12, 13, 255}, 12.7, {0, 12, 13, 255}},
        {"8-bit, below 0", BioImage::kPixelU8, {0, 1, 2, 3}, -5, {0, 1, 2, 3}},
        {"16-bit, 70000", BioImage::kPixelU16, {10, 5000, 40000, 65535}, 70000, {0, 0, 0, 0}},
        {"signed 16-bit, 40000", BioImage::kPixelS16, {-300, -100, 100, 300}, 40000, {0, 0, 0, 0}},
        {"signed 16-bit, -40000", BioImage::kPixelS16, {-300, -100, 100, 300}, -40000, {-300, -100, 100, 300}},
        {"signed 8-bit, 200", BioImage::kPixelS8, {-100, 0, 100, 127}, 200, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SeqImageOffline image(1);
        ASSERT_EQ(image.setupNewImage(vec2<int>(1, 1), c.pixelType, 4, 1, 1, 1, 1, nullptr, nullptr, 0), 0) << c.what;
        image.setDispMode(dispModes::kRaw);
        void* data = image.rawDataPtr(0, 0, 0);
        for (int i = 0; i < 4; ++i) {
            switch (c.pixelType) {
            case BioImage::kPixelU8: static_cast<uint8_t*>(data)[i] = uint8_t(c.values[i]); break;
            case BioImage::kPixelS8: static_cast<int8_t*>(data)[i] = int8_t(c.values[i]); break;
            case BioImage::kPixelU16: static_cast<uint16_t*>(data)[i] = uint16_t(c.values[i]); break;
            default: static_cast<int16_t*>(data)[i] = int16_t(c.values[i]); break;
            }
        }
        HandOverFolders folders;
        QString path;
        {
            IgorHandOverScope scope(QStringLiteral("threshold"));
            ASSERT_EQ(sendImageRegionToIgor(image, dispModes::kRaw, QStringLiteral("roi"), -1, 0, QString(), c.threshold,
                                            true, nullptr, nullptr, false, true, false),
                      0)
                << c.what;
            ASSERT_EQ(scope.finish(&path), 0) << c.what;
        }
        const ItxFile f = readItxFile(path);
        ASSERT_TRUE(f.valid) << c.what << ": " << f.error;
        const ItxWave* w = f.wave("roi");
        ASSERT_NE(w, nullptr) << c.what;
        ASSERT_EQ(w->values.size(), 4u) << c.what;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(w->values[size_t(i)], c.expected[i]) << c.what << " pixel " << i;
    }
}

// The graph of an image already in Igor Pro is emptied and reused, not made twice.
TEST(SeqImageIgorExport, AnImageGraphIgorHasIsEmptiedAndReused)
{
    auto image = testImage(4, 3, 1, 1);
    struct Answering : FakeIgor {
        QStringList inGraph{QStringLiteral("old_a"), QStringLiteral("old_b")};
        statusT query(const QString& c, QString* reply) override
        {
            commands << c;
            reply->clear();
            if (c.contains(QStringLiteral("WinList(\"G_grph\"")))
                *reply = QStringLiteral("G_grph");
            else if (c.contains(QStringLiteral("WaveName(")) && !inGraph.isEmpty())
                *reply = inGraph.front();
            return 0;
        }
        statusT doScript(const QString& c) override
        {
            if (c.startsWith(QStringLiteral("RemoveFromGraph")) && !inGraph.isEmpty())
                inGraph.removeFirst();
            return FakeIgor::doScript(c);
        }
    } igor;
    HostGuard guard(&igor);
    SeqImageIgorExport how;
    how.baseName = "G";
    ASSERT_EQ(exportImageToIgor(*image, how), 0);
    EXPECT_EQ(matching(igor.commands, QStringLiteral("RemoveFromGraph")),
              (QStringList{"RemoveFromGraph old_a;DelayUpdate", "RemoveFromGraph old_b;DelayUpdate"}));
    EXPECT_TRUE(igor.commands.contains(QStringLiteral("DoWindow/F G_grph")));
    EXPECT_TRUE(matching(igor.commands, QStringLiteral("Display")).isEmpty());
    EXPECT_TRUE(igor.commands.contains(QStringLiteral(
        "DoWindow/T G_grph,\"G graph\";AppendImage/T 'G';SetAxis/A/R left;ModifyGraph tick=3,noLabel=2,axThick=0")));
}

// An image of two camera sub-rectangles sends both: each region its own wave, reshaped to its own
// size, with its own graph and colour table, read back by numpy from the Igor Text file.
TEST(SeqImageIgorExport, EverySubRegionIsItsOwnWaveAndGraph)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    HandOverFolders folders;
    // A plane of 4 x 3 pixels, then 2 x 2 pixels: pixel i of the plane of frame f holds 100 f + i.
    auto image = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(image->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 16, 1, 1, 3, 1, nullptr, nullptr, 0), 0);
    image->subRects = {rectT<int>(0, 0, 4, 3), rectT<int>(10, 5, 2, 2)};
    ASSERT_EQ(image->subregionCount(), 2);
    for (int f = 0; f < 3; ++f) {
        auto* p = static_cast<uint16_t*>(image->rawDataPtr(f, 0, 0));
        for (int i = 0; i < 16; ++i)
            p[i] = uint16_t(100 * f + i);
    }
    image->setDispMode(dispModes::kRaw);
    struct Case {
        bool allFrames;
        int64_t frames;
    };
    for (const Case c : {Case{false, 1}, Case{true, 3}}) {
        image->currentFrame = 2;
        SeqImageIgorExport how;
        how.baseName = "cam";
        how.allFrames = c.allFrames;
        const QString path = handedOver(QStringLiteral("regions"), [&] { return exportImageToIgor(*image, how); });
        const std::map<QString, ReadBackWave> waves = wavesReadByNumpy(path);
        struct Region {
            const char* wave;
            int w, h, first;
        };
        for (const Region r : {Region{"cam", 4, 3, 0}, Region{"cam_r2", 2, 2, 12}}) {
            ASSERT_TRUE(waves.count(r.wave)) << r.wave << " all frames " << c.allFrames;
            const ReadBackWave& w = waves.at(r.wave);
            const QString dims = c.frames > 1 ? QStringLiteral("/N=(%1,%2,%3)").arg(r.w).arg(r.h).arg(c.frames)
                                              : QStringLiteral("/N=(%1,%2)").arg(r.w).arg(r.h);
            EXPECT_TRUE(w.flags.contains(dims)) << r.wave << " " << w.flags.toStdString();
            ASSERT_EQ(int64_t(w.values.size()), r.w * r.h * c.frames) << r.wave;
            // Igor Text lists rows (x) one after another, columns (y) across, then the layers.
            for (int64_t f = 0; f < c.frames; ++f)
                for (int y = 0; y < r.h; ++y)
                    for (int x = 0; x < r.w; ++x) {
                        const int64_t frame = c.allFrames ? f : 2;
                        const size_t at = size_t(f * r.w * r.h + int64_t(x) * r.h + y);
                        EXPECT_EQ(w.values[at], double(100 * frame + r.first + y * r.w + x))
                            << r.wave << " at " << x << "," << y << " frame " << frame;
                    }
            const std::string name = r.wave;
            const ItxFile f = readItxFile(path);
            EXPECT_EQ(std::count(f.commands.begin(), f.commands.end(),
                                 c.frames > 1 ? "SetScale/P y 0,1,\"\"," + name + ";SetScale/P z 0,1,\"\"," + name +
                                                    ";DelayUpdate"
                                              : "SetScale/P y 0,1,\"\"," + name + ";DelayUpdate"),
                      1)
                << name << testing::PrintToString(f.commands);
        }
        const ItxFile f = readItxFile(path);
        EXPECT_EQ(std::count(f.commands.begin(), f.commands.end(), "Display;DoWindow/C cam_grph;DelayUpdate"), 1);
        EXPECT_EQ(std::count(f.commands.begin(), f.commands.end(), "Display;DoWindow/C cam_grph_r2;DelayUpdate"), 1);
        EXPECT_EQ(std::count(f.commands.begin(), f.commands.end(),
                             "DoWindow/T cam_grph_r2,\"cam_r2 graph\";AppendImage/T 'cam_r2';SetAxis/A/R left;"
                             "ModifyGraph tick=3,noLabel=2,axThick=0"),
                  1);
    }
}

// The typed senders by pixel type: the wave's Igor type, the command that makes unsigned data
// unsigned again, and the reshape of one frame of 512 x 256 or ten frames of it.
TEST(SeqImageIgorExport, TypedSendersShapeAndSignEachPixelType)
{
    struct Case {
        int pixelType;
        int frames;
        bool allFrames;
        QStringList redimension;
    };
    const QString twoD = "Redimension/N=(512,256) P;SetScale/P y 0,1,\"\",P;DelayUpdate";
    const QString threeD =
        "Redimension/N=(512,256,10) P;SetScale/P y 0,1,\"\",P;SetScale/P z 0,1,\"\",P;DelayUpdate";
    const Case cases[] = {
        {BioImage::kPixel12Bit, 1, false, {"Redimension /W/U P", twoD}},
        {BioImage::kPixel14Bit, 1, false, {"Redimension /W/U P", twoD}},
        {BioImage::kPixelU8, 1, false, {"Redimension /B/U P", twoD}},
        {BioImage::kPixelS16, 1, false, {twoD}},
        {BioImage::kPixelS8, 1, false, {twoD}},
        {BioImage::kPixelFloat, 1, false, {twoD}},
        {BioImage::kPixelU16, 10, true, {"Redimension /W/U P", threeD}},
    };
    for (const Case& c : cases) {
        auto image = std::make_unique<SeqImageOffline>(1);
        ASSERT_EQ(image->setupNewImage(vec2<int>(1, 1), c.pixelType, 512, 256, 1, c.frames, 1, nullptr, nullptr, 0), 0);
        image->setDispMode(dispModes::kRaw);
        FakeIgor igor;
        HostGuard guard(&igor);
        LoadedWaves loaded;
        igor.onLoad = loaded.hook();
        SeqImageIgorExport how;
        how.baseName = "P";
        how.allFrames = c.allFrames;
        ASSERT_EQ(exportImageToIgor(*image, how), 0) << c.pixelType;
        QStringList reshaped = matching(igor.commands, "Redimension");
        reshaped.removeIf([](const QString& command) { return command.contains("_lut"); });
        EXPECT_EQ(reshaped, c.redimension) << c.pixelType;
        // The whole image is loaded without replacing a wave of its name.
        const QStringList loads = matching(igor.commands, "LoadWave");
        ASSERT_FALSE(loads.isEmpty()) << c.pixelType;
        EXPECT_FALSE(loads[0].contains("/O")) << loads[0].toStdString();
        EXPECT_EQ(matching(igor.commands, "SetScale/P z"),
                  c.allFrames ? QStringList{"SetScale/P z 0,1,\"\", P"} : QStringList{})
            << c.pixelType;
    }
}

// The image goes to Igor as its display mode shows it: in F2 the second channel alone, in the
// ratio mode the first channel over the second as 32-bit floats (the stored planes sent the first
// channel's counts whatever the window showed).
TEST(SeqImageIgorExport, TheDisplayModeDecidesTheValuesAndTheirType)
{
    HandOverFolders folders;
    auto image = testImage(4, 3, 2, 3);
    image->ratio.ratioMode = 4; // F1 / F2
    image->currentFrame = 2;
    auto pixel = [](int c, int f, int x, int y) { return double(1000 * c + 100 * f + 10 * y + x); };
    struct Case {
        const char* what;
        int mode;
        bool allFrames;
        const char* flags;
        std::function<double(int f, int x, int y)> value;
    };
    const Case cases[] = {
        {"F2, current frame", dispModes::kF2, false, "/U/W/N=(4,3)", [&](int f, int x, int y) { return pixel(1, f, x, y); }},
        {"F2, all frames", dispModes::kF2, true, "/U/W/N=(4,3,3)", [&](int f, int x, int y) { return pixel(1, f, x, y); }},
        {"ratio, current frame", dispModes::kRatio, false, "/S/N=(4,3)",
         [&](int f, int x, int y) { return pixel(0, f, x, y) / pixel(1, f, x, y); }},
        {"ratio, all frames", dispModes::kRatio, true, "/S/N=(4,3,3)",
         [&](int f, int x, int y) { return pixel(0, f, x, y) / pixel(1, f, x, y); }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(image->setDispMode(c.mode), 0) << c.what;
        SeqImageIgorExport how;
        how.baseName = "shown";
        how.allFrames = c.allFrames;
        const QString path = handedOver(QStringLiteral("display mode"), [&] { return exportImageToIgor(*image, how); });
        const ItxFile f = readItxFile(path);
        ASSERT_TRUE(f.valid) << f.error;
        const ItxWave* w = f.wave("shown");
        ASSERT_NE(w, nullptr) << c.what;
        EXPECT_EQ(f.wave("shown_2"), nullptr) << c.what << ": one channel shown, one wave";
        EXPECT_EQ(w->flags, c.flags) << c.what;
        const int frames = c.allFrames ? 3 : 1;
        ASSERT_EQ(w->values.size(), size_t(12 * frames)) << c.what;
        for (int fr = 0; fr < frames; ++fr)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x) {
                    const double expected = c.value(c.allFrames ? fr : 2, x, y);
                    EXPECT_NEAR(w->values[size_t(x + 4 * y + 12 * fr)], expected, 1e-6 * std::abs(expected))
                        << c.what << " at " << x << "," << y << "," << fr;
                }
    }
}

// Every pixel's time course in the ratio mode: float waves of the ratio, one a pixel.
TEST(SeqImageIgorExport, TimeCoursesInTheRatioModeAreFloatRatios)
{
    HandOverFolders folders;
    auto image = testImage(2, 2, 2, 4);
    image->ratio.ratioMode = 4;
    ASSERT_EQ(image->setDispMode(dispModes::kRatio), 0);
    SeqImageIgorExport how;
    how.baseName = "r";
    how.allFrames = true;
    how.framesAsWaves = true;
    const QString path = handedOver(QStringLiteral("ratio courses"), [&] { return exportImageToIgor(*image, how); });
    const ItxFile f = readItxFile(path);
    ASSERT_TRUE(f.valid) << f.error;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const std::string name = "r_" + std::to_string(x) + "_" + std::to_string(y);
            const ItxWave* w = f.wave(name);
            ASSERT_NE(w, nullptr) << name;
            EXPECT_NE(w->flags.find("/S"), std::string::npos) << name << " " << w->flags;
            ASSERT_EQ(w->values.size(), 4u) << name;
            for (int fr = 0; fr < 4; ++fr) {
                const double expected = double(100 * fr + 10 * y + x) / double(1000 + 100 * fr + 10 * y + x);
                EXPECT_NEAR(w->values[size_t(fr)], expected, 1e-6 * expected + 1e-9) << name << " frame " << fr;
            }
        }
}

// Raw data of a camera's z-stack of two sub-rectangles: every slice's plane holds both, so slice
// k of the first sub-region lies a whole plane after slice k - 1 (reading the first's pixels on
// from slice 0 took the second sub-region's pixels for slice 1).
TEST(SeqImageIgorExport, RawDataOfSubRectanglesTakesTheFirstOfEverySlice)
{
    HandOverFolders folders;
    auto image = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(image->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 16, 1, 1, 1, 3, nullptr, nullptr, 0), 0);
    image->subRects = {rectT<int>(0, 0, 4, 3), rectT<int>(10, 5, 2, 2)};
    // Pixel i of the plane of slice z holds 100 z + i.
    for (int z = 0; z < 3; ++z) {
        auto* p = static_cast<uint16_t*>(image->rawDataPtr(0, 0, z));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 16; ++i)
            p[i] = uint16_t(100 * z + i);
    }
    image->setDispMode(dispModes::kRaw);
    SeqImageIgorExport how;
    how.baseName = "cam";
    how.rawData = true;
    const QString path = handedOver(QStringLiteral("raw regions"), [&] { return exportImageToIgor(*image, how); });
    const ItxFile f = readItxFile(path);
    ASSERT_TRUE(f.valid) << f.error;
    const ItxWave* w = f.wave("cam_grph");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->flags, "/U/W/N=(4,3,3)");
    ASSERT_EQ(w->values.size(), 36u);
    for (int z = 0; z < 3; ++z)
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(w->values[size_t(i + 12 * z)], 100 * z + i) << "pixel " << i << " of slice " << z;
}

// The stored pixels of a two-channel sparse image in the ratio mode: each pixel's time course of
// the first channel over the second, as 32-bit floats.
TEST(SeqImageIgorExport, SparsePixelsInTheRatioModeSendTheirRatios)
{
    HandOverFolders folders;
    auto image = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(image->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 2, 1, 2, 3, 1, nullptr, nullptr, 0), 0);
    image->stored.sparsePixN = 2;
    image->sparsePixels = {4, 6, 0, 8, 1, 0};
    // Channel 0 of pixel k in frame f holds 10 (k + 1) + f, channel 1 holds 4 + f.
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 2; ++c) {
            auto* p = static_cast<uint16_t*>(image->rawDataPtr(f, c, 0));
            ASSERT_NE(p, nullptr);
            for (int k = 0; k < 2; ++k)
                p[k] = uint16_t(c == 0 ? 10 * (k + 1) + f : 4 + f);
        }
    ASSERT_TRUE(image->isSparse());
    image->ratio.ratioMode = 4;
    ASSERT_EQ(image->setDispMode(dispModes::kRatio), 0);
    const QString path = handedOver(QStringLiteral("sparse ratio"), [&] { return sendSparseImageToIgor(*image, QStringLiteral("sr"), QString(), 0); });
    const ItxFile f = readItxFile(path);
    ASSERT_TRUE(f.valid) << f.error;
    const char* names[] = {"sr_1_4_6", "sr_2_8_1"};
    for (int k = 0; k < 2; ++k) {
        const ItxWave* w = f.wave(names[k]);
        ASSERT_NE(w, nullptr) << names[k];
        EXPECT_NE(w->flags.find("/S"), std::string::npos) << names[k] << " " << w->flags;
        ASSERT_EQ(w->values.size(), 3u) << names[k];
        for (int fr = 0; fr < 3; ++fr)
            EXPECT_NEAR(w->values[size_t(fr)], double(10 * (k + 1) + fr) / (4 + fr), 1e-5) << names[k] << " frame " << fr;
    }
}

// RGB shows no channel's values on their own: the export says which modes it sends and sends
// nothing.
TEST(SeqImageIgorExport, TheRgbModeIsRefusedWithItsMessage)
{
    HandOverFolders folders;
    auto image = testImage(4, 3, 3, 2);
    ASSERT_EQ(image->setDispMode(dispModes::kRGB), 0);
    SeqImageIgorExport how;
    how.baseName = "rgb";
    QString path;
    {
        IgorHandOverScope scope(QStringLiteral("rgb"));
        EXPECT_EQ(exportImageToIgor(*image, how), 266);
        EXPECT_EQ(currentErrorText(), QStringLiteral("Display mode should be \"Raw\",\"F1\",\"F2\"..,\"Ratio\",\"Merge\"  modes"));
        scope.finish(&path);
    }
    if (!path.isEmpty()) {
        const ItxFile f = readItxFile(path);
        EXPECT_TRUE(f.waves.empty());
    }
}

// The context menu's upper-edge profile: one wave of the pixels' own type, made unsigned again in
// Igor Pro for unsigned pixels (values above 32767 stay positive), then displayed.
TEST(SeqImageIgorExport, RoiProfileIsOneWaveOfThePixelTypeAndIsDisplayed)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    LoadedWaves loaded;
    igor.onLoad = loaded.hook();
    RoiProfile p;
    p.name = QStringLiteral("experiment_12_30_3");
    p.pixelType = BioImage::kPixelU16;
    p.points = 3;
    const uint16_t values[3] = {7, 40000, 65535};
    p.samples.assign(reinterpret_cast<const uint8_t*>(values), reinterpret_cast<const uint8_t*>(values) + 6);
    ASSERT_EQ(sendRoiProfileToIgor(p), 0);
    ASSERT_EQ(loaded.files.size(), 1);
    EXPECT_EQ(matching(igor.commands, "Redimension"), QStringList{"Redimension /W/U experiment_12_30_3"});
    EXPECT_EQ(matching(igor.commands, "Display"), QStringList{"Display experiment_12_30_3"});
    QFile f(loaded.files[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    IgorWave header;
    heapT<unsigned char> data;
    ASSERT_EQ(igorReadBinaryWaveBytes(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size(), &header,
                                      &data),
              0);
    EXPECT_EQ(header.pointCount, 3);
    ASSERT_EQ(data.count(), 6);
    EXPECT_EQ(std::memcmp(data.data(), values, 6), 0);
    // A float image sends float samples and needs no redimension.
    igor.commands.clear();
    const float f3[2] = {1.5f, -2.0f};
    p.pixelType = BioImage::kPixelFloat;
    p.points = 2;
    p.samples.assign(reinterpret_cast<const uint8_t*>(f3), reinterpret_cast<const uint8_t*>(f3) + 8);
    ASSERT_EQ(sendRoiProfileToIgor(p), 0);
    EXPECT_TRUE(matching(igor.commands, "Redimension").isEmpty());
    EXPECT_EQ(matching(igor.commands, "Display").size(), 1);
}
