// The panel's idle step: auto-run exposures, the segment series (a sequence, or a full frame
// followed by a sequence, started again every segment interval) and the enabling of the run
// controls with the exposure broadcasts.
#include "acquisition/BioImageDialog.h"
#include "devices/DeviceElement.h"
#include "acquisition/LinkCCDAD.h"

#include "acquisition/acquisitionUtils.h"
#include "core/fileT.h"
#include "ui/wincNS.h"
#include "core/qvStatus.h"
#include "platform/dispatch/qvWindowPost.h"

#include <cstdint>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

int BioImageDialog::segmentPhase = 0;
int64_t BioImageDialog::lastCountdownShown = -1;

namespace {

// A camera exposure started or ended: every window hears it with the panel.
constexpr int64_t kExposureStartedCommand = 31068;
constexpr int64_t kExposureEndedCommand = 31069;

// The idle timer's periods: a series being started needs the finer one to be on time.
constexpr double kIdleMs = 50.0;
constexpr double kSeriesIdleMs = 10.0;

// The file a linked segment's full frame goes to: the sequence file's name with "dtf".
QString linkedFullFramePath(const QUrl& seqURL)
{
    if (!seqURL.isLocalFile())
        return QString();
    const QFileInfo info(seqURL.toLocalFile());
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".dtf"));
}

} // namespace

double BioImageDialog::SeqImageT::segmentElapsedMs() const
{
    return (BioImageOnline::now() - segmentStartTime) * 1000.0;
}

std::function<int(BioImageDialog&)>& BioImageDialog::confirmAutoSaveDialog()
{
    static std::function<int(BioImageDialog&)> f;
    return f;
}

void BioImageDialog::enableControls(bool busy)
{
    if (window_)
        window_->enableRunControls(busy);
    if (BioImageDialog* other = otherDialog(); other && other->window())
        other->window()->enableOtherPanelRunControls(busy);
    // The rig's other windows grey out what must not move during an exposure, and take it back
    // afterwards; sending "started" for both would leave them greyed for good.
    qvPostToWindows(busy ? kExposureStartedCommand : kExposureEndedCommand, int64_t(reinterpret_cast<intptr_t>(this)));
    if (!busy)
        seqImage.useAltInterval = false;
}

void BioImageDialog::segmentSeriesControl()
{
    SeqImageT& s = seqImage;
    if (s.isSegmentsAutoRun) {
        s.isSegmentsAutoRun = false;
        if (window_)
            window_->setIdleInterval(kIdleMs);
    } else {
        if (s.isSegmentsSeq && !s.isSegmentsAutoSave) {
            systemBeep();
            const int item = confirmAutoSaveDialog() ? confirmAutoSaveDialog()(*this) : 3;
            if (item != 2)
                return;
            s.isSegmentsAutoSave = true;
        }
        s.isSegmentsAutoRun = true;
        s.segmentCount = 0;
        s.saveCounter = 0;
        s.seriesRestart = true;
        // The linked A/D recording counts the series' sweeps from the start too.
        if (LinkCCDAD& link = LinkCCDAD::shared(); link.isLinked && link.adWindow)
            link.adWindow->resetCount();
        if (window_)
            window_->setIdleInterval(kSeriesIdleMs);
    }
    if (window_)
        window_->refresh();
}

void BioImageDialog::idle()
{
    if (!window_ || !window_->isOpen())
        return;
    if (autoRun.finishPending(*this))
        return;
    SeqImageT& s = seqImage;
    const BioImageDialog* other = otherDialog();
    const bool otherIdle = !other || other->status == 0;
    int64_t failure = kNoErr;
    if (status == 0 && otherIdle) {
        if (!s.isSegmentsAutoRun) {
            segmentPhase = 0;
        } else if (takeStopRequest()) {
            // The series ends here; the run that was going on has ended already.
            s.isSegmentsAutoRun = false;
            if (!s.seriesRestart)
                enableControls(false);
            window_->refresh();
            s.updateUtilPanel(true);
            segmentPhase = 0;
        } else if (segmentPhase == 1) {
            // The full frame of a linked segment is in: save it beside the sequence, then the
            // segment's sequence follows. A failed start of that sequence is not reported.
            segmentPhase = 0;
            if (isFullAutoSaveWhenLinked) {
                // The frame goes into the sequence's companion file under that file's next data
                // ID; the full image keeps its own ID for its own saves.
                char ownID[sizeof fullImage.dataID];
                std::memcpy(ownID, fullImage.dataID, sizeof ownID);
                const QString path = linkedFullFramePath(seqImageURL);
                // The companion file's records count on from its own last one (its name and 0001
                // while it has none), not from a file the full image was saved into before.
                if (!path.isEmpty())
                    (void)adoptFileDataID(fileT(QUrl::fromLocalFile(path)), fullImage.dataID);
                const statusT st = path.isEmpty() ? statusT(kErrGeneral) : fullImage.fullSaveTo(path);
                if (st == 0 && isSegmentsLog)
                    appendToLog(segmentSaveLogLine(QStringLiteral("full image"), fullImage.recordTimeSec, fullImage.dataID, path));
                std::memcpy(fullImage.dataID, ownID, sizeof ownID);
                if (st != 0)
                    logAcquisitionError(st);
            }
            if (s.isSegmentsSeq) {
                (void)seqAcquisitionStart(!s.seriesRestart);
                s.seriesRestart = false;
            } else {
                fullImage.updateUtilPanel(true);
            }
        } else {
            const double T = double(s.segmentsIntervalMsec);
            const double e = s.segmentElapsedMs();
            if (e >= T - 20.0) {
                // On time to the millisecond: the last few are waited out here.
                while (s.segmentElapsedMs() < T) {
                }
                s.segmentStartTime = BioImageOnline::now();
                if (isFullLinkWithSeq) {
                    const int64_t st = fullImage.startExposure(false, nullptr);
                    if (st == 0)
                        segmentPhase = 1;
                    else
                        failure = st;
                } else if (s.isSegmentsSeq) {
                    failure = seqAcquisitionStart(!s.seriesRestart);
                    s.seriesRestart = false;
                }
            } else if (e < T - 300.0) {
                if (!s.seriesRestart) {
                    // Between segments the panel is the user's again.
                    s.seriesRestart = true;
                    enableControls(false);
                    window_->refresh();
                    s.updateUtilPanel(true);
                }
                const int64_t left = int64_t((T - e) / 1000.0);
                if (left != lastCountdownShown) {
                    window_->setControlText(132, QString::number(left));
                    lastCountdownShown = left;
                }
            }
        }
    }
    if (failure == kNoErr)
        failure = autoRun.step(*this);
    if (failure != kNoErr) {
        logAcquisitionError(failure);
        window_->refresh();
    }
}

// ---- settings of the panel's controls -------------------------------------------------------

bool BioImageDialog::settingAction(int tag, int32_t value)
{
    SeqImageT& s = seqImage;
    const bool on = value != 0;
    switch (tag) {
    case 4: s.isSeqAutoGain = on; break;
    case 6: isSegmentsLog = on; break;
    case 35: s.saveEvery = std::max<int32_t>(0, value); break;
    case 45: s.plotAutoGain = on; break;
    case 47: s.isFocusInDiscont = on; break;
    case 58: isFullAutoSaveWhenLinked = on; break;
    case 69: s.useAltInterval = on; break;
    case 72: s.darkBetween = on; break;
    case 77: s.isFilePlotAutoGain = on; break;
    case 82: s.segmentsTrainN = value; break;
    case 105: fullImage.isSubBack = on; break;
    case 32: fullImage.isAutoGain = on; break;
    case 127: altIntervalMsec = value; break;
    // The take switches by plane kind: 1, 2, 4, 5, 6 and 0 (dark).
    case 124: fullImage.takePlaneSw[1] = on; break;
    case 125: fullImage.takePlaneSw[2] = on; break;
    case 122: fullImage.takePlaneSw[3] = on; break;
    case 121: fullImage.takePlaneSw[4] = on; break;
    case 120: fullImage.takePlaneSw[5] = on; break;
    case 300: fullImage.takePlaneSw[0] = on; break;
    case 8:
        // Whole seconds; an interval past 2^31 ms is kept at the largest one.
        s.segmentsIntervalMsec = int32_t(std::clamp<int64_t>(int64_t(value) * 1000, 0, INT32_MAX));
        break;
    case 49: s.isSegmentsAutoSave = !s.isSegmentsAutoSave; break;
    case 60: isFullLinkWithSeq = !isFullLinkWithSeq; break;
    case 70: s.isSegmentsSeq = !s.isSegmentsSeq; break;
    case 73: s.isFilePlot = !s.isFilePlot; break;
    case 83: s.isSegmentsTrain = false; break;
    case 99: s.isSegmentsTrain = true; break;
    default:
        return false;
    }
    if (tag == 49 || tag == 60 || tag == 70 || tag == 73 || tag == 83 || tag == 99)
        if (window_)
            window_->refresh();
    return true;
}

// ---- the sequence's frames, timing and binning -------------------------------------------------

namespace {

// The frames held were taken with the old settings: they go, and the next run starts a series.
void clearSeqBufferForNewSettings(BioImageDialog::SeqImageT& s)
{
    s.seriesRestart = true;
    s.releaseData();
    s.clearData();
    s.newFrame = false;
}

} // namespace

int64_t BioImageDialog::seqValueAction(int tag, double value)
{
    SeqImageT& s = seqImage;
    const bool line = s.lineScanMode;
    auto refreshPanel = [this] {
        if (window_)
            window_->refresh();
    };
    // The buffer a running sequence writes into is never released under it: changes of the
    // frames wait for the run's end (some of these controls stay live during a run).
    const bool runs = (status & kSeq) || s.isAcquiring;
    auto refuseWhileRunning = [&] {
        systemBeep();
        refreshPanel();
        return int64_t(kErrGeneral);
    };
    // A change of the frames held: after the question, the new setting and a cleared buffer.
    auto change = [&](const std::function<void()>& apply) -> int64_t {
        if (runs)
            return refuseWhileRunning();
        if (seqConfirmSave() == 0) {
            refreshPanel();
            return kErrCancel;
        }
        apply();
        if (line)
            s.applyLinescanGeometry();
        clearSeqBufferForNewSettings(s);
        refreshPanel();
        return kNoErr;
    };
    if (!std::isfinite(value) && tag != 118 && tag != 64)
        return kErrNothingChanged;
    switch (tag) {
    case 17: {
        const int64_t n = int64_t(std::clamp(value, -1.0, 2147483647.0));
        if (line) {
            if (n == s.linescanLines)
                return kErrNothingChanged;
            return change([&] { s.linescanDurationSec = float(double(n) * s.linescanDwellLineMsec / 1000.0); });
        }
        if (std::max<int64_t>(1, n) == s.requestedFrameN)
            return kErrNothingChanged;
        return change([&] { s.requestedFrameN = std::max<int64_t>(1, n); });
    }
    case 19: {
        if (line) {
            if (float(value) == s.linescanDurationSec)
                return kErrNothingChanged;
            return change([&] { s.linescanDurationSec = float(value); });
        }
        // Frames of the duration at the frame interval; without an interval there is no count.
        const double intervalMs = double(s.frameIntervalCount()) * s.timeUnitMs;
        if (!(intervalMs > 0))
            return kErrGeneral;
        const double frames = std::trunc(value * 1000.0 / intervalMs);
        const int64_t n = std::max<int64_t>(1, int64_t(std::clamp(frames, 1.0, 2147483647.0)));
        if (n == s.requestedFrameN)
            return kErrNothingChanged;
        return change([&] { s.requestedFrameN = n; });
    }
    case 22: {
        if (line) {
            if (float(value) == s.linescanDwellLineMsec)
                return kErrNothingChanged;
            return change([&] { s.linescanDwellLineMsec = float(value); });
        }
        if (value == double(s.exposureCount()) * s.timeUnitMs || !(s.timeUnitMs > 0))
            return kErrNothingChanged;
        return change([&] { s.setExposureCount(int64_t(std::clamp(value / s.timeUnitMs, 0.0, 9.0e18))); });
    }
    case 55:
        if (!(s.timeUnitMs > 0))
            return kErrNothingChanged;
        s.setFrameIntervalCount(int64_t(std::clamp(value / s.timeUnitMs, 0.0, 9.0e18)));
        refreshPanel();
        return kNoErr;
    case 64: {
        const bool on = value != 0;
        if (on && !isBinXEqBinY && s.binningX != s.binningY) {
            if (runs)
                return refuseWhileRunning();
            if (seqConfirmSave() == 0) {
                refreshPanel();   // the box shows off again
                return kErrCancel;
            }
            isBinXEqBinY = true;
            s.setChipBinning(s.binningX, s.binningX);
            clearSeqBufferForNewSettings(s);
        } else {
            isBinXEqBinY = on;
        }
        refreshPanel();
        return kNoErr;
    }
    case 14:
    case 10:
    case 20:
    case 48:
    case 43:
    case 44:
    case 15: {
        // The extra planes of a run: the frames held were laid out without (or with) them.
        const bool on = value != 0;
        return change([&] {
            switch (tag) {
            case 14:
                s.darkFrame = on;
                s.planeFlags = uint16_t(on ? (s.planeFlags | 0x0001) : (s.planeFlags & ~0x0001));
                break;
            case 10: s.planeFlags = uint16_t(on ? (s.planeFlags | 0x0004) : (s.planeFlags & ~0x0004)); break;
            case 20: s.planeFlags = uint16_t(on ? (s.planeFlags | 0x0008) : (s.planeFlags & ~0x0008)); break;
            case 48: s.planeFlags = uint16_t(on ? (s.planeFlags | 0x0010) : (s.planeFlags & ~0x0010)); break;
            case 43: s.stored.firstF2 = on; break;
            case 44: s.stored.lastF2 = on ? 1 : 0; break;
            default: useBackAsFirstFrame = on; break;
            }
            if ((tag == 43 || tag == 44) && on)
                s.setChanN(1);
        });
    }
    case 33:
    case 88:
    case 97: {
        // Checked: 2, 3 or 4 channels; unchecked: one.
        const int64_t n = value != 0 ? (tag == 33 ? 2 : tag == 88 ? 3 : 4) : 1;
        if (n == s.chanN)
            return kErrNothingChanged;
        const int64_t st = change([&] { s.setChanN(n); });
        if (st == kNoErr)
            s.roisChanged();
        return st;
    }
    case 118:
        s.removeAllRois();
        refreshPanel();
        return kNoErr;
    case 1001:
        if (runs)
            return refuseWhileRunning();
        if (seqConfirmSave() == 0)
            return kErrCancel;
        s.sparsePixelList.clear();
        s.stored.sparsePixN = 0;
        clearSeqBufferForNewSettings(s);
        s.roisChanged();
        refreshPanel();
        return kNoErr;
    case 65: {
        // The filter drive's use switch: off disconnects the drive, on connects it (a failure is
        // shown by the connection itself and leaves the switch on, as the control shows).
        FilterDrive* drive = FilterDrive::shared();
        if (!drive)
            return kErrNothingChanged;
        return change([drive] {
            if (drive->useFilter) {
                drive->useFilter = false;
                drive->savePositionNames();
            } else {
                drive->useFilter = true;
                drive->connectReporting(true);
            }
        });
    }
    case 25: {
        // Reset the acquisition area: one region over the whole frame, no selected pixels, no
        // ROIs. The regions of a camera in use stay as they are.
        const BioImageDialog* other = otherDialog();
        if (runs || (status & kBusy) || (other && (other->status & kBusy))) {
            systemBeep();
            return kErrGeneral;
        }
        if (seqConfirmSave() == 0) {
            refreshPanel();
            return kErrCancel;
        }
        s.stored.sparsePixN = 0;
        const rectT<int> frame = s.frameRect();
        const int bx = std::max(1, s.binningX), by = std::max(1, s.binningY);
        s.setSingleBinnedRegion(rectT<int>(frame.o.x / bx, frame.o.y / by, frame.s.x / bx, frame.s.y / by));
        s.regionsEdited = true;
        s.removeAllRois();
        // The full frame follows: a limited area shrinks back to the sequence's one region.
        fullImage.setAreaLimited(fullImage.isAreaLimited);
        if (fullImage.isAreaLimited)
            fullImage.clearData();
        clearSeqBufferForNewSettings(s);
        s.roisChanged();
        refreshPanel();
        return kNoErr;
    }
    case 3:
    case 24:
    case 56: {
        const BioImageDialog* other = otherDialog();
        const bool held = (status & kBusy) || (other && (other->status & kBusy));
        if (tag == 3) {
            if (!s.fastContinuous)
                return kErrNothingChanged;
        } else if (s.fastContinuous && s.isFastArmed == (tag == 24)) {
            return kErrNothingChanged;
        }
        if (held && tag != 24) {
            systemBeep();
            return kErrGeneral;
        }
        if (seqConfirmSave() == 0) {
            refreshPanel();
            return kErrCancel;
        }
        if (tag == 3) {
            s.fastContinuous = false;
        } else {
            s.setFastContinuous(tag == 24);
        }
        refreshPanel();
        return kNoErr;
    }
    default:
        return kErrNotSupported;
    }
}

void BioImageDialog::setMouseSelectMode(int32_t mode)
{
    if (mode < 0 || mode > 3)
        mode = 1;
    const int32_t old = mouseSelectMode;
    if (mode == old)
        return;
    if (mode <= 1 && old <= 1) {
        mouseSelectMode = mode;
        return;
    }
    SeqImageT& s = seqImage;
    // The frames of a running sequence stay where they are until it ends.
    if ((status & kSeq) || s.isAcquiring) {
        systemBeep();
        if (window_)
            window_->refresh();
        return;
    }
    if (seqConfirmSave() == 0) {
        if (window_)
            window_->refresh();   // the radios show the mode in force again
        return;
    }
    mouseSelectMode = mode;
    s.stored.sparsePixN = 0;
    s.sparsePixelList.clear();
    s.sparsePixelList.shrink_to_fit();
    if (old == 3) {
        s.lineScanMode = false;
        s.prepareAcquisition();
        s.setBinningX(fullImage.binningX);
        s.setBinningY(fullImage.binningY);
    }
    // The line-scan selection puts the sequence into line-scan mode when its camera scans lines;
    // the scan line drawn on the full frame then sets its length.
    if (mode == 3 && s.backEnd() && s.backEnd()->supportsLineScan()) {
        s.lineScanMode = true;
        s.applyLinescanGeometry();
    }
    clearSeqBufferForNewSettings(s);
    s.roisChanged();
    if (window_)
        window_->refresh();
}

// ---- auto-run ------------------------------------------------------------------------------

bool BioImageDialog::AutoRunT::holds(const BioImageDialog& panel) const
{
    return on && !(panel.seqImage.isSegmentsAutoRun && panel.isFullLinkWithSeq) && (isFreerun || count < trainN);
}

bool BioImageDialog::AutoRunT::finishPending(BioImageDialog& panel)
{
    if (!pending)
        return false;
    if (panel.status & kTake)
        return true;   // the take still runs
    if (panel.fullImage.lastResult == 0) {
        if (autoSave) {
            const QString path = panel.fullImageURL.isLocalFile() ? panel.fullImageURL.toLocalFile() : QString();
            // Its records count on from the file's own last one: a file chosen anew starts at its
            // name and 0001 rather than going on from the file saved into before.
            if (!path.isEmpty())
                (void)adoptFileDataID(fileT(QUrl::fromLocalFile(path)), panel.fullImage.dataID);
            const statusT st = path.isEmpty() ? statusT(kErrGeneral) : panel.fullImage.fullSaveTo(path);
            if (st != 0)
                logAcquisitionError(st);
        }
        ++count;
    }
    panel.statusAnd(0xFFE0);
    pending = false;
    return true;
}

int64_t BioImageDialog::AutoRunT::step(BioImageDialog& panel)
{
    const double remaining = interval - (BioImageOnline::now() - startTime);
    int64_t result = kNoErr;
    if (remaining <= 0 && on) {
        const BioImageDialog* other = panel.otherDialog();
        auto holdsCamera = [](const BioImageDialog* p) { return p && p->status != 0 && !(p->status & kSeqWait); };
        const bool linkedSeries = panel.seqImage.isSegmentsAutoRun && panel.isFullLinkWithSeq;
        const bool trainDone = !isFreerun && count >= trainN;
        if (!linkedSeries && !trainDone && !(panel.status & kBusy) && !holdsCamera(&panel) && !holdsCamera(other)) {
            startTime = BioImageOnline::now();
            interval = intervalSec;
            result = panel.fullImage.startExposure(false, nullptr);
            if (result == 0)
                pending = true;
        }
    }
    if (Window* w = panel.window()) {
        w->setControlText(4010, remaining > 0 ? QString::number(int64_t(remaining)) : QString());
        w->setControlEnabled(4011, remaining > 0);
    }
    return result;
}
