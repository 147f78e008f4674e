// Keys typed on an image window opened as the program opens files: the arrows step frames (and
// the packets of a single-frame file), Command-right arrow runs the fast animation, the bracket
// keys turn the display and Space writes the pixel under the mouse to the Log.
#include "app/BioImageWindow.h"
#include "app/model/imageDocuments.h"
#include "core/appleScript.h"
#include "image/core/BioImage.h"
#include "image/core/TimeStampFormat.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"
#include "platform/gui/ApplicationNS.h"
#include "tests/app/nativeImageWindow.h"
#include "ui/wincNS.h"
#include "tests/app/openWindows.h"
#include "tests/app/imageWindowFixture.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct ImageWindowKeysTest : ImageWindowFixture {
    void TearDown() override
    {
        setLogAppender(nullptr);
        ImageWindowFixture::TearDown();
    }

    // Frames of 4 x 3 unsigned 16-bit pixels in `channels` channels, 250 ms apart: pixel i of
    // channel c of frame f is base + 1000 c + 100 ((i + 4 f) mod 12) + f, a ramp that each frame
    // starts elsewhere, so that every frame draws differently whatever its display range.
    static void fill(SeqImageOffline& seq, int channels, int frames, int base)
    {
        ASSERT_EQ(seq.setupNewImage(vec2<int>(1, 1), 2, 4, 3, channels, frames, 1,
                                    [channels, frames, base](SeqImageOnDisk* im) {
                                        for (int f = 0; f < frames; ++f)
                                            for (int c = 0; c < channels; ++c) {
                                                auto* px = static_cast<uint16_t*>(im->rawDataPtr(f, c, 0));
                                                for (int i = 0; i < 12; ++i)
                                                    px[i] = uint16_t(base + 1000 * c + 100 * ((i + 4 * f) % 12) + f);
                                            }
                                        return statusT(0);
                                    },
                                    nullptr, 0),
                  0);
        seq.timeStamps.clear();
        for (int f = 0; f < frames; ++f)
            seq.timeStamps.push_back(uint32_t(250 * f));
    }
    // The window, its image and its view (the fixture's) once a file is open.
    // Writes `seq` as the last packet of `path` and opens the file's first packet.
    void openShown(SeqImageOffline& seq, const QString& path)
    {
        w = openNativeImageInWindow(seq, path);
        flushImageWindowEvents();
        ASSERT_NE(w, nullptr);
        img = w->image;
        view = w->imageView();
        ASSERT_NE(view, nullptr);
        view->resize(80, 60);
        view->setFocus();
    }
    void openSequence(int channels, int frames)
    {
        SeqImageOffline seq(1);
        fill(seq, channels, frames, 0);
        seq.setDataID("keys", false);
        openShown(seq, dir.filePath("keys.dts"));
    }
    static QImage shot(BioImageView* view) { return view->viewport()->grab().toImage(); }
};

} // namespace

TEST_F(ImageWindowKeysTest, ArrowKeysStepTheShownFrameAndWrapAtBothEnds)
{
    ASSERT_NO_FATAL_FAILURE(openSequence(1, 3));
    ASSERT_EQ(img->currentFrame, 0);
    const QImage frame0 = shot(view);

    QTest::keyClick(view, Qt::Key_Right);
    flushImageWindowEvents();
    EXPECT_EQ(img->currentFrame, 1);
    const QImage frame1 = shot(view);
    EXPECT_NE(frame1, frame0) << "the window shows the next frame";

    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right);
    flushImageWindowEvents();
    EXPECT_EQ(img->currentFrame, 0) << "the next frame after the last is the first";
    EXPECT_EQ(shot(view), frame0);

    QTest::keyClick(view, Qt::Key_Left);
    flushImageWindowEvents();
    EXPECT_EQ(img->currentFrame, 2) << "the frame before the first is the last";
    QTest::keyClick(view, Qt::Key_Left);
    flushImageWindowEvents();
    EXPECT_EQ(img->currentFrame, 1);
    EXPECT_EQ(shot(view), frame1);
}

TEST_F(ImageWindowKeysTest, ArrowKeysOnASingleFrameStepThePacketsOfItsFile)
{
    const QString path = dir.filePath("two packets.dts");
    SeqImageOffline first(1), second(1);
    fill(first, 1, 1, 0);
    first.setDataID("first", false);
    fileT f;
    f.setURL(QUrl::fromLocalFile(path));
    ASSERT_EQ(appendNativeImagePacket(&first, f), 0);
    fill(second, 1, 1, 20000);
    second.setDataID("second", false);
    ASSERT_NO_FATAL_FAILURE(openShown(second, path));
    ASSERT_EQ(img->frameCount, 1);
    ASSERT_EQ(img->packetCount(), 2);
    ASSERT_EQ(img->packetIndex(), 0);
    double value = 0;
    ASSERT_EQ(img->valueAtPos(&value, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(value, 100);

    QTest::keyClick(view, Qt::Key_Right);
    flushImageWindowEvents();
    EXPECT_EQ(img->packetIndex(), 1);
    ASSERT_EQ(img->valueAtPos(&value, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(value, 20100) << "the second packet's pixels are read";

    QTest::keyClick(view, Qt::Key_Left);
    flushImageWindowEvents();
    EXPECT_EQ(img->packetIndex(), 0);
    ASSERT_EQ(img->valueAtPos(&value, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(value, 100);
}

TEST_F(ImageWindowKeysTest, BracketKeysTurnTheFrameByTenthsAndWholeDegrees)
{
    ASSERT_NO_FATAL_FAILURE(openSequence(1, 3));
    auto degrees = [this] {
        double d = img->deformCorrect.currentRecord().angle * 180.0 / M_PI;
        return d > 180 ? d - 360 : d;
    };
    struct Step {
        char key;
        double after;
    };
    // From 0: small steps leave the right angle (no snapping back to it), and the signs add up.
    const Step steps[] = {{'[', 0.1}, {'[', 0.2}, {'{', 1.2}, {']', 1.1}, {'}', 0.1}, {'}', -0.9}, {']', -1.0}};
    for (const Step& s : steps) {
        QTest::keyClick(view, s.key);
        flushImageWindowEvents();
        EXPECT_NEAR(degrees(), s.after, 1e-9) << "after '" << s.key << "'";
    }
    // A sequence keeps a record per frame: the other frames follow the turned one.
    img->selectFrame(2, true);
    EXPECT_NEAR(degrees(), -1.0, 1e-9);
    QTest::keyClick(view, '{');
    flushImageWindowEvents();
    EXPECT_NEAR(degrees(), 0.0, 1e-9);
    EXPECT_TRUE(img->paramsChanged);
}

// The tool row's angle field shows the turn in degrees with the degree sign, one decimal, and an
// angle past half a turn as the equal turn the other way (3.5 rad is 200.5° or -159.5°).
TEST_F(ImageWindowKeysTest, TheAngleFieldShowsTheTurnInDegrees)
{
    ASSERT_NO_FATAL_FAILURE(openSequence(1, 3));
    auto* field = qobject_cast<QDoubleSpinBox*>(w->toolControl(13));
    ASSERT_NE(field, nullptr);
    QTest::keyClick(view, '{');
    flushImageWindowEvents();
    EXPECT_EQ(field->text(), QString("1.0") + QChar(0x00B0));
    img->deformCorrect.rotateAboutViewCentre(3.5, 0.0);
    w->refreshToolRow();
    EXPECT_EQ(field->text(), QString("-159.5") + QChar(0x00B0));
}

// Regression: a frame's angle outside one turn, as a file's shift table may hold it (a negative
// angle, or several turns), showed as the field's end, -180.0° or 180.0°, whatever the image was
// turned by; the field shows the same turn between -180° and 180°.
TEST_F(ImageWindowKeysTest, RegressionTheAngleFieldShowedAnAngleOutsideOneTurnAsItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(openSequence(1, 3));
    auto* field = qobject_cast<QDoubleSpinBox*>(w->toolControl(13));
    ASSERT_NE(field, nullptr);
    // The radians and the turn they make in degrees, one decimal (-3.5 rad is -200.5°, and 10
    // rad is 573.0°, one turn and 213.0°).
    const struct {
        double radians;
        const char* shown;
    } cases[] = {{-3.5, "159.5"}, {10.0, "-147.0"}, {-1.0, "-57.3"}, {3.5, "-159.5"}, {-7.0, "-41.1"}};
    for (const auto& c : cases) {
        img->deformCorrect.setCurrentRecord({0.0, 0.0, c.radians});
        w->refreshToolRow();
        EXPECT_EQ(field->text(), QString(c.shown) + QChar(0x00B0)) << c.radians << " rad";
    }
}

// Regression: an angle typed in the tool row's field (or stepped with its arrows, half a degree
// at a time) within two degrees of a right angle was pulled onto it, so the field could not
// leave 0° by its own steps; the field sets the angle it shows, as the keys do.
TEST_F(ImageWindowKeysTest, RegressionTheAngleFieldSnappedToRightAngles)
{
    ASSERT_NO_FATAL_FAILURE(openSequence(1, 3));
    auto* field = qobject_cast<QDoubleSpinBox*>(w->toolControl(13));
    ASSERT_NE(field, nullptr);
    EXPECT_DOUBLE_EQ(field->singleStep(), 0.5);
    auto degrees = [this] {
        double d = img->deformCorrect.currentRecord().angle * 180.0 / M_PI;
        return d > 180 ? d - 360 : d;
    };
    field->stepBy(1);
    flushImageWindowEvents();
    EXPECT_NEAR(degrees(), 0.5, 1e-9) << "one step up from 0";
    EXPECT_EQ(field->text(), QString("0.5") + QChar(0x00B0));
    const double typed[] = {1.5, 89.0, 91.5, -1.0, 179.5, 45.0, 90.0};
    for (double value : typed) {
        field->setValue(value);
        flushImageWindowEvents();
        EXPECT_NEAR(degrees(), value, 1e-9) << "typed " << value;
    }
}

TEST_F(ImageWindowKeysTest, SpaceWritesThePixelUnderTheMouseToTheLog)
{
    ASSERT_NO_FATAL_FAILURE(openSequence(2, 3));
    QStringList logged;
    setLogAppender([&](const QString& t) { logged << t; });

    QTest::keyClick(view, Qt::Key_Right);
    flushImageWindowEvents();
    ASSERT_EQ(img->currentFrame, 1);
    ASSERT_EQ(img->getDispMode(), 0) << "two channels open in Raw";
    ASSERT_EQ(img->panelCountShown(), 2);
    const double zoom = img->magnification / 100.0;
    // The middle of pixel (2, 1) of the first panel.
    const QPoint over(int((2 + 0.5) * zoom), int((1 + 0.5) * zoom));
    QCursor::setPos(view->viewport()->mapToGlobal(over));
    ASSERT_EQ(view->viewport()->mapFromGlobal(QCursor::pos()), over) << "the platform places the mouse";
    QTest::keyClick(view, Qt::Key_Space);
    flushImageWindowEvents();
    ASSERT_EQ(logged.size(), 1);
    // Frame 2 at 0.25 s; pixel 6 of the first channel of frame 1.
    EXPECT_EQ(logged[0], QStringLiteral("2\t0.250\t2\t1\t1001\t(F1)\n"));

    // Regression: frames without times gave a time at 1 ms a frame; the column stays empty.
    img->timeStamps.clear();
    img->lapseIntervalSet = false;
    ASSERT_FALSE(img->hasFrameTimes());
    QTest::keyClick(view, Qt::Key_Space);
    flushImageWindowEvents();
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[1], QStringLiteral("2\t\t2\t1\t1001\t(F1)\n"));

    // Outside the picture nothing is written.
    QCursor::setPos(view->mapToGlobal(QPoint(-20, -20)));
    QTest::keyClick(view, Qt::Key_Space);
    flushImageWindowEvents();
    EXPECT_EQ(logged.size(), 2);
}

// Where two tiles of a mosaic overlap, Space logs the pixel of the later tile, the one the status
// line reads there, so the Log and the status line agree.
TEST_F(ImageWindowKeysTest, SpaceOverAnOverlapOfTilesLogsWhatTheStatusLineShows)
{
    ASSERT_NO_FATAL_FAILURE(openSequence(1, 1));
    // Two 3 x 3 tiles side by side overlapping by two columns: the first holds 10, the second 20.
    img->stored.tiled = true;
    img->stored.tileColumns = 2;
    img->stored.tileRows = 1;
    img->stored.tileOverlapX = 2;
    img->stored.tileOverlapY = 0;
    img->subRects.assign(1, rectT<int>(0, 0, 3, 3));
    ASSERT_EQ(img->clearData(), 0);
    img->setDataLoaded(true);
    ASSERT_EQ(img->subregionCount(), 2);
    auto* px = static_cast<uint16_t*>(img->rawDataPtr(0, 0, 0));
    ASSERT_NE(px, nullptr);
    for (int i = 0; i < 18; ++i)
        px[i] = uint16_t(i < 9 ? 10 : 20);
    img->redrawView(nullptr);
    flushImageWindowEvents();

    QStringList logged;
    setLogAppender([&](const QString& t) { logged << t; });
    const double zoom = img->magnification / 100.0;
    const QPoint over(int(1.5 * zoom), int(1.5 * zoom));   // pixel (1, 1), in both tiles
    QCursor::setPos(view->viewport()->mapToGlobal(over));
    ASSERT_EQ(view->viewport()->mapFromGlobal(QCursor::pos()), over) << "the platform places the mouse";
    QTest::keyClick(view, Qt::Key_Space);
    flushImageWindowEvents();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0], QStringLiteral("1\t0.000\t1\t1\t20\n"));

    BioImageUtilDlg::shared().attach(img, true);
    ASSERT_TRUE(view->mouseMovedInImage && view->mouseLeftImage);
    view->mouseLeftImage();   // the next move builds the text whatever the pixel
    view->mouseMovedInImage(vec2<double>(1.5, 1.5), 0);
    EXPECT_EQ(BioImageUtilDlg::shared().getString(2), QStringLiteral("(1,1) 20"));
    BioImageUtilDlg::shared().attach(nullptr);
}

TEST_F(ImageWindowKeysTest, CommandRightArrowRunsTheFastAnimationUntilPressedAgain)
{
    const float savedRate = imageWindowSettings().animationRate;
    imageWindowSettings().animationRate = 0.0f;
    ASSERT_NO_FATAL_FAILURE(openSequence(1, 3));
    // While the animation's own loop runs: once the frames move, Command-right arrow again stops
    // it (and a run that never moves is stopped after a while so that the test ends).
    bool moved = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        moved = moved || img->currentFrame != 0;
        if (moved || clock.elapsed() > 10000) {
            poll.stop();
            QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
        }
    });
    poll.start();
    QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
    poll.stop();
    imageWindowSettings().animationRate = savedRate;
    EXPECT_TRUE(moved) << "the animation stepped the frames";
    EXPECT_LT(clock.elapsed(), 10000);
    // Back in the window, the arrows step one frame again.
    const int64_t before = img->currentFrame;
    QTest::keyClick(view, Qt::Key_Right);
    flushImageWindowEvents();
    EXPECT_EQ(img->currentFrame, (before + 1) % 3);
}

TEST_F(ImageWindowKeysTest, AFrameStepOfTheSidePanelOrToolRowShowsTheNewFrameNotTheOneBefore)
{
    ASSERT_NO_FATAL_FAILURE(openSequence(1, 3));
    const QImage frame0 = shot(view);
    auto* next = qobject_cast<QAbstractButton*>(w->toolControl(4));
    ASSERT_NE(next, nullptr);
    QTest::mouseClick(next, Qt::LeftButton);
    flushImageWindowEvents();
    ASSERT_EQ(img->currentFrame, 1);
    const QImage frame1 = shot(view);
    EXPECT_NE(frame1, frame0);
    // The same frame rendered on its own is what the window shows.
    img->selectFrame(0, true);
    flushImageWindowEvents();
    EXPECT_EQ(shot(view), frame0);
    img->selectFrame(1, true);
    flushImageWindowEvents();
    EXPECT_EQ(shot(view), frame1);
}

// The side panel's information text names the shown frame's time, the channel layout and the
// ratio kind, and follows the frame the arrow keys step to.
TEST_F(ImageWindowKeysTest, SidePanelInfoTextFollowsTheSteppedFrame)
{
    TimeStampFormat& format = timeStampFormat();
    const TimeStampFormat saved = format;
    format.milliseconds = true;
    SeqImageOffline seq(1);
    fill(seq, 2, 3, 0);
    seq.ratio.ratioMode = 4;
    seq.setDataID("info", false);
    ASSERT_NO_FATAL_FAILURE(openShown(seq, dir.filePath("info.dts")));
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    ASSERT_EQ(panel.currentImage(), static_cast<BioImage*>(img));
    auto* info = panel.window()->findChild<QTextEdit*>(QStringLiteral("infoTE"));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->toPlainText().contains(QString::fromUtf8(",0'0\"000,alternateF1/F2,ratio:F1/F2,")))
        << info->toPlainText().toStdString();
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right);
    flushImageWindowEvents();
    ASSERT_EQ(img->currentFrame, 2);
    EXPECT_TRUE(info->toPlainText().contains(QString::fromUtf8(",0'0\"500,alternateF1/F2,ratio:F1/F2,")))
        << info->toPlainText().toStdString();
    format = saved;
}

// A file that grants nobody write permission opens in a window whose title carries the padlock;
// a writable one does not.
TEST_F(ImageWindowKeysTest, AReadOnlyFileOpensWithAPadlockInTheTitle)
{
    SeqImageOffline writable(1);
    fill(writable, 1, 2, 0);
    writable.setDataID("rw", false);
    ASSERT_NO_FATAL_FAILURE(openShown(writable, dir.filePath("writable.dts")));
    EXPECT_FALSE(w->window()->title().isEmpty());
    EXPECT_FALSE(w->window()->title().contains(QString::fromUtf8("\U0001F513")));

    const QString path = dir.filePath("locked.dts");
    SeqImageOffline locked(1);
    fill(locked, 1, 2, 0);
    locked.setDataID("ro", false);
    fileT f;
    f.setURL(QUrl::fromLocalFile(path));
    ASSERT_EQ(appendNativeImagePacket(&locked, f), 0);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther));
    PacketLocation req(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(OpenOneFile(&req, nullptr, false, false, nullptr, nullptr, false), 0);
    flushImageWindowEvents();
    BioImageWindow* lockedWindow = BioImageWindow::windowFor(ImageDocumentList::shared().last());
    ASSERT_NE(lockedWindow, nullptr);
    ASSERT_NE(lockedWindow, w);
    EXPECT_EQ(lockedWindow->window()->title(), lockedWindow->image->windowTitle + QString::fromUtf8("\U0001F513"));
    EXPECT_TRUE(lockedWindow->image->windowTitle.contains(QStringLiteral("locked"))) << "the title itself stays";
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Option held alone as the mouse goes down on the picture drags the picture out of the window:
// the press does nothing else, so with F1 held it neither logs the pixel nor steps the frame,
// which a plain press does.
TEST_F(ImageWindowKeysTest, OptionPressDragsThePictureInsteadOfActingOnIt)
{
    ASSERT_NO_FATAL_FAILURE(openSequence(1, 3));
    QStringList logged;
    setLogAppender([&](const QString& text) { logged << text; });
    QTest::keyPress(view, Qt::Key_F1);
    const QPoint inside(1, 1);   // on the picture at any magnification the window opens with
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::AltModifier, inside);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::AltModifier, inside);
    flushImageWindowEvents();
    EXPECT_EQ(img->currentFrame, 0);
    EXPECT_TRUE(logged.isEmpty());
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
    flushImageWindowEvents();
    EXPECT_EQ(img->currentFrame, 1) << "a plain press with F1 held steps the frame";
    EXPECT_EQ(logged.size(), 1);
    QTest::keyRelease(view, Qt::Key_F1);
}

// The image window's page of the manual: it has no help button, so the Help key (Insert on a PC
// keyboard) opens it; F1, which the view holds for its clicks, opens nothing.
TEST_F(ImageWindowKeysTest, TheHelpKeyOpensTheWindowsManualPage)
{
    ASSERT_NO_FATAL_FAILURE(openSequence(1, 2));
    QStringList scripts;
    registerAppleScriptHandler(QStringLiteral("Safari"), [&](const QString& source) -> std::optional<AppleScriptReply> {
        scripts << source;
        return AppleScriptReply{};
    });
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    } cases[] = {{Qt::Key_Help, Qt::NoModifier, true}, {Qt::Key_Insert, Qt::NoModifier, true}, {Qt::Key_F1, Qt::NoModifier, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        scripts.clear();
        QTest::keyClick(view, c.key, c.modifiers);
        flushImageWindowEvents();
        if (!c.opens) {
            EXPECT_TRUE(scripts.isEmpty());
            continue;
        }
        ASSERT_EQ(scripts.size(), 1);
        EXPECT_TRUE(scripts[0].endsWith(QStringLiteral("Qorvane manual/imaging.html#imageWindow\""))) << scripts[0].toStdString();
        EXPECT_EQ(img->currentFrame, 0) << "the key steps no frame";
    }
    registerAppleScriptHandler(QStringLiteral("Safari"), {});
}
