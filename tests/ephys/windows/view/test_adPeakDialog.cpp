#include <gtest/gtest.h>

#include "AdDialog.h"
#include "AdWindowSettings.h"
#include "ApplicationNS.h"
#include "ControlActionNS.h"
#include "PacketLocation.h"
#include "PeakDialogNS.h"
#include "WindowNS.h"
#include "adFileFixture.h"
#include "qvAppFlags.h"
#include "qvDispatch.h"

#include <QComboBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QTemporaryDir>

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
