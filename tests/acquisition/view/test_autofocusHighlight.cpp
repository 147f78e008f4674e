// The focus button while an Option-click's autofocus searches: the search holds the main thread,
// so the button must be drawn pressed before it starts, stay pressed while every frame of the
// search is taken, and be drawn released after it.
#include <gtest/gtest.h>

#include "devices/Autofocus.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "acquisition/SimulatedCamera.h"
#include "platform/gui/WindowNS.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"
#include "platform/dispatch/qvDispatch.h"

#include <QAbstractButton>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Counts the paints of a button while it is drawn pressed and while it is drawn released.
class PressedPaintCounter : public QObject {
public:
    explicit PressedPaintCounter(QAbstractButton* b) : button_(b) { b->installEventFilter(this); }
    std::atomic<int> pressed{0}, released{0};

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == button_ && e->type() == QEvent::Paint)
            ++(button_->isDown() ? pressed : released);
        return false;
    }

private:
    QAbstractButton* button_;
};

// A focus drive on line that notes, at every move of the search (on the search's thread), whether
// the focus button was pressed and had been painted so.
class HighlightWatchingDrive : public FocusDrive {
public:
    HighlightWatchingDrive() { connect(); }
    float minValue() const override { return -1000.0f; }
    float maxValue() const override { return 1000.0f; }
    int64_t setDeviceValue(float v, float) override
    {
        std::lock_guard<std::mutex> lock(m);
        // The main thread set the button before it started the search and waits for it: the
        // reads here come after those writes.
        seen.push_back({v, button && button->isDown(), paints ? paints->pressed.load() : 0,
                        paints ? paints->released.load() : 0});
        return 0;
    }
    struct Seen {
        float z;
        bool down;
        int pressedPaints;
        int releasedPaints;
    };
    QAbstractButton* button = nullptr;
    PressedPaintCounter* paints = nullptr;
    std::mutex m;
    std::vector<Seen> seen;
};

TEST(AutofocusHighlight, FocusButtonIsDrawnPressedWhileTheOptionClickSearchRuns)
{
    PrefRecordRegistry::shared().reset();
    installCameraPanelWindows();
    Pref(QStringLiteral("Autofocus_method")).setValue(2);
    HighlightWatchingDrive drive;
    FocusDrive::setShared(&drive);
    BioImageDialog::optionKeyHeld() = [] { return true; };
    SimulatedCamera cam;
    {
        BioImageDialog p0(0), p1(1);
        p0.fullImage.setBackEnd(&cam);
        ASSERT_EQ(p0.fullImage.setGeometry(32, 16, 2, 1, 1, 1), 0);
        // Two rounds of six frames: 10 µm, then 2.5 µm.
        p0.autofocus.afSearchMaxUm = 10.0;
        p0.autofocus.afSearchMinUm = 1.0;
        p0.fullImage.focusDurMsec = 20;
        p0.bringToFront(BioImageDialog::Part::Panel);
        auto* w = static_cast<BioImageDialogWindows*>(p0.window());
        auto* focus = qobject_cast<QAbstractButton*>(w->panelWindow()->viewWithTag(34));
        ASSERT_NE(focus, nullptr);
        // The panel is on screen before the click, made large enough for its controls (its
        // stored frame is smaller than its layout needs, which squeezes buttons to no height).
        auto* top = qobject_cast<WindowNS*>(focus->window());
        ASSERT_NE(top, nullptr);
        top->setContentSize(QSizeF(top->contentView()->sizeHint()));
        ASSERT_TRUE(qvRunMainQueueUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); },
                                        dispatch_time(DISPATCH_TIME_NOW, int64_t(10) * int64_t(NSEC_PER_SEC))));
        ASSERT_TRUE(focus->isVisible());
        ASSERT_FALSE(focus->rect().isEmpty());
        qvRunMainQueueUntil([] { return true; });
        PressedPaintCounter paints(focus);
        drive.button = focus;
        drive.paints = &paints;

        const int64_t shots = cam.shots();
        focus->click();   // Qt releases the button before the click's action runs
        EXPECT_EQ(p0.autofocusRunsStarted, 1);
        EXPECT_EQ(p0.status, 0);   // a search, not a focus run
        EXPECT_EQ(cam.shots() - shots, 13);

        std::lock_guard<std::mutex> lock(drive.m);
        ASSERT_GE(drive.seen.size(), 12u);
        for (size_t i = 0; i < drive.seen.size(); ++i) {
            EXPECT_TRUE(drive.seen[i].down) << "move " << i << " to " << drive.seen[i].z;
            EXPECT_GE(drive.seen[i].pressedPaints, 1) << "move " << i;
        }
        // Released and drawn so once the search has ended.
        EXPECT_FALSE(focus->isDown());
        EXPECT_GT(paints.released.load(), drive.seen.back().releasedPaints);
        drive.button = nullptr;
        drive.paints = nullptr;
    }
    BioImageDialog::optionKeyHeld() = nullptr;
    FocusDrive::setShared(nullptr);
    BioImageDialog::windowFactory() = nullptr;
    PrefRecordRegistry::shared().reset();
}

}  // namespace
