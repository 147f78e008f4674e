#include "acquisition/MovieRecorder.h"

#include "acquisition/BioImageOnline.h"
#include "image/core/ImageBase.h"
#include "platform/movie/MovieWriter.h"
#include "core/pref.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/saturatingCast.h"
#include "ui/wincNS.h"
#include "image/core/frameMinMax.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

double movieWallNow()
{
    return double(QDateTime::currentMSecsSinceEpoch()) * 1e-3;
}

QDateTime movieLocalTime(double unixSec)
{
    return QDateTime::fromMSecsSinceEpoch(saturatingTrunc<int64_t>(std::floor(unixSec * 1000.0)));
}

}  // namespace

MovieRecorder::MovieRecorder(std::unique_ptr<BioImageOnline> camera)
    : tempDir_(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qorvane-movie-XXXXXX"))),
      cam_(std::move(camera))
{
}

MovieRecorder::~MovieRecorder()
{
    stopFlag_ = true;
    if (worker_.joinable())
        worker_.join();
    // The folder goes with what it holds.
    tempDir_.reset();
}

QString MovieRecorder::title() const
{
    return cam_->cameraName() + QStringLiteral(" movie recorder");
}

QString MovieRecorder::tempPath() const
{
    // Without a folder of its own (a temporary folder that cannot be written) the movie has no
    // place: the writer's open of no path fails and says so, and there is nothing to save.
    if (!tempDir_->isValid())
        return QString();
    return tempDir_->path() + QLatin1Char('/') + title() + QStringLiteral(".mov");
}

QString MovieRecorder::fileName(double startSec, const QString& cameraName)
{
    const QDateTime t = movieLocalTime(startSec);
    const QDate d = t.date();
    const QTime c = t.time();
    return QString::asprintf("%02d%02d%02d_%02d%02d%02d_", d.year() % 100, d.month(), d.day(), c.hour(), c.minute(),
                             c.second()) +
           cameraName + QStringLiteral(".mov");
}

QString MovieRecorder::timeText(double sec)
{
    const int64_t n = saturatingTrunc<int64_t>(sec);
    const int ms = saturatingTrunc<int>((sec - double(n)) * 1000.0);
    return QString::asprintf("%02lld:%02lld:%02lld.%03d", static_cast<long long>(n / 3600),
                             static_cast<long long>((n / 60) % 60), static_cast<long long>(n % 60), ms);
}

MovieRecorder::LabelPainter& MovieRecorder::labelPainter()
{
    static LabelPainter painter;
    return painter;
}

std::pair<int, int> MovieRecorder::pictureSize(int w, int h) const
{
    const double yRatio = cam_->stored.yRatio > 0 ? cam_->stored.yRatio : 100.0;
    const double m = std::isfinite(magnification) && magnification > 0 ? magnification : 100.0;
    // A zoom is kept within what a movie frame can be (the writer refuses larger ones).
    const int W = std::clamp(saturatingTrunc<int>(double(w) * m / 100.0), 1, 8192);
    const int H = std::clamp(saturatingTrunc<int>(double(h) * m / 100.0 * yRatio / 100.0), 1, 8192);
    return {W, H};
}

bool MovieRecorder::renderPicture(std::vector<uint8_t>* bgra, int* width, int* height)
{
    BioImageOnline& cam = *cam_;
    DispLutRecord& r = cam.stored.views[BioImage::kViewF1];
    if (params.autoGain) {
        std::lock_guard<std::mutex> lock(cam.imageLock);
        const uint8_t* plane = cam.planeBytesAt(0, 0, 0);
        if (!plane || cam.width <= 0 || cam.height <= 0 || BioImageOnline::bytesPerPixelOf(cam.pixelType) == 0)
            return false;
        const vec2<double> range = planeMinMax(cam.pixelType, plane, cam.width, cam.height, 0, 0, false);
        r.dispMin = range.x;
        r.dispMax = range.y;
        ImageBase::normaliseDispRange(r);
    }
    // The picture the camera image's window shows: the frame through the display mode, the
    // display range and colour table of the record.
    if (cam.renderDisplay(0, &r) != 0)
        return false;
    int w = 0, h = 0;
    const uint32_t* shown = cam.displayPixels(&w, &h);
    if (!shown)
        return false;
    // The zoom: each picture pixel shows the frame pixel under its centre.
    const auto [W, H] = pictureSize(w, h);
    // Every row reads the same frame columns: they are worked out once.
    std::vector<int64_t> columns(static_cast<size_t>(W));
    for (int x = 0; x < W; ++x)
        columns[size_t(x)] = std::min<int64_t>(w - 1, (int64_t(2 * x + 1) * w) / (2 * int64_t(W)));
    bgra->resize(size_t(W) * size_t(H) * 4);
    for (int y = 0; y < H; ++y) {
        const int64_t sy = std::min<int64_t>(h - 1, (int64_t(2 * y + 1) * h) / (2 * int64_t(H)));
        const uint32_t* row = shown + sy * w;
        uint8_t* out = bgra->data() + size_t(y) * size_t(W) * 4;
        for (int x = 0; x < W; ++x, out += 4) {
            const uint32_t c = row[columns[size_t(x)]];
            out[0] = uint8_t(c);
            out[1] = uint8_t(c >> 8);
            out[2] = uint8_t(c >> 16);
            out[3] = 255;
        }
    }
    *width = W;
    *height = H;
    return true;
}

QString MovieRecorder::frameTimeLabel(double unixSec)
{
    const QDateTime t = movieLocalTime(unixSec);
    const QDate d = t.date();
    const QTime c = t.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(), d.month(), d.day(), c.hour(), c.minute(),
                             c.second(), c.msec());
}

void MovieRecorder::setupCamera()
{
    cam_->prepareAcquisition();
    const int32_t bin = saturatingTrunc<int32_t>(params.bin);
    cam_->setBinningX(bin);
    cam_->setBinningY(bin);
    cam_->releaseData();
    if (params.exposeMs > params.intervalMs)
        params.intervalMs = params.exposeMs;
}

statusT MovieRecorder::run(bool record, bool saving)
{
    if (running_)
        return kErrGeneral;
    if (worker_.joinable())
        worker_.join();
    cam_->setExposureCount(saturatingTrunc<int64_t>(params.exposeMs / cam_->timeUnitMs));
    auto start = [this] {
        const statusT st = cam_->clearData();
        return st != 0 ? st : cam_->startCamera();
    };
    statusT r = start();
    if (r != 0) {
        // A camera that cannot be brought back says nothing here; one that can is set up and
        // started once more, and only that second failure is shown.
        if (cam_->initCamera() != 0)
            return r;
        setupCamera();
        if ((r = start()) != 0) {
            alertErrorCode(r);
            return r;
        }
    }
    running_ = true;
    recording_ = record;
    pausing_ = false;
    stopFlag_ = false;
    worker_ = std::thread([this, record, saving] { runLoop(record, saving); });
    return 0;
}

bool MovieRecorder::waitForEnd(int timeoutMs)
{
    // Nothing to wait for: no turn of the event loop, which the window's destructor would
    // otherwise run among widgets half taken down.
    if (!running_)
        return true;
    return qvRunMainQueueUntil([this] { return !running_; },
                               dispatch_time(DISPATCH_TIME_NOW, int64_t(timeoutMs) * NSEC_PER_MSEC));
}

void MovieRecorder::writerLoop()
{
    MovieWriter w;
    MovieWriter::Settings settings;
    settings.frameRate = params.intervalMs > 0 ? 1000.0 / params.intervalMs : 0;
    settings.preset = "veryfast";
    settings.software = "Qorvane";
    settings.creationUnixSec = writerCreationSec_;
    statusT st = w.open(writerPath_.toStdString(), writerWidth_, writerHeight_, settings);
    for (;;) {
        Frame f;
        {
            std::unique_lock<std::mutex> lock(qLock_);
            qCv_.wait(lock, [this] { return writerDone_ || !queue_.empty(); });
            if (queue_.empty())
                break;
            f = std::move(queue_.front());
            queue_.pop_front();
        }
        qCv_.notify_all();
        if (st == 0 && (st = w.append(f.bgra.data(), int64_t(writerWidth_) * 4, f.ptsMs)) == 0)
            ++framesWritten_;
    }
    if (st == 0)
        st = w.finish(std::max<int64_t>(1, writerEndMs_));
    if (st != 0) {
        w.abandon();
        const QString text = QStringLiteral("The movie \"%1\" could not be written: %2\n")
                                 .arg(writerPath_, QString::fromStdString(w.errorText()));
        dispatch_async(dispatch_get_main_queue(), [text] { appendToLog(text); });
    }
    writerStatus_ = st;
}

void MovieRecorder::runLoop(bool record, bool saving)
{
    BioImageOnline& cam = *cam_;
    cam.dataLoaded = true;
    statusT st = 0;
    bool camRunning = true;
    double interval = 0;
    double lastStart = BioImageOnline::now();
    bool movieOpen = false;
    double startSec = 0, lastFrameSec = 0;
    std::vector<uint8_t> picture;
    while (!stopFlag_) {
        if (pausing_) {
            if (camRunning) {
                cam.finishExposure();
                camRunning = false;
            }
            // Paused: looked at again shortly, without spinning a core.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (!camRunning) {
            if ((st = cam.startCamera()) != 0)
                break;
            camRunning = true;
        }
        // Frames start one interval apart, start to start; the interval is read anew each time.
        const double waitMs = interval - (BioImageOnline::now() - lastStart) * 1000.0;
        if (waitMs > 0)
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(waitMs));
        interval = params.intervalMs;
        lastStart = BioImageOnline::now();
        if ((st = cam.grabToDisplay()) != 0)
            break;
        const double wall = movieWallNow();
        // A pause asked for while this frame was awaited or exposed keeps it out of the movie:
        // every recorded frame comes before the pause, however late a busy machine hands it.
        const bool pausedMeanwhile = pausing_;
        // The picture as shown: display range (set from the frame with automatic gain), colour
        // table and zoom.
        int picW = 0, picH = 0;
        const bool shown = renderPicture(&picture, &picW, &picH);
        if (record && shown && !pausedMeanwhile) {
            if (!movieOpen) {
                QString folder = params.folderPath;
                if (folder.isEmpty())
                    folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
                writerPath_ = saving ? folder + QLatin1Char('/') + fileName(wall, cam.cameraName()) : tempPath();
                writerWidth_ = picW;
                writerHeight_ = picH;
                writerDone_ = false;
                queue_.clear();
                framesWritten_ = framesSkipped_ = 0;
                writerCreationSec_ = wall;
                writer_ = std::thread([this] { writerLoop(); });
                startSec = wall;
                startSec_ = wall;
                movieOpen = true;
            }
            Frame f;
            f.ptsMs = saturatingTrunc<int64_t>((wall - startSec) * 1000.0);
            // A zoom changed during the recording keeps the movie's size: the picture is drawn
            // again at the size the movie started with.
            if (picW != writerWidth_ || picH != writerHeight_) {
                f.bgra.assign(size_t(writerWidth_) * size_t(writerHeight_) * 4, 0);
                for (int y = 0; y < writerHeight_; ++y)
                    for (int x = 0; x < writerWidth_; ++x) {
                        const size_t from = (size_t(int64_t(y) * picH / writerHeight_) * size_t(picW) +
                                             size_t(int64_t(x) * picW / writerWidth_)) * 4;
                        std::memcpy(&f.bgra[(size_t(y) * size_t(writerWidth_) + size_t(x)) * 4], &picture[from], 4);
                    }
            } else {
                f.bgra = picture;
            }
            // Each recorded frame carries its time, drawn into the picture.
            if (const LabelPainter& paint = labelPainter())
                paint(f.bgra.data(), writerWidth_, writerHeight_, frameTimeLabel(wall));
            bool full;
            {
                std::lock_guard<std::mutex> lock(qLock_);
                full = int64_t(queue_.size()) >= queueLimit;
                if (!full)
                    queue_.push_back(std::move(f));
            }
            if (full) {
                ++framesSkipped_;
                const QString text = QStringLiteral("Movie recorder: a frame at %1 was skipped, the writer is behind.\n")
                                         .arg(timeText(wall - startSec));
                dispatch_async(dispatch_get_main_queue(), [text] { appendToLog(text); });
            } else {
                qCv_.notify_all();
            }
            lastFrameSec = wall;
        }
        ++framesShown_;
    }
    if (camRunning)
        cam.finishExposure();
    lastMovie_.clear();
    if (movieOpen) {
        {
            std::lock_guard<std::mutex> lock(qLock_);
            // The last frame lasts one interval.
            writerEndMs_ = saturatingTrunc<int64_t>((lastFrameSec - startSec) * 1000.0) +
                           std::max<int64_t>(1, saturatingTrunc<int64_t>(params.intervalMs));
            writerDone_ = true;
        }
        qCv_.notify_all();
        // The movie is offered only once it is whole.
        writer_.join();
        if (writerStatus_ == 0)
            lastMovie_ = writerPath_;
        else if (st == 0)
            st = writerStatus_;
        lastLengthSec_ = lastFrameSec - startSec;
    }
    lastStatus_ = st;
    recording_ = false;
    running_ = false;
}

QString MovieRecorder::prefKey() const
{
    return QStringLiteral("BioImageMovie_") + cam_->cameraName();
}

void MovieRecorder::loadSettings()
{
    const QString k = prefKey() + QLatin1Char('.');
    params.bin = Pref(k + QStringLiteral("bin")).doubleValue(1);
    params.intervalMs = Pref(k + QStringLiteral("intervalMs")).doubleValue(33);
    params.exposeMs = Pref(k + QStringLiteral("exposeMs")).doubleValue(33);
    params.autoGain = Pref(k + QStringLiteral("autoGain")).getBool(true);
    Pref folder(k + QStringLiteral("folderPath"));
    params.folderPath = folder.value().toString();
    if (params.folderPath.isEmpty()) {
        params.folderPath = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        folder.setValue(params.folderPath);
    }
}

rectT<double> MovieRecorder::storedWindowFrame()
{
    return Pref(prefKey() + QStringLiteral(".windowLocation")).getRect(rectT<double>(100, 100, 269, 226));
}

statusT MovieRecorder::applyStoredRecords()
{
    const QString k = prefKey() + QLatin1Char('.');
    statusT first = kNoErr;
    const QByteArray param = Pref(k + QStringLiteral("BioImageParam")).value().toByteArray();
    if (size_t(param.size()) >= size_t(BioImage::kParamRecordSize)) {
        const statusT st = cam_->setParamRecord(reinterpret_cast<const uint8_t*>(param.constData()), false, true);
        if (st != kNoErr)
            first = st;
    }
    const QByteArray hw = Pref(k + QStringLiteral("BioImageHardwareParam")).value().toByteArray();
    if (size_t(hw.size()) >= BioImageOnline::kHardwareRecordSize) {
        const statusT st = cam_->applyHardwareRecord(reinterpret_cast<const uint8_t*>(hw.constData()));
        if (st != kNoErr && first == kNoErr)
            first = st;
    }
    return first;
}

void MovieRecorder::storeRecords()
{
    const QString k = prefKey() + QLatin1Char('.');
    QByteArray hw(int(BioImageOnline::kHardwareRecordSize), '\0');
    cam_->storeHardwareRecord(reinterpret_cast<uint8_t*>(hw.data()));
    Pref(k + QStringLiteral("BioImageHardwareParam")).setValue(hw);
    // A record the camera image could not give leaves the stored one as it is.
    QByteArray param(int(BioImage::kParamRecordSize), '\0');
    if (cam_->getParamRecord(reinterpret_cast<uint8_t*>(param.data()), true) == kNoErr)
        Pref(k + QStringLiteral("BioImageParam")).setValue(param);
}

statusT MovieRecorder::config()
{
    if (running_)
        return kErrGeneral;
    const statusT st = cam_->runConfigDialog();
    setupCamera();
    return st;
}

void MovieRecorder::storeSettings(const rectT<double>& windowFrame)
{
    const QString k = prefKey() + QLatin1Char('.');
    Pref(k + QStringLiteral("bin")).setValue(params.bin);
    Pref(k + QStringLiteral("intervalMs")).setValue(params.intervalMs);
    Pref(k + QStringLiteral("exposeMs")).setValue(params.exposeMs);
    Pref(k + QStringLiteral("autoGain")).setValue(params.autoGain);
    Pref(k + QStringLiteral("folderPath")).setValue(params.folderPath);
    Pref(k + QStringLiteral("windowLocation")).setValue(stringFromRect(windowFrame));
    storeRecords();
}

statusT MovieRecorder::saveAs(const QString& path)
{
    const QString temp = tempPath();
    if (running_ || !QFile::exists(temp))
        return kErrNothingChanged;
    // The temporary movie is the only copy: a target in the way keeps it where it is.
    if (QFile::exists(path))
        return errorMessage("The file \"%@\" already exists.", path);
    if (!QFile::rename(temp, path) && !(QFile::copy(temp, path) && QFile::remove(temp)))
        return errorMessage("The movie could not be moved to \"%@\".", path);
    if (lastMovie_ == temp)
        lastMovie_ = path;
    return 0;
}
