#pragma once
// A device on a pseudo-terminal for the journeys (a microscope body, a stand's hand switch): the
// program opens `path` as its serial line.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace journey {

// A device that speaks in lines: every line the program writes is kept and answered by `answer`.
class LineBox {
public:
    explicit LineBox(std::function<QByteArray(const QByteArray&)> answer) : answer_(std::move(answer))
    {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            return;
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        path = QString::fromUtf8(name);
        thread_ = std::thread([this] { serve(); });
    }
    ~LineBox()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }
    void send(const QByteArray& bytes)
    {
        std::lock_guard<std::mutex> hold(writeLock_);
        (void)!::write(master_, bytes.constData(), size_t(bytes.size()));
    }
    QList<QByteArray> lines()
    {
        std::lock_guard<std::mutex> hold(linesLock_);
        return lines_;
    }
    QString path;

private:
    void serve()
    {
        QByteArray pending;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                continue;
            pending.append(buf, n);
            for (qsizetype at = pending.indexOf("\r\n"); at >= 0; at = pending.indexOf("\r\n")) {
                const QByteArray line = pending.left(at);
                pending.remove(0, at + 2);
                {
                    std::lock_guard<std::mutex> hold(linesLock_);
                    lines_ << line;
                }
                const QByteArray answer = answer_(line);
                if (!answer.isEmpty())
                    send(answer);
            }
        }
    }
    std::function<QByteArray(const QByteArray&)> answer_;
    int master_ = -1;
    int slave_ = -1;  // kept open so the line never hangs up
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex linesLock_, writeLock_;
    QList<QByteArray> lines_;
};

} // namespace journey
