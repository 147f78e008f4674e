// The 3-D and shining-dot windows as document windows: what Copy puts on the pasteboard, the
// 3-D window's command records (Save As of the movie, the image's commands passed on), Shift-drag
// outlines, the minimum size that follows the view, and the recording indicator under Control;
// the shining-dot window's layout append and help.

#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/ShiningDot3DController.h"
#include "sequence/core/SeqImageOffline.h"
#include "tests/view3d/view/stackFixture.h"
#include "platform/dispatch/qvDispatch.h"
#include "view3d/view/DragMovieRecorder.h"
#include "platform/gui/PasteboardNS.h"
#include "core/appleScript.h"
#include "core/fileT.h"
#include "core/qvStatus.h"
#include "ui/messageT.h"
#include "ui/qvPasteboard.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace view3d;

namespace {

// An image that keeps the menu commands it is sent.
class CommandImage : public SeqImageOffline {
public:
    struct Sent {
        int64_t code, value1;
    };
    std::vector<Sent> sent;
    statusT doMenuCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer) override
    {
        sent.push_back({code, value1});
        (void)value2;
        (void)pointer;
        return 0;
    }
};

// A 3-D view that notes whether each scene it drew was drawn as outlines.
class OutlineNotingGL : public BioImageOpenGL {
public:
    using BioImageOpenGL::BioImageOpenGL;
    std::vector<bool> drawnAsOutlines;
    void drawScene(int width, int height) override
    {
        drawnAsOutlines.push_back(wireframe);
        BioImageOpenGL::drawScene(width, height);
    }
};

// Makes the image one read from a file (a TIFF's first bytes, the file only has to be there)
// with a data ID.
void windowsTestFromFile(SeqImageOffline& img, const QTemporaryDir& dir, const char* id)
{
    const QString path = dir.filePath(QStringLiteral("stack.tif"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("II*\0", 4);
    f.close();
    img.file = fileT(QUrl::fromLocalFile(path));
    std::memset(img.dataID, 0, sizeof img.dataID);
    std::strncpy(img.dataID, id, sizeof img.dataID - 1);
}

// The general pasteboard's items after the window's Copy.
QList<PasteboardItemNS> copiedBy(WindowNS* window)
{
    PasteboardNS::general().clearContents();
    EXPECT_TRUE(window->respondsToAction("copy:"));
    window->performAction("copy:", nullptr);
    return PasteboardNS::general().pasteboardItems();
}

bool hasPicture(const QList<PasteboardItemNS>& items)
{
    for (const PasteboardItemNS& it : items)
        if (it.hasType(pbNS::PNG) || it.hasType(pbNS::TIFF))
            return true;
    return false;
}

QByteArray dataOfType(const QList<PasteboardItemNS>& items, const QString& type)
{
    for (const PasteboardItemNS& it : items)
        if (it.hasType(type))
            return it.dataForType(type);
    return {};
}

void pressKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
}

void releaseKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods)
{
    QKeyEvent e(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &e);
}

void dragStepTo(QWidget* view, QPoint p, Qt::KeyboardModifiers mods)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(p), view->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, mods);
    QApplication::sendEvent(view, &move);
}

} // namespace

TEST(BioImage3DWindow, CopyWritesThePictureAndTheViewsRecordOfAnImageReadFromAFile)
{
    QTemporaryDir dir;
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    windowsTestFromFile(img, dir, "S0012");
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    gl.applyRecord(def.data(), true);
    gl.camera.rotationY = 37;
    gl.camera.eye[2] = 123;
    gl.planeSpacing = 2.5f;
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    auto* win = qobject_cast<BioImage3DWindow*>(gl.window());
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->showsMenuBar());

    const QList<PasteboardItemNS> items = copiedBy(win);
    EXPECT_TRUE(hasPicture(items));
    const QByteArray record = dataOfType(items, pbNS::programType(".BioImage3Dinfo"));
    ASSERT_EQ(record.size(), qsizetype(kRecordSize));
    EXPECT_EQ(dataOfType(items, pbTypes::elopDataID()), QByteArray("S0012"));
    // The record opens the same view on another object.
    SeqImageOffline other;
    view3dtest::makeStack(other, 8, 24);
    BioImageOpenGL again(&other);
    Record r;
    std::memcpy(r.data(), record.constData(), kRecordSize);
    again.applyRecord(r.data(), true);
    EXPECT_DOUBLE_EQ(again.camera.rotationY, 37);
    EXPECT_FLOAT_EQ(again.camera.eye[2], 123);
    EXPECT_FLOAT_EQ(again.planeSpacing, 2.5f);
    // The part no field holds is zero, as the factory record is.
    for (size_t k = 156; k < kRecordSize; ++k)
        ASSERT_EQ(r[k], 0) << k;

    // Once its file is gone the image names no record: only the picture is copied.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("stack.tif"))));
    const QList<PasteboardItemNS> orphan = copiedBy(win);
    EXPECT_TRUE(hasPicture(orphan));
    EXPECT_TRUE(dataOfType(orphan, pbNS::programType(".BioImage3Dinfo")).isEmpty());

    // Nor does an image made in the program.
    SeqImageOffline loose;
    view3dtest::makeStack(loose, 8, 24);
    BioImageOpenGL looseGL(&loose);
    Record def2 = sharedDefaultRecord();
    looseGL.applyRecord(def2.data(), true);
    ASSERT_EQ(looseGL.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(looseGL.window()));
    const QList<PasteboardItemNS> plain = copiedBy(qobject_cast<WindowNS*>(looseGL.window()));
    EXPECT_TRUE(hasPicture(plain));
    EXPECT_TRUE(dataOfType(plain, pbNS::programType(".BioImage3Dinfo")).isEmpty());
}

TEST(BioImage3DWindow, SaveAsIsTheMovieOnceDrawnAndTheImagesCommandsArePassedOn)
{
    CommandImage img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    gl.applyRecord(def.data(), true);
    // Before a scene has been drawn there is no movie to save.
    EXPECT_EQ(gl.doCommand(30007), 256);
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    gl.makeImage();
    ASSERT_TRUE(gl.viewFlags & BioImage3D::kDrawn);
    EXPECT_EQ(gl.doCommand(30007), 0);

    // Save as goes to the image's export of the 3-D movie, over this window.
    SeqImageOnDisk* savedImage = nullptr;
    QWidget* savedOver = nullptr;
    BioImageOpenGL::movieSaver() = [&](SeqImageOnDisk* image, QWidget* parent) {
        savedImage = image;
        savedOver = parent;
        return statusT(0);
    };
    auto* win = qobject_cast<BioImage3DWindow*>(gl.window());
    ASSERT_TRUE(win->respondsToAction("saveAs:"));
    win->performAction("saveAs:", nullptr);
    BioImageOpenGL::movieSaver() = nullptr;
    EXPECT_EQ(savedImage, &img);
    EXPECT_EQ(savedOver, gl.window());
    EXPECT_EQ(gl.doCommand(30008), kErrNotSupported);   // no saver installed

    const struct {
        int64_t code;
        bool passed;
    } cases[] = {{30076, true}, {30077, true}, {31029, true}, {31030, true}, {31032, true},
                 {30075, false}, {31031, false}, {31033, false}};
    for (const auto& c : cases) {
        img.sent.clear();
        const statusT st = gl.doCommand(c.code, 4068);
        if (c.passed) {
            EXPECT_EQ(st, 0) << c.code;
            ASSERT_EQ(img.sent.size(), 1u) << c.code;
            EXPECT_EQ(img.sent[0].code, c.code);
            EXPECT_EQ(img.sent[0].value1, 4068);
        } else {
            EXPECT_EQ(st, kErrNotSupported) << c.code;
            EXPECT_TRUE(img.sent.empty()) << c.code;
        }
    }
    // A display change of another image is not this view's; of its own it redraws.
    SeqImageOffline stranger;
    EXPECT_EQ(gl.doCommand(31060, int64_t(intptr_t(static_cast<const BioImage*>(&stranger)))), kErrNotSupported);
    EXPECT_EQ(gl.doCommand(31060, int64_t(intptr_t(static_cast<const BioImage*>(&img)))), 0);

    // File › Close closes the view; the window object stays.
    ASSERT_TRUE(win->respondsToAction("closeWindow:"));
    win->performAction("closeWindow:", nullptr);
    EXPECT_FALSE(gl.window()->isVisible());
    EXPECT_EQ(gl.viewFlags, 0u);
}

TEST(BioImage3DWindow, AShiftDragDrawsItsStepsAsOutlinesAndKeepsTheSetting)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    OutlineNotingGL gl(&img);
    Record def = sharedDefaultRecord();
    gl.applyRecord(def.data(), true);
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(gl.window()));
    BioImage3Dview* view = gl.openglView();
    const QPoint c = view->rect().center();
    // What the screen shows after a step, however late the drawing comes: the view drawn now.
    const auto drawnNow = [&gl] {
        gl.drawnAsOutlines.clear();
        gl.makeImage();
        return !gl.drawnAsOutlines.empty() && gl.drawnAsOutlines.back();
    };
    for (const bool shift : {true, false}) {
        const Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::mousePress(view, Qt::LeftButton, mods, c);
        dragStepTo(view, c + QPoint(10, 0), mods);
        EXPECT_EQ(drawnNow(), shift);
        dragStepTo(view, c + QPoint(20, 0), mods);
        EXPECT_EQ(drawnNow(), shift);
        EXPECT_FALSE(gl.wireframe);
        QTest::mouseRelease(view, Qt::LeftButton, mods, c + QPoint(20, 0));
        // The drag over, the view is drawn as it is set.
        EXPECT_FALSE(drawnNow());
    }
    // Shift let go in the middle of a drag: the next step is drawn filled again.
    QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, c);
    dragStepTo(view, c + QPoint(10, 0), Qt::ShiftModifier);
    EXPECT_TRUE(drawnNow());
    dragStepTo(view, c + QPoint(20, 0), Qt::NoModifier);
    EXPECT_FALSE(drawnNow());
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, c + QPoint(20, 0));
    // A view set to outlines stays so through a plain drag and after it.
    gl.wireframe = true;
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, c);
    dragStepTo(view, c + QPoint(10, 0), Qt::NoModifier);
    EXPECT_TRUE(drawnNow());
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, c + QPoint(10, 0));
    EXPECT_TRUE(drawnNow());
    EXPECT_TRUE(gl.wireframe);
}

TEST(BioImage3DWindow, TheMinimumSizeIsTheViewAndTheDivider)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    gl.applyRecord(def.data(), true);
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    auto* win = qobject_cast<BioImage3DWindow*>(gl.window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    win->resize(1000, 600);
    QSplitter* split = win->splitView();
    split->setHandleWidth(9);
    split->setSizes({600, split->width() - 609});
    QApplication::processEvents();
    const int viewWidth = win->view()->width();
    ASSERT_GT(viewWidth, 300);
    EXPECT_DOUBLE_EQ(win->minWindowSize().width(), viewWidth + 9);
    EXPECT_DOUBLE_EQ(win->minWindowSize().height(), 20.0);
    // Moving the divider to narrow the view lowers the minimum (the splitter tells of moves the
    // user makes; the rule is followed on the next resize too).
    split->setSizes({300, split->width() - 309});
    win->resize(win->width() + 1, win->height());
    QApplication::processEvents();
    EXPECT_LT(win->view()->width(), viewWidth);
    EXPECT_EQ(win->minimumWidth(), int(win->view()->width() + 9));
    EXPECT_EQ(win->minimumHeight(), 20);

    // The program's menu bar is never folded: with menu titles wider than the view and the
    // divider, the window stays as wide as the titles.
    QMenuBar* bar = win->menuBarNS();
    ASSERT_NE(bar, nullptr);
    std::vector<std::unique_ptr<QMenu>> menus;
    for (int k = 0; k < 12; ++k) {
        menus.push_back(std::make_unique<QMenu>(QStringLiteral("A rather long menu title %1").arg(k)));
        bar->addMenu(menus.back().get());
    }
    split->setSizes({200, split->width() - 209});
    win->resize(win->width() + 1, win->height());
    QApplication::processEvents();
    const int titles = bar->sizeHint().width();
    ASSERT_GT(titles, win->view()->width() + 9);
    EXPECT_EQ(win->minimumWidth(), titles);
    bar->clear();
}

TEST(BioImage3DWindow, ControlShowsTheRecordingIndicatorWhileItIsHeld)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    gl.applyRecord(def.data(), true);
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    auto* win = qobject_cast<BioImage3DWindow*>(gl.window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    QLabel* indicator = win->recordingIndicator();
    EXPECT_FALSE(indicator->isVisible());
    pressKey(win, Qt::Key_Meta, Qt::MetaModifier);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->text(), "ready to record");
    // Another key while Control is held keeps it; the release hides it.
    pressKey(win, Qt::Key_A, Qt::MetaModifier);
    EXPECT_TRUE(indicator->isVisible());
    releaseKey(win, Qt::Key_Meta, Qt::NoModifier);
    EXPECT_FALSE(indicator->isVisible());
    // During a recording Control shows it with "recording"; releasing hides it and the
    // recording goes on until the mouse is released.
    QTemporaryDir dir;
    BioImage3Dview* view = gl.openglView();
    view->recorder.folder = dir.path();
    std::vector<std::string> opened;
    movieWindowOpener() = [&opened](const std::string& path, const PasteboardItemNS&) { opened.push_back(path); };
    const QPoint c = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, Qt::MetaModifier, c);
    ASSERT_TRUE(view->isRecording());
    releaseKey(win, Qt::Key_Meta, Qt::NoModifier);
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_TRUE(view->isRecording());
    pressKey(win, Qt::Key_Meta, Qt::MetaModifier);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->text(), "recording");
    dragStepTo(view, c + QPoint(10, 0), Qt::MetaModifier);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::MetaModifier, c + QPoint(10, 0));
    EXPECT_FALSE(view->isRecording());
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_EQ(indicator->text(), "ready to record");
    qvRunMainQueueUntil([&opened] { return !opened.empty(); }, dispatch_time(DISPATCH_TIME_NOW, 30 * NSEC_PER_SEC));
    movieWindowOpener() = nullptr;
    EXPECT_EQ(opened.size(), 1u);
}

// Control pressed in the middle of a plain drag shows "ready to record" (nothing is recorded);
// the mouse-up of the drag puts the indicator away although Control is still held, as it does
// after a recorded drag.
TEST(BioImage3DWindow, TheEndOfADragHidesTheIndicatorWithControlStillHeld)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 8, 24);
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    gl.applyRecord(def.data(), true);
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    auto* win = qobject_cast<BioImage3DWindow*>(gl.window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    BioImage3Dview* view = gl.openglView();
    QLabel* indicator = win->recordingIndicator();
    const QPoint c = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, c);
    ASSERT_FALSE(view->isRecording());
    dragStepTo(view, c + QPoint(6, 0), Qt::NoModifier);
    pressKey(win, Qt::Key_Meta, Qt::MetaModifier);
    ASSERT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->text(), "ready to record");
    dragStepTo(view, c + QPoint(12, 0), Qt::MetaModifier);
    EXPECT_FALSE(view->isRecording());
    QTest::mouseRelease(view, Qt::LeftButton, Qt::MetaModifier, c + QPoint(12, 0));
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_EQ(indicator->text(), "ready to record");
    // Control pressed again shows it once more.
    releaseKey(win, Qt::Key_Meta, Qt::NoModifier);
    pressKey(win, Qt::Key_Meta, Qt::MetaModifier);
    EXPECT_TRUE(indicator->isVisible());
    releaseKey(win, Qt::Key_Meta, Qt::NoModifier);
}

// Control held and let go while a number field of the window has the focus, as it has in the
// shining-dot window once it opens: the field takes the key's release itself, which therefore
// never reached the window, and the indicator stayed shown after Control was let go.
TEST(View3dWindows, ControlLetGoOverAFocusedFieldHidesTheIndicator)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    BioImageOpenGL gl(&img);
    Record def = sharedDefaultRecord();
    gl.applyRecord(def.data(), true);
    ASSERT_EQ(gl.openWindow(nullptr), 0);
    auto* threeD = qobject_cast<BioImage3DWindow*>(gl.window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(threeD));
    auto* c = new ShiningDot3DController;
    c->initWithImage(&img, QVariant());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    const struct {
        const char* window;
        QWidget* field;
        QLabel* indicator;
    } cases[] = {{"3-D", threeD->paramField(17), threeD->recordingIndicator()},
                 {"shining dot", c->field(shiningdot::kRotate1), c->recordingIndicator()}};
    for (const auto& k : cases) {
        ASSERT_TRUE(k.field && k.indicator) << k.window;
        k.field->window()->activateWindow();
        k.field->setFocus();
        pressKey(k.field, Qt::Key_Meta, Qt::MetaModifier);
        EXPECT_TRUE(k.indicator->isVisible()) << k.window;
        releaseKey(k.field, Qt::Key_Meta, Qt::NoModifier);
        EXPECT_FALSE(k.indicator->isVisible()) << k.window;
    }
    qobject_cast<WindowNS*>(c->window())->performAction("closeWindow:", nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gl.closeView();
}

TEST(ShiningDot3DWindow, CopyAppendAndHelpOfTheWindow)
{
    QTemporaryDir dir;
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    windowsTestFromFile(img, dir, "D7");
    auto* c = new ShiningDot3DController;
    c->initWithImage(&img, QVariant());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    auto* win = qobject_cast<WindowNS*>(c->window());
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->showsMenuBar());
    c->field(shiningdot::kRotate1)->setText(QStringLiteral("33"));

    // Copy: the record's item with the archive, and the picture.
    const QList<PasteboardItemNS> items = copiedBy(win);
    EXPECT_TRUE(hasPicture(items));
    EXPECT_EQ(dataOfType(items, pbTypes::elopDataID()), QByteArray("D7"));
    const QByteArray archived = dataOfType(items, pbNS::programType(".BioImageShiningDot3D2"));
    ASSERT_FALSE(archived.isEmpty());
    shiningdot::ShiningDotParameters back;
    ASSERT_TRUE(back.unarchive(archived));
    EXPECT_EQ(back.field(shiningdot::kRotate1), QStringLiteral("33"));

    // Layout › append to Layout: the same writers, with the window's title.
    QList<PasteboardWriterNS> appended;
    QString title;
    setFrontLayoutReceiver([&](const QList<PasteboardWriterNS>& writers, const QString& t) {
        appended = writers;
        title = t;
        return true;
    });
    ASSERT_TRUE(win->respondsToAction("appendToFrontLayout:"));
    win->performAction("appendToFrontLayout:", nullptr);
    setFrontLayoutReceiver(nullptr);
    ASSERT_EQ(appended.size(), 2);
    EXPECT_EQ(title, c->window()->windowTitle());
    EXPECT_TRUE(appended[0].toItem().hasType(pbNS::programType(".BioImageShiningDot3D2")));
    EXPECT_EQ(appended[1].kind(), PasteboardWriterNS::Kind::Image);
    EXPECT_FALSE(c->appendToFrontLayout());   // no layout to take them

    // Help: the manual's section of the window.
    QStringList scripts;
    registerAppleScriptHandler("Safari", [&](const QString& source) -> std::optional<AppleScriptReply> {
        scripts << source;
        return AppleScriptReply{};
    });
    ASSERT_TRUE(win->respondsToAction("help:"));
    win->performAction("help:", nullptr);
    registerAppleScriptHandler("Safari", {});
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_TRUE(scripts[0].endsWith("Qorvane manual/imaging.html#3DViewOfShiningDot\"")) << scripts[0].toStdString();

    // Control shows the indicator while held.
    QLabel* indicator = c->recordingIndicator();
    EXPECT_FALSE(indicator->isVisible());
    pressKey(win, Qt::Key_Meta, Qt::MetaModifier);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->text(), "ready to record");
    releaseKey(win, Qt::Key_Meta, Qt::NoModifier);
    EXPECT_FALSE(indicator->isVisible());

    // File › Close closes the window and ends the controller.
    QPointer<ShiningDot3DController> alive(c);
    win->performAction("closeWindow:", nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST(ShiningDot3DWindow, AnImageOfNoFileCopiesOnlyThePicture)
{
    SeqImageOffline img;
    view3dtest::makeStack(img, 10, 22);
    auto* c = new ShiningDot3DController;
    c->initWithImage(&img, QVariant());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->window()));
    const QList<PasteboardItemNS> items = copiedBy(qobject_cast<WindowNS*>(c->window()));
    EXPECT_TRUE(hasPicture(items));
    EXPECT_TRUE(dataOfType(items, pbNS::programType(".BioImageShiningDot3D2")).isEmpty());
    c->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
