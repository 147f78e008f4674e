// The full-frame image of a camera panel: take and focus on a global dispatch queue.

#include "acquisition/BioImageDialog.h"
#include "acquisition/CameraDisplay.h"

#include "devices/DeviceElement.h"
#include "acquisition/acquisitionUtils.h"
#include "platform/files/commandPeriod.h"
#include "acquisition/filterToDark.h"
#include "image/core/frameMinMax.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"
#include "ui/wincNS.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>

void filterToDark()
{
    if (FilterDrive* d = FilterDrive::shared(); d && d->useFilter)
        d->moveTo(0, true, 0, 0.0f);
}

std::function<void(bool)>& BioImageDialog::screenDimmer()
{
    static std::function<void(bool)> f;
    return f;
}

namespace {

// Exposures inside exposures (full frames between a run's frames) keep the screens dark until
// the outermost one ends. Main thread only.
int gDimDepth = 0;

void dimScreens(bool dim)
{
    qvRunOnMainSync([dim] {
        const int before = gDimDepth;
        gDimDepth = std::max(0, gDimDepth + (dim ? 1 : -1));
        if ((before == 0) != (gDimDepth == 0) && BioImageDialog::screenDimmer())
            BioImageDialog::screenDimmer()(dim);
    });
}

} // namespace

BioImageDialog::DimmedScreens::DimmedScreens(const BioImageDialog* panel)
    : dimmed_(panel && panel->dimmScreenOnExposure && screenDimmer())
{
    if (dimmed_)
        dimScreens(true);
}

BioImageDialog::DimmedScreens::~DimmedScreens()
{
    if (dimmed_)
        dimScreens(false);
}

QString segmentSaveLogLine(const QString& what, uint32_t recordTimeSec, const char* dataID, const QString& path)
{
    const QString when = QDateTime::fromSecsSinceEpoch(qint64(recordTimeSec)).toString(QStringLiteral("HH:mm:ss"));
    const QString id = QString::fromLatin1(dataID, qsizetype(strnlen(dataID, 11)));
    return QStringLiteral("%1 saved %2 (data id: \"%3\" in file \"%4\").\n").arg(when, what, id, QFileInfo(path).fileName());
}

QString logClockTime()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

// The dated line a failed acquisition leaves in the Log window.
void logAcquisitionError(int64_t code)
{
    if (errorMessageForCode(code) <= kSeveritySilent)
        return;
    systemBeep();
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    appendToLog(QStringLiteral("\n[%1] %2").arg(when, currentErrorText()));
}

BioImageDialog::FullImageT::FullImageT(BioImageDialog* p) : panel(p)
{
    owner = p;
    pixelType = kPixelU8;
    setGeometry(512, 512, kPixelU8, 1, 1, 1);
}

void BioImageDialog::FullImageT::setupFocusPlanes(int32_t kind)
{
    const int32_t k = capturesAllChannelsAtOnce() ? 1 : kind;
    // The frame layout names the plane kind focused through: a leading dark plane for 0, an
    // extra plane for 4 to 6, first-F2 for F2 (the exposure history reads it back from there).
    planeFlags = uint16_t(planeFlags & ~kLeadingPlaneBits);
    if (k == 0)
        planeFlags |= 0x0001;
    else if (k == 4)
        planeFlags |= 0x0004;
    else if (k == 5)
        planeFlags |= 0x0008;
    else if (k == 6)
        planeFlags |= 0x0010;
    stored.lastF2 = 0;
    planeKinds.clear();
    if (usesWView() && BioImageDialog::wviewMode == 1 && (k == 1 || k == 2)) {
        // Both halves of the chip at once: F1 and F2 side by side.
        stored.firstF2 = false;
        setChanN(capturesAllChannelsAtOnce() ? 3 : 2);
    } else {
        stored.firstF2 = k == 2;
        if (k == 50 || k == 51) {
            setChanN(k == 51 ? 3 : 2);
            planeKinds = {1, 2};
            if (k == 51)
                planeKinds.push_back(4);
            imageFrameN = 1;
            return;
        }
        setChanN(capturesAllChannelsAtOnce() ? 3 : 1);
    }
    planeKinds.push_back(k);
    imageFrameN = 1;
}

int64_t BioImageDialog::FullImageT::startExposure(bool focus, std::function<void()> completion)
{
    BioImageDialog* other = panel->otherDialog();
    if ((panel->status & kBusy) || (other && (other->status & kBusy)))
        return kErrGeneral;
    // The side panel shows the image being taken.
    updateUtilPanel(true);
    if (focus) {
        zCount = 1;
        shownZSlice = 0;
        panel->statusOr(kBusy | kFocus);
        setupFocusPlanes(focusFilterKind);
    } else {
        panel->applyFocusSeries(*this, FocusControl::SeriesImage::LiveFullFrame);
        panel->statusOr(kBusy | kTake);
        // The specimen is brought back into focus before the frame is taken.
        if (panel->autofocus.enabled)
            panel->runAutofocus();
        // A take's frame has no leading planes: one plane per take switch.
        planeFlags = uint16_t(planeFlags & ~kLeadingPlaneBits);
        stored.firstF2 = false;
        stored.lastF2 = 0;
        planeKinds.clear();
        FilterDrive* d = FilterDrive::shared();
        if (capturesAllChannelsAtOnce()) {
            planeKinds.push_back(0);
        } else {
            if (d && d->useFilter && d->isOnline()) {
                static constexpr int kKinds[6] = {1, 2, 4, 5, 6, 0};
                static constexpr int kSwitch[6] = {1, 2, 3, 4, 5, 0};
                for (int i = 0; i < 6; ++i)
                    if (takePlaneSw[size_t(kSwitch[i])])
                        planeKinds.push_back(kKinds[i]);
            }
            if (planeKinds.empty())
                planeKinds.push_back(0);
        }
        setChanN(capturesAllChannelsAtOnce() ? 3 : int64_t(planeKinds.size()));
        imageFrameN = 1;
    }
    // The frame reads the sequence's regions while its area is limited to them.
    setAreaLimited(isAreaLimited);
    statusT r = clearData();
    if (r != 0) {
        panel->statusAnd(0xFFE0);
        return r;
    }
    setExposureCount(saturatingTrunc<int64_t>(double(focus ? focusDurMsec : snapDurMsec) / timeUnitMs));
    actualDurationMs = -1;
    if ((r = setupAverageBuffers()) != 0) {
        panel->statusAnd(0xFFE0);
        return r;
    }
    // The history keeps what this run is taken with; a start refused above takes nothing.
    recordHistory();
    // The side panel, closed since it last showed a frame, comes back for this run's frames.
    if (BioImageDialog::Window* w = panel->window())
        w->showSidePanel();
    lastResult = 0;
    if (focus && suppressesFullFramesBetween()) {
        panel->statusOr(kFocusStream);
        streamRunning = true;
        streamStopRequest = false;
        if (BioImageDialog::Window* w = panel->window())
            w->refresh();
        streamOnQueue = true;
        panel->runOnGlobalQueue([this] {
            lastResult = streamRun(nullptr);
            dispatch_async(dispatch_get_main_queue(), [this] {
                BioImageDialog::seqStopRequested = false;
                panel->statusAnd(0xFFE0);
                if (BioImageDialog::Window* w = panel->window()) {
                    w->refresh();
                    // A side panel closed while the stream ran comes back for its last frame.
                    w->showSidePanel();
                }
                updateUtilPanel(true);
                ++runsEnded;
                alertErrorCode(lastResult);
            });
            streamRunning = false;
        });
    } else if (focus)
        panel->runOnGlobalQueue([this] { focusRun(); });
    else
        panel->runOnGlobalQueue([this, completion = std::move(completion)] { takeRun(completion); });
    return kNoErr;
}

int64_t BioImageDialog::FullImageT::exposeChannel(int64_t c, int64_t z, int32_t position, float factor)
{
    if (c < 0 || c >= chanN)
        return kErrGeneral;
    // The screens stay dark while this channel is exposed (light from them reaches the sample).
    const DimmedScreens dark(panel);
    if (FilterDrive* d = FilterDrive::shared(); d && d->useFilter)
        d->moveTo(position, true, 0, 0.0f);
    statusT r = beginExposure(false, factor);
    if (r == 0) {
        lineCount = 0;
        r = cameraStartExposure(0, int32_t(c));
    }
    bool running = true;
    int64_t lastLines = 0;
    const double t0 = now();
    const double zf = softwareZ() ? 1.0 : double(std::max<int64_t>(1, zCount));
    const double limitMs = zf * timeUnitMs * double(exposureCount()) * double(factor) + exposureTimeoutMarginMs();
    while (r == 0 && running) {
        r = cameraPollExposure(&running);
        if (r != 0)
            break;
        const int64_t lines = lineCount;
        if (running && lines > lastLines) {
            // Lines of a slice above the first arrive in slice 0's place: they are copied up
            // band by band as they come.
            if (z > 0) {
                const int64_t rowBytes = int64_t(width) * bytesPerPixelOf(pixelType);
                uint8_t* src = planeBytesAt(0, c, 0);
                uint8_t* dst = planeBytesAt(0, c, z);
                if (src && dst)
                    std::memcpy(dst + lastLines * rowBytes, src + lastLines * rowBytes,
                                size_t((lines - lastLines) * rowBytes));
            }
            dataLoaded = true;
            lastLines = lines;
        }
        if (panel->takeStopRequest()) {
            r = kErrCancel;
            break;
        }
        if ((now() - t0) * 1000.0 > limitMs) {
            r = kErrTimeout;
            break;
        }
        if (running)
            pauseBetweenPolls();
    }
    if (r == 0) {
        markDisplayStale();
        r = cameraReadChannel(0, int32_t(c));
        if (r == 0)
            r = endExposure();
        return r;
    }
    if (isExposing) {
        cameraAbort();
        isExposing = false;
        endHardwareScan();
    }
    return r;
}

std::function<bool(int64_t)>& BioImageDialog::FullImageT::zStackBufferFails()
{
    static std::function<bool(int64_t)> hook;
    return hook;
}

void BioImageDialog::FullImageT::takeRun(std::function<void()> completion)
{
    lastResult = 0;
    setTimeStamp(0, 0);
    frameCount = 1;
    const bool zStack = softwareZ();
    const int64_t frameBytesB = planeBytes() * chanN;
    std::vector<uint8_t> slice0;
    if (zStack) {
        // Slice 0 of every channel is kept aside while the other slices are taken in its place.
        // Without that buffer the take is refused before anything is exposed or copied.
        try {
            if (const auto& fails = zStackBufferFails(); fails && fails(frameBytesB))
                throw std::bad_alloc();
            slice0.resize(size_t(frameBytesB));
        } catch (const std::bad_alloc&) {
            lastResult = errorMessage("Memory shortage for the z stack buffer.");
        }
    }
    const bool multi = zStack || averageCount() >= 2;
    cameraBracket(true, multi);
    while (lastResult == 0) {
        zIndex = 0;
        for (int64_t i = 0; lastResult == 0; ++i) {
            if (!zStack && i > 0)
                break;
            if (zStack) {
                if (i >= zCount)
                    break;
                if (const statusT m = moveFocusToSlice(i); m != 0) {
                    lastResult = m;
                    break;
                }
            }
            const int64_t z = zIndex;
            if (exposuresPerFrame() == 1) {
                lastResult = exposeChannel(0, z, planeKinds.empty() ? 0 : planeKinds[0], 1.0f);
            } else {
                for (int64_t c = 0; c < chanN && lastResult == 0; ++c)
                    lastResult = exposeChannel(c, z, c < int64_t(planeKinds.size()) ? planeKinds[size_t(c)] : 0, 1.0f);
            }
            if (zStack) {
                // A slice cut short by a failure or a stop is kept too: the frame holds whatever
                // the camera wrote, in the slice it was written for.
                uint8_t* s0 = planeBytesAt(0, 0, 0);
                if (z == 0)
                    std::memcpy(slice0.data(), s0, size_t(frameBytesB));
                else if (uint8_t* sz = planeBytesAt(0, 0, z))
                    std::memcpy(sz, s0, size_t(frameBytesB));
                // The slice just taken is the one shown, while the next one is taken; the whole
                // frame is shown after the last.
                shownZSlice = z;
                if (lastResult == 0 && z < zCount - 1)
                    qvRunOnMainSync([this] { showTakenSlice(); });
            }
            zIndex = z + 1;
        }
        if (zStack && !slice0.empty())
            std::memcpy(planeBytesAt(0, 0, 0), slice0.data(), size_t(frameBytesB));
        // Every frame of the take is shown as it ends (with averaging, each running average), in
        // the full frame's window, made when missing: a take from a panel whose full frame was
        // never shown would otherwise end with nothing on the screen.
        if (lastResult == 0)
            qvRunOnMainSync([this] { showTakenFrame(); });
        if (lastResult != 0 || averageCount() < 2 || ringFilled >= averageCount())
            break;
    }
    cameraBracket(false, multi);
    filterToDark();
    dispatch_async(dispatch_get_main_queue(), [this, completion] {
        panel->statusAnd(0xFFE0);
        if (BioImageDialog::Window* w = panel->window())
            w->refresh();
        updateUtilPanel(true);
        freeAverageBuffers();
        logAcquisitionError(lastResult);
        ++runsEnded;
        if (completion)
            completion();
    });
}

int64_t BioImageDialog::FullImageT::currentZSlice() const
{
    return std::clamp<int64_t>(shownZSlice, 0, std::max<int64_t>(1, zCount) - 1);
}

void BioImageDialog::FullImageT::showTakenSlice()
{
    if (isAutoGain) {
        // Each slice is shown over its own value range as it comes in; the whole frame's range
        // follows once every slice is taken.
        if (const uint8_t* plane = planeBytesAt(0, 0, currentZSlice())) {
            const vec2<double> r = planeMinMax(pixelType, plane, width, height, 0, 0, false);
            DispLutRecord& R = channelRecord(0);
            R.dispMin = r.x;
            R.dispMax = r.y;
            ImageBase::normaliseDispRange(R);
            if (currentLutChannel == 0) {
                currentRecord.dispMin = R.dispMin;
                currentRecord.dispMax = R.dispMax;
            }
        }
    }
    if (BioImageDialog::Window* w = panel->window())
        w->refresh();
}

void BioImageDialog::FullImageT::showTakenFrame()
{
    accumulateAverage();
    autoDisplayRange();
    if (BioImageDialog::Window* w = panel->window()) {
        w->showImageWindow(BioImageDialog::Part::FullImage);
        w->refresh();
    }
}

statusT BioImageDialog::FullImageT::exposeFrameZero(bool consumeStop)
{
    lineCount = 0;
    statusT r = cameraStartExposure(0, 0);
    const double limitMs = double(exposureCount()) * timeUnitMs * 3.0;
    bool running = true;
    const double t0 = now();
    while (r == 0 && running) {
        // The clock is read before the poll: a "running" answer then shows the exposure still
        // went on at that time. Read after it, a worker held up inside or after the poll (a busy
        // machine) would fail a short exposure that had long ended.
        const double polledMs = (now() - t0) * 1000.0;
        r = cameraPollExposure(&running);
        if (consumeStop ? panel->takeStopRequest() : panel->stopPending())
            r = kErrCancel;
        if (r == 0 && running && polledMs >= limitMs) {
            r = kErrTimeout;
            break;
        }
        if (r == 0 && running)
            pauseBetweenPolls();
    }
    if (r == 0) {
        markDisplayStale();
        r = cameraReadChannel(0, 0);
        if (r == 0) {
            setTimeStamp(0, 0);
            frameCount = 1;
        }
    }
    return r;
}

void BioImageDialog::FullImageT::abortFrame()
{
    if (isExposing) {
        cameraAbort();
        isExposing = false;
        endHardwareScan();
    }
}

void BioImageDialog::FullImageT::focusStep()
{
    statusT r = beginExposure(false, 1.0f);
    lastResult = r;
    if (r != 0)
        return;
    r = exposeFrameZero();
    if (r == 0)
        r = endExposure();
    else
        abortFrame();
    lastResult = r;
    if (r == 0)
        qvRunOnMainSync([this] {
            if (averageCount() >= 2)
                accumulateAverage();
            autoDisplayRange();
            // The live image follows every frame, in the full frame's window, shown (and made
            // the first time) as a live frame calls for it.
            if (BioImageDialog::Window* w = panel->window()) {
                w->showImageWindow(BioImageDialog::Part::FullImage);
                w->refresh();
            }
        });
}

void BioImageDialog::FullImageT::focusRun()
{
    lastResult = 0;
    // The live frames are taken through the focus filter, as a stream's and the full frames
    // between a run's frames are: since the last run ended the drive stands at dark. A drive
    // that fails to get there ends the run with its code.
    if (FilterDrive* d = FilterDrive::shared(); d && d->useFilter && d->isOnline())
        lastResult = d->moveTo(planeKindAt(0), true, 0, 0.0f);
    while (lastResult == 0) {
        const double t0 = now();
        focusStep();
        // A camera that answers at once must not turn the loop into a spinning core: a live
        // frame takes at least its exposure time.
        const double rest = double(exposureCount()) * timeUnitMs * 1e-3 - (now() - t0);
        if (lastResult == 0 && rest > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(rest, 1.0)));
        if (panel->takeStopRequest())
            break;
        if (lastResult != 0)
            break;
        // The running average is filled first, even after the focus bit was cleared.
        if (averageCount() >= 2 && ringFilled < averageCount())
            continue;
        if (!(panel->status & kFocus))
            break;
    }
    dispatch_async(dispatch_get_main_queue(), [this] {
        panel->statusAnd(0xFFE0);
        filterToDark();
        if (BioImageDialog::Window* w = panel->window())
            w->refresh();
        // The side panel was last filled as the focus started: it takes the last frame's range.
        updateUtilPanel(true);
        freeAverageBuffers();
        ++runsEnded;
        alertErrorCode(lastResult);
    });
}

DispLutRecord& BioImageDialog::FullImageT::channelRecord(int64_t channel)
{
    const size_t c = size_t(std::max<int64_t>(0, channel));
    // A channel's new record spans its pixel type, as a record does after a new pixel type, and
    // holds no flip of crossed cut-offs.
    const size_t had = channelRecords.size();
    while (channelRecords.size() <= c) {
        channelRecords.emplace_back();
        ImageBase::resetRecordToType(channelRecords.back(), pixelType);
    }
    crossedCutoffFlip_.resize(channelRecords.size(), false);
    for (size_t k = had; k < channelRecords.size(); ++k)
        crossedCutoffFlip_[k] = false;
    return channelRecords[c];
}

void BioImageDialog::FullImageT::autoDisplayRange()
{
    if (displayMode == 3) {
        // Ratios: the range of the ratio rendering of this frame is the one to show, so the frame
        // is rendered first. A frame that could not be rendered keeps the range it had.
        if (isAutoGain && renderDisplay(-1) == 0) {
            std::lock_guard<std::mutex> lock(imageLock);
            CameraDisplay& d = display();
            vec2<double> range(d.curDispRecord->dataMin, d.curDispRecord->dataMax);
            d.setDispRange(range);
            currentRecord = *d.curDispRecord;
        }
        return;
    }
    // The correction measures the planes it corrects; any other plane (one the background has no
    // channel for, or one without a background pixel) is measured here, as without it.
    std::vector<bool> ranged;
    if (isSubBack)
        panel->correctFullImageByBackground(&ranged);
    for (int64_t p = chanN - 1; p >= 0; --p) {
        DispLutRecord& R = channelRecord(p);
        if (!(p < int64_t(ranged.size()) && ranged[size_t(p)])) {
            bool any = false;
            double lo = 0, hi = 0;
            for (int64_t z = 0; z < zCount; ++z) {
                const uint8_t* plane = planeBytesAt(0, p, z);
                if (!plane)
                    continue;
                const vec2<double> r = planeMinMax(pixelType, plane, width, height, 0, 0, false);
                lo = any ? std::min(lo, r.x) : r.x;
                hi = any ? std::max(hi, r.y) : r.y;
                any = true;
            }
            if (any) {
                R.dataMin = lo;
                R.dataMax = hi;
            }
        }
        if (isAutoGain && !capturesAllChannelsAtOnce()) {
            const double span = std::max(R.dataMax - R.dataMin, 10.0);
            const int32_t lo = saturatingTrunc<int32_t>(span * autoGainMinCut) / 100;
            const int32_t hi = saturatingTrunc<int32_t>(span * autoGainMaxCut) / 100;
            const int32_t a = saturatingTrunc<int32_t>(R.dataMin + lo);
            const int32_t b = saturatingTrunc<int32_t>(R.dataMin + hi);
            // Crossed cut-offs show the plane inverted: its inverted bit is flipped as they cross
            // and flipped back as they come apart. Flipped again on every frame, a live run
            // would alternate between an inverted and an upright picture.
            const bool crossed = a > b;
            if (crossedCutoffFlip_[size_t(p)] != crossed) {
                R.inverted = !R.inverted;
                crossedCutoffFlip_[size_t(p)] = crossed;
            }
            R.dispMin = a;
            R.dispMax = b;
            if (a > b) {
                R.dispMin = b;
                R.dispMax = a;
            } else if (a == b) {
                if (R.lutMax == b)
                    R.dispMin = a - 1.0;
                else
                    R.dispMax = b + 1.0;
            }
            R.lutMin = a;
            R.lutMax = b;
        }
        if (p == currentLutChannel) {
            currentRecord.dataMin = R.dataMin;
            currentRecord.dataMax = R.dataMax;
            if (isAutoGain) {
                currentRecord.dispMin = R.dispMin;
                currentRecord.dispMax = R.dispMax;
            }
        }
    }
}

// ---- the panel's autofocus ----

bool BioImageDialog::autofocusAvailable() { return FocusDrive::shared() != nullptr; }

bool BioImageDialog::runAutofocus()
{
    if (!autofocusAvailable())
        return false;
    if (!autofocusRunner) {
        autofocusRunner = std::make_unique<Autofocus>();
        autofocusRunner->camera = &autofocusCamera;
    }
    // The search settings are the panel's stored ones.
    autofocusRunner->minimalRange = autofocus.afSearchMinUm;
    autofocusRunner->startingRange = autofocus.afSearchMaxUm;
    autofocusRunner->region = autofocus.afArea;
    ++autofocusRunsStarted;
    autofocusRunner->run(false, true);
    return true;
}

statusT BioImageDialog::AutofocusCamera::prepare()
{
    FullImageT& f = panel.fullImage;
    f.setupFocusPlanes(f.focusFilterKind);
    statusT r = f.clearData();
    if (r != 0)
        return r;
    f.setExposureCount(saturatingTrunc<int64_t>(double(f.focusDurMsec) / f.timeUnitMs));
    if (FilterDrive* d = FilterDrive::shared(); d && d->useFilter && d->isOnline() && !f.planeKinds.empty())
        r = statusT(d->moveTo(f.planeKinds[0], true, 0, 0.0f));
    return r;
}

statusT BioImageDialog::AutofocusCamera::beginExposure() { return panel.fullImage.beginExposure(false, 1.0f); }

statusT BioImageDialog::AutofocusCamera::capture() { return panel.fullImage.exposeFrameZero(false); }

statusT BioImageDialog::AutofocusCamera::endExposure() { return panel.fullImage.endExposure(); }

void BioImageDialog::AutofocusCamera::abortCapture()
{
    panel.fullImage.abortFrame();
}

FocusFrame BioImageDialog::AutofocusCamera::frame() const
{
    FullImageT& f = panel.fullImage;
    return FocusFrame{f.pixelType, f.width, f.height, f.planeBytesAt(0, 0, 0)};
}

void BioImageDialog::AutofocusCamera::showWindow()
{
    if (BioImageDialog::Window* w = panel.window())
        w->showImageWindow(BioImageDialog::Part::FullImage);
}

void BioImageDialog::AutofocusCamera::redisplay()
{
    panel.fullImage.autoDisplayRange();
    if (BioImageDialog::Window* w = panel.window())
        w->refresh();
}

statusT BioImageDialog::AutofocusCamera::restFilter()
{
    filterToDark();
    return kNoErr;
}
