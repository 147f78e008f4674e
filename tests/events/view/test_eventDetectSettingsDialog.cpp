// The least settings dialog of a detector: its fields start from the detector and OK writes them
// back, a typed baseline value choosing the fixed baseline; the installed dialog is every detector's.

#include "events/view/EventDetectSettingsDialog.h"
#include "ui/CursorNS.h"
#include "events/eventDetect.h"
#include "events/eventDetectRec.h"
#include "events/eventDetectInfoModel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDialog>
#include <QScreen>
#include <QGuiApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QEventLoop>
#include <functional>
#include <memory>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Answers the pulse-count sheet the dialog runs when the bars are turned on: OK with the window
// (s) and scale given, or Cancel for a window below 0.
void answerPulseCountSheet(double windowSec, double scale)
{
    QTimer::singleShot(0, [windowSec, scale] {
        QWidget* w = QApplication::activeModalWidget();
        auto* sheet = qobject_cast<QDialog*>(w);
        if (!sheet || sheet->objectName() != QStringLiteral("pulseCountSheet"))
            return;
        if (windowSec < 0) {
            sheet->reject();
            return;
        }
        sheet->findChild<QDoubleSpinBox*>(QStringLiteral("pulseWindow"))->setValue(windowSec);
        sheet->findChild<QDoubleSpinBox*>(QStringLiteral("pulseScale"))->setValue(scale);
        sheet->accept();
    });
}

} // namespace

TEST(EventDetectSettingsDialog, fieldsStartFromTheDetectorAndApplyWritesThem) {
  EventDetect d;
  d.sets[1].usesw = true;
  d.sets[1].detectThresReal = -2.5f;
  d.sets[1].leastNecessaryMsec = 30.0f;
  d.baseline.baselineMethod = 1;
  d.resultsValid = true;
  EventDetectSettingsDialog dialog(d);
  EXPECT_TRUE(dialog.setOn[1]->isChecked());
  EXPECT_DOUBLE_EQ(dialog.threshold[1]->value(), -2.5);
  EXPECT_DOUBLE_EQ(dialog.shortest[1]->value(), 30.0);

  dialog.setOn[0]->setChecked(false);
  dialog.setOn[3]->setChecked(true);
  dialog.threshold[3]->setValue(7.25);
  dialog.shortest[3]->setValue(12.5);
  dialog.baselineValue->setValue(-1.5);
  dialog.apply();
  EXPECT_FALSE(d.sets[0].usesw);
  EXPECT_TRUE(d.sets[3].usesw);
  EXPECT_EQ(d.sets[3].detectThresReal, 7.25f);
  EXPECT_EQ(d.sets[3].leastNecessaryMsec, 12.5f);
  EXPECT_EQ(d.baseline.baselineMethod, 3);
  EXPECT_EQ(d.baseline.fixedBaselineVal, -1.5);
  EXPECT_FALSE(d.resultsValid);
}

// Regression: OK replaced an estimated baseline method with the fixed value even when the
// baseline field was left alone.
TEST(EventDetectSettingsDialog, untouchedBaselineFieldKeepsTheEstimatedMethod) {
  EventDetect d;
  d.baseline.baselineMethod = 2;
  d.baseline.fixedBaselineVal = 0.123456;  // more decimals than the field shows
  EventDetectSettingsDialog dialog(d);
  dialog.threshold[0]->setValue(3.0);
  dialog.apply();
  EXPECT_EQ(d.baseline.baselineMethod, 2);
  EXPECT_EQ(d.baseline.fixedBaselineVal, 0.123456);
  EXPECT_EQ(d.sets[0].detectThresReal, 3.0f);
}

TEST(EventDetectSettingsDialog, withoutAnInstalledDialogDetectorsAnswerCancelled) {
  EventDetect d;
  EventDetect::setDialogRunner(nullptr);
  EXPECT_EQ(d.runDialog(false), 257);
}

namespace {

// A detector whose data hold `channels` channels (data sets).
struct ChannelsDetector : EventDetect {
    explicit ChannelsDetector(int32_t channels) : channels_(channels) {}
    int32_t dataSetCount() const override { return channels_; }
    int32_t channels_;
};

} // namespace

TEST(EventDetectSettingsDialog, multiTraceButtonShowsOnlyInMultiTraceMode) {
    ChannelsDetector d(2);
    for (bool multi : {false, true}) {
        EventDetectSettingsDialog dialog(d, multi);
        EXPECT_EQ(!multi, dialog.multiTraceButton->isHidden());
        EXPECT_EQ(!multi, dialog.multiTraceText->isHidden());
    }
    // Outside multi-trace mode every set is free.
    d.sets[2].usesw = true;
    EventDetectSettingsDialog free(d, false);
    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE(free.setOn[s]->isEnabled()) << s;
    EXPECT_TRUE(free.setOn[2]->isChecked());
}

TEST(EventDetectSettingsDialog, multiTraceModeUsesTheSetOfTheChannel) {
    struct Case {
        int32_t channels, chan;
        int clicked;          // the use box clicked, -1 none
        int32_t chanAfter;
        bool used[4];
    };
    const Case cases[] = {
        {1, 0, -1, 0, {true, false, false, false}},
        {2, 1, -1, 1, {false, true, false, false}},
        {2, 0, 1, 1, {false, true, false, false}},
        {2, 1, 0, 0, {true, false, false, false}},
        // The channel's box cannot be turned off: clicking it again keeps the channel.
        {2, 1, 1, 1, {false, true, false, false}},
        // A channel beyond the data is clamped to the last.
        {2, 5, -1, 1, {false, true, false, false}},
    };
    for (const Case& k : cases) {
        ChannelsDetector d(k.channels);
        d.chan = k.chan;
        for (auto& set : d.sets)
            set.usesw = true;
        EventDetectSettingsDialog dialog(d, true);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(s < k.channels, dialog.setOn[s]->isEnabled()) << k.channels << " set " << s;
        if (k.clicked >= 0)
            dialog.setOn[k.clicked]->click();
        EXPECT_EQ(k.chanAfter, dialog.channel());
        dialog.apply();
        EXPECT_EQ(k.chanAfter, d.chan);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(k.used[s], d.sets[s].usesw) << "channels " << k.channels << " chan " << k.chan << " set " << s;
    }
}

// Regression: in multi-trace mode the channel field was hidden whatever the channel count. It
// shows for two channels or more; a typed channel chooses the set that is used, and a clicked use
// box shows its channel there.
TEST(EventDetectSettingsDialog, RegressionMultiTraceModeShowsTheChannelField) {
    ChannelsDetector one(1);
    EXPECT_TRUE(EventDetectSettingsDialog(one, true).channelField->isHidden());
    struct Case {
        const char* typed;
        int32_t chanAfter;
        bool used[2];
    };
    const Case cases[] = {{"2", 1, {false, true}}, {"1", 0, {true, false}}, {"7", 1, {false, true}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        ChannelsDetector d(2);
        EventDetectSettingsDialog dialog(d, true);
        EXPECT_FALSE(dialog.channelField->isHidden());
        EXPECT_FALSE(dialog.channelLabel->isHidden());
        dialog.channelField->setText(QString::fromLatin1(k.typed));
        EXPECT_EQ(k.chanAfter, dialog.channel());
        for (int s = 0; s < 2; ++s)
            EXPECT_EQ(k.used[s], dialog.setOn[s]->isChecked()) << s;
        dialog.apply();
        EXPECT_EQ(k.chanAfter, d.chan);
        for (int s = 0; s < 2; ++s)
            EXPECT_EQ(k.used[s], d.sets[s].usesw) << s;
    }
    ChannelsDetector d(2);
    d.chan = 1;
    EventDetectSettingsDialog dialog(d, true);
    EXPECT_EQ(dialog.channelField->text(), QStringLiteral("2"));
    dialog.setOn[0]->click();
    EXPECT_EQ(dialog.channelField->text(), QStringLiteral("1"));
    EXPECT_EQ(0, dialog.channel());
}

TEST(EventDetectSettingsDialog, runAnswersByTheButtonThatClosedIt) {
    installEventDetectSettingsDialog();
    struct Case {
        const char* button; // "ok", "cancel", "multi"
        statusT answer;
        bool applied;
    };
    const Case cases[] = {{"ok", 0, true}, {"cancel", 257, false}, {"multi", 9999, true}};
    for (const Case& k : cases) {
        ChannelsDetector d(1);
        d.sets[0].detectThresReal = 1.0f;
        const std::string which = k.button;
        QTimer::singleShot(0, [which] {
            auto* dialog = dynamic_cast<EventDetectSettingsDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->threshold[0]->setValue(4.5);
            if (which == "multi")
                dialog->multiTraceButton->click();
            else if (which == "ok")
                dialog->accept();
            else
                dialog->reject();
        });
        EXPECT_EQ(k.answer, d.runDialog(true)) << k.button;
        EXPECT_EQ(k.applied ? 4.5f : 1.0f, d.sets[0].detectThresReal) << k.button;
    }
    EventDetect::setDialogRunner(nullptr);
}

namespace {

// A detector over a trace of three bumps, shown whole.
struct BumpDetector : EventDetect {
    BumpDetector()
    {
        v.assign(300, 0.0f);
        for (int c : {50, 150, 250})
            for (int k = -3; k <= 3; ++k)
                v[size_t(c + k)] = 10.0f - float(std::abs(k));
        baseline.baselineMethod = 3;
        baseline.fixedBaselineVal = 0;
        sets[0].usesw = true;
        sets[0].detectThresReal = 5;
        sets[0].leastNecessaryMsec = 0;
        for (int s = 1; s < 4; ++s)
            sets[s].usesw = false;
    }
    bool hasData() const override { return true; }
    int64_t pointCount() const override { return int64_t(v.size()); }
    float valueAt(int64_t i) const override { return i >= 0 && i < pointCount() ? v[size_t(i)] : 0.0f; }
    std::vector<float> v;
};

} // namespace

// Regression: Cancel put back the settings and the results state but kept the events of a run
// made inside the dialog.
TEST(EventDetectSettingsDialog, RegressionCancelAfterDetectPutsTheEventsBack) {
    installEventDetectSettingsDialog();
    BumpDetector d;
    d.wholeData = true;
    // one event from before, by hand
    ASSERT_EQ(0, d.sets[1].events.resize(1));
    d.sets[1].events.data()[0].peakPos = 7;
    d.resultsValid = true;
    int found = -1;
    QTimer::singleShot(0, [&found] {
        auto* dialog = dynamic_cast<EventDetectSettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->threshold[0]->setValue(4.0);
        dialog->detectButton->click();
        found = dialog->eventCount[0]->text().toInt();
        dialog->reject();
    });
    EXPECT_EQ(257, d.runDialog(false));
    EXPECT_EQ(3, found) << "the run inside the dialog found the three bumps";
    EXPECT_EQ(0, d.sets[0].events.count());
    ASSERT_EQ(1, d.sets[1].events.count());
    EXPECT_EQ(7, d.sets[1].events.data()[0].peakPos);
    EXPECT_EQ(5.0f, d.sets[0].detectThresReal);
    EXPECT_TRUE(d.resultsValid);
    EventDetect::setDialogRunner(nullptr);
}

TEST(EventDetectSettingsDialog, DetectThenOkKeepsTheRunAndTheSwitches) {
    installEventDetectSettingsDialog();
    BumpDetector d;
    d.wholeData = false;
    d.dispMode = 0;
    QTimer::singleShot(0, [] {
        auto* dialog = dynamic_cast<EventDetectSettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->wholeData->setChecked(true);
        dialog->showMarkers->setChecked(true);
        answerPulseCountSheet(-1, 0);   // Cancel there: the bars stay on
        dialog->showPulseCounts->setChecked(true);
        dialog->baselineMethod->setCurrentIndex(3);
        dialog->detectButton->click();
        dialog->accept();
    });
    EXPECT_EQ(0, d.runDialog(false));
    EXPECT_TRUE(d.wholeData);
    EXPECT_EQ(5, d.dispMode);
    EXPECT_EQ(3, d.sets[0].events.count());
    EventDetect::setDialogRunner(nullptr);
}

// Typed -5: the lengths keep 0, the threshold and the gap keep -5; the trigger boxes exclude each
// other; the baseline rows write the parameters of the method chosen.
TEST(EventDetectSettingsDialog, SetFieldsTriggerBoxesAndBaselineParameters) {
    EventDetect d;
    EventDetectSettingsDialog dialog(d);
    dialog.threshold[2]->setValue(-5);
    dialog.shortest[2]->setValue(-5);
    dialog.slopeWidth[2]->setValue(-5);
    dialog.gap[2]->setValue(-5);
    dialog.averagePre[2]->setValue(-5);
    dialog.averagePost[2]->setValue(-5);
    dialog.maxAmpWidth[2]->setValue(-5);
    dialog.hysteresis[2]->setChecked(true);
    dialog.noiseScaled[2]->setChecked(true);
    EXPECT_FALSE(dialog.hysteresis[2]->isChecked());
    dialog.baselineMethod->setCurrentIndex(4);
    dialog.baselineIterations->setValue(7);
    dialog.baselineWeight->setText(QStringLiteral("1"));   // typed: not limited to the drag range
    dialog.baselineSmooth->setValue(5000);
    dialog.pulseWindowSec->setValue(2.5);
    dialog.apply();
    const EventDetectSet& s = d.sets[2];
    EXPECT_EQ(s.detectThresReal, -5.0f);
    EXPECT_EQ(s.permissibleGapMsec, -5.0f);
    for (float v : {s.leastNecessaryMsec, s.slopeDetectWidthMsec, s.averagePreMsec, s.averagePostMsec,
                    s.maxAmpDetectWidthMsec})
        EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(s.trigNoise);
    EXPECT_FALSE(s.trigHysteresis);
    EXPECT_EQ(d.baseline.baselineMethod, 4);
    EXPECT_EQ(d.baseline.baselineIter, 7u);
    EXPECT_DOUBLE_EQ(d.baseline.baselineWeight, 1.0);
    // A stored weight of 1 is shown within the range.
    EventDetectSettingsDialog again(d);
    EXPECT_EQ(QStringLiteral("1.00"), again.baselineWeight->text());
    EXPECT_DOUBLE_EQ(d.baseline.baselineSmooth, 5000.0);
    EXPECT_EQ(d.pulseCountWindowMsec, 2500);
}

// Load defaults shows the program-wide record in every field; Save as default keeps the fields
// as that record.
TEST(EventDetectSettingsDialog, LoadAndSaveTheDefaults) {
    const EventDetectRec saved = defaultEventDetectRec();
    EventDetect d;
    d.sets[0].detectThresReal = 123;
    d.sets[1].trigHysteresis = true;
    EventDetectSettingsDialog dialog(d);
    EXPECT_DOUBLE_EQ(dialog.threshold[0]->value(), 123.0);
    dialog.loadDefaultsButton->click();
    EXPECT_FLOAT_EQ(float(dialog.threshold[0]->value()), saved.sets[0].detectThresReal);
    EXPECT_EQ(dialog.hysteresis[1]->isChecked(), saved.sets[1].trigMode == 1);
    dialog.threshold[3]->setValue(-9.5);
    dialog.saveDefaultButton->click();
    EXPECT_EQ(defaultEventDetectRec().sets[3].detectThresReal, -9.5f);
    EventDetect fresh;
    EXPECT_EQ(fresh.sets[3].detectThresReal, -9.5f);
    defaultEventDetectRec() = saved;
}

// The channel field shows for data of two channels or more and writes the channel; Command-C
// puts every set's event table on the clipboard.
TEST(EventDetectSettingsDialog, ChannelFieldAndCopyOfTheTables) {
    ChannelsDetector one(1), three(3);
    EXPECT_TRUE(EventDetectSettingsDialog(one).channelField->isHidden());
    EventDetectSettingsDialog dialog(three);
    EXPECT_FALSE(dialog.channelField->isHidden());
    dialog.channelField->setValue(3);
    dialog.apply();
    EXPECT_EQ(three.chan, 2);
    dialog.copyEventTables();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), three.allEventTablesText());
}

// What a key press does before it reaches the focused widget (QtGui's, as Qt's own key
// simulation uses it): the focus object may take the key, else the shortcuts run.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

// Regression: Command-C copied the event tables only while no number field had the focus; a
// focused field took the key for a copy of its own text, so after typing a value the key copied
// nothing. The key copies the tables wherever the focus is; other keys stay the field's.
TEST(EventDetectSettingsDialog, RegressionCommandCCopiesTheTablesFromANumberField) {
    struct TablesDetector : EventDetect {
        QString allEventTablesText() const override { return QStringLiteral("peak time [s]\t\n0.5\t\n"); }
    } d;
    EventDetectSettingsDialog dialog(d);
    dialog.move(100, 100);
    dialog.show();
    dialog.activateWindow();
    QElapsedTimer activating;
    activating.start();
    while (!dialog.isActiveWindow() && activating.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(dialog.isActiveWindow());
    for (QWidget* focus : {static_cast<QWidget*>(dialog.threshold[0]), static_cast<QWidget*>(dialog.baselineWindow),
                           static_cast<QWidget*>(dialog.setOn[1])}) {
        SCOPED_TRACE(focus->property("tag").toInt());
        focus->setFocus(Qt::TabFocusReason);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        EXPECT_TRUE(qt_sendShortcutOverrideEvent(focus, 0, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"), false, 1));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), d.allEventTablesText());
    }
    // The field's own keys stay its own: Command-A is no shortcut of the dialog.
    dialog.threshold[0]->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(qt_sendShortcutOverrideEvent(dialog.threshold[0], 0, Qt::Key_A, Qt::ControlModifier,
                                              QStringLiteral("a"), false, 1));
    dialog.hide();
}

namespace {

// A detector whose data are shown in a window at `frame` and hold `positions` positions.
struct PlacedDetector : EventDetect {
    PlacedDetector(QRect frame, int32_t positions) : frame_(frame), positions_(positions) {}
    QRect windowFrame() const override { return frame_; }
    int32_t positionCount() const override { return positions_; }
    void setNeedsRedraw() override { ++redraws; }
    QRect frame_;
    int32_t positions_;
    int redraws = 0;
};

// Runs the installed dialog of `d`, handing the open dialog to `act` once it is shown.
template <class F>
statusT runShownDialog(EventDetect& d, F act)
{
    QTimer::singleShot(0, [act] {
        if (auto* dialog = dynamic_cast<EventDetectSettingsDialog*>(QApplication::activeModalWidget()))
            act(*dialog);
    });
    return d.runDialog(false);
}

// Answers the colour picker the set's well opens: `choice` with OK, or Cancel when it is invalid.
void answerColourPicker(QColor choice)
{
    QTimer::singleShot(0, [choice] {
        auto* picker = dynamic_cast<QColorDialog*>(QApplication::activeModalWidget());
        if (!picker)
            return;
        if (choice.isValid()) {
            picker->setCurrentColor(choice);
            picker->accept();
        } else {
            picker->reject();
        }
    });
}

} // namespace

// The dialog opens beside the data window until it has applied once; then where it stood at its
// last Detect or OK; a dialog closed with Cancel only leaves the remembered place as it was.
TEST(EventDetectSettingsDialog, OpensBesideTheDataWindowThenWhereItLastApplied) {
    installEventDetectSettingsDialog();
    EventDetectSettingsDialog::forgetPosition();
    PlacedDetector d(QRect(40, 60, 300, 200), 1);
    QPoint opened;
    QSize size;
    auto cancelAt = [&opened, &size](EventDetectSettingsDialog& dialog) {
        opened = dialog.frameGeometry().topLeft();
        size = dialog.frameGeometry().size();
        dialog.reject();
    };
    EXPECT_EQ(257, runShownDialog(d, cancelAt));
    // Beside the window, moved left only as far as the screen needs; below the window when
    // that would cover it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint right(std::max(screen.left(), std::min(340, screen.right() + 1 - size.width())), 60);
    const QPoint below(std::max(screen.left(), std::min(40, screen.right() + 1 - size.width())), 260);
    const QPoint beside = right.x() >= 340 ? right : below;
    EXPECT_EQ(beside, opened);
    EXPECT_FALSE(QRect(opened, size).intersects(QRect(40, 60, 300, 200))) << "the data window stays in view";

    // Cancel did not store the place: beside the window again. Then moved and OK.
    EXPECT_EQ(0, runShownDialog(d, [&opened](EventDetectSettingsDialog& dialog) {
                  opened = dialog.frameGeometry().topLeft();
                  dialog.move(120, 90);
                  dialog.accept();
              }));
    EXPECT_EQ(beside, opened);
    EXPECT_EQ(QPoint(120, 90), EventDetectSettingsDialog::rememberedPosition());
    // Moved, then only cancelled: it opens where OK left it.
    EXPECT_EQ(257, runShownDialog(d, [](EventDetectSettingsDialog& dialog) {
                  dialog.move(200, 150);
                  dialog.reject();
              }));
    EXPECT_EQ(257, runShownDialog(d, cancelAt));
    EXPECT_EQ(QPoint(std::clamp(120, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())), 90), opened)
        << size.width() << " " << screen.width();
    // Fields applied by a dialog that is not on the screen leave the place alone.
    EventDetectSettingsDialog unshown(d);
    unshown.move(500, 400);
    unshown.apply();
    EXPECT_EQ(QPoint(120, 90), EventDetectSettingsDialog::rememberedPosition());
    EventDetectSettingsDialog::forgetPosition();
    EventDetect::setDialogRunner(nullptr);
}

// Each set's colour well: the picker's choice becomes the set's colour (and is redrawn), the
// picker's Cancel changes nothing; multi-trace mode hides the wells of sets without a channel.
TEST(EventDetectSettingsDialog, ColourWellsSetTheSetsColours) {
    struct Case {
        int set;
        QColor choice;      // invalid: Cancel in the picker
        RGBColor expected;
    };
    const RGBColor start{0xF000, 0, 0};
    const Case cases[] = {
        {0, QColor(0, 128, 255), RGBColor{0, 128 * 257, 0xFFFF}},
        {3, QColor(255, 255, 0), RGBColor{0xFFFF, 0xFFFF, 0}},
        {2, QColor(), start},
    };
    for (const Case& k : cases) {
        PlacedDetector d(QRect(), 1);
        for (EventDetectSet& s : d.sets)
            s.col = start;
        EventDetectSettingsDialog dialog(d);
        answerColourPicker(k.choice);
        dialog.colourWell[k.set]->click();
        EXPECT_EQ(k.expected, d.sets[k.set].col) << "set " << k.set;
        EXPECT_EQ(k.choice.isValid() ? 1 : 0, d.redraws) << "set " << k.set;
        for (int s = 0; s < 4; ++s) {
            if (s != k.set) {
                EXPECT_EQ(start, d.sets[s].col);
            }
        }
        if (k.choice.isValid()) {
            EXPECT_EQ(k.choice.name(), dialog.colourWell[k.set]->toolTip());
        }
    }
    ChannelsDetector two(2);
    EventDetectSettingsDialog multi(two, true);
    EXPECT_FALSE(multi.colourWell[1]->isHidden());
    EXPECT_TRUE(multi.colourWell[2]->isHidden());
    EXPECT_TRUE(multi.colourWell[3]->isHidden());
}

// The position field shows for data with two or more positions: position + 1, clamped; a new
// position makes the results stale.
TEST(EventDetectSettingsDialog, PositionFieldChoosesThePosition) {
    PlacedDetector one(QRect(), 1);
    one.pos = 4;   // a source of one position may keep something else there
    EventDetectSettingsDialog hidden(one);
    EXPECT_TRUE(hidden.positionField->isHidden());
    hidden.apply();
    EXPECT_EQ(4, one.pos);

    PlacedDetector d(QRect(), 3);
    d.pos = 7;   // stored beyond the data: clamped when shown
    d.resultsValid = true;
    EventDetectSettingsDialog dialog(d);
    EXPECT_FALSE(dialog.positionField->isHidden());
    EXPECT_EQ(3, dialog.positionField->value());
    EXPECT_EQ(2, d.pos);
    dialog.positionField->setValue(2);
    EXPECT_EQ(1, d.pos);
    EXPECT_FALSE(d.resultsValid);
    dialog.positionField->setValue(30);   // past the data: the last position
    EXPECT_EQ(2, d.pos);
}

// Regression: OK after a Detect marked the run's results stale although nothing had changed, so
// neither the overlay nor the event information showed them. A change of a setting the events
// depend on still makes them stale; display switches, colours and the amplitude window do not.
TEST(EventDetectSettingsDialog, RegressionOkAfterDetectKeepsTheResultsValid) {
    installEventDetectSettingsDialog();
    struct Case {
        const char* change;
        bool valid;
    };
    const Case cases[] = {{"nothing", true}, {"display", true}, {"amplitude window", true},
                          {"threshold", false}, {"range", false}};
    for (const Case& k : cases) {
        BumpDetector d;
        d.wholeData = true;
        const std::string change = k.change;
        QTimer::singleShot(0, [change] {
            auto* dialog = dynamic_cast<EventDetectSettingsDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->detectButton->click();
            if (change == "display")
                dialog->showSpans->setChecked(!dialog->showSpans->isChecked());
            else if (change == "amplitude window")
                dialog->maxAmpWidth[0]->setValue(3.0);
            else if (change == "threshold")
                dialog->threshold[0]->setValue(6.0);
            else if (change == "range")
                dialog->visibleRange->setChecked(true);
            dialog->accept();
        });
        EXPECT_EQ(0, d.runDialog(false)) << k.change;
        EXPECT_EQ(3, d.sets[0].events.count()) << k.change;
        EXPECT_EQ(k.valid, d.resultsValid) << k.change;
    }
    EventDetect::setDialogRunner(nullptr);
}

// Detect is offered while the results do not match the fields, OK while they do.
TEST(EventDetectSettingsDialog, DetectAndOkFollowWhetherTheResultsMatchTheFields) {
    struct Case {
        const char* change;
        bool detectAfter;   // Detect enabled after the change (OK the reverse)
    };
    const Case cases[] = {{"threshold", true},       {"shortest", true},     {"baseline method", true},
                          {"range", true},           {"trigger", true},      {"amplitude window", false},
                          {"markers", false},        {"pulse scale", false}, {"colour", false}};
    for (const Case& k : cases) {
        BumpDetector d;
        d.wholeData = true;
        EventDetectSettingsDialog dialog(d);
        // A detector without results: Detect first.
        EXPECT_TRUE(dialog.detectButton->isEnabled()) << k.change;
        EXPECT_FALSE(dialog.okButton->isEnabled()) << k.change;
        dialog.detectButton->click();
        ASSERT_TRUE(d.resultsValid) << k.change;
        EXPECT_FALSE(dialog.detectButton->isEnabled()) << k.change;
        EXPECT_TRUE(dialog.okButton->isEnabled()) << k.change;
        const std::string c = k.change;
        if (c == "threshold")
            dialog.threshold[0]->setValue(6);
        else if (c == "shortest")
            dialog.shortest[0]->setValue(2);
        else if (c == "baseline method")
            dialog.baselineMethod->setCurrentIndex(1);
        else if (c == "range")
            dialog.visibleRange->setChecked(true);
        else if (c == "trigger")
            dialog.hysteresis[0]->setChecked(true);
        else if (c == "amplitude window")
            dialog.maxAmpWidth[0]->setValue(4);
        else if (c == "markers")
            dialog.showMarkers->setChecked(!dialog.showMarkers->isChecked());
        else if (c == "pulse scale")
            dialog.pulseScale->setValue(3);
        else {
            answerColourPicker(QColor(1, 2, 3));
            dialog.colourWell[0]->click();
        }
        EXPECT_EQ(k.detectAfter, dialog.detectButton->isEnabled()) << k.change;
        EXPECT_EQ(!k.detectAfter, dialog.okButton->isEnabled()) << k.change;
    }
    // A detector whose results stand opens with OK offered.
    BumpDetector valid;
    valid.resultsValid = true;
    EventDetectSettingsDialog dialog(valid);
    EXPECT_FALSE(dialog.detectButton->isEnabled());
    EXPECT_TRUE(dialog.okButton->isEnabled());
}

// The baseline fields follow the method; the abrupt-change level shows while its box is on,
// and OK keeps it in the detector; methods 0 and 1 without a window get a tenth of the trace.
TEST(EventDetectSettingsDialog, BaselineFieldsFollowTheMethod) {
    struct Case {
        int method;
        bool window, iterations, weightAndSmooth, options;
    };
    const Case cases[] = {{0, true, false, false, true}, {1, true, false, false, true},
                          {2, false, true, false, true}, {3, false, false, false, false},
                          {4, false, true, true, true},  {5, false, true, true, true}};
    BumpDetector d;
    d.baseline.detectAbruptChange = true;
    EventDetectSettingsDialog dialog(d);
    for (const Case& k : cases) {
        dialog.baselineMethod->setCurrentIndex(k.method);
        EXPECT_EQ(k.window, !dialog.baselineWindow->isHidden()) << k.method;
        EXPECT_EQ(k.iterations, !dialog.baselineIterations->isHidden()) << k.method;
        if (k.iterations) {   // the envelope's iterations have no advice
            EXPECT_EQ(k.method == 2, dialog.baselineIterations->toolTip().isEmpty()) << k.method;
        }
        EXPECT_EQ(k.weightAndSmooth, !dialog.baselineWeight->isHidden()) << k.method;
        EXPECT_EQ(k.weightAndSmooth, !dialog.baselineSmooth->isHidden()) << k.method;
        EXPECT_EQ(k.options, dialog.straightBaselines->isEnabled()) << k.method;
        EXPECT_EQ(k.options, dialog.abruptChanges->isEnabled()) << k.method;
        EXPECT_EQ(k.options, !dialog.abruptLevel->isHidden()) << k.method;
    }
    dialog.baselineMethod->setCurrentIndex(0);
    dialog.abruptChanges->setChecked(false);
    EXPECT_TRUE(dialog.abruptLevel->isHidden());
    dialog.abruptChanges->setChecked(true);
    dialog.abruptLevel->setText(QStringLiteral("0.35"));   // typed
    dialog.apply();
    EXPECT_DOUBLE_EQ(0.35, d.baseline.abruptChangeLevel);

    BumpDetector unset;   // 300 points a millisecond apart
    unset.baseline.baselineMethod = 1;
    unset.baseline.baselineLimitMsec = 0;
    EventDetectSettingsDialog opened(unset);
    EXPECT_DOUBLE_EQ(30.0, unset.baseline.baselineLimitMsec);
    EXPECT_DOUBLE_EQ(30.0, opened.baselineWindow->value());
}

// Regression: a moving window of no length got its default only when the dialog opened with a
// moving method; chosen in the pop-up after another method, the window stayed 0 (a run over a
// window of no points). Choosing either moving method gives it a tenth of the trace, at most 100
// points, or the window the detector holds; a window typed there stays.
TEST(EventDetectSettingsDialog, RegressionAMovingMethodChosenGetsItsDefaultWindow) {
    struct Case {
        double stored;     // the detector's window, ms
        const char* typed; // typed into the window field before the method is chosen, or none
        int method;
        double shown;      // the window field after the choice
    };
    // 300 points a millisecond apart: the default is 30 points, 30 ms.
    const Case cases[] = {{0, nullptr, 0, 30}, {0, nullptr, 1, 30}, {-4, nullptr, 1, 30},
                          {12, nullptr, 0, 12}, {12, "0", 1, 12}, {0, "7", 0, 7}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.method);
        SCOPED_TRACE(k.stored);
        BumpDetector d;   // the fixed value at opening
        d.baseline.baselineLimitMsec = k.stored;
        EventDetectSettingsDialog dialog(d);
        if (k.typed)
            dialog.baselineWindow->setText(QString::fromLatin1(k.typed));
        dialog.baselineMethod->setCurrentIndex(k.method);
        EXPECT_DOUBLE_EQ(k.shown, dialog.baselineWindow->value());
        dialog.apply();
        EXPECT_EQ(k.method, d.baseline.baselineMethod);
        EXPECT_DOUBLE_EQ(k.shown, d.baseline.baselineLimitMsec);
    }
}

// Regression: the baseline method's fields stood without their titles (only tooltips named
// some of them) and the fixed value showed with every method. Each method shows its rows, each
// with its label and unit; the fixed value's unit is the data's.
TEST(EventDetectSettingsDialog, RegressionBaselineRowsCarryTheirLabelsAndUnits) {
    struct UnitDetector : BumpDetector {
        QString valueUnit() const override { return QStringLiteral("pA"); }
    };
    struct Row {
        const char* label;
        const char* unit;
    };
    struct Case {
        int method;
        Row rows[3];   // a null label: the row is hidden
        bool fixedValue;
    };
    const Case cases[] = {
        {0, {{"detect window", "[msec]"}, {nullptr, ""}, {nullptr, ""}}, false},
        {1, {{"detect window", "[msec]"}, {nullptr, ""}, {nullptr, ""}}, false},
        {2, {{"iteration", ""}, {nullptr, ""}, {nullptr, ""}}, false},
        {3, {{"fix value", "[pA]"}, {nullptr, ""}, {nullptr, ""}}, true},
        {4, {{"iteration", ""}, {"weight", "[0..1]"}, {"smooth factor", ""}}, false},
        {5, {{"iteration", ""}, {"weight", "[0..1]"}, {"smooth factor", ""}}, false},
    };
    UnitDetector d;
    EventDetectSettingsDialog dialog(d);
    for (const Case& k : cases) {
        dialog.baselineMethod->setCurrentIndex(k.method);
        for (int r = 0; r < 3; ++r) {
            const bool shown = k.rows[r].label != nullptr;
            EXPECT_EQ(shown, !dialog.baselineRowLabel[r]->isHidden()) << k.method << " row " << r;
            EXPECT_EQ(shown, !dialog.baselineRowUnit[r]->isHidden()) << k.method << " row " << r;
            if (shown) {
                EXPECT_EQ(QString::fromLatin1(k.rows[r].label), dialog.baselineRowLabel[r]->text()) << k.method;
                EXPECT_EQ(QString::fromLatin1(k.rows[r].unit), dialog.baselineRowUnit[r]->text()) << k.method;
            }
        }
        EXPECT_EQ(k.fixedValue, !dialog.baselineValue->isHidden()) << k.method;
    }
    // Data without a unit: the fixed value's unit is empty.
    BumpDetector plain;
    EventDetectSettingsDialog bare(plain);
    bare.baselineMethod->setCurrentIndex(3);
    EXPECT_EQ(QString(), bare.baselineRowUnit[0]->text());
    EXPECT_EQ(QStringLiteral("fix value"), bare.baselineRowLabel[0]->text());
}

// The display switches and the channel change the detector while the dialog is open (the plot
// redrawn); Cancel puts them back.
TEST(EventDetectSettingsDialog, DisplaySwitchesAndChannelApplyAtOnceAndCancelPutsThemBack) {
    installEventDetectSettingsDialog();
    struct TwoChannels : PlacedDetector {
        TwoChannels() : PlacedDetector(QRect(), 1) {}
        int32_t dataSetCount() const override { return 2; }
    };
    TwoChannels d;
    d.dispMode = 1;
    d.chan = 0;
    d.resultsValid = true;
    int seenDisp = -1, seenChan = -1, redraws = -1;
    bool validAfterChannel = true;
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<EventDetectSettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->showSpans->setChecked(true);
        dialog->showMarkers->setChecked(false);
        seenDisp = d.dispMode;
        redraws = d.redraws;
        dialog->channelField->setValue(2);
        seenChan = d.chan;
        validAfterChannel = d.resultsValid;
        dialog->reject();
    });
    EXPECT_EQ(257, d.runDialog(false));
    EXPECT_EQ(2, seenDisp);
    EXPECT_EQ(2, redraws);
    EXPECT_EQ(1, seenChan);
    EXPECT_FALSE(validAfterChannel);
    EXPECT_EQ(1, d.dispMode);
    EXPECT_EQ(0, d.chan);
    EXPECT_TRUE(d.resultsValid);
    EventDetect::setDialogRunner(nullptr);
}

namespace {

// The window a detector's data are shown in, as the event information finds it: its frame and
// the records it was sent.
struct DialogOwnerWindow : EventInfoOwnerWindow {
    int64_t doCommand(int64_t code, int64_t, int64_t) override
    {
        codes.push_back(code);
        return 0;
    }
    void invalidateView() override {}
    QRect screenFrame() const override { return frame; }
    std::vector<int64_t> codes;
    QRect frame;
};

} // namespace

// A successful Detect tells the data window (31028), a failed one does not; without a frame of
// its own the detector's window is the owner window the event information finds.
TEST(EventDetectSettingsDialog, DetectTellsTheDataWindowAndOpensBesideIt) {
    DialogOwnerWindow owner;
    owner.frame = QRect(10, 70, 200, 100);
    eventInfoOwnerWindowFinder() = [&owner](EventDetect&) -> EventInfoOwnerWindow* { return &owner; };
    BumpDetector d;
    d.wholeData = true;
    EXPECT_EQ(owner.frame, d.windowFrame());
    EventDetectSettingsDialog::forgetPosition();
    EventDetectSettingsDialog dialog(d);
    // Beside it, or below it when the screen has no room beside it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const bool room = screen.right() + 1 - dialog.frameGeometry().width() >= 210;
    EXPECT_EQ(room ? 70 : 170, dialog.pos().y());
    dialog.detectButton->click();
    EXPECT_EQ((std::vector<int64_t>{31028}), owner.codes);

    struct NoData : EventDetect {};
    NoData empty;
    EventDetectSettingsDialog refused(empty);
    EXPECT_NE(0, refused.detectNow());
    EXPECT_EQ(1u, owner.codes.size());
    eventInfoOwnerWindowFinder() = nullptr;
    EXPECT_EQ(QRect(), d.windowFrame());
}

// Turning the pulse-count bars on runs their sheet: OK sets the window (as its field of two
// decimals holds it, in whole ms) and the scale, Cancel leaves both and the bars on; filling the
// fields runs no sheet.
TEST(EventDetectSettingsDialog, PulseCountSheetSetsTheWindowAndScale) {
    struct Case {
        double windowSec, scale;   // window below 0: Cancel
        int32_t windowMs;
        float expectedScale;
    };
    const Case cases[] = {{0.25, 3.5, 250, 3.5f}, {1.2345, 0.5, 1230, 0.5f}, {-1, 0, 2000, 1.5f}};
    for (const Case& k : cases) {
        EventDetect d;
        d.dispMode = 0;
        d.pulseCountWindowMsec = 2000;
        d.pulseCountDispScale = 1.5f;
        EventDetectSettingsDialog dialog(d);
        answerPulseCountSheet(k.windowSec, k.scale);
        dialog.showPulseCounts->setChecked(true);
        EXPECT_EQ(k.windowMs, d.pulseCountWindowMsec) << k.windowSec;
        EXPECT_EQ(k.expectedScale, d.pulseCountDispScale) << k.windowSec;
        EXPECT_EQ(4, d.dispMode) << k.windowSec;
        EXPECT_TRUE(dialog.showPulseCounts->isChecked());
        EXPECT_DOUBLE_EQ(double(k.windowMs) / 1000.0, dialog.pulseWindowSec->value());
    }
    EventDetect on;
    on.dispMode = 4;   // shown at opening: no sheet
    EventDetectSettingsDialog opened(on);
    EXPECT_TRUE(opened.showPulseCounts->isChecked());
    EXPECT_EQ(nullptr, QApplication::activeModalWidget());
}

// Regression: filling the display boxes from the detector (Load defaults) wrote the detector's
// display bits box by box, so the later boxes were filled from bits the earlier ones had just
// overwritten.
TEST(EventDetectSettingsDialog, RegressionLoadDefaultsKeepsTheDefaultDisplayBits) {
    const EventDetectRec saved = defaultEventDetectRec();
    for (const int16_t bits : {int16_t(6), int16_t(5), int16_t(3), int16_t(7)}) {
        defaultEventDetectRec().dispMode = bits;
        EventDetect d;
        d.dispMode = 0;
        EventDetectSettingsDialog dialog(d);
        dialog.loadDefaultsButton->click();
        EXPECT_EQ(bits, d.dispMode);
        EXPECT_EQ((bits & 1) != 0, dialog.showMarkers->isChecked()) << bits;
        EXPECT_EQ((bits & 2) != 0, dialog.showSpans->isChecked()) << bits;
        EXPECT_EQ((bits & 4) != 0, dialog.showPulseCounts->isChecked()) << bits;
    }
    // The channel field follows the defaults too, so OK does not put the old channel back.
    defaultEventDetectRec().chan = 0;
    ChannelsDetector three(3);
    three.chan = 2;
    EventDetectSettingsDialog dialog(three);
    EXPECT_EQ(3, dialog.channelField->value());
    dialog.loadDefaultsButton->click();
    EXPECT_EQ(1, dialog.channelField->value());
    dialog.apply();
    EXPECT_EQ(0, three.chan);
    defaultEventDetectRec() = saved;
}

namespace {

// One notch of the wheel over a field: up for steps above 0.
void wheelSteps(QWidget* field, int steps)
{
    const QPointF at(field->width() / 2.0, field->height() / 2.0);
    QWheelEvent wheel(at, field->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(field, &wheel);
}

} // namespace

// The number fields change by the wheel as their steps and ranges say: decade steps for the set
// fields, fixed steps of 1 for the channel and 0.1 for the abrupt-change level, each kept in its
// range; the iterations of the envelope method stay 1 when stepped. A stepped threshold makes the
// results stale (Detect again); a stepped amplitude window does not.
TEST(EventDetectSettingsDialog, NumberFieldsStepWithinTheirRanges) {
    ChannelsDetector d(3);
    d.baseline.baselineMethod = 2;
    d.baseline.detectAbruptChange = true;
    d.resultsValid = true;
    EventDetectSettingsDialog dialog(d);
    struct Case {
        EventDetectSlideField* field;
        const char* start;
        int steps;
        const char* shown;
    };
    const Case cases[] = {
        {dialog.maxAmpWidth[0], "1", 1, "1.1"},   {dialog.maxAmpWidth[0], "5", -1, "4"},
        {dialog.maxAmpWidth[0], "20", 3, "50"},   {dialog.channelField, "2", 1, "3"},
        {dialog.channelField, "8", 1, "8"},       {dialog.channelField, "1", -2, "1"},
        {dialog.abruptLevel, "0.3", 1, "0.4"},    {dialog.abruptLevel, "1.0", 1, "1.0"},
        {dialog.baselineIterations, "1", 3, "1"},
    };
    for (const Case& k : cases) {
        k.field->setText(QString::fromLatin1(k.start));
        wheelSteps(k.field, k.steps);
        EXPECT_EQ(QString::fromLatin1(k.shown), k.field->text()) << k.start << " " << k.steps;
    }
    // The channel and level above changed what the events depend on.
    EXPECT_TRUE(dialog.detectButton->isEnabled());

    BumpDetector bumps;
    bumps.baseline.baselineMethod = 4;
    bumps.baseline.baselineIter = 7;
    bumps.resultsValid = true;
    EventDetectSettingsDialog fresh(bumps);
    ASSERT_TRUE(fresh.okButton->isEnabled());
    wheelSteps(fresh.maxAmpWidth[1], 1);
    EXPECT_TRUE(fresh.okButton->isEnabled());
    wheelSteps(fresh.threshold[0], 1);
    EXPECT_EQ(QStringLiteral("6"), fresh.threshold[0]->text());
    EXPECT_FALSE(fresh.okButton->isEnabled());
    EXPECT_TRUE(fresh.detectButton->isEnabled());
    wheelSteps(fresh.baselineIterations, 1);   // the least-squares methods step 1 to 20
    EXPECT_EQ(QStringLiteral("8"), fresh.baselineIterations->text());
    fresh.apply();
    EXPECT_EQ(6.0f, bumps.sets[0].detectThresReal);
    EXPECT_EQ(8u, bumps.baseline.baselineIter);
}

// The two redraw buttons draw the plot again; the first is disabled while no event mark shows.
// The blink tick sent to the dialog goes on to the data window; other records are not its own.
TEST(EventDetectSettingsDialog, RedrawButtonsAndTheBlinkTick) {
    DialogOwnerWindow owner;
    eventInfoOwnerWindowFinder() = [&owner](EventDetect&) -> EventInfoOwnerWindow* { return &owner; };
    PlacedDetector d(QRect(), 1);
    d.dispMode = 3;
    EventDetectSettingsDialog dialog(d);
    EXPECT_TRUE(dialog.redrawMarksButton->isEnabled());
    dialog.redrawMarksButton->click();
    dialog.redrawButton->click();
    EXPECT_EQ(2, d.redraws);
    dialog.showMarkers->setChecked(false);
    dialog.showSpans->setChecked(false);
    EXPECT_EQ(0, d.dispMode);
    EXPECT_FALSE(dialog.redrawMarksButton->isEnabled());
    EXPECT_TRUE(dialog.redrawButton->isEnabled());
    dialog.showSpans->setChecked(true);
    EXPECT_TRUE(dialog.redrawMarksButton->isEnabled());

    EXPECT_EQ(0, dialog.doCommand(EventDetectSettingsDialog::kBlinkTick, 0, 0));
    EXPECT_EQ(270, dialog.doCommand(31028, 0, 0));
    EXPECT_EQ((std::vector<int64_t>{31035}), owner.codes);
    eventInfoOwnerWindowFinder() = nullptr;
}

namespace {

// A drag on a field as the mouse sends it: pressed in the middle, moved to `to` (in the field's
// own coordinates), released there; each event posted on its own turn of the event loop, which
// runs until the release has been handled.
void dragField(QWidget* field, QPoint to)
{
    const QPointF at(field->width() / 2.0, field->height() / 2.0);
    const std::vector<std::pair<QEvent::Type, QPointF>> steps = {
        {QEvent::MouseButtonPress, at}, {QEvent::MouseMove, QPointF(to)}, {QEvent::MouseButtonRelease, QPointF(to)}};
    QEventLoop wait;
    auto post = std::make_shared<std::function<void(size_t)>>();
    *post = [&, field](size_t k) {
        if (k >= steps.size()) {
            wait.quit();
            return;
        }
        const auto& [type, p] = steps[k];
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QCoreApplication::postEvent(field, new QMouseEvent(type, p, field->mapToGlobal(p), button, held, Qt::NoModifier));
        QTimer::singleShot(0, qApp, [post, k] { (*post)(k + 1); });
    };
    (*post)(0);
    wait.exec();
    *post = nullptr;   // the chain holds itself; nothing is left pending once it ran
}

} // namespace

// Dragging a field up or down steps it once at the edge and once more every 3 points beyond;
// a drag that ends beside the field puts the starting value back. The dragged value is what the
// detector gets.
TEST(EventDetectSettingsDialog, DraggingAFieldStepsItByTheDistanceBeyondItsEdge) {
    BumpDetector d;
    d.resultsValid = true;
    EventDetectSettingsDialog dialog(d);
    // Away from the screen's top left corner, where the window rule puts a dialog that has no
    // place of its own on this small screen.
    dialog.move(100, 100);
    dialog.show();
    // A user's drag starts in the window in front, which the click has made active: so does this
    // one, whatever window an earlier test left up.
    dialog.activateWindow();
    QElapsedTimer activating;
    activating.start();
    while (!dialog.isActiveWindow() && activating.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(dialog.isActiveWindow());
    EventDetectSlideField* f = dialog.threshold[0];
    struct Case {
        const char* start;
        QPoint to;   // relative to the field's top-left corner
        const char* shown;
    };
    const int h = f->height(), mid = f->width() / 2;
    const Case cases[] = {
        {"1", QPoint(mid, -1), "1.1"},       // just above: one step
        {"1", QPoint(mid, -7), "1.3"},       // 7 points above: three steps
        {"5", QPoint(mid, h + 4), "3"},      // 4 points below: two steps down
        {"5", QPoint(f->width() + 40, -7), "5"},   // off to the side: the start again
    };
    for (const Case& k : cases) {
        f->setText(QString::fromLatin1(k.start));
        dragField(f, k.to);
        EXPECT_EQ(QString::fromLatin1(k.shown), f->text()) << k.start << " to " << k.to.x() << "," << k.to.y();
    }
    f->setText(QStringLiteral("1"));
    dragField(f, QPoint(mid, -7));
    dialog.apply();
    EXPECT_FLOAT_EQ(1.3f, d.sets[0].detectThresReal);
    dialog.hide();
}

// Regression: Load defaults in multi-trace mode showed each set's default use box, so every set on
// by default was used after it, the disabled sets beyond the data's channels and the other
// channel's set included. The sets used stay the channel's.
TEST(EventDetectSettingsDialog, RegressionLoadDefaultsInMultiTraceModeKeepsTheChannelsSet) {
    const EventDetectRec saved = defaultEventDetectRec();
    for (EventDetectSetRec& set : defaultEventDetectRec().sets)
        set.usesw = 1;
    struct Case {
        int32_t channels, chan;
        bool used[4];
    };
    const Case cases[] = {{1, 0, {true, false, false, false}}, {2, 1, {false, true, false, false}},
                          {2, 0, {true, false, false, false}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.channels << " channels, channel " << k.chan);
        ChannelsDetector d(k.channels);
        d.chan = k.chan;
        EventDetectSettingsDialog dialog(d, true);
        dialog.loadDefaultsButton->click();
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(k.used[s], dialog.setOn[s]->isChecked()) << "set " << s;
            EXPECT_EQ(s < k.channels, dialog.setOn[s]->isEnabled()) << "set " << s;
            EXPECT_EQ(s < k.channels, dialog.eventCount[s]->isEnabled()) << "set " << s;
            EXPECT_EQ(s < k.channels, !dialog.colourWell[s]->isHidden()) << "set " << s;
        }
        dialog.apply();
        EXPECT_EQ(k.chan, d.chan);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(k.used[s], d.sets[s].usesw) << "set " << s;
    }
    defaultEventDetectRec() = saved;
}

// Regression: a channel left beyond one-channel data (settings applied while the detector had no
// data) made Detect answer 256 without detecting; the one channel there is is detected.
TEST(EventDetectSettingsDialog, RegressionDetectOnOneChannelTakesThatChannel) {
    for (int32_t chan : {1, 7}) {
        BumpDetector d;
        d.wholeData = true;
        d.chan = chan;
        EventDetectSettingsDialog dialog(d);
        EXPECT_TRUE(dialog.channelField->isHidden());
        EXPECT_EQ(0, dialog.detectNow()) << chan;
        EXPECT_EQ(0, d.chan) << chan;
        // The trace's three bumps.
        EXPECT_EQ(3, d.sets[0].events.count()) << chan;
    }
}

// Regression: a fixed baseline value typed and then another method chosen in the pop-up gave the
// fixed value anyway, the pop-up jumping back to it on Detect or OK. The method chosen last wins;
// the fixed value is read only as the method.
TEST(EventDetectSettingsDialog, RegressionAMethodChosenAfterATypedFixedValueWins) {
    struct Case {
        int chosen;               // the pop-up's item chosen after typing, -1 none
        int32_t method;           // the method applied
        double fixedBaselineVal;  // the fixed value applied
    };
    const Case cases[] = {{-1, 3, 5.5}, {2, 2, 2.0}, {0, 0, 2.0}, {3, 3, 5.5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.chosen);
        EventDetect d;
        d.baseline.baselineMethod = 3;
        d.baseline.fixedBaselineVal = 2.0;
        d.baseline.baselineLimitMsec = 10;
        EventDetectSettingsDialog dialog(d);
        dialog.baselineValue->setText(QStringLiteral("5.5"));
        EXPECT_EQ(3, dialog.baselineMethod->currentIndex());
        if (k.chosen >= 0)
            dialog.baselineMethod->setCurrentIndex(k.chosen);
        dialog.apply();
        EXPECT_EQ(k.method, d.baseline.baselineMethod);
        EXPECT_EQ(k.method, dialog.baselineMethod->currentIndex());
        EXPECT_EQ(k.fixedBaselineVal, d.baseline.fixedBaselineVal);
    }
}

// Regression: the unit of the thresholds was written once, at opening, so a channel of another
// unit typed into the channel field kept the first channel's unit beside the thresholds.
TEST(EventDetectSettingsDialog, RegressionTheThresholdUnitIsTheChannelsUnit) {
    struct UnitsDetector : ChannelsDetector {
        UnitsDetector() : ChannelsDetector(3) {}
        QString valueUnit() const override
        {
            const char* units[] = {"mV", "pA", ""};
            return QString::fromLatin1(units[std::clamp(chan, 0, 2)]);
        }
    };
    UnitsDetector d;
    EventDetectSettingsDialog dialog(d);
    EXPECT_EQ(QStringLiteral("[mV]"), dialog.unitText->text());
    const struct {
        const char* typed;
        const char* unit;
    } cases[] = {{"2", "[pA]"}, {"3", ""}, {"1", "[mV]"}};
    for (const auto& k : cases) {
        dialog.channelField->setText(QString::fromLatin1(k.typed));
        EXPECT_EQ(QString::fromLatin1(k.unit), dialog.unitText->text()) << k.typed;
    }
}

// Regression: Detect ran without the wait cursor. The program's wait cursor stands over the
// current one while the run reads the data, and is taken away after it.
TEST(EventDetectSettingsDialog, RegressionDetectShowsTheWaitCursorWhileItRuns) {
    struct CursorWatchingDetector : BumpDetector {
        float valueAt(int64_t i) const override
        {
            const QCursor* c = QGuiApplication::overrideCursor();
            if (c && c->shape() == cursorForID(8000)->shape() &&
                c->pixmap().cacheKey() == cursorForID(8000)->pixmap().cacheKey())
                ++underWaitCursor;
            return BumpDetector::valueAt(i);
        }
        mutable int64_t underWaitCursor = 0;
    };
    ASSERT_EQ(nullptr, QGuiApplication::overrideCursor());
    CursorWatchingDetector d;
    d.wholeData = true;
    EventDetectSettingsDialog dialog(d);
    EXPECT_EQ(0, dialog.detectNow());
    EXPECT_EQ(3, d.sets[0].events.count());
    EXPECT_GT(d.underWaitCursor, 0);
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
}

// Regression: Load defaults equal to the settings shown left Done enabled over results that the
// loaded settings had marked as to be found again; OK then closed with no valid results. Detect
// is wanted first, as after any other change of the settings.
TEST(EventDetectSettingsDialog, RegressionLoadDefaultsWantsDetectBeforeDone) {
    EventDetect d;
    d.loadDefaults();
    d.resultsValid = true;
    EventDetectSettingsDialog dialog(d);
    EXPECT_TRUE(dialog.okButton->isEnabled());
    EXPECT_FALSE(dialog.detectButton->isEnabled());
    dialog.loadDefaultsButton->click();
    EXPECT_FALSE(d.resultsValid);
    EXPECT_FALSE(dialog.okButton->isEnabled());
    EXPECT_TRUE(dialog.detectButton->isEnabled());
}

// The baseline fields show fewer decimals than they hold: one left as shown keeps the stored
// value (the offered weight 0.001 shows "0.00" and became 0 on Detect), one typed takes the text.
TEST(EventDetectSettingsDialog, RegressionBaselineFieldsLeftAsShownKeepTheirValues) {
    struct Case {
        int method;
        double window, weight, smooth;   // stored
        const char* typedWeight;         // null: the field left alone
        double wantWindow, wantWeight, wantSmooth;
    };
    const Case cases[] = {
        {4, 2.0, 0.001, 1e8, nullptr, 2.0, 0.001, 1e8},
        {5, 2.0, 0.0004, 0.04, nullptr, 2.0, 0.0004, 0.04},
        {4, 2.0, 0.001, 1e8, "0.25", 2.0, 0.25, 1e8},
        {0, 0.0004, 0.001, 1e8, nullptr, 0.0004, 0.001, 1e8},
        {1, 12.34567, 0.001, 1e8, nullptr, 12.34567, 0.001, 1e8},
    };
    for (const Case& k : cases) {
        EventDetect d;
        d.baseline.baselineMethod = k.method;
        d.baseline.baselineLimitMsec = k.window;
        d.baseline.baselineWeight = k.weight;
        d.baseline.baselineSmooth = k.smooth;
        EventDetectSettingsDialog dialog(d);
        if (k.typedWeight)
            dialog.baselineWeight->setText(QString::fromLatin1(k.typedWeight));
        dialog.apply();
        EXPECT_DOUBLE_EQ(k.wantWindow, d.baseline.baselineLimitMsec) << k.method;
        EXPECT_DOUBLE_EQ(k.wantWeight, d.baseline.baselineWeight) << k.method;
        EXPECT_DOUBLE_EQ(k.wantSmooth, d.baseline.baselineSmooth) << k.method;
    }
}
