// Sequence runs of a camera panel: start on the main thread, the acquisition block on a global
// dispatch queue with a display worker beside it, the end step on the main queue; saving the run
// into a native image file and the confirm-save question.

#include "acquisition/BioImageDialog.h"
#include "acquisition/LinkCCDAD.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvWindowPost.h"
#include "ui/wincNS.h"
#include "acquisition/acquisitionUtils.h"

#include "acquisition/CameraBackup.h"
#include "devices/DeviceElement.h"
#include "image/formats/NativeImageFile.h"
#include "acquisition/filterToDark.h"
#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageCommentMarks.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/files/commandPeriod.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"
#include "fcs/scanningFcs.h"

#include <QStandardPaths>

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

QString BioImageDialog::SeqImageT::backupName() const
{
    return panel ? QStringLiteral("BioImageDialog_%1_seq").arg(panel->panelIndex()) : QString();
}

QString BioImageDialog::SeqImageT::backupPath() const
{
    const QString name = backupName();
    if (name.isEmpty())
        return {};
    QString folder = backupFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/image file backup (%1).dts").arg(name);
}

void BioImageDialog::SeqImageT::signalFrameReady()
{
    std::lock_guard<std::mutex> lock(frameReadyLock);
    frameReady.notify_all();
}

std::function<int(BioImageDialog&)>& BioImageDialog::confirmSaveDialog()
{
    static std::function<int(BioImageDialog&)> f;
    return f;
}

std::function<int64_t(BioImageDialog&)>& BioImageDialog::linkedSweepStart()
{
    static std::function<int64_t(BioImageDialog&)> f;
    return f;
}

void BioImageDialog::SeqImageT::redrawShownFrame()
{
    if (displayChanged())
        displayChanged()(this);
}

void BioImageDialog::showSequenceWindow()
{
    if (window_)
        window_->showImageWindow(Part::Sequence);
}

void BioImageDialog::seqStop()
{
    stopRequested = true;
    seqImage.signalFrameReady();
}

void BioImageDialog::seqPause(bool pause)
{
    // Changed under the lock the run waits with, so that the run cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(seqImage.frameReadyLock);
    pauseRequested = pause;
    seqImage.frameReady.notify_all();
}

namespace {

bool seqFilterDriveInUse()
{
    FilterDrive* d = FilterDrive::shared();
    return d && d->useFilter;
}

// The last plane of the image a single-channel run with a last F2 frame keeps for it.
bool seqHasLastF2(const BioImageOnline& s)
{
    return s.chanN == 1 && s.stored.lastF2 != 0;
}

// Copies the ROI values of frame `from` into the row of frame `to` in every series.
void seqCopyRoiRow(SeqImage& s, int64_t from, int64_t to)
{
    for (TimeCourseSeries& ts : s.series)
        for (TimeCourseSeries::Values& v : ts.arrays)
            if (v.present() && from >= 0 && to >= 0 && from < v.frames() && to < v.frames())
                std::copy_n(v.values.begin() + from * v.width, v.width, v.values.begin() + to * v.width);
}

// Line scan: every line of frame 0 in one call, then the time courses over the lines.
int64_t seqLineScan(BioImageDialog::SeqImageT& s)
{
    int64_t runStatus = s.prepareLineScan();
    if (runStatus != 0)
        return runStatus;
    s.stampRecordTime();
    s.dataLoaded = true;
    s.frameCount = 1;
    runStatus = s.acquireLineScan();
    qvRunOnMainSync([&s] {
        s.deformCorrect.clear();
        s.calcRoiTimeCourses();
    });
    return runStatus;
}

}  // namespace

BioImageDialog::SeqImageT::FilePlotSink& BioImageDialog::SeqImageT::filePlotSink()
{
    static FilePlotSink sink;
    return sink;
}

bool BioImageDialog::SeqImageT::frameGeometry(SeqFrameGeometry* g) const
{
    if (frameSource && frameSource != this)
        return SeqImage::frameGeometry(g);
    const int64_t plane = planeBytes();
    if (!g || !data() || plane <= 0 || chanN < 1 || zCount < 1)
        return false;
    // Every frame the data hold (a run's planned frames): those not acquired yet are zero and
    // are measured again as they arrive.
    const int64_t frames = std::min<int64_t>(imageFrameN, dataBytes() / (plane * chanN * zCount));
    if (frames < 1)
        return false;
    g->frameCount = frames;
    g->channels = chanN;
    g->zCount = zCount;
    g->pixelType = pixelType;
    g->binning = vec2<int>(std::max(1, binningX), std::max(1, binningY));
    g->subregions.assign(1, rectT<int>(0, 0, width, height));
    g->pixelsPerFrame = pixelCount();
    return true;
}

const void* BioImageDialog::SeqImageT::frameChannelData(int64_t frame, int64_t channel, int64_t z,
                                                         DeformCorrectT::ImgBufT* entry)
{
    if (frameSource && frameSource != this)
        return SeqImage::frameChannelData(frame, channel, z, entry);
    return planeBytesAt(frame, channel, z < 0 ? currentZSlice() : z);
}

statusT BioImageDialog::SeqImageT::calcRoiTimeCourses()
{
    // The ROI code finds the leading planes in the stored layout word; the camera keeps them in
    // its plane flags.
    stored.frameLayoutFlags = frameLayoutWithLeadingPlanes();
    if (lineScanMode) {
        // The time points of a line scan are its lines: those acquired so far are measured.
        if (!dataLoaded)
            return kErrGeneral;
        lineScanRoiMeans(0, lineCount.load() - 1);
        timeCoursesComputed();
        return 0;
    }
    if (dataLoaded || !data())
        return SeqImage::calcRoiTimeCourses();
    dataLoaded = true;
    const statusT st = SeqImage::calcRoiTimeCourses();
    dataLoaded = false;
    return st;
}

statusT BioImageDialog::SeqImageT::filePlotValues(std::vector<float>* f1, std::vector<float>* f2)
{
    f1->clear();
    f2->clear();
    if (roiList.count() == 0)
        return 0;
    if (const statusT st = calcRoiTimeCourses())
        return st;
    const int64_t f = regularFrameRange().first;
    // Where the F2 values are: the second channel, or in a single-channel run its F2 frame
    // before (first F2) or after (last F2) the regular ones.
    int f2Channel = -1;
    int64_t f2Frame = f;
    if (chanN >= 2) {
        f2Channel = 1;
    } else if (stored.firstF2 && f >= 1) {
        f2Channel = 0;
        f2Frame = f - 1;
    } else if (stored.lastF2 && frameCount >= 1) {
        f2Channel = 0;
        f2Frame = frameCount - 1;
    }
    const auto roiValues = [this](int c, int64_t frame, std::vector<float>* out) {
        const TimeCourseSeries::Values& means = series[c].arrays[0];
        const TimeCourseSeries::Values& backs = series[c].arrays[1];
        if (!means.present() || frame >= means.frames())
            return;
        for (int64_t r = 0; r < roiList.count() && r < means.width; ++r)
            out->push_back(means.at(r, frame) - (backs.present() ? backs.at(r, frame) : 0.0f));
    };
    roiValues(0, f, f1);
    if (f2Channel >= 0)
        roiValues(f2Channel, f2Frame, f2);
    return 0;
}

statusT BioImageDialog::SeqImageT::addFilePlotPoint()
{
    if (!filePlotSink())
        return kErrNotSupported;
    std::vector<float> f1, f2;
    if (const statusT st = filePlotValues(&f1, &f2))
        return st;
    return filePlotSink()(*this, double(recordTimeSec), f1, f2);
}

namespace {

// The last F2 frame of a single-channel run, after the regular frames.
int64_t seqLastF2Frame(BioImageDialog::SeqImageT& s)
{
    const int64_t f = s.frameCount;
    const double t = (BioImageOnline::now() - s.startTime) * 1000.0;
    double mid = 0;
    const BioImageDialog::DimmedScreens dark(s.owner);
    const int64_t r = s.acquireChannelFrame(f, 0, 2, &mid);
    if (r != 0)
        return r;
    s.setTimeStamp(f, saturatingTrunc<uint32_t>((t + mid) / s.timeUnitMs));
    s.backupFrame(f);
    // Counted once it is whole: the workers never read a frame still being exposed. The ROI
    // worker's last pass measures it; without that worker it is measured here.
    s.frameCount = f + 1;
    if (s.correlationOn && s.roiList.count() > 0)
        qvRunOnMainSync([&s, f] { s.updateRoiMeansAtFrame(f, s.plotAutoGain); });
    return 0;
}

// The frame-by-frame loop and the whole-run paths of the acquisition block.
void seqAcquisitionLoop(BioImageDialog& p)
{
    BioImageDialog::SeqImageT& s = p.seqImage;
    int64_t runStatus = 0;
    // Regular frames end before a last F2 plane of a single-channel image.
    const int64_t frameN = s.regularFrameRange().second + 1;
    auto intervalMs = [&] {
        return p.seqImage.useAltInterval ? int64_t(p.altIntervalMsec)
                                         : saturatingTrunc<int64_t>(double(s.frameIntervalCount()) * s.timeUnitMs);
    };
    if (s.lineScanMode) {
        runStatus = seqLineScan(s);
    } else if (s.fastContinuous) {
        // Whole run: one call takes every remaining frame back to back.
        if (s.isExposing)
            s.endExposure();
        const BioImageDialog::DimmedScreens dark(&p);
        // The frames are F1 frames: the drive goes there while the camera is armed (with one
        // exposure per frame it is not moved between frames).
        FilterDrive* drive = seqFilterDriveInUse() && s.exposuresPerFrame() < 2 ? FilterDrive::shared() : nullptr;
        if (drive)
            drive->moveTo(1, false, 0, 0.0f);
        runStatus = s.beginContinuedExposure();
        if (runStatus == 0 && drive)
            runStatus = drive->waitIdle(10.0f);
        const int64_t first = s.frameCount;
        // Each frame's time goes straight into the image, so that the backup writer and the
        // time courses have it as soon as the frame is counted.
        if (runStatus == 0 && first < frameN && int64_t(s.timeStamps.size()) >= frameN) {
            const double since = s.startTime;
            runStatus = s.acquireFrames(first, frameN - first, s.timeStamps.data() + first, &since, true, true);
        } else if (runStatus == 0 && first < frameN) {
            runStatus = kErrGeneral;
        }
        filterToDark();
    } else {
        s.isAcquiring = true;
        double lastFrame = BioImageOnline::now();
        // A linked run keeps the start's time zero, the start of its A/D sweep, so that its frame
        // times are times of the sweep.
        if (!s.linkTimesFrames)
            s.startTime = lastFrame;
        bool first = true;
        bool autoRunHolds = false;
        for (;;) {
            if (s.frameCount >= frameN)
                break;
            // A stop between frames ends the run normally, with the frames taken.
            if (p.takeStopRequest())
                break;
            if (p.pauseRequested) {
                if (s.isExposing)
                    s.endExposure();
                p.statusOr(BioImageDialog::kSeqWait);
                {
                    std::unique_lock<std::mutex> lock(s.frameReadyLock);
                    s.frameReady.wait(lock, [&] { return !p.pauseRequested || p.stopPending(); });
                }
                p.statusAnd(uint16_t(~BioImageDialog::kSeqWait));
                // A take made while paused has the camera until it is over; a stop meanwhile
                // cancels the run.
                while (runStatus == 0 && (p.status & BioImageDialog::kBusy)) {
                    if (p.takeStopRequest())
                        runStatus = kErrCancel;
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (runStatus != 0)
                    break;
                continue;
            }
            const int64_t interval = intervalMs();
            const double sinceLast = (BioImageOnline::now() - lastFrame) * 1000.0;
            if (first || sinceLast >= double(interval)) {
                lastFrame = BioImageOnline::now();
                if (p.seqAutofocusInRun && BioImageDialog::autofocusAvailable()
                    && BioImageOnline::now() - s.lastAutofocusTime > double(s.autofocusIntervalSec)) {
                    if (s.isExposing)
                        s.endExposure();
                    p.runAutofocus();
                    s.lastAutofocusTime = BioImageOnline::now();
                }
                // Auto-run had the camera since the last frame: once its take is over the run
                // takes the camera back, on the main thread, where auto-run starts its takes, so
                // that no take can begin beside the frame. A stop meanwhile cancels the run.
                while (runStatus == 0 && autoRunHolds) {
                    qvRunOnMainSync([&p, &autoRunHolds] {
                        if (!(p.status & BioImageDialog::kBusy)) {
                            p.statusAnd(uint16_t(~BioImageDialog::kSeqWait));
                            autoRunHolds = false;
                        }
                    });
                    if (!autoRunHolds)
                        break;
                    if (p.takeStopRequest())
                        runStatus = kErrCancel;
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (runStatus == 0 && !s.isExposing)
                    runStatus = s.beginExposure(true, 1.0f);
                if (runStatus == 0)
                    runStatus = s.stopCheck();
                if (runStatus == 0) {
                    const BioImageDialog::DimmedScreens dark(&p);
                    runStatus = s.acquireMultiChannelFrame(0, false);
                }
                // After the frame the camera is auto-run's until the next one, when auto-run is
                // on: its take runs in the wait. (Its settings are read as the run's own are,
                // without a lock; the main thread changes them.)
                autoRunHolds = runStatus == 0 && s.frameCount < frameN && p.autoRun.holds(p);
                if (autoRunHolds) {
                    if (s.isExposing)
                        s.endExposure();
                    p.statusOr(BioImageDialog::kSeqWait);
                }
                first = false;
            }
            if (runStatus != 0)
                break;
            // Full frames with the panel's full image while the interval lasts (not while
            // auto-run takes its own).
            if (s.isFocusInDiscont && s.frameCount < frameN && !autoRunHolds) {
                double budget = (double(interval) - (BioImageOnline::now() - lastFrame) * 1000.0) / 1000.0;
                if (budget > 0) {
                    if (s.isExposing)
                        s.endExposure();
                    // They run as a focus run does (the panel's focus button stops them), through
                    // the full frame's own filter rather than the one the run's frame left in place.
                    p.statusOr(BioImageDialog::kBusy | BioImageDialog::kFocus);
                    if (FilterDrive* d = seqFilterDriveInUse() ? FilterDrive::shared() : nullptr)
                        d->moveTo(p.fullImage.planeKindAt(0), true, 0, 0.0f);
                    bool stopped = false;
                    const double until = lastFrame + double(interval) / 1000.0;
                    while (BioImageOnline::now() < until && s.isFocusInDiscont) {
                        if (p.stopPending()) {
                            stopped = true;
                            break;
                        }
                        p.fullImage.focusStep();
                        // The step consumes a stop request it sees: it stops the run as well.
                        if (p.fullImage.lastResult == kErrCancel) {
                            stopped = true;
                            break;
                        }
                        if (p.fullImage.lastResult != 0)
                            break;
                    }
                    filterToDark();
                    p.statusAnd(0xFFE0);
                    if (stopped) {
                        p.takeStopRequest();
                        break;
                    }
                }
            }
            const double wait = (double(interval) - (BioImageOnline::now() - lastFrame) * 1000.0 - 50.0) / 1000.0;
            if (wait > 0.01) {
                std::unique_lock<std::mutex> lock(s.frameReadyLock);
                s.frameReady.wait_for(lock, std::chrono::duration<double>(wait),
                                      [&] { return p.stopPending() || p.pauseRequested; });
            } else if (!first) {
                // The last 50 ms before a frame: short sleeps, never a spinning core.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }
    if (s.isExposing) {
        if (runStatus != 0 && runStatus != kErrCancel) {
            s.cameraAbort();
            s.isExposing = false;
        } else {
            s.endExposure();
        }
    }
    // The last F2 frame also ends a stopped run; a cancelled run stays cancelled (no save).
    if ((runStatus == 0 || runStatus == kErrCancel) && !s.lineScanMode && seqHasLastF2(s) &&
        s.frameCount < s.imageFrameN)
        if (const int64_t r = seqLastF2Frame(s); r != 0)
            runStatus = r;
    s.runStatus = runStatus;
    s.isAcquiring = false;
    s.isExposing = false;
    BioImageDialog* panel = &p;
    dispatch_async(dispatch_get_main_queue(), [panel] {
        BioImageDialog::SeqImageT& q = panel->seqImage;
        // A pre-armed whole run's frames are all in now: its window shows them.
        if (q.runStatus == 0 && q.fastContinuous && q.isFastArmed && !q.lineScanMode) {
            q.dataLoaded = true;
            panel->showSequenceWindow();
            q.updateUtilPanel(true);
        }
        // The drive goes back to dark (a run without dark between frames leaves it at F1).
        // Without a filter drive the user sets the dark filter by hand after an F2 run, and
        // after a slow multi-channel run without dark planes between its frames.
        if (seqFilterDriveInUse()) {
            filterToDark();
        } else {
            const bool slow = q.chanN >= 2 && !q.darkBetween &&
                              double(q.frameIntervalCount()) * q.timeUnitMs >= 2000.0;
            if (seqHasLastF2(q) || slow)
                alertNote(QString(), 1, "Change filter to %@, then press Ok.", BioImageOnline::channelName(0));
        }
        q.shownCount = q.lineScanMode ? q.lineCount.load() : q.frameCount.load();
        // Windows that show something of the sequence (its histogram, its plots) take the run.
        if (!isQuitting())
            qvPostToWindows(31055, int64_t(reinterpret_cast<intptr_t>(static_cast<BioImage*>(&q))));
        // The plots end with the run's last frame; a line scan's with the raw plot's last point
        // (the frame's last line, when its plots count lines), never before the span starts.
        if (!q.lineScanMode && q.frameCount > 0) {
            q.plotTimeRange[1] = 0.001 * q.frameTimeSec(q.frameCount - 1);
        } else if (q.lineScanMode && q.plotPointCount() > 0) {
            const double end = q.plotTimeOfFrame(q.plotPointCount() - 1);
            if (end > q.plotTimeRange[0])
                q.plotTimeRange[1] = end;
        }
        q.sendToChildWindows(31052);
        q.imageFrameN = std::max<int64_t>(1, q.frameCount);
        q.newFrame = true;
        q.hasUnsavedRun = q.frameCount > 0;
        q.seqAutoDisplayRange();
        q.redrawShownFrame();
        q.updateUtilPanel(true);
        // The focus goes back to where the z stack started; without a position read at the start
        // the drive is not sent to a non-number (256).
        statusT focusBack = 0;
        if (FocusDriveLink* focus = FocusDriveLink::shared(); focus && focus->isConnected() && q.zCount >= 2) {
            if (std::isfinite(q.startFocusUm))
                focusBack = focus->moveTo(q.startFocusUm * (focus->isReversed() ? -1.0 : 1.0) +
                                          double(float(focus->zeroOffset())));
            else
                focusBack = kErrGeneral;
        }
        panel->statusAnd(0xE0FF);
        // A series that goes on keeps the controls of a run until its wait begins.
        const bool seriesGoesOn = q.isSegmentsAutoRun && !q.seriesRestart;
        if (!seriesGoesOn)
            panel->enableControls(false);
        int64_t st = q.runStatus;
        bool saveFailed = false;
        if (st == 0 && q.isSegmentsAutoRun && q.isSegmentsAutoSave) {
            if (q.saveCounter == 0) {
                st = panel->seqImageSave();
                q.runStatus = st;
                saveFailed = st != 0;
                if (st == 0 && panel->isSegmentsLog)
                    appendToLog(segmentSaveLogLine(QStringLiteral("seq image"), q.recordTimeSec, q.dataID,
                                                   panel->seqImageURL.toLocalFile()));
                // The saved file's point joins the file plot (a plot that cannot be reached
                // leaves the saved run as it is).
                if (st == 0 && q.isFilePlot && q.roiList.count() > 0)
                    qvRunOnMainSync([&q] { q.addFilePlotPoint(); });
            }
            q.saveCounter = q.saveCounter < q.saveEvery ? q.saveCounter + 1 : 0;
        }
        // Every frame is in the backup before the run counts as ended; a backup that could not
        // be written is said, not dropped.
        const QString backup = q.backupWriter() ? q.backupWriter()->path() : QString();
        const statusT backupStatus = q.closeBackup();
        if (BioImageDialog::Window* w = panel->window())
            w->refresh();
        ++q.runsEnded;
        // The next segment is due already: its start is the idle step's, and no alert of the run
        // may hold it. A failed save is said all the same: the next segment takes the frames'
        // place, and they would be gone without a word.
        if (seriesGoesOn && q.segmentElapsedMs() >= double(q.segmentsIntervalMsec) - 20.0) {
            if (saveFailed)
                alertErrorCode(st);
            return;
        }
        if (st == 0 && backupStatus != 0)
            alertError(QString(), 0, "The backup file \"%@\" could not be written (error %d).", backup,
                       int(backupStatus));
        else
            alertErrorCode(st != 0 ? st : focusBack);
    });
}

// A worker belongs to the run it was started for (`run`: the runs ended before it). A run started
// at once after it must not keep it going: it has workers of its own, and workers that never end
// would hold every thread of the global queue, the next run's acquisition block waiting for one.
bool seqRunGoesOn(const BioImageDialog& p, int run)
{
    const BioImageDialog::SeqImageT& s = p.seqImage;
    return ((p.status & BioImageDialog::kSeq) || s.isAcquiring) && s.runsEnded == run;
}

// Shows the newest frame every 0.2 s while the run lasts.
void seqDisplayWorker(BioImageDialog& p, int run)
{
    BioImageDialog::SeqImageT& s = p.seqImage;
    while (seqRunGoesOn(p, run)) {
        const int64_t count = s.lineScanMode ? s.lineCount.load() : s.frameCount.load();
        if (s.displayedCount < count || s.displayedZ != s.zIndex)
            qvRunOnMainSync([&p, &s, count] {
                s.displayedCount = count;
                s.displayedZ = s.zIndex.load();
                if (s.seqAutoDisplayRange() && p.window())
                    p.window()->refresh();
                // The sequence's window draws the newest frame.
                s.redrawShownFrame();
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// Measures the new frames (lines of a line scan) into the time courses every 0.2 s while the run
// lasts, and keeps the plots' time span ahead of the newest frame.
void seqRoiWorker(BioImageDialog& p, int run)
{
    BioImageDialog::SeqImageT& s = p.seqImage;
    const bool line = s.lineScanMode;
    const auto [firstRegular, lastRegular] = s.regularFrameRange();
    if (!line && lastRegular < firstRegular)
        return;
    if (!seqRunGoesOn(p, run))
        return;
    int64_t last = 0;
    for (;;) {
        // Read before the count: a pass that sees the run over has also seen its last frame.
        const bool going = seqRunGoesOn(p, run);
        const int64_t count = line ? s.lineCount.load() : s.frameCount.load();
        if (count > last) {
            qvRunOnMainSync([&s, line, last, count] {
                if (line) {
                    s.lineScanRoiMeans(last, count - 1);
                } else {
                    const int64_t f2 = s.singleF2PlaneIndex();
                    for (int64_t f = last; f < count; ++f) {
                        s.updateRoiMeansAtFrame(f, s.plotAutoGain);
                        // Until the last F2 frame is taken, its row shows the first one's values.
                        if (f == f2 && seqHasLastF2(s))
                            seqCopyRoiRow(s, f, s.imageFrameN - 1);
                    }
                }
                s.shownCount = count;
                // The plots draw the new frames: over a span that now reaches past the newest.
                const double tB = 0.001 * s.frameTimeSec(line ? 0 : count - 1);
                if (tB > s.plotTimeRange[1])
                    s.plotTimeRange[1] = tB + std::min(0.5 * tB, 10.0);
                s.sendToChildWindows(SeqImage::kFrameDataChangedCommand);
            });
            last = count;
        }
        if (!going)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// Correlates the new frames every 0.2 s while the run lasts; the count rates go to the Log at its
// end.
void seqCorrelationWorker(BioImageDialog& p, int run)
{
    BioImageDialog::SeqImageT& s = p.seqImage;
    for (;;) {
        const bool going = seqRunGoesOn(p, run);
        qvRunOnMainSync([&p] { p.seqCorrelationStep(); });
        if (!going && s.displayedCount >= s.frameCount)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    qvRunOnMainSync([&p] { p.seqCountRateReport(); });
}

}  // namespace

int64_t BioImageDialog::seqAcquisitionStart(bool isRepeat)
{
    SeqImageT& s = seqImage;
    const BioImageDialog* other = otherDialog();
    // In sparse-pixel mode a run without pixels would record nothing.
    if (mouseSelectMode == 2 && s.stored.sparsePixN == 0)
        return errorMessage("Pixels are not selected in Sparse Pixel Mode.");
    // Acquired frames come at the run's steady interval: the plots' Igor waves carry it.
    s.setWaveScaling(true);
    LinkCCDAD& link = LinkCCDAD::shared();
    // A segment series counts its starts; a train ends once its last segment has started.
    if (s.isSegmentsAutoRun) {
        // An interleaving link alternates camera segments with A/D sweeps alone; while the A/D
        // window triggers its own sweeps the series waits.
        const bool interleaves = link.isActive() && link.isInterleaveExpose;
        if (interleaves && link.adWindow->inTriggerMode())
            return kNoErr;
        const int32_t before = s.segmentCount++;
        if (s.isSegmentsTrain && before >= s.segmentsTrainN) {
            s.isSegmentsAutoRun = false;
            if (!s.seriesRestart) {
                enableControls(false);
                s.seriesRestart = true;
            }
            if (window_)
                window_->refresh();
            return kNoErr;
        }
        if (interleaves) {
            ++link.interleaveCounter;
            link.refresh();
            if (link.interleaveCounter > link.interleaveExposeOn) {
                if (link.interleaveCounter >= link.interleaveExposeOn + link.interleaveExposeOff)
                    link.interleaveCounter = 0;
                // The sweep alone follows the last one after that one's duration.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int32_t>(0, link.lastSweepCount)));
                link.adWindow->setSaveFlag(link.isLinkedAdAutoSave);
                link.adWindow->startLinked(nullptr, true, -1);
                return kNoErr;
            }
        }
    }
    constexpr uint16_t kHeld = kBusy | kSeq;
    if ((status & kHeld) || (other && (other->status & kHeld)))
        return kErrGeneral;
    if (s.requestedFrameN <= 0)
        return errorMessage("Number of frame is '0'!");
    s.imageFrameN = s.requestedFrameN;
    // A linked run whose A/D window does not trigger its own sweeps starts one with its frames.
    const bool linkActive = link.isActive();
    const bool linkedSweep = linkActive && !link.adWindow->inTriggerMode();
    const auto linkTimer = std::chrono::steady_clock::now();
    bool timesSweep = false;
    if (linkedSweep) {
        if (link.isPrecedingAD)
            return errorMessage("Preceding Oscillo Parameter is not valid!");
        if (link.isInterleaveExpose && s.isSegmentsAutoRun) {
            link.lastSweepCount = 0;
            timesSweep = true;
        }
    }
    // A Stop pressed while nothing ran is not kept for this run.
    stopRequested = false;
    statusOr(kSeq);
    pauseRequested = false;
    // A run stopped while paused left its buttons so.
    showPauseState();
    // The plots' time span belongs to the run about to start; its marks are those of the image's
    // comment, read afresh.
    seqImageCommentMarks(&s)->clear();
    s.plotTimeRange[0] = 0;
    s.plotTimeRange[1] = 10;

    auto fail = [&](int64_t code) {
        statusAnd(0xE0FF);
        enableControls(false);
        filterToDark();
        return code;
    };
    if (!isRepeat) {
        applyFocusSeries(s, FocusControl::SeriesImage::Sequence);
        if (const statusT r = s.clearData(); r != 0)
            return fail(r);
        s.timeStamps.assign(size_t(s.imageFrameN), 0);
        // The side panel comes back for the run's frames.
        s.updateUtilPanel(false);
        if (window_)
            window_->showSidePanel();
        enableControls(true);
    }
    if (s.timeStamps.size() < size_t(s.imageFrameN))
        s.timeStamps.resize(size_t(s.imageFrameN), 0);
    s.frameCount = 0;
    s.shownCount = 0;
    s.zIndex = 0;
    s.lineCount = 0;
    s.stampRecordTime();
    s.startTime = BioImageOnline::now();
    s.hasUnsavedRun = false;
    // A z stack moves the focus: where it started is where the run's end brings it back.
    s.startFocusUm = std::numeric_limits<double>::quiet_NaN();
    if (FocusDriveLink* focus = FocusDriveLink::shared(); focus && focus->isConnected() && s.zCount >= 2)
        s.startFocusUm = readFocusPosition(*focus);
    appendToLog(QStringLiteral("\n[%1 seq start]").arg(logClockTime()));

    if (s.darkFrame)
        s.planeFlags |= 0x0001;
    // Every run is backed up, a series' repeated segments too (the run before closed its writer);
    // each run writes the file afresh from its frame 0, under a header made now, with the run's
    // record time and leading planes.
    if (const QString path = s.backupPath(); !path.isEmpty()) {
        // A Linux account need not have a desktop folder: the backup makes its own.
        QDir().mkpath(QFileInfo(path).absolutePath());
        s.openBackup(path);
    }
    // The leading dark plane, copied into every channel of the frame.
    if ((s.planeFlags & 0x0001) && s.frameCount < s.imageFrameN) {
        // A matching background stands in for the dark plane: it is not acquired.
        if (useBackAsFirstFrame && matchingBackground(s) >= 0) {
            fillSeqDarkFrame();
        } else {
            const DimmedScreens dark(this);
            if (const statusT r = s.acquireChannelFrame(0, 0, 0, nullptr); r != 0)
                return fail(r);
            for (int64_t c = 1; c < s.chanN; ++c)
                if (uint8_t* dst = s.planeBytesAt(0, c, 0))
                    std::memcpy(dst, s.planeBytesAt(0, 0, 0), size_t(s.planeBytes()));
        }
        s.setTimeStamp(0, 0);
        s.backupFrame(0);
        s.frameCount = 1;
    }
    // Extra planes, then the first F2 plane of a single-channel image: one plane each.
    const bool single = s.chanN == 1;
    int64_t firstF2 = -1;
    auto extraPlane = [&](int32_t kind) -> statusT {
        const int64_t f = s.frameCount;
        const DimmedScreens dark(this);
        if (const statusT r = s.acquireChannelFrame(f, 0, kind, nullptr); r != 0)
            return r;
        s.setTimeStamp(f, 0);
        s.backupFrame(f);
        s.frameCount = f + 1;
        return 0;
    };
    static constexpr std::pair<uint16_t, int32_t> kExtraKinds[3] = {{0x0004, 4}, {0x0008, 5}, {0x0010, 6}};
    for (const auto& [bit, kind] : kExtraKinds)
        if ((s.planeFlags & bit) && s.frameCount < s.imageFrameN)
            if (const statusT r = extraPlane(kind); r != 0)
                return fail(r);
    if (single && s.stored.firstF2 && s.frameCount < s.imageFrameN) {
        firstF2 = s.frameCount;
        if (const statusT r = extraPlane(2); r != 0)
            return fail(r);
    }
    // The last plane stands in for the last F2 frame until the run takes it: the first F2 plane
    // when there is one, else nothing.
    if (single && s.stored.lastF2 != 0 && s.imageFrameN - 1 >= s.frameCount) {
        uint8_t* last = s.planeBytesAt(s.imageFrameN - 1, 0, 0);
        const uint8_t* from = firstF2 >= 0 ? s.planeBytesAt(firstF2, 0, 0) : nullptr;
        if (last && from)
            std::memcpy(last, from, size_t(s.frameBytes()));
        else if (last)
            std::memset(last, 0, size_t(s.frameBytes()));
    }
    const bool framesLeft = s.frameCount <= s.regularFrameRange().second;
    if (framesLeft) {
        if (s.roiList.count() > 0)
            s.roisChanged();
        s.showPlotWindows(true);
        s.openCorrelationWindowForRun();
        if (single && s.stored.firstF2 && !seqFilterDriveInUse())
            if (const statusT r = alertNote(QString(), 1, "Change filter to %@, then press Ok.",
                                            BioImageOnline::channelName(1));
                r != 0)
                return fail(r);
    }
    s.startTime = BioImageOnline::now();
    s.linkTimesFrames = linkActive;
    // A linked run without its A/D sweep would lose the A/D half of the experiment silently.
    // A run of leading planes alone has no frames for a sweep to go with.
    if (!framesLeft) {
    } else if (linkedSweepStart()) {
        if (const int64_t r = linkedSweepStart()(*this); r != 0)
            return fail(r);
    } else if (linkedSweep) {
        if (timesSweep)
            link.lastSweepCount = saturatingTrunc<int32_t>(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - linkTimer).count());
        int64_t latencyUs = 0;
        if (const int64_t r = link.adWindow->startLinked(&latencyUs, true, s.segmentCount - 1); r != 0)
            return fail(r);
        s.startTime += double(latencyUs) * 1e-6;
        if (link.isLinkedAdAutoSave)
            link.adWindow->setSaveFlag(true);
    }
    static constexpr int kKinds[5] = {1, 2, 4, 5, 6};
    s.planeKinds.clear();
    for (int64_t c = 0; c < s.chanN; ++c)
        s.planeKinds.push_back(kKinds[std::min<int64_t>(c, 4)]);
    if (s.correlationOn)
        if (qv::scanfcs::ScanningFcsStream* stream = s.correlationStream()) {
            s.layOutCorrelationForRun(*stream);
            stream->resetForRun();
        }
    s.dataLoaded = true;
    s.displayedCount = 0;
    s.displayedZ = 0;
    s.isAcquiring = true;
    const bool preArmed = s.fastContinuous && s.isFastArmed && !s.lineScanMode;
    // The frames are shown in the sequence's window as they come (a pre-armed whole run's once it
    // has ended, since they all arrive in one call).
    if (framesLeft && !preArmed && !isRepeat) {
        showSequenceWindow();
        s.updateUtilPanel(true);
    }
    if (!framesLeft)
        ;   // Only the block runs: the status word stays 0x0100 until its end.
    else if (preArmed)
        statusOr(0x0300);
    else if (s.fastContinuous || s.lineScanMode)
        statusOr(0x0500);
    else
        statusOr(0x0900);
    if (framesLeft) {
        const int run = s.runsEnded;
        if (s.correlationOn && s.stored.sparsePixN <= 30)
            runOnGlobalQueue([this, run] { seqCorrelationWorker(*this, run); });
        else
            runOnGlobalQueue([this, run] { seqRoiWorker(*this, run); });
        if (!s.correlationOn)
            runOnGlobalQueue([this, run] { seqDisplayWorker(*this, run); });
    }
    runOnGlobalQueue([this] { seqAcquisitionLoop(*this); });
    return kNoErr;
}

void BioImageDialog::seqCorrelationStep()
{
    SeqImageT& s = seqImage;
    const int64_t f = s.frameCount, d = s.displayedCount;
    qv::scanfcs::ScanningFcsStream* stream = s.correlationStream();
    if (f > d && stream) {
        // Sparse-pixel frames: the selected pixels of each channel, channel after channel.
        const int64_t P = s.stored.sparsePixN, C = s.chanN;
        const int bytes = BioImageOnline::bytesPerPixelOf(s.pixelType);
        const uint8_t* data = s.planeBytesAt(d, 0, 0);
        // Frames of another layout, or not all held, are not read.
        if (data && P >= 1 && s.pixelCount() == P && s.zCount == 1 && f * C * P * bytes <= s.dataBytes()) {
            using namespace qv::scanfcs;
            const int64_t n = f - d, fs = P * C;
            ScanningFcsGraph* g = s.correlationGraph.get();
            switch (s.pixelType) {
            case BioImage::kPixelU8: calcScanningFcs(*stream, data, n, fs, P, 1, true, g); break;
            case BioImage::kPixelS8:
                calcScanningFcs(*stream, reinterpret_cast<const int8_t*>(data), n, fs, P, 1, true, g);
                break;
            case BioImage::kPixelU16:
            case BioImage::kPixel12Bit:
            case BioImage::kPixel14Bit:
                calcScanningFcs(*stream, reinterpret_cast<const uint16_t*>(data), n, fs, P, 1, true, g);
                break;
            case BioImage::kPixelS16:
                calcScanningFcs(*stream, reinterpret_cast<const int16_t*>(data), n, fs, P, 1, true, g);
                break;
            case BioImage::kPixelFloat:
                calcScanningFcs(*stream, reinterpret_cast<const float*>(data), n, fs, P, 1, true, g);
                break;
            default: break;
            }
        }
        if (s.correlationPlotsChanged)
            s.correlationPlotsChanged();
        // The plot's own correlation window shows the same curves.
        if (SeqImageT::plotCorrelation()) {
            const SeqImageT::PlotCorrelation pc = SeqImageT::plotCorrelation()(s);
            if (pc.stream == stream && pc.plotsChanged && *pc.plotsChanged)
                (*pc.plotsChanged)();
        }
    }
    s.displayedCount = f;
}

int64_t BioImageDialog::seqImageSave()
{
    SeqImageT& s = seqImage;
    if (!s.dataLoaded || !s.data())
        return kErrGeneral;
    if (seqImageURL.isEmpty())
        return kErrGeneral;
    // The A/D sweep that belongs to this run is named in the saved image.
    std::memset(s.stored.linkedAdDataId, 0, sizeof s.stored.linkedAdDataId);
    const LinkCCDAD& link = LinkCCDAD::shared();
    if (link.isActive() && link.isLinkedAdAutoSave) {
        LinkCCDAD::AdWindow& ad = *link.adWindow;
        std::string id;
        if (ad.inTriggerMode()) {
            // Its next sweep is this image's: it will be saved under the ID after the present one.
            id = ad.nextDataID();
            ad.setSaveFlag(true);
        } else if (ad.hasData()) {
            if (!ad.isSaved())
                ad.saveRecord();
            id = ad.dataID();
        }
        std::memcpy(s.stored.linkedAdDataId, id.data(), std::min(id.size(), sizeof s.stored.linkedAdDataId - 1));
    }
    const int64_t frames = std::max<int64_t>(1, std::min(s.imageFrameN, std::max<int64_t>(s.frameCount, 1)));
    // The run is saved under the ID after the one the image holds (the file's name and 0001 at
    // first).
    fileT file(seqImageURL);
    char nextID[11] = {};
    std::memcpy(nextID, s.dataID, std::min(sizeof nextID, sizeof s.dataID));
    nextRecordDataID(file, nextID, false);
    // The watch while the frames go out; the cursor before comes back however the save ends.
    constexpr int64_t kWatchCursor = 8000;
    const FullImageT::CommandHost& host = FullImageT::commandHost();
    const bool cursorHeld = host.pushCursor && host.popCursor;
    if (cursorHeld) {
        host.pushCursor();
        if (host.showCursor)
            host.showCursor(kWatchCursor);
    }
    const statusT st = s.appendAsNativePacket(file, frames, [&s, &nextID](BioImage& out) {
        // The run's frame layout: its leading planes and F2 frames tell readers which frames
        // hold data.
        out.stored.frameLayoutFlags = s.frameLayoutWithLeadingPlanes();
        out.stored.firstF2 = s.stored.firstF2;
        out.stored.lastF2 = s.stored.lastF2;
        std::memcpy(out.stored.linkedAdDataId, s.stored.linkedAdDataId, sizeof out.stored.linkedAdDataId);
        out.setDataID(nextID, false);
    });
    // The run is in its file now: nothing asks to save it again.
    if (st == 0)
        s.hasUnsavedRun = false;
    if (st == 0)
        appendToLog(QStringLiteral("\n[%1 seq save '%2' (%3)]")
                        .arg(logClockTime(), file.fileName(),
                             QString::fromLatin1(s.dataID, qsizetype(strnlen(s.dataID, sizeof s.dataID)))));
    if (cursorHeld)
        host.popCursor();
    return st;
}

statusT BioImageOnline::copyFramesInto(SeqImageOnDisk& out, int64_t frames) const
{
    if (!data() || frames < 1)
        return kErrGeneral;
    const int64_t bytes = frameBytes() * frames;
    if (bytes > dataBytes())
        return kErrGeneral;
    const void* src = data();
    const statusT st = out.setupNewImage(
        vec2<int>(1, 1), pixelType, width, height, chanN, frames, zCount,
        [&](SeqImageOnDisk* img) -> statusT {
            if (int64_t(img->data.count()) < bytes)
                return kErrGeneral;
            std::memcpy(img->data.data(), src, size_t(bytes));
            return 0;
        },
        nullptr, 0);
    if (st != 0)
        return st;
    out.timeStamps.assign(timeStamps.begin(), timeStamps.begin() + std::min<size_t>(timeStamps.size(), size_t(frames)));
    out.timeStamps.resize(size_t(frames), 0);
    out.timeUnitMs = timeUnitMs;
    out.recordTimeSec = recordTimeSec;
    out.recordTimeFraction = recordTimeFraction;
    out.setWaveScaling(true);
    return 0;
}

statusT BioImageOnline::carrySettingsInto(BioImage& out)
{
    // The record carries the image's settings (sequence settings, display ranges, background)
    // over the layout `out` already has, with the exposure and interval counts and the camera
    // the frames are taken with.
    uint8_t record[kParamRecordSize];
    if (const statusT st = getParamRecord(record, true); st != 0)
        return st;
    if (const statusT st = out.setParamRecord(record, true, true); st != 0)
        return st;
    out.stored.durationUnit = saturatingTrunc<int32_t>(double(exposureCount()));
    out.stored.intervalUnit = saturatingTrunc<int32_t>(double(frameIntervalCount()));
    out.stored.cameraType = cameraType();
    std::memcpy(out.stored.cameraBytes, record + bip::hardinf + 4, sizeof out.stored.cameraBytes);
    out.stored.cameraLittleEndian = BioImageParamView::littleEndianFor(true);
    return 0;
}

statusT BioImageOnline::appendAsNativePacket(const fileT& file, int64_t frames,
                                             const std::function<void(BioImage&)>& adjust)
{
    // The frames are saved compressed as this image's save switch says.
    struct SavedFrames : SeqImageOnDisk {
        explicit SavedFrames(bool compress) : compress(compress) {}
        bool compress;
        bool compressOnSave() const override { return compress; }
    } out(compressOnSave());
    if (const statusT st = copyFramesInto(out, frames); st != 0)
        return st;
    if (const statusT st = carrySettingsInto(out); st != 0)
        return st;
    out.setDataID("", true);
    if (adjust)
        adjust(out);
    std::memcpy(dataID, out.dataID, sizeof dataID);
    return appendNativeImagePacket(&out, file);
}

int64_t BioImageDialog::seqBinningField(int64_t tag, int32_t value)
{
    if (tag != 11 && tag != 12)
        return kErrNotSupported;
    SeqImageT& s = seqImage;
    if (value == (tag == 11 ? s.binningX : s.binningY))
        return kErrNothingChanged;
    if (seqConfirmSave() == 0) {
        if (window_)
            window_->refresh();
        return kErrCancel;
    }
    // The chip stays: the binned frame, the regions and the selected pixels follow the binning.
    if (isBinXEqBinY)
        s.setChipBinning(value, value);
    else if (tag == 11)
        s.setChipBinning(value, s.binningY);
    else
        s.setChipBinning(s.binningX, value);
    // The frames held were taken with the old binning: the next run starts a new series.
    s.seriesRestart = true;
    s.releaseData();
    s.clearData();
    s.newFrame = false;
    if (window_)
        window_->refresh();
    return kNoErr;
}

void BioImageDialog::keepAtSessionEnd()
{
    SeqImageT& s = seqImage;
    if (!s.dataLoaded || !s.hasUnsavedRun)
        return;
    const QString backup = s.backupPath();
    if (!backup.isEmpty() && QFileInfo::exists(backup)) {
        appendToLog(QStringLiteral("The session ended with the camera's run unsaved: its frames are in \"%1\".").arg(backup));
        return;
    }
    if (!seqImageURL.isEmpty() && seqImageSave() == 0) {
        appendToLog(QStringLiteral("The session ended with the camera's run unsaved: it was saved into \"%1\".")
                        .arg(seqImageURL.toLocalFile()));
        return;
    }
    appendToLog(QStringLiteral("The session ended with the camera's run unsaved, and it could not be kept."));
}

int BioImageDialog::seqConfirmSave()
{
    SeqImageT& s = seqImage;
    if (!s.dataLoaded || !s.hasUnsavedRun || s.skipConfirmSave) {
        s.dataLoaded = false;
        return 2;
    }
    systemBeep();
    for (;;) {
        const int item = confirmSaveDialog() ? confirmSaveDialog()(*this) : 6;
        if (item == 1)
            break;
        if (item == 2) {
            const int64_t r = seqImageSave();
            if (r == 0)
                break;
            // The dialog stays: the frames are still the only copy.
            if (r == kErrDiskFull)
                alertError(QString(), 0, "Disk full");
            else
                alertError(QString(), 0, "Save failed");
            continue;
        }
        if (item == 5) {
            // Another file for the run; nothing is written, the question stays.
            chooseSeqFile();
            continue;
        }
        if (item == 6 || item <= 0)
            return 0;
    }
    s.dataLoaded = false;
    s.hasUnsavedRun = false;
    return 1;
}
