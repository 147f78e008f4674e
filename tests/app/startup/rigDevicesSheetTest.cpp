// The rig set up as a user sets it up: Devices › "Rig devices..." names the serial port of the
// microscope body and of the XY stage (here pseudo-terminals playing the devices); the devices
// are made, the stage window and the focus find them, the ports are kept in the preferences and
// the start-up makes the devices again from them.

#include "tests/app/startup/startedProgram.h"

#include "app/rigDialogsGlue.h"
#include "core/appleScript.h"
#include "core/pref.h"
#include "devices/Autofocus.h"
#include "devices/DeviceElement.h"
#include "devices/OlympusIX71.h"
#include "devices/RigDevices.h"
#include "devices/view/FocusControlDialog.h"
#include "devices/view/Mirror2PconfigDialog.h"
#include "devices/view/RigDevicesSheet.h"
#include "devices/view/StageController.h"
#include "tests/devices/serialSim.h"
#include "tests/support/eventWait.h"

#include <QAction>
#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace {

// The IX71 control box: unit 2 logged out at first, its focus at `pos` (0.01 µm), moved by "MOV".
struct ControlBoxSim {
    std::mutex lock;
    long pos = 123456;
    PtyLineDevice dev{[this](const QByteArray& l) -> QByteArray {
        std::lock_guard<std::mutex> hold(lock);
        if (l == "2LOG?")
            return "2LOG OUT\r\n";
        if (l.startsWith("2LOG ") || l.startsWith("2JOG ") || l.startsWith("1LOG "))
            return l.left(5) + "+\r\n";
        if (l == "1LOG?")
            return "1LOG IN\r\n";
        if (l == "2POS?")
            return "2POS " + QByteArray::number(qlonglong(pos)) + "\r\n";
        if (l == "1SHUT1?")
            return "1SHUT1 IN\r\n";
        if (l.startsWith("1SHUT1 "))
            return "1SHUT1 +\r\n";
        if (l.startsWith("2MOV ")) {
            pos = l.mid(7).toLong();
            return "2MOV +\r\n";
        }
        return {};
    }};
};

// The two-axis Sigma controller: absolute targets in pulses, reached at "G:".
struct SigmaXYSim {
    std::mutex lock;
    long x = 0, y = 0, tx = 0, ty = 0;
    PtyLineDevice dev{[this](const QByteArray& l) -> QByteArray {
        std::lock_guard<std::mutex> hold(lock);
        if (l.startsWith("A:W")) {
            const QList<QByteArray> parts = l.mid(3).replace("P", "").replace("+", " +").replace("-", " -").simplified().split(' ');
            if (parts.size() != 2)
                return "NG\r\n";
            tx = parts[0].toLong();
            ty = parts[1].toLong();
            return "OK\r\n";
        }
        if (l == "G:") {
            x = tx;
            y = ty;
            return "OK\r\n";
        }
        if (l == "!:")
            return "R\r\n";
        if (l == "Q:")
            return QByteArray::number(qlonglong(x)) + "," + QByteArray::number(qlonglong(y)) + ",K,K,R\r\n";
        return {};
    }};
};

// Answers the sheet once it shows: each kind's port typed in, then OK (or Cancel).
void answerRigSheet(const QStringList& ports, bool confirm, int* shown)
{
    auto* poll = new QTimer(qApp);  // freed at exit if the test ends before its last tick
    QObject::connect(poll, &QTimer::timeout, poll, [poll, ports, confirm, shown] {
        auto* d = dynamic_cast<RigDevicesSheet*>(QApplication::activeModalWidget());
        if (!d)
            return;
        poll->stop();
        poll->deleteLater();
        ++*shown;
        for (qsizetype i = 0; i < d->choosers.size(); ++i)
            d->choosers[i]->setCurrentText(ports.value(i, QStringLiteral("none")));
        (confirm ? d->ok : d->cancel)->click();
    });
    poll->start(20);
}

bool chooseRigPorts(const QStringList& ports, bool confirm)
{
    QAction* item = startedProgram::menuItem(QStringLiteral("Rig devices..."));
    if (!item)
        return false;
    int shown = 0;
    answerRigSheet(ports, confirm, &shown);
    item->trigger();
    return shown == 1;
}

struct RigDevicesSheetTest : ::testing::Test {
    void SetUp() override
    {
        startedProgram::delegate();
        startedProgram::takeAlerts();
    }
    void TearDown() override
    {
        // No device outlives its simulator; the next test starts with no ports.
        closeRigDevices();
        storeRigDevicePorts({});
    }
};

} // namespace

// The stand's hand switch is followed from the moment the body is made: the control box's report
// of the first shutter's key (bit 0x800000) has the program ask that shutter's state and switch it
// over; setting the rig to "none" ends the following with the body.
TEST_F(RigDevicesSheetTest, theBodysHandSwitchIsFollowedOnceItIsMade)
{
    ControlBoxSim box;
    ASSERT_TRUE(chooseRigPorts({box.dev.pty.path, QStringLiteral("none")}, true));
    EXPECT_TRUE(startedProgram::takeAlerts().isEmpty());
    ASSERT_NE(FilterDrive::microscope(), nullptr);
    EXPECT_TRUE(RigDevices::shared().followsHandSwitch());
    box.dev.pty.send("1SW 800000\r\n");
    EXPECT_TRUE(waitForEvents([&] { return box.dev.lines().contains("1SHUT1 OUT"); }, 10000))
        << box.dev.lines().join(' ').toStdString();
    const QStringList lines = box.dev.lines();
    EXPECT_LT(lines.indexOf("1SHUT1?"), lines.indexOf("1SHUT1 OUT"));
    EXPECT_EQ(lines.count("1SHUT1 OUT"), 1);

    ASSERT_TRUE(chooseRigPorts({QStringLiteral("none"), QStringLiteral("none")}, true));
    EXPECT_EQ(FilterDrive::microscope(), nullptr);
    EXPECT_FALSE(RigDevices::shared().followsHandSwitch());
}

TEST_F(RigDevicesSheetTest, theNamedPortsMakeTheBodyTheFocusAndTheStageThatTheWindowsFind)
{
    ControlBoxSim box;
    SigmaXYSim stageSim;
    ASSERT_EQ(FilterDrive::microscope(), nullptr);
    ASSERT_EQ(FocusDrive::shared(), nullptr);
    ASSERT_TRUE(chooseRigPorts({box.dev.pty.path, stageSim.dev.pty.path}, true));
    EXPECT_TRUE(startedProgram::takeAlerts().isEmpty());
    EXPECT_EQ(storedRigDevicePorts(), (QStringList{box.dev.pty.path, stageSim.dev.pty.path}));

    // The body and its focus answer through the references the autofocus and focus control use.
    OlympusIX71* body = FilterDrive::microscope();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isUsable());
    FocusDrive* focus = FocusDrive::shared();
    ASSERT_NE(focus, nullptr);
    ASSERT_EQ(focus->connect(), 0);
    EXPECT_TRUE(box.dev.lines().contains("2LOG IN"));
    EXPECT_NEAR(focus->readFocusPosition(), 1234.56, 1e-9);
    ASSERT_EQ(focus->moveToFocus(1200.25), 0);
    EXPECT_TRUE(box.dev.lines().contains("2MOV N,120025")) << box.dev.lines().join(' ').toStdString();
    ASSERT_EQ(focus->moveToFocus(1300.0), 0);
    EXPECT_TRUE(box.dev.lines().contains("2MOV F,130000"));
    EXPECT_NEAR(focus->readFocusPosition(), 1300.0, 1e-9);

    // The focus control window opens from the Devices menu on that drive: its focus field moves it.
    focus->savePositionNames();  // off line again: the window's button puts it on line
    QAction* focusItem = startedProgram::menuItem(QStringLiteral("Focus Control..."));
    ASSERT_NE(focusItem, nullptr);
    focusItem->trigger();
    FocusControlDialog* fc = rigFocusControl();
    ASSERT_NE(fc, nullptr);
    EXPECT_TRUE(fc->isVisible());
    // Its autofocus box carries the panel's autofocus controls, the run button enabled with a drive.
    ASSERT_NE(fc->autofocusBox(), nullptr);
    auto* runAutofocus = fc->autofocusBox()->findChild<QWidget*>(QStringLiteral("102"));
    ASSERT_NE(runAutofocus, nullptr);
    EXPECT_NE(fc->autofocusBox()->findChild<QWidget*>(QStringLiteral("110")), nullptr);
    auto* online = qobject_cast<QAbstractButton*>(fc->control(1));
    ASSERT_NE(online, nullptr);
    online->click();
    EXPECT_TRUE(focus->isOnline());
    auto* height = qobject_cast<QDoubleSpinBox*>(fc->control(3));
    ASSERT_NE(height, nullptr);
    height->setValue(1250.5);
    emit height->editingFinished();
    EXPECT_TRUE(waitForEvents([&] { return box.dev.lines().contains("2MOV N,125050"); }, 5000))
        << box.dev.lines().join(' ').toStdString();

    // The stage window opens from the Devices menu on the stage; a typed x moves it there.
    QAction* stageItem = startedProgram::menuItem(QStringLiteral("Stage Controller..."));
    ASSERT_NE(stageItem, nullptr);
    stageItem->trigger();
    StageController* w = rigStageController();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(startedProgram::takeAlerts().isEmpty());
    auto* xField = qobject_cast<QLineEdit*>(w->viewWithTag(201));
    ASSERT_NE(xField, nullptr);
    xField->setText(QStringLiteral("12.5"));
    QTest::keyClick(xField, Qt::Key_Return);
    EXPECT_TRUE(waitForEvents([&] { return stageSim.dev.lines().contains("G:"); }, 5000));
    EXPECT_TRUE(stageSim.dev.lines().contains("A:W+P6250+P0")) << stageSim.dev.lines().join(' ').toStdString();
    EXPECT_TRUE(waitForEvents([&] { return std::abs(w->stageDevice()->position().x - 12.5) < 1e-9; }, 5000));

    // Setting the rig again closes the stage window before its stage goes; "none" leaves no device.
    ASSERT_TRUE(chooseRigPorts({QStringLiteral("none"), QStringLiteral("none")}, true));
    EXPECT_EQ(rigStageController(), nullptr);
    EXPECT_EQ(FilterDrive::microscope(), nullptr);
    EXPECT_EQ(FocusDrive::shared(), nullptr);
    EXPECT_EQ(RigDevices::shared().stage(), nullptr);
    EXPECT_EQ(storedRigDevicePorts(), (QStringList{QString(), QString()}));
}

TEST_F(RigDevicesSheetTest, theStartUpMakesTheStoredDevicesAndCancelKeepsThem)
{
    SigmaXYSim stageSim;
    storeRigDevicePorts({QString(), stageSim.dev.pty.path});
    // What the start-up runs once the preferences are read.
    createStoredRigDevices();
    ASSERT_NE(RigDevices::shared().stage(), nullptr);
    EXPECT_EQ(FilterDrive::microscope(), nullptr);
    // Cancel changes nothing.
    ASSERT_TRUE(chooseRigPorts({QStringLiteral("/dev/null-port")}, false));
    EXPECT_NE(RigDevices::shared().stage(), nullptr);
    EXPECT_EQ(storedRigDevicePorts(), (QStringList{QString(), stageSim.dev.pty.path}));
}

TEST_F(RigDevicesSheetTest, aPortThatDoesNotOpenIsToldAndTheStageWindowSaysWhatIsMissing)
{
    ASSERT_TRUE(chooseRigPorts({QStringLiteral("none"), QStringLiteral("/dev/qv-no-such-port")}, true));
    const QStringList alerts = startedProgram::takeAlerts();
    ASSERT_EQ(alerts.size(), 1) << alerts.join(" | ").toStdString();
    EXPECT_TRUE(alerts[0].startsWith("The XY stage could not be opened on \"/dev/qv-no-such-port\"")) << alerts[0].toStdString();
    EXPECT_EQ(RigDevices::shared().stage(), nullptr);
    // The port is kept all the same: the user may plug the adaptor in and start again.
    EXPECT_EQ(storedRigDevicePorts().value(1), QStringLiteral("/dev/qv-no-such-port"));

    startedProgram::menuItem(QStringLiteral("Stage Controller..."))->trigger();
    EXPECT_EQ(rigStageController(), nullptr);
    const QStringList told = startedProgram::takeAlerts();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith("No XY stage is set up")) << told[0].toStdString();
}

// The autofocus box's "?" button did nothing: its help opener was never set by the program.
TEST_F(RigDevicesSheetTest, autofocusHelpButtonOpenedNoPage)
{
    ControlBoxSim box;
    ASSERT_TRUE(chooseRigPorts({box.dev.pty.path, QStringLiteral("none")}, true));
    ASSERT_NE(FocusDrive::shared(), nullptr);
    startedProgram::menuItem(QStringLiteral("Focus Control..."))->trigger();
    FocusControlDialog* fc = rigFocusControl();
    ASSERT_NE(fc, nullptr);
    ASSERT_NE(fc->autofocusBox(), nullptr);
    auto* help = qobject_cast<QAbstractButton*>(fc->autofocusBox()->findChild<QWidget*>(QStringLiteral("111")));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), QStringLiteral("?"));
    // The browser the manual pages go to, kept here instead of starting one.
    QStringList scripts;
    registerAppleScriptHandler(QStringLiteral("Safari"), [&](const QString& source) -> std::optional<AppleScriptReply> {
        scripts << source;
        return AppleScriptReply{};
    });
    help->click();
    const bool opened = waitForEvents([&] { return !scripts.isEmpty(); }, 10000);
    registerAppleScriptHandler(QStringLiteral("Safari"), {});
    ASSERT_TRUE(opened);
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_TRUE(scripts[0].endsWith(QStringLiteral("Qorvane manual/imaging.html#autofocus\""))) << scripts[0].toStdString();
    EXPECT_TRUE(startedProgram::takeAlerts().isEmpty());
}

TEST(MirrorTwoPhotonConfiguration, theDevicesMenuOpensTheDialogWithItsCalibrationGraph)
{
    startedProgram::delegate();
    QAction* item = startedProgram::menuItem(QStringLiteral("Mirror Two-Photon Configuration..."));
    ASSERT_NE(item, nullptr);
    auto shownDialog = []() -> DialogMirror2Pconfig* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<DialogMirror2Pconfig*>(w); d && d->isVisible())
                return d;
        return nullptr;
    };
    ASSERT_EQ(shownDialog(), nullptr);
    item->trigger();
    DialogMirror2Pconfig* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->aomGrafView(), nullptr);
    EXPECT_TRUE(dialog->aomGrafView()->isVisible());
    dialog->close();
}
