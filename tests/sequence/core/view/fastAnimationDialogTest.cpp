// The fast animation dialog on a shown image view: frames advance and wrap as the view draws
// them, the rate buttons act on the program's rate, Stop ends the run.

#include "sequence/core/view/BioImageView.h"
#include "sequence/core/view/FastAnimationDialog.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/ImageTimeLink.h"
#include "sequence/core/FastAnimation.h"
#include "core/pref.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/dialogT.h"
#include "ui/SlideTextEditNS.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace {

struct Frames : SeqImageOnDisk {
    explicit Frames(int frames)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 1, 6, 4, 1, frames, 1, nullptr, nullptr, 0), 0);
    }
};

// One pass as the modal loop makes it: events are processed until an item comes or `idle`
// answers an item of its own.
int64_t passUntilItem(dialogT& d, const std::function<int64_t()>& idle, int limitMs = 5000)
{
    d.modalRunning = true;
    d.itemHit = 0;
    QElapsedTimer t;
    t.start();
    while (d.itemHit == 0 && t.elapsed() < limitMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (idle)
            if (const int64_t item = idle(); item != 0) {
                d.modalRunning = false;
                return item;
            }
    }
    d.modalRunning = false;
    return d.itemHit;
}

struct RateGuard {
    float saved = imageWindowSettings().animationRate;
    ~RateGuard() { imageWindowSettings().animationRate = saved; }
};

} // namespace

TEST(FastAnimationDialog, OneFrameOrAHiddenViewIsRefused)
{
    Frames one(1);
    BioImageView v1(&one);
    v1.show();
    EXPECT_EQ(fastAnimationDialog(&one, &v1), 256);
    Frames four(4);
    BioImageView hidden(&four);
    EXPECT_EQ(fastAnimationDialog(&four, &hidden), 256);
    EXPECT_EQ(fastAnimationDialog(&four, nullptr), 256);
}

TEST(FastAnimationDialog, FramesAdvanceAndWrapUntilStopAndTheRateButtonsAct)
{
    RateGuard guard;
    imageWindowSettings().animationRate = 600.0f;
    Frames img(4);
    BioImageView view(&img);
    view.resize(60, 40);
    view.show();
    std::set<int64_t> seen;
    int64_t wraps = 0, last = img.currentFrame;
    int pass = 0;
    float afterFaster = -2;
    const statusT st = fastAnimationDialog(&img, &view, [&](dialogT& d) -> int64_t {
        ++pass;
        if (pass == 1)
            return 9;   // faster at 600 frames per second: as fast as possible
        if (pass == 2) {
            afterFaster = imageWindowSettings().animationRate;
            EXPECT_EQ(d.getString(10), QStringLiteral("--"));
            return passUntilItem(d, [&]() -> int64_t {
                if (img.currentFrame < last)
                    ++wraps;
                last = img.currentFrame;
                seen.insert(img.currentFrame);
                return wraps >= 2 ? 1 : 0;   // Stop after the second wrap
            });
        }
        return passUntilItem(d, nullptr);   // the run ends when the loop has ended
    });
    EXPECT_EQ(st, 0);
    EXPECT_EQ(afterFaster, 0.0f);
    // The frames are sampled between event-loop passes while the animation runs on its own
    // pace: on a busy machine several frames can pass between two samples, so only that the
    // animation moved through the frames and wrapped twice is certain.
    EXPECT_GE(seen.size(), 2u);
    EXPECT_GE(wraps, 2);
    for (int64_t f : seen)
        EXPECT_TRUE(f >= 0 && f < 4) << f;
    EXPECT_FALSE(bool(view.afterPaint)) << "the view no longer signals after the run";
}

TEST(FastAnimationDialog, AStepStillQueuedWhenTheRunEndsLeavesTheImageAlone)
{
    RateGuard guard;
    imageWindowSettings().animationRate = 0.0f;
    Frames img(3);
    BioImageView view(&img);
    view.resize(60, 40);
    view.show();
    int pass = 0;
    // Stop at once and leave without handing the main thread a turn: the step the loop posted
    // is still queued when the run returns.
    const statusT st = fastAnimationDialog(&img, &view, [&](dialogT&) -> int64_t {
        if (++pass == 1) {
            // Time for the loop to post its first step, which the main thread never takes here.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return 1;
        }
        return 9999;
    });
    EXPECT_EQ(st, 0);
    const int64_t frame = img.currentFrame;
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(img.currentFrame, frame) << "the left-over step did nothing";
}

TEST(FastAnimationDialog, EachFrameMovesTheLinkedWindowsAndTheDrawn3DView)
{
    RateGuard guard;
    imageWindowSettings().animationRate = 0.0f;
    Frames img(3);
    // Frame f at 2 f seconds.
    img.timeUnitMs = 1.0;
    img.timeOffsetMs = 0.0;
    img.setLapseInterval(2000);
    BioImageView view(&img);
    view.resize(60, 40);
    view.show();
    const auto savedWindows = seekableWindows();
    const auto saved3D = fastAnimationRedisplay3D();
    struct Seek {
        double sec;
        int64_t frame;
    };
    std::vector<Seek> seeks;
    int other = 0;
    seekableWindows() = [&] {
        return std::vector<SeekableWindow>{
            {&other, [&](double sec, double) -> statusT {
                 seeks.push_back({sec, img.currentFrame});
                 return 0;
             }}};
    };
    std::vector<SeqImageOnDisk*> redisplayed;
    fastAnimationRedisplay3D() = [&](SeqImageOnDisk* image) { redisplayed.push_back(image); };
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());   // automatic linking, the default
    const statusT st = fastAnimationDialog(&img, &view, [&](dialogT& d) -> int64_t {
        return passUntilItem(d, [&]() -> int64_t { return seeks.size() >= 4 ? 1 : 0; });
    });
    seekableWindows() = savedWindows;
    fastAnimationRedisplay3D() = saved3D;
    EXPECT_EQ(st, 0);
    ASSERT_GE(seeks.size(), 4u);
    for (const Seek& s : seeks)
        EXPECT_DOUBLE_EQ(s.sec, 2.0 * double(s.frame)) << "the followed window goes to the frame just shown";
    EXPECT_EQ(seeks[0].frame, 1);
    EXPECT_GE(redisplayed.size(), seeks.size() - 1);
    for (SeqImageOnDisk* r : redisplayed)
        EXPECT_EQ(r, &img);
}

// Fault: the frame time was shown from the frame's time in milliseconds under its seconds label
// (a frame at 1.5 s read 1500.00).
TEST(FastAnimationDialog, TheFrameTimeIsShownInSeconds)
{
    RateGuard guard;
    imageWindowSettings().animationRate = 0.0f;
    Frames img(4);
    // Frame f at 1.5 f seconds.
    img.timeUnitMs = 1.0;
    img.timeOffsetMs = 0.0;
    img.setLapseInterval(1500);
    BioImageView view(&img);
    view.resize(60, 40);
    view.show();
    std::set<int64_t> frames;
    int wrong = 0;
    QString lastText;
    const statusT st = fastAnimationDialog(&img, &view, [&](dialogT& d) -> int64_t {
        return passUntilItem(d, [&]() -> int64_t {
            const QString text = d.getString(16);
            if (text.isEmpty())
                return 0;
            // The step sets the frame and its texts in one turn of the main thread.
            if (text != QString::asprintf("%.2f", 1.5 * double(img.currentFrame))) {
                ++wrong;
                lastText = text;
            }
            frames.insert(img.currentFrame);
            return frames.size() >= 3 ? 1 : 0;
        });
    });
    EXPECT_EQ(st, 0);
    EXPECT_GE(frames.size(), 3u);
    EXPECT_EQ(wrong, 0) << "last wrong text " << lastText.toStdString();
}

// Fault: the modal loop kept left mouse-downs from the dialog's filter, so a click outside the
// dialog never slowed the animation down. Here the dialog runs in the window layer's own loop;
// the click and the Command-period come as the platform delivers them, to the image window.
TEST(FastAnimationDialog, AClickOutsideTheDialogHalvesTheRateAndCommandPeriodStops)
{
    RateGuard guard;
    imageWindowSettings().animationRate = 40.0f;
    Frames img(4);
    BioImageView view(&img);
    view.resize(60, 40);
    view.show();
    QApplication::processEvents();
    QWindow* handle = view.window()->windowHandle();
    ASSERT_NE(handle, nullptr);
    float afterClick = -2;
    // Timers tied to the view: none fires once the test has left.
    QTimer::singleShot(300, &view, [&] {
        const QPointF local(10, 10);
        QCoreApplication::postEvent(handle, new QMouseEvent(QEvent::MouseButtonPress, local, view.mapToGlobal(local),
                                                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(handle, new QMouseEvent(QEvent::MouseButtonRelease, local, view.mapToGlobal(local),
                                                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        QTimer::singleShot(200, &view, [&] {
            afterClick = imageWindowSettings().animationRate;
            QCoreApplication::postEvent(handle, new QKeyEvent(QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier, "."));
        });
    });
    // A watchdog: a loop that never ends fails instead of hanging.
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::postEvent(handle, new QKeyEvent(QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier, "."));
    });
    watchdog.start(10000);
    EXPECT_EQ(fastAnimationDialog(&img, &view), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_FLOAT_EQ(afterClick, 20.0f) << "one click outside: half the rate";
    EXPECT_FLOAT_EQ(imageWindowSettings().animationRate, 20.0f);
}

// The rate field is a slide field of 0 … 1000 shown with one decimal: a notch of the wheel steps
// the rate by its last decimal, and the field stops at 1000.
TEST(FastAnimationDialog, TheRateFieldStepsWithTheWheelWithinItsRange)
{
    RateGuard guard;
    Frames img(4);
    BioImageView view(&img);
    view.resize(60, 40);
    view.show();
    const struct {
        float rate;
        float after;
    } cases[] = {{100.0f, 100.1f}, {1000.0f, 1000.0f}};
    for (const auto& c : cases) {
        imageWindowSettings().animationRate = c.rate;
        int pass = 0;
        float stepped = -2;
        QString shown;
        const statusT st = fastAnimationDialog(&img, &view, [&](dialogT& d) -> int64_t {
            ++pass;
            if (pass == 1) {
                QWidget* field = d.viewWithTag(10);
                EXPECT_NE(qobject_cast<SlideTextEditNS*>(field), nullptr);
                if (!field)
                    return 1;
                const QPointF at(5, 5);
                QCoreApplication::postEvent(field, new QWheelEvent(at, field->mapToGlobal(at), QPoint(), QPoint(0, 120),
                                                                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
                return passUntilItem(d, nullptr);   // the field's item
            }
            if (pass == 2) {
                stepped = imageWindowSettings().animationRate;
                shown = d.getString(10);
                return 1;
            }
            return passUntilItem(d, nullptr);
        });
        EXPECT_EQ(st, 0);
        EXPECT_FLOAT_EQ(stepped, c.after) << c.rate;
        EXPECT_EQ(shown, QString::asprintf("%.1f", double(c.after))) << c.rate;
    }
}

// Fault: in the recorded timing, slower and faster pressed before the first step had ended (its
// measured interval still 0) set the rate from an achieved rate of 0, so slower switched to as
// fast as possible; a click beside the dialog took 1000 frames per second instead. Until the
// first step is measured the rate achieved is that of the step under way. Frames 1000 s apart:
// the first step is still under way when the buttons act.
TEST(FastAnimationDialog, TheRateButtonsBeforeTheFirstStepEndsTakeThePaceOfTheStepUnderWay)
{
    const struct {
        const char* how;
        int64_t item;   // the button; 0 a click outside the dialog
        float after;
    } cases[] = {{"slower", 8, 0.0005f}, {"faster", 9, 0.002f}, {"click outside", 0, 0.0005f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        RateGuard guard;
        imageWindowSettings().animationRate = -1.0f;
        Frames img(4);
        img.timeUnitMs = 1.0;
        img.timeOffsetMs = 0.0;
        img.setLapseInterval(1000000);
        BioImageView view(&img);
        view.resize(60, 40);
        view.show();
        QApplication::processEvents();
        float after = -2;
        statusT st = 0;
        if (c.item != 0) {
            int pass = 0;
            st = fastAnimationDialog(&img, &view, [&](dialogT& d) -> int64_t {
                ++pass;
                if (pass == 1)   // the button, once the first step has shown frame 2
                    return passUntilItem(d, [&]() -> int64_t { return img.currentFrame == 1 ? c.item : 0; });
                if (pass == 2) {
                    after = imageWindowSettings().animationRate;
                    return 1;
                }
                return passUntilItem(d, nullptr);
            });
        } else {
            QWindow* handle = view.window()->windowHandle();
            ASSERT_NE(handle, nullptr);
            // Watches from the image window's side: the click once frame 2 is shown, Command-period
            // once the rate has changed, or after ten seconds whatever happened.
            bool clicked = false, stopped = false;
            QElapsedTimer since;
            since.start();
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, &view, [&] {
                if (stopped)
                    return;
                if (!clicked && img.currentFrame == 1) {
                    clicked = true;
                    const QPointF local(10, 10);
                    QCoreApplication::postEvent(handle, new QMouseEvent(QEvent::MouseButtonPress, local,
                                                                        view.mapToGlobal(local), Qt::LeftButton,
                                                                        Qt::LeftButton, Qt::NoModifier));
                    QCoreApplication::postEvent(handle, new QMouseEvent(QEvent::MouseButtonRelease, local,
                                                                        view.mapToGlobal(local), Qt::LeftButton,
                                                                        Qt::NoButton, Qt::NoModifier));
                } else if ((clicked && imageWindowSettings().animationRate != -1.0f) || since.elapsed() > 10000) {
                    stopped = true;
                    after = imageWindowSettings().animationRate;
                    QCoreApplication::postEvent(handle,
                                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier, "."));
                }
            });
            watch.start(20);
            st = fastAnimationDialog(&img, &view);
            EXPECT_TRUE(clicked);
        }
        EXPECT_EQ(st, 0);
        EXPECT_FLOAT_EQ(after, c.after);
    }
}
