// Serial lines against a pseudo-terminal device: opening with the adaptor fallback, line
// settings, replies up to a terminator (short, late and chattering), formatted commands and the
// transcript.
#include "devices/SerialPort.h"
#include "tests/devices/serialSim.h"
#include "tests/devices/simHelpers.h"
#include "core/timerT.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <time.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

struct FakeTranscript : SerialPort::Transcript {
    explicit FakeTranscript(QStringList* sink) : sink_(sink) {}
    void append(const QString& text) override { sink_->append(text); }
    QStringList* sink_;
};

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dev.ok()); }
    void TearDown() override
    {
        setSerialDeviceLister({});
        SerialPort::setTranscriptOpener({});
    }
    PtyDevice dev;
};

int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot).size());
}

} // namespace

TEST_F(SerialPortTest, MissingPathWithoutUsaFailsWithoutListingDevices)
{
    int listed = 0;
    setSerialDeviceLister([&] { ++listed; return QStringList{dev.path}; });
    SerialPort port;
    EXPECT_EQ(port.open("/nonexistent/ttyUSB7", false), 256);
    EXPECT_EQ(listed, 0);
    EXPECT_FALSE(port.isOpen());
    int64_t n = 1;
    EXPECT_EQ(port.write(n, "x"), 256);
}

TEST_F(SerialPortTest, UsaFallbackOpensAnotherPortEndingInTheSameCharacter)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString same = tmp.filePath("usb-Keyspan_USA-28X-if01");  // ends in 1 like the missing path
    const QString other = tmp.filePath("usb-Keyspan_USA-28X-if02");
    ASSERT_TRUE(QFile::link(dev.path, same));
    ASSERT_TRUE(QFile::link(dev.path, other));
    const QByteArray missing = tmp.filePath("gone-USA-1").toUtf8();

    setSerialDeviceLister([&] { return QStringList{other, same}; });
    SerialPort port;
    EXPECT_EQ(port.open(missing.constData(), false), 0);
    EXPECT_TRUE(port.isOpen());

    // Only a port ending in another character: never chosen.
    setSerialDeviceLister([&] { return QStringList{other}; });
    EXPECT_EQ(port.open(missing.constData(), false), 256);
    EXPECT_FALSE(port.isOpen());
}

TEST(SerialLine, SettingsMakeTheTerminalRecord)
{
    struct Case {
        int bytesize, stopbit, parity;
        uint8_t rtscts, ctsout, xonoff;
        tcflag_t size;
        bool cstopb;
        tcflag_t parityBits;
    };
    const Case cases[] = {
        {9, 1, 3, 0, 0, 0, CS8, false, 0},
        {0, 0, 0, 0, 0, 0, CS8, false, 0},
        {7, 2, 1, 0, 0, 0, CS7, true, PARENB | PARODD},
        {5, 2, 2, 1, 0, 1, CS5, true, PARENB},
        {6, 0, 0, 0, 1, 0, CS6, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytesize * 100 + c.stopbit * 10 + c.parity);
        SerialPort port;
        port.baud = 19200;
        port.bytesize = c.bytesize;
        port.stopbit = c.stopbit;
        port.parity = c.parity;
        port.RTS_CTS = c.rtscts;
        port.CTSout = c.ctsout;
        port.xOnOff = c.xonoff;
        termios t{};
        ASSERT_EQ(serialLineAttributes(port, t), 0);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parityBits);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, (c.rtscts | c.ctsout) != 0);
        EXPECT_EQ((t.c_cflag & (CLOCAL | CREAD)), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xonoff != 0);
        // Raw input is taken as it comes, except that a break is ignored rather than read as a
        // NUL byte inside a reply.
        EXPECT_EQ(t.c_iflag, tcflag_t(IGNBRK) | (c.xonoff ? tcflag_t(IXON | IXOFF) : tcflag_t(0)));
        if (c.xonoff) {
            EXPECT_EQ(t.c_cc[VSTART], 0x11);
            EXPECT_EQ(t.c_cc[VSTOP], 0x13);
        }
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
        EXPECT_EQ(cfgetispeed(&t), speed_t(B19200));
    }
}

TEST_F(SerialPortTest, OpenPutsTheTerminalIntoRawModeAtTheSpeed)
{
    SerialPort port;
    port.baud = 115200;
    port.stopbit = 2;
    ASSERT_EQ(port.open(dev.path.toUtf8().constData(), false), 0);
    termios t{};
    ASSERT_EQ(tcgetattr(port.ref, &t), 0);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(t.c_iflag & IGNBRK, 0u);
    EXPECT_EQ(t.c_iflag & (BRKINT | PARMRK | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
}

TEST_F(SerialPortTest, FailedConfigurationLeavesNoDescriptorOpen)
{
    const int before = openDescriptorCount();
    SerialPort port;
    EXPECT_EQ(port.open("/dev/null", false), 256);  // opens, but is no terminal
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(openDescriptorCount(), before);

    port.baud = 12345;  // no speed the platform accepts
    EXPECT_EQ(port.open(dev.path.toUtf8().constData(), false), 256);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(SerialPortTest, PermissionDeniedIsReportedWithItsReason)
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("ttyUSB0");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QFile::setPermissions(path, QFileDevice::Permissions());
    const QByteArray name = path.toUtf8();
    // 0 when the open is refused with 266 and a message naming the group, else why not.
    const auto openRefused = [&name]() -> int {
        SerialPort port;
        if (port.open(name.constData(), false) != 266)
            return 1;
        return currentErrorText().contains("dialout") ? 0 : 2;
    };
    if (geteuid() != 0) {
        EXPECT_EQ(openRefused(), 0);
        return;
    }
    // Root opens any device, so the open is made by a child that gave up root for the
    // unprivileged user (as a test machine's CI runs as root).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        _exit(openRefused());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused with 266; 2: no \"dialout\" in the message; "
                                         "3: root could not be given up";
}

TEST_F(SerialPortTest, ReadUntilTerminatorLeavesLaterBytesOnTheLine)
{
    SerialPort port;
    ASSERT_EQ(port.open(dev.path.toUtf8().constData(), false), 0);
    dev.send("ok\r\nXY");
    cstring reply;
    EXPECT_EQ(port.readUntil(reply, "\r\n", 1000), 0);
    EXPECT_STREQ(reply.text(), "ok");
    uint8_t b = 0;
    EXPECT_EQ(port.readByte(&b), 0);
    EXPECT_EQ(b, 'X');
}

TEST_F(SerialPortTest, ReadUntilWaitsForALateReply)
{
    SerialPort port;
    ASSERT_EQ(port.open(dev.path.toUtf8().constData(), false), 0);
    std::thread device([&] {
        dev.send("12");
        sleepMsec(40);
        dev.send("3\r");
    });
    cstring reply;
    const statusT st = port.readUntil(reply, "\r", 2000);
    device.join();
    EXPECT_EQ(st, 0);
    EXPECT_STREQ(reply.text(), "123");
}

TEST_F(SerialPortTest, ReadUntilTimesOutOnShortAndChatteringReplies)
{
    SerialPort port;
    ASSERT_EQ(port.open(dev.path.toUtf8().constData(), false), 0);
    cstring reply;
    // Short: the terminator never comes; the reply keeps what did.
    dev.send("par");
    EXPECT_EQ(port.readUntil(reply, "\r\n", 60), 268);
    EXPECT_STREQ(reply.text(), "par");
    // An empty terminator never matches.
    dev.send("abc");
    EXPECT_EQ(port.readUntil(reply, "", 60), 268);
    EXPECT_STREQ(reply.text(), "abc");
    // A time-out of 0 reads nothing.
    dev.send("z");
    EXPECT_EQ(port.readUntil(reply, "\r", 0), 268);
    EXPECT_TRUE(reply.isEmpty());
    // A device that chatters without ever ending its reply.
    std::atomic<bool> stop{false};
    std::thread chatter([&] { while (!stop) { dev.send("."); sleepMsec(5); } });
    EXPECT_EQ(port.readUntil(reply, "\r", 80), 268);
    stop = true;
    chatter.join();
    EXPECT_GT(reply.length(), 1);
}

TEST_F(SerialPortTest, ReadUntilSpinsNot)
{
    SerialPort port;
    ASSERT_EQ(port.open(dev.path.toUtf8().constData(), false), 0);
    cstring reply;
    const double cpu0 = threadCpuSeconds();
    const double t0 = secondsNow();
    EXPECT_EQ(port.readUntil(reply, "\r", 200), 268);
    EXPECT_GE(secondsNow() - t0, 0.19);
    EXPECT_LT(threadCpuSeconds() - cpu0, 0.05);

    port.close();  // a closed port waits out the time-out as well, without spinning
    const double cpu1 = threadCpuSeconds();
    EXPECT_EQ(port.readUntil(reply, "\r", 100), 268);
    EXPECT_LT(threadCpuSeconds() - cpu1, 0.05);
}

TEST_F(SerialPortTest, PrintfCutsAt511Characters)
{
    SerialPort port;
    ASSERT_EQ(port.open(dev.path.toUtf8().constData(), false), 0);
    const std::string text(600, 'a');
    EXPECT_EQ(port.printf("%s", text.c_str()), 0);
    EXPECT_EQ(dev.received().size(), 511);

    port.waitMsecBetweenChar = 1;
    EXPECT_EQ(port.printf("MOVE %d\r", 42), 0);
    EXPECT_EQ(dev.received(), QByteArray("MOVE 42\r"));
}

// With a pause after each byte every byte goes out alone: four bytes take at least 4 x 3 ms. An
// empty command writes nothing and succeeds; a negative count writes nothing and fails.
TEST_F(SerialPortTest, PausedWriteTakesItsTimeAndEmptyWritesNothing)
{
    SerialPort port;
    ASSERT_EQ(port.open(dev.path.toUtf8().constData(), false), 0);
    for (int32_t pause : {0, 3}) {
        SCOPED_TRACE(pause);
        port.waitMsecBetweenChar = pause;
        int64_t n = 0;
        EXPECT_EQ(port.write(n, "abcd"), 0);
        n = -1;
        EXPECT_EQ(port.write(n, "abcd"), 256);
        sleepMsec(20);
        EXPECT_TRUE(dev.received().isEmpty());
    }
    int64_t n = 4;
    const double t0 = secondsNow();
    EXPECT_EQ(port.write(n, "abcd"), 0);
    EXPECT_GE(secondsNow() - t0, 0.012);
    EXPECT_EQ(dev.received(), QByteArray("abcd"));
}

// A line that takes two of four bytes: the paced write stops at the third (the fourth is never
// tried) and answers 256.
TEST(SerialLine, PausedWriteStopsAtTheFirstByteNotTaken)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    // Two pages of pipe: one full, the other two bytes short of full.
    ASSERT_GE(::fcntl(fds[1], F_SETPIPE_SZ, 8192), 8192);
    const std::vector<char> fill(4096, 'x');
    ASSERT_EQ(::write(fds[1], fill.data(), 4096), 4096);
    ASSERT_EQ(::write(fds[1], fill.data(), 4094), 4094);
    serialport line;
    line.ref = fds[1];
    line.waitMsecBetweenChar = 1;
    int64_t n = 4;
    EXPECT_EQ(line.write(n, "abcd"), 256);
    std::vector<char> got(9000);
    const ssize_t k = ::read(fds[0], got.data(), got.size());
    ASSERT_EQ(k, 4096 + 4094 + 2);
    EXPECT_EQ(std::string(got.data() + k - 3, 3), "xab");
    ::close(fds[0]);
}

TEST_F(SerialPortTest, TranscriptShowsTrafficWithLineFeedsAsReturns)
{
    QStringList shown;
    QString title;
    SerialPort::setTranscriptOpener([&](const QString& t) { title = t; return std::make_unique<FakeTranscript>(&shown); });
    SerialPort port;
    const QByteArray path = dev.path.toUtf8();
    ASSERT_EQ(port.open(path.constData(), true), 0);
    EXPECT_EQ(title, "serial port " + dev.path);
    ASSERT_TRUE(port.transcriptIsOpen());

    int64_t n = 0;
    EXPECT_EQ(port.write(n, ""), 0);
    EXPECT_TRUE(shown.isEmpty());
    n = 3;
    EXPECT_EQ(port.write(n, "a\nb"), 0);
    dev.send("\n");
    uint8_t b = 0;
    sleepMsec(20);
    EXPECT_EQ(port.readByte(&b), 0);
    EXPECT_EQ(shown, (QStringList{"a\rb", "\r"}));

    port.close();
    EXPECT_FALSE(port.transcriptIsOpen());
}

TEST(SerialDevices, SelectorsPickByAdaptorName)
{
    const QStringList list{"/dev/serial/by-id/usb-Keyspan_USA-28X-if00", "/dev/serial/by-id/usb-Keyspan_USA-28X-if01",
                           "/dev/ttyACM0", "/dev/ttyUSB3"};
    setSerialDeviceLister([&] { return list; });
    struct Case { int selector; const char* path; } cases[] = {
        {-1, "/dev/ttyUSB3"},
        {-2, "/dev/ttyACM0"},
        {0, "/dev/serial/by-id/usb-Keyspan_USA-28X-if00"},
        {1, "/dev/serial/by-id/usb-Keyspan_USA-28X-if01"},
    };
    for (const Case& c : cases) {
        cstring p;
        EXPECT_EQ(findUsbSerialPort(c.selector, p), 0);
        EXPECT_STREQ(p.text(), c.path);
    }
    cstring p;
    EXPECT_EQ(findUsbSerialPort(2, p), 266);
    EXPECT_EQ(currentErrorText(), "No matching serial port was found.  Check if USB-serial is properly installed.");
    // The USA ports count in list order, whatever lies between them; one port is no second one.
    setSerialDeviceLister([] { return QStringList{"/dev/tty.USA-1", "/dev/tty.modem", "/dev/tty.USA-2"}; });
    EXPECT_EQ(findUsbSerialPort(1, p), 0);
    EXPECT_STREQ(p.text(), "/dev/tty.USA-2");
    setSerialDeviceLister([] { return QStringList{"/dev/tty.USA-1", "/dev/tty.modem"}; });
    EXPECT_EQ(findUsbSerialPort(1, p), 266);
    // No "usbmodem" board among other serial devices.
    setSerialDeviceLister([] { return QStringList{"/dev/ttyUSB0", "/dev/tty.USA-1"}; });
    EXPECT_EQ(findUsbSerialPort(-2, p), 266);
    EXPECT_EQ(currentErrorText(), "No matching serial port was found.  Check if USB-serial is properly installed.");
    setSerialDeviceLister([] { return QStringList(); });
    EXPECT_EQ(findUsbSerialPort(-1, p), 266);
    EXPECT_EQ(currentErrorText(), "No serial port was found.  Check if device driver for USB-serial is properly installed.");
    SerialPort port;
    EXPECT_TRUE(port.openMatching(-2, false).isNull());
    setSerialDeviceLister({});
}
