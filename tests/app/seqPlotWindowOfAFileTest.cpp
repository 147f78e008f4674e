// The time-course plot windows of an image opened from its native file, in the running program:
// a digital filter set on a plot goes back into the packet's parameter file with the header's
// write-back, as the plot state element of the plot's kind; the context menu's "Export" is the
// File › Export submenu of the plot's window, with the plot's own raw-data item.
#include "ephys/data/ElOp.h"
#include "image/formats/ImageParamFile.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqPlotMenu.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "core/fileT.h"
#include "ui/menuT.h"
#include "ui/messageT.h"
#include "app/model/imageDocuments.h"
#include "app/seqPlotGlue.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/seqPlotChecks.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

struct SeqPlotWindowOfAFileTest : SeqPlotWindowsFixture {
    void SetUp() override
    {
        SeqPlotWindowsFixture::SetUp();
        installSeqPlotGlue();
        savedSettings = imageWindowSettings();
        savedHooks = SeqPlotWindowT::hooks();
        imageWindowSettings().saveBackParams = true;
    }
    void TearDown() override
    {
        SeqPlotWindowT::hooks() = savedHooks;
        SeqPlotWindowsFixture::TearDown();
        imageWindowSettings() = savedSettings;
    }
    ImageWindowSettings savedSettings;
    SeqPlotWindowT::Hooks savedHooks;

    // One packet of three frames, and its parameter file with one ROI (so the plots open).
    void writePacketWithRoi(const QString& name, const char* id)
    {
        SeqImageOffline seq(1);
        makeThreeFrameImage(seq);
        seq.setDataID(id, false);
        ASSERT_EQ(appendNativeImagePacket(&seq, fileT(QUrl::fromLocalFile(dir.filePath(name)))), 0);
        seq.roiList.add(Roi(rectT<double>(1, 1, 4, 3)));
        const QString params = dir.filePath(ElOp::paramFileNameFor(name, id, true));
        ASSERT_EQ(writeImageParamFile(seq, fileT{QUrl::fromLocalFile(params)}), 0);
    }

    SeqImageOnDisk* open(const QString& name)
    {
        PacketLocation req(QUrl::fromLocalFile(dir.filePath(name)), 0);
        EXPECT_EQ(OpenOneFile(&req, nullptr, false, false, nullptr, nullptr, false), 0);
        flushImageWindowEvents();
        return ImageDocumentList::shared().last();
    }
};

template <class T>
T readAt(const QByteArray& b, qsizetype at)
{
    T v{};
    std::memcpy(&v, b.constData() + at, sizeof v);
    return v;
}

// Filter 0's mode and k in the plot state element of `kind` of the parameter file (its blocks
// are a 32-bit length and id each; the element's payload is the block tag, the payload length
// and the record: tag 2000, version, then the filters' modes and ks); none without one.
std::optional<std::pair<int32_t, int32_t>> storedFilter0(const QString& path, int32_t kind)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = f.readAll();
    for (qsizetype at = 0; at + 8 <= all.size();) {
        const uint32_t length = readAt<uint32_t>(all, at);
        const int32_t id = readAt<int32_t>(all, at + 4);
        if (at + 8 + qsizetype(length) > all.size())
            break;
        if (id == kind && length >= 28 && readAt<int32_t>(all, at + 8) == kind &&
            readAt<int32_t>(all, at + 16) == 2000)
            return std::make_pair(readAt<int32_t>(all, at + 28), readAt<int32_t>(all, at + 32));
        at += 8 + qsizetype(length);
    }
    return std::nullopt;
}

}  // namespace

// A filter chosen in a plot's digital-filter dialog was never written back: the plot marked a
// flag that the header's write-back does not read, so the parameter file kept no filter and the
// plot opened again unfiltered.
TEST_F(SeqPlotWindowOfAFileTest, RegressionAFilterSetOnAPlotIsWrittenBackWithTheHeader)
{
    const QString name = QStringLiteral("filtered.dts");
    writePacketWithRoi(name, "TC01");
    const QString params = dir.filePath(ElOp::paramFileNameFor(name, "TC01", true));
    ASSERT_FALSE(storedFilter0(params, 1001).has_value());
    SeqImageOnDisk* img = open(name);
    ASSERT_NE(img, nullptr);
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
    ASSERT_NE(raw1, nullptr);
    // The dialog's OK with a moving average over 7 points.
    SeqPlotWindowT::hooks().runFilterDialog = [](SeqPlotWindowT* w, int d) -> int64_t {
        w->plot()->filter[d].mode = 1;
        w->plot()->filter[d].k = 7;
        return 0;
    };
    ASSERT_TRUE(raw1->command(seqPlotTag::filter0));
    ASSERT_EQ(img->packetSource->saveBackHeader(), 0);
    const auto stored = storedFilter0(params, 1001);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->first, 1);
    EXPECT_EQ(stored->second, 7);
}

namespace {

QStringList actionTitles(const QMenu* menu)
{
    QStringList out;
    if (menu)
        for (const QAction* a : menu->actions())
            out << a->text();
    return out;
}

} // namespace

// The context menu's "Export" held only the plot's two text exports; it is the File › Export
// submenu of the window (Igor, Excel, R, PDF, the clipboard and the text file), with the plot's
// own item for the entire raw data, which the File › Export submenu lacked.
TEST_F(SeqPlotWindowOfAFileTest, RegressionTheContextMenusExportIsTheFileExportSubmenu)
{
    const QString name = QStringLiteral("menus.dts");
    writePacketWithRoi(name, "TC01");
    SeqImageOnDisk* img = open(name);
    ASSERT_NE(img, nullptr);
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
    ASSERT_NE(raw1, nullptr);
    menuT context;
    ASSERT_EQ(context.create(QString(), nullptr), 0);
    ASSERT_TRUE(raw1->addExportItems(false, &context));
    QMenu* exportMenu = nullptr;
    for (QAction* a : context.nsMenu->actions())
        if (a->text() == QLatin1String("Export"))
            exportMenu = a->menu();
    ASSERT_NE(exportMenu, nullptr);
    const QStringList offered = actionTitles(exportMenu);
    for (const char* item : {"to Igor/E", "to Excel", "to R", "a PDF file", "Text to Clipboard", "Text as File",
                             "Text as File (entire raw data (not filtered)"})
        EXPECT_TRUE(offered.contains(QString::fromUtf8(item))) << item << ": " << offered.join(" | ").toStdString();

    // The File › Export submenu's record for the window's own items, and its choice of one.
    menuT fileExport;
    ASSERT_EQ(fileExport.create(QString(), nullptr), 0);
    messageT ask{30013, int64_t(reinterpret_cast<intptr_t>(&fileExport)), 0, nullptr};
    raw1->doCommand(&ask);
    EXPECT_EQ(actionTitles(fileExport.nsMenu), QStringList{QStringLiteral("Text as File (entire raw data (not filtered)")});
    QString proposed;
    SeqPlotWindowT::hooks().savePanel = [&](const QString& name, const QString&) {
        proposed = name;
        return QString();
    };
    messageT chosen{30014, 31063, 0, nullptr};
    EXPECT_EQ(raw1->doCommand(&chosen), 257);
    EXPECT_EQ(proposed, raw1->plot()->windowTitle() + QStringLiteral(".txt"));
}
