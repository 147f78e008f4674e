// The scanning-rig dialogs' windows under the offscreen platform: the scan controller's window
// holds every control its actions use and its camera-panel buttons reach the panels; the mirror
// panel's window follows the exposure commands and hands the laser power to the focus control.

#include "devices/AODcontrollerT.h"
#include "devices/LabjackExodriver.h"
#include "devices/Mirror2Pcontrol.h"
#include "ui/QVControl.h"
#include "devices/view/RigDialogWindows.h"
#include "tests/devices/aodCameraPanelsFake.h"
#include "tests/devices/serialSim.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

void rdwSettle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

void rdwClick(windowT* w, int64_t tag)
{
    auto* b = qobject_cast<QAbstractButton*>(w->viewWithTag(tag));
    ASSERT_NE(b, nullptr) << tag;
    b->click();
    rdwSettle();
}

void rdwType(windowT* w, int64_t tag, const QString& text)
{
    auto* f = qobject_cast<QLineEdit*>(w->viewWithTag(tag));
    ASSERT_NE(f, nullptr) << tag;
    f->setText(text);
    Q_EMIT f->returnPressed();
    rdwSettle();
}

} // namespace

TEST(RigDialogWindows, ScanControllerWindowHoldsEveryControlItsActionsUse)
{
    AodCameraPanelsFake panels;
    AODcontrollerT* d = openAodScanController(&panels);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isOpen());
    std::vector<int64_t> tags = {1100, 1101, 1102, 1103, 1104, 1105, 1111, 1112, 1113, 1140, 1200, 1201, 1202,
                                 1203, 1204, 1320, 1325, 1332, 1401, 1402, 1403, 1404, 1405, 1406, 1407, 1500,
                                 1600, 1800, 2003, 2004, 2100};
    for (int64_t t = 1130; t <= 1137; ++t)
        tags.push_back(t);
    for (int64_t t = 2101; t <= 2112; ++t)
        tags.push_back(t);
    for (int64_t e : {0, 20000}) {
        for (int64_t t : {3001, 3003, 3004, 3005, 3006, 3007, 4110, 4120})
            tags.push_back(t + e);
        for (int64_t ch : {0, 10000})
            for (int64_t t = 3101; t <= 3106; ++t)
                tags.push_back(t + e + ch);
    }
    for (int64_t t : tags)
        EXPECT_NE(d->viewWithTag(t), nullptr) << t;
    // The test point selector and the magnification are read as two-column matrices.
    EXPECT_TRUE(QVControl::isMatrix(d->viewWithTag(1113)));
    EXPECT_TRUE(QVControl::isMatrix(d->viewWithTag(1402)));
    // The detector groups wait for a connect.
    EXPECT_FALSE(d->viewWithTag(3001)->isEnabled());
    EXPECT_FALSE(d->viewWithTag(2100)->isEnabled());
}

TEST(RigDialogWindows, ScanControllerIsMadeOnceAndItsButtonsReachThePanels)
{
    AodCameraPanelsFake first, panels;
    AODcontrollerT* d = openAodScanController(&first);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(openAodScanController(&panels), d);
    EXPECT_EQ(gAODcontroller, d);
    EXPECT_EQ(d->cameraPanels, &panels);
    // The close box hides the dialog; opening it again shows the same one.
    d->requestClose();
    rdwSettle();
    ASSERT_NE(d->window(), nullptr);
    EXPECT_FALSE(d->window()->isVisibleNS());
    EXPECT_EQ(openAodScanController(&panels), d);
    EXPECT_TRUE(d->window()->isVisibleNS());

    // Stop only while panel 0 acquires (0x1) in its stoppable state (0x8).
    rdwClick(d, 1320);
    EXPECT_EQ(panels.stops, 0);
    panels.flags[0] = 0x9;
    rdwClick(d, 1320);
    EXPECT_EQ(panels.stops, 1);
    // Start only while neither panel is busy.
    rdwClick(d, 1325);
    EXPECT_EQ(panels.starts, 0);
    panels.flags[0] = 0;
    rdwClick(d, 1325);
    EXPECT_EQ(panels.starts, 1);
    // The wavelength sets the deflector band and makes panel 0 read its settings again.
    rdwType(d, 1600, QStringLiteral("1000"));
    EXPECT_GE(panels.updates, 1);
    EXPECT_DOUBLE_EQ(d->deflectorLow(), 70.0);
    EXPECT_DOUBLE_EQ(d->deflectorHigh(), 92.0);
    rdwType(d, 1600, QStringLiteral("850"));
    EXPECT_DOUBLE_EQ(d->deflectorCentre(), 96.0);
    EXPECT_FALSE(first.stops + first.starts);
}

// The scan setting and the magnification are radio matrices given their action before their
// cells: a click on either cell reaches the controller, which has camera panel 0 read its
// settings again (and the magnification moves its stage to the cell's position).
TEST(RigDialogWindows, RegressionScanSettingAndMagnificationCellsReachTheController)
{
    AodCameraPanelsFake panels;
    AODcontrollerT* d = openAodScanController(&panels);
    ASSERT_NE(d, nullptr);
    for (int64_t tag : {1800, 1402}) {
        const QList<QAbstractButton*> cells = QVControl::matrixCells(d->viewWithTag(tag));
        ASSERT_EQ(cells.size(), 2) << tag;
        for (int cell : {1, 0}) {
            const int before = panels.updates;
            cells[cell]->click();
            rdwSettle();
            EXPECT_EQ(d->getInt(tag), cell + 1) << tag;
            EXPECT_EQ(panels.updates, before + 1) << tag << " cell " << cell + 1;
        }
    }
}

// The stage buttons are found by their titles, as a user finds them: "Home" homes the stage and
// leaves the stored positions alone; "Store low" and "Store high" copy the position field into the
// low and the high magnification position and send nothing to the stage.
TEST(RigDialogWindows, RegressionStageButtonsDoWhatTheirTitlesSay)
{
    AodCameraPanelsFake panels;
    AODcontrollerT* d = openAodScanController(&panels);
    ASSERT_NE(d, nullptr);
    PtyDevice dev;
    ASSERT_TRUE(dev.ok());
    SigmaStageController& stage = aodMagnificationStage();
    ASSERT_EQ(stage.open(dev.path.toUtf8().constData(), false), 0);
    const double readyTimeout = stage.readyTimeoutMs;
    stage.readyTimeoutMs = 100;  // nothing answers ready on this line
    auto titled = [d](const QString& title) -> QAbstractButton* {
        for (QAbstractButton* b : d->viewWithTag(1403)->window()->findChildren<QAbstractButton*>())
            if (b->text() == title)
                return b;
        return nullptr;
    };
    d->setString(1403, QStringLiteral("700"));
    d->setString(1404, QStringLiteral("100"));
    d->setString(1405, QStringLiteral("900"));
    stage.position = 50;

    QAbstractButton* home = titled(QStringLiteral("Home"));
    ASSERT_NE(home, nullptr);
    home->click();
    rdwSettle();
    EXPECT_EQ(stage.position, 0);
    EXPECT_TRUE(dev.received().startsWith("H:1-\r\n"));
    EXPECT_EQ(d->getInt(1404), 100);
    EXPECT_EQ(d->getInt(1405), 900);

    QAbstractButton* storeLow = titled(QStringLiteral("Store low"));
    ASSERT_NE(storeLow, nullptr);
    storeLow->click();
    rdwSettle();
    EXPECT_EQ(d->getInt(1404), 700);
    EXPECT_EQ(d->getInt(1405), 900);
    QAbstractButton* storeHigh = titled(QStringLiteral("Store high"));
    ASSERT_NE(storeHigh, nullptr);
    storeHigh->click();
    rdwSettle();
    EXPECT_EQ(d->getInt(1405), 700);
    EXPECT_TRUE(dev.received().isEmpty());
    EXPECT_EQ(stage.position, 0);

    stage.close();
    stage.position = 0;
    stage.readyTimeoutMs = readyTimeout;
}

TEST(RigDialogWindows, ScanControllerSectionSwitchHidesWhatLiesBelowIt)
{
    AodCameraPanelsFake panels;
    AODcontrollerT* d = openAodScanController(&panels);
    ASSERT_NE(d, nullptr);
    d->turnControl(1100, true, true);
    d->showSection(true);
    rdwSettle();
    const double full = std::abs(windowT::getRect(d, 33).s.y);
    auto* section = qobject_cast<QAbstractButton*>(d->viewWithTag(1100));
    ASSERT_NE(section, nullptr);
    section->click();
    rdwSettle();
    const double shrunk = std::abs(windowT::getRect(d, 33).s.y);
    EXPECT_LT(shrunk, full);
    // The switch itself stays in view.
    const rectT<double> sw = d->getControlFrame(1100);
    EXPECT_LE(std::abs(sw.o.y) + std::abs(sw.s.y), shrunk + 1.0);
    section->click();
    rdwSettle();
    EXPECT_NEAR(std::abs(windowT::getRect(d, 33).s.y), full, 1.0);
}

TEST(RigDialogWindows, MirrorPanelFollowsExposureCommandsAndHandsThePowerOn)
{
    DialogMirror2Pcontrol* d = openMirror2Pcontrol();
    ASSERT_NE(d, nullptr);
    d->requestClose();
    rdwSettle();
    EXPECT_FALSE(d->window()->isVisibleNS());
    EXPECT_EQ(openMirror2Pcontrol(), d);
    EXPECT_TRUE(d->window()->isVisibleNS());
    EXPECT_EQ(mirror2PcontrolIfMade(), d);
    EXPECT_EQ(d->rules.laserPower, static_cast<DeviceElement*>(&mirrorRigLaserPower()));
    EXPECT_EQ(d->rules.shutter, static_cast<DeviceElement*>(&mirrorRigShutter()));

    const std::vector<int64_t> greyed = {901, 902, 903, 904, 905, 10, 60};
    messageT m;
    m.code = 31068;
    EXPECT_EQ(d->doCommand(&m), 0);
    for (int64_t t : greyed)
        EXPECT_FALSE(d->viewWithTag(t)->isEnabled()) << t;
    m.code = 31069;
    EXPECT_EQ(d->doCommand(&m), 0);
    for (int64_t t : greyed)
        EXPECT_TRUE(d->viewWithTag(t)->isEnabled()) << t;

    // The laser power goes to the owner's focus control as a percentage while the panel is idle.
    std::vector<double> calibrated;
    uint32_t own = 0;
    d->rules.ownPanelState = [&] { return own; };
    d->rules.otherPanelState = [] { return 0u; };
    d->rules.calibrateExposeAdjust = [&](double level) { calibrated.push_back(level); };
    rdwType(d, 18, QStringLiteral("35"));
    own = 0x1;
    rdwType(d, 18, QStringLiteral("40"));
    EXPECT_EQ(calibrated, std::vector<double>{35.0});
    EXPECT_DOUBLE_EQ(d->rules.laserPercent, 40.0);

    // Buttons 901–905 grey the acquire button while a panel acquires.
    rdwClick(d, 901);
    EXPECT_FALSE(d->viewWithTag(16)->isEnabled());
    own = 0;
    rdwClick(d, 902);
    EXPECT_TRUE(d->viewWithTag(16)->isEnabled());

    // The epi selector's third item is read as item 3.
    auto* epi = qobject_cast<QComboBox*>(d->viewWithTag(17));
    ASSERT_NE(epi, nullptr);
    epi->setCurrentIndex(2);
    Q_EMIT epi->activated(2);
    rdwSettle();
    EXPECT_EQ(d->rules.epiItem, 3);

    // Without a scanner, line 1 reads as low: the idle step greys button 13 and turns it off.
    d->idle();
    EXPECT_FALSE(d->viewWithTag(13)->isEnabled());
    d->rules.ownPanelState = nullptr;
    d->rules.otherPanelState = nullptr;
    d->rules.calibrateExposeAdjust = nullptr;
}

TEST(RigDialogWindows, MirrorPanelSizeSwitchWidensAndNarrowsTheContent)
{
    DialogMirror2Pcontrol* d = openMirror2Pcontrol();
    ASSERT_NE(d, nullptr);
    ASSERT_GT(d->narrowWidth, 0.0);
    rdwClick(d, 30);
    EXPECT_NEAR(std::abs(windowT::getRect(d, 33).s.x), d->wideWidth, 1.0);
    rdwClick(d, 30);
    EXPECT_NEAR(std::abs(windowT::getRect(d, 33).s.x), d->narrowWidth, 1.0);
}
