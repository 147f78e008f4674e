// The platform's capture devices in the started program: the opener the start-up installs lists
// the V4L2 devices of its folder; without one a video source is set up as without a device.
#include "tests/app/startup/startedProgram.h"

#include "acquisition/V4l2VideoDevice.h"
#include "acquisition/VideoCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The program's opener over another folder than /dev for the test's time.
class DeviceFolder {
public:
    explicit DeviceFolder(const QString& folder) { installVideoCaptureDevices(folder); }
    ~DeviceFolder() { installVideoCaptureDevices(); }
};

} // namespace

TEST(VideoDevicesStartUp, aFolderWithoutCaptureDevicesGivesTheNoDeviceAnswers)
{
    startedProgram::delegate();
    ASSERT_TRUE(VideoCapture::opener());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"no entry", [] {}},
        {"a plain file named video0",
         [&] {
             QFile f(dir.filePath("video0"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("not a camera");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        DeviceFolder folder(dir.path());
        EXPECT_TRUE(listV4l2CaptureDevices(dir.path()).isEmpty());
        VideoCapture v;
        // Named or not, no device: 256, nothing known of a frame, no frame comes.
        EXPECT_EQ(v.setupWithVideoDeviceID(QString()), kErrGeneral);
        EXPECT_EQ(v.setupWithVideoDeviceID(dir.filePath("video0")), kErrGeneral);
        EXPECT_FALSE(v.ready());
        EXPECT_EQ(v.startSession(), kErrGeneral);
        EXPECT_EQ(v.frameN(), 0);
        EXPECT_TRUE(v.videoDeviceID().isEmpty());
    }
    // The file is left as it was.
    QFile f(dir.filePath("video0"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("not a camera"));
}

// The first frame never comes without a device: the wait ends with the time-out.
TEST(VideoDevicesStartUp, waitingForAFirstFrameWithoutADeviceTimesOut)
{
    startedProgram::delegate();
    QTemporaryDir dir;
    DeviceFolder folder(dir.path());
    VideoCapture v;
    EXPECT_EQ(v.waitSetup(), 0);   // nothing set up: nothing to wait for
    ASSERT_EQ(v.setupWithVideoDeviceID(QString()), kErrGeneral);
    EXPECT_EQ(v.waitSetup(), kErrTimeout);
}
