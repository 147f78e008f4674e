// Devices › "Rig devices..." names the microscope body's port (a pseudo-terminal playing the
// Olympus control box, whose unit 2 is the focus), then Devices › "Focus Control..." with a
// series planned from 20 µm down to 0 µm, the power level α typed as 50 and λ as 10 (β left at
// 0): the power curve is the level 50 at every height of the series, a line across the whole
// plot. Its heights fall along the x axis, which runs from the start to the end height; the
// curve was drawn as a single dot in one pixel column, every height reduced into the first one.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyFocusControlBox.h"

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

using namespace journey::focusControlBox;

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
