// The microscope body named under Devices › "Rig devices...": from then on the stand's hand switch
// is followed. The Olympus control box is played on a pseudo-terminal; its report of the first
// shutter's key has the program ask that shutter's state and switch it over.
#include "tests/app/main/journey.h"

#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace journey;

namespace {

// The control box: every line the program writes is kept and answered as the box answers it
// (logged in, the first shutter in, every command acknowledged with "+").
class HandSwitchBox {
public:
    HandSwitchBox()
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
    ~HandSwitchBox()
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
    static QByteArray answerTo(const QByteArray& line)
    {
        if (line.endsWith("LOG?"))
            return line.left(line.size() - 1) + " IN\r\n";
        if (line == "1SHUT1?")
            return "1SHUT1 IN\r\n";
        if (line.endsWith("?"))
            return line.left(line.size() - 1) + " 0\r\n";
        const qsizetype blank = line.indexOf(' ');
        return blank > 0 ? line.left(blank + 1) + "+\r\n" : QByteArray();
    }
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
                const QByteArray answer = answerTo(line);
                if (!answer.isEmpty())
                    send(answer);
            }
        }
    }
    int master_ = -1;
    int slave_ = -1;  // kept open so the line never hangs up
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex linesLock_, writeLock_;
    QList<QByteArray> lines_;
};

} // namespace

JOURNEY(rig_body_follows_the_stands_hand_switch)
{
    HandSwitchBox box;
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    const QString sheet = QStringLiteral("Rig devices");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("Rig devices...")});
    waitFor(QStringLiteral("the sheet \"Rig devices\" in front and modal"), [sheet] {
        return onMain([sheet] {
            QWidget* w = window(sheet);
            return w && QApplication::activeModalWidget() == w;
        });
    });
    // The pseudo-terminal is no adaptor the sheet lists: its name is typed, as a user types a path.
    step(QStringLiteral("type the control box's port into the microscope body's field"));
    const QString path = box.path;
    post([sheet, path] {
        QWidget* w = window(sheet);
        auto* chooser = w ? w->findChild<QComboBox*>(QStringLiteral("RigDevicePortMicroscopeBody")) : nullptr;
        if (chooser && chooser->lineEdit()) {
            chooser->lineEdit()->setFocus(Qt::MouseFocusReason);
            chooser->lineEdit()->selectAll();
            QTest::keyClicks(chooser->lineEdit(), path);
        }
    });
    waitFor(QStringLiteral("the port in the microscope body's field"), [sheet, path] {
        return onMain([sheet, path] {
            QWidget* w = window(sheet);
            auto* chooser = w ? w->findChild<QComboBox*>(QStringLiteral("RigDevicePortMicroscopeBody")) : nullptr;
            return chooser && chooser->currentText() == path;
        });
    });
    click(sheet, QStringLiteral("OK"));
    waitWindowGone(sheet);

    step(QStringLiteral("the control box reports the first shutter's key (hand-switch word 800000)"));
    box.send("1SW 800000\r\n");
    waitFor(QStringLiteral("the first shutter switched over by its key"),
            [&box] { return box.lines().contains("1SHUT1 OUT"); });
    const QList<QByteArray> lines = box.lines();
    check(lines.indexOf("1SHUT1?") >= 0 && lines.indexOf("1SHUT1?") < lines.indexOf("1SHUT1 OUT"),
          QStringLiteral("the shutter's state was asked before it was switched"));
    check(lines.count("1SHUT1 OUT") == 1, QStringLiteral("one key press switches the shutter once"));
    quit();
}
