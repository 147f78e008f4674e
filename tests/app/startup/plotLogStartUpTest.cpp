// A time-course plot window of the running program writes its Option-click read-out (time and
// value under the pointer) into the Log window.
#include "tests/app/startup/startedProgram.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "app/qvrn_cocoa.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/WindowNS.h"
#include "plot/view/PlotWindowT.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotCurFrame.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "ui/MyTextEditWindow.h"
#include "ui/TextViewNS.h"
#include "ui/wincNS.h"

#include <QAction>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

void settlePlotLog()
{
    for (int i = 0; i < 20; ++i) {
        qvDrainMainQueue();
        QCoreApplication::processEvents();
    }
}

// Twenty frames of 8 x 6 pixels whose values rise by 5 a frame from 10.
void writeRisingSequence(const QString& path)
{
    SeqImageOffline im(1);
    ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 2, 8, 6, 1, 20, 1, nullptr, nullptr, 0), 0);
    ASSERT_EQ(im.clearData(), 0);
    for (int f = 0; f < 20; ++f) {
        auto* p = static_cast<uint16_t*>(im.rawDataPtr(f, 0, 0));
        for (int i = 0; i < 48; ++i)
            p[i] = uint16_t(10 + 5 * f);
    }
    im.setDataLoaded(true);
    im.timeStamps.assign(20, 0);
    im.setDataID("rising", false);
    ASSERT_EQ(appendNativeImagePacket(&im, fileT(QUrl::fromLocalFile(path))), 0);
}

// The running program with the rising sequence open, a ROI over the whole image and the window of
// its first raw plot in front.
void openTheRisingPlot(const QTemporaryDir& dir, BioImageWindow** imageWindow, SeqPlotWindowT** plotWindow)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    const QString path = dir.filePath(QStringLiteral("rising.dts"));
    ASSERT_NO_FATAL_FAILURE(writeRisingSequence(path));
    startedProgram::delegate().applicationOpenFile(path);
    settlePlotLog();
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    ASSERT_NE(image, nullptr) << startedProgram::takeAlerts().join('\n').toStdString();
    BioImageWindow* w = BioImageWindow::windowFor(image);
    ASSERT_NE(w, nullptr);
    *imageWindow = w;
    w->window()->makeKeyAndOrderFront();
    settlePlotLog();
    QAction* whole = startedProgram::menuItem(QStringLiteral("put a ROI over entire image"));
    ASSERT_NE(whole, nullptr);
    whole->trigger();
    settlePlotLog();
    SeqPlotWindowT* plot = nullptr;
    for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(image))
        if (p->plot() && p->plot()->kind == 1001)
            plot = p;
    ASSERT_NE(plot, nullptr);
    ASSERT_TRUE(plot->isOpen() && plot->window());
    plot->window()->makeKeyAndOrderFront();
    settlePlotLog();
    *plotWindow = plot;
}

// An Option-click at the middle of the plot's core view.
void optionClickTheMiddle(SeqPlotWindowT* plot, QPointF* at)
{
    const rectT<double> r = plot->plotRect();
    *at = QPointF(r.o.x + r.s.x / 2, r.o.y + r.s.y / 2);
    QWidget* core = plot->coreView();
    ASSERT_NE(core, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, *at, core->mapToGlobal(*at), Qt::LeftButton, Qt::LeftButton,
                      Qt::AltModifier);
    QCoreApplication::sendEvent(core, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, *at, core->mapToGlobal(*at), Qt::LeftButton, Qt::NoButton,
                        Qt::AltModifier);
    QCoreApplication::sendEvent(core, &release);
    settlePlotLog();
}

} // namespace

// Regression: the read-out went to a Log hook that only tests set, so the running program wrote
// nothing.
TEST(PlotLogStartUp, anOptionClickInTheTimeCoursePlotWritesItsReadOutToTheLog)
{
    QTemporaryDir dir;
    BioImageWindow* w = nullptr;
    SeqPlotWindowT* plot = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTheRisingPlot(dir, &w, &plot));
    ASSERT_NE(logWindow(), nullptr);
    const QString logBefore = logWindow()->textview->toPlainText();
    QPointF at;
    ASSERT_NO_FATAL_FAILURE(optionClickTheMiddle(plot, &at));
    const rectT<double> r = plot->plotRect();
    const QString expected = curFrameLogLine(CurFrameMap(r, plot->plot()->timeRange(), plot->plot()->yRange()),
                                             vec2<double>(at.x(), at.y()), plot->plot()->timeUnit());
    ASSERT_FALSE(expected.trimmed().isEmpty());
    const QString logAfter = logWindow()->textview->toPlainText();
    EXPECT_TRUE(logAfter.startsWith(logBefore));
    EXPECT_TRUE(logAfter.mid(logBefore.size()).contains(expected.trimmed()))
        << "log gained: " << logAfter.mid(logBefore.size()).toStdString() << " expected: " << expected.toStdString();

    w->requestClose();
    settlePlotLog();
    startedProgram::takeAlerts();
}

// Regression: the read-out's Log was shown only when hidden, so a Log behind the plot and image
// windows kept the line out of sight.
TEST(PlotLogStartUp, anOptionClickBringsTheLogWithItsReadOutToTheFront)
{
    QTemporaryDir dir;
    BioImageWindow* w = nullptr;
    SeqPlotWindowT* plot = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTheRisingPlot(dir, &w, &plot));
    ASSERT_NE(logWindow(), nullptr);
    ASSERT_NE(logWindow()->window(), nullptr);
    ASSERT_TRUE(plot->window()->isMainWindow());
    ASSERT_FALSE(logWindow()->window()->isMainWindow());
    QPointF at;
    ASSERT_NO_FATAL_FAILURE(optionClickTheMiddle(plot, &at));
    EXPECT_TRUE(logWindow()->window()->isVisibleNS());
    EXPECT_TRUE(logWindow()->window()->isMainWindow());
    EXPECT_FALSE(plot->window()->isMainWindow());

    w->requestClose();
    settlePlotLog();
    startedProgram::takeAlerts();
}
