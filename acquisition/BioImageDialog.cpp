#include "acquisition/BioImageDialog.h"
#include "core/appleScript.h"
#include "acquisition/CameraBackup.h"
#include "acquisition/panelReadouts.h"
#include "sequence/core/BioImageParam.h"

#include "fcs/scanningFcs.h"
#include "core/saturatingCast.h"
#include "core/textFormat.h"

#include "devices/DeviceElement.h"
#include "acquisition/ExpsetT.h"
#include "acquisition/LinkCCDAD.h"
#include "ui/messageT.h"
#include "core/pref.h"
#include "app/prefs/prefRecords.h"
#include "platform/files/commandPeriod.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"
#include "ui/wincNS.h"

#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

BioImageDialog* gPanels[2] = {nullptr, nullptr};

// The parts of the record that the full-frame and sequence images fill and take themselves:
// (offset, bytes).
constexpr std::pair<size_t, size_t> kImageRanges[] = {
    {bdp::fullprm, 2 * 868},           // both image parameter records
    {bdp::isFullAutoGain, 4},          // full and sequence auto gain
    {bdp::fullAutoGainMinCut, 14},     // cut-offs .. isFullAverage
    {bdp::plotAutoGain, 14},           // plotAutoGain .. fullBin
    {bdp::isFullAreaLimited, 8},       // isFullAreaLimited .. isFilePlotAutoGain
    {bdp::isDarkBetween, 8},           // isDarkBetween .. segmentsTrainN
    {bdp::fullSnapDurMsec, 8},         // take and focus exposure
    {bdp::fullTakeSw, 4},              // take switches, focus plane kind
    {bdp::fullCompressSave, 4},        // compression of both images
    {bdp::autoFocusInDiscontIntervalSec, 2},
    {bdp::linescanDurationSec, 8},
};

// The images' fields before any record was applied: their built-in defaults.
std::vector<uint8_t> defaultImageFields()
{
    std::vector<uint8_t> f(bdp::kSize, 0);
    RecordView r(f.data(), f.size());
    r.setS16(bdp::fullAutoGainMaxCut, 100);
    r.set<float>(bdp::fullSnapDurMsec, 100.0f);
    r.set<float>(bdp::fullFocusDurMsec, 100.0f);
    r.setS16(bdp::focusFilterKind, 1);
    return f;
}

} // namespace

// ---- preference owners ---------------------------------------------------------------------

class BioImageDialog::RecordOwner : public PrefRecordOwner {
public:
    explicit RecordOwner(BioImageDialog* p) : panel_(p) {}
    bool fillPrefRecord(uint32_t, int16_t id, std::vector<uint8_t>& block) override
    {
        // The slots of a third and fourth panel are never written.
        if (id != recordId())
            return false;
        block.assign(bdp::kSize, 0);
        panel_->storeParam(block.data());
        return true;
    }
    void takePrefRecord(uint32_t, int16_t id, const std::vector<uint8_t>& block) override
    {
        if (id != recordId())
            return;   // read and dropped
        const std::vector<uint8_t> r = fitRecord(block.data(), block.size(), bdp::kSize);
        panel_->loadParam(r.data());
    }
    int16_t recordId() const { return panel_->panelIndex() == 0 ? 2201 : 2215; }
    int16_t droppedId() const { return panel_->panelIndex() == 0 ? 2211 : 2216; }

private:
    BioImageDialog* panel_;
};

class BioImageDialog::PathOwner : public PrefPathOwner {
public:
    explicit PathOwner(QUrl* url) : url_(url) {}
    QUrl prefPathURL() const override { return *url_; }
    void takePrefPathURL(const QUrl& url) override { *url_ = url; }

private:
    QUrl* url_;
};

// ---- the panel -----------------------------------------------------------------------------

std::atomic<bool> BioImageDialog::seqStopRequested{false};
bool BioImageDialog::shutterUse = false;
int32_t BioImageDialog::wviewMode = 0;
int32_t BioImageDialog::wviewOfsX = 0;
int32_t BioImageDialog::wviewOfsY = 0;

BioImageDialog::Window::~Window() = default;

std::function<std::unique_ptr<BioImageDialog::Window>(BioImageDialog&)>& BioImageDialog::windowFactory()
{
    static std::function<std::unique_ptr<Window>(BioImageDialog&)> f;
    return f;
}

BioImageDialog::SeqImageT::SeqImageT()
    : correlation(std::make_unique<qv::scanfcs::ScanningFcsStream>()),
      correlationGraph(std::make_unique<qv::scanfcs::ScanningFcsGraph>())
{
}

BioImageDialog::SeqImageT::~SeqImageT()
{
    retainedObject.reset();
}

void BioImageDialog::SeqImageT::releaseData()
{
    hasUnsavedRun = false;
    BioImageOnline::releaseData();
}

BioImageDialog::BioImageDialog(int panelIndex)
    : fullImage(this), index_(panelIndex), imageFields_(defaultImageFields())
{
    runGroup_ = dispatch_group_create();
    seqImage.panel = this;
    seqImage.owner = this;
    seqImage.setGeometry(512, 512, BioImage::kPixelU8, 1, 10, 1);
    if (index_ == 0 || index_ == 1)
        gPanels[index_] = this;
    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    if (index_ == 0 || index_ == 1) {
        recordOwner_ = std::make_unique<RecordOwner>(this);
        reg.setOwner(prefrec::kTypeRecord, recordOwner_->recordId(), recordOwner_.get());
        reg.setOwner(prefrec::kTypeRecord, recordOwner_->droppedId(), recordOwner_.get());
    }
    if (index_ == 0) {
        fullPathOwner_ = std::make_unique<PathOwner>(&fullImageURL);
        seqPathOwner_ = std::make_unique<PathOwner>(&seqImageURL);
        reg.setPathOwner(QStringLiteral("BioImageDialogFullImagePath"), fullPathOwner_.get());
        reg.setPathOwner(QStringLiteral("BioImageDialogSeqImagePath"), seqPathOwner_.get());
        // The link settings belong with the first panel; the legacy parameter sets are read
        // into its list.
        LinkCCDAD::registerRecordOwner();
        legacyExpsetOwner_ = std::make_unique<PrefRecordFunctions>(
            [](std::vector<uint8_t>&) { return false; },   // never written
            [this](const std::vector<uint8_t>& block) {
                importLegacyExpsets(index_, block.data(), block.size(), &expsetMask);
            });
        reg.setOwner(prefrec::kTypeRecord, 2225, legacyExpsetOwner_.get());
    }
}

BioImageDialog::~BioImageDialog()
{
    // Runs still going end first: a focus run sees its bit cleared, a sequence its stop. Their
    // workers may wait for the main thread, and their end steps are queued there: the main
    // queue is run until every worker has left and then once more for the end steps.
    if (status != 0) {
        status &= uint16_t(~kFocus);
        seqStop();
    }
    qvRunMainQueueUntil([this] { return dispatch_group_wait(runGroup_, DISPATCH_TIME_NOW) == 0; });
    qvDrainMainQueue();
    if (index_ == 0)
        if (FilterDrive* drive = FilterDrive::shared())
            drive->savePositionNames();
    window_.reset();
    PrefRecordRegistry& reg = PrefRecordRegistry::shared();
    if (recordOwner_)
        reg.removeOwner(recordOwner_.get());
    if (legacyExpsetOwner_)
        reg.removeOwner(legacyExpsetOwner_.get());
    if (fullPathOwner_ && reg.pathOwner(QStringLiteral("BioImageDialogFullImagePath")) == fullPathOwner_.get())
        reg.setPathOwner(QStringLiteral("BioImageDialogFullImagePath"), nullptr);
    if (seqPathOwner_ && reg.pathOwner(QStringLiteral("BioImageDialogSeqImagePath")) == seqPathOwner_.get())
        reg.setPathOwner(QStringLiteral("BioImageDialogSeqImagePath"), nullptr);
    if ((index_ == 0 || index_ == 1) && gPanels[index_] == this)
        gPanels[index_] = nullptr;
}

BioImageDialog* BioImageDialog::panel(int index)
{
    return index == 0 || index == 1 ? gPanels[index] : nullptr;
}

BioImageDialog* BioImageDialog::otherDialog() const
{
    return panel(index_ == 0 ? 1 : 0);
}

bool BioImageDialog::ensureWindow()
{
    if (!window_ && windowFactory())
        window_ = windowFactory()(*this);
    return window_ != nullptr;
}

void BioImageDialog::storeCcdStat()
{
    Global(QStringLiteral("BioImageDialog_%1_ccdStat").arg(index_)).setValue(int(status));
}

bool BioImageDialog::takeStopRequest()
{
    const bool own = stopRequested.exchange(false);
    const bool global = seqStopRequested.exchange(false);
    return own || global || commandPeriodDown();
}

bool BioImageDialog::stopPending() const
{
    return stopRequested || seqStopRequested || commandPeriodDown();
}

void BioImageDialog::runOnGlobalQueue(std::function<void()> block)
{
    dispatch_group_async(runGroup_, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), std::move(block));
}

void BioImageDialog::statusOr(uint16_t bits)
{
    status |= bits;
    qvRunOnMainOrPost([this] { storeCcdStat(); });
}

void BioImageDialog::statusAnd(uint16_t mask)
{
    status &= mask;
    qvRunOnMainOrPost([this] { storeCcdStat(); });
}

// ---- quit, controls, spoken words ----------------------------------------------------------

bool BioImageDialog::refuseQuit()
{
    // Frames still on their way to the backup file would be lost with the program.
    if (const CameraBackupWriter* w = seqImage.backupWriter(); w && w->pending() > 0) {
        alertError(QString(), 0, "Cannot quit now. Background backup saving is running.");
        return true;
    }
    if (status != 0 && (!(status & (kBusy | kFocus)) || !(status & kFocusStream))) {
        alertError(QString(), 0, "Cannot quit now. Camera is recording.");
        return true;
    }
    // An unsaved run is asked about; Cancel keeps the program running.
    return seqConfirmSave() == 0;
}

bool BioImageDialog::isControlAllowed(int tag) const
{
    if (!(status & kSeq))
        return true;
    static constexpr int kLocked[] = {2,  3,  5,  11, 12, 13, 14, 15, 17, 19, 22, 24,
                                      25, 30, 33, 43, 44, 54, 56, 78, 80, 88, 97};
    if (std::find(std::begin(kLocked), std::end(kLocked), tag) != std::end(kLocked))
        return false;
    if (tag == 28 || tag == 34)
        return pauseRequested;
    return true;
}

void BioImageDialog::bringToFront(Part part)
{
    if (ensureWindow())
        window_->bringToFront(part);
}

bool BioImageDialog::isWindowVisible() const
{
    return window_ && window_->isVisible();
}

QString BioImageDialog::manualAnchorOf(int tag)
{
    switch (tag) {
    case 57: return QStringLiteral("imaging.html#segment");
    case 59: return QStringLiteral("imaging.html#filter");
    case 75: return QStringLiteral("imaging.html#eachFrame");
    case 79: return QStringLiteral("imaging.html#subRegister");
    case 91: return QStringLiteral("imaging.html#segments");
    case 93: return QStringLiteral("imaging.html#fullFrame");
    default: return {};
    }
}

void BioImageDialog::tellWhenNoCamera() const
{
    // The program's own back-end answers every exposure without touching the frame: without a
    // camera attached the user must know that the black frame is no picture of the specimen.
    if (fullImage.backEnd())
        return;
    appendToLog(QStringLiteral("\n[%1 %2: %3]\n")
                    .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), partTitle(Part::Panel),
                         QString::fromLatin1(kNoCameraText)));
}

void BioImageDialog::showPauseState()
{
    if (!window_)
        return;
    const bool paused = pauseRequested;
    window_->setControlText(21, paused ? QStringLiteral("resume") : QStringLiteral("pause"));
    window_->setControlText(40, paused ? QStringLiteral("pausing") : QStringLiteral("stop"));
    window_->setControlEnabled(40, !paused);
}

bool BioImageDialog::action(int tag)
{
    if (!isControlAllowed(tag)) {
        systemBeep();
        if (window_)
            window_->refresh();
        return true;
    }
    int64_t st = kNoErr;
    switch (tag) {
    case 28:   // take
        if ((status & kBusy) && !(status & kFocus))
            seqStop();
        else if (seqImage.isAcquiring)
            systemBeep();
        else if ((st = startExposure(false)) == kNoErr)
            tellWhenNoCamera();
        break;
    case 34:   // focus
        if (stopFocus())
            break;
        if (seqImage.isAcquiring) {
            systemBeep();
        } else if (optionKeyHeld() && optionKeyHeld()()) {
            // Option-click: one autofocus, waited for (nothing without a focus drive). The wait
            // holds the main thread, so the button is drawn pressed before the search starts
            // and released after it: the user sees the search running.
            const bool searching = autofocusAvailable() && window_;
            if (searching)
                window_->setControlHighlighted(34, true);
            runAutofocus();
            if (searching)
                window_->setControlHighlighted(34, false);
        } else {
            st = startExposure(true);
            if (st == kNoErr)
                tellWhenNoCamera();
        }
        break;
    case 1:    // start a sequence, after asking about unsaved frames (Option: at once)
        if ((optionKeyHeld() && optionKeyHeld()()) || seqConfirmSave() != 0)
            st = seqAcquisitionStart(false);
        break;
    case 2:    // save the sequence; a failure without its own message says so
        // With no file chosen yet there is nowhere to save: the user is told where to choose one.
        if (seqImageURL.isEmpty()) {
            st = errorMessage("No file is chosen for the sequence. Choose one with \"file...\" first.");
            break;
        }
        st = seqImageSave();
        if (st == 0)
            seqImage.hasUnsavedRun = false;
        else if (st != kErrCancel && st != kErrDiskFull && st != kErrMessage)
            st = errorMessage("Save failed!");
        break;
    case 21:   // pause or resume
        seqPause(!pauseRequested);
        showPauseState();
        break;
    case 30:   // frame timing of the sequence image
        st = seqImage.measureTiming();
        updateReadout(38);
        break;
    case 39:   // segment series on / off
        segmentSeriesControl();
        break;
    case 40:   // stop
        seqStop();
        seqPause(false);
        break;
    case 78:   // the background images
        if (backgroundDialog())
            backgroundDialog()(*this);
        break;
    case 13:   // the filter drive's configuration sheet for this panel, when it offers one
        if (FilterDrive* d = FilterDrive::shared(); d && d->offersConfigSheet()) {
            st = d->configSheet(panelIndex(), window_ ? window_->sheetParent() : nullptr);
            if (st == kErrCancel)
                st = kNoErr;
        } else {
            systemBeep();
        }
        break;
    case 52:   // mark; with Control held the mark command goes out too
        seqMark(controlKeyHeld() && controlKeyHeld()());
        break;
    case 37:   // save the full frame as: through its window's record
        if (fullImage.dataLoaded && fullImage.data()) {
            messageT m;
            m.code = 30008;
            st = fullImage.doCommand(m);
        }
        break;
    case 54:   // the sequence's file
        st = chooseSeqFile();
        break;
    case 57:   // help buttons: pages of the manual
    case 59:
    case 75:
    case 79:
    case 91:
    case 93:
        st = openManualPage(manualAnchorOf(tag));
        break;
    default:
        return false;
    }
    alertErrorCode(st);
    if (window_)
        window_->refresh();
    return true;
}

void BioImageDialog::updateReadout(int tag)
{
    if (!window_)
        return;
    switch (tag) {
    case 38: {
        bool red = false;
        window_->setControlText(38, seqImage.timingText(&red));
        window_->setControlWarning(38, red);
        break;
    }
    case 74: {
        // What a sequence frame should read, from the full frame just taken: scaled by the
        // binned pixel area and the exposure time. Without a usable full frame it stays as it is.
        const DispLutRecord& r = fullImage.channelRecord(0);
        const double fullArea = double(fullImage.binningX) * fullImage.binningY;
        const double fullExposure = double(fullImage.exposureCount()) * fullImage.timeUnitMs;
        const double f = (double(seqImage.binningX) * seqImage.binningY / fullArea) *
                         (double(seqImage.exposureCount()) * seqImage.timeUnitMs / fullExposure);
        if (!(r.dataMin >= 0) || !(r.dataMax > 0) || !std::isfinite(f))
            break;
        const double lo = r.dataMin * f, hi = r.dataMax * f;
        window_->setControlText(74, QString::asprintf(hi >= 10000 ? "ass.mn/mx:%.0f/%.0f" : "assumed min/max:%.0f/%.0f", lo, hi));
        break;
    }
    case 31: {
        // The run's frames; an each-frame run also counts the frames taken so far.
        QString t = QStringLiteral("frame num (total) %1").arg(seqImage.requestedFrameN);
        if (status == 0x0900)
            t += QStringLiteral(" %1").arg(seqImage.frameCount.load());
        window_->setControlText(31, t);
        break;
    }
    case 50:
        window_->setControlText(50, QString::asprintf("actual duration:%7d ms", fullImage.actualDurationMs));
        break;
    case 51: {
        // The full frame's display range once a frame gave it one.
        const DispLutRecord& r = fullImage.channelRecord(0);
        const bool shown = fullImage.dataLoaded && r.dispMin >= 0 && r.dispMax >= 0;
        window_->setControlText(51, shown ? QString::asprintf("min/max %.0f/%.0f", r.dispMin, r.dispMax)
                                          : QStringLiteral("min/max - / -"));
        break;
    }
    case 86:
        window_->setControlText(86, readoutDiskFreeText(readoutDiskFreeBytes(seqImageURL.toLocalFile())));
        break;
    case 87: {
        const double frame = double(seqImage.frameBytes());
        window_->setControlText(87, readoutFrameAndRunText(frame, frame * double(std::max<int64_t>(1, seqImage.requestedFrameN))));
        if (mouseSelectMode == 2)
            window_->setControlText(3005, readoutPixelCountText(int64_t(seqImage.stored.sparsePixN)));
        break;
    }
    default:
        break;
    }
}

std::function<void(BioImageDialog&)>& BioImageDialog::backgroundDialog()
{
    static std::function<void(BioImageDialog&)> f;
    return f;
}

std::function<bool()>& BioImageDialog::controlKeyHeld()
{
    static std::function<bool()> held;
    return held;
}

std::function<bool()>& BioImageDialog::optionKeyHeld()
{
    static std::function<bool()> held;
    return held;
}

int64_t BioImageDialog::startExposure(bool focus)
{
    return fullImage.startExposure(focus, nullptr);
}

void BioImageDialog::areaLimitControl(bool checked)
{
    const bool wasFocusing = (status & kFocus) && !(status & kFocusStop);
    if (wasFocusing)
        stopFocus();
    fullImage.setAreaLimited(!checked);
    fullImage.clearData();
    if (window_)
        window_->refresh();
    if (wasFocusing)
        alertErrorCode(startExposure(true));
}

void BioImageDialog::linkBoxControl(bool on)
{
    LinkCCDAD::shared().linkBox(on);
}

bool BioImageDialog::stopFocus()
{
    if (!(status & kFocus))
        return false;
    if (fullImage.streamRunning) {
        fullImage.stopStream();
        return true;
    }
    // The run sees its focus bit cleared after its frame (and a running average filled) and
    // ends; the main queue keeps running (the run may wait for it) until its end step has cleared
    // the busy bit. However long that takes: the caller goes on to change or free the frame the
    // camera may still be writing into.
    status = kBusy | kTake | kFocusStop;
    storeCcdStat();
    if (window_)
        window_->refresh();
    qvRunMainQueueUntil([this] { return !(status & kBusy); });
    status &= uint16_t(~kFocusStop);
    storeCcdStat();
    return true;
}

// ---- the settings record -------------------------------------------------------------------

void BioImageDialog::storeParam(uint8_t* record)
{
    std::memset(record, 0, bdp::kSize);
    RecordView r(record, bdp::kSize);

    double x = savedX, y = savedY, w = savedW, h = savedH;
    const bool open = window_ && window_->isOpen();
    if (open)
        window_->frame(&x, &y, &w, &h);
    r.set<int16_t>(bdp::initialDialogRect + 0, saturatingTrunc<int16_t>(y + std::min(h, 0.0)));
    r.set<int16_t>(bdp::initialDialogRect + 2, saturatingTrunc<int16_t>(x + std::min(w, 0.0)));
    r.set<int16_t>(bdp::initialDialogRect + 4, saturatingTrunc<int16_t>(y + std::max(h, 0.0)));
    r.set<int16_t>(bdp::initialDialogRect + 6, saturatingTrunc<int16_t>(x + std::max(w, 0.0)));
    r.setFlag(bdp::isInitiallyVisible, open ? window_->isVisible() : isInitiallyVisible);

    for (const auto& [at, n] : kImageRanges)
        std::memcpy(record + at, imageFields_.data() + at, n);
    // The images' parameter records as they hold them now; the sequence's frame count is the
    // one a run asks for.
    fullImage.getParamRecord(record + bdp::fullprm, true);
    seqImage.getParamRecord(record + bdp::seqprm, true);
    BioImageParamView(record + bdp::seqprm, BioImageParamView::littleEndianFor(true))
        .setS32(bip::frameN, saturatingTrunc<int32_t>(double(seqImage.requestedFrameN)));
    // The full image writes its own fields over the carried ones; its take switches only add bits.
    r.set<uint16_t>(bdp::fullTakeSw, 0);
    fullImage.storePanelParam(record);
    seqImage.storePanelParams(record);

    storeBackgroundParam(r.bytes(bdp::back));

    r.setFlag(bdp::focusControlExposeAdjustSw, focusControlExposeAdjustSw);
    r.setFlag(bdp::useBackAsFirstFrame, useBackAsFirstFrame);
    r.setS16(bdp::mouseSelectMode, mouseSelectMode);
    r.setFlag(bdp::isBinXEqBinY, isBinXEqBinY);
    r.setFlag(bdp::isSegmentsLog, isSegmentsLog);
    r.setFlag(bdp::isFullLinkWithSeq, isFullLinkWithSeq);
    r.setFlag(bdp::isFullAutoSaveWhenLinked, isFullAutoSaveWhenLinked);
    r.setFlag(bdp::dimmScreenOnExposure, dimmScreenOnExposure);
    r.setS16(bdp::sparsePixPenThickness, sparsePixPenThickness);

    r.setS16(bdp::wviewStat, wviewMode);
    r.setS16(bdp::wviewOfsX, wviewOfsX);
    r.setS16(bdp::wviewOfsY, wviewOfsY);

    r.setS16(bdp::fullAutoRunIntervalSec, autoRun.intervalSec);
    r.setFlag(bdp::isFullAutoRunFreerun, autoRun.isFreerun);
    r.setS16(bdp::fullAutoRunTrainN, autoRun.trainN);

    r.setFlag(bdp::useShutter, shutterUse);
    if (FilterDrive* drive = FilterDrive::shared()) {
        r.setFlag(bdp::useFilter, drive->useFilter);
        r.setS16(bdp::filtDriveParam, drive->unitNumber());
        drive->writeParams(r.bytes(bdp::filtDriveParam), r.bytes(bdp::filtDriveParam2));
        for (size_t i = 0; i < 5; ++i)
            r.set<float>(bdp::exposeTimeFactor + 4 * i, drive->exposeTimeFactor[i]);
        drive->saveSettings();
    }

    r.set<uint16_t>(bdp::autofocusFlags, uint16_t((seqAutofocusInRun ? 1 : 0) | (autofocus.enabled ? 2 : 0)));
    r.set<float>(bdp::afSearchMaxUm, float(autofocus.afSearchMaxUm));
    r.set<float>(bdp::afSearchMinUm, float(autofocus.afSearchMinUm));
    r.setS16(bdp::afArea, autofocus.afArea);
    r.set<int32_t>(bdp::altIntervalMsec, altIntervalMsec);

    // Text fields keep whole characters: a character cut in two would read back as another.
    auto putText = [&r](size_t at, size_t fieldSize, const QString& text) {
        const QByteArray bytes = text.toUtf8();
        std::memcpy(r.bytes(at), bytes.constData(), utf8PrefixBytes(bytes.constData(), fieldSize - 1));
    };
    putText(bdp::externalCmdWithMarkStr, bdp::kCmdSize, externalCmdWithMarkStr);
    // The focus control's series settings, while there is a focus drive for them (bit 0: the
    // series goes with the sequence image; bit 1: variable exposure). Without one they stay zero.
    if (FocusDrive::shared()) {
        const FocusControl::Controls& c = focusControl.controls;
        r.set<uint32_t>(bdp::focusControlBits, (c.withSequence ? 1u : 0u) | (c.variableExposure ? 2u : 0u));
        r.set<float>(bdp::focusControlIntervalUm, float(c.step));
        r.set<float>(bdp::focusControlZfromUm, float(c.start));
        r.set<float>(bdp::focusControlZtoUm, float(c.end));
        putText(bdp::focusControlVariableExposeFormula, bdp::kFormulaSize, c.formula);
    }
}

void BioImageDialog::SeqImageT::loadPanelParams(const uint8_t* record)
{
    RecordView r(const_cast<uint8_t*>(record), bdp::kSize);
    // A loaded setting starts in the raw display, with no pixels selected.
    displayMode = 0;
    stored.sparsePixN = 0;
    isFocusInDiscont = r.flag(bdp::isFocusInDiscont);
    isSeqAutoGain = r.flag(bdp::isSeqAutoGain);
    // A cleared switch leaves fast continuous as it is: only arming is stored.
    if (r.flag(bdp::isSeqFastContinuous))
        setFastContinuous(true);
    darkBetween = r.flag(bdp::isDarkBetween);
    // Camera settings of another camera mean nothing to this one.
    if (stored.cameraType != cameraType()) {
        std::memset(stored.cameraBytes, 0, sizeof stored.cameraBytes);
        stored.cameraType = cameraType();
    }
    plotAutoGain = r.flag(bdp::plotAutoGain);
    isSegmentsSeq = r.flag(bdp::isSegmentsSeq);
    segmentsIntervalMsec = r.get<int32_t>(bdp::segmentsIntervalMsec);
    saveEvery = std::max<int32_t>(r.s16(bdp::segmentsAutoSaveInterleave), 1) - 1;
    isSegmentsTrain = r.flag(bdp::isSegmentsTrain);
    segmentsTrainN = r.get<int32_t>(bdp::segmentsTrainN);
    isFilePlot = r.flag(bdp::isFilePlot);
    isFilePlotAutoGain = r.flag(bdp::isFilePlotAutoGain);
    autofocusIntervalSec = r.s16(bdp::autoFocusInDiscontIntervalSec);
    compressSave = true;
    // A stored time that is no positive number falls back to the defaults (NaN included).
    const float duration = r.get<float>(bdp::linescanDurationSec);
    const float dwell = r.get<float>(bdp::linescanDwellLineMsec);
    linescanDurationSec = duration > 0 ? duration : 1.0f;
    linescanDwellLineMsec = dwell > 0 ? dwell : 2.0f;
}

void BioImageDialog::SeqImageT::storePanelParams(uint8_t* record) const
{
    RecordView r(record, bdp::kSize);
    r.setFlag(bdp::isSeqAutoGain, isSeqAutoGain);
    r.setFlag(bdp::isFocusInDiscont, isFocusInDiscont);
    r.setFlag(bdp::plotAutoGain, plotAutoGain);
    r.setFlag(bdp::isSegmentsSeq, isSegmentsSeq);
    r.setFlag(bdp::isSegmentsAutoRun, isSegmentsAutoRun);
    r.setFlag(bdp::isSegmentsAutoSave, isSegmentsAutoSave);
    r.set<int32_t>(bdp::segmentsIntervalMsec, segmentsIntervalMsec);
    r.setFlag(bdp::isSegmentsTrain, isSegmentsTrain);
    r.set<int32_t>(bdp::segmentsTrainN, segmentsTrainN);
    r.setS16(bdp::segmentsAutoSaveInterleave, saturatingTrunc<int16_t>(double(saveEvery) + 1.0));
    r.setFlag(bdp::isFilePlot, isFilePlot);
    r.setFlag(bdp::isFilePlotAutoGain, isFilePlotAutoGain);
    r.setFlag(bdp::isDarkBetween, darkBetween);
    r.setFlag(bdp::isSeqFastContinuous, fastContinuous && isFastArmed);
    r.setS16(bdp::autoFocusInDiscontIntervalSec, saturatingTrunc<int16_t>(double(autofocusIntervalSec)));
    r.setFlag(bdp::seqCompressSave, compressSave);
    r.set<float>(bdp::linescanDurationSec, linescanDurationSec);
    r.set<float>(bdp::linescanDwellLineMsec, linescanDwellLineMsec);
}

void BioImageDialog::loadParam(const uint8_t* record)
{
    RecordView r(const_cast<uint8_t*>(record), bdp::kSize);
    const int top = r.s16(bdp::initialDialogRect + 0), left = r.s16(bdp::initialDialogRect + 2);
    const int bottom = r.s16(bdp::initialDialogRect + 4), right = r.s16(bdp::initialDialogRect + 6);
    savedX = std::min(left, right);
    savedY = std::min(top, bottom);
    savedW = std::abs(right - left);
    savedH = std::abs(bottom - top);
    isInitiallyVisible = r.flag(bdp::isInitiallyVisible);

    for (const auto& [at, n] : kImageRanges)
        std::memcpy(imageFields_.data() + at, record + at, n);
    FullImageT::fitHardwarePart(imageFields_.data() + bdp::fullprm, fullImage.cameraType());
    // Each image takes its parameter record (frame layout, binning, exposure, regions, display
    // ranges); the full image's names this camera now. A sequence record of another camera is
    // left unapplied.
    fullImage.setParamRecord(imageFields_.data() + bdp::fullprm, false, true);
    if (seqImage.setParamRecord(record + bdp::seqprm, false, true) == 0)
        seqImage.requestedFrameN = seqImage.imageFrameN;
    seqImage.loadPanelParams(record);
    fullImage.loadPanelParam(record);

    focusControlExposeAdjustSw = r.flag(bdp::focusControlExposeAdjustSw);
    useBackAsFirstFrame = r.flag(bdp::useBackAsFirstFrame);
    shutterUse = r.flag(bdp::useShutter);

    loadFilterDriveParam(record);

    mouseSelectMode = r.s16(bdp::mouseSelectMode);
    isBinXEqBinY = r.flag(bdp::isBinXEqBinY);
    isSegmentsLog = r.flag(bdp::isSegmentsLog);
    isFullLinkWithSeq = r.flag(bdp::isFullLinkWithSeq);
    isFullAutoSaveWhenLinked = r.flag(bdp::isFullAutoSaveWhenLinked);
    dimmScreenOnExposure = r.flag(bdp::dimmScreenOnExposure);
    sparsePixPenThickness = std::max<int32_t>(1, r.s16(bdp::sparsePixPenThickness));
    if (sparsePixPenThickness < 2)
        sparsePixPenThickness = 1;

    wviewMode = r.s16(bdp::wviewStat);
    wviewOfsX = r.s16(bdp::wviewOfsX);
    wviewOfsY = r.s16(bdp::wviewOfsY);

    autoRun.intervalSec = r.s16(bdp::fullAutoRunIntervalSec);
    autoRun.isFreerun = r.flag(bdp::isFullAutoRunFreerun);
    autoRun.trainN = r.s16(bdp::fullAutoRunTrainN);

    const uint16_t af = r.get<uint16_t>(bdp::autofocusFlags);
    seqAutofocusInRun = af & 1;
    autofocus.enabled = af & 2;
    autofocus.afSearchMinUm = std::max<double>(r.get<float>(bdp::afSearchMinUm), 0.1);
    autofocus.afSearchMaxUm = std::max<double>(r.get<float>(bdp::afSearchMaxUm), 1.0);
    autofocus.afArea = r.s16(bdp::afArea);
    if (autofocus.afArea < 2)
        autofocus.afArea = 1;
    altIntervalMsec = r.get<int32_t>(bdp::altIntervalMsec);

    auto textOf = [&r](size_t at, size_t fieldSize) {
        const char* t = reinterpret_cast<const char*>(r.bytes(at));
        return QString::fromUtf8(t, qsizetype(strnlen(t, fieldSize)));
    };
    externalCmdWithMarkStr = textOf(bdp::externalCmdWithMarkStr, bdp::kCmdSize);
    // A record without a series step keeps the focus control's settings.
    const float stepUm = r.get<float>(bdp::focusControlIntervalUm);
    if (FocusDrive::shared() && stepUm > 0) {
        FocusControl::Controls& c = focusControl.controls;
        const uint32_t bits = r.get<uint32_t>(bdp::focusControlBits);
        c.withSequence = bits & 1;
        c.variableExposure = bits & 2;
        c.step = stepUm;
        // Heights that are no numbers would move the focus nowhere sensible: kept as they were.
        const float from = r.get<float>(bdp::focusControlZfromUm), to = r.get<float>(bdp::focusControlZtoUm);
        if (std::isfinite(from))
            c.start = from;
        if (std::isfinite(to))
            c.end = to;
        c.formula = textOf(bdp::focusControlVariableExposeFormula, bdp::kFormulaSize);
    }

    loadBackgroundParam(r.bytes(bdp::back));
}

void BioImageDialog::storeBackgroundParam(uint8_t* back) const
{
    std::memset(back, 0, bdp::kBackSize);
    RecordView r(back, bdp::kBackSize);
    for (size_t k = 0; k < 8; ++k) {
        const size_t u = k * bdp::kBackUnitSize;
        r.set<int32_t>(u + bdp::backDurationUnit, backgrounds[k].exposureCount);
        r.setS16(u + bdp::backBinx, backgrounds[k].binX);
        r.setS16(u + bdp::backBiny, backgrounds[k].binY);
        r.setFlag(u + bdp::backInuse, backgroundFlags[k]);
        r.setS16(u + bdp::backAverageN, backgrounds[k].averageN);
    }
}

void BioImageDialog::loadFilterDriveParam(const uint8_t* record)
{
    FilterDrive* drive = FilterDrive::shared();
    if (!drive)
        return;
    RecordView r(const_cast<uint8_t*>(record), bdp::kSize);
    if (r.s16(bdp::filtDriveParam) != drive->unitNumber()) {
        drive->useFilter = false;
        drive->loadSettings();
        return;
    }
    const int64_t s = drive->readParams(r.bytes(bdp::filtDriveParam), r.bytes(bdp::filtDriveParam2));
    drive->useFilter = s == 0 && r.flag(bdp::useFilter);
    if (s != 0) {
        drive->loadSettings();
        return;
    }
    for (size_t i = 0; i < 5; ++i) {
        const float k = r.get<float>(bdp::exposeTimeFactor + 4 * i);
        drive->exposeTimeFactor[i] = k > 0 ? k : 1.0f;
    }
}

int BioImageDialog::loadBackgroundParam(const uint8_t* back)
{
    RecordView r(const_cast<uint8_t*>(back), bdp::kBackSize);
    for (size_t k = 0; k < 8; ++k) {
        const size_t u = k * bdp::kBackUnitSize;
        backgroundFlags[k] = r.flag(u + bdp::backInuse);
        // A live image exposes at least one time unit at a binning of at least 1: a record cut
        // short (zero-padded) or written elsewhere with less is taken as the image would take it,
        // so the dialog shows and stores what a take exposes.
        backgrounds[k].exposureCount = std::max<int32_t>(1, r.get<int32_t>(u + bdp::backDurationUnit));
        backgrounds[k].binX = std::max<int32_t>(1, r.s16(u + bdp::backBinx));
        backgrounds[k].binY = std::max<int32_t>(1, r.s16(u + bdp::backBiny));
        const int n = r.s16(u + bdp::backAverageN);
        backgrounds[k].averageN = n < 2 ? 1 : n;
    }
    return 0;
}

// ---- the focus control ----

uint32_t BioImageDialog::FocusPanel::acquisitionState() const { return panel.status.load(); }

void BioImageDialog::FocusPanel::toggleSetting() { panel.focusControlExposeAdjustSw = !panel.focusControlExposeAdjustSw; }

void BioImageDialog::FocusPanel::focusMoved()
{
    // To the window of the live image (its window object's doCommand).
    messageT m;
    m.code = 31066;
    const FullImageT::CommandHost& host = FullImageT::commandHost();
    if (host.fullWindowCommand)
        host.fullWindowCommand(panel, m);
}

void BioImageDialog::applyFocusSeries(BioImageOnline& image, FocusControl::SeriesImage kind)
{
    // Without the focus control's drive the image keeps the z slices its settings gave it (a
    // z stack driven through the acquisition's own focus link, or a recalled set).
    if (!FocusDrive::shared())
        return;
    const FocusControl::SeriesPlan plan = focusControl.prepareFocusSeries(kind, int32_t(std::clamp<int64_t>(image.zIndex, 0, INT32_MAX)));
    image.zCount = std::max<int64_t>(1, plan.slices);
    image.zIndex = std::clamp<int64_t>(plan.currentSlice, 0, image.zCount);
    image.stored.zIntervalUm = float(plan.zInterval);
}
