#include <gtest/gtest.h>

#include <QCheckBox>

#include "ephys/windows/view/AdDialog.h"
#include "fcs/AdDialogCorrelation.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/FrameInSheet.h"
#include "ephys/windows/view/AdOptionMenu.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "ui/messageT.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "core/pref.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace {

using Counter = RecorderWindow;

struct AdOptionTest : ::testing::Test {
    void SetUp() override
    {
        ApplicationNS::shared();
        gQuittingFlag.store(false);
        saved = adWindowSettings();
        savedPeaks = adPeakGlobals();
    }
    void TearDown() override
    {
        setAdColourPicker(nullptr);
        adWindowSettings() = saved;
        adPeakGlobals() = savedPeaks;
        qvDrainMainQueue();
    }
    QAction* item(int64_t tag)
    {
        for (QAction* a : adOptionMenu().nsMenu->actions())
            if (menuItemTag(a) == tag)
                return a;
        return nullptr;
    }
    AdWindowSettings saved;
    AdPeakGlobals savedPeaks;
};

TEST_F(AdOptionTest, ItemsInOrderWithTheirTitles)
{
    AdOptionMenu& m = adOptionMenu();
    ASSERT_NE(nullptr, m.nsMenu);
    EXPECT_EQ(QStringLiteral("A/D Option"), m.nsMenu->title());
    std::vector<int64_t> tags;
    for (QAction* a : m.nsMenu->actions())
        tags.push_back(menuItemTag(a));
    EXPECT_EQ((std::vector<int64_t>{7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}), tags);
    EXPECT_EQ(QStringLiteral("keep previous disp range"), item(1)->text());
    EXPECT_EQ(QStringLiteral("Event detection..."), item(10)->text());
    EXPECT_EQ(QKeySequence(QStringLiteral("Ctrl+T")), item(10)->shortcut());
    EXPECT_TRUE(item(4)->toolTip().startsWith(QStringLiteral("Set the current peak parameters")));
}

// Each switch inverts its setting; "keep previous peak condition" is inactive while the
// independent peak parameters are used; every choice is broadcast as 31026, and an open A/D
// window then shows the new switches in its check boxes.
TEST_F(AdOptionTest, SwitchesInvertAndEveryWindowHears)
{
    Counter counter;
    QTemporaryDir dir;
    const QString path = dir.filePath("opt.DTA");
    adfix::writeFile(path, {adfix::rampPacket("opt00001", 0)});
    auto* w = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w, &loc));
    AdWindowSettings& set = adWindowSettings();
    set.keepDisplayOnRead = false;
    set.usePrefPeakSet = false;
    struct Case {
        int64_t tag;
        bool AdWindowSettings::*field;
        int64_t checkBox;
    } cases[] = {{1, &AdWindowSettings::keepDisplayOnRead, 302},
                 {2, &AdWindowSettings::keepPeakSetOnRead, 304},
                 {6, &AdWindowSettings::advanceAfterLog, 303},
                 {7, &AdWindowSettings::autoSaveBackHeader, 301}};
    for (const Case& c : cases) {
        const bool before = set.*(c.field);
        const int heard = counter.count(31026);
        EXPECT_EQ(0, adOptionMenu().doMenuCommand(c.tag));
        EXPECT_EQ(!before, set.*(c.field)) << c.tag;
        EXPECT_EQ(heard + 1, counter.count(31026)) << c.tag;
        EXPECT_EQ(!before, w->isControlOn(c.checkBox)) << c.tag;
    }
    set.usePrefPeakSet = true;
    adOptionMenu().update();
    EXPECT_FALSE(item(2)->isEnabled());
    set.usePrefPeakSet = false;
    adOptionMenu().update();
    EXPECT_TRUE(item(2)->isEnabled());
    // The digital filter switch is a preference.
    const bool filter = Pref(QStringLiteral("AdDialogKeepPrevDigitalFilter")).getBool(false);
    adOptionMenu().doMenuCommand(5);
    EXPECT_EQ(!filter, Pref(QStringLiteral("AdDialogKeepPrevDigitalFilter")).getBool(false));
    adOptionMenu().doMenuCommand(5);
    delete w;
}

// "extract data..." was greyed while the window had no sweep, "frequency chart" and "FFT" without
// an A/D window; all three stay enabled, and chosen with no A/D window in front they do nothing
// but the broadcast every choice ends with.
TEST_F(AdOptionTest, RegressionExtractChartAndFftWereGreyedWithoutASweepOrWindow)
{
    Counter counter;
    ASSERT_EQ(nullptr, AdOptionMenu::currentAdWindow());
    const int64_t tags[] = {AdOptionMenu::kExtract, AdOptionMenu::kFrequencyChart, AdOptionMenu::kFFT};
    adOptionMenu().update();
    for (const int64_t tag : tags) {
        ASSERT_NE(nullptr, item(tag));
        EXPECT_TRUE(item(tag)->isEnabled()) << tag;
        EXPECT_FALSE(item(tag)->isChecked()) << tag;
        const int heard = counter.count(31026);
        EXPECT_EQ(0, adOptionMenu().doMenuCommand(tag)) << tag;
        EXPECT_EQ(heard + 1, counter.count(31026)) << tag;
    }
    // A window whose sweep could not be read.
    QTemporaryDir dir;
    const QString path = dir.filePath("nosweep.DTA");
    adfix::writeFile(path, {adfix::rampPacket("nos00001", 0)});
    auto* w = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w, &loc));
    w->databuf_valid = false;
    w->window()->makeKeyAndOrderFront();
    ASSERT_EQ(w, AdOptionMenu::currentAdWindow());
    adOptionMenu().update();
    for (const int64_t tag : tags)
        EXPECT_TRUE(item(tag)->isEnabled()) << tag;
    w->saveBackHeaderNeeded_ = false;
    delete w;
    qvDrainMainQueue();
}

// The A/D window answers 31013 with itself: the menu finds the window of the key window.
TEST_F(AdOptionTest, WindowAnswersAsTheCurrentAdWindow)
{
    AdDialog w;
    int64_t word = 0;
    messageT msg;
    msg.code = 31013;
    msg.pointer = &word;
    EXPECT_EQ(0, w.doCommand(&msg));
    EXPECT_EQ(static_cast<windowT*>(&w), reinterpret_cast<windowT*>(word));
}

const QString kSettingsTitle = QStringLiteral("A/D settings");
void runSteps(std::deque<std::function<bool()>> steps) { modalSteps::run(std::move(steps)); }
bool clickSetting(int64_t tag) { return modalSteps::click(kSettingsTitle, tag); }

// Pickers count their calls: a well's pass has ended when its picker ran, and only then is the
// next control used (an event arriving between two passes of the item loop is not an item).
int gPicks = 0;
bool pickRed(uint16_t c[3])
{
    ++gPicks;
    c[0] = 65535;
    c[1] = 0;
    c[2] = 0;
    return true;
}
bool refuse(uint16_t[3])
{
    ++gPicks;
    return false;
}
// Clicks `tag` once `picks` colours have been picked.
std::function<bool()> clickAfterPicks(int64_t tag, int picks)
{
    return [tag, picks] { return gPicks >= picks && clickSetting(tag); };
}

TEST_F(AdOptionTest, SettingsDialogOkStoresPickedColourAndRedraws)
{
    Counter counter;
    setAdColourPicker(pickRed);
    adWindowSettings().lineWidth = 1;
    gPicks = 0;
    runSteps({[] { return clickSetting(5); }, clickAfterPicks(13, 1), clickAfterPicks(1, 2)});
    EXPECT_EQ(0, runAdSettingsDialog());
    const RGB16 ch1 = adWindowSettings().channelColors[1];
    EXPECT_EQ(65535, ch1.red);
    EXPECT_EQ(0, ch1.green);
    EXPECT_EQ(65535, adPeakGlobals().peakColor[1].red);
    EXPECT_EQ(0, adPeakGlobals().peakColor[1].blue);
    EXPECT_EQ(1, counter.count(31019));
}

TEST_F(AdOptionTest, SettingsDialogCancelChangesNothing)
{
    Counter counter;
    setAdColourPicker(pickRed);
    const auto before = adWindowSettings().channelColors;
    gPicks = 0;
    runSteps({[] { return clickSetting(4); }, clickAfterPicks(2, 1)});
    EXPECT_EQ(257, runAdSettingsDialog());
    EXPECT_EQ(before[0].red, adWindowSettings().channelColors[0].red);
    EXPECT_EQ(before[0].green, adWindowSettings().channelColors[0].green);
    EXPECT_EQ(0, counter.count(31019));
}

// A width of 0 becomes 1: with 1 stored already nothing changed and nothing is broadcast; a
// refused colour choice changes nothing either. A new width is stored and broadcast.
TEST_F(AdOptionTest, SettingsDialogLineWidth)
{
    Counter counter;
    setAdColourPicker(refuse);
    adWindowSettings().lineWidth = 1;
    auto setWidth = [](const char* text) { return modalSteps::setText(kSettingsTitle, 33, QString::fromLatin1(text)); };
    gPicks = 0;
    runSteps({[] { return clickSetting(6); }, [=] { return gPicks >= 1 && setWidth("0"); }, [] { return clickSetting(1); }});
    EXPECT_EQ(0, runAdSettingsDialog());
    EXPECT_EQ(1, adWindowSettings().lineWidth);
    EXPECT_EQ(0, counter.count(31019));
    runSteps({[=] { return setWidth("3"); }, [] { return clickSetting(1); }});
    EXPECT_EQ(0, runAdSettingsDialog());
    EXPECT_EQ(3, adWindowSettings().lineWidth);
    EXPECT_EQ(1, counter.count(31019));
}

// The settings record holds the width in 16 bits: 70000 typed is kept as 32767, in the run and
// in the record the next start reads (it came back as 4464).
TEST_F(AdOptionTest, RegressionAWidthBeyondTheRecordIsKeptAsItsWidest)
{
    adWindowSettings().lineWidth = 1;
    runSteps({[] { return modalSteps::setText(kSettingsTitle, 33, QStringLiteral("70000")); },
              [] { return clickSetting(1); }});
    EXPECT_EQ(0, runAdSettingsDialog());
    EXPECT_EQ(32767, adWindowSettings().lineWidth);
    std::vector<uint8_t> record(612, 0);
    adWindowSettings().save(record.data());
    AdWindowSettings back;
    back.load(record.data(), record.size());
    EXPECT_EQ(32767, back.lineWidth);
    adWindowSettings().lineWidth = 1;
}

QColorDialog* shownAdColourDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QColorDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Answers the platform's colour picker once it shows (it runs a modal session of its own between
// two turns of the dialog's item loop, so a timer of its own answers it): notes the colour it
// offers and the title of the window it belongs to, takes `choice` when there is one, and presses
// OK.
void answerAdColourDialog(std::optional<QColor> choice, QColor* offered, QString* owner, bool* answered)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QColorDialog* d = shownAdColourDialog();
        auto* box = d ? d->findChild<QDialogButtonBox*>() : nullptr;
        QPushButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
        if (!ok)
            return;
        *offered = d->currentColor();
        *owner = d->parentWidget() ? d->parentWidget()->window()->windowTitle() : QString();
        if (choice)
            d->setCurrentColor(*choice);
        timer->stop();
        timer->deleteLater();
        *answered = true;
        ok->click();
    });
    timer->start();
}

// The colour picker the program installs: a well offers its own colour, and the colour the user
// takes there becomes the channel's, with every window told to draw its traces again. The picker
// holds 8 bits a component: a colour taken as it was offered keeps its 16 bits (0c63 came back
// as 0c0c). The picker belongs to the dialog, so that a window manager stacks it above the dialog
// (which keeps its modal level between its turns) rather than beneath it.
TEST_F(AdOptionTest, SettingsDialogWellOffersItsColourInThePlatformPicker)
{
    const RGB16 own{0x0c63, 0x56b7, 0x7684};
    const struct {
        std::optional<QColor> choice;
        RGB16 stored;
    } cases[] = {{QColor(0, 0, 255), RGB16{0, 0, 0xffff}}, {std::nullopt, own}};
    for (const auto& k : cases) {
        Counter counter;
        setAdColourPicker(nullptr);
        adWindowSettings().channelColors[1] = own;
        const RGB16 third = adWindowSettings().channelColors[2];
        QColor offered;
        QString owner;
        bool answered = false;
        answerAdColourDialog(k.choice, &offered, &owner, &answered);
        runSteps({[] { return clickSetting(5); }, [&] { return answered && !shownAdColourDialog() && clickSetting(1); }});
        EXPECT_EQ(0, runAdSettingsDialog());
        EXPECT_EQ(kSettingsTitle, owner);
        EXPECT_EQ(qRound(own.red / 257.0), offered.red());
        EXPECT_EQ(qRound(own.green / 257.0), offered.green());
        EXPECT_EQ(qRound(own.blue / 257.0), offered.blue());
        const RGB16 second = adWindowSettings().channelColors[1];
        EXPECT_EQ(k.stored.red, second.red) << k.choice.has_value();
        EXPECT_EQ(k.stored.green, second.green) << k.choice.has_value();
        EXPECT_EQ(k.stored.blue, second.blue) << k.choice.has_value();
        EXPECT_EQ(third.red, adWindowSettings().channelColors[2].red);
        EXPECT_EQ(third.blue, adWindowSettings().channelColors[2].blue);
        EXPECT_EQ(1, counter.count(31019));
    }
}

// The dialog's switches carry the titles of the settings they hold; none is a placeholder.
TEST_F(AdOptionTest, SettingsDialogShowsOnlyTheSwitchesOfRealSettings)
{
    QStringList titles;
    bool seen = false;
    runSteps({[&] {
                  QWidget* grid = modalSteps::control(kSettingsTitle, 25);
                  if (!grid)
                      return false;
                  for (QCheckBox* box : grid->window()->findChildren<QCheckBox*>())
                      titles << box->text();
                  seen = true;
                  return true;
              },
              [] { return clickSetting(2); }});
    EXPECT_EQ(257, runAdSettingsDialog());
    ASSERT_TRUE(seen);
    EXPECT_EQ(titles, (QStringList{"grid on new windows", "peaks on new windows"}));
}

} // namespace

namespace {

// The "A/D Option" menu is in the menu bar while an A/D window is the key window, once only.
// "Event detection" and "time correlation" make and drop a recorded file's detector and
// correlation panel (the items did nothing and stayed disabled); each change marks the header
// for saving back. "auto goto next packet" stays the on-line window's.
int gDetectorDialogs = 0;
statusT countDetectorDialog(EventDetect&, bool)
{
    ++gDetectorDialogs;
    return 0;
}

statusT cancelDetectorDialog(EventDetect&, bool)
{
    ++gDetectorDialogs;
    return 257;
}

TEST_F(AdOptionTest, EventDetectionAndTimeCorrelationOfARecordedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ev.DTA");
    adfix::writeFile(path, {adfix::rampPacket("ev000001", 0)});
    auto* w = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w, &loc));
    auto front = [&] {
        w->window()->makeKeyAndOrderFront();
        ASSERT_EQ(w, AdOptionMenu::currentAdWindow());
    };
    front();
    adOptionMenu().update();
    EXPECT_TRUE(item(AdOptionMenu::kEventDetection)->isEnabled());
    EXPECT_FALSE(item(AdOptionMenu::kEventDetection)->isChecked());
    EXPECT_TRUE(item(AdOptionMenu::kTimeCorrelation)->isEnabled());
    EXPECT_FALSE(item(AdOptionMenu::kTimeCorrelation)->isChecked());
    EXPECT_FALSE(item(6)->isEnabled());

    // A cancelled dialog makes no detection, so the next choice opens the dialog again instead of
    // switching a detection off.
    EventDetect::setDialogRunner(cancelDetectorDialog);
    gDetectorDialogs = 0;
    ASSERT_EQ(nullptr, w->eventDetect);
    adOptionMenu().doMenuCommand(AdOptionMenu::kEventDetection);
    EXPECT_EQ(nullptr, w->eventDetect);
    EXPECT_EQ(1, gDetectorDialogs);
    front();
    adOptionMenu().update();
    EXPECT_FALSE(item(AdOptionMenu::kEventDetection)->isChecked());

    EventDetect::setDialogRunner(countDetectorDialog);
    gDetectorDialogs = 0;
    w->saveBackHeaderNeeded_ = false;
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kEventDetection));
    EventDetect::setDialogRunner(nullptr);
    ASSERT_NE(nullptr, w->eventDetect);
    EXPECT_EQ(1, gDetectorDialogs);
    EXPECT_EQ(w->eventDetect.get(), EventDetectInfoDialog::shownDetector());
    EXPECT_TRUE(w->saveBackHeaderNeeded_);
    front();
    adOptionMenu().update();
    EXPECT_TRUE(item(AdOptionMenu::kEventDetection)->isChecked());
    w->saveBackHeaderNeeded_ = false;
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kEventDetection));
    EXPECT_EQ(nullptr, w->eventDetect);
    EXPECT_EQ(nullptr, EventDetectInfoDialog::shownDetector());
    EXPECT_TRUE(w->saveBackHeaderNeeded_);

    front();
    w->saveBackHeaderNeeded_ = false;
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    EXPECT_TRUE(w->correlationShown);
    ASSERT_NE(nullptr, w->correlation);
    EXPECT_TRUE(w->correlation->panelOpen);
    EXPECT_TRUE(w->saveBackHeaderNeeded_);
    front();
    adOptionMenu().update();
    EXPECT_TRUE(item(AdOptionMenu::kTimeCorrelation)->isChecked());
    w->saveBackHeaderNeeded_ = false;
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    EXPECT_FALSE(w->correlationShown);
    EXPECT_FALSE(w->correlation->panelOpen);
    EXPECT_TRUE(w->saveBackHeaderNeeded_);
    front();
    adOptionMenu().update();
    EXPECT_FALSE(item(AdOptionMenu::kTimeCorrelation)->isChecked());
    delete w;
    qvDrainMainQueue();
}

// "time correlation" computes the record's curves: one per channel, lags up to a tenth of the
// record, every sample counted.
TEST_F(AdOptionTest, TimeCorrelationComputesTheRecordsCurves)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("corr.DTA");
    adfix::writeFile(path, {adfix::rampPacket("co000001", 0)});
    auto* w = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w, &loc));
    w->window()->makeKeyAndOrderFront();
    ASSERT_EQ(w, AdOptionMenu::currentAdWindow());
    int shown = 0;
    windowT* shownBelow = nullptr;
    AdDialogCorrelation::setShowRoutine([&](AdDialogCorrelation&, const QString&, windowT* parent) {
        ++shown;
        shownBelow = parent;
    });
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(AdOptionMenu::kTimeCorrelation));
    AdDialogCorrelation::setShowRoutine(nullptr);
    ASSERT_NE(nullptr, w->correlation);
    ASSERT_NE(nullptr, w->correlation->computed);
    EXPECT_EQ(1, shown);
    EXPECT_EQ(shownBelow, static_cast<windowT*>(w));   // the curves' window hangs below this one
    const auto& points = w->correlation->computed->points;
    ASSERT_EQ(1u, points.size());
    ASSERT_EQ(size_t(w->channel_num), points[0]->units.size());
    const auto& u = *points[0]->units[0];
    ASSERT_FALSE(u.intervals.empty());
    EXPECT_EQ(w->sampleCount(), u.intervals[0].seen);
    EXPECT_NEAR(u.tau.back(), w->duration * 1000.0 / 10.0, w->intervalSec() * 1000.0 * 2 + u.tau.back() * 0.03);
    delete w;
    qvDrainMainQueue();
}

// The window's option boxes run the menu's switches: ticking "use independent peak param"
// (305) puts the independent peak settings into the window (the box only stored the flag) and
// every window hears 31026; a box that already shows its setting changes nothing.
TEST_F(AdOptionTest, OptionBoxesRunTheMenusSwitches)
{
    Counter counter;
    QTemporaryDir dir;
    const QString path = dir.filePath("box.DTA");
    adfix::writeFile(path, {adfix::rampPacket("box00001", 0)});
    auto* w = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w, &loc));
    w->window()->makeKeyAndOrderFront();
    ASSERT_EQ(w, AdOptionMenu::currentAdWindow());
    AdWindowSettings& set = adWindowSettings();
    set.usePrefPeakSet = false;
    set.autoSaveBackHeader = false;

    // The independent settings: measure 0 on channel 1 in mode 3; the window then differs.
    AdPeak::Peak* m = w->peak(0);
    ASSERT_NE(nullptr, m);
    m->peakchan = 1;
    m->peak_mode = 3;
    AdPeakSet independent;
    std::memset(&independent, 0, sizeof independent);
    w->toPeakSet(&independent);
    std::memcpy(set.prefPeakSet.data(), &independent, sizeof independent);
    m->peakchan = 0;
    m->peak_mode = 1;

    int heard = counter.count(31026);
    w->setControlState(305, true);
    EXPECT_TRUE(w->action(305));
    EXPECT_TRUE(set.usePrefPeakSet);
    EXPECT_EQ(1, w->peak(0)->peakchan);
    EXPECT_EQ(3, w->peak(0)->peak_mode);
    EXPECT_EQ(heard + 1, counter.count(31026));
    EXPECT_TRUE(w->isControlOn(305));

    // The box already matches the setting: no command runs.
    heard = counter.count(31026);
    EXPECT_TRUE(w->action(305));
    EXPECT_TRUE(set.usePrefPeakSet);
    EXPECT_EQ(heard, counter.count(31026));

    w->window()->makeKeyAndOrderFront();
    w->setControlState(301, true);
    EXPECT_TRUE(w->action(301));
    EXPECT_TRUE(set.autoSaveBackHeader);
    w->window()->makeKeyAndOrderFront();
    w->setControlState(305, false);
    EXPECT_TRUE(w->action(305));
    EXPECT_FALSE(set.usePrefPeakSet);
    EXPECT_EQ(1, w->peak(0)->peakchan);   // turning it off leaves the window's settings
    delete w;
    qvDrainMainQueue();
}

TEST_F(AdOptionTest, MenuFollowsTheKeyAdWindow)
{
    QMenu& bar = *NSApp()->mainMenu();
    AdDialog w;
    auto inBar = [&] {
        int n = 0;
        for (QAction* a : bar.actions())
            n += a->menu() == adOptionMenu().nsMenu;
        return n;
    };
    w.activate(true);
    w.activate(true);
    EXPECT_EQ(1, inBar());
    w.activate(false);
    EXPECT_EQ(0, inBar());
}

// Regression: the menu went to the end of the bar, behind Window and the manual, where the image
// windows' option menus stand before the Misc Option menu. It comes in just before the menu
// start-up names (the Misc Option menu), each time the A/D window becomes key.
TEST_F(AdOptionTest, MenuStandsBeforeTheMiscOptionMenu)
{
    QMenu& bar = *NSApp()->mainMenu();
    QMenu misc(QStringLiteral("Misc Option")), help(QStringLiteral("Help"));
    QAction* miscItem = bar.addMenu(&misc);
    QAction* helpItem = bar.addMenu(&help);
    setAdOptionMenuPlace(&misc);
    auto titlesAround = [&] {
        QStringList titles;
        for (QAction* a : bar.actions())
            if (a == miscItem || a == helpItem || a->menu() == adOptionMenu().nsMenu)
                titles << a->text();
        return titles.join(QStringLiteral(", ")).toStdString();
    };
    const std::string expected = "A/D Option, Misc Option, Help";
    AdDialog w;
    w.activate(true);
    EXPECT_EQ(expected, titlesAround());
    // Taken out and put back, as when another window was key in between.
    w.activate(false);
    w.activate(true);
    EXPECT_EQ(expected, titlesAround());
    w.activate(false);
    setAdOptionMenuPlace(nullptr);
    bar.removeAction(miscItem);
    bar.removeAction(helpItem);
    delete miscItem;
    delete helpItem;
}

// An A/D window deleted while it is the main window takes its menu out of the bar with it.
TEST_F(AdOptionTest, MenuGoesWithTheMainAdWindowDeleted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gone.DTA");
    adfix::writeFile(path, {adfix::rampPacket("gone0001", 0)});
    auto* w = new AdDialogOffline(false, true);
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(0, readRawAdData(w, &loc));
    w->window()->makeKeyAndOrderFront();
    ASSERT_TRUE(w->window()->isMainWindow());
    auto inBar = [] {
        int n = 0;
        for (QAction* a : NSApp()->mainMenu()->actions())
            n += a->menu() == adOptionMenu().nsMenu;
        return n;
    };
    ASSERT_EQ(1, inBar());
    w->saveBackHeaderNeeded_ = false;
    delete w;
    qvDrainMainQueue();
    EXPECT_EQ(0, inBar());
}

} // namespace

// The layout format item and the A/D window's page layout command (30058) both edit the shared
// print settings in the page layout dialog.
TEST_F(AdOptionTest, LayoutFormatItemAndPageLayoutCommandEditThePrintSettings)
{
    MacAdPrintDialog& s = adPrintSettings();
    const std::vector<uint8_t> saved = s.fillPageSettings();
    s.gridCounts[0] = 1;
    s.gridCounts[1] = 1;
    const QString title = QStringLiteral("Page layout");
    adOptionMenu().update();
    EXPECT_TRUE(item(13)->isEnabled());
    runSteps({[&] { return modalSteps::setText(title, 5, QStringLiteral("3")); },
              [&] { return modalSteps::click(title, 1); }});
    EXPECT_EQ(0, adOptionMenu().doMenuCommand(13));
    EXPECT_EQ(3, s.gridCounts[0]);
    AdDialog w;
    messageT msg{30058, 0, 0, nullptr};
    runSteps({[&] { return modalSteps::setText(title, 6, QStringLiteral("2")); },
              [&] { return modalSteps::click(title, 2); }});
    EXPECT_EQ(257, w.doCommand(&msg));   // Cancel
    EXPECT_EQ(1, s.gridCounts[1]);
    runSteps({[&] { return modalSteps::setText(title, 6, QStringLiteral("2")); },
              [&] { return modalSteps::click(title, 1); }});
    EXPECT_EQ(0, w.doCommand(&msg));
    EXPECT_EQ(2, s.gridCounts[1]);
    EXPECT_EQ(6, s.framesPerSheet());
    s.takePageSettings(saved);
}
