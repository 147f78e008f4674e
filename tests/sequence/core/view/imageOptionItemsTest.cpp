// The image option items run through the command dispatch (doImageOptionCommandWith) with their
// dialogs driven pass by pass: exports, the colour-table picture, the measure options, overlay
// and linking, line detection, the z projection, the sparse style, the rotated image and the
// previous-frame flag, and the surface view in Igor Pro.

#include "sequence/core/ForegroundDetection.h"
#include "image/core/displayModes.h"
#include "sequence/core/view/BioImageView.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/view/ImageLinkDialog.h"
#include "sequence/core/view/ImageOptionDialogs.h"
#include "sequence/core/view/ImageOptionItems.h"
#include "sequence/core/ImageOptionMenu.h"
#include "image/formats/NativeImageFile.h"
#include "core/fileT.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/PasteboardNS.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/ImageParamFile.h"
#include "sequence/core/SeqParamFileImport.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/windowT.h"
#include "ui/wincNS.h"
#include "image/tools/imageWindowObject.h"
#include "ephys/formats/igorHost.h"
#include "analysis/FlimHist.h"
#include "core/appleScript.h"
#include "core/pref.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

using ItemStep = std::function<int64_t(dialogT&)>;

ImageDialogPass steps(std::vector<ItemStep> list)
{
    auto shared = std::make_shared<std::vector<ItemStep>>(std::move(list));
    auto at = std::make_shared<size_t>(0);
    return [shared, at](dialogT& d) -> int64_t {
        if (*at >= shared->size())
            return 2;
        return (*shared)[(*at)++](d);
    };
}

const ImageDialogPass kNoDialog = [](dialogT&) -> int64_t {
    ADD_FAILURE() << "no dialog expected";
    return 2;
};

// Keeps what the commands hand over as new images.
struct ShownImages {
    std::vector<std::pair<QString, std::unique_ptr<SeqImageOnDisk>>> shown;
    std::function<void(std::unique_ptr<SeqImageOnDisk>, const QString&)> saved = derivedImageShower();
    ShownImages()
    {
        derivedImageShower() = [this](std::unique_ptr<SeqImageOnDisk> img, const QString& title) {
            shown.emplace_back(title, std::move(img));
        };
    }
    ~ShownImages() { derivedImageShower() = saved; }
};

// The export panel answers with `path` (Cancel when empty): every frame packed into one file, as
// 16-bit grey.
// The setup it was shown is kept.
struct ExportPanelTo {
    std::function<BioImageExportImageData::ExportUi(QWidget*)> saved = imageExportUiMaker();
    BioImageExportImageData::ExportDialogSetup shown;
    int opened = 0;
    explicit ExportPanelTo(const QString& path)
    {
        imageExportUiMaker() = [this, path](QWidget*) {
            BioImageExportImageData::ExportUi ui;
            ui.runPanel = [this, path](const BioImageExportImageData::ExportDialogSetup& s,
                                       BioImageExportImageData::ExportDialogChoice* c) {
                shown = s;
                ++opened;
                if (path.isEmpty())
                    return false;
                c->ok = true;
                c->file = fileT(QUrl::fromLocalFile(path));
                c->frameFrom = 1;
                c->frameTo = s.frameMax;
                c->packToStack = true;
                c->segOrFrame = true;
                c->row = 2;   // 16-bit grey, the stored width of the test images
                return true;
            };
            return ui;
        };
    }
    ~ExportPanelTo() { imageExportUiMaker() = saved; }
};

// Keeps the export's remembered choices and preferences of one test from the next.
struct ExportChoicesKept {
    BioImageExportImageData::Remembered kept = BioImageExportImageData::remembered();
    ~ExportChoicesKept()
    {
        BioImageExportImageData::remembered() = kept;
        Pref(QStringLiteral("BioImageExportDialogView_segOrFrame")).setValue(QVariant());
        Pref(QStringLiteral("BioImageExportDialog_withModification")).setValue(QVariant());
        Pref(QStringLiteral("BioImageExportMovie_speed")).setValue(QVariant());
    }
};

// A w x h image of 16-bit frames; pixel i of frame f is f * 1000 + i.
std::unique_ptr<SeqImageOffline> countingImage(int w, int h, int frames)
{
    auto img = std::make_unique<SeqImageOffline>();
    EXPECT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, w, h, 1, frames, 1,
                                 [&](SeqImageOnDisk* s) -> statusT {
                                     for (int f = 0; f < frames; ++f) {
                                         auto* p = static_cast<uint16_t*>(s->rawDataPtr(f, 0, 0));
                                         for (int i = 0; i < w * h; ++i)
                                             p[i] = uint16_t(f * 1000 + i);
                                     }
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    img->setDataID("cells", false);
    return img;
}

statusT run(SeqImageOnDisk* img, int64_t tag, const ImageDialogPass& pass = kNoDialog)
{
    return doImageOptionCommandWith(img, nullptr, tag, pass);
}

} // namespace

TEST(ImageOptionItems, FlagsAndStylesAreSetAndShownAsMarks)
{
    auto img = countingImage(4, 4, 1);
    EXPECT_EQ(run(img.get(), 4154), 0);
    EXPECT_TRUE(img->overlayPreviousFrameRed);
    EXPECT_TRUE(optionItemState(img.get(), 4154).marked);
    EXPECT_TRUE(optionItemState(img.get(), 4154).enabled);
    EXPECT_EQ(run(img.get(), 4154), 0);
    EXPECT_FALSE(optionItemState(img.get(), 4154).marked);

    EXPECT_EQ(run(img.get(), 4101), 0);
    EXPECT_EQ(img->sparseDisplayStyle, 1);
    EXPECT_TRUE(optionItemState(img.get(), 4101).marked);
    EXPECT_FALSE(optionItemState(img.get(), 4100).marked);
    EXPECT_EQ(run(img.get(), 4100), 0);
    EXPECT_EQ(img->sparseDisplayStyle, 0);
    EXPECT_TRUE(optionItemState(img.get(), 4100).marked);
    EXPECT_FALSE(optionItemState(img.get(), 4100).enabled) << "a raster image has no sparse style to choose";

    // Without a 3-D companion the 3-D views do nothing.
    for (int64_t tag : {4088, 4089, 4090, 4091})
        EXPECT_EQ(run(img.get(), tag), 0) << tag;
}

// Fault: the marked items of the fixed cursor and the mirror had no enabled rule and came out
// disabled, so they could never be chosen.
TEST(ImageOptionItems, MarkedItemsWithoutAnEnablingRuleStayEnabled)
{
    auto img = countingImage(4, 4, 1);
    for (int64_t tag : {4034, 4038, 4154})
        EXPECT_TRUE(optionItemState(img.get(), tag).enabled) << tag;
}

TEST(ImageOptionItems, ExportsWriteEveryFrameIntoTheChosenFile)
{
    QV_REQUIRE_PYTHON_MODULES("numpy, tifffile");
    ExportChoicesKept keep;
    QTemporaryDir dir;
    auto img = countingImage(5, 3, 3);
    {
        const QString tif = dir.filePath("out.tif");
        ExportPanelTo panel(tif);
        ASSERT_EQ(run(img.get(), 4005), 0);
        EXPECT_EQ(panel.shown.format, 2);
        EXPECT_EQ(panel.shown.extension, QStringLiteral("tif"));
        EXPECT_TRUE(panel.shown.pixelFormatShown) << "the TIFF export shows its pixel forms";
        const QString got = pypeer::run(QStringLiteral("import sys, tifffile\n"
                                                       "a = tifffile.imread(sys.argv[1])\n"
                                                       "print(a.shape, int(a[0,0,0]), int(a[2,2,4]))\n"),
                                        {tif});
        EXPECT_EQ(got.trimmed(), QStringLiteral("(3, 3, 5) 0 2014")) << got.toStdString();
    }
    {
        const QString txt = dir.filePath("out.txt");
        ExportPanelTo panel(txt);
        ASSERT_EQ(run(img.get(), 4009), 0);
        EXPECT_EQ(panel.shown.format, 7);
        EXPECT_EQ(panel.shown.extension, QStringLiteral("txt"));
        const QString got = pypeer::run(QStringLiteral("import sys, numpy\n"
                                                       "a = numpy.loadtxt(sys.argv[1], delimiter='\\t')\n"
                                                       "print(a.shape, int(a[0,0]), int(a[-1,-1]))\n"),
                                        {txt});
        EXPECT_EQ(got.trimmed(), QStringLiteral("(9, 5) 0 2014")) << got.toStdString();
    }
    {
        const QString raw = dir.filePath("out.raw");
        ExportPanelTo panel(raw);
        ASSERT_EQ(run(img.get(), 4008), 0);
        EXPECT_EQ(panel.shown.format, 8);
        EXPECT_TRUE(panel.shown.extension.isEmpty());
        QFile f(raw);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.size(), 3 * 15 * 2);
    }
    {
        // Cancel ends the export quietly: nothing is written.
        ExportPanelTo cancelled{QString()};
        EXPECT_EQ(run(img.get(), 4005), 0);
        EXPECT_EQ(cancelled.opened, 1);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
        EXPECT_EQ(run(img.get(), 4010), 270) << "pictures have no writer on this system";
        EXPECT_EQ(cancelled.opened, 1) << "no panel for a format without a writer";
    }
    EXPECT_EQ(run(img.get(), 4001), 256) << "an image without a file writes no copy";
}

// The native item goes through the same panel: a new file is written whole and reads back; an
// existing one is appended to only after the note is confirmed.
TEST(ImageOptionItems, NativeExportWritesThroughTheExportPanel)
{
    installImageFileReaders();
    ExportChoicesKept keep;
    QTemporaryDir dir;
    auto img = countingImage(4, 2, 2);
    const QString path = dir.filePath("cells.dts");
    ExportPanelTo panel(path);
    ASSERT_EQ(run(img.get(), 4000), 0);
    EXPECT_EQ(panel.shown.format, 1);
    SeqImageOffline back;
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(openImageDataFile(&back, &loc, false), 0);
    ASSERT_EQ(back.frameCount, 2);
    for (int f = 0; f < 2; ++f) {
        const auto* p = static_cast<const uint16_t*>(back.rawDataPtr(f, 0, 0));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(p[i], f * 1000 + i) << f << " " << i;
    }
    const qint64 size = QFileInfo(path).size();

    // Without a confirmation hook the note counts as Cancel and the file stays as it was.
    ASSERT_EQ(run(img.get(), 4000), 0);
    EXPECT_EQ(QFileInfo(path).size(), size);
}

TEST(ImageOptionItems, StackRegRunsWhatTheScriptingLayerInstalled)
{
    auto img = countingImage(4, 4, 3);
    auto saved = imageStackRegRunner();
    imageStackRegRunner() = nullptr;
    EXPECT_EQ(run(img.get(), 4066), 270);
    SeqImageOnDisk* seen = nullptr;
    imageStackRegRunner() = [&](SeqImageOnDisk* i) -> statusT {
        seen = i;
        return 266;
    };
    EXPECT_EQ(run(img.get(), 4066), 266);
    EXPECT_EQ(seen, img.get());
    imageStackRegRunner() = saved;
}

TEST(ImageOptionItems, ColourTablePictureGoesToThePasteboardHighestEntryOnTop)
{
    auto img = countingImage(4, 4, 1);
    ASSERT_EQ(run(img.get(), 4014), 0);
    const QList<ImageNS> images = PasteboardNS::general().readImages();
    ASSERT_FALSE(images.isEmpty());
    const QImage p = images.front().toImage();
    ASSERT_EQ(p.width(), 20);
    ASSERT_EQ(p.height(), 255);
    const QImage direct = lutPictureOf(img.get());
    EXPECT_EQ(p.pixel(10, 0), direct.pixel(10, 0));
    // The default table runs from dark to bright: the top is brighter than the bottom.
    EXPECT_GT(qGray(direct.pixel(3, 0)), qGray(direct.pixel(3, 254)));
}

TEST(ImageOptionItems, MeasureOptionsWriteTheirPreferencesAsTheyChange)
{
    for (const char* key : {"BioImage_positionLengthMeasure_format", "BioImage_positionLengthMeasure_length",
                            "BioImage_positionLengthMeasure_showAngle"})
        Pref(QString::fromLatin1(key)).setValue(QVariant());
    auto img = countingImage(4, 4, 1);
    ASSERT_EQ(run(img.get(), 4035, steps({[](dialogT& d) -> int64_t {
                                               EXPECT_EQ(d.getInt(3), 3) << "the default format";
                                               EXPECT_TRUE(d.isControlOn(4));
                                               EXPECT_FALSE(d.isControlOn(5));
                                               d.setInt(3, 1);
                                               return 3;
                                           },
                                           [](dialogT& d) -> int64_t {
                                               d.turnControl(5, true, true);
                                               return 5;
                                           },
                                           [](dialogT&) -> int64_t { return 1; }})),
              0);
    EXPECT_EQ(Pref(QStringLiteral("BioImage_positionLengthMeasure_format")).intValue(0), 1);
    EXPECT_TRUE(Pref(QStringLiteral("BioImage_positionLengthMeasure_showAngle")).getBool(false));
    EXPECT_TRUE(Pref(QStringLiteral("BioImage_positionLengthMeasure_length")).getBool(false)) << "default stored";
}

TEST(ImageOptionItems, RotatedImageByQuarterTurnOrFreeAngleAndCancel)
{
    auto img = countingImage(100, 100, 2);
    ShownImages shown;
    EXPECT_EQ(run(img.get(), 4149, steps({[](dialogT&) -> int64_t { return 4; }})), 257);
    EXPECT_TRUE(shown.shown.empty());
    ASSERT_EQ(run(img.get(), 4149, steps({[](dialogT& d) -> int64_t {
                                               d.setString(3, QStringLiteral("45"));
                                               return 2;
                                           }})),
              0);
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(shown.shown[0].first, QStringLiteral("cells (45.0deg)"));
    EXPECT_EQ(shown.shown[0].second->subregionRect(0).s.x, 140);
    EXPECT_EQ(shown.shown[0].second->subregionRect(0).s.y, 141);
    // The corner outside the turned square is 0.
    EXPECT_EQ(static_cast<const uint16_t*>(shown.shown[0].second->rawDataPtr(0, 0, 0))[0], 0);
    ASSERT_EQ(run(img.get(), 4149, steps({[](dialogT&) -> int64_t { return 1; }})), 0);
    ASSERT_EQ(shown.shown.size(), 2u);
    EXPECT_EQ(shown.shown[1].first, QStringLiteral("cells (90.0deg)"));
    EXPECT_EQ(shown.shown[1].second->frameCount, 2) << "the quarter turn takes every frame";
}

TEST(ImageOptionItems, ZCompressedImageKeepsTheLargestValueOfNegativeStacks)
{
    auto img = std::make_unique<SeqImageOffline>();
    const int16_t slices[3][4] = {{-9, -5, -7, -100}, {-8, -6, -1, -100}, {-20, -4, -3, -99}};
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelS16, 2, 2, 1, 1, 3,
                                 [&](SeqImageOnDisk* s) -> statusT {
                                     for (int z = 0; z < 3; ++z)
                                         std::memcpy(s->rawDataPtr(0, 0, z), slices[z], sizeof slices[z]);
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    img->setDataID("cells", false);
    ShownImages shown;
    ASSERT_EQ(run(img.get(), 4095), 0);
    ASSERT_EQ(shown.shown.size(), 1u);
    const auto* p = static_cast<const int16_t*>(shown.shown[0].second->rawDataPtr(0, 0, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(shown.shown[0].second->zCount, 1);
    const int16_t want[4] = {-8, -4, -1, -99};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p[i], want[i]) << i;
    EXPECT_EQ(shown.shown[0].first, QStringLiteral("cells zcompress"));   // no file: the data ID
    // A single slice gives a copy of the current frame.
    auto flat = countingImage(3, 3, 2);
    flat->currentFrame = 1;
    ASSERT_EQ(run(flat.get(), 4095), 0);
    ASSERT_EQ(shown.shown.size(), 2u);
    SeqImageOnDisk& copy = *shown.shown[1].second;
    EXPECT_EQ(copy.frameCount, 1);
    EXPECT_EQ(std::memcmp(copy.rawDataPtr(0, 0, 0), flat->rawDataPtr(1, 0, 0), 9 * sizeof(uint16_t)), 0);
}

// The projection took every frame's stored slices: it takes the current frame only, each slice
// as the window shows it (shifted per slice here), and every sub-region in its place.
TEST(ImageOptionItems, ZCompressionProjectsTheCurrentFrameAsShown)
{
    // 4 x 2 pixels, two frames of three slices; pixel i of frame f, slice z holds 100 f + 10 z + i,
    // with one bright pixel per slice at another place.
    auto img = std::make_unique<SeqImageOffline>();
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 4, 2, 2, 2, 3,
                                 [&](SeqImageOnDisk* s) -> statusT {
                                     for (int f = 0; f < 2; ++f)
                                         for (int c = 0; c < 2; ++c)
                                             for (int z = 0; z < 3; ++z) {
                                                 auto* p = static_cast<uint16_t*>(s->rawDataPtr(f, c, z));
                                                 for (int i = 0; i < 8; ++i)
                                                     p[i] = uint16_t(100 * f + 10 * z + i + 1000 * c);
                                                 p[z + 1] = uint16_t(5000 + z);
                                             }
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    img->currentFrame = 1;
    img->file = fileT(QUrl::fromLocalFile(QStringLiteral("/data/stack.v2.dts")));
    img->deformCorrect.update();
    for (int z = 0; z < 3; ++z)
        *img->deformCorrect.shifts.at(1, z) = {double(z), 0, 0};
    // The reference: the maximum of the corrected slices of frame 1, read one at a time.
    std::vector<uint16_t> want[2];
    for (int c = 0; c < 2; ++c) {
        want[c].assign(8, 0);
        for (int z = 0; z < 3; ++z) {
            const auto* p = static_cast<const uint16_t*>(img->frameData(1, c, 0, z, 0, false, nullptr));
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < 8; ++i)
                want[c][size_t(i)] = z == 0 ? p[i] : std::max(want[c][size_t(i)], p[i]);
        }
    }
    ShownImages shown;
    ASSERT_EQ(run(img.get(), 4095), 0);
    ASSERT_EQ(shown.shown.size(), 1u);
    SeqImageOnDisk& out = *shown.shown[0].second;
    EXPECT_EQ(shown.shown[0].first, QStringLiteral("stack.v2 zcompress"));   // the file name, no extension
    EXPECT_EQ(out.frameCount, 1);
    EXPECT_EQ(out.zCount, 1);
    for (int c = 0; c < 2; ++c) {
        const auto* p = static_cast<const uint16_t*>(out.rawDataPtr(0, c, 0));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(p, p + 8), want[c]) << "channel " << c;
    }
    // Not the stored slices: the bright pixels of slices 1 and 2 moved.
    const auto* p = static_cast<const uint16_t*>(out.rawDataPtr(0, 0, 0));
    EXPECT_NE(std::vector<uint16_t>(p, p + 8), (std::vector<uint16_t>{120, 5000, 5001, 5002, 124, 125, 126, 127}));

    // Two sub-regions of 10 x 4 (8-bit): each is projected in its place (the second was left
    // zero), the second's largest slice the first one (200 over 150).
    SeqImageOffline two(1);
    ASSERT_EQ(two.setupNewImage(vec2<int>(1, 1), 1, 20, 4, 1, 1, 2, nullptr, nullptr, 0), 0);
    two.subRects = {rectT<int>(0, 0, 10, 4), rectT<int>(10, 0, 10, 4)};
    ASSERT_EQ(two.clearData(), 0);
    two.setDataLoaded(true);
    for (int64_t z = 0; z < 2; ++z) {
        auto* q = static_cast<uint8_t*>(two.rawDataPtr(0, 0, z));
        ASSERT_NE(q, nullptr);
        for (int i = 0; i < 80; ++i)
            q[i] = uint8_t(i < 40 ? (z == 0 ? 3 : 7) : (z == 0 ? 200 : 150));
    }
    ASSERT_EQ(run(&two, 4095), 0);
    ASSERT_EQ(shown.shown.size(), 2u);
    ASSERT_EQ(shown.shown[1].second->subregionCount(), 2);
    const auto* q = static_cast<const uint8_t*>(shown.shown[1].second->rawDataPtr(0, 0, 0));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 80; ++i)
        EXPECT_EQ(q[i], i < 40 ? 7 : 200) << i;

    // The same two sub-regions with a ramp along each row and the second slice shifted by three
    // pixels: the second sub-region too takes its slices as the window shows them.
    SeqImageOffline ramp(1);
    ASSERT_EQ(ramp.setupNewImage(vec2<int>(1, 1), 1, 20, 4, 1, 1, 2, nullptr, nullptr, 0), 0);
    ramp.subRects = two.subRects;
    ASSERT_EQ(ramp.clearData(), 0);
    ramp.setDataLoaded(true);
    for (int64_t z = 0; z < 2; ++z) {
        auto* r = static_cast<uint8_t*>(ramp.rawDataPtr(0, 0, z));
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < 80; ++i)
            r[i] = uint8_t(z == 0 ? 20 + (i % 10) : 100 + 10 * (i % 10) + (i < 40 ? 0 : 1));
    }
    ramp.deformCorrect.update();
    *ramp.deformCorrect.shifts.at(0, 1) = {3, 0, 0};
    std::vector<uint8_t> wantRamp(80, 0);
    for (int64_t k = 0; k < 2; ++k)
        for (int64_t z = 0; z < 2; ++z) {
            const auto* r = static_cast<const uint8_t*>(ramp.frameData(0, 0, k, z, 0, false, nullptr));
            ASSERT_NE(r, nullptr);
            for (int i = 0; i < 40; ++i) {
                uint8_t& w = wantRamp[size_t(40 * k + i)];
                w = z == 0 ? r[i] : std::max(w, r[i]);
            }
        }
    ASSERT_EQ(run(&ramp, 4095), 0);
    ASSERT_EQ(shown.shown.size(), 3u);
    const auto* rq = static_cast<const uint8_t*>(shown.shown[2].second->rawDataPtr(0, 0, 0));
    ASSERT_NE(rq, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(rq, rq + 80), wantRamp);
    // Not the stored slices: the second sub-region's first row would hold 101, 111, ... 191.
    std::vector<uint8_t> stored(rq + 40, rq + 50);
    EXPECT_NE(stored, (std::vector<uint8_t>{101, 111, 121, 131, 141, 151, 161, 171, 181, 191}));
}

TEST(ImageOptionItems, LineDetectionKeepsOnlySegmentsNearlyAsLongAsTheFrameIsWide)
{
    if (!openCvAvailable())
        GTEST_SKIP() << "OpenCV is not loadable";
    struct Case {
        int lineLength;
        bool found;
    };
    const Case cases[] = {{200, true}, {197, true}, {100, false}, {0, false}};
    for (const Case& c : cases) {
        auto img = std::make_unique<SeqImageOffline>();
        ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 200, 60, 1, 1, 1,
                                     [&](SeqImageOnDisk* s) -> statusT {
                                         auto* p = static_cast<uint8_t*>(s->rawDataPtr(0, 0, 0));
                                         std::memset(p, 10, 200 * 60);
                                         for (int y = 28; y < 33; ++y)
                                             for (int x = 0; x < c.lineLength; ++x)
                                                 p[y * 200 + x] = 250;
                                         return 0;
                                     },
                                     nullptr, 0),
                  0);
        img->lineList.push_back({vec2<double>(0, 0), vec2<double>(1, 1)});   // an earlier result
        ShownImages shown;
        ASSERT_EQ(run(img.get(), 4080), 0);
        ASSERT_EQ(shown.shown.size(), 2u);
        EXPECT_EQ(shown.shown[0].first, QStringLiteral("gauss"));
        EXPECT_EQ(shown.shown[1].first, QStringLiteral("canny"));
        EXPECT_EQ(!img->lineList.empty(), c.found) << c.lineLength;
        for (const SeqImageOnDisk::LineSegment& l : img->lineList) {
            EXPECT_GE(std::hypot(l.to.x - l.from.x, l.to.y - l.from.y), 195.0);
            EXPECT_NEAR(l.from.y, 30, 3);
        }
    }
}

// Regression: a colour picture (RGB display, four bytes per pixel) was read as one byte per
// pixel, so the detection saw the first quarter of the bitmap's bytes, channels side by side,
// and found no line where the picture has one. A white, a yellow and a green band across a dark
// colour frame are found at their rows.
TEST(ImageOptionItems, LineDetectionInAColourPictureFindsTheBandItShows)
{
    if (!openCvAvailable())
        GTEST_SKIP() << "OpenCV is not loadable";
    // The colour channels that carry the band.
    const std::vector<std::vector<int>> bands = {{0, 1, 2}, {0, 1}, {1}};
    for (const std::vector<int>& lit : bands) {
        auto img = std::make_unique<SeqImageOffline>();
        ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 200, 60, 3, 1, 1,
                                     [&](SeqImageOnDisk* s) -> statusT {
                                         for (int c = 0; c < 3; ++c) {
                                             auto* p = static_cast<uint8_t*>(s->rawDataPtr(0, c, 0));
                                             std::memset(p, 10, 200 * 60);
                                             if (std::find(lit.begin(), lit.end(), c) != lit.end())
                                                 for (int y = 40; y < 45; ++y)
                                                     std::memset(p + y * 200, 250, 200);
                                         }
                                         return 0;
                                     },
                                     nullptr, 0),
                  0);
        for (DispLutRecord& r : img->dispLut) {
            r.dispMin = r.lutMin = 0;
            r.dispMax = r.lutMax = 255;
        }
        ASSERT_EQ(img->setDispMode(dispModes::kRGB), 0);
        ASSERT_EQ(img->renderFrame(-1, nullptr), 0);
        ASSERT_EQ(img->dispBuffer.count(), 200 * 60 * 4);
        ShownImages shown;
        ASSERT_EQ(run(img.get(), 4080), 0);
        ASSERT_EQ(shown.shown.size(), 2u);
        EXPECT_FALSE(img->lineList.empty()) << lit.size() << " channels lit";
        for (const SeqImageOnDisk::LineSegment& l : img->lineList) {
            EXPECT_GE(std::hypot(l.to.x - l.from.x, l.to.y - l.from.y), 195.0) << lit.size();
            EXPECT_NEAR(l.from.y, 42, 3) << lit.size();
            EXPECT_NEAR(l.to.y, 42, 3) << lit.size();
        }
    }
}

// Regression: a sub-region narrower than the frame was read from the bitmap with its own row
// width instead of the bitmap's, so a band across it was sought rows away from where it is drawn.
TEST(ImageOptionItems, LineDetectionReadsASubRegionNarrowerThanTheFrameWhereItIsDrawn)
{
    if (!openCvAvailable())
        GTEST_SKIP() << "OpenCV is not loadable";
    auto img = std::make_unique<SeqImageOffline>();
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 200, 60, 1, 1, 1, nullptr, nullptr, 0), 0);
    // A camera sub-array: the left 150 columns of the frame.
    img->subRects = {rectT<int>(0, 0, 150, 60)};
    ASSERT_TRUE(img->usesSubRectList());
    auto* p = static_cast<uint8_t*>(img->rawDataPtr(0, 0, 0));
    ASSERT_NE(p, nullptr);
    std::memset(p, 10, 150 * 60);
    for (int y = 40; y < 45; ++y)
        std::memset(p + y * 150, 250, 150);
    for (DispLutRecord& r : img->dispLut) {
        r.dispMin = r.lutMin = 0;
        r.dispMax = r.lutMax = 255;
    }
    ASSERT_EQ(img->renderFrame(-1, nullptr), 0);
    ASSERT_EQ(std::abs(img->imageRect.s.x), 200);
    ASSERT_EQ(img->dispBuffer.data()[42 * 200 + 100], 250) << "the band is drawn at its rows";
    ShownImages shown;
    ASSERT_EQ(run(img.get(), 4080), 0);
    EXPECT_FALSE(img->lineList.empty());
    for (const SeqImageOnDisk::LineSegment& l : img->lineList) {
        EXPECT_GE(std::hypot(l.to.x - l.from.x, l.to.y - l.from.y), 145.0);
        EXPECT_NEAR(l.from.y, 42, 3);
        EXPECT_NEAR(l.to.y, 42, 3);
    }
}

TEST(ImageOptionItems, OverlayDialogLinksScalesBlendsAndCancelPutsBack)
{
    auto a = countingImage(8, 8, 2);
    auto b = countingImage(8, 8, 2);
    b->windowTitle = QStringLiteral("B window");
    auto savedCandidates = imageLinkCandidates();
    imageLinkCandidates() = [&](SeqImageOnDisk* image) {
        ImageLinkCandidates c;
        SeqImageOnDisk* other = image == a.get() ? b.get() : a.get();
        c.overlays.push_back({QStringLiteral("other"), other});
        c.timeLinks.push_back({QStringLiteral("other"), &other->seqLink});
        c.adRecords.push_back({QStringLiteral("A/D"), QStringLiteral("ad12345678901")});
        return c;
    };
    Pref(QStringLiteral("BioImage_link_xEqY")).setValue(true);
    Pref(QStringLiteral("autoSeqLink")).setValue(false);
    const auto& blends = imageBlendChoices();
    const int hue = int(std::find_if(blends.begin(), blends.end(), [](auto& c) { return c.tag == -12; }) - blends.begin());
    ASSERT_EQ(blends.size(), 25u);
    ASSERT_EQ(run(a.get(), 4040, steps({[](dialogT& d) -> int64_t {
                                            EXPECT_EQ(d.getString(10), QStringLiteral("image: cells"));
                                            d.setInt(5, 1);
                                            return 5;
                                        },
                                        [](dialogT& d) -> int64_t {
                                            EXPECT_EQ(d.getString(21), QStringLiteral("B window"));
                                            d.setString(18, QStringLiteral("2.5"));
                                            return 18;
                                        },
                                        [&](dialogT& d) -> int64_t {
                                            d.setInt(24, hue + 1);
                                            return 24;
                                        },
                                        [](dialogT& d) -> int64_t {
                                            d.setString(16, QStringLiteral("-12.7"));
                                            return 16;
                                        },
                                        [](dialogT& d) -> int64_t {
                                            d.setInt(8, 1);
                                            return 8;
                                        },
                                        [](dialogT& d) -> int64_t {
                                            d.setInt(26, 1);
                                            return 26;
                                        },
                                        [](dialogT& d) -> int64_t {
                                            EXPECT_FALSE(d.isControlHidden(32)) << "a time link shows its offset";
                                            d.setString(32, QStringLiteral("1.5"));
                                            return 32;
                                        },
                                        [](dialogT& d) -> int64_t {
                                            d.turnControl(40, true, true);
                                            return 1;
                                        }})),
              0);
    EXPECT_EQ(a->overlayLink.overlayImage(), b.get());
    EXPECT_DOUBLE_EQ(a->overlayLink.transform[2], 2.5);
    EXPECT_DOUBLE_EQ(a->overlayLink.transform[3], 2.5) << "y follows x";
    EXPECT_DOUBLE_EQ(a->overlayLink.transform[0], -12);
    EXPECT_EQ(a->overlayBlendTag, -12);
    EXPECT_TRUE(a->overlayLink.zFollow);
    EXPECT_STREQ(a->stored.linkedAdDataId, "ad12345678");
    EXPECT_EQ(a->seqLink.linkedTo, &b->seqLink);
    EXPECT_DOUBLE_EQ(a->seqLink.timeOffsetSec, 1.5);
    EXPECT_TRUE(a->paramsChanged);

    // B over A would close a cycle: refused; with x = y off the scales are apart; Cancel puts
    // everything back.
    Pref(QStringLiteral("BioImage_link_xEqY")).setValue(false);
    EXPECT_EQ(run(b.get(), 4040, steps({[](dialogT& d) -> int64_t {
                                            d.setInt(5, 1);
                                            return 5;
                                        },
                                        [&](dialogT& d) -> int64_t {
                                            EXPECT_EQ(b->overlayLink.target, nullptr) << "cycle refused";
                                            d.setString(18, QStringLiteral("3"));
                                            return 18;
                                        },
                                        [&](dialogT&) -> int64_t {
                                            EXPECT_DOUBLE_EQ(b->overlayLink.transform[3], 1.0);
                                            return 2;
                                        }})),
              257);
    EXPECT_DOUBLE_EQ(b->overlayLink.transform[2], 1.0) << "Cancel restores";
    EXPECT_EQ(run(a.get(), 4040, steps({[](dialogT&) -> int64_t { return 6; },
                                        [](dialogT&) -> int64_t { return 9; },
                                        [](dialogT&) -> int64_t { return 28; },
                                        [](dialogT&) -> int64_t { return 2; }})),
              257);
    EXPECT_EQ(a->overlayLink.overlayImage(), b.get()) << "the overlay comes back after Cancel";
    EXPECT_EQ(a->seqLink.linkedTo, &b->seqLink);
    EXPECT_STREQ(a->stored.linkedAdDataId, "ad12345678");

    EXPECT_EQ(run(a.get(), 4041), 0);
    EXPECT_EQ(a->overlayLink.target, nullptr);
    EXPECT_EQ(b->overlayLink.linkedBy, nullptr);
    imageLinkCandidates() = savedCandidates;
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
    Pref(QStringLiteral("BioImage_link_xEqY")).setValue(QVariant());
}

TEST(ImageOptionItems, OverlayDialogYEqualsXSwitchIsTheStoredPreference)
{
    // The switch starts on where it was never set, and what it is turned to is kept: with it off
    // the scales are typed apart, turning it on gives y the x scale.
    auto a = countingImage(8, 8, 1);
    Pref(QStringLiteral("BioImage_link_xEqY")).setValue(QVariant());
    ASSERT_EQ(run(a.get(), 4040, steps({[](dialogT& d) -> int64_t {
                                            EXPECT_TRUE(d.isControlOn(23)) << "on where never set";
                                            d.turnControl(23, false, true);
                                            return 23;
                                        },
                                        [](dialogT& d) -> int64_t {
                                            d.setString(18, QStringLiteral("2.5"));
                                            return 18;
                                        },
                                        [&](dialogT&) -> int64_t {
                                            EXPECT_DOUBLE_EQ(a->overlayLink.transform[2], 2.5);
                                            EXPECT_DOUBLE_EQ(a->overlayLink.transform[3], 1.0) << "y left alone";
                                            return 1;
                                        }})),
              0);
    EXPECT_FALSE(Pref(QStringLiteral("BioImage_link_xEqY")).getBool(true)) << "the switch turned off is kept";
    ASSERT_EQ(run(a.get(), 4040, steps({[](dialogT& d) -> int64_t {
                                            EXPECT_FALSE(d.isControlOn(23)) << "shown as left";
                                            d.turnControl(23, true, true);
                                            return 23;
                                        },
                                        [&](dialogT& d) -> int64_t {
                                            EXPECT_DOUBLE_EQ(a->overlayLink.transform[3], 2.5) << "y takes x";
                                            EXPECT_EQ(d.getString(19), QStringLiteral("2.5"));
                                            return 1;
                                        }})),
              0);
    EXPECT_TRUE(Pref(QStringLiteral("BioImage_link_xEqY")).getBool(false));
    Pref(QStringLiteral("BioImage_link_xEqY")).setValue(QVariant());
}

TEST(ImageOptionItems, AutomaticTimeLinkingGreysTheExplicitLinkOut)
{
    auto a = countingImage(4, 4, 2);
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
    run(a.get(), 4040, steps({[](dialogT& d) -> int64_t {
        EXPECT_FALSE(d.viewWithTag(26)->isEnabled());
        EXPECT_TRUE(d.isControlHidden(32)) << "no time link, no offset";
        return 2;
    }}));
    EXPECT_TRUE(Pref(QStringLiteral("autoSeqLink")).getBool(false)) << "a missing key counts as on";
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
}

TEST(ImageOptionItems, ForegroundOfTheLastTrainedFrameAgainstTheRunningAverage)
{
    if (!openCvAvailable())
        GTEST_SKIP() << "OpenCV is not loadable";
    // 40 frames of a flat 100 with a small flicker; a bright square only in the last frame.
    auto img = std::make_unique<SeqImageOffline>();
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 16, 12, 1, 40, 1,
                                 [&](SeqImageOnDisk* s) -> statusT {
                                     for (int f = 0; f < 40; ++f) {
                                         auto* p = static_cast<uint16_t*>(s->rawDataPtr(f, 0, 0));
                                         for (int i = 0; i < 16 * 12; ++i)
                                             p[i] = uint16_t(100 + ((i + f) % 3));
                                         if (f == 39)
                                             for (int y = 4; y < 7; ++y)
                                                 for (int x = 5; x < 9; ++x)
                                                     p[y * 16 + x] = 400;
                                     }
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    struct Case {
        int64_t start;
        statusT status;
        int64_t last;
    };
    const Case cases[] = {{20, 0, 39}, {0, 0, 30}, {29, 0, 39}, {30, 256, 0}, {35, 256, 0}};
    for (const Case& c : cases) {
        img->setFrame(c.start, false);
        ForegroundResult r;
        ASSERT_EQ(detectForeground(img.get(), &r), c.status) << c.start;
        if (c.status != 0)
            continue;
        EXPECT_EQ(r.firstFrame, c.start);
        EXPECT_EQ(r.lastFrame, c.last);
        int foreground = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool square = c.last == 39 && y >= 4 && y < 7 && x >= 5 && x < 9;
                EXPECT_EQ(r.mask[size_t(y * 16 + x)], square ? 255 : 0) << c.start << ": " << x << "," << y;
                foreground += r.mask[size_t(y * 16 + x)] != 0;
            }
        EXPECT_EQ(foreground, c.last == 39 ? 12 : 0);
    }
    // Through the command: two new images, the second masked where the first is background.
    img->setFrame(20, false);
    ShownImages shown;
    ASSERT_EQ(run(img.get(), 4155), 0);
    ASSERT_EQ(shown.shown.size(), 2u);
    EXPECT_EQ(shown.shown[0].first, QStringLiteral("AVG_ConnectComp"));
    EXPECT_EQ(shown.shown[1].first, QStringLiteral("ForegroundAVG"));
    SeqImageOnDisk& fg = *shown.shown[1].second;
    EXPECT_EQ(static_cast<const uint8_t*>(fg.rawDataPtr(0, 0, 0))[5 * 16 + 6], 255);
    EXPECT_TRUE(fg.mask.bit(0, 0)) << "background is masked";
    EXPECT_FALSE(fg.mask.bit(0, 5 * 16 + 6)) << "foreground is not";
    shown.shown.clear();
    img->setFrame(35, false);
    EXPECT_EQ(run(img.get(), 4155), 256);
    EXPECT_TRUE(shown.shown.empty());
}

TEST(ImageOptionItems, AnUntrainedModelDividesByItsTinyCountNotByZero)
{
    AvgBackgroundModel m;
    ASSERT_EQ(m.allocate(2, 1), 0);
    m.createModels();
    const float frame[6] = {0, 0, 0, 0.5f, 0.5f, 0.5f};
    uint8_t mask[2] = {9, 9};
    m.backgroundDiff(frame, mask);
    // Bounds are -6 and 7 around a mean of 0 (change 0 + 1): both pixels are background.
    EXPECT_EQ(mask[0], 0);
    EXPECT_EQ(mask[1], 0);
}

TEST(ImageOptionItems, TimeLinkBackToTheLinkingWindowIsRefused)
{
    auto a = countingImage(4, 4, 2);
    auto b = countingImage(4, 4, 2);
    auto savedCandidates = imageLinkCandidates();
    imageLinkCandidates() = [&](SeqImageOnDisk* image) {
        ImageLinkCandidates c;
        SeqImageOnDisk* other = image == a.get() ? b.get() : a.get();
        c.timeLinks.push_back({QStringLiteral("other"), &other->seqLink});
        c.timeLinks.push_back({QStringLiteral("self"), &image->seqLink});
        return c;
    };
    Pref(QStringLiteral("autoSeqLink")).setValue(false);
    auto pick = [](int item) {
        return steps({[item](dialogT& d) -> int64_t {
                          d.setInt(26, item);
                          return 26;
                      },
                      [](dialogT&) -> int64_t { return 1; }});
    };
    ASSERT_EQ(run(a.get(), 4040, pick(1)), 0);
    EXPECT_EQ(a->seqLink.linkedTo, &b->seqLink);
    ASSERT_EQ(run(b.get(), 4040, pick(1)), 0);
    EXPECT_EQ(b->seqLink.linkedTo, nullptr) << "b -> a would close a cycle";
    ASSERT_EQ(run(b.get(), 4040, pick(2)), 0);
    EXPECT_EQ(b->seqLink.linkedTo, nullptr) << "a window never follows itself";
    ASSERT_EQ(run(a.get(), 4040, pick(1)), 0);
    EXPECT_EQ(a->seqLink.linkedTo, &b->seqLink) << "choosing the same window again keeps the link";
    imageLinkCandidates() = savedCandidates;
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
}

TEST(ImageOptionItems, EventCounterLinkAndOkTellTheWindowsWhatChanged)
{
    QObject counter, earlier;
    auto savedCandidates = imageLinkCandidates();
    imageLinkCandidates() = [&](SeqImageOnDisk*) {
        ImageLinkCandidates c;
        c.adRecords.push_back({QStringLiteral("A/D"), QStringLiteral("ad7")});
        c.eventCounters.push_back({QStringLiteral("counter"), &counter});
        return c;
    };
    std::vector<int64_t> told;
    auto savedSend = SeqImage::hooks().sendToChildWindows;
    SeqImage::hooks().sendToChildWindows = [&](SeqImage*, int64_t code, int64_t, int64_t, int64_t, bool) {
        told.push_back(code);
    };
    const struct {
        const char* name;
        QObject* before;
        std::vector<int64_t> items;   // hits before the ending
        int64_t ending;
        QObject* after;
        size_t tellings;   // one redraw of the child windows per change told
    } cases[] = {
        {"counter chosen", nullptr, {101}, 1, &counter, 1},
        {"A/D record chosen", nullptr, {8}, 1, nullptr, 1},
        {"both chosen", nullptr, {8, 101}, 1, &counter, 2},
        {"nothing changed", &earlier, {41}, 1, &earlier, 0},
        {"counter removed", &earlier, {102}, 1, nullptr, 1},
        {"counter chosen again", &counter, {101}, 1, &counter, 0},
        {"Cancel puts the counter back", &earlier, {101}, 2, &earlier, 0},
    };
    for (const auto& c : cases) {
        auto img = countingImage(4, 4, 1);
        img->linkedEventCounter = c.before;
        told.clear();
        std::vector<ItemStep> list;
        for (int64_t item : c.items)
            list.push_back([item](dialogT& d) -> int64_t {
                d.setInt(item == 102 ? 101 : item, 1);
                return item;
            });
        list.push_back([&](dialogT& d) -> int64_t {
            EXPECT_EQ(d.viewWithTag(102)->isEnabled(), img->linkedEventCounter != nullptr) << c.name;
            return c.ending;
        });
        EXPECT_EQ(run(img.get(), 4040, steps(list)), c.ending == 1 ? 0 : 257) << c.name;
        EXPECT_EQ(img->linkedEventCounter.data(), c.after) << c.name;
        EXPECT_EQ(told.size(), c.tellings) << c.name;
        for (int64_t code : told)
            EXPECT_EQ(code, 31052) << c.name;
    }
    SeqImage::hooks().sendToChildWindows = savedSend;
    imageLinkCandidates() = savedCandidates;
}

TEST(ImageOptionItems, LinkedEventCounterIsForgottenWhenItsWindowGoes)
{
    auto img = countingImage(4, 4, 1);
    auto counter = std::make_unique<QObject>();
    img->linkedEventCounter = counter.get();
    counter.reset();
    EXPECT_TRUE(img->linkedEventCounter.isNull());
    // The dialog opens on it without touching the gone window.
    EXPECT_EQ(run(img.get(), 4040, steps({[](dialogT& d) -> int64_t {
                                            EXPECT_TRUE(d.getString(103).isEmpty());
                                            return 1;
                                        }})),
              0);
}

TEST(ImageOptionItems, DraggingInTheImageViewMovesTheOverlayAtTheViewsZoom)
{
    const struct {
        const char* name;
        bool overlay;
        double magnification;
        int16_t yRatio;
        double expectX, expectY;   // from (3, 4) after a drag of (12, 8) view points
    } cases[] = {
        {"100 %", true, 100, 100, 15, 12},
        {"200 %: half the distance", true, 200, 100, 9, 8},
        {"200 % with y stretched twice", true, 200, 200, 9, 6},
        {"no overlay: nothing moves", false, 100, 100, 3, 4},
    };
    for (const auto& c : cases) {
        auto a = countingImage(40, 40, 1);
        auto b = countingImage(40, 40, 1);
        if (c.overlay) {
            ASSERT_EQ(linkOverlay(&a->overlayLink, &b->overlayLink), 0);
        }
        a->overlayLink.transform[0] = 3;
        a->overlayLink.transform[1] = 4;
        a->magnification = c.magnification;
        a->stored.yRatio = c.yRatio;
        auto* win = new WindowNS(QRectF(50, 50, 240, 200));
        auto* view = new BioImageView(a.get());
        win->setContentView(view);
        win->makeKeyAndOrderFront();
        int64_t shownX = -1, shownY = -1;
        bool closableDuring = true;
        const statusT st = linkDialogWith(a.get(), view, [&](dialogT& d) -> int64_t {
            // Through the real modal loop: the image window's input must reach its view.
            QTimer::singleShot(0, [&] {
                QWidget* vp = view->viewport();
                auto send = [vp](QEvent::Type t, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
                    QMouseEvent e(t, p, vp->mapToGlobal(p), button, buttons, Qt::NoModifier);
                    QApplication::sendEvent(vp, &e);
                };
                send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
                send(QEvent::MouseMove, {16, 14}, Qt::NoButton, Qt::LeftButton);
                send(QEvent::MouseMove, {22, 18}, Qt::NoButton, Qt::LeftButton);
                send(QEvent::MouseButtonRelease, {22, 18}, Qt::LeftButton, Qt::NoButton);
                shownX = d.getInt(16);
                shownY = d.getInt(17);
                closableDuring = (win->styleMask() & WindowNS::Closable) != 0;
                d.action(1);
            });
            return d.runModalLoop(false);
        });
        EXPECT_EQ(st, 0) << c.name;
        EXPECT_DOUBLE_EQ(a->overlayLink.transform[0], c.expectX) << c.name;
        EXPECT_DOUBLE_EQ(a->overlayLink.transform[1], c.expectY) << c.name;
        if (c.overlay) {
            EXPECT_EQ(shownX, int64_t(c.expectX)) << c.name;
            EXPECT_EQ(shownY, int64_t(c.expectY)) << c.name;
        }
        EXPECT_FALSE(closableDuring) << c.name << ": the image window cannot close under the dialog";
        EXPECT_TRUE(win->styleMask() & WindowNS::Closable) << c.name;
        EXPECT_TRUE(view->mouseHandlingObjects.empty()) << c.name << ": the drag ends with the dialog";
        view->detachImage();
        win->orderOut();
        delete win;
    }
}

namespace {

// Counts the mouse presses that reach a widget.
struct PressCounter : QObject {
    int presses = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

// Another image with its window object on a window of its own, as the program records it.
struct LinkPartnerWindow {
    std::unique_ptr<SeqImageOffline> image = countingImage(20, 20, 1);
    windowT object;
    WindowNS* window = new WindowNS(QRectF(260, 300, 120, 100));
    LinkPartnerWindow()
    {
        auto* c = new wincNS;
        c->initWithWindow(window, &object);
        setImageWindowObject(image.get(), &object);
        window->makeKeyAndOrderFront();
    }
    ~LinkPartnerWindow() { setImageWindowObject(image.get(), nullptr); }
};

} // namespace

// Regression: the overlay dialog opened where a new window goes, over the image whose overlay
// is dragged in it, and while it ran no other image window took input (another frame or display
// range of the overlay image could not be looked at). It stands beside the image window now, and
// the other image windows take input but cannot be closed under it.
TEST(ImageOptionItems, RegressionOverlayDialogStandsBesideTheImageAndLeavesOtherImagesUsable)
{
    auto a = countingImage(40, 40, 1);
    auto* win = new WindowNS(QRectF(10, 300, 200, 150));
    auto* view = new BioImageView(a.get());
    win->setContentView(view);
    win->makeKeyAndOrderFront();
    LinkPartnerWindow other;
    win->makeKeyAndOrderFront();   // the image's window is the front one, as when its menu is used
    PressCounter counter;
    other.window->installEventFilter(&counter);
    QRectF dialogFrame;
    bool otherClosable = true;
    const statusT st = linkDialogWith(a.get(), view, [&](dialogT& d) -> int64_t {
        QTimer::singleShot(0, [&] {
            if (WindowNS* w = d.window())
                dialogFrame = w->frame();
            otherClosable = (other.window->styleMask() & WindowNS::Closable) != 0;
            const QPointF p(20, 20);
            QMouseEvent press(QEvent::MouseButtonPress, p, other.window->mapToGlobal(p), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(other.window, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, p, other.window->mapToGlobal(p), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(other.window, &release);
            d.action(1);
        });
        return d.runModalLoop(false);
    });
    EXPECT_EQ(st, 0);
    const QRectF imageFrame = win->frame();
    // Right beside the image window, top edges level (frames count y upwards).
    EXPECT_NEAR(dialogFrame.left(), imageFrame.right(), 4) << "the dialog stands right of the image window";
    EXPECT_NEAR(dialogFrame.bottom(), imageFrame.bottom(), 1) << "its top level with the window's";
    EXPECT_FALSE(dialogFrame.intersects(imageFrame));
    EXPECT_EQ(counter.presses, 1) << "another image window takes a click while the dialog runs";
    EXPECT_FALSE(otherClosable) << "another image window cannot close under the dialog";
    EXPECT_TRUE(other.window->styleMask() & WindowNS::Closable) << "and can again afterwards";
    other.window->removeEventFilter(&counter);
    view->detachImage();
    win->orderOut();
    delete win;
}

// The side panel takes input while the link dialog runs, but its close button does nothing
// then, as the image windows' do not.
TEST(ImageOptionItems, RegressionSidePanelCannotCloseUnderTheOverlayDialog)
{
    auto a = countingImage(40, 40, 1);
    auto* win = new WindowNS(QRectF(10, 300, 200, 150));
    auto* view = new BioImageView(a.get());
    win->setContentView(view);
    win->makeKeyAndOrderFront();
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    panel.attach(a.get(), true);
    WindowNS* panelWindow = panel.window();
    ASSERT_NE(panelWindow, nullptr);
    ASSERT_TRUE(panelWindow->styleMask() & WindowNS::Closable);
    bool closableDuring = true;
    const statusT st = linkDialogWith(a.get(), view, [&](dialogT& d) -> int64_t {
        QTimer::singleShot(0, [&] {
            closableDuring = (panelWindow->styleMask() & WindowNS::Closable) != 0;
            d.action(2);
        });
        return d.runModalLoop(false);
    });
    EXPECT_EQ(st, 257);
    EXPECT_FALSE(closableDuring) << "the side panel cannot close under the dialog";
    EXPECT_TRUE(panelWindow->styleMask() & WindowNS::Closable) << "and can again afterwards";
    panel.attach(nullptr);
    view->detachImage();
    win->orderOut();
    delete win;
}

namespace {

// Plays Igor Pro for the surface view: keeps a copy of every wave file it is told to load,
// records the commands and the activations, and fails the command that starts with `failOn`.
struct SurfaceIgorStandIn : IgorHost {
    QString keepAs;
    QStringList commands;
    QString failOn;
    int activations = 0;
    bool isInstalled() override { return true; }
    bool launch() override { return true; }
    void activate() override { ++activations; }
    statusT doScript(const QString& c) override
    {
        commands << c;
        if (!failOn.isEmpty() && c.startsWith(failOn))
            return 300;
        if (c.startsWith(QStringLiteral("LoadWave"))) {
            const int q = c.indexOf('"');
            const QString path = QStringLiteral("/") + c.mid(q + 1, c.size() - q - 2).replace(':', '/');
            QFile::remove(keepAs);
            QFile::copy(path, keepAs);
        }
        return 0;
    }
};

} // namespace

// 4093: the current frame goes to Igor Pro as "<name>_<frame>_img" through the image transfer
// (read back with python3-igor: the frame's pixels row by row with x fastest, x scaled 1 from 0,
// the pixel size left out), made unsigned and reshaped to the frame in Igor Pro, then the
// surface plot command, then Igor Pro comes to the front; a failing step returns its error and
// leaves Igor Pro behind.
TEST(ImageOptionItems, SurfaceViewInIgorSendsTheShownFrameAsAnImageWave)
{
    QV_REQUIRE_PYTHON_MODULES("igor, numpy");
    QTemporaryDir dir;
    SurfaceIgorStandIn igor;
    igor.keepAs = dir.filePath("sent.ibw");
    setIgorHost(&igor);
    auto img = countingImage(6, 4, 3);
    img->pixelSizeUm = 0.5f;
    img->currentFrame = 1;
    ASSERT_EQ(run(img.get(), 4093), 0);
    ASSERT_EQ(igor.commands.size(), 4) << igor.commands.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(igor.commands[0].startsWith(QStringLiteral("LoadWave"))) << igor.commands[0].toStdString();
    EXPECT_EQ(igor.commands[1].toStdString(), "Redimension /W/U cells_2_img");
    EXPECT_EQ(igor.commands[2].toStdString(),
              "Redimension/N=(6,4) cells_2_img;SetScale/P y 0,1,\"\",cells_2_img;DelayUpdate");
    EXPECT_EQ(igor.commands[3].toStdString(), "CreateSurfer;ModifySurfer srcWave='cells_2_img'");
    EXPECT_EQ(igor.activations, 1);

    const QString out = pypeer::run(
        QStringLiteral("import sys\nfrom igor import binarywave\n"
                       "d = binarywave.load(sys.argv[1])\n"
                       "h = d['wave']['wave_header']\n"
                       "a = d['wave']['wData'].astype('uint16').ravel()\n"
                       "ok = len(a) == 24 and all(a[y * 6 + x] == 1000 + y * 6 + x for x in range(6) for y in range(4))\n"
                       "print(h['bname'].decode(), float(h['sfA'][0]), float(h['sfB'][0]), ok)\n"),
        {igor.keepAs});
    EXPECT_EQ(out.toStdString(), "cells_2_img 1.0 0.0 True\n");

    for (const char* failing : {"LoadWave", "CreateSurfer"}) {
        igor.commands.clear();
        igor.failOn = QString::fromLatin1(failing);
        EXPECT_EQ(run(img.get(), 4093), 300) << failing;
        EXPECT_EQ(igor.activations, 1) << failing;
    }
    setIgorHost(nullptr);
}

// A camera image of several sub-rectangles has its first one in the surface plot, as the image
// transfer sends it: it used to be refused with 270.
TEST(ImageOptionItems, SurfaceViewOfAnImageOfSeveralSubRegionsSendsTheFirst)
{
    QV_REQUIRE_PYTHON_MODULES("igor, numpy");
    QTemporaryDir dir;
    SurfaceIgorStandIn igor;
    igor.keepAs = dir.filePath("sent.ibw");
    setIgorHost(&igor);
    // A plane of 4 x 3 pixels, then 2 x 2 pixels: pixel i of frame f holds 100 f + i.
    auto img = std::make_unique<SeqImageOffline>();
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 16, 1, 1, 2, 1,
                                 [](SeqImageOnDisk* s) -> statusT {
                                     for (int f = 0; f < 2; ++f) {
                                         auto* p = static_cast<uint16_t*>(s->rawDataPtr(f, 0, 0));
                                         for (int i = 0; i < 16; ++i)
                                             p[i] = uint16_t(100 * f + i);
                                     }
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    img->setDataID("cam", false);
    img->subRects = {rectT<int>(0, 0, 4, 3), rectT<int>(10, 5, 2, 2)};
    ASSERT_EQ(img->subregionCount(), 2);
    img->currentFrame = 1;
    ASSERT_EQ(run(img.get(), 4093), 0);
    ASSERT_EQ(igor.commands.size(), 4) << igor.commands.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(igor.commands[2].toStdString(), "Redimension/N=(4,3) cam_2_img;SetScale/P y 0,1,\"\",cam_2_img;DelayUpdate");
    EXPECT_EQ(igor.commands[3].toStdString(), "CreateSurfer;ModifySurfer srcWave='cam_2_img'");
    const QString out = pypeer::run(
        QStringLiteral("import sys\nfrom igor import binarywave\n"
                       "a = binarywave.load(sys.argv[1])['wave']['wData'].astype('uint16').ravel()\n"
                       "print(list(a))\n"),
        {igor.keepAs});
    EXPECT_EQ(out.toStdString(), "[100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111]\n");
    setIgorHost(nullptr);
}

// A lifetime histogram goes to Igor Pro as "<time ID>_flim" (made legal: a letter before the
// leading digit) in a new data folder, read back with
// python3-igor: every count, 32-bit integers, x in ns from one bin width on; then the graph.
TEST(ImageOptionItems, LifetimeHistogramGoesToIgorAsATimeNamedWave)
{
    QTemporaryDir dir;
    SurfaceIgorStandIn igor;
    igor.keepAs = dir.filePath("flim.ibw");
    setIgorHost(&igor);
    auto img = countingImage(2, 2, 1);
    // 14 March 2027, 09:05:07.5 local time.
    std::tm lt{};
    lt.tm_year = 127;
    lt.tm_mon = 2;
    lt.tm_mday = 14;
    lt.tm_hour = 9;
    lt.tm_min = 5;
    lt.tm_sec = 7;
    lt.tm_isdst = -1;
    img->recordTimeSec = uint32_t(mktime(&lt));
    img->recordTimeFraction = 32768;
    EXPECT_EQ(flimRecordTimeId(*img), QStringLiteral("73E0905075"));
    struct Stamp {
        int mon, day;
        uint16_t fraction;
        const char* want;
    };
    const Stamp stamps[] = {{9, 31, 0, "7AV0905070"}, {11, 9, 65000, "7C90905079"}, {0, 1, 3276, "7110905070"}};
    for (const Stamp& s : stamps) {
        std::tm t = lt;
        t.tm_mon = s.mon;
        t.tm_mday = s.day;
        img->recordTimeSec = uint32_t(mktime(&t));
        img->recordTimeFraction = s.fraction;
        EXPECT_EQ(flimRecordTimeId(*img), QString::fromLatin1(s.want));
    }

    FlimHist hist;
    hist.binWidthNs = 0.025;
    hist.bins[0] = 7;
    hist.bins[100] = 1234;
    hist.bins[4095] = 4000000000u;   // beyond Igor's signed range
    ASSERT_EQ(sendFlimHistToIgor(hist, img.get()), 0);
    ASSERT_EQ(igor.commands.size(), 3) << igor.commands.join('|').toStdString();
    EXPECT_TRUE(igor.commands[0].startsWith(QStringLiteral("NewDataFolder"))) << igor.commands[0].toStdString();
    EXPECT_EQ(igor.commands[2], QStringLiteral("Display a7110905070_flim; ModifyGraph mode=2,rgb=(0,0,0)"))
        << igor.commands[2].toStdString();
    const QString out = pypeer::run(
        QStringLiteral("import sys\nfrom igor import binarywave\n"
                       "d = binarywave.load(sys.argv[1])\n"
                       "h = d['wave']['wave_header']\n"
                       "a = d['wave']['wData']\n"
                       "print(h['bname'].decode(), a.dtype, a.shape, a[0], a[100], a[4095], int(a.sum()),"
                       " round(float(h['sfA'][0]), 6), round(float(h['sfB'][0]), 6),"
                       " h['dimUnits'][0].tobytes().rstrip(b'\\0').decode())\n"),
        {igor.keepAs});
    EXPECT_EQ(out.toStdString(), "a7110905070_flim int32 (4096,) 7 1234 2147483647 2147484888 0.025 0.025 ns\n");

    igor.commands.clear();
    igor.failOn = QStringLiteral("LoadWave");
    EXPECT_EQ(sendFlimHistToIgor(hist, img.get()), 300);
    EXPECT_FALSE(igor.commands.join('|').contains(QStringLiteral("Display"))) << "no graph of a wave not sent";
    setIgorHost(nullptr);
}

// The export of the ROI shapes, and the ROI import from that file: rectangle ROIs and their
// colours travel inside the image parameter entry, whose offered "ROIshape" and "ROIcolor"
// children applied nothing (no payload of their own), so the file gave back no ROI.
TEST(ImageOptionItems, RoiShapesExportWritesTheParameterFileTitledForItsRois)
{
    QTemporaryDir dir;
    auto img = countingImage(8, 6, 2);
    img->roiList.add(Roi(rectT<double>(1, 1, 4, 3)));
    img->roiList.add(Roi(rectT<double>(2, 0, 5, 6)));
    img->roiColors = {RGBColor{0x1200, 0x3400, 0x5600}, RGBColor{0xff00, 0, 0x8000}};
    const auto saved = imageParamSavePanel();
    QString title;
    imageParamSavePanel() = [&](const QString& t, const QString&, const QString& def, fileT* chosen) -> statusT {
        title = t;
        *chosen = fileT(QUrl::fromLocalFile(dir.filePath(def)));
        return 0;
    };
    EXPECT_EQ(run(img.get(), 4062), 0);
    EXPECT_EQ(title, QStringLiteral("Exporting Parameters (including ROI shape)"));
    const QString path = dir.filePath(QStringLiteral("cells.qvprm"));
    ASSERT_TRUE(QFile::exists(path));
    // The ROI comes back from the file into another image.
    auto other = countingImage(8, 6, 2);
    ExternalPrefFile file;
    ASSERT_EQ(file.read(QUrl::fromLocalFile(path)), 0);   // as the import's file chooser reads it
    seqImportRoisFromParamFile(other.get(), file);
    ASSERT_EQ(other->roiList.count(), 2);
    const rectT<int> first = seqImageRoiRectInt(other.get(), 0, 0), second = seqImageRoiRectInt(other.get(), 1, 0);
    EXPECT_EQ(first.o, vec2<int>(1, 1));
    EXPECT_EQ(first.s, vec2<int>(4, 3));
    EXPECT_EQ(second.o, vec2<int>(2, 0));
    EXPECT_EQ(second.s, vec2<int>(5, 6));
    ASSERT_GE(other->roiColors.size(), 2u);
    EXPECT_EQ(other->roiColors[0].red, 0x1200);
    EXPECT_EQ(other->roiColors[0].blue, 0x5600);
    EXPECT_EQ(other->roiColors[1].red, 0xff00);
    EXPECT_EQ(other->roiColors[1].blue, 0x8000);
    imageParamSavePanel() = [](const QString&, const QString&, const QString&, fileT*) -> statusT { return 257; };
    EXPECT_EQ(run(img.get(), 4062), 257);
    imageParamSavePanel() = saved;
}

// The overlay and link dialog's Help button opens its page of the manual while the dialog stays
// up; Cancel then ends it.
TEST(ImageOptionItems, OverlayDialogsHelpButtonOpensItsPage)
{
    auto a = countingImage(8, 8, 1);
    QStringList scripts;
    registerAppleScriptHandler(QStringLiteral("Safari"), [&](const QString& source) -> std::optional<AppleScriptReply> {
        scripts << source;
        return AppleScriptReply{};
    });
    bool openAfterHelp = false;
    const statusT st = linkDialogWith(a.get(), nullptr, [&](dialogT& d) -> int64_t {
        QTimer::singleShot(0, [&] {
            auto* help = qobject_cast<QAbstractButton*>(d.helpControl.nsid_);
            ASSERT_NE(help, nullptr);
            help->click();
            QTimer::singleShot(0, [&] {
                QTimer::singleShot(0, [&] {
                    openAfterHelp = d.isOpen() && d.window() && d.window()->isVisible();
                    d.action(2);
                });
            });
        });
        return d.runModalLoop(false);
    });
    registerAppleScriptHandler(QStringLiteral("Safari"), {});
    EXPECT_NE(st, 0) << "Cancel";
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_TRUE(scripts[0].endsWith(QStringLiteral("Qorvane manual/imaging.html#imageOverlayAndLinking\"")))
        << scripts[0].toStdString();
    EXPECT_TRUE(openAfterHelp);
}
