// Configured images wired into the program: a ".cimg" file opened through the document opener
// assembles its frames from real native image files and shows its window; a damaged file gives
// its status and no document; File > New > Configured Image opens the configuration window.
#include "sequence/core/ConfiguredImage.h"
#include "sequence/core/view/ConfiguredImageConfigWindowController.h"
#include "image/formats/NativeImageFile.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "app/configuredImageGlue.h"
#include "app/model/imageDocuments.h"
#include "app/model/openerHooks.h"
#include "core/qvStatus.h"
#include "tests/app/openWindows.h"
#include "app/BioImageWindow.h"
#include "platform/gui/ApplicationNS.h"
#include "sequence/core/view/BioImageView.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

namespace {

void flushConfiguredImageEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

class ConfiguredImageGlueTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QStringList alerts;
    void SetUp() override
    {
        installImageFileReaders();
        installConfiguredImageGlue();
        setAlertHandler([this](const AlertRequest& r) {
            alerts << r.text;
            return false;
        });
    }
    void TearDown() override
    {
        setAlertHandler(nullptr);
        closeAllTestWindows();
        openerHooks().openConfiguredImage = nullptr;
        ConfiguredImage::hooks() = {};
        ConfiguredImageConfigWindowController::assembled() = nullptr;
        flushConfiguredImageEvents();
    }
    // A native sequence of `frames` 5 x 4 unsigned 16-bit frames, pixel i of frame f = f * 1000 + i.
    QString nativeSequence(const char* name, int frames)
    {
        const QString p = dir.filePath(QString::fromLatin1(name));
        SeqImageOffline img(1);
        EXPECT_EQ(img.setupNewImage(vec2<int>(1, 1), 2, 5, 4, 1, frames, 1,
                                    [frames](SeqImageOnDisk* im) {
                                        for (int f = 0; f < frames; ++f) {
                                            auto* px = static_cast<uint16_t*>(im->rawDataPtr(f, 0, 0));
                                            for (int i = 0; i < 20; ++i)
                                                px[i] = uint16_t(f * 1000 + i);
                                        }
                                        return statusT(0);
                                    },
                                    nullptr, 0),
                  0);
        img.setDataID("seq", false);
        fileT f;
        f.setURL(QUrl::fromLocalFile(p));
        EXPECT_EQ(appendNativeImagePacket(&img, f), 0);
        return p;
    }
    statusT open(const QString& path)
    {
        PacketLocation req(QUrl::fromLocalFile(path), 0);
        return OpenOneFile(&req, nullptr, false, false, nullptr, nullptr, false);
    }
    // A configured image of one element (a native sequence of `frames` frames, shown from frame
    // `firstFrame`), saved to "layout.cimg" in the folder and opened: its document, or null.
    ConfiguredImage* openOneElementImage(int frames, int firstFrame = 0)
    {
        const QString src = nativeSequence("cells.dts", frames);
        oneElementFile = dir.filePath("layout.cimg");
        {
            ConfiguredImage doc;
            doc.controller->setCounts(1, 1, 1, 1);
            ConfiguredImageElement* a = doc.controller->element(0, 0, 0, 0);
            a->url = QUrl::fromLocalFile(src);
            if (firstFrame != 0)
                a->bitem.fr = firstFrame;
            a->isKey = a->isRoiKey = true;
            doc.file.setURL(QUrl::fromLocalFile(oneElementFile));
            EXPECT_EQ(doc.saveToOwnFile(), 0);
        }
        EXPECT_EQ(open(oneElementFile), 0);
        return dynamic_cast<ConfiguredImage*>(ImageDocumentList::shared().last());
    }
    QString oneElementFile;
    // The image windows' hooks as the tests that show the image's window install them, taken
    // back at the test's end.
    struct WindowHooksBack {
        WindowHooksBack()
        {
            ApplicationNS::shared();
            BioImageWindow::install();
        }
        ~WindowHooksBack()
        {
            closeAllTestWindows();
            ImageBase::setWindowHooks({});
            SeqImageOnDisk::displayHooks() = {};
        }
    };
};

} // namespace

TEST_F(ConfiguredImageGlueTest, OpeningACimgAssemblesFramesFromNativeFiles)
{
    const QString src = nativeSequence("cells.dts", 3);
    const QString cimg = dir.filePath("two frames.cimg");
    {
        ConfiguredImage doc;
        doc.controller->setCounts(2, 1, 1, 1);
        ConfiguredImageElement* a = doc.controller->element(0, 0, 0, 0);
        a->url = QUrl::fromLocalFile(src);
        a->bitem.fr = 2;
        a->isKey = a->isRoiKey = true;
        ConfiguredImageElement* b = doc.controller->element(1, 0, 0, 0);
        b->url = QUrl::fromLocalFile(src);
        b->bitem.fr = 0;
        doc.file.setURL(QUrl::fromLocalFile(cimg));
        ASSERT_EQ(doc.saveToOwnFile(), 0);
    }
    const size_t before = ImageDocumentList::shared().documents().size();
    ASSERT_EQ(open(cimg), 0);
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), before + 1);
    auto* doc = dynamic_cast<ConfiguredImage*>(ImageDocumentList::shared().last());
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->windowOpen);
    EXPECT_EQ(doc->windowTitle, "two frames.cimg");
    EXPECT_EQ(doc->frameCount, 2);
    EXPECT_EQ(doc->pixelType, 2);
    EXPECT_EQ(doc->pixelsPerFrame(), 20);
    const auto* f0 = static_cast<const uint16_t*>(doc->rawDataPtr(0, 0, 0));
    const auto* f1 = static_cast<const uint16_t*>(doc->rawDataPtr(1, 0, 0));
    EXPECT_EQ(f0[7], 2007);
    EXPECT_EQ(f1[19], 19);
}

TEST_F(ConfiguredImageGlueTest, AForeignSourceIsReadThroughTheOpener)
{
    // A source whose packet the native reader cannot read is opened by the document opener at
    // its first packet, without a window.
    const QString src = nativeSequence("key.dts", 1);
    const QString other = dir.filePath("other.dtf");
    QFile::copy(src, other);
    const QString cimg = dir.filePath("mixed.cimg");
    {
        ConfiguredImage doc;
        doc.controller->setCounts(2, 1, 1, 1);
        ConfiguredImageElement* a = doc.controller->element(0, 0, 0, 0);
        a->url = QUrl::fromLocalFile(src);
        a->isKey = a->isRoiKey = true;
        ConfiguredImageElement* b = doc.controller->element(1, 0, 0, 0);
        b->url = QUrl::fromLocalFile(other);
        b->fpos = 99999;   // no packet there: the native read fails, the opener reads packet 0
        doc.file.setURL(QUrl::fromLocalFile(cimg));
        ASSERT_EQ(doc.saveToOwnFile(), 0);
    }
    ASSERT_EQ(open(cimg), 0);
    auto* doc = dynamic_cast<ConfiguredImage*>(ImageDocumentList::shared().last());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(static_cast<const uint16_t*>(doc->rawDataPtr(1, 0, 0))[5], 5);
}

TEST_F(ConfiguredImageGlueTest, DamagedOrKeylessFilesGiveTheirStatusAndNoDocument)
{
    const QString versionTwo = dir.filePath("v2.cimg");
    {
        QFile f(versionTwo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const uint32_t rec[] = {12 + 8, 5100, 5100, 12, 2, 1, 1};
        f.write(reinterpret_cast<const char*>(rec), sizeof rec);
    }
    const QString keyless = dir.filePath("keyless.cimg");
    {
        ConfiguredImage doc;
        doc.controller->setCounts(1, 1, 1, 1);
        doc.file.setURL(QUrl::fromLocalFile(keyless));
        ASSERT_EQ(doc.saveToOwnFile(), 0);
    }
    const size_t before = ImageDocumentList::shared().documents().size();
    EXPECT_EQ(open(versionTwo), kErrNotSupported);
    EXPECT_EQ(open(keyless), kErrGeneral);
    EXPECT_EQ(ImageDocumentList::shared().documents().size(), before);
}

TEST_F(ConfiguredImageGlueTest, NewConfiguredImageOpensItsConfigurationWindow)
{
    ConfiguredImage* doc = newConfiguredImage();
    ASSERT_NE(doc, nullptr);
    auto* c = qobject_cast<ConfiguredImageConfigWindowController*>(doc->controller->winc);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->window(), nullptr);
    EXPECT_TRUE(c->window()->isVisible());
    c->closeAndDelete();   // Cancel: the document goes
    flushConfiguredImageEvents();
}

TEST_F(ConfiguredImageGlueTest, FailedSaveAsKeepsTheDocumentsFileAndReportsTheStatus)
{
    // Save As once detached the document whether the write worked or not, so a later Save asked
    // for a new file and the user's document had lost its place with nothing said.
    auto* doc = openOneElementImage(2, 1);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->hasFile());
    const QString nowhere = dir.filePath(QStringLiteral("missing folder/deeper/out"));
    for (const bool asConfigured : {true, false}) {
        EXPECT_NE(saveConfiguredImageAs(doc, nowhere, asConfigured), 0) << asConfigured;
        ASSERT_TRUE(doc->hasFile()) << asConfigured;
        doc->file.setupURL();
        EXPECT_EQ(doc->file.url, QUrl::fromLocalFile(oneElementFile)) << asConfigured;
    }
    // Written: as a configured-image file it becomes the document's file, as a native file the
    // document is left without one.
    const QString other = dir.filePath(QStringLiteral("copy"));
    ASSERT_EQ(saveConfiguredImageAs(doc, other, true), 0);
    doc->file.setupURL();
    EXPECT_EQ(doc->file.url, QUrl::fromLocalFile(other + QStringLiteral(".cimg")));
    EXPECT_TRUE(QFile::exists(other + QStringLiteral(".cimg")));
    const QString native = dir.filePath(QStringLiteral("assembled.dts"));
    ASSERT_EQ(saveConfiguredImageAs(doc, native, false), 0);
    EXPECT_FALSE(doc->hasFile());
    EXPECT_TRUE(QFile::exists(native));
}

TEST_F(ConfiguredImageGlueTest, AFailedCreateIsReportedAndLeavesNoWindowlessDocument)
{
    // Create's assembly once counted as success whatever it answered, and a new document that got
    // no window stayed behind in the document list.
    struct Watched : ConfiguredImage {
        bool* gone;
        explicit Watched(bool* g) : ConfiguredImage(1), gone(g) {}
        ~Watched() override { *gone = true; }
    };
    auto& assembled = ConfiguredImageConfigWindowController::assembled();
    ASSERT_TRUE(assembled);
    const size_t before = ImageDocumentList::shared().documents().size();

    bool failedGone = false;
    assembled(new Watched(&failedGone), kErrGeneral, true);
    EXPECT_TRUE(failedGone);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(ImageDocumentList::shared().documents().size(), before);

    bool madeGone = false;
    auto* made = new Watched(&madeGone);
    assembled(made, 0, true);
    EXPECT_FALSE(madeGone);
    ASSERT_EQ(ImageDocumentList::shared().documents().size(), before + 1);
    EXPECT_EQ(ImageDocumentList::shared().last(), made);
    // A document already in the list stays when its assembly fails again.
    assembled(made, kErrFileIO, false);
    EXPECT_FALSE(madeGone);
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_EQ(ImageDocumentList::shared().documents().size(), before + 1);
}

// The contextual menu of an assembled configured image's window offered no "Reconfigure...", so
// its configuration window could not be reached again once Create had been pressed.
TEST_F(ConfiguredImageGlueTest, TheImagesContextMenuStartsWithReconfigureWhichOpensTheConfiguration)
{
    WindowHooksBack hooksBack;
    auto* doc = openOneElementImage(2);
    ASSERT_NE(doc, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(doc);
    ASSERT_NE(w, nullptr);
    BioImageView* view = w->imageView();
    ASSERT_NE(view, nullptr);
    QStringList titles;
    bool triggered = false;
    w->roiContextMenuRunner = [&](QMenu& menu) {
        for (QAction* a : menu.actions())
            titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
        for (QAction* a : menu.actions())
            if (a->text() == QLatin1String("Reconfigure...")) {
                a->trigger();
                triggered = true;
                break;
            }
    };
    const QPoint at(2, 2);
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &e);
    ASSERT_GE(titles.size(), 3);
    EXPECT_EQ(titles[0], "Reconfigure...");
    EXPECT_EQ(titles[1], "-");
    // The sequence's own items follow.
    EXPECT_TRUE(titles.contains(QStringLiteral("put a ROI over entire image")));
    ASSERT_TRUE(triggered);
    auto* c = qobject_cast<ConfiguredImageConfigWindowController*>(doc->controller->winc);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->window(), nullptr);
    EXPECT_TRUE(c->window()->isVisible());
    EXPECT_EQ(c->okButton->text(), "Ok");
    EXPECT_TRUE(c->cancelButton->isHidden());
    w->roiContextMenuRunner = nullptr;
}

// Closing an assembled configured image while its configuration window was open (a count field
// holding the focus) crashed: the field's action on losing the focus, as the window went, read
// the deleted document.
TEST_F(ConfiguredImageGlueTest, ClosingTheImageTakesItsOpenConfigurationWindowWithIt)
{
    WindowHooksBack hooksBack;
    auto* doc = openOneElementImage(1);
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(BioImageWindow::windowFor(doc), nullptr);
    doc->configure();
    auto* c = qobject_cast<ConfiguredImageConfigWindowController*>(doc->controller->winc);
    ASSERT_NE(c, nullptr);
    const QPointer<ConfiguredImageConfigWindowController> guard(c);
    c->window()->makeKeyAndOrderFront();
    c->frN->setFocus();
    closeAllTestWindows();
    flushConfiguredImageEvents();
    EXPECT_TRUE(guard.isNull());
}

// Save As with the native row once wrote the file under the bare name typed, which the program
// then did not open as an image (files open by their extension): a one-frame layout now gets
// ".dtf", a layout of frames ".dts", and a name that has a native image extension keeps it.
TEST_F(ConfiguredImageGlueTest, NativeSaveAsGivesTheFileTheExtensionOfItsFrameCount)
{
    const QString src = nativeSequence("cells.dts", 3);
    struct Case {
        int frames;
        const char* typed;
        const char* written;
    };
    const Case cases[] = {
        {1, "single", "single.dtf"},
        {2, "pair", "pair.dts"},
        {2, "upper.DTS", "upper.DTS"},
        {1, "one frame.dts", "one frame.dts"},
        {2, "cells.tif", "cells.tif.dts"},
    };
    for (const Case& c : cases) {
        const QString cimg = dir.filePath(QStringLiteral("layout %1.cimg").arg(QLatin1String(c.typed)));
        {
            ConfiguredImage doc;
            doc.controller->setCounts(c.frames, 1, 1, 1);
            for (int f = 0; f < c.frames; ++f) {
                ConfiguredImageElement* e = doc.controller->element(f, 0, 0, 0);
                e->url = QUrl::fromLocalFile(src);
                e->bitem.fr = 2 - f;
                e->isKey = e->isRoiKey = f == 0;
            }
            doc.file.setURL(QUrl::fromLocalFile(cimg));
            ASSERT_EQ(doc.saveToOwnFile(), 0);
        }
        ASSERT_EQ(open(cimg), 0) << c.typed;
        auto* doc = dynamic_cast<ConfiguredImage*>(ImageDocumentList::shared().last());
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(saveConfiguredImageAs(doc, dir.filePath(QLatin1String(c.typed)), false), 0) << c.typed;
        const QString written = dir.filePath(QLatin1String(c.written));
        ASSERT_TRUE(QFile::exists(written)) << c.written;
        if (QLatin1String(c.typed) != QLatin1String(c.written)) {
            EXPECT_FALSE(QFile::exists(dir.filePath(QLatin1String(c.typed)))) << c.typed;
        }
        // The file opens as an image by its name and holds the source's frames 2, 1, ...
        ASSERT_EQ(open(written), 0) << c.written;
        auto* back = dynamic_cast<SeqImageOnDisk*>(ImageDocumentList::shared().last());
        ASSERT_NE(back, nullptr);
        ASSERT_NE(static_cast<void*>(back), static_cast<void*>(doc));
        ASSERT_EQ(back->frameCount, c.frames) << c.written;
        for (int f = 0; f < c.frames; ++f) {
            const auto* px = static_cast<const uint16_t*>(back->rawDataPtr(f, 0, 0));
            ASSERT_NE(px, nullptr);
            EXPECT_EQ(px[0], (2 - f) * 1000) << c.written << " frame " << f;
            EXPECT_EQ(px[19], (2 - f) * 1000 + 19) << c.written << " frame " << f;
        }
    }
}

// Save As showed its panel as a window of its own; it belongs over the configured image's window.
TEST_F(ConfiguredImageGlueTest, TheSaveAsPanelStandsOverTheImagesWindow)
{
    WindowHooksBack hooksBack;
    auto* doc = openOneElementImage(1);
    ASSERT_NE(doc, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(doc);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->window(), nullptr);
    QString title;
    QWidget* parent = nullptr;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible() && !seen) {
                seen = true;
                title = d->windowTitle();
                parent = d->parentWidget();
                d->reject();
            }
    });
    poll.start(20);
    EXPECT_EQ(doc->doMenuCommand(30008, 0, 0, nullptr), 0);
    poll.stop();
    ASSERT_TRUE(seen);
    EXPECT_EQ(title, QStringLiteral("Save Configured Image"));
    EXPECT_EQ(parent, static_cast<QWidget*>(w->window()));
    EXPECT_TRUE(doc->hasFile());   // Cancel: nothing happens
}

// The image window kept File › Save and Save as... of a configured image to itself, where no one
// answered them: both stayed disabled, and the layout could not be saved at all. The window now
// asks the document: Save as... is offered always, Save while the document has no file of its
// own, and Save with a file writes it there.
TEST_F(ConfiguredImageGlueTest, TheImageWindowsSaveItemsAreTheConfiguredImages)
{
    WindowHooksBack hooksBack;
    auto* doc = openOneElementImage(1);
    ASSERT_NE(doc, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(doc);
    ASSERT_NE(w, nullptr);
    auto ask = [w](int64_t code) {
        messageT m{code, 0, 0, nullptr};
        return deliverMessage(w, &m);
    };
    EXPECT_EQ(ask(30007), 0);   // Save as... enabled
    EXPECT_EQ(ask(30005), 1);   // Save disabled: the document has its file
    QFile::remove(oneElementFile);
    EXPECT_EQ(ask(30006), 0);
    ASSERT_TRUE(QFile::exists(oneElementFile));
    ConfiguredImage reread;
    reread.file.setURL(QUrl::fromLocalFile(oneElementFile));
    ASSERT_EQ(reread.loadConfiguredImageFile(), 0);
    EXPECT_EQ(reread.controller->n[0], 1);
    ASSERT_NE(reread.controller->element(0, 0, 0, 0), nullptr);
    EXPECT_EQ(reread.controller->element(0, 0, 0, 0)->url.fileName(), QStringLiteral("cells.dts"));
    doc->detachFromFile();
    EXPECT_EQ(ask(30005), 0);   // without a file Save is offered
    EXPECT_EQ(ask(30007), 0);
}
