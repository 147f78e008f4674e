// The serial devices of the scanning rig against simulators on pseudo-terminals: the AOM driver
// (command bytes, clamped settings, status read-back, a driver that never falls silent) and the
// one-axis stage (relative moves, ready polls, unacknowledged moves); and the LabJack shutter and
// laser power (failed writes, closing at quit); the two-axis stage that leaves a silent controller
// alone.
#include <gtest/gtest.h>

#include "devices/AOMdriver.h"
#include "devices/LabjackExodriver.h"
#include "devices/RigDevices.h"
#include "tests/devices/serialSim.h"
#include "core/timerT.h"

#include <QByteArray>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Device = PtyPlayer;

// Answers a status request ("s" with nothing after it for a moment) with the text.
PtyPlayer::Answer statusAnswer(QByteArray text)
{
    return [text](QByteArray& pending) -> QByteArray {
        if (pending.endsWith("s")) {
            pending.clear();
            return text;
        }
        if (pending.size() > 256)
            pending.clear();
        return {};
    };
}

} // namespace

TEST(AOMdriver, ConnectSendsTheThreeInitialCommands)
{
    Device dev([](QByteArray&) { return QByteArray(); });
    AOMdriver aom;
    ASSERT_EQ(aom.connectTo(dev.pty.path.toUtf8().constData()), 0);
    EXPECT_EQ(aom.baud, 19200);
    EXPECT_EQ(dev.all(), "i0\rx1\ro1\r");
}

TEST(AOMdriver, SettingsAreClampedAndTheStatusIsReadBack)
{
    struct Case {
        float frequency;
        int power;
        QByteArray reply;
        QByteArray sent;
        bool changed;
        QString f, p;
    };
    const Case cases[] = {
        {200.0f, 0, "ok\r\nl1 F=96.5 P=40\r\n", "f167.000\r\rp1\r\rs", true, "96.500", "40.0"},
        {100.0f, 64, "nothing here\r\n", "f120.000\r\rp63\r\rs", false, "", ""},
        {143.25f, 1, "l1 F=x\r\n", "f143.250\r\rp1\r\rs", true, "---", "---"},
        {NAN, 30, "", "f120.000\r\rp30\r\rs", false, "", ""},
    };
    for (const Case& c : cases) {
        Device dev(statusAnswer(c.reply));
        AOMdriver aom;
        ASSERT_EQ(aom.open(dev.pty.path.toUtf8().constData(), false), 0);
        // A loaded machine may hold the simulator back: a longer silence window gives it time
        // to answer, and the bytes sent are looked at once they have all arrived.
        aom.silenceMs = 400;
        const AOMdriver::ReadBack r = aom.sendSettings(c.frequency, c.power);
        for (int k = 0; k < 200 && dev.all().size() < c.sent.size(); ++k)
            sleepMsec(10);
        EXPECT_EQ(dev.all(), c.sent) << c.sent.constData();
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_EQ(r.frequency, c.f);
        EXPECT_EQ(r.power, c.p);
    }
    // A driver that does not answer at all: both fields show "---" once the write failed.
    AOMdriver closed;
    const AOMdriver::ReadBack r = closed.sendSettings(150.0f, 10);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.frequency, "---");
}

TEST(AOMdriver, ChatteringDriverIsReadForABoundedTime)
{
    std::atomic<bool> chatter{true};
    Device dev([](QByteArray& p) {
        p.clear();
        return QByteArray();
    });
    std::thread noise([&] {
        while (chatter) {
            dev.pty.send("zzzzzzzz");
            sleepMsec(5);
        }
    });
    AOMdriver aom;
    ASSERT_EQ(aom.open(dev.pty.path.toUtf8().constData(), false), 0);
    aom.replyLimitMs = 600;
    aom.silenceMs = 300;  // a simulator held back by a loaded machine still counts as chattering
    cstring reply;
    const double t0 = secondsNow();
    EXPECT_EQ(aom.command("s", nullptr, &reply), 0);
    const double took = secondsNow() - t0;
    chatter = false;
    noise.join();
    EXPECT_GE(took, 0.59);
    EXPECT_LT(took, 3.0);
    EXPECT_GT(reply.length(), 0);
    // Bytes too: a fast driver fills the cap before the time is up.
    aom.replyLimitMs = 60000;
    aom.replyLimitBytes = 64;
    chatter = true;
    // The port stops reading at its cap: the writer must not block on a full line.
    ::fcntl(dev.pty.master, F_SETFL, ::fcntl(dev.pty.master, F_GETFL) | O_NONBLOCK);
    std::thread fast([&] {
        while (chatter)
            dev.pty.send(QByteArray(64, 'y'));
    });
    const double t1 = secondsNow();
    aom.command("s", nullptr, &reply);
    chatter = false;
    fast.join();
    EXPECT_LT(secondsNow() - t1, 5.0);
    EXPECT_LE(std::strlen(reply.text()), 64u);
}

TEST(SigmaStage, MovesAreRelativeAndTheKnownPositionIsTheCommandedTarget)
{
    Device dev([](QByteArray& p) -> QByteArray {
        if (p.endsWith("!:\r\n")) {
            p.clear();
            return "R\r\n";
        }
        return {};
    });
    SigmaStageController s;
    ASSERT_EQ(s.open(dev.pty.path.toUtf8().constData(), false), 0);
    std::vector<int32_t> shown;
    s.positionShown = [&](int32_t p) { shown.push_back(p); };
    s.position = 1000;
    s.moveTo(750);
    EXPECT_EQ(s.position, 750);
    EXPECT_TRUE(dev.all().startsWith("M:1-P250\r\nG\r\n!:\r\n"));
    const qsizetype before = dev.all().size();
    s.moveTo(750);
    sleepMsec(30);
    EXPECT_EQ(dev.all().size(), before);  // no motion, nothing sent
    s.moveTo(-20);
    EXPECT_EQ(s.position, 0);
    EXPECT_TRUE(dev.all().contains("M:1-P750\r\nG\r\n"));
    EXPECT_EQ(shown, (std::vector<int32_t>{750, 0}));
}

// The position is the target once the move is commanded: a controller that never reports ready
// leaves it there after the time-out (the stage may well have moved).
TEST(SigmaStage, RegressionUnacknowledgedMoveKeepsTheCommandedTarget)
{
    std::atomic<int> polls{0};
    Device dev([&](QByteArray& p) -> QByteArray {
        if (p.endsWith("!:\r\n")) {
            p.clear();
            ++polls;
            return "B\r\n";  // busy, for ever
        }
        return {};
    });
    SigmaStageController s;
    ASSERT_EQ(s.open(dev.pty.path.toUtf8().constData(), false), 0);
    s.readyTimeoutMs = 300;
    s.position = 100;
    const double t0 = secondsNow();
    s.moveTo(400);
    EXPECT_GE(secondsNow() - t0, 0.29);
    EXPECT_EQ(s.position, 400);
    EXPECT_TRUE(dev.all().startsWith("M:1+P300\r\nG\r\n!:\r\n"));
    EXPECT_GT(polls.load(), 2);  // the poll repeats until the time-out
    // Homing sets 0 whatever the controller answers.
    s.home();
    EXPECT_EQ(s.position, 0);
    EXPECT_TRUE(dev.all().contains("H:1-\r\n"));
    SigmaStageController closed;
    EXPECT_EQ(closed.waitReady(), 256);
    closed.moveTo(5);
    EXPECT_EQ(closed.position, 0);
}

// A zero byte in the controller's answer (line noise, a controller waking up) ended the answer
// there, so a ready mark after it went unseen and every move held the dialog for the whole
// time-out.
TEST(SigmaStage, RegressionReadyAfterAZeroByteIsSeen)
{
    Device dev([](QByteArray& p) -> QByteArray {
        if (p.endsWith("!:\r\n")) {
            p.clear();
            return QByteArray("\0R\r\n", 4);
        }
        return {};
    });
    SigmaStageController s;
    ASSERT_EQ(s.open(dev.pty.path.toUtf8().constData(), false), 0);
    std::vector<int32_t> shown;
    s.positionShown = [&](int32_t p) { shown.push_back(p); };
    s.position = 40;
    EXPECT_EQ(s.waitReady(), 0);
    EXPECT_EQ(shown, (std::vector<int32_t>{40}));
}

namespace {
// A stage whose move commands do not go out; its status polls would.
class StageRefusingMoves : public SigmaStageController {
public:
    int polls = 0;
    statusT write(int64_t& n, const void* bytes) override
    {
        const QByteArray text(static_cast<const char*>(bytes), int(n));
        if (text.startsWith("M:1"))
            return kErrGeneral;
        polls += text == "!:\r\n";
        return SigmaStageController::write(n, bytes);
    }
};
} // namespace

// A move command that does not go out still leaves the target as the known position, and
// nothing is waited for.
TEST(SigmaStage, RegressionFailedMoveCommandKeepsTheTargetWithoutWaiting)
{
    Device dev([](QByteArray& p) -> QByteArray {
        p.clear();
        return "R\r\n";
    });
    StageRefusingMoves s;
    ASSERT_EQ(s.open(dev.pty.path.toUtf8().constData(), false), 0);
    std::vector<int32_t> shown;
    s.positionShown = [&](int32_t p) { shown.push_back(p); };
    s.position = 1000;
    s.moveTo(250);
    EXPECT_EQ(s.position, 250);
    EXPECT_EQ(s.polls, 0);
    EXPECT_TRUE(shown.empty());
}

namespace {
class SerialRigLabjack : public LabjackDevice {
public:
    long readCalibration(uint8_t*) override { return calibrationResult; }
    long setAnalogOut(const uint8_t*, bool, long channel, double volts) override
    {
        analog.push_back({channel, volts});
        return 0;
    }
    long setDigitalOut(bool configure, long line, long state) override
    {
        digital.push_back({configure ? 1L : 0L, line, state});
        return digitalResult;
    }
    long calibrationResult = 0;
    long digitalResult = 0;
    std::vector<std::pair<long, double>> analog;
    std::vector<std::vector<long>> digital;
};
} // namespace

TEST(Shutter, FailedWriteIsAnErrorAndTheShutterKeepsItsPosition)
{
    SerialRigLabjack fake;
    LabjackExodriver lj;
    lj.attach(&fake);
    Shutter s(&lj);
    ASSERT_EQ(s.connect(), 0);
    ASSERT_EQ(s.moveTo(0, true, 0, 10.0f), 0);
    ASSERT_EQ(s.moveTo(1, true, 0, 10.0f), 0);
    EXPECT_EQ(fake.digital, (std::vector<std::vector<long>>{{1, 7, 0}, {0, 7, 1}}));  // set up once
    fake.digitalResult = -1;
    EXPECT_EQ(s.moveTo(0, true, 0, 10.0f), 266);
    EXPECT_EQ(errorMessageStore(), "Error in shutter.");
    EXPECT_EQ(s.position(), 1);
    // Without a device the shutter does not count as moved either.
    Shutter none;
    ASSERT_EQ(none.connect(), 0);
    EXPECT_EQ(none.moveTo(1, true, 0, 0.0f), 266);
    EXPECT_EQ(none.position(), -1);
    fake.digitalResult = 0;
}

TEST(Shutter, ClosingDrivesTheShutterShutBeforeGoingOffLine)
{
    SerialRigLabjack fake;
    LabjackExodriver lj;
    lj.attach(&fake);
    {
        Shutter s(&lj);
        ASSERT_EQ(s.connect(), 0);
        ASSERT_EQ(s.moveTo(1, false, 0, 0.0f), 0);
        s.savePositionNames();  // the quit sequence
        EXPECT_FALSE(s.isOnline());
        EXPECT_EQ(s.position(), 0);
        EXPECT_EQ(fake.digital.back(), (std::vector<long>{0, 7, 0}));
    }
    // An open shutter that is destroyed is shut as well.
    fake.digital.clear();
    {
        Shutter s(&lj);
        ASSERT_EQ(s.connect(), 0);
        ASSERT_EQ(s.moveTo(1, false, 0, 0.0f), 0);
    }
    ASSERT_FALSE(fake.digital.empty());
    EXPECT_EQ(fake.digital.back()[2], 0);
}

TEST(LaserPower, PowerIsClampedAndSettlesAtLeastFiftyMilliseconds)
{
    SerialRigLabjack fake;
    LabjackExodriver lj;
    lj.attach(&fake);
    LaserPower laser(&lj);
    ASSERT_EQ(laser.connect(), 0);
    // Asked for 10 ms, the change still settles for 50 ms from its start.
    const double t0 = secondsNow();
    EXPECT_EQ(laser.moveToValue(1.7f, false, 10.0f), 0);
    EXPECT_EQ(fake.analog.back(), (std::pair<long, double>{0, 1.0}));
    EXPECT_EQ(laser.waitIdle(1.0f), 0);
    EXPECT_GE(secondsNow() - t0, 0.049);
    EXPECT_EQ(laser.moveToValue(-0.3f, false, 0.0f), 0);
    EXPECT_EQ(fake.analog.back(), (std::pair<long, double>{0, 0.0}));
    LaserPower none;
    ASSERT_EQ(none.connect(), 0);
    EXPECT_EQ(none.moveToValue(0.5f, false, 0.0f), 256);
    EXPECT_EQ(none.value(), 0.0f);
}

// A silent XY controller holds no caller long: the first question waits its time-out, the ones
// after it answer at once (the known position) until the quiet time has passed.
TEST(SigmaXYStage, SilentControllerIsLeftAloneForAWhile)
{
    Device dev([](QByteArray& p) -> QByteArray {
        p.clear();
        return {};
    });
    SigmaXYStage stage;
    ASSERT_EQ(stage.port.open(dev.pty.path.toUtf8().constData(), false), 0);
    stage.replyTimeoutMs = 200;
    stage.quietAfterFailureMs = 60000;
    const double t0 = secondsNow();
    (void)stage.position();
    const double first = secondsNow() - t0;
    EXPECT_GE(first, 0.19);
    const double t1 = secondsNow();
    for (int i = 0; i < 20; ++i) {
        (void)stage.position();
        EXPECT_FALSE(stage.isMoving());
    }
    EXPECT_LT(secondsNow() - t1, 0.1);
    const qsizetype written = dev.all().size();
    stage.moveAbsolute(vec2<double>(1.0, 2.0));
    sleepMsec(30);
    EXPECT_EQ(dev.all().size(), written);  // nothing sent while left alone
}
