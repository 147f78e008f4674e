// The discard question of the camera images: the full frame asks about a frame it has not saved,
// the sequence about a run the confirm-save would ask about; each is named by its window's
// title, and Ok sends Save As where the image's window records go.
#include <gtest/gtest.h>

#include "acquisition/BioImageDialog.h"
#include "tests/support/alertRecorder.h"
#include "ui/messageT.h"
#include "app/prefs/prefRecords.h"
#include "tests/acquisition/rampFrame.h"
#include "ui/wincNS.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

class CameraDiscard : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        setLogAppender([](const QString&) {});
        p = std::make_unique<BioImageDialog>(0);
        // The save panel stands for the window's Save As: it tells that Save As arrived.
        BioImageDialog::fullSavePanel() = [this](BioImageDialog&, QString* path, bool*) -> int64_t {
            ++savePanels;
            if (!chosenPath.isEmpty()) {
                *path = chosenPath;
                return 0;
            }
            return kErrCancel;
        };
    }
    void TearDown() override
    {
        BioImageDialog::fullSavePanel() = nullptr;
        BioImageDialog::FullImageT::commandHost().seqWindowCommand = nullptr;
        setLogAppender(nullptr);
        p.reset();
        PrefRecordRegistry::shared().reset();
    }
    std::unique_ptr<BioImageDialog> p;
    int savePanels = 0;
    QString chosenPath;
};

TEST_F(CameraDiscard, FullFrameAsksOnlyAboutAFrameNotSaved)
{
    AlertRecorder alerts;
    // No frame: nothing to lose.
    EXPECT_EQ(p->fullImage.confirmDiscard(), 0);
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_EQ(savePanels, 0);

    // A frame taken: Ok brings the Save As of the full frame's window; saving it leaves nothing
    // to ask about.
    takeRampFrame(p->fullImage, 10);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    chosenPath = dir.filePath(QStringLiteral("frames.qvb"));
    EXPECT_EQ(p->fullImage.confirmDiscard(), 0);
    ASSERT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(alerts.texts[0], QStringLiteral("Discard CCD full frame?"));
    EXPECT_EQ(savePanels, 1);
    EXPECT_TRUE(p->fullImage.frameIsStored);
    EXPECT_EQ(p->fullImage.confirmDiscard(), 0);
    EXPECT_EQ(alerts.texts.size(), 1);
    EXPECT_EQ(savePanels, 1);

    // Panel 1's window is "CCD 2 full frame".
    BioImageDialog p1(1);
    takeRampFrame(p1.fullImage, 10);
    chosenPath.clear();
    EXPECT_EQ(p1.fullImage.confirmDiscard(), kErrCancel);   // its save panel cancelled: kept
    EXPECT_EQ(alerts.texts.last(), QStringLiteral("Discard CCD 2 full frame?"));
}

TEST_F(CameraDiscard, CancelLeavesTheFullFrameAlone)
{
    takeRampFrame(p->fullImage, 10);
    std::vector<AlertRequest> asked;
    setAlertHandler([&](const AlertRequest& r) {
        asked.push_back(r);
        return true;   // Cancel
    });
    EXPECT_EQ(p->fullImage.confirmDiscard(), 0);
    setAlertHandler({});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].style, AlertStyle::critical);
    EXPECT_EQ(savePanels, 0);
    EXPECT_FALSE(p->fullImage.frameIsStored);
    EXPECT_TRUE(p->fullImage.dataLoaded);
}

// The sequence asks about a run held that is not saved, unless its confirm-save is switched
// off; Ok sends Save As to the sequence's window. A live image saves no run through Save As, so
// without a window that takes it the answer says so and the run stays.
TEST_F(CameraDiscard, SequenceAsksAboutAnUnsavedRun)
{
    AlertRecorder alerts;
    BioImageDialog::SeqImageT& s = p->seqImage;
    std::vector<int64_t> toWindow;
    BioImageDialog::FullImageT::commandHost().seqWindowCommand = [&](BioImageDialog& d, messageT& m) -> int64_t {
        EXPECT_EQ(&d, p.get());
        toWindow.push_back(m.code);
        return kErrNotSupported;
    };
    s.dataLoaded = true;
    s.hasUnsavedRun = false;
    EXPECT_EQ(s.confirmDiscard(), 0);   // saved already
    s.hasUnsavedRun = true;
    s.skipConfirmSave = true;
    EXPECT_EQ(s.confirmDiscard(), 0);   // the user asked not to be asked
    EXPECT_TRUE(alerts.texts.isEmpty());
    EXPECT_TRUE(toWindow.empty());

    s.skipConfirmSave = false;
    EXPECT_EQ(s.confirmDiscard(), kErrNotSupported);
    ASSERT_EQ(alerts.texts.size(), 2);
    EXPECT_EQ(alerts.texts[0], QStringLiteral("Discard CCD sequence?"));
    EXPECT_EQ(alerts.texts[1], QStringLiteral("This feature is not supported!"));
    EXPECT_EQ(toWindow, std::vector<int64_t>{30008});
    EXPECT_TRUE(s.hasUnsavedRun);
    EXPECT_TRUE(s.dataLoaded);
}

// The end of the session asks nothing about an unsaved run: its frames are in the run's backup
// file, which the Log names; without a backup or a chosen file the Log says the run is lost.
TEST_F(CameraDiscard, TheSessionsEndNamesTheRunsBackupAndAsksNothing)
{
    AlertRecorder alerts;
    int asked = 0;
    BioImageDialog::confirmSaveDialog() = [&asked](BioImageDialog&) {
        ++asked;
        return 6;
    };
    QStringList log;
    setLogAppender([&log](const QString& text) { log << text; });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BioImageDialog::SeqImageT& s = p->seqImage;
    s.backupFolder = dir.path();
    s.dataLoaded = true;
    s.hasUnsavedRun = true;

    p->keepAtSessionEnd();   // no backup written yet, no file chosen
    QFile backup(s.backupPath());
    ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
    backup.write("frames");
    backup.close();
    p->keepAtSessionEnd();
    s.hasUnsavedRun = false;
    p->keepAtSessionEnd();   // nothing unsaved: nothing said

    BioImageDialog::confirmSaveDialog() = nullptr;
    setLogAppender([](const QString&) {});
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(alerts.texts.isEmpty());
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], QStringLiteral("The session ended with the camera's run unsaved, and it could not be kept."));
    EXPECT_EQ(log[1], QStringLiteral("The session ended with the camera's run unsaved: its frames are in \"%1\".").arg(s.backupPath()));
}

} // namespace
