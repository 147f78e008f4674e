// The side panel's packet chooser on a file of three image packets: a click on the packet count
// (tag 20) runs the data record's packet-selection dialog over the file's packets, and the
// image shows the packet chosen there; Cancel leaves it where it was. An Office document lists
// its pictures there.

#include "tests/app/nativeImageWindow.h"

#include "platform/gui/ApplicationNS.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/measure/CalcMeanRec.h"
#include "ephys/data/view/ElOpDialogs.h"
#include "sequence/plots/SeqFilePlot.h"
#include "sequence/plots/view/SeqFilePlotWindow.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "app/appShellHooks.h"
#include "app/imageGlue.h"
#include "image/formats/pictureDecoder.h"
#include "image/formats/view/platformPictures.h"
#include "tests/app/openWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Writes three packets of 6 x 4 unsigned 8-bit pixels, packet k holding k + 1 frames of value
// 10 (k + 1) and the comment "cell <k + 1>".
void writeThreeImagePackets(const QString& path)
{
    for (int k = 0; k < 3; ++k) {
        SeqImageOffline seq(1);
        ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 6, 4, 1, k + 1, 1, nullptr, nullptr, 0), 0);
        for (int64_t f = 0; f <= k; ++f)
            if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(f, 0, 0)))
                std::memset(px, 10 * (k + 1), 24);
        const QByteArray comment = QStringLiteral("cell %1").arg(k + 1).toUtf8();
        seq.setComment(comment.constData());
        seq.setDataID("PK01", false);
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        ASSERT_EQ(appendNativeImagePacket(&seq, f), 0);
    }
}

// Answers the packet-selection dialog once it is up: `answer` gets it (null when none came).
void whenTheDialogShows(std::function<void(SelectPacketDialog*)> answer)
{
    QTimer::singleShot(0, [answer] {
        auto* dialog = dynamic_cast<SelectPacketDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<SelectPacketDialog*>(w); d && d->isVisible())
                    dialog = d;
        answer(dialog);
        if (dialog && dialog->isVisible())
            dialog->reject();   // never leave the test waiting
    });
}

struct PacketChooserTest : ::testing::Test {
    QTemporaryDir dir;
    std::function<QWidget*()> savedBrowserWindowHook;
    void SetUp() override
    {
        ApplicationNS::shared();
        BioImageWindow::install();
        savedBrowserWindowHook = appShellHooks().imageBrowserWindow;
        installImageGlue();
    }
    void TearDown() override
    {
        // The glue's image-browser hook would put "image browser" into every later Window menu.
        appShellHooks().imageBrowserWindow = savedBrowserWindowHook;
        BioImageUtilDlg::shared().attach(nullptr);
        closeAllTestWindows();
        flushImageWindowEvents();
        BioImage::setPacketChooser(nullptr);
        ImageBase::setWindowHooks({});
        // The image glue's side-panel window would otherwise be listed in every later test's
        // Window menu.
        appShellHooks().imageBrowserWindow = nullptr;
    }
};

}  // namespace

TEST_F(PacketChooserTest, TheChosenPacketIsShownAndCancelKeepsTheShownOne)
{
    const QString path = dir.filePath("three.dts");
    writeThreeImagePackets(path);
    PacketLocation req(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(OpenOneFile(&req, nullptr, false, false, nullptr, nullptr, false), 0);
    flushImageWindowEvents();
    SeqImageOnDisk* img = ImageDocumentList::shared().last();
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->packetCount(), 3);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.openPanel(), 0);
    panel.attach(img);
    auto* chooser = qobject_cast<QAbstractButton*>(panel.viewWithTag(20));
    ASSERT_NE(chooser, nullptr) << "the packet count is a button";
    // Fault: the file's packet source was given to the image only after the read had shown the
    // window, and the side panel that came up with it showed the file as one packet (packet box
    // hidden) until something else refreshed it.
    EXPECT_EQ(chooser->text(), QStringLiteral("/ 3"));
    EXPECT_FALSE(panel.viewWithTag(37)->isHidden()) << "the packet box is shown";

    // The dialog lists the three packets with the shown one chosen; the third is taken.
    int rows = -1;
    std::vector<int64_t> chosenAtStart;
    bool single = false;
    whenTheDialogShows([&](SelectPacketDialog* d) {
        ASSERT_NE(d, nullptr);
        rows = d->table()->rowCount();
        chosenAtStart = d->selectedRows();
        single = d->selectAllButton()->isHidden();
        EXPECT_TRUE(d->table()->item(2, 0)->text().endsWith(QStringLiteral("cell 3"))) << d->table()->item(2, 0)->text().toStdString();
        d->table()->selectRow(2);
        d->accept();
    });
    chooser->click();
    flushImageWindowEvents();
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(chosenAtStart, (std::vector<int64_t>{0}));
    EXPECT_TRUE(single) << "one packet is chosen";
    EXPECT_EQ(img->packetIndex(), 2);
    EXPECT_EQ(img->commentText(), QStringLiteral("cell 3"));
    EXPECT_EQ(img->frameCount, 3);
    EXPECT_EQ(panel.getString(19), QStringLiteral("3")) << "the panel follows the packet";

    // Cancel: the image stays at the third packet.
    chosenAtStart.clear();
    whenTheDialogShows([&](SelectPacketDialog* d) {
        ASSERT_NE(d, nullptr);
        chosenAtStart = d->selectedRows();
        d->table()->selectRow(0);
        d->reject();
    });
    chooser->click();
    flushImageWindowEvents();
    EXPECT_EQ(chosenAtStart, (std::vector<int64_t>{2}));
    EXPECT_EQ(img->packetIndex(), 2);
    EXPECT_EQ(img->commentText(), QStringLiteral("cell 3"));
}

// The side panel's file plot button (tag 17) collects the file plot over the file's packets,
// from the shown one on, and shows its window; the image stays on its packet.
TEST_F(PacketChooserTest, TheFilePlotButtonPlotsThePacketsAndShowsThePlot)
{
    const QString path = dir.filePath("three.dts");
    writeThreeImagePackets(path);
    installTimeCourseComputation();
    PacketLocation req(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(OpenOneFile(&req, nullptr, false, false, nullptr, nullptr, false), 0);
    flushImageWindowEvents();
    SeqImageOnDisk* img = ImageDocumentList::shared().last();
    ASSERT_NE(img, nullptr);
    img->roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.openPanel(), 0);
    panel.attach(img);
    auto* button = qobject_cast<QAbstractButton*>(panel.viewWithTag(17));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isHidden()) << "three packets of the program's own file";
    button->click();
    flushImageWindowEvents();
    SeqImagePlotEntry* entry = img->filePlot();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isOpen());
    EXPECT_TRUE(entry->hasData());
    EXPECT_EQ(img->packetIndex(), 0);
    const SeqFilePlot* plot = nullptr;
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(img))
        if (dynamic_cast<SeqFilePlotWindow*>(w))
            plot = dynamic_cast<const SeqFilePlot*>(w->plot());
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->pointCount(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ(plot->points[size_t(k)].raw1[0], 10.0f * float(k + 1)) << k;
}

// A file of one packet has no series to plot: the button stays hidden.
TEST_F(PacketChooserTest, TheFilePlotButtonIsHiddenForASinglePacket)
{
    const QString path = dir.filePath("one.dts");
    SeqImageOffline seq(1);
    ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 6, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
    fileT f;
    f.setURL(QUrl::fromLocalFile(path));
    ASSERT_EQ(appendNativeImagePacket(&seq, f), 0);
    PacketLocation req(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(OpenOneFile(&req, nullptr, false, false, nullptr, nullptr, false), 0);
    flushImageWindowEvents();
    SeqImageOnDisk* img = ImageDocumentList::shared().last();
    ASSERT_NE(img, nullptr);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.openPanel(), 0);
    panel.attach(img);
    ASSERT_NE(panel.viewWithTag(17), nullptr);
    EXPECT_TRUE(panel.viewWithTag(17)->isHidden());
}

// Fault: an Office document offered the chooser for its two pictures, but the click answered
// 270 (an error alert) instead of listing the pictures. The dialog lists them by file name and
// usage, and the picture chosen there is shown.
TEST_F(PacketChooserTest, TheChooserOfAnOfficeDocumentListsItsPictures)
{
    // The decoder the program's start-up installs for pictures inside documents.
    setPictureDecoder(decodePictureBytes);
    struct DecoderGuard {
        ~DecoderGuard() { setPictureDecoder(nullptr); }
    } guard;
    PacketLocation req(QUrl::fromLocalFile(QString(QV_SAMPLES_DIR) + "/pptx/python-pptx_shp-picture.pptx"), 0);
    ASSERT_EQ(OpenOneFile(&req, nullptr, false, false, nullptr, nullptr, false), 0);
    flushImageWindowEvents();
    SeqImageOnDisk* img = ImageDocumentList::shared().last();
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->packetCount(), 2);
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.openPanel(), 0);
    panel.attach(img);
    auto* chooser = qobject_cast<QAbstractButton*>(panel.viewWithTag(20));
    ASSERT_NE(chooser, nullptr);
    ASSERT_FALSE(chooser->isHidden()) << "two pictures offer the chooser";
    EXPECT_EQ(chooser->text(), QStringLiteral("/ 2"));

    QStringList texts;
    std::vector<int64_t> chosenAtStart;
    whenTheDialogShows([&](SelectPacketDialog* d) {
        ASSERT_NE(d, nullptr) << "the click opens the packet-selection dialog";
        for (int r = 0; r < d->table()->rowCount(); ++r)
            texts << d->table()->item(r, 0)->text();
        chosenAtStart = d->selectedRows();
        d->table()->selectRow(1);
        d->accept();
    });
    chooser->click();
    flushImageWindowEvents();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].contains(QStringLiteral("image1.png  in slide 1"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].contains(QStringLiteral("image2.png  in slide 2"))) << texts[1].toStdString();
    EXPECT_EQ(chosenAtStart, (std::vector<int64_t>{0}));
    // The second picture of the deck is 150 x 214 pixels.
    EXPECT_EQ(img->packetIndex(), 1);
    EXPECT_EQ(img->dataIDString(), QStringLiteral("image2.png"));
    EXPECT_EQ(img->fullRect.s.x, 150);
    EXPECT_EQ(img->fullRect.s.y, 214);
    EXPECT_EQ(panel.getString(19), QStringLiteral("2")) << "the panel follows the picture";
}
