// The scan controller dialog's actions against the photon-counting server played on 127.0.0.1
// and a simulated scanner: connecting and filling the fields, the detector and photon-counting
// parameter sends, the overload-lamp poll, the test panel's modal loop, the section switch and
// the camera panel buttons.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/AODcontrollerT.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ModalLoopNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "tests/devices/aodCameraPanelsFake.h"
#include "devices/aodTestPanel.h"
#include "tests/devices/scannerSim.h"
#include "tests/devices/serialSim.h"
#include "tests/devices/spcServerSim.h"
#include "tests/support/alertRecorder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

using namespace spcsim;

namespace {

// Switches, fields and buttons by tag, in one column; the section switch 1100 sits between the
// test panel and the device controls so that hiding the section cuts the controls below it.
WindowNS* buildActionsDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(100, 100, 320, 900), WindowNS::Titled);
    w->setShowsMenuBar(false);
    auto* l = new QVBoxLayout(w->contentView());
    l->setSpacing(0);
    auto add = [owner](QLayout* into, QWidget* c, int64_t tag) {
        QVControl::setTag(c, tag);
        // Buttons send their action to the dialog as the window layer's controls do.
        if (auto* b = qobject_cast<QAbstractButton*>(c))
            QObject::connect(b, &QAbstractButton::clicked, b,
                             [owner, b] { NSApp()->sendAction("action:", owner, b); });
        into->addWidget(c);
        return c;
    };
    auto fieldsRow = [&](QLayout* into, std::initializer_list<int64_t> tags) {
        for (int64_t t : tags)
            add(into, new QLineEdit, t);
    };
    auto* m = new MatrixNS;
    QVControl::setTag(m, 1113);
    m->addCell("1", 0, 0, 1);
    m->addCell("2", 0, 1, 2);
    l->addWidget(m);
    fieldsRow(l, {1101, 1102, 1103, 1104, 1111, 1112, 1600, 1332});
    add(l, new QPushButton("test"), 1105);
    for (int64_t t = 1130; t <= 1137; ++t)
        add(l, new QCheckBox(QString::number(t)), t);
    add(l, new QCheckBox("bit 8"), 1140);
    add(l, new QPushButton("OK"), 1);
    add(l, new QCheckBox("section"), 1100);
    add(l, new QPushButton("stop"), 1320);
    add(l, new QPushButton("start"), 1325);
    add(l, new QCheckBox("line"), 1500);
    add(l, new QCheckBox("modulator"), 1200);
    fieldsRow(l, {1201, 1202, 1203, 1204, 1403, 1404, 1405});
    auto* mag = new MatrixNS;
    QVControl::setTag(mag, 1402);
    mag->addCell("low", 0, 0, 1);
    mag->addCell("high", 0, 1, 2);
    l->addWidget(mag);
    for (int64_t t : {1401, 1406, 1407})
        add(l, new QPushButton(QString::number(t)), t);
    add(l, new QPushButton("reset"), 2003);
    add(l, new QPushButton("connect"), 2004);
    auto* spc = new QGroupBox;
    auto* sl = new QVBoxLayout(spc);
    for (int64_t t = 2101; t <= 2112; ++t)
        add(sl, new QLineEdit, t);
    add(l, spc, 2100);
    for (int64_t e : {0, 20000}) {
        auto* g = new QGroupBox;
        auto* gl = new QVBoxLayout(g);
        for (int64_t ch : {0, 10000}) {
            for (int64_t t : {3101, 3102, 3103, 3106})
                add(gl, new QCheckBox, t + e + ch);
            fieldsRow(gl, {3104 + e + ch, 3105 + e + ch});
        }
        add(gl, new QCheckBox, 3003 + e);
        fieldsRow(gl, {3004 + e, 3005 + e, 3006 + e, 3007 + e});
        add(gl, new QCheckBox, 4110 + e);
        add(gl, new QCheckBox, 4120 + e);
        g->setEnabled(false);
        add(l, g, 3001 + e);
    }
    spc->setEnabled(false);
    return w;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class AodControllerActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        aodLinkState() = SpcLinkState();
        if (!nibNS::hasNib("TestAODcontrollerActions"))
            nibNS::registerNib("TestAODcontrollerActions", buildActionsDialog);
        dlg = std::make_unique<AODcontrollerT>("TestAODcontrollerActions");
        ASSERT_TRUE(dlg->isOpen());
        dlg->show();
        settle();
        gAODcontroller = dlg.get();
    }
    void TearDown() override
    {
        gAODcontroller = nullptr;
        aodLinkState() = SpcLinkState();
    }
    // The link as the server would leave it: initialised, entry 0 on module 0, entry 1 on
    // module 2, both idle.
    static void fakeLink()
    {
        SpcLinkState& link = aodLinkState();
        link.initialised = true;
        link.dcc.activeModules = {0, 2};
        for (int n : {0, 2}) {
            link.dcc.modules[n].number = n;
            link.dcc.modules[n].state = 0;
            link.dcc.modules[n].active = 1;
        }
    }
    // A server for the rig with the link connected to it and set up as fakeLink does.
    static std::unique_ptr<SpcServer> serveFakeLink(SpcRig& rig)
    {
        auto server = std::make_unique<SpcServer>(std::ref(rig));
        EXPECT_EQ(SpcSlaveConnect(), 0);
        fakeLink();
        return server;
    }
    void setOn(int64_t tag, bool on) { dlg->turnControl(tag, on, true); }
    QString title(int64_t tag) { return qobject_cast<QAbstractButton*>(dlg->viewWithTag(tag))->text(); }
    std::unique_ptr<AODcontrollerT> dlg;
};

TEST_F(AodControllerActions, ConnectFillsTheFieldsFromTheRecordsTheServerHolds)
{
    SpcRig rig;
    rig.spc = {{150, 0}};
    rig.dcc = {{100, 0, 0, 1, 0}};
    SpcServer server(std::ref(rig));
    dlg->action(2004);
    SpcLinkState& link = aodLinkState();
    ASSERT_TRUE(link.initialised);
    EXPECT_EQ(title(2004), "disconnect");
    EXPECT_TRUE(dlg->viewWithTag(2100)->isEnabled());
    EXPECT_TRUE(dlg->viewWithTag(2103)->isEnabled());
    // Only one detector module: the second set stays off.
    EXPECT_TRUE(dlg->viewWithTag(3001)->isEnabled());
    EXPECT_FALSE(dlg->viewWithTag(23001)->isEnabled());

    // The photon-counting fields show the record written into the module.
    const QByteArray written = server.withCode(1004).back().data;
    struct Field {
        int64_t tag;
        int at;
        bool integer;
    } fields[] = {{2101, 12, false}, {2103, 38, true}, {2108, 36, true}, {2111, 4, false}, {2112, 54, true}};
    for (const Field& f : fields) {
        const QString want = f.integer ? QString::number(get<int16_t>(written, f.at))
                                       : QString::asprintf("%.1f", double(get<float>(written, f.at)));
        EXPECT_EQ(dlg->getString(f.tag), want) << f.tag;
    }
    // The detector fields show module 0's record as the server reads it back (1065).
    const QByteArray dcc(42, '\x55');
    EXPECT_EQ(dlg->getString(3005), QString::asprintf("%.1f", double(get<float>(dcc, 32))));
    EXPECT_EQ(dlg->getString(3105), QString::asprintf("%f", double(get<float>(dcc, 8))));

    // A second click closes the link.
    dlg->action(2004);
    EXPECT_FALSE(link.initialised);
    EXPECT_EQ(title(2004), "connect");
    EXPECT_EQ(server.withCode(1043).size(), 1u);
}

TEST_F(AodControllerActions, FailedConnectLeavesTheDialogAsItWas)
{
    SpcRig rig;  // no module answers
    SpcServer server(std::ref(rig));
    qobject_cast<QAbstractButton*>(dlg->viewWithTag(2004))->setText("connect");
    EXPECT_EQ(dlg->connectLink(), 256);
    EXPECT_EQ(title(2004), "connect");
    EXPECT_FALSE(dlg->viewWithTag(2100)->isEnabled());
    // Parameter fields of a link that is not initialised send nothing.
    const size_t before = server.records().size();
    dlg->setString(2103, "7");
    dlg->action(2103);
    dlg->setString(3105, "50");
    dlg->action(3105);
    EXPECT_EQ(server.records().size(), before);
}

// A server that answers but has no module to work with: the connect says which modules are
// missing, once, and leaves the dialog unconnected; a server without detector-control modules
// leaves the link initialised, so the next click closes it and the one after tries again.
TEST_F(AodControllerActions, ServerWithoutModulesSaysWhichAreMissing)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, uint16_t>> spc;
        std::vector<SpcRig::Dcc> dcc;
        const char* said;
        bool initialisedAfter;
    } cases[] = {
        {"no module at all", {}, {}, "No SPC card found.", false},
        {"a photon-counting module that is not ready", {{150, 1}}, {}, "No active SPC card.", false},
        {"no detector-control module", {{150, 0}}, {}, "No DCC card found.", true},
        {"a detector-control module that is not active", {{150, 0}}, {{100, 0, 0, 0, 0}}, "No active DCC card.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        aodLinkState() = SpcLinkState();
        qobject_cast<QAbstractButton*>(dlg->viewWithTag(2004))->setText("connect");
        SpcRig rig;
        rig.spc = c.spc;
        rig.dcc = c.dcc;
        SpcServer server(std::ref(rig));
        AlertRecorder alerts;
        dlg->action(2004);
        EXPECT_EQ(alerts.texts, QStringList{QString::fromLatin1(c.said)});
        EXPECT_EQ(title(2004), "connect");
        EXPECT_FALSE(dlg->viewWithTag(2100)->isEnabled());
        EXPECT_FALSE(dlg->viewWithTag(3001)->isEnabled());
        EXPECT_EQ(aodLinkState().initialised, c.initialisedAfter);
        if (c.initialisedAfter) {
            dlg->action(2004);
            EXPECT_FALSE(aodLinkState().initialised);
            EXPECT_EQ(alerts.texts.size(), 1) << "closing says nothing";
            EXPECT_EQ(server.withCode(1043).size(), 1u);
        }
        dlg->action(2004);
        EXPECT_EQ(alerts.texts.size(), 2) << "trying again tells again";
        EXPECT_EQ(alerts.texts.value(1), QString::fromLatin1(c.said));
        SpcSlaveClose(aodLinkState());
    }
}

// A server with every module in place is connected without a word.
TEST_F(AodControllerActions, ConnectToACompleteServerSaysNothing)
{
    SpcRig rig;
    rig.spc = {{150, 0}};
    rig.dcc = {{100, 0, 0, 1, 0}};
    SpcServer server(std::ref(rig));
    AlertRecorder alerts;
    EXPECT_EQ(dlg->connectLink(), 0);
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join(" | ").toStdString();
    SpcSlaveClose(aodLinkState());
}

TEST_F(AodControllerActions, DetectorFieldsComeFromTheModuleRecord)
{
    fakeLink();
    uint8_t* p = aodLinkState().dcc.modules[2].parameters;  // entry 1
    storeField<uint16_t>(p + 2, 1);
    storeField<uint16_t>(p + 12, 1);   // channel A switch 3101
    storeField<uint16_t>(p + 22, 1);   // channel B switch 3102
    storeField<float>(p + 8, 42.75f);  // channel A level
    storeField<float>(p + 36, 7.5f);   // channel B level
    storeField<float>(p + 32, 1.25f);
    storeField<float>(p + 28, 0.5f);
    storeField<uint16_t>(p + 40, 1);
    dlg->fillDetectorFields(1);
    EXPECT_TRUE(dlg->viewWithTag(23001)->isEnabled());
    EXPECT_TRUE(dlg->isControlOn(23101));
    EXPECT_FALSE(dlg->isControlOn(33101));
    EXPECT_FALSE(dlg->isControlOn(23102));
    EXPECT_TRUE(dlg->isControlOn(33102));
    EXPECT_TRUE(dlg->isControlOn(23003));
    EXPECT_EQ(dlg->getString(23104), "42");
    EXPECT_EQ(dlg->getString(23105), "42.750000");
    EXPECT_EQ(dlg->getString(33104), "7");
    EXPECT_EQ(dlg->getString(23005), "1.2");  // %.1f of 1.25 rounds to even
    EXPECT_EQ(dlg->getString(23004), "12.500000");
    EXPECT_EQ(dlg->getString(23007), "0.5");
    EXPECT_EQ(dlg->getString(23006), "5.000000");
    // Entry 0 was not filled.
    EXPECT_EQ(dlg->getString(3105), "");

    // A busy module, or a record whose validity word is 0, leaves the fields alone.
    storeField<float>(p + 8, 10.0f);
    aodLinkState().dcc.modules[2].state = 4;
    dlg->fillDetectorFields(1);
    EXPECT_EQ(dlg->getString(23104), "42");
    aodLinkState().dcc.modules[2].state = 0;
    storeField<uint16_t>(p + 2, 0);
    dlg->fillDetectorFields(1);
    EXPECT_EQ(dlg->getString(23104), "42");
}

TEST_F(AodControllerActions, DetectorControlsSetTheirModuleParameters)
{
    SpcRig rig;
    auto serverHeld = serveFakeLink(rig);
    SpcServer& server = *serverHeld;
    struct Case {
        int64_t tag;
        const char* typed;  // null: a switch turned on
        int module, id, flag;
        float value;
        int64_t mirror;  // the linked field, 0 for none
        const char* mirrorText;
    } cases[] = {
        {23104, "150", 2, 5, 0, 100.0f, 23105, "150"},
        {33104, "-4", 2, 13, 0, 0.0f, 33105, "-4"},
        {3105, "37", 0, 5, 0, 37.0f, 3104, "37"},
        {3004, "7", 0, 12, 1, 0.7f, 3005, "0.7"},
        {3005, "1.3", 0, 12, 1, 1.3f, 3004, "13"},
        {23006, "25", 2, 11, 1, 2.5f, 23007, "2.5"},
        {3101, nullptr, 0, 4, 0, 1.0f, 0, nullptr},
        {13102, nullptr, 0, 14, 0, 1.0f, 0, nullptr},
        {33103, nullptr, 2, 15, 0, 1.0f, 0, nullptr},
        {3003, nullptr, 0, 10, 1, 1.0f, 0, nullptr},
        {24120, nullptr, 2, 8, 0, 1.0f, 0, nullptr},
    };
    for (const Case& c : cases) {
        if (c.typed)
            dlg->setString(c.tag, c.typed);
        else
            setOn(c.tag, true);
        ASSERT_TRUE(dlg->action(c.tag));
        const auto sent = server.withCode(1064);
        ASSERT_FALSE(sent.empty()) << c.tag;
        const QByteArray& a = sent.back().payload;
        EXPECT_EQ(get<int32_t>(a, 0), c.module) << c.tag;
        EXPECT_EQ(get<int32_t>(a, 4), c.id) << c.tag;
        EXPECT_EQ(get<int32_t>(a, 8), c.flag) << c.tag;
        EXPECT_FLOAT_EQ(get<float>(a, 32), c.value) << c.tag;
        if (c.mirror) {
            EXPECT_EQ(dlg->getString(c.mirror), c.mirrorText) << c.tag;
        }
    }
    // A switch turned off sends 0.
    setOn(3101, false);
    dlg->action(3101);
    EXPECT_EQ(get<float>(server.withCode(1064).back().payload, 32), 0.0f);

    // An entry the link did not find does nothing.
    aodLinkState().dcc.activeModules = {0};
    const size_t before = server.records().size();
    dlg->setString(23104, "5");
    EXPECT_TRUE(dlg->action(23104));
    EXPECT_EQ(server.records().size(), before);
}

TEST_F(AodControllerActions, PhotonCountingFieldsSetEveryModule)
{
    SpcRig rig;
    auto serverHeld = serveFakeLink(rig);
    SpcServer& server = *serverHeld;
    struct Case {
        int64_t tag;
        const char* typed;
        int id;
        float value;
    } cases[] = {{2101, "2.5", 2, 2.5f}, {2103, "7", 9, 7.0f}, {2111, "-1.5", 0, -1.5f}, {2112, "3", 14, 3.0f}};
    for (const Case& c : cases) {
        dlg->setString(c.tag, c.typed);
        dlg->action(c.tag);
        const QByteArray a = server.withCode(1006).back().payload;
        EXPECT_EQ(get<int32_t>(a, 0), -1) << c.tag;
        EXPECT_EQ(get<int32_t>(a, 4), c.id) << c.tag;
        EXPECT_FLOAT_EQ(get<float>(a, 32), c.value) << c.tag;
    }
    // Reset: command 3, and the connect button reads "connect" again.
    qobject_cast<QAbstractButton*>(dlg->viewWithTag(2004))->setText("disconnect");
    dlg->action(2003);
    EXPECT_EQ(server.withCode(3).size(), 1u);
    EXPECT_EQ(title(2004), "connect");
}

TEST_F(AodControllerActions, OutputsSwitchAndLampReset)
{
    SpcRig rig;
    auto serverHeld = serveFakeLink(rig);
    SpcServer& server = *serverHeld;
    DccModuleRecord& m2 = aodLinkState().dcc.modules[2];
    setOn(24110, true);
    dlg->action(24110);
    ASSERT_EQ(server.withCode(1071).size(), 1u);
    EXPECT_EQ(get<int32_t>(server.withCode(1071)[0].payload, 0), 2);
    EXPECT_EQ(get<int32_t>(server.withCode(1071)[0].payload, 4), 1);
    EXPECT_EQ(m2.outputsOn, 1);
    setOn(24110, false);
    dlg->action(24110);
    EXPECT_EQ(get<int32_t>(server.withCode(1071).back().payload, 4), 0);
    EXPECT_EQ(m2.outputsOn, 0);
    // A module that is not idle is left alone.
    m2.state = 1;
    setOn(24110, true);
    dlg->action(24110);
    EXPECT_EQ(server.withCode(1071).size(), 2u);
    EXPECT_EQ(m2.outputsOn, 0);

    // Lamp reset: 1072 to the module, both lamps of the entry off and disabled.
    setOn(23106, true);
    setOn(33106, true);
    setOn(3106, true);
    dlg->action(33106);
    ASSERT_EQ(server.withCode(1072).size(), 1u);
    EXPECT_EQ(moduleOf(server.withCode(1072)[0]), 2);
    EXPECT_FALSE(dlg->isControlOn(23106));
    EXPECT_FALSE(dlg->isControlOn(33106));
    EXPECT_FALSE(dlg->viewWithTag(23106)->isEnabled());
    EXPECT_TRUE(dlg->isControlOn(3106));  // the other entry's lamp stays
}

// A connect enables every control of a module it found, also the lamps that a reset greyed on
// their own; the controls of an entry without a module stay disabled.
TEST_F(AodControllerActions, ConnectEnablesTheControlsOfEachFoundModule)
{
    SpcRig rig;
    rig.spc = {{150, 0}};
    rig.dcc = {{100, 0, 0, 1, 0}};
    SpcServer server(std::ref(rig));
    ASSERT_EQ(dlg->connectLink(), 0);
    setOn(3106, true);
    dlg->action(3106);
    ASSERT_FALSE(dlg->viewWithTag(3106)->isEnabled());
    ASSERT_FALSE(dlg->viewWithTag(13106)->isEnabled());
    dlg->action(2004);  // disconnect
    ASSERT_FALSE(aodLinkState().initialised);
    dlg->action(2004);  // connect again
    ASSERT_TRUE(aodLinkState().initialised);
    for (int64_t tag : {3101, 13101, 3104, 13105, 3106, 13106, 3003, 3005, 4110, 4120})
        EXPECT_TRUE(dlg->viewWithTag(tag)->isEnabled()) << tag;
    for (int64_t tag : {23001, 23101, 23106, 33106, 24110})
        EXPECT_FALSE(dlg->viewWithTag(tag)->isEnabled()) << tag;
    SpcSlaveClose(aodLinkState());
}

TEST_F(AodControllerActions, IdlePollLightsTheOverloadLampsEvery500ms)
{
    SpcRig rig;
    std::atomic<uint32_t> stateStatus{0};
    SpcServer server([&](const Record& r) -> Answer {
        if (r.code == 1073)
            return {stateStatus.load(), words({uint16_t(moduleOf(r) == 0 ? 0x1 : 0x3)}, 2)};
        return rig(r);
    });
    ASSERT_EQ(SpcSlaveConnect(), 0);
    fakeLink();
    dlg->idle();  // starts the poll timers
    EXPECT_TRUE(server.withCode(1073).empty());
    sleepMsec(550);
    stateStatus = 5;  // a failed read keeps the timer: the next step asks again at once
    dlg->idle();
    EXPECT_EQ(server.withCode(1073).size(), 2u);
    EXPECT_FALSE(dlg->isControlOn(3106));
    stateStatus = 0;
    dlg->idle();
    ASSERT_EQ(server.withCode(1073).size(), 4u);
    EXPECT_TRUE(dlg->isControlOn(3106));
    EXPECT_FALSE(dlg->isControlOn(13106));
    EXPECT_TRUE(dlg->isControlOn(23106));
    EXPECT_TRUE(dlg->isControlOn(33106));
    // The timers restarted: nothing within 500 ms; then only the entry with a lamp still off.
    dlg->idle();
    EXPECT_EQ(server.withCode(1073).size(), 4u);
    sleepMsec(550);
    dlg->idle();
    const auto polls = server.withCode(1073);
    ASSERT_EQ(polls.size(), 5u);
    EXPECT_EQ(moduleOf(polls.back()), 0);
    // A busy module is not polled; neither is a link that is not initialised.
    aodLinkState().dcc.modules[0].state = 2;
    sleepMsec(550);
    dlg->idle();
    aodLinkState().dcc.modules[0].state = 0;
    aodLinkState().initialised = false;
    dlg->idle();
    EXPECT_EQ(server.withCode(1073).size(), 5u);
}

TEST_F(AodControllerActions, TestWithDwellHoldsThePointThenClearsTheLines)
{
    AodSimScanner scanner;
    gSpeedyInterface.handle = scanner.handle;
    dlg->setString(1600, "1000");  // band 70 … 92
    dlg->setString(1101, "60");
    dlg->setString(1102, "80");
    dlg->setString(1103, "90");
    dlg->setString(1104, "95");
    dlg->setString(1111, "1");
    dlg->setString(1112, "30");
    dlg->setInt(1113, 2);  // point 2
    setOn(1130, true);
    setOn(1140, true);
    const double t0 = secondsNow();
    EXPECT_TRUE(dlg->runTest());
    EXPECT_GE((secondsNow() - t0) * 1000.0, 29.0);
    EXPECT_EQ(scanner.log.substr(0, 1), "C");
    EXPECT_EQ(scanner.firstWord, uint32_t(aodDeflectorWord(90, 1000)) + 65536u * uint32_t(aodDeflectorWord(92, 1000)));
    // The control word 0x101 went out on the data lines, and the lines were cleared at the end.
    const std::pair<uint32_t, uint32_t> bit0{15, 1}, bit8{7, 1};
    EXPECT_NE(std::find(scanner.lines.begin(), scanner.lines.end(), bit0), scanner.lines.end());
    EXPECT_NE(std::find(scanner.lines.begin(), scanner.lines.end(), bit8), scanner.lines.end());
    EXPECT_EQ(scanner.lines.back().second, 0u);
    gSpeedyInterface.handle = nullptr;
}

TEST_F(AodControllerActions, TestWithoutDwellDrivesThePointAgainAfterEachBitSwitch)
{
    AodSimScanner scanner;
    gSpeedyInterface.handle = scanner.handle;
    dlg->setString(1600, "850");
    dlg->setString(1101, "96");
    dlg->setString(1102, "96");
    dlg->setString(1111, "0");
    dlg->setInt(1113, 1);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (ModalLoopNS* l = ModalLoopNS::current())
            l->stop(-999);
    });
    guard.start(5000);
    auto click = [this](int64_t tag) { qobject_cast<QAbstractButton*>(dlg->viewWithTag(tag))->click(); };
    std::vector<size_t> configuresSeen;
    QTimer::singleShot(50, qApp, [&] { click(1131); });
    // The test button and the ninth switch keep the point; OK ends the test.
    QTimer::singleShot(150, qApp, [&] {
        configuresSeen.push_back(size_t(std::count(scanner.log.begin(), scanner.log.end(), 'C')));
        click(1105);
        click(1140);
    });
    QTimer::singleShot(250, qApp, [&] { click(1132); });
    QTimer::singleShot(350, qApp, [&] {
        configuresSeen.push_back(size_t(std::count(scanner.log.begin(), scanner.log.end(), 'C')));
        click(1);
    });
    EXPECT_TRUE(dlg->runTest());
    EXPECT_TRUE(guard.isActive()) << "the test's modal loop did not end";
    EXPECT_FALSE(dlg->modalRunning);
    EXPECT_EQ(configuresSeen, (std::vector<size_t>{2, 3}));
    EXPECT_EQ(std::count(scanner.log.begin(), scanner.log.end(), 'C'), 3);
    EXPECT_EQ(scanner.firstWord, 6291u + 65536u * 6291u);
    // Each drive wrote the word of that moment: bit 1 (line 14) on from the second drive on.
    int bit1Writes = 0;
    for (const auto& l : scanner.lines)
        if (l.first == 14 && l.second == 1)
            ++bit1Writes;
    EXPECT_EQ(bit1Writes, 2);
    EXPECT_EQ(scanner.lines.back().second, 0u);  // lines freed when the test ended
    gSpeedyInterface.handle = nullptr;
}

// Controls at fixed places, as a dialog drawn in an editor has them: a field, the section
// switch (top 40, bottom 60), and a button below it.
WindowNS* buildSectionDialog(WindowControllerNS*)
{
    auto* w = new WindowNS(QRectF(100, 100, 240, 200), WindowNS::Titled);
    w->setShowsMenuBar(false);
    auto place = [w](QWidget* c, int64_t tag, int y) {
        QVControl::setTag(c, tag);
        c->setParent(w->contentView());
        c->setGeometry(10, y, 200, 20);
    };
    place(new QLineEdit, 1101, 10);
    place(new QCheckBox("section"), 1100, 40);
    place(new QPushButton("stop"), 1320, 120);
    return w;
}

std::unique_ptr<AODcontrollerT> openSectionDialog()
{
    if (!nibNS::hasNib("TestAODcontrollerSection"))
        nibNS::registerNib("TestAODcontrollerSection", buildSectionDialog);
    auto dlg = std::make_unique<AODcontrollerT>("TestAODcontrollerSection");
    dlg->show();
    settle();
    return dlg;
}

TEST(AodControllerSection, SwitchHidesWhatLiesBelowAndRestoresIt)
{
    auto held = openSectionDialog();
    ASSERT_TRUE(held->isOpen());
    AODcontrollerT& dlg = *held;
    const rectT<double> before = windowT::getRect(&dlg, 33);

    dlg.turnControl(1100, false, true);
    dlg.action(1100);
    settle();
    const rectT<double> shrunk = windowT::getRect(&dlg, 33);
    // Down to the switch's lower edge and one point more; the width stays.
    EXPECT_DOUBLE_EQ(std::abs(shrunk.s.y), 61.0);
    EXPECT_DOUBLE_EQ(std::abs(shrunk.s.x), std::abs(before.s.x));
    EXPECT_EQ(dlg.fullHeight, int32_t(std::abs(before.s.y)));

    dlg.turnControl(1100, true, true);
    dlg.action(1100);
    settle();
    EXPECT_DOUBLE_EQ(std::abs(windowT::getRect(&dlg, 33).s.y), std::abs(before.s.y));
}

// With no height stored yet, showing the section used to shrink the window to its minimum.
TEST(AodControllerSection, ShowingBeforeAnythingWasHiddenKeepsTheSize)
{
    auto held = openSectionDialog();
    ASSERT_TRUE(held->isOpen());
    AODcontrollerT& dlg = *held;
    const rectT<double> before = windowT::getRect(&dlg, 33);
    dlg.turnControl(1100, true, true);
    dlg.action(1100);
    settle();
    EXPECT_DOUBLE_EQ(windowT::getRect(&dlg, 33).s.y, before.s.y);
    EXPECT_EQ(dlg.fullHeight, 0);
}

// A module number outside the link's records must not index past them.
TEST_F(AodControllerActions, ModuleNumberOutsideTheRecordsIsIgnored)
{
    SpcRig rig;
    auto serverHeld = serveFakeLink(rig);
    aodLinkState().dcc.activeModules = {9, -1};
    const size_t before = serverHeld->records().size();
    for (int64_t tag : {3101, 23104, 3106, 4110}) {
        setOn(tag, true);
        EXPECT_TRUE(dlg->action(tag)) << tag;
    }
    dlg->idle();
    sleepMsec(520);
    dlg->idle();
    EXPECT_EQ(serverHeld->records().size(), before);
    dlg->fillDetectorFields(0);
    EXPECT_FALSE(dlg->viewWithTag(3001)->isEnabled());
}

TEST_F(AodControllerActions, CameraPanelButtons)
{
    // Without panels the buttons do nothing.
    EXPECT_TRUE(dlg->action(1325));
    EXPECT_TRUE(dlg->action(1320));

    AodCameraPanelsFake panels;
    dlg->cameraPanels = &panels;
    struct StopCase {
        uint32_t flags;
        int stops;
    } stops[] = {{0x1 | 0x8, 1}, {0x4 | 0x8, 1}, {0x8, 0}, {0x1, 0}, {0x5, 0}};
    for (const StopCase& c : stops) {
        panels.stops = 0;
        panels.flags[0] = c.flags;
        dlg->action(1320);
        EXPECT_EQ(panels.stops, c.stops) << c.flags;
    }
    for (int64_t tag : {1332, 1600, 1800})
        dlg->action(tag);
    EXPECT_EQ(panels.updates, 3);

    struct StartCase {
        uint32_t flags0, flags1;
        statusT answer;
        int starts;
        bool switched;
    } starts[] = {
        {0, 0, 0, 1, true},       // started
        {0, 0, 256, 1, false},    // a failed start leaves the button
        {0x100, 0, 0, 0, true},   // panel 0 busy: switched at once
        {0, 0x1, 0, 0, true},     // the other panel runs
        {0x8, 0x100, 0, 1, true}, // flags that do not make a panel busy
    };
    auto* start = qobject_cast<QAbstractButton*>(dlg->viewWithTag(1325));
    start->setCheckable(true);
    for (const StartCase& c : starts) {
        start->setChecked(false);
        panels.starts = 0;
        panels.flags[0] = c.flags0;
        panels.flags[1] = c.flags1;
        panels.startAnswer = c.answer;
        dlg->action(1325);
        EXPECT_EQ(panels.starts, c.starts) << c.flags0 << " " << c.flags1;
        EXPECT_EQ(start->isChecked(), c.switched) << c.flags0 << " " << c.flags1;
    }
    dlg->cameraPanels = nullptr;
}

TEST_F(AodControllerActions, LineSwitchDrivesScannerLine3)
{
    AodSimScanner scanner;
    gSpeedyInterface.handle = scanner.handle;
    setOn(1500, true);
    dlg->action(1500);
    setOn(1500, false);
    dlg->action(1500);
    using P = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(scanner.lineModes, (std::vector<P>{{3, 1}, {3, 1}}));
    EXPECT_EQ(scanner.lines, (std::vector<P>{{3, 1}, {3, 0}}));
    gSpeedyInterface.handle = nullptr;
    // Without a scanner nothing breaks.
    EXPECT_TRUE(dlg->action(1500));
}

TEST_F(AodControllerActions, ModulatorFieldsSendTheSettingsAndShowTheReadBack)
{
    AOMdriver& aom = aodModulatorDriver();
    // No driver on the line: the switch goes back off.
    setOn(1200, true);
    EXPECT_TRUE(dlg->action(1200));
    EXPECT_FALSE(dlg->isControlOn(1200));
    EXPECT_FALSE(aom.isOpen());
    // A change on a closed line reaches no driver: both read-backs say so, rather than keep
    // what a driver reported before.
    dlg->setString(1202, "150.000");
    dlg->setString(1204, "12.0");
    dlg->action(1201);
    EXPECT_EQ(dlg->getString(1202), "---");
    EXPECT_EQ(dlg->getString(1204), "---");

    PtyPlayer dev([](QByteArray& pending) -> QByteArray {
        if (pending.endsWith("s")) {
            pending.clear();
            return "l1 F=150.25 P=12\r\n";
        }
        return {};
    });
    ASSERT_EQ(aom.open(dev.pty.path.toUtf8().constData(), false), 0);
    aom.silenceMs = 150;
    dlg->setString(1201, "150.25");
    dlg->setString(1203, "80");
    dlg->action(1203);
    EXPECT_TRUE(dev.all().startsWith("f150.250\r\rp63\r\rs"));
    EXPECT_EQ(dlg->getString(1202), "150.250");
    EXPECT_EQ(dlg->getString(1204), "12.0");
    setOn(1200, false);
    dlg->action(1200);
    EXPECT_FALSE(aom.isOpen());
    aom.silenceMs = 100;
}

TEST_F(AodControllerActions, MagnificationMovesTheStageToTheStoredPosition)
{
    AodSimScanner scanner;
    gSpeedyInterface.handle = scanner.handle;
    AodCameraPanelsFake panels;
    dlg->cameraPanels = &panels;
    PtyPlayer dev([](QByteArray& p) -> QByteArray {
        if (p.endsWith("!:\r\n")) {
            p.clear();
            return "R\r\n";
        }
        return {};
    });
    SigmaStageController& stage = aodMagnificationStage();
    ASSERT_EQ(stage.open(dev.pty.path.toUtf8().constData(), false), 0);
    stage.position = 0;
    dlg->setString(1403, "400");
    dlg->action(1406);  // store low
    EXPECT_EQ(dlg->getInt(1404), 400);
    dlg->setString(1403, "1000");
    dlg->action(1407);  // store high
    EXPECT_EQ(dlg->getInt(1405), 1000);

    dlg->setInt(1402, 2);
    dlg->action(1402);
    EXPECT_EQ(stage.position, 1000);
    EXPECT_EQ(dlg->getInt(1403), 1000);  // shown once the stage reported ready
    using P = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(scanner.lineModes, (std::vector<P>{{2, 1}}));
    EXPECT_EQ(scanner.lines, (std::vector<P>{{2, 1}}));
    EXPECT_EQ(panels.updates, 1);
    dlg->setInt(1402, 1);
    dlg->action(1402);
    EXPECT_EQ(stage.position, 400);
    EXPECT_EQ(dlg->getInt(1403), 400);
    EXPECT_TRUE(dev.all().startsWith("M:1+P1000\r\nG\r\n"));
    EXPECT_TRUE(dev.all().contains("M:1-P600\r\nG\r\n"));
    EXPECT_EQ(scanner.lines.back(), (P{2, 0}));

    // A typed target, then home.
    dlg->setString(1403, "-20");
    dlg->action(1403);
    EXPECT_EQ(stage.position, 0);
    stage.position = 50;
    dlg->action(1401);
    EXPECT_EQ(stage.position, 0);
    EXPECT_TRUE(dev.all().contains("H:1-\r\n"));
    stage.close();
    stage.position = 0;
    dlg->cameraPanels = nullptr;
    gSpeedyInterface.handle = nullptr;
}

// The controller is listed in the Window menu under its own title, in bold.
TEST_F(AodControllerActions, ListedInTheWindowMenuInBoldUnderItsOwnTitle)
{
    QString title = QStringLiteral("left over");
    bool bold = false, submenu = false;
    EXPECT_TRUE(dlg->isAppearInWindowMenu(&title, &bold, &submenu));
    EXPECT_TRUE(title.isEmpty());
    EXPECT_TRUE(bold);
    EXPECT_FALSE(submenu);
}

TEST_F(AodControllerActions, DeflectorRangeFollowsTheWavelength)
{
    struct Case {
        const char* wavelength;
        double centre, low, high;
    } cases[] = {{"850", 96, 75, 117}, {"1000", 81, 70, 92}, {"750", 106, 95, 117}};
    for (const Case& c : cases) {
        dlg->setString(1600, c.wavelength);
        EXPECT_DOUBLE_EQ(dlg->deflectorCentre(), c.centre) << c.wavelength;
        EXPECT_DOUBLE_EQ(dlg->deflectorLow(), c.low) << c.wavelength;
        EXPECT_DOUBLE_EQ(dlg->deflectorHigh(), c.high) << c.wavelength;
    }
}

} // namespace
