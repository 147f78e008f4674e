// A camera panel on an X server with its full-frame window running focus on the simulated camera.
// The screenshot of the image window is kept in the build folder (camera_panel_screenshot.png)
// for a person to look at.
#include "platform/gui/ApplicationNS.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "ui/QVControl.h"
#include "acquisition/SimulatedCamera.h"
#include "platform/gui/WindowNS.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"

#include "tests/support/eventWait.h"
#include "tests/ephys/windows/view/modalSteps.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

TEST(CameraPanelOnScreen, FocusRunShowsTheLiveImage)
{
    ApplicationNS::shared();
    gQuittingFlag.store(false);
    PrefRecordRegistry::shared().reset();
    installCameraPanelWindows();
    SimulatedCamera cam;
    {
        BioImageDialog p0(0), p1(1);
        p0.fullImage.setBackEnd(&cam);
        p0.fullImage.setGeometry(256, 192, BioImage::kPixelU16, 1, 1, 1);
        p0.fullImage.focusDurMsec = 20;
        p0.bringToFront(BioImageDialog::Part::Panel);
        p0.bringToFront(BioImageDialog::Part::FullImage);
        auto* sides = static_cast<BioImageDialogWindows*>(p0.window());
        WindowNS* win = sides->imageWindow(BioImageDialog::Part::FullImage)->window();
        ASSERT_NE(win, nullptr);
        ASSERT_TRUE(waitForEvents([&] { return win->windowHandle() && win->windowHandle()->isExposed(); }, 10000));

        ASSERT_EQ(p0.startExposure(true), 0);
        // Live frames arrive: the window's picture changes from one frame to the next.
        auto* label = win->contentView()->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        std::set<qint64> pictures;
        ASSERT_TRUE(waitForEvents(
            [&] {
                qvDrainMainQueue();
                if (!label->pixmap().isNull())
                    pictures.insert(label->pixmap().cacheKey());
                return pictures.size() >= 3;
            },
            20000));

        QScreen* screen = win->windowHandle()->screen();
        ASSERT_NE(screen, nullptr);
        QImage shot;
        // On the screen: grey levels, not one flat colour.
        ASSERT_TRUE(waitForEvents(
            [&] {
                shot = screen->grabWindow(win->winId()).toImage().convertToFormat(QImage::Format_RGB32);
                std::set<int> greys;
                for (int y = 0; y < shot.height(); y += 7)
                    for (int x = 0; x < shot.width(); x += 7)
                        greys.insert(qGray(shot.pixel(x, y)));
                return greys.size() >= 16;
            },
            10000));
        const QString out = QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath(QStringLiteral("camera_panel_screenshot.png"));
        EXPECT_TRUE(shot.save(out)) << out.toStdString();

        // The panel window on the same screen: it fits the screen, its focus button (showing
        // "stop" while the run goes) has its height on screen, and its picture is kept too
        // (camera_panel_window_screenshot.png).
        WindowNS* panelWin = sides->panelWindow()->window();
        ASSERT_NE(panelWin, nullptr);
        p0.bringToFront(BioImageDialog::Part::Panel);
        waitForEvents([] { return false; }, 300);
        ASSERT_TRUE(waitForEvents([&] { return panelWin->windowHandle() && panelWin->windowHandle()->isExposed(); }, 10000));
        EXPECT_TRUE(screen->availableGeometry().contains(panelWin->geometry()));
        QWidget* focus = nullptr;
        for (QWidget* c : panelWin->contentView()->findChildren<QWidget*>())
            if (QVControl::tagOf(c) == 34)
                focus = c;
        ASSERT_NE(focus, nullptr);
        EXPECT_GE(focus->height(), focus->sizeHint().height());
        EXPECT_FALSE(focus->visibleRegion().isEmpty());
        const QImage panelShot = screen->grabWindow(panelWin->winId()).toImage();
        EXPECT_EQ(panelShot.height(), panelWin->height());
        const QString panelOut =
            QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath(QStringLiteral("camera_panel_window_screenshot.png"));
        EXPECT_TRUE(panelShot.save(panelOut)) << panelOut.toStdString();

        EXPECT_TRUE(p0.stopFocus());
        ASSERT_TRUE(waitForEvents([&] { return p0.status == 0; }, 10000));
    }
    BioImageDialog::windowFactory() = nullptr;
    PrefRecordRegistry::shared().reset();
    qvDrainMainQueue();
}

// The question after a run of the simulated camera that was not saved, asked by Start, on the
// screen: its text and its four answers are there (camera_confirm_save_screenshot.png); Cancel
// keeps the run and starts none.
TEST(CameraPanelOnScreen, UnsavedRunAsksBeforeItGoes)
{
    ApplicationNS::shared();
    gQuittingFlag.store(false);
    PrefRecordRegistry::shared().reset();
    installCameraPanelWindows();
    SimulatedCamera cam;
    QTemporaryDir dir;
    {
        BioImageDialog p0(0), p1(1);
        p0.bringToFront(BioImageDialog::Part::Panel);
        BioImageDialog::SeqImageT& s = p0.seqImage;
        s.setBackEnd(&cam);
        s.backupFolder = dir.path();
        p0.seqImageURL = QUrl::fromLocalFile(dir.filePath("run.dts"));
        ASSERT_EQ(s.setGeometry(64, 48, BioImage::kPixelU16, 1, 3, 1), 0);
        s.requestedFrameN = 3;
        s.setExposureCount(2);
        s.setFrameIntervalCount(10);
        ASSERT_TRUE(p0.action(1));   // Start: nothing to ask yet
        ASSERT_TRUE(waitForEvents([&] { return s.runsEnded == 1 && p0.status == 0; }, 10000));
        ASSERT_TRUE(s.hasUnsavedRun);
        const QString title = QStringLiteral("Save the sequence?");
        QImage shot;
        QStringList buttons;
        modalSteps::run({[&] {
            QWidget* save = modalSteps::control(title, 2);
            if (!save || !save->window()->windowHandle() || !save->window()->windowHandle()->isExposed())
                return false;
            QWidget* top = save->window();
            for (QPushButton* b : top->findChildren<QPushButton*>())
                if (b->isVisible())
                    buttons << b->text();
            shot = top->windowHandle()->screen()->grabWindow(top->winId()).toImage();
            return modalSteps::click(title, 6);
        }});
        ASSERT_TRUE(p0.action(1));   // Start again: asked, cancelled
        EXPECT_TRUE(s.dataLoaded);
        EXPECT_TRUE(s.hasUnsavedRun);
        EXPECT_EQ(p0.status, 0);
        EXPECT_EQ(s.runsEnded, 1);
        EXPECT_EQ(buttons.size(), 4) << buttons.join(QStringLiteral(", ")).toStdString();
        ASSERT_FALSE(shot.isNull());
        const QString out =
            QDir(QString::fromUtf8(QV_BINARY_DIR)).filePath(QStringLiteral("camera_confirm_save_screenshot.png"));
        EXPECT_TRUE(shot.save(out)) << out.toStdString();
        s.setBackEnd(nullptr);
    }
    BioImageDialog::windowFactory() = nullptr;
    PrefRecordRegistry::shared().reset();
    qvDrainMainQueue();
}
