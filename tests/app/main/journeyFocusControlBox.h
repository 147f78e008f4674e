#pragma once
// The journeys' Olympus control box on a pseudo-terminal (the microscope body whose unit 2 is the
// focus), the program started with the body on it, and the Focus Control window's fields and
// buttons driven as a user does.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace journey::focusControlBox {

// The control box on a pseudo-terminal: every line the program writes is kept; queries are
// answered logged in and at 0, commands acknowledged with "+".
class ControlBox {
public:
    ControlBox()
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
    ~ControlBox()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }
    ControlBox(const ControlBox&) = delete;
    ControlBox& operator=(const ControlBox&) = delete;
    QList<QByteArray> lines()
    {
        std::lock_guard<std::mutex> hold(linesLock_);
        return lines_;
    }
    QString path;
    // Where unit 2 says the focus stands, in 0.01 µm (as if the stand's hand switch had put it
    // there: the box's moves leave it).
    std::atomic<int> focusCounts{0};

private:
    QByteArray answer(const QByteArray& line) const
    {
        if (line.endsWith("LOG?"))
            return line.left(line.size() - 1) + " IN\r\n";
        if (line == "2POS?")
            return "2POS " + QByteArray::number(focusCounts.load()) + "\r\n";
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
                const QByteArray reply = answer(line);
                if (!reply.isEmpty())
                    (void)!::write(master_, reply.constData(), size_t(reply.size()));
            }
        }
    }
    int master_ = -1;
    int slave_ = -1;  // kept open so the line never hangs up
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex linesLock_;
    QList<QByteArray> lines_;
};

inline const QString kFocus = QStringLiteral("Focus Control");

// The focus control names its controls by their tags.
inline QWidget* focusControl(int tag)
{
    QWidget* w = window(kFocus);
    return w ? w->findChild<QWidget*>(QString::number(tag)) : nullptr;
}

// Types a number into one of the focus control's fields and ends it with Return, as a user
// does (which once also pressed "On line" and took the drive off line).
inline void typeFocusNumber(int tag, const QString& text)
{
    step(QStringLiteral("type %1 into the focus control's field %2").arg(text).arg(tag));
    post([tag, text] {
        auto* box = qobject_cast<QDoubleSpinBox*>(focusControl(tag));
        if (!box)
            return;
        box->setFocus(Qt::MouseFocusReason);
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    });
    waitFor(QStringLiteral("the field %1 holds %2").arg(tag).arg(text), [tag, text] {
        return onMain([tag, text] {
            auto* box = qobject_cast<QDoubleSpinBox*>(focusControl(tag));
            return box && box->value() == text.toDouble();
        });
    });
}

inline bool focusBoxOn(int tag)
{
    return onMain([tag] {
        auto* b = qobject_cast<QAbstractButton*>(focusControl(tag));
        return b && b->isChecked();
    });
}

inline void clickFocusButton(int tag)
{
    step(QStringLiteral("press the focus control's button %1").arg(tag));
    post([tag] {
        if (auto* b = qobject_cast<QAbstractButton*>(focusControl(tag)))
            b->click();
    });
}

// The program started with the microscope body on the control box's pseudo-terminal: its port
// typed into the rig sheet (the pseudo-terminal is no adaptor the sheet lists), and OK.
inline void startWithTheBodyOnTheControlBox(const ControlBox& box)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString sheet = QStringLiteral("Rig devices");
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("Rig devices...")});
    waitFor(QStringLiteral("the sheet \"Rig devices\" in front and modal"), [sheet] {
        return onMain([sheet] {
            QWidget* w = window(sheet);
            return w && QApplication::activeModalWidget() == w;
        });
    });
    step(QStringLiteral("type the control box's port into the microscope body's field"));
    post([sheet, &box] {
        QWidget* w = window(sheet);
        auto* chooser = w ? w->findChild<QComboBox*>(QStringLiteral("RigDevicePortMicroscopeBody")) : nullptr;
        if (chooser && chooser->lineEdit()) {
            chooser->lineEdit()->setFocus(Qt::MouseFocusReason);
            chooser->lineEdit()->selectAll();
            QTest::keyClicks(chooser->lineEdit(), box.path);
        }
    });
    waitFor(QStringLiteral("the port in the field"), [sheet, &box] {
        return onMain([sheet, &box] {
            QWidget* w = window(sheet);
            auto* chooser = w ? w->findChild<QComboBox*>(QStringLiteral("RigDevicePortMicroscopeBody")) : nullptr;
            return chooser && chooser->currentText() == box.path;
        });
    });
    click(sheet, QStringLiteral("OK"));
    waitWindowGone(sheet);
}

} // namespace journey::focusControlBox
