// The scan controller dialog's actions: the photon-counting link and its detector modules, the
// deflector test panel, the section switch, the scanner line and the camera panel buttons.
#include "devices/AODcontrollerT.h"

#include "ui/QVControl.h"
#include "devices/SpeedyInterface.h"
#include "devices/aodTestPanel.h"
#include "core/byteOrder.h"
#include "core/saturatingCast.h"

#include <QAbstractButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Zero-filled for the whole run: every connect writes what the link's clamps make of them.
uint8_t gAodSpcSettings[kSpcParamSize] = {};
uint8_t gAodDccSettings[2][kDccParamSize] = {};

constexpr int64_t kAodEntryStride = 20000;
constexpr int64_t kAodChannelB = 10000;

uint16_t aodRecord16(const uint8_t* record, int at) { return loadField<uint16_t>(record + at, false); }
float aodRecordFloat(const uint8_t* record, int at) { return loadField<float>(record + at, false); }

// The module record behind an entry of the active detector-control list; null when the link is
// not initialised or has no such entry.
DccModuleRecord* aodEntryModule(SpcLinkState& link, int entry)
{
    if (!link.initialised || entry < 0 || size_t(entry) >= link.dcc.activeModules.size())
        return nullptr;
    const int32_t number = link.dcc.activeModules[size_t(entry)];
    if (number < 0 || number >= kSpcModules)
        return nullptr;
    return &link.dcc.modules[number];
}

// The connect button's title (a button's string value is its state).
void aodSetButtonTitle(windowT* w, int64_t tag, const char* title)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w->viewWithTag(tag)))
        b->setText(QString::fromUtf8(title));
}

// Frequency (1201) and power (1203) to the modulator's driver, its read-back into 1202 and 1204.
void aodSendModulatorSettings(windowT* w)
{
    const AOMdriver::ReadBack r = aodModulatorDriver().sendSettings(w->getFloat(1201), w->getInt(1203));
    if (r.changed) {
        w->setString(1202, r.frequency);
        w->setString(1204, r.power);
    }
}

} // namespace

SpcLinkState& aodLinkState()
{
    static SpcLinkState link;
    return link;
}

AOMdriver& aodModulatorDriver()
{
    static AOMdriver driver;
    return driver;
}

SigmaStageController& aodMagnificationStage()
{
    static SigmaStageController stage;
    static const bool shown = [] {
        stage.positionShown = [](int32_t pulses) {
            if (gAODcontroller)
                gAODcontroller->showStagePosition(pulses);
        };
        return true;
    }();
    (void)shown;
    return stage;
}

void AODcontrollerT::showStagePosition(int32_t pulses) { setInt(1403, pulses); }

void AODcontrollerT::setMagnification(bool high)
{
    speedyConfigureLine(gSpeedyInterface.handle, 2, 1);
    speedySetDigitalLine(gSpeedyInterface.handle, 2, high ? 1u : 0u);
    aodMagnificationStage().moveTo(getInt(high ? 1405 : 1404));
    if (cameraPanels)
        cameraPanels->updateAcquisitionSettings();
}

double AODcontrollerT::deflectorCentre() { return aodBandCentreFor(getDouble(1600)); }
double AODcontrollerT::deflectorLow() { return aodBandLowerFor(deflectorCentre()); }
double AODcontrollerT::deflectorHigh() { return aodBandUpperFor(deflectorCentre()); }

uint32_t AODcontrollerT::controlWord()
{
    bool switches[9];
    for (int i = 0; i < 8; ++i)
        switches[i] = isControlOn(1130 + i);
    switches[8] = isControlOn(1140);
    return aodControlWord(switches);
}

namespace {
// A server that answers but has no module to count photons or to drive the detectors leaves
// nothing to acquire with: the user is told which modules are missing. A server that was not
// reached has been told of already; the server's own status words are not shown.
void tellMissingModules(const SpcLinkState& link, statusT st)
{
    if (st == kErrMessage && link.initialised && link.dcc.activeModules.empty()) {
        alertErrorCode(st);  // the detector-control message stored by the link
        return;
    }
    if (st == kErrGeneral && link.modulesExamined && link.modulesActive == 0)
        alertErrorCode(errorMessage(link.modulesFound == 0 ? "No SPC card found." : "No active SPC card."));
}
} // namespace

statusT AODcontrollerT::connectLink()
{
    SpcLinkState& link = aodLinkState();
    if (link.initialised)
        return 0;
    const statusT st = SpcSlaveInit(link, gAodSpcSettings, &gAodDccSettings[0][0], 2);
    if (st != 0) {
        tellMissingModules(link, st);
        return st;
    }
    aodSetButtonTitle(this, 2004, "disconnect");
    if (QWidget* group = viewWithTag(2100))
        group->setEnabled(true);
    for (int64_t tag = 2101; tag <= 2112; ++tag) {
        const AodSpcField* f = aodSpcField(tag);
        if (f->integer)
            setInt(tag, loadField<int16_t>(link.spcParameters + f->offset, false));
        else
            setStringf(tag, "%.1f", double(aodRecordFloat(link.spcParameters, f->offset)));
    }
    for (int entry = 0; entry < 2; ++entry)
        fillDetectorFields(entry);
    return 0;
}

void AODcontrollerT::fillDetectorFields(int entry)
{
    SpcLinkState& link = aodLinkState();
    const int64_t off = kAodEntryStride * entry;
    DccModuleRecord* module = aodEntryModule(link, entry);
    // The group's controls follow it: a module the link did not find cannot be set. Each control
    // is set as well, since a control greyed on its own (a lamp after its reset) would stay grey
    // in an enabled group.
    if (QWidget* group = viewWithTag(3001 + off)) {
        group->setEnabled(module != nullptr);
        for (QWidget* control : group->findChildren<QWidget*>())
            control->setEnabled(module != nullptr);
    }
    if (!module || module->state != 0 || aodRecord16(module->parameters, 2) == 0)
        return;
    const uint8_t* p = module->parameters;
    struct Channel {
        int64_t tag;
        int atA, atB;
    };
    static const Channel switches[] = {{3101, 12, 26}, {3102, 4, 22}, {3103, 6, 24}};
    for (const Channel& s : switches) {
        turnControl(s.tag + off, aodRecord16(p, s.atA) != 0, true);
        turnControl(s.tag + off + kAodChannelB, aodRecord16(p, s.atB) != 0, true);
    }
    for (int b = 0; b < 2; ++b) {
        const float level = aodRecordFloat(p, b == 0 ? 8 : 36);
        const int64_t ch = off + (b == 0 ? 0 : kAodChannelB);
        setStringf(3105 + ch, "%f", double(level));
        setStringf(3104 + ch, "%ld", long(saturatingTrunc<int32_t>(level)));
    }
    turnControl(3003 + off, aodRecord16(p, 40) != 0, true);
    setStringf(3005 + off, "%.1f", double(aodRecordFloat(p, 32)));
    setStringf(3004 + off, "%f", double(aodRecordFloat(p, 32)) * 10.0);
    setStringf(3007 + off, "%.1f", double(aodRecordFloat(p, 28)));
    setStringf(3006 + off, "%f", double(aodRecordFloat(p, 28)) * 10.0);
    turnControl(4120 + off, aodRecord16(p, 18) != 0, true);
}

bool AODcontrollerT::isAppearInWindowMenu(QString* title, bool* bold, bool*)
{
    if (title)
        title->clear();
    if (bold)
        *bold = true;
    return true;
}

void AODcontrollerT::idle()
{
    SpcLinkState& link = aodLinkState();
    if (!link.initialised || link.dcc.activeModules.empty())
        return;
    if (!lampTimersStarted_) {
        lampTimers_[0].start();
        lampTimers_[1].start();
        lampTimersStarted_ = true;
    }
    for (int entry = 0; entry < 2; ++entry) {
        DccModuleRecord* module = aodEntryModule(link, entry);
        if (!module || module->state != 0)
            continue;
        const int64_t lampA = 3106 + kAodEntryStride * entry;
        const int64_t lampB = lampA + kAodChannelB;
        const bool onA = isControlOn(lampA);
        const bool onB = isControlOn(lampB);
        if ((onA && onB) || lampTimers_[entry].elapsed() <= 500.0)
            continue;
        uint16_t state = 0;
        // A busy channel or a failed read keeps the timer: the next idle step asks again.
        if (DccSlaveReadState(module->number, &state) != 0)
            continue;
        lampTimers_[entry].start();
        if ((state & 1u) && !onA)
            turnControl(lampA, true, true);
        if ((state & 2u) && !onB)
            turnControl(lampB, true, true);
    }
}

bool AODcontrollerT::detectorAction(int64_t tag)
{
    AodDetectorControl c;
    if (!aodDetectorControl(tag, &c))
        return false;
    AodDccParameter param;
    const bool setsParameter = aodDetectorParameter(c, &param);
    if (!setsParameter && c.base != 3106 && c.base != 4110)
        return false;
    DccModuleRecord* module = aodEntryModule(aodLinkState(), c.entry);
    if (!module)
        return true;
    const int64_t lampA = 3106 + kAodEntryStride * c.entry;
    float value = isControlOn(tag) ? 1.0f : 0.0f;
    switch (c.base) {
    case 3106:
        DccSlaveSend1072(module->number);
        turnControl(lampA, false, false);
        turnControl(lampA + kAodChannelB, false, false);
        return true;
    case 4110:
        if (module->state != 0)
            return true;
        if (isControlOn(tag)) {
            if (DccSlaveEnableOutputs(module->number, 1) == 0)
                module->outputsOn = 1;
        } else {
            DccSlaveEnableOutputs(module->number, 0);
            module->outputsOn = 0;
        }
        return true;
    case 3004:
    case 3006:
        value = float(getInt(tag)) / 10.0f;
        setStringf(tag + 1, "%.1f", double(value));
        break;
    case 3005:
    case 3007:
        value = getFloat(tag);
        setStringf(tag - 1, "%.0f", double(value) * 10.0);
        break;
    case 3104:
    case 3105: {
        const int32_t typed = getInt(tag);
        value = aodChannelLevel(typed);
        if (c.base == 3104)
            setInt(tag + 1, typed);
        else
            setStringf(tag - 1, "%.0f", double(typed));
        break;
    }
    default:
        break;
    }
    DccSlaveSetParameter(*module, param.id, param.flag, value);
    return true;
}

bool AODcontrollerT::action(int64_t tag)
{
    SpcLinkState& link = aodLinkState();
    if (detectorAction(tag))
        return true;
    if (const AodSpcField* f = aodSpcField(tag)) {
        if (link.initialised)
            SpcSlaveSetParameter(-1, f->id, f->integer ? float(getInt(tag)) : getFloat(tag));
        return true;
    }
    switch (tag) {
    case 1100:
        showSection(isControlOn(1100));
        return true;
    case 1105:
        // A click during the test's own modal loop does nothing.
        if (!modalRunning)
            runTest();
        return true;
    case 1320:
        if (cameraPanels) {
            const uint32_t f = cameraPanels->panelFlags(0);
            if ((f & 0x5u) && (f & 0x8u))
                cameraPanels->requestStop();
        }
        return true;
    case 1332:
    case 1600:
    case 1800:
        if (cameraPanels)
            cameraPanels->updateAcquisitionSettings();
        return true;
    case 1325:
        if (cameraPanels) {
            const bool busy = (cameraPanels->panelFlags(0) & 0x101u) || (cameraPanels->panelFlags(1) & 0x1u);
            if (busy || cameraPanels->startSequence() == 0)
                QVControl::switchButton(viewWithTag(1325));
        }
        return true;
    case 1200: {
        AOMdriver& aom = aodModulatorDriver();
        if (isControlOn(1200) && aom.connect() == 0) {
            turnControl(1200, true, true);
            aodSendModulatorSettings(this);
        } else {
            aom.close();
            turnControl(1200, false, true);
        }
        return true;
    }
    case 1201:
    case 1203:
        // Sent whether the line is open or not: without a driver the read-backs say "---"
        // rather than keep what a driver reported before.
        aodSendModulatorSettings(this);
        return true;
    case 1401:
        aodMagnificationStage().home();
        return true;
    case 1402:
        setMagnification(getInt(1402) == 2);
        return true;
    case 1403:
        aodMagnificationStage().moveTo(getInt(1403));
        return true;
    case 1406:
    case 1407:
        setInt(tag == 1406 ? 1404 : 1405, getInt(1403));
        return true;
    case 1500:
        speedyConfigureLine(gSpeedyInterface.handle, 3, 1);
        speedySetDigitalLine(gSpeedyInterface.handle, 3, isControlOn(1500) ? 1u : 0u);
        return true;
    case 2003:
        SpcSlaveSendCommand3();
        aodSetButtonTitle(this, 2004, "connect");
        return true;
    case 2004:
        if (!link.initialised) {
            connectLink();
        } else {
            SpcSlaveClose(link);
            aodSetButtonTitle(this, 2004, "connect");
        }
        return true;
    default:
        return dialogT::action(tag);
    }
}

bool AODcontrollerT::runTest()
{
    if (modalRunning)
        return false;
    for (;;) {
        int column = 0;
        const QList<QAbstractButton*> cells = QVControl::matrixCells(viewWithTag(1113));
        for (int i = 0; i < cells.size(); ++i)
            if (cells[i]->isChecked())
                column = i % 2;
        const double dwell = getDouble(column == 0 ? 1111 : 1112);
        fillAxisScans();
        const double wavelength = getDouble(1600);
        const uint32_t word = aodTestPointWord(getDouble(column == 0 ? 1101 : 1103),
                                               getDouble(column == 0 ? 1102 : 1104), wavelength);
        aodRunTestPoint(gSpeedyInterface.handle, word, controlWord(), dwell);
        if (dwell > 0)
            return true;
        // Held on the point until a bit switch changes the word; the test button and the ninth
        // switch keep the point as it is, any other item ends the test and frees the lines.
        int64_t item = 0;
        do {
            item = runModalLoop(false);
        } while (item == 1105 || item == 1140);
        if (item < 1130 || item > 1137) {
            aodClearLines();
            return true;
        }
    }
}

void AODcontrollerT::showSection(bool on)
{
    const rectT<double> content = windowT::getRect(this, 33);
    const double width = std::abs(content.s.x);
    const double height = std::abs(content.s.y);
    vec2<double> size(width, height);
    if (on) {
        // Nothing was hidden yet: the window keeps its size.
        if (fullHeight <= 0)
            return;
        size.y = fullHeight;
    } else {
        const rectT<double> visible = visibleRect();
        const rectT<double> frame = getControlFrame(1100);
        size.y = std::abs(visible.s.y) - frame.o.y + 1.0;
        if (height > size.y)
            fullHeight = saturatingTrunc<int32_t>(height);
    }
    resizeContent(size, true);
}
