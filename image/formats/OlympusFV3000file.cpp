#include "image/formats/OlympusFV3000file.h"

#include "ephys/data/PacketLocation.h"
#include "core/saturatingCast.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

OlympusFV3000file::OlympusFV3000file()
{
    formatCode = 16;
    isElopFormatFile_ = false;
}

OlympusFV3000file::~OlympusFV3000file()
{
    closing = true;
    if (loadDone_) {
        dispatch_semaphore_wait(loadDone_, DISPATCH_TIME_FOREVER);
        oirFile.reset();
        while (dispatch_semaphore_waiters(loadDone_) > 0)
            dispatch_semaphore_signal(loadDone_);
        loadDone_.reset();
    }
}

std::function<void(int64_t, int64_t, int64_t)>& OlympusFV3000file::planeReadHook()
{
    static std::function<void(int64_t, int64_t, int64_t)> hook;
    return hook;
}

QString OlympusFV3000file::cameraSettingsText(bool, const QString& separator) { return settingsText(separator); }

QString OlympusFV3000file::settingsText(const QString& separator) const
{
    if (!oirFile)
        return QString();
    QString text = QStringLiteral("Olympus FV3000");
    for (const auto& channel : oirFile->channels) {
        const QString piece = channel->description(separator);
        if (piece.isEmpty())
            continue;
        text += separator + piece;
    }
    return text;
}

int64_t OlympusFV3000file::flagIndex(int64_t t, int64_t z, int64_t c) const
{
    return (zCount * c + z) * frameCount + t;
}

bool OlympusFV3000file::planeLoaded(int64_t t, int64_t z, int64_t c) const
{
    std::lock_guard<std::mutex> l(progressLock_);
    if (t < 0 || z < 0 || c < 0 || t >= frameCount || z >= zCount || c >= chanN)
        return false;
    const int64_t i = flagIndex(t, z, c);
    return i < int64_t(planeFlags_.size()) && planeFlags_[size_t(i)] != 0;
}

void OlympusFV3000file::waitForLoading()
{
    std::unique_lock<std::mutex> l(progressLock_);
    progressChanged_.wait(l, [this] { return loadEnded_; });
}

void OlympusFV3000file::waitForFirstFrame()
{
    std::unique_lock<std::mutex> l(progressLock_);
    progressChanged_.wait(l, [this] { return loadEnded_ || loadedFrameCount.load() >= 1; });
}

void OlympusFV3000file::postProgressNotice()
{
    // The notice runs later on the main thread: it finds out then whether the image is still there.
    dispatch_async(dispatch_get_main_queue(), [this, alive = lifeToken()] {
        if (alive.expired())
            return;
        sendToChildWindows(kFrameDataChangedMessage);
        timeCoursesStale = true;
    });
}

void OlympusFV3000file::advanceLoadedFrames()
{
    const int64_t T = frameCount, Z = zCount, C = chanN;
    int64_t n = loadedFrameCount.load();
    for (;;) {
        if (n >= T)
            break;
        bool whole = true;
        for (int64_t c = 0; c < C && whole; ++c)
            for (int64_t z = 0; z < Z && whole; ++z)
                whole = planeFlags_[size_t(flagIndex(n, z, c))] != 0;
        if (!whole)
            break;
        ++n;
        loadedFrameCount = n;
        // Readers of a frame wait until it is whole.
        frameArrival.set(n);
        const auto now = std::chrono::steady_clock::now();
        if (n == frameCount || std::chrono::duration<double>(now - stopwatch_).count() > kProgressInterval) {
            postProgressNotice();
            stopwatch_ = now;
        }
    }
    progressChanged_.notify_all();
}

void OlympusFV3000file::loadPlanesOf(int64_t t, int64_t z)
{
    const int64_t C = chanN;
    if (sharedStatus.load() == 0) {
        for (int64_t c = 0; c < C && !closing.load() && sharedStatus.load() == 0; ++c) {
            if (const auto& hook = planeReadHook())
                hook(t, z, c);
            // The frame's own address: readers of the frame wait for this very read.
            const statusT st =
                oirFile->readPlane((zCount * t + z) * C + c, storedDataPtr(t, c, z), int64_t(planeBytes()));
            if (st != 0) {
                statusT none = 0;
                sharedStatus.compare_exchange_strong(none, st);
            }
            std::lock_guard<std::mutex> l(progressLock_);
            planeFlags_[size_t(flagIndex(t, z, c))] = 1;
        }
    }
    std::lock_guard<std::mutex> l(progressLock_);
    advanceLoadedFrames();
}

void OlympusFV3000file::startLoading()
{
    {
        std::lock_guard<std::mutex> l(progressLock_);
        loadEnded_ = false;
        stopwatch_ = std::chrono::steady_clock::now();
    }
    loadDone_ = dispatch_semaphore_create(0);
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [this] {
        dispatch_queue_t queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
        const size_t T = size_t(frameCount), Z = size_t(zCount);
        dispatch_apply(T, queue, [this, Z, queue](size_t t) {
            dispatch_apply(Z, queue, [this, t](size_t z) { loadPlanesOf(int64_t(t), int64_t(z)); });
        });
        // The semaphore outlives this block's last use of the image: the destructor waits on it.
        dispatch_semaphore_t done = loadDone_;
        {
            std::lock_guard<std::mutex> l(progressLock_);
            loadEnded_ = true;
            progressChanged_.notify_all();
        }
        // Frames that never became whole (a plane failed) answer with what they have.
        frameArrival.set(std::numeric_limits<int64_t>::max());
        dispatch_semaphore_signal(done);
    });
}

void OlympusFV3000file::applyColourTables()
{
    bool any = false;
    for (size_t i = 0; i < oirFile->channels.size(); ++i) {
        const std::vector<vec3<uint16_t>>& colours = oirFile->channels[i]->colours;
        if (colours.empty())
            continue;
        uint16_t red[256] = {}, green[256] = {}, blue[256] = {};
        for (size_t k = 0; k < 256 && k < colours.size(); ++k) {
            red[k] = colours[k].x;
            green[k] = colours[k].y;
            blue[k] = colours[k].z;
        }
        const int index = int(int16_t(int(i) - 10));
        keepOwnColorTable(QStringLiteral("fv3000[%1]").arg(i + 1), index, red, green, blue);
        any = true;
        if (i < 5) {
            dispLut[i].lutID = index;
            dispLut[i].inverted = false;
            if (channelLut.size() <= i)
                channelLut.resize(i + 1, 0);
            channelLut[i] = index;
        }
    }
    (void)any;
}

statusT OlympusFV3000file::open(PacketLocation* request, const fileT* paramFile, bool show)
{
    if (!request)
        return kErrGeneral;
    // A second open while the planes of the first still load: the running job keeps reading
    // into the frames that are about to be replaced, so it is let finish first.
    if (loadDone_)
        waitForLoading();
    if (!oirFile)
        oirFile = std::make_unique<OIRformatFile>();
    setFile(request->file);
    fileT named(request->file);
    named.setupURL();
    const QString path = named.url.toLocalFile();
    if (path.isEmpty())
        return kErrGeneral;
    if (const statusT st = oirFile->open(path); st != 0)
        return st;
    OIRformatFile& oir = *oirFile;

    // What the geometry needs before anything is allocated. The counts come from the file: an
    // image that declares far more pixel data than the file set holds (allowing for continuation
    // files that went missing) is refused instead of being allocated.
    const QString fileName = QFileInfo(path).fileName();
    if (oir.X.count < 1 || oir.Y.count < 1 || oir.C.count < 1 || oir.T.count < 1 || oir.pixelBlocks.empty())
        return errorMessage("The file \"%@\" holds no image that can be read.", fileName);
    if (oir.bitCounts < 1 || oir.bitCounts > 16)
        return errorMessage("The file \"%@\" stores %d bits per pixel, which cannot be read.", fileName,
                            int(oir.bitCounts));
    const int type = oir.bitCounts <= 8 ? kPixelU8 : kPixelU16;
    long double fileSetBytes = 0;
    for (const QString& f : oir.fileSet())
        fileSetBytes += (long double)QFileInfo(f).size();
    const long double declared = (long double)oir.X.count * oir.Y.count * (type == kPixelU8 ? 1 : 2) * oir.C.count
                                 * std::max(oir.Z.count, 1) * oir.T.count;
    if (declared > 8 * fileSetBytes + (1 << 20))
        return errorMessage("The file \"%@\" declares more image data than its files hold.", fileName);

    // Record time, data ID, pixel type and sizes.
    recordTimeSec = uint32_t(std::clamp<int64_t>(oir.creationTime, 0, UINT32_MAX));
    recordTimeFraction = 0;
    if (oir.creationFractionDigits > 0 && oir.creationFractionDigits <= 9 && oir.creationFraction > 0)
        recordTimeFraction = uint16_t(std::min<long double>(
            65535.0L * oir.creationFraction / std::pow(10.0L, oir.creationFractionDigits), 65535.0L));
    setDataID(named.nameWOext().toUtf8().constData(), true);
    setDtype(type, false);
    pixelType = type;
    if (oir.pixelSizeX > 0)
        pixelSizeUm = float(oir.pixelSizeX);
    if (oir.pixelSizeX > 0 && oir.pixelSizeY > 0)
        setPixelAspectRatio(oir.pixelSizeY / oir.pixelSizeX);
    if (oir.Z.step > 0)
        stored.zIntervalUm = float(oir.Z.step);

    // Geometry and counts.
    const int w = oir.X.count, h = oir.Y.count;
    resetImageArea(rectT<int>(0, 0, w, h), rectT<int>(0, 0, w, h), vec2<int>(1, 1));
    setChanN(oir.C.count);
    setFrameCount(oir.T.count);
    zCount = std::max<int64_t>(oir.Z.count, 1);
    currentZ = std::clamp<int64_t>(currentZ, 0, zCount - 1);
    setLapseInterval(saturatingTrunc<int64_t>(double(float(oir.T.step)) / timeUnitMs));

    // The frames; without them there is nothing to load into.
    if (const statusT st = clearData(); st != 0)
        return st;

    // Background loading of every plane.
    {
        std::lock_guard<std::mutex> l(progressLock_);
        loadedFrameCount = 0;
        planeFlags_.assign(size_t(frameCount * zCount * chanN), 0);
    }
    frameArrival.set(0);
    startLoading();
    setDataLoaded(sharedStatus.load() == 0);

    // The display ranges and colour tables read frame 0: they wait until it is in.
    waitForFirstFrame();
    for (int64_t c = 0; c < chanN; ++c) {
        const vec2<double> mm = frameMinMax(0, int(c), 0, false);
        curDispRecord->lutMin = mm.x;
        curDispRecord->lutMax = mm.y;
        curDispRecord->dispMin = mm.x;
        curDispRecord->dispMax = mm.y;
    }
    applyColourTables();

    if (paramFile) {
        explicitParamFile.set(*paramFile);
        hasExplicitParamFile = true;
    }
    const statusT paramStatus = loadExternalPrefFile(-1);
    if (paramFile)
        hasExplicitParamFile = false;
    if (show)
        openWindow(1, fileName, nullptr, 1, -1, 0);
    if (paramStatus != 0)
        setChannelDisplaysFromFirstFrame();
    if (show)
        setNeedsRedisplay();

    if (roiList.count() > 0) {
        statusT st = roisChanged();
        if (st == 0) {
            showPlotWindows(true);
            sendToChildWindows(kFrameDataChangedMessage);
        }
        if (st != 0) {
            statusT none = 0;
            sharedStatus.compare_exchange_strong(none, st);
        }
    }
    return sharedStatus.load();
}
