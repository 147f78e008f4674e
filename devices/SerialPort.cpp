#include "devices/SerialPort.h"

#include "core/timerT.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::mutex gSerialHookLock;
SerialPort::TranscriptOpener gTranscriptOpener;
std::function<QStringList()> gDeviceLister;

QStringList systemSerialDevices()
{
    QStringList paths;
    const QDir dev(QStringLiteral("/dev"));
    for (const QString& n : dev.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}, QDir::System | QDir::Files))
        paths.append(dev.filePath(n));
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QString& n : byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        paths.append(byId.filePath(n));
    paths.sort();
    return paths;
}

bool containsAny(const QString& path, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (path.contains(QLatin1String(n)))
            return true;
    return false;
}

} // namespace

// ---- serialport ---------------------------------------------------------------------------

serialport::~serialport()
{
    // The derived close is gone by now; only the descriptor is left to close.
    serialport::close();
}

void serialport::close()
{
    std::lock_guard<std::recursive_mutex> hold(portLock);
    if (ref != 0)
        ::close(ref);
    ref = 0;
}

statusT serialport::readByte(uint8_t* byte)
{
    std::lock_guard<std::recursive_mutex> hold(portLock);
    if (ref == 0)
        return kErrGeneral;
    return ::read(ref, byte, 1) == 1 ? kNoErr : kErrGeneral;
}

statusT serialport::write(int64_t& n, const void* bytes)
{
    if (!isOpen())
        return kErrGeneral;
    std::lock_guard<std::recursive_mutex> hold(portLock);
    const auto* p = static_cast<const uint8_t*>(bytes);
    // A negative count writes nothing, which is not the count asked for.
    if (n < 0)
        return kErrGeneral;
    if (waitMsecBetweenChar < 1) {
        if (n == 0)
            return kNoErr;
        return ::write(ref, p, size_t(n)) == ssize_t(n) ? kNoErr : kErrGeneral;
    }
    for (int64_t k = 0; k < n; ++k) {
        if (::write(ref, p + k, 1) != 1)
            return kErrGeneral;
        sleepMsec(waitMsecBetweenChar);
    }
    return kNoErr;
}

// ---- SerialPort ---------------------------------------------------------------------------

void SerialPort::setTranscriptOpener(TranscriptOpener opener)
{
    std::lock_guard<std::mutex> hold(gSerialHookLock);
    gTranscriptOpener = std::move(opener);
}

SerialPort::~SerialPort() { SerialPort::close(); }

void SerialPort::close()
{
    serialport::close();
    std::lock_guard<std::mutex> hold(transcriptLock_);
    transcript_.reset();
}

statusT SerialPort::open(const char* path, bool showTranscript)
{
    const statusT st = openPort(path);
    if (st != kNoErr || !showTranscript)
        return st;
    TranscriptOpener opener;
    {
        std::lock_guard<std::mutex> hold(gSerialHookLock);
        opener = gTranscriptOpener;
    }
    if (opener) {
        auto t = opener(sprintfNS("serial port %s", path ? path : ""));
        std::lock_guard<std::mutex> hold(transcriptLock_);
        transcript_ = std::move(t);
    }
    return kNoErr;
}

statusT SerialPort::openDescriptor(const char* path)
{
    // No controlling terminal: a rig device must never receive the program's job signals.
    int fd = ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? kErrMessage : kErrGeneral;
    if (fd == 0) {
        // Descriptor 0 would read as "closed"; keep the line on a higher number.
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        if (moved < 0)
            return kErrGeneral;
        fd = moved;
    }
    ref = fd;
    return kNoErr;
}

statusT SerialPort::openPort(const char* path)
{
    close();
    if (!path || !*path)
        return kErrGeneral;
    std::lock_guard<std::recursive_mutex> hold(portLock);
    statusT st = openDescriptor(path);
    if (st == kErrMessage)
        return errorMessage("Permission denied for the serial port %s.  Add the user to the \"dialout\" group and log in again.", path);
    if (st != kNoErr) {
        const QString asked = QString::fromUtf8(path);
        if (!asked.contains(QLatin1String("USA")))
            return kErrGeneral;
        const QStringList list = listSerialDevices();
        const QChar last = asked.back();
        for (const QString& other : list) {
            if (other.isEmpty() || !other.contains(QLatin1String("USA")) || other.back() != last)
                continue;
            if (openDescriptor(other.toUtf8().constData()) == kNoErr)
                break;
        }
        if (ref == 0)
            return kErrGeneral;
    }
    st = configure();
    if (st != kNoErr)
        serialport::close();   // a line we could not set up is of no use to any caller
    return st;
}

statusT serialLineAttributes(const serialport& line, termios& t)
{
    t = termios{};
    cfmakeraw(&t);
    // The raw mode rig devices are written for ignores breaks; Linux's clears IGNBRK, and a break
    // (a cable plugged in, a device powering up) would then arrive as a NUL byte inside a reply.
    t.c_iflag |= IGNBRK;
    if (cfsetspeed(&t, speed_t(line.baud)) != 0)
        return kErrGeneral;
    const speed_t ispeed = cfgetispeed(&t), ospeed = cfgetospeed(&t);
    t.c_cflag = CLOCAL | CREAD;
    switch (line.bytesize) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    if (line.stopbit == 2)
        t.c_cflag |= CSTOPB;
    if (line.parity == 1)
        t.c_cflag |= PARENB | PARODD;
    else if (line.parity == 2)
        t.c_cflag |= PARENB;
    if (line.RTS_CTS || line.CTSout)
        t.c_cflag |= CRTSCTS;
    // Replacing the control flags dropped the speed bits that Linux keeps there.
    cfsetispeed(&t, ispeed);
    cfsetospeed(&t, ospeed);
    if (line.xOnOff) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = 0x11;
        t.c_cc[VSTOP] = 0x13;
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return kNoErr;
}

statusT SerialPort::configure()
{
    termios t{};
    if (serialLineAttributes(*this, t) != kNoErr)
        return kErrGeneral;
    return tcsetattr(ref, TCSANOW, &t) == 0 ? kNoErr : kErrGeneral;
}

QString SerialPort::openMatching(int32_t selector, bool showTranscript)
{
    cstring path;
    if (findUsbSerialPort(selector, path) != kNoErr)
        return QString();
    if (open(path.text(), showTranscript) != kNoErr)
        return QString();
    return QString::fromUtf8(path.text());
}

statusT SerialPort::readByte(uint8_t* byte)
{
    const statusT st = serialport::readByte(byte);
    if (st == kNoErr)
        logTraffic(1, byte);
    return st;
}

statusT SerialPort::write(int64_t& n, const void* bytes)
{
    if (!isOpen())
        return kErrGeneral;
    const statusT st = serialport::write(n, bytes);
    logTraffic(n, bytes);
    return st;
}

statusT SerialPort::readUntil(cstring& reply, const char* terminator, double timeoutMs)
{
    reply.clear();
    const double start = secondsNow();
    const double limit = timeoutMs * 0.001;
    const int64_t termLen = terminator ? int64_t(std::strlen(terminator)) : 0;
    for (;;) {
        const double left = limit - (secondsNow() - start);
        if (!(left > 0))
            return kErrTimeout;
        uint8_t b;
        if (readByte(&b) != kNoErr) {
            // Sleep until the line has a byte or the time is up, instead of spinning.
            const int waitMs = int(std::ceil(std::min(left * 1000.0, 1.0e6)));
            pollfd p{ref, POLLIN, 0};
            const int ready = ref != 0 ? ::poll(&p, 1, waitMs) : ::poll(nullptr, 0, waitMs);
            if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
                // A hung-up line never brings the reply; wait out the time-out without spinning.
                ::poll(nullptr, 0, waitMs);
            }
            continue;
        }
        reply.appendStr(&b, 1, true);
        if (termLen > 0 && std::strstr(reply.text(), terminator))
            break;
    }
    const int64_t len = reply.length();
    reply.setBufsize(std::max<int64_t>(len - std::min(termLen, len), 0));
    return kNoErr;
}

void SerialPort::logTraffic(int64_t n, const void* bytes)
{
    if (n < 1)
        return;
    std::lock_guard<std::mutex> hold(transcriptLock_);
    if (!transcript_)
        return;
    QByteArray text(static_cast<const char*>(bytes), qsizetype(n));
    text.replace('\n', '\r');
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    const QString s = decodeUtf8Strict(text.constData(), text.size());
    if (!s.isEmpty())
        transcript_->append(s);
}

// ---- device lists -------------------------------------------------------------------------

void setSerialDeviceLister(std::function<QStringList()> lister)
{
    std::lock_guard<std::mutex> hold(gSerialHookLock);
    gDeviceLister = std::move(lister);
}

QStringList listSerialDevices()
{
    std::function<QStringList()> lister;
    {
        std::lock_guard<std::mutex> hold(gSerialHookLock);
        lister = gDeviceLister;
    }
    QStringList l = lister ? lister() : systemSerialDevices();
    l.sort();
    return l;
}

statusT findUsbSerialPort(int32_t selector, cstring& path)
{
    const QStringList list = listSerialDevices();
    if (list.isEmpty())
        return errorMessage("No serial port was found.  Check if device driver for USB-serial is properly installed.");
    int32_t usaSeen = 0;
    for (const QString& p : list) {
        bool match = false;
        if (selector == -1)
            match = containsAny(p, {"ttyUSB", "tty.usbserial", "tty.PL2303G-USB"});
        else if (selector == -2)
            match = containsAny(p, {"ttyACM", "usbmodem"});
        else if (selector >= 0 && p.contains(QLatin1String("USA")))
            match = usaSeen++ == selector;
        if (match) {
            path.set(p);
            return kNoErr;
        }
    }
    return errorMessage("No matching serial port was found.  Check if USB-serial is properly installed.");
}
