// The parameter history of an image window reached from the Edit menu of the started program:
// settings pasted from another image with "Paste Special" are taken back by "Undo" and put
// again by "Redo"; with no step left either changes nothing.
#include "tests/app/startup/startedProgram.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "app/qvrn_cocoa.h"
#include "ui/MyTextEditWindow.h"
#include "ui/wincNS.h"
#include "image/formats/NativeImageFile.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImagePasteSpecial.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void settleParamHistory()
{
    for (int i = 0; i < 20; ++i) {
        qvDrainMainQueue();
        QCoreApplication::processEvents();
    }
}

// A two-frame native file of the given pixel size, opened by the program as a user opens it.
SeqImageOnDisk* openSizedImage(const QString& path, float pixelSizeUm)
{
    {
        SeqImageOffline seq(1);
        if (seq.setupNewImage(vec2<int>(1, 1), 1, 24, 16, 1, 2, 1,
                              [](SeqImageOnDisk* im) {
                                  for (int64_t f = 0; f < 2; ++f) {
                                      auto* px = static_cast<uint8_t*>(im->rawDataPtr(f, 0, 0));
                                      for (int i = 0; i < 24 * 16; ++i)
                                          px[i] = uint8_t(i % 100 + 10 * f);
                                  }
                                  return statusT(0);
                              },
                              nullptr, 0) != 0)
            return nullptr;
        seq.timeStamps = {0, 100};
        seq.pixelSizeUm = pixelSizeUm;
        seq.setDataID("history", false);
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        if (appendNativeImagePacket(&seq, f) != 0)
            return nullptr;
    }
    const size_t before = ImageDocumentList::shared().documents().size();
    startedProgram::delegate().applicationOpenFile(path);
    settleParamHistory();
    if (ImageDocumentList::shared().documents().size() != before + 1)
        return nullptr;
    return ImageDocumentList::shared().last();
}

} // namespace

TEST(ImageParamHistoryStartUp, pastedSettingsAreUndoneAndRedoneFromTheEditMenu)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    SeqImageOnDisk* source = openSizedImage(dir.filePath(QStringLiteral("source.dts")), 0.25f);
    ASSERT_NE(source, nullptr);
    ASSERT_FLOAT_EQ(source->pixelSizeUm, 0.25f);
    BioImageWindow* sw = BioImageWindow::windowFor(source);
    ASSERT_NE(sw, nullptr);
    sw->window()->makeKeyAndOrderFront();
    settleParamHistory();
    QAction* copy = startedProgram::validatedMenuItem(QStringLiteral("Copy"));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->isEnabled());
    copy->trigger();
    settleParamHistory();
    ASSERT_TRUE(copiedImageSettings().hasParam);

    SeqImageOnDisk* target = openSizedImage(dir.filePath(QStringLiteral("target.dts")), 2.0f);
    ASSERT_NE(target, nullptr);
    BioImageWindow* tw = BioImageWindow::windowFor(target);
    ASSERT_NE(tw, nullptr);
    tw->window()->makeKeyAndOrderFront();
    settleParamHistory();
    ASSERT_FLOAT_EQ(target->pixelSizeUm, 2.0f);

    const PasteSpecialChoices saved = pasteSpecialChoices();
    pasteSpecialChoices() = PasteSpecialChoices();
    pasteSpecialChoices().setWord(PasteSpecialChoices::kPixelSize, true);
    QAction* paste = startedProgram::validatedMenuItem(QStringLiteral("Paste Special"));
    ASSERT_NE(paste, nullptr);
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    settleParamHistory();
    pasteSpecialChoices() = saved;
    EXPECT_FLOAT_EQ(target->pixelSizeUm, 0.25f);
    EXPECT_TRUE(tw->window()->isVisibleNS());

    QAction* undo = startedProgram::validatedMenuItem(QStringLiteral("Undo"));
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled()) << "the paste left a step to undo";
    undo->trigger();
    settleParamHistory();
    EXPECT_FLOAT_EQ(target->pixelSizeUm, 2.0f) << "Undo gives back the settings before the paste";

    QAction* redo = startedProgram::validatedMenuItem(QStringLiteral("Redo"));
    ASSERT_NE(redo, nullptr);
    ASSERT_TRUE(redo->isEnabled());
    redo->trigger();
    settleParamHistory();
    EXPECT_FLOAT_EQ(target->pixelSizeUm, 0.25f) << "Redo pastes again";
    startedProgram::validatedMenuItem(QStringLiteral("Redo"))->trigger();
    settleParamHistory();
    EXPECT_FLOAT_EQ(target->pixelSizeUm, 0.25f) << "nothing further to redo";

    // The source never changed its settings: Undo there has nothing to step back to.
    sw->window()->makeKeyAndOrderFront();
    settleParamHistory();
    startedProgram::validatedMenuItem(QStringLiteral("Undo"))->trigger();
    settleParamHistory();
    EXPECT_FLOAT_EQ(source->pixelSizeUm, 0.25f);
    EXPECT_FLOAT_EQ(target->pixelSizeUm, 0.25f);

    copiedImageSettings().hasParam = false;
    tw->requestClose();
    sw->requestClose();
    settleParamHistory();
    startedProgram::takeAlerts();
}

// The Edit menu asks the key window whether it has a step: Undo and Redo are greyed where
// nothing can be undone or redone (they were enabled for every window, and did nothing).
TEST(ImageParamHistoryStartUp, undoAndRedoAreGreyedWhereTheWindowHasNoStep)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    SeqImageOnDisk* source = openSizedImage(dir.filePath(QStringLiteral("first.dts")), 0.5f);
    ASSERT_NE(source, nullptr);
    BioImageWindow* sw = BioImageWindow::windowFor(source);
    ASSERT_NE(sw, nullptr);
    sw->window()->makeKeyAndOrderFront();
    settleParamHistory();
    ASSERT_NE(startedProgram::validatedMenuItem(QStringLiteral("Undo")), nullptr);
    EXPECT_FALSE(startedProgram::validatedMenuItem(QStringLiteral("Undo"))->isEnabled()) << "a new image has no history";
    EXPECT_FALSE(startedProgram::validatedMenuItem(QStringLiteral("Redo"))->isEnabled());
    startedProgram::validatedMenuItem(QStringLiteral("Copy"))->trigger();
    settleParamHistory();

    SeqImageOnDisk* target = openSizedImage(dir.filePath(QStringLiteral("second.dts")), 3.0f);
    ASSERT_NE(target, nullptr);
    BioImageWindow* tw = BioImageWindow::windowFor(target);
    ASSERT_NE(tw, nullptr);
    tw->window()->makeKeyAndOrderFront();
    settleParamHistory();
    EXPECT_FALSE(startedProgram::validatedMenuItem(QStringLiteral("Undo"))->isEnabled());
    const PasteSpecialChoices saved = pasteSpecialChoices();
    pasteSpecialChoices() = PasteSpecialChoices();
    pasteSpecialChoices().setWord(PasteSpecialChoices::kPixelSize, true);
    startedProgram::validatedMenuItem(QStringLiteral("Paste Special"))->trigger();
    settleParamHistory();
    pasteSpecialChoices() = saved;
    ASSERT_FLOAT_EQ(target->pixelSizeUm, 0.5f);
    EXPECT_TRUE(startedProgram::validatedMenuItem(QStringLiteral("Undo"))->isEnabled()) << "the paste is a step";
    EXPECT_FALSE(startedProgram::validatedMenuItem(QStringLiteral("Redo"))->isEnabled()) << "nothing undone yet";
    startedProgram::validatedMenuItem(QStringLiteral("Undo"))->trigger();
    settleParamHistory();
    EXPECT_FLOAT_EQ(target->pixelSizeUm, 3.0f);
    EXPECT_TRUE(startedProgram::validatedMenuItem(QStringLiteral("Redo"))->isEnabled()) << "the undone paste can be redone";
    startedProgram::validatedMenuItem(QStringLiteral("Redo"))->trigger();
    settleParamHistory();
    EXPECT_FLOAT_EQ(target->pixelSizeUm, 0.5f);
    EXPECT_FALSE(startedProgram::validatedMenuItem(QStringLiteral("Redo"))->isEnabled()) << "at the newest step";

    // The other image's history is its own: it still has nothing.
    sw->window()->makeKeyAndOrderFront();
    settleParamHistory();
    EXPECT_FALSE(startedProgram::validatedMenuItem(QStringLiteral("Undo"))->isEnabled());

    // A text window keeps its Undo: it answers for its own text.
    MyTextEditWindow* log = logWindow();
    ASSERT_NE(log, nullptr);
    ASSERT_NE(log->window(), nullptr);
    log->window()->makeKeyAndOrderFront();
    settleParamHistory();
    EXPECT_TRUE(startedProgram::validatedMenuItem(QStringLiteral("Undo"))->isEnabled());
    EXPECT_TRUE(startedProgram::validatedMenuItem(QStringLiteral("Redo"))->isEnabled());

    copiedImageSettings().hasParam = false;
    tw->requestClose();
    sw->requestClose();
    settleParamHistory();
    startedProgram::takeAlerts();
}
