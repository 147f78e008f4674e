#pragma once
// The serial line of every serial rig device.
//
// serialport holds the line settings, the descriptor and its lock, and does the plain close,
// byte read and write on the descriptor. SerialPort opens a tty by path (falling back to another
// port of the same multi-port adaptor), puts it into raw mode with the settings, reads replies up
// to a terminator within a time-out and shows the traffic in a transcript when one is open.
//
// Device selectors map the adaptor names onto Linux device names: "usbserial" (and PL2303) adaptors
// appear as /dev/ttyUSB*, "usbmodem" boards as /dev/ttyACM*, the ports of the two-port "USA"
// adaptor as the /dev/serial/by-id/ names that contain "USA".
//
// Status codes: 0 success; 256 a port that cannot be opened or configured, a byte that is not
// there, a write that did not send every byte, a write to a closed port; 266 (stored message) a
// tty the user may not open (not in the "dialout" group) or no matching device; 268 a reply that
// did not complete within its time-out.

#include "core/cstring.h"
#include "core/qvStatus.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

struct termios;

class serialport {
public:
    serialport() = default;
    serialport(const serialport&) = delete;
    serialport& operator=(const serialport&) = delete;
    virtual ~serialport();

    int32_t baud = 9600;
    int32_t stopbit = 0;   // 2: two stop bits, else one
    int32_t parity = 0;    // 1 odd, 2 even, else none
    int32_t bytesize = 8;  // 5, 6, 7, else 8
    uint8_t xOnOff = 0;
    uint8_t RTS_CTS = 0;
    uint8_t CTSout = 0;
    uint8_t DTRin = 0;     // no Linux equivalent: accepted and ignored
    int32_t ref = 0;       // descriptor; 0 means closed
    std::recursive_mutex portLock;
    int32_t waitMsecBetweenChar = 0;  // pause after each written byte; below 1 one write

    virtual void close();
    virtual bool isOpen() const { return ref != 0; }
    // At most one byte from the non-blocking line: 0 when one came, else 256.
    virtual statusT readByte(uint8_t* byte);
    // Writes n bytes under the lock: 0 when all went out, else 256 (256 at once when closed or
    // for a negative count). With a pause between bytes it stops at the first byte not taken.
    virtual statusT write(int64_t& n, const void* bytes);

    // Formats a command into a 512-byte buffer (longer text is cut to 511 characters) and
    // writes it; the status of the write.
    template <class... A>
    statusT printf(const char* format, const A&... args)
    {
        char buf[kPrintfBuffer];
        long long len = qvfmt::formatToBuffer(buf, sizeof buf, format, args...);
        if (len < 0)
            return kErrGeneral;
        int64_t n = std::min<long long>(len, kPrintfBuffer - 1);
        return write(n, buf);
    }
    static constexpr int kPrintfBuffer = 512;
};

class SerialPort : public serialport {
public:
    // What shows the traffic of an open port; the window layer supplies it.
    class Transcript {
    public:
        virtual ~Transcript() = default;
        virtual void append(const QString& text) = 0;
    };
    // Makes the transcript of a port (title "serial port <path>"); null when none can be made.
    using TranscriptOpener = std::function<std::unique_ptr<Transcript>(const QString& title)>;
    static void setTranscriptOpener(TranscriptOpener opener);

    SerialPort() = default;
    ~SerialPort() override;

    // openPort, then on success with the flag set opens the transcript. 0, 256 or 266.
    statusT open(const char* path, bool showTranscript);
    // Closes the port, opens the tty and configures the line. A failed configuration leaves the
    // port closed. 0, 256, or 266 when the user may not open the tty.
    statusT openPort(const char* path);
    // Opens the device picked by the selector (findUsbSerialPort); the path opened, or a null
    // string when there is none or it did not open.
    QString openMatching(int32_t selector, bool showTranscript);

    void close() override;
    statusT readByte(uint8_t* byte) override;
    statusT write(int64_t& n, const void* bytes) override;

    // Reads into `reply` until the terminator has arrived (cut off the reply) : 0; 268 when the
    // time-out in milliseconds passes first (the reply keeps what came). Bytes after the
    // terminator stay on the line. Waits in poll, costing no processor time.
    statusT readUntil(cstring& reply, const char* terminator, double timeoutMs);

    // Shows the bytes in the transcript when it is open; line feeds show as carriage returns.
    void logTraffic(int64_t n, const void* bytes);
    bool transcriptIsOpen() const { return transcript_ != nullptr; }

private:
    statusT openDescriptor(const char* path);
    statusT configure();

    std::mutex transcriptLock_;
    std::unique_ptr<Transcript> transcript_;
};

// The terminal record for the line's settings: raw mode, speed, character size, stop bits, parity,
// RTS/CTS (also for CTS output flow) and XON/XOFF. 256 when the platform refuses the speed.
statusT serialLineAttributes(const serialport& line, termios& t);

// The serial devices of the machine, sorted: /dev/ttyUSB*, /dev/ttyACM* and the entries of
// /dev/serial/by-id/.
QStringList listSerialDevices();
// Replaces the device listing (tests); an empty function restores the real one.
void setSerialDeviceLister(std::function<QStringList()> lister);

// Picks a device by selector: -1 the first USB-serial adaptor ("ttyUSB", "usbserial", "PL2303"),
// -2 the first "usbmodem" board ("ttyACM", "usbmodem"), n >= 0 the (n+1)-th "USA" port. 0 with the
// path; 266 with a stored message when there is no device or none matches.
statusT findUsbSerialPort(int32_t selector, cstring& path);
