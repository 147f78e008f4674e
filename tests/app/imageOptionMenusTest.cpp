// The image option menus in the menu bar: inserted once before Misc Option while an image window
// is main, taken out when it resigns; their items validated and run by the image window.
#include "platform/gui/ApplicationNS.h"
#include "app/BioImageOptionMenus.h"
#include "app/BioImageWindow.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/view/ImageOptionItems.h"
#include "sequence/core/ImageOptionMenu.h"
#include "ui/QVControl.h"
#include "image/formats/NativeImageFile.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqGlobalSettings.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/view/BioImageShowGrid.h"
#include "sequence/core/view/BioImageView.h"
#include "ui/dialogT.h"
#include "ui/wincNS.h"
#include "sequence/plots/view/SeqHistogramWindow.h"
#include "image/core/displayModes.h"
#include "plot/graphHistogram.h"
#include "plot/view/GraphViewNS.h"
#include "sequence/plots/view/SeqWatershedSegmentationWindow.h"
#include "sequence/core/view/TomographyWindow.h"
#include "sequence/measure/view/SeqImageAnalyzeDialog.h"
#include "sequence/measure/view/SeqImageChannelCorrelationDialog.h"
#include "sequence/measure/SeqImageChannelCorrelation.h"
#include "sequence/measure/SeqImageParticles3D.h"
#include "sequence/measure/view/SeqImageParticles3DDialog.h"
#include "tests/support/itxReader.h"
#include "ui/wincNS.h"
#include "view3d/StackSurfaceImages.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "app/appMenus.h"
#include "app/model/imageDocuments.h"
#include "tests/app/nativeImageWindow.h"
#include "ui/menuT.h"
#include "ui/messageT.h"
#include "core/pref.h"
#include "scripting/spreadsheet.h"
#include "app/qvrn_cocoa.h"
#include "app/shellGlue.h"
#include "tests/support/cellposeStandIn.h"
#include "platform/dispatch/qvDispatch.h"
#include "tests/app/openWindows.h"

#include <QAbstractButton>
#include <QMultiMap>
#include <algorithm>
#include <QAction>
#include <QKeySequence>
#include <QTimer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QContextMenuEvent>
#include "core/qvStatus.h"
#include <QDialog>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QSpinBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QPixmap>
#include <QTemporaryDir>
#include <QHelpEvent>
#include <QToolTip>

#include <functional>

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
        // In the bar whatever an earlier test left there (a launch's menus taken out again).
        miscOptionMenu().insertInMainMenu(nullptr, false);
    }
    void TearDown() override
    {
        installImageOptionMenus(false);
        closeAllTestWindows();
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

// Makes `delegate` hear `menu` and every submenu of it open.
void letDelegateHearMenus(QMenu* menu, QObject* delegate)
{
    if (!menu)
        return;
    ApplicationNS::setMenuDelegate(menu, delegate);
    for (QAction* a : menu->actions())
        letDelegateHearMenus(a->menu(), delegate);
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
    // Ratio parameters (4037) became a window item; 4099 is a tag nothing runs.
    messageT other{31030, 4099, 0, nullptr};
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
        EXPECT_EQ(local.doMenuCommand(4099), -9874) << "not handled by the document";
    }
    EXPECT_EQ(local.doMenuCommand(0), -9874);
}

// Qt takes an "&" in a menu item's text for the mark of a keyboard mnemonic and does not show it:
// the items whose titles hold one showed "Correct Gap between F1F2..." and "Background, ratio
// [Ca] param.". The text Qt shows is the action's icon text (less the trailing dots).
TEST_F(ImageOptionMenusTest, RegressionTitlesWithAnAmpersandShowIt)
{
    // An image window coming to the front builds the menus.
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    ASSERT_NE(local.nsMenu, nullptr);
    ASSERT_NE(imageGlobalOptionMenu().keepSubmenu.nsMenu, nullptr);
    QAction* gap = optionItemWithTag(local, 4042);
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->iconText(), QStringLiteral("Correct Gap between F1&F2"));
    QAction* ratio = optionItemWithTag(imageGlobalOptionMenu().keepSubmenu, 4029);
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->iconText().trimmed(), QStringLiteral("Background, ratio & [Ca] param."));
}

namespace {

void collectShortcuts(QMenu* menu, const QString& path, QMultiMap<QString, QString>* out)
{
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            collectShortcuts(a->menu(), path + QStringLiteral(" > ") + a->menu()->title(), out);
            continue;
        }
        if (!a->shortcut().isEmpty())
            out->insert(a->shortcut().toString(), path + QStringLiteral(" > ") + a->iconText());
    }
}

} // namespace

// Two titles hold a slash that names two things ("image/movie", "F1/F2"): read as the mark of a
// key they were cut there and took Ctrl+M from Window > Minimize and Ctrl+F from "find active
// ROI", so that Ctrl+F over an image divided it into a new window.
TEST_F(ImageOptionMenusTest, RegressionTitlesWithASlashKeepItAndNoKeyIsTakenTwice)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    ASSERT_NE(local.nsMenu, nullptr);
    QAction* divide = optionItemWithTag(local, 4152);
    QAction* synch = optionItemWithTag(imageGlobalOptionMenu(), 4016);
    ASSERT_NE(divide, nullptr);
    ASSERT_NE(synch, nullptr);
    EXPECT_EQ(divide->iconText(), QStringLiteral("Divide into F1/F2"));
    EXPECT_TRUE(divide->shortcut().isEmpty());
    EXPECT_EQ(synch->iconText(), QStringLiteral("automatic synch image/movie frame"));
    EXPECT_TRUE(synch->shortcut().isEmpty());

    QMultiMap<QString, QString> keys;
    for (QAction* a : NSApp()->mainMenu()->actions())
        if (a->menu())
            collectShortcuts(a->menu(), a->menu()->title(), &keys);
    ASSERT_FALSE(keys.isEmpty());
    for (const QString& k : keys.uniqueKeys())
        EXPECT_EQ(keys.count(k), 1) << k.toStdString() << ": " << QStringList(keys.values(k)).join(", ").toStdString();
}

// The digital filter's title is appended with its meta-characters made literal, so that its
// slash gives no key, and then titled again: the menu showed "Filter_Math...".
TEST_F(ImageOptionMenusTest, RegressionTheFilterItemShowsItsSlashWithItsOwnKey)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    QAction* filter = optionItemWithTag(imageLocalOptionMenu().analyzeSubmenu, 4070);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->text(), QStringLiteral("Filter/Math..."));
    // Command-Control-F.
    EXPECT_EQ(filter->shortcut(), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_F));
    EXPECT_TRUE(filter->isEnabled());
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
    EXPECT_TRUE(t->showsSection());
    // The section is an image document in an image window of its own, its angle field the pitch.
    BioImageWindow* sectionWindow = BioImageWindow::windowFor(t->image());
    ASSERT_NE(sectionWindow, nullptr);
    ASSERT_NE(sectionWindow->window(), nullptr);
    EXPECT_TRUE(sectionWindow->window()->isVisible());
    EXPECT_EQ(sectionWindow->window()->title(), t->windowTitle());
    EXPECT_EQ(sectionWindow->toolControl(13)->toolTip(), QStringLiteral("pitch"));
    EXPECT_EQ(t->section().rows, 3);
    // The angle field of the section's window tilts the section (four rows per plane).
    auto* pitch = qobject_cast<QDoubleSpinBox*>(sectionWindow->toolControl(13));
    ASSERT_NE(pitch, nullptr);
    pitch->setValue(10);
    EXPECT_DOUBLE_EQ(t->section().pitchDegrees, 10);
    EXPECT_EQ(t->section().rows, 12);
    EXPECT_EQ(t->image()->fullRect.s.y, 12);
    EXPECT_EQ(pitch->suffix(), QString(QChar(0x00B0)));
    pitch->setValue(0);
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

    // Its window closed by the user: the image lets go of it.
    EXPECT_EQ(w->doCommand(&run), 0);
    ASSERT_NE(w->tomographyWindow(), nullptr);
    BioImageWindow* again = BioImageWindow::windowFor(w->tomographyWindow()->image());
    ASSERT_NE(again, nullptr);
    again->requestClose();
    EXPECT_EQ(w->tomographyWindow(), nullptr);
    QCoreApplication::processEvents();
    local.mainWindow = nullptr;
}

// The information text names the section line while the tomography window shows it.
TEST_F(ImageOptionMenusTest, TheInformationTextNamesTheTomographyLineWhileItsWindowShows)
{
    BioImageWindow* w = openImage(3);
    ASSERT_NE(w, nullptr);
    w->activate(true);
    EXPECT_FALSE(w->image->infoText(nullptr).contains(QStringLiteral("tomography(")));
    messageT run{31030, 4148, 0, nullptr};
    ASSERT_EQ(w->doCommand(&run), 0);
    TomographyWindow* t = w->tomographyWindow();
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->knob(), nullptr);
    t->knob()->setNonbinPos(vec2<vec2<double>>(vec2<double>(1.5, 2), vec2<double>(7.9, 3)));
    EXPECT_TRUE(w->image->infoText(nullptr).contains(QStringLiteral("tomography(1 2)-(7 3))")))
        << w->image->infoText(nullptr).toStdString();
    BioImageWindow* sectionWindow = BioImageWindow::windowFor(t->image());
    ASSERT_NE(sectionWindow, nullptr);
    sectionWindow->requestClose();
    EXPECT_FALSE(w->image->infoText(nullptr).contains(QStringLiteral("tomography(")));
    QCoreApplication::processEvents();
}

// The source's Window submenu lists the section's window as "tomography" while it shows; the
// item brings it to the front, and it goes with the window.
TEST_F(ImageOptionMenusTest, TheWindowSubmenuListsTheTomographyWhileItsWindowShows)
{
    BioImageWindow* w = openImage(3);
    ASSERT_NE(w, nullptr);
    w->activate(true);
    const auto titles = [w] {
        QMenu menu;
        w->addWindowMenuItems(&menu);
        QStringList out;
        for (QAction* a : menu.actions())
            out << a->text();
        return out;
    };
    QString title;
    bool bold = false, submenu = true;
    ASSERT_TRUE(w->isAppearInWindowMenu(&title, &bold, &submenu));
    EXPECT_FALSE(submenu);
    EXPECT_FALSE(titles().contains(QStringLiteral("tomography")));

    messageT run{31030, 4148, 0, nullptr};
    ASSERT_EQ(w->doCommand(&run), 0);
    TomographyWindow* t = w->tomographyWindow();
    ASSERT_NE(t, nullptr);
    BioImageWindow* sectionWindow = BioImageWindow::windowFor(t->image());
    ASSERT_NE(sectionWindow, nullptr);
    ASSERT_TRUE(w->isAppearInWindowMenu(&title, &bold, &submenu));
    EXPECT_TRUE(submenu) << "the section's window opens the source's submenu";
    EXPECT_EQ(titles(), QStringList{QStringLiteral("tomography")});

    // The source in front (as the tomography leaves it): the item brings the section forward.
    w->window()->makeKeyAndOrderFront();
    ASSERT_FALSE(sectionWindow->window()->isKeyWindow());
    {
        QMenu menu;
        w->addWindowMenuItems(&menu);
        ASSERT_EQ(menu.actions().size(), 1);
        menu.actions()[0]->trigger();
    }
    EXPECT_TRUE(sectionWindow->window()->isKeyWindow());
    EXPECT_EQ(NSApp()->keyWindow(), sectionWindow->window());

    // Closed by the user: the entry goes at once, as the submenu does.
    sectionWindow->requestClose();
    ASSERT_TRUE(w->isAppearInWindowMenu(&title, &bold, &submenu));
    EXPECT_FALSE(submenu);
    EXPECT_FALSE(titles().contains(QStringLiteral("tomography")));
    QCoreApplication::processEvents();
    qvDrainMainQueue();
    EXPECT_EQ(w->tomographyWindow(), nullptr);
    EXPECT_TRUE(titles().isEmpty());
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
    for (const int64_t code : {int64_t(31030), int64_t(30012), int64_t(30014)}) {
        QFile::remove(out);
        formatSeen = 0;
        messageT run{code, 4008, 0, nullptr};
        EXPECT_EQ(w->doCommand(&run), 0) << code;
        EXPECT_EQ(formatSeen, 8) << code;
        EXPECT_EQ(parentSeen, w->window()) << code;
        EXPECT_EQ(QFileInfo(out).size(), 4 * 3) << "one 8-bit frame of 4 x 3";
    }
    // File > Export > IPLab... exports through the same panel as format 4: the header and the frame.
    QFile::remove(out);
    messageT iplab{30014, 4180, 0, nullptr};
    EXPECT_EQ(w->doCommand(&iplab), 0);
    EXPECT_EQ(formatSeen, 4);
    EXPECT_EQ(QFileInfo(out).size(), 2120 + 4 * 3);
    imageExportUiMaker() = saved;
    BioImageExportImageData::remembered() = kept;
    Pref(QStringLiteral("BioImageExportDialogView_segOrFrame")).setValue(QVariant());
    Pref(QStringLiteral("BioImageExportDialog_withModification")).setValue(QVariant());
}

// File > Import of an image window offers its parameter-file import; File > Export begins with
// the picture options, then the formats, the outside applications and the parameter file, the
// 3-D movie disabled while the image has no 3-D view. The titles are shown as they are: the
// parameter file's "(.qvprm)" came out as "_.qvprm)" through the item language.
TEST_F(ImageOptionMenusTest, FileImportAndExportSubmenusOfAnImageWindow)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    menuT import;
    import.create(QStringLiteral("Import"), nullptr);
    messageT fillImport{30011, int64_t(reinterpret_cast<intptr_t>(&import)), 0, nullptr};
    EXPECT_EQ(w->doCommand(&fillImport), 0);
    QAction* params = optionItemWithTag(import, 4011);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->text(), QStringLiteral("image parameter file..."));
    EXPECT_TRUE(params->isEnabled());

    menuT exports;
    exports.create(QStringLiteral("Export"), nullptr);
    messageT fillExport{30013, int64_t(reinterpret_cast<intptr_t>(&exports)), 0, nullptr};
    EXPECT_EQ(w->doCommand(&fillExport), 0);
    QList<int64_t> tags;
    for (QAction* a : exports.nsMenu->actions())
        tags << menuItemTag(a);
    EXPECT_EQ(tags, (QList<int64_t>{30058, 4000, 4005, 4006, 4007, 4008, 4009, 4180, 4010, 4002, 4001, 4003, 4004}));
    EXPECT_EQ(optionItemWithTag(exports, 4180)->text(), QStringLiteral("IPLab..."));
    EXPECT_TRUE(optionItemWithTag(exports, 4180)->isEnabled());
    EXPECT_EQ(exports.nsMenu->actions().first()->text(), QStringLiteral("Export Image format..."));
    EXPECT_FALSE(optionItemWithTag(exports, 4007)->isEnabled());
    EXPECT_TRUE(optionItemWithTag(exports, 4005)->isEnabled());
    EXPECT_EQ(optionItemWithTag(exports, 4004)->text().toStdString(), "Parameter file of this image segment (.qvprm)");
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

// The ROI submenus' own items (ovals, the whole-image ROI, clearing, the plots' halt switch, the
// fixed-shape and ROI-colour switches) were greyed and answered 270 in the window: only the tags
// that open tools were handed to the sequence's menu.
TEST_F(ImageOptionMenusTest, RegressionRoiSubmenuItemsAreEnabledAndReachTheSequence)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    local.roiSubmenu.mainWindow = w->window();
    local.roiSubmenu.update();
    for (int64_t tag : {4050, 4052, 4055, 4063, 4054})
        EXPECT_TRUE(optionItemWithTag(local.roiSubmenu, tag)->isEnabled()) << tag;
    EXPECT_FALSE(optionItemWithTag(local.roiSubmenu, 4049)->isEnabled()) << "no ROI to clear yet";

    struct Step {
        int64_t tag;
        std::function<bool()> done;
    };
    SeqImageOnDisk* img = w->image;
    const bool oval = img->ovalRois, halt = img->haltPlotUpdate;
    const bool fixed = seqRoiGlobals().shapeFixed, colour = seqRoiGlobals().keepRoiColour;
    const Step steps[] = {
        {4052, [&] { return img->ovalRois != oval; }},
        {4050, [&] { return img->roiList.count() == 1; }},
        {4055, [&] { return img->haltPlotUpdate != halt; }},
        {4019, [&] { return seqRoiGlobals().shapeFixed != fixed; }},
        {4030, [&] { return seqRoiGlobals().keepRoiColour != colour; }},
    };
    for (const Step& s : steps) {
        messageT run{31030, s.tag, 0, nullptr};
        EXPECT_EQ(w->doCommand(&run), 0) << s.tag;
        EXPECT_TRUE(s.done()) << s.tag;
    }
    local.roiSubmenu.update();
    EXPECT_TRUE(menuItemChecked(optionItemWithTag(local.roiSubmenu, 4052)));
    EXPECT_TRUE(optionItemWithTag(local.roiSubmenu, 4049)->isEnabled());
    messageT clear{31030, 4049, 0, nullptr};
    EXPECT_EQ(w->doCommand(&clear), 0);
    EXPECT_EQ(img->roiList.count(), 0);
    seqRoiGlobals().shapeFixed = fixed;
    seqRoiGlobals().keepRoiColour = colour;
    messageT back{31030, 4052, 0, nullptr};
    w->doCommand(&back);
    messageT haltBack{31030, 4055, 0, nullptr};
    w->doCommand(&haltBack);
}

TEST_F(ImageOptionMenusTest, RoiKeepSwitchesFollowTheMasterSwitchOfTheKeepSubmenu)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageGlobalOptionMenuT& global = imageGlobalOptionMenu();
    global.keepSubmenu.mainWindow = w->window();
    const BioImage::KeepParamSwitches saved = BioImage::keepParams;
    BioImage::keepParams.master = false;
    global.keepSubmenu.update();
    EXPECT_FALSE(optionItemWithTag(global.keepSubmenu, 4025)->isEnabled());
    EXPECT_FALSE(optionItemWithTag(global.keepSubmenu, 4030)->isEnabled());
    BioImage::keepParams.master = true;
    BioImage::keepParams.all = false;
    BioImage::keepParams.rois = true;
    global.keepSubmenu.update();
    EXPECT_TRUE(optionItemWithTag(global.keepSubmenu, 4025)->isEnabled());
    EXPECT_TRUE(menuItemChecked(optionItemWithTag(global.keepSubmenu, 4025)));
    EXPECT_TRUE(optionItemWithTag(global.keepSubmenu, 4030)->isEnabled());
    BioImage::keepParams = saved;
}

TEST_F(ImageOptionMenusTest, HistogramItemOpensTheHistogramWindowAndClosesItAgain)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    local.mainWindow = w->window();
    local.update();
    ASSERT_NE(optionItemWithTag(local, 4153), nullptr);
    EXPECT_TRUE(optionItemWithTag(local, 4153)->isEnabled());
    EXPECT_FALSE(menuItemChecked(optionItemWithTag(local, 4153)));
    // The window class has no meta-object of its own: found by its C++ type.
    const auto histograms = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<SeqHistogramWindow*> out;
        for (QWidget* c : QApplication::allWidgets())
            if (auto* h = dynamic_cast<SeqHistogramWindow*>(c); h && h->isVisible())
                out.push_back(h);
        return out;
    };
    const auto shown = [&] { return histograms().size(); };
    messageT run{31030, 4153, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    ASSERT_EQ(shown(), 1u);
    EXPECT_TRUE(histograms().front()->isVisible());
    local.update();
    EXPECT_TRUE(menuItemChecked(optionItemWithTag(local, 4153)));
    EXPECT_EQ(w->doCommand(&run), 0);
    EXPECT_EQ(shown(), 0u);
    local.update();
    EXPECT_FALSE(menuItemChecked(optionItemWithTag(local, 4153)));
    // Opened again after the user closed it.
    EXPECT_EQ(w->doCommand(&run), 0);
    ASSERT_EQ(shown(), 1u);
    histograms().front()->window()->close();
    EXPECT_EQ(shown(), 0u);
    EXPECT_EQ(w->doCommand(&run), 0);
    EXPECT_EQ(shown(), 1u);
}

// In the Merge display the image view draws one picture of every channel, yet the histogram
// window still counts each channel in a panel of its own: three channels of 20, 100 and 200
// give three panels, panel c holding every pixel with the sum of channel c's values.
TEST_F(ImageOptionMenusTest, HistogramWindowOfAMergedImageCountsEachChannelInItsOwnPanel)
{
    const QString p = dir.filePath("three.dts");
    SeqImageOffline seq(1);
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 6, 4, 3, 1, 1, nullptr, nullptr, 0), 0);
    const int values[3] = {20, 100, 200};
    for (int c = 0; c < 3; ++c) {
        auto* px = static_cast<uint8_t*>(seq.rawDataPtr(0, c, 0));
        ASSERT_NE(px, nullptr);
        std::memset(px, values[c], 24);
    }
    BioImageWindow* w = openNativeImageInWindow(seq, p);
    ASSERT_NE(w, nullptr);
    w->activate(true);
    ASSERT_EQ(w->image->setDispMode(dispModes::kMerge), 0);
    ASSERT_EQ(w->image->panelCountShown(), 1);   // the view shows one merged picture
    messageT run{31030, 4153, 0, nullptr};
    ASSERT_EQ(w->doCommand(&run), 0);
    SeqHistogramWindow* hist = nullptr;
    for (QWidget* c : QApplication::allWidgets())
        if (auto* h = dynamic_cast<SeqHistogramWindow*>(c); h && h->isVisible())
            hist = h;
    ASSERT_NE(hist, nullptr);
    ASSERT_EQ(hist->panelN(), 3);
    ASSERT_GE(hist->panelCount(), 3);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(hist->panel(c)->isVisible());
        ASSERT_TRUE(hist->loadPanel(c));
        const graph::Histogram* h = hist->histogram(c);
        ASSERT_EQ(h->stats.size(), 1u);
        EXPECT_EQ(h->stats[0].n, 24);
        EXPECT_DOUBLE_EQ(h->stats[0].sum, 24.0 * values[c]);
    }
    // Back to one channel plane: the other panels are hidden.
    ASSERT_EQ(w->image->setDispMode(dispModes::kF1), 0);
    EXPECT_EQ(hist->panelN(), 1);
    EXPECT_TRUE(hist->panel(0)->isVisible());
    EXPECT_FALSE(hist->panel(1)->isVisible());
}

// The histogram window is one of the program's windows: File > Export > "to Igor/E" is enabled
// while it is in front and hands each shown panel to Igor Pro; a newly rendered frame of its
// image makes it count again (before, the image's messages never reached it).
TEST_F(ImageOptionMenusTest, HistogramWindowExportsToIgorFromTheFileMenuAndFollowsTheFrame)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    messageT run{31030, 4153, 0, nullptr};
    ASSERT_EQ(w->doCommand(&run), 0);
    SeqHistogramWindow* hist = nullptr;
    for (QWidget* c : QApplication::allWidgets())
        if (auto* h = dynamic_cast<SeqHistogramWindow*>(c); h && h->isVisible())
            hist = h;
    ASSERT_NE(hist, nullptr);
    auto* win = qobject_cast<WindowNS*>(hist->window());
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(hist->loadPanel(0));
    EXPECT_FALSE(hist->panelDirty(0));
    w->image->tellWindows(SeqImageOnDisk::kFrameRenderedMessage);
    EXPECT_TRUE(hist->panelDirty(0)) << "the rendered frame did not reach the histogram";

    FileMenuExportSubmenuT& exportMenu = fileExportSubmenu();
    if (!exportMenu.nsMenu)
        exportMenu.create(QString(""), nullptr);
    exportMenu.mainWindow = win;
    exportMenu.update();
    QAction* toIgor = nullptr;
    for (QAction* a : exportMenu.nsMenu->actions())
        if (a->text() == QStringLiteral("to Igor/E"))
            toIgor = a;
    ASSERT_NE(toIgor, nullptr);
    EXPECT_TRUE(toIgor->isEnabled());
    HandOverFolders folders;
    EXPECT_EQ(exportMenu.doMenuCommand(30020), 0);
    EXPECT_EQ(folders.itxFiles().size(), qsizetype(hist->panelN()));
    exportMenu.mainWindow = nullptr;
}

// A command by number: an option item runs on the window's image (1), a number nothing handles
// answers 0 and tells the user nothing.
TEST_F(ImageOptionMenusTest, ACommandByNumberRunsTheOptionItemOrAnswersNothingTookIt)
{
    BioImageWindow* w = openImage(3);
    ASSERT_NE(w, nullptr);
    int alerts = 0;
    setAlertHandler([&](const AlertRequest&) {
        ++alerts;
        return false;
    });
    const int64_t before = w->image->roiList.count();
    EXPECT_EQ(w->runOptionCommand(4050), 1);   // "put a ROI over entire image"
    EXPECT_EQ(w->image->roiList.count(), before + 1);
    EXPECT_EQ(w->runOptionCommand(4999), 0);
    EXPECT_EQ(alerts, 0);
    setAlertHandler(nullptr);
}

// A secondary click on the image opens the ROI context menu: the ROI items for the ROI under the
// mouse, then the items of both ROI submenus, which run as the window's option items.
TEST_F(ImageOptionMenusTest, SecondaryClickOpensTheRoiContextMenuWithTheRoiSubmenus)
{
    BioImageWindow* w = openImage(3);
    ASSERT_NE(w, nullptr);
    w->activate(true);
    SeqImageOnDisk* img = w->image;
    img->roiList.add(Roi(rectT<double>(5, 5, 10, 10)));
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    QStringList titles;
    std::function<void(QMenu&)> act;
    w->roiContextMenuRunner = [&](QMenu& menu) {
        titles.clear();
        for (QAction* a : menu.actions())
            titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
        if (act)
            act(menu);
    };
    const auto clickAt = [&](double px, double py) {
        const bioImageDrawing::PanelGeometry g = view->geometry();
        const QPoint at(int(px * g.zoomX - g.scrollX), int(py * g.zoomY - g.scrollY));
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &e);
    };
    const auto trigger = [](QMenu& menu, const QString& title) {
        for (QAction* a : menu.actions())
            if (a->text() == title) {
                a->trigger();
                return true;
            }
        return false;
    };

    clickAt(10, 10);   // inside the ROI
    ASSERT_GE(titles.size(), 2);
    // The image's Export submenu heads the menu, the ROI items follow it.
    EXPECT_EQ(titles.front(), "Export");
    EXPECT_EQ(titles[1], "change to polygon");
    for (const char* t : {"remove this ROI", "color of this ROI...", "expand this ROI to full frame", "Show ROI ID...",
                          "ROI is Oval", "put a ROI over entire image", "import all ROI shape from clipboard"})
        EXPECT_TRUE(titles.contains(QString::fromLatin1(t))) << t;

    // A copied option item runs on this window's image.
    act = [&](QMenu& menu) { EXPECT_TRUE(trigger(menu, QStringLiteral("put a ROI over entire image"))); };
    clickAt(10, 10);
    EXPECT_EQ(img->roiList.count(), 2);
    // A ROI item acts on the ROI under the mouse.
    act = [&](QMenu& menu) { EXPECT_TRUE(trigger(menu, QStringLiteral("remove this ROI"))); };
    clickAt(38, 28);   // only the whole-image ROI lies here
    ASSERT_EQ(img->roiList.count(), 1);
    EXPECT_EQ(seqImageRoiRectInt(img, 0, 0).o, vec2<int>(5, 5));

    // Empty area: no ROI items, the separator before the copies follows the Export submenu.
    act = nullptr;
    clickAt(38, 28);
    ASSERT_GE(titles.size(), 2);
    EXPECT_EQ(titles.front(), "Export");
    EXPECT_EQ(titles[1], "-");
    EXPECT_FALSE(titles.contains("remove this ROI"));
    w->roiContextMenuRunner = nullptr;
}

namespace {

// Runs `step` once a modal window answering `found` is up (polled from the event loop).
void whenModalUp(const std::function<QWidget*()>& found, const std::function<void(QWidget*)>& step)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, found, step] {
        if (QWidget* w = found()) {
            timer->stop();
            timer->deleteLater();
            step(w);
        }
    });
    timer->start(10);
}

QWidget* textPromptWindow(const QString& prompt)
{
    for (WindowNS* w : NSApp()->windows())
        if (auto* l = qobject_cast<QLabel*>(viewWithTagNS(w->contentView(), 4)); l && l->text() == prompt)
            return w->contentView();
    return nullptr;
}

// A click as the user gives it: press and release posted to the button.
void clickButton(QWidget* b)
{
    const QPointF at(b->width() / 2.0, b->height() / 2.0);
    QCoreApplication::postEvent(b, new QMouseEvent(QEvent::MouseButtonPress, at, b->mapToGlobal(at), Qt::LeftButton,
                                                   Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(b, new QMouseEvent(QEvent::MouseButtonRelease, at, b->mapToGlobal(at), Qt::LeftButton,
                                                   Qt::NoButton, Qt::NoModifier));
}

QWidget* modalNamed(const QString& name)
{
    QWidget* w = QApplication::activeModalWidget();
    return w && w->objectName() == name ? w : nullptr;
}

} // namespace

// The ROI ID, click-placement and line-thickness items open their dialogs from the window and
// keep the typed values within their limits.
TEST_F(ImageOptionMenusTest, RoiSettingDialogsOpenFromTheWindowAndKeepTheirLimits)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    const SeqRoiGlobals saved = seqRoiGlobals();
    seqRoiGlobals().showRoiIds = false;
    seqRoiGlobals().clickPlacement = false;

    whenModalUp([] { return textPromptWindow(QStringLiteral("ROI line thickness?")); }, [](QWidget* content) {
        QVControl::setStringValue(viewWithTagNS(content, 5), QStringLiteral("0"));
        clickButton(viewWithTagNS(content, 1));
    });
    messageT thickness{31030, 4021, 0, nullptr};
    EXPECT_EQ(w->doCommand(&thickness), 0);
    EXPECT_EQ(seqRoiGlobals().lineThickness, 1) << "0 is raised to 1";
    whenModalUp([] { return textPromptWindow(QStringLiteral("ROI line thickness?")); }, [](QWidget* content) {
        QVControl::setStringValue(viewWithTagNS(content, 5), QStringLiteral("3"));
        clickButton(viewWithTagNS(content, 1));
    });
    EXPECT_EQ(w->doCommand(&thickness), 0);
    EXPECT_EQ(seqRoiGlobals().lineThickness, 3);

    whenModalUp([] { return modalNamed(QStringLiteral("DialogSeqImageRoiID")); }, [](QWidget* d) {
        d->findChild<QSpinBox*>(QStringLiteral("5"))->setValue(250);
        static_cast<QDialog*>(d)->accept();
    });
    messageT roiId{31030, 4017, 0, nullptr};
    EXPECT_EQ(w->doCommand(&roiId), 0);
    EXPECT_TRUE(seqRoiGlobals().showRoiIds);
    EXPECT_EQ(seqRoiGlobals().roiIdSize, 100);
    EXPECT_EQ(w->doCommand(&roiId), 0);   // on: the item switches it off without a dialog
    EXPECT_FALSE(seqRoiGlobals().showRoiIds);

    whenModalUp([] { return modalNamed(QStringLiteral("DialogClickPlaceRoi")); }, [](QWidget* d) {
        d->findChild<QSpinBox*>(QStringLiteral("5"))->setValue(0);
        d->findChild<QSpinBox*>(QStringLiteral("7"))->setValue(12);
        static_cast<QDialog*>(d)->accept();
    });
    messageT click{31030, 4020, 0, nullptr};
    EXPECT_EQ(w->doCommand(&click), 0);
    EXPECT_TRUE(seqRoiGlobals().clickPlacement);
    EXPECT_EQ(seqRoiGlobals().clickSize, vec2<int>(1, 12));
    whenModalUp([] { return modalNamed(QStringLiteral("DialogClickPlaceRoi")); },
                [](QWidget* d) { static_cast<QDialog*>(d)->reject(); });
    EXPECT_EQ(w->doCommand(&click), 0);   // on: switched off at once
    EXPECT_FALSE(seqRoiGlobals().clickPlacement);
    EXPECT_EQ(w->doCommand(&click), 0);   // off: the dialog, cancelled, leaves it off
    EXPECT_FALSE(seqRoiGlobals().clickPlacement);
    seqRoiGlobals() = saved;
}

// The ROI and Analyze submenu items of the image's menus were greyed (no enabling rule), so none
// of their items could be reached; "find active ROI" had no action in the window.
TEST_F(ImageOptionMenusTest, RegressionRoiAndAnalyzeSubmenusAreEnabledAndFindActiveRoiScrollsToIt)
{
    BioImageWindow* w = openImage(3);
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    BioImageGlobalOptionMenuT& global = imageGlobalOptionMenu();
    local.mainWindow = w->window();
    global.mainWindow = w->window();
    local.update();
    global.update();
    EXPECT_TRUE(optionItemWithTag(local, 4046)->isEnabled());
    EXPECT_TRUE(optionItemWithTag(local, 4067)->isEnabled());
    EXPECT_TRUE(optionItemWithTag(global, 4045)->isEnabled());

    SeqImageOnDisk* img = w->image;
    messageT find{31030, 4048, 0, nullptr};
    EXPECT_EQ(w->doCommand(&find), 266) << "no active ROI";
    img->roiList.add(Roi(rectT<double>(30, 20, 6, 4)));
    img->activeRoi = 0;
    local.roiSubmenu.mainWindow = w->window();
    local.roiSubmenu.update();
    EXPECT_TRUE(optionItemWithTag(local.roiSubmenu, 4048)->isEnabled());
    img->magnification = 1000;
    BioImageView* view = w->imageView();
    view->refresh();
    EXPECT_EQ(w->doCommand(&find), 0);
    const bioImageDrawing::PanelGeometry g = view->geometry();
    const auto expected = [](QScrollBar* bar, double centre, int visible) {
        return std::clamp(int(std::lround(centre - visible / 2.0)), bar->minimum(), bar->maximum());
    };
    EXPECT_EQ(view->horizontalScrollBar()->value(), expected(view->horizontalScrollBar(), 33 * g.zoomX, view->viewport()->width()));
    EXPECT_EQ(view->verticalScrollBar()->value(), expected(view->verticalScrollBar(), 22 * g.zoomY, view->viewport()->height()));
    EXPECT_GT(view->horizontalScrollBar()->value() + view->verticalScrollBar()->value(), 0) << "the view scrolled";
}

// The File menu's Import submenu offers "image parameter file..." for an image window (the image
// never answered the submenu's request, so the import could not be chosen); choosing it runs the
// parameter-file import, whose file panel is cancelled here.
TEST_F(ImageOptionMenusTest, ImportSubmenuOffersTheImageParameterFile)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    FileMenuImportSubmenu& import = fileImportSubmenu();
    if (!import.nsMenu)
        import.create(QStringLiteral("Import"), nullptr);
    import.mainWindow = w->window();
    import.update();
    QAction* item = optionItemWithTag(import, 4011);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("image parameter file..."));
    EXPECT_TRUE(item->isEnabled());
    bool panelShown = false;
    whenModalUp([] { return QApplication::activeModalWidget(); }, [&panelShown](QWidget* d) {
        panelShown = true;
        static_cast<QDialog*>(d)->reject();
    });
    messageT chosen{30012, 4011, 0, nullptr};
    EXPECT_EQ(w->doCommand(&chosen), 0);
    EXPECT_TRUE(panelShown);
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

// Regression: the polygon import panel offered every file; it offers text files, and its Cancel
// answers no file.
TEST_F(ImageOptionMenusTest, RegressionPolygonImportPanelOfferedEveryFile)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    const SeqOptionMenuHost host = w->optionMenuHost();
    ASSERT_TRUE(host.choosePolygonFile);
    QStringList filters;
    QString title;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* panel = qobject_cast<QFileDialog*>(top); panel && panel->isVisible()) {
                watch.stop();
                filters = panel->nameFilters();
                title = panel->windowTitle();
                panel->reject();
                return;
            }
    });
    watch.start();
    EXPECT_TRUE(host.choosePolygonFile().isEmpty());
    EXPECT_EQ(title, QStringLiteral("import polygon ROIs from a text file..."));
    EXPECT_EQ(filters, QStringList{QStringLiteral("Text (*.txt)")});
}

// Analyze... from the window: an image without ROIs gets one over the whole image, the dialog
// opens on it, and after OK the report of the confirmed switches reaches the Log; Cancel reports
// nothing.
TEST_F(ImageOptionMenusTest, AnalyzeItemOpensTheDialogAndLogsTheReport)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    SeqImageOnDisk* img = w->image;
    ASSERT_EQ(img->roiList.count(), 0);
    QStringList logged;
    setLogAppender([&](const QString& t) { logged << t; });
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{});
    const SeqImageAnalyzeParam saved = seqImageAnalyzeParam();
    for (const bool ok : {false, true}) {
        logged.clear();
        whenModalUp([] { return modalNamed(QStringLiteral("DialogSeqImageAnalyze")); }, [ok](QWidget* d) {
            auto* dialog = static_cast<SeqImageAnalyzeDialog*>(d);
            dialog->box(10)->setChecked(true);
            if (ok)
                dialog->accept();
            else
                dialog->reject();
        });
        messageT run{31030, 4068, 0, nullptr};
        EXPECT_EQ(w->doCommand(&run), ok ? 0 : 257);
        EXPECT_EQ(img->roiList.count(), 1) << "the whole-image ROI, added once";
        EXPECT_EQ(seqImageAnalyzeParam().showStdev, ok);
        if (ok) {
            ASSERT_EQ(logged.size(), 1);
            EXPECT_TRUE(logged[0].contains(QStringLiteral("width\t4\nheight\t3\n")));
            EXPECT_TRUE(logged[0].contains(QStringLiteral("F1 pixel N\t12\n")));
            EXPECT_TRUE(logged[0].contains(QStringLiteral("F1 stdev:")));
            EXPECT_TRUE(img->showAnalysisResults);
            EXPECT_FALSE(w->overlaySwitch()->isHidden()) << "the overlay switch shows after a complete run";
        } else {
            EXPECT_TRUE(logged.isEmpty());
        }
    }
    seqImageAnalyzeParam() = saved;
    setLogAppender(nullptr);
}

// Analyze... with the Excel output on, whose workbook folder the user does not choose: the report
// ends with the cancel of that question, but everything was measured, so the overlay switch
// shows the results drawn, as after any complete run.
TEST_F(ImageOptionMenusTest, AnalyzeOverlaySwitchShowsWhenOnlyTheExcelOutputFails)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    SeqImageOnDisk* img = w->image;
    QStringList logged;
    setLogAppender([&](const QString& t) { logged << t; });
    const QVariant folderSaved = Pref(QStringLiteral("excelWorkbookFolder")).value();
    Pref(QStringLiteral("excelWorkbookFolder")).setValue(QString());
    int asked = 0;
    setExcelFolderAsker([&asked](const QString&) {
        ++asked;
        return QString();
    });
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{true, true, false});
    whenModalUp([] { return modalNamed(QStringLiteral("DialogSeqImageAnalyze")); },
                [](QWidget* d) { static_cast<SeqImageAnalyzeDialog*>(d)->accept(); });
    ASSERT_TRUE(w->overlaySwitch()->isHidden());
    messageT run{31030, 4068, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 257) << "the folder question cancelled";
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("F1 pixel N\t12\n")));
    EXPECT_TRUE(img->showAnalysisResults);
    EXPECT_FALSE(w->overlaySwitch()->isHidden()) << "the results are drawn, so their switch shows";
    EXPECT_TRUE(w->overlaySwitch()->isChecked());
    setExcelFolderAsker(nullptr);
    Pref(QStringLiteral("excelWorkbookFolder")).setValue(folderSaved);
    setSeqAnalyzeOutputPrefs(SeqAnalyzeOutputs{});
    setLogAppender(nullptr);
}

// Python may take long to say whether Cellpose is there; the ROI submenu opens at once with the
// item offered, and the open menu greys it out when the answer says Cellpose is missing.
TEST_F(ImageOptionMenusTest, AnOpenRoiSubmenuTakesTheCellposeAnswerWhenItArrives)
{
    // As at start-up: the application delegate hears the menus open, the rooms install their hooks.
    qvrn_cocoa delegate;
    installShellGlue();
    // The image menus are made once a run, by the first image window that becomes main; at
    // start-up the delegate is there before, here an earlier test may have made them without one.
    letDelegateHearMenus(imageGlobalOptionMenu().nsMenu, &delegate);
    letDelegateHearMenus(imageLocalOptionMenu().nsMenu, &delegate);
    const QString asked = dir.filePath(QStringLiteral("asked")), release = dir.filePath(QStringLiteral("release"));
    const QString python =
        writeCellposeStandIn(dir.path(), QStringLiteral("python"), cellposeHeldBackAnswer(asked, release, false));
    CellposePythonScope scope(python);
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->window()->makeKeyAndOrderFront();
    w->activate(true);
    ASSERT_EQ(NSApp()->mainWindow(), w->window());
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    QMenu* menu = local.roiSubmenu.nsMenu;
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(menu->isVisible());
    QAction* item = optionItemWithTag(local.roiSubmenu, 4057);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return QFile::exists(asked); },
                                    dispatch_time(DISPATCH_TIME_NOW, int64_t(30) * NSEC_PER_SEC)));
    EXPECT_TRUE(item->isEnabled());
    QFile(release).open(QIODevice::WriteOnly);
    EXPECT_EQ(awaitCellposeAnswer(python), -1);
    EXPECT_FALSE(item->isEnabled());  // brought up to date while open
    EXPECT_EQ(item->toolTip(), QStringLiteral("cellpose must be installed."));
    menu->hide();
    cellposeAvailabilityKnown() = nullptr;
}

// "correlation of two images..." from the window: offered for two channels, its dialog keeps the
// thresholds typed, the coefficients reach the Log and the pairs the Igor hand-over; Cancel
// measures nothing.
TEST_F(ImageOptionMenusTest, CorrelationOfTwoImagesRunsFromTheAnalyzeSubmenu)
{
    SeqImageOffline seq(1);
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 6, 4, 2, 1, 1, nullptr, nullptr, 0), 0);
    for (int c = 0; c < 2; ++c)
        if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(0, c, 0)))
            for (int i = 0; i < 24; ++i)
                px[i] = uint8_t(c == 0 ? i : 100 - 3 * i);
    seq.setDataID("CORR", false);
    BioImageWindow* w = openNativeImageInWindow(seq, dir.filePath("two.dts"));
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    local.mainWindow = w->window();
    messageT validate{31029, 4076, int64_t(reinterpret_cast<intptr_t>(&local.analyzeSubmenu)), nullptr};
    w->doCommand(&validate);
    ASSERT_NE(optionItemWithTag(local.analyzeSubmenu, 4076), nullptr);
    EXPECT_TRUE(optionItemWithTag(local.analyzeSubmenu, 4076)->isEnabled());

    HandOverFolders folders;
    QStringList logged;
    setLogAppender([&](const QString& t) { logged << t; });
    const double saved[2] = {channelCorrelationThresholds()[0], channelCorrelationThresholds()[1]};
    for (const bool ok : {false, true}) {
        logged.clear();
        whenModalUp([] { return modalNamed(QStringLiteral("DialogSeqImageCorrelation")); }, [ok](QWidget* d) {
            auto* dialog = static_cast<SeqImageChannelCorrelationDialog*>(d);
            dialog->field(6)->setValue(4);
            if (ok)
                dialog->accept();
            else
                dialog->reject();
        });
        messageT run{31030, 4076, 0, nullptr};
        EXPECT_EQ(w->doCommand(&run), ok ? 0 : 257);
        EXPECT_EQ(w->image->roiList.count(), 0) << "the whole frame was measured on a ROI of the call's own";
        if (!ok) {
            EXPECT_TRUE(logged.isEmpty());
            EXPECT_TRUE(folders.itxFiles().isEmpty());
            continue;
        }
        EXPECT_EQ(channelCorrelationThresholds()[0], 4.0);
        // The coefficients, and the line naming the hand-over's file when its logger is installed.
        ASSERT_GE(logged.size(), 1);
        EXPECT_TRUE(logged[0].startsWith(QStringLiteral("CORR_1_2: Pearson's correlation coefficient -1.000000 (n=20)")))
            << logged[0].toStdString();
        EXPECT_TRUE(logged[0].contains(QStringLiteral("Spearman's correlation coefficient (by ranks) -1.000000 (n=20)")));
        ASSERT_EQ(folders.itxFiles().size(), 1);
        const ItxFile f = readItxFile(folders.itxFiles()[0]);
        ASSERT_NE(f.wave("CORR_1_2_1"), nullptr);
        EXPECT_EQ(f.wave("CORR_1_2_1")->values.size(), 20u);
    }
    channelCorrelationThresholds()[0] = saved[0];
    channelCorrelationThresholds()[1] = saved[1];
    setLogAppender(nullptr);
}

// "Particle analysis 3D..." from the window of a z-stack: its dialog keeps the settings typed,
// the count table reaches the Log and the size histogram opens as an image of its own.
TEST_F(ImageOptionMenusTest, ParticleAnalysis3DRunsFromTheThreeDSubmenu)
{
    BioImageWindow* w = openImage(3);
    ASSERT_NE(w, nullptr);
    w->activate(true);
    SeqImageOnDisk* img = w->image;
    for (int64_t z = 0; z < 3; ++z)
        if (auto* px = static_cast<uint8_t*>(img->rawDataPtr(0, 0, z)))
            for (int i = 0; i < 40 * 30; ++i)
                px[i] = uint8_t((i % 40) < 10 ? 200 : 0);
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    local.mainWindow = w->window();
    messageT validate{31029, 4096, int64_t(reinterpret_cast<intptr_t>(&local.threeDSubmenu)), nullptr};
    w->doCommand(&validate);
    ASSERT_NE(optionItemWithTag(local.threeDSubmenu, 4096), nullptr);
    EXPECT_TRUE(optionItemWithTag(local.threeDSubmenu, 4096)->isEnabled());

    QStringList logged;
    setLogAppender([&](const QString& t) { logged << t; });
    img->roiList.add(Roi(rectT<double>(0, 0, 20, 10)));
    const size_t before = ImageDocumentList::shared().documents().size();
    whenModalUp([] { return modalNamed(QStringLiteral("Dialog3DParticleAnalysis")); }, [](QWidget* d) {
        auto* dialog = static_cast<SeqImageParticles3DDialog*>(d);
        dialog->threshold(5)->setText(QStringLiteral("100"));
        dialog->threshold(7)->setText(QStringLiteral("150"));
        dialog->number(9)->setValue(2);
        dialog->number(11)->setValue(1);
        dialog->accept();
    });
    messageT run{31030, 4096, 0, nullptr};
    EXPECT_EQ(w->doCommand(&run), 0);
    ASSERT_EQ(logged.size(), 1);
    // one particle: columns 0..9 of rows 0..9 through the three slices
    EXPECT_TRUE(logged[0].endsWith(QStringLiteral("thres\n100.000\t1\n125.000\t1\n"))) << logged[0].toStdString();
    EXPECT_EQ(particles3DSettings().thresholdSteps, 2);
    EXPECT_EQ(ImageDocumentList::shared().documents().size(), before + 1);
    setLogAppender(nullptr);
}

// The submenus of the image's own menu hold their items once each, in their order, and the
// items that explain themselves carry their tooltips from the first activation on.
TEST_F(ImageOptionMenusTest, AnalyzeItemsComeOnceInOrderWithTheirTooltips)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    std::vector<int64_t> tags;
    for (QAction* a : local.analyzeSubmenu.nsMenu->actions())
        if (menuItemTag(a) != 0)
            tags.push_back(menuItemTag(a));
    const std::vector<int64_t> expected = {4068, 4070, 4069, 4071, 4072, 4078, 4080, 4073, 4074,
                                           4075, 4076, 4079, 4077, 4058, 4086, 4081};
    EXPECT_EQ(tags, expected);
    const struct {
        menuT* menu;
        int64_t tag;
        const char* start;
    } tips[] = {
        {&local.roiSubmenu, 4055, "When this option is checked, the automatic plot recalculation"},
        {&local.roiSubmenu, 4059, "ROIs are set by automatic watershed segmentation"},
        {&local.roiSubmenu, 4062, "Create an Image preference file (.qvprm) including ROI shape and color information."},
        {&local.roiSubmenu, 4064, "Extracts ROI shape and color information from a preference file."},
        {&local.analyzeSubmenu, 4068, "Analyze Dialog appears, in which statistical analysis of pixel data is done"},
        {&local.analyzeSubmenu, 4070, "Digital filter for images."},
        {&local.analyzeSubmenu, 4069, "Procuces a copy of the image by calculating from two images."},
        {&local.analyzeSubmenu, 4075, "Calculates a diffusion constant from a FRAP image stack of a thin structure."},
        {&local.analyzeSubmenu, 4079, "experimental. Particle tracking using OpenCV functions..."},
        {&local.analyzeSubmenu, 4058, "Automatic watershed segmentation is performed"},
        {&local.threeDSubmenu, 4098, "Maximum-likelihood deconvolution"},
        {&local, 4148, "By selecting this menu item, a cross-sectional image is calculated and displayed."},
        {&local, 4150, "Procudes a copy of the image of which data consists of floating point (32 bit) pixels."},
    };
    for (const auto& t : tips) {
        QAction* a = optionItemWithTag(*t.menu, t.tag);
        ASSERT_NE(a, nullptr) << t.tag;
        EXPECT_TRUE(a->toolTip().startsWith(QString::fromUtf8(t.start))) << t.tag << ": " << a->toolTip().toStdString();
    }
    // A tooltip the image sets as the menu opens stays after validation.
    local.mainWindow = w->window();
    local.update();
    EXPECT_TRUE(optionItemWithTag(local, 4148)->toolTip().startsWith(QStringLiteral("By selecting this menu item")));
}

// The tip of an item shows when the mouse rests on the item in its open menu: the help event
// that the resting mouse brings is handed to the menu at the item, as Qt's tip timer does.
TEST_F(ImageOptionMenusTest, RegressionItemTipsShowWhileTheMouseRestsOnTheItem)
{
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    w->window()->makeKeyAndOrderFront();
    QCoreApplication::processEvents();
    BioImageGlobalOptionMenuT& global = imageGlobalOptionMenu();
    BioImageLocalOptionMenuT& local = imageLocalOptionMenu();
    const struct {
        menuT* menu;
        int64_t tag;
        const char* tip;
    } cases[] = {
        {&global, 4016, "automatically move frames of opened image sequence/movies"},
        {&local.roiSubmenu, 4064, "Extracts ROI shape and color information from a preference file."},
        {&local.analyzeSubmenu, 4075, "Calculates a diffusion constant from a FRAP image stack of a thin structure."},
        {&local, 4145, "Scale length and pixel resolution are set. Scale font size 0 means that only a scale bar is "
                       "displayed."},
    };
    for (const auto& c : cases) {
        QMenu* menu = c.menu->nsMenu;
        ASSERT_NE(menu, nullptr) << c.tag;
        menu->popup(QPoint(0, 0));
        QAction* a = optionItemWithTag(*c.menu, c.tag);
        ASSERT_NE(a, nullptr) << c.tag;
        const QPoint at = menu->actionGeometry(a).center();
        QHelpEvent rest(QEvent::ToolTip, at, menu->mapToGlobal(at));
        QCoreApplication::sendEvent(menu, &rest);
        EXPECT_TRUE(QToolTip::isVisible()) << c.tag;
        EXPECT_EQ(QToolTip::text().toStdString(), std::string(c.tip)) << c.tag;
        QToolTip::hideText();
        menu->hide();
    }
}

// A keep switch chosen in the menu shows at once in the side panel's keep boxes.
TEST_F(ImageOptionMenusTest, KeepItemChosenInTheMenuShowsInTheSidePanelsBoxes)
{
    const BioImage::KeepParamSwitches saved = BioImage::keepParams;
    BioImage::keepParams = {};
    BioImageWindow* w = openImage();
    ASSERT_NE(w, nullptr);
    w->activate(true);
    w->window()->makeKeyAndOrderFront();
    QCoreApplication::processEvents();
    ASSERT_EQ(NSApp()->mainWindow(), w->window());
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(w->image));
    auto* master = qobject_cast<QAbstractButton*>(viewWithTagNS(panel.window()->contentView(), 501));
    ASSERT_NE(master, nullptr);
    EXPECT_FALSE(master->isChecked());
    BioImageGlobalOptionMenuT& global = imageGlobalOptionMenu();
    EXPECT_EQ(global.keepSubmenu.doMenuCommand(4023), 0);
    EXPECT_TRUE(BioImage::keepParams.master);
    EXPECT_TRUE(master->isChecked()) << "the panel's box follows the menu";
    auto* all = qobject_cast<QAbstractButton*>(viewWithTagNS(panel.window()->contentView(), 502));
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(all->isEnabled());
    EXPECT_EQ(global.keepSubmenu.doMenuCommand(4023), 0);
    EXPECT_FALSE(master->isChecked());
    EXPECT_FALSE(all->isEnabled());
    BioImage::keepParams = saved;
}
