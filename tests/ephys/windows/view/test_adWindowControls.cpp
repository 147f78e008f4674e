#include <gtest/gtest.h>
#include <utility>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "ui/CursorNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "ui/menuT.h"
#include "platform/gui/WindowControllerNS.h"
#include "ui/messageT.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/windowList.h"

#include <QGuiApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>
#include <vector>

namespace {

using Listener = RecorderWindow;

struct AdControlsTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        adfix::useUtc();
        gQuittingFlag.store(false);
        saved = adWindowSettings();
        adWindowSettings().advanceAfterLog = false;
        adWindowSettings().keepDisplayOnRead = false;
        adWindowSettings().keepPeakSetOnRead = false;
        adWindowSettings().usePrefPeakSet = false;
        adWindowSettings().autoSaveBackHeader = false;
    }
    void TearDown() override
    {
        delete window;
        adWindowSettings() = saved;
        qvDrainMainQueue();
    }

    // A window on `n` ramp sweeps "cell0001" ... of 200 samples at 0.1 ms (0.02 s each),
    // showing the first.
    void open(int n = 4)
    {
        std::vector<adfix::Packet> packets;
        for (int i = 1; i <= n; ++i)
            packets.push_back(adfix::rampPacket(QString::asprintf("cell%04d", i).toStdString(), 100 * i,
                                                1700000000 + i));
        path = dir.filePath("cell.DTA");
        adfix::writeFile(path, packets);
        window = new AdDialogOffline(false, true);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        ASSERT_EQ(0, readRawAdData(window, &loc));
        ASSERT_TRUE(window->isShowingData());
        window->show();
        // The window's menu bar is made once the window is key, which lays the window out again:
        // the view takes its test size after that, not before.
        window->window()->makeKeyAndOrderFront();
        QCoreApplication::processEvents();
        qvDrainMainQueue();
        view = qobject_cast<AdGraphView*>(window->mainView());
        ASSERT_NE(nullptr, view);
        view->resize(400, 200);
        QCoreApplication::processEvents();
    }

    QString text(int64_t tag)
    {
        if (auto* b = qobject_cast<QAbstractButton*>(window->viewWithTag(tag)))
            return b->text();
        return window->getString(tag);
    }
    void setSweepBox(int v)
    {
        auto* box = qobject_cast<QSpinBox*>(window->viewWithTag(AdDialog::kTagSweep));
        ASSERT_NE(nullptr, box);
        box->setValue(v);
    }

    // Mouse events straight to a view, in its widget coordinates (the sweep view is flipped,
    // so these are its view coordinates too).
    static void send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, mods);
        QCoreApplication::sendEvent(w, &e);
    }
    static void drag(QWidget* w, QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier,
                     QWidget* releaseOn = nullptr)
    {
        send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
        send(w, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton, mods, Qt::NoButton);
        send(w, QEvent::MouseMove, to, Qt::LeftButton, mods, Qt::NoButton);
        QWidget* target = releaseOn ? releaseOn : w;
        send(target, QEvent::MouseButtonRelease, target->mapFromGlobal(w->mapToGlobal(to)), Qt::NoButton, mods);
    }

    QTemporaryDir dir;
    QString path;
    AdDialogOffline* window = nullptr;
    AdGraphView* view = nullptr;
    AdWindowSettings saved;
};

// The sweep control moves to sweep N of the file; past the end it shows the last sweep; the
// other windows hear that the window shows another sweep.
TEST_F(AdControlsTest, SweepControlMovesThroughTheFile)
{
    open();
    Listener listener;
    EXPECT_EQ(QStringLiteral("cell0001"), window->dataIDString());
    // The box's own arrows (its value) move at once.
    setSweepBox(3);
    EXPECT_EQ(QStringLiteral("cell0003"), window->dataIDString());
    EXPECT_EQ(400, window->channelData(0)[100]);   // 300 + 100
    qvDrainMainQueue();
    EXPECT_EQ(1, listener.count(31015));
    auto* box = qobject_cast<QSpinBox*>(window->viewWithTag(AdDialog::kTagSweep));
    EXPECT_EQ(4, box->maximum());
    EXPECT_EQ(3, box->value());
    box->setMaximum(9);
    setSweepBox(9);
    EXPECT_EQ(QStringLiteral("cell0004"), window->dataIDString());
    setSweepBox(1);
    EXPECT_EQ(QStringLiteral("cell0001"), window->dataIDString());
    EXPECT_EQ(1, window->sweepControlValue());
    EXPECT_TRUE(window->saveBackHeaderNeeded_);
}

TEST_F(AdControlsTest, LegendTextsOfTheTimeRange)
{
    open();
    // 0.02 s shown whole: ms per division, 2.00 ms/div; the show-all button is inactive and the
    // scroller hidden.
    EXPECT_EQ(QStringLiteral("msec/div"), text(AdDialog::kTagTimeUnit));
    EXPECT_EQ(QStringLiteral("2.00"), text(AdDialog::kTagTimePerDiv));
    EXPECT_EQ(QStringLiteral("0.0000"), text(AdDialog::kTagStart));
    EXPECT_EQ(QStringLiteral("0.0200"), text(AdDialog::kTagStop));
    EXPECT_FALSE(window->isControlEnabled(AdDialog::kTagShowAll));
    EXPECT_TRUE(window->isControlHidden(AdDialog::kTagScroller));
    EXPECT_EQ(QStringLiteral("duration 0.02[sec]  interval  0.100 [msec]"), text(AdDialog::kTagDuration));
    EXPECT_EQ(QStringLiteral("11/14/2023 22:13:21.000"), text(AdDialog::kTagDate));
    // The fraction counts 1/65535 s: half is 500 ms, and a whole second (65535, as another
    // program may store it) stays that second's last millisecond, not ".1000".
    for (const auto& [fraction, shown] : {std::pair{uint16_t(32768), "11/14/2023 22:13:21.500"},
                                          std::pair{uint16_t(65535), "11/14/2023 22:13:21.999"}}) {
        window->exp_time_subsec = fraction;
        window->updateLegend(true);
        EXPECT_EQ(QString::fromLatin1(shown), text(AdDialog::kTagDate)) << fraction;
    }
    window->exp_time_subsec = 0;

    window->setDisplayRange(0.005, 0.01);
    window->updateLegend(true);
    EXPECT_TRUE(window->isControlEnabled(AdDialog::kTagShowAll));
    EXPECT_FALSE(window->isControlHidden(AdDialog::kTagScroller));
    EXPECT_EQ(QStringLiteral("0.50"), text(AdDialog::kTagTimePerDiv));
    // The scroller moves the shown span along the record.
    auto* bar = qobject_cast<QScrollBar*>(window->viewWithTag(AdDialog::kTagScroller));
    ASSERT_NE(nullptr, bar);
    bar->setValue(int(0.012 * AdDialog::kScrollerStepsPerSecond));
    EXPECT_NEAR(0.012, window->disp_starttime, 1e-9);
    EXPECT_NEAR(0.017, window->disp_stoptime, 1e-9);
    EXPECT_EQ(QStringLiteral("0.0120"), text(AdDialog::kTagStart));
    // Show all.
    window->action(AdDialog::kTagShowAll);
    EXPECT_DOUBLE_EQ(0.0, window->disp_starttime);
    EXPECT_DOUBLE_EQ(0.02, window->disp_stoptime);
    // The time-per-division field with 0.5 (ms) asks for a span of 5 ms.
    window->setString(AdDialog::kTagTimePerDiv, QStringLiteral("0.5"));
    window->action(AdDialog::kTagTimePerDiv);
    EXPECT_NEAR(0.005, window->disp_stoptime, 1e-12);
}

// The unit bytes are Latin-1, µ the byte 0xB5 as the Mac program writes it: the unit field read
// them as UTF-8 and showed a replacement character where the peak plot's axes showed µ.
TEST_F(AdControlsTest, RegressionAMicroUnitShowedAsAReplacementCharacter)
{
    open();
    window->channels[0].setUnit("\xb5V");
    window->updateLegend(true);
    EXPECT_EQ(QStringLiteral("[\u00b5V]"), text(AdDialog::kTagUnit1));
}

TEST_F(AdControlsTest, LegendTextsOfThePanels)
{
    open();
    // Channel 0: scale 0.5 mV per count; show 24.68 .. -0.009134 mV.
    AdConvChannel& ch = window->channels[0];
    ch.scaleMode = 0;
    ch.dispmax = 49;     // 24.5
    ch.dispmin = -1;     // -0.5
    ch.dmax = 299;
    ch.dmin = 100;
    ch.gain = 2468;      // 123.4 per division
    window->filters[0].type = 1;
    window->filters[0].k = 5;
    window->filters[1].type = 7;
    window->filters[1].k = 3;
    window->updateLegend(true);
    EXPECT_EQ(QStringLiteral("24.5"), text(AdDialog::kTagUpper1));
    EXPECT_EQ(QStringLiteral("-0.5"), text(AdDialog::kTagLower1));
    EXPECT_EQ(QStringLiteral("149.5"), text(AdDialog::kTagDataMax1));
    EXPECT_EQ(QStringLiteral("50"), text(AdDialog::kTagDataMin1));
    EXPECT_EQ(QStringLiteral("[mV]"), text(AdDialog::kTagUnit1));
    EXPECT_EQ(QStringLiteral("123.0/div"), text(AdDialog::kTagGainPerDiv1));
    EXPECT_EQ(QStringLiteral("Ch1:Moving average (5), Ch2:Median (3)"), text(AdDialog::kTagFilterSummary));
    EXPECT_TRUE(window->isControlOn(AdDialog::kTagFilter1));
    // A panel without a channel: its box goes, its texts are left alone.
    auto* popup = qobject_cast<QComboBox*>(window->viewWithTag(AdDialog::kTagChannel2));
    ASSERT_NE(nullptr, popup);
    EXPECT_EQ(2, popup->currentIndex());
    EXPECT_FALSE(qobject_cast<QStandardItemModel*>(popup->model())->item(3)->isEnabled());
    popup->setCurrentIndex(0);
    window->action(AdDialog::kTagChannel2);
    EXPECT_EQ(-1, window->panelChannel[1]);
    EXPECT_TRUE(window->isControlHidden(AdDialog::kTagShown2));
    // Choosing channel 1 for panel 1 again.
    popup->setCurrentIndex(2);
    window->action(AdDialog::kTagChannel2);
    EXPECT_EQ(1, window->panelChannel[1]);
    EXPECT_FALSE(window->isControlHidden(AdDialog::kTagShown2));
    // A filter that cannot filter (a moving average over no samples) shows the raw samples, and
    // its name says so.
    window->filters[0].k = 0;
    window->filteredCopies[0].resize(0);
    window->updateLegend(false);
    EXPECT_EQ(QStringLiteral("Ch1:Moving average (0)error, Ch2:Median (3)"), text(AdDialog::kTagFilterSummary));
    EXPECT_EQ(window->samples.at(0, 0), window->channelData(0));
    window->filters[0].k = 5;
    window->filteredCopies[0].resize(0);
    window->updateLegend(false);
    EXPECT_EQ(QStringLiteral("Ch1:Moving average (5), Ch2:Median (3)"), text(AdDialog::kTagFilterSummary));
    // Without filters the summary is empty.
    window->filters[0].type = 0;
    window->filters[1].type = 0;
    window->updateLegend(false);
    EXPECT_EQ(QString(), text(AdDialog::kTagFilterSummary));
}

TEST_F(AdControlsTest, FilterSummaryNamesTheWaveletFamilyTheChannelFiltersWith)
{
    open();
    const struct {
        double family;
        int32_t pass;
        const char* name;
    } cases[] = {{0, 0, "Ch1:Wavelet daubechies (lowpass 100)"},
                 {1.5, 1, "Ch1:Wavelet daubechies-centered (highpass 100)"},
                 {2, 2, "Ch1:Wavelet haar (bandpass 100)"},
                 {3, 0, "Ch1:Wavelet haar-centered (lowpass 100)"},
                 {4, 1, "Ch1:Wavelet bspline (highpass 100)"},
                 {5, 2, "Ch1:Wavelet bspline-centered (bandpass 100)"},
                 {9, 0, "Ch1:Wavelet bspline-centered (lowpass 100)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->filters[0] = AdConvFilter{6, c.pass, {4, 100.0, 30.0}, c.family, 0};
        window->filteredCopies[0].resize(0);
        window->updateLegend(false);
        // The filter's own failure, if any, is appended to the parameters.
        EXPECT_TRUE(text(AdDialog::kTagFilterSummary).startsWith(QLatin1String(c.name)))
            << text(AdDialog::kTagFilterSummary).toStdString();
    }
}

// The gain controls: the slider by percentage (through its own signal), the stepper in 1-2-5
// steps keeping the centre, the full-range and baseline buttons; each marks the header changed
// and tells the other windows (31014).
TEST_F(AdControlsTest, GainAndOffsetControls)
{
    open();
    Listener listener;
    AdConvChannel& ch = window->channels[0];
    ch.scale = 0.01;
    auto* slider = qobject_cast<QSlider*>(window->viewWithTag(AdDialog::kTagGain1));
    ASSERT_NE(nullptr, slider);
    slider->setValue(50);   // percentage 50: 2 units
    EXPECT_EQ(200, ch.gain);
    qvDrainMainQueue();
    EXPECT_GE(listener.count(31014), 1);

    // One step up from 2 units: 5 units, the centre (offset + gain/2) kept.
    ch.scale = 0.01;
    ch.gain = 200;
    ch.setOffset(0);
    auto* stepper = qobject_cast<QScrollBar*>(window->viewWithTag(AdDialog::kTagGainStep1));
    ASSERT_NE(nullptr, stepper);
    stepper->setValue(1);    // the lower arrow
    EXPECT_EQ(500, ch.gain);
    EXPECT_EQ(100 - 250, ch.offset);
    EXPECT_EQ(0, stepper->value());
    stepper->setValue(-1);   // the upper arrow: down again
    EXPECT_EQ(200, ch.gain);

    // Full range: the data extremes.
    ch.dmin = 120;
    ch.dmax = 420;
    window->action(AdDialog::kTagFullRange1);
    EXPECT_EQ(300, ch.gain);
    EXPECT_EQ(120, ch.offset);

    // Baseline: the mean of samples 5-9 of channel 0 (105 .. 109 -> 107) six divisions above the
    // bottom.
    ch.gain = 1000;
    window->action(AdDialog::kTagBaseline1);
    EXPECT_EQ(107 - 600, ch.offset);

    // The offset slider shows the negated offset and sets it back.
    auto* offset = qobject_cast<QSlider*>(window->viewWithTag(AdDialog::kTagOffset1));
    ASSERT_NE(nullptr, offset);
    EXPECT_EQ(-(107 - 600), offset->value());
    offset->setValue(250);
    EXPECT_EQ(-250, ch.offset);
}

// The baseline buttons put the mean of samples 5 to 9 six divisions (panel 0) or four divisions
// (panel 1) above the bottom; a sweep of fewer than 11 samples leaves the offset alone. The ramps
// of sweep 1 run up from 100 (channel 0) and down from 100 (channel 1): their means there are 107
// and 93.
TEST_F(AdControlsTest, BaselineButtonsNeedElevenSamples)
{
    open();
    const struct {
        int64_t tag;
        int panel;
        int64_t samples;
        int32_t offset;
    } cases[] = {
        {AdDialog::kTagBaseline1, 0, 200, 107 - 6 * 100},
        {AdDialog::kTagBaseline1, 0, 11, 107 - 6 * 100},
        {AdDialog::kTagBaseline1, 0, 10, 33},
        {AdDialog::kTagBaseline2, 1, 11, 93 - 4 * 100},
        {AdDialog::kTagBaseline2, 1, 10, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << ", " << c.samples << " samples");
        ASSERT_EQ(0, window->setSampleCount(c.samples));
        AdConvChannel& ch = window->channels[window->panelChannel[c.panel]];
        ch.gain = 1000;
        ch.setOffset(33);
        EXPECT_TRUE(window->action(c.tag));
        EXPECT_EQ(c.offset, ch.offset);
    }
}

// The upper arrow of a stepper magnifies the trace (one step down the 1-2-5 ranges, the centre
// kept) and raises it (the offset one division lower), the lower arrow does the reverse, on either
// panel. Regression: the upper arrow widened the range and lowered the trace. A channel of 0.01
// units a count shown over 200 counts (2 units) from offset 0: a division is 0.2 units, 20 counts.
TEST_F(AdControlsTest, StepperUpperArrowsMagnifyAndRaiseTheTrace)
{
    open();
    const struct {
        int64_t tag;
        QAbstractSlider::SliderAction arrow;
        int32_t gain, offset;
    } cases[] = {
        {AdDialog::kTagGainStep1, QAbstractSlider::SliderSingleStepSub, 100, 100 - 50},
        {AdDialog::kTagGainStep1, QAbstractSlider::SliderSingleStepAdd, 500, 100 - 250},
        {AdDialog::kTagOffsetStep1, QAbstractSlider::SliderSingleStepSub, 200, -20},
        {AdDialog::kTagOffsetStep1, QAbstractSlider::SliderSingleStepAdd, 200, 20},
        {AdDialog::kTagGainStep2, QAbstractSlider::SliderSingleStepSub, 100, 100 - 50},
        {AdDialog::kTagOffsetStep2, QAbstractSlider::SliderSingleStepSub, 200, -20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tag " << c.tag << (c.arrow == QAbstractSlider::SliderSingleStepSub ? " upper" : " lower"));
        const bool second = c.tag == AdDialog::kTagGainStep2 || c.tag == AdDialog::kTagOffsetStep2;
        AdConvChannel& ch = window->channels[window->panelChannel[second ? 1 : 0]];
        ch.scale = 0.01;
        ch.gain = 200;
        ch.setOffset(0);
        auto* stepper = qobject_cast<QScrollBar*>(window->viewWithTag(c.tag));
        ASSERT_NE(nullptr, stepper);
        stepper->triggerAction(c.arrow);
        EXPECT_EQ(c.gain, ch.gain);
        EXPECT_EQ(c.offset, ch.offset);
        EXPECT_EQ(0, stepper->value());
    }
}

TEST_F(AdControlsTest, ControlsOfAPanelWithoutChannelDoNothing)
{
    open();
    window->panelChannel[0] = 5;   // not below the channel count (2)
    const AdConvChannel before = window->channels[0];
    for (int64_t tag : {AdDialog::kTagShown1, AdDialog::kTagGain1, AdDialog::kTagOffset1, AdDialog::kTagFullRange1,
                        AdDialog::kTagUpperField1, AdDialog::kTagLowerField1, AdDialog::kTagScaleMode1,
                        AdDialog::kTagBaseline1, AdDialog::kTagGainStep1, AdDialog::kTagOffsetStep1}) {
        window->setInt(tag, 1);
        EXPECT_TRUE(window->action(tag)) << tag;
    }
    const AdConvChannel& after = window->channels[0];
    EXPECT_EQ(before.gain, after.gain);
    EXPECT_EQ(before.offset, after.offset);
    EXPECT_EQ(before.dispsw, after.dispsw);
    EXPECT_EQ(before.scaleMode, after.scaleMode);
    EXPECT_EQ(before.dispmax, after.dispmax);
}

TEST_F(AdControlsTest, DisplayLimitFields)
{
    open();
    AdConvChannel& ch = window->channels[0];
    ch.scaleMode = 0;
    ch.dispmin = -10;
    ch.dispmax = 10;
    window->setString(AdDialog::kTagUpperField1, QStringLiteral("50"));   // 50 mV / 0.5 = 100 counts
    window->action(AdDialog::kTagUpperField1);
    EXPECT_EQ(100, ch.dispmax);
    // A lower limit above the upper one stops at the upper one.
    window->setString(AdDialog::kTagLowerField1, QStringLiteral("500"));
    window->action(AdDialog::kTagLowerField1);
    EXPECT_EQ(100, ch.dispmin);
    window->action(AdDialog::kTagScaleMode1);
    EXPECT_EQ(1, ch.scaleMode);
}

// A drag on the sweep view pans (horizontally) and zooms (vertically) the displayed range;
// the release updates the legend.
TEST_F(AdControlsTest, DragPansAndZoomsTheTimeRange)
{
    open();
    Listener listener;
    const double w = view->bounds().width();
    ASSERT_GT(w, 0);
    // Pan: the time under the press (a quarter in) moves to the middle.
    drag(view, QPointF(w / 4, 50), QPointF(w / 2, 50));
    EXPECT_NEAR(-0.005, window->disp_starttime + 0.0, 0.0051);   // clamped at 0 by the record
    EXPECT_DOUBLE_EQ(0.0, window->disp_starttime);
    EXPECT_NEAR(0.015, window->disp_stoptime, 1e-9);
    EXPECT_EQ(QStringLiteral("0.0150"), text(AdDialog::kTagStop));
    qvDrainMainQueue();
    EXPECT_GE(listener.count(31014), 1);
    EXPECT_TRUE(window->saveBackHeaderNeeded_);

    // Zoom: 20 pt up at the middle narrows the span to 18 % around the press time.
    window->setDisplayRange(0, 0.02);
    drag(view, QPointF(w / 2, 100), QPointF(w / 2, 80));
    EXPECT_NEAR(0.02 * 0.18, window->disp_stoptime - window->disp_starttime, 1e-9);
    EXPECT_NEAR(0.01, (window->disp_starttime + window->disp_stoptime) / 2, 1e-9);
}

TEST_F(AdControlsTest, ShiftDragMeasuresDifferences)
{
    open();
    const QRectF b = view->bounds();
    AdConvChannel& ch = window->channels[0];
    ch.scaleMode = 0;
    ch.dispmin = 0;
    ch.dispmax = 200;   // 100 mV over the height
    window->panelChannel[1] = -1;
    drag(view, QPointF(b.width() / 4, b.height() * 0.75), QPointF(b.width() / 2, b.height() * 0.25),
         Qt::ShiftModifier);
    // Nothing moved; a quarter of the width is 5 ms, half the height 50 mV upward.
    EXPECT_DOUBLE_EQ(0.0, window->disp_starttime);
    EXPECT_DOUBLE_EQ(0.02, window->disp_stoptime);
    EXPECT_EQ(QStringLiteral("d0.0050"), text(AdDialog::kTagReadoutTime));
    EXPECT_EQ(QStringLiteral("d50"), text(AdDialog::kTagReadout1));
}

// The readout under the mouse: the time and the value of each panel's channel.
TEST_F(AdControlsTest, ReadoutUnderTheMouse)
{
    open();
    const QRectF b = view->bounds();
    AdConvChannel& ch = window->channels[0];
    ch.scaleMode = 0;
    ch.dispmin = -100;   // -50 mV
    ch.dispmax = 100;    // 50 mV
    AdConvChannel& ch1 = window->channels[1];
    ch1.scaleMode = 0;
    ch1.dispmin = 100;   // inverted: the bottom still reads the lower limit
    ch1.dispmax = -100;
    QCursor::setPos(view->mapToGlobal(QPoint(int(b.width() / 2), int(b.height() / 4))));
    EXPECT_TRUE(window->updateCursorReadout());
    EXPECT_FALSE(window->isControlHidden(AdDialog::kTagReadoutTime));
    EXPECT_EQ(QStringLiteral("0.010"), text(AdDialog::kTagReadoutTime));
    const double y = std::floor(b.height() / 4);
    EXPECT_EQ(QString::asprintf("%.4g", -50 + (b.bottom() - y) * 100 / b.height()), text(AdDialog::kTagReadout1));
    EXPECT_EQ(QString::asprintf("%.4g", 50 - (b.bottom() - y) * 100 / b.height()), text(AdDialog::kTagReadout2));
    // Outside the view the readouts go.
    QCursor::setPos(view->mapToGlobal(QPoint(-300, -300)));
    window->updateCursorReadout();
    EXPECT_TRUE(window->isControlHidden(AdDialog::kTagReadoutTime));
    EXPECT_TRUE(window->isControlHidden(AdDialog::kTagReadout1));
}

// The wheel over a display panel moves the panel's channel's offset; over a panel without a
// channel nothing changes.
TEST_F(AdControlsTest, WheelOverADisplayPanel)
{
    open();
    AdDialogNS* ctl = dynamic_cast<AdDialogNS*>(window->controller());
    ASSERT_NE(nullptr, ctl);
    ASSERT_TRUE(ctl->dispCntl1);
    AdConvChannel& ch = window->channels[0];
    ch.scaleMode = 1;
    ch.gain = 1000;
    ch.setOffset(0);
    const double h = view->height();
    QCursor::setPos(ctl->dispCntl1->mapToGlobal(QPoint(3, 10)));
    EXPECT_TRUE(window->scrollWheel(nullptr, 0, 1, 2));
    EXPECT_EQ(int(std::trunc(8.0 / h * 1000)), ch.offset);
    window->panelChannel[0] = -1;
    const int16_t before = ch.offset;
    EXPECT_TRUE(window->scrollWheel(nullptr, 0, 1, 2));
    EXPECT_EQ(before, ch.offset);
}

TEST_F(AdControlsTest, ContextMenuItems)
{
    open();
    menuT menu;
    menu.create(QString(), nullptr);
    EXPECT_TRUE(window->addExportItems(true, &menu));
    EXPECT_TRUE(menu.nsMenu->actions().isEmpty());
    window->addExportItems(false, &menu);
    QStringList titles;
    std::vector<int64_t> tags;
    for (QAction* a : menu.nsMenu->actions()) {
        titles << a->text();
        tags.push_back(menuItemTag(a));
    }
    ASSERT_GE(titles.size(), 3);
    EXPECT_EQ(QStringLiteral("Copy"), titles[0]);
    EXPECT_EQ(QStringLiteral("append to Layout"), titles[1]);
    EXPECT_EQ(QStringLiteral("export to Igor..."), titles[2]);
    EXPECT_EQ(30031, tags[0]);
    EXPECT_EQ(30020, tags[2]);
    EXPECT_EQ(QKeySequence(QStringLiteral("Ctrl+E")), menu.nsMenu->actions()[2]->shortcut());
    // "Export to Igor" of the window layer is not added twice.
    EXPECT_EQ(1, std::count(tags.begin(), tags.end(), 30020));
}

// A drag inside a display panel changes its channel's gain: 20 pt down halves it; released
// inside the panel the change stays. Dragged out over the sweep view and released there, panel 0
// cuts the start of the shown range at the cursor and the gain goes back.
TEST_F(AdControlsTest, DisplayPanelDragsGainAndCutsTheRange)
{
    open();
    AdDialogNS* ctl = dynamic_cast<AdDialogNS*>(window->controller());
    ASSERT_TRUE(ctl && ctl->dispCntl1);
    ADVertDispControl* panel = ctl->dispCntl1;
    AdConvChannel& ch = window->channels[0];
    ch.scaleMode = 1;
    ch.gain = 1000;
    ch.setOffset(0);
    drag(panel, QPointF(5, 40), QPointF(5, 60));
    EXPECT_EQ(500, ch.gain);
    EXPECT_TRUE(window->saveBackHeaderNeeded_);

    ch.gain = 1000;
    ch.setOffset(0);
    window->saveBackHeaderNeeded_ = false;
    const QPointF inSweep = panel->mapFromGlobal(view->mapToGlobal(QPointF(view->width() / 2.0, 50)));
    send(panel, QEvent::MouseButtonPress, QPointF(5, 40), Qt::LeftButton);
    send(panel, QEvent::MouseMove, QPointF(5, 60), Qt::LeftButton, Qt::NoModifier, Qt::NoButton);
    EXPECT_EQ(500, ch.gain);
    send(panel, QEvent::MouseMove, inSweep, Qt::LeftButton, Qt::NoModifier, Qt::NoButton);
    EXPECT_EQ(1000, ch.gain);   // undone on leaving the panel
    EXPECT_FALSE(window->isControlHidden(AdDialog::kTagTimeField1));
    EXPECT_EQ(QStringLiteral("0.0100"), text(AdDialog::kTagTimeField1));
    send(panel, QEvent::MouseButtonRelease, inSweep, Qt::NoButton);
    EXPECT_NEAR(0.01, window->disp_starttime, 1e-9);
    EXPECT_NEAR(0.02, window->disp_stoptime, 1e-9);
    EXPECT_TRUE(window->isControlHidden(AdDialog::kTagTimeField1));
    EXPECT_TRUE(window->saveBackHeaderNeeded_);
}

// The cursors of a panel drag: the up-down arrows while the gain changes, the open hand for the
// offset (Shift), the panel's time cursor once the drag is over the sweep view.
TEST_F(AdControlsTest, DisplayPanelDragsShowTheirCursors)
{
    open();
    AdDialogNS* ctl = dynamic_cast<AdDialogNS*>(window->controller());
    ASSERT_TRUE(ctl && ctl->dispCntl1);
    ADVertDispControl* panel = ctl->dispCntl1;
    AdConvChannel& ch = window->channels[0];
    ch.scaleMode = 1;
    ch.gain = 1000;
    ch.setOffset(0);
    auto showing = [](int64_t id) {
        const QCursor* now = QGuiApplication::overrideCursor();
        const QCursor* want = cursorForID(id);
        return now && want && now->pixmap().toImage() == want->pixmap().toImage() && now->hotSpot() == want->hotSpot();
    };
    send(panel, QEvent::MouseButtonPress, QPointF(5, 40), Qt::LeftButton);
    EXPECT_TRUE(showing(27000)) << "gain drag";
    send(panel, QEvent::MouseMove, QPointF(5, 50), Qt::LeftButton, Qt::ShiftModifier, Qt::NoButton);
    EXPECT_TRUE(showing(8003)) << "offset drag";
    send(panel, QEvent::MouseMove, QPointF(5, 55), Qt::LeftButton, Qt::NoModifier, Qt::NoButton);
    EXPECT_TRUE(showing(27000)) << "back to the gain";
    const QPointF inSweep = panel->mapFromGlobal(view->mapToGlobal(QPointF(view->width() / 2.0, 50)));
    send(panel, QEvent::MouseMove, inSweep, Qt::LeftButton, Qt::NoModifier, Qt::NoButton);
    EXPECT_TRUE(showing(27011)) << "panel 0's time cursor";
    send(panel, QEvent::MouseButtonRelease, inSweep, Qt::NoButton);
    cursorSet(cursorForID(0));
}

} // namespace

namespace {

// The selected measure's windows follow the mouse with the peak display on: a horizontal drag
// moves the search window in whole samples (400 points show 200 samples: 2 points a sample),
// an upward drag widens it; a press outside both windows pans the range instead.
TEST_F(AdControlsTest, DraggingTheSearchWindowOfTheSelectedMeasure)
{
    open();
    // The view shows 200 samples over its width w; half a point more than a whole number of
    // samples keeps the truncations away from rounding.
    const double w = view->bounds().width();
    const double perSample = w / 200;
    window->isPeak = true;
    window->selectedPeak = 0;
    AdPeak::Peak* m = window->peak(0);
    ASSERT_NE(nullptr, m);
    m->peakchan = 0;
    m->peak_mode = AdPeak::kPeakMax;
    m->is_peak_manual = false;
    m->peak_search_from_ms = 5;     // samples 50 .. 100
    m->peak_search_width_ms = 5;
    m->baseline_from_ms = 0;        // samples 0 .. 20
    m->baseline_width_ms = 2;
    const QPointF press(75 * perSample, 100);
    drag(view, press, press + QPointF(20 * perSample + 0.5, -(20 * perSample + 0.5)));
    EXPECT_NEAR(7.0, m->peak_search_from_ms, 1e-9);    // +20 samples
    EXPECT_NEAR(7.0, m->peak_search_width_ms, 1e-9);   // 50 + 20 samples
    EXPECT_DOUBLE_EQ(0.0, window->disp_starttime);     // the range stayed
    EXPECT_DOUBLE_EQ(0.02, window->disp_stoptime);
    EXPECT_FALSE(window->peakDrag.tracking);
    // The baseline window, dragged before the start of the sweep, stops at 0 ms; a large
    // downward motion leaves it one sample wide.
    drag(view, QPointF(10 * perSample, 100), QPointF(-100, 900));
    EXPECT_DOUBLE_EQ(0.0, m->baseline_from_ms);
    EXPECT_NEAR(0.1, m->baseline_width_ms, 1e-9);
    // Outside both windows (samples 70 .. 140 and 0 .. 1) the drag pans.
    drag(view, QPointF(180 * perSample, 100), QPointF(190 * perSample, 100));
    EXPECT_NEAR(7.0, m->peak_search_from_ms, 1e-9);
    EXPECT_DOUBLE_EQ(0.0, window->disp_starttime);
    EXPECT_NEAR(0.019, window->disp_stoptime, 1e-9);
}

// A manual measure's level is taken within 3 points of it, not 4; the drag sets the level.
TEST_F(AdControlsTest, DraggingTheLevelOfAManualMeasure)
{
    open();
    window->isPeak = true;
    window->selectedPeak = 0;
    AdPeak::Peak* m = window->peak(0);
    m->peakchan = 0;
    m->peak_mode = AdPeak::kLevel;
    m->is_peak_manual = true;
    m->peakval = 0;
    m->base = -900;
    AdConvChannel& ch = window->channels[0];
    ch.scaleMode = 0;
    ch.dispmin = -1000;
    ch.dispmax = 1000;
    const QRectF b = view->bounds();
    const double y0 = b.bottom() - b.height() / 2;   // count 0
    EXPECT_FALSE(window->peakDrag.mouseDown(-1, QPointF(10, y0 + 4), b));
    EXPECT_TRUE(window->peakDrag.mouseDown(-1, QPointF(10, y0 + 3), b));
    EXPECT_TRUE(window->peakDrag.peakSide);
    window->peakDrag.mouseUp();
    // Dragging the level up by a quarter of the height adds a quarter of the range.
    drag(view, QPointF(10, y0), QPointF(10, y0 - b.height() / 4));
    EXPECT_EQ(500, m->peakval);
    EXPECT_EQ(-900, m->base);
}

} // namespace

#include "ephys/windows/FrameInSheet.h"
#include "platform/gui/GraphicsContextNS.h"
#include "tests/ephys/windows/view/printedSweep.h"

#include <QPainter>
#include <QPrinter>

namespace {

using adprint::printedImage;

int countColour(const QImage& img, QRgb colour, QRect r)
{
    int n = 0;
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

// The first and last rows holding the colour (-1, -1 when none).
std::pair<int, int> rowsWith(const QImage& img, QRgb colour)
{
    int first = -1, last = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == colour) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

int countDark(const QImage& img, QRect r)
{
    int n = 0;
    r = r.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(img.pixel(x, y)) < 100;
    return n;
}

// Printed, the view draws its own header, legends and traces on white: the traces lie below the
// header block, in stacked panels (channel 0 above channel 1); without shown channels only the
// white background is drawn.
TEST_F(AdControlsTest, PrintedSweepLaysOutHeaderAndPanels)
{
    open();
    MacAdPrintDialog settings;
    settings.fontSize = 9;
    settings.lineWidth = 1;
    setAdPrintSettings(&settings);
    for (int c = 0; c < 2; ++c) {
        AdConvChannel& ch = window->channels[c];
        ch.scaleMode = 0;
        ch.dispmin = -1000;
        ch.dispmax = 1000;
    }
    const QImage img = printedImage(view);
    const QRgb c0 = adChannelColor(0).rgb(), c1 = adChannelColor(1).rgb();
    const int h = img.height(), w = img.width();
    EXPECT_EQ(qRgb(255, 255, 255), img.pixel(w / 2, h - 1));
    // Header text (dark pixels) at the top left, none of the traces there.
    EXPECT_GT(countDark(img, QRect(0, 0, w / 2, 30)), 20);
    EXPECT_EQ(0, countColour(img, c0, QRect(0, 0, w, 30)));
    // Channel 0 in the upper panel, channel 1 in the lower one.
    const int split = 30 + (h - 30) / 2;
    EXPECT_GT(countColour(img, c0, QRect(0, 30, w, split - 30)), 50);
    EXPECT_EQ(0, countColour(img, c0, QRect(0, split + 5, w, h)));
    EXPECT_GT(countColour(img, c1, QRect(0, split, w, h - split)), 50);
    EXPECT_EQ(0, countColour(img, c1, QRect(0, 0, w, split - 5)));

    // One panel for all channels: both traces share the area below the legends; the rising
    // ramp of channel 0 (100 .. 299) lies just above the falling one of channel 1 (100 .. -99).
    settings.oneChannelPanel = true;
    const QImage one = printedImage(view);
    const auto r0 = rowsWith(one, c0), r1 = rowsWith(one, c1);
    ASSERT_GE(r0.first, 0);
    ASSERT_GE(r1.first, 0);
    EXPECT_LT(std::abs(r0.second - r1.first), 8);
    EXPECT_LT(r0.first, r1.second);

    // No shown channel: white only.
    window->channels[0].dispsw = 0;
    window->channels[1].dispsw = 0;
    const QImage blank = printedImage(view);
    EXPECT_EQ(w * h, countColour(blank, qRgb(255, 255, 255), blank.rect()));
    setAdPrintSettings(nullptr);
}

// Printing to a PDF file through the platform's printer: a PDF with the page drawn.
TEST_F(AdControlsTest, PrintsToPdf)
{
    open();
    const QString pdf = dir.filePath("sweep.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    {
        QPainter p(&printer);
        ASSERT_TRUE(p.isActive());
        const QRectF b = view->bounds();
        const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
        p.scale(page.width() / b.width(), page.width() / b.width());
        view->renderInto(p, GraphicsContextNS::Destination::Printer, b);
    }
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GT(bytes.size(), 1000);
}

} // namespace

#include "tests/ephys/windows/view/modalSteps.h"

#include <QLineEdit>

namespace {

// The display start and stop buttons open the range dialog: a new width moves the end, OK sets
// the range; Cancel changes nothing.
TEST_F(AdControlsTest, TimeRangeDialog)
{
    open();
    const QString title = QStringLiteral("Display range");
    QString shownFrom;
    // Each entry ends a pass of the item loop, which shows the values again with three
    // decimals: the next entry waits for that.
    auto shows = [&](int64_t tag, const char* text) {
        auto* f = qobject_cast<QLineEdit*>(modalSteps::control(title, tag));
        return f && f->text() == QLatin1String(text);
    };
    modalSteps::run({[&] {
                         auto* f = qobject_cast<QLineEdit*>(modalSteps::control(title, 5));
                         if (f)
                             shownFrom = f->text();
                         return f != nullptr;
                     },
                     [&] { return modalSteps::enterText(title, 5, QStringLiteral("0.0040")); },
                     [&] { return shows(5, "0.004") && modalSteps::enterText(title, 9, QStringLiteral("0.0100")); },
                     [&] { return shows(7, "0.014") && modalSteps::click(title, 1); }});
    EXPECT_TRUE(window->action(AdDialog::kTagStart));
    EXPECT_EQ(QStringLiteral("0.000"), shownFrom);
    EXPECT_NEAR(0.004, window->disp_starttime, 1e-12);
    EXPECT_NEAR(0.014, window->disp_stoptime, 1e-12);
    EXPECT_TRUE(window->saveBackHeaderNeeded_);
    modalSteps::run({[&] { return modalSteps::setText(title, 5, QStringLiteral("0.001")); },
                     [&] { return modalSteps::click(title, 2); }});
    EXPECT_EQ(257, window->runTimeRangeDialog());
    EXPECT_NEAR(0.004, window->disp_starttime, 1e-12);
}

// Regression: the range dialog's fields show three decimals, and OK took the range back from
// their texts: a range from 4.1234 to 15.1234 ms, confirmed as it came or with only one end
// edited, moved its other end to 4 or 15 ms. An end left alone keeps its exact value; a field
// typed into without Return counts as edited.
TEST_F(AdControlsTest, RegressionTheRangeDialogRoundedTheEndsItWasNotGiven)
{
    open();
    const QString title = QStringLiteral("Display range");
    const double from = 0.0041234, to = 0.0151234;
    const struct {
        const char* what;
        std::deque<std::function<bool()>> steps;
        double from, to;
    } cases[] = {
        {"OK at once", {[&] { return modalSteps::click(title, 1); }}, from, to},
        {"the end entered",
         {[&] { return modalSteps::enterText(title, 7, QStringLiteral("0.0180")); },
          [&] {
              auto* f = qobject_cast<QLineEdit*>(modalSteps::control(title, 7));
              return f && f->text() == QLatin1String("0.018") && modalSteps::click(title, 1);
          }},
         from, 0.018},
        {"the width entered",
         {[&] { return modalSteps::enterText(title, 9, QStringLiteral("0.002")); },
          [&] {
              auto* f = qobject_cast<QLineEdit*>(modalSteps::control(title, 9));
              return f && f->text() == QLatin1String("0.002") && modalSteps::click(title, 1);
          }},
         from, from + 0.002},
        {"the start typed without Return",
         {[&] { return modalSteps::setText(title, 5, QStringLiteral("0.002")) && modalSteps::click(title, 1); }},
         0.002, to},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, window->setDisplayRange(from, to));
        modalSteps::run(c.steps);
        EXPECT_EQ(0, window->runTimeRangeDialog());
        EXPECT_NEAR(c.from, window->disp_starttime, 1e-12);
        EXPECT_NEAR(c.to, window->disp_stoptime, 1e-12);
    }
}

// The value-per-division button asks for the value: 25 mV per division at 0.5 mV a count is a
// gain of 500 counts.
TEST_F(AdControlsTest, GainPerDivisionDialog)
{
    open();
    window->channels[0].gain = 1000;   // 50 per division
    const QString prompt = QStringLiteral("Gain / div ?");
    QString shown;
    modalSteps::run({[&] {
                         auto* f = qobject_cast<QLineEdit*>(modalSteps::controlBesideLabel(4, prompt, 5));
                         if (!f)
                             return false;
                         shown = f->text();
                         f->setText(QStringLiteral("25"));
                         return true;
                     },
                     [&] { return modalSteps::activate(modalSteps::controlBesideLabel(4, prompt, 1)); }});
    EXPECT_TRUE(window->action(AdDialog::kTagGainPerDiv1));
    EXPECT_EQ(QStringLiteral("50.000"), shown);
    EXPECT_EQ(500, window->channels[0].gain);
    // A panel without a channel asks nothing.
    window->panelChannel[1] = 7;
    EXPECT_EQ(0, window->runGainDialog(7));
}

// The comment field keeps at most 127 bytes of its text, and never half a character: cut inside
// a letter of two, three or four bytes, the comment read back with a replacement mark at its end.
// The window's save-back step takes the field the same way, and a field it already took marks
// nothing as changed again.
TEST_F(AdControlsTest, CommentFieldKeepsWholeCharactersWithin127Bytes)
{
    open();
    const QString a = QStringLiteral("a");
    const QString mu = QString::fromUtf8("\xC2\xB5");              // two bytes
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");        // three bytes
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");   // four bytes
    const QString day = QString::fromUtf8("\xE6\x97\xA5");         // three bytes
    struct Case {
        QString typed;
        QString kept;
    };
    const Case cases[] = {
        {a.repeated(126) + mu + QStringLiteral("b"), a.repeated(126)},
        {a.repeated(125) + mu, a.repeated(125) + mu},
        {a.repeated(127) + mu, a.repeated(127)},
        {a.repeated(125) + euro, a.repeated(125)},
        {a.repeated(124) + euro, a.repeated(124) + euro},
        {a.repeated(124) + smile, a.repeated(124)},
        {a.repeated(123) + smile + a, a.repeated(123) + smile},
        {day.repeated(43), day.repeated(42)},
        {a.repeated(130), a.repeated(127)},
        {QStringLiteral("cell 3 ") + mu + QStringLiteral("M"), QStringLiteral("cell 3 ") + mu + QStringLiteral("M")},
    };
    for (const Case& c : cases) {
        window->setString(AdDialog::kTagComment, c.typed);
        window->saveBackHeaderNeeded_ = false;
        EXPECT_TRUE(window->action(AdDialog::kTagComment));
        EXPECT_EQ(c.kept.toStdString(), window->commentString().toStdString());
        EXPECT_LE(strnlen(window->comment, 128), size_t(127));
        EXPECT_TRUE(window->saveBackHeaderNeeded_);

        window->setComment("");
        window->saveBackHeaderNeeded_ = false;
        EXPECT_EQ(0, window->saveBackHeader(false));
        EXPECT_EQ(c.kept.toStdString(), window->commentString().toStdString());
        EXPECT_TRUE(window->saveBackHeaderNeeded_);
        window->saveBackHeaderNeeded_ = false;
        EXPECT_EQ(0, window->saveBackHeader(false));
        EXPECT_FALSE(window->saveBackHeaderNeeded_) << c.typed.toStdString();
    }
}

// The mouse moving over the window without a button pressed: over the sweep the readouts show
// the time and the values under it, over a display panel the panel's time cursor shows and the
// readouts go. No such move reached the window's views, so the readouts stayed empty until a
// drag.
TEST_F(AdControlsTest, RegressionHoveringTheSweepLeftTheReadoutsEmpty)
{
    open();
    AdDialogNS* ctl = dynamic_cast<AdDialogNS*>(window->controller());
    ASSERT_TRUE(ctl && ctl->dispCntl1);
    ADVertDispControl* panel = ctl->dispCntl1;
    AdConvChannel& ch = window->channels[0];
    ch.scaleMode = 0;
    ch.dispmin = -100;   // -50 mV
    ch.dispmax = 100;    // 50 mV
    ASSERT_TRUE(window->isControlHidden(AdDialog::kTagReadoutTime));
    const QRectF b = view->bounds();
    const QPoint at(int(b.width() / 2), int(b.height() / 4));
    QCursor::setPos(view->mapToGlobal(at));
    send(view, QEvent::MouseMove, QPointF(at), Qt::NoButton, Qt::NoModifier, Qt::NoButton);
    EXPECT_FALSE(window->isControlHidden(AdDialog::kTagReadoutTime));
    EXPECT_EQ(QStringLiteral("0.010"), text(AdDialog::kTagReadoutTime));
    const double y = std::floor(b.height() / 4);
    EXPECT_EQ(QString::asprintf("%.4g", -50 + (b.bottom() - y) * 100 / b.height()), text(AdDialog::kTagReadout1));

    auto showing = [](int64_t id) {
        const QCursor* now = QGuiApplication::overrideCursor();
        const QCursor* want = cursorForID(id);
        return now && want && now->pixmap().toImage() == want->pixmap().toImage() && now->hotSpot() == want->hotSpot();
    };
    const int shown = window->channels[window->panelChannelIndex(0)].dispsw ? 1 : 0;
    QCursor::setPos(panel->mapToGlobal(QPoint(5, 40)));
    send(panel, QEvent::MouseMove, QPointF(5, 40), Qt::NoButton, Qt::NoModifier, Qt::NoButton);
    EXPECT_TRUE(showing(27011 + 3 * shown)) << "panel 0's time cursor";
    EXPECT_TRUE(window->isControlHidden(AdDialog::kTagReadoutTime));
    cursorSet(cursorForID(0));
}

} // namespace

namespace {
// Wheel notches on a widget, positive up, as a mouse wheel sends them.
void wheelNotchesOn(QWidget* w, int notches)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}
} // namespace

// The time-per-division field takes its stepping settings as a slide starts: from one sampling
// interval (0.1 ms) to the duration (20 ms), shown with "%.2f", stepping through the decade table.
// Regression: taking them cut the settings off their field, so that from the first slide on the
// field's report no longer reached the window's own handler.
TEST_F(AdControlsTest, TimePerDivisionFieldSlidesInItsRange)
{
    open();
    Listener listener;
    auto* field = qobject_cast<SlideTextEditNS*>(window->viewWithTag(AdDialog::kTagTimePerDiv));
    ASSERT_NE(nullptr, field);
    ASSERT_NE(nullptr, field->slideTextEdit());
    EXPECT_EQ(QStringLiteral("2.00"), text(AdDialog::kTagTimePerDiv));
    // One notch down from 2 ms per division: the table's step below, 1.9 ms, a span of 19 ms.
    wheelNotchesOn(field, -1);
    EXPECT_EQ(QStringLiteral("1.90"), text(AdDialog::kTagTimePerDiv));
    EXPECT_NEAR(0.019, window->disp_stoptime, 1e-9);
    EXPECT_EQ(static_cast<QWidget*>(field), field->slideTextEdit()->nsid_);
    EXPECT_EQ(static_cast<windowT*>(window), field->slideTextEdit()->ownerWindow());
    // One notch up: back to 2 ms per division, the whole 20 ms.
    wheelNotchesOn(field, 1);
    EXPECT_EQ(QStringLiteral("2.00"), text(AdDialog::kTagTimePerDiv));
    EXPECT_NEAR(0.02, window->disp_stoptime, 1e-9);
    const SlideTextEdit* te = field->slideTextEdit();
    EXPECT_DOUBLE_EQ(0.1, te->minValue);
    EXPECT_DOUBLE_EQ(20.0, te->maxValue);
    EXPECT_EQ(10.0f, te->step);
    EXPECT_STREQ("%.2f", te->format.text());
    EXPECT_FALSE(te->integerValues);
    EXPECT_FALSE(te->linearStep);
    EXPECT_FALSE(te->autoStep);
    EXPECT_EQ(0, te->autoStepKind);
    qvDrainMainQueue();
    EXPECT_EQ(2, listener.count(31014));
}

// Regression: the time-per-division field stepped by 10 ms per division at each notch, so that
// from 2 ms/div one notch down fell to the sampling interval and one notch up from 1.5 ms/div
// jumped to 11.5; its settings clear the linear steps and it moves through the decade table.
TEST_F(AdControlsTest, RegressionTimePerDivisionFieldSteppedByTensOfMilliseconds)
{
    open();
    struct Case {
        double start, stop;   // the shown range, s
        int notches;          // + up, - down
        const char* before;   // ms per division shown
        const char* after;
        double span;          // the span the new value asks for, s
    };
    const Case cases[] = {
        {0.0, 0.02, -1, "2.00", "1.90", 0.019},
        {0.005, 0.01, -1, "0.50", "0.40", 0.004},
        {0.0, 0.015, 1, "1.50", "1.60", 0.016},
        {0.002, 0.005, 1, "0.30", "0.40", 0.004},
    };
    auto* field = qobject_cast<SlideTextEditNS*>(window->viewWithTag(AdDialog::kTagTimePerDiv));
    ASSERT_NE(nullptr, field);
    for (const Case& c : cases) {
        window->setDisplayRange(c.start, c.stop);
        window->updateLegend(true);
        EXPECT_EQ(QString::fromLatin1(c.before), text(AdDialog::kTagTimePerDiv)) << c.before;
        wheelNotchesOn(field, c.notches);
        EXPECT_EQ(QString::fromLatin1(c.after), text(AdDialog::kTagTimePerDiv)) << c.before;
        EXPECT_NEAR(c.start, window->disp_starttime, 1e-9) << c.before;
        EXPECT_NEAR(c.start + c.span, window->disp_stoptime, 1e-9) << c.before;
    }
}
