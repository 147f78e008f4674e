#include "ephys/online/view/AdOnline.h"

#include "ephys/windows/view/adPeakPlotIgorDialog.h"
#include "ephys/online/view/StimParamOutline.h"

#include "ephys/windows/view/AdCopyToLayout.h"
#include "ephys/windows/view/AdFFTWindow.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/PeakDialogNS.h"
#include "ephys/data/view/AdPeakPlotView.h"
#include "fcs/CorrelationUI.h"
#include "fcs/view/CorrelationUIonline.h"
#include "ephys/data/ElOpSaveAs.h"
#include "ephys/data/EventMarkOps.h"
#include "acquisition/LinkCCDAD.h"
#include "events/eventDetectRun.h"
#include "ephys/online/oscilloDraw.h"
#include "ephys/online/onlineTrend.h"

#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/WindowPlacementNS.h"
#include "events/eventDetect.h"
#include "ui/formBuilding.h"
#include "image/core/formulaT.h"
#include "app/model/logText.h"
#include "core/saturatingCast.h"
#include "ui/wincNS.h"
#include "ui/windowList.h"
#include "ui/messageT.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QGridLayout>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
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
    add(tagged(new QPushButton(QStringLiteral("to Average")), T::kTagToAverage));
    add(tagged(new QPushButton(QStringLiteral("to Multi")), T::kTagToMultiSweep));
    add(tagged(new QPushButton(QStringLiteral("Multi to Average")), T::kTagMultiToAverage));
    add(tagged(new QPushButton(QStringLiteral("to Layout")), T::kTagToLayout));
    // How many sweeps each transfer takes, and the peak measurement after every sweep: the A/D
    // window's own controls.
    for (int64_t tag : {AdDialog::kTagAverageCount, AdDialog::kTagLayoutPageCount, AdDialog::kTagMultiSweepCount}) {
        auto* count = tagged(new QLineEdit, tag);
        count->setMaximumWidth(48);
        add(count);
    }
    add(tagged(new QCheckBox(QStringLiteral("peak")), AdDialog::kTagPeakSwitch));
    layout->addLayout(grid);
    auto* readouts = new QHBoxLayout;
    readouts->addWidget(tagged(new QLabel, AdOnline::kTagReadout1));
    readouts->addWidget(tagged(new QLabel, AdOnline::kTagReadout2));
    for (int64_t tag = AdOnline::kTagTrendFirst; tag <= AdOnline::kTagTrendLast; ++tag)
        readouts->addWidget(tagged(new QLabel, tag));
    layout->addLayout(readouts);
    // The oscilloscope: the A/D window's sweep view, drawn as the samples come.
    AdGraphView* sweep = newMainSweepView(owner);
    layout->addWidget(sweep, 1);
    auto* protocols = new QHBoxLayout;
    protocols->addWidget(tagged(new QTreeView, T::kTagOutline), 1);
    auto* outlineButtons = new QVBoxLayout;
    const std::pair<int64_t, const char*> buttons[] = {{T::kTagNewGroup, "New Group"}, {T::kTagNewUnit, "New"},
                                                       {T::kTagUpdateUnit, "Update"}, {T::kTagDeleteParam, "Delete"}};
    for (const auto& [tag, title] : buttons) {
        auto* b = tagged(new QPushButton(QString::fromLatin1(title)), tag);
        setControlActionNS(b, "action:", owner);
        outlineButtons->addWidget(b);
    }
    outlineButtons->addStretch(1);
    protocols->addLayout(outlineButtons);
    layout->addLayout(protocols);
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

// The mean of samples from .. from + 9 in whole counts (integer division, as the readouts and
// the baseline tracking take it).
int32_t meanOfTen(const short* row, int from)
{
    int32_t sum = 0;
    for (int i = from; i < from + 10; ++i)
        sum += row[i];
    return sum / 10;
}
static_assert(sizeof(EventDetectRec) == kEventDetectRecSize, "record 2118 holds one detector record");

// The running sweep as the event detector reads it: the detector's channel in its units, as
// far as the points have been read.
class OnlineEventTrace : public EventDetectTrace {
public:
    explicit OnlineEventTrace(AdOnline* owner) : owner_(owner) {}
    bool isDataReady() const override { return owner_->samples.data() && row() != nullptr; }
    int64_t dataLength() const override { return owner_->pointsRead(); }
    // The whole sweep, as far as it will be read: the baseline has room for every point.
    int64_t pointCount() const override { return owner_->samples.w_; }
    double valueAt(int64_t i) const override
    {
        const AdConvChannel& ch = owner_->channels[channel()];
        return (double(row()[i]) - ch.scale0) * ch.scale;
    }
    double intervalMs() const override { return owner_->intervalSec() * 1000.0; }

private:
    AdOnline* owner_;
    int channel() const
    {
        const int c = owner_->eventDetect ? owner_->eventDetect->chan : 0;
        return std::clamp(c, 0, std::max(0, std::min<int>(owner_->channel_num, int(owner_->samples.h_)) - 1));
    }
    const short* row() const
    {
        return owner_->samples.h_ > 0 && owner_->samples.w_ > 0 ? owner_->samples.at(0, channel()) : nullptr;
    }
};

// More than 200 ms since `since` (a clock reading in seconds), not counting rounding noise.
bool feedIntervalPassed(double now, double since) { return now - since > 0.2 + 1e-9; }

// Gain dialog field tags of input i.
constexpr int64_t gainScaleTag(int i) { return 8 + 6 * i; }
constexpr int64_t gainUnitTag(int i) { return 9 + 6 * i; }
constexpr int64_t gainZeroTag(int i) { return 11 + 6 * i; }
constexpr int64_t gainUnitCopyTag(int i) { return 12 + 6 * i; }
constexpr int64_t kGainKeepTag = 55;
constexpr int64_t kGainHiddenTag = 56;
constexpr const char* kGainNib = "DialogHardwareGain";

WindowNS* buildHardwareGainDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(420, 360)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Hardware gain"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    for (int i = 0; i < 8; ++i) {
        grid->addWidget(new QLabel(QStringLiteral("ad %1").arg(i + 1)), i, 0);
        auto* unitCopy = tagged(new QLabel, gainUnitCopyTag(i));
        for (int64_t tag : {gainScaleTag(i), gainUnitTag(i), gainZeroTag(i)}) {
            auto* field = tagged(new QLineEdit, tag);
            setControlActionNS(field, "action:", owner);
            // The unit beside the zero level follows every key typed, not only a Return.
            if (tag == gainUnitTag(i))
                QObject::connect(field, &QLineEdit::textEdited, unitCopy, &QLabel::setText);
            grid->addWidget(field, i, int(tag - gainScaleTag(i)) + 1);
        }
        grid->addWidget(unitCopy, i, 5);
    }
    layout->addLayout(grid);
    layout->addWidget(tagged(new QCheckBox(QStringLiteral("keep gains among experiment sets")), kGainKeepTag));
    layout->addWidget(tagged(new QWidget, kGainHiddenTag));
    addOkCancel(w, layout, owner);
    return w;
}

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
    // Until the preferences or Save As name another, sweeps are saved on the desktop.
    setDefaultFile();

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
    if (auto* tree = qobject_cast<QTreeView*>(viewWithTag(kTagOutline))) {
        outline_ = std::make_unique<StimParamOutline>(&stimparam, this);
        outline_->attachView(tree);
    }
    // The A/D window's own controls (counts, peak switch) and then the panel.
    updateLegend(true);
    refreshPanel(true);
    refreshOutlineButtons();
    return 0;
}

void AdOnline::openPeakPanel()
{
    PeakDialog& panel = peakDialog();
    if (!panel.isOpen())
        panel.createController(kPeakNibName, new PeakDialogNS, kPeakHelpAnchor);
}

void AdOnline::refreshOutlineButtons()
{
    if (!isOpen() || !outline_)
        return;
    hiliteControl(kTagDeleteParam, outline_->canDelete());
    hiliteControl(kTagUpdateUnit, outline_->canUpdate());
    // The panel names the chosen unit.
    refreshPanelField(kTagUnitTitle);
}

bool AdOnline::isAppearInWindowMenu(QString* title, bool*, bool*)
{
    if (title)
        title->clear();
    return true;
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
    postMessageToWindows(31020);
    // The camera panel's link box is offered only while this window is shown.
    LinkCCDAD::shared().refresh();
    startIdleTimer(50);
    // Without a board the sweeps run on, empty: the user must know that what is drawn is no signal.
    if (!source_) {
        setStatusText(QString::fromLatin1(kNoBoardText));
        appendToLog(QStringLiteral("\n[%1 ad: %2]").arg(clockTimeString(), QString::fromLatin1(kNoBoardText)));
    }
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
    postMessageToWindows(31021);
    LinkCCDAD::shared().refresh();
    stopIdleTimer();
}

void AdOnline::requestClose() { hide(); }

void AdOnline::idle() { idleStep(); }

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
    if (tag == kTagChannels) {
        if (auto* popup = qobject_cast<QComboBox*>(viewWithTag(kTagChannels))) {
            const int64_t item = popup->currentData().toLongLong();
            popup->setCurrentIndex(0);
            channelMenuAction(item);
        }
        return true;
    }
    if (tag == kTagToAverage || tag == kTagToLayout || tag == kTagToMultiSweep || tag == kTagMultiToAverage) {
        transferSweeps(tag);
        return true;
    }
    if (tag == kTagOutline)
        return true;
    // The peak panel is made by the first A/D window that opens; this window may be the first.
    if (tag == kTagPeakSwitch && isControlOn(tag))
        openPeakPanel();
    if (outline_ && tag >= kTagNewGroup && tag <= kTagDeleteParam) {
        switch (tag) {
        case kTagNewGroup: outline_->newGroup(); break;
        case kTagNewUnit: outline_->newUnit(); break;
        case kTagUpdateUnit: outline_->update(); break;
        default: outline_->deleteItem(); break;
        }
        refreshOutlineButtons();
        return true;
    }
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
    // Cleared (a matrix of the same shape keeps its memory): a sweep no source fills must read
    // 0, never what the memory held before.
    if (samples.data())
        std::fill(samples.data(), samples.data() + samples.w_ * samples.h_, short(0));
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

statusT AdOnline::armSweep(bool clear, int64_t* elapsedOutUs, bool startNow)
{
    if (armed || running)
        return kErrGeneral;
    armTime = clockNow();
    watchdogArmed = true;
    if (eventDetectSw) {
        EventDetect* d = eventDetector(true);
        if (!d->canRun())
            return kErrGeneral;
        eventDetectPrepareRun(*d, intervalSec() * 1000.0, samples.w_);
        for (EventDetectSet& set : d->sets)
            eventDetectSetPrepare(set, intervalSec() * 1000.0);
        eventDetectBeginParts(*d);
        d->runCount[0] = d->runCount[1] = 0;
        eventDetectDone = 0;
    }
    if (checkBusy() != 0)
        return kErrGeneral;
    if (clear) {
        if (statusT st = allocateSweepBuffers(); st != 0)
            return st;
    } else if (samples.w_ != sampling_num || samples.h_ != channel_num) {
        // The matrix must match the sweep the source fills, whatever the caller thinks.
        if (statusT st = allocateSweepBuffers(); st != 0)
            return st;
    }
    if (qv::CorrelationUI* c = qv::CorrelationUI::online(); c && c->isCorrelationOn()) {
        c->setUpForRecord(intervalSec() * 1000.0, intervalSec() * 1000.0 * double(sampling_num));
        c->resetData();
    }
    const double prepared = clockNow();
    // The new sweep is not in the file yet.
    saveNeededFlag = true;
    pointsDrawn = 0;
    readDataPoints = 0;
    totalPoints = channel_num * sampling_num;
    overflow = false;

    bool anyUsed = false;
    for (int k = 0; k < 8; ++k)
        anyUsed = anyUsed || stimulator.output(k).param.useSw != 0;
    stimulator.stimOutputActive = stimulator.stimOn && stimulator.databuf_valid
        && stimulator.interval_unit == interval_unit && anyUsed;
    if (stimulator.stimOutputActive && stimulator.usesSweepCounter) {
        if (statusT st = stimulator.buildWaveforms(-1); st != 0) {
            stimulator.stimOutputActive = false;
            return st;
        }
    }
    setDataLoaded(true);
    if (scrollSw && autoScrollSw) {
        AdConv::setDisplayRange(0, std::min(duration, autoScrollWidth));
        if (isOpen())
            updateRangeTexts();
    }
    // The oscilloscope starts from an empty picture and draws the sweep as it comes.
    if (clear && isOpen() && mainView()) {
        renderSweepImage(*this, true);
        redrawSweepView(false);
    }
    setRunningControls(true);
    if (!source_ && isOpen())
        setStatusText(QString::fromLatin1(kNoBoardText));

    io_ = AdSweepIO();
    io_.channels = std::min<int32_t>(channel_num, AdSweepIO::kMaxChannels);
    io_.pointsPerChannel = int32_t(samples.w_);
    io_.intervalSec = intervalSec();
    for (int k = 0; k < io_.channels && k < samples.h_ && samples.data(); ++k)
        io_.channelData[k] = samples.at(0, k);
    io_.readDataPoints = &readDataPoints;
    io_.adintcount = &adintcount;
    io_.overflow = &overflow;
    if (stimulator.stimOutputActive) {
        io_.stimActive = true;
        io_.stimPoints = int32_t(stimulator.samples.w_);
        int j = 0;
        for (int k = 0; k < 4; ++k) {
            if (!stimulator.da[k].param.useSw)
                continue;
            if (j < stimulator.samples.h_)
                io_.stimAnalog[io_.stimAnalogCount++] = stimulator.samples.at(0, j);
            ++j;
        }
        for (int k = 0; k < 4; ++k)
            if (stimulator.dout[k].param.useSw && stimulator.dout[k].samples.count() > 0)
                io_.stimDigital[k] = stimulator.dout[k].samples.data();
    }
    io_.start = [this] { startSweep(); };

    if (elapsedOutUs)
        *elapsedOutUs = saturatingTrunc<int64_t>((clockNow() - prepared) * 1e6);
    armed = true;
    running = true;
    if (source_)
        source_->sweepArmed(io_);
    if (startNow)
        startSweep();
    adintcount = 0;
    return 0;
}

statusT AdOnline::startSweep()
{
    if (!armed || !running)
        return 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    exp_time = saturatingTrunc<int32_t>(double(ms / 1000));
    exp_time_subsec = uint16_t(double(ms % 1000) / 1000.0 * 65535.0);
    saveNeededFlag = true;
    adStartTime = clockNow();
    wholeSweepRead = true;
    overflow = false;
    armed = false;
    if (source_)
        source_->sweepStarted(io_);
    return 0;
}

statusT AdOnline::endSweep(bool updatePanel)
{
    if (!running && !armed)
        return 0;
    const bool lost = overflow;
    armed = false;
    running = false;
    overflow = false;
    singleSweepPending = false;
    stimulator.stimOutputActive = false;
    if (source_)
        source_->sweepEnded(io_);
    // A source counts the points it delivered; without one the whole sweep is what the
    // matrix holds.
    if (wholeSweepRead && !source_)
        readDataPoints = channel_num * sampling_num;
    readDataPoints = std::clamp(readDataPoints, 0, channel_num * sampling_num);
    for (int k = 0; k < channel_num; ++k)
        channels[k].autoRange();
    const int32_t n = pointsRead();
    const double t = n * intervalSec();
    if (scrollSw && autoScrollSw && duration > 1.0) {
        if (t > disp_stoptime) {
            AdConv::setDisplayRange(t - autoScrollWidth, t);
            if (isOpen())
                updateRangeTexts();
        }
    } else if (scrollSw && disp_stoptime > t) {
        AdConv::setDisplayRange(disp_starttime, std::max(t, disp_starttime));
        if (isOpen())
            updateRangeTexts();
    }
    if (eventDetectSw) {
        feedEventDetection();
        finishEventDetection();
    }

    // Offset tracking: the mean of samples 10 to 19 follows the stored baseline.
    if (databuf_valid && isAutoTrack && n >= 21 && samples.data()) {
        bool moved = false;
        for (int k = 0; k < channel_num && k < samples.h_; ++k) {
            AdConvChannel& ch = channels[k];
            if (!ch.dispsw || ch.scaleMode != 1)
                continue;
            const short* row = samples.at(0, k);
            const int32_t m = meanOfTen(row, 10);
            const int32_t d = saturatingTrunc<int32_t>(m - (ch.gain * double(baseline[k]) + ch.offset));
            if (d != 0) {
                const bool keep = isAutoTrack;
                isAutoTrack = false;
                ch.setOffset(ch.offset + d);
                isAutoTrack = keep;
                moved = true;
            }
        }
        if (moved)
            needsRerender = 1;
    }
    setDataLoaded(true);
    if (isOpen())
        redrawSweepView(true);
    if (updatePanel && isOpen()) {
        refreshPanelField(kTagSave);
        for (int64_t tag : {kTagGainDialog, kTagInterval, kTagDuration, kTagTriggerInterval, kTagRunningGrey})
            hiliteControl(tag, true);
        hiliteControl(kTagMark, false);
    }
    LinkCCDAD::shared().refresh();
    if (lost) {
        alertErrorCode(errorMessage("Buffer overflow!"));
        return kErrGeneral;
    }
    if (qv::CorrelationUI* c = qv::CorrelationUI::online(); c && c->isCorrelationOn()) {
        if (c->isScanningFcsOn())
            c->recalcCorrelation();
        c->updateCorrelation();
    }
    return 0;
}

statusT AdOnline::finishSweep()
{
    if (running)
        endSweep(true);
    return 0;
}

statusT AdOnline::takeSweep()
{
    statusT st = armSweep(true, nullptr, true);
    if (st != 0)
        return st;
    // The source delivers until the sweep is whole; a source that stops is ended by the
    // watchdog's limit (duration + 2 s) rather than waited for without end.
    const double limit = armTime + duration + 2.0;
    while (source_ && running && !overflow && !sweepComplete() && clockNow() < limit) {
        source_->deliver(io_);
        drawNewPoints();
        if (!sweepComplete())
            (clock_ ? *clock_ : standardSweepClock()).waitUntil(std::min(limit, clockNow() + 0.01));
    }
    return endSweep(true);
}

statusT AdOnline::startLinkedSweep(int64_t* elapsedOutUs, bool startNow, int32_t trainIndex)
{
    if (checkBusy() != 0)
        return kErrGeneral;
    if (running)
        endSweep();
    if (trainIndex >= 0)
        sweepIndex = trainIndex;
    const double before = clockNow();
    int64_t inner = 0;
    if (statusT st = armSweep(true, elapsedOutUs ? &inner : nullptr, startNow); st != 0)
        return st;
    if (elapsedOutUs)
        *elapsedOutUs += saturatingTrunc<int64_t>((clockNow() - before) * 1e6);
    singleSweepPending = true;
    onTrig = autoTrig = false;
    refreshPanel(false);
    sweepIndex = 0;
    return 0;
}

void AdOnline::logWatchdog()
{
    const double now = clockNow();
    const QString text = QString::asprintf(
        "BUG report! Report the following information.\n"
        "adtmdebug = %.0f, adStartTm = %.0f, overflow = %d\n"
        " readDataPoints = %d, total data points = %d\n"
        " adintcount = %d\n",
        (now - armTime) * 1000.0, (now - adStartTime) * 1000.0, int(overflow), readDataPoints, totalPoints,
        adintcount);
    appendToLog(text);
}

void AdOnline::idleStep()
{
    WindowNS* w = window();
    if (!w || !w->isVisibleNS() || checkBusy() != 0)
        return;
    if (source_ && running)
        source_->deliver(io_);
    // Watchdog: a sweep still waiting for its start, or one whose samples stopped coming, well
    // after it should have ended.
    const bool waiting = armed || (running && !sweepComplete());
    if (waiting && !onTrig && watchdogArmed && clockNow() - armTime > duration + 2.0) {
        logWatchdog();
        watchdogArmed = false;
    }
    // The picture of a running sweep is drawn from its start again when something asked for a
    // full rendering (a new size or offset): only what has arrived, never stale samples.
    if (running && needsRerender && mainView()) {
        renderSweepImage(*this, true);
        pointsDrawn = 0;
        drawNewPoints();
    }
    feedCorrelation();
    feedSpectrum();
    // A started sweep is over once the source has delivered all of it.
    const bool over = overflow || (running && !armed && sweepComplete());
    if (singleSweepPending) {
        if (over || !running) {
            endSweep(true);
            afterSweep();
            singleSweepPending = false;
            refreshPanel(false);
        } else {
            drawNewPoints();
        }
    } else if (!onTrig && !autoTrig) {
        if (over) {
            endSweep(true);
            afterSweep();
            refreshPanel(false);
        }
    } else if (running && !over) {
        if (duration > 1.0 && pointsDrawn < sampling_num)
            drawNewPoints();
    } else {
        if (running) {
            endSweep(false);
            afterSweep();
            ++sweepIndex;
        }
        bool armedNext = false;
        if (isFreeRun || sweepIndex < trainN) {
            AdSweepClock& clock = clock_ ? *clock_ : standardSweepClock();
            if (autoTrigDeadline - clock.now() >= 0.05) {
                readoutsWhileIdle();
                showValueLabels();
                return;
            }
            clock.waitUntil(autoTrigDeadline);
            formulaT f;
            std::memset(f.vars, 0, sizeof f.vars);
            double seconds = 0;
            if (evalFormulaText(&f, autoTrigIntervalSec.c_str(), &seconds, nullptr, nullptr) != 0 || !(seconds >= 0))
                seconds = 0;
            autoTrigDeadline = clock.now() + std::min(seconds, 1e9);
            const statusT st = armSweep(duration > 1.0, nullptr, true);
            if (st == 0) {
                refreshPanelField(kTagSweepNumber);
                armedNext = true;
            } else {
                alertErrorCode(st);
            }
        }
        if (!armedNext) {
            setRunningControls(false);
            if (autoTrig)
                autoTrig = false;
            else
                onTrig = false;
            refreshPanel(false);
        }
    }
    if (running && eventDetectSw)
        feedEventDetection();
    if (running)
        readoutsWhileRunning();
    else
        readoutsWhileIdle();
    showValueLabels();
}

bool AdOnline::liveCorrelationOpen() const
{
    return dynamic_cast<qv::CorrelationUIonline*>(qv::CorrelationUI::online()) != nullptr;
}

void AdOnline::setLiveCorrelationOpen(bool open)
{
    if (open)
        qv::CorrelationUIonline::openOnline();
    else if (auto* w = dynamic_cast<qv::CorrelationUIonline*>(qv::CorrelationUI::online()))
        w->requestClose();
}

void AdOnline::feedCorrelation()
{
    qv::CorrelationUI* c = qv::CorrelationUI::online();
    if (!c || !c->isCorrelationOn() || !running || !samples.data() || samples.h_ < 1)
        return;
    const double now = clockNow();
    if (corrFeedTime_ < 0)
        corrFeedTime_ = now;
    const int64_t taken = c->pointsTaken();
    const int64_t fresh = int64_t(pointsRead()) - taken;
    // While the sweep waits for its start, at least 101 new points and 200 ms between feeds.
    if (fresh <= 0 || taken < 0 || (armed && (fresh < 101 || !feedIntervalPassed(now, corrFeedTime_))))
        return;
    c->calcScanningFcs(samples.at(taken, 0), fresh, channel_num >= 2 ? int64_t(samples.w_) : 0);
    c->rebuildCorrelationPlots();
    corrFeedTime_ = now;
}

namespace {

// The on-line window's own spectrum window as the sweep cycle feeds it.
class OnlineOwnSpectrum : public AdOnlineSpectrum {
public:
    explicit OnlineOwnSpectrum(AdDialog* ad) : ad_(ad) {}
    bool isVisible() override
    {
        return ad_->fftWindow && ad_->fftWindow->window() && ad_->fftWindow->window()->isVisible();
    }
    void calcFFT() override
    {
        if (ad_->fftWindow)
            ad_->fftWindow->calcFFT();
    }

private:
    AdDialog* ad_;
};

} // namespace

AdOnlineSpectrum* AdOnline::spectrumFeed()
{
    if (spectrum_)
        return spectrum_;
    if (!fftWindow)
        return nullptr;
    if (!ownSpectrum_)
        ownSpectrum_ = std::make_unique<OnlineOwnSpectrum>(this);
    return ownSpectrum_.get();
}

void AdOnline::feedSpectrum()
{
    AdOnlineSpectrum* spectrum = spectrumFeed();
    if (!spectrum || !running || !spectrum->isVisible())
        return;
    if (armed) {
        // The stopwatch is started on first use and never restarted.
        const double now = clockNow();
        if (fftFeedTime_ < 0)
            fftFeedTime_ = now;
        if (feedIntervalPassed(now, fftFeedTime_))
            spectrum->calcFFT();
        return;
    }
    spectrum->calcFFT();
}

void AdOnline::feedEventDetection()
{
    EventDetect* d = eventDetector(false);
    const int32_t p = pointsRead();
    if (!d || p <= eventDetectDone)
        return;
    if (!eventTrace_)
        eventTrace_ = std::make_unique<OnlineEventTrace>(this);
    d->detectRange(*eventTrace_, eventDetectDone, p - 1);
    eventDetectDone = p;
    redrawSweepView(false);
}

void AdOnline::finishEventDetection()
{
    // The parts were walked as they came in; only now is every event of the sweep complete, so
    // the straight baselines under the events, the second pass over the parts, the dropping of
    // short events and the windowed amplitude run here, once, over all of them.
    EventDetect* d = eventDetector(false);
    if (!d || d->baseline.walkedParts.empty())
        return;
    if (!eventTrace_)
        eventTrace_ = std::make_unique<OnlineEventTrace>(this);
    eventDetectFinishRun(*d, *eventTrace_, true);
    redrawSweepView(false);
}

statusT AdOnline::drawNewPoints()
{
    if (checkBusy() != 0 || !isOpen())
        return kErrGeneral;
    QWidget* view = mainView();
    if (!view || sweepImage.isNull())
        return kErrGeneral;
    const int64_t w = sweepImage.width();
    const OscilloDrawPlan plan = oscilloDrawPlan(pointsRead(), pointsDrawn, sampling_num, disp_starttime,
                                                 disp_stoptime, intervalSec(), w, scrollSw);
    if (plan.nothing || plan.wait)
        return 0;
    const QColor background = adBackgroundColor(view, true);
    if (plan.scrollPoints > 0) {
        AdConv::setDisplayRange(plan.newStart, plan.newEnd);
        updateRangeTexts();
        // Whole rows move left in memory; the freed columns take the background.
        const int64_t shift = std::min(plan.scrollPixels, w);
        const QRgb fill = background.rgba();
        for (int y = 0; y < sweepImage.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(sweepImage.scanLine(y));
            std::memmove(row, row + shift, size_t(w - shift) * sizeof(QRgb));
            std::fill(row + (w - shift), row + w, fill);
        }
    }
    pointsDrawn = saturatingTrunc<int32_t>(double(plan.n));
    if (plan.draw) {
        const double start = disp_starttime, stop = disp_stoptime;
        const double interval = intervalSec() > 0 ? intervalSec() : 1.0;
        AdConv::setDisplayRange(double(plan.first) * interval, double(plan.last) * interval);
        {
            QPainter p(&sweepImage);
            auto* graph = qobject_cast<AdGraphView*>(view);
            const QRectF b = graph ? graph->bounds() : QRectF(QPointF(0, 0), QSizeF(view->size()));
            const QRectF part(plan.x0, 0, plan.x1 - plan.x0, sweepImage.height());
            p.setClipRect(part);
            p.translate(-b.topLeft());
            ::drawTraces(*this, p, part.translated(b.topLeft()));
        }
        AdConv::setDisplayRange(start, stop);
    }
    view->update();
    return 0;
}

void AdOnline::showValueLabels()
{
    if (!valueLabels[0].changed && !valueLabels[1].changed && valueLabels[0].text.empty()
        && valueLabels[1].text.empty())
        return;
    if (!isOpen())
        return;
    for (int k = 0; k < 2; ++k) {
        const int64_t tag = k == 0 ? kTagReadout1 : kTagReadout2;
        setString(tag, QString::fromStdString(valueLabels[k].text));
        if (QWidget* label = viewWithTag(tag)) {
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, adChannelColor(valueLabels[k].channel));
            label->setPalette(pal);
        }
    }
}

void AdOnline::updateTrendFields()
{
    std::vector<OnlineTrendPoint> points;
    points.reserve(peakPlot.units.size());
    for (const AdPeakPlot::Unit& u : peakPlot.units) {
        // The first measure that has a value in this sweep.
        for (int i = 0; i < 4; ++i) {
            if (!(u.missing & (1u << i))) {
                points.push_back({double(u.x), double(u.values[i])});
                break;
            }
        }
    }
    OnlineTrendFields fields;
    if (!onlineTrendFields(points, double(int64_t(exp_time) - peakPlot.originTime), &fields) || !isOpen())
        return;
    for (int j = 0; j < 15; ++j) {
        const int64_t tag = kTagTrendFirst + j;
        setStringf(tag, "%.1f", fields.percent[size_t(j)]);
        if (QWidget* label = viewWithTag(tag)) {
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, fields.red[size_t(j)] ? QColor(Qt::red) : QColor(Qt::blue));
            label->setPalette(pal);
        }
    }
}

void AdOnline::markNow()
{
    const double t = clockNow() - adStartTime;
    // The comment token is in milliseconds, the Log line in seconds.
    appendMarkToComment(&eventMarks, -1, t);
    appendToLog(QString::asprintf("\n[ad mark %.1fsec]", t));
    redrawSweepView(false);
    if (isOpen())
        setStatusText(commentString());
}

statusT AdOnline::hardwareGainDialog()
{
    return hardwareGainDialogWith([](dialogT& d) { return d.runModalLoop(false); });
}

statusT AdOnline::hardwareGainDialogWith(const std::function<int64_t(dialogT&)>& pass)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kGainNib), buildHardwareGainDialog);
    }
    syncChannels();
    dialogT dlg(kGainNib);
    if (!dlg.isOpen())
        return kErrGeneral;
    // Right of the on-line window: the traces and the legend whose gains are edited stay in view.
    if (isOpen())
        placementNS::placeDialogBeside(dlg.window(), window(), 0);
    const double base = defaultScale() != 0 ? defaultScale() : 1.0;
    QString shown[8][3];
    for (int i = 0; i < 8; ++i) {
        const AdChanOnline& e = inputs[i];
        dlg.setStringf(gainScaleTag(i), "%g", e.scale / base);
        const QString unit = QString::fromLatin1(e.scaleUnit, int(strnlen(e.scaleUnit, sizeof e.scaleUnit)));
        dlg.setString(gainUnitTag(i), unit);
        dlg.setString(gainUnitCopyTag(i), unit);
        dlg.setStringf(gainZeroTag(i), "%g", e.scale0 * e.scale);
        shown[i][0] = dlg.getString(gainScaleTag(i));
        shown[i][1] = dlg.getString(gainUnitTag(i));
        shown[i][2] = dlg.getString(gainZeroTag(i));
    }
    dlg.turnControl(kGainKeepTag, isKeepGainAmongExperimentSet, true);
    dlg.showControl(kGainHiddenTag, false);
    bool changed[8][3] = {};
    for (;;) {
        const int64_t item = pass(dlg);
        if (item == 2)
            return kErrCancel;
        for (int i = 0; i < 8; ++i) {
            if (item == gainScaleTag(i))
                changed[i][0] = true;
            if (item == gainUnitTag(i)) {
                changed[i][1] = true;
                dlg.setString(gainUnitCopyTag(i), dlg.getString(gainUnitTag(i)));
            }
            if (item == gainZeroTag(i))
                changed[i][2] = true;
        }
        if (item == 1)
            break;
    }
    for (int i = 0; i < 8; ++i) {
        AdChanOnline& e = inputs[i];
        // A field edited without its action counts as changed too.
        const bool scaleChanged = changed[i][0] || dlg.getString(gainScaleTag(i)) != shown[i][0];
        const bool unitChanged = changed[i][1] || dlg.getString(gainUnitTag(i)) != shown[i][1];
        const bool zeroChanged = changed[i][2] || dlg.getString(gainZeroTag(i)) != shown[i][2];
        if (scaleChanged)
            e.scale = dlg.getDouble(gainScaleTag(i)) * base;
        if (zeroChanged && e.scale != 0)
            e.scale0 = saturatingTrunc<int16_t>(dlg.getDouble(gainZeroTag(i)) / e.scale);
        if (unitChanged)
            e.setUnit(dlg.getString(gainUnitTag(i)).toLatin1().left(5).constData());
    }
    isKeepGainAmongExperimentSet = dlg.isControlOn(kGainKeepTag);
    applyChannels();
    updateLegend(true);
    return 0;
}

void AdOnline::afterSweep()
{
    if (isPeak) {
        int measured = 0;
        for (int i = 0; i < kMeasureCount; ++i) {
            AdPeak::Peak* p = peak(i);
            if (!p)
                continue;
            if (p->isValid() && p->measure() == 0)
                ++measured;
            else
                p->resultValid = false;
        }
        if (measured > 0 && isOpen()) {
            // Within a train the panel that shows this window is left as the user has it (put
            // away, it stays away; a field being edited keeps its text); only what the sweep
            // measured is written again: the fit equation and the values.
            PeakDialog* d = peakDialogIfMade();
            if (d && d->shownAd == this && sweepIndex >= 1) {
                if (d->isOpen()) {
                    const Peak* m = selectedMeasure();
                    if (m && m->peak_mode == AdPeak::kTau)
                        d->setString(kPeakFitText, fitEquationText(*m).replace(QLatin1Char('\r'), QLatin1Char('\n')));
                    showPeakValue();
                }
            } else {
                updatePeakDialog(false);
            }
        }
        bool plotShown = peakPlot.isOpen;
        if (measured > 0 && isPlotting && !plotShown) {
            // The plot's "Export to Igor" runs the peak export dialog.
            AdPeakPlotIgor::install();
            plotShown = openPeakPlotWindow(&peakPlot, true) != nullptr;
        }
        if (measured > 0 && isPlotting && plotShown) {
            peakPlot.enabled = true;
            if (peakPlot.units.empty())
                peakPlot.clearData();
            if (peakPlot.addSweep(*this) != 0) {
                QApplication::beep();
            } else {
                if (peakPlot.invalidate)
                    peakPlot.invalidate();
                updateTrendFields();
            }
        }
    }
    if (saveAfterSweep || autoSave) {
        panelAction(kTagSave);
        saveAfterSweep = false;
    }
    if (AdOnlineSpectrum* spectrum = spectrumFeed(); spectrum && spectrum->isVisible())
        spectrum->calcFFT();
    if (stimulator.stimOn && stimparamToCommentSw) {
        QByteArray text;
        for (int k = 0; k < 8; ++k) {
            const StimOutput& o = stimulator.output(k);
            if (!o.param.useSw)
                continue;
            text.append(k < 4 ? "DA" : "TTL").append(char('0' + k % 4)).append(":\"");
            text.append(o.param.cmdStr, int(strnlen(o.param.cmdStr, sizeof o.param.cmdStr))).append("\" ");
        }
        if (sweepIndex > 0)
            text.append('#').append(QByteArray::number(sweepIndex + 1));
        // Used as it is, not as a format: a command may hold a percent sign.
        setComment(text.constData());
        if (isOpen())
            setStatusText(QString::fromUtf8(commentString().toUtf8()));
    }
    if (sampling_num >= 20 && samples.data()) {
        for (int label = 0; label < 2; ++label) {
            const int k = readoutChannel(label);
            if (k >= 0 && k < samples.h_ && sampling_num >= 21)
                setReadout(label, k, double(meanOfTen(samples.at(0, k), 10)));
        }
        showValueLabels();
    }
}

int AdOnline::readoutChannel(int label) const
{
    const int c = panelChannelIndex(label);
    return c >= 0 && c < channel_num && c < kMaxChannels && channels[c].dispsw ? c : -1;
}

void AdOnline::setReadout(int label, int channel, double counts)
{
    const AdConvChannel& ch = channels[channel];
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ", (counts - ch.scale0) * ch.scale);
    // UTF-8, as the label shows it: the unit's bytes are Latin-1 (a µ is the byte 0xB5).
    valueLabels[label].text = text + ch.unitText().toStdString();
    valueLabels[label].channel = channel;
    valueLabels[label].changed = !valueLabels[label].text.empty();
}

void AdOnline::readoutsWhileRunning()
{
    const double now = clockNow();
    if (readoutTime_ >= 0 && now - readoutTime_ < 0.15)
        return;
    readoutTime_ = now;
    const int32_t p = pointsRead();
    if (p < 21 || p >= sampling_num || !samples.data())
        return;
    for (int label = 0; label < 2; ++label) {
        const int k = readoutChannel(label);
        if (k >= 0 && k < samples.h_)
            setReadout(label, k, double(meanOfTen(samples.at(0, k), p - 11)));
    }
}

void AdOnline::readoutsWhileIdle()
{
    const double now = clockNow();
    if (readoutTime_ >= 0 && now - readoutTime_ < 0.15)
        return;
    readoutTime_ = now;
    int32_t values[8] = {};
    // Only values the source filled are shown: without a source there are none.
    if (readCurrentInputs(values, 1, 10) != 0)
        return;
    ++readoutWarmUp_;
    for (int label = 0; label < 2; ++label) {
        const int k = readoutChannel(label);
        if (k < 0)
            continue;
        const int32_t v = values[k];
        bool change = false;
        if (readoutWarmUp_ <= 6) {
            change = readoutWarmUp_ == 6;
        } else {
            change = true;
            const double lo = std::min(0.9 * v, 1.1 * v);
            const double hi = std::max(0.9 * v, 1.1 * v);
            for (const ReadoutSlot& slot : readoutHistory_)
                if (now - slot.time <= 0.999 && slot.values[k] >= lo && slot.values[k] <= hi)
                    change = false;
        }
        if (change) {
            int64_t sum = v;
            for (const ReadoutSlot& slot : readoutHistory_)
                sum += slot.values[k];
            setReadout(label, k, double(sum / 6));
        } else {
            valueLabels[label].changed = false;
        }
    }
    ReadoutSlot& slot = readoutHistory_[readoutOldest_];
    slot.time = now;
    std::memcpy(slot.values, values, sizeof values);
    readoutOldest_ = (readoutOldest_ + 1) % 5;
}

statusT AdOnline::readCurrentInputs(int32_t* values, int points, int timeoutMs)
{
    if (!source_)
        return kErrNotSupported;
    return source_->readCurrentInputs(values, channel_num, points, timeoutMs);
}

void AdOnline::channelOffsetChanged(int channel)
{
    AdDialog::channelOffsetChanged(channel);
    trackBaseline(channel);
}

void AdOnline::trackBaseline(int channel)
{
    if (channel < 0 || channel >= channel_num || channel >= samples.h_ || !databuf_valid || !isAutoTrack
        || sampling_num < 21 || channels[channel].scaleMode != 1 || !samples.data())
        return;
    const AdConvChannel& ch = channels[channel];
    const short* row = samples.at(0, channel);
    baseline[channel] = ch.gain != 0 ? float(double(meanOfTen(row, 5) - ch.offset) / ch.gain) : 0.0f;
}

statusT AdOnline::saveSweep() { return saveToFile(2); }

// Every save of the sweep comes here, the panel's and File > Save As alike (the A/D window's
// Save As names the file, then saves the record): each saved sweep gets its own data ID, holds
// what was read and has its line in the Log.
statusT AdOnline::saveToFile(int whence)
{
    if (whence != 2)
        return AdDialog::saveToFile(whence);
    endSweep(true);
    const int32_t n = pointsRead();
    if (n == 0)
        return 0;
    nextDataID();
    // The desktop folder (where a first save goes) need not exist yet on a Linux account.
    if (datafile.url.isLocalFile() && !datafile.isExist())
        QDir().mkpath(QFileInfo(datafile.url.toLocalFile()).absolutePath());
    // A new file is made with the data file's codes; an existing one is given them.
    if (statusT st = datafile.create(0x7176526E /* 'qvRn' */, 0x71764164 /* 'qvAd' */); st != 0)
        return st;
    // The stored sweep is what was read: a stopped sweep is saved as far as it got.
    const int32_t keptPoints = sampling_num;
    const double keptDuration = duration;
    sampling_num = n;
    duration = n * intervalSec();
    const statusT st = AdDialog::saveToFile(2);
    sampling_num = keptPoints;
    duration = keptDuration;
    if (st != 0)
        return st;
    setComment("");
    if (isOpen())
        setStatusText(QString());
    appendToLog(QStringLiteral("\n[%1 ad save '%2' (%3)]")
                      .arg(clockTimeString(), datafile.fileName(), dataIDString()));
    return 0;
}

// ---- channels -------------------------------------------------------------------------------

QString AdOnline::inputCountTitle() const
{
    int shown = 0;
    for (const AdChanOnline& e : inputs)
        shown += e.available && e.selected;
    for (const AdChanOnline& e : counters)
        shown += e.available && e.selected;
    return QStringLiteral("%1 inputs").arg(shown);
}

void AdOnline::rebuildChannelMenu()
{
    auto* popup = isOpen() ? qobject_cast<QComboBox*>(viewWithTag(kTagChannels)) : nullptr;
    if (!popup)
        return;
    const QSignalBlocker quiet(popup);
    popup->clear();
    popup->addItem(inputCountTitle(), QVariant::fromValue<qlonglong>(0));
    const QFont title(QStringLiteral("Helvetica"), 12);
    if (QFontInfo(title).family().compare(QStringLiteral("Helvetica"), Qt::CaseInsensitive) == 0)
        popup->setItemData(0, title, Qt::FontRole);
    auto addEntry = [&](const AdChanOnline& e, const QString& title, int64_t itemTag) {
        if (!e.available)
            return;
        popup->addItem(title, QVariant::fromValue<qlonglong>(itemTag));
        popup->setItemData(popup->count() - 1, e.selected ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    };
    for (int i = 0; i < 8; ++i)
        addEntry(inputs[i], QStringLiteral("ad %1").arg(i + 1), i + 1);
    for (int k = 0; k < 2; ++k)
        addEntry(counters[k], QStringLiteral("counter %1").arg(k + 1), 100 + k);
    popup->setCurrentIndex(0);
}

void AdOnline::channelMenuAction(int64_t itemTag)
{
    AdChanOnline* e = itemTag >= 1 && itemTag <= 8 ? &inputs[itemTag - 1]
        : itemTag == 100 || itemTag == 101   ? &counters[itemTag - 100]
                                             : nullptr;
    if (!e)
        return;
    // The last recorded channel cannot be removed.
    if (channel_num == 1 && e->selected)
        return;
    if (running)
        endSweep();
    syncChannels();
    e->selected = !e->selected;
    applyChannels();
    allocateSweepBuffers();
    updateLegend(true);
}

void AdOnline::updatePeakDialog(bool redrawSweep, int64_t unused)
{
    AdDialog::updatePeakDialog(redrawSweep, unused);
    // The replot reads the sweeps again from their data file, which the sweep being recorded is
    // not in: the peak panel does not offer it for this window.
    PeakDialog* d = peakDialogIfMade();
    if (d && d->isOpen() && d->shownAd == this)
        d->showControl(kPeakReplot, false);
}

int64_t AdOnline::peakDialogAction(int64_t tag)
{
    if (tag == kPeakReplot && isPlotting) {
        alertError(QString(), 0, "Not available in on-line Oscillo. Open data file in another window and use this.");
        return 0;
    }
    const int64_t st = AdDialog::peakDialogAction(tag);
    // The panel's plot switch is this window's: the peak values of every sweep are plotted.
    if (tag == kPeakPlotSwitch)
        isPlotting = peakPlot.enabled;
    return st;
}

bool AdOnline::transferSweeps(int64_t tag)
{
    if (running) {
        QApplication::beep();
        return false;
    }
    bool allTaken = true;
    // Each transfer records a sweep of its own; the first refusal beeps and stops.
    auto repeat = [&](int64_t times, const std::function<statusT()>& hand) {
        for (int64_t k = 0; k < times; ++k) {
            if (takeSweep() != 0 || hand() != 0) {
                QApplication::beep();
                allTaken = false;
                return;
            }
        }
    };
    if (tag == kTagToAverage) {
        AdDialogMean& mean = sharedAdDialogMean();
        repeat(int64_t(averageCount), [&] { return mean.addSweep(*this, false); });
        updateLegend(false);
        mean.updateLegend(true);
        if (averageCount >= 2 && mean.isOpen())
            windowT::select(&mean);
        return allTaken;
    }
    if (tag == kTagToMultiSweep || tag == kTagMultiToAverage) {
        AdDialogMultiSweep& multi = sharedAdDialogMultiSweep();
        multi.isPeak = false;
        repeat(int64_t(multiSweepCount), [&] {
            const statusT st = multi.addSweep(*this, false);
            if (st == 0) {
                multi.saveNeededFlag = true;
                multi.redrawSweepView(true);
            }
            return st;
        });
        updateLegend(false);
        multi.isPeak = isPeak;
        multi.updateLegend(true);
        if (tag == kTagToMultiSweep) {
            if (multiSweepCount >= 2 && multi.isOpen())
                windowT::select(&multi);
            return allTaken;
        }
        // The multi-sweep window's sweeps into the average, then it is emptied and hidden.
        if (allTaken) {
            AdDialogMean& mean = sharedAdDialogMean();
            for (int64_t g = 0; g < multi.groups.count() && allTaken; ++g) {
                AdMeanT* group = multi.groups.elementAt(g);
                for (int64_t r = 0; group && r < group->count() && allTaken; ++r) {
                    AdDialog* rec = group->elementAt(r);
                    if (!rec || mean.addSweep(*rec, false) != 0) {
                        QApplication::beep();
                        allTaken = false;
                    }
                }
            }
            mean.updateLegend(true);
            // Its sweeps are in the average now: the window is emptied, groups and all. An
            // average that refused them (it holds sweeps of another shape, which it checks on
            // the first one) has taken none: they stay where they are rather than being lost.
            if (allTaken) {
                multi.groups.clear();
                multi.clearWindowData();
                multi.hide();
            }
        }
        return allTaken;
    }
    if (tag == kTagToLayout) {
        // Each recorded sweep's picture goes to the front layout; the on-line record has no file
        // to name as the picture's source.
        repeat(int64_t(layoutPageCount), [&] { return adCopyToLayout(*this, true); });
        updateLegend(false);
        return allTaken;
    }
    QApplication::beep();
    return false;
}

void AdOnline::updateLegend(bool rerender)
{
    AdDialog::updateLegend(rerender);
    if (!isOpen())
        return;
    hideControls(1, 0);
    for (int64_t tag : {44, 45, 16, 47, 53})
        showControl(tag, true);
    refreshPanel(false);
}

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
    if (count <= maxChannels()) {
        channel_num = count;
        // Every recorded channel is shown, the others not, as a new channel count shows them.
        for (int k = 0; k < kMaxChannels; ++k)
            channels[k].dispsw = k < count ? 1 : 0;
    }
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
    peakPlot.enabled = isPlotting;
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
        if (!eventDetect)
            return false;
        EventDetectRec rec;
        eventDetect->getParamToRec(rec, true);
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
        if (id != prefrec::kStimulusId)
            return;
        // A preference file opened as a document while the window is open: its outline shows
        // the new list, not the deleted one.
        auto take = [&] { stimparam.deflatten(block.data(), int64_t(block.size())); };
        if (outline_)
            outline_->replaceList(take);
        else
            take();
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

void AdOnline::fillStimUnit(StimParamUnit* unit)
{
    getParam(&unit->info1, &unit->info2, &unit->info3);
}

statusT AdOnline::applyStimUnit(const StimParamUnit& unit)
{
    struct Kept {
        double scale;
        int16_t scale0;
        char unit[6];
        uint16_t gain;
        int16_t offset;
    } kept[kMaxChannels];
    float keptBaseline[8];
    for (int k = 0; k < kMaxChannels; ++k) {
        kept[k].scale = channels[k].scale;
        kept[k].scale0 = channels[k].scale0;
        std::memcpy(kept[k].unit, channels[k].scaleUnit, sizeof kept[k].unit);
        kept[k].gain = channels[k].gain;
        kept[k].offset = channels[k].offset;
    }
    std::memcpy(keptBaseline, baseline, sizeof keptBaseline);
    armed = false;
    readDataPoints = 0;
    AdDialog::clearData();
    if (statusT st = setParam(&unit.info1, &unit.info2, &unit.info3, true); st != 0)
        return st;
    for (int k = 0; k < kMaxChannels; ++k) {
        channels[k].gain = kept[k].gain >= 2 ? kept[k].gain : 1;
        const bool track = isAutoTrack;
        isAutoTrack = false;   // restoring the offset must not take a new baseline
        channels[k].setOffset(kept[k].offset);
        isAutoTrack = track;
        if (isKeepGainAmongExperimentSet) {
            channels[k].scale = kept[k].scale;
            channels[k].scale0 = kept[k].scale0;
            std::memcpy(channels[k].scaleUnit, kept[k].unit, sizeof kept[k].unit);
            channels[k].scaleUnit[5] = 0;
        }
    }
    std::memcpy(baseline, keptBaseline, sizeof keptBaseline);
    allocateSweepBuffers();
    refreshPanel(true);
    // The unit brought its own header (comment, channels, times): the window shows it.
    updateLegend(true);
    return 0;
}

statusT AdOnline::chooseStimUnit(const StimParamUnit& unit)
{
    if (running) {
        endSweep(true);
        onTrig = autoTrig = false;
    }
    return applyStimUnit(unit);
}

EventDetect* AdOnline::eventDetector(bool create)
{
    if (!eventDetect && create)
        eventDetect = std::make_unique<EventDetect>();
    return eventDetect.get();
}

QUrl AdOnline::prefPathURL() const { return datafile.url; }

void AdOnline::takePrefPathURL(const QUrl& url)
{
    setFile(fileT(url));
    // A stored path without a folder (an older file kept an empty one) would save nowhere.
    setDefaultFile();
}

// ---- the recording panel --------------------------------------------------------------------

bool AdOnline::panelAction(int64_t tag)
{
    statusT st = 0;
    switch (tag) {
    case kTagInterval: {
        // The field shows milliseconds; the interval is taken in 10-ns counts (value x 100000,
        // truncated), of which the on-line record's board keeps whole microseconds. Counting in
        // 10-ns steps first keeps 0.3 ms at 300 µs (0.3 / 0.001 would truncate to 299).
        const int64_t tenNs = saturatingTrunc<int64_t>(getDouble(tag) * 100000.0);
        const int32_t units = saturatingTrunc<int32_t>(double(tenNs / 100));
        if (units == interval_unit)
            break;
        endSweep();
        // Held within the board's limits (256 when it had to be); the duration stays and the
        // points per channel follow.
        st = setIntervalUnits(units);
        if (const statusT alloc = allocateSweepBuffers(); st == 0)
            st = alloc;
        if (st == 0 && sampling_num >= 20000000)
            st = errorMessage("Data points must be less than %d for Igor, so that all data can not be exported to Igor.",
                              20000000);
        refreshPanelField(kTagInterval);
        refreshPanelField(kTagDuration);
        updateLegend(true);
        break;
    }
    case kTagDuration: {
        const double value = getDouble(tag);
        if (value == duration)
            break;
        endSweep();
        if (setDuration(value) != 0) {
            // Refused (not positive, or more points than a sweep holds): the field shows the
            // duration kept, not the one typed.
            refreshPanelField(kTagDuration);
            break;
        }
        AdConv::setDisplayRange(0, duration);
        // The stimulator shows no time past the new sweep.
        if (stimulator.disp_stoptime > duration)
            stimulator.AdConv::setDisplayRange(stimulator.disp_starttime,
                                               std::max(duration, stimulator.disp_starttime));
        st = allocateSweepBuffers();
        if (st != 0) {
            alertCritical(QString(), 0, "Memory shortage");
            st = 0;
        } else if (sampling_num >= 20000000) {
            alertError(QString(), 0,
                       "Data points should be less than %d for exporting to Igor, or entire sweep can not be "
                       "exported to Igor by a single action.",
                       20000000);
        }
        refreshPanelField(kTagDuration);
        // The sweep just emptied and the new time range are drawn at once.
        updateLegend(true);
        break;
    }
    case kTagExternalTrigger: {
        const bool on = isControlOn(tag);
        // Every triggered sweep would be written to the file: the user confirms first.
        if (on && !onTrig && autoSave
            && runAlert(AlertStyle::informational, QString(), true,
                        QStringLiteral("Auto Save is turned ON. Start external trig?")) == kErrCancel)
            break;
        onTrig = on;
        if (onTrig)
            autoTrig = false;
        else if (running)
            endSweep();
        sweepIndex = 0;
        refreshPanel(false);
        break;
    }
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
    case kTagAutoTrigger: {
        const bool on = isControlOn(tag);
        if (on && !autoTrig && autoSave
            && runAlert(AlertStyle::informational, QString(), true,
                        QStringLiteral("Auto Save is turned ON.  Start auto trig?")) == kErrCancel)
            break;
        // Switching off does not wait for a long sweep to finish.
        if (autoTrig && !on && running && duration > 2.0)
            endSweep();
        autoTrig = on;
        if (autoTrig) {
            onTrig = false;
            autoTrigDeadline = clockNow();   // the first sweep starts at the next tick
        }
        sweepIndex = 0;
        refreshPanel(false);
        break;
    }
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
        st = saveSweep();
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
        // A short sweep finishes by itself.
        if (running && (clockNow() - adStartTime > 1.6 || duration > 1.5))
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
        st = hardwareGainDialog();
        break;
    case kTagSaveAs:
        // A cancelled or failed panel changes nothing and shows nothing. A chosen file gets the
        // recorded sweep at once; with none recorded the Log tells the user that nothing was
        // written (the status line is the record's comment, which the coming sweeps keep).
        if (saveAsWithPanel(this) == 0) {
            if (databuf_valid && pointsRead() > 0) {
                st = saveSweep();
            } else {
                const QString text = QStringLiteral("No sweep has been recorded yet: nothing was written to '%1'.")
                                         .arg(datafile.fileName());
                appendToLog(QStringLiteral("\n[%1 ad: %2]").arg(clockTimeString(), text));
            }
            refreshPanel(true);
        }
        break;
    case kTagEventReset:
        if (EventDetect* d = eventDetector(false))
            d->clearDetections();
        redrawSweepView(false);
        break;
    case kTagMark:
        markNow();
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
    case kTagUnitTitle: {
        const StimParamUnit* unit = outline_ ? outline_->curUnit() : nullptr;
        setString(tag, unit ? QString::fromStdString(unit->title) : QString());
        break;
    }
    default:
        break;
    }
}

void AdOnline::refreshPanel(bool full)
{
    if (!isOpen())
        return;
    setString(kTagFileName, datafile.fileName());
    setString(kTagDataID, QString::fromLatin1(data_id, int(strnlen(data_id, 11))));
    refreshPanelField(kTagDuration);
    rebuildChannelMenu();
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
    refreshOutlineButtons();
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
