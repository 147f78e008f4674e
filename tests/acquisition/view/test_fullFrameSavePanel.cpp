// The full frame's save asks for its file with the record save panel: its compression box starts
// as the frame's save switch, and the frame is written compressed or plain as the box was left.
#include <gtest/gtest.h>

#include "acquisition/view/BioImageDialogWindow.h"
#include "ephys/data/ElOpSaveAs.h"
#include "tests/acquisition/view/cameraWindowTest.h"
#include "ui/messageT.h"
#include "ui/wincNS.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <memory>

namespace {

class FullFrameSavePanel : public CameraWindowTest {
protected:
    void SetUp() override
    {
        // The program's own panels, as start-up installs them.
        BioImageDialog::fullSavePanel() = nullptr;
        BioImageDialog::seqFilePanel() = nullptr;
        CameraWindowTest::SetUp();
        setLogAppender([](const QString&) {});
        ASSERT_TRUE(dir.isValid());
        p = std::make_unique<BioImageDialog>(0);
        // A panel that is not the record save panel would wait for an answer: it is turned down.
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->reject();
        });
        closer.start(100);
    }
    void TearDown() override
    {
        closer.stop();
        setElOpSavePanel(nullptr);
        setLogAppender(nullptr);
        p.reset();
        BioImageDialog::fullSavePanel() = nullptr;
        BioImageDialog::seqFilePanel() = nullptr;
        CameraWindowTest::TearDown();
    }
    // Saves a frame through the window command into `name`, the panel's box left at `compress`.
    int64_t saveAs(const QString& name, bool compress)
    {
        setElOpSavePanel([this, name, compress](const ElOpSavePanelRequest& r, const std::function<QString(const QString&)>&,
                                                ElOpSavePanelAnswer* a) {
            asked = r;
            a->directory = dir.path();
            a->fname = name;
            a->compress = compress;
            return true;
        });
        takeFrame();
        messageT m;
        m.code = 30006;
        return p->fullImage.doCommand(m);
    }
    // A 32 x 32 16-bit ramp: large enough that a compressed save codes it.
    void takeFrame()
    {
        BioImageDialog::FullImageT& f = p->fullImage;
        ASSERT_EQ(f.setGeometry(32, 32, BioImage::kPixelU16, 1, 1, 1), 0);
        ASSERT_EQ(f.clearData(), 0);
        uint8_t* px = f.planeBytesAt(0, 0, 0);
        for (int i = 0; i < 32 * 32; ++i) {
            const uint16_t v = uint16_t(300 + i % 97);
            std::memcpy(px + 2 * i, &v, 2);
        }
        f.dataLoaded = true;
    }
    QByteArray written(const QString& name) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QTimer closer;
    ElOpSavePanelRequest asked;
    std::unique_ptr<BioImageDialog> p;
};

TEST_F(FullFrameSavePanel, TheBoxStartsAsTheSwitchAndTheFrameIsSavedAsItWasLeft)
{
    struct Case {
        bool before, chosen;
        const char* name;
    };
    for (const Case c : {Case{true, false, "plain.dtf"}, Case{false, true, "coded.dtf"}}) {
        p->fullImage.compressSave = c.before;
        ASSERT_EQ(saveAs(QString::fromLatin1(c.name), c.chosen), 0) << c.name;
        EXPECT_TRUE(asked.compressEnabled) << c.name;
        EXPECT_EQ(asked.compress, c.before) << c.name;
        EXPECT_EQ(asked.allowedType, QStringLiteral("dtf")) << c.name;
        EXPECT_EQ(p->fullImage.compressSave, c.chosen) << c.name;
        // A coded record's data block starts with the codec's name.
        const QByteArray bytes = written(QString::fromLatin1(c.name));
        ASSERT_FALSE(bytes.isEmpty()) << c.name;
        EXPECT_EQ(bytes.contains(QByteArray("newformat", 9)), c.chosen) << c.name;
    }
}

// The sequence's file ("file...") was asked for with a plain file dialog without the box, so a
// run could never be chosen to be saved plain.
TEST_F(FullFrameSavePanel, TheSequencesFileIsAskedForWithTheBoxToo)
{
    for (const bool chosen : {false, true}) {
        p->seqImage.compressSave = !chosen;
        setElOpSavePanel([this, chosen](const ElOpSavePanelRequest& r, const std::function<QString(const QString&)>&,
                                        ElOpSavePanelAnswer* a) {
            asked = r;
            a->directory = dir.path();
            a->fname = QStringLiteral("run.dts");
            a->compress = chosen;
            return true;
        });
        ASSERT_EQ(p->chooseSeqFile(), 0) << chosen;
        EXPECT_TRUE(asked.compressEnabled) << chosen;
        EXPECT_EQ(asked.compress, !chosen) << chosen;
        EXPECT_EQ(asked.allowedType, QStringLiteral("dts")) << chosen;
        EXPECT_EQ(p->seqImage.compressSave, chosen) << chosen;
        EXPECT_EQ(p->seqImageURL, QUrl::fromLocalFile(dir.filePath(QStringLiteral("run.dts")))) << chosen;
    }
}

TEST_F(FullFrameSavePanel, ACancelledPanelWritesNothing)
{
    setElOpSavePanel([](const ElOpSavePanelRequest&, const std::function<QString(const QString&)>&,
                        ElOpSavePanelAnswer*) { return false; });
    takeFrame();
    messageT m;
    m.code = 30006;
    EXPECT_EQ(p->fullImage.doCommand(m), 257);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

}  // namespace
