#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ephys/data/view/AdPeakPlotView.h"
#include "ui/MyTextEditWindow.h"
#include "core/pref.h"
#include "ui/wincNS.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ControlActionNS.h"
#include "ephys/data/PacketLocation.h"
#include "ephys/windows/view/PeakDialogNS.h"
#include "ephys/windows/view/adMemoFormatDialog.h"
#include "platform/gui/ResponderNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/menuT.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "tests/ephys/formats/epspMeasures.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "tests/ephys/windows/view/adDetectSteps.h"
#include "ui/messageT.h"
#include "ui/SlideTextEditNS.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"

#include <QAbstractButton>
#include <QAction>
#include <QTest>
#include <QApplication>
#include <QClipboard>
#include <QTableWidget>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QScreen>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QDeadlineTimer>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// One channel sampled every 1 ms (board 0: 50 x 0.02 ms), scale 0.5 mV per count: a level of
// 10 counts with a pulse of 40, 100, 70 at samples 100 to 102.
adfix::Packet pulsePacket(const std::string& id, int samples = 200)
{
    adfix::Packet p;
    p.id = id;
    p.intervalUnits = 50;
    std::vector<int16_t> x(size_t(samples), 10);
    x[100] = 40;
    x[101] = 100;
    x[102] = 70;
    p.channels = {x};
    return p;
}

struct PeakPanelTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        adfix::useUtc();
        gQuittingFlag.store(false);
        saved = adWindowSettings();
        adWindowSettings().usePrefPeakSet = false;
    }
    void TearDown() override
    {
        gQuittingFlag.store(false);
        adWindowSettings() = saved;
        qvDrainMainQueue();
    }
    // A window showing the file's first sweep.
    std::unique_ptr<AdDialogOffline> open(const std::vector<adfix::Packet>& packets)
    {
        const QString path = dir.filePath(QStringLiteral("run%1.DTA").arg(++files));
        adfix::writeFile(path, packets);
        auto w = std::make_unique<AdDialogOffline>(false, true);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        EXPECT_EQ(0, readRawAdData(w.get(), &loc));
        return w;
    }
    // Switches the window's peak display on through its check box.
    static void peakOn(AdDialog& w)
    {
        w.turnControl(AdDialog::kTagPeakSwitch, true, true);
        w.action(AdDialog::kTagPeakSwitch);
    }
    static AdDialog::PeakDialog& panel() { return AdDialog::peakDialog(); }
    static QComboBox* combo(int64_t tag) { return qobject_cast<QComboBox*>(panel().viewWithTag(tag)); }
    static void chooseItemTag(int64_t tag, int itemTag)
    {
        QComboBox* c = combo(tag);
        ASSERT_NE(nullptr, c);
        c->setCurrentIndex(c->findData(itemTag));
    }
    static QString text(int64_t tag) { return panel().getString(tag); }
    static bool panelVisible() { return panel().isOpen() && panel().window()->isVisibleNS(); }

    // Measure 0 on channel 0 as a positive peak: base line 0-50 ms, search 80-120 ms, one sample
    // averaged on each side; everything typed into the panel.
    static void setUpPositivePeak(AdDialog& w)
    {
        ASSERT_EQ(&w, panel().shownAd);
        combo(AdDialog::kPeakChannel)->setCurrentIndex(1);
        EXPECT_EQ(0, w.peakDialogAction(AdDialog::kPeakChannel));
        chooseItemTag(AdDialog::kPeakMode, AdPeak::kPeakMax);
        EXPECT_EQ(0, w.peakDialogAction(AdDialog::kPeakMode));
        const std::pair<int64_t, const char*> typed[] = {
            {AdDialog::kPeakBaseFrom, "0"},   {AdDialog::kPeakBaseWidth, "50"}, {AdDialog::kPeakSearchFrom, "80"},
            {AdDialog::kPeakSearchWidth, "40"}, {AdDialog::kPeakPre, "0.1"},     {AdDialog::kPeakPost, "0.1"},
        };
        for (const auto& [tag, value] : typed) {
            panel().setString(tag, QString::fromLatin1(value));
            EXPECT_EQ(0, w.peakDialogAction(tag)) << tag;
        }
    }

    QTemporaryDir dir;
    int files = 0;
    AdWindowSettings saved;
};

} // namespace

TEST_F(PeakPanelTest, openingAWindowMakesTheOnePanelAndASecondWindowReusesIt)
{
    auto a = open({pulsePacket("p0001")});
    ASSERT_TRUE(panel().isOpen());
    wincNS* controller = panel().controller();
    ASSERT_NE(nullptr, qobject_cast<PeakDialogNS*>(controller));
    EXPECT_EQ(QByteArray("electrophysiology.html#peakDetect"), QByteArray(panel().helpPartialURL.text()));
    auto b = open({pulsePacket("p0002")});
    EXPECT_EQ(controller, panel().controller());
    EXPECT_EQ(0, b->openSidePanels());
    EXPECT_EQ(controller, panel().controller());
}

TEST_F(PeakPanelTest, choosingModeChannelAndWindowsShowsTheMeasuredValue)
{
    auto w = open({pulsePacket("p0003")});
    peakOn(*w);
    ASSERT_TRUE(panelVisible());
    w->saveBackHeaderNeeded_ = false;
    setUpPositivePeak(*w);

    const AdPeak::Peak& m = *w->peak(0);
    EXPECT_EQ(0, m.peakchan);
    EXPECT_EQ(AdPeak::kPeakMax, m.peak_mode);
    EXPECT_DOUBLE_EQ(50, m.baseline_width_ms);
    EXPECT_DOUBLE_EQ(80, m.peak_search_from_ms);
    EXPECT_EQ(1, m.peak_width_pre_100us);
    EXPECT_EQ(1, m.peak_width_post_100us);
    EXPECT_TRUE(w->saveBackHeaderNeeded_);
    // 0.1 ms is less than a sample: single samples, so the pulse top of 100 counts wins.
    EXPECT_EQ(10, m.base);
    EXPECT_EQ(100, m.peakval);
    EXPECT_EQ(QStringLiteral("  45.000"), text(AdDialog::kPeakValue));  // (100 - 10) x 0.5
    EXPECT_EQ(QStringLiteral("   5.000"), text(AdDialog::kPeakBaseValue));
    EXPECT_EQ(QStringLiteral("val [mV]"), text(AdDialog::kPeakUnit));

    // One sample each side (1 ms): (40 + 100 + 70) / 3 = 70 at sample 101.
    panel().setString(AdDialog::kPeakPre, QStringLiteral("1"));
    w->peakDialogAction(AdDialog::kPeakPre);
    panel().setString(AdDialog::kPeakPost, QStringLiteral("1"));
    w->peakDialogAction(AdDialog::kPeakPost);
    EXPECT_EQ(70, m.peakval);
    EXPECT_EQ(101, m.peak_time_u);
    EXPECT_EQ(QStringLiteral("  30.000"), text(AdDialog::kPeakValue));

    // The mean of the search window 80 .. 119 (40 samples): (37 x 10 + 40 + 100 + 70) / 40 = 14.5.
    chooseItemTag(AdDialog::kPeakMode, AdPeak::kMean);
    w->peakDialogAction(AdDialog::kPeakMode);
    EXPECT_EQ(14, m.peakval);
    EXPECT_EQ(QStringLiteral("   7.000"), text(AdDialog::kPeakValue));
    EXPECT_TRUE(panel().isControlHidden(AdDialog::kPeakBaseValue));
}

TEST_F(PeakPanelTest, theControlsOwnActionReachesTheShownWindow)
{
    auto w = open({pulsePacket("p0004")});
    peakOn(*w);
    setUpPositivePeak(*w);
    chooseItemTag(AdDialog::kPeakMode, AdPeak::kPeakMin);
    ASSERT_TRUE(sendControlActionNS(combo(AdDialog::kPeakMode)));
    EXPECT_EQ(AdPeak::kPeakMin, w->peak(0)->peak_mode);
    EXPECT_EQ(10, w->peak(0)->peakval);  // nothing below the level of 10
    EXPECT_EQ(QStringLiteral("   0.000"), text(AdDialog::kPeakValue));
}

TEST_F(PeakPanelTest, typedValuesAreKeptInRange)
{
    auto w = open({pulsePacket("p0005")});
    peakOn(*w);
    setUpPositivePeak(*w);
    const AdPeak::Peak& m = *w->peak(0);
    struct Case {
        int64_t tag;
        const char* typed;
        double stored;
        const double* field;
    } cases[] = {
        {AdDialog::kPeakBaseFrom, "-5", 0, &m.baseline_from_ms},
        {AdDialog::kPeakBaseWidth, "0", 0.001, &m.baseline_width_ms},
        {AdDialog::kPeakSearchFrom, "-3", 0, &m.peak_search_from_ms},
        {AdDialog::kPeakSearchWidth, "-1", 0.001, &m.peak_search_width_ms},
        {AdDialog::kPeakSearchWidth, "12.5", 12.5, &m.peak_search_width_ms},
    };
    for (const Case& c : cases) {
        panel().setString(c.tag, QString::fromLatin1(c.typed));
        EXPECT_EQ(0, w->peakDialogAction(c.tag));
        EXPECT_DOUBLE_EQ(c.stored, *c.field) << c.tag << " " << c.typed;
    }
    const std::pair<const char*, int> widths[] = {{"2.37", 23}, {"-1", 0}, {"0.05", 0}, {"100000", 65535}};
    for (const auto& [typed, stored] : widths) {
        panel().setString(AdDialog::kPeakPre, QString::fromLatin1(typed));
        w->peakDialogAction(AdDialog::kPeakPre);
        EXPECT_EQ(stored, m.peak_width_pre_100us) << typed;
    }
}

TEST_F(PeakPanelTest, windowsTakenFromTheDisplay)
{
    auto w = open({pulsePacket("p0006", 2000)});  // 2 s
    peakOn(*w);
    setUpPositivePeak(*w);
    w->setDisplayRange(1.0, 1.3);
    AdPeak::Peak& m = *w->peak(0);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakSearchFromDisplay));
    EXPECT_DOUBLE_EQ(1100, m.peak_search_from_ms);
    EXPECT_NEAR(99.99, m.peak_search_width_ms, 1e-9);

    // The base window neither evaluates nor marks the header.
    w->saveBackHeaderNeeded_ = false;
    m.base = -7;
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakBaseFromDisplay));
    EXPECT_DOUBLE_EQ(1100, m.baseline_from_ms);
    EXPECT_NEAR(99.99, m.baseline_width_ms, 1e-9);
    EXPECT_EQ(-7, m.base);
    EXPECT_FALSE(w->saveBackHeaderNeeded_);

    chooseItemTag(AdDialog::kPeakMode, AdPeak::kCount);
    w->peakDialogAction(AdDialog::kPeakMode);
    w->peakDialogAction(AdDialog::kPeakSearchFromDisplay);
    EXPECT_DOUBLE_EQ(0, m.peak_search_from_ms);
    EXPECT_DOUBLE_EQ(2000, m.peak_search_width_ms);
}

TEST_F(PeakPanelTest, manualLevelsStandButAManualMeanIsEvaluated)
{
    auto w = open({pulsePacket("p0007")});
    peakOn(*w);
    setUpPositivePeak(*w);
    AdPeak::Peak& m = *w->peak(0);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakManual));
    EXPECT_TRUE(m.is_peak_manual);
    m.peakval = 55;
    panel().setString(AdDialog::kPeakSearchFrom, QStringLiteral("0"));
    w->peakDialogAction(AdDialog::kPeakSearchFrom);
    EXPECT_EQ(55, m.peakval);
    EXPECT_TRUE(m.is_peak_manual);
    m.peak_mode = AdPeak::kMean;
    w->peakDialogAction(AdDialog::kPeakSearchFrom);
    EXPECT_EQ(10, m.peakval);  // samples 0 .. 39
    EXPECT_FALSE(m.is_peak_manual);
}

TEST_F(PeakPanelTest, thePanelFollowsTheWindowsPeakSwitchAndVisibility)
{
    auto w = open({pulsePacket("p0008")});
    EXPECT_FALSE(w->isPeak);  // no measure of the record has a channel
    w->updatePeakDialog(false);
    EXPECT_FALSE(panelVisible());
    peakOn(*w);
    EXPECT_TRUE(panelVisible());
    EXPECT_EQ(w->window()->title(), panel().window()->title());
    w->hide();
    w->updatePeakDialog(false);
    EXPECT_FALSE(panelVisible());
    w->show();
    w->updatePeakDialog(false);
    EXPECT_TRUE(panelVisible());
    // The close button switches the window's peak display off.
    panel().requestClose();
    EXPECT_FALSE(w->isPeak);
    EXPECT_FALSE(w->isControlOn(AdDialog::kTagPeakSwitch));
    EXPECT_FALSE(panelVisible());
}

// A window opened with its peaks on ("peaks on new windows") brings the panel up beside it: the
// window stays the main one, with "A/D Option" in the menus, and the panel never becomes main,
// even once the user clicks into it.
TEST_F(PeakPanelTest, thePanelComingUpLeavesItsWindowMainWithItsOptionMenu)
{
    auto w = open({pulsePacket("p0009")});
    w->window()->makeKeyAndOrderFront();
    ASSERT_EQ(w->window(), NSApp()->mainWindow());
    w->isPeak = true;
    w->updatePeakDialog(false);
    ASSERT_TRUE(panelVisible());
    EXPECT_EQ(w->window(), NSApp()->mainWindow());
    auto optionMenuShown = [] {
        for (QAction* a : NSApp()->mainMenu()->actions())
            if (a->text() == QStringLiteral("A/D Option"))
                return true;
        return false;
    };
    EXPECT_TRUE(optionMenuShown());
    panel().window()->makeKeyAndOrderFront();
    EXPECT_EQ(panel().window(), NSApp()->keyWindow());
    EXPECT_EQ(w->window(), NSApp()->mainWindow());
    EXPECT_TRUE(optionMenuShown());
    w->hide();
    w->updatePeakDialog(false);
}

TEST_F(PeakPanelTest, controlsFollowTheSelectedMeasure)
{
    auto w = open({adfix::rampPacket("r0001", 0)});  // two channels
    peakOn(*w);
    AdPeak::Peak& m = *w->peak(0);
    // Without a channel the measure controls are hidden; the channel pop-up offers two channels.
    w->updatePeakDialog(false);
    EXPECT_TRUE(panel().isControlHidden(AdDialog::kPeakMode));
    EXPECT_TRUE(panel().isControlHidden(AdDialog::kPeakValue));
    EXPECT_EQ(0, combo(AdDialog::kPeakChannel)->currentIndex());
    auto* model = qobject_cast<QStandardItemModel*>(combo(AdDialog::kPeakChannel)->model());
    ASSERT_NE(nullptr, model);
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(k <= 2, model->item(k)->isEnabled()) << k;

    struct Case {
        int mode;
        bool valueShown, baseValueShown, baseWindowShown, searchWindowShown, averagingShown, fitShown;
        const char* searchLabel;
    } cases[] = {
        {AdPeak::kPeakBoth, true, true, true, true, true, false, "peak"},
        {AdPeak::kMean, true, false, false, true, false, false, "range"},
        {AdPeak::kSlopeRise, true, false, false, true, true, false, "range"},
        {AdPeak::kTau, false, false, false, true, false, true, "range"},
        {AdPeak::kLevel, true, false, false, false, false, false, nullptr},
    };
    m.peakchan = 1;
    for (const Case& c : cases) {
        m.peak_mode = c.mode;
        w->updatePeakDialog(false);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        EXPECT_EQ(2, combo(AdDialog::kPeakChannel)->currentIndex());
        EXPECT_EQ(c.mode, combo(AdDialog::kPeakMode)->currentData().toInt());
        EXPECT_EQ(!c.valueShown, panel().isControlHidden(AdDialog::kPeakValue));
        EXPECT_EQ(!c.baseValueShown, panel().isControlHidden(AdDialog::kPeakBaseValue));
        EXPECT_EQ(!c.baseWindowShown, panel().isControlHidden(AdDialog::kPeakBaseWidth));
        EXPECT_EQ(!c.searchWindowShown, panel().isControlHidden(AdDialog::kPeakSearchWidth));
        EXPECT_EQ(!c.averagingShown, panel().isControlHidden(AdDialog::kPeakPre));
        EXPECT_EQ(!c.fitShown, panel().isControlHidden(AdDialog::kPeakFitType));
        if (c.searchLabel) {
            EXPECT_EQ(QString::fromLatin1(c.searchLabel), text(AdDialog::kPeakSearchLabel));
        }
    }
    m.peak_mode = AdPeak::kRatio;
    w->updatePeakDialog(false);
    EXPECT_TRUE(panel().isControlHidden(AdDialog::kPeakChannel));
    EXPECT_EQ(QString(), text(AdDialog::kPeakUnit));

    // Choosing another measure shows that one.
    w->peak(2)->peakchan = 0;
    w->peak(2)->peak_mode = AdPeak::kSlopeFall;
    combo(AdDialog::kPeakSelect)->setCurrentIndex(2);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakSelect));
    EXPECT_EQ(2, w->selectedPeak);
    EXPECT_EQ(1, combo(AdDialog::kPeakChannel)->currentIndex());
    EXPECT_EQ(AdPeak::kSlopeFall, combo(AdDialog::kPeakMode)->currentData().toInt());
    EXPECT_EQ(QStringLiteral("slope detect window [ms]"), text(AdDialog::kPeakPreCaption));

    // Ignoring every measure turns the ignore box on and disables the mode box.
    panel().turnControl(AdDialog::kPeakIgnore, true, true);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakIgnore));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(w->peak(i)->ignore_me);
    EXPECT_TRUE(panel().isControlOn(AdDialog::kPeakIgnore));
    EXPECT_FALSE(combo(AdDialog::kPeakMode)->parentWidget()->isEnabled());
    EXPECT_TRUE(panel().isControlHidden(AdDialog::kPeakMode));
}

TEST_F(PeakPanelTest, drivingThePanelFromAnotherWindowShowsThatWindow)
{
    auto a = open({pulsePacket("p0009")});
    auto b = open({adfix::rampPacket("r0002", 0)});
    peakOn(*a);
    setUpPositivePeak(*a);
    peakOn(*b);
    EXPECT_EQ(b.get(), panel().shownAd);
    EXPECT_EQ(b->window()->title(), panel().window()->title());
    EXPECT_EQ(0, combo(AdDialog::kPeakChannel)->currentIndex());  // b's measure has no channel
    a->updatePeakDialog(false);
    EXPECT_EQ(1, combo(AdDialog::kPeakChannel)->currentIndex());
}

TEST_F(PeakPanelTest, destroyingTheShownWindowLeavesThePanelWithoutIt)
{
    auto w = open({pulsePacket("p0010")});
    peakOn(*w);
    ASSERT_EQ(w.get(), panel().shownAd);
    w.reset();
    EXPECT_EQ(nullptr, panel().shownAd);
    EXPECT_FALSE(panelVisible());
    EXPECT_FALSE(panel().action(AdDialog::kPeakMode));  // nothing to hand it to
}

TEST_F(PeakPanelTest, readingAnotherSweepMeasuresItAgain)
{
    adfix::Packet second = pulsePacket("p0012");
    second.channels[0][101] = 300;
    auto w = open({pulsePacket("p0011"), second});
    peakOn(*w);
    setUpPositivePeak(*w);
    EXPECT_EQ(100, w->peak(0)->peakval);
    ASSERT_EQ(0, w->readSweep(1, 1, 0));
    EXPECT_EQ(QStringLiteral("p0012"), w->dataIDString());
    EXPECT_TRUE(w->isPeak);
    EXPECT_EQ(300, w->peak(0)->peakval);
    EXPECT_EQ(QStringLiteral(" 145.000"), text(AdDialog::kPeakValue));  // (300 - 10) x 0.5
}

TEST(PeakFitText, equationsOfTheThreeFitTypes)
{
    struct Case {
        int fitType;
        double k[5];
        const char* text;
    } cases[] = {
        {0, {1, -2, 0.5, 0, 0}, "Y = 1  -  2 E(-t/2)\rtau = 2 msec"},
        {0, {1, 2, 0, 0, 0}, "invalid"},
        {1, {1, 2, 0.5, 3, 0}, "invalid"},
        {1, {1, 2, 0.5, -3, 0.25}, "Y = 1  -  3 E(-0.25 t)  +  2 E(-0.5 t)\rtau = 4, 2 msec"},
        {2, {1.5, -2, 0, 0, 0}, "Y = 1.5 + -2 * x"},
        {3, {1, 1, 1, 1, 1}, ""},
    };
    for (const Case& c : cases) {
        AdPeak rec;
        AdPeak::Peak& p = *rec.peak(0);
        p.fitType = c.fitType;
        std::copy(std::begin(c.k), std::end(c.k), p.k);
        const QString expected = QString::fromLatin1(c.text);
        EXPECT_EQ(expected, AdDialog::fitEquationText(p)) << c.fitType;
    }
}

// The shown fit of measure 2 carries the EPSP offset when the window's measure 0 finds a maximum
// (the hand-worked case of epspMeasures.h: 36.96, shown as 37) and stores it as well.
TEST(AdPeakDialogFitText, SingleExponentialShowsTheEpspOffsetOfMeasuresZeroAndTwo)
{
    AdPeak rec;
    ASSERT_TRUE(setUpEpspMeasures(rec, 1, 0));
    AdPeak::Peak& m0 = *rec.peak(0);
    AdPeak::Peak& m2 = *rec.peak(2);
    Pref("AdPeak_epspOffset").setValue(0);
    EXPECT_EQ(QStringLiteral("Y = 2  +  30 E(-t/4)\rtau = 4 msec\roffset = 37 mV"), AdDialog::fitEquationText(m2));
    EXPECT_NEAR(epspMeasuresOffset(), Pref("AdPeak_epspOffset").value().toDouble(), 1e-12);

    // Measure 0 in another mode: no offset line, the stored one left alone.
    m0.peak_mode = AdPeak::kPeakMin;
    Pref("AdPeak_epspOffset").setValue(-1.0);
    EXPECT_EQ(QStringLiteral("Y = 2  +  30 E(-t/4)\rtau = 4 msec"), AdDialog::fitEquationText(m2));
    EXPECT_EQ(-1.0, Pref("AdPeak_epspOffset").value().toDouble());
}

// ---- the panel's other controls ------------------------------------------------------------------

namespace {

// Three pulses of 100 counts over a level of 10 (one channel, 1 ms a sample), each 6 samples
// wide, starting at samples 50, 150 and 250.
adfix::Packet threePulsesPacket(const std::string& id)
{
    adfix::Packet p;
    p.id = id;
    p.intervalUnits = 50;
    std::vector<int16_t> x(400, 10);
    for (int start : {50, 150, 250})
        for (int i = start; i < start + 6; ++i)
            x[size_t(i)] = 110;
    p.channels = {x};
    return p;
}

// The colour picker's answer, for the colour values' clicks.
uint16_t gPickedColour[3] = {0, 0, 0};
bool gPickerConfirms = true;
int gPickerRuns = 0;
bool testColourPicker(uint16_t colour[3])
{
    ++gPickerRuns;
    if (!gPickerConfirms)
        return false;
    std::copy(std::begin(gPickedColour), std::end(gPickedColour), colour);
    return true;
}

} // namespace

TEST_F(PeakPanelTest, countModeCountsTheEventsOverTheThresholdInTheSearchWindow)
{
    auto w = open({threePulsesPacket("c0001")});
    peakOn(*w);
    combo(AdDialog::kPeakChannel)->setCurrentIndex(1);
    w->peakDialogAction(AdDialog::kPeakChannel);
    chooseItemTag(AdDialog::kPeakMode, AdPeak::kCount);
    w->peakDialogAction(AdDialog::kPeakMode);
    EXPECT_FALSE(panel().isControlHidden(AdDialog::kPeakThreshold));
    EXPECT_EQ(QStringLiteral("event#"), text(AdDialog::kPeakUnit));

    AdPeak::Peak& m = *w->peak(0);
    // A search window over the first two pulses, a threshold of 20 mV over the level.
    const std::pair<int64_t, const char*> typed[] = {
        {AdDialog::kPeakSearchFrom, "20"}, {AdDialog::kPeakSearchWidth, "200"}, {AdDialog::kPeakThreshold, "20"}};
    for (const auto& [tag, value] : typed) {
        panel().setString(tag, QString::fromLatin1(value));
        EXPECT_EQ(0, w->peakDialogAction(tag));
    }
    EXPECT_EQ(2, m.peakval);
    ASSERT_EQ(2, m.eventPositions.count());
    EXPECT_GE(*m.eventPositions.elementAt(0), 50);
    EXPECT_LT(*m.eventPositions.elementAt(0), 56);
    EXPECT_GE(*m.eventPositions.elementAt(1), 150);
    EXPECT_LT(*m.eventPositions.elementAt(1), 156);
    EXPECT_EQ(QStringLiteral("2"), text(AdDialog::kPeakValue));

    // The whole sweep finds the third; a threshold above the pulses finds none.
    panel().setString(AdDialog::kPeakSearchWidth, QStringLiteral("380"));
    w->peakDialogAction(AdDialog::kPeakSearchWidth);
    EXPECT_EQ(3, m.peakval);
    panel().setString(AdDialog::kPeakThreshold, QStringLiteral("80"));
    w->peakDialogAction(AdDialog::kPeakThreshold);
    EXPECT_EQ(0, m.peakval);
    EXPECT_EQ(0, m.eventPositions.count());

    // A channel the record does not have: 256, and no positions are left over.
    panel().setString(AdDialog::kPeakThreshold, QStringLiteral("20"));
    w->peakDialogAction(AdDialog::kPeakThreshold);
    ASSERT_EQ(3, m.eventPositions.count());
    m.peakchan = 3;
    EXPECT_EQ(256, w->countEvents(m));
    EXPECT_EQ(0, m.eventPositions.count());
}

// Regression: a search window typed past any sample index (1e30 ms, or more than a double holds)
// turned into a meaningless index, and the count found no event at all; it runs to the sweep's
// end as a shorter window past the end does.
TEST_F(PeakPanelTest, countWindowPastEverySampleIndexRunsToTheSweepsEnd)
{
    auto w = open({threePulsesPacket("c0002")});
    peakOn(*w);
    combo(AdDialog::kPeakChannel)->setCurrentIndex(1);
    w->peakDialogAction(AdDialog::kPeakChannel);
    chooseItemTag(AdDialog::kPeakMode, AdPeak::kCount);
    w->peakDialogAction(AdDialog::kPeakMode);
    panel().setString(AdDialog::kPeakThreshold, QStringLiteral("20"));
    w->peakDialogAction(AdDialog::kPeakThreshold);
    const AdPeak::Peak& m = *w->peak(0);
    const struct {
        const char* from;
        const char* width;
        int events;
    } cases[] = {
        {"0", "380", 3},      // the whole sweep, for comparison
        {"0", "1e30", 3},     {"20", "1e19", 3}, {"120", "1e999", 2},
        {"1e30", "10", 0},    {"1e999", "1e999", 0},
    };
    for (const auto& c : cases) {
        panel().setString(AdDialog::kPeakSearchFrom, QString::fromLatin1(c.from));
        w->peakDialogAction(AdDialog::kPeakSearchFrom);
        panel().setString(AdDialog::kPeakSearchWidth, QString::fromLatin1(c.width));
        EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakSearchWidth));
        EXPECT_EQ(c.events, m.peakval) << c.from << " " << c.width;
        EXPECT_EQ(c.events, m.eventPositions.count()) << c.from << " " << c.width;
    }
}

// Regression: a count over more events than the measure's 16-bit value holds wrapped round, and
// 40000 events were shown as -25536; the count is held at 32767, every position kept.
TEST_F(PeakPanelTest, countOfMoreEventsThanTheValueHoldsIsHeldAtItsLargest)
{
    adfix::Packet p;
    p.id = "c0003";
    p.intervalUnits = 5;  // 0.1 ms
    std::vector<int16_t> x(200000, 10);
    for (size_t i = 0; i < x.size(); i += 5)
        x[i + 2] = 110;  // 40000 single-sample pulses
    p.channels = {x};
    auto w = open({p});
    peakOn(*w);
    combo(AdDialog::kPeakChannel)->setCurrentIndex(1);
    w->peakDialogAction(AdDialog::kPeakChannel);
    chooseItemTag(AdDialog::kPeakMode, AdPeak::kCount);
    w->peakDialogAction(AdDialog::kPeakMode);
    panel().setString(AdDialog::kPeakThreshold, QStringLiteral("20"));
    w->peakDialogAction(AdDialog::kPeakThreshold);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakSearchFromDisplay));  // the whole sweep
    const AdPeak::Peak& m = *w->peak(0);
    EXPECT_EQ(40000, m.eventPositions.count());
    EXPECT_EQ(32767, m.peakval);
    EXPECT_EQ(QStringLiteral("32767"), text(AdDialog::kPeakValue));
}

TEST_F(PeakPanelTest, thresholdAndKineticsControlsFollowTheMode)
{
    auto w = open({pulsePacket("k0001")});
    peakOn(*w);
    setUpPositivePeak(*w);
    AdPeak::Peak& m = *w->peak(0);
    struct Case {
        int mode;
        bool threshold, kinetics;
    } cases[] = {
        {AdPeak::kPeakMax, false, true}, {AdPeak::kCount, true, true},     {AdPeak::kMean, false, false},
        {AdPeak::kTau, false, false},    {AdPeak::kSlopeRise, false, false},
    };
    for (const Case& c : cases) {
        m.peak_mode = c.mode;
        w->updatePeakDialog(false);
        EXPECT_EQ(!c.threshold, panel().isControlHidden(AdDialog::kPeakThreshold)) << c.mode;
        EXPECT_EQ(!c.kinetics, panel().isControlHidden(AdDialog::kPeakKineticsLog)) << c.mode;
        EXPECT_EQ(!c.kinetics, panel().isControlHidden(AdDialog::kPeakKineticsFrom)) << c.mode;
    }
    // Without a channel the kinetics are hidden, the count's threshold is not.
    m.peakchan = -1;
    m.peak_mode = AdPeak::kCount;
    w->updatePeakDialog(false);
    EXPECT_TRUE(panel().isControlHidden(AdDialog::kPeakKineticsLog));
    EXPECT_FALSE(panel().isControlHidden(AdDialog::kPeakThreshold));
}

TEST_F(PeakPanelTest, thePlotSwitchOpensAndHidesThePlotAndItsControls)
{
    auto w = open({pulsePacket("q0001")});
    peakOn(*w);
    setUpPositivePeak(*w);
    for (int64_t tag : {AdDialog::kPeakPlotClear, AdDialog::kPeakReplot, AdDialog::kPeakPlotPeakMin,
                        AdDialog::kPeakPlotBaseMax})
        EXPECT_TRUE(panel().isControlHidden(tag)) << tag;

    w->peakPlot.ranges[0] = {1.5, 60, -2, 8};
    panel().turnControl(AdDialog::kPeakPlotSwitch, true, true);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakPlotSwitch));
    EXPECT_TRUE(w->peakPlot.enabled);
    EXPECT_TRUE(w->peakPlot.isOpen);
    EXPECT_TRUE(w->isPeakPlotVisible());
    for (int64_t tag : {AdDialog::kPeakPlotClear, AdDialog::kPeakReplot, AdDialog::kPeakPlotPeakMin,
                        AdDialog::kPeakPlotPeakMax, AdDialog::kPeakPlotBaseMin, AdDialog::kPeakPlotBaseMax})
        EXPECT_FALSE(panel().isControlHidden(tag)) << tag;
    EXPECT_EQ(QStringLiteral("1.5"), text(AdDialog::kPeakPlotPeakMin));
    EXPECT_EQ(QStringLiteral("60"), text(AdDialog::kPeakPlotPeakMax));
    EXPECT_EQ(QStringLiteral("-2"), text(AdDialog::kPeakPlotBaseMin));
    EXPECT_EQ(QStringLiteral("8"), text(AdDialog::kPeakPlotBaseMax));

    // A mean has no base range.
    chooseItemTag(AdDialog::kPeakMode, AdPeak::kMean);
    w->peakDialogAction(AdDialog::kPeakMode);
    EXPECT_TRUE(panel().isControlHidden(AdDialog::kPeakPlotBaseMin));
    EXPECT_FALSE(panel().isControlHidden(AdDialog::kPeakPlotPeakMin));

    panel().turnControl(AdDialog::kPeakPlotSwitch, false, true);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakPlotSwitch));
    EXPECT_FALSE(w->peakPlot.enabled);
    EXPECT_FALSE(w->isPeakPlotVisible());
    EXPECT_TRUE(w->peakPlot.isOpen);  // hidden, not closed
    EXPECT_TRUE(panel().isControlHidden(AdDialog::kPeakPlotClear));

    // The plot's window goes with the A/D window.
    w.reset();
    qvDrainMainQueue();
}

TEST_F(PeakPanelTest, plotRangesChangeOnlyWhenTheTypedValueDiffers)
{
    auto w = open({pulsePacket("q0002")});
    peakOn(*w);
    setUpPositivePeak(*w);
    panel().turnControl(AdDialog::kPeakPlotSwitch, true, true);
    w->peakDialogAction(AdDialog::kPeakPlotSwitch);
    int redraws = 0;
    w->peakPlot.invalidate = [&] { ++redraws; };
    w->peakPlot.ranges[0] = {0, 10, 0, 5};
    const struct {
        int64_t tag;
        const char* typed;
        double AdPeakPlot::Ranges::*field;
        double stored;
        int redraws;
    } cases[] = {
        {AdDialog::kPeakPlotPeakMax, "10", &AdPeakPlot::Ranges::peakMax, 10, 0},
        {AdDialog::kPeakPlotPeakMax, "12.25", &AdPeakPlot::Ranges::peakMax, 12.25, 1},
        {AdDialog::kPeakPlotPeakMin, "-3", &AdPeakPlot::Ranges::peakMin, -3, 2},
        {AdDialog::kPeakPlotBaseMin, "0.1", &AdPeakPlot::Ranges::baseMin, double(0.1f), 3},  // single precision
        {AdDialog::kPeakPlotBaseMax, "5", &AdPeakPlot::Ranges::baseMax, 5, 3},
    };
    for (const auto& c : cases) {
        panel().setString(c.tag, QString::fromLatin1(c.typed));
        EXPECT_EQ(0, w->peakDialogAction(c.tag));
        EXPECT_EQ(c.stored, w->peakPlot.ranges[0].*c.field) << c.tag << " " << c.typed;
        EXPECT_EQ(c.redraws, redraws) << c.tag << " " << c.typed;
    }
    w->peakPlot.invalidate = nullptr;
}

TEST_F(PeakPanelTest, clearEmptiesThePlotOnlyWhileItIsOn)
{
    auto w = open({pulsePacket("q0003")});
    peakOn(*w);
    setUpPositivePeak(*w);
    ASSERT_EQ(0, w->peakPlot.addSweep(*w));
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakPlotClear));
    EXPECT_EQ(1u, w->peakPlot.units.size());  // plot off: nothing happens
    EXPECT_FALSE(w->peakPlot.isOpen);
    w->peakPlot.enabled = true;
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakPlotClear));
    EXPECT_TRUE(w->peakPlot.units.empty());
    EXPECT_TRUE(w->isPeakPlotVisible());
}

TEST_F(PeakPanelTest, clickingAValueChoosesItsColourAndCancelKeepsIt)
{
    auto w = open({pulsePacket("q0004")});
    peakOn(*w);
    setUpPositivePeak(*w);
    setAdColourPicker(testColourPicker);
    AdPeak::Peak& m = *w->peak(0);
    const RGB16 peakBefore = *m.peakColor, baseBefore = *m.baseColor;

    // A click on the shown value reaches the window through the panel.
    gPickerConfirms = false;
    gPickerRuns = 0;
    QWidget* value = panel().viewWithTag(AdDialog::kPeakValue);
    ASSERT_NE(nullptr, value);
    const QPointF at(value->width() / 2.0, value->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, value->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, value->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(value, &press);
    QCoreApplication::sendEvent(value, &release);
    EXPECT_EQ(1, gPickerRuns);
    EXPECT_EQ(peakBefore.red, m.peakColor->red);
    EXPECT_EQ(peakBefore.blue, m.peakColor->blue);

    gPickerConfirms = true;
    const uint16_t picked[3] = {0x1234, 0x5678, 0x9abc};
    std::copy(std::begin(picked), std::end(picked), gPickedColour);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakBaseValue));
    EXPECT_EQ(0x1234, m.baseColor->red);
    EXPECT_EQ(0x5678, m.baseColor->green);
    EXPECT_EQ(0x9abc, m.baseColor->blue);
    EXPECT_EQ(peakBefore.green, m.peakColor->green);  // the other entry stays
    // The shown value takes the new colour.
    const QColor shown = panel().viewWithTag(AdDialog::kPeakBaseValue)->palette().color(QPalette::WindowText);
    EXPECT_EQ(0x12, shown.red());
    EXPECT_EQ(0x9a, shown.blue());
    *m.baseColor = baseBefore;  // the colour tables are the program's
    setAdColourPicker(nullptr);
}

TEST_F(PeakPanelTest, theHeaderIsMarkedUnlessThePreferencePeakSetIsUsed)
{
    auto w = open({pulsePacket("q0005")});
    peakOn(*w);
    setUpPositivePeak(*w);
    struct Case {
        bool usePrefPeakSet;
        int64_t tag;
        bool marked;
    } cases[] = {
        {false, AdDialog::kPeakSearchWidth, true},  {true, AdDialog::kPeakSearchWidth, false},
        {false, AdDialog::kPeakThreshold, true},    {true, AdDialog::kPeakThreshold, false},
        {false, AdDialog::kPeakBaseFromDisplay, false}, {true, AdDialog::kPeakIgnore, true},
        {false, AdDialog::kPeakPlotPeakMax, false},
    };
    for (const Case& c : cases) {
        adWindowSettings().usePrefPeakSet = c.usePrefPeakSet;
        w->saveBackHeaderNeeded_ = false;
        if (c.tag == AdDialog::kPeakIgnore)
            panel().turnControl(c.tag, false, true);
        panel().setString(AdDialog::kPeakSearchWidth, QStringLiteral("40"));
        panel().setString(AdDialog::kPeakPlotPeakMax, QStringLiteral("7"));
        EXPECT_EQ(0, w->peakDialogAction(c.tag));
        EXPECT_EQ(c.marked, w->saveBackHeaderNeeded_) << c.tag << " pref " << c.usePrefPeakSet;
    }
}

TEST_F(PeakPanelTest, kineticsGoToTheLogAsTitleAndValues)
{
    auto w = open({pulsePacket("k0002")});
    peakOn(*w);
    setUpPositivePeak(*w);
    MyTextEditWindow log;
    log.openWindow(rectT<double>(40, 40, 300, 200), QStringLiteral("Log"), false);
    log.hide();
    setLogWindowSource([&log] { return &log; });
    Pref(QStringLiteral("AdPeakKineticsPercentFrom")).setValue(QVariant(10.0f));
    Pref(QStringLiteral("AdPeakKineticsPercentTo")).setValue(QVariant(90.0f));

    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakKineticsLog));
    // Levels 19, 91 and 55 over the base of 10 (amplitude 90): rising from sample 99 to 100,
    // falling from 102 to 103; 1 ms a sample, 0.5 mV a count.
    const QString expected = QString::fromUtf8(
        "data id\tkinetics [msec]: peak at\tpeak amp\tbase\trise time(10.0\u201490.0%)\tmax slope of rising phase "
        "[mV/msec]\tfall time(10.0\u201490.0%)\tmax slope of falling phase [mV/msec]\tduration(10.0%)\thalf width\n"
        "k0002\t101.000000\t45.000000\t5.000000\t1.00\t22.500000\t1.00\t0.000000\t4.00\t3.00\n");
    EXPECT_EQ(expected, log.text());
    EXPECT_TRUE(log.window()->isVisibleNS());

    // A measure without a channel has no kinetics: nothing more is written.
    w->peak(0)->peakchan = -1;
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakKineticsLog));
    EXPECT_EQ(expected, log.text());
    setLogWindowSource(nullptr);
}

// Regression: the kinetics percentages slid on the panel (wheel or drag) stayed in their fields
// only; their preferences, which the kinetics text is written with, kept the old values until a
// value was typed, so the Log said 10-90 % while the fields showed 11 and 89.
TEST_F(PeakPanelTest, RegressionKineticsPercentagesSlidOnThePanelDidNotReachTheLog)
{
    const QString fromKey = QStringLiteral("AdPeakKineticsPercentFrom"), toKey = QStringLiteral("AdPeakKineticsPercentTo");
    Pref(fromKey).setValue(QVariant(10.0f));
    Pref(toKey).setValue(QVariant(90.0f));
    auto w = open({pulsePacket("k0003")});
    peakOn(*w);
    setUpPositivePeak(*w);
    struct Case {
        int64_t tag;
        const char* key;
        int notches;   // + up, - down
        const char* shown;
        float stored;
    };
    const Case cases[] = {
        {AdDialog::kPeakKineticsFrom, "AdPeakKineticsPercentFrom", 1, "11", 11.0f},
        {AdDialog::kPeakKineticsTo, "AdPeakKineticsPercentTo", -1, "89", 89.0f},
        {AdDialog::kPeakKineticsFrom, "AdPeakKineticsPercentFrom", 2, "13", 13.0f},
    };
    for (const Case& c : cases) {
        auto* field = qobject_cast<SlideTextEditNS*>(panel().viewWithTag(c.tag));
        ASSERT_NE(nullptr, field) << c.tag;
        for (int i = 0; i < std::abs(c.notches); ++i) {
            const QPointF at(field->width() / 2.0, field->height() / 2.0);
            QWheelEvent notch(at, field->mapToGlobal(at), QPoint(), QPoint(0, c.notches > 0 ? 120 : -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(field, &notch);
        }
        EXPECT_EQ(QString::fromLatin1(c.shown), text(c.tag)) << c.shown;
        EXPECT_FLOAT_EQ(c.stored, Pref(QString::fromLatin1(c.key)).floatValue(0)) << c.shown;
    }
    const QString title = w->kineticsText(true, -1, false);
    EXPECT_TRUE(title.contains(QString::fromUtf8("rise time(13.0\u201489.0%)"))) << title.toStdString();
    EXPECT_TRUE(title.contains(QString::fromUtf8("duration(13.0%)"))) << title.toStdString();
    // A typed value is the preference once its editing ends, as before.
    auto* from = qobject_cast<SlideTextEditNS*>(panel().viewWithTag(AdDialog::kPeakKineticsFrom));
    ASSERT_NE(nullptr, from);
    from->setText(QStringLiteral("20"));
    emit from->editingFinished();
    EXPECT_FLOAT_EQ(20.0f, Pref(fromKey).floatValue(0));
    panel().setString(AdDialog::kPeakKineticsFrom, QStringLiteral("10"));
    panel().setString(AdDialog::kPeakKineticsTo, QStringLiteral("90"));
    Pref(fromKey).setValue(QVariant(10.0f));
    Pref(toKey).setValue(QVariant(90.0f));
}

TEST_F(PeakPanelTest, kineticsOfAPeakAtTheFirstSampleAreNotDetermined)
{
    adfix::Packet p = pulsePacket("k0003");
    p.channels[0][0] = 200;
    auto w = open({p});
    peakOn(*w);
    setUpPositivePeak(*w);
    AdPeak::Peak& m = *w->peak(0);
    m.is_peak_manual = true;
    m.peak_time_u = 0;
    m.peakval = 200;
    const QStringList cells = w->kineticsText(false, 0, true).split(QLatin1Char('\t'));
    ASSERT_EQ(7, cells.size()) << w->kineticsText(false, 0, true).toStdString();
    EXPECT_EQ(QStringLiteral("0.000000"), cells[0]);
    EXPECT_EQ(QStringLiteral("not determined"), cells[1]);  // rise
    EXPECT_EQ(QStringLiteral("0.00"), cells[3]);            // fall: both levels reached at sample 1
    EXPECT_EQ(QStringLiteral("not determined"), cells[5]);  // duration
    EXPECT_EQ(QStringLiteral("not determined"), cells[6]);  // half width
}

namespace {

// The replot dialog's choices: measure again (3), from the first sweep (4), average (5).
void answerReplot(bool recalc, bool allSweeps, int64_t item, bool average = false)
{
    const QString title = QStringLiteral("replot");
    modalSteps::run({modalSteps::check(title, 3, recalc), modalSteps::check(title, 4, allSweeps),
                     modalSteps::check(title, 5, average),
                     [title, item] { return modalSteps::click(title, item); }});
}

} // namespace

TEST_F(PeakPanelTest, replotMeasuresTheSweepsOfTheFileAndReturnsHome)
{
    std::vector<adfix::Packet> packets;
    const int tops[] = {100, 300, 200};
    for (int i = 0; i < 3; ++i) {
        adfix::Packet p = pulsePacket("s000" + std::to_string(i + 1));
        p.channels[0][101] = int16_t(tops[i]);
        p.unixTime = 1700000000 + 60 * i;
        packets.push_back(p);
    }
    adWindowSettings().keepPeakSetOnRead = true;  // the shown measure applies to every sweep
    auto w = open(packets);
    peakOn(*w);
    setUpPositivePeak(*w);
    ASSERT_EQ(0, w->readSweep(1, 1, 0));  // home: the second sweep
    ASSERT_EQ(QStringLiteral("s0002"), w->dataIDString());
    panel().turnControl(AdDialog::kPeakPlotSwitch, true, true);
    ASSERT_EQ(0, w->peakDialogAction(AdDialog::kPeakPlotSwitch));
    ASSERT_EQ(0, w->peakPlot.addSweep(*w));

    // Cancel changes nothing.
    answerReplot(true, true, 2);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakReplot));
    EXPECT_EQ(1u, w->peakPlot.units.size());

    // From the first sweep, measured again: one unit per sweep, in the file's order.
    answerReplot(true, true, 1);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakReplot));
    ASSERT_EQ(3u, w->peakPlot.units.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(float((tops[i] - 10) * 0.5), w->peakPlot.units[size_t(i)].values[0]) << i;
        EXPECT_EQ(uint32_t(60 * i), w->peakPlot.units[size_t(i)].x) << i;
    }
    EXPECT_DOUBLE_EQ(120, w->peakPlot.xMax);
    EXPECT_EQ(QStringLiteral("s0002"), w->dataIDString());
    EXPECT_EQ(300, w->peak(0)->peakval);
    EXPECT_EQ(0, w->loadFile.refnum);  // the fork is closed again

    // From the current sweep on: the second and third.
    answerReplot(true, false, 1);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakReplot));
    ASSERT_EQ(2u, w->peakPlot.units.size());
    EXPECT_FLOAT_EQ(145.0f, w->peakPlot.units[0].values[0]);
    EXPECT_FLOAT_EQ(95.0f, w->peakPlot.units[1].values[0]);
    EXPECT_EQ(QStringLiteral("s0002"), w->dataIDString());
    EXPECT_EQ(AdPeak::kPeakMax, w->peak(0)->peak_mode);  // its own settings restored
    EXPECT_DOUBLE_EQ(80, w->peak(0)->peak_search_from_ms);
}

// Regression: the replot dialog stood as a window of its own beside the panel, and a peak plot
// window already open stayed behind the window the user had brought forward.
TEST_F(PeakPanelTest, replotAsksOnASheetOfThePanelAndBringsThePlotToTheFront)
{
    auto w = open({pulsePacket("q0001"), pulsePacket("q0002")});
    peakOn(*w);
    setUpPositivePeak(*w);
    panel().turnControl(AdDialog::kPeakPlotSwitch, true, true);
    ASSERT_EQ(0, w->peakDialogAction(AdDialog::kPeakPlotSwitch));
    auto* plotWindow = static_cast<AdPeakPlotWindowT*>(w->peakPlot.window.get());
    ASSERT_TRUE(plotWindow && plotWindow->isOpen());
    windowT::select(w.get());  // the A/D window in front of the plot
    ASSERT_TRUE(w->window()->isKeyWindow());

    const QString title = QStringLiteral("replot");
    WindowNS* sheetParent = nullptr;
    modalSteps::run({modalSteps::check(title, 3, true), modalSteps::check(title, 4, true),
                     modalSteps::check(title, 5, false),
                     [&] {
                         QWidget* box = modalSteps::control(title, 3);
                         auto* dialog = box ? qobject_cast<WindowNS*>(box->window()) : nullptr;
                         if (!dialog)
                             return false;
                         sheetParent = dialog->sheetParent();
                         return true;
                     },
                     [title] { return modalSteps::click(title, 1); }});
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakReplot));
    EXPECT_EQ(panel().window(), sheetParent);
    EXPECT_EQ(2u, w->peakPlot.units.size());
    EXPECT_TRUE(plotWindow->window()->isVisibleNS());
    EXPECT_TRUE(plotWindow->window()->isKeyWindow());
}

// Regression: the sweep box sends its action when it loses the focus; with packets numbered 0
// (the box shows 1) that moved the window one sweep on each time, here when the replot dialog
// took the focus.
TEST_F(PeakPanelTest, sweepBoxLosingTheFocusUnchangedStaysOnTheSweep)
{
    auto w = open({pulsePacket("f0001"), pulsePacket("f0002"), pulsePacket("f0003")});
    ASSERT_EQ(0, w->dataNumber());
    EXPECT_TRUE(w->action(AdDialog::kTagSweep));
    EXPECT_EQ(QStringLiteral("f0001"), w->dataIDString());
    auto* box = qobject_cast<QSpinBox*>(w->viewWithTag(AdDialog::kTagSweep));
    ASSERT_NE(nullptr, box);
    box->setValue(box->value() + 1);  // a changed value still moves
    EXPECT_TRUE(w->action(AdDialog::kTagSweep));
    const QString moved = w->dataIDString();
    EXPECT_NE(QStringLiteral("f0001"), moved);
    EXPECT_TRUE(w->action(AdDialog::kTagSweep));
    EXPECT_EQ(moved, w->dataIDString());
}

// ---- the peak table of an overlay window ------------------------------------------------------

namespace {

// Measure 0 of a window as a positive peak over single samples (base 0-50 ms, search 80-120 ms).
void positivePeakOn(AdDialog& w)
{
    AdPeak::Peak& m = *w.peak(0);
    m.peakchan = 0;
    m.peak_mode = AdPeak::kPeakMax;
    m.baseline_from_ms = 0;
    m.baseline_width_ms = 50;
    m.peak_search_from_ms = 80;
    m.peak_search_width_ms = 40;
    m.peak_width_pre_100us = 1;
    m.peak_width_post_100us = 1;
    ASSERT_EQ(0, m.measure());
}

} // namespace

TEST_F(PeakPanelTest, overlayWithSeveralGroupsListsEveryTraceInThePeakTable)
{
    adfix::Packet high = pulsePacket("t0002");
    high.channels[0][101] = 300;
    auto a = open({pulsePacket("t0001")});
    auto b = open({high});
    positivePeakOn(*a);
    positivePeakOn(*b);
    auto* controller = qobject_cast<PeakDialogNS*>(panel().controller());
    ASSERT_NE(nullptr, controller);

    AdDialogMultiSweep multi;
    ASSERT_EQ(0, multi.addSweep(*a, false));
    multi.showPeakValue();
    EXPECT_EQ(nullptr, controller->ad());  // one group: no table
    EXPECT_FALSE(!controller->tableviewExtern->isHidden());

    ASSERT_EQ(0, multi.addSweep(*b, false));
    multi.showPeakValue();
    ASSERT_EQ(&multi, controller->ad());
    EXPECT_TRUE(!controller->tableviewExtern->isHidden());
    QTableWidget* table = controller->tableview();
    ASSERT_NE(nullptr, table);
    // Rows from the last group down; (value - 10) x 0.5 and the base of 10 counts.
    ASSERT_EQ(2, table->rowCount());
    const char* expected[2][3] = {{"t0002", "145.0000", "5.0000"}, {"t0001", "45.0000", "5.0000"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(QString::fromLatin1(expected[r][c]), table->item(r, c)->text()) << r << " " << c;
    EXPECT_EQ(QString(), table->item(0, 3)->text());  // measure 1 has no channel
    EXPECT_EQ(QStringLiteral("peak1"), table->horizontalHeaderItem(1)->text());
    EXPECT_EQ(QStringLiteral("base1"), table->horizontalHeaderItem(2)->text());

    // A single-exponential fit measure: "tau" and no second column header.
    multi.peak(0)->peak_mode = AdPeak::kTau;
    multi.peak(0)->fitType = 0;
    multi.showPeakValue();
    EXPECT_EQ(QStringLiteral("tau1"), table->horizontalHeaderItem(1)->text());
    EXPECT_EQ(QStringLiteral("-"), table->horizontalHeaderItem(2)->text());
    multi.peak(0)->peak_mode = AdPeak::kPeakMax;
    multi.showPeakValue();  // measured again: the text leaves out measures without a result

    // The text copied: one row per group, in group order, with "%g" values.
    EXPECT_EQ(QStringLiteral("t0001\t45\t5\nt0002\t145\t5\n"), multi.peakTableText());
    QApplication::clipboard()->clear();
    EXPECT_TRUE(controller->copyTableText());
    EXPECT_EQ(QStringLiteral("t0001\t45\t5\nt0002\t145\t5\n"), QApplication::clipboard()->text());
    // The user's Copy key on the table, and the table's context menu item, do the same.
    QWidget* top = table->window();
    top->show();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    table->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QStringLiteral("t0001\t45\t5\nt0002\t145\t5\n"), QApplication::clipboard()->text());
    ASSERT_EQ(1, table->actions().size());
    EXPECT_EQ(QStringLiteral("Copy"), table->actions()[0]->text());
    EXPECT_EQ(Qt::ActionsContextMenu, table->contextMenuPolicy());

    // An ignored measure leaves its cells empty and its columns out of the text.
    multi.peak(0)->ignore_me = true;
    controller->reloadData();
    EXPECT_EQ(QString(), table->item(0, 1)->text());
    EXPECT_EQ(QStringLiteral("t0001\nt0002\n"), multi.peakTableText());
    multi.peak(0)->ignore_me = false;

    // Back to one group: the table is hidden and lists nothing.
    ASSERT_EQ(0, multi.groups.removeAt(1));
    multi.showPeakValue();
    EXPECT_EQ(nullptr, controller->ad());
    EXPECT_FALSE(!controller->tableviewExtern->isHidden());
    EXPECT_EQ(QString(), controller->cellText(1000, 0));
    EXPECT_FALSE(controller->copyTableText());
}

TEST_F(PeakPanelTest, replotWithTheAverageAveragesFromTheFirstReplottedSweep)
{
    std::vector<adfix::Packet> packets;
    for (int i = 0; i < 3; ++i) {
        adfix::Packet p = pulsePacket("v000" + std::to_string(i + 1));
        p.channels[0][101] = int16_t(100 + 100 * i);
        packets.push_back(p);
    }
    adWindowSettings().keepPeakSetOnRead = true;
    auto w = open(packets);
    peakOn(*w);
    setUpPositivePeak(*w);
    ASSERT_EQ(0, w->readSweep(1, 2, 0));  // the last sweep
    panel().turnControl(AdDialog::kPeakPlotSwitch, true, true);
    ASSERT_EQ(0, w->peakDialogAction(AdDialog::kPeakPlotSwitch));
    AdDialogMean& mean = sharedAdDialogMean();
    mean.clearWindowData();

    answerReplot(true, true, 1, true);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakReplot));
    EXPECT_EQ(3u, w->peakPlot.units.size());
    // The window is left on the first replotted sweep with its own measure settings.
    EXPECT_EQ(QStringLiteral("v0001"), w->dataIDString());
    EXPECT_EQ(AdPeak::kPeakMax, w->peak(0)->peak_mode);
    EXPECT_DOUBLE_EQ(80, w->peak(0)->peak_search_from_ms);
    // The average holds the sweeps from the first one on (up to 10), its third measure selected.
    EXPECT_EQ(3u, mean.count);
    EXPECT_EQ(2, mean.selectedPeak);
    EXPECT_EQ(10u, w->averageCount);
    // The replot brought the program's one average window to the front with the peak display
    // on. It lives for the whole run: closed as the user closes it (emptied and hidden), so that
    // it does not take the peak panel when a later window goes away and it becomes active.
    mean.requestClose();
    EXPECT_EQ(0u, mean.count);
    EXPECT_FALSE(mean.window() && mean.window()->isVisibleNS());
    Pref(QStringLiteral("DialogPeakReplot_createAverage")).setValue(QVariant(false));
}

TEST_F(PeakPanelTest, thePanelAnswersForItsWindowAndFollowsThePlotsDefaultRanges)
{
    messageT ask;
    ask.code = 31013;
    int64_t answer = 0;
    ask.pointer = &answer;
    auto w = open({pulsePacket("d0001")});
    peakOn(*w);
    setUpPositivePeak(*w);
    EXPECT_EQ(0, panel().doCommand(&ask));
    EXPECT_EQ(reinterpret_cast<int64_t>(static_cast<windowT*>(w.get())), answer);

    panel().turnControl(AdDialog::kPeakPlotSwitch, true, true);
    w->peakDialogAction(AdDialog::kPeakPlotSwitch);
    panel().setString(AdDialog::kPeakPlotPeakMax, QStringLiteral("-1"));
    w->peakPlot.setDefaultRanges(1);  // not the selected measure: the fields stay
    EXPECT_EQ(QStringLiteral("-1"), text(AdDialog::kPeakPlotPeakMax));
    w->peakPlot.setDefaultRanges(0);
    EXPECT_EQ(QString::asprintf("%g", w->peakPlot.ranges[0].peakMax), text(AdDialog::kPeakPlotPeakMax));
    EXPECT_EQ(QString::asprintf("%g", w->peakPlot.ranges[0].baseMin), text(AdDialog::kPeakPlotBaseMin));

    w.reset();
    EXPECT_EQ(256, panel().doCommand(&ask));
}

// The peak plot window answers the A/D Option menu's question with itself. While it is key the
// A/D window's own bar still shows the menu, so a choice made there asked a window that is no
// A/D window and used it as one.
TEST_F(PeakPanelTest, aKeyPeakPlotWindowIsNotTakenForAnAdWindow)
{
    auto w = open({pulsePacket("d0002")});
    peakOn(*w);
    setUpPositivePeak(*w);
    panel().turnControl(AdDialog::kPeakPlotSwitch, true, true);
    w->peakDialogAction(AdDialog::kPeakPlotSwitch);
    auto* plot = static_cast<AdPeakPlotWindowT*>(w->peakPlot.window.get());
    ASSERT_NE(nullptr, plot);
    WindowNS* plotWindow = plot->window();
    ASSERT_NE(nullptr, plotWindow);
    plotWindow->makeKeyAndOrderFront();
    ASSERT_EQ(plotWindow, NSApp()->keyWindow());
    ASSERT_EQ(nullptr, AdOptionMenu::currentAdWindow());
    // With no A/D window there is nothing to take the independent peak settings from.
    const auto before = adWindowSettings().prefPeakSet;
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kSetPrefPeaks));
    EXPECT_TRUE(before == adWindowSettings().prefPeakSet);
    ASSERT_TRUE(menuListMenuNeedsUpdate(adOptionMenu().nsMenu, w->window()));
    for (QAction* a : adOptionMenu().nsMenu->actions()) {
        if (menuItemTag(a) == AdOptionMenu::kSetPrefPeaks) {
            EXPECT_FALSE(a->isEnabled());
        }
    }

    w->window()->makeKeyAndOrderFront();
    EXPECT_EQ(w.get(), AdOptionMenu::currentAdWindow());
    plot->hide();
    w->hide();
    w->updatePeakDialog(false);
}

// Regression: the A/D Option menu was made without a delegate, so nothing set its ticks and greyed
// items as it opened in the running program. The application delegate (here one that routes as
// the program's does) now updates it once an A/D window has made it the key window's menu.
TEST_F(PeakPanelTest, RegressionTheAdOptionMenuWasNeverUpdatedAsItOpened)
{
    struct AppDelegate : QObject, ResponderNS, MenuDelegateNS {
        int updates = 0;
        void menuNeedsUpdate(QMenu* menu) override
        {
            ++updates;
            menuListMenuNeedsUpdate(menu, NSApp()->mainWindow());
        }
    } delegate;
    QObject* before = NSApp()->delegate();
    NSApp()->setDelegate(&delegate);
    AdWindowSettings& set = adWindowSettings();
    const bool keep = set.keepDisplayOnRead;
    auto w = open({pulsePacket("d0003")});
    w->window()->makeKeyAndOrderFront();
    w->activate(true);
    set.keepDisplayOnRead = !keep;
    NSApp()->updateMenu(adOptionMenu().nsMenu);
    EXPECT_EQ(delegate.updates, 1);
    bool seen = false;
    for (QAction* a : adOptionMenu().nsMenu->actions())
        if (menuItemTag(a) == AdOptionMenu::kKeepDisplay) {
            seen = true;
            EXPECT_EQ(a->isChecked(), !keep);
        }
    EXPECT_TRUE(seen);
    set.keepDisplayOnRead = keep;
    w->hide();
    NSApp()->setDelegate(before);
    ApplicationNS::setMenuDelegate(adOptionMenu().nsMenu, nullptr);
}

// The panel stands where the A/D settings keep its frame (a negative size puts the origin at the
// other corner), stays on screen when the stored place is off it, and the settings record keeps
// where the user moved it.
TEST_F(PeakPanelTest, thePanelOpensAtTheStoredFrameAndItsPlaceIsStoredBack)
{
    auto w = open({pulsePacket("p0001")});
    ASSERT_TRUE(panel().isOpen());
    // As when it is made: hidden.
    panel().windowT::hide();
    const QRectF screen = panel().window()->screenNS()->availableGeometry();
    // Where the panel stands once put at a point and kept on screen.
    auto placedAt = [](double x, double y) {
        panel().moveTo(vec2<double>(x, y));
        windowT::keepOnScreen(&panel(), false);
        return windowT::getRect(&panel(), 0x21);
    };
    struct Case {
        rectT<double> stored;
        double x, y;   // the corner the panel goes to
    } const cases[] = {
        {rectT<double>(60, 40, 300, 200), 60, 40},
        {rectT<double>(360, 240, -300, -200), 60, 40},
        {rectT<double>(90, 35, -40, 50), 50, 35},
        {rectT<double>(20, 90, 10, -50), 20, 40},
    };
    for (const Case& c : cases) {
        const rectT<double> want = placedAt(c.x, c.y);
        panel().moveTo(vec2<double>(5, 5));
        adWindowSettings().peakDialogFrame = c.stored;
        panel().moveToStoredFrame();
        const rectT<double> at = windowT::getRect(&panel(), 0x21);
        EXPECT_NEAR(want.o.x, at.o.x, 1) << c.stored.o.x << " " << c.stored.s.x;
        EXPECT_NEAR(want.o.y, at.o.y, 1) << c.stored.o.y << " " << c.stored.s.y;
        // What the settings record would store now is the place the panel stands.
        EXPECT_TRUE(AdDialog::peakDialogFrameToStore().sameAs(at));
    }

    // Far off the screen: brought back so its title bar can be reached.
    adWindowSettings().peakDialogFrame = rectT<double>(30000, 30000, 300, 200);
    panel().moveToStoredFrame();
    const rectT<double> at = windowT::getRect(&panel(), 0x21);
    EXPECT_LT(at.o.x, screen.right());
    EXPECT_LT(at.o.y, screen.bottom());
    EXPECT_GE(at.o.y, screen.top() - 1);

    // The user moves the panel; the record written at quit reads back at that place.
    panel().moveTo(vec2<double>(70, 45));
    const rectT<double> moved = windowT::getRect(&panel(), 0x21);
    std::vector<uint8_t> record(AdWindowSettings::kRecordSize, 0);
    const rectT<double> kept = AdDialog::peakDialogFrameToStore();
    adWindowSettings().save(record.data(), &kept);
    AdWindowSettings back;
    back.load(record.data(), record.size());
    EXPECT_NEAR(std::trunc(moved.o.x), back.peakDialogFrame.o.x, 1);
    EXPECT_NEAR(std::trunc(moved.o.y), back.peakDialogFrame.o.y, 1);
}

// The overlay's log lists each group's measures on its own row, the titles once; a group listed
// sweep by sweep gives a row per record and shows its mean afterwards.
TEST_F(PeakPanelTest, theOverlaysPeakLogHasARowPerGroupOrPerListedSweep)
{
    adfix::Packet high = pulsePacket("t0002");
    high.channels[0][101] = 300;
    adfix::Packet higher = pulsePacket("t0003");
    higher.channels[0][101] = 500;
    auto a = open({pulsePacket("t0001")});
    auto b = open({high});
    auto c = open({higher});
    positivePeakOn(*a);
    positivePeakOn(*b);
    positivePeakOn(*c);

    AdDialogMultiSweep multi;
    ASSERT_EQ(0, multi.addSweep(*a, false));
    ASSERT_EQ(0, multi.addSweep(*b, false));
    const QStringList rows = multi.peakLogText(true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(3, rows.size()) << multi.peakLogText(true).toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("[1]peak["))) << rows[0].toStdString();
    // (value - 10) x 0.5 of each group's pulse.
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("45\t"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("145\t"))) << rows[2].toStdString();
    // Without titles: the value rows only. The summary text ends with the same log.
    EXPECT_EQ(2, multi.peakLogText(false).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    EXPECT_TRUE(multi.headerText().endsWith(multi.peakLogText(true)));

    // The second group listed sweep by sweep with two records: a row for each, then its mean.
    ASSERT_EQ(0, multi.addToGroup(*c, 1));
    AdMeanT* second = multi.groups.elementAt(1);
    ASSERT_NE(nullptr, second);
    ASSERT_EQ(2, int(second->count()));
    second->sweepBySweep = true;
    const QStringList bySweep = multi.peakLogText(true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(4, bySweep.size());
    EXPECT_TRUE(bySweep[1].startsWith(QStringLiteral("45\t")));
    EXPECT_TRUE(bySweep[2].startsWith(QStringLiteral("145\t")));
    EXPECT_TRUE(bySweep[3].startsWith(QStringLiteral("245\t"))) << bySweep[3].toStdString();
    EXPECT_EQ(2, second->currentSweep);
}

// Regression: the window's summary (what the log command writes) built its peak log from a
// record without the measures, so it never held a peak value.
TEST_F(PeakPanelTest, theLoggedSummaryHoldsTheWindowsPeakValues)
{
    auto w = open({pulsePacket("q0001")});
    positivePeakOn(*w);
    const QStringList rows = w->peakLogText(true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(2, rows.size()) << w->peakLogText(true).toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("[1]peak["))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("45\t"))) << rows[1].toStdString();
    EXPECT_TRUE(w->headerText().endsWith(w->peakLogText(true)));
    EXPECT_TRUE(w->headerText().contains(QStringLiteral("\n45\t")));
}

namespace {

// The user's path to the kinetics preference: the window's "memo format" command opens the
// "Log format" dialog, whose kinetics switch is set before OK.
void chooseLogKinetics(AdDialog& w, bool on)
{
    const QString title = QStringLiteral("Log format");
    // The switch is clicked as a button (a posted mouse press on it was not taken in the offscreen
    // item loop, while OK takes one).
    modalSteps::run({[title, on] {
                         auto* box = qobject_cast<QAbstractButton*>(modalSteps::control(title, kAdMemoKineticsSwitch));
                         if (box && box->isChecked() != on)
                             box->click();
                         return box && box->isChecked() == on;
                     },
                     [title] { return modalSteps::click(title, 1); }});
    messageT m;
    m.code = cmd::memoFormat;
    EXPECT_EQ(0, w.doCommand(&m));
}

// What the window's log command writes.
QString loggedText(AdDialog& w)
{
    cstring text(int32_t(20000));
    messageT log;
    log.code = cmd::logText;
    log.value1 = reinterpret_cast<int64_t>(&text);
    EXPECT_EQ(0, w.doCommand(&log));
    return QString::fromUtf8(text.text());
}

} // namespace

TEST_F(PeakPanelTest, theLogCommandWritesTheKineticsOfPeakModesWhenTheLogFormatAsks)
{
    adWindowSettings().summaryItems = adSummary::kDataID | adSummary::kPeakValue | adSummary::kBase;
    adWindowSettings().advanceAfterLog = false;
    Pref(QStringLiteral("AdPeakKineticsPercentFrom")).setValue(QVariant(10.0f));
    Pref(QStringLiteral("AdPeakKineticsPercentTo")).setValue(QVariant(90.0f));
    // The pulse turned downward for the minimum: -20, -80, -50 over the level of 10.
    adfix::Packet down = pulsePacket("k0101");
    down.channels[0][100] = -20;
    down.channels[0][101] = -80;
    down.channels[0][102] = -50;
    const QString titles = QStringLiteral("[1]peak[mV]\t[1]base [mV]\t");
    const QString kineticsTitles = QString::fromUtf8(
        "\tkinetics [msec]: peak at\trise time(10.0\u201490.0%)\tmax slope of rising phase [mV/msec]"
        "\tfall time(10.0\u201490.0%)\tmax slope of falling phase [mV/msec]\tduration(10.0%)\thalf width\t");
    struct Case {
        int mode;
        bool kinetics;
        const char* values;
    };
    // Levels over the base of 10 counts (0.5 mV a count, 1 ms a sample): upward 19, 91, 55, so
    // the rise runs from sample 99 to 100 and the fall from 102 to 103; downward 1, -71, -35.
    const Case cases[] = {
        {AdPeak::kPeakMax, false, "45\t5\t"},
        {AdPeak::kPeakMax, true, "45\t5\t\t101.000000\t1.00\t22.500000\t1.00\t0.000000\t4.00\t3.00\t"},
        {AdPeak::kPeakBoth, false, "45\t5\t"},
        {AdPeak::kPeakBoth, true, "45\t5\t\t101.000000\t1.00\t22.500000\t1.00\t0.000000\t4.00\t3.00\t"},
        {AdPeak::kPeakMin, false, "45\t5\t"},   // the minimum counts its depth below the base
        {AdPeak::kPeakMin, true, "45\t5\t\t101.000000\t1.00\t-7.500000\t1.00\t0.000000\t4.00\t3.00\t"},
    };
    for (const Case& c : cases) {
        auto w = open({c.mode == AdPeak::kPeakMin ? down : pulsePacket("k0101")});
        positivePeakOn(*w);
        w->peak(0)->peak_mode = c.mode;
        ASSERT_EQ(0, w->peak(0)->measure());
        chooseLogKinetics(*w, c.kinetics);
        EXPECT_EQ(c.kinetics, Pref(QString::fromLatin1(kAdLogPeakWithKineticsKey)).getBool(!c.kinetics));
        const QString expected = QStringLiteral("k0101\t\n") + titles + (c.kinetics ? kineticsTitles : QString()) +
                                 QStringLiteral("\n") + QString::fromUtf8(c.values) + QStringLiteral("\n");
        EXPECT_EQ(expected.toStdString(), loggedText(*w).toStdString()) << "mode " << c.mode << " kinetics " << c.kinetics;
    }
    Pref(QString::fromLatin1(kAdLogPeakWithKineticsKey)).setValue(QVariant(false));
}

// The peak plot draws its record cursor at the shown sweep's time: stepping to another sweep
// redraws the plot, so the cursor moves with the sweep.
TEST_F(PeakPanelTest, readingAnotherSweepRedrawsThePeakPlot)
{
    adfix::Packet first = pulsePacket("r0001"), second = pulsePacket("r0002");
    second.unixTime = first.unixTime + 60;
    auto w = open({first, second});
    peakOn(*w);
    setUpPositivePeak(*w);
    panel().turnControl(AdDialog::kPeakPlotSwitch, true, true);
    ASSERT_EQ(0, w->peakDialogAction(AdDialog::kPeakPlotSwitch));
    ASSERT_TRUE(w->isPeakPlotVisible());
    auto* plotWindow = static_cast<AdPeakPlotWindowT*>(w->peakPlot.window.get());
    ASSERT_NE(nullptr, plotWindow);
    QWidget* view = plotWindow->coreView();
    ASSERT_NE(nullptr, view);
    addetect::PaintCounter counter;
    view->installEventFilter(&counter);
    // Whatever the opening left to paint is painted before the step.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    counter.paints = 0;

    ASSERT_EQ(0, w->readSweep(1, 1, 0));
    EXPECT_EQ(QStringLiteral("r0002"), w->dataIDString());
    const QDeadlineTimer deadline(10000);
    while (counter.paints == 0 && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_GT(counter.paints, 0);
    view->removeEventFilter(&counter);
    w.reset();
    qvDrainMainQueue();
}

// The plot part widens the panel while the peak plot is on and takes its width back when the
// plot goes off, however often it is switched.
TEST_F(PeakPanelTest, thePlotPartWidensThePanelAndSwitchingItOffNarrowsItAgain)
{
    auto w = open({pulsePacket("s0001")});
    peakOn(*w);
    setUpPositivePeak(*w);
    ASSERT_TRUE(panelVisible());
    QWidget* top = panel().window();
    auto settle = [] {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    };
    settle();
    const int narrow = top->width();
    const int selectWidth = combo(AdDialog::kPeakSelect)->width();
    auto plot = [&](bool on) {
        panel().turnControl(AdDialog::kPeakPlotSwitch, on, true);
        EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakPlotSwitch));
        settle();
    };
    plot(true);
    const int wide = top->width();
    EXPECT_GT(wide, narrow);
    // The measure's controls keep their room beside the plot part.
    EXPECT_EQ(selectWidth, combo(AdDialog::kPeakSelect)->width());
    plot(false);
    EXPECT_EQ(narrow, top->width());
    plot(true);
    EXPECT_EQ(wide, top->width());
    plot(false);
    EXPECT_EQ(narrow, top->width());

    // Without a channel the part holds only its two buttons; choosing a channel again brings the
    // range fields, and the panel makes room for them.
    plot(true);
    auto channel = [&](int item) {
        combo(AdDialog::kPeakChannel)->setCurrentIndex(item);
        EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakChannel));
        settle();
    };
    channel(0);
    EXPECT_TRUE(panel().isControlHidden(AdDialog::kPeakPlotPeakMin));
    channel(1);
    EXPECT_EQ(wide, top->width());
    EXPECT_EQ(selectWidth, combo(AdDialog::kPeakSelect)->width());
    plot(false);
    EXPECT_EQ(narrow, top->width());
    w.reset();
    qvDrainMainQueue();
}

// The peak table of an overlay with several groups stands at the panel's right: the panel widens
// for it, keeping the width of the measure's controls, and narrows again when the overlay is
// back to one group.
TEST_F(PeakPanelTest, thePeakTableWidensThePanelAndOneGroupNarrowsItAgain)
{
    auto a = open({pulsePacket("u0001")});
    auto b = open({pulsePacket("u0002")});
    positivePeakOn(*a);
    positivePeakOn(*b);
    auto* controller = qobject_cast<PeakDialogNS*>(panel().controller());
    ASSERT_NE(nullptr, controller);
    QWidget* top = panel().window();
    auto settle = [] {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    };
    settle();
    const int narrow = top->width();
    const int selectWidth = combo(AdDialog::kPeakSelect)->width();

    AdDialogMultiSweep multi;
    ASSERT_EQ(0, multi.addSweep(*a, false));
    ASSERT_EQ(0, multi.addSweep(*b, false));
    multi.showPeakValue();
    settle();
    ASSERT_FALSE(controller->tableviewExtern->isHidden());
    EXPECT_GE(top->width(), narrow + 150);
    EXPECT_EQ(selectWidth, combo(AdDialog::kPeakSelect)->width());

    ASSERT_EQ(0, multi.groups.removeAt(1));
    multi.showPeakValue();
    settle();
    ASSERT_TRUE(controller->tableviewExtern->isHidden());
    EXPECT_EQ(narrow, top->width());
    EXPECT_EQ(selectWidth, combo(AdDialog::kPeakSelect)->width());
}

// The rows the other tests leave out: the channel ratio's two range fields, a manual count and a
// manual peak (no windows or widths to type), a ratio of measures, the fit's own controls on the
// A/D window, and the plot's range fields, which need a channel.
TEST_F(PeakPanelTest, rangeFieldsManualLevelsAndPlotRangesFollowTheMode)
{
    auto w = open({pulsePacket("m0001")});
    peakOn(*w);
    AdPeak::Peak& m = *w->peak(0);
    m.peakchan = 0;
    m.ratio_min = 0.25;
    m.ratio_max = 3.5;
    struct Case {
        const char* name;
        int mode;
        bool manual;
        std::vector<int64_t> shown, hidden;
    } cases[] = {
        {"channel ratio", AdPeak::kChannelRatio, false, {AdDialog::kPeakBaseFrom, AdDialog::kPeakSearchFrom},
         {AdDialog::kPeakValue, AdDialog::kPeakUnit, AdDialog::kPeakBaseLabel, AdDialog::kPeakSearchLabel,
          AdDialog::kPeakFromCaption, AdDialog::kPeakWidthCaption, AdDialog::kPeakBaseWidth,
          AdDialog::kPeakSearchWidth, AdDialog::kPeakAuto, AdDialog::kPeakPre, AdDialog::kPeakFitText}},
        {"manual count", AdPeak::kCount, true,
         {AdDialog::kPeakAuto, AdDialog::kPeakManual, AdDialog::kPeakSearchLabel, AdDialog::kPeakValue,
          AdDialog::kPeakThreshold, AdDialog::kPeakKineticsLog},
         {AdDialog::kPeakFromCaption, AdDialog::kPeakSearchFrom, AdDialog::kPeakSearchWidth,
          AdDialog::kPeakSearchFromDisplay, AdDialog::kPeakPre, AdDialog::kPeakPost, AdDialog::kPeakBaseValue}},
        {"manual peak", AdPeak::kPeakMin, true,
         {AdDialog::kPeakBaseLabel, AdDialog::kPeakSearchLabel, AdDialog::kPeakBaseValue, AdDialog::kPeakValue},
         {AdDialog::kPeakFromCaption, AdDialog::kPeakBaseFrom, AdDialog::kPeakBaseWidth,
          AdDialog::kPeakBaseFromDisplay, AdDialog::kPeakSearchWidth, AdDialog::kPeakPreCaption,
          AdDialog::kPeakPost, AdDialog::kPeakThreshold}},
        // A ratio of measures is always evaluated: its manual switch is not looked at.
        {"ratio", AdPeak::kRatio, true,
         {AdDialog::kPeakSearchLabel, AdDialog::kPeakSearchFrom, AdDialog::kPeakSearchWidth, AdDialog::kPeakValue},
         {AdDialog::kPeakChannel, AdDialog::kPeakBaseLabel, AdDialog::kPeakBaseFrom, AdDialog::kPeakAuto}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.peak_mode = c.mode;
        m.is_peak_manual = c.manual;
        w->updatePeakDialog(false);
        for (int64_t t : c.shown)
            EXPECT_FALSE(panel().isControlHidden(t)) << t;
        for (int64_t t : c.hidden)
            EXPECT_TRUE(panel().isControlHidden(t)) << t;
        if (c.mode == AdPeak::kChannelRatio) {
            EXPECT_EQ(QStringLiteral("0.25"), text(AdDialog::kPeakBaseFrom));
            EXPECT_EQ(QStringLiteral("3.5"), text(AdDialog::kPeakSearchFrom));
        }
        if (c.manual && c.mode != AdPeak::kRatio) {
            EXPECT_TRUE(panel().isControlOn(AdDialog::kPeakManual));
            EXPECT_FALSE(panel().isControlOn(AdDialog::kPeakAuto));
        }
    }
    EXPECT_EQ(QStringLiteral("ratio"), text(AdDialog::kPeakSearchLabel));
    m.is_peak_manual = false;

    // The fit button of the A/D window itself stands only beside a tau measure.
    m.peak_mode = AdPeak::kTau;
    w->updatePeakDialog(false);
    EXPECT_FALSE(w->isControlHidden(AdDialog::kTagFit));
    m.peak_mode = AdPeak::kMean;
    w->updatePeakDialog(false);
    EXPECT_TRUE(w->isControlHidden(AdDialog::kTagFit));

    // With the plot on, clear and replot stand whatever the measure; its ranges need a channel.
    const int64_t ranges[] = {AdDialog::kPeakPlotPeakCaption, AdDialog::kPeakPlotBaseCaption,
                              AdDialog::kPeakPlotPeakMin,     AdDialog::kPeakPlotPeakMax,
                              AdDialog::kPeakPlotBaseMin,     AdDialog::kPeakPlotBaseMax};
    panel().turnControl(AdDialog::kPeakPlotSwitch, true, true);
    EXPECT_EQ(0, w->peakDialogAction(AdDialog::kPeakPlotSwitch));
    m.peak_mode = AdPeak::kPeakBoth;
    m.peakchan = -1;
    w->updatePeakDialog(false);
    EXPECT_FALSE(panel().isControlHidden(AdDialog::kPeakPlotClear));
    EXPECT_FALSE(panel().isControlHidden(AdDialog::kPeakReplot));
    for (int64_t t : ranges)
        EXPECT_TRUE(panel().isControlHidden(t)) << t;
    m.peakchan = 0;
    w->updatePeakDialog(false);
    for (int64_t t : ranges)
        EXPECT_FALSE(panel().isControlHidden(t)) << t;
    w->hide();
    w->updatePeakDialog(false);
}

// A slope's detect window slides in steps of 0.1 ms from three samples (here 0.3 ms at 0.1 ms a
// sample) up to the search width, and what it slides to is what the measure keeps.
TEST_F(PeakPanelTest, slopeWindowSlidesFromThreeSamplesToTheSearchWidth)
{
    adfix::Packet p = pulsePacket("m0002");
    p.intervalUnits = 5;  // board 0: 5 x 0.02 ms
    auto w = open({p});
    peakOn(*w);
    AdPeak::Peak& m = *w->peak(0);
    m.peakchan = 0;
    m.peak_mode = AdPeak::kSlopeRise;
    m.peak_search_width_ms = 0.8;
    m.peak_width_pre_100us = 5;
    w->updatePeakDialog(false);
    auto* field = qobject_cast<SlideTextEditNS*>(panel().viewWithTag(AdDialog::kPeakPre));
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(QStringLiteral("0.5"), text(AdDialog::kPeakPre));
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        field->doSlideText(1);  // a notch down
        seen << text(AdDialog::kPeakPre);
    }
    EXPECT_EQ(3, m.peak_width_pre_100us);
    for (int i = 0; i < 7; ++i) {
        field->doSlideText(-1);  // a notch up
        seen << text(AdDialog::kPeakPre);
    }
    EXPECT_EQ(QStringLiteral("0.4 0.3 0.3 0.3 0.4 0.5 0.6 0.7 0.8 0.8 0.8"), seen.join(QLatin1Char(' ')));
    EXPECT_EQ(8, m.peak_width_pre_100us);
    // Any other mode gives the field its free decade stepping back.
    m.peak_mode = AdPeak::kMean;
    w->updatePeakDialog(false);
    EXPECT_TRUE(field->slideTextEdit()->autoStep);
    EXPECT_TRUE(panel().isControlHidden(AdDialog::kPeakSmooth));
    w->hide();
    w->updatePeakDialog(false);
}

// Copy has nothing to copy from the panel: while it is in front, Edit › Copy stays greyed and the
// clipboard keeps what it held.
TEST_F(PeakPanelTest, copyIsGreyedWhileThePanelIsInFront)
{
    auto w = open({pulsePacket("m0003")});
    w->window()->makeKeyAndOrderFront();
    peakOn(*w);
    panel().window()->makeKeyAndOrderFront();
    ASSERT_EQ(panel().window(), NSApp()->keyWindow());
    QAction copy(QStringLiteral("Copy"));
    ApplicationNS::setItemAction(&copy, "copy:", nullptr);
    EXPECT_FALSE(NSApp()->validateItem(&copy));
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    messageT msg;
    msg.code = 30031;
    EXPECT_NE(0, panel().doCommand(&msg));
    EXPECT_EQ(QStringLiteral("kept"), QApplication::clipboard()->text());
    w->hide();
    w->updatePeakDialog(false);
}
