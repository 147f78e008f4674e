// Device elements: moves, opening and closing an element tree with its position names, and the
// filter drive's stored settings.
#include <gtest/gtest.h>

#include "devices/DeviceElement.h"
#include "core/keyValueCoding.h"
#include "core/pref.h"
#include "core/qvStatus.h"

#include <QTemporaryDir>

namespace {

class FakeShutter : public DeviceElement {
public:
    FakeShutter() : DeviceElement(false) {}
    QString name() const override { return "shutter"; }
    int32_t lastPosition() const override { return 1; }
    int64_t openDevice() override { ++opens; return openStatus; }
    void closeDevice() override { ++closes; }
    int64_t moveDevice(int32_t, int32_t, float) override { ++moves; return moveStatus; }
    int opens = 0, closes = 0, moves = 0;
    int64_t openStatus = 0, moveStatus = 0;
};

class Devices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        UserDefaultsController::shared().setBackingFile(dir_.filePath("defaults.ini"));
        Pref("FilterDrive_0").setValue(QVariant());
    }
    void TearDown() override
    {
        Pref("FilterDrive_0").setValue(QVariant());
        UserDefaultsController::shared().setBackingFile(QString());
    }
    QTemporaryDir dir_;
};

TEST_F(Devices, MovesNeedTheElementOnLineAndSkipThePositionHeld)
{
    FakeShutter s;
    EXPECT_EQ(s.moveTo(0, false, 0, 0), 256);
    EXPECT_EQ(s.position(), -1);
    ASSERT_EQ(s.connect(), 0);
    EXPECT_EQ(s.moveTo(0, true, 0, 0), 0);   // a new element's first move drives the device
    EXPECT_EQ(s.moves, 1);
    EXPECT_EQ(s.position(), 0);
    s.moveStatus = 256;
    EXPECT_EQ(s.moveTo(0, false, 0, 0), 0);   // already there: the failing hook is not called
    EXPECT_EQ(s.moves, 1);
    EXPECT_EQ(s.moveTo(1, false, 0, 0), 266);
    EXPECT_EQ(currentErrorText(), "Error in shutter.");
    EXPECT_EQ(s.position(), 0);
    s.moveStatus = 5;
    EXPECT_EQ(s.moveTo(1, false, 0, 0), 5);
    EXPECT_EQ(s.position(), 0);
}

TEST_F(Devices, ConnectOpensOnceAndAFailedOpenLeavesTheElementOffLine)
{
    FakeShutter s;
    EXPECT_EQ(s.connect(), 0);
    EXPECT_EQ(s.connect(), 0);
    EXPECT_EQ(s.opens, 1);
    FakeShutter host, guest;
    guest.host = &host;
    host.openStatus = 7;
    EXPECT_EQ(guest.connect(), 7);
    EXPECT_FALSE(guest.isOnline());
    EXPECT_EQ(guest.opens, 0);
}

TEST_F(Devices, PositionNamesAreStoredWhenClosedAndReadWhenOpened)
{
    {
        FakeShutter s;
        s.positionNames = QStringList{"closed", "open"};
        s.savePositionNames();   // off line: nothing written
        EXPECT_FALSE(UserDefault("DeviceElement_shutter_posname").value().isValid());
        FakeShutter sub;
        s.subElements.push_back(&sub);
        ASSERT_EQ(s.connect(), 0);
        EXPECT_TRUE(sub.isOnline());
        s.positionNames = QStringList{"closed", "open"};
        s.savePositionNames();
        EXPECT_FALSE(s.isOnline());
        EXPECT_FALSE(sub.isOnline());
        EXPECT_EQ(s.closes, 1);
        EXPECT_EQ(sub.closes, 1);
    }
    FakeShutter again;
    ASSERT_EQ(again.connect(), 0);
    EXPECT_EQ(again.positionNames, (QStringList{"closed", "open"}));

    UserDefault("DeviceElement_shutter_posname").setValue(QByteArray("not an archive"));
    EXPECT_EQ(again.loadPositionNames(), 256);
    EXPECT_EQ(again.positionNames, (QStringList{"closed", "open"}));
}

TEST_F(Devices, PositionNameSheetRowsCellsAndEdits)
{
    struct Wheel : FakeShutter {
        int32_t firstPosition() const override { return 2; }
        int32_t lastPosition() const override { return 7; }
    } w;
    w.positionNames = QStringList{"DAPI", ""};
    ASSERT_EQ(w.positionNameRows(), 6);  // also when fewer names are stored
    struct Cell {
        int64_t row;
        int column;
        const char* text;
    };
    const Cell cells[] = {{0, 1, "1"}, {0, 2, "DAPI"}, {1, 2, "2"}, {5, 1, "6"}, {5, 2, "6"},
                          {6, 2, ""},  {-1, 2, ""},    {0, 3, ""}};
    for (const Cell& c : cells)
        EXPECT_EQ(w.positionNameCell(c.row, c.column), c.text) << c.row << "," << c.column;
    // Only names take a value; the names before the row get their numbers first.
    EXPECT_FALSE(w.setPositionNameCell(3, 1, "x"));
    EXPECT_FALSE(w.setPositionNameCell(6, 2, "x"));
    EXPECT_TRUE(w.setPositionNameCell(4, 2, "GFP"));
    EXPECT_EQ(w.positionNames, (QStringList{"DAPI", "", "3", "4", "GFP"}));
    EXPECT_EQ(w.positionNameCell(1, 2), "2");
    struct Empty : FakeShutter {
        int32_t lastPosition() const override { return -1; }
    } empty;
    EXPECT_EQ(empty.positionNameRows(), 0);
}

TEST_F(Devices, PositionNameSheetOkKeepsTheEditsAndCancelPutsTheNamesBack)
{
    FakeShutter s;
    s.positionNames = QStringList{"closed", "open"};
    EXPECT_EQ(s.configurePositionNames(nullptr), 257) << "no sheet installed";
    auto& sheet = DeviceElement::positionNameSheet();
    int64_t answer = 0;
    sheet = [&answer](DeviceElement& e, QObject*) {
        e.setPositionNameCell(1, 2, "half");
        return answer;
    };
    EXPECT_EQ(s.configurePositionNames(nullptr), 0);
    EXPECT_EQ(s.positionNames, (QStringList{"closed", "half"}));
    answer = 257;
    sheet = [&answer](DeviceElement& e, QObject*) {
        e.setPositionNameCell(0, 2, "shut");
        return answer;
    };
    EXPECT_EQ(s.configurePositionNames(nullptr), 257);
    EXPECT_EQ(s.positionNames, (QStringList{"closed", "half"}));
    sheet = nullptr;
}

TEST_F(Devices, FilterDriveAnswersAndMovesOnlyWhileInUse)
{
    FilterDrive d;
    EXPECT_EQ(FilterDrive::shared(), &d);
    EXPECT_EQ(d.name(), "filter drive");
    EXPECT_EQ(d.lastPosition(), -1);
    EXPECT_EQ(d.deviceType(), 0);
    EXPECT_EQ(d.moveTo(2, true, 0, 0), 0);
    EXPECT_EQ(d.position(), -1);
    d.useFilter = true;
    EXPECT_EQ(d.moveTo(2, true, 0, 0), 256);   // off line
    ASSERT_EQ(d.connect(), 0);
    EXPECT_EQ(d.moveTo(2, true, 0, 0), 0);
    EXPECT_EQ(d.position(), 2);
    d.savePositionNames();
}

TEST_F(Devices, FilterDriveSettingsRoundTrip)
{
    FilterDrive d;
    EXPECT_EQ(d.loadSettings(), 256);   // nothing stored
    d.useFilter = true;
    d.exposeTimeFactor[2] = 2.5f;
    d.saveSettings();
    const QVariantMap stored = Pref("FilterDrive_0").value().toMap();
    EXPECT_EQ(stored.value("FilterDriveParamRec").toByteArray().size(), 40);
    EXPECT_EQ(stored.value("FilterDriveParamRec2").toByteArray().size(), 200);
    EXPECT_EQ(stored.value("kDur").toByteArray().size(), 20);

    d.useFilter = false;
    d.exposeTimeFactor[2] = 1.0f;
    EXPECT_EQ(d.loadSettings(), 0);
    EXPECT_TRUE(d.useFilter);
    EXPECT_EQ(d.exposeTimeFactor[2], 2.5f);

    // Without "useSw" the drive is switched off; a short "kDur" changes no factor.
    QVariantMap edited = stored;
    edited.remove("useSw");
    edited.insert("kDur", QByteArray(8, '\0'));
    Pref("FilterDrive_0").setValue(edited);
    EXPECT_EQ(d.loadSettings(), 0);
    EXPECT_FALSE(d.useFilter);
    EXPECT_EQ(d.exposeTimeFactor[2], 2.5f);

    edited.insert("FilterDriveParamRec2", QByteArray());
    Pref("FilterDrive_0").setValue(edited);
    d.useFilter = true;
    EXPECT_EQ(d.loadSettings(), 256);
    EXPECT_TRUE(d.useFilter);
}

} // namespace

#include "tests/support/alertRecorder.h"

namespace {

// A filter drive whose opening and moves answer what the test says.
class ScriptedFilterDrive : public FilterDrive {
public:
    int64_t openDevice() override { return openStatus; }
    int64_t moveDevice(int32_t, int32_t, float) override { return moveStatus; }
    int64_t openStatus = 0, moveStatus = 0;
};

TEST_F(Devices, FilterDriveConnectsMovesToZeroOrSaysItDoesNotRespond)
{
    const struct {
        int64_t open, move;
        bool report;
        int64_t status;
        const char* alert;   // null: nothing shown
        bool online;
    } cases[] = {
        {0, 0, true, 0, nullptr, true},
        {256, 0, true, 256, "Filter drive does not respond! (256)", false},
        {0, 268, true, 268, "Filter drive does not respond! (268)", false},   // the move fails: disconnected
        {0, 256, true, 266, "Filter drive does not respond! (Error in filter drive.)", false},
        {257, 0, true, 257, nullptr, false},                                  // a cancel is silent
        {256, 0, false, 256, nullptr, false},
    };
    for (const auto& c : cases) {
        AlertRecorder alerts;
        ScriptedFilterDrive d;
        d.useFilter = true;
        d.openStatus = c.open;
        d.moveStatus = c.move;
        EXPECT_EQ(d.connectReporting(c.report), c.status) << c.open << " " << c.move;
        EXPECT_EQ(d.isOnline(), c.online) << c.open << " " << c.move;
        if (c.alert)
            EXPECT_EQ(alerts.texts, QStringList{c.alert});
        else
            EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join("|").toStdString();
        d.savePositionNames();
    }
}

} // namespace
