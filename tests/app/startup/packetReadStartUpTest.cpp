// Stepping to the next packet from the side panel, with the image's plot windows open: the
// plots' time range stored with the new packet is repaired when it would show at most one of its
// frames.
#include "tests/app/startup/startedProgram.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "app/qvrn_cocoa.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOffline.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void settlePacketRead()
{
    for (int i = 0; i < 30; ++i) {
        qvDrainMainQueue();
        QCoreApplication::processEvents();
    }
}

} // namespace

TEST(PacketReadStartUp, theNextPacketsTimeRangeOutsideItsFramesSpansTheRecording)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("packets.dts"));
    // Packet 1 shows 0-10 s, packet 2 was stored with 20-30 s; both have frames at 0.1 ... 0.5 s.
    for (double from : {0.0, 20.0}) {
        SeqImageOffline seq(1);
        ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 16, 12, 1, 5, 1, nullptr, nullptr, 0), 0);
        seq.timeStamps = {100, 200, 300, 400, 500};
        seq.plotTimeRange[0] = from;
        seq.plotTimeRange[1] = from + 10;
        seq.setDataID(from == 0 ? "first" : "second", false);
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        ASSERT_EQ(appendNativeImagePacket(&seq, f), 0);
    }
    startedProgram::delegate().applicationOpenFile(path);
    settlePacketRead();
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    ASSERT_NE(image, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(image);
    ASSERT_NE(w, nullptr);
    w->window()->makeKeyAndOrderFront();
    settlePacketRead();
    EXPECT_NEAR(image->plotTimeRange[0], 0, 1e-6);
    EXPECT_NEAR(image->plotTimeRange[1], 10, 1e-6) << "a range that shows the frames stays";
    // A ROI, so that the image has its plot windows open when the next packet comes.
    image->roiList.add(Roi(rectT<double>(2, 2, 4, 4)));
    image->roisChanged();
    image->openPlots(true, false, 0, 0);
    settlePacketRead();

    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(image));
    auto* next = qobject_cast<QAbstractButton*>(panel.viewWithTag(21));
    ASSERT_NE(next, nullptr);
    next->click();
    settlePacketRead();
    ASSERT_EQ(image->packetIndex(), 1);
    EXPECT_NEAR(image->plotTimeRange[0], 0.1, 1e-6);
    EXPECT_NEAR(image->plotTimeRange[1], 0.5, 1e-6) << "20-30 s showed none of the packet's frames";

    w->requestClose();
    settlePacketRead();
    startedProgram::takeAlerts();
}
