#pragma once
// A pseudo-terminal standing in for a serial rig device: the port under test opens the slave
// side by path, the test plays the device on the master side.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

struct PtyDevice {
    int master = -1;
    int slave = -1;  // kept open so the line never hangs up while the port reopens
    QString path;

    PtyDevice()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        path = QString::fromUtf8(name);
    }
    ~PtyDevice()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    bool ok() const { return master >= 0; }
    void send(const QByteArray& bytes) const { (void)!::write(master, bytes.constData(), size_t(bytes.size())); }
    // What the port wrote, gathered until nothing more comes for `quietMs`.
    QByteArray received(int quietMs = 50) const
    {
        QByteArray out;
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0)
                return out;
            char buf[1024];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                return out;
            out.append(buf, n);
        }
    }
};

// Plays a device on a pseudo-terminal from a thread: every byte the port writes is added to the
// pending bytes, and `answer` (which may consume them) returns what to send back.
class PtyPlayer {
public:
    using Answer = std::function<QByteArray(QByteArray& pending)>;
    explicit PtyPlayer(Answer a);
    ~PtyPlayer();
    // Every byte the port wrote so far.
    QByteArray all();
    PtyDevice pty;

private:
    Answer answer_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    QByteArray all_;
};

// Plays a device that speaks in lines: every line the port writes (up to CR LF) goes to
// `answer`, whose text (lines with their CR LF) is sent back; the lines are kept.
class PtyLineDevice {
public:
    using Answer = std::function<QByteArray(const QByteArray& line)>;
    explicit PtyLineDevice(Answer a);
    QStringList lines();

private:
    Answer answer_;
    std::mutex lock_;
    QStringList lines_;
    PtyPlayer player_;

public:
    PtyDevice& pty;
};
