// The image option menus in the menu bar: inserted once before Misc Option while an image window
// is main, taken out when it resigns; their items validated and run by the image window.
#include "ApplicationNS.h"
#include "BioImageOptionMenus.h"
#include "BioImageWindow.h"
#include "ImageOptionItems.h"
#include "ImageOptionMenu.h"
#include "QVControl.h"
#include "NativeImageFile.h"
#include "OpenOneFile.h"
#include "PacketLocation.h"
#include "SeqImageOffline.h"
#include "SeqGlobalSettings.h"
#include "SeqImageOptionMenu.h"
#include "BioImageShowGrid.h"
#include "BioImageView.h"
#include "dialogT.h"
#include "wincNS.h"
#include "SeqWatershedSegmentationWindow.h"
#include "TomographyWindow.h"
#include "StackSurfaceImages.h"
#include "WindowNS.h"
#include "appMenus.h"
#include "imageDocuments.h"
#include "nativeImageWindow.h"
#include "menuT.h"
#include "messageT.h"
#include "pref.h"
#include "qvDispatch.h"

#include <QAbstractButton>
#include <algorithm>
#include <QAction>
#include <QTimer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QCheckBox>

namespace {

struct ImageOptionMenusTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        installImageFileReaders();
        BioImageWindow::install();
        if (!miscOptionMenu().nsMenu)
            miscOptionMenu().build(nullptr);
    }
    void TearDown() override
    {
        installImageOptionMenus(false);
        ImageDocumentList::shared().closeAll();
        qvDrainMainQueue();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        ImageBase::setWindowHooks({});
        SeqImageOnDisk::displayHooks() = {};
    }
    QTemporaryDir dir;
    // A one-channel native image of 4 x 3 unsigned 8-bit pixels, opened in its window.
    // A 4 x 3 image of one frame; `planes` z planes of 40 x 30 pixels when given.
    BioImageWindow* openImage(int64_t planes = 1)
    {
        const QString p = dir.filePath(planes > 1 ? "stack.dts" : "one.dts");
        SeqImageOffline seq(1);
        const int w = planes > 1 ? 40 : 4, h = planes > 1 ? 30 : 3;
        EXPECT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, w, h, 1, 1, planes, nullptr, nullptr, 0), 0);
        return openNativeImageInWindow(seq, p);
    }
};

QStringList menuBarTitles()
{
    QStringList out;
    for (QAction* a : NSApp()->mainMenu()->actions())
        if (a->menu())
            out << a->menu()->title();
    return out;
}

QAction* optionItemWithTag(menuT& m, int64_t tag)
{
    for (QAction* a : m.nsMenu->actions())
        if (menuItemTag(a) == tag)
            return a;
    return nullptr;
}

} // namespace

TEST_F(ImageOptionMenusTest, ActivationInsertsBothMenusOnceBeforeMiscOptionAndResigningRemovesThem)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    w->activate(true);
    const QStringList titles = menuBarTitles();
    EXPECT_EQ(titles.count(QStringLiteral("ImageOption(general)")), 1);
    EXPECT_EQ(titles.count(QStringLiteral("ImageOption(each image)")), 1);
    const qsizetype g = titles.indexOf(QStringLiteral("ImageOption(general)"));
    ASSERT_GE(g, 0);
    ASSERT_LT(g + 2, titles.size());
    EXPECT_EQ(titles[g + 1], QStringLiteral("ImageOption(each image)"));
    EXPECT_EQ(titles[g + 2], QStringLiteral("Misc Option"));
    w->activate(false);
    EXPECT_FALSE(menuBarTitles().contains(QStringLiteral("ImageOption(general)")));
    EXPECT_FALSE(menuBarTitles().contains(QStringLiteral("ImageOption(each image)")));
}

TEST_F(ImageOptionMenusTest, ItemsAreValidatedByTheMainWindowAndCommandsRunOnItsImage)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    local.mainWindow = w->window();
    local.update();
    ASSERT_NE(optionItemWithTag(local, 4042), nullptr);
    EXPECT_FALSE(optionItemWithTag(local, 4042)->isEnabled()) << "gap correction needs two channels";
    EXPECT_TRUE(optionItemWithTag(local, 4152)->isEnabled()) << "one channel divides into F1/F2";
    EXPECT_FALSE(menuItemChecked(optionItemWithTag(local, 4038)));
    EXPECT_EQ(optionItemWithTag(local, 4065)->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));

    // Mirror through the window's command route, then validated as marked.
    messageT run{31030, 4038, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    EXPECT_TRUE(w->image->stored.mirrorImage);
    local.update();
    EXPECT_TRUE(menuItemChecked(optionItemWithTag(local, 4038)));
    messageT other{31030, 4037, 0, nullptr};
    EXPECT_EQ(w->doCommand(&other), 270) << "a sequence command this window does not run";

    // Without a main window nothing is handled; a window without a windowT disables every item.
    local.mainWindow = nullptr;
    local.update();
    EXPECT_FALSE(optionItemWithTag(local, 4152)->isEnabled());
    if (!NSApp()->mainWindow()) {
        EXPECT_EQ(local.doMenuCommand(4038), -9874);
    } else if (NSApp()->mainWindow() == w->window()) {
        EXPECT_EQ(local.doMenuCommand(4038), 0);
        EXPECT_FALSE(w->image->stored.mirrorImage) << "the chosen item runs on the main window's image";
        EXPECT_EQ(local.doMenuCommand(4037), -9874) << "not handled by the document";
    }
    EXPECT_EQ(local.doMenuCommand(0), -9874);
}

TEST_F(ImageOptionMenusTest, TheKeepSubmenuFollowsTheMasterSwitch)
{
    const BioImage::KeepParamSwitches saved = BioImage::keepParams;
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageGlobalOptionMenuT& global = imageGlobalOptionMenu();
    global.keepSubmenu.mainWindow = w->window();
    BioImage::keepParams = {};
    global.keepSubmenu.update();
    for (int64_t tag : {4024, 4026, 4027, 4028, 4029})
        EXPECT_FALSE(optionItemWithTag(global.keepSubmenu, tag)->isEnabled()) << tag;
    BioImage::keepParams.master = true;
    BioImage::keepParams.all = true;
    global.keepSubmenu.update();
    EXPECT_TRUE(optionItemWithTag(global.keepSubmenu, 4024)->isEnabled());
    EXPECT_TRUE(menuItemChecked(optionItemWithTag(global.keepSubmenu, 4024)));
    EXPECT_FALSE(optionItemWithTag(global.keepSubmenu, 4028)->isEnabled());
    BioImage::keepParams = saved;
}

TEST_F(ImageOptionMenusTest, AReversedImageOpensInAWindowOfItsOwnAndTheSourceStays)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    const size_t before = ImageDocumentList::shared().documents().size();
    messageT run{31030, 4151, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), before + 1);
    SeqImageOnDisk* made = ImageDocumentList::shared().last();
    ASSERT_NE(made, w->image);
    BioImageWindow* mw = BioImageWindow::windowFor(made);
    ASSERT_NE(mw, nullptr);
    EXPECT_TRUE(mw->window()->title().endsWith(QStringLiteral(" rev")));
    EXPECT_EQ(static_cast<const uint8_t*>(made->rawDataPtr(0, 0, 0))[0],
              255 - static_cast<const uint8_t*>(w->image->rawDataPtr(0, 0, 0))[0]);
}

TEST_F(ImageOptionMenusTest, ACommandCanBeUndoneThroughTheParameterHistory)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    messageT run{31030, 4038, 0, nullptr};
    ASSERT_EQ(w->doCommand(&run), 0);
    ASSERT_TRUE(w->image->stored.mirrorImage);
    ASSERT_FALSE(w->image->paramUndoList.empty()) << "the settings before the command were kept";
    EXPECT_EQ(w->image->undoParam(), 0);
    EXPECT_FALSE(w->image->stored.mirrorImage);
    EXPECT_EQ(w->image->redoParam(), 0);
    EXPECT_TRUE(w->image->stored.mirrorImage);
}

TEST_F(ImageOptionMenusTest, IntensityProfileItemSwitchesTheToolAndIsMarkedWhileItIsOn)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    local.mainWindow = w->window();
    messageT run{31030, 4147, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    EXPECT_NE(w->profileWindow(), nullptr);
    local.update();
    EXPECT_TRUE(menuItemChecked(optionItemWithTag(local, 4147)));
    EXPECT_EQ(w->doCommand(&run), 0);
    EXPECT_EQ(w->profileWindow(), nullptr);
    local.update();
    EXPECT_FALSE(menuItemChecked(optionItemWithTag(local, 4147)));
    local.mainWindow = nullptr;
}

TEST_F(ImageOptionMenusTest, TomographyItemOpensTheSectionWindowAndDeletesItAgain)
{
    // One plane and one frame: greyed, and nothing opens.
    BioImageWindow* flat = openImage();
    ASSERT_NE(flat, nullptr);
    flat->activate(true);
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    local.mainWindow = flat->window();
    local.update();
    ASSERT_NE(optionItemWithTag(local, 4148), nullptr);
    EXPECT_FALSE(optionItemWithTag(local, 4148)->isEnabled());
    flat->activate(false);

    BioImageWindow* w = openImage(3);
    ASSERT_NE(w, nullptr);
    w->activate(true);
    local.mainWindow = w->window();
    local.update();
    EXPECT_TRUE(optionItemWithTag(local, 4148)->isEnabled());
    messageT run{31030, 4148, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    TomographyWindow* t = w->tomographyWindow();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(t->section().rows, 3);
    EXPECT_GT(t->section().width, 0);
    local.update();
    EXPECT_TRUE(menuItemChecked(optionItemWithTag(local, 4148)));

    // Another plane rendered: the section's band follows it.
    w->image->currentZ = 2;
    ASSERT_EQ(w->image->renderFrame(w->image->currentFrame, nullptr), 0);
    const QRectF band = t->planeBand(QRectF(0, 0, 10, 30));
    EXPECT_DOUBLE_EQ(band.top(), 20);

    EXPECT_EQ(w->doCommand(&run), 0);
    EXPECT_EQ(w->tomographyWindow(), nullptr);
    local.update();
    EXPECT_FALSE(menuItemChecked(optionItemWithTag(local, 4148)));

    // Closed by the user: the image lets go of it.
    EXPECT_EQ(w->doCommand(&run), 0);
    ASSERT_NE(w->tomographyWindow(), nullptr);
    w->tomographyWindow()->close();
    EXPECT_EQ(w->tomographyWindow(), nullptr);
    QCoreApplication::processEvents();
    local.mainWindow = nullptr;
}

// The 3-D analysis's result image becomes an open document with its own window and title.
TEST_F(ImageOptionMenusTest, StackSurfaceResultImageOpensAsADocument)
{
    BioImageWindow* w = openImage(3);
    ASSERT_NE(w, nullptr);
    view3d::StackSurfaceSettings settings;
    view3d::StackSurfaceRun run(settings, true, 4, 3, 3, 0);
    view3d::EachStackSurface s(&run);
    s.setup(0, 0.0f, -1);
    ASSERT_EQ(s.status, 0);
    *s.particles.volume.at(1, 1, 0) = 1;
    const size_t before = ImageDocumentList::shared().documents().size();
    ASSERT_EQ(view3d::showStackSurfaceImage(s, w->image, view3d::StackSurfaceImageKind::result), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), before + 1);
    SeqImageOnDisk* made = ImageDocumentList::shared().last();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->windowTitle, w->image->windowTitle + " particle analysis (Result)");
    EXPECT_NE(BioImageWindow::windowFor(made), nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(made->rawDataPtr(2, 0, 0))[4 + 1], 1);   // plane 0 is the last frame
}

TEST_F(ImageOptionMenusTest, WatershedSegmentationOpensOnceAndIsCheckedWhileShown)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    EXPECT_EQ(w->watershedWindow(), nullptr);
    BioImageMenuT& analyze = imageLocalOptionMenu().analyzeSubmenu;
    QAction* item = optionItemWithTag(analyze, 4058);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("watershed segmentation..."));
    messageT validate{31029, 4058, int64_t(intptr_t(&analyze)), nullptr};
    EXPECT_EQ(w->doCommand(&validate), 0);
    EXPECT_FALSE(menuItemChecked(item));

    messageT run{31030, 4058, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    SeqWatershedSegmentationWindow* ws = w->watershedWindow();
    ASSERT_NE(ws, nullptr);
    EXPECT_TRUE(ws->isVisible());
    EXPECT_EQ(w->image->roiList.count(), 1) << "the window analysed the image, which had no ROI";
    EXPECT_EQ(w->doCommand(&validate), 0);
    EXPECT_TRUE(menuItemChecked(item));

    // The particles are painted over the image: the flat image is one particle, tinted red.
    ASSERT_TRUE(w->imageView()->drawOverlay);
    ASSERT_EQ(ws->model().result.size(), 1u);
    ASSERT_EQ(ws->model().result[0]->particles.size(), 1u);
    w->imageView()->resize(200, 200);
    const QImage shot = w->imageView()->viewport()->grab().toImage();
    const QColor corner = shot.pixelColor(1, 1);
    EXPECT_GT(corner.red(), corner.green()) << "the mark colour over the first pixel";

    // The overlay switch (tool-panel control 100) came on with the window; off, nothing is
    // painted over the image.
    ASSERT_NE(w->overlaySwitch(), nullptr);
    EXPECT_TRUE(w->overlaySwitch()->isChecked());
    EXPECT_FALSE(w->overlaySwitch()->isHidden());
    EXPECT_EQ(QVControl::tagOf(w->overlaySwitch()), 100);
    w->overlaySwitch()->setChecked(false);
    const QColor plain = w->imageView()->viewport()->grab().toImage().pixelColor(1, 1);
    EXPECT_EQ(plain.red(), plain.green()) << "a grey image without the overlay";
    w->overlaySwitch()->setChecked(true);

    // A frame rendered anew (31040) makes the window segment again.
    ws->hideAndClear();
    EXPECT_TRUE(ws->model().result.empty());
    ASSERT_EQ(w->image->renderFrame(w->image->currentFrame, nullptr), 0);
    EXPECT_EQ(ws->model().result.size(), 1u);

    // Chosen again: the same window, analysed again.
    EXPECT_EQ(w->doCommand(&run), 0);
    EXPECT_EQ(w->watershedWindow(), ws);
    ws->hideAndClear();
    EXPECT_EQ(w->doCommand(&validate), 0);
    EXPECT_FALSE(menuItemChecked(item));
}

TEST_F(ImageOptionMenusTest, WatershedOverlayWasPaintedOverTheRoiOutlines)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    messageT run{31030, 4058, 0, nullptr};
    ASSERT_EQ(w->doCommand(&run), 0);
    ASSERT_NE(w->watershedWindow(), nullptr);
    ASSERT_EQ(w->image->roiList.count(), 1) << "the flat image is one particle, made a ROI";
    w->image->roiColors.assign(1, RGBColor{0, 0, 65535});   // a blue outline
    w->imageView()->resize(200, 200);
    // Where the outline lies: the blue pixels with the overlay off.
    w->overlaySwitch()->setChecked(false);
    const QImage bare = w->imageView()->viewport()->grab().toImage();
    std::vector<QPoint> outline;
    for (int y = 0; y < bare.height(); ++y)
        for (int x = 0; x < bare.width(); ++x)
            if (bare.pixelColor(x, y) == QColor(0, 0, 255))
                outline.emplace_back(x, y);
    ASSERT_FALSE(outline.empty()) << "the ROI outline is drawn";
    w->overlaySwitch()->setChecked(true);
    const QImage marked = w->imageView()->viewport()->grab().toImage();
    for (const QPoint& at : outline)
        ASSERT_EQ(marked.pixelColor(at), QColor(0, 0, 255)) << "the outline stays on top at " << at.x() << "," << at.y();
    w->watershedWindow()->hideAndClear();
}

// The window's Export items and the option items take one path: the export panel comes from the
// replaceable maker with the window as parent, and the file it names is written.
TEST_F(ImageOptionMenusTest, WindowExportItemsGoThroughTheOptionItemsExportPanel)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    const auto saved = imageExportUiMaker();
    const BioImageExportImageData::Remembered kept = BioImageExportImageData::remembered();
    const QString out = dir.filePath("copy.raw");
    QWidget* parentSeen = nullptr;
    int formatSeen = 0;
    imageExportUiMaker() = [&](QWidget* parent) {
        parentSeen = parent;
        BioImageExportImageData::ExportUi ui;
        ui.runPanel = [&](const BioImageExportImageData::ExportDialogSetup& s, BioImageExportImageData::ExportDialogChoice* c) {
            formatSeen = s.format;
            c->ok = true;
            c->file = fileT(QUrl::fromLocalFile(out));
            c->packToStack = true;
            c->segOrFrame = true;
            return true;
        };
        return ui;
    };
    for (const int64_t code : {int64_t(31030), int64_t(30014)}) {
        QFile::remove(out);
        formatSeen = 0;
        messageT run{code, 4008, 0, nullptr};
        EXPECT_EQ(w->doCommand(&run), 0) << code;
        EXPECT_EQ(formatSeen, 8) << code;
        EXPECT_EQ(parentSeen, w->window()) << code;
        EXPECT_EQ(QFileInfo(out).size(), 4 * 3) << "one 8-bit frame of 4 x 3";
    }
    imageExportUiMaker() = saved;
    BioImageExportImageData::remembered() = kept;
    Pref(QStringLiteral("BioImageExportDialogView_segOrFrame")).setValue(QVariant());
    Pref(QStringLiteral("BioImageExportDialog_withModification")).setValue(QVariant());
}

namespace {

// The grid dialog while its modal loop runs.
dialogT* openGridDialog()
{
    for (WindowNS* win : NSApp()->windows()) {
        auto* c = qobject_cast<wincNS*>(win->windowController());
        auto* d = c ? dynamic_cast<dialogT*>(c->windowt()) : nullptr;
        if (d && win->isVisible() && win->windowTitle() == QStringLiteral("Grid"))
            return d;
    }
    return nullptr;
}

} // namespace

TEST_F(ImageOptionMenusTest, GridItemLaysAGridOverTheImageAndEraseTakesItAway)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    bool seen = false;
    QTimer::singleShot(0, [&] {
        if (dialogT* d = openGridDialog()) {
            seen = true;
            d->action(1);
        }
    });
    messageT run{31030, 4146, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    ASSERT_TRUE(seen) << "no grid dialog was shown";
    ASSERT_NE(w->grid(), nullptr);
    ASSERT_FALSE(w->imageView()->mouseHandlingObjects.empty());
    EXPECT_EQ(w->imageView()->mouseHandlingObjects.front(), w->grid());

    // Shown already: the second button erases it.
    QString second;
    QTimer::singleShot(0, [&] {
        if (dialogT* d = openGridDialog()) {
            if (auto* b = qobject_cast<QAbstractButton*>(d->viewWithTag(2)))
                second = b->text();
            d->action(2);
        }
    });
    EXPECT_EQ(w->doCommand(&run), 0);
    EXPECT_EQ(second, QStringLiteral("Erase"));
    EXPECT_EQ(w->grid(), nullptr);

    // Erased from the grid's own menu item: the window lets go of it once the click is handled.
    QTimer::singleShot(0, [] {
        if (dialogT* d = openGridDialog())
            d->action(1);
    });
    ASSERT_EQ(w->doCommand(&run), 0);
    ASSERT_NE(w->grid(), nullptr);
    BioImageShowGrid* going = w->grid();
    EXPECT_FALSE(w->grid()->gridAction([](dialogT&) { return int64_t(2); }));
    EXPECT_NE(w->grid(), nullptr) << "not while its own handler runs";
    QCoreApplication::processEvents();
    EXPECT_EQ(w->grid(), nullptr);
    const std::vector<BioImageMouseHandling*>& tools = w->imageView()->mouseHandlingObjects;
    EXPECT_EQ(std::find(tools.begin(), tools.end(), going), tools.end()) << "the view no longer asks the grid";
}

// The overlay switch (tag 100) draws the image's analysis-results flag, however the flag changed.
TEST_F(ImageOptionMenusTest, TheOverlaySwitchFaceFollowsTheImagesFlagWhenDrawn)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    QAbstractButton* face = w->overlaySwitch();
    ASSERT_NE(face, nullptr);
    for (const bool on : {false, true, false}) {
        w->image->showAnalysisResults = on;   // changed behind the window's back
        bool toggledSignal = false;
        const QMetaObject::Connection c =
            QObject::connect(face, &QAbstractButton::toggled, [&](bool) { toggledSignal = true; });
        face->grab();
        QObject::disconnect(c);
        EXPECT_EQ(face->isChecked(), on);
        EXPECT_FALSE(toggledSignal) << "drawing the face is no click";
        EXPECT_EQ(w->image->showAnalysisResults, on);
    }
}

// A grid the image read back from its parameter file is not shown until the grid item is used;
// then it comes up with its stored settings, as a grid not shown before (no Erase).
TEST_F(ImageOptionMenusTest, AStoredGridIsShownWithItsSettingsOnTheNextGridItem)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    QVariantMap stored = BioImageShowGrid(nullptr).archive();
    stored.insert(QStringLiteral("colN"), qint64(6));
    stored.insert(QStringLiteral("interval"), 33.0);
    w->image->grid = std::make_unique<BioImageStoredGrid>(stored);
    EXPECT_EQ(w->grid(), nullptr) << "read back, not shown yet";
    QString second;
    QTimer::singleShot(0, [&] {
        if (dialogT* d = openGridDialog()) {
            if (auto* b = qobject_cast<QAbstractButton*>(d->viewWithTag(2)))
                second = b->text();
            d->action(1);
        }
    });
    messageT run{31030, 4146, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    EXPECT_NE(second, QStringLiteral("Erase"));
    ASSERT_NE(w->grid(), nullptr);
    EXPECT_EQ(w->grid()->colN, 6);
    EXPECT_EQ(w->grid()->archive().value(QStringLiteral("colN")).toLongLong(), 6);
    EXPECT_EQ(w->image->grid.get(), static_cast<BioImageGridObject*>(w->grid())) << "the image keeps the shown grid";
    EXPECT_EQ(w->imageView()->mouseHandlingObjects.front(), w->grid());
}

TEST_F(ImageOptionMenusTest, SequenceRoiItemsRunThroughTheWindow)
{
    // The sequence's ROI items once reached only the image's own handlers, which answer 270, so
    // "clear all ROIs", "ROI is Oval" or "ROI shape is fixed" did nothing in the program.
    BioImageWindow* w = openImage(2);
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    const rectT<double> r(2, 2, 10, 8);
    ASSERT_EQ(roiSetAddRect(img, &r, -1), 0);
    const SeqRoiGlobals savedRoi = seqRoiGlobals();
    const BioImage::KeepParamSwitches savedKeep = BioImage::keepParams;

    messageT oval{31030, 4052, 0, nullptr};
    EXPECT_EQ(w->doCommand(&oval), 0);
    EXPECT_TRUE(img->ovalRois);
    messageT fixed{31030, 4019, 0, nullptr};
    EXPECT_EQ(w->doCommand(&fixed), 0);
    EXPECT_NE(seqRoiGlobals().shapeFixed, savedRoi.shapeFixed);
    // "   ROIs" under "Keep params among segments" stays the image window's switch.
    messageT keep{31030, 4025, 0, nullptr};
    EXPECT_EQ(w->doCommand(&keep), 0);
    EXPECT_NE(BioImage::keepParams.rois, savedKeep.rois);
    // It is the switch record 2204 stores for the sequences.
    EXPECT_EQ((writeSequenceSettings()[0] & 0x80) != 0, BioImage::keepParams.rois);
    messageT clear{31030, 4049, 0, nullptr};
    EXPECT_EQ(w->doCommand(&clear), 0);
    EXPECT_EQ(img->roiList.count(), 0);

    seqRoiGlobals() = savedRoi;
    BioImage::keepParams = savedKeep;
}
