// Image files opened by the program show in the image window: the view paints the frame through
// the display range and colour table, pixel for pixel as the index rule gives for the file's
// values, which python3-tifffile reads independently.
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/core/view/LUTView.h"
#include "app/BioImageWindow.h"
#include "sequence/plots/view/IntensityProfileWindow.h"
#include "sequence/measure/view/SeqImageClusterAnalysisWindow.h"
#include "ui/dialogT.h"
#include "plot/view/GraphViewNS.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "core/pref.h"
#include "image/formats/NativeImageFile.h"
#include "tests/app/nativeImageWindow.h"
#include "app/model/OpenOneFile.h"
#include "app/model/tiffFamily.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImagePasteSpecial.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "platform/gui/ApplicationNS.h"
#include "app/model/imageDocuments.h"
#include "image/core/imageWindowMove.h"
#include "platform/gui/WindowNS.h"
#include "tests/app/nativeImageWindow.h"
#include "platform/gui/ImageNS.h"
#include "app/buttonIconName.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/dispatch/qvWindowPost.h"

#include <QCoreApplication>
#include "image/core/ColorLut.h"
#include <array>
#include <QFileInfo>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QAbstractButton>
#include "core/qvStatus.h"
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QTest>
#include "ui/QVControl.h"
#include "tests/app/pixmapPicture.h"
#include "tests/app/openWindows.h"
#include <cmath>
#include <QTemporaryDir>

#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

struct ImageWindowOpenTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        // The samples open with the stored TIFF settings: an earlier test of the run that
        // installed the shell glue would otherwise leave its dialog waiting for a user.
        setTiffReadOptionsDialogMaker(nullptr);
        installImageFileReaders();
        BioImageWindow::install();
    }
    void TearDown() override
    {
        closeAllTestWindows();
        qvDrainMainQueue();
        flushImageWindowEvents();
        ImageBase::setWindowHooks({});
        SeqImageOnDisk::displayHooks() = {};
    }
    QTemporaryDir dir;
    // A native file of 3 frames of 2 channels (or `channels`), 4 x 3 (or w x h) unsigned 16-bit
    // pixels: pixel i of channel c of frame f is f * 100 + c * 10 + i.
    // With `zSlices` above 1 every slice of a frame holds the frame's pixels.
    QString nativeSequence(int channels = 2, int w = 4, int h = 3, int zSlices = 1)
    {
        QString name = channels == 2 ? QStringLiteral("two channels") : QStringLiteral("%1 channels").arg(channels);
        if (zSlices > 1)
            name += QStringLiteral(" %1 slices").arg(zSlices);
        const QString p = dir.filePath(name + QStringLiteral(".dts"));
        SeqImageOffline seq(1);
        EXPECT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, w, h, channels, 3, zSlices,
                                    [channels, w, h, zSlices](SeqImageOnDisk* im) {
                                        for (int f = 0; f < 3; ++f)
                                            for (int z = 0; z < zSlices; ++z)
                                                for (int c = 0; c < channels; ++c) {
                                                    auto* px = static_cast<uint16_t*>(im->rawDataPtr(f, c, z));
                                                    for (int i = 0; i < w * h; ++i)
                                                        px[i] = uint16_t(f * 100 + c * 10 + i);
                                                }
                                        return statusT(0);
                                    },
                                    nullptr, 0),
                  0);
        seq.setDataID("two", false);
        fileT f;
        f.setURL(QUrl::fromLocalFile(p));
        EXPECT_EQ(appendNativeImagePacket(&seq, f), 0);
        return p;
    }
    // The window's profile button pressed and the profile's line laid along row 1 from x = 0 to
    // 3; the profile's graph view, or null when a step failed.
    static GraphViewNS* profileAlongRow1(BioImageWindow* w)
    {
        auto* button = w && w->imageView() ? qobject_cast<QPushButton*>(w->viewWithTag(111)) : nullptr;
        if (!button)
            return nullptr;
        button->click();
        IntensityProfileWindow* profile = w->profileWindow();
        if (!profile)
            return nullptr;
        profile->knob()->setBinnedPos(vec2<vec2<double>>(vec2<double>(0, 1), vec2<double>(3, 1)));
        return profile->graphView();
    }
    SeqImageOnDisk* open(const QString& name)
    {
        const QString path = QFileInfo(name).isAbsolute() ? name : QString(QV_SAMPLES_DIR) + "/" + name;
        PacketLocation req(QUrl::fromLocalFile(path), 0);
        EXPECT_EQ(OpenOneFile(&req, nullptr, false, false, nullptr, nullptr, false), 0) << name.toStdString();
        flushImageWindowEvents();
        return ImageDocumentList::shared().last();
    }
};

// Pixel (x, y) of page 0 of a TIFF file as python3-tifffile reads it.
int tifffilePixel(const QString& name, int x, int y)
{
    QProcess p;
    p.start("/usr/bin/python3",
            {"-c", QString("import tifffile; a = tifffile.imread('%1/%2', key=0); print(int(a[%3, %4]))")
                       .arg(QV_SAMPLES_DIR, name)
                       .arg(y)
                       .arg(x)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toInt();
}

int intIndex(int v, int lo, int hi) { return v <= lo ? 0 : v >= hi ? 255 : (256 * (v - lo)) / (hi - lo + 1); }

} // namespace

TEST_F(ImageWindowOpenTest, TheLsmSampleShowsThroughItsDisplayRange)
{
    SeqImageOnDisk* img = open("lsm/jimpipeline_test.lsm");
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    view->resize(64, 64);
    const QImage shot = view->viewport()->grab().toImage();
    ASSERT_EQ(view->lastDrawStatus(), 0);
    EXPECT_FALSE(img->dispBufferStale);
    const int lo = int(img->dispLut[0].dispMin), hi = int(img->dispLut[0].dispMax);
    const int zoom = int(img->magnification / 100.0 + 0.5);
    for (auto [x, y] : {std::pair(0, 0), std::pair(5, 7), std::pair(20, 3)}) {
        const int v = tifffilePixel("lsm/jimpipeline_test.lsm", x, y);
        ASSERT_GE(v, 0) << "python3-tifffile could not read the sample";
        const int k = intIndex(v, lo, hi);
        const QRgb c = shot.pixel(x * std::max(1, zoom), y * std::max(1, zoom));
        EXPECT_EQ(qGreen(c), k) << x << "," << y << " value " << v;
    }
}

namespace {

// Pixel (x, y) of frame 0 of a movie as the ffmpeg program decodes it (red, green, blue).
std::array<int, 3> ffmpegPixel(const QString& name, int x, int y, int width)
{
    QProcess p;
    p.start("/usr/bin/ffmpeg", {"-v", "error", "-i", QString(QV_SAMPLES_DIR) + "/" + name, "-frames:v", "1", "-f",
                                "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {-1, -1, -1};
    const QByteArray rgb = p.readAllStandardOutput();
    const qsizetype at = (qsizetype(y) * width + x) * 3;
    if (at + 2 >= rgb.size())
        return {-1, -1, -1};
    return {uint8_t(rgb[at]), uint8_t(rgb[at + 1]), uint8_t(rgb[at + 2])};
}

} // namespace

// The samples opened through the program's open path stand in the real image window with the
// colour table and display range of their record in force: the side panel names both, and the
// view paints each pixel in the table's colour for the value's place in the range, the values
// read independently (python3-tifffile, the ffmpeg program).
TEST_F(ImageWindowOpenTest, TheTiffLsmAndMovieSamplesShowThroughTheirColourTableAndDisplayRange)
{
    // The program's colour tables, as the installed program has them (read once in a run: an
    // earlier test may have run without them, and then the default table is the grey ramp).
    setResourcesFolder(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources"));
    auto title = [](BioImageUtilDlg& panel, int64_t tag) {
        auto* b = qobject_cast<QAbstractButton*>(panel.viewWithTag(tag));
        return b ? b->text() : QString();
    };
    struct Sample {
        const char* name;
        bool movie;
    } samples[] = {{"tiff/pillow_16bit.cropped.tif", false},
                   {"tiff/pillow_16bit.MM.cropped.tif", false},
                   {"lsm/jimpipeline_test.lsm", false},
                   {"movie/imageio_realshort.mp4", true}};
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.name);
        SeqImageOnDisk* img = open(QString::fromLatin1(s.name));
        ASSERT_NE(img, nullptr);
        if (s.movie) {
            // The movie describes itself in the background.
            ASSERT_TRUE(qvRunMainQueueUntil([img] { return img->dataLoaded && img->frameCount > 0; },
                                            dispatch_time(DISPATCH_TIME_NOW, 120 * NSEC_PER_SEC)));
        }
        BioImageWindow* w = BioImageWindow::windowFor(img);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(img->curDispRecord, nullptr);
        BioImageView* view = w->imageView();
        ASSERT_NE(view, nullptr);
        view->resize(96, 96);
        img->magnification = 100;
        view->refresh();
        const QImage shot = view->viewport()->grab().toImage();
        ASSERT_EQ(view->lastDrawStatus(), 0);

        // The side panel names the record in force: its table in the colour-table pop-up and
        // its display range on the two range buttons.
        BioImageUtilDlg& panel = BioImageUtilDlg::shared();
        panel.attach(img, true);
        const DispLutRecord& r = *img->curDispRecord;
        const ColorLutRef lut = ColorLut::lutOfIndex(int16_t(r.lutID), img);
        if (img->getDispMode() != 8 && lut) {
            auto* luts = qobject_cast<QComboBox*>(panel.viewWithTag(14));
            ASSERT_NE(luts, nullptr);
            EXPECT_EQ(luts->currentData().toLongLong(), int64_t(r.lutID));
        }
        EXPECT_EQ(title(panel, 13), QString::asprintf("%.0f/%.0f", r.dispMin, r.lutMin));
        EXPECT_EQ(title(panel, 12), QString::asprintf("%.0f/%.0f", r.dispMax, r.lutMax));

        const int width = std::abs(img->fullRect.s.x);
        for (auto [x, y] : {std::pair(0, 0), std::pair(5, 7), std::pair(20, 3), std::pair(40, 30)}) {
            const QRgb c = shot.pixel(x, y);
            if (img->getDispMode() == 8) {
                // RGB: each colour through the display range of its own channel.
                const std::array<int, 3> v = ffmpegPixel(QString::fromLatin1(s.name), x, y, width);
                ASSERT_GE(v[0], 0) << "ffmpeg could not decode the sample";
                const int got[3] = {qRed(c), qGreen(c), qBlue(c)};
                for (int k = 0; k < 3; ++k) {
                    const int want = intIndex(v[size_t(k)], int(img->dispLut[k].dispMin), int(img->dispLut[k].dispMax));
                    // Two decoders may round the colour conversion apart by a step or two.
                    EXPECT_NEAR(got[k], want, 3) << x << "," << y << " colour " << k;
                }
                continue;
            }
            const int v = tifffilePixel(QString::fromLatin1(s.name), x, y);
            ASSERT_GE(v, 0) << "python3-tifffile could not read the sample";
            const int k = intIndex(v, int(r.dispMin), int(r.dispMax));
            QRgb want = qRgb(k, k, k);
            if (lut && lut->rgbs().count() >= 256) {
                const ColorLut::Entry& e = lut->rgbs().data()[k];
                want = qRgb(e.x >> 8, e.y >> 8, e.z >> 8);
            } else {
                ASSERT_EQ(r.lutID, 8000) << "only the default table draws without the table file";
            }
            EXPECT_EQ(c & 0xffffff, want & 0xffffff) << x << "," << y << " value " << v;
        }
        panel.attach(nullptr);
        ImageDocumentList::shared().closeAll();
        qvDrainMainQueue();
        flushImageWindowEvents();
    }
}

TEST_F(ImageWindowOpenTest, ATwoChannelSequenceShowsTwoPanelsAndFollowsItsFrames)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(img->chanN, 2);
    EXPECT_EQ(w->imageView()->geometry().panels, 2);
    ASSERT_EQ(img->frameCount, 3);
    img->dispLut[0].dispMin = img->dispLut[1].dispMin = 0;
    img->dispLut[0].dispMax = img->dispLut[1].dispMax = 255;
    img->setFrame(2, true);
    w->imageView()->resize(40, 40);
    const QImage shot = w->imageView()->viewport()->grab().toImage();
    EXPECT_FALSE(img->dispBufferStale);
    EXPECT_EQ(w->imageView()->lastDrawStatus(), 0);
    // Panel 0 shows channel 0 of frame 2 (value 2 * 100 + 0 at pixel 0), panel 1 channel 1.
    const double ph = w->imageView()->geometry().panelHeight;
    EXPECT_EQ(qGreen(shot.pixel(0, 0)), intIndex(200, 0, 255));
    EXPECT_EQ(qGreen(shot.pixel(0, int(ph))), intIndex(210, 0, 255));
}

TEST_F(ImageWindowOpenTest, MovingTheWindowGoesRightAndDownOnTheScreen)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_TRUE(w && w->window());
    const QRect before = w->window()->frameGeometry();
    moveImageWindowBy(img, 20, 20);
    flushImageWindowEvents();
    const QRect after = w->window()->frameGeometry();
    EXPECT_EQ(after.x() - before.x(), 20);
    EXPECT_EQ(after.y() - before.y(), 20);   // the window system's y grows downward
    EXPECT_EQ(after.size(), before.size());
}

// The zoom fits the window to the image: the view then shows the whole content (the frame's width,
// its height once per panel, at the magnification), scrolled to its corner, with the window's top
// edge where it was; from a window too small and from one too large.
TEST_F(ImageWindowOpenTest, ZoomFitsTheWindowToTheImageKeepingItsTopEdge)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_TRUE(w && w->window() && w->imageView());
    WindowNS* win = w->window();
    BioImageView* v = w->imageView();
    // 4 x 3 pixels, two panels: 2400 x 3600, wider than the menu bar keeps any window (the
    // whole main menu, once an earlier test has built it).
    img->magnification = 60000;
    v->refresh();
    for (const QSize start : {QSize(2500, 250), QSize(2900, 3800)}) {
        win->resize(start);
        flushImageWindowEvents();
        v->refresh();
        v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());
        v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum());
        const QPoint topLeft = win->geometry().topLeft();
        ASSERT_TRUE(win->respondsToAction("performZoom:"));
        win->performAction("performZoom:", nullptr);
        flushImageWindowEvents();
        EXPECT_EQ(v->viewport()->size(), QSize(2400, 3600)) << start.width() << " x " << start.height();
        EXPECT_EQ(win->geometry().topLeft(), topLeft);
        EXPECT_EQ(v->horizontalScrollBar()->value(), 0);
        EXPECT_EQ(v->verticalScrollBar()->value(), 0);
    }
}

TEST_F(ImageWindowOpenTest, SeekMovesTheWindowsImageToTheNearestFrame)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    img->setLapseInterval(1000);
    const double unit = img->timeUnitMs;
    EXPECT_EQ(w->seekToSec(2.0 * unit - 0.4 * unit + img->timeOffsetMs * 0.001, 0), 0);
    EXPECT_EQ(img->currentFrame, 2);
    EXPECT_EQ(w->seekToSec(1.0, 1.0e9), 256);   // one segment: no absolute seek
}

TEST_F(ImageWindowOpenTest, MovingTheMouseShowsThePixelInTheSidePanelAndPicksThePanelsChannel)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    BioImageUtilDlg::shared().attach(img, true);
    ASSERT_EQ(BioImageUtilDlg::shared().currentImage(), static_cast<BioImage*>(img));
    ASSERT_TRUE(w->imageView()->mouseMovedInImage);
    // Pixel (1, 2) of channel 2 in frame 0: 0 * 100 + 1 * 10 + (2 * 4 + 1) = 19.
    w->imageView()->mouseMovedInImage(vec2<double>(1.5, 2.25), 1);
    EXPECT_EQ(img->lutChannel, 1);
    EXPECT_EQ(img->curDispRecord, &img->dispLut[1]);
    EXPECT_EQ(BioImageUtilDlg::shared().getString(2), QStringLiteral("(1,2) f2 19"));
    BioImageUtilDlg::shared().attach(nullptr);
}

// The status text is built again only when the mouse reaches another pixel or panel; after the
// mouse left the image the first move builds it whatever the pixel.
TEST_F(ImageWindowOpenTest, TheStatusTextIsRebuiltOnlyForAnotherPixel)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    BioImageUtilDlg::shared().attach(img, true);
    BioImageView* view = w->imageView();
    ASSERT_TRUE(view->mouseMovedInImage && view->mouseLeftImage);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    view->mouseMovedInImage(vec2<double>(1.5, 2.25), 1);
    EXPECT_EQ(panel.getString(2), QStringLiteral("(1,2) f2 19"));
    panel.setString(2, QStringLiteral("kept"));
    view->mouseMovedInImage(vec2<double>(1.9, 2.75), 1);   // the same pixel
    EXPECT_EQ(panel.getString(2), QStringLiteral("kept"));
    view->mouseMovedInImage(vec2<double>(1.9, 2.75), 0);   // the same pixel of the other panel
    EXPECT_EQ(panel.getString(2), QStringLiteral("(1,2) f1 9"));
    view->mouseMovedInImage(vec2<double>(2.1, 2.75), 0);
    EXPECT_EQ(panel.getString(2).left(5), QStringLiteral("(2,2)"));
    view->mouseLeftImage();
    EXPECT_EQ(panel.getString(2), QString());
    view->mouseMovedInImage(vec2<double>(2.1, 2.75), 0);
    EXPECT_EQ(panel.getString(2).left(5), QStringLiteral("(2,2)"));
    BioImageUtilDlg::shared().attach(nullptr);
}

// Beyond the picture (a window larger than the 4 x 3 frame) no pixel is under the mouse: the side
// panel keeps the last pixel's text and the channel it edits. Regression: the text showed the
// place beyond the frame, "(40,1) f1", and the panel there took over the channel.
TEST_F(ImageWindowOpenTest, RegressionBeyondThePictureTheLastPixelsTextStays)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    BioImageUtilDlg::shared().attach(img, true);
    BioImageView* view = w->imageView();
    ASSERT_TRUE(view->mouseMovedInImage);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    view->mouseMovedInImage(vec2<double>(1.5, 2.25), 1);
    ASSERT_EQ(panel.getString(2), QStringLiteral("(1,2) f2 19"));
    struct Beyond {
        double x, y;
        int panel;
    } const beyond[] = {{40, 1.5, 0}, {1.5, 40, 0}, {-0.5, 1, 0}, {40, 40, 1}};
    for (const Beyond& b : beyond) {
        view->mouseMovedInImage(vec2<double>(b.x, b.y), b.panel);
        EXPECT_EQ(panel.getString(2), QStringLiteral("(1,2) f2 19")) << b.x << ", " << b.y;
        EXPECT_EQ(img->lutChannel, 1) << b.x << ", " << b.y;
    }
    // Back on the picture the text is built again, for the same pixel too.
    panel.setString(2, QStringLiteral("kept"));
    view->mouseMovedInImage(vec2<double>(1.5, 2.25), 1);
    EXPECT_EQ(panel.getString(2), QStringLiteral("(1,2) f2 19"));
    view->mouseMovedInImage(vec2<double>(3.5, 0.5), 0);
    EXPECT_EQ(panel.getString(2), QStringLiteral("(3,0) f1 3"));
    EXPECT_EQ(img->lutChannel, 0);
    BioImageUtilDlg::shared().attach(nullptr);
}

namespace {

// The cluster analysis takes single pixels as its samples while one of these lives; the settings
// the user had come back after it.
struct ClusterSamplesArePixels {
    Pref target{QStringLiteral("ClusterAnalysisTragetRoiOrPix")}, bin{QStringLiteral("ClusterAnalysisPixelBin")};
    const int32_t savedTarget = target.intValue(0), savedBin = bin.intValue(1);
    ClusterSamplesArePixels()
    {
        target.setValue(0);   // the samples are pixels
        bin.setValue(1);
    }
    ~ClusterSamplesArePixels()
    {
        target.setValue(savedTarget);
        bin.setValue(savedBin);
    }
    ClusterSamplesArePixels(const ClusterSamplesArePixels&) = delete;
    ClusterSamplesArePixels& operator=(const ClusterSamplesArePixels&) = delete;
};

// The image's view, which tells the mouse's moves, and the cluster analysis "two channels" of
// the image, its samples loaded.
void openClusterAnalysisOf(SeqImageOnDisk* img, BioImageView** view, SeqImageClusterAnalysisWindow** cluster)
{
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    *view = w->imageView();
    ASSERT_TRUE((*view)->mouseMovedInImage && (*view)->mouseLeftImage);
    *cluster = createOrActivateClusterAnalysis(img, QStringLiteral("two channels"), nullptr);
    ASSERT_NE(*cluster, nullptr);
    ASSERT_TRUE((*cluster)->histogramView()->loadData());
}

} // namespace

// Leaving the image tells its cluster analysis that no pixel is under the mouse, so the marker of
// the last pixel leaves the scatter plots; the side panel need not show the image.
TEST_F(ImageWindowOpenTest, LeavingTheImageTakesTheClusterMarkerAway)
{
    const ClusterSamplesArePixels pixels;
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageView* view = nullptr;
    SeqImageClusterAnalysisWindow* cluster = nullptr;
    ASSERT_NO_FATAL_FAILURE(openClusterAnalysisOf(img, &view, &cluster));   // the samples: one per pixel of the 4 x 3 frame
    ASSERT_EQ(cluster->model().n(), 12);
    view->mouseMovedInImage(vec2<double>(1.5, 2.25), 1);
    EXPECT_EQ(cluster->markerSample(), 2 * 4 + 1) << "pixel (1, 2) of a 4-pixel-wide frame";
    view->mouseLeftImage();
    EXPECT_EQ(cluster->markerSample(), -1);
    closeClusterAnalysis(img);
}

// The cluster analysis hears of the sub-region under the mouse and the pixel's place in it: its
// samples are the pixels of sub-region 0, wherever that lies in the frame. Regression: it was
// always told sub-region 0 and the pixel's place in the frame, so with sub-region 0 on the right
// half of the frame the marker was never shown there, and over the left half (sub-region 1) it
// marked the pixel of sub-region 0 at the same place in the frame.
TEST_F(ImageWindowOpenTest, RegressionTheClusterMarkerFollowsThePixelOfItsSubRegion)
{
    const ClusterSamplesArePixels pixels;
    SeqImageOnDisk* img = open(nativeSequence(2, 8, 3));
    ASSERT_NE(img, nullptr);
    // Two 4 x 3 sub-regions side by side in the 8 x 3 frame, the first one on the right.
    img->subRects = {rectT<int>(4, 0, 4, 3), rectT<int>(0, 0, 4, 3)};
    ASSERT_EQ(img->clearData(), 0);
    img->setDataLoaded(true);
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 2; ++c) {
            auto* px = static_cast<uint16_t*>(img->rawDataPtr(f, c, 0));
            ASSERT_NE(px, nullptr);
            for (int i = 0; i < 24; ++i)
                px[i] = uint16_t(f * 100 + c * 10 + i);
        }
    ASSERT_EQ(img->subregionCount(), 2);
    BioImageView* view = nullptr;
    SeqImageClusterAnalysisWindow* cluster = nullptr;
    ASSERT_NO_FATAL_FAILURE(openClusterAnalysisOf(img, &view, &cluster));
    ASSERT_EQ(cluster->model().n(), 12) << "one sample per pixel of the 4 x 3 sub-region 0";
    struct Case {
        double x, y;
        int64_t sample;
    } const cases[] = {
        {5.5, 2.25, 2 * 4 + 1},   // pixel (1, 2) of sub-region 0
        {4.5, 0.5, 0},            // its first pixel
        {1.5, 2.25, -1},          // sub-region 1: no sample of the analysis
        {7.5, 1.5, 1 * 4 + 3},    // the last column of sub-region 0
    };
    for (const Case& c : cases) {
        view->mouseMovedInImage(vec2<double>(c.x, c.y), 0);
        EXPECT_EQ(cluster->markerSample(), c.sample) << c.x << ", " << c.y;
    }
    view->mouseLeftImage();
    EXPECT_EQ(cluster->markerSample(), -1);
    closeClusterAnalysis(img);
}

// The profile button opens the line intensity profile on the image and closes it; closing the
// profile window itself switches the button off, and closing the document takes the profile away.
TEST_F(ImageWindowOpenTest, ProfileButtonOpensAndClosesTheLineProfile)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    auto* button = qobject_cast<QPushButton*>(w->viewWithTag(111));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_NE(w->profileWindow(), nullptr);
    EXPECT_EQ(w->imageView()->mouseHandlingObjects.size(), 1u);
    button->click();
    EXPECT_EQ(w->profileWindow(), nullptr);
    EXPECT_TRUE(w->imageView()->mouseHandlingObjects.empty());

    button->click();
    ASSERT_NE(w->profileWindow(), nullptr);
    w->profileWindow()->requestClose();
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(w->profileWindow(), nullptr);
    qvDrainMainQueue();
    flushImageWindowEvents();
    EXPECT_TRUE(w->imageView()->mouseHandlingObjects.empty());

    button->click();
    ASSERT_NE(w->profileWindow(), nullptr);
}

// The profile's y axes follow the display range: a range the user gave an axis stays from one
// load to the next, until the display range changes (here through the side panel's range
// dialog); the image window then resets the axes and the next load gives each the display range
// of its channel. The window never told the profile, whose axes kept the old range.
TEST_F(ImageWindowOpenTest, RegressionProfileFollowsADisplayRangeChange)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    GraphViewNS* graphView = profileAlongRow1(w);
    ASSERT_NE(graphView, nullptr);
    IntensityProfileWindow* profile = w->profileWindow();
    graph::Graph* g = graphView->graph();
    auto yRange = [&](int k) {
        const graph::Axis* y = g->plots.elementAt(k)->yAxis;
        return std::pair<double, double>(y->start, y->start + y->length);
    };
    w->imageView()->viewport()->grab();
    graphView->grab();
    ASSERT_EQ(g->plots.count(), 2);
    EXPECT_EQ(yRange(0), std::make_pair(img->dispLut[0].dispMin, img->dispLut[0].dispMax));
    const std::pair<double, double> second = yRange(1);
    EXPECT_EQ(second, std::make_pair(img->dispLut[1].dispMin, img->dispLut[1].dispMax));

    // The user's own range stays through a reload (the frame drawn again).
    g->plots.elementAt(0)->yAxis->setRange(3, 7);
    profile->resetPlot();
    img->dispBufferStale = true;
    w->imageView()->viewport()->grab();
    graphView->grab();
    ASSERT_FALSE(g->plots.elementAt(0)->isEmpty());
    EXPECT_EQ(yRange(0), std::make_pair(3.0, 7.0));

    // The side panel's range dialog on channel 1: minimum 4, maximum 9, OK.
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    panel.attach(img);
    ASSERT_EQ(img->curDispRecord, &img->dispLut[0]);
    panel.dialogPass = [](dialogT& d) -> int64_t {
        d.setString(7, QStringLiteral("4"));
        d.setString(5, QStringLiteral("9"));
        return 1;
    };
    auto* range = qobject_cast<QAbstractButton*>(panel.viewWithTag(13));
    ASSERT_NE(range, nullptr);
    range->click();
    panel.dialogPass = nullptr;
    ASSERT_EQ(std::make_pair(img->dispLut[0].dispMin, img->dispLut[0].dispMax), std::make_pair(4.0, 9.0));
    w->imageView()->viewport()->grab();
    graphView->grab();
    ASSERT_EQ(g->plots.count(), 2);
    ASSERT_FALSE(g->plots.elementAt(0)->isEmpty());
    EXPECT_EQ(yRange(0), std::make_pair(4.0, 9.0));
    EXPECT_EQ(yRange(1), second);
    panel.attach(nullptr);
}

// Regression: the profile button kept the keyboard focus after a click, so the right arrow that
// followed moved the focus along the tool row instead of stepping to the next frame.
TEST_F(ImageWindowOpenTest, RegressionTheProfileButtonTookTheArrowKeys)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_TRUE(w && w->window());
    auto* button = qobject_cast<QPushButton*>(w->viewWithTag(111));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    ASSERT_NE(w->profileWindow(), nullptr);
    QWidget* focused = w->window()->focusWidget();
    EXPECT_NE(focused, static_cast<QWidget*>(button));
    ASSERT_EQ(img->currentFrame, 0);
    QTest::keyClick(focused ? focused : w->window(), Qt::Key_Right);
    flushImageWindowEvents();
    EXPECT_EQ(img->currentFrame, 1);
}

// Regression: the line profile kept the curves of the frame it first read. A render for another
// frame reads them again, and a y range the user gave an axis stays while the display range does.
TEST_F(ImageWindowOpenTest, RegressionProfileKeptTheFirstFramesCurveAfterAFrameChange)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    // Three samples on pixels 4, 5, 6 of the row-major 4 x 3 frame.
    GraphViewNS* graphView = profileAlongRow1(w);
    ASSERT_NE(graphView, nullptr);
    graph::Graph* g = graphView->graph();
    // Pixel i of channel c in frame f holds f * 100 + c * 10 + i.
    auto expectCurves = [&](int frame) {
        ASSERT_EQ(g->plots.count(), 2);
        for (int c = 0; c < 2; ++c) {
            auto* plot = dynamic_cast<graph::PlotXY<double, int>*>(g->plots.elementAt(c));
            ASSERT_TRUE(plot && !plot->isEmpty()) << "channel " << c;
            ASSERT_EQ(plot->yData.elementAt(0)->count(), 3);
            for (int x = 0; x < 3; ++x)
                EXPECT_DOUBLE_EQ(plot->yValue(0, x), frame * 100 + c * 10 + 4 + x) << "frame " << frame << " channel " << c;
        }
    };
    w->imageView()->viewport()->grab();
    graphView->grab();
    expectCurves(0);
    g->plots.elementAt(0)->yAxis->setRange(3, 7);

    img->setFrame(2, true);
    w->imageView()->viewport()->grab();
    graphView->grab();
    expectCurves(2);
    const graph::Axis* y = g->plots.elementAt(0)->yAxis;
    EXPECT_EQ(std::make_pair(y->start, y->start + y->length), std::make_pair(3.0, 7.0));
}

// Regression: a sequence dividing by another window's image as its F0 reads that image's current
// frame, but only that image's own window heard it draw another one: with the windows not
// following each other, the ratios stayed those of the F0 frame shown before. Pixel i of frame f
// is f * 100 + i in both images.
TEST_F(ImageWindowOpenTest, RegressionARatioDisplayMissedItsF0ImageShowingAnotherFrame)
{
    Pref follow(QStringLiteral("autoSeqLink"));
    struct Restore {
        Pref& pref;
        QVariant was;
        ~Restore() { pref.setValue(was); }
    } restore{follow, follow.value()};
    follow.setValue(false);
    const QString first = nativeSequence(1);
    const QString second = dir.filePath(QStringLiteral("f0.dts"));
    ASSERT_TRUE(QFile::copy(first, second));
    auto* seq = dynamic_cast<SeqImageOffline*>(open(first));
    SeqImageOnDisk* f0 = open(second);
    ASSERT_TRUE(seq && f0 && seq != f0);
    ASSERT_TRUE(BioImageWindow::windowFor(seq) && BioImageWindow::windowFor(f0));
    seq->f0Image = f0;
    seq->ratio.ratioMode = 1;
    seq->ratio.f0mode = 3;
    ASSERT_TRUE(seq->ratio.usesExternalF0());
    ASSERT_EQ(seq->setDispMode(3), 0);
    seq->setFrame(1, true);
    ASSERT_EQ(f0->currentFrame, 0);
    // Pixel 5: 105 / 5 while the F0 image shows frame 0, 105 / 205 once it shows frame 2.
    auto ratioAt5 = [&] {
        heapT<float> out;
        EXPECT_EQ(seq->renderDisplayBuffer(3, seq->currentFrame, 0, 0, out, nullptr, nullptr), 0);
        return out.count() > 5 ? out.data()[5] : -1.0f;
    };
    EXPECT_FLOAT_EQ(ratioAt5(), 105.0f / 5.0f);
    BioImageWindow::windowFor(seq)->imageView()->viewport()->grab();
    EXPECT_FALSE(seq->dispBufferStale);
    seq->timeCoursesStale = false;

    f0->setFrame(2, true);
    BioImageWindow::windowFor(f0)->imageView()->viewport()->grab();
    ASSERT_EQ(seq->currentFrame, 1) << "the sequence stays on its frame";
    EXPECT_TRUE(seq->timeCoursesStale) << "the time courses divide by the new F0 frame";
    EXPECT_TRUE(seq->dispBufferStale) << "the sequence draws its ratios again";
    EXPECT_FLOAT_EQ(ratioAt5(), 105.0f / 205.0f);
    seq->f0Image = nullptr;
}

// A document closed while its profile window is open: the profile window goes with it and the
// image window comes to the front again on the way out; the side panel must not be handed the
// image that is being deleted (it painted from freed memory afterwards).
TEST_F(ImageWindowOpenTest, ClosingADocumentWithItsProfileOpenLeavesTheSidePanelEmpty)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    auto* button = qobject_cast<QPushButton*>(w->viewWithTag(111));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_NE(w->profileWindow(), nullptr);
    // The profile window in front: when it goes, the image window becomes main again.
    w->window()->makeKeyAndOrderFront();
    QCoreApplication::processEvents();
    w->profileWindow()->window()->makeKeyAndOrderFront();
    QCoreApplication::processEvents();
    ImageDocumentList::shared().closeAll();
    EXPECT_EQ(BioImageUtilDlg::shared().currentImage(), nullptr);
    qvDrainMainQueue();
    flushImageWindowEvents();
    EXPECT_EQ(BioImageUtilDlg::shared().currentImage(), nullptr);
}

// Regression: the tool row's handlers called into the image window object after it was deleted.
// A closed window's controls live on until the window is deleted later, and a focused zoom
// field reports its edit when another window takes the focus: the next window activated after
// the image was closed crashed the program.
TEST_F(ImageWindowOpenTest, ToolRowControlsOutlivingTheirClosedWindowCallNothing)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    QPointer<QComboBox> zoom = qobject_cast<QComboBox*>(w->toolControl(2));
    QPointer<QPushButton> next = qobject_cast<QPushButton*>(w->toolControl(4));
    QPointer<QDoubleSpinBox> rotation = qobject_cast<QDoubleSpinBox*>(w->viewWithTag(13));
    ASSERT_TRUE(zoom && next);
    zoom->setFocus();
    zoom->setEditText(QStringLiteral("200%"));
    ImageDocumentList::shared().closeAll();
    qvDrainMainQueue();   // the window object goes; its widgets wait for the window's deletion
    ASSERT_EQ(BioImageWindow::windowFor(img), nullptr);
    if (zoom)
        Q_EMIT zoom->textActivated(QStringLiteral("200%"));
    if (next)
        next->click();
    if (rotation)
        rotation->setValue(rotation->value() + 1);
    QCoreApplication::processEvents();
}

// Undo and redo through a change of display mode: the window keeps the size of each panel, so
// it grows by a panel when the snapshot shows two and shrinks by one when it shows one; a step
// between two states of one panel leaves the size alone.
TEST_F(ImageWindowOpenTest, UndoAcrossAPanelCountChangeResizesTheWindow)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    QWidget* content = w->window()->contentView();
    ASSERT_EQ(img->panelCountShown(), 2);
    const int twoPanels = content->height();
    const int viewHeight = w->imageView()->height();
    ASSERT_GT(viewHeight, 0);

    ASSERT_EQ(img->pushParamUndo(), 0);                  // Raw, two panels
    ASSERT_EQ(img->setDispMode(5), 0);                   // Merge
    ASSERT_EQ(img->pushParamUndo(), 0);
    img->dispLut[0].dispMax += 5;                        // Merge still, another display range
    ASSERT_EQ(img->undoParam(), 0);                      // back to the first range: one panel to one
    EXPECT_EQ(content->height(), twoPanels) << "one panel to one panel keeps the size";

    ASSERT_EQ(img->undoParam(), 0);                      // back to Raw: two panels from one
    EXPECT_EQ(img->getDispMode(), 0);
    EXPECT_EQ(content->height(), twoPanels + viewHeight);
    ASSERT_EQ(img->redoParam(), 0);                      // Merge again: one panel
    EXPECT_EQ(img->getDispMode(), 5);
    EXPECT_EQ(content->height(), twoPanels);
}

// Fault: paste special of a display mode that shows another number of panels left the window at
// its old size, half of it empty or the second panel cut off; the window keeps the size of each
// panel, as the side panel's change of display mode does.
TEST_F(ImageWindowOpenTest, RegressionPasteSpecialAcrossAPanelCountChangeResizesTheWindow)
{
    SeqImageOnDisk* img = open(nativeSequence(2, 160, 90));
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    QWidget* content = w->window()->contentView();
    ASSERT_EQ(img->panelCountShown(), 2);
    uint8_t raw[CopiedImageSettings::kParamSize] = {}, merged[CopiedImageSettings::kParamSize] = {};
    ASSERT_EQ(img->getParamRecord(raw, true), 0);
    ASSERT_EQ(img->setDispMode(5), 0);   // Merge, without a resize
    ASSERT_EQ(img->getParamRecord(merged, true), 0);
    ASSERT_EQ(img->setDispMode(0), 0);
    QCoreApplication::processEvents();
    const struct {
        const char* name;
        const uint8_t* record;
        int word;
        int panels;
    } cases[] = {{"display mode Merge", merged, PasteSpecialChoices::kDisplayMode, 1},
                 {"display mode Raw", raw, PasteSpecialChoices::kDisplayMode, 2},
                 {"display mode Raw again", raw, PasteSpecialChoices::kDisplayMode, 2},
                 {"whole record of the merged image", merged, PasteSpecialChoices::kWholeRecord, 2}};
    for (const auto& c : cases) {
        const int panels = img->panelCountShown();
        const int height = content->height();
        const int viewHeight = w->imageView()->height();
        ASSERT_GT(viewHeight, 0) << c.name;
        PasteSpecialChoices choices;
        choices.setWord(c.word, true);
        EXPECT_EQ(pasteSpecial(*img, c.record, choices), 0) << c.name;
        ASSERT_EQ(img->panelCountShown(), c.panels) << c.name;
        EXPECT_NEAR(content->height(), height + double(viewHeight) * (c.panels - panels) / panels, 1.0) << c.name;
        QCoreApplication::processEvents();
    }
}

// The window is sized to its panels whatever their number: undo and redo across a change
// between three panels and one resize it as the display-mode switch did, so that it comes back
// to its size (a window left three panels tall around one panel would grow threefold at the
// next switch back).
TEST_F(ImageWindowOpenTest, UndoBetweenThreePanelsAndOneResizesTheWindowAsTheSwitchDid)
{
    SeqImageOnDisk* img = open(nativeSequence(3, 160, 120));
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    QWidget* content = w->window()->contentView();
    ASSERT_EQ(img->panelCountShown(), 3);
    const int threePanels = content->height();

    ASSERT_EQ(img->pushParamUndo(), 0);                   // Raw, three panels
    ASSERT_EQ(img->switchDispMode(1), 0);                 // F1, one panel
    ASSERT_EQ(img->panelCountShown(), 1);
    const int onePanel = content->height();
    ASSERT_LT(onePanel, threePanels);
    ASSERT_EQ(img->undoParam(), 0);                       // back to Raw
    EXPECT_EQ(img->panelCountShown(), 3);
    EXPECT_NEAR(content->height(), threePanels, 2);
    ASSERT_EQ(img->redoParam(), 0);                       // F1 again
    EXPECT_NEAR(content->height(), onePanel, 2);
}

// Fault: a step of the parameter history took the window place of its snapshot as the place
// the image keeps, while the window stayed where the user had moved it since; the image's record
// then stored, and its analyses placed their results by, a place the window had left.
TEST_F(ImageWindowOpenTest, RegressionUndoAndRedoKeepThePlaceTheWindowStandsAt)
{
    SeqImageOnDisk* img = open(nativeSequence(2, 160, 120));
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    WindowNS* win = w->window();
    ASSERT_NE(win, nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(img->pushParamUndo(), 0);   // snapshot at the opening place
    img->dispLut[0].dispMax += 5;
    const struct {
        const char* name;
        statusT (BioImage::*step)();
        double rangeAfter;
    } cases[] = {{"undo", &BioImage::undoParam, img->dispLut[0].dispMax - 5},
                 {"redo", &BioImage::redoParam, img->dispLut[0].dispMax}};
    for (const auto& c : cases) {
        // Moved as a drag of the title bar moves it: 60 points right, 40 down.
        const QRectF f = win->frame();
        win->setFrameOrigin(QPointF(f.x() + 60, f.y() - 40));
        QCoreApplication::processEvents();
        QWidget* content = win->contentView();
        const QPoint standing = content->mapToGlobal(QPoint(0, 0));
        ASSERT_EQ((img->*c.step)(), 0) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(img->dispLut[0].dispMax, c.rangeAfter) << c.name;
        EXPECT_EQ(content->mapToGlobal(QPoint(0, 0)), standing) << c.name << ": the window stays";
        const rectT<double> now = windowT::getRect(w, 33);
        EXPECT_EQ(img->windowRect.o.x, now.o.x) << c.name;
        EXPECT_EQ(img->windowRect.o.y, now.o.y) << c.name;
        EXPECT_EQ(img->windowRect.s.x, now.s.x) << c.name;
        EXPECT_EQ(img->windowRect.s.y, now.s.y) << c.name;
    }
}

TEST_F(ImageWindowOpenTest, TheSegmentStepButtonsShowTheBackAndForwardPictures)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    struct Case {
        const char* name;
        int kind;
    } cases[] = {{"previousSegment", 2}, {"nextSegment", 1}};
    for (const Case& c : cases) {
        auto* b = w->window()->findChild<QPushButton*>(QString::fromLatin1(c.name));
        ASSERT_NE(b, nullptr) << c.name;
        ASSERT_FALSE(b->icon().isNull()) << c.name;
        const QImage expected = ImageNS::named(buttonIconName(c.kind)).toImage();
        const QImage shown = b->icon().pixmap(expected.size()).toImage().convertToFormat(expected.format());
        EXPECT_EQ(shown, asHeldByAPixmap(expected)) << c.name;
    }
}

// The window's "<" and ">" tell a step that fails: the message the step stored as an alert, the
// end of a series as a lone beep; a step that works shows nothing.
TEST_F(ImageWindowOpenTest, TheSegmentStepButtonsTellAFailedStep)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    // The middle one of three packets; each step answers what the case gives it.
    struct AnsweringSource : BioImagePacketSource {
        statusT answer = 0;
        int steps = 0;
        int64_t packetIndex() override { return 1; }
        int64_t packetCount() override { return 3; }
        statusT goToPacket(int64_t, bool) override { return 0; }
        statusT stepPacket(bool, bool) override
        {
            ++steps;
            return answer == 266 ? errorMessageText(QStringLiteral("the next run does not fit")) : answer;
        }
    };
    auto owned = std::make_unique<AnsweringSource>();
    AnsweringSource* source = owned.get();
    img->packetSource = std::move(owned);
    w->redraw();
    QStringList alerts;
    int beeps = 0;
    setAlertHandler([&](const AlertRequest& r) {
        alerts << r.text;
        return false;
    });
    setBeepHandler([&] { ++beeps; });
    // The handlers hold this test's counters: they go before the counters do, however it ends.
    struct RestoredHandlers {
        ~RestoredHandlers()
        {
            setAlertHandler({});
            setBeepHandler({});
        }
    } restored;
    struct Case {
        const char* button;
        statusT answer;
        QStringList alerts;
        int beeps;
    } cases[] = {
        {"nextSegment", 266, {QStringLiteral("the next run does not fit")}, 1},  // an alert beeps once
        {"previousSegment", 261, {}, 1},
        {"nextSegment", 261, {}, 1},
        {"nextSegment", 0, {}, 0},
        {"previousSegment", 0, {}, 0},
    };
    for (const Case& c : cases) {
        alerts.clear();
        beeps = 0;
        source->answer = c.answer;
        const int before = source->steps;
        auto* b = w->window()->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(b, nullptr) << c.button;
        ASSERT_TRUE(b->isEnabled()) << c.button;
        b->click();
        EXPECT_EQ(source->steps, before + 1) << c.button << " " << c.answer;
        EXPECT_EQ(alerts, c.alerts) << c.button << " " << c.answer;
        EXPECT_EQ(beeps, c.beeps) << c.button << " " << c.answer;
    }
}

// ---- the tagged tool row ---------------------------------------------------------------------

namespace {

// A press, moves and a release of the left button on `w`, by global positions (the handles
// measure the mouse in the image view from them).
void dragOn(QWidget* w, QPointF from, const std::vector<QPointF>& moves, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    auto send = [&](QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, w->mapFromGlobal(global), global, button, buttons, mods);
        QCoreApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (QPointF m : moves)
        send(QEvent::MouseMove, m, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, moves.empty() ? from : moves.back(), Qt::LeftButton, Qt::NoButton);
}

} // namespace

TEST_F(ImageWindowOpenTest, TheToolRowCarriesEveryTaggedToolWithItsPicture)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    struct Case {
        int64_t tag;
        int kind;
    };
    // Play backwards, play, synchronise, arrows up and down, sort, rotate, open hand, x mark.
    const Case cases[] = {{3, 2}, {4, 1}, {5, 9}, {7, 5}, {8, 6}, {9, 7}, {10, 8}, {11, 12}, {12, 10}};
    for (const Case& c : cases) {
        auto* b = qobject_cast<QPushButton*>(w->toolControl(c.tag));
        ASSERT_NE(b, nullptr) << c.tag;
        EXPECT_EQ(QVControl::tagOf(b), c.tag);
        const QImage expected = ImageNS::named(buttonIconName(c.kind)).toImage();
        ASSERT_FALSE(expected.isNull()) << c.kind;
        const QImage shown = b->icon().pixmap(expected.size(), QIcon::Normal, QIcon::Off).toImage().convertToFormat(expected.format());
        EXPECT_EQ(shown, asHeldByAPixmap(expected)) << c.tag;
    }
    // The reset's on picture is the dark x mark.
    auto* reset = qobject_cast<QPushButton*>(w->toolControl(12));
    const QImage dark = ImageNS::named(buttonIconName(11)).toImage();
    EXPECT_EQ(reset->icon().pixmap(dark.size(), QIcon::Normal, QIcon::On).toImage().convertToFormat(dark.format()), asHeldByAPixmap(dark));
    for (int64_t tag : {2, 13, 14, 111})
        EXPECT_NE(w->toolControl(tag), nullptr) << tag;
    // Frame tools for a three-frame image; the vertical ratio only for a line scan.
    for (int64_t tag : {3, 4, 5})
        EXPECT_FALSE(w->toolControl(tag)->isHidden()) << tag;
    EXPECT_TRUE(w->toolControl(14)->isHidden());
    img->ratio.f0mode = 2;
    w->refreshToolRow();
    EXPECT_FALSE(w->toolControl(14)->isHidden());
    EXPECT_TRUE(w->toolControl(10)->toolTip().startsWith(
        QStringLiteral("By holding down this icon and drag, image is rotated. W/ option key for high precision.")));
}

// The point-entry switch (tool 110) is offered for two frames or more, and follows the frame
// count whenever the window redraws (a recording that grows frame by frame): hidden while one
// frame is held, shown again once there are more.
TEST_F(ImageWindowOpenTest, ThePointEntrySwitchFollowsTheFrameCount)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    QWidget* entry = w->toolControl(110);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isHidden()) << "three frames";
    for (const auto& [frames, shown] : {std::pair<int64_t, bool>{1, false}, std::pair<int64_t, bool>{2, true},
                                        std::pair<int64_t, bool>{3, true}}) {
        img->frameCount = frames;
        img->setFrame(0, true);
        EXPECT_EQ(!entry->isHidden(), shown) << frames << " frames";
        EXPECT_EQ(!w->toolControl(4)->isHidden(), shown) << "as the play button";
    }
}

TEST_F(ImageWindowOpenTest, TheToolRowsButtonsAndFieldsActOnTheImage)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    // Next and previous frame, wrapping as the side panel's steps do.
    const struct {
        int64_t tag;
        int64_t frame;
    } steps[] = {{4, 1}, {4, 2}, {4, 0}, {3, 2}, {3, 1}};
    for (const auto& s : steps) {
        qobject_cast<QPushButton*>(w->toolControl(s.tag))->click();
        EXPECT_EQ(img->currentFrame, s.frame) << s.tag;
    }
    // The magnification typed in field 2.
    auto* zoom = qobject_cast<QComboBox*>(w->toolControl(2));
    ASSERT_NE(zoom, nullptr);
    zoom->setEditText(QStringLiteral("300%"));
    EXPECT_TRUE(w->action(2));
    EXPECT_DOUBLE_EQ(img->magnification, 300);
    EXPECT_EQ(zoom->currentText(), QStringLiteral("300%"));
    // The vertical ratio typed in field 14 scales the rows of the view.
    auto* yRatio = qobject_cast<QComboBox*>(w->toolControl(14));
    ASSERT_NE(yRatio, nullptr);
    yRatio->setEditText(QStringLiteral("50%"));
    EXPECT_TRUE(w->action(14));
    EXPECT_EQ(img->stored.yRatio, 50);
    EXPECT_DOUBLE_EQ(w->imageView()->geometry().zoomX, 3.0);
    EXPECT_DOUBLE_EQ(w->imageView()->geometry().zoomY, 1.5);
    // The rotation typed in field 13 turns the current frame.
    auto* rotation = qobject_cast<QDoubleSpinBox*>(w->toolControl(13));
    ASSERT_NE(rotation, nullptr);
    rotation->setValue(90);
    EXPECT_NEAR(img->deformCorrect.currentRecord().angle, M_PI / 2, 1e-12);
    auto* reset = qobject_cast<QPushButton*>(w->toolControl(12));
    EXPECT_TRUE(reset->isChecked()) << "the x mark is on while a correction is in use";
    // The correction reset clears it and turns the mark off.
    reset->click();
    EXPECT_FALSE(img->deformCorrect.hasTable());
    EXPECT_DOUBLE_EQ(img->deformCorrect.currentRecord().angle, 0);
    EXPECT_FALSE(reset->isChecked());
    // The display-range reset takes the range of the values.
    ASSERT_NE(img->curDispRecord, nullptr);
    img->curDispRecord->dataMin = 5;
    img->curDispRecord->dataMax = 77;
    img->curDispRecord->dispMin = 30;
    img->curDispRecord->dispMax = 40;
    qobject_cast<QPushButton*>(w->toolControl(9))->click();
    EXPECT_DOUBLE_EQ(img->curDispRecord->dispMin, 5);
    EXPECT_DOUBLE_EQ(img->curDispRecord->dispMax, 77);
}

TEST_F(ImageWindowOpenTest, TheShiftAndRotateHandlesEditTheFramesCorrection)
{
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    w->imageView()->setMagnification(200);
    QWidget* hand = w->toolControl(11);
    const QPointF start = hand->mapToGlobal(QPointF(5, 5));
    // A click without a drag changes no frame.
    dragOn(hand, start, {});
    EXPECT_DOUBLE_EQ(img->deformCorrect.currentRecord().dx, 0);
    // At 200 % a drag of 10 points to the right shifts by -5 pixels, passed on to every frame.
    dragOn(hand, start, {start + QPointF(4, 0), start + QPointF(10, 0)});
    const BioImage::DeformCorrectT& d = img->deformCorrect;
    ASSERT_TRUE(d.hasTable());
    for (int64_t f = 0; f < 3; ++f) {
        EXPECT_DOUBLE_EQ(d.shifts.at(f, 0)->dx, -5) << f;
        EXPECT_DOUBLE_EQ(d.shifts.at(f, 0)->dy, 0) << f;
    }
    // The rotate handle turns about the view's centre: a quarter turn of the mouse about it,
    // counter-clockwise on the screen, turns the image a quarter the other way.
    QWidget* rotate = w->toolControl(10);
    QWidget* viewport = w->imageView()->viewport();
    const QPointF c = viewport->mapToGlobal(QPointF(viewport->rect().center()) + QPointF(0.5, 0.5));
    dragOn(rotate, c + QPointF(50, 0), {c + QPointF(0, 50)});
    EXPECT_NEAR(img->deformCorrect.currentRecord().angle, 3 * M_PI / 2, 1e-9);
    auto* rotation = qobject_cast<QDoubleSpinBox*>(w->toolControl(13));
    EXPECT_DOUBLE_EQ(rotation->value(), -90) << "the rotation field follows";
}

// Regression: the shift handle took the Ctrl key for Control, which is the Super key here (Ctrl
// stands for Command): a drag with Super still moved every z slice of the frame, and one with Ctrl
// moved only the current slice. With Control only the current slice moves (in the frames the
// release passes it on to as well); with Command every slice of the frame moves, and the release
// passes it on to the frames after it.
TEST_F(ImageWindowOpenTest, RegressionTheShiftHandleTookCtrlForControl)
{
    SeqImageOnDisk* img = open(nativeSequence(1, 4, 3, 2));
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->zCount, 2);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    w->imageView()->setMagnification(200);
    img->setFrame(1, true);
    img->setZsliceFromPanel(1);
    ASSERT_EQ(img->currentZSlice(), 1);
    using DC = BioImage::DeformCorrectT;
    // The keys the release finds held, as the keyboard would answer them.
    const std::function<unsigned()> savedKeys = DC::modifierKeys();
    unsigned heldAtRelease = 0;
    DC::modifierKeys() = [&heldAtRelease] { return heldAtRelease; };
    struct Case {
        const char* name;
        Qt::KeyboardModifiers mods;
        unsigned held;
        bool moved[3][2];   // [frame][slice]
    };
    const Case cases[] = {
        {"Super (Control)", Qt::MetaModifier, DC::kControl, {{false, true}, {false, true}, {false, true}}},
        {"Ctrl (Command)", Qt::ControlModifier, DC::kCommand, {{false, false}, {true, true}, {true, true}}},
    };
    QWidget* hand = w->toolControl(11);
    const QPointF start = hand->mapToGlobal(QPointF(5, 5));
    DC& d = img->deformCorrect;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (d.hasTable())
            for (int64_t f = 0; f < d.shifts.w_; ++f)
                for (int64_t z = 0; z < d.shifts.h_; ++z)
                    *d.shifts.at(f, z) = DC::ShiftRotate{};
        heldAtRelease = c.held;
        dragOn(hand, start, {start + QPointF(4, 0), start + QPointF(10, 0)}, c.mods);
        ASSERT_TRUE(d.hasTable());
        ASSERT_EQ(d.shifts.w_, 3);
        ASSERT_EQ(d.shifts.h_, 2);
        for (int64_t f = 0; f < 3; ++f)
            for (int64_t z = 0; z < 2; ++z)
                EXPECT_DOUBLE_EQ(d.shifts.at(f, z)->dx, c.moved[f][z] ? -5 : 0) << "frame " << f << " slice " << z;
    }
    DC::modifierKeys() = savedKeys;
}

// Regression: a rotation typed in the tool panel turned about the centre of the whole frame (its
// first sub-region) instead of what the window shows, so a zoomed and scrolled image swung out of
// view; and it told nobody that the corrected frames had changed (no new time courses, no header
// to save).
TEST_F(ImageWindowOpenTest, ARotationTurnsAboutTheShownCentreAndTellsTheDataChanged)
{
    SeqImageOnDisk* img = open(nativeSequence(1, 64, 48));
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_TRUE(w && w->window() && w->imageView());
    BioImageView* v = w->imageView();
    v->setMagnification(1600);   // 1024 x 768 view points
    w->window()->resize(QSize(400, 300));
    flushImageWindowEvents();
    v->refresh();
    const QSize shown = v->viewport()->size();
    ASSERT_LT(shown.width(), 1024);
    ASSERT_LT(shown.height(), 768);
    v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());
    v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum());
    // The pixel under the middle of the viewport, from the scroll position and the zoom.
    const double cx = (v->horizontalScrollBar()->value() + 0.5 * shown.width()) / 16.0;
    const double cy = (v->verticalScrollBar()->value() + 0.5 * shown.height()) / 16.0;
    ASSERT_GT(cx, 32.0 + 2);   // right of and below the frame's centre
    ASSERT_GT(cy, 24.0 + 2);
    img->headerNeedsSaving = false;
    img->timeCoursesStale = false;

    auto* rotation = qobject_cast<QDoubleSpinBox*>(w->toolControl(13));
    ASSERT_NE(rotation, nullptr);
    rotation->setValue(30);
    flushImageWindowEvents();
    const BioImage::DeformCorrectT::ShiftRotate r = img->deformCorrect.currentRecord();
    ASSERT_NEAR(r.angle, M_PI / 6, 1e-12);
    // The pixel shown at the centre is the one that was there: its source is the centre itself.
    const double sx = (cx + r.dx) * std::cos(r.angle) - (cy + r.dy) * std::sin(r.angle);
    const double sy = (cx + r.dx) * std::sin(r.angle) + (cy + r.dy) * std::cos(r.angle);
    EXPECT_NEAR(sx, cx, 1e-6);
    EXPECT_NEAR(sy, cy, 1e-6);
    EXPECT_TRUE(img->headerNeedsSaving);
    EXPECT_TRUE(img->timeCoursesStale);
}

// The arrow handles drag the side panel's display limits from where they stand by the mouse's
// travel: the up arrow the maximum, the down arrow the minimum, each leaving the other alone.
TEST_F(ImageWindowOpenTest, TheArrowHandlesDragTheSidePanelsDisplayLimits)
{
    installUtilPanelLutView();
    SeqImageOnDisk* img = open(nativeSequence());
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.openPanel(), 0);
    panel.attach(img, true);
    ASSERT_NE(img->curDispRecord, nullptr);
    struct Case {
        int64_t tag;
        bool movesMax;
    };
    for (const Case& c : {Case{7, true}, Case{8, false}}) {
        img->curDispRecord->lutMin = img->curDispRecord->dispMin = 0;
        img->curDispRecord->lutMax = img->curDispRecord->dispMax = 255;
        panel.attach(img, true);
        const double min0 = img->curDispRecord->dispMin, max0 = img->curDispRecord->dispMax;
        auto* lut = dynamic_cast<LUTView*>(panel.viewWithTag(9014));
        ASSERT_NE(lut, nullptr);
        const double h = std::abs(lut->belt().beltFrame().s.y);
        ASSERT_GT(h, 8);
        QWidget* handle = w->toolControl(c.tag);
        const QPointF start = handle->mapToGlobal(QPointF(5, 5));
        // The maximum down by a quarter of the belt: a quarter of the range lower. The minimum up
        // by a quarter: a quarter higher.
        const double travel = c.movesMax ? h / 4 : -h / 4;
        dragOn(handle, start, {start + QPointF(0, travel / 2), start + QPointF(0, travel)});
        if (c.movesMax) {
            EXPECT_NEAR(img->curDispRecord->dispMax, max0 - 255.0 / 4, 1.0);
            EXPECT_DOUBLE_EQ(img->curDispRecord->dispMin, min0);
        } else {
            EXPECT_NEAR(img->curDispRecord->dispMin, min0 + 255.0 / 4, 1.0);
            EXPECT_DOUBLE_EQ(img->curDispRecord->dispMax, max0);
        }
    }
    panel.attach(nullptr);
}

namespace {

// Counts the paint events of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The time-stamp format and the sub-region boundary switch are told to every window: an image
// window behind the one whose menu changed them draws itself anew too (the boundaries only on an
// image of two or more sub-regions). It went on showing the old picture until something else
// made it repaint.
TEST_F(ImageWindowOpenTest, RegressionWindowsBehindKeptTheOldTimeStampAndBoundaries)
{
    SeqImageOnDisk* front = open(nativeSequence(2));
    SeqImageOnDisk* behind = open(nativeSequence(3));
    ASSERT_NE(front, nullptr);
    ASSERT_NE(behind, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(behind);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->imageView(), nullptr);
    const struct {
        int64_t code;
        int tileColumns, tileRows;
        bool repaints;
    } cases[] = {{31031, 0, 0, true}, {31033, 2, 1, true}, {31033, 2, 2, true}, {31033, 0, 0, false},
                 {31033, 1, 1, false}};
    for (const auto& c : cases) {
        behind->stored.tileColumns = c.tileColumns;
        behind->stored.tileRows = c.tileRows;
        flushImageWindowEvents();
        PaintCounter counter;
        w->imageView()->viewport()->installEventFilter(&counter);
        qvPostToWindows(c.code);
        flushImageWindowEvents();
        w->imageView()->viewport()->removeEventFilter(&counter);
        EXPECT_EQ(counter.paints > 0, c.repaints) << c.code << " " << c.tileColumns << "x" << c.tileRows;
    }
}

// Regression: the picture of a frame whose channel planes are shown as panels drew every plane
// into a share of the area's height, so a picture of one plane ("Second channel plane" off, or
// three channels shown) held the top half or third of each plane instead of one plane whole,
// and "First channel plane" off gave the first plane rather than the second.
TEST_F(ImageWindowOpenTest, ThePictureOfChannelPanelsHoldsWholePlanes)
{
    struct Case {
        int channels;
        bool first, second;        // the picture options' two channel-plane choices
        std::vector<int> planes;   // the planes the picture holds, one below the other
    };
    const Case cases[] = {
        {2, true, true, {0, 1}},
        {2, true, false, {0}},
        {2, false, true, {1}},
        {3, true, true, {0}},
    };
    SeqPictureOptions& options = seqPictureOptions();
    const SeqPictureOptions kept = options;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels, first " << c.first << ", second " << c.second);
        SeqImageOnDisk* img = open(nativeSequence(c.channels, 40, 30));
        ASSERT_NE(img, nullptr);
        BioImageWindow* w = BioImageWindow::windowFor(img);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(img->getDispMode(), 0) << "every channel a panel of its own";
        ASSERT_EQ(img->channelCountForMode(-1, -1), c.channels);
        // The window's own drawing of each plane: with a viewport tall enough, every panel's
        // share holds its plane whole at its top.
        w->window()->resize(300, 120 * c.channels + 80);
        flushImageWindowEvents();
        QWidget* vp = w->imageView()->viewport();
        const double share = double(vp->height()) / c.channels;
        ASSERT_GE(share, 30);
        const QImage shown = vp->grab().toImage();
        options = seqPictureOptionsDefault();
        options[5] = c.first;
        options[6] = c.second;
        const QImage picture = w->picture().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(picture.size(), QSize(40, 30 * int(c.planes.size())));
        for (size_t k = 0; k < c.planes.size(); ++k) {
            const QImage plane =
                shown.copy(0, int(std::lround(c.planes[k] * share)), 40, 30).convertToFormat(QImage::Format_ARGB32);
            std::string got, want;
            for (int y = 0; y < 30; y += 3) {
                got += ' ' + std::to_string(qGray(picture.pixel(5, 30 * int(k) + y)));
                want += ' ' + std::to_string(qGray(plane.pixel(5, y)));
            }
            EXPECT_EQ(got, want) << "row " << k << " is plane " << c.planes[k] << " (greys down column 5)";
            EXPECT_TRUE(picture.copy(0, 30 * int(k), 40, 30) == plane) << "row " << k << " is plane " << c.planes[k];
        }
        closeAllTestWindows();
        flushImageWindowEvents();
    }
    options = kept;
}

// Regression: the picture of the visible part of a scrolled window whose channel planes are shown
// as panels came from a view as tall as the scrolled-to bottom, whose shares of the planes were
// not the window's, so it showed other rows than the window (and, with one plane chosen, parts of
// both planes); it is what the window shows, all of it or the chosen plane's share.
TEST_F(ImageWindowOpenTest, ThePictureOfTheVisiblePartIsWhatTheWindowShows)
{
    SeqImageOnDisk* img = open(nativeSequence(2, 1600, 1200));
    ASSERT_NE(img, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(img);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(img->channelCountForMode(-1, -1), 2);
    BioImageView* v = w->imageView();
    v->setMagnification(100);
    w->window()->resize(300, 360);
    flushImageWindowEvents();
    ASSERT_GE(v->horizontalScrollBar()->maximum(), 20)
        << "an image wider than the window: " << v->viewport()->width() << " x " << v->viewport()->height();
    ASSERT_GE(v->verticalScrollBar()->maximum(), 50) << "planes taller than their shares";
    v->horizontalScrollBar()->setValue(20);
    v->verticalScrollBar()->setValue(50);
    ASSERT_EQ(v->geometry().scrollX, 20);
    ASSERT_EQ(v->geometry().scrollY, 50);
    QWidget* vp = v->viewport();
    const QImage shown = vp->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int share = int(v->geometry().panelHeight);
    ASSERT_EQ(share * 2, vp->height()) << "a viewport of an even height";
    struct Case {
        const char* name;
        bool first, second;
        QRect part;   // of the window's viewport
    };
    const Case cases[] = {
        {"both planes", true, true, QRect(0, 0, vp->width(), vp->height())},
        {"the first plane", true, false, QRect(0, 0, vp->width(), share)},
        {"the second plane", false, true, QRect(0, share, vp->width(), share)},
    };
    SeqPictureOptions& options = seqPictureOptions();
    const SeqPictureOptions kept = options;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options = seqPictureOptionsDefault();
        options[0] = 0;
        options[2] = 1;
        options[5] = c.first;
        options[6] = c.second;
        const QImage picture = w->picture().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(picture.size(), c.part.size());
        std::string got, want;
        for (int y = 0; y < picture.height(); y += 20) {
            got += ' ' + std::to_string(qGray(picture.pixel(5, y)));
            want += ' ' + std::to_string(qGray(shown.pixel(5, c.part.top() + y)));
        }
        EXPECT_EQ(got, want) << "greys down column 5";
        EXPECT_TRUE(picture == shown.copy(c.part));
    }
    options = kept;
}
