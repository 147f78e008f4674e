// The microscope body against a control box played on a pseudo-terminal: query and command
// framing, answers with errors, missing and late answers, reports of the hand switch that come
// between exchanges, the focus jog and its stop, log-in, and the bound on the receive buffer.
#include <gtest/gtest.h>

#include "devices/Autofocus.h"
#include "devices/OlympusIX71.h"
#include "devices/RigDevices.h"
#include "core/pref.h"
#include "tests/devices/serialSim.h"
#include "core/timerT.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// The control box: every line the body writes goes to the answer, whose text is sent back.
using ControlBox = PtyLineDevice;

} // namespace

namespace {

struct Body {
    OlympusIX71 body;
    explicit Body(ControlBox& box, double timeoutMs = 300)
    {
        EXPECT_EQ(body.port.openPort(box.pty.path.toUtf8().constData()), 0);
        body.replyTimeoutMs = timeoutMs;
        EXPECT_EQ(body.connect(), 0);
    }
    // Waits, with a generous deadline, until what the box sent can be read on the body's line, so
    // that the next hand-switch pass finds the report however slowly the line delivers it.
    void waitForReport()
    {
        pollfd p{body.port.ref, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 10000), 1);
    }
};

} // namespace

TEST(OlympusIX71, QueryTakesTheValueOneCharacterBehindThePrefix)
{
    struct Case {
        QByteArray answer;
        const char* reply;
    };
    const Case cases[] = {{"2POS 1234\r\n", "1234"}, {"2POS1234\r\n", "234"}, {"2POS\r\n", ""},
                          {"noise\r\n1SW 4\r\n2POS -77\r\n", "-77"}};
    for (const Case& c : cases) {
        ControlBox box([&](const QByteArray&) { return c.answer; });
        Body b(box);
        cstring reply("stale");
        EXPECT_EQ(b.body.query("POS", reply, 2), 0) << c.answer.constData();
        EXPECT_STREQ(reply.text(), c.reply);
        EXPECT_EQ(box.lines(), QStringList{"2POS?"});
    }
}

TEST(OlympusIX71, CommandResultsFollowTheAcknowledgement)
{
    struct Case {
        QByteArray answer;
        statusT result;
    };
    // An error answer whose number is missing or reads 0 is a refusal all the same, never a 0.
    const Case cases[] = {{"1LOG +\r\n", 0},         {"1LOG !,E00009\r\n", 9}, {"1LOG x\r\n", 1},
                          {"1LOG !,E\r\n", 1},       {"1LOG !,E00000\r\n", 1}, {"1LOG !,Ex\r\n", 1},
                          {"1LOG !,E-12\r\n", -12}};
    for (const Case& c : cases) {
        ControlBox box([&](const QByteArray&) { return c.answer; });
        Body b(box);
        cstring reply;
        EXPECT_EQ(b.body.command("LOG", "IN", 1, &reply), c.result) << c.answer.constData();
        EXPECT_EQ(box.lines(), QStringList{"1LOG IN"});
    }
    ControlBox box([](const QByteArray&) { return QByteArray("2STOP +\r\n"); });
    Body b(box);
    EXPECT_EQ(b.body.command("STOP", "", 2, nullptr), 0);
    EXPECT_EQ(box.lines(), QStringList{"2STOP "});
}

TEST(OlympusIX71, MissingOrChatteringAnswerTimesOut)
{
    // Nothing at all: 268 no sooner than the time-out after the write.
    {
        ControlBox box([](const QByteArray&) { return QByteArray(); });
        Body b(box, 300);
        cstring reply;
        const double t0 = secondsNow();
        EXPECT_EQ(b.body.query("POS", reply, 2), 268);
        EXPECT_GE(secondsNow() - t0, 0.29);
    }
    // Lines that never carry the prefix: still 268 within about the time-out, and the receive
    // buffer stays bounded.
    {
        std::atomic<bool> chatter{true};
        std::atomic<bool> quiet{false};
        ControlBox box([](const QByteArray&) { return QByteArray(); });
        std::thread noise([&] {
            while (chatter) {
                box.pty.send(QByteArray(200, 'z') + "\r\n");
                sleepMsec(1);
            }
            quiet = true;
        });
        Body b(box, 300);
        cstring reply;
        const double t0 = secondsNow();
        EXPECT_EQ(b.body.query("POS", reply, 2), 268);
        EXPECT_LT(secondsNow() - t0, 1.5);
        chatter = false;
        // Once the port stops reading, the line fills and the chatter blocks in its write: read
        // the line empty from this side until the chatter has stopped.
        while (!quiet) {
            pollfd p{box.pty.slave, POLLIN, 0};
            char buf[4096];
            if (::poll(&p, 1, 10) > 0)
                (void)!::read(box.pty.slave, buf, sizeof buf);
        }
        noise.join();
        EXPECT_LE(b.body.receivedText().size(), OlympusIX71::kReceiveLimit);
    }
}

TEST(OlympusIX71, HandSwitchReportDuringAnExchangeIsActedOnLater)
{
    ControlBox box([](const QByteArray& line) -> QByteArray {
        if (line == "2NEARLMT 5")
            return "1SW 30000\r\n2NEARLMT +\r\n";
        return {};
    });
    Body b(box);
    EXPECT_EQ(b.body.command("NEARLMT", "5", 2, nullptr), 0);
    EXPECT_NE(b.body.receivedText().find("1SW 30000"), std::string::npos);
    b.body.handSwitchIdle();
    EXPECT_EQ(b.body.cubeTurret.position(), 0);  // bits 16 and 17: the lowest wins
    EXPECT_EQ(b.body.receivedText().find("1SW"), std::string::npos);
}

TEST(OlympusIX71, HandSwitchBitsMoveTheSubDevices)
{
    ControlBox box([](const QByteArray& line) -> QByteArray {
        if (line == "1SHUT1?")
            return "1SHUT1 IN\r\n";
        if (line == "1BPORT?")
            return "1BPORT CLOSE\r\n";
        return line.endsWith("?") ? QByteArray() : line.left(line.indexOf(' ') + 1) + "+\r\n";
    });
    Body b(box);
    b.body.levelDevice.moveToValue(50.0f, false, 0.0f);
    // The fine/coarse choice of the stand is kept in the preferences.
    Pref fineCoarse(QStringLiteral("DialogFocusControl_focusFineCoarse"));
    fineCoarse.setValue(QVariant());
    struct Case {
        QByteArray report;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"1SW C0000000\r\n", [&] { EXPECT_EQ(b.body.positionDeviceA.position(), 5); }},
        {"1SW 18\r\n", [&] { EXPECT_EQ(b.body.levelDevice.value(), 44.0f); }},
        {"1SW 8\r\n", [&] { EXPECT_EQ(b.body.levelDevice.value(), 50.0f); }},
        {"1SW 1\r\n", [&] { EXPECT_EQ(b.body.toggleDevice.position(), 0); }},
        {"1SW 1\r\n", [&] { EXPECT_EQ(b.body.toggleDevice.position(), 1); }},
        {"1SW 200000\r\n", [&] { EXPECT_EQ(b.body.cubeTurret.position(), 5); }},
        {"1SW 800000\r\n", [&] { EXPECT_TRUE(box.lines().contains("1SHUT1 OUT")); }},
        {"1SW 2000000\r\n", [&] { EXPECT_TRUE(box.lines().contains("1BPORT OPEN")); }},
        // Not known yet, the selector goes to 0 first, as any two-state device does.
        {"1SW 200\r\n",
         [&] {
             EXPECT_EQ(b.body.focusFineCoarse.position(), 0);
             ASSERT_TRUE(fineCoarse.value().isValid());
             EXPECT_EQ(fineCoarse.value().toInt(), 0);
         }},
        {"1SW 200\r\n",
         [&] {
             EXPECT_EQ(b.body.focusFineCoarse.position(), 1);
             ASSERT_TRUE(fineCoarse.value().isValid());
             EXPECT_EQ(fineCoarse.value().toInt(), 1);
         }},
    };
    for (const Case& c : cases) {
        box.pty.send(c.report);
        b.waitForReport();
        b.body.handSwitchIdle();
        c.check();
    }
}

TEST(OlympusIX71, JogRunsWhileTheKeyIsHeldAloneThenStops)
{
    std::atomic<int> swQueries{0};
    ControlBox box([&](const QByteArray& line) -> QByteArray {
        if (line == "1SW?")
            return ++swQueries < 3 ? "1SW 100\r\n" : "1SW 500\r\n";
        if (line == "2STOP ")
            return "2STOP +\r\n";
        return {};
    });
    Body b(box);
    box.pty.send("1SW 100\r\n");
    b.waitForReport();
    b.body.handSwitchIdle();
    EXPECT_EQ(box.lines(), (QStringList{"2MOV N,3000000", "1SW?", "1SW?", "1SW?", "2STOP "}));
}

TEST(OlympusIX71, RefusedStopIsRetriedAndAStuckKeyEndsTheJog)
{
    std::atomic<int> stops{0};
    ControlBox box([&](const QByteArray& line) -> QByteArray {
        if (line == "1SW?")
            return "1SW 400\r\n";  // the key never comes up
        if (line == "2STOP ")
            return ++stops < 2 ? "2STOP !,E00003\r\n" : "2STOP +\r\n";
        return {};
    });
    Body b(box);
    b.body.jogLimitSeconds = 0.3;
    box.pty.send("1SW 400\r\n");
    b.waitForReport();
    const double t0 = secondsNow();
    b.body.handSwitchIdle();
    EXPECT_LT(secondsNow() - t0, 2.0);
    const QStringList lines = box.lines();
    EXPECT_EQ(lines.first(), "2MOV F,3000000");
    EXPECT_EQ(lines.count("2STOP "), 2);
}

TEST(OlympusIX71, UnitsLogInOnce)
{
    ControlBox box([](const QByteArray& line) -> QByteArray {
        if (line == "2LOG?")
            return "2LOG OUT\r\n";
        if (line == "2LOG IN")
            return "2LOG +\r\n";
        if (line == "2JOG ON")
            return "2JOG +\r\n";
        return {};
    });
    Body b(box);
    EXPECT_EQ(b.body.logIn(2), 0);
    EXPECT_EQ(box.lines(), (QStringList{"2LOG?", "2LOG IN", "2JOG ON"}));
    EXPECT_EQ(b.body.logIn(2), 0);
    EXPECT_EQ(b.body.logIn(1), 0);  // unit 2 logged in covers unit 1
    EXPECT_EQ(box.lines().size(), 3);

    ControlBox silent([](const QByteArray&) { return QByteArray(); });
    Body s(silent, 100);
    EXPECT_EQ(s.body.logIn(1), 266);
    EXPECT_EQ(errorMessageStore(), "Serial communication error with the filter cube.");
    OlympusIX71 closed;
    EXPECT_EQ(closed.logIn(1), 256);
    EXPECT_EQ(closed.focusPosition(), 0);
}

TEST(OlympusIX71, CommandsKeepTheirInterval)
{
    ControlBox box([](const QByteArray&) { return QByteArray("2POS 5\r\n"); });
    Body b(box);
    // Measured on this side: the second write cannot go out before the interval has passed
    // since the first, which went out after t0.
    const double t0 = secondsNow();
    EXPECT_EQ(b.body.focusPosition(), 5);
    b.body.commandInterval = 150;
    EXPECT_EQ(b.body.focusPosition(), 5);
    EXPECT_GE(secondsNow() - t0, 0.149);
    EXPECT_EQ(box.lines().size(), 2);
}

namespace {
class StillDrive : public FocusDrive {
public:
    StillDrive() { connect(); }
    float minValue() const override { return -1e6f; }
    float maxValue() const override { return 1e6f; }
    int64_t setDeviceValue(float, float) override { return 0; }
};
} // namespace

TEST(OlympusIX71, ZeroDriftRunSendsLimitsAroundTheFocusThenShoots)
{
    ControlBox box([](const QByteArray& line) -> QByteArray {
        if (line == "2LOG?")
            return "2LOG IN\r\n";
        if (line == "2POS?")
            return "2POS 5000\r\n";
        if (line == "2AFTBL 19")
            return "2AFTBL +\r\n";
        return line.left(line.indexOf(' ') + 1) + "+\r\n";
    });
    Body b(box);
    b.body.hasZeroDriftUnit = true;
    b.body.nearLimit = 7;
    b.body.farLimit = -8;
    FilterDrive::setMicroscope(&b.body);
    StillDrive drive;
    FocusDrive::setShared(&drive);
    Pref(QStringLiteral("Autofocus_method")).setValue(1);
    Pref(QStringLiteral("Autofocus_ZDC_upwardSearchRangeUm")).setValue(QVariant());
    Pref(QStringLiteral("Autofocus_ZDC_downwardSearchRangeUm")).setValue(QVariant());
    UserDefault(QStringLiteral("OlympusZDCAFTBL")).setValue(QVariant());
    {
        Autofocus af;
        EXPECT_EQ(af.perform(true), 0);
        EXPECT_TRUE(af.hasZeroDriftUnit);
        EXPECT_EQ(af.method, 1);
        EXPECT_EQ(box.lines(), (QStringList{"2LOG?", "2POS?", "2NEARLMT 7", "2FARLMT -8", "2AFNLMT 15000",
                                            "2AFFLMT -25000", "2AFTBL 19", "2AF SHOT"}));
        // Calibrated: the next run only shoots.
        EXPECT_EQ(af.perform(false), 0);
        EXPECT_EQ(box.lines().last(), "2AF SHOT");
        EXPECT_EQ(box.lines().size(), 9);
    }
    FocusDrive::setShared(nullptr);
    FilterDrive::setMicroscope(nullptr);
}

// The periodic caller follows the hand switch on its own: a key reported by the control box is
// acted on without anybody calling a pass, and after stop() nothing more is sent to the box.
TEST(OlympusIX71, FollowerActsOnHandSwitchReportsUntilStopped)
{
    ControlBox box([](const QByteArray& line) -> QByteArray {
        if (line == "1SHUT2?")
            return "1SHUT2 OUT\r\n";
        return line.endsWith("?") ? QByteArray() : line.left(line.indexOf(' ') + 1) + "+\r\n";
    });
    Body b(box);
    HandSwitchFollower follower;
    follower.start(&b.body, 0.01);
    EXPECT_TRUE(follower.isRunning());
    box.pty.send("1SW 1000000\r\n");
    const double t0 = secondsNow();
    while (!box.lines().contains("1SHUT2 IN") && secondsNow() - t0 < 10.0)
        sleepMsec(5);
    EXPECT_EQ(box.lines(), (QStringList{"1SHUT2?", "1SHUT2 IN"}));
    follower.stop();
    EXPECT_FALSE(follower.isRunning());
    box.pty.send("1SW 1000000\r\n");
    sleepMsec(100);
    EXPECT_EQ(box.lines().size(), 2);
}
