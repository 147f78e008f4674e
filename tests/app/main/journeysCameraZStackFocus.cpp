// A camera z stack on the rig's focus drive, set up as a user sets it up: Devices › "Rig
// devices..." names the microscope body's port (a pseudo-terminal playing the Olympus control
// box, whose unit 2 is the focus), Devices › "Focus Control..." plans a series that goes with the
// sequence, and the camera panel's run takes it: the focus steps to every slice's height and
// comes back where the stack started; a take with a series that goes with the live image builds
// its stack slice by slice and ends showing its last slice. The window's height field shows
// where the control box says the focus stands.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyFocusControlBox.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "devices/Autofocus.h"
#include "plot/graph.h"
#include "plot/graphAxis.h"
#include "plot/plotXY.h"
#include "plot/view/GraphViewNS.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QList>
#include <QPixmap>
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

namespace qvj_journeysCameraZStackFocus {

namespace cameraZStackFocusJourney {

using namespace journey::focusControlBox;

const QString kPanel = QStringLiteral("CCD");

// The Focus Control window opened, its focus on line and a series to 2 µm typed (in the offered
// steps of 1 µm: slices at 0 and 1 µm).
void openFocusControlWithASeriesToTwo()
{
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("Focus Control...")});
    waitWindow(kFocus);
    if (!focusBoxOn(1)) {
        clickFocusButton(1);
        waitFor(QStringLiteral("the focus on line"), [] { return focusBoxOn(1); });
    }
    typeFocusNumber(7, QStringLiteral("2"));
}

// The camera panel brought up from the Window menu and its Take pressed once; waits for the
// take to end (generously: it moves the focus through its slices first). The number of lines
// the control box had before the take.
qsizetype takeOneFullFrame(ControlBox& box)
{
    chooseMenu({QStringLiteral("Window"), kPanel});
    waitWindow(kPanel);
    const qsizetype before = box.lines().size();
    const int ended = onMain([] { return int(BioImageDialog::panel(0)->fullImage.runsEnded.load()); });
    step(QStringLiteral("take"));
    click(kPanel, 28);
    waitFor(
        QStringLiteral("the take ended"),
        [ended] {
            return onMain([ended] {
                BioImageDialog* p = BioImageDialog::panel(0);
                return p->status == 0 && p->fullImage.runsEnded.load() > ended;
            });
        },
        120000);
    return before;
}

// Devices › Focus Control..., and its "on line" switch ticked when it is not.
void openFocusControlOnLine()
{
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("Focus Control...")});
    waitWindow(kFocus);
    if (!focusBoxOn(1)) {
        clickFocusButton(1);
        waitFor(QStringLiteral("the focus on line"), [] { return focusBoxOn(1); });
    }
}

} // namespace cameraZStackFocusJourney


JOURNEY(camera_z_stack_steps_the_focus_through_its_slices)
{
    cameraZStackFocusJourney::ControlBox box;
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    cameraZStackFocusJourney::startWithTheBodyOnTheControlBox(box);

    // A series from 0 to 2 µm in the offered steps of 1 µm that goes with the sequence: its
    // slices stand at 0 and 1 µm.
    cameraZStackFocusJourney::openFocusControlWithASeriesToTwo();
    check(cameraZStackFocusJourney::focusBoxOn(1), QStringLiteral("the focus still on line after Return in a field"));
    cameraZStackFocusJourney::clickFocusButton(21);
    waitFor(QStringLiteral("the series goes with the sequence"), [] { return cameraZStackFocusJourney::focusBoxOn(21); });

    chooseMenu({QStringLiteral("Window"), cameraZStackFocusJourney::kPanel});
    waitWindow(cameraZStackFocusJourney::kPanel);
    const qsizetype before = box.lines().size();
    click(cameraZStackFocusJourney::kPanel, 1);
    waitFor(
        QStringLiteral("the run taken as a stack of two slices"),
        [] {
            BioImageDialog* p = BioImageDialog::panel(0);
            return p->status == 0 && p->seqImage.hasUnsavedRun && p->seqImage.zCount == 2;
        },
        120000);

    // The heights go to unit 2 in 0.01 µm: 1 µm is 100, the start height 0.
    const QList<QByteArray> all = box.lines();
    QList<QByteArray> moves;
    for (qsizetype i = before; i < all.size(); ++i)
        if (all[i].startsWith("2MOV "))
            moves << all[i];
    int up = 0, down = 0;
    for (const QByteArray& m : moves) {
        up += m.endsWith(",100") ? 1 : 0;
        down += m.endsWith(",0") ? 1 : 0;
    }
    const int64_t frames = BioImageDialog::panel(0)->seqImage.frameCount.load();
    check(frames >= 1 && up == frames,
          QStringLiteral("the focus went up to the second slice at 1 µm once in each of the %1 frames").arg(frames));
    check(up + down == moves.size(), QStringLiteral("every move went to a slice of the stack"));
    check(!moves.isEmpty() && moves.back().endsWith(",0"),
          QStringLiteral("the run ended with the focus back at the start height 0"));

    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(QStringLiteral("Save the sequence?"));
    click(QStringLiteral("Save the sequence?"), QStringLiteral("Don't Save"));
    quitChosen();
}

// A take of the full frame with a series that goes with the live image: the take builds its
// stack slice by slice through the rig's focus (a slice at 0 and one at 1 µm), and ends showing
// its last slice, drawn as the dummy camera's blank frame looks.
JOURNEY(camera_z_stack_take_ends_showing_its_last_slice)
{
    cameraZStackFocusJourney::ControlBox box;
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    cameraZStackFocusJourney::startWithTheBodyOnTheControlBox(box);

    // A series from 0 to 2 µm in the offered steps of 1 µm that goes with the live image.
    cameraZStackFocusJourney::openFocusControlWithASeriesToTwo();
    cameraZStackFocusJourney::clickFocusButton(20);
    waitFor(QStringLiteral("the series goes with the live image"), [] { return cameraZStackFocusJourney::focusBoxOn(20); });

    const qsizetype before = cameraZStackFocusJourney::takeOneFullFrame(box);

    const BioImageDialog::FullImageT& full = BioImageDialog::panel(0)->fullImage;
    check(full.lastResult == 0, QStringLiteral("the take succeeded"));
    check(onMain([] { return BioImageDialog::panel(0)->fullImage.zCount; }) == 2, QStringLiteral("the take was a stack of the series' two slices"));
    check(onMain([] { return BioImageDialog::panel(0)->fullImage.currentZSlice(); }) == 1,
          QStringLiteral("the full frame shows the stack's last slice"));
    const QList<QByteArray> all = box.lines();
    QList<QByteArray> moves;
    for (qsizetype i = before; i < all.size(); ++i)
        if (all[i].startsWith("2MOV "))
            moves << all[i];
    // The drive stands at 0, the first slice's height, already: the take moves it up to the
    // second slice only.
    check(moves.size() == 1 && moves[0].endsWith(",100"),
          QStringLiteral("the focus went up to the second slice at 1 µm (moves: %1)").arg(QString::fromLatin1(moves.join(" | "))));

    waitWindow(QStringLiteral("CCD full frame"), 10000);
    waitFor(QStringLiteral("the last slice drawn black"), [] {
        return onMain([] {
            CameraImageWindowT* w = journeySteps::cameraFullFrameWindow();
            if (!w || !w->view())
                return false;
            const QImage picture = w->view()->pixmap().toImage();
            return !picture.isNull() && qGray(picture.pixel(picture.width() / 2, picture.height() / 2)) == 0;
        });
    });
    quit();
}

// The focus stands where the stand's hand switch put it, 42.5 µm by the control box: the Focus
// Control window's height field comes to show that height, and "From = current" starts the series
// there (the field showed 0 and put 0 there).
JOURNEY(focus_control_shows_the_height_the_stand_reports)
{
    cameraZStackFocusJourney::ControlBox box;
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    box.focusCounts = 4250;
    cameraZStackFocusJourney::startWithTheBodyOnTheControlBox(box);
    cameraZStackFocusJourney::openFocusControlOnLine();
    check(onMain([] {
              FocusDrive* d = FocusDrive::shared();
              return d && d->origin == 0.0f && !d->isInverted();
          }),
          QStringLiteral("heights count from the drive's zero upwards"));
    const auto fieldShows = [](int tag, double value) {
        return onMain([tag, value] {
            auto* b = qobject_cast<QDoubleSpinBox*>(cameraZStackFocusJourney::focusControl(tag));
            return b && b->value() == value;
        });
    };
    const double stands = box.focusCounts.load() / 100.0;
    waitFor(QStringLiteral("the height field showing the %1 µm the box reports").arg(stands),
            [&] { return fieldShows(3, stands); });
    cameraZStackFocusJourney::clickFocusButton(32);
    waitFor(QStringLiteral("the series' start at %1 µm").arg(stands), [&] { return fieldShows(5, stands); });
    quit();
}

// The Focus Control window's power plot is read against the series it belongs to: with the
// series typed to end at 80 µm, its graph runs from the start height 0 to 80 µm across and from 0
// to 100 up, one value per column of the plot as drawn (the plot had no scale at all).
JOURNEY(focus_control_power_plot_spans_the_series_heights)
{
    cameraZStackFocusJourney::ControlBox box;
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    cameraZStackFocusJourney::startWithTheBodyOnTheControlBox(box);
    cameraZStackFocusJourney::openFocusControlOnLine();
    cameraZStackFocusJourney::typeFocusNumber(7, QStringLiteral("80"));
    waitFor(QStringLiteral("the power plot drawn from 0 to 80 µm across and 0 to 100 up"), [] {
        return onMain([] {
            QWidget* w = window(cameraZStackFocusJourney::kFocus);
            auto* view = w ? w->findChild<GraphViewNS*>(QStringLiteral("aomPlot")) : nullptr;
            if (!view || view->grab().isNull())
                return false;
            graph::Graph* g = view->graph();
            if (g->xAxes.count() < 1 || g->yAxes.count() < 1 || g->plots.count() < 1)
                return false;
            const graph::Axis* x = g->xAxes.elementAt(0);
            const graph::Axis* y = g->yAxes.elementAt(0);
            auto* curve = dynamic_cast<graph::PlotXY<double, double>*>(g->plots.elementAt(0));
            return x->start == 0.0 && x->start + x->length == 80.0 && y->start == 0.0 && y->start + y->length == 100.0 &&
                   curve && curve->yData.count() == 1 && curve->yData.elementAt(0)->count() == view->width();
        });
    });
    quit();
}

// A series from 0 to 1 µm typed as 1000 steps, the most the steps field takes: a step of 0.001
// µm is finer than the step field shows, so the step becomes 0.1 µm and the steps field follows
// with the 10 steps of 0.1 µm in 1 µm; a take with the series then builds a stack of those 10
// slices (it went to 1000 slices of 0.001 µm, with the step field showing 0.1).
JOURNEY(focus_control_step_count_too_fine_for_the_step_field_takes_the_step_shown)
{
    cameraZStackFocusJourney::ControlBox box;
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    cameraZStackFocusJourney::startWithTheBodyOnTheControlBox(box);
    cameraZStackFocusJourney::openFocusControlOnLine();
    cameraZStackFocusJourney::typeFocusNumber(7, QStringLiteral("1"));
    step(QStringLiteral("type 1000 into the focus control's steps field"));
    post([] {
        auto* steps = qobject_cast<QDoubleSpinBox*>(cameraZStackFocusJourney::focusControl(9));
        if (!steps)
            return;
        steps->setFocus(Qt::MouseFocusReason);
        steps->selectAll();
        QTest::keyClicks(steps, QStringLiteral("1000"));
        QTest::keyClick(steps, Qt::Key_Return);
    });
    const auto fieldShows = [](int tag, double value) {
        return onMain([tag, value] {
            auto* b = qobject_cast<QDoubleSpinBox*>(cameraZStackFocusJourney::focusControl(tag));
            return b && b->value() == value;
        });
    };
    waitFor(QStringLiteral("the step field showing 0.1 and the steps field 10"),
            [&] { return fieldShows(11, 0.1) && fieldShows(9, 10.0); });
    cameraZStackFocusJourney::clickFocusButton(20);
    waitFor(QStringLiteral("the series goes with the live image"), [] { return cameraZStackFocusJourney::focusBoxOn(20); });
    cameraZStackFocusJourney::takeOneFullFrame(box);
    check(BioImageDialog::panel(0)->fullImage.lastResult == 0, QStringLiteral("the take succeeded"));
    const int slices = onMain([] { return int(BioImageDialog::panel(0)->fullImage.zCount); });
    check(slices == 10, QStringLiteral("the take was a stack of the 10 slices the fields show (%1)").arg(slices));
    quit();
}

// A series from 0 to 1 µm in steps of 0.25 µm, typed into the step field: the steps field shows
// the 4 steps, and a take with the series builds a stack of 4 slices (the field took one decimal
// only, so the step became 0.2 µm and the stack 5 slices).
JOURNEY(focus_control_takes_a_step_typed_to_two_decimals)
{
    cameraZStackFocusJourney::ControlBox box;
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    cameraZStackFocusJourney::startWithTheBodyOnTheControlBox(box);
    cameraZStackFocusJourney::openFocusControlOnLine();
    cameraZStackFocusJourney::typeFocusNumber(7, QStringLiteral("1"));
    cameraZStackFocusJourney::typeFocusNumber(11, QStringLiteral("0.25"));
    waitFor(QStringLiteral("the steps field showing 4"), [] {
        return onMain([] {
            auto* b = qobject_cast<QDoubleSpinBox*>(cameraZStackFocusJourney::focusControl(9));
            return b && b->value() == 4.0;
        });
    });
    cameraZStackFocusJourney::clickFocusButton(20);
    waitFor(QStringLiteral("the series goes with the live image"), [] { return cameraZStackFocusJourney::focusBoxOn(20); });
    cameraZStackFocusJourney::takeOneFullFrame(box);
    check(BioImageDialog::panel(0)->fullImage.lastResult == 0, QStringLiteral("the take succeeded"));
    const int slices = onMain([] { return int(BioImageDialog::panel(0)->fullImage.zCount); });
    check(slices == 4, QStringLiteral("the take was a stack of 4 slices 0.25 µm apart (%1)").arg(slices));
    quit();
}

// The autofocus box's "before each full frame" switch ticked in the Focus Control window: the
// camera panel's next take first runs the autofocus. The focus stands at 50 µm (put there by the
// stand's hand switch); the offered method (normalized variance, the body has no zero-drift unit)
// scans the offered ±10 µm around it, so the first move the control box hears after the take is
// pressed goes down to 40 µm (4000 in 0.01 µm).
JOURNEY(autofocus_switch_runs_the_autofocus_before_a_take)
{
    cameraZStackFocusJourney::ControlBox box;
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    box.focusCounts = 5000;
    cameraZStackFocusJourney::startWithTheBodyOnTheControlBox(box);
    cameraZStackFocusJourney::openFocusControlOnLine();
    check(!cameraZStackFocusJourney::focusBoxOn(106), QStringLiteral("the switch \"before each full frame\" starts off"));
    cameraZStackFocusJourney::clickFocusButton(106);
    waitFor(QStringLiteral("the switch \"before each full frame\" ticked"),
            [] { return cameraZStackFocusJourney::focusBoxOn(106); });

    const qsizetype before = cameraZStackFocusJourney::takeOneFullFrame(box);
    const QList<QByteArray> all = box.lines();
    QList<QByteArray> moves;
    for (qsizetype i = before; i < all.size(); ++i)
        if (all[i].startsWith("2MOV "))
            moves << all[i];
    check(!moves.isEmpty() && moves.front() == "2MOV N,4000",
          QStringLiteral("the take's autofocus stepped first to 10 µm below the focus at 50 µm (moves: %1)")
              .arg(QString::fromLatin1(moves.join(" | "))));
    quit();
}

// The autofocus box's buttons follow the camera: while the camera panel's focus run goes, the
// image-based autofocus (the offered method) would take frames from a busy camera, so "Autofocus
// and measure offset" is greyed; stopped, it is free again.
JOURNEY(autofocus_buttons_are_greyed_while_the_camera_is_busy)
{
    cameraZStackFocusJourney::ControlBox box;
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    cameraZStackFocusJourney::startWithTheBodyOnTheControlBox(box);
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("Focus Control...")});
    waitWindow(cameraZStackFocusJourney::kFocus);
    const auto measureButtonEnabled = [] {
        return onMain([] {
            QWidget* b = cameraZStackFocusJourney::focusControl(102);
            return b && b->isEnabled();
        });
    };
    check(measureButtonEnabled(), QStringLiteral("\"Autofocus and measure offset\" is free while the camera is idle"));

    chooseMenu({QStringLiteral("Window"), cameraZStackFocusJourney::kPanel});
    waitWindow(cameraZStackFocusJourney::kPanel);
    step(QStringLiteral("focus"));
    click(cameraZStackFocusJourney::kPanel, 34);
    waitFor(QStringLiteral("the focus run going"), [] {
        return onMain([] { return (BioImageDialog::panel(0)->status & BioImageDialog::kFocus) != 0; });
    });
    waitFor(QStringLiteral("\"Autofocus and measure offset\" greyed"), [&] { return !measureButtonEnabled(); });
    step(QStringLiteral("stop the focus"));
    click(cameraZStackFocusJourney::kPanel, 34);
    waitFor(QStringLiteral("the focus stopped"), [] { return onMain([] { return BioImageDialog::panel(0)->status == 0; }); });
    waitFor(QStringLiteral("\"Autofocus and measure offset\" free again"), measureButtonEnabled);
    quit();
}

} // namespace qvj_journeysCameraZStackFocus
