#pragma once
// The movie recorder of a camera image without its window: it runs one live camera image on its
// own, shows the frames as they arrive (monitor), records them into an H.264 QuickTime movie (into
// a temporary file the user may then save, or straight into a folder under a dated name), pauses,
// and keeps the settings of its camera type. The frames are encoded on a writer thread of their
// own behind a bounded queue; a frame that finds the queue full is skipped and said in the Log.

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/geometry.h"
#include "core/qvStatus.h"

class BioImageOnline;

class MovieRecorder {
public:
    struct Params {
        double bin = 1;
        double intervalMs = 33;
        double exposeMs = 33;
        bool autoGain = true;
        QString folderPath;   // the folder of saving record runs (empty: the Desktop)
    };

    // Takes the camera image (owned, deleted with the recorder).
    explicit MovieRecorder(std::unique_ptr<BioImageOnline> camera);
    ~MovieRecorder();
    MovieRecorder(const MovieRecorder&) = delete;
    MovieRecorder& operator=(const MovieRecorder&) = delete;

    BioImageOnline& camera() { return *cam_; }
    Params params;
    // The camera type's name + " movie recorder".
    QString title() const;
    // The temporary movie: the title + ".mov" in a folder of this recorder's own inside the
    // temporary folder (only its user may enter it; removed with the recorder), so that two programs recording with one camera type never take, overwrite or
    // remove each other's movie, and nobody else can put a file or link in its place.
    QString tempPath() const;
    // "yymmdd_hhmmss_<camera>.mov" of a start time (seconds since 1970, local time).
    static QString fileName(double startSec, const QString& cameraName);
    // Seconds as "hh:mm:ss.mmm", hours not wrapped.
    static QString timeText(double sec);
    // The time label of a recorded frame: "yyyy-mm-dd hh:mm:ss.mmm" in local time.
    static QString frameTimeLabel(double unixSec);

    // The display zoom of the camera image, percent; the vertical pixel ratio is the image's own.
    double magnification = 100;
    // The picture of the current frame as the image window shows it, which is also what a
    // recording records: the frame through the display range and colour table of the camera
    // image's display record (with automatic gain the range is set from the frame first), at the
    // display zoom; four bytes a pixel (blue, green, red, 255), rows from the top. False when
    // the camera image holds no frame.
    bool renderPicture(std::vector<uint8_t>* bgra, int* width, int* height);
    // The size of the picture of a w x h frame at the zoom (at least 1 x 1).
    std::pair<int, int> pictureSize(int w, int h) const;
    // Draws the time label of a recorded frame into its picture; installed by the window layer
    // (the label is drawn with the program's text drawing). Unset: frames carry no label.
    using LabelPainter = std::function<void(uint8_t* bgra, int width, int height, const QString& text)>;
    static LabelPainter& labelPainter();

    // Prepares the camera with the binning; an exposure longer than the interval raises the
    // interval to it.
    void setupCamera();
    // Starts a run (main thread): monitor (false, false), record (true, false) or saving record
    // (true, true): 0, 256 while one runs, or the camera's start failure. A start that fails is
    // tried once more when the camera's initCamera answers 0 (after setupCamera); only a failure
    // of that second start is shown in an alert.
    statusT run(bool record, bool saving);
    void stop() { stopFlag_ = true; }
    void setPausing(bool on) { pausing_ = on; }
    bool isRunning() const { return running_; }
    // Waits (the main queue running) until the run ended: its movie is then complete.
    bool waitForEnd(int timeoutMs);

    // What the last run left: its status (0, or the failure that ended it), the movie it wrote
    // (empty for a monitor run or when none could be made), its length in seconds, the frames
    // written and the frames skipped because the writer's queue was full.
    statusT lastStatus() const { return lastStatus_; }
    QString lastMoviePath() const { return lastMovie_; }
    double lastLengthSec() const { return lastLengthSec_; }
    int64_t framesWritten() const { return framesWritten_; }
    int64_t framesSkipped() const { return framesSkipped_; }
    // Frames shown so far (every run).
    int64_t framesShown() const { return framesShown_; }
    // The frames the writer may hold before frames are skipped.
    int64_t queueLimit = 8;

    // The settings of the camera type, kept in the preference dictionary under
    // "BioImageMovie_" + the camera's name: read (defaults stored when missing; an empty folder
    // becomes the Desktop) and stored with the window frame.
    QString prefKey() const;
    void loadSettings();
    void storeSettings(const rectT<double>& windowFrame);
    // The window frame the settings hold (origin (100, 100), 269 x 226 by default).
    rectT<double> storedWindowFrame();
    // The camera's records among the settings: "BioImageHardwareParam" (112 bytes: camera type
    // and the back-end's camera information) and "BioImageParam" (868 bytes, the camera image's
    // parameter record). Loading applies each one long enough; a
    // hardware record of another camera type is left alone. Loading answers the first failure
    // of applying them, else 0.
    statusT applyStoredRecords();
    void storeRecords();
    // The Config button: the camera's configuration dialog, then the camera set up again (its
    // binning and interval). 256 while a run goes on; the dialog's answer otherwise.
    statusT config();

    // The start of the recording under way or last made (seconds since 1970), 0 before any; and
    // whether the run under way records.
    double recordingStartSec() const { return startSec_; }
    bool isRecording() const { return recording_; }
    // The last run recorded into the temporary movie (the one the Save button offers).
    bool lastRunRecordedToTemp() const { return lastMovie_ == tempPath() && !lastMovie_.isEmpty(); }

    // Moves the temporary movie to `path`: 0; 274 when there is none; 266 with the message
    // stored when the target exists or the move fails (the temporary movie stays).
    statusT saveAs(const QString& path);

private:
    std::unique_ptr<QTemporaryDir> tempDir_;
    struct Frame {
        std::vector<uint8_t> bgra;
        int64_t ptsMs;
    };
    void runLoop(bool record, bool saving);
    void writerLoop();

    std::unique_ptr<BioImageOnline> cam_;
    std::thread worker_, writer_;
    std::atomic<bool> stopFlag_{false}, pausing_{false}, running_{false};
    std::atomic<int64_t> framesShown_{0};
    std::atomic<double> startSec_{0};
    std::atomic<bool> recording_{false};
    statusT lastStatus_ = 0;
    QString lastMovie_;
    double lastLengthSec_ = 0;
    int64_t framesWritten_ = 0, framesSkipped_ = 0;
    // The writer's queue.
    std::mutex qLock_;
    std::condition_variable qCv_;
    std::deque<Frame> queue_;
    bool writerDone_ = false;
    int writerWidth_ = 0, writerHeight_ = 0;
    double writerCreationSec_ = 0;
    QString writerPath_;
    statusT writerStatus_ = 0;
    int64_t writerEndMs_ = 0;
};
