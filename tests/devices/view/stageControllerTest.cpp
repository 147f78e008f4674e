// The stage controller window under the offscreen platform, around a simulated stage: refused
// when the device does not open, the map fitted to the range's aspect ratio, the position watch
// with its lamps and stored position, the coordinate fields, arrow keys and held-key level, the
// field of view from the camera, the option menu and its step-setting sheet, and the close.

#include "Autofocus.h"
#include "StageController.h"
#include "StageViewWidget.h"
#include "alertRecorder.h"
#include "messageT.h"
#include "pref.h"
#include "timerT.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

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
    bool isMoving() override { return false; }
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
