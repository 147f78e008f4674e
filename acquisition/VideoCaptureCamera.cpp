#include "acquisition/VideoCaptureCamera.h"

#include <algorithm>
#include <mutex>

statusT VideoCaptureCamera::open(const QString& id)
{
    if (const statusT st = capture_.setupWithVideoDeviceID(id); st != 0)
        return st;
    if (const statusT st = capture_.waitSetup(); st != 0)
        return st;
    return capture_.ready() ? kNoErr : kErrTimeout;
}

statusT VideoCaptureCamera::start(BioImageOnline&, bool, float)
{
    // The device streams from the start of the camera to its stop; each exposure takes the next
    // frame it delivers.
    return capture_.isRunning() ? kNoErr : capture_.startSession();
}

statusT VideoCaptureCamera::startExposure(BioImageOnline&, int64_t, int32_t)
{
    exposureFrom_ = capture_.frameN();
    return kNoErr;
}

statusT VideoCaptureCamera::pollExposure(BioImageOnline&, bool* running)
{
    const bool arrived = capture_.frameN() > exposureFrom_;
    *running = !arrived;
    // A device that stopped on its own (a camera unplugged, a failed read) sends nothing more:
    // the exposure fails at once instead of waiting out the time limit.
    if (!arrived && !capture_.isRunning())
        return kErrGeneral;
    return kNoErr;
}

statusT VideoCaptureCamera::readChannel(BioImageOnline& image, int64_t frame, int32_t channel)
{
    if (image.pixelType != BioImage::kPixelU8)
        return kErrNotSupported;
    uint8_t* plane = image.planeBytesAt(frame, channel, 0);
    if (!plane)
        return kErrGeneral;
    return greyPlane(plane, image.width, image.height, image.binningX, image.binningY) ? kNoErr : kErrGeneral;
}

statusT VideoCaptureCamera::stop(BioImageOnline&)
{
    capture_.stopSession();
    return kNoErr;
}

bool VideoCaptureCamera::greyPlane(uint8_t* plane, int32_t w, int32_t h, int32_t binX, int32_t binY)
{
    const int64_t fw = int64_t(capture_.dim().x), fh = int64_t(capture_.dim().y);
    if (!plane || w < 1 || h < 1 || fw < 1 || fh < 1)
        return false;
    const int64_t bx = std::max<int32_t>(1, binX), by = std::max<int32_t>(1, binY);
    std::lock_guard<std::mutex> lock(capture_.lockBuf);
    const std::vector<uint8_t>& buf = capture_.imageBuf();
    const int64_t n = capture_.planeLength();
    // Plane rows keep the device's row padding: pixel (x, y) lies at y x stride + x.
    const int64_t stride = n / fh;
    if (n < 1 || stride < fw)
        return false;
    const uint8_t* red = buf.data();
    const uint8_t* green = red + n;
    const uint8_t* blue = green + n;
    for (int64_t y = 0; y < h; ++y) {
        const int64_t y0 = y * by, y1 = std::min(fh, y0 + by);
        for (int64_t x = 0; x < w; ++x) {
            const int64_t x0 = x * bx, x1 = std::min(fw, x0 + bx);
            int64_t sum = 0, count = 0;
            for (int64_t sy = y0; sy < y1; ++sy)
                for (int64_t sx = x0; sx < x1; ++sx) {
                    const int64_t i = sy * stride + sx;
                    // Luma of the BT.601 weights, in thousandths.
                    sum += 299 * int64_t(red[i]) + 587 * int64_t(green[i]) + 114 * int64_t(blue[i]);
                    ++count;
                }
            plane[y * w + x] = count ? uint8_t((sum + 500 * count) / (1000 * count)) : 0;
        }
    }
    return true;
}

// ---- the image ----------------------------------------------------------------------------------

VideoCaptureImage::VideoCaptureImage() : camera_(std::make_unique<VideoCaptureCamera>())
{
    setBackEnd(camera_.get());
}

VideoCaptureImage::~VideoCaptureImage()
{
    // What the base's teardown still does goes to the dummy camera: the device goes first.
    setBackEnd(nullptr);
}

statusT VideoCaptureImage::open(const QString& id)
{
    const statusT st = camera_->open(id);
    if (st == 0)
        layOut();
    return st;
}

void VideoCaptureImage::layOut()
{
    const int32_t fw = camera_->frameWidth(), fh = camera_->frameHeight();
    if (fw < 1 || fh < 1)
        return;
    setGeometry(std::max<int32_t>(1, fw / binningX), std::max<int32_t>(1, fh / binningY), kPixelU8, 1, 1, 1);
}

statusT VideoCaptureImage::clearData()
{
    layOut();
    return BioImageOnline::clearData();
}

statusT VideoCaptureImage::setParamRecord(const uint8_t* record, bool, bool native)
{
    return BioImageOnline::setParamRecord(record, true, native);
}

std::unique_ptr<BioImageOnline> makeOwnCameraImage(int32_t w, int32_t h, int pixelType)
{
    auto video = std::make_unique<VideoCaptureImage>();
    if (video->open(QString()) == 0)
        return video;
    video.reset();
    auto dummy = std::make_unique<BioImageOnline>();
    if (BioImageOnline::bytesPerPixelOf(pixelType) == 0)
        pixelType = BioImage::kPixelU8;
    dummy->setGeometry(std::max<int32_t>(1, w), std::max<int32_t>(1, h), pixelType, 1, 1, 1);
    return dummy;
}
