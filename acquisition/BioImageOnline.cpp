#include "acquisition/BioImageOnline.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/CameraBackup.h"
#include "acquisition/CameraDisplay.h"
#include "devices/DeviceElement.h"
#include "platform/files/commandPeriod.h"
#include "image/core/displayModes.h"
#include "image/core/fura2Planes.h"
#include "core/pref.h"
#include "core/saturatingCast.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <unistd.h>

CameraBackEnd::~CameraBackEnd() = default;
FocusDriveLink::~FocusDriveLink() = default;

FocusDriveLink*& FocusDriveLink::shared()
{
    static FocusDriveLink* drive = nullptr;
    return drive;
}

namespace {
// The one back-end of the program.
CameraBackEnd& dummyCamera()
{
    static CameraBackEnd dummy;
    return dummy;
}

FilterDrive* drive() { return FilterDrive::shared(); }

// Whether a buffer of `bytes` can be had at all: no more than the machine's memory. Asking for
// more only fails late (or brings the machine to a halt).
bool fitsInMemory(int64_t bytes)
{
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0)
        return bytes <= (int64_t(1) << 34);
    return bytes >= 0 && bytes / page <= pages;
}

// Sizes the slice-0 buffer of a software z stack (`planes` planes of `planeBytes`): 0, or 266
// with the message stored when the memory cannot be had. Runs on the acquisition thread, where a
// failed allocation must end the frame and not the program.
statusT sizeZPlaneBuffer(std::vector<uint8_t>& buffer, int64_t planeBytes, int64_t planes)
{
    try {
        int64_t bytes = 0;
        if (__builtin_mul_overflow(planeBytes, planes, &bytes) || bytes < 0 || !fitsInMemory(bytes))
            throw std::bad_alloc();
        if (const auto& fails = BioImageOnline::zPlaneBufferFails(); fails && fails(bytes))
            throw std::bad_alloc();
        buffer.resize(size_t(bytes));
    } catch (const std::bad_alloc&) {
        std::vector<uint8_t>().swap(buffer);
        return errorMessage("Memory shortage for the z stack buffer.");
    }
    return kNoErr;
}
}  // namespace

std::function<bool(int64_t)>& BioImageOnline::zPlaneBufferFails()
{
    static std::function<bool(int64_t)> hook;
    return hook;
}

double BioImageOnline::now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

BioImageOnline::BioImageOnline()
{
    startTime = now();
    setExposureCount(100);
    setFrameIntervalCount(100);
}

BioImageOnline::~BioImageOnline()
{
    // The writer finishes the frames it holds before the data go.
    backup_.reset();
    // The side panel must not keep showing an image that is going.
    if (const auto& detach = utilPanelHooks().detach)
        detach(this);
    if (partDestroyed)
        partDestroyed(this);
}

// ---- back-end ------------------------------------------------------------------------------

void BioImageOnline::setBackEnd(CameraBackEnd* backEnd)
{
    backEnd_ = backEnd;
    // Exposure and interval counts are in the unit of the camera now attached.
    timeUnitMs = exposureTimeUnit();
}

void BioImageOnline::frameStepEnables(bool* previous, bool* next) const
{
    *previous = false;
    *next = false;
}

int64_t BioImageOnline::framesAvailableFrom(int64_t n) const
{
    const int64_t own = BioImage::framesAvailableFrom(n);
    return std::max<int64_t>(1, std::min(own, frameCount.load() - n));
}

void BioImageOnline::doLocalOptionMenu(int64_t tag, bool* enabled) const
{
    if (tag == 4015)
        *enabled = false;
    else
        BioImage::doLocalOptionMenu(tag, enabled);
}

uint32_t BioImageOnline::cameraType() const { return (backEnd_ ? *backEnd_ : dummyCamera()).cameraType(); }

QString BioImageOnline::cameraName() const
{
    return cameraType() == 100 ? QStringLiteral("dummy camera") : QStringLiteral("unknown camera");
}

#define QV_BACKEND (backEnd_ ? *backEnd_ : dummyCamera())
statusT BioImageOnline::cameraStart(bool continuing, float factor) { return QV_BACKEND.start(*this, continuing, factor); }
statusT BioImageOnline::cameraStartExposure(int64_t frame, int32_t channel)
{
    return QV_BACKEND.startExposure(*this, frame, channel);
}
statusT BioImageOnline::cameraPollExposure(bool* running) { return QV_BACKEND.pollExposure(*this, running); }
statusT BioImageOnline::cameraReadChannel(int64_t frame, int32_t channel)
{
    return QV_BACKEND.readChannel(*this, frame, channel);
}
statusT BioImageOnline::cameraStop() { return QV_BACKEND.stop(*this); }
statusT BioImageOnline::cameraAbort() { return QV_BACKEND.abort(*this); }
void BioImageOnline::cameraBracket(bool begin, bool multi) { QV_BACKEND.bracket(*this, begin, multi); }
bool BioImageOnline::suppressesFullFramesBetween() const { return QV_BACKEND.suppressesFullFramesBetween(); }
statusT BioImageOnline::prepareLineScan() { return QV_BACKEND.prepareLineScan(*this); }
statusT BioImageOnline::acquireLineScan() { return QV_BACKEND.acquireLineScan(*this); }
#undef QV_BACKEND

// ---- geometry and data ---------------------------------------------------------------------

int BioImageOnline::bytesPerPixelOf(int type)
{
    switch (type) {
    case kPixelU8:
    case kPixelS8:
        return 1;
    case kPixelU16:
    case kPixelS16:
    case kPixel12Bit:
    case kPixel14Bit:
        return 2;
    case kPixelFloat:
        return 4;
    default:
        return 0;
    }
}

bool BioImageOnline::setChipBinning(int32_t bx, int32_t by)
{
    const int32_t nx = std::max<int32_t>(1, bx), ny = std::max<int32_t>(1, by);
    const int32_t ox = std::max<int32_t>(1, binningX), oy = std::max<int32_t>(1, binningY);
    if (nx == ox && ny == oy)
        return false;
    // The chip does not change with its binning: what a binned pixel covers does.
    const int64_t chipW = int64_t(width) * ox, chipH = int64_t(height) * oy;
    rescaleRegions(ox, oy, nx, ny);
    binningX = nx;
    binningY = ny;
    // An image not sized yet stays so.
    if (width > 0)
        width = int32_t(std::max<int64_t>(1, chipW / nx));
    if (height > 0)
        height = int32_t(std::max<int64_t>(1, chipH / ny));
    return true;
}

statusT BioImageOnline::setGeometry(int32_t w, int32_t h, int type, int64_t channels, int64_t frames, int64_t zSlices)
{
    if (w < 1 || h < 1 || channels < 1 || frames < 1 || zSlices < 1)
        return kErrGeneral;
    width = w;
    height = h;
    pixelType = type;
    setChanN(channels);
    imageFrameN = frames;
    zCount = zSlices;
    return kNoErr;
}

void BioImageOnline::setChanN(int64_t n)
{
    // Channels that one exposure cannot serve together cannot follow each other without pause.
    if (n >= 2 && !channelsSimultaneous())
        fastContinuous = false;
    const int64_t old = chanN;
    chanN = std::max<int64_t>(1, n);
    if (chanN == old)
        return;
    // A mode that needs more channels than are left shows them raw, as on any image (RGB needs
    // three here, although it is chosen on fewer); the frame would not be drawn otherwise.
    if (displayMode >= 2 && displayMode <= 18 && chanN < dispModes::channelsNeeded(displayMode, true)) {
        displayMode = dispModes::kRaw;
        currentLutChannel = 0;
    }
    currentLutChannel = std::min<int64_t>(currentLutChannel, chanN - 1);
}

bool BioImageOnline::channelsSimultaneous() const
{
    return usesWView() && validWViewMode(BioImageDialog::wviewMode) == 1;
}

void BioImageOnline::setFastContinuous(bool armed)
{
    if (chanN >= 2 && !channelsSimultaneous())
        setChanN(1);
    fastContinuous = true;
    isFastArmed = armed;
}

statusT BioImageOnline::clearData()
{
    if (CameraBackupWriter* w = backup_.get())
        w->waitIdle();
    const int bpp = bytesPerPixelOf(pixelType);
    if (bpp == 0 || pixelCount() <= 0 || chanN < 1 || zCount < 1 || imageFrameN < 1)
        return kErrGeneral;
    int64_t bytes = 0;
    if (__builtin_mul_overflow(pixelCount() * bpp, chanN, &bytes) || __builtin_mul_overflow(bytes, zCount, &bytes) ||
        __builtin_mul_overflow(bytes, imageFrameN, &bytes) || !fitsInMemory(bytes))
        return errorMessage("Memory shortage for image data.");
    if (bytes != dataBytes_ || !data_) {
        data_.reset();
        dataBytes_ = 0;
        data_.reset(new (std::nothrow) uint8_t[size_t(bytes)]);
        if (!data_)
            return errorMessage("Memory shortage for image data.");
        dataBytes_ = bytes;
    }
    std::memset(data_.get(), 0, size_t(dataBytes_));
    newFrame = false;
    return kNoErr;
}

void BioImageOnline::releaseData()
{
    if (CameraBackupWriter* w = backup_.get())
        w->waitIdle();
    frameCount = 0;
    zIndex = 0;
    lineCount = 0;
    shownCount = 0;
    data_.reset();
    dataBytes_ = 0;
    dataLoaded = false;
    freeAverageBuffers();
}

int64_t BioImageOnline::firstFramePlaneCount() const
{
    if (planeFlags & 0x0001)
        return chanN;
    if ((planeFlags & 0x001C) || (stored.firstF2 && chanN == 1))
        return 1;
    const int64_t frames = imageFrameN - (stored.lastF2 != 0 && chanN == 1 ? 1 : 0);
    return frames >= 1 ? chanN : 1;
}

uint8_t* BioImageOnline::planeBytesAt(int64_t frame, int64_t channel, int64_t z)
{
    if (!data_ || frame < 0 || channel < 0 || z < 0 || channel >= chanN || z >= zCount)
        return nullptr;
    const int64_t plane = planeBytes();
    const int64_t index = (frame * zCount + z) * chanN + channel;
    if (plane <= 0 || index >= dataBytes_ / plane)
        return nullptr;
    return data_.get() + index * plane;
}

void BioImageOnline::copyPlane(uint8_t* dst, const uint8_t* src) const
{
    if (dst && src && dst != src)
        std::memcpy(dst, src, size_t(planeBytes()));
}

void BioImageOnline::setTimeStamp(int64_t frame, uint32_t value)
{
    if (frame < 0 || frame >= std::max<int64_t>(imageFrameN, 1))
        return;
    if (timeStamps.size() < size_t(imageFrameN))
        timeStamps.resize(size_t(imageFrameN), 0);
    timeStamps[size_t(frame)] = value;
}

// ---- exposure bookkeeping -----------------------------------------------------------------

int64_t BioImageOnline::exposuresPerFrame() const
{
    if (capturesAllChannelsAtOnce())
        return 1;
    if (BioImageDialog::wviewMode == 1 && usesWView())
        return (chanN + 1) / 2;
    return chanN;
}

void BioImageOnline::setExposureCount(int64_t n)
{
    exposureCount_ = std::max<int64_t>(1, n);
    if (fastContinuous) {
        // The filter drive of the program serves one channel per exposure.
        const int64_t k = chanN;
        intervalCount_ = std::max(intervalCount_, k * exposureCount_);
    }
}

void BioImageOnline::setFrameIntervalCount(int64_t n)
{
    const int64_t k = std::max<int64_t>(1, chanN);
    if (fastContinuous) {
        exposureCount_ = std::max<int64_t>(1, n / k);
        intervalCount_ = k * exposureCount_;
    } else {
        intervalCount_ = n;
    }
}

void BioImageOnline::setStoredCounts(int64_t exposure, int64_t interval)
{
    exposureCount_ = std::max<int64_t>(1, exposure);
    intervalCount_ = std::max<int64_t>(0, interval);
}

int64_t BioImageOnline::frameIntervalCount() const
{
    if (!fastContinuous)
        return intervalCount_;
    return exposureCount_ * exposuresPerFrame() * std::max<int64_t>(1, zCount);
}

QString BioImageOnline::channelName(int kind)
{
    switch (kind) {
    case 0: return QStringLiteral("dark");
    case 1: return QStringLiteral("F1");
    case 2: return QStringLiteral("F2");
    case 4: return QStringLiteral("extra 1");
    case 5: return QStringLiteral("extra 2");
    case 6: return QStringLiteral("extra 3");
    case 50: return QStringLiteral("F1+F2");
    case 51: return QStringLiteral("F1+F2+F3");
    default: return QStringLiteral("???");
    }
}

QString BioImageOnline::timingText(bool* red) const
{
    if (red)
        *red = false;
    if (actualDurationMs > 0) {
        if (red)
            *red = true;
        return QStringLiteral("actual duration: %1 ms").arg(actualDurationMs);
    }
    if (timingUs == 0.0)
        return QStringLiteral("too short (< 20 msec)");
    if (timingUs > 0)
        return QStringLiteral("%1: %2 [msec]")
            .arg(fastContinuous ? QStringLiteral("minimum") : QStringLiteral("overhead"))
            .arg(timingUs / 1000.0, 0, 'f', 1);
    return {};
}

statusT BioImageOnline::measureTiming()
{
    timingUs = -1.0;
    const bool canSearch = (backEnd_ ? *backEnd_ : dummyCamera()).canSearchMinimumExposure();
    if (fastContinuous && isFastArmed && canSearch) {
        const int64_t savedFrames = imageFrameN;
        if (imageFrameN < 2) {
            imageFrameN = 2;
            clearData();
        }
        const double savedMs = double(exposureCount_) * timeUnitMs;
        int64_t t = 100, lo = 0, hi = 0, minimum = -1;
        statusT r = 0;
        while (minimum < 0) {
            setExposureCount(saturatingTrunc<int64_t>(double(t) / timeUnitMs));
            r = beginExposure(false, 1.0f);
            if (r == 0)
                r = acquireFrames(0, 2, nullptr, nullptr, false, false);
            if (r == 0) {
                if (t == lo + 1)
                    minimum = t;
                else {
                    hi = t;
                    t = (lo + t) / 2;
                }
            } else if (r == 9999) {
                if (hi == 0) {
                    lo = t;
                    t = 2 * t;
                } else if (t == hi - 1) {
                    minimum = t + 1;
                } else {
                    lo = t;
                    t = (t + hi) / 2;
                }
                // A search that never finds a long enough exposure ends at the camera's maximum.
                if (double(t) > maximumExposureMs())
                    break;
            } else {
                break;
            }
        }
        setExposureCount(saturatingTrunc<int64_t>(savedMs / timeUnitMs));
        if (savedFrames != imageFrameN) {
            imageFrameN = savedFrames;
            clearData();
        }
        if (r != 0 && r != 9999)
            return r;
        if (minimum < 0)
            return kErrGeneral;
        timingUs = double(minimum) * 1000.0;
        return kNoErr;
    }
    const double t0 = now();
    const statusT r = timeOneExposure();
    const double t1 = now();
    if (r != 0)
        return r;
    timingUs = (t1 - t0) * 1e6;
    return kNoErr;
}

bool BioImageOnline::hardwareZ() const
{
    FocusDriveLink* f = FocusDriveLink::shared();
    return f && f->isConnected() && zCount >= 2 && f->scansByHardware();
}

bool BioImageOnline::softwareZ() const
{
    FocusDriveLink* f = FocusDriveLink::shared();
    return f && f->isConnected() && zCount >= 2 && !f->scansByHardware();
}

statusT BioImageOnline::moveFocusToSlice(int64_t k)
{
    FocusDriveLink* f = FocusDriveLink::shared();
    if (!f)
        return kErrNotSupported;
    double start = 0, end = 0, step = 0;
    f->scanRange(&start, &end, &step);
    // A step of 0 or a range that is not a number would send the stage to a non-number.
    if (!(step != 0.0) || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(step))
        return kErrGeneral;
    // The range holds one slice more than it has steps: spreading the slices over one step
    // fewer would send the last ones past the end of the range.
    const double span = std::fabs(start - end) / std::fabs(step);
    const int64_t count = std::max<int64_t>(1, saturatingTrunc<int64_t>(span) + 1);
    const double offset = count == 1 ? 0.0 : double(k) * (end - start) / double(count - 1);
    double pos = start + offset;
    if (f->isReversed())
        pos = -pos;
    pos += f->zeroOffset();
    if (!std::isfinite(pos))
        return kErrGeneral;
    return f->moveTo(pos);
}

statusT BioImageOnline::prepareAcquisition()
{
    stored.cameraType = cameraType();
    stored.sparsePixN = 0;
    releaseData();
    return kNoErr;
}

// ---- filter drive --------------------------------------------------------------------------

statusT BioImageOnline::filterMove(int32_t position, bool wait)
{
    FilterDrive* d = drive();
    if (!d || !d->useFilter)
        return kNoErr;
    return d->moveTo(position, wait, 0, 0.0f);
}

statusT BioImageOnline::waitFilterIdle()
{
    FilterDrive* d = drive();
    if (!d || !d->useFilter)
        return kNoErr;
    return d->waitIdle(10.0f);
}

statusT BioImageOnline::filterPrompt(int kind)
{
    return alertNote(QString(), 1, "Change filter to %@, then press Ok.", channelName(kind));
}

statusT BioImageOnline::stopCheck()
{
    if (owner)
        return owner->takeStopRequest() ? kErrCancel : 0;
    const bool global = BioImageDialog::seqStopRequested.exchange(false);
    return global || commandPeriodDown() ? kErrCancel : 0;
}

void BioImageOnline::pauseBetweenPolls()
{
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

statusT BioImageOnline::waitExposureEnd(double exposureMs, bool checkStop)
{
    const double t0 = now();
    const double limitMs = std::max(0.0, exposureMs) + exposureWaitMarginMs;
    bool running = true;
    for (;;) {
        // The stop check follows every successful poll, the last one too: a camera whose
        // exposures end at once would otherwise never see a stop.
        if (const statusT r = cameraPollExposure(&running); r != 0 || !running)
            return r == 0 && checkStop ? stopCheck() : r;
        if (checkStop)
            if (const statusT s = stopCheck(); s != 0)
                return s;
        if ((now() - t0) * 1000.0 > limitMs)
            return kErrTimeout;
        pauseBetweenPolls();
    }
}

// ---- the exposure cycle --------------------------------------------------------------------

statusT BioImageOnline::beginExposure(bool continuing, float /*factor*/)
{
    if (pixelCount() <= 0)
        return kErrGeneral;
    if (!continuing) {
        const double wall = double(std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count()) *
                            1e-6;
        recordTimeSec = uint32_t(int32_t(std::floor(wall)));
        recordTimeFraction = uint16_t((wall - std::floor(wall)) * 65535.0);
        frameCount = 0;
        lineCount = 0;
        shownCount = 0;
        startTime = now();
    } else {
        lineCount = 0;
        shownCount = frameCount.load();
    }
    const statusT r = cameraStart(continuing, 1.0f);
    if (r == 0)
        isExposing = true;
    return r;
}

statusT BioImageOnline::endExposure()
{
    statusT r = 0;
    if (isExposing) {
        dataLoaded = true;
        r = cameraStop();
        isExposing = false;
        endHardwareScan();
    }
    newFrame = true;
    return r;
}

statusT BioImageOnline::startCamera()
{
    const statusT r = cameraStart(false, 1.0f);
    if (r == 0)
        isExposing = true;
    lineCount = 0;
    return r;
}

statusT BioImageOnline::grabToDisplay()
{
    statusT r = cameraStartExposure(0, 0);
    if (r == 0)
        r = waitExposureEnd(double(exposureCount_) * timeUnitMs, false);
    std::lock_guard<std::mutex> lock(imageLock);
    if (r == 0) {
        r = cameraReadChannel(0, 0);
        if (r == 0 && !displayCopy.empty()) {
            const uint8_t* src = planeBytesAt(0, 0, 0);
            if (src)
                std::memcpy(displayCopy.data(), src, std::min(displayCopy.size(), size_t(planeBytes())));
        }
    }
    return r;
}

statusT BioImageOnline::acquireChannelFrame(int64_t frame, int32_t channel, int32_t kind, double* midMs)
{
    const double t0 = now();
    zIndex = 0;
    statusT r = beginExposure(true, 1.0f);
    if (r != 0)
        return r;
    FilterDrive* d = drive();
    const bool inUse = d && d->useFilter;
    bool moved = false;
    // F2 and the extra kinds are driven only where the drive has that filter; elsewhere the
    // user changes it by hand while the drive stands at F1.
    const bool unreachable =
        inUse && ((kind == 2 && !d->offersF2()) || (kind >= 4 && kind <= 6 && !d->offersExtra(kind - 3)));
    if (!inUse) {
        r = filterPrompt(kind);
    } else if (kind == 3 || unreachable) {
        r = filterPrompt(kind);
        if (r == 0)
            r = filterMove(1, true);
    } else {
        r = filterMove(kind, true);
        moved = true;
    }
    double a = 0;
    if (midMs)
        a = (now() - t0) * 1000.0;
    lineCount = 0;
    if (r == 0)
        r = cameraStartExposure(frame, channel);
    if (r == 0)
        r = waitExposureEnd(double(exposureCount_) * timeUnitMs, false);
    if (midMs)
        *midMs = (a + (now() - t0) * 1000.0) * 0.5;
    if (moved && restoreFilterBeforeReadout())
        filterMove(0, false);
    if (r == 0) {
        markDisplayStale();
        r = cameraReadChannel(frame, channel);
    }
    if (moved && !restoreFilterBeforeReadout())
        filterMove(0, false);
    if (r == 0) {
        r = endExposure();
    } else if (isExposing) {
        cameraAbort();
        isExposing = false;
        endHardwareScan();
    }
    if (moved && d)
        d->waitIdle(10.0f);
    return r;
}

statusT BioImageOnline::acquireMultiChannelFrame(int32_t driveFilter, bool noAdvance)
{
    FilterDrive* d = drive();
    const bool connected = d && d->useFilter && d->isOnline();
    const bool wviewSim = BioImageDialog::wviewMode == 1 && usesWView();
    bool driven = false, manual = false;
    statusT r = 0;
    if (driveFilter != 0 || connected) {
        filterMove(1, false);
        r = waitFilterIdle();
        driven = true;
    } else if (chanN < 2 || wviewSim) {
    } else {
        manual = true;
        r = filterPrompt(1);
        if (r == 0 && connected)
            r = filterMove(1, true);
    }
    if (const statusT s = stopCheck(); s != 0)
        r = s;
    const int64_t f = frameCount;
    const double sinceMs = (now() - startTime) * 1000.0;
    setTimeStamp(f, saturatingTrunc<uint32_t>((sinceMs + timeUnitMs * double(exposureCount_) * 0.5) / timeUnitMs));

    const bool swZ = softwareZ();
    std::vector<uint8_t> scratch;
    if (swZ && r == 0)
        r = sizeZPlaneBuffer(scratch, planeBytes(), 1);
    const bool multi = swZ || exposuresPerFrame() >= 2;
    cameraBracket(true, multi);
    if (r == 0) {
        for (int64_t c = 0; c < chanN && r == 0;) {
            if (c > 0 && exposuresPerFrame() < 2)
                break;
            const bool lastOfFrame = c == chanN - 1 || (wviewSim && c == ((chanN - 1) & ~int64_t(1)));
            for (zIndex = 0; zIndex < zCount;) {
                const int64_t z = zIndex;
                if (swZ)
                    moveFocusToSlice(z);
                lineCount = 0;
                if (r == 0)
                    r = cameraStartExposure(f, int32_t(c));
                if (r == 0)
                    r = waitExposureEnd(double(exposureCount_) * timeUnitMs, false);
                const bool readNow = !restoreFilterBeforeReadout();
                bool read = false;
                auto readPlane = [&] {
                    markDisplayStale();
                    r = cameraReadChannel(f, int32_t(c));
                    read = true;
                    if (swZ && r == 0) {
                        uint8_t* p0 = planeBytesAt(f, c, 0);
                        if (z == 0)
                            copyPlane(scratch.data(), p0);
                        else
                            copyPlane(planeBytesAt(f, c, z), p0);
                    }
                };
                if (r == 0 && readNow)
                    readPlane();
                if (r == 0 && z == zCount - 1) {
                    if (lastOfFrame) {
                        if (manual && connected)
                            filterMove(0, true);
                        else if (manual) {
                            if (darkBetween || double(frameIntervalCount()) * timeUnitMs < 2000.0)
                                filterPrompt(0);
                        } else if (driven)
                            filterMove(darkBetween ? 0 : 1, false);
                    } else {
                        int next = c == 0 ? 2 : c == 1 ? 4 : c == 2 ? 5 : 6;
                        if (c == 0 && wviewSim)
                            next = chanN >= 3 ? 4 : 1;
                        if (manual && connected) {
                            filterMove(0, true);
                            r = filterPrompt(next);
                            if (r == 0)
                                r = filterMove(1, true);
                        } else if (manual) {
                            r = filterPrompt(next);
                        } else if (driven) {
                            r = filterMove(next, false);
                        }
                    }
                }
                if (r == 0 && !read)
                    readPlane();
                zIndex = z + 1;
                if (r == 0 && z == zCount - 1 && driven)
                    r = waitFilterIdle();
                if (r != 0)
                    break;
                if ((r = stopCheck()) != 0)
                    break;
            }
            if (swZ)
                copyPlane(planeBytesAt(f, c, 0), scratch.data());
            c += wviewSim ? 2 : 1;
        }
    }
    cameraBracket(false, multi);
    if (r == 0) {
        if (!noAdvance) {
            backupFrame(f);
            frameCount = f + 1;
        }
        r = stopCheck();
    }
    if (r != 0)
        filterMove(0, true);
    return r;
}

statusT BioImageOnline::acquireFrames(int64_t first, int64_t n, uint32_t* times, const double* since, bool advance,
                                      bool toDark)
{
    const double t0 = now();
    const int64_t startOffsetMs = since ? saturatingTrunc<int64_t>((t0 - *since) * 1000.0) : 0;
    const bool swZ = softwareZ();
    const bool multi = n >= 2 || swZ;
    cameraBracket(true, multi);
    std::vector<uint8_t> scratch;
    statusT r = 0;
    if (swZ)
        r = sizeZPlaneBuffer(scratch, planeBytes(), chanN);
    for (int64_t f = first; f < first + n && fastContinuous && r == 0; ++f) {
        int64_t z = 0;
        for (zIndex = 0; (z = zIndex) < zCount && r == 0;) {
            if (swZ)
                moveFocusToSlice(z);
            lineCount = 0;
            r = cameraStartExposure(f, 0);
            if (r == 0)
                r = waitExposureEnd(double(exposureCount_) * timeUnitMs, true);
            for (int64_t c = 0; r == 0 && c < chanN; ++c) {
                markDisplayStale();
                r = cameraReadChannel(f, int32_t(c));
                if (swZ && r == 0) {
                    if (z == 0)
                        copyPlane(scratch.data() + c * planeBytes(), planeBytesAt(f, c, 0));
                    else
                        copyPlane(planeBytesAt(f, c, z), planeBytesAt(f, c, 0));
                }
            }
            zIndex = z + 1;
        }
        if (swZ)
            for (int64_t c = 0; c < chanN; ++c)
                copyPlane(planeBytesAt(f, c, 0), scratch.data() + c * planeBytes());
        if (times) {
            const int64_t ms = saturatingTrunc<int64_t>((now() - t0) * 1000.0);
            *times++ = saturatingTrunc<uint32_t>(std::trunc(double(ms) / timeUnitMs) +
                                                 std::trunc(double(startOffsetMs) / timeUnitMs));
        }
        if (toDark && f == first + n - 1)
            filterMove(0, true);
        if (advance && r == 0 && zIndex >= zCount) {
            backupFrame(frameCount);
            ++frameCount;
        }
    }
    cameraBracket(false, multi);
    if (r == 0) {
        if (isExposing) {
            dataLoaded = true;
            cameraStop();
            isExposing = false;
            endHardwareScan();
        }
        newFrame = true;
    } else if (isExposing) {
        cameraAbort();
        isExposing = false;
        endHardwareScan();
    }
    if (toDark)
        filterMove(0, true);
    return r;
}

// ---- running average ----------------------------------------------------------------------

void BioImageOnline::freeAverageBuffers()
{
    std::vector<uint8_t>().swap(frameRing_);
    std::vector<double>().swap(runningSum_);
    ringIndex = ringFilled = 0;
}

statusT BioImageOnline::setupAverageBuffers()
{
    const uint32_t n = averageCount();
    if (n <= 1) {
        freeAverageBuffers();
        return kNoErr;
    }
    // The ring's size is checked before anything is allocated: N frames of the present plane
    // could be far more than the machine holds.
    const int64_t plane = planeBytes();
    int64_t frameBytes0 = 0, ringBytes = 0, sums = 0;
    if (plane <= 0 || __builtin_mul_overflow(plane, averagedPlaneCount(), &frameBytes0) ||
        __builtin_mul_overflow(frameBytes0, int64_t(n), &ringBytes) ||
        __builtin_mul_overflow(pixelCount(), averagedPlaneCount() * int64_t(sizeof(double)), &sums) ||
        !fitsInMemory(ringBytes) || !fitsInMemory(sums)) {
        freeAverageBuffers();
        return errorMessage("Memory shortage for average frame buffer. Reduce average number.");
    }
    try {
        frameRing_.assign(size_t(ringBytes), 0);
        runningSum_.assign(size_t(pixelCount() * averagedPlaneCount()), 0.0);
    } catch (const std::bad_alloc&) {
        freeAverageBuffers();
        return errorMessage("Memory shortage for average frame buffer. Reduce average number.");
    }
    ringIndex = ringFilled = 0;
    return kNoErr;
}

namespace {
template <class T>
void averageStep(T* frame, T* slot, double* sum, int64_t count, bool remove, uint32_t n)
{
    for (int64_t i = 0; i < count; ++i) {
        if (remove)
            sum[i] -= double(slot[i]);
        sum[i] += double(frame[i]);
        slot[i] = frame[i];
        const double mean = sum[i] / double(n);
        // The mean of values of T lies within T: truncating needs no saturation.
        if constexpr (std::is_floating_point_v<T>)
            frame[i] = T(mean);
        else
            frame[i] = T(int64_t(mean));
    }
}

template <class T>
void averagePlane(uint8_t* frame, uint8_t* slot, double* sum, int64_t count, bool remove, uint32_t n)
{
    averageStep(reinterpret_cast<T*>(frame), reinterpret_cast<T*>(slot), sum, count, remove, n);
}
}  // namespace

statusT BioImageOnline::accumulateAverage()
{
    const uint32_t n = averageCount();
    if (n < 2)
        return kNoErr;
    if (!data_)
        return kErrGeneral;
    const int64_t plane = planeBytes(), count = pixelCount();
    const int64_t planesPerZ = firstFramePlaneCount(), planes = averagedPlaneCount();
    if (plane <= 0 || int64_t(frameRing_.size()) != plane * planes * int64_t(n) ||
        int64_t(runningSum_.size()) != count * planes)
        return kErrGeneral;
    void (*step)(uint8_t*, uint8_t*, double*, int64_t, bool, uint32_t) = nullptr;
    switch (pixelType) {
    case kPixelU8: step = averagePlane<uint8_t>; break;
    case kPixelS8: step = averagePlane<int8_t>; break;
    case kPixelS16: step = averagePlane<int16_t>; break;
    case kPixelU16:
    case kPixel12Bit:
    case kPixel14Bit: step = averagePlane<uint16_t>; break;
    case kPixelFloat: step = averagePlane<float>; break;
    default: return kErrGeneral;
    }
    const bool full = ringFilled >= n;
    const uint32_t slotIndex = full ? ringIndex : ringFilled;
    const uint32_t divisor = full ? n : ringFilled + 1;
    // Every plane of frame 0 (each channel it holds, in every z slice) is averaged on its own.
    uint8_t* slot = frameRing_.data() + int64_t(slotIndex) * plane * planes;
    for (int64_t z = 0, k = 0; z < std::max<int64_t>(zCount, 1); ++z)
        for (int64_t c = 0; c < planesPerZ; ++c, ++k) {
            uint8_t* frame = planeBytesAt(0, c, z);
            if (!frame)
                return kErrGeneral;
            step(frame, slot + k * plane, runningSum_.data() + k * count, count, full, divisor);
        }
    if (full)
        ringIndex = (ringIndex + 1) % n;
    else
        ++ringFilled;
    return kNoErr;
}

// ---- backup --------------------------------------------------------------------------------

statusT BioImageOnline::openBackup(const QString& path, int64_t maxPending)
{
    backup_.reset();
    backup_ = std::make_unique<CameraBackupWriter>(*this, path, maxPending);
    // The header is made here, where the run is set up (the main thread), not on the thread
    // that hands frame 0 over while the settings may change.
    backup_->prepareHeader();
    return kNoErr;
}

statusT BioImageOnline::closeBackup()
{
    if (!backup_)
        return kNoErr;
    backup_->waitIdle();
    const statusT r = backup_->firstError();
    backup_.reset();
    return r;
}

void BioImageOnline::backupFrame(int64_t frame)
{
    // The backup holds whole frames: an image of selected pixels has none to write.
    if (stored.sparsePixN > 0)
        return;
    if (backup_)
        backup_->writeFrame(frame);
}

// ---- plane kinds -----------------------------------------------------------------------------

int32_t BioImageOnline::planeKind(int64_t n) const
{
    return fura2PlaneKind(planeFlags, n);
}

int32_t BioImageOnline::planeKindAt(int64_t n) const
{
    const int64_t extra = fura2ExtraPlaneCount(planeFlags);
    if (n < extra)
        return planeKind(n);
    if (chanN > 1)
        return 1;
    if (n == extra && stored.firstF2)
        return 2;
    if (n != storedPlaneCount() - 1)
        return 1;
    return stored.lastF2 != 0 ? 2 : 1;
}

int64_t BioImageOnline::singleF2PlaneIndex() const
{
    if (!stored.firstF2 || chanN != 1)
        return -1;
    const int64_t extra = fura2ExtraPlaneCount(planeFlags);
    return storedPlaneCount() > extra ? extra : -1;
}

void BioImageOnline::stampRecordTime()
{
    using namespace std::chrono;
    const double t = duration<double>(system_clock::now().time_since_epoch()).count();
    recordTimeSec = saturatingTrunc<uint32_t>(t);
    recordTimeFraction = saturatingTrunc<uint16_t>((t - std::floor(t)) * 65535.0);
}

double readFocusPosition(FocusDriveLink& drive)
{
    const double reading = drive.position();
    UserDefault published(QStringLiteral("microscopeControl_focusPos"));
    if (!std::isfinite(reading)) {
        published.setValue(QStringLiteral("---"));
        return std::numeric_limits<double>::quiet_NaN();
    }
    drive.lastPositionUm = float(reading);
    double value = reading - double(float(drive.zeroOffset()));
    if (drive.isReversed())
        value = -value;
    published.setValue(value);
    return value;
}

// ---- frame layout ------------------------------------------------------------------------------

int64_t BioImageOnline::setFrameCount(int64_t n)
{
    imageFrameN = std::max<int64_t>(1, n);
    currentFrame = currentFrame < imageFrameN ? std::max<int64_t>(0, currentFrame) : imageFrameN - 1;
    return imageFrameN;
}

int64_t BioImageOnline::nonRegularPlaneCount() const
{
    int64_t n = fura2ExtraPlaneCount(planeFlags);
    if (chanN == 1)
        n += (stored.firstF2 ? 1 : 0) + (stored.lastF2 != 0 ? 1 : 0);
    return n;
}

int64_t BioImageOnline::setRegularFrames(int64_t n)
{
    const int64_t extra = nonRegularPlaneCount();
    imageFrameN = std::max<int64_t>(0, n) + extra;
    return imageFrameN - extra;
}

bool BioImageOnline::setDarkFlag(bool on)
{
    planeFlags = on ? uint16_t(planeFlags | 0x0001) : uint16_t(planeFlags & ~0x0001);
    return on;
}

std::pair<int64_t, int64_t> BioImageOnline::regularFrameRange() const
{
    const bool single = chanN == 1;
    const int64_t first = fura2ExtraPlaneCount(planeFlags) + (single && stored.firstF2 ? 1 : 0);
    const int64_t last = imageFrameN - 1 - (single && stored.lastF2 != 0 ? 1 : 0);
    return {first, last};
}

int64_t BioImageOnline::dataBlockSize() const
{
    return 4 * imageFrameN + frameBytes() * imageFrameN;
}

QString BioImageOnline::exposureFormat(double u, int64_t count)
{
    const double e = u * double(count);
    if (u >= 1 || e > 10)
        return QStringLiteral("%.0f");
    if (u >= 0.1 || e > 1)
        return QStringLiteral("%.1f");
    if (u >= 0.01 || e > 0.1)
        return QStringLiteral("%.2f");
    return QStringLiteral("%.3f");
}

namespace {
// One drag step of a fractional field is one unit of its last shown decimal ("%.1f": 0.1).
double slideStepOfFormat(const QString& format)
{
    const qsizetype dot = format.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return 1.0;
    bool ok = false;
    const int decimals = format.mid(dot + 1, format.size() - dot - 2).toInt(&ok);
    return ok && decimals > 0 ? std::pow(10.0, -std::min(decimals, 6)) : 1.0;
}
} // namespace

bool BioImageOnline::slideTextLimits(int tag, SlideLimits* out) const
{
    SlideLimits l;
    const QString duration = exposureFormat(timeUnitMs, exposureCount());
    // The frames that fit 50 GB; a frame of no bytes (no pixels, an unknown pixel type) counts
    // one byte rather than dividing by zero.
    const double frameBytes = std::max<double>(1.0, double(pixelCount()) * bytesPerPixelOf(pixelType));
    const double frameLimit = std::min(std::floor(50.0e9 / frameBytes), 2147483647.0);
    switch (tag) {
    case 9:
    case 11:
    case 12:
        // No back-end of this program reports a largest binning.
        l = {1.0, 50.0, true, 1.0, QStringLiteral("%.0f")};
        break;
    case 17:
        l = {1.0, frameLimit, true, 1.0, QStringLiteral("%.0f")};
        break;
    case 19:
        l = {0.1, double(frameIntervalCount()) * timeUnitMs * frameLimit / 1000.0, false, 0.1, QStringLiteral("%.1f")};
        break;
    case 22:
        l = {minimumExposureMs(), maximumExposureMs(), false, 0.0, duration};
        break;
    case 41:
        l = {1.0, maximumExposureMs(), false, 0.0, duration};
        break;
    case 81:
        l = {1.0, 10000.0, false, 0.0, duration};
        break;
    case 55:
    case 127:
        l = {minimumIntervalMs(), 2147483647.0, false, 0.0, duration};
        break;
    default:
        return false;
    }
    if (l.step == 0.0)
        l.step = slideStepOfFormat(l.format);
    if (out)
        *out = l;
    return true;
}

QString BioImageOnline::rotationText(double a)
{
    constexpr double kPi = 3.14159265358979323846;
    if (a > kPi)
        a -= 2 * kPi;
    return QString::asprintf("%.1f\u00B0", a * 180.0 / kPi);
}

// ---- display -----------------------------------------------------------------------------------

double BioImageOnline::pixelValueOf(const uint8_t* plane, int type, int64_t i)
{
    switch (type) {
    case 1:
        return plane[i];
    case 7:
        return int8_t(plane[i]);
    case 3: {
        int16_t v;
        std::memcpy(&v, plane + 2 * i, 2);
        return v;
    }
    case 6: {
        float v;
        std::memcpy(&v, plane + 4 * i, 4);
        return v;
    }
    default: {
        uint16_t v;
        std::memcpy(&v, plane + 2 * i, 2);
        return v;
    }
    }
}

bool BioImageOnline::grayPlane(int64_t frame, int64_t channel, double lo, double hi, std::vector<uint8_t>* out)
{
    out->clear();
    std::lock_guard<std::mutex> lock(imageLock);
    const uint8_t* plane = planeBytesAt(frame, channel, 0);
    if (!plane || bytesPerPixelOf(pixelType) == 0)
        return false;
    const int64_t n = pixelCount();
    if (!(lo < hi)) {
        lo = std::numeric_limits<double>::infinity();
        hi = -lo;
        for (int64_t i = 0; i < n; ++i) {
            const double v = pixelValueOf(plane, pixelType, i);
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    out->resize(size_t(n), 0);
    if (!(lo < hi))   // a flat or empty plane shows black
        return true;
    const double scale = 255.0 / (hi - lo);
    for (int64_t i = 0; i < n; ++i) {
        const double v = (pixelValueOf(plane, pixelType, i) - lo) * scale;
        (*out)[size_t(i)] = uint8_t(std::isnan(v) ? 0 : std::clamp(v, 0.0, 255.0));
    }
    return true;
}

void BioImageOnline::storeHardwareRecord(uint8_t* record) const
{
    std::memset(record, 0, kHardwareRecordSize);
    const uint32_t type = cameraType();
    std::memcpy(record, &type, sizeof type);
    if (backEnd_)
        backEnd_->storeCameraInfo(*this, record + sizeof type);
}

statusT BioImageOnline::applyHardwareRecord(const uint8_t* record)
{
    uint32_t type = 0;
    std::memcpy(&type, record, sizeof type);
    // Another camera's information means nothing to this one.
    if (type != cameraType())
        return kErrGeneral;
    return backEnd_ ? backEnd_->applyCameraInfo(*this, record + sizeof type) : kNoErr;
}

bool BioImageOnline::hasConfigDialog() const
{
    return backEnd_ && backEnd_->hasConfigDialog();
}

statusT BioImageOnline::runConfigDialog()
{
    return backEnd_ ? backEnd_->runConfigDialog(*this) : kErrCancel;
}
