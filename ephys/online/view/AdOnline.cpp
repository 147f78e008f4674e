#include "AdOnline.h"

#include "ControlActionNS.h"
#include "QVControl.h"
#include "WindowControllerNS.h"
#include "WindowNS.h"
#include "eventDetect.h"
#include "formBuilding.h"
#include "messageT.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// "AdOnline": the recording panel above the sweep area.
WindowNS* buildAdOnline(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(50, 50), QSizeF(627, 328)));
    w->setTitle(QStringLiteral("Oscillo"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    int row = 0;
    int col = 0;
    auto add = [&](QWidget* c, bool act = true) {
        if (act)
            setControlActionNS(c, "action:", owner);
        grid->addWidget(c, row, col);
        if (++col == 6) {
            col = 0;
            ++row;
        }
    };
    using T = AdOnline;
    add(tagged(new QLineEdit, T::kTagInterval));
    add(tagged(new QLineEdit, T::kTagDuration));
    add(tagged(new QComboBox, T::kTagChannels));
    add(tagged(new QCheckBox(QStringLiteral("ext trig")), T::kTagExternalTrigger));
    add(tagged(new QPushButton(QStringLiteral("Sweep")), T::kTagSingleSweep));
    add(tagged(new QCheckBox(QStringLiteral("auto trig")), T::kTagAutoTrigger));
    add(tagged(new QLineEdit, T::kTagTriggerInterval));
    add(tagged(new QRadioButton(QStringLiteral("free run")), T::kTagFreeRun));
    add(tagged(new QRadioButton(QStringLiteral("train")), T::kTagTrain));
    add(tagged(new QLineEdit, T::kTagTrainN));
    add(tagged(new QLabel, T::kTagSweepNumber), false);
    add(tagged(new QCheckBox(QStringLiteral("auto save")), T::kTagAutoSave));
    add(tagged(new QPushButton(QStringLiteral("Save")), T::kTagSave));
    add(tagged(new QPushButton(QStringLiteral("Save As")), T::kTagSaveAs));
    add(tagged(new QPushButton(QStringLiteral("Stop")), T::kTagStop));
    add(tagged(new QCheckBox(QStringLiteral("scroll")), T::kTagScroll));
    add(tagged(new QCheckBox(QStringLiteral("auto scroll")), T::kTagAutoScroll));
    add(tagged(new QLabel(QStringLiteral("width")), T::kTagAutoScrollLabel1), false);
    add(tagged(new QLineEdit, T::kTagAutoScrollWidth));
    add(tagged(new QLabel(QStringLiteral("s")), T::kTagAutoScrollLabel2), false);
    add(tagged(new QLabel, T::kTagFileName), false);
    add(tagged(new QLabel, T::kTagDataID), false);
    add(tagged(new QPushButton(QStringLiteral("Gain")), T::kTagGainDialog));
    add(tagged(new QLabel, T::kTagUnitTitle), false);
    add(tagged(new QCheckBox(QStringLiteral("auto track")), T::kTagAutoTrack));
    add(tagged(new QCheckBox(QStringLiteral("event detect")), T::kTagEventDetect));
    add(tagged(new QPushButton(QStringLiteral("Reset")), T::kTagEventReset));
    add(tagged(new QPushButton(QStringLiteral("Mark")), T::kTagMark));
    add(tagged(new QWidget, T::kTagRunningGrey), false);
    add(tagged(new QPushButton(QStringLiteral("Reset counters")), T::kTagResetCounters));
    layout->addLayout(grid);
    layout->addWidget(tagged(new QLineEdit, AdDialog::kTagComment));
    layout->addWidget(tagged(new QLabel, AdDialog::kTagLegend));
    layout->addStretch(1);
    return w;
}

void registerAdOnlineNib()
{
    static bool done = false;
    if (!done) {
        done = true;
        nibNS::registerNib(QString::fromLatin1(AdOnline::kNibName), buildAdOnline);
    }
}

OnlineRect16 toRect16(const rectT<double>& r)
{
    auto t = [](double v) { return int16_t(std::trunc(v)); };
    OnlineRect16 out;
    out.top = t(r.o.y + std::min(0.0, r.s.y));
    out.left = t(r.o.x + std::min(0.0, r.s.x));
    out.bottom = t(r.o.y + std::max(0.0, r.s.y));
    out.right = t(r.o.x + std::max(0.0, r.s.x));
    return out;
}

rectT<double> fromRect16(const OnlineRect16& r)
{
    return rectT<double>(std::min(r.left, r.right), std::min(r.top, r.bottom), std::abs(r.right - r.left),
                         std::abs(r.bottom - r.top));
}

// A text that holds only digits, spaces and points is a plain number.
bool isPlainNumber(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '.'; });
}

float textValue(const std::string& s)
{
    double v = 0;
    return std::sscanf(s.c_str(), "%lf", &v) == 1 ? float(v) : 0.0f;
}

constexpr int16_t kOwnedRecords[] = {2112, 2113, 2099, 2118};
static_assert(sizeof(EventDetectRec) == kEventDetectRecSize, "record 2118 holds one detector record");

} // namespace

AdOnline::AdOnline() : AdConv(7, nullptr, 100)
{
    stimulator.owner = this;
    for (AdConvChannel& ch : channels)
        ch.reset();
    header_overwritable = false;
    // 100 µs sampling (board 7 counts microseconds in steps of 0.001 ms), 1000 points a sweep.
    interval_unit = 100;
    channel_num = 1;
    if (isSampleCountAllowed(1000))
        setSampleCount(1000);
    AdConv::setDisplayRange(0, duration);

    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    for (int16_t id : kOwnedRecords)
        reg.setOwner(prefrec::kTypeRecord, id, this);
    reg.setOwner(prefrec::kTypeStimulus, prefrec::kStimulusId, this);
    reg.setPathOwner(QStringLiteral("AdOnlinePath"), this);
}

AdOnline::~AdOnline()
{
    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    reg.removeOwner(this);
    if (reg.pathOwner(QStringLiteral("AdOnlinePath")) == this)
        reg.setPathOwner(QStringLiteral("AdOnlinePath"), nullptr);
    stopIdleTimer();
}

// ---- window ---------------------------------------------------------------------------------

int64_t AdOnline::openWindow()
{
    if (isOpen())
        return 0;
    registerAdOnlineNib();
    const int64_t st = createController(kNibName, new AdDialogNS, nullptr);
    if (st != 0)
        return st;
    if (auto* popup = qobject_cast<QComboBox*>(viewWithTag(kTagChannels))) {
        popup->clear();
        popup->addItem(QString());
    }
    refreshPanel(true);
    return 0;
}

void AdOnline::bringWindowToFront()
{
    if (openWindow() != 0)
        return;
    show();
    windowT::select(this);
}

void AdOnline::bringStimulatorToFront()
{
    if (stimulator.openWindow() != 0)
        return;
    stimulator.show();
    windowT::select(&stimulator);
}

void AdOnline::show()
{
    WindowNS* w = window();
    if (!w || w->isVisibleNS())
        return;
    allocateSweepBuffers();
    AdDialog::show();
    startIdleTimer(50);
}

void AdOnline::hide()
{
    WindowNS* w = window();
    if (!w || !w->isVisibleNS())
        return;
    armed = false;
    readDataPoints = 0;
    AdDialog::clearData();
    AdDialog::hide();
    stopIdleTimer();
}

void AdOnline::requestClose() { hide(); }

void AdOnline::idle()
{
    if (!running)
        return;
    endSweep();
    refreshPanel(false);
}

int64_t AdOnline::doCommand(messageT* msg)
{
    if (msg && msg->code == 31005 && isControlEnabled(kTagStop))
        panelAction(kTagStop);
    if (msg && msg->code == 30004)
        endSweep();
    return AdDialog::doCommand(msg);
}

bool AdOnline::action(int64_t tag)
{
    if (tag == kTagChannels)
        return true;
    if (panelAction(tag))
        return true;
    return AdDialog::action(tag);
}

// ---- sweeps ---------------------------------------------------------------------------------

statusT AdOnline::allocateSweepBuffers()
{
    if (running)
        endSweep();
    if (samples.setShape(std::max(sampling_num, 0), std::max(channel_num, 0), false) != 0) {
        samples.setShape(0, 0);
        return kErrNoMemory;
    }
    freeFilteredCopies();
    setDataLoaded(false);
    if (stimulator.stimOn) {
        // A closed stimulator window has nothing to prepare (its build answers 256 then);
        // only a failure to get the buffers counts.
        if (stimulator.buildWaveforms(-1) == kErrNoMemory)
            return kErrNoMemory;
    }
    return 0;
}

statusT AdOnline::armSweep(bool clear)
{
    if (armed || running)
        return kErrGeneral;
    if (statusT st = checkBusy(); st != 0)
        return kErrGeneral;
    if (clear) {
        if (statusT st = allocateSweepBuffers(); st != 0)
            return st;
    }
    readDataPoints = 0;
    totalPoints = channel_num * sampling_num;
    saveNeededFlag = false;
    stimulator.stimOutputActive = stimulator.stimOn;
    armed = false;   // started at once
    running = true;
    return 0;
}

void AdOnline::endSweep()
{
    if (!running)
        return;
    // No sample source: the sweep is what the sample matrix holds, all of it.
    readDataPoints = totalPoints;
    armed = false;
    running = false;
    singleSweepPending = false;
    stimulator.stimOutputActive = false;
    setDataLoaded(true);
}

// ---- channels -------------------------------------------------------------------------------

int32_t AdOnline::applyChannels()
{
    int used = 0;
    for (AdChanOnline& e : inputs)
        if (e.available && e.selected && used < 8)
            e.copyChannelTo(channels[used++]);
    for (int k = 0; k < 2 && used < 8; ++k)
        if (counters[k].available && counters[k].selected)
            counters[k].copyChannelTo(channels[used++]);
    if (used == 0)
        inputs[0].selected = true;
    const int count = std::max(1, used);
    if (count <= maxChannels())
        channel_num = count;
    return used;
}

int32_t AdOnline::syncChannels()
{
    int position = 0;
    int copied = 0;
    auto visit = [&](AdChanOnline& e) {
        if (!e.available || !e.selected)
            return;
        if (position < channel_num) {
            e.copyChannelFrom(channels[position]);
            ++copied;
        } else {
            e.selected = false;
        }
        ++position;
    };
    for (AdChanOnline& e : inputs)
        visit(e);
    for (AdChanOnline& e : counters)
        visit(e);
    return copied;
}

// ---- settings records -----------------------------------------------------------------------

void AdOnline::getParam(AdConvHeader* header, AdOnlineParam* param, AdOnlineParam2* param2)
{
    std::memset(header, 0, sizeof *header);
    putHeader(reinterpret_cast<ElOpHeader*>(header));
    std::memset(param, 0, sizeof *param);
    AdOnlineParam& p = *param;
    p.onTrig = onTrig;
    p.autoTrig = autoTrig;
    p.initialAdOnlineRect = toRect16(isOpen() ? windowT::getRect(this, 0x21) : windowFrame);
    p.initialOscilloPanelRect = {100, 100, 300, 400};
    p.initialStimulatorRect = toRect16(stimulator.isOpen() ? windowT::getRect(&stimulator, 0x21) : stimulatorFrame);
    p.scrollSw = scrollSw;
    p.autoScrollSw = autoScrollSw;
    p.autoScrollWidth = autoScrollWidth;
    for (int k = 0; k < 4; ++k) {
        p.stimParamDA[k] = stimulator.da[k].param;
        p.stimParamDOUT[k] = stimulator.dout[k].param;
    }
    stimulator.putHeader(reinterpret_cast<ElOpHeader*>(&p.stimParam));
    p.stimOn = stimulator.stimOn;
    WindowNS* w = window();
    p.isAdOnlineVisible = w ? w->isVisibleNS() : isAdOnlineVisible;
    WindowNS* sw = stimulator.window();
    p.isStimulatorVisible = sw ? sw->isVisibleNS() : isStimulatorVisible;
    p.isFreeRun = int16_t(isFreeRun);
    p.trainN = trainN;
    std::strncpy(p.autoTrigIntervalSec, autoTrigIntervalSec.c_str(), 29);
    p.autoTrigIntervalSec[29] = 0;
    p.isPeakOn = isPeak;
    p.isPlotting = isPlotting;
    p.isKeepGainAmongExperimentSet = isKeepGainAmongExperimentSet;
    p.isAutoTrack = isAutoTrack;
    for (int i = 0; i < 3; ++i) {
        p.userVar[i] = textValue(stimulator.userVar[i]);
        param2->userVar[i] = stimulator.userVar[i];
    }
    syncChannels();
    param2->adCh.clear();
    param2->counterCh.clear();
    for (const AdChanOnline& e : inputs)
        param2->adCh.push_back(std::make_unique<AdChanOnline>(e));
    for (const AdChanOnline& e : counters)
        param2->counterCh.push_back(std::make_unique<AdChanOnline>(e));
    p.stimparamToCommentSw = stimparamToCommentSw;
    p.eventDetectSw = eventDetectSw;
    p.browserWidth = 150;
    p.reserve2 = 0.0;
}

statusT AdOnline::setParam(const AdConvHeader* header, const AdOnlineParam* param, const AdOnlineParam2* param2,
                           bool keepWindows)
{
    char id[11];
    std::memcpy(id, data_id, sizeof id);
    const int16_t keptBoard = board;
    if (statusT st = getHeader(reinterpret_cast<const ElOpHeader*>(header)); st != 0)
        return st;
    board = keptBoard;
    setDataID(id, false);
    onTrig = false;
    autoTrig = false;
    const AdOnlineParam& p = *param;
    if (!keepWindows) {
        windowFrame = fromRect16(p.initialAdOnlineRect);
        stimulatorFrame = fromRect16(p.initialStimulatorRect);
    }
    scrollSw = p.scrollSw != 0;
    autoScrollSw = p.autoScrollSw != 0;
    // The record is packed to 2 bytes: the field is copied out, not bound to a reference.
    autoScrollWidth = std::max(double(p.autoScrollWidth), 1.0);
    for (int k = 0; k < 4; ++k) {
        stimulator.da[k].param = p.stimParamDA[k];
        stimulator.dout[k].param = p.stimParamDOUT[k];
        // A stored command is used as text: make sure it ends inside its field.
        stimulator.da[k].param.cmdStr[255] = 0;
        stimulator.dout[k].param.cmdStr[255] = 0;
    }
    stimulator.getHeader(reinterpret_cast<const ElOpHeader*>(&p.stimParam));
    if (stimulator.board != board) {
        stimulator.setTimeBaseDefaults();
        stimulator.board = board;
    }
    for (AdConvChannel& ch : stimulator.channels) {
        ch.reset();
        ch.scaleMode = 1;
    }
    stimulator.stimOn = p.stimOn != 0;
    isFreeRun = p.isFreeRun;
    trainN = p.trainN;
    if (p.reserve2 == 0.0) {
        autoTrigIntervalSec.assign(p.autoTrigIntervalSec, strnlen(p.autoTrigIntervalSec, sizeof p.autoTrigIntervalSec));
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%f", p.reserve2);
        autoTrigIntervalSec = text;
    }
    isPeak = p.isPeakOn != 0;
    isPlotting = p.isPlotting != 0;
    isAutoTrack = p.isAutoTrack != 0;
    for (int i = 0; i < 3; ++i)
        stimulator.userVar[i] = param2 ? param2->userVar[i] : std::string();
    if (param2) {
        for (size_t i = 0; i < std::min<size_t>(8, param2->adCh.size()); ++i)
            inputs[i].copySettingsFrom(*param2->adCh[i]);
        for (size_t k = 0; k < std::min<size_t>(2, param2->counterCh.size()); ++k)
            counters[k].copySettingsFrom(*param2->counterCh[k]);
    }
    bool anySelected = false;
    for (const AdChanOnline& e : inputs)
        anySelected = anySelected || (e.available && e.selected);
    for (const AdChanOnline& e : counters)
        anySelected = anySelected || (e.available && e.selected);
    if (!anySelected) {
        for (int i = 0; i < std::min(8, int(channel_num)); ++i)
            inputs[i].selected = true;
        syncChannels();
    } else {
        applyChannels();
    }
    eventDetectSw = p.eventDetectSw != 0;
    if (!keepWindows) {
        isAdOnlineVisible = p.isAdOnlineVisible != 0;
        isStimulatorVisible = p.isStimulatorVisible != 0;
        isKeepGainAmongExperimentSet = p.isKeepGainAmongExperimentSet != 0;
        stimparamToCommentSw = p.stimparamToCommentSw != 0;
    }
    return 0;
}

// ---- preference file ------------------------------------------------------------------------

bool AdOnline::fillPrefRecord(uint32_t type, int16_t id, std::vector<uint8_t>& block)
{
    if (type == prefrec::kTypeStimulus) {
        if (id != prefrec::kStimulusId || !isOpen())
            return false;
        taggedBlockT list;
        if (stimparam.flatten(&list) != 0)
            return false;
        block = taggedBlockPayload(list);
        return !block.empty();
    }
    if (id == 2118) {
        if (!eventDetect_)
            return false;
        EventDetectRec rec;
        eventDetect_->getParamToRec(rec, true);
        EventDetectRecBytes bytes;
        std::memcpy(bytes.data(), &rec, sizeof rec);
        block = makeOnlineEventRecord(&bytes);
        return true;
    }
    AdConvHeader header;
    AdOnlineParam param;
    AdOnlineParam2 param2;
    getParam(&header, &param, &param2);
    switch (id) {
    case 2112:
        block.assign(reinterpret_cast<const uint8_t*>(&header), reinterpret_cast<const uint8_t*>(&header) + sizeof header);
        return true;
    case 2113:
        block.assign(reinterpret_cast<const uint8_t*>(&param), reinterpret_cast<const uint8_t*>(&param) + sizeof param);
        return true;
    case 2099: {
        taggedBlockT flat;
        if (param2.flatten(&flat) != 0)
            return false;
        block = taggedBlockPayload(flat);
        return true;
    }
    default:
        return false;
    }
}

void AdOnline::takePrefRecord(uint32_t type, int16_t id, const std::vector<uint8_t>& block)
{
    if (type == prefrec::kTypeStimulus) {
        if (id == prefrec::kStimulusId)
            stimparam.deflatten(block.data(), int64_t(block.size()));
        return;
    }
    switch (id) {
    case 2112:
        pendingHeader_ = block;
        return;
    case 2113:
        pendingParam_ = block;
        return;
    case 2099: {
        const bool complete = pendingHeader_ && pendingParam_ && pendingHeader_->size() == sizeof(AdConvHeader)
            && pendingParam_->size() == sizeof(AdOnlineParam);
        if (complete) {
            AdConvHeader header;
            AdOnlineParam param;
            std::memcpy(&header, pendingHeader_->data(), sizeof header);
            std::memcpy(&param, pendingParam_->data(), sizeof param);
            AdOnlineParam2 param2;
            param2.deflatten(block.data(), int64_t(block.size()));
            if (setParam(&header, &param, &param2, false) == 0) {
                allocateSweepBuffers();
                stimulator.buildWaveforms(-1);
            }
        }
        pendingHeader_.reset();
        pendingParam_.reset();
        return;
    }
    case 2118: {
        const EventDetectRecBytes bytes = takeOnlineEventRecord(block);
        EventDetectRec rec;
        std::memcpy(&rec, bytes.data(), sizeof rec);
        eventDetector(true)->setParamFromRec(rec, true);
        return;
    }
    default:
        return;
    }
}

EventDetect* AdOnline::eventDetector(bool create)
{
    if (!eventDetect_ && create)
        eventDetect_ = std::make_unique<EventDetect>();
    return eventDetect_.get();
}

QUrl AdOnline::prefPathURL() const { return datafile.url; }

void AdOnline::takePrefPathURL(const QUrl& url) { setFile(fileT(url)); }

// ---- the recording panel --------------------------------------------------------------------

bool AdOnline::panelAction(int64_t tag)
{
    statusT st = 0;
    switch (tag) {
    case kTagInterval: {
        const int32_t units = int32_t(getDouble(tag) * 1000.0 / intervalStep());
        if (units == interval_unit)
            break;
        endSweep();
        if (units < minIntervalUnits() || units > maxIntervalUnits()) {
            st = kErrGeneral;
            break;
        }
        const double seconds = duration;
        interval_unit = units;
        setDuration(seconds);
        st = allocateSweepBuffers();
        refreshPanelField(kTagInterval);
        refreshPanelField(kTagDuration);
        break;
    }
    case kTagDuration: {
        const double value = getDouble(tag);
        if (value == duration)
            break;
        endSweep();
        if (setDuration(value) != 0)
            break;
        AdConv::setDisplayRange(0, duration);
        st = allocateSweepBuffers();
        refreshPanelField(kTagDuration);
        break;
    }
    case kTagExternalTrigger:
        onTrig = isControlOn(tag);
        if (onTrig)
            autoTrig = false;
        else
            endSweep();
        sweepIndex = 0;
        refreshPanel(false);
        break;
    case kTagSingleSweep:
        if (checkBusy() != 0) {
            st = kErrGeneral;
            break;
        }
        endSweep();
        st = armSweep(true);
        if (st == 0) {
            singleSweepPending = true;
            onTrig = autoTrig = false;
            refreshPanel(false);
            sweepIndex = 0;
        }
        break;
    case kTagAutoTrigger:
        autoTrig = isControlOn(tag);
        if (autoTrig)
            onTrig = false;
        sweepIndex = 0;
        refreshPanel(false);
        break;
    case kTagAutoScroll:
        autoScrollSw = isControlOn(tag);
        if (autoScrollSw)
            scrollSw = true;
        refreshPanel(false);
        break;
    case kTagAutoScrollWidth:
        autoScrollWidth = std::max(getDouble(tag), 1.0);
        break;
    case kTagSave:
        endSweep();
        // Without a point read there is nothing to save. Writing recorded sweeps to their data
        // file is not part of this window yet: that is refused rather than reported as done.
        st = pointsRead() == 0 ? 0 : kErrNotSupported;
        refreshPanel(false);
        break;
    case kTagFreeRun:
    case kTagTrain:
        isFreeRun = tag == kTagFreeRun ? 1 : 0;
        refreshPanel(false);
        break;
    case kTagTrainN:
        trainN = getInt(tag);
        break;
    case kTagTriggerInterval:
        autoTrigIntervalSec = getString(tag).toStdString();
        break;
    case kTagAutoSave:
        autoSave = isControlOn(tag);
        break;
    case kTagScroll:
        scrollSw = isControlOn(tag);
        refreshPanel(false);
        break;
    case kTagStop:
        endSweep();
        onTrig = autoTrig = false;
        refreshPanel(true);
        break;
    case kTagAutoTrack:
        isAutoTrack = isControlOn(tag);
        if (isAutoTrack)
            for (AdConvChannel& ch : channels)
                ch.setOffset(ch.offset);
        break;
    case kTagEventDetect:
        eventDetectSw = isControlOn(tag);
        break;
    case kTagResetCounters:
        endSweep();
        for (AdChanOnline& c : counters) {
            c.available = true;
            c.setUnit("count");
            c.scale = 1.0;
            c.scale0 = 0;
        }
        applyChannels();
        break;
    case kTagGainDialog:
    case kTagSaveAs:
    case kTagEventReset:
    case kTagMark:
        st = kErrNotSupported;
        break;
    default:
        return false;
    }
    lastPanelStatus = st;
    alertErrorCode(st);
    return true;
}

void AdOnline::refreshPanelField(int64_t tag)
{
    if (!isOpen())
        return;
    switch (tag) {
    case kTagInterval:
        setStringf(tag, "%.3f", interval_unit * intervalStep());
        break;
    case kTagDuration:
        setStringf(tag, "%.2f", duration);
        break;
    case kTagSave:
        hiliteControl(tag, databuf_valid && !autoSave && saveNeededFlag);
        break;
    case kTagSweepNumber:
        if (onTrig || autoTrig)
            setInt(tag, sweepIndex);
        else
            setString(tag, QString());
        break;
    default:
        break;
    }
}

void AdOnline::refreshPanel(bool full)
{
    if (!isOpen())
        return;
    setString(kTagFileName, datafile.fname);
    setString(kTagDataID, QString::fromLatin1(data_id, int(strnlen(data_id, 11))));
    refreshPanelField(kTagDuration);
    int shown = 0;
    for (const AdChanOnline& e : inputs)
        shown += e.available && e.selected;
    for (const AdChanOnline& e : counters)
        shown += e.available && e.selected;
    if (auto* popup = qobject_cast<QComboBox*>(viewWithTag(kTagChannels))) {
        if (popup->count() == 0)
            popup->addItem(QString());
        popup->setItemText(0, QStringLiteral("%1 inputs").arg(shown));
    }
    refreshPanelField(kTagInterval);
    turnControl(kTagExternalTrigger, onTrig, true);
    turnControl(kTagAutoTrigger, autoTrig, true);
    turnControl(kTagFreeRun, isFreeRun != 0, true);
    turnControl(kTagTrain, isFreeRun == 0, true);
    setInt(kTagTrainN, trainN);
    showControl(kTagTrainN, isFreeRun == 0);
    if (isPlainNumber(autoTrigIntervalSec))
        setStringf(kTagTriggerInterval, "%.2f", std::atof(autoTrigIntervalSec.c_str()));
    else
        setString(kTagTriggerInterval, QString::fromStdString(autoTrigIntervalSec));
    turnControl(kTagScroll, scrollSw, true);
    if (scrollSw) {
        turnControl(kTagAutoScroll, autoScrollSw, true);
        showControl(kTagAutoScrollLabel1, autoScrollSw);
        showControl(kTagAutoScrollLabel2, autoScrollSw);
        showControl(kTagAutoScrollWidth, autoScrollSw);
        if (autoScrollSw)
            setStringf(kTagAutoScrollWidth, "%g", autoScrollWidth);
    } else {
        turnControl(kTagAutoScroll, false, false);
        hideControls(kTagAutoScrollLabel1, kTagAutoScrollLabel2, kTagAutoScrollWidth, 0);
    }
    const bool canSweep = !onTrig && !autoTrig && !singleSweepPending;
    hiliteControl(kTagSingleSweep, canSweep);
    if (stimulator.isOpen())
        stimulator.hiliteControl(98, canSweep);
    hiliteControl(kTagStop, !canSweep);
    hiliteControl(kTagEventDetect, isIdle());
    hiliteControl(kTagEventReset, isIdle());
    refreshPanelField(kTagSave);
    turnControl(kTagAutoSave, autoSave, true);
    turnControl(kTagAutoTrack, isAutoTrack, true);
    turnControl(kTagEventDetect, eventDetectSw, isIdle());
    setRunningControls(running);
    if (full && stimulator.isOpen())
        stimulator.updateLegend(true);
}

void AdOnline::setRunningControls(bool isRunning)
{
    if (!isOpen())
        return;
    if (isRunning)
        hiliteControl(kTagSave, false);
    else
        refreshPanelField(kTagSave);
    for (int64_t tag : {kTagGainDialog, kTagInterval, kTagDuration, kTagTriggerInterval, kTagRunningGrey})
        hiliteControl(tag, !isRunning);
    hiliteControl(kTagMark, isRunning);
}
