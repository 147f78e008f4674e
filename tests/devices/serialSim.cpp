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
