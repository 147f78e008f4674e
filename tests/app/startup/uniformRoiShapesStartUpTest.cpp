// The side panel's control that makes every ROI of a sequence keep one shape for all frames:
// shown only while a ROI changes its shape between frames; pressing it leaves each ROI its
// first shape.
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

void settleUniformShapes()
{
    for (int i = 0; i < 20; ++i) {
        qvDrainMainQueue();
        QCoreApplication::processEvents();
    }
}

bool controlShown(QWidget* w) { return w && !w->isHidden(); }

} // namespace

TEST(UniformRoiShapesStartUp, theSidePanelControlLeavesEachRoiItsFirstShape)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shapes.dts"));
    constexpr int kFrames = 25;
    {
        SeqImageOffline seq(1);
        ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 1, 32, 24, 1, kFrames, 1, nullptr, nullptr, 0), 0);
        seq.setDataID("shapes", false);
        fileT f;
        f.setURL(QUrl::fromLocalFile(path));
        ASSERT_EQ(appendNativeImagePacket(&seq, f), 0);
    }
    startedProgram::delegate().applicationOpenFile(path);
    settleUniformShapes();
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    ASSERT_NE(image, nullptr);
    BioImageWindow* w = BioImageWindow::windowFor(image);
    ASSERT_NE(w, nullptr);
    w->window()->makeKeyAndOrderFront();
    settleUniformShapes();
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(image));
    auto* uniform = qobject_cast<QAbstractButton*>(panel.viewWithTag(31));
    ASSERT_NE(uniform, nullptr);
    EXPECT_FALSE(controlShown(uniform)) << "no ROI";

    // A ROI of one shape: still nothing to make uniform.
    image->roiList.add(Roi(rectT<double>(2, 2, 4, 4)));
    image->roisChanged();
    settleUniformShapes();
    EXPECT_FALSE(controlShown(uniform));

    // A second ROI whose shape changes at frames 0, 10 and 20, as the ROI editor leaves it.
    image->roiList.add(Roi(rectT<double>(10, 5, 3, 3)));
    Roi* moving = image->roiList.elementAt(1);
    for (int start : {10, 20}) {
        Roi::Element e = *moving->elements.elementAt(0);
        e.startFrame = start;
        e.rect = rectT<double>(10 + start / 5, 5, 3, 3);
        moving->addElement(e);
    }
    ASSERT_EQ(moving->elements.count(), 3);
    image->roisChanged();
    settleUniformShapes();
    EXPECT_TRUE(controlShown(uniform)) << "a ROI changes its shape between frames";
    EXPECT_EQ(uniform->text(), QStringLiteral("Same ROIs in all frames"));

    uniform->click();
    settleUniformShapes();
    ASSERT_EQ(image->roiList.count(), 2);
    EXPECT_EQ(image->roiList.elementAt(0)->elements.count(), 1);
    ASSERT_EQ(image->roiList.elementAt(1)->elements.count(), 1);
    for (int64_t frame : {0, 10, 24}) {
        const rectT<int> r = seqImageRoiRectInt(image, 1, frame);
        EXPECT_EQ(r.o, vec2<int>(10, 5)) << frame;
        EXPECT_EQ(r.s, vec2<int>(3, 3)) << frame;
    }
    EXPECT_FALSE(controlShown(uniform)) << "nothing left to make uniform";

    w->requestClose();
    settleUniformShapes();
    startedProgram::takeAlerts();
}
