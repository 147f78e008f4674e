// The rig's serial devices named under Devices › "Rig devices...", each played on a
// pseudo-terminal: the microscope body, whose hand switch is followed from then on (the control
// box's report of the first shutter's key has the program ask that shutter's state and switch it
// over; a focus jog's stop that the box refuses with an error lacking its number is sent again),
// and the XY stage, whose location loop takes a location added while it runs from the next
// pass on, whose start button comes back with the first location added after Delete took the
// last, whose save panel for the files' base name opens beside the camera's full-frame file,
// whose next files take the name of a file chosen while it runs, and whose window opens with
// each map telling the area it covers and a first zoom rectangle around the map's centre, its
// map moving the stage by the left button only, and whose arrow keys move the stage as the
// window opens and after a click on one of its buttons.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyLineBox.h"

#include "acquisition/BioImageDialog.h"
#include "core/pref.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

using namespace journey;

namespace qvj_journeysRigHandSwitch {

namespace {

// The Olympus control box: logged in, the first shutter in, every command acknowledged with "+".
QByteArray controlBoxAnswer(const QByteArray& line)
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

// Types a port into the sheet's field of one device kind (the pseudo-terminal is no adaptor the
// sheet lists: its name is typed, as a user types a path) and confirms the sheet.
void nameRigPort(const char* kindKey, const QString& path)
{
    const QString sheet = QStringLiteral("Rig devices");
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("Rig devices...")});
    waitFor(QStringLiteral("the sheet \"Rig devices\" in front and modal"), [sheet] {
        return onMain([sheet] {
            QWidget* w = window(sheet);
            return w && QApplication::activeModalWidget() == w;
        });
    });
    const QString key = QString::fromLatin1(kindKey);
    step(QStringLiteral("type the port into the field %1").arg(key));
    post([sheet, key, path] {
        QWidget* w = window(sheet);
        auto* chooser = w ? w->findChild<QComboBox*>(key) : nullptr;
        if (chooser && chooser->lineEdit()) {
            chooser->lineEdit()->setFocus(Qt::MouseFocusReason);
            chooser->lineEdit()->selectAll();
            QTest::keyClicks(chooser->lineEdit(), path);
        }
    });
    waitFor(QStringLiteral("the port in the field"), [sheet, key, path] {
        return onMain([sheet, key, path] {
            QWidget* w = window(sheet);
            auto* chooser = w ? w->findChild<QComboBox*>(key) : nullptr;
            return chooser && chooser->currentText() == path;
        });
    });
    click(sheet, QStringLiteral("OK"));
    waitWindowGone(sheet);
}

// The two-axis Sigma controller: absolute targets in pulses (500 a millimetre), reached at "G:".
struct Sigma {
    std::mutex lock;
    long x = 0, y = 0, tx = 0, ty = 0;
    std::vector<long> targetsX;  // every x target sent, in order
};

std::function<QByteArray(const QByteArray&)> sigmaAnswer(const std::shared_ptr<Sigma>& sigma)
{
    return [sigma](const QByteArray& l) -> QByteArray {
        std::lock_guard<std::mutex> hold(sigma->lock);
        if (l.startsWith("A:W")) {
            const QList<QByteArray> parts =
                QByteArray(l.mid(3)).replace("P", "").replace("+", " +").replace("-", " -").simplified().split(' ');
            if (parts.size() != 2)
                return "NG\r\n";
            sigma->tx = parts[0].toLong();
            sigma->ty = parts[1].toLong();
            sigma->targetsX.push_back(sigma->tx);
            return "OK\r\n";
        }
        if (l == "G:") {
            sigma->x = sigma->tx;
            sigma->y = sigma->ty;
            return "OK\r\n";
        }
        if (l == "!:")
            return "R\r\n";
        if (l == "Q:")
            return QByteArray::number(qlonglong(sigma->x)) + "," + QByteArray::number(qlonglong(sigma->y)) + ",K,K,R\r\n";
        return {};
    };
}

// The program started with the XY stage's port named as the pseudo-terminal `box`, and its
// window opened from Devices › "Stage Controller..."; its title. The preferences hold a pass
// count of the location loop no journey reaches (as a lab imaging one field for hours keeps it):
// a loop then runs until the journey stops it, so no step has to come before the last pass of
// the default ten.
QString openStageWindowOn(const LineBox& box)
{
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the stage controller"));
    start();
    runOnMain([] { Pref(QStringLiteral("StageController_loopN")).setValue(1000000); });
    waitWindow(QStringLiteral("Log"));
    nameRigPort("RigDevicePortXYStage", box.path);
    const QString stage = QStringLiteral("stage controller");
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("Stage Controller...")});
    waitWindow(stage);
    return stage;
}

// The locations in the stage window's table; -1 without the table.
int stageLocations(const QString& stage)
{
    return onMain([stage] {
        auto* t = qobject_cast<QListWidget*>(control(stage, 600));
        return t ? t->count() : -1;
    });
}

// Whether the stage window's loop button offers "start" and takes a click.
bool stageStartOffered(const QString& stage)
{
    return onMain([stage] {
        auto* b = qobject_cast<QAbstractButton*>(control(stage, 612));
        return b && b->text() == QStringLiteral("start") && b->isEnabled();
    });
}

// The stage's place added to the table with its button; waits (as `what`) for the table to hold
// `rows` locations.
void addStageLocation(const QString& stage, const QString& what, int rows)
{
    click(stage, 601);
    waitFor(what, [stage, rows] { return stageLocations(stage) == rows; });
}

// The running loop's button clicked; waits for the loop to stop after its pass.
void stopStageLoop(const QString& stage)
{
    click(stage, 612);
    waitFor(QStringLiteral("the loop stopped after its pass"), [stage] { return stageStartOffered(stage); });
}

} // namespace

JOURNEY(rig_body_follows_the_stands_hand_switch)
{
    LineBox box(controlBoxAnswer);
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    start();
    waitWindow(QStringLiteral("Log"));
    nameRigPort("RigDevicePortMicroscopeBody", box.path);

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

// The focus jog key of the hand switch (word 100), let go at once: the program drives the focus
// and then stops it. The box refuses the first stop with an error that carries no number; that is
// no acknowledgement, so the stop goes out again, and the second one is taken.
JOURNEY(rig_focus_jog_stop_refused_without_an_error_number_is_sent_again)
{
    std::atomic<int> stops{0};
    LineBox box([&stops](const QByteArray& line) -> QByteArray {
        if (line == "2STOP ")
            return ++stops == 1 ? QByteArray("2STOP !,E\r\n") : QByteArray("2STOP +\r\n");
        return controlBoxAnswer(line);
    });
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the control box"));
    start();
    waitWindow(QStringLiteral("Log"));
    nameRigPort("RigDevicePortMicroscopeBody", box.path);

    step(QStringLiteral("the control box reports the focus jog key (hand-switch word 100)"));
    box.send("1SW 100\r\n");
    // The box counts a stop once it has answered it (after the line is kept).
    waitFor(QStringLiteral("the stop sent a second time after the refused one"), [&stops] { return stops.load() == 2; });
    const QList<QByteArray> lines = box.lines();
    check(lines.indexOf("2MOV N,3000000") >= 0 && lines.indexOf("2MOV N,3000000") < lines.indexOf("2STOP "),
          QStringLiteral("the focus was driven towards N before it was stopped"));
    check(lines.count("2STOP ") == 2, QStringLiteral("two stops sent: %1").arg(lines.count("2STOP ")));
    quit();
}

JOURNEY(rig_stage_loop_takes_a_location_added_while_it_runs)
{
    auto sigma = std::make_shared<Sigma>();
    LineBox box(sigmaAnswer(sigma));
    const QString stage = openStageWindowOn(box);
    type(stage, 201, QStringLiteral("12.5"));
    key(stage, Qt::Key_Return);
    waitFor(QStringLiteral("the stage at x = 12.5 mm"), [sigma] {
        std::lock_guard<std::mutex> hold(sigma->lock);
        return sigma->x == 6250;
    });
    addStageLocation(stage, QStringLiteral("the location in the table"), 1);

    // Start asks for the files' base name first, then runs.
    const QString base = folder() + QStringLiteral("/cell");
    click(stage, 612);
    answerSavePanel(base);
    waitFileWritten(folder() + QStringLiteral("/cell12.50_0.00.dtf"));
    // A second location (the stage stands at the first) added while the loop runs: the next pass
    // takes it, under a name of its own.
    addStageLocation(stage, QStringLiteral("two locations in the table"), 2);
    waitFileWritten(folder() + QStringLiteral("/cell12.50_0.00-1.dtf"));
    stopStageLoop(stage);
    quit();
}

JOURNEY(rig_stage_loop_starts_with_a_location_added_after_delete_took_the_last)
{
    auto sigma = std::make_shared<Sigma>();
    LineBox box(sigmaAnswer(sigma));
    const QString stage = openStageWindowOn(box);
    addStageLocation(stage, QStringLiteral("the location in the table"), 1);

    // The row clicked in the table, then the Delete key: the table is empty and start disabled.
    const QPoint row = onMain([stage] {
        auto* t = qobject_cast<QListWidget*>(control(stage, 600));
        return t && t->count() > 0 ? t->visualItemRect(t->item(0)).center() : QPoint();
    });
    clickAt([stage]() -> QWidget* {
        auto* t = qobject_cast<QListWidget*>(control(stage, 600));
        return t ? t->viewport() : nullptr;
    }, row);
    waitFor(QStringLiteral("the row selected"), [stage] {
        return onMain([stage] {
            auto* t = qobject_cast<QListWidget*>(control(stage, 600));
            return t && t->count() == 1 && t->item(0)->isSelected() && t->hasFocus();
        });
    });
    key(stage, Qt::Key_Delete);
    waitFor(QStringLiteral("the table emptied"), [stage] { return stageLocations(stage) == 0; });
    check(!stageStartOffered(stage), QStringLiteral("start disabled with no location left"));

    // A location added again: start is offered and runs the loop, whose file is the stage's place.
    addStageLocation(stage, QStringLiteral("the new location in the table"), 1);
    check(stageStartOffered(stage), QStringLiteral("start enabled again with a location to visit"));
    click(stage, 612);
    answerSavePanel(folder() + QStringLiteral("/spot"));
    waitFileWritten(folder() + QStringLiteral("/spot0.00_0.00.dtf"));
    stopStageLoop(stage);
    quit();
}

// The camera panel's full-frame file chosen with auto-run's "file...": the stage loop's save
// panel for the files' base name opens in that file's folder, and the loop writes there.
JOURNEY(rig_stage_loop_proposes_its_files_beside_the_full_frame_file)
{
    auto sigma = std::make_shared<Sigma>();
    LineBox box(sigmaAnswer(sigma));
    const QString camera = folder() + QStringLiteral("/camera");
    check(QDir().mkpath(camera), QStringLiteral("a folder for the camera's files"));
    const QString stage = openStageWindowOn(box);

    step(QStringLiteral("auto-run's \"file...\" in the camera panel"));
    const QString panel = QStringLiteral("CCD");
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);
    click(panel, 4008);
    answerSavePanel(camera + QStringLiteral("/live.dtf"));
    waitFor(QStringLiteral("the full-frame file chosen"), [camera] {
        return onMain([] { return BioImageDialog::panel(0) ? BioImageDialog::panel(0)->fullImageURL : QUrl(); }) ==
               QUrl::fromLocalFile(camera + QStringLiteral("/live.dtf"));
    });

    step(QStringLiteral("a location, then start"));
    addStageLocation(stage, QStringLiteral("the location in the table"), 1);
    click(stage, 612);
    const SavePanelOffer offer = savePanelOffer();
    check(offer.folder == QDir(camera).canonicalPath(),
          QStringLiteral("the base name asked for in the full-frame file's folder, not in %1").arg(offer.folder));
    answerSavePanel(camera + QStringLiteral("/cell"));
    waitFileWritten(camera + QStringLiteral("/cell0.00_0.00.dtf"));
    stopStageLoop(stage);
    quit();
}

// Another file chosen with "file..." while the loop runs: the loop's next files take its name and
// folder.
JOURNEY(rig_stage_loop_names_its_next_files_after_a_file_chosen_while_it_runs)
{
    auto sigma = std::make_shared<Sigma>();
    LineBox box(sigmaAnswer(sigma));
    const QString other = folder() + QStringLiteral("/other");
    check(QDir().mkpath(other), QStringLiteral("a second folder for the loop's files"));
    const QString stage = openStageWindowOn(box);
    addStageLocation(stage, QStringLiteral("the location in the table"), 1);
    click(stage, 612);
    answerSavePanel(folder() + QStringLiteral("/cell"));
    waitFileWritten(folder() + QStringLiteral("/cell0.00_0.00.dtf"));

    step(QStringLiteral("\"file...\" while the loop runs"));
    click(stage, 611);
    answerSavePanel(other + QStringLiteral("/spot"));
    waitFor(QStringLiteral("the new base name shown"), [stage] {
        return onMain([stage] {
            auto* f = qobject_cast<QLineEdit*>(control(stage, 610));
            return f && f->text() == QStringLiteral("spot");
        });
    });
    waitFileWritten(other + QStringLiteral("/spot0.00_0.00.dtf"));
    stopStageLoop(stage);
    quit();
}

JOURNEY(rig_stage_window_maps_tell_their_area_and_start_with_a_centred_zoom_rectangle)
{
    auto sigma = std::make_shared<Sigma>();
    LineBox box(sigmaAnswer(sigma));
    const QString stage = openStageWindowOn(box);
    // The controller travels 50 mm each way on both axes.
    waitFor(QStringLiteral("the map's area under it"), [stage] {
        return onMain([stage] {
            auto* l = qobject_cast<QLabel*>(control(stage, 502));
            return l && l->isVisible() && l->text() == QStringLiteral("100.0 x 100.0 [mm]");
        });
    });
    // A first zoom rectangle: a sixth of the 300-point map around its centre, drawn in the
    // zoomed map's border colour (153, 204, 255), so its edges stand at 125 and 175.
    const QImage map = onMain([stage] {
        QWidget* area = control(stage, 500);
        return area ? area->grab().toImage() : QImage();
    });
    check(map.width() >= 300 && map.height() >= 300, QStringLiteral("the map drawn 300 points square"));
    auto zoomBlue = [&map](int x, int y) {
        const QColor c = map.pixelColor(x, y);
        return c.red() > 120 && c.red() < 190 && c.green() > 180 && c.blue() > 230;
    };
    QList<int> columns, rows;
    for (int x = 0; x < 300; ++x)
        if (zoomBlue(x, 150))
            columns.append(x);
    for (int y = 0; y < 300; ++y)
        if (zoomBlue(150, y))
            rows.append(y);
    auto near = [](const QList<int>& at, int v) {
        for (int a : at)
            if (std::abs(a - v) <= 1)
                return true;
        return false;
    };
    check(near(columns, 125) && near(columns, 175) && columns.size() <= 4,
          QStringLiteral("the zoom rectangle's left and right edges at 125 and 175 points"));
    check(near(rows, 125) && near(rows, 175) && rows.size() <= 4,
          QStringLiteral("the zoom rectangle's lower and upper edges at 125 and 175 points"));
    // The zoomed map covers those 50 points at the top map's scale: 100 mm and a field of view
    // over 298 points.
    const QString fovText = onMain([stage] {
        auto* l = qobject_cast<QLabel*>(control(stage, 210));
        return l ? l->text() : QString();
    });
    const QStringList fov = fovText.split(QLatin1Char(' '));
    check(fov.size() == 8, QStringLiteral("the field of view text: ") + fovText);
    char zoomed[64];
    std::snprintf(zoomed, sizeof zoomed, "%.1f x %.1f", 50.0 * (100.0 + fov[4].toDouble()) / 298.0,
                  50.0 * (100.0 + fov[6].toDouble()) / 298.0);
    const QString zoomText = onMain([stage] {
        auto* l = qobject_cast<QLabel*>(control(stage, 503));
        return l && l->isVisible() ? l->text() : QString();
    });
    check(zoomText == QString::fromLatin1(zoomed), QStringLiteral("the zoomed map's area: ") + zoomText);

    // The map answers the left button only: a right click on the field-of-view box (the stage
    // stands at the map's centre) sends the stage nowhere; a drag of the box to the right then
    // moves it to the right.
    auto mapView = [stage]() -> QWidget* {
        QWidget* area = control(stage, 500);
        return area ? area->childAt(QPoint(150, 150)) : nullptr;
    };
    rightClickAt(mapView, QPoint(150, 150));
    waitFor(QStringLiteral("the program idle after the right click"), [] { return onMain([] { return programIdle(); }); });
    drag(mapView, QPoint(150, 150), QPoint(180, 150));
    waitFor(QStringLiteral("the stage moved right by the drag"), [sigma] {
        std::lock_guard<std::mutex> hold(sigma->lock);
        return sigma->x > 0;
    });
    {
        std::lock_guard<std::mutex> hold(sigma->lock);
        bool right = !sigma->targetsX.empty();
        for (long x : sigma->targetsX)
            right = right && x > 0;
        check(right, QStringLiteral("every target the stage was sent lies right of where it stood"));
    }
    quit();
}

// Shift and Alt (Option) held in the Log window while Devices › "Stage Controller..." is chosen:
// the stage window opens with two of its held-key indicators lit, the level of its third step.
JOURNEY(rig_stage_window_opens_showing_the_modifier_keys_held)
{
    auto sigma = std::make_shared<Sigma>();
    LineBox box(sigmaAnswer(sigma));
    check(!box.path.isEmpty(), QStringLiteral("a pseudo-terminal for the stage controller"));
    start();
    const QString log = QStringLiteral("Log");
    waitWindow(log);
    nameRigPort("RigDevicePortXYStage", box.path);

    pressKey(log, Qt::Key_Alt, Qt::ShiftModifier | Qt::AltModifier);
    waitFor(QStringLiteral("Shift and Alt held"), [] {
        return onMain([] {
            const Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::AltModifier;
            return (QGuiApplication::queryKeyboardModifiers() & held) == held;
        });
    });
    const QString stage = QStringLiteral("stage controller");
    chooseMenu({QStringLiteral("Devices"), QStringLiteral("Stage Controller...")});
    waitWindow(stage);
    const QList<bool> lit = onMain([stage] {
        QList<bool> shown;
        for (int tag = 101; tag <= 105; ++tag) {
            QWidget* v = control(stage, tag);
            shown.append(v && !v->isHidden());
        }
        return shown;
    });
    check(lit == QList<bool>({true, true, false, false, false}),
          QStringLiteral("indicators 101 and 102 lit, 103 to 105 dark"));
    releaseKey(log, Qt::Key_Alt, Qt::ShiftModifier | Qt::AltModifier);
    releaseKey(log, Qt::Key_Shift);
    quit();
}

// The arrow keys move the stage by the step of the held keys wherever the key is pressed in the
// window: as it opens, and after a click on one of its buttons. Shift and Alt held: the third entry
// of the offered steps, 6 µm, which the controller's 2 µm a pulse make 3 pulses.
JOURNEY(rig_stage_arrow_keys_move_the_stage_as_the_window_opens_and_after_a_button)
{
    auto sigma = std::make_shared<Sigma>();
    LineBox box(sigmaAnswer(sigma));
    const QString stage = openStageWindowOn(box);
    const int shiftAlt = int(Qt::ShiftModifier | Qt::AltModifier);
    key(stage, Qt::Key_Right, shiftAlt);
    waitFor(QStringLiteral("the stage 3 pulses to the right"), [sigma] {
        std::lock_guard<std::mutex> hold(sigma->lock);
        return sigma->x == 3 && sigma->y == 0;
    });
    // A click on "Center" (the magnified map follows the field of view): the key still moves
    // the stage rather than the focus to the next button.
    click(stage, 301);
    key(stage, Qt::Key_Up, shiftAlt);
    waitFor(QStringLiteral("the stage 3 pulses up"), [sigma] {
        std::lock_guard<std::mutex> hold(sigma->lock);
        return sigma->x == 3 && sigma->y == 3;
    });
    quit();
}

} // namespace qvj_journeysRigHandSwitch
