// The image and projection saving dialog as the user meets it: the names it shows, the replace and
// bit-depth questions (answered through the message-box asker), what it remembers, and the files
// written by "Save Image..." and "Save Projections..." read back by tifffile.
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSaveDialog.h"

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

struct AskedBox {
    QString text;
    uint32_t type;
};

class SaveDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ASSERT_TRUE(dir_.isValid());
        ws_ = workspaceCreate(nullptr);
        imageSavingMemory() = ImageSavingMemory{};
        asked_.clear();
        answer_ = nsMb::IdYes;
        qvNeuronInstallGuiBridge();
        qvNeuronSetMessageBoxAsker([this](const QString& text, uint32_t type) {
            asked_.push_back({text, type});
            return answer_;
        });
    }
    void TearDown() override
    {
        qvNeuronSetMessageBoxAsker({});
        workspaceStopProjections();
        workspaceFree(ws_);
    }
    void makeVolume(uint32_t type, uint64_t w, uint64_t h, uint64_t l)
    {
        NsImage* v = workspaceVolume(ws_);
        ASSERT_EQ(ns_image_allocate(v, type, w, h, l, 1), 0u);
        auto* p = static_cast<uint8_t*>(ns_image_pixels(v));
        for (uint64_t i = 0; i < ns_image_pixels_size(v); ++i)
            p[i] = uint8_t(i * 7);
        *workspaceRoi(ws_) = {{0, 0, 0, 0}, {int16_t(w - 1), int16_t(h - 1), int16_t(l - 1), 0}};
        *workspaceProjectedRoi(ws_) = *workspaceRoi(ws_);
        ASSERT_EQ(workspaceAllocateProjections(ws_), 0u);
    }
    template <typename W>
    static W* control(QDialog* d, const char* tag)
    {
        return d->findChild<W*>(QString::fromLatin1(tag));
    }
    static void type(QDialog* d, const char* tag, const QString& text)
    {
        auto* f = control<QLineEdit>(d, tag);
        ASSERT_NE(f, nullptr);
        f->selectAll();
        QTest::keyClicks(f, text);
    }
    static void click(QDialog* d, const char* tag) { QTest::mouseClick(control<QAbstractButton>(d, tag), Qt::LeftButton); }
    QTemporaryDir dir_;
    _WorkspaceResource* ws_ = nullptr;
    std::vector<AskedBox> asked_;
    int answer_ = nsMb::IdYes;
};

TEST_F(SaveDialogTest, SeriesNamesAndTheFolderSeparator)
{
    makeVolume(NS_PIXEL_LUM_U8, 4, 3, 9);
    QvNeuronSaveDialog d(nullptr, 0, "/tmp/", "cell", 9, NS_PIXEL_LUM_U8);
    EXPECT_EQ(control<QLineEdit>(&d, "1024")->text(), "cell");
    EXPECT_EQ(control<QLabel>(&d, "1030")->text(), "cell01.tif ... cell09.tif");
    EXPECT_STREQ(d.state().names.lastSeries, "/tmp/cell09.tif");
    type(&d, "1022", "/tmp");
    type(&d, "1024", "  a b  ");
    EXPECT_STREQ(d.state().names.firstSeries, "/tmp/a b01.tif");
    click(&d, "1026");   // no leading zeros
    EXPECT_EQ(control<QLabel>(&d, "1030")->text(), "a b1.tif ... a b9.tif");
    click(&d, "1027");   // one file
    EXPECT_FALSE(control<QCheckBox>(&d, "1026")->isEnabled());
    // One file takes the name as typed.
    EXPECT_EQ(control<QLabel>(&d, "1030")->text(), "  a b.tif");
}

TEST_F(SaveDialogTest, SaveImageWritesTheChosenSeriesAndRemembersTheChoices)
{
    makeVolume(NS_PIXEL_LUM_U8, 5, 4, 3);
    QTimer::singleShot(0, [this] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        type(d, "1022", dir_.path());
        type(d, "1024", "img");
        click(d, "1");
    });
    EXPECT_EQ(tracerSaveImage(nullptr, nullptr, ws_, QString(), "stack"), 0u);
    EXPECT_TRUE(asked_.empty());
    const QString out = pypeer::run(QStringLiteral("import sys, tifffile\na = tifffile.imread(sys.argv[1] + '/img03.tif')\n"
                                                   "print(a.shape, a.dtype)"),
                                    {dir_.path()});
    EXPECT_EQ(out.trimmed(), "(4, 5) uint8");
    EXPECT_EQ(imageSavingMemory().lastName, "img");
    EXPECT_EQ(imageSavingMemory().lastFolder, dir_.path().toStdString());
}

TEST_F(SaveDialogTest, ReplaceQuestionNamesTheExistingProjectionAndNoKeepsTheDialogOpen)
{
    makeVolume(NS_PIXEL_LUM_U8, 5, 4, 3);
    QFile existing(dir_.path() + "/p_xz.tif");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    QvNeuronSaveDialog d(nullptr, 1, dir_.path(), "p", 0, 0);
    answer_ = nsMb::IdNo;
    click(&d, "1");
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].text, dir_.path() + "/p_xz.tif already exists.\nDo you want to replace it?");
    EXPECT_EQ(asked_[0].type, nsMb::YesNo | nsMb::IconWarning);
    EXPECT_EQ(d.result(), 0);
    answer_ = nsMb::IdYes;
    click(&d, "1");
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
}

TEST_F(SaveDialogTest, BitDepthQuestionsForA12BitVolume)
{
    makeVolume(NS_PIXEL_LUM_U12, 4, 4, 2);
    QvNeuronSaveDialog d(nullptr, 0, dir_.path(), "v", 2, NS_PIXEL_LUM_U12);
    click(&d, "1027");   // one file
    auto* bits = control<QComboBox>(&d, "1028");
    bits->setCurrentIndex(2);
    d.command((1u << 16) | 1028);
    click(&d, "1");
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_TRUE(asked_[0].text.startsWith("Increasing bit depth from 12 bits to 16 bits.\n\nThis will result in no gain"));
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    d.setResult(0);
    asked_.clear();
    bits->setCurrentIndex(0);
    d.command((1u << 16) | 1028);
    answer_ = nsMb::IdNo;
    click(&d, "1");
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_TRUE(asked_[0].text.contains("Decreasing bit depth from 12 bits to 8 bits.\n\nThis will result in a smaller file size, but with a loss"));
    EXPECT_EQ(d.result(), 0);
}

}   // namespace
