// The stage controller window under the offscreen platform, around a simulated stage: refused
// when the device does not open, the map fitted to the range's aspect ratio, the position watch
// with its lamps and stored position, the coordinate fields, arrow keys and held-key level, the
// field of view from the camera, the option menu and its step-setting sheet, and the close.

#include "devices/Autofocus.h"
#include "devices/view/StageController.h"
#include "devices/view/StageViewWidget.h"
#include "tests/support/alertRecorder.h"
#include "ui/messageT.h"
#include "ui/wincNS.h"
#include "core/pref.h"
#include "core/timerT.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace {

class ScStage : public StageDevice {
public:
    ~ScStage() override { waitQueuedMoves(); }
    statusT open() override
    {
        ++opens;
        return openAnswer;
    }
    void close() override { ++closes; }
    void moveAbsolute(vec2<double> p) override
    {
        std::lock_guard<std::mutex> hold(m);
        pos = p;
        ++moves;
    }
    rectT<double> range() override { return rect; }
    vec2<double> position() override
    {
        std::lock_guard<std::mutex> hold(m);
        return pos;
    }
    void limitSwitches(bool out[4]) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = limits[i];
    }
    // A stage that never reports the end of a move to `stuckAt` (set before a run starts).
    bool isMoving() override { return stuckAt && lastTarget() == *stuckAt; }
    bool canCalibrate() override { return calibratable; }
    void calibrate() override { ++calibrations; }
    bool canSetOrigin() override { return true; }
    void setAsOrigin() override { ++origins; }
    bool waitMoves(int n)
    {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard<std::mutex> hold(m);
                if (moves >= n)
                    return true;
            }
            sleepMsec(2);
        }
        return false;
    }

    std::mutex m;
    vec2<double> pos{5, 5};
    rectT<double> rect{0, 0, 20, 10};
    bool limits[4] = {false, false, false, false};
    statusT openAnswer = 0;
    std::optional<vec2<double>> stuckAt;
    bool calibratable = false;
    int opens = 0, closes = 0, moves = 0, calibrations = 0, origins = 0;
};

void scSettle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// The shown control of that kind and tag in any window (the step-setting sheet's).
template <class W>
W* scShown(int64_t tag)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        for (auto* c : w->findChildren<W*>())
            if (c->isVisible() && c->property("tag").toLongLong() == tag)
                return c;
    return nullptr;
}

struct ScPrefs {
    ScPrefs()
    {
        for (const char* k : {"StageControllerStepSettingUm", "StageController_loopN", "StageController_loopIntervalSec"})
            Pref(QString::fromLatin1(k)).setValue(QVariant());
        StageController::cameraFrame() = [](int32_t* w, int32_t* h, double* px) {
            *w = 512;
            *h = 256;
            *px = 2.0;
            return true;
        };
    }
    ~ScPrefs() { StageController::cameraFrame() = nullptr; }
};

// A stage and its window, made by open(); the window goes before the stage.
class StageWindow : public ::testing::Test {
protected:
    bool open()
    {
        c = StageController::initWithStageDevice(&stage, nullptr);
        return c != nullptr;
    }
    ScPrefs prefs;
    ScStage stage;
    std::unique_ptr<StageController> c;
};

} // namespace

TEST(StageControllerWindow, DeviceThatDoesNotOpenGetsNoWindow)
{
    ScStage stage;
    stage.openAnswer = 256;
    EXPECT_EQ(StageController::initWithStageDevice(&stage, nullptr), nullptr);
    EXPECT_EQ(stage.opens, 1);
}

TEST_F(StageWindow, MapFitsTheRangeAndFieldOfViewFollowsTheCamera)
{
    struct Case {
        vec2<double> area;
        rectT<double> range;
        vec2<double> size;
    };
    const Case cases[] = {
        {{300, 300}, {0, 0, 20, 10}, {300, 150}},
        {{300, 300}, {0, 0, 10, 20}, {150, 300}},
        {{300, 200}, {5, 5, -30, 10}, {300, 100}},  // a negative width counts by its size
        {{300, 300}, {0, 0, 0, 10}, {300, 300}},    // no width: the whole area
    };
    for (const Case& c : cases) {
        const vec2<double> s = StageController::fittedMapSize(c.area, c.range);
        EXPECT_DOUBLE_EQ(s.x, c.size.x) << c.range.s.x << "x" << c.range.s.y;
        EXPECT_DOUBLE_EQ(s.y, c.size.y) << c.range.s.x << "x" << c.range.s.y;
    }
    const vec2<double> fov = StageController::fieldOfViewOf(512, 256, 0.0);
    EXPECT_DOUBLE_EQ(fov.x, 0.512);
    EXPECT_DOUBLE_EQ(fov.y, 0.256);

    ASSERT_TRUE(open());
    ASSERT_NE(c->stageViewWidget(), nullptr);
    EXPECT_EQ(c->stageViewWidget()->width(), 300);
    EXPECT_EQ(c->stageViewWidget()->height(), 150);
    EXPECT_DOUBLE_EQ(c->fieldOfViewMM().x, 1.024);
    EXPECT_EQ(c->getString(210), QStringLiteral("field of view size 1.02 x 0.51 mm"));
    // A change of the camera's geometry (31070) is followed.
    StageController::cameraFrame() = [](int32_t* w, int32_t* h, double* px) {
        *w = 100;
        *h = 100;
        *px = 10.0;
        return true;
    };
    messageT m;
    m.code = 31070;
    c->doCommand(&m);
    EXPECT_EQ(c->getString(210), QStringLiteral("field of view size 1.00 x 1.00 mm"));
    // The window is listed in bold as "stage controller".
    QString title;
    bool bold = false, sub = true;
    EXPECT_TRUE(c->isAppearInWindowMenu(&title, &bold, &sub));
    EXPECT_EQ(title, QStringLiteral("stage controller"));
    EXPECT_TRUE(bold);
    // The tiling tab is the tiling mode.
    EXPECT_FALSE(c->isTilingMode());
    qobject_cast<QTabWidget*>(c->viewWithTag(400))->setCurrentIndex(1);
    EXPECT_TRUE(c->isTilingMode());
}

TEST_F(StageWindow, PositionWatchShowsLampsAndStoresThePosition)
{
    ASSERT_TRUE(open());
    stage.limits[1] = true;
    stage.pos = {7.25, 3.5};
    c->positionWatch();
    EXPECT_TRUE(qobject_cast<QCheckBox*>(c->viewWithTag(112))->isChecked());
    EXPECT_FALSE(qobject_cast<QCheckBox*>(c->viewWithTag(111))->isChecked());
    EXPECT_DOUBLE_EQ(UserDefault(QStringLiteral("StageController_X_mm")).value().toDouble(), 7.25);
    EXPECT_DOUBLE_EQ(UserDefault(QStringLiteral("StageController_Y_mm")).value().toDouble(), 3.5);
    EXPECT_EQ(c->getString(201), QStringLiteral("7.25"));
    // The watch runs on its own every 0.1 s.
    stage.pos = {8.0, 3.5};
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        sleepMsec(5);
        scSettle();
        seen = UserDefault(QStringLiteral("StageController_X_mm")).value().toDouble() == 8.0;
    }
    EXPECT_TRUE(seen);
    // The loop's settings exist once the window was set up.
    EXPECT_EQ(Pref(QStringLiteral("StageController_loopN")).value().toInt(), 10);
}

TEST_F(StageWindow, FieldsAndArrowKeysMoveTheStage)
{
    ASSERT_TRUE(open());
    // The y field replaces y only; the target is clamped into the range.
    c->setString(202, QStringLiteral("42"));
    EXPECT_TRUE(c->action(202));
    ASSERT_TRUE(stage.waitMoves(1));
    EXPECT_DOUBLE_EQ(stage.position().x, 5.0);
    EXPECT_DOUBLE_EQ(stage.position().y, 10.0);

    // Shift and Option held: step entry 2 (6 µm); the level indicators show two keys.
    c->flagsChanged((1ull << 17) | (1ull << 19));
    EXPECT_EQ(c->keyLevel(), 2);
    EXPECT_FALSE(c->viewWithTag(102)->isHidden());
    EXPECT_TRUE(c->viewWithTag(103)->isHidden());
    EventNS right;
    right.charactersIgnoringModifiers = QString(QChar(char16_t(0xF703)));
    right.characters = right.charactersIgnoringModifiers;
    right.modifierFlags = (1ull << 17) | (1ull << 19);
    EXPECT_TRUE(c->keyDown(right));
    ASSERT_TRUE(stage.waitMoves(2));
    EXPECT_NEAR(stage.position().x, 5.006, 1e-12);
    // Another key does not move the stage.
    EventNS other;
    other.charactersIgnoringModifiers = QStringLiteral("a");
    c->keyDown(other);
    sleepMsec(20);
    EXPECT_EQ(stage.moves, 2);
}

// The arrow keys reach the stage wherever a user presses them in the window: as the window opens,
// and after a click on one of its buttons, the key goes to whatever holds the keyboard focus then.
TEST_F(StageWindow, ArrowKeysPressedInTheWindowMoveTheStage)
{
    ASSERT_TRUE(open());
    QWidget* w = c->window();
    ASSERT_NE(w, nullptr);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    scSettle();
    auto press = [w](Qt::Key key, Qt::KeyboardModifiers mods) {
        QWidget* target = w->focusWidget() ? w->focusWidget() : w;
        QTest::keyClick(target, key, mods);
    };
    struct Case {
        int64_t clickFirst;  // a button clicked before the key (0: none)
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        vec2<double> step;   // mm: step entries 0 (1 µm), 1 (2.5 µm) and 2 (6 µm)
    };
    const Case cases[] = {
        {0, Qt::Key_Right, Qt::NoModifier, {0.001, 0}},
        {0, Qt::Key_Up, Qt::ShiftModifier, {0, 0.0025}},
        {301, Qt::Key_Left, Qt::ShiftModifier | Qt::AltModifier, {-0.006, 0}},
        {601, Qt::Key_Down, Qt::NoModifier, {0, -0.001}},
    };
    int moves = 0;
    for (const Case& k : cases) {
        if (k.clickFirst)
            QTest::mouseClick(c->viewWithTag(k.clickFirst), Qt::LeftButton);
        scSettle();
        const vec2<double> before = stage.position();
        press(k.key, k.mods);
        ASSERT_TRUE(stage.waitMoves(++moves)) << "key " << k.key << " after a click on " << k.clickFirst;
        EXPECT_NEAR(stage.position().x, before.x + k.step.x, 1e-12) << "key " << k.key;
        EXPECT_NEAR(stage.position().y, before.y + k.step.y, 1e-12) << "key " << k.key;
    }
    // The buttons are still reached with Tab: the keys are taken from them, not their focus.
    EXPECT_TRUE(c->viewWithTag(301)->focusPolicy() & Qt::TabFocus);
}

TEST_F(StageWindow, OptionMenuFollowsTheDeviceAndCalibratesAfterOk)
{
    ASSERT_TRUE(open());
    auto items = c->optionMenuItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].first, QStringLiteral("set as Origin"));
    EXPECT_TRUE(items[0].second);
    EXPECT_EQ(items[1].first, QStringLiteral("perform calibration"));
    EXPECT_FALSE(items[1].second);
    EXPECT_EQ(items[2].first, QStringLiteral("step setting..."));
    c->optionMenuChosen(0);
    EXPECT_EQ(stage.origins, 1);
    c->optionMenuChosen(1);
    EXPECT_EQ(stage.calibrations, 0);
    stage.calibratable = true;
    EXPECT_TRUE(c->optionMenuItems()[1].second);
    {
        AlertRecorder alerts;
        c->optionMenuChosen(1);
        EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("Be sure that the device can move all the capable ranges.")});
    }
    EXPECT_EQ(stage.calibrations, 1);
    // Cancel in the alert: no calibration.
    setAlertHandler([](const AlertRequest&) { return true; });
    c->doCalibration();
    setAlertHandler({});
    EXPECT_EQ(stage.calibrations, 1);
}

TEST_F(StageWindow, StepSettingSheetStoresOnOkAndKeepsOnCancel)
{
    ASSERT_TRUE(open());
    auto press = [](int64_t tag) {
        if (auto* b = scShown<QAbstractButton>(tag))
            b->click();
    };
    auto typeField = [](int64_t tag, const QString& text) {
        if (auto* f = scShown<QLineEdit>(tag))
            f->setText(text);
    };
    // Cancel after typing: nothing changes.
    QTimer::singleShot(50, [&] {
        typeField(10, QStringLiteral("3"));
        press(2);
    });
    EXPECT_EQ(c->stepSettingDialog(), kErrCancel);
    EXPECT_EQ(Pref(QStringLiteral("StageControllerStepSettingUm")).value().toList(), defaultKeyNfactors());
    // OK stores the six fields.
    QTimer::singleShot(50, [&] {
        typeField(10, QStringLiteral("3"));
        typeField(15, QStringLiteral("250"));
        press(1);
    });
    EXPECT_EQ(c->stepSettingDialog(), 0);
    const QVariantList stored = Pref(QStringLiteral("StageControllerStepSettingUm")).value().toList();
    ASSERT_EQ(stored.size(), 6);
    EXPECT_DOUBLE_EQ(stored[0].toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(stored[1].toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(stored[5].toDouble(), 250.0);
    EXPECT_DOUBLE_EQ(keyNfactor(0), 0.003);
    // Default (3) puts the defaults back and keeps the sheet open; OK then stores them.
    QTimer::singleShot(50, [&] {
        press(3);
        QTimer::singleShot(50, [&] { press(1); });
    });
    EXPECT_EQ(c->stepSettingDialog(), 0);
    const QVariantList back = Pref(QStringLiteral("StageControllerStepSettingUm")).value().toList();
    ASSERT_EQ(back.size(), 6);
    EXPECT_DOUBLE_EQ(back[0].toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(back[5].toDouble(), 100.0);
}

// The pointing board moves the stage while another window takes the keys: its step follows the
// modifier keys held now, wherever they were pressed, and so does the level shown as the window
// opens.
TEST_F(StageWindow, PointingBoardStepFollowsTheKeysHeldInAnotherWindow)
{
    QWidget other;
    other.show();
    ASSERT_NE(other.windowHandle(), nullptr);
    const Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::AltModifier;  // Shift and Option
    struct Release {
        QWindow* w;
        Qt::KeyboardModifiers m;
        ~Release() { QTest::keyRelease(w, Qt::Key_A, m); }
    };
    QTest::keyPress(other.windowHandle(), Qt::Key_A, held);
    Release release{other.windowHandle(), held};
    ASSERT_EQ(QGuiApplication::queryKeyboardModifiers() & held, held);

    ASSERT_TRUE(open());
    EXPECT_EQ(c->keyLevel(), 2);
    EXPECT_FALSE(c->viewWithTag(102)->isHidden());
    EXPECT_TRUE(c->viewWithTag(103)->isHidden());
    // Two held keys: step entry 2, 6 µm a count.
    ArduinoMouseEvent e{};
    e.motion = {3, 0};
    c->arduinoMouseEvent(e);
    ASSERT_TRUE(stage.waitMoves(1));
    EXPECT_NEAR(stage.position().x, 5 + 3 * 0.006, 1e-12);

    // Let go in the other window: the next motion takes the smallest step, 1 µm.
    QTest::keyRelease(other.windowHandle(), Qt::Key_A, held);
    // The offscreen platform knows the keys only from its events: a key typed there without them.
    QTest::keyClick(other.windowHandle(), Qt::Key_B);
    release.m = Qt::NoModifier;
    ASSERT_EQ(QGuiApplication::queryKeyboardModifiers() & held, Qt::NoModifier);
    e.motion = {0, 2};
    c->arduinoMouseEvent(e);
    ASSERT_TRUE(stage.waitMoves(2));
    EXPECT_NEAR(stage.position().y, 5 - 2 * 0.001, 1e-12);  // the board's y points down
    EXPECT_EQ(c->keyLevel(), 0);
    EXPECT_TRUE(c->viewWithTag(101)->isHidden());
}

TEST_F(StageWindow, ClosingClosesTheDeviceOnce)
{
    ASSERT_TRUE(open());
    // The close box closes the window.
    c->requestClose();
    EXPECT_EQ(stage.closes, 1);
    EXPECT_FALSE(c->isOpen());
    EXPECT_EQ(c->stageDevice(), nullptr);
    c.reset();
    EXPECT_EQ(stage.closes, 1);
}

namespace {

class ScFocus : public FocusDrive {
public:
    float minValue() const override { return -1000.0f; }
    float maxValue() const override { return 1000.0f; }
    int64_t setDeviceValue(float v, float) override
    {
        moves.push_back(v);
        return 0;
    }
    std::vector<float> moves;
};

} // namespace

// The stored locations: added with the focus height when the drive is on line, shown on the map,
// visited (stage without waiting, focus with its origin and direction), removed and cleared.
TEST_F(StageWindow, LocationTableStoresVisitsAndRemovesLocations)
{
    ASSERT_TRUE(open());
    // Without a focus drive the height is 0 and the title has none.
    stage.pos = {1.25, 2.5};
    EXPECT_TRUE(c->action(601));
    ASSERT_EQ(c->loopLocs().size(), 1u);
    EXPECT_EQ(c->loopLocs()[0].title, QStringLiteral("1.2, 2.5 mm"));
    EXPECT_EQ(c->loopLocs()[0].z, 0.0);

    ScFocus focus;
    FocusDrive::setShared(&focus);
    focus.connect();
    focus.origin = 100.0f;
    focus.inverted = true;
    focus.setValueWithoutMove(70.0f);   // 30 µm up on an inverted drive
    stage.pos = {3.0, 4.0};
    c->addToList();
    ASSERT_EQ(c->loopLocs().size(), 2u);
    EXPECT_DOUBLE_EQ(c->loopLocs()[1].z, 30.0);
    EXPECT_EQ(c->loopLocs()[1].title, QString::fromUtf8("(3.0, 4.0 mm), 30 µm"));
    const std::vector<vec2<double>> onMap = c->locations();
    ASSERT_EQ(onMap.size(), 2u);
    EXPECT_EQ(onMap[1], vec2<double>(3.0, 4.0));

    // Going to the first location moves the stage there and the focus to its height.
    c->selectLocation(0);
    stage.pos = {9, 9};
    c->gotoLoc();
    ASSERT_TRUE(stage.waitMoves(1));
    EXPECT_DOUBLE_EQ(stage.position().x, 1.25);
    EXPECT_EQ(focus.moves, std::vector<float>{100.0f});
    c->selectLocation(1);
    c->gotoLoc();
    EXPECT_EQ(focus.moves.back(), 70.0f);

    // Delete in the table removes the selection; clear removes the rest.
    c->selectLocation(0);
    auto* table = qobject_cast<QListWidget*>(c->viewWithTag(600));
    ASSERT_NE(table, nullptr);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(table, &del);
    ASSERT_EQ(c->loopLocs().size(), 1u);
    EXPECT_DOUBLE_EQ(c->loopLocs()[0].x, 3.0);
    EXPECT_EQ(table->count(), 1);
    EXPECT_TRUE(c->action(604));
    EXPECT_TRUE(c->loopLocs().empty());
    EXPECT_EQ(table->count(), 0);
    FocusDrive::setShared(nullptr);
}

// The centre button puts the map's zoom rectangle around the field of view.
TEST_F(StageWindow, CentreButtonCentresTheZoomRectangleOnTheFieldOfView)
{
    stage.pos = {15, 2};
    ASSERT_TRUE(open());
    EXPECT_TRUE(c->action(301));
    const rectT<double> fov = c->stageView()->fovBox();
    const rectT<double>& z = c->stageView()->zoominViewFrame;
    EXPECT_NEAR(z.o.x + z.s.x / 2, fov.o.x + fov.s.x / 2, 1e-9);
    EXPECT_NEAR(z.o.y + z.s.y / 2, fov.o.y + fov.s.y / 2, 1e-9);
}

namespace {

// The camera of the loop and the mosaic: counts frames, keeps the saved paths and the tiles.
struct ScCamera {
    ScCamera()
    {
        StageCameraLink& l = StageController::cameraLink();
        l.panelsIdle = [this] { return idle.load(); };
        l.panelBusy = [] { return false; };
        l.acquireFullFrame = [this](const std::atomic<bool>*) {
            ++frames;
            if (onFrame)
                onFrame();
            return statusT(0);
        };
        l.liveImagePath = [] { return QStringLiteral("/data/run/live.dtf"); };
        l.saveLiveImage = [this](const QString& path, int index) {
            saved.push_back(path);
            indices.push_back(index);
            if (onSave)
                onSave();
        };
        l.beginMosaic = [this](vec2<int> n, vec2<int32_t> g) {
            tiles = n;
            gap = g;
            return statusT(0);
        };
        l.copyToTile = [this](int32_t t) {
            std::lock_guard<std::mutex> hold(m);
            copied.push_back(t);
            return statusT(0);
        };
    }
    ~ScCamera()
    {
        StageController::cameraLink() = StageCameraLink();
        StageController::savePanel() = nullptr;
    }
    std::atomic<bool> idle{true};
    std::atomic<int> frames{0};
    std::function<void()> onFrame, onSave;
    std::vector<QString> saved;
    std::vector<int> indices;
    vec2<int> tiles;
    vec2<int32_t> gap;
    std::mutex m;
    std::vector<int32_t> copied;
};

class StageLoopWindow : public StageWindow {
protected:
    void SetUp() override
    {
        stage.rect = rectT<double>(-50, -50, 100, 100);
        ASSERT_TRUE(open());
        Pref(QStringLiteral("StageController_loopIntervalSec")).setValue(0.0f);
        for (vec2<double> p : {vec2<double>(12.5, -3.25), vec2<double>(1, 2)}) {
            stage.pos = p;
            c->addToList();
        }
    }
    QString buttonTitle() { return qobject_cast<QAbstractButton*>(c->viewWithTag(612))->text(); }
    bool buttonEnabled() { return c->viewWithTag(612)->isEnabled(); }
    ScCamera cam;
};

} // namespace

// Without a base name the save panel comes first (preset to the live image's folder); Cancel
// leaves the loop idle; a chosen name starts it, and every pass saves one file a location.
TEST_F(StageLoopWindow, LoopAsksForTheNameThenSavesEachLocationEachPass)
{
    Pref(QStringLiteral("StageController_loopN")).setValue(2);
    QStringList folders;
    QString answer;
    StageController::savePanel() = [&](const QString& folder) {
        folders << folder;
        return answer;
    };
    EXPECT_EQ(c->defaultURLBase(), QStringLiteral("/data/run/live"));
    c->startStopLoop();
    EXPECT_EQ(folders, QStringList{QStringLiteral("/data/run")});
    EXPECT_FALSE(c->duringLoop);
    EXPECT_EQ(cam.frames, 0);

    answer = QStringLiteral("/tmp/qv-loop/cell");
    c->setUrlBase(QString());
    c->startStopLoop();
    EXPECT_TRUE(c->duringLoop);
    EXPECT_TRUE(c->busy());
    EXPECT_EQ(c->getString(610), QStringLiteral("cell"));
    c->waitLoopFinished();
    EXPECT_FALSE(c->duringLoop);
    EXPECT_EQ(buttonTitle(), QStringLiteral("start"));
    EXPECT_TRUE(buttonEnabled());
    EXPECT_EQ(c->getString(613), QString());
    EXPECT_EQ(cam.frames, 4);
    const std::vector<QString> expected = {
        QStringLiteral("/tmp/qv-loop/cell12.50_-3.25.dtf"), QStringLiteral("/tmp/qv-loop/cell1.00_2.00.dtf"),
        QStringLiteral("/tmp/qv-loop/cell12.50_-3.25.dtf"), QStringLiteral("/tmp/qv-loop/cell1.00_2.00.dtf")};
    EXPECT_EQ(cam.saved, expected);
    EXPECT_EQ(cam.indices, (std::vector<int>{0, 1, 0, 1}));
}

// Stopping during a pass: the button is disabled, the rest of the pass is visited and saved,
// then the loop ends with "start" enabled; a busy camera panel skips the frame but not the move.
TEST_F(StageLoopWindow, StopFinishesThePassAndBusyPanelsSkipTheFrame)
{
    Pref(QStringLiteral("StageController_loopN")).setValue(1000);
    c->setUrlBase(QStringLiteral("/tmp/qv-loop/cell"));
    cam.onSave = [this] {
        if (cam.saved.size() == 1) {
            c->startStopLoop();
            EXPECT_FALSE(buttonEnabled());
            EXPECT_EQ(buttonTitle(), QStringLiteral("stop"));
        }
    };
    c->startStopLoop();
    c->waitLoopFinished();
    EXPECT_EQ(cam.saved.size(), 2u);
    EXPECT_EQ(buttonTitle(), QStringLiteral("start"));
    EXPECT_TRUE(buttonEnabled());

    cam.idle = false;
    Pref(QStringLiteral("StageController_loopN")).setValue(1);
    stage.goTo({5, 5}, true);
    c->startStopLoop();
    c->waitLoopFinished();
    EXPECT_EQ(cam.saved.size(), 2u);
    EXPECT_EQ(stage.lastTarget(), vec2<double>(1, 2));
}

// Each pass visits the table as it stands when the pass starts: a location added during the first
// pass is taken from the second pass on, and one removed is no longer visited.
TEST_F(StageLoopWindow, EachPassVisitsTheTableAsItStandsThen)
{
    Pref(QStringLiteral("StageController_loopN")).setValue(3);
    c->setUrlBase(QStringLiteral("/tmp/qv-loop/cell"));
    auto* table = qobject_cast<QListWidget*>(c->viewWithTag(600));
    ASSERT_NE(table, nullptr);
    cam.onSave = [this, table] {
        if (cam.saved.size() == 1) {
            {
                std::lock_guard<std::mutex> hold(stage.m);
                stage.pos = vec2<double>(3, 4);
            }
            c->addToList();
        } else if (cam.saved.size() == 5) {
            // Pass 2 is on its last location: the first row goes before pass 3.
            table->clearSelection();
            table->item(0)->setSelected(true);
            c->removeInLocTable();
        }
    };
    c->startStopLoop();
    c->waitLoopFinished();
    const std::vector<QString> expected = {
        QStringLiteral("/tmp/qv-loop/cell12.50_-3.25.dtf"), QStringLiteral("/tmp/qv-loop/cell1.00_2.00.dtf"),
        QStringLiteral("/tmp/qv-loop/cell12.50_-3.25.dtf"), QStringLiteral("/tmp/qv-loop/cell1.00_2.00.dtf"),
        QStringLiteral("/tmp/qv-loop/cell3.00_4.00.dtf"),   QStringLiteral("/tmp/qv-loop/cell1.00_2.00.dtf"),
        QStringLiteral("/tmp/qv-loop/cell3.00_4.00.dtf")};
    EXPECT_EQ(cam.saved, expected);
    EXPECT_EQ(cam.indices, (std::vector<int>{0, 1, 0, 1, 2, 0, 1}));
}

// Another file chosen with "file..." while the loop runs names the files from the next location
// on, in the new file's folder; the running loop used to keep the name it started with.
TEST_F(StageLoopWindow, RegressionFileChosenWhileTheLoopRunsNamesTheNextFiles)
{
    Pref(QStringLiteral("StageController_loopN")).setValue(2);
    c->setUrlBase(QStringLiteral("/tmp/qv-loop/cell"));
    StageController::savePanel() = [](const QString&) { return QStringLiteral("/tmp/qv-other/spot"); };
    cam.onSave = [this] {
        if (cam.saved.size() == 1)
            c->selectFile();
    };
    c->startStopLoop();
    c->waitLoopFinished();
    EXPECT_EQ(c->getString(610), QStringLiteral("spot"));
    const std::vector<QString> expected = {
        QStringLiteral("/tmp/qv-loop/cell12.50_-3.25.dtf"), QStringLiteral("/tmp/qv-other/spot1.00_2.00.dtf"),
        QStringLiteral("/tmp/qv-other/spot12.50_-3.25.dtf"), QStringLiteral("/tmp/qv-other/spot1.00_2.00.dtf")};
    EXPECT_EQ(cam.saved, expected);
}

// A location where the stage does not come to rest is not acquired nor saved: the Log names it
// and the loop goes on with the next location.
TEST_F(StageLoopWindow, StageThatNeverComesToRestSkipsTheLocationAndSaysSoInTheLog)
{
    Pref(QStringLiteral("StageController_loopN")).setValue(1);
    c->setUrlBase(QStringLiteral("/tmp/qv-loop/cell"));
    stage.moveWaitLimit = 0.05;
    stage.stuckAt = vec2<double>(12.5, -3.25);
    QStringList logged;
    setLogAppender([&](const QString& t) { logged << t; });
    c->startStopLoop();
    c->waitLoopFinished();
    setLogAppender(nullptr);
    EXPECT_EQ(cam.frames, 1);
    EXPECT_EQ(cam.saved, (std::vector<QString>{QStringLiteral("/tmp/qv-loop/cell1.00_2.00.dtf")}));
    EXPECT_EQ(logged, QStringList{QStringLiteral(
                          "The stage did not come to rest at location 1 (12.5, -3.2 mm); no image was taken there.\n")});
    EXPECT_EQ(buttonTitle(), QStringLiteral("start"));
}

// Removing the last location disables the start button.
TEST_F(StageLoopWindow, EmptyTableDisablesStart)
{
    c->selectLocation(0);
    c->removeInLocTable();
    EXPECT_TRUE(buttonEnabled());
    c->selectLocation(0);
    c->removeInLocTable();
    EXPECT_FALSE(buttonEnabled());
}

// Regression: once the last location had gone, a location added again left the start button
// disabled, so no loop could be started until the window was opened anew. A location added while
// the loop runs leaves its stop button as it is, and one added while it finishes its pass leaves
// the button disabled.
TEST_F(StageLoopWindow, RegressionALocationAddedAfterTheLastWentEnablesStart)
{
    for (int i = 0; i < 2; ++i) {
        c->selectLocation(0);
        c->removeInLocTable();
    }
    ASSERT_FALSE(buttonEnabled());
    stage.pos = vec2<double>(3, 4);
    c->addToList();
    EXPECT_TRUE(buttonEnabled());
    stage.pos = vec2<double>(5, 0);
    c->addToList();

    Pref(QStringLiteral("StageController_loopN")).setValue(1000);
    c->setUrlBase(QStringLiteral("/tmp/qv-loop/cell"));
    bool enabledWhileRunning = false, enabledWhileStopping = true;
    QString titleWhileRunning;
    cam.onSave = [&] {
        if (cam.saved.size() != 1 && cam.saved.size() != 2)
            return;
        {
            std::lock_guard<std::mutex> hold(stage.m);
            stage.pos = vec2<double>(5, double(cam.saved.size()));
        }
        if (cam.saved.size() == 1) {
            c->addToList();
            enabledWhileRunning = buttonEnabled();
            titleWhileRunning = buttonTitle();
            // Stop: the pass in hand (its second location) is finished first.
            c->startStopLoop();
        } else {
            c->addToList();
            enabledWhileStopping = buttonEnabled();
        }
    };
    c->startStopLoop();
    c->waitLoopFinished();
    EXPECT_TRUE(enabledWhileRunning);
    EXPECT_EQ(titleWhileRunning, QStringLiteral("stop"));
    EXPECT_FALSE(enabledWhileStopping);
    EXPECT_EQ(buttonTitle(), QStringLiteral("start"));
    EXPECT_TRUE(buttonEnabled());
    EXPECT_EQ(cam.saved.size(), 2u);
    EXPECT_EQ(c->loopLocs().size(), 4u);
}

// Closing the window while a loop runs ends the loop before the device is closed; nothing
// reaches the stage afterwards.
TEST_F(StageLoopWindow, ClosingDuringTheLoopStopsItBeforeTheDeviceCloses)
{
    Pref(QStringLiteral("StageController_loopN")).setValue(1000000);
    c->setUrlBase(QStringLiteral("/tmp/qv-loop/cell"));
    std::atomic<int> closesSeenByFrames{0};
    cam.onFrame = [&] { closesSeenByFrames += stage.closes; };
    c->startStopLoop();
    while (cam.frames < 3)
        qvRunMainQueueUntil([] { return true; }, dispatch_time(DISPATCH_TIME_NOW, 5 * NSEC_PER_MSEC));
    c->close();
    EXPECT_EQ(stage.closes, 1);
    const int moves = stage.moves;
    sleepMsec(50);
    EXPECT_EQ(stage.moves, moves);
    EXPECT_EQ(closesSeenByFrames, 0);
}

// The tiling tab shows and stores the mosaic's settings; a count below one is refused; the
// first tile can be set to where the stage is.
TEST_F(StageLoopWindow, TilingTabEditsTheMosaicSettings)
{
    for (const char* k : {"StageController_tiling_tileSizeMMx", "StageController_tiling_tileSizeMMy",
                          "StageController_tiling_tileNx", "StageController_tiling_tileNy",
                          "StageController_tiling_leftTopTilePosMMx", "StageController_tiling_leftTopTilePosMMy"})
        Pref(QString::fromLatin1(k)).setValue(QVariant());
    c->close();
    c.reset();
    ASSERT_TRUE(open());
    EXPECT_EQ(c->getString(702), QStringLiteral("5"));
    EXPECT_EQ(c->getString(704), QStringLiteral("10.000"));
    struct Edit {
        int64_t tag;
        const char* text;
        const char* shown;
    } edits[] = {{700, "0.6", "0.600"}, {703, "3", "3"}, {703, "0", "3"}, {702, "x", "5"}, {705, "-2.5", "-2.500"}};
    for (const Edit& e : edits) {
        c->setString(e.tag, QString::fromLatin1(e.text));
        EXPECT_TRUE(c->action(e.tag));
        EXPECT_EQ(c->getString(e.tag), QString::fromLatin1(e.shown)) << e.tag << " " << e.text;
    }
    EXPECT_EQ(c->tileN(), vec2<int>(5, 3));
    EXPECT_NEAR(c->tileSizeMM().x, 0.6, 1e-6);
    EXPECT_NEAR(c->leftTopTilePosMM().y, -2.5, 1e-6);
    stage.pos = {7.25, 8.5};
    EXPECT_TRUE(c->action(706));
    EXPECT_EQ(c->leftTopTilePosMM(), vec2<double>(7.25, 8.5));
    EXPECT_EQ(c->getString(704), QStringLiteral("7.250"));
}

// A 3 × 2 mosaic: serpentine visits, frames into tiles 0, 1, 2, 5, 4, 3, and the tile gap of
// 512 pixels of 1.3 µm at a pitch of 0.6 mm (50.46 truncated).
TEST_F(StageLoopWindow, MosaicVisitsTheTilesAndAbortEndsIt)
{
    StageController::cameraFrame() = [](int32_t* w, int32_t* h, double* px) {
        *w = *h = 512;
        *px = 1.3;
        return true;
    };
    Pref(QStringLiteral("StageController_tiling_tileNx")).setValue(3);
    Pref(QStringLiteral("StageController_tiling_tileNy")).setValue(2);
    Pref(QStringLiteral("StageController_tiling_tileSizeMMx")).setValue(0.5f);
    Pref(QStringLiteral("StageController_tiling_tileSizeMMy")).setValue(0.6f);
    Pref(QStringLiteral("StageController_tiling_leftTopTilePosMMx")).setValue(10.0);
    Pref(QStringLiteral("StageController_tiling_leftTopTilePosMMy")).setValue(20.0);
    std::mutex visitLock;
    std::vector<vec2<double>> visits;
    cam.onFrame = [&] {
        std::lock_guard<std::mutex> hold(visitLock);
        visits.push_back(stage.lastTarget());
    };
    EXPECT_EQ(c->action(707), true);
    EXPECT_TRUE(c->tiling);
    EXPECT_TRUE(c->busy());
    EXPECT_EQ(c->doTiling(), 256);  // one at a time
    c->waitTilingFinished();
    EXPECT_FALSE(c->tiling);
    EXPECT_EQ(cam.tiles, vec2<int>(3, 2));
    EXPECT_EQ(cam.gap.y, 50);
    EXPECT_EQ(cam.gap.x, int32_t((0.6656 - double(0.5f)) / 0.0013));
    EXPECT_EQ(cam.copied, (std::vector<int32_t>{0, 1, 2, 5, 4, 3}));
    const double y1 = 20.0 + double(0.6f);
    const std::vector<vec2<double>> expected = {{10, 20}, {10.5, 20}, {11, 20}, {11, y1}, {10.5, y1}, {10, y1}};
    ASSERT_EQ(visits.size(), expected.size());
    for (size_t i = 0; i < visits.size(); ++i) {
        EXPECT_NEAR(visits[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(visits[i].y, expected[i].y, 1e-6) << i;
    }

    // An abort while the first frame is taken leaves it uncopied and ends the mosaic.
    cam.copied.clear();
    cam.frames = 0;
    cam.onFrame = [this] { c->abortTiling(); };
    EXPECT_EQ(c->doTiling(), 0);
    c->waitTilingFinished();
    EXPECT_EQ(cam.frames, 1);
    EXPECT_TRUE(cam.copied.empty());
    EXPECT_TRUE(c->viewWithTag(707)->isEnabled());

    // Without a camera there is no mosaic.
    StageController::cameraLink().beginMosaic = nullptr;
    EXPECT_EQ(c->doTiling(), 256);
}

// A stage that does not come to rest at a tile ends the mosaic before that tile is taken, keeps
// the tiles taken so far, and tells the user why the rest is empty.
TEST_F(StageLoopWindow, StageThatNeverComesToRestStopsTheMosaicAndSaysSo)
{
    Pref(QStringLiteral("StageController_tiling_tileNx")).setValue(3);
    Pref(QStringLiteral("StageController_tiling_tileNy")).setValue(1);
    Pref(QStringLiteral("StageController_tiling_tileSizeMMx")).setValue(1.0f);
    Pref(QStringLiteral("StageController_tiling_leftTopTilePosMMx")).setValue(10.0);
    Pref(QStringLiteral("StageController_tiling_leftTopTilePosMMy")).setValue(20.0);
    stage.moveWaitLimit = 0.05;
    stage.stuckAt = vec2<double>(11, 20);
    AlertRecorder alerts;
    EXPECT_EQ(c->doTiling(), 0);
    c->waitTilingFinished();
    EXPECT_FALSE(c->tiling);
    EXPECT_EQ(cam.frames, 1);
    EXPECT_EQ(cam.copied, (std::vector<int32_t>{0}));
    EXPECT_EQ(alerts.texts, QStringList{QStringLiteral("The stage did not come to rest; the mosaic stops.")});
    EXPECT_TRUE(c->viewWithTag(707)->isEnabled());
}

// Without a stored rectangle the map's zoom rectangle is a sixth of the map's own size around
// its centre, squared.
TEST_F(StageWindow, FirstZoomRectangleIsASixthOfTheMapAroundItsCentre)
{
    Pref(QStringLiteral("StageController_StageView_0")).setValue(QVariant());
    ASSERT_TRUE(open());
    scSettle();
    const rectT<double>& z = c->stageView()->zoominViewFrame;
    // The map fits the 20 x 10 mm range into 300 x 150 points: 50 x 25 squared to 50 x 50.
    EXPECT_DOUBLE_EQ(z.s.x, 50.0);
    EXPECT_DOUBLE_EQ(z.s.y, 50.0);
    EXPECT_DOUBLE_EQ(z.o.x + z.s.x / 2, 150.0);
    EXPECT_DOUBLE_EQ(z.o.y + z.s.y / 2, 75.0);
    EXPECT_EQ(Pref(QStringLiteral("StageController_StageView_0")).value().toString(),
              QStringLiteral("{{125, 62.5}, {50, 25}}"));
}

// The text under each map tells the stage area it covers: the top-level map the range, the
// zoomed one what the zoom rectangle selects, with the top map's scale.
TEST_F(StageWindow, EachMapTellsTheAreaItCovers)
{
    Pref(QStringLiteral("StageController_StageView_0")).setValue(QStringLiteral("{{100, 40}, {60, 60}}"));
    ASSERT_TRUE(open());
    scSettle();
    // 20 mm of range plus a 1.024 mm field of view over 298 points; 10 + 0.512 mm over 148.
    char zoomed[64];
    std::snprintf(zoomed, sizeof zoomed, "%.1f x %.1f", 60.0 * 21.024 / 298.0, 60.0 * 10.512 / 148.0);
    EXPECT_EQ(c->getString(502), QStringLiteral("20.0 x 10.0 [mm]"));
    EXPECT_EQ(c->getString(503), QString::fromLatin1(zoomed));
    EXPECT_EQ(QString::fromLatin1(zoomed), QStringLiteral("4.2 x 4.3"));
}
