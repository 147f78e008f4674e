// The 3-D window's parameter export on a real X server, through the program's own save panel.
// A process of its own: the shell tests of the other folder quit the program they run in.
#include "tests/app/seqPlotChecks.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/xvfb/lsmSample.h"
#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/StackSurfaceMesh.h"
#include "tests/app/view3dSettingsAnswer.h"
#include "tests/app/whenDialogUp.h"
#include "sequence/core/view/PictureOptionsDialog.h"
#include "tests/view3d/view/stackFixture.h"
#include "tests/view3d/view/slideEvents.h"
#include "app/view3dGlue.h"
#include "image/formats/ImageParamFile.h"
#include "ui/messageT.h"
#include "app/model/imageDocuments.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/core/view/BioImageFrameDrawing.h"
#include <QImage>
#include "sequence/core/view/ImageOptionItems.h"
#include "sequence/core/ImageOptionMenu.h"
#include "core/qvStatus.h"
#include "image/core/ColorLut.h"
#include "sequence/core/OverlayLink.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/LUTView.h"
#include "image/tools/BioImageUtilDlg.h"
#include "view3d/view/ShiningDot3DController.h"
#include "tests/app/shiningDotStack.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/SlideTextEditNS.h"
#include "tests/support/alertRecorder.h"
#include "platform/files/commandPeriod.h"
#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QMouseEvent>

#include "platform/gui/ApplicationNS.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QVariant>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {
// The built-in colour tables are read once on first use: the program's resources are set before
// any test of the run can ask for them.
const bool view3dExportResourcesSet = [] {
    setResourcesFolder(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources"));
    return true;
}();
} // namespace

struct View3dExportXvfbTest : SeqPlotWindowsFixture {
    // The program's main menu always holds menus of its own: the image option menus come and go
    // beside them, so a 3-D window, which carries the menus, keeps its bar and its view one size.
    View3dExportXvfbTest()
    {
        if (ApplicationNS::exists())
            programMenu = NSApp()->mainMenu()->addMenu(QStringLiteral("File"));
    }
    ~View3dExportXvfbTest() override
    {
        if (programMenu && ApplicationNS::exists())
            NSApp()->mainMenu()->removeAction(programMenu->menuAction());
        delete programMenu;
    }
    QMenu* programMenu = nullptr;
    // The glue as the start-up installs it, and a window of three 8 x 6 frames (10, 20, 30).
    BioImageWindow* openThreeFrames(const char* file)
    {
        installView3dGlue();
        makeThreeFrameImage(written);
        return openNativeImageInWindow(written, dir.filePath(QString::fromLatin1(file)));
    }
    // The glue and two windows of three-frame images, the second with the data ID `secondId`.
    std::pair<BioImageWindow*, BioImageWindow*> openTwoImages(const char* firstFile, const char* secondFile,
                                                              const char* secondId)
    {
        installView3dGlue();
        makeThreeFrameImage(firstImage);
        makeThreeFrameImage(secondImage);
        secondImage.setDataID(secondId, false);
        return {openNativeImageInWindow(firstImage, dir.filePath(QString::fromLatin1(firstFile))),
                openNativeImageInWindow(secondImage, dir.filePath(QString::fromLatin1(secondFile)))};
    }
    SeqImageOffline written{1};
    SeqImageOffline firstImage{1}, secondImage{1};
};

// The 3-D window's "Export this 3D image param" asks in the program's save panel and writes the
// image's parameter file, this view's record among its blocks; Cancel writes nothing.
TEST_F(View3dExportXvfbTest, TheThreeDWindowExportsItsParametersThroughTheSavePanel)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    BioImageWindow* w = openThreeFrames("export3d.dts");
    ASSERT_NE(w, nullptr);
    BioImageOpenGL* gl = openView3dByItem(w, 4091);
    ASSERT_NE(gl, nullptr);
    auto* win = qobject_cast<BioImage3DWindow*>(gl->window());
    ASSERT_NE(win, nullptr);
    gl->camera.eye[0] = 12.5f;   // a camera the file must carry

    const QString target = dir.filePath("view.qvprm");
    QString title, asked;
    bool accept = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<QFileDialog*>(top);
            if (!panel || !panel->isVisible())
                continue;
            title = panel->windowTitle();
            asked = panel->labelText(QFileDialog::FileName);
            if (!accept) {
                panel->reject();
                continue;
            }
            if (auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                field->setText(target);
            QMetaObject::invokeMethod(panel, "accept");
        }
    });
    answer.start(20);
    ASSERT_TRUE(bool(imageParamSavePanel()));
    EXPECT_EQ(gl->exportParams(), 257);
    win->exportParamsAction()->trigger();   // cancelled
    EXPECT_EQ(title, QStringLiteral("3D param export"));
    EXPECT_EQ(asked, QStringLiteral("3D image param file name?"));
    EXPECT_FALSE(QFileInfo::exists(target));

    accept = true;
    win->exportParamsAction()->trigger();
    answer.stop();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    view3d::Record expected = view3d::factoryDefaultRecord();
    gl->fillRecord(expected.data());
    // The camera part of the record (eye, look-at point, rotations) lies in the file.
    EXPECT_TRUE(bytes.contains(QByteArray(reinterpret_cast<const char*>(expected.data()) + 60, 32)));
    EXPECT_FALSE(QFileInfo::exists(target + ".writing"));
    gl->closeView();
}

// The 2-D data item opens the image's height surface, which follows the frame the image window
// goes to.
TEST_F(View3dExportXvfbTest, TheTwoDimensionalDataItemFollowsTheImagesFrame)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    BioImageWindow* w = openThreeFrames("height2d.dts");
    ASSERT_NE(w, nullptr);
    w->image->curDispRecord->dispMin = 0, w->image->curDispRecord->dispMax = 255;
    BioImageOpenGL* gl = openView3dByItem(w, 4088);
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(gl->viewMode, 0u);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return bool(gl->viewFlags & BioImage3D::kDrawn); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    ASSERT_EQ(gl->heights.size(), 1u);
    EXPECT_EQ(gl->heights[0].cells.bytes[0], 10);

    // The image shows its last frame (the window renders it, telling its windows).
    w->image->currentFrame = 2;
    ASSERT_EQ(w->image->renderFrame(-1, nullptr), 0);
    ASSERT_EQ(gl->heights.size(), 1u);
    EXPECT_EQ(gl->heights[0].cells.bytes[0], 30);
    gl->closeView();
}

// The 3-D items are offered by the rules of the option menu now that every image has its 3-D
// view: the views at once (the z reconstruction for a z-stack, the time stack for two frames or
// more), the 3-D movie once the view has drawn its scene. The movie takes the view's pictures,
// one for each frame as the view shows it (it was refused before: nothing gave the pictures).
TEST_F(View3dExportXvfbTest, TheThreeDMovieItemRecordsTheViewFrameByFrame)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    BioImageWindow* w = openThreeFrames("movie3d.dts");
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    img->curDispRecord->dispMin = 0, img->curDispRecord->dispMax = 255;
    const struct {
        int64_t tag;
        bool enabled;
    } before[] = {{4088, true}, {4089, false}, {4090, true}, {4091, true}, {4093, true}, {4007, false}};
    for (const auto& c : before)
        EXPECT_EQ(optionItemState(img, c.tag).enabled, c.enabled) << c.tag;

    BioImageOpenGL* gl = openView3dByItem(w, 4088);
    ASSERT_NE(gl, nullptr);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return bool(gl->viewFlags & BioImage3D::kDrawn); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    EXPECT_TRUE(optionItemState(img, 4007).enabled) << "the view has drawn";

    const QString movie = dir.filePath(QStringLiteral("view3d.mov"));
    const auto saved = imageExportUiMaker();
    imageExportUiMaker() = [movie](QWidget*) {
        BioImageExportImageData::ExportUi ui;
        ui.runPanel = [movie](const BioImageExportImageData::ExportDialogSetup& s,
                              BioImageExportImageData::ExportDialogChoice* c) {
            c->ok = true;
            c->file = fileT(QUrl::fromLocalFile(movie));
            c->frameFrom = 1;
            c->frameTo = s.frameMax;
            c->segOrFrame = true;
            return true;
        };
        return ui;
    };
    messageT item{31030, 4007, 0, nullptr};
    EXPECT_EQ(w->doCommand(&item), 0);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return QFileInfo(movie).size() > 0; },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    qvDrainMainQueue();
    imageExportUiMaker() = saved;
    // Each frame's picture, as ffmpeg decodes it: three frames, not all the same picture.
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", movie, "-f", "framemd5", "-"});
    ASSERT_TRUE(p.waitForFinished(30000));
    QStringList sums;
    for (const QString& line : QString::fromLatin1(p.readAllStandardOutput()).split('\n'))
        if (!line.startsWith('#') && !line.trimmed().isEmpty())
            sums << line.section(',', -1).trimmed();
    EXPECT_EQ(sums.size(), 3) << sums.join(' ').toStdString();
    EXPECT_GE(QSet<QString>(sums.begin(), sums.end()).size(), 2) << "the view followed the frames";
    EXPECT_EQ(img->currentFrame, 0) << "the image is left on its frame";

    gl->closeView();
    EXPECT_FALSE(optionItemState(img, 4007).enabled) << "no view open: no 3-D movie";
}

// Cancel in the settings of a 3-D view item opens nothing and keeps the settings; a z
// reconstruction of an uncalibrated z-stack is refused with its message.
TEST_F(View3dExportXvfbTest, TheItemsSettingsCancelOpensNothingAndAReconstructionNeedsThePixelSize)
{
    BioImageWindow* w = openThreeFrames("cancel3d.dts");
    ASSERT_NE(w, nullptr);
    messageT item{31030, 4091, 0, nullptr};
    ASSERT_EQ(w->doCommand(&item), 0);
    BioImageOpenGL* gl = view3dOfImageIfMade(w->image);
    ASSERT_NE(gl, nullptr);
    const int32_t stepBefore = gl->step[0];
    View3dSettingsDialog* d = shownView3dSettings();
    ASSERT_NE(d, nullptr);
    d->field(10)->setText("4");
    d->button(2)->click();
    EXPECT_EQ(gl->step[0], stepBefore);
    EXPECT_TRUE(gl->window() == nullptr || !gl->window()->isVisible());

    SeqImageOffline stack;
    ASSERT_EQ(stack.setupNewImage(vec2<int>(1, 1), 1, 8, 8, 1, 1, 3, nullptr, nullptr, 0), 0);
    ASSERT_TRUE(bool(image3DViewOpener()));
    EXPECT_EQ(image3DViewOpener()(&stack, 4089), 266);
    EXPECT_EQ(currentErrorText(), QStringLiteral("Pixel size must be set (menu -> ImageOption(Local) -> Scale...)."));
    stack.pixelSizeUm = 0.5f;
    EXPECT_EQ(image3DViewOpener()(&stack, 4089), 0);
    if (View3dSettingsDialog* left = shownView3dSettings())
        left->button(2)->click();
}

// Cancel in the settings of another 3-D view item left the open view in the item's mode: the
// window then drew its z stack as a time stack. The view keeps the mode it had.
TEST_F(View3dExportXvfbTest, CancellingAnotherItemsSettingsKeepsTheViewsMode)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    BioImageWindow* w = openThreeFrames("mode3d.dts");
    ASSERT_NE(w, nullptr);
    BioImageOpenGL* gl = openView3dByItem(w, 4091);
    ASSERT_NE(gl, nullptr);
    ASSERT_EQ(gl->viewMode, 2u);
    for (const int64_t item : {int64_t(4090), int64_t(4088)}) {
        messageT other{31030, item, 0, nullptr};
        ASSERT_EQ(w->doCommand(&other), 0);
        View3dSettingsDialog* d = shownView3dSettings();
        ASSERT_NE(d, nullptr) << item;
        EXPECT_EQ(gl->viewMode, item == 4090 ? 3u : 0u);   // the dialog is the item's
        d->button(2)->click();
        EXPECT_EQ(gl->viewMode, 2u) << item;
    }
    gl->closeView();
}

// Mode 1: another open image chosen in the settings' pop-up is stacked behind this one; Cancel
// takes back what the dialog stacked; an image closed meanwhile is skipped, never read.
TEST_F(View3dExportXvfbTest, AnotherImageIsStackedBehindAndGoesWhenItCloses)
{
    const auto opened = openTwoImages("front.dts", "back.dts", "TC02");
    // Plain names, not a structured binding: clang before 16 cannot capture those in a lambda.
    auto* const w = opened.first;
    auto* const back = opened.second;
    ASSERT_TRUE(w && back);
    const auto openSettings = [&] {
        messageT item{31030, 4091, 0, nullptr};
        EXPECT_EQ(w->doCommand(&item), 0);
        return shownView3dSettings();
    };
    const auto chooseBack = [&](View3dSettingsDialog* d) {
        QComboBox* popup = d->stackPopup();
        const int at = popup->findData(QVariant::fromValue(static_cast<void*>(back->image)));
        ASSERT_GT(at, 0);
        emit popup->activated(at);
    };
    BioImageOpenGL* gl = nullptr;
    {
        View3dSettingsDialog* d = openSettings();
        ASSERT_NE(d, nullptr);
        gl = view3dOfImageIfMade(w->image);
        EXPECT_EQ(d->stackPopup()->findData(QVariant::fromValue(static_cast<void*>(w->image))), -1);   // not itself
        chooseBack(d);
        EXPECT_EQ(gl->otherStacks.size(), 1u);
        EXPECT_EQ(d->label(36)->text(), QString("2 stacks"));
        d->button(2)->click();   // Cancel
        EXPECT_TRUE(gl->otherStacks.empty());
    }
    View3dSettingsDialog* d = openSettings();
    ASSERT_NE(d, nullptr);
    chooseBack(d);
    d->radio(35)->click();
    d->button(1)->click();
    EXPECT_EQ(gl->viewMode, 1u);
    ASSERT_EQ(gl->stack.planes.size(), 2u);
    EXPECT_LT(gl->stack.planes[1].depth, gl->stack.planes[0].depth);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return bool(gl->viewFlags & BioImage3D::kDrawn); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));

    // The stacked image closes: the view reads only its own plane.
    SeqImageOnDisk* gone = back->image;
    ASSERT_TRUE(ImageDocumentList::shared().close(gone));
    flushImageWindowEvents();
    ASSERT_EQ(gl->openWindow(nullptr), 0);
    EXPECT_EQ(gl->stack.planes.size(), 1u);
    gl->closeView();
}

// The region source "visible" takes the part the image window shows: zoomed in, the window
// shows less than the whole frame, and the region is that part (viewport width / zoom).
TEST_F(View3dExportXvfbTest, TheVisibleRegionIsWhatTheImageWindowShows)
{
    installView3dGlue();   // as the start-up installs it
    SeqImageOffline written(1);
    ASSERT_EQ(written.setupNewImage(vec2<int>(1, 1), 1, 200, 150, 1, 1, 2, nullptr, nullptr, 0), 0);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("visible3d.dts"));
    ASSERT_NE(w, nullptr);
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    view->setMagnification(1000);
    QCoreApplication::processEvents();
    ASSERT_LT(view->viewport()->width(), 200 * 10) << "the zoomed image is larger than the window";
    messageT item{31030, 4091, 0, nullptr};
    ASSERT_EQ(w->doCommand(&item), 0);
    BioImageOpenGL* gl = view3dOfImageIfMade(w->image);
    ASSERT_NE(gl, nullptr);
    View3dSettingsDialog* d = shownView3dSettings();
    ASSERT_NE(d, nullptr);
    d->regionSource(6)->click();
    EXPECT_TRUE(gl->regionFromVisible);
    const QRect port = view->viewport()->rect();
    const vec2<double> a = view->viewPosToPixel(vec2<double>(port.left(), port.top()));
    EXPECT_EQ(gl->region.o.x, std::max(0, int(std::floor(a.x))));
    EXPECT_EQ(gl->region.o.y, std::max(0, int(std::floor(a.y))));
    EXPECT_GT(gl->region.s.x, 0);
    EXPECT_LE(gl->region.o.x + gl->region.s.x, 200);
    EXPECT_LE(gl->region.o.y + gl->region.s.y, 150);
    EXPECT_LT(gl->region.s.x, 200) << "at 1000 % the window shows a part";
    EXPECT_NEAR(gl->region.s.x, view->viewport()->width() / 10.0, 2.0);
    // The image's picture options from the same dialog.
    ASSERT_TRUE(d->button(21)->isEnabled());
    bool pictureOptions = false;
    whenModalDialogUp<PictureOptionsDialog>([&pictureOptions](PictureOptionsDialog* p) {
        pictureOptions = true;
        p->reject();
    });
    d->button(21)->click();
    EXPECT_TRUE(pictureOptions);
    d->button(2)->click();
}

// The time stack asks for its analysis settings after the view's OK: their Cancel opens no
// window and keeps the settings just made; their OK stores them and opens the view.
TEST_F(View3dExportXvfbTest, TheTimeStackAsksForItsAnalysisSettingsAfterOk)
{
    installView3dGlue();   // as the start-up installs it
    SeqImageOffline written(1);
    view3dtest::makeTimeStack(written);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("analysis.dts"));
    ASSERT_NE(w, nullptr);
    const view3d::StackSurfaceAnalysisParam saved = view3d::StackSurfaceAnalysisParam::shared();
    messageT item{31030, 4090, 0, nullptr};
    ASSERT_EQ(w->doCommand(&item), 0);
    View3dSettingsDialog* settings = shownView3dSettings();
    ASSERT_NE(settings, nullptr);
    settings->field(11)->setText("2");
    settings->button(1)->click();
    StackSurfaceDialog* analysis = shownAnalysisSettings();
    ASSERT_NE(analysis, nullptr) << "asked after the view's OK";
    BioImageOpenGL* gl = view3dOfImageIfMade(w->image);
    ASSERT_NE(gl, nullptr);
    EXPECT_TRUE(!gl->window() || !gl->window()->isVisible()) << "not open before the analysis settings";
    ASSERT_TRUE(answerAnalysisSettings(false));
    QCoreApplication::processEvents();
    EXPECT_TRUE(!gl->window() || !gl->window()->isVisible()) << "Cancel opens nothing";
    EXPECT_EQ(gl->step[1], 2) << "the view's settings stay";

    ASSERT_EQ(w->doCommand(&item), 0);
    ASSERT_TRUE(acceptView3dSettings());
    analysis = shownAnalysisSettings();
    ASSERT_NE(analysis, nullptr);
    analysis->sdFactor->setValue(4.5);
    ASSERT_TRUE(answerAnalysisSettings(true));
    QCoreApplication::processEvents();
    ASSERT_NE(gl->window(), nullptr);
    EXPECT_TRUE(gl->window()->isVisible());
    EXPECT_FLOAT_EQ(float(view3d::StackSurfaceAnalysisParam::shared().sdFactor), 4.5f);
    view3d::StackSurfaceAnalysisParam::shared() = saved;
    gl->closeView();
}

// The time stack's particles are marked in red in the image window, at their centres.
TEST_F(View3dExportXvfbTest, TimeStackParticlesAreMarkedInRedInTheImageWindow)
{
    installView3dGlue();   // as the start-up installs it
    SeqImageOffline written(1);
    view3dtest::makeTimeStack(written);
    written.timeStamps = {0, 100, 200, 300, 400};
    written.setDataID("PM01", false);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("marks.dts"));
    ASSERT_NE(w, nullptr);
    BioImageOpenGL* gl = openView3dByItem(w, 4090);
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(gl->viewMode, 3u);
    gl->thresholds[0] = 1000;
    // The particle table on, as the surface analysis dialog turns it on.
    view3d::StackSurfaceAnalysisParam::shared().reportTable = true;
    ASSERT_EQ(gl->runSurfaceAnalysis(), 0);
    ASSERT_FALSE(gl->surfaceResults.empty());
    ASSERT_EQ(gl->surfaceResults[0].particles.size(), 1u);

    EXPECT_EQ(gl->particleMarks(rectT<int>(0, 0, 32, 32), rectT<double>(0, 0, 32, 32)).size(), 1u);
    // The glue's marks come with the frame's own drawing (after its scale bar and time stamp,
    // under the detected lines), not as an overlay of the window's, however often the glue is
    // installed (the image window installs overlays of its own).
    const size_t providers = BioImageWindow::overlayProviders().size();
    installView3dGlue();
    EXPECT_EQ(BioImageWindow::overlayProviders().size(), providers);
    EXPECT_TRUE(bool(bioImageDrawing::frameMarks3D()));
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    view->repaint();
    const QImage shot = view->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            red += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
        }
    EXPECT_GE(red, 5);   // one plus, five pixels each way at least at zoom 1
    gl->closeView();
}

// The time stack of a series with one z slice shows the frame as its window renders it (the
// start-up's renderer), in place of the frame planes; when the image renders another frame the
// view shows that one.
TEST_F(View3dExportXvfbTest, ATimeStackOfOneSliceShowsTheFrameAsItsWindowRendersIt)
{
    BioImageWindow* w = openThreeFrames("overlay3d.dts");
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* image = w->image;
    // Frame 0 bright on the right half, frame 2 bright on the left half.
    for (int64_t f : {0, 2}) {
        auto* px = static_cast<uint8_t*>(image->rawDataPtr(f, 0, 0));
        ASSERT_NE(px, nullptr);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                px[y * 8 + x] = uint8_t(((x >= 4) == (f == 0)) ? 200 : 0);
    }
    BioImageOpenGL* gl = openView3dByItem(w, 4090);
    ASSERT_NE(gl, nullptr);
    ASSERT_EQ(gl->viewMode, 3u);
    // Where the frame's bright half shows: the mean x of the shot's pixels in its rendered colour.
    const auto brightSide = [&](int64_t frame, int brightColumn) {
        const QImage rendered = BioImageWindow::renderFrame(image, frame);
        EXPECT_EQ(gl->renderedOverlay, rendered.convertToFormat(QImage::Format_RGBA8888)) << "as the window renders it";
        const QRgb bright = rendered.pixel(brightColumn, 3);
        EXPECT_NE(bright, rendered.pixel(7 - brightColumn, 3)) << "halves differ " << std::hex << bright;
        const QImage shot = gl->makeImage();
        double sumX = 0;
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if ((shot.pixel(x, y) & 0xffffff) == (bright & 0xffffff))
                    sumX += x, ++n;
        EXPECT_GT(n, 30) << "frame " << frame;
        return n > 0 ? sumX / n - shot.width() / 2.0 : 0.0;
    };
    ASSERT_FALSE(gl->renderedOverlay.isNull());
    EXPECT_EQ(gl->renderedOverlay.size(), QSize(8, 6)) << "the whole frame as the region";
    const double side0 = brightSide(0, 6);

    image->setFrame(2, false);
    ASSERT_EQ(image->renderFrame(2, nullptr), 0);
    ASSERT_EQ(gl->message(31040, image), 0);
    const double side2 = brightSide(2, 1);
    // The picture lies in the stack's back plane, behind the scene's centre, so the camera turned
    // about that centre shows it off the middle of the view: the halves are told apart by where
    // each lies, frame 0's right half right of frame 2's left half.
    EXPECT_GT(side0 - side2, 2.0) << "the bright half moved to the other side: " << side0 << " " << side2;
    // A slice change or a belt drag leaves the stack as it shows: the record is passed on.
    for (bool* flag : {&image->zSliceChanging, &image->dispRangeDragging}) {
        *flag = true;
        EXPECT_EQ(gl->message(31040, image), kErrNotSupported);
        *flag = false;
    }
    gl->closeView();
}

// 2-D data of an image with an overlay image: the overlay image, as its own window renders it,
// is drawn over the height surface; without the link nothing of it shows.
TEST_F(View3dExportXvfbTest, TwoDimensionalDataShowsItsOverlayImageAsThatWindowRendersIt)
{
    const auto [w, over] = openTwoImages("base.dts", "top.dts", "OV02");
    ASSERT_TRUE(w && over);
    // The base dark and flat; the overlay image bright on its right half, dark on its left.
    for (int64_t f = 0; f < 3; ++f) {
        std::memset(w->image->rawDataPtr(f, 0, 0), 0, 48);
        auto* px = static_cast<uint8_t*>(over->image->rawDataPtr(f, 0, 0));
        for (int i = 0; i < 48; ++i)
            px[i] = uint8_t(i % 8 >= 4 ? 200 : 0);
    }
    ASSERT_EQ(linkOverlay(&w->image->overlayLink, &over->image->overlayLink), 0);
    BioImageOpenGL* gl = openView3dByItem(w, 4088);
    ASSERT_NE(gl, nullptr);
    ASSERT_EQ(gl->viewMode, 0u);
    const QImage rendered = BioImageWindow::renderFrame(over->image, over->image->currentFrame);
    EXPECT_EQ(gl->renderedOverlay, rendered.convertToFormat(QImage::Format_RGBA8888)) << "as its window renders it";
    const QRgb bright = rendered.pixel(6, 3);
    ASSERT_NE(bright, rendered.pixel(1, 3));
    const auto brightPixels = [&] {
        const QImage shot = gl->makeImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += qGray(shot.pixel(x, y)) >= qGray(bright) - 8;
        return n;
    };
    EXPECT_GT(brightPixels(), 30) << "the overlay image's bright half shows";

    ASSERT_EQ(unlinkOverlay(&w->image->overlayLink, &over->image->overlayLink), 0);
    ASSERT_EQ(w->image->renderFrame(w->image->currentFrame, nullptr), 0);
    ASSERT_EQ(gl->message(31040, w->image), 0);
    EXPECT_TRUE(gl->renderedOverlay.isNull());
    EXPECT_EQ(brightPixels(), 0) << "no overlay image, nothing bright";
    gl->closeView();
}

namespace {
// One left-button event (press, move with the button held, release) at a position in `w`.
void sendShiningDotBeltMouse(QWidget* w, QEvent::Type type, QPointF pos)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
} // namespace

// The shining-dot window shows every slice: stepping through the slices in the side panel and
// dragging the colour-table belt redraw the image window without rendering the cloud again; the
// drag's end does, once.
TEST_F(View3dExportXvfbTest, SliceStepsAndABeltDragKeepTheShiningDotRender)
{
    installView3dGlue();
    installUtilPanelLutView();
    const auto stack = smallShiningDotStack();
    BioImageWindow* w = openNativeImageInWindow(*stack, dir.filePath(QStringLiteral("dots.dts")));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* image = w->image;
    messageT run{31030, 4092, 0, nullptr};
    ASSERT_EQ(w->doCommand(&run), 0);
    ShiningDot3DController* dot = shiningDotOfImage(image);
    ASSERT_NE(dot, nullptr);
    const auto settled = [&] {
        dot->view()->update();
        return qvRunMainQueueUntil(
            [&] { return !image->dispBufferStale && !dot->renderPending() && !dot->isRendering() && dot->renderCount() > 0; },
            dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC));
    };
    const auto windowPainted = [&] {
        return qvRunMainQueueUntil([&] { return !image->dispBufferStale; },
                                   dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_SEC));
    };
    ASSERT_TRUE(settled());
    const int renders = dot->renderCount();

    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.openPanel(), 0);
    panel.attach(image, true);
    auto* next = qobject_cast<QAbstractButton*>(panel.viewWithTag(44));
    ASSERT_NE(next, nullptr);
    next->click();
    EXPECT_EQ(image->currentZslice(), 1);
    EXPECT_TRUE(image->zSliceChanging);
    ASSERT_TRUE(windowPainted());
    EXPECT_FALSE(image->zSliceChanging) << "the render of the new slice ends the change";
    EXPECT_FALSE(dot->renderPending()) << "no render for a slice step";
    EXPECT_EQ(dot->renderCount(), renders);

    // The frame rendered for another reason reaches the window again.
    image->dispBufferStale = true;
    image->redrawView(nullptr);
    ASSERT_TRUE(windowPainted());
    EXPECT_TRUE(dot->renderPending()) << "a frame rendered anew renders the cloud again";
    ASSERT_TRUE(settled());
    const int before = dot->renderCount();

    auto* belt = dynamic_cast<LUTView*>(panel.viewWithTag(9014));
    ASSERT_NE(belt, nullptr);
    DispLutRecord& r = *image->curDispRecord;
    r.dispMin = 0;
    r.dispMax = 255;
    r.lutMin = 0;
    r.lutMax = 255;
    panel.attach(image, true);
    const rectT<double> f = belt->belt().beltFrame();
    const double x = f.minX() + 5;
    sendShiningDotBeltMouse(belt, QEvent::MouseButtonPress, QPointF(x, f.maxY() - 255));
    sendShiningDotBeltMouse(belt, QEvent::MouseMove, QPointF(x, f.maxY() - 192));
    EXPECT_LT(r.dispMax, 255) << "the drag moved the top of the range";
    EXPECT_TRUE(image->dispRangeDragging);
    ASSERT_TRUE(windowPainted());
    sendShiningDotBeltMouse(belt, QEvent::MouseMove, QPointF(x, f.maxY() - 128));
    ASSERT_TRUE(windowPainted());
    EXPECT_FALSE(dot->renderPending()) << "no render while the belt is dragged";
    EXPECT_EQ(dot->renderCount(), before);

    sendShiningDotBeltMouse(belt, QEvent::MouseButtonRelease, QPointF(x, f.maxY() - 128));
    EXPECT_FALSE(image->dispRangeDragging);
    ASSERT_TRUE(windowPainted());
    EXPECT_TRUE(dot->renderPending()) << "the drag's end renders with the final range";
    ASSERT_TRUE(settled());
    EXPECT_EQ(dot->renderCount(), before + 1);

    panel.attach(nullptr);
    dot->close();
    QCoreApplication::processEvents();
}

namespace {

// The pixels of a picture that differ from those of another of the same size.
int pixelsChanged(const QImage& a, const QImage& b)
{
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
}

} // namespace

// The LSM sample's plane (read by python3-tifffile) as particle surfaces. The sample holds one
// plane, and one plane encloses no volume (the voxel faces of a particle are those between two
// planes), so the plane is written as five frames: the time stack of their window (item 4090)
// analysed at twice the plane's mean finds its bright cells, each a column through the five
// frames, drawn as lit surfaces. The screenshot, turned to show their sides, is kept in the
// build folder.
TEST_F(View3dExportXvfbTest, TheLsmSampleIn3DAsParticleSurfaces)
{
    installView3dGlue();
    QString error;
    const QByteArray raw = readLsmSamplePixels(&error);
    ASSERT_EQ(raw.size(), 512 * 512 * 2) << error.toStdString();
    ASSERT_EQ(written.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 512, 512, 1, 5, 1,
                                    [&raw](SeqImageOnDisk* im) {
                                        for (int64_t f = 0; f < 5; ++f)
                                            std::memcpy(im->rawDataPtr(f, 0, 0), raw.constData(), size_t(raw.size()));
                                        return statusT(0);
                                    },
                                    nullptr, 0),
              0);
    written.setDataID("LSM01", false);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("lsmParticles.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    const auto* px = static_cast<const uint16_t*>(img->rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    double mean = 0;
    for (int i = 0; i < 512 * 512; ++i)
        mean += px[i];
    mean /= 512.0 * 512.0;
    BioImageOpenGL* gl = openView3dByItem(w, 4090);
    ASSERT_NE(gl, nullptr);
    ASSERT_EQ(gl->viewMode, 3u);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return gl->window()->windowHandle() && gl->window()->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    gl->camera.rotationY = -20;
    gl->camera.rotationX = -40;
    // The whole plane in the picture: the eye on the axis of the view.
    gl->camera.eye[0] = gl->camera.eye[1] = 0;
    gl->camera.eye[2] = float(1.1 * gl->micronsPerUnit);
    const QImage plain = gl->makeImage();
    gl->thresholds[0] = 2 * mean;
    gl->minParticlePixels = 20;
    view3d::StackSurfaceAnalysisParam::shared().reportTable = false;
    ASSERT_EQ(gl->runSurfaceAnalysis(), 0);
    ASSERT_FALSE(gl->surfaceResults.empty());
    const view3d::StackSurfaceChannelResult& r = gl->surfaceResults[0];
    ASSERT_GT(r.particles.size(), 1u);
    ASSERT_NE(r.surface, nullptr);
    EXPECT_FALSE(r.surface->triangles.empty());
    const QImage shot = gl->makeImage();
    ASSERT_EQ(shot.size(), plain.size());
    shot.save(QString(QV_BINARY_DIR) + "/lsm3dParticleSurfaces.png");
    EXPECT_GT(pixelsChanged(shot, plain), 500) << "the surfaces show";
    gl->closeView();
}

// The LSM sample's plane in the red colour table, seen through the shining dot (item 4092):
// the cloud is drawn in its channel's table. The screenshot is kept in the build folder.
TEST_F(View3dExportXvfbTest, TheLsmSampleAsAShiningDotInItsColourTable)
{
    installView3dGlue();
    BioImageWindow* w = openLsmSampleWindow(dir.filePath("lsmDot.dts"));
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    const auto* px = static_cast<const uint16_t*>(img->rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    double peak = 0;
    for (int i = 0; i < 512 * 512; ++i)
        peak = std::max(peak, double(px[i]));
    img->dispLut[0].dispMin = 0;
    img->dispLut[0].dispMax = peak / 2;
    ASSERT_NE(ColorLut::lutOfIndex(8007, img), nullptr);
    img->dispLut[0].lutID = 8007;   // the red table
    messageT run{31030, 4092, 0, nullptr};
    ASSERT_EQ(w->doCommand(&run), 0);
    ShiningDot3DController* dot = shiningDotOfImage(img);
    ASSERT_NE(dot, nullptr);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return dot->window()->windowHandle() && dot->window()->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    dot->view()->update();
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return !dot->renderPending() && !dot->isRendering() && dot->renderCount() > 0; },
                                    dispatch_time(DISPATCH_TIME_NOW, 60 * NSEC_PER_SEC)));
    const QImage shot = dot->view()->makeImage();
    ASSERT_FALSE(shot.isNull());
    shot.save(QString(QV_BINARY_DIR) + "/lsmShiningDotRedTable.png");
    // The sample's cells come out red; the grey axes drawn over them are the only others.
    int lit = 0, reddish = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qRed(p) > 40) {
                ++lit;
                reddish += qGreen(p) * 2 < qRed(p) && qBlue(p) * 2 < qRed(p);
            }
        }
    EXPECT_GT(lit, 500);
    EXPECT_GT(reddish, lit * 8 / 10) << reddish << " of " << lit;
    dot->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The stack of an image of one slice and one frame read from a file of three packets (item
// 4091): one plane a packet, the first in front, read with the image's updates suppressed; the
// image is left on the packet it showed, and meanwhile the view passes the frame notices on.
TEST_F(View3dExportXvfbTest, AStackOfOnePlaneTakesOnePlaneAPacketOfItsFile)
{
    installView3dGlue();
    const QString path = dir.filePath("packets.dts");
    for (int k = 0; k < 2; ++k) {
        SeqImageOffline seq(1);
        ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 6, 4, 1, 1, 1, nullptr, nullptr, 0), 0);
        std::memset(seq.rawDataPtr(0, 0, 0), 10 * (k + 1), 24);
        seq.setDataID("PK01", false);
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        ASSERT_EQ(appendNativeImagePacket(&seq, f), 0);
    }
    ASSERT_EQ(written.setupNewImage(vec2<int>(1, 1), 1, 6, 4, 1, 1, 1, nullptr, nullptr, 0), 0);
    std::memset(written.rawDataPtr(0, 0, 0), 30, 24);
    written.setDataID("PK01", false);
    BioImageWindow* w = openNativeImageInWindow(written, path);
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    ASSERT_EQ(img->packetCount(), 3);
    ASSERT_EQ(img->goToPacket(1, true), 0);
    BioImageOpenGL* gl = openView3dByItem(w, 4091);
    ASSERT_NE(gl, nullptr);
    ASSERT_EQ(gl->viewMode, 2u);
    EXPECT_EQ(gl->stack.plan.source, view3d::StackPlan::Packets);
    ASSERT_EQ(gl->stack.planes.size(), 3u);
    const double d = double(gl->planeSpacing) * gl->stack.geometry.zScale;
    ASSERT_GT(d, 0);
    EXPECT_DOUBLE_EQ(gl->stack.planes[0].depth, d);
    EXPECT_DOUBLE_EQ(gl->stack.planes[1].depth, 0.0);
    EXPECT_DOUBLE_EQ(gl->stack.planes[2].depth, -d);
    EXPECT_EQ(gl->pointClouds.size(), 3u);
    EXPECT_EQ(img->packetIndex(), 1) << "back on the packet it showed";
    EXPECT_FALSE(img->updateSuppressed);

    ASSERT_TRUE(qvRunMainQueueUntil([&] { return gl->window()->windowHandle() && gl->window()->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    ASSERT_FALSE(gl->makeImage().isNull());
    img->updateSuppressed = true;
    EXPECT_EQ(gl->message(31040, img), 270) << "passed on while the image's updates are suppressed";
    img->updateSuppressed = false;
    EXPECT_EQ(gl->message(31040, img), 0);
    gl->closeView();
}

// The panel's number fields of a stack opened from the image window (item 4091) slide under the
// mouse and the wheel. A notch over the rotation about y steps it by 0.21 degree; a drag up from
// the eye's x field walks the fine decade table from 100 (one step for each 3 points beyond the
// field's top edge: 4 points up is 2 steps, 120; 10 points up 4 steps, 140), the camera moving
// and the picture changing at each step while the button is still down; a double click types,
// and Return moves the eye.
TEST_F(View3dExportXvfbTest, ThePanelsNumberFieldsSlideUnderTheMouseAndTheWheel)
{
    BioImageWindow* w = openThreeFrames("slide3d.dts");
    ASSERT_NE(w, nullptr);
    BioImageOpenGL* gl = openView3dByItem(w, 4091);
    ASSERT_NE(gl, nullptr);
    auto* win = qobject_cast<BioImage3DWindow*>(gl->window());
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return gl->window()->windowHandle() && gl->window()->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    ASSERT_EQ(gl->camera.eye[0], 100.0f);   // the default record's eye
    ASSERT_EQ(gl->camera.rotationY, 0.0);
    const QImage before = gl->makeImage();

    QLineEdit* rotation = win->paramField(17);
    ASSERT_NE(qobject_cast<SlideTextEditNS*>(rotation), nullptr);
    view3dtest::turnWheelOver(rotation, 1);
    EXPECT_NEAR(gl->camera.rotationY, 0.21, 1e-6);
    EXPECT_EQ(rotation->text(), QString("0.21"));
    view3dtest::turnWheelOver(rotation, -3);
    EXPECT_NEAR(gl->camera.rotationY, -0.42, 1e-6);
    EXPECT_EQ(rotation->text(), QString("-0.42"));
    const QImage turned = gl->makeImage();
    EXPECT_NE(turned, before);

    // A slide ends when its window stops being active: the window's activation settles first.
    win->activateWindow();
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return QApplication::activeWindow() == win; },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    QCoreApplication::processEvents();
    QLineEdit* eyeX = win->paramField(5);
    const QPoint centre = eyeX->mapToGlobal(eyeX->rect().center());
    const int top = eyeX->mapToGlobal(QPoint(0, 0)).y();
    std::vector<float> seen;   // the eye's x after each step, while the button is down
    std::vector<QString> shown;
    bool changedMidway = false;
    int stage = 0, ticks = 0;
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, [&] {
        ++ticks;
        if (stage == 0) {
            view3dtest::postFieldMouse(eyeX, QEvent::MouseMove, QPoint(centre.x(), top - 4));
            stage = 1;
        } else if (stage == 1 && (gl->camera.eye[0] != 100.0f || ticks > 200)) {
            seen.push_back(gl->camera.eye[0]);
            shown.push_back(eyeX->text());
            changedMidway = gl->makeImage() != turned;
            view3dtest::postFieldMouse(eyeX, QEvent::MouseMove, QPoint(centre.x(), top - 10));
            stage = 2;
        } else if (stage == 2 && (gl->camera.eye[0] != seen.back() || ticks > 400)) {
            seen.push_back(gl->camera.eye[0]);
            shown.push_back(eyeX->text());
            view3dtest::postFieldMouse(eyeX, QEvent::MouseButtonRelease, QPoint(centre.x(), top - 10));
            stage = 3;
            steps.stop();
        }
    });
    steps.start(5);
    QTest::mousePress(eyeX, Qt::LeftButton, Qt::NoModifier, eyeX->rect().center());
    steps.stop();
    ASSERT_EQ(stage, 3) << ticks << " eye " << gl->camera.eye[0] << " " << eyeX->text().toStdString();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], 120.0f);
    EXPECT_EQ(shown[0], QString("120"));
    EXPECT_TRUE(changedMidway) << "the picture follows the drag before the button is up";
    EXPECT_EQ(seen[1], 140.0f);
    EXPECT_EQ(gl->camera.eye[0], 140.0f);
    EXPECT_EQ(eyeX->text(), QString("140"));
    EXPECT_EQ(gl->camera.eye[1], 100.0f) << "only x moved";

    // Typing: a click (its slide ends at once), a double click, the text, Return.
    QLineEdit* distance = win->paramField(21);
    view3dtest::postFieldMouse(distance, QEvent::MouseButtonRelease, distance->mapToGlobal(distance->rect().center()));
    QTest::mousePress(distance, Qt::LeftButton, Qt::NoModifier, distance->rect().center());
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(distance->rect().center()),
                      distance->mapToGlobal(QPointF(distance->rect().center())), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(distance, &twice);
    ASSERT_TRUE(static_cast<SlideTextEditNS*>(distance)->typingMode());
    distance->selectAll();
    QTest::keyClicks(distance, "50");
    QTest::keyClick(distance, Qt::Key_Return);
    EXPECT_NEAR(view3d::eyeDistance(gl->camera), 50, 1e-3);
    EXPECT_EQ(distance->text(), QString("50"));
    EXPECT_FALSE(static_cast<SlideTextEditNS*>(distance)->typingMode());
    gl->closeView();
}

namespace {

// Whether every pixel of a picture has the colour of its first.
bool isUniform(const QImage& im)
{
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            if (im.pixel(x, y) != im.pixel(0, 0))
                return false;
    return true;
}

} // namespace

// The z reconstruction of several slices (item 4089) shows its surface analysis alone, never the
// slices themselves (it drew them as textured planes, or their outlines, under the surfaces):
// before the analysis the picture is the background only, outlines on or off; after it the bright
// column's surface shows, and hidden in its browser the background is all that is left.
TEST_F(View3dExportXvfbTest, AReconstructionOfSeveralSlicesShowsItsSurfacesAlone)
{
    AlertRecorder alerts;
    installView3dGlue();
    view3dtest::makeStack(written, 8, 24);   // 32 x 32, five slices, a bright column
    written.pixelSizeUm = 0.5f;
    written.setDataID("ZR01", false);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("reconstruction.dts"));
    ASSERT_NE(w, nullptr);
    w->image->pixelSizeUm = 0.5f;
    w->image->curDispRecord->dispMin = 0, w->image->curDispRecord->dispMax = 4000;
    BioImageOpenGL* gl = openView3dByItem(w, 4089);
    ASSERT_NE(gl, nullptr);
    ASSERT_EQ(gl->viewMode, 4u);
    gl->firstPlane = 0, gl->lastPlane = 4;
    gl->backgroundColor[0] = gl->backgroundColor[1] = gl->backgroundColor[2] = 0;
    ASSERT_EQ(gl->openWindow(nullptr), 0);
    ASSERT_EQ(gl->stack.planes.size(), 5u);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return gl->window()->windowHandle() && gl->window()->windowHandle()->isExposed(); },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)));
    gl->camera.rotationY = 50;
    gl->camera.rotationX = 65;
    const QImage before = gl->makeImage();
    ASSERT_FALSE(before.isNull());
    EXPECT_TRUE(isUniform(before)) << "no planes under the surfaces";
    EXPECT_EQ(qRed(before.pixel(0, 0)) + qGreen(before.pixel(0, 0)) + qBlue(before.pixel(0, 0)), 0);
    gl->wireframe = true;
    EXPECT_TRUE(isUniform(gl->makeImage())) << "nor their outlines";
    gl->wireframe = false;

    gl->thresholds[0] = 1000;
    view3d::StackSurfaceAnalysisParam::shared().reportTable = false;
    ASSERT_EQ(gl->runSurfaceAnalysis(), 0);
    ASSERT_EQ(gl->surfaceResults.size(), 1u);
    ASSERT_EQ(gl->surfaceResults[0].particles.size(), 1u);
    const QImage shot = gl->makeImage();
    shot.save(QString(QV_BINARY_DIR) + "/view3dReconstructionSurfaces.png");
    EXPECT_GT(pixelsChanged(shot, before), 100) << "the column's surface";
    gl->surfaceResults[0].particles[0].show = false;
    EXPECT_EQ(gl->makeImage(), before);
    gl->closeView();
}

namespace {

// 32 x 32, three z slices and five frames of 16 bits: the square 8 … 23 in x and y in every
// slice, bright (8000) in the middle frame, about 2000 in the others.
void makeSlicedTimeStack(SeqImageOffline& img)
{
    ASSERT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 32, 32, 1, 5, 3,
                                [](SeqImageOnDisk* im) -> statusT {
                                    for (int64_t f = 0; f < 5; ++f)
                                        for (int64_t z = 0; z < 3; ++z) {
                                            auto* p = static_cast<uint16_t*>(im->rawDataPtr(f, 0, z));
                                            for (int y = 8; y < 24; ++y)
                                                for (int x = 8; x < 24; ++x)
                                                    p[y * 32 + x] = uint16_t(f == 2 ? 8000 : 2000 + 100 * f);
                                        }
                                    return 0;
                                },
                                nullptr, 0),
              0);
}

int visibleTopWindowCount()
{
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        n += top->isVisible();
    return n;
}

// Chooses the time-stack item of `w` and presses OK in its settings and in the analysis
// settings, with `threshold` for the first channel; the image's 3-D view, or null.
BioImageOpenGL* openTimeStackWithThreshold(BioImageWindow* w, double threshold)
{
    messageT record{31030, 4090, 0, nullptr};
    if (w->doCommand(&record) != 0 || !acceptView3dSettings())
        return nullptr;
    StackSurfaceDialog* analysis = shownAnalysisSettings();
    if (!analysis || analysis->thresholdBoxes.empty())
        return nullptr;
    analysis->thresholdBoxes[0]->setValue(threshold);
    if (!answerAnalysisSettings(true))
        return nullptr;
    return view3dOfImageIfMade(w->image);
}

} // namespace

// A time stack of several slices shows its particle surfaces as soon as it opens, without the
// analysis being chosen from the menu; the result stack opens with it.
TEST_F(View3dExportXvfbTest, ATimeStackOfSeveralSlicesShowsItsSurfacesOnOpening)
{
    installView3dGlue();   // as the start-up installs it
    const view3d::StackSurfaceAnalysisParam saved = view3d::StackSurfaceAnalysisParam::shared();
    view3d::StackSurfaceAnalysisParam::shared().showResultStack = true;
    SeqImageOffline written(1);
    makeSlicedTimeStack(written);
    written.setDataID("SO01", false);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("sliced.dts"));
    ASSERT_NE(w, nullptr);
    const int windowsBefore = visibleTopWindowCount();
    BioImageOpenGL* gl = openTimeStackWithThreshold(w, 1000);
    ASSERT_NE(gl, nullptr);
    ASSERT_NE(gl->window(), nullptr);
    EXPECT_TRUE(gl->window()->isVisible());
    EXPECT_EQ(gl->viewMode, 3u);
    ASSERT_TRUE(gl->showsOnlySurfaces());
    ASSERT_EQ(gl->surfaceResults.size(), 1u);
    EXPECT_EQ(gl->surfaceResults[0].particles.size(), 1u);
    // The view and the result stack, handed to the main thread by the analysis.
    EXPECT_TRUE(qvRunMainQueueUntil([&] { return visibleTopWindowCount() >= windowsBefore + 2; },
                                    dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC)))
        << "the result stack opens";
    EXPECT_GT(view3dtest::litPixels(gl->makeImage()), 20);
    view3d::StackSurfaceAnalysisParam::shared() = saved;
    gl->closeView();
}

// A smooth-surface time stack of several slices with a threshold above every pixel: labelling
// finds no particle before any surface is built, so the user is told there is no particle (not
// that a surface found no pixel), and nothing is drawn.
TEST_F(View3dExportXvfbTest, ATimeStackWithAThresholdAboveEveryPixelSaysNoParticleAndDrawsNothing)
{
    AlertRecorder alerts;
    installView3dGlue();
    const view3d::StackSurfaceAnalysisParam saved = view3d::StackSurfaceAnalysisParam::shared();
    view3d::StackSurfaceAnalysisParam::shared().simpleMethod = true;
    view3d::StackSurfaceAnalysisParam::shared().backgroundMode = 0;
    SeqImageOffline written(1);
    makeSlicedTimeStack(written);
    written.setDataID("SO03", false);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("dark.dts"));
    ASSERT_NE(w, nullptr);
    BioImageOpenGL* gl = openTimeStackWithThreshold(w, 1e6);
    ASSERT_NE(gl, nullptr);
    ASSERT_NE(gl->window(), nullptr);
    ASSERT_EQ(gl->surfaceResults.size(), 1u);
    const view3d::StackSurfaceChannelResult& r = gl->surfaceResults[0];
    ASSERT_NE(dynamic_cast<const view3d::EachStackSurface_marchingCube*>(r.surface.get()), nullptr);
    EXPECT_GE(r.surface->dims[2], 2) << "a volume, not one plane";
    EXPECT_EQ(alerts.texts, QStringList{"No particle was found. Check parameters (e.g. threshold)."});
    EXPECT_TRUE(r.particles.empty());
    EXPECT_TRUE(r.surface->triangles.empty());
    EXPECT_EQ(view3dtest::litPixels(gl->makeImage()), 0);
    view3d::StackSurfaceAnalysisParam::shared() = saved;
    gl->closeView();
}

// Command-period during the analysis on opening leaves the view empty: no results, no Log
// windows or result stacks.
TEST_F(View3dExportXvfbTest, ACancelledAnalysisOnOpeningLeavesNoResultsAndOpensNothing)
{
    installView3dGlue();
    const view3d::StackSurfaceAnalysisParam saved = view3d::StackSurfaceAnalysisParam::shared();
    view3d::StackSurfaceAnalysisParam::shared().showResultStack = true;
    SeqImageOffline written(1);
    makeSlicedTimeStack(written);
    written.setDataID("SO02", false);
    BioImageWindow* w = openNativeImageInWindow(written, dir.filePath("cancelled.dts"));
    ASSERT_NE(w, nullptr);
    const int windowsBefore = visibleTopWindowCount();
    setCommandPeriodDown(true);
    BioImageOpenGL* gl = openTimeStackWithThreshold(w, 1000);
    setCommandPeriodDown(false);
    ASSERT_NE(gl, nullptr);
    ASSERT_NE(gl->window(), nullptr);
    EXPECT_TRUE(gl->surfaceResults.empty());
    QCoreApplication::processEvents();
    EXPECT_LE(visibleTopWindowCount(), windowsBefore + 1) << "only the view itself opens";
    EXPECT_EQ(view3dtest::litPixels(gl->makeImage()), 0);

    // Chosen again, the analysis runs and the surfaces show.
    ASSERT_EQ(gl->runSurfaceAnalysis(), 0);
    EXPECT_EQ(gl->surfaceResults.size(), 1u);
    EXPECT_GT(view3dtest::litPixels(gl->makeImage()), 20);
    view3d::StackSurfaceAnalysisParam::shared() = saved;
    gl->closeView();
}
