#pragma once
// BioImageOnline: the camera image document, the image a camera panel acquires into. It keeps
// the frames of an acquisition in memory (frame after frame; in a frame z slice after z slice,
// in a slice channel after channel, each plane row-major), the counters of a running
// acquisition, and reaches the camera only through its back-end hooks (start, expose, poll,
// read a channel, stop, abort, bracket). The program's own back-end is the dummy camera
// (type 100), whose hooks succeed without touching the data; another back-end attaches with
// `setBackEnd` (the simulated camera of the tests and benchmarks does).
//
// The exposure cycle drives the hooks in a fixed order: `cameraStart` once per series; per
// exposure `cameraStartExposure`, `cameraPollExposure` until it reports not running, then
// `cameraReadChannel`; `cameraBracket` around a group of exposures; `cameraStop` at a normal
// end, `cameraAbort` after an error.

#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "image/core/BioImage.h"
#include "image/core/LutBoxImage.h"
#include "core/qvStatus.h"

class BioImageDialog;
class CameraDisplay;
class UtilPanelControls;
class fileT;
class BioImageOnline;
class CameraBackupWriter;
class SeqImageOnDisk;
struct messageT;

// A camera back-end: what the live image's hooks do. The base class is the dummy camera.
class CameraBackEnd {
public:
    virtual ~CameraBackEnd();
    virtual uint32_t cameraType() const { return 100; }
    virtual statusT start(BioImageOnline&, bool /*continuing*/, float /*factor*/) { return 0; }
    virtual statusT startExposure(BioImageOnline&, int64_t /*frame*/, int32_t /*channel*/) { return 0; }
    virtual statusT pollExposure(BioImageOnline&, bool* running)
    {
        *running = false;
        return 0;
    }
    virtual statusT readChannel(BioImageOnline&, int64_t /*frame*/, int32_t /*channel*/) { return 0; }
    virtual statusT stop(BioImageOnline&) { return 0; }
    virtual statusT abort(BioImageOnline& image) { return stop(image); }
    virtual void bracket(BioImageOnline&, bool /*begin*/, bool /*multi*/) {}
    virtual bool canSearchMinimumExposure() const { return false; }
    // A line-scan run: whether the camera scans a line at all, made ready, then every line of
    // frame 0 acquired (`lineCount` follows the lines). The dummy camera has no line scan: none,
    // ready, then 270.
    virtual bool supportsLineScan() const { return false; }
    virtual statusT prepareLineScan(BioImageOnline&) { return 0; }
    virtual statusT acquireLineScan(BioImageOnline&) { return kErrNotSupported; }
    // The camera delivers frames continuously: a focus run is a stream of grabs.
    virtual bool suppressesFullFramesBetween() const { return false; }
    // What the camera reads besides one upright rectangle: rotated regions, sparse pixels, and
    // how many regions its full frame holds.
    virtual bool supportsRotatedRegions() const { return false; }
    virtual bool supportsSparsePixels() const { return false; }
    virtual int64_t maxSubregionCount() const { return 1; }
    // The back-end's own part of a stored hardware record (the 108 bytes after the camera
    // type): read it (0 or a failure) and fill it (handed in zeroed).
    virtual statusT applyCameraInfo(BioImageOnline&, const uint8_t* /*info*/) { return 0; }
    virtual void storeCameraInfo(const BioImageOnline&, uint8_t* /*info*/) {}
    // A configuration dialog of the camera: whether there is one, and running it (0 after OK,
    // 257 cancelled).
    virtual bool hasConfigDialog() const { return false; }
    virtual statusT runConfigDialog(BioImageOnline&) { return kErrCancel; }
    // Brings the camera back after a start that failed (the movie recorder asks it before it
    // starts again): 0 when it may be started again. The dummy camera answers 0.
    virtual statusT initCamera(BioImageOnline&) { return 0; }
};

// The focus drive as the exposure cycle sees it; start-up installs the rig's focus drive
// (acquisition/RigFocusLink.h). Positions in micrometres.
class FocusDriveLink {
public:
    virtual ~FocusDriveLink();
    virtual bool isConnected() const = 0;
    virtual bool scansByHardware() const = 0;
    // The scan range of a z stack.
    virtual void scanRange(double* start, double* end, double* step) const = 0;
    virtual bool isReversed() const { return false; }
    virtual double zeroOffset() const { return 0.0; }
    virtual statusT moveTo(double um) = 0;
    virtual double position() const = 0;
    // The last finite reading (readFocusPosition keeps it).
    float lastPositionUm = 0.0f;
    // The program's focus drive; null: none.
    static FocusDriveLink*& shared();
};

// Reads the focus drive: the reading less the drive's origin (negated for a reversed drive) in
// micrometres, also published under the user default "microscopeControl_focusPos"; NaN (and
// "---" published, the last position kept) when the reading is not a finite number.
double readFocusPosition(FocusDriveLink& drive);

class BioImageOnline : public virtual BioImage, public LutBoxImage {
public:
    BioImageOnline();
    BioImageOnline(const BioImageOnline&) = delete;
    BioImageOnline& operator=(const BioImageOnline&) = delete;
    ~BioImageOnline() override;

    // Run by the destructor of the camera-image part, while the classes that the object also
    // derives from are still whole (the BioImage base is destroyed after it). Lets the owner of a
    // camera image forget it at the moment it stops being one.
    std::function<void(BioImageOnline*)> partDestroyed;

    // The command entry of a live image: 30007 / 30008 answer 270 (a live image is not saved
    // through Save As); 31005 sets the program-wide stop request and goes on; 31064 prepares
    // the image again when it uses W-View and answers 0; every other record goes to the
    // image's own command handling (doMenuCommand).
    virtual int64_t doCommand(messageT& m);

    // The 112-byte hardware record of the image: the camera type (native order), then the
    // back-end's camera information.
    static constexpr size_t kHardwareRecordSize = 112;
    void storeHardwareRecord(uint8_t* record) const;
    // Applies such a record: 256 (nothing applied) when it names another camera type, else the
    // back-end's answer.
    statusT applyHardwareRecord(const uint8_t* record);
    bool hasConfigDialog() const;
    // The back-end's configuration dialog: its answer (257 without one).
    statusT runConfigDialog();

    // ---- back-end ----
    // Attaches a back-end (not owned; null: the dummy camera again).
    void setBackEnd(CameraBackEnd* backEnd);
    CameraBackEnd* backEnd() const { return backEnd_; }
    uint32_t cameraType() const;
    QString cameraName() const;
    virtual statusT cameraStart(bool continuing, float factor);
    virtual statusT cameraStartExposure(int64_t frame, int32_t channel);
    virtual statusT cameraPollExposure(bool* running);
    virtual statusT cameraReadChannel(int64_t frame, int32_t channel);
    virtual statusT cameraStop();
    virtual statusT cameraAbort();
    virtual void cameraBracket(bool begin, bool multi);
    bool suppressesFullFramesBetween() const;
    virtual statusT prepareLineScan();
    virtual statusT acquireLineScan();
    virtual bool restoreFilterBeforeReadout() const { return true; }
    virtual double exposureTimeoutMarginMs() const { return 4000.0; }
    virtual bool capturesAllChannelsAtOnce() const { return false; }
    virtual bool usesWView() const { return capturesAllChannelsAtOnce(); }

    // ---- W-View: two filtered images side by side on one chip, the second below the first ----
    // The mode value when it is 1 (simultaneous) or 2 (alternate), else 0.
    static int32_t validWViewMode(int32_t mode);
    // The whole frame in chip pixels.
    rectT<int> frameRect() const { return rectT<int>(0, 0, width * binningX, height * binningY); }
    // The part of r (chip pixels) whose second image stays on the chip; the program-wide offsets
    // are clamped to the frame and stored back. r outside the frame: the whole frame.
    rectT<int> wviewOverlapRect(const rectT<int>& r) const;
    // The partner of a sub-region (binned pixels): moved by the offsets and one frame height down.
    rectT<int> wviewSecondRect(const rectT<int>& subregion) const;
    // The sub-region and its partner together in simultaneous mode with two channels or more,
    // else the sub-region.
    rectT<int> wviewUnionRect(const rectT<int>& subregion) const;
    // What a camera reads for a first-channel rectangle; the empty rectangle here.
    virtual rectT<int> mapToSecondChannel(const rectT<int>& /*r*/) const { return {}; }

    // ---- geometry and data ----
    // Frame size in binned pixels, channels, frames of the image (the planned frames of a
    // run); z slices are BioImage's zCount.
    int32_t width = 0, height = 0;
    int64_t chanN = 1;
    // Binning of the camera pixels (at least 1 each way).
    int32_t binningX = 1, binningY = 1;
    // Each answers the binning now in force that way; Both sets x, then y to the x in force.
    int32_t setBinningX(int32_t b) { return binningX = std::max<int32_t>(1, b); }
    int32_t setBinningY(int32_t b) { return binningY = std::max<int32_t>(1, b); }
    int32_t setBinningBoth(int32_t b) { return setBinningY(setBinningX(b)); }
    // A new binning on the same chip (each value at least 1): the frame in chip pixels stays,
    // the binned frame follows it in whole binned pixels (at least one), and the image's regions
    // are rescaled from the old binning to the new one (rescaleRegions). False when the binning
    // was already in force (nothing changes).
    bool setChipBinning(int32_t bx, int32_t by);
    // The image's own regions, in binned pixels, rescaled from binning (ox, oy) to (nx, ny),
    // truncating. Nothing here: a plain live image reads its whole frame.
    virtual void rescaleRegions(int32_t /*ox*/, int32_t /*oy*/, int32_t /*nx*/, int32_t /*ny*/) {}
    // Leading planes of the first stored frame: bit 0 a dark plane with every channel, bits 2, 3
    // and 4 one extra plane each.
    uint16_t planeFlags = 0;
    // The bits of the frame-layout word that name leading planes (dark, extra 1 to 3).
    static constexpr uint16_t kLeadingPlaneBits = 0x001D;
    // The stored frame-layout word with the camera's leading planes in place of its own; the
    // word's other bits (the background-ROI switch) are the image's settings.
    uint16_t frameLayoutWithLeadingPlanes() const
    {
        return uint16_t((stored.frameLayoutFlags & ~kLeadingPlaneBits) | (planeFlags & kLeadingPlaneBits));
    }
    // The planes of the first stored frame: every channel for a leading dark plane, one for
    // another leading extra plane, else every channel of a frame.
    int64_t firstFramePlaneCount() const;
    int64_t imageFrameN = 1;
    // Sizes the image (nothing is allocated until clearData). 256 for a size below 1.
    statusT setGeometry(int32_t width, int32_t height, int pixelType, int64_t channels, int64_t frames, int64_t zSlices);
    virtual void setChanN(int64_t n);
    // One exposure serves every channel: W-View in simultaneous mode on an image that uses it.
    bool channelsSimultaneous() const;
    // Fast continuous mode on (channels that one exposure cannot serve together drop to one, as
    // they cannot follow each other without pause), armed as asked.
    void setFastContinuous(bool armed);
    int64_t pixelCount() const { return int64_t(width) * height; }
    // Pixel i of a plane of the pixel type (types 2, 4, 5 and any other read as unsigned 16-bit).
    static double pixelValueOf(const uint8_t* plane, int type, int64_t i);
    // Bytes of one pixel: 1 for types 1 and 7, 2 for 2 to 5, 4 for 6, 0 for any other.
    static int bytesPerPixelOf(int type);
    int64_t planeBytes() const { return pixelCount() * bytesPerPixelOf(pixelType); }
    int64_t frameBytes() const { return planeBytes() * chanN * zCount; }
    // Allocates zeroed data for the present geometry: 0; 256 for no pixels or a bad pixel type;
    // -108 (message stored) when the memory cannot be had.
    virtual statusT clearData();
    // Waits for a pending backup, clears the counters and frees the data and the averaging ring.
    virtual void releaseData();
    // The bytes of one plane; null outside the data.
    uint8_t* planeBytesAt(int64_t frame, int64_t channel, int64_t z);
    // The same plane, for the readers every image serves (corrected frame access).
    void* rawDataPtr(int64_t frame, int64_t channel, int64_t z) override { return planeBytesAt(frame, channel, z); }
    // A live image in the side panel and the option menus: no frame steps (the run decides the
    // frame shown), frames shown from n are those acquired after n (at least 1), the frames held
    // are those of the run so far, and 4015 (write parameters back) never acts. Times count in
    // the unit of the back-end's camera type.
    void frameStepEnables(bool* previous, bool* next) const override;
    int64_t framesAvailableFrom(int64_t n) const override;
    int64_t acquiredFrameCount() const override { return frameCount.load(); }
    void doLocalOptionMenu(int64_t tag, bool* enabled) const override;
    double exposureTimeUnit() const override { return exposureTimeUnitFor(cameraType(), cameraUnitMs); }
    const uint8_t* data() const { return data_.get(); }
    int64_t dataBytes() const { return dataBytes_; }

    // ---- acquisition state ----
    std::atomic<bool> newFrame{false};
    bool isFastArmed = false;
    bool fastContinuous = false;
    std::atomic<int64_t> frameCount{0};
    std::atomic<int64_t> zIndex{0};
    std::atomic<int64_t> lineCount{0};
    std::atomic<int64_t> shownCount{0};
    double startTime = 0;
    bool darkBetween = false;
    std::atomic<bool> isExposing{false};
    std::vector<int> planeKinds;
    std::mutex imageLock;
    std::vector<uint8_t> displayCopy;
    int32_t actualDurationMs = -1;
    double timingUs = -1.0;
    BioImageDialog* owner = nullptr;

    // ---- exposure bookkeeping (time units of timeUnitMs) ----
    int64_t exposureCount() const { return exposureCount_; }
    virtual void setExposureCount(int64_t n);
    virtual void setFrameIntervalCount(int64_t n);
    virtual int64_t frameIntervalCount() const;
    // Both counts as they were stored together (a parameter set's), without the bookkeeping of
    // the two setters: taken one after the other in a continuous run, the interval would remake
    // the exposure. The exposure is at least one unit, the interval not negative.
    void setStoredCounts(int64_t exposure, int64_t interval);
    int64_t exposuresPerFrame() const;
    double minimumExposureMs() const { return timeUnitMs; }
    double maximumExposureMs() const { return timeUnitMs * 134217727.0; }
    bool isExposureAtLeastMinimum(double ms) const { return ms >= minimumExposureMs(); }
    double minimumIntervalMs() const { return minimumExposureMs(); }
    // The rules of a sliding number field of the panel: its limits (clamped to), whole values or
    // not, the step of one drag step and the format it shows.
    struct SlideLimits {
        double minValue = 0.0;
        double maxValue = 0.0;
        bool integerValues = true;
        double step = 1.0;
        QString format;
    };
    // The rules this image sets for the field with `tag` (binning 9, 11, 12; frames 17; duration
    // 19; exposures 22, 41, 81; intervals 55, 127): false for any other field, which keeps its own.
    bool slideTextLimits(int tag, SlideLimits* out) const;
    // The minimum-exposure or overhead text of the panel; `red` tells the colour.
    QString timingText(bool* red) const;
    // The timing button: minimum exposure search (fast run armed) or overhead measurement.
    statusT measureTiming();
    virtual statusT timeOneExposure() { return kErrNotSupported; }
    // ---- plane kinds: 0 dark, 1 F1, 2 F2, 4, 5, 6 extra 1 to 3 ----
    // The stored planes of the image, leading extra planes included.
    int64_t storedPlaneCount() const { return imageFrameN; }
    // The kind of leading extra plane n (the flags in the order dark, extra 1, 2, 3).
    int32_t planeKind(int64_t n) const;
    // The kind of plane n, extra planes first: F1 for a multi-channel image; for one channel F2
    // for the first regular plane with first-F2 and for the last plane with last-F2.
    int32_t planeKindAt(int64_t n) const;
    // The plane of the first-F2 frame of a single-channel image, or -1.
    int64_t singleF2PlaneIndex() const;
    // Stamps the record time of the image with the present time.
    void stampRecordTime();

    // ---- frame layout ----
    // Frame count = max(1, n); the current frame is kept inside the frames. Answers the count.
    int64_t setFrameCount(int64_t n);
    // The leading planes that are no regular frames: the extra planes and, for one channel,
    // the first-F2 and last-F2 planes.
    int64_t nonRegularPlaneCount() const;
    // Stores max(0, n) regular frames plus those planes as the frame count; answers the regular
    // frames stored.
    int64_t setRegularFrames(int64_t n);
    // Sets or clears the leading dark plane (plane-flag bit 0); answers the flag.
    bool setDarkFlag(bool on);
    // The first and the last regular frame.
    std::pair<int64_t, int64_t> regularFrameRange() const;
    // Bytes of the data block: a 4-byte time stamp per frame and the pixels of every frame.
    int64_t dataBlockSize() const;
    // The printf format the exposure time is shown with: fewer decimals for longer exposures and
    // coarser time units.
    static QString exposureFormat(double unitMs, int64_t exposureCount);
    // A rotation in radians as the window shows it: degrees with one decimal in (-180, 180].
    static QString rotationText(double radians);

    // ---- display ----
    // Plane (frame, channel, z 0) as 8-bit grey levels, row after row: lo and below black, hi and
    // above white, linear between; with lo >= hi the plane's own minimum and maximum are used.
    // False (out empty) when the plane is not held.
    bool grayPlane(int64_t frame, int64_t channel, double lo, double hi, std::vector<uint8_t>* out);

    // The picture as every image is drawn (CameraDisplay.cpp): through the display mode (0 raw),
    // each channel's display record and colour table, with the current LUT channel's record in
    // force. The derived images keep the records; a channel without one (a plain live image) is
    // shown over its plane's own value range.
    int32_t displayMode = 0;
    int64_t currentLutChannel = 0;
    int shownDisplayMode() const override { return displayMode; }
    virtual DispLutRecord* displayRecord(int64_t channel)
    {
        (void)channel;
        return nullptr;
    }
    // The frame a window shows (the first here).
    virtual int64_t displayedFrame() const { return 0; }
    // Renders `frame` (clamped to the frames held) into the display's picture under the image
    // lock; `channel0`, when given, is the first channel's record. The value range each drawn
    // record met goes back to the image's record. 0; 256 (the picture emptied) when no pixels are
    // held; the renderer's failure.
    statusT renderDisplay(int64_t frame, const DispLutRecord* channel0 = nullptr);
    // The picture of the last render: 0xffRRGGBB per pixel, row after row, the planes of the
    // mode one below the other; null (0 x 0) when there is none.
    const uint32_t* displayPixels(int* width, int* height);
    // The display state between renders (made on first use).
    CameraDisplay& display();
    // The side panel's display controls: the display-mode pop-up with the modes the channels
    // allow (15), the colour-table pop-up (14), the channel buttons and the range texts (12, 13).
    void fillDisplayControls(UtilPanelControls& panel);
    // A display control acted (15 mode, 14 colour table, 1001-1045 channel, 104 range reset):
    // true when it was one; the image's windows are told (displayChanged).
    bool displayControlEvent(int64_t tag, UtilPanelControls& panel);
    void fillUtilPanel(UtilPanelControls& panel) override { fillDisplayControls(panel); }
    bool doUtilDialogEvent(int64_t tag, UtilPanelControls& panel) override { return displayControlEvent(tag, panel); }
    // Told when the way an image is drawn changed; the window layer redraws its window.
    static std::function<void(BioImageOnline*)>& displayChanged();
    // The side panel's range box (LutBoxImage): it edits the record in force of the display for
    // the shown frame (a channel's record goes back to the image's own, a ratio record stays with
    // the display); the histogram strip is drawn once the image's own picture was drawn.
    bool lutBoxRecord(DispLutRecord* out) override;
    statusT setLutBoxDispMin(double v) override;
    statusT setLutBoxDispMax(double v) override;
    void setLutBoxLutRange(double low, double high) override;
    std::shared_ptr<ColorLut> lutBoxColorTable() override;
    bool lutBoxWindowShown() const override { return ownPictureDrawn_.load(); }
    // The histogram of the LUT channel's plane that the image's own picture (its shown frame,
    // drawn without another record for the first channel) met last, over the belt's range of
    // the record then in force; null before such a picture.
    const histo256T* lutHistogram() const override;
    // A drag step of a limit on the belt: the range texts follow, the image is marked changed
    // and its windows draw it again.
    void dispRangeDragged(UtilPanelControls& panel) override;
    // The side panel changed the record in force (range, colour table) and it went back to the
    // image: what keeps a copy of it takes the new one.
    virtual void recordInForceGivenBack(const DispLutRecord& record) { (void)record; }

    // Plane-kind names: "dark", "F1", "F2", "extra 1" ... and "???" for other kinds.
    static QString channelName(int kind);
    // Moves the focus drive to z slice k of its scan range: 270 without a focus drive, 256 for a
    // range whose step is 0 or whose positions are not numbers (nothing moves).
    statusT moveFocusToSlice(int64_t k);
    // Prepares the image for a frame or a run: camera type, line scan and sparse pixels off,
    // counters and data released. 0.
    statusT prepareAcquisition();

    // ---- the exposure cycle ----
    statusT beginExposure(bool continuing, float factor);
    statusT endExposure();
    statusT beginContinuedExposure() { return beginExposure(true, 1.0f); }
    statusT finishExposure() { return endExposure(); }
    statusT startCamera();
    // The back-end's initCamera (0 without a back-end).
    statusT initCamera() { return backEnd_ ? backEnd_->initCamera(*this) : 0; }
    statusT grabToDisplay();
    // `midMs` (may be null) receives the middle of the exposure in ms from the call.
    statusT acquireChannelFrame(int64_t frame, int32_t channel, int32_t kind, double* midMs);
    statusT acquireMultiChannelFrame(int32_t driveFilter, bool noAdvance);
    statusT acquireFrames(int64_t first, int64_t n, uint32_t* times, const double* since, bool advance, bool toDark);
    // A software z stack keeps slice 0 aside in a buffer of one plane per channel while the other
    // slices are taken in its place; when that buffer cannot be had the frame is refused before
    // anything is exposed: 266 with "Memory shortage for the z stack buffer." stored.
    // Tests only (null in the program): answering true makes that allocation fail.
    static std::function<bool(int64_t bytes)>& zPlaneBufferFails();
    // The stop request of the owning panel's Stop action, the program-wide stop request or
    // Command-period: 257 (the requests are cleared), else 0.
    statusT stopCheck();
    // Polls the camera until the exposure it started ends: 0, the back-end's failure, 257 on a
    // stop request (with `checkStop`), or 268 once it still runs exposureWaitMarginMs after
    // `exposureMs` should have ended (a camera that hangs must not hold the run for ever).
    double exposureWaitMarginMs = 10000.0;
    statusT waitExposureEnd(double exposureMs, bool checkStop);
    // Between two polls of a running exposure: a camera whose poll answers at once must not keep
    // a core busy and starve the other threads.
    static void pauseBetweenPolls();
    // The time stamp of frame n (grows the stamps as needed).
    void setTimeStamp(int64_t frame, uint32_t value);

    // ---- running average of live frames ----
    uint32_t averageN = 1;
    uint32_t ringIndex = 0;
    uint32_t ringFilled = 0;
    virtual uint32_t averageCount() const { return averageN; }
    // Sizes the ring for averageCount copies of frame 0 (every plane and z slice it holds): 0,
    // or 266 with the message stored (nothing allocated) when it cannot be had.
    statusT setupAverageBuffers();
    // Adds frame 0 to the ring and writes the running average back into it: 0 (also when
    // averageCount is below 2); 256, the frame left as read, without data or with buffers that
    // no longer fit the image or the count (set them up again first).
    statusT accumulateAverage();
    // The planes of frame 0 that are averaged and backed by the ring, z slices included.
    int64_t averagedPlaneCount() const { return firstFramePlaneCount() * std::max<int64_t>(zCount, 1); }
    void freeAverageBuffers();

    // ---- backup file ----
    // Name of the backup file; empty: no backup.
    virtual QString backupName() const { return {}; }
    // Hands frame `frame` to the backup writer (when one is open).
    void backupFrame(int64_t frame);
    CameraBackupWriter* backupWriter() const { return backup_.get(); }
    // Opens a backup writer into `path` for the frames of this image (replacing any open one).
    statusT openBackup(const QString& path, int64_t maxPending = 64);
    // Waits for pending frames and closes the writer; its first write error, else 0.
    statusT closeBackup();

    // Copies the first `frames` frames (pixels, times, record time) into a new image of the
    // same layout: 0; 256 without data or past the data; the setup's failure.
    statusT copyFramesInto(SeqImageOnDisk& out, int64_t frames) const;
    // Gives `out`, an image already of this image's frame layout, this image's settings as its
    // packets carry them: the parameter record (sequence settings, display ranges, background),
    // the exposure and interval counts and the camera the frames are taken with. 0 or the
    // record's status.
    statusT carrySettingsInto(BioImage& out);
    // Appends frames 0 .. frames - 1 as a new packet at the end of a native image file (made
    // when missing) under a new data ID (made from the record time), which the image takes too;
    // `adjust` may change the packet's settings and its data ID first. 0, 256 without that many frames, or the writer's status.
    statusT appendAsNativePacket(const fileT& file, int64_t frames, const std::function<void(BioImage&)>& adjust = {});

    // Current time on the machine's clock in seconds.
    static double now();

    // ---- the stored parameter record (868 bytes) ----
    // Built from the camera settings: pixel type, frame layout (plane flags, channels, z slices),
    // the frame on the chip, binning, regions, frames, exposure and interval counts, the fast
    // mode, the display record of each channel, the sequence settings, the pixel size, and the
    // hardware part (this camera's type and the back-end's information). 0.
    statusT getParamRecord(uint8_t* record, bool native) override;
    // Applies such a record: 256 (nothing applied) when it names another camera type; with
    // `keepLayout` the frame layout, size, binning, counts and regions stay. A record in native
    // order then goes to the back-end's camera information (its answer).
    statusT setParamRecord(const uint8_t* record, bool keepLayout, bool native) override;
    // What an image keeps of its own for the record: the display record of each channel and
    // its regions in binned pixels (empty: the whole frame); none here.
    virtual std::vector<DispLutRecord> paramDisplayRecords() const { return {}; }
    virtual void takeParamDisplayRecords(const std::vector<DispLutRecord>&) {}
    virtual std::vector<rectT<int>> paramRegions() const { return {}; }
    virtual void takeParamRegions(const std::vector<rectT<int>>&) {}

protected:
    void markDisplayStale() {}
    bool softwareZ() const;
    bool hardwareZ() const;
    void endHardwareScan() {}

private:
    // A file-backed scratch image holding this image's settings (the record coder works on it).
    void fillParamScratch(SeqImageOnDisk& scratch) const;
    statusT filterMove(int32_t position, bool wait);
    statusT waitFilterIdle();
    statusT filterPrompt(int kind);
    void copyPlane(uint8_t* dst, const uint8_t* src) const;
    // Runs `edit` on the display's record in force for the shown frame under the image lock and
    // gives the record back to the image's own; the edit's status.
    statusT editRecordInForce(const std::function<statusT(CameraDisplay&)>& edit);
    // The display, having taken over the image's state for the shown frame under the image lock
    // (given back before the caller fills a panel, so that no acquisition waits for the panel).
    CameraDisplay& followShownFrame();
    // The display's record in force back to the image's record, and to whoever keeps a copy.
    void giveBackShownRecord(CameraDisplay& d);

    CameraBackEnd* backEnd_ = nullptr;
    int64_t exposureCount_ = 1;
    int64_t intervalCount_ = 1;
    std::unique_ptr<uint8_t[]> data_;
    int64_t dataBytes_ = 0;
    std::vector<uint8_t> frameRing_;
    std::vector<double> runningSum_;
    std::unique_ptr<CameraBackupWriter> backup_;
    std::unique_ptr<CameraDisplay> display_;
    // The histograms of the image's own last picture, one per plane (under the image lock), and
    // the copy the side panel draws (main thread).
    std::vector<histo256T> ownPictureHistograms_;
    std::atomic<bool> ownPictureDrawn_{false};
    mutable histo256T panelHistogram_;
};
