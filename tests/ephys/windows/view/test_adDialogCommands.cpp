// The A/D window's File menu commands: the detected-events items of the Import and Export
// menus and their files, the text export's panel and accessory, the Igor Pro dialog, the
// one-page layout copy, the visible controllers and the spectrum follower of 31015.
#include "events/view/EventEnsembleBrowser.h"
#include "events/view/EventEnsembleController.h"
#include "platform/gui/PasteboardNS.h"
#include "events/eventEnsemble.h"
#include "core/appleScript.h"
#include "ui/wincNS.h"

#include <gtest/gtest.h>

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdFFTWindow.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ApplicationNS.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "ephys/windows/view/adExportDialogs.h"
#include "tests/ephys/windows/view/adFileFixture.h"
#include "tests/ephys/windows/view/detectorFixture.h"
#include "tests/ephys/windows/view/windowFixture.h"
#include "ephys/formats/adIgorExport.h"
#include "ephys/formats/adTextExport.h"
#include "ui/dialogT.h"
#include "events/eventDetect.h"
#include "events/eventDetectFile.h"
#include "events/eventDetectExport.h"
#include "ephys/windows/view/AdEventDetect.h"
#include "events/eventDetectInfo.h"
#include "ui/menuT.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "tests/ephys/formats/fakeIgor.h"
#include "ui/messageT.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

struct CommandsFixture : adfix::WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        savedText = adTextExportOptions();
        savedIgor = adIgorExportSettings();
    }
    void TearDown() override
    {
        AdDialog::setFilePanel(nullptr);
        adTextExportOptions() = savedText;
        adIgorExportSettings() = savedIgor;
        WindowFixture::TearDown();
    }
    // A window on a byte-built file of `sweeps` ramp sweeps, showing the first.
    std::unique_ptr<AdDialogOffline> openWindow(int sweeps)
    {
        std::vector<adfix::Packet> packets;
        for (int k = 0; k < sweeps; ++k)
            packets.push_back(adfix::rampPacket("s" + std::to_string(k + 1), 1000 * k, 1700000000 + 60 * k));
        const QString path = dir.filePath("cell.dta");
        adfix::writeFile(path, packets);
        auto w = std::make_unique<AdDialogOffline>(false, false);
        PacketLocation loc(QUrl::fromLocalFile(path), 0);
        EXPECT_EQ(0, readRawAdData(w.get(), &loc));
        return w;
    }
    static int64_t send(AdDialog& w, int64_t code, int64_t value1 = 0)
    {
        messageT m;
        m.code = code;
        m.value1 = value1;
        return w.doCommand(&m);
    }
    QTemporaryDir dir;
    AdTextExportOptions savedText;
    AdIgorExportSettings savedIgor;
};


// Titles and enabled states of a menu's items.
std::vector<std::pair<QString, bool>> itemsOf(const menuT& m)
{
    std::vector<std::pair<QString, bool>> out;
    for (QAction* a : m.nsMenu->actions())
        out.emplace_back(a->text(), a->isEnabled());
    return out;
}

QStringList linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

using AdDialogCommandsTest = CommandsFixture;

TEST_F(AdDialogCommandsTest, EventItemsAreOfferedAndEnabledOnlyWithDetectedEvents)
{
    auto w = openWindow(1);
    menuT import;
    import.create(QStringLiteral("Import"), nullptr);
    EXPECT_EQ(0, send(*w, 30011, reinterpret_cast<int64_t>(&import)));
    ASSERT_EQ(1, import.nsMenu->actions().size());
    EXPECT_EQ(QStringLiteral("Detected Events (binary)"), import.nsMenu->actions()[0]->text());
    EXPECT_EQ(1000, menuItemTag(import.nsMenu->actions()[0]));

    // Without a detector, then with one that found nothing, then with events.
    for (int stage = 0; stage < 3; ++stage) {
        if (stage == 1)
            w->eventDetect = std::make_unique<EventDetect>();
        if (stage == 2)
            adfix::addDetectedEvent(*w->eventDetect, 2, 40);
        menuT exportMenu;
        exportMenu.create(QStringLiteral("Export"), nullptr);
        EXPECT_EQ(0, send(*w, 30013, reinterpret_cast<int64_t>(&exportMenu)));
        const bool on = stage == 2;
        const std::vector<std::pair<QString, bool>> want = {{QStringLiteral("Detected Events (binary)"), on},
                                                            {QStringLiteral("Detected Events (text)"), on}};
        EXPECT_EQ(want, itemsOf(exportMenu)) << stage;
    }
}

TEST_F(AdDialogCommandsTest, DetectedEventsGoToABinaryFileAndComeBackIntoAnotherWindow)
{
    auto w = openWindow(1);
    w->eventDetect = std::make_unique<EventDetect>();
    w->eventDetect->sets[1].usesw = true;
    adfix::addDetectedEvent(*w->eventDetect, 1, 25);
    adfix::addDetectedEvent(*w->eventDetect, 1, 120);
    std::vector<AdDialog::FilePanelRequest> asked;
    const QString file = dir.filePath("events.bin");
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        asked.push_back(r);
        return file;
    });
    EXPECT_EQ(0, send(*w, 30014, 1000));
    ASSERT_EQ(1u, asked.size());
    EXPECT_TRUE(asked[0].save);
    EXPECT_EQ(QStringLiteral("s1 event detect"), asked[0].suggestedName);
    EXPECT_EQ(QStringLiteral("Export detected events as a binary file."), asked[0].message);
    EXPECT_EQ(QStringLiteral("Export to a binary file"), asked[0].title);
    EXPECT_EQ(298 + 2 * 68, QFileInfo(file).size());

    auto other = openWindow(1);
    ASSERT_EQ(nullptr, other->eventDetect);
    EXPECT_EQ(0, send(*other, 30012, 1000));
    ASSERT_EQ(2u, asked.size());
    EXPECT_FALSE(asked[1].save);
    EXPECT_EQ(QStringLiteral("Choose Event Detect data file."), asked[1].message);
    ASSERT_NE(nullptr, other->eventDetect);
    EXPECT_EQ(other->eventDetect.get(), EventDetectInfoDialog::shownDetector());
    EXPECT_TRUE(other->eventDetect->sets[1].usesw);
    ASSERT_EQ(2, other->eventDetect->sets[1].events.count());
    EXPECT_EQ(120, other->eventDetect->sets[1].events.elementAt(1)->peakPos);
    EXPECT_TRUE(other->hasDetectedEvents());
}

TEST_F(AdDialogCommandsTest, EventFileCommandsAnswerCancelOtherItemsAndMissingEvents)
{
    auto w = openWindow(1);
    int panels = 0;
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest&) {
        ++panels;
        return QString();
    });
    EXPECT_EQ(257, send(*w, 30012, 1000));              // cancelled: nothing read
    EXPECT_FALSE(w->hasDetectedEvents());
    EXPECT_EQ(270, send(*w, 30012, 1001));              // no other import item here
    EXPECT_EQ(1, panels);
    // Without events the export item is the window layer's: no panel is shown.
    EXPECT_NE(0, send(*w, 30014, 1000));
    EXPECT_EQ(1, panels);
    adfix::addDetectedEvent(*w->eventDetect, 0, 3);
    EXPECT_EQ(257, send(*w, 30014, 1000));
    EXPECT_EQ(2, panels);
    // An empty file is named in the message.
    const QString empty = dir.filePath("empty.evd");
    QFile(empty).open(QIODevice::WriteOnly);
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest&) { return empty; });
    EXPECT_EQ(266, send(*w, 30012, 1000));
    EXPECT_EQ(QStringLiteral("File (empty.evd) is empty!"), currentErrorText());
    EXPECT_EQ(1, w->eventDetect->sets[0].events.count());
}

TEST_F(AdDialogCommandsTest, TextExportWritesTheChosenSweepsAndShowsTheFirstAgain)
{
    auto w = openWindow(3);
    adTextExportOptions() = AdTextExportOptions{};
    std::vector<AdDialog::FilePanelRequest> asked;
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        asked.push_back(r);
        QWidget* a = r.accessory;
        using namespace adTextAccessory;
        // The record has two channels: channels 3 to 8 cannot be chosen.
        EXPECT_TRUE(viewWithTagNS(a, kChannel1 + 1)->isEnabled());
        EXPECT_FALSE(viewWithTagNS(a, kChannel1 + 2)->isEnabled());
        EXPECT_EQ(QStringLiteral("200 points"), qobject_cast<QLabel*>(viewWithTagNS(a, kPoints))->text());
        // The whole sweep is shown: no cursor range to choose.
        EXPECT_FALSE(viewWithTagNS(a, kRange)->isEnabled());
        qobject_cast<QCheckBox*>(viewWithTagNS(a, kChannel1))->setChecked(false);
        qobject_cast<QCheckBox*>(viewWithTagNS(a, kChannel1 + 1))->setChecked(true);
        qobject_cast<QCheckBox*>(viewWithTagNS(a, kTimeColumn))->setChecked(true);
        qobject_cast<QCheckBox*>(viewWithTagNS(a, kHeader))->setChecked(true);
        qobject_cast<QComboBox*>(viewWithTagNS(a, kTimeUnit))->setCurrentIndex(1);   // ms
        qobject_cast<QLineEdit*>(viewWithTagNS(a, kCount))->setText("2");
        return dir.filePath("run.txt");
    });
    EXPECT_EQ(0, send(*w, 30016));
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(QStringLiteral("s1.txt"), asked[0].suggestedName);
    EXPECT_EQ(QStringLiteral("Export as text file(s)."), asked[0].message);
    const QStringList first = linesOf(dir.filePath("run1.txt"));
    const QStringList second = linesOf(dir.filePath("run2.txt"));
    ASSERT_EQ(201, first.size());
    ASSERT_EQ(201, second.size());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("run3.txt")));
    EXPECT_TRUE(first[0].startsWith(QStringLiteral("lapse[ms]\ts1-2["))) << first[0].toStdString();
    // Channel 2 of sweep k counts down from 1000 k; the scale is 0.5 per count.
    EXPECT_EQ(QStringLiteral("0.100000\t-0.500000"), first[2]);
    EXPECT_EQ(QStringLiteral("0.100000\t499.500000"), second[2]);
    EXPECT_TRUE(second[0].contains("s2-2["));
    // The window shows the sweep it showed before, and the options are kept for the next time.
    EXPECT_EQ(QStringLiteral("s1"), w->dataIDString());
    EXPECT_EQ(2, adTextExportOptions().channels);
    EXPECT_EQ(2, adTextExportOptions().count);
    EXPECT_EQ(-1, adTextExportOptions().timeUnit);
}

// The cursors are the ends of the displayed range: with the window zoomed in, the accessory
// offers the range between them with its point count, and the file holds those points only.
TEST_F(AdDialogCommandsTest, TextExportBetweenTheCursorsWritesTheDisplayedPoints)
{
    auto w = openWindow(1);
    const double dt = w->intervalSec();
    ASSERT_GT(dt, 0.0);
    // Halfway into points 50 and 104, so that truncation cannot fall on either side.
    ASSERT_EQ(0, w->setDisplayRange(50.5 * dt, 104.5 * dt));
    adTextExportOptions() = AdTextExportOptions{};
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        using namespace adTextAccessory;
        QWidget* a = r.accessory;
        QWidget* range = viewWithTagNS(a, kRange);
        EXPECT_TRUE(range->isEnabled());
        auto* cursorPoints = qobject_cast<QLabel*>(viewWithTagNS(a, kCursorPoints));
        EXPECT_FALSE(cursorPoints->isHidden());
        EXPECT_EQ(QStringLiteral("55 points"), cursorPoints->text());
        range->findChild<QRadioButton*>("cell2")->click();
        qobject_cast<QCheckBox*>(viewWithTagNS(a, kChannel1 + 1))->setChecked(true);
        qobject_cast<QCheckBox*>(viewWithTagNS(a, kTimeColumn))->setChecked(true);
        qobject_cast<QComboBox*>(viewWithTagNS(a, kTimeUnit))->setCurrentIndex(1);   // ms
        return dir.filePath("part.txt");
    });
    EXPECT_EQ(0, send(*w, 30016));
    const QStringList lines = linesOf(dir.filePath("part.txt"));
    ASSERT_EQ(55, lines.size());
    // Time, channel 1 (counting up from 0) and channel 2 (down), both 0.5 per count.
    const double ms = dt * 1000.0;
    EXPECT_EQ(QString::asprintf("%f\t25.000000\t-25.000000", 50 * ms), lines.front());
    EXPECT_EQ(QString::asprintf("%f\t52.000000\t-52.000000", 104 * ms), lines.back());
    EXPECT_EQ(0, adTextExportOptions().flags & kAdTextWholeSweep);   // kept for the next time
}

TEST_F(AdDialogCommandsTest, TextExportAccessoryContinuesToTheLastSweepOnlyFromTheFirst)
{
    auto w = openWindow(3);
    adTextExportOptions() = AdTextExportOptions{};
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        using namespace adTextAccessory;
        QWidget* a = r.accessory;
        auto* toLast = qobject_cast<QRadioButton*>(viewWithTagNS(a, kToLast));
        QWidget* from = viewWithTagNS(a, kFrom);
        EXPECT_EQ(2, matrixCell(from));              // the current sweep
        EXPECT_FALSE(toLast->isEnabled());
        from->findChild<QRadioButton*>("cell1")->click();
        EXPECT_TRUE(toLast->isEnabled());
        toLast->click();
        EXPECT_TRUE(toLast->isChecked());
        EXPECT_TRUE(viewWithTagNS(a, kCount)->isHidden());
        // Back to the current sweep: "to the last" cannot stay.
        from->findChild<QRadioButton*>("cell2")->click();
        EXPECT_FALSE(toLast->isChecked());
        EXPECT_FALSE(toLast->isEnabled());
        EXPECT_FALSE(viewWithTagNS(a, kCount)->isHidden());
        from->findChild<QRadioButton*>("cell1")->click();
        toLast->click();
        qobject_cast<QCheckBox*>(viewWithTagNS(a, kNameByID))->setChecked(true);
        return dir.filePath("any.txt");
    });
    ASSERT_TRUE(w->readSweep(1, 1, 0) == 0);   // showing s2
    EXPECT_EQ(0, send(*w, 30016));
    for (const char* name : {"s1.txt", "s2.txt", "s3.txt"})
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name;
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("any.txt")));
    EXPECT_EQ(QStringLiteral("s2"), w->dataIDString());
}

TEST_F(AdDialogCommandsTest, TextExportWithoutAChannelWritesNothingAndSaysSo)
{
    auto w = openWindow(1);
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        for (int k = 0; k < 8; ++k)
            qobject_cast<QCheckBox*>(viewWithTagNS(r.accessory, adTextAccessory::kChannel1 + k))->setChecked(false);
        return dir.filePath("none.txt");
    });
    EXPECT_EQ(266, send(*w, 30016));
    EXPECT_EQ(QStringLiteral("No channel is selected."), currentErrorText());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none.txt")));
    AdDialog::setFilePanel([](QWidget*, const AdDialog::FilePanelRequest&) { return QString(); });
    EXPECT_EQ(257, send(*w, 30016));
}

// The Igor export dialog's help button hands its section of the manual to the browser; the
// dialog stays up.
TEST_F(AdDialogCommandsTest, IgorDialogsHelpOpensItsSectionOfTheManual)
{
    auto w = openWindow(1);
    adIgorExportSettings() = AdIgorExportSettings{};
    QStringList scripts;
    registerAppleScriptHandler(QStringLiteral("Safari"), [&](const QString& source) -> std::optional<AppleScriptReply> {
        scripts << source;
        return AppleScriptReply{};
    });
    auto pass = [&](dialogT& d) -> int64_t {
        EXPECT_TRUE(d.controller() && d.controller()->respondsToAction("help:"));
        if (d.controller())
            d.controller()->performAction("help:", nullptr);
        return adIgorDialog::kCancel;
    };
    EXPECT_EQ(257, adExportToIgorDialogWith(*w, pass, [](AdDialog&, const QString&, const std::vector<QString>&) {
                  return statusT(0);
              }));
    registerAppleScriptHandler(QStringLiteral("Safari"), {});
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_TRUE(scripts[0].endsWith(QStringLiteral("Qorvane manual/electrophysiology.html#exportToIgor\"")))
        << scripts[0].toStdString();
}

TEST_F(AdDialogCommandsTest, IgorDialogHandsTheChosenChannelsAndNamesToTheExport)
{
    auto w = openWindow(1);
    adIgorExportSettings() = AdIgorExportSettings{};
    using namespace adIgorDialog;
    int passes = 0;
    QString graph;
    std::vector<QString> waves;
    auto pass = [&](dialogT& d) -> int64_t {
        switch (passes++) {
        case 0:
            EXPECT_EQ(QStringLiteral("ad") + w->dataIDString() + "_1", d.getString(kChannelBase + 1));
            EXPECT_EQ(QStringLiteral("plots1"), d.getString(kGraphName));
            EXPECT_FALSE(d.isControlEnabled(kChannelBase + 9 * 2));   // a third channel is not there
            EXPECT_FALSE(d.isControlEnabled(kWhole));                  // the whole sweep is shown
            d.turnControl(kChannelBase, false, true);
            return kChannelBase;
        case 1:
            EXPECT_TRUE(d.isControlEnabled(kOK));    // channel 2 is still chosen
            d.turnControl(kChannelBase + 9, false, true);
            return kChannelBase + 9;
        case 2:
            EXPECT_FALSE(d.isControlEnabled(kOK));   // nothing chosen
            EXPECT_TRUE(d.isControlHidden(kChannelBase + 9 + 1));
            d.turnControl(kChannelBase + 9, true, true);
            return kChannelBase + 9;
        case 3:
            EXPECT_TRUE(d.isControlEnabled(kOK));
            EXPECT_FALSE(d.isControlHidden(kChannelBase + 9 + 1));
            d.setString(kChannelBase + 9 + 1, QStringLiteral("second"));
            d.setString(kChannelBase + 9 + 8, QStringLiteral("2.5"));
            d.setString(kGraphName, QStringLiteral("g1"));
            return kOK;
        default:
            return kCancel;
        }
    };
    auto exporter = [&](AdDialog&, const QString& g, const std::vector<QString>& names) -> statusT {
        graph = g;
        waves = names;
        return 0;
    };
    EXPECT_EQ(0, adExportToIgorDialogWith(*w, pass, exporter));
    EXPECT_EQ(QStringLiteral("g1"), graph);
    EXPECT_EQ((std::vector<QString>{QString(), QStringLiteral("second")}), waves);
    EXPECT_EQ(0, adIgorExportSettings().channels[0].selected);
    EXPECT_EQ(1, adIgorExportSettings().channels[1].selected);
    EXPECT_FLOAT_EQ(2.5f, adIgorExportSettings().channels[1].valueFactor);
}

TEST_F(AdDialogCommandsTest, ExportToIgorSendsTheWindowsChannelsAfterTheDialog)
{
    auto w = openWindow(1);
    adIgorExportSettings() = AdIgorExportSettings{};
    FakeIgor igor;
    HostGuard guard(&igor);
    modalSteps::run({[&] { return modalSteps::click(QStringLiteral("Export to Igor"), adIgorDialog::kOK); }});
    EXPECT_EQ(0, send(*w, cmd::exportIgor));
    ASSERT_FALSE(igor.commands.isEmpty());
    EXPECT_TRUE(igor.commands[0].startsWith("NewDataFolder /O root:f"));
    EXPECT_EQ(2, igor.commands.filter("LoadWave").size());
    EXPECT_EQ(1, igor.commands.filter("Display/L=l1 ads1_1 as \"plots1\"").size()) << igor.commands.join("\n").toStdString();
    EXPECT_EQ(1, igor.commands.filter("AppendToGraph/L=l2 ads1_2").size());
}

TEST_F(AdDialogCommandsTest, IgorDialogCancelKeepsTheSettings)
{
    auto w = openWindow(1);
    adIgorExportSettings() = AdIgorExportSettings{};
    using namespace adIgorDialog;
    int passes = 0;
    bool exported = false;
    auto pass = [&](dialogT& d) -> int64_t {
        if (passes++ == 0) {
            d.turnControl(kMakeGraph, false, true);
            return kMakeGraph;
        }
        EXPECT_FALSE(d.isControlEnabled(kScaleBars));   // only with a graph
        EXPECT_TRUE(d.isControlHidden(kGraphName));
        return kCancel;
    };
    EXPECT_EQ(257, adExportToIgorDialogWith(*w, pass, [&](AdDialog&, const QString&, const std::vector<QString>&) {
                  exported = true;
                  return statusT(0);
              }));
    EXPECT_FALSE(exported);
    EXPECT_TRUE(adIgorExportSettings().makeGraph);
}

// A time unit and "append to the front layout" chosen and confirmed are what the dialog shows
// when it opens again, and with the box off the next export makes a layout of its own.
TEST_F(AdDialogCommandsTest, IgorDialogKeepsTheUnitAndTheLayoutChoiceForTheNextExport)
{
    auto w = openWindow(1);
    adIgorExportSettings() = AdIgorExportSettings{};
    using namespace adIgorDialog;
    auto unitPopup = [](dialogT& d) { return qobject_cast<QComboBox*>(d.viewWithTag(kUnitPopup)); };
    int passes = 0;
    auto choose = [&](dialogT& d) -> int64_t {
        switch (passes++) {
        case 0:
            EXPECT_EQ(1, unitPopup(d)->currentIndex());   // milliseconds, as the program starts
            EXPECT_EQ(QStringLiteral("100.0"), d.getString(kTimeBar));
            EXPECT_TRUE(d.isControlOn(kFrontLayout));
            unitPopup(d)->setCurrentIndex(2);             // seconds
            return kUnitPopup;
        case 1:
            EXPECT_EQ(QStringLiteral("0.1"), d.getString(kTimeBar));
            EXPECT_EQ(QStringLiteral("sec"), d.getString(kTimeBarUnit));
            d.turnControl(kOnLayout, true, true);
            return kOnLayout;
        case 2:
            d.turnControl(kFrontLayout, false, true);
            return kFrontLayout;
        default:
            return kOK;
        }
    };
    auto none = [](AdDialog&, const QString&, const std::vector<QString>&) { return statusT(0); };
    ASSERT_EQ(0, adExportToIgorDialogWith(*w, choose, none));
    EXPECT_EQ(0, adIgorExportSettings().timeUnit);
    EXPECT_TRUE(adIgorExportSettings().newLayout);
    bool seen = false;
    auto look = [&](dialogT& d) -> int64_t {
        seen = true;
        EXPECT_EQ(2, unitPopup(d)->currentIndex());
        EXPECT_EQ(QStringLiteral("0.1"), d.getString(kTimeBar));
        EXPECT_FALSE(d.isControlOn(kFrontLayout));
        EXPECT_TRUE(d.isControlOn(kOnLayout));
        return kCancel;
    };
    EXPECT_EQ(257, adExportToIgorDialogWith(*w, look, none));
    EXPECT_TRUE(seen);
    FakeIgor igor;
    HostGuard guard(&igor);
    ASSERT_EQ(0, adExportRecordToIgor(*w, QString(), nullptr));
    const QStringList layout = igor.commands.filter("Layout");
    ASSERT_EQ(2, layout.size()) << igor.commands.join("\n").toStdString();
    EXPECT_EQ(QStringLiteral("Layout /C=1 as \"plots1\""), layout[0]);
    EXPECT_EQ(QStringLiteral("AppendToLayout/M plots1 /F=0/T=1"), layout[1]);
}

// The captions of the graph name and of the time bar grey out with the controls they name:
// the graph name's with "make graph", the time bar's unless "make graph" and "scale bars".
TEST_F(AdDialogCommandsTest, IgorDialogGreysTheGraphNameAndTimeBarCaptions)
{
    auto w = openWindow(1);
    adIgorExportSettings() = AdIgorExportSettings{};
    using namespace adIgorDialog;
    struct Step {
        int64_t box;   // the box the user turns before the check
        bool on;
        bool graphCaption, barCaption;
    };
    const std::vector<Step> steps = {
        {0, false, true, true},               // as it opens: graph and scale bars on
        {kScaleBars, false, true, false},
        {kScaleBars, true, true, true},
        {kMakeGraph, false, false, false},
        {kMakeGraph, true, true, true},
    };
    size_t at = 0;
    // A caption stays enabled and greys its text: the window layer marks it dimmed.
    auto greyed = [](dialogT& d, int64_t tag) {
        QWidget* c = d.viewWithTag(tag);
        EXPECT_TRUE(c) << tag;
        return c && c->property("qvDimmed").toBool();
    };
    auto pass = [&](dialogT& d) -> int64_t {
        const Step& s = steps[at];
        EXPECT_EQ(!s.graphCaption, greyed(d, kGraphNameLabel)) << "step " << at;
        EXPECT_EQ(!s.barCaption, greyed(d, kScaleBarLabel)) << "step " << at;
        EXPECT_EQ(!s.barCaption, greyed(d, kTimeBarUnit)) << "step " << at;
        if (++at == steps.size())
            return kCancel;
        d.turnControl(steps[at].box, steps[at].on, true);
        return steps[at].box;
    };
    EXPECT_EQ(257, adExportToIgorDialogWith(*w, pass, [](AdDialog&, const QString&, const std::vector<QString>&) {
                  return statusT(0);
              }));
    EXPECT_EQ(steps.size(), at);
}

namespace {

// Notes the layout page count its copy-to-layout button runs with.
class LayoutCountWindow : public AdDialogOffline {
public:
    LayoutCountWindow() : AdConv(0, nullptr, 100), AdDialogOffline(false, false) {}
    std::vector<uint32_t> pagesSeen;
    bool action(int64_t tag) override
    {
        if (tag == kTagCopyToLayout)
            pagesSeen.push_back(layoutPageCount);
        return AdDialogOffline::action(tag);
    }
};


} // namespace

TEST_F(AdDialogCommandsTest, OnePageLayoutCopyRunsTheButtonWithOnePageAndRestoresTheCount)
{
    LayoutCountWindow w;
    w.layoutPageCount = 7;
    EXPECT_EQ(0, send(w, cmd::appendToFrontLayout));
    EXPECT_EQ(std::vector<uint32_t>{1}, w.pagesSeen);
    EXPECT_EQ(7u, w.layoutPageCount);
}

TEST_F(AdDialogCommandsTest, SweepChangeTellsOnlyThatWindowsSpectrum)
{
    auto a = openWindow(1);
    auto b = openWindow(1);
    AdFFTWindowController* fft = AdFFTWindowController::init(a.get());
    ASSERT_NE(nullptr, fft);
    a->fftWindow = fft;
    ASSERT_EQ(0, fft->magnitude().count());
    send(*a, 31015, reinterpret_cast<int64_t>(static_cast<windowT*>(b.get())));
    EXPECT_EQ(0, fft->magnitude().count()) << "another window's sweep changed";
    send(*a, 31015, reinterpret_cast<int64_t>(static_cast<windowT*>(a.get())));
    EXPECT_EQ(int64_t(a->channel_num), fft->magnitude().count()) << "its own sweep changed: the spectrum is computed again";
    // A window without a spectrum window takes the record too.
    send(*b, 31015, reinterpret_cast<int64_t>(static_cast<windowT*>(b.get())));
}

TEST_F(AdDialogCommandsTest, VisibleWindowsGiveTheirControllers)
{
    auto w = openWindow(1);
    QList<WindowControllerNS*> list;
    ASSERT_TRUE(w->window()->isVisibleNS());
    EXPECT_EQ(0, send(*w, 30068, reinterpret_cast<int64_t>(&list)));
    ASSERT_EQ(1, list.size());
    EXPECT_EQ(static_cast<WindowControllerNS*>(w->controller()), list[0]);
    w->hide();
    list.clear();
    send(*w, 30068, reinterpret_cast<int64_t>(&list));
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(AdDialogCommandsTest, TheFrontWindowsDetectorIsTheOneTheInformationDialogShows)
{
    auto a = openWindow(1);
    auto b = openWindow(1);
    a->eventDetect = std::make_unique<EventDetect>();
    a->activate(true);
    EXPECT_EQ(a->eventDetect.get(), EventDetectInfoDialog::shownDetector());
    b->activate(true);   // a window without a detector shows none, and makes none
    EXPECT_EQ(nullptr, EventDetectInfoDialog::shownDetector());
    EXPECT_EQ(nullptr, b->eventDetect);
    a->activate(true);
    a.reset();
    EXPECT_EQ(nullptr, EventDetectInfoDialog::shownDetector());
}

// "Detected Events (text)" writes one table per detection set, named after the chosen name; the
// values are the window's channel in its units. Without events the item stays the window layer's.
TEST_F(AdDialogCommandsTest, DetectedEventsGoToTextFilesOnePerSet)
{
    auto w = openWindow(1);
    int panels = 0;
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest&) {
        ++panels;
        return QString();
    });
    EXPECT_NE(0, send(*w, 30014, 1001));
    EXPECT_EQ(0, panels);

    w->eventDetect = std::make_unique<EventDetect>();
    w->eventDetect->baseline.baselineMethod = 3;
    w->eventDetect->chan = 0;
    adfix::addDetectedEvent(*w->eventDetect, 1, 25);
    EXPECT_EQ(257, send(*w, 30014, 1001));
    EXPECT_EQ(1, panels);

    AdDialog::FilePanelRequest asked;
    const QString base = dir.filePath("cell");
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest& r) {
        asked = r;
        return base;
    });
    EXPECT_EQ(0, send(*w, 30014, 1001));
    EXPECT_EQ(QStringLiteral("Export to text files"), asked.title);
    EXPECT_EQ(QStringLiteral("Export detected events as text file(s).  '.txt' is added."), asked.message);
    EXPECT_EQ(QStringLiteral("s1 event detect"), asked.suggestedName);
    for (int k = 1; k <= 4; ++k)
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral("%1.%2.txt").arg(base).arg(k))) << k;
    QFile two(base + ".2.txt");
    ASSERT_TRUE(two.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(two.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(2, lines.size());
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("peak time [s]\tpeak value [mV]\t"))) << lines[0].toStdString();
    const QStringList cells = lines[1].split('\t');
    ASSERT_GE(cells.size(), 11);
    EXPECT_EQ(QStringLiteral("0.0025"), cells[0]);   // point 25, 0.1 ms apart
    EXPECT_EQ(QStringLiteral("25"), cells[8]);
}

// Regression: the event information's text and spreadsheet exports and the settings dialog's
// copy of an A/D window's events gave their times in milliseconds under "[ms]" titles and left
// the sets without events out, where the window's own File › Export gives seconds under "[s]"
// and every set's titles. Every road now gives the window's table.
TEST_F(AdDialogCommandsTest, RegressionEveryExportOfAnAdWindowsEventsGivesTheTableInSeconds)
{
    auto w = openWindow(1);
    w->eventDetect = std::make_unique<AdEventDetect>(*w);
    EventDetect& d = *w->eventDetect;
    d.baseline.baselineMethod = 3;
    d.chan = 0;
    d.resultsValid = true;
    adfix::addDetectedEvent(d, 1, 25);
    const QString base = dir.filePath("cell");
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest&) { return base; });
    ASSERT_EQ(0, send(*w, 30014, 1001));
    const QString other = dir.filePath("info");
    ASSERT_EQ(0, eventExportTextFiles(d, other));
    auto fileText = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("(missing)");
    };
    for (int k = 1; k <= 4; ++k) {
        const QString table = d.eventTableText(k - 1);
        EXPECT_TRUE(table.startsWith(QStringLiteral("peak time [s]\tpeak value [mV]\t"))) << k;
        EXPECT_EQ(fileText(QStringLiteral("%1.%2.txt").arg(base).arg(k)), table) << k;
        EXPECT_EQ(fileText(QStringLiteral("%1.%2.txt").arg(other).arg(k)), table) << k;
    }
    // Point 25 of a sweep sampled every 0.1 ms: 0.0025 s.
    EXPECT_EQ(QStringLiteral("0.0025"), d.eventTableText(1).split('\n').at(1).split('\t').at(0));
    EXPECT_EQ(1, d.eventTableText(0).count(QLatin1Char('\n')));   // the titles alone
    // The copy holds the sets that have events, each under its heading.
    EXPECT_EQ(d.allEventTablesText(), QStringLiteral("s1 event detect set[2] ") + d.eventTableText(1) + QStringLiteral("\n"));
    // The spreadsheet's sheets are the sets with events, each with the same table.
    const std::vector<EventExcelSheet> sheets = eventExcelSheets(d);
    ASSERT_EQ(1u, sheets.size());
    EXPECT_EQ(d.eventTableText(1), sheets[0].table);
}

// An A/D window dropped on an event-ensemble window adds the experiment of its event detector:
// named by the data ID, its sets in use with their events; data of another process, of a
// closed window or of a window without a detector add nothing.
TEST_F(AdDialogCommandsTest, EnsembleWindowTakesDroppedAdWindows)
{
    const QUrl url = QUrl::fromLocalFile(dir.filePath("empty.events"));
    {
        EventEnsemble e;
        ASSERT_EQ(0, e.writeFile(url));
    }
    EventEnsembleController* c = EventEnsembleController::initWithURL(url);
    ASSERT_NE(nullptr, c);
    auto drop = [&](const QByteArray& data) {
        auto pb = PasteboardNS::makeUnique();
        pb->declareTypes({AdDialog::pasteboardType()});
        pb->setData(data, AdDialog::pasteboardType());
        return c->browser()->receiveDrag(pb.get(), 0, -1);
    };
    auto w = openWindow(1);
    EXPECT_FALSE(drop(w->pasteboardReference()));   // no detector yet
    w->eventDetect = std::make_unique<EventDetect>();
    w->eventDetect->baseline.baselineMethod = 3;
    for (EventDetectSet& s : w->eventDetect->sets)
        s.usesw = s.index == 2;   // only set 3 in use
    adfix::addDetectedEvent(*w->eventDetect, 2, 40);
    adfix::addDetectedEvent(*w->eventDetect, 2, 90);
    EXPECT_FALSE(drop("1 " + w->pasteboardReference().split(' ')[1]));
    EXPECT_FALSE(drop(QByteArray("garbage")));
    EXPECT_EQ(0u, c->ensemble()->exps.size());
    EXPECT_TRUE(drop(w->pasteboardReference()));
    ASSERT_EQ(1u, c->ensemble()->exps.size());
    const EventEnsembleExp& x = *c->ensemble()->exps[0];
    EXPECT_EQ(QStringLiteral("s1"), x.name);
    EXPECT_NEAR(0.02, x.totalDurationSec, 1e-12);   // 200 points, 0.1 ms apart
    ASSERT_EQ(1u, x.cells.size());
    const auto chan = x.cells[0]->channels.value(QStringLiteral("ad"));
    ASSERT_TRUE(chan);
    ASSERT_EQ(1u, chan->detectSets.size());
    EXPECT_EQ(QStringLiteral("event detect set[3]"), chan->detectSets[0]->name);
    ASSERT_EQ(2u, chan->detectSets[0]->events.size());
    EXPECT_NEAR(0.009, chan->detectSets[0]->events[1]->lapseSec(), 1e-9);
    EXPECT_EQ(200 * int(sizeof(float)), chan->fullLengthWaveform().size());
    c->ensemble()->isDirty = false;
    c->window()->closeNS();
}

// An A/D export's panel answered with the record file the window was read from writes nothing
// there: the file keeps its bytes and the export ends as cancelled, whatever answered the panel.
TEST_F(AdDialogCommandsTest, AnExportNeverReplacesTheRecordFileTheWindowWasReadFrom)
{
    auto w = openWindow(1);
    const QString source = dir.filePath("cell.dta");
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray kept = f.readAll();
    f.close();
    w->eventDetect = std::make_unique<EventDetect>();
    w->eventDetect->sets[1].usesw = true;
    adfix::addDetectedEvent(*w->eventDetect, 1, 25);
    int panels = 0;
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest&) {
        ++panels;
        return source;
    });
    EXPECT_EQ(257, send(*w, 30014, 1000));
    EXPECT_EQ(1, panels);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept, f.readAll());
    f.close();
    // Another file is written as before.
    const QString other = dir.filePath("events.bin");
    AdDialog::setFilePanel([&](QWidget*, const AdDialog::FilePanelRequest&) { return other; });
    EXPECT_EQ(0, send(*w, 30014, 1000));
    EXPECT_GT(QFileInfo(other).size(), 0);
}
