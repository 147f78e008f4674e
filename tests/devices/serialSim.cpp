#include "tests/devices/serialSim.h"

PtyPlayer::PtyPlayer(Answer a) : answer_(std::move(a))
{
    thread_ = std::thread([this] {
        QByteArray pending;
        while (!stop_) {
            const QByteArray got = pty.received(5);
            if (!got.isEmpty()) {
                std::lock_guard<std::mutex> hold(lock_);
                all_ += got;
                pending += got;
            }
            const QByteArray out = answer_(pending);
            if (!out.isEmpty())
                pty.send(out);
        }
    });
}

PtyPlayer::~PtyPlayer()
{
    stop_ = true;
    thread_.join();
}

QByteArray PtyPlayer::all()
{
    std::lock_guard<std::mutex> hold(lock_);
    return all_;
}

PtyLineDevice::PtyLineDevice(Answer a)
    : answer_(std::move(a)), player_([this](QByteArray& pending) {
          QByteArray out;
          qsizetype end;
          while ((end = pending.indexOf("\r\n")) >= 0) {
              const QByteArray line = pending.left(end);
              pending.remove(0, end + 2);
              {
                  std::lock_guard<std::mutex> hold(lock_);
                  lines_ << QString::fromLatin1(line);
              }
              out += answer_(line);
          }
          return out;
      }),
      pty(player_.pty)
{
}

QStringList PtyLineDevice::lines()
{
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
}
