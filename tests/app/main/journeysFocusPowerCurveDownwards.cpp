// Devices › "Rig devices..." names the microscope body's port (a pseudo-terminal playing the
// Olympus control box, whose unit 2 is the focus), then Devices › "Focus Control..." with a
// series planned from 20 µm down to 0 µm, the power level α typed as 50 and λ as 10 (β left at
// 0): the power curve is the level 50 at every height of the series, a line across the whole
// plot. Its heights fall along the x axis, which runs from the start to the end height; the
// curve was drawn as a single dot in one pixel column, every height reduced into the first one.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QList>
#include <QPixmap>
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

using namespace journey;

namespace qvj_journeysFocusPowerCurveDownwards {

namespace focusPowerJourney {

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

const QString kFocus = QStringLiteral("Focus Control");

// The focus control names its controls by their tags.
QWidget* focusControl(int tag)
{
    QWidget* w = window(kFocus);
    return w ? w->findChild<QWidget*>(QString::number(tag)) : nullptr;
}

// Types a number into one of the focus control's fields and ends it with Return, as a user
// does (which once also pressed "On line" and took the drive off line).
void typeFocusNumber(int tag, const QString& text)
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

bool focusBoxOn(int tag)
{
    return onMain([tag] {
        auto* b = qobject_cast<QAbstractButton*>(focusControl(tag));
        return b && b->isChecked();
    });
}

void clickFocusButton(int tag)
{
    step(QStringLiteral("press the focus control's button %1").arg(tag));
    post([tag] {
        if (auto* b = qobject_cast<QAbstractButton*>(focusControl(tag)))
            b->click();
    });
}

// The program started with the microscope body on the control box's pseudo-terminal: its port
// typed into the rig sheet (the pseudo-terminal is no adaptor the sheet lists), and OK.
void startWithTheBodyOnTheControlBox(const ControlBox& box)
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

// Types a number into one of the power fields (a line edit) and ends it with Return.
void typePowerField(int tag, const QString& text)
{
    step(QStringLiteral("type %1 into the focus control's power field %2").arg(text).arg(tag));
    post([tag, text] {
        auto* field = qobject_cast<QLineEdit*>(focusControl(tag));
        if (!field)
            return;
        field->setFocus(Qt::MouseFocusReason);
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    });
    waitFor(QStringLiteral("the power field %1 holds %2").arg(tag).arg(text), [tag, text] {
        return onMain([tag, text] {
            auto* field = qobject_cast<QLineEdit*>(focusControl(tag));
            return field && field->text().toDouble() == text.toDouble();
        });
    });
}

struct CurveColumns {
    int width = 0;
    int drawn = 0; // columns holding a dark pixel in the plot's middle rows
};

// The power plot drawn as it shows, and the columns where a dark pixel stands between a fifth and
// four fifths of its height, where the level 50 of the axis from 0 to 100 lies (the x axis and
// its labels lie below, and only the y axis's own line and labels stand there besides).
CurveColumns curveColumns()
{
    return onMain([] {
        CurveColumns out;
        QWidget* w = window(kFocus);
        QWidget* plot = w ? w->findChild<QWidget*>(QStringLiteral("aomPlot")) : nullptr;
        if (!plot)
            return out;
        const QImage picture = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        out.width = picture.width();
        const int top = picture.height() / 5, bottom = picture.height() * 4 / 5;
        for (int x = 0; x < picture.width(); ++x) {
            for (int y = top; y < bottom; ++y) {
                if (qGray(picture.pixel(x, y)) < 160) {
                    ++out.drawn;
                    break;
                }
            }
        }
        return out;
    });
}

} // namespace focusPowerJourney

JOURNEY(focus_power_curve_of_a_series_downwards_spans_the_plot)
{
    focusPowerJourney::ControlBox box;
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    focusPowerJourney::startWithTheBodyOnTheControlBox(box);
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("Focus Control...")});
    waitWindow(focusPowerJourney::kFocus);
    // The series from 20 µm down to the end height 0 µm, the level α = 50 and the length λ =
    // 10 µm (a curve needs one; with β at 0 it leaves the level at α).
    focusPowerJourney::typeFocusNumber(7, QStringLiteral("0"));
    focusPowerJourney::typeFocusNumber(5, QStringLiteral("20"));
    focusPowerJourney::typePowerField(53, QStringLiteral("50"));
    focusPowerJourney::typePowerField(55, QStringLiteral("10"));
    step(QStringLiteral("the curve drawn across the plot"));
    const focusPowerJourney::CurveColumns seen = focusPowerJourney::curveColumns();
    check(seen.width > 100, QStringLiteral("the power plot shown, %1 pixels wide").arg(seen.width));
    // The curve covers the x axis from its start to its end: well over half the plot's width
    // (the rest is the y axis and the margins).
    check(seen.drawn * 2 > seen.width,
          QStringLiteral("the curve in %1 of the plot's %2 pixel columns").arg(seen.drawn).arg(seen.width));
    quit();
}

// Quitting while a height is being typed into the Focus Control window: as the window goes, its
// field loses the keyboard and ends the typing, which used to reach the window's part already
// gone and end the program with a crash instead of its quit.
JOURNEY(focus_control_quit_while_a_height_is_typed_ends_cleanly)
{
    focusPowerJourney::ControlBox box;
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    focusPowerJourney::startWithTheBodyOnTheControlBox(box);
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("Focus Control...")});
    waitWindow(focusPowerJourney::kFocus);
    step(QStringLiteral("type 5 into the focus height without ending it"));
    post([] {
        auto* height = qobject_cast<QDoubleSpinBox*>(focusPowerJourney::focusControl(3));
        if (!height)
            return;
        height->setFocus(Qt::MouseFocusReason);
        height->selectAll();
        QTest::keyClicks(height, QStringLiteral("5"));
    });
    waitFor(QStringLiteral("the height field holding the typed 5 with the keyboard"), [] {
        auto* height = qobject_cast<QDoubleSpinBox*>(focusPowerJourney::focusControl(3));
        return height && height->hasFocus() && height->cleanText() == QStringLiteral("5");
    });
    quit();
}

} // namespace qvj_journeysFocusPowerCurveDownwards
