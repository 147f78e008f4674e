// A multi-page calcium-imaging TIFF written by tifffile, opened as a new user opens it: from the
// program's start-up, as a time lapse with its frame interval; a first ROI, over the entire image
// from the ROI submenu or drawn with the mouse, opens the time-course plot with the mean of every
// page, and the other way adds its ROI to it.
#include "tests/app/startup/startedProgram.h"

#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "app/qvrn_cocoa.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "tests/support/pythonPeer.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

SeqPlotWindowT* timeCoursePlotOf(SeqImageOnDisk* image)
{
    for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(image))
        if (p->plot() && p->plot()->kind == 1001)
            return p;
    return nullptr;
}

void settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// A drag with the left button in the image view, as the window system delivers it.
void dragInView(BioImageView* view, QPointF from, QPointF to)
{
    QWidget* vp = view->viewport();
    auto send = [vp](QEvent::Type t, QPointF at, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(t, at, vp->mapToGlobal(at), b, held, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    settle();
}

} // namespace

// Regression: the ROI submenu's whole-image ROI measured the image but opened no plot window, so
// a user who started there saw no time course.
TEST(TiffTimeLapse, aMultiPageTiffOpensAsATimeLapseAndItsRoisArePlotted)
{
    startedProgram::delegate();
    startedProgram::takeAlerts();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lapse.tif"));
    const QString script = QStringLiteral(
        "import sys, numpy, tifffile\n"
        "rng = numpy.random.default_rng(5)\n"
        "d = (1000 + 200 * numpy.sin(numpy.arange(1000) / 30.0)[:, None, None]\n"
        "     + rng.integers(0, 50, (1000, 30, 40))).astype(numpy.uint16)\n"
        "tifffile.imwrite(sys.argv[1], d)\n"
        "print(' '.join('%.6f' % m for m in d.reshape(1000, -1).mean(axis=1)))\n");
    const QString out = pypeer::run(script, {path});
    ASSERT_FALSE(out.startsWith(QStringLiteral("ERROR"))) << out.toStdString();
    const QStringList means = out.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(means.size(), 1000);

    // The read options: one sequence of the pages, a time lapse 50 ms apart.
    const QString title = QStringLiteral("TIFF read options");
    modalSteps::run({modalSteps::check(title, 20, true), [&] { return modalSteps::click(title, 13); },
                     [&] { return modalSteps::setText(title, 12, QStringLiteral("0.05")); },
                     [&] { return modalSteps::click(title, 1); }});
    startedProgram::delegate().applicationOpenFile(path);
    const QStringList alerts = startedProgram::takeAlerts();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
    SeqImageOnDisk* image = ImageDocumentList::shared().last();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->frameCount, 1000);
    EXPECT_DOUBLE_EQ(image->frameTimeSec(999) - image->frameTimeSec(0), 999 * 50.0);   // ms
    BioImageWindow* w = BioImageWindow::windowFor(image);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->imageView(), nullptr);
    ASSERT_TRUE(w->window() && w->window()->isMainWindow());

    QAction* whole = startedProgram::menuItem(QStringLiteral("put a ROI over entire image"));
    ASSERT_NE(whole, nullptr);
    ASSERT_TRUE(whole->isEnabled());
    whole->trigger();
    settle();
    ASSERT_EQ(image->roiList.count(), 1);
    SeqPlotWindowT* plot = timeCoursePlotOf(image);
    ASSERT_NE(plot, nullptr);
    EXPECT_TRUE(plot->isOpen() && plot->window() && plot->window()->isVisibleNS());
    SeqPlotBase* values = plot->plot();
    ASSERT_EQ(values->pointCount(), 1000);
    ASSERT_EQ(values->unitCount(), 1);
    for (int64_t f = 0; f < 1000; ++f) {
        EXPECT_NEAR(values->value(0, f, 0), means[int(f)].toDouble(), 1e-3) << "page " << f;
        EXPECT_NEAR(values->timeOfPoint(f), 0.05 * double(f), 1e-9) << "page " << f;
    }
    EXPECT_DOUBLE_EQ(image->plotTimeRange[1], 999 * 0.05);

    // The image window's Plot submenu offers the open plot, once the option menu is validated for
    // this window as the menu bar does when it is opened (an earlier window may have left it in
    // another state).
    w->window()->makeKeyAndOrderFront();
    settle();
    QAction* plots = nullptr;
    if (QAction* option = startedProgram::menuItem(QStringLiteral("ImageOption(each image)")); option && option->menu()) {
        NSApp()->updateMenu(option->menu());
        for (QAction* a : option->menu()->actions())
            if (a->text() == QStringLiteral("Plot"))
                plots = a;
    }
    ASSERT_NE(plots, nullptr);
    if (plots->menu())
        emit plots->menu()->aboutToShow();
    EXPECT_TRUE(plots->isEnabled());

    // Started the other way: all ROIs cleared, one drawn with the mouse, then the whole image's.
    QAction* clear = startedProgram::validatedMenuItem(QStringLiteral("clear all ROIs"));
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->isEnabled());
    clear->trigger();
    settle();
    ASSERT_EQ(image->roiList.count(), 0);
    dragInView(w->imageView(), QPointF(8, 6), QPointF(30, 24));
    ASSERT_EQ(image->roiList.count(), 1);
    plot = timeCoursePlotOf(image);
    ASSERT_NE(plot, nullptr);
    EXPECT_TRUE(plot->isOpen() && plot->window() && plot->window()->isVisibleNS());
    w->window()->makeKeyAndOrderFront();
    settle();
    whole = startedProgram::menuItem(QStringLiteral("put a ROI over entire image"));
    ASSERT_NE(whole, nullptr);
    whole->trigger();
    settle();
    EXPECT_EQ(image->roiList.count(), 2);
    EXPECT_EQ(plot->plot()->unitCount(), 2);
    EXPECT_NEAR(plot->plot()->value(1, 7, 0), means[7].toDouble(), 1e-3);

    // Closed with its close box: the window takes its plots and its document with it, and the
    // program is left as the test found it.
    w->window()->performClose();
    qvDrainMainQueue();
    settle();
    EXPECT_EQ(BioImageWindow::windowFor(image), nullptr);
    EXPECT_TRUE(ImageDocumentList::shared().documents().empty());
}
