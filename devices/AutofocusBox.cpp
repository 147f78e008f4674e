#include "devices/AutofocusBox.h"

#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <cmath>

namespace {

AutofocusBox::ConfigShower* gAutofocusConfigShower = nullptr;

const QString kZeroDriftTableKey = QStringLiteral("OlympusZDCAFTBL");

} // namespace

AutofocusBox::AutofocusBox(Autofocus* autofocus, Panel* panel) : af_(autofocus), panel_(panel)
{
    af_->runStarted = [this] { runStarted(); };
    af_->runEnded = [this](statusT st) { runEnded(st); };
}

AutofocusBox::~AutofocusBox()
{
    af_->runStarted = nullptr;
    af_->runEnded = nullptr;
}

void AutofocusBox::setConfigShower(ConfigShower* shower)
{
    gAutofocusConfigShower = shower;
}

void AutofocusBox::changed()
{
    if (controlsChanged)
        controlsChanged();
}

void AutofocusBox::updateControls()
{
    if (af_->init() != kNoErr)
        return;
    if (panel_)
        panel_->loadAutofocusSettings(*af_);
    Controls& c = controls;
    c.methods.clear();
    if (af_->hasZeroDriftUnit)
        c.methods.push_back({1, QStringLiteral("ZDC")});
    c.methods.push_back({2, QStringLiteral("normalized variance (suitable to transmit optics)")});
    c.methods.push_back({3, QStringLiteral("autocorelation (suitable to fluorescence)")});
    c.selectedMethod = af_->method;
    c.configTooltip = af_->method == 1
                          ? QStringLiteral("Glass-bottom surface searching range can be set by pressing the config button.")
                          : QStringLiteral("Conditions for software autofocus are selected.");
    c.resetEnabled = af_->offset != 0.0;
    c.beforeFullFrame = af_->beforeFullFrame != 0;
    c.duringSequence = panel_ && panel_->sequenceAutofocus();
    // The image-based methods take frames from the camera, so they wait while it is busy.
    const bool cameraBusy = af_->method != 1 && panel_ && panel_->acquisitionState() != 0;
    c.runEnabled = !cameraBusy;
    c.keepEnabled = !cameraBusy && !af_->recalibrate;
    if (af_->recalibrate)
        c.status.clear();
    c.interval = panel_ ? panel_->sequenceAutofocusInterval() : 0;
    changed();
}

bool AutofocusBox::handleControl(int64_t tag, double value)
{
    if (tag < 102 || tag > 111 || tag == 109)
        return false;
    // While the camera panel blocks the focus-control actions (bit 0x100 of its state word), the
    // box's clicks are taken and do nothing, as every other action of the focus-control window.
    if (panel_ && (panel_->acquisitionState() & 0x100u) != 0)
        return true;
    switch (tag) {
    case 102:
        controls.runEnabled = false;
        changed();
        if (panel_)
            panel_->loadAutofocusSettings(*af_);
        af_->run(true, false);
        break;
    case 103:
        af_->offset = 0.0;
        updateControls();
        break;
    case 104:
        controls.keepEnabled = false;
        changed();
        if (panel_)
            panel_->loadAutofocusSettings(*af_);
        af_->run(false, false);
        break;
    case 105:
        configDialog();
        break;
    case 106:
        af_->beforeFullFrame = value != 0.0 ? 1 : 0;
        if (panel_)
            panel_->storeAutofocusSettings(*af_);
        break;
    case 107:
        if (panel_)
            panel_->setSequenceAutofocus(value != 0.0);
        break;
    case 108:
        if (panel_ && std::isfinite(value))
            panel_->setSequenceAutofocusInterval(saturatingTrunc<int32_t>(value));
        break;
    case 110:
        if (af_->selectMethod(int64_t(value)))
            updateControls();
        break;
    case 111:
        if (openHelp)
            openHelp(QStringLiteral("imaging.html#autofocus"));
        break;
    default:
        break;
    }
    return true;
}

statusT AutofocusBox::configDialog()
{
    af_->init();
    if (!gAutofocusConfigShower)
        return kErrCancel;
    if (af_->method != 1) {
        if (panel_)
            panel_->loadAutofocusSettings(*af_);
        SearchSettings s{af_->region, af_->minimalRange, af_->startingRange};
        const statusT st = gAutofocusConfigShower->searchDialog(s);
        if (st != kNoErr)
            return kErrCancel;
        af_->region = s.region == 1 ? 1 : 2;
        // A range that is not a positive number would never end the narrowing search: the
        // value in force stays.
        if (std::isfinite(s.minimalRange) && s.minimalRange > 0)
            af_->minimalRange = s.minimalRange;
        if (std::isfinite(s.startingRange) && s.startingRange > 0)
            af_->startingRange = s.startingRange;
        if (panel_)
            panel_->storeAutofocusSettings(*af_);
        return kNoErr;
    }
    const int64_t before = zeroDriftTable();
    upwardSearchRange();
    downwardSearchRange();
    const statusT st = gAutofocusConfigShower->zeroDriftDialog(*this);
    if (st == kNoErr)
        return kNoErr;
    UserDefault(kZeroDriftTableKey).setValue(qlonglong(before));
    return kErrCancel;
}

const std::vector<AutofocusBox::Objective>& AutofocusBox::zeroDriftObjectives()
{
    static const std::vector<Objective> table = {
        {"LCPLFL 20X", 75},      {"LCPLFL 40X", 76},      {"LCPLFL 60X", 79},       {"LUCPLFL 40X", 78},
        {"PLAPO 100X O", 31},    {"PLAPO 40X WLSM", 60},  {"PLAPO 60X O", 30},      {"PLAPO 60X OLSM", 62},
        {"SLCPLFL 40X", 77},     {"UAPO 20X", 45},        {"UAPO 40X", 47},         {"UAPO 40X OI", 49},
        {"UAPO 40X W", 48},      {"UPLAPO 100X OI", 43},  {"UPLAPO 20X", 36},       {"UPLAPO 40X OI", 39},
        {"UPLAPO 60X", 40},      {"UPLAPO 60X W", 41},    {"UPLAPO 60X W/IR", 42},  {"UPLFL 100X O", 58},
        {"UPLFL 20X", 55},       {"UPLFL 40X", 56},       {"UPLFL 40X O", 71},      {"UPLFL 60X OI", 57},
        {"PLAPO 60X OTIRFM", 70}, {"PLAPON 60X O", 30},   {"UPLSAPO 20X", 36},      {"UPLSAPO 30X S", 40},
        {"UPLSAPO 40X", 47},     {"UPLSAPO 40X 2", 47},   {"UPLSAPO 60X O", 30},    {"UPLSAPO 60X S", 41},
        {"UPLSAPO 60X W", 41},   {"UPLSAPO 100X O", 43},  {"UPLFLN 20X", 55},       {"UPLFLN 40X", 56},
        {"UPLFLN 60X", 40},      {"UPLFLN 60X OI", 57},   {"UPLFLN 100X O", 58},    {"UPLFLN 100X OI", 58},
        {"LUCPLFLN 20X", 75},    {"LUCPLFLN 40X", 76},    {"LUCPLFLN 60X", 79},
    };
    return table;
}

int64_t AutofocusBox::zeroDriftTable()
{
    return UserDefault(kZeroDriftTableKey).intValue(19);
}

void AutofocusBox::chooseObjective(int64_t table)
{
    UserDefault(kZeroDriftTableKey).setValue(qlonglong(table));
}

int64_t AutofocusBox::upwardSearchRange()
{
    return Pref(QStringLiteral("Autofocus_ZDC_upwardSearchRangeUm")).intValue(100);
}

int64_t AutofocusBox::downwardSearchRange()
{
    return Pref(QStringLiteral("Autofocus_ZDC_downwardSearchRangeUm")).intValue(300);
}

void AutofocusBox::setZeroDriftSearchRanges(int64_t upwardUm, int64_t downwardUm)
{
    Pref(QStringLiteral("Autofocus_ZDC_upwardSearchRangeUm")).setValue(qlonglong(upwardUm));
    Pref(QStringLiteral("Autofocus_ZDC_downwardSearchRangeUm")).setValue(qlonglong(downwardUm));
}

void AutofocusBox::runStarted()
{
    controls.busy = true;
    controls.status = QStringLiteral("Seeking..");
    controls.statusRed = false;
    changed();
}

void AutofocusBox::runEnded(statusT status)
{
    controls.busy = false;
    updateControls();
    controls.status = Autofocus::statusText(status);
    controls.statusRed = status != kNoErr;
    changed();
}
