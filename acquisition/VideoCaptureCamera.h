#pragma once
// A camera image whose frames come from a video device of the operating system through
// VideoCapture: the device streams while the camera is started, an exposure lasts until the
// device's next frame, and reading it turns the newest frame into one 8-bit grey plane (binned
// as the image's binning asks). Like every live image of the program it reports the dummy
// camera's type: what the device is does not change the records the image keeps.

#include "acquisition/BioImageOnline.h"
#include "acquisition/VideoCapture.h"

#include <memory>

class VideoCaptureCamera : public CameraBackEnd {
public:
    // The capture source, not set up yet.
    VideoCapture& capture() { return capture_; }
    // Sets up the device the ID names (empty: the first one) and waits for its first frame:
    // 0; 256 without a device; 268 when no frame came.
    statusT open(const QString& id);
    // The device's frame size (0 x 0 before its first frame).
    int32_t frameWidth() const { return int32_t(capture_.dim().x); }
    int32_t frameHeight() const { return int32_t(capture_.dim().y); }

    statusT start(BioImageOnline& image, bool continuing, float factor) override;
    statusT startExposure(BioImageOnline& image, int64_t frame, int32_t channel) override;
    statusT pollExposure(BioImageOnline& image, bool* running) override;
    statusT readChannel(BioImageOnline& image, int64_t frame, int32_t channel) override;
    statusT stop(BioImageOnline& image) override;

    // The newest frame as grey levels into an 8-bit plane of w x h pixels, each the mean of its
    // binX x binY block of the frame (blocks cut by the frame's edge are the mean of what lies
    // inside, pixels past it are 0): false when no frame is held.
    bool greyPlane(uint8_t* plane, int32_t w, int32_t h, int32_t binX, int32_t binY);

private:
    VideoCapture capture_;
    int64_t exposureFrom_ = 0;
};

// The camera image over a VideoCaptureCamera it owns. Its frame is the device's frame in binned
// pixels, one 8-bit plane: the size is taken anew whenever the data is laid out, so a stored
// layout or another binning never leaves it reading past the device's frame.
class VideoCaptureImage : public BioImageOnline {
public:
    VideoCaptureImage();
    ~VideoCaptureImage() override;
    VideoCaptureCamera& videoCamera() { return *camera_; }
    // Opens the device (VideoCaptureCamera::open) and lays the image out for its frame.
    statusT open(const QString& id);
    statusT clearData() override;
    // A stored record brings its display and exposure settings; the layout stays the device's.
    statusT setParamRecord(const uint8_t* record, bool keepLayout, bool native) override;

private:
    void layOut();
    std::unique_ptr<VideoCaptureCamera> camera_;
};

// The camera image a window that runs a camera of its own is given: frames of the first video
// capture device that opens, else the dummy camera laid out as w x h pixels of the pixel type.
std::unique_ptr<BioImageOnline> makeOwnCameraImage(int32_t w, int32_t h, int pixelType);
