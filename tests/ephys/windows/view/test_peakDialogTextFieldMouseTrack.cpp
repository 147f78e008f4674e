#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/data/PacketLocation.h"
#include "ephys/windows/view/PeakDialogTextFieldMouseTrack.h"
#include "platform/gui/WindowNS.h"
#include "tests/ephys/windows/view/windowFixture.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// A window on one sweep of 200 samples at 1 ms, shown whole over a 400-point sweep view, its
// measure 0 a positive peak on channel 0 (base line 0-20 ms, search 80-120 ms), shown by the
// peak panel.
struct HandleLabelTest : adfix::WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        adWindowSettings().usePrefPeakSet = false;
        adWindowSettings().keepPeakSetOnRead = false;
        adfix::Packet p;
        p.id = "h0001";
        p.intervalUnits = 50;   // 1 ms
        p.channels = {std::vector<int16_t>(200, 10)};
        const QString path = dir.filePath(QStringLiteral("h.DTA"));
        adfix::writeFile(path, {p});
        w = std::make_unique<AdDialogOffline>(false, true);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(0, readRawAdData(w.get(), &loc));
        w->show();
        view = qobject_cast<AdGraphView*>(w->mainView());
        ASSERT_NE(nullptr, view);
        view->setFixedSize(400, 200);
        QCoreApplication::processEvents();
        ASSERT_EQ(400, view->width());
        w->setDisplayRange(0, 0.2);
        AdPeak::Peak* m = w->peak(0);
        ASSERT_NE(nullptr, m);
        m->peakchan = 0;
        m->peak_mode = AdPeak::kPeakMax;
        m->is_peak_manual = false;
        m->baseline_from_ms = 0;
        m->baseline_width_ms = 20;
        m->peak_search_from_ms = 80;
        m->peak_search_width_ms = 40;
        w->selectedPeak = 0;
        w->isPeak = true;
        w->updatePeakDialog(false);
        ASSERT_EQ(w.get(), AdDialog::peakDialog().shownAd);
    }
    void TearDown() override
    {
        w.reset();
        WindowFixture::TearDown();
    }
    PeakDialogTextFieldMouseTrack* label(int64_t tag)
    {
        return qobject_cast<PeakDialogTextFieldMouseTrack*>(AdDialog::peakDialog().viewWithTag(tag));
    }
    // The mouse over the sweep view at p (view coordinates), and a mouse event to the label.
    void mouseAt(QPointF p) { QCursor::setPos(view->mapToGlobal(p.toPoint())); }
    static void send(QWidget* target, QEvent::Type type, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(2, 2), target->mapToGlobal(QPointF(2, 2)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }

    QTemporaryDir dir;
    std::unique_ptr<AdDialogOffline> w;
    AdGraphView* view = nullptr;
};

// The two labels of the panel are its handles: the base label drags the baseline window and
// the peak label the search window, wherever the mouse is over the sweep view (here over
// neither window). Horizontal motion moves the window by whole samples (200 samples over 400
// points: 2 points a sample), upward motion widens it.
TEST_F(HandleLabelTest, eachLabelDragsItsSideWhereverTheMouseIs)
{
    PeakDialogTextFieldMouseTrack* base = label(AdDialog::kPeakBaseLabel);
    PeakDialogTextFieldMouseTrack* peak = label(AdDialog::kPeakSearchLabel);
    ASSERT_NE(nullptr, base);
    ASSERT_NE(nullptr, peak);
    EXPECT_FALSE(base->isPeak());
    EXPECT_TRUE(peak->isPeak());
    EXPECT_EQ(w.get(), base->ad());
    EXPECT_EQ(Qt::OpenHandCursor, base->cursor().shape());

    AdPeak::Peak* m = w->peak(0);
    mouseAt(QPointF(300, 100));
    send(base, QEvent::MouseButtonPress, Qt::LeftButton);
    ASSERT_TRUE(w->peakDrag.tracking);
    EXPECT_FALSE(w->peakDrag.peakSide);
    mouseAt(QPointF(350, 100));   // 50 points right: 25 samples
    send(base, QEvent::MouseMove, Qt::LeftButton);
    EXPECT_NEAR(25, m->baseline_from_ms, 1e-9);
    EXPECT_NEAR(20, m->baseline_width_ms, 1e-9);
    EXPECT_NEAR(80, m->peak_search_from_ms, 1e-9);
    send(base, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_FALSE(w->peakDrag.tracking);

    mouseAt(QPointF(10, 100));
    send(peak, QEvent::MouseButtonPress, Qt::LeftButton);
    ASSERT_TRUE(w->peakDrag.tracking);
    EXPECT_TRUE(w->peakDrag.peakSide);
    mouseAt(QPointF(10, 80));     // 20 points up: 10 samples wider, start kept
    send(peak, QEvent::MouseMove, Qt::LeftButton);
    EXPECT_NEAR(80, m->peak_search_from_ms, 1e-9);
    EXPECT_NEAR(50, m->peak_search_width_ms, 1e-9);
    EXPECT_NEAR(25, m->baseline_from_ms, 1e-9);
    send(peak, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_FALSE(w->peakDrag.tracking);
}

// A label outside the peak panel, or a panel that shows no window, answers no window and a press
// starts nothing.
TEST_F(HandleLabelTest, aLabelWithoutAShownWindowDragsNothing)
{
    PeakDialogTextFieldMouseTrack loose(QStringLiteral("peak"));
    loose.setIsPeak(true);
    EXPECT_EQ(nullptr, loose.ad());
    send(&loose, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_FALSE(w->peakDrag.tracking);

    PeakDialogTextFieldMouseTrack* base = label(AdDialog::kPeakBaseLabel);
    ASSERT_NE(nullptr, base);
    AdDialog::peakDialog().shownAd = nullptr;
    EXPECT_EQ(nullptr, base->ad());
    mouseAt(QPointF(300, 100));
    send(base, QEvent::MouseButtonPress, Qt::LeftButton);
    send(base, QEvent::MouseMove, Qt::LeftButton);
    EXPECT_FALSE(w->peakDrag.tracking);
    EXPECT_NEAR(0, w->peak(0)->baseline_from_ms, 1e-9);
    send(base, QEvent::MouseButtonRelease, Qt::NoButton);
}

} // namespace
