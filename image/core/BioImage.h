#pragma once
// BioImage: the image document. This holds what the container layer and the
// sequence, ROI and tracking classes rely on so far: the pixel type codes, the
// histogram objects and the per-type histogram fill, the frame deformation
// correction record, the second code list and frame selection; and what the
// document opener and its readers use: the data file and record identity, the
// format code, pixel size, time unit and frame times, the z-slice count and the
// data-loaded flag, with the virtual operations the readers override (opening a
// data file, the format name, packet navigation, frame times).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "image/core/BioImageMask.h"

#include <array>
#include <deque>
#include "image/core/BioImageRatio.h"
#include "image/core/DispLutRecord.h"
#include "core/containers.h"
#include "core/fileT.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>
#include <QVariant>

class PacketLocation;
class BioImage;
class BioImageGridObject;
class FlimHist;
namespace qvkernel {
struct PhotonData;
}

// The lifetime (FLIM) data an image may hold beside its photon counts, as the corrected-frame
// pipeline reads them to show only the photons inside the lifetime range. The lifetime analyses
// provide the implementation (FlimImage).
class FlimPhotonSource {
public:
    virtual ~FlimPhotonSource();
    // The photon blocks, tables and gate; false when there are no photon data.
    virtual bool photonData(qvkernel::PhotonData* out) const = 0;
    // The gate (inclusive time channels 0-4095).
    virtual void gate(int32_t* low, int32_t* high) const = 0;
    // Called once a gated copy of the counts has been built with the current gate.
    virtual void gateApplied() = 0;
};
class cstring;
class ElOp;
struct MemoOutOption;

// Packet navigation of an image read from a multi-packet data file. The reader of the file
// kind keeps one with the image; without one the image has a single packet.
// One row of a data file's packet list: where the packet starts in the file and its text (data
// ID, recording time and comment).
struct BioImagePacketRow {
    int64_t position = 0;
    QString text;
};

class BioImagePacketSource {
public:
    virtual ~BioImagePacketSource();
    virtual int64_t packetIndex() = 0;
    virtual int64_t packetCount() = 0;
    virtual statusT goToPacket(int64_t index, bool show) = 0;
    virtual statusT stepPacket(bool forward, bool show) = 0;
    // The file's packets in file order, and the row of the packet shown (-1 when it is not
    // listed). 270 when the source reads no file of packets.
    virtual statusT packetList(std::vector<BioImagePacketRow>* rows, int64_t* currentRow);
    // Whether packetList lists the packets, so that a chooser can offer them.
    virtual bool listsPackets() const { return false; }
    // Reads the packet that starts at `position` in the file (settings kept as for a step; the
    // packet shown before is read again when it fails). 270 when the source reads no file.
    virtual statusT openPacketAt(int64_t position, bool show);
    // Where the packet shown starts in its file; -1 when the source reads no file of packets.
    virtual int64_t packetPosition();
    // Writes the image's changed settings back into the header of the packet shown, as the
    // program-wide "Save back parameters" switch allows: 0 (also when nothing was to be
    // written), else the failure of the write.
    virtual statusT saveBackHeader();
    // The data record that reads the packets, with the file's segment list (the side panel's
    // record browser lists it); null when the source reads no file of the program's own packets.
    virtual ElOp* packetRecord();
    // The frame table of the packet shown (8 bytes per frame from the 57th byte of its segment
    // record's image summary, a non-zero first byte marking a frame the user left out), with the
    // number of frames it holds; null (0 entries) when the packet has none.
    virtual const uint8_t* frameTable(int64_t* entries);
};

// The readers of image data files, installed by the image file formats (which sit above the
// image document): `openDataFile` reads the request's file into the image and answers its
// status. Without it every file answers 270.
struct BioImageFileReaders {
    std::function<statusT(BioImage* image, PacketLocation* request, bool show)> openDataFile;
};

class UtilPanelControls;

class BioImage {
public:
    // Pixel type codes.
    enum : int {
        kPixelU8 = 1,     // unsigned 8-bit
        kPixelU16 = 2,    // unsigned 16-bit
        kPixelS16 = 3,    // signed 16-bit
        kPixel12Bit = 4,  // 12-bit values in unsigned 16-bit words
        kPixel14Bit = 5,  // 14-bit values in unsigned 16-bit words
        kPixelFloat = 6,  // 32-bit float
        kPixelS8 = 7,     // signed 8-bit
    };

    // An intensity histogram: one signed 32-bit count per bin (the element
    // count is the number of bins) and the largest bin count.
    class histo256T : public heapT<int> {
    public:
        int32_t peak = 0;

        // 256 bins, all 0; no bins when the block cannot be had.
        histo256T() : heapT<int>(256, true) {}
        explicit histo256T(int64_t bins) : heapT<int>(bins, true) {}
        histo256T(const histo256T&) = default;
        histo256T& operator=(const histo256T&) = default;
        ~histo256T() override {}
    };

    // The correction state of an image: its drift correction (one shift and rotation for a
    // single plane, else one per frame and z slice) and the caches of corrected planes that
    // frameData serves (frameCorrection.cpp).
    class DeformCorrectT {
    public:
        // Shift and rotation of one frame and z slice.
        struct ShiftRotate {
            double dx = 0;
            double dy = 0;
            double angle = 0;
        };
        // A correction request: exactly what a plane is corrected with. Its fields, in this
        // order, are the key that decides whether a cached plane still answers a request.
        class Param {
        public:
            BioImage* owner = nullptr;
            int64_t frame = -1;
            int64_t channel = -1;
            double dx = 0, dy = 0, angle = 0;
            int64_t filterMode = 0;
            uint8_t mirror = 0;
            int64_t zAverageN = 0, zMaxN = 0;
            int64_t planeBytes = 0;
            int64_t lineAverageN = 0;
            float bleachTau = 0, bleachOffset = 0;
            float depthLength = 0, depthOffset = 0;
            int64_t flimGateLow = 0, flimGateHigh = 0;
            int32_t outlierRadius = 0;
            float outlierThreshold = 0;
            uint8_t unmix = 0;
            heapT<double> unmixMatrix{12, true};
            // Read as a background frame: the crosstalk correction subtracts no background.
            uint8_t withoutBackground = 0;
            // The background ROI a crosstalk correction subtracts the mean of (0: none used).
            uint64_t backgroundRoiKey = 0;

            // Every key field equal; NaN never equals, two empty coefficient lists do.
            bool sameKey(const Param& r) const;
        };
        // A cache entry: the request its planes were computed for, the stale flag (a fresh
        // entry is stale) and one plane buffer per z slice.
        class ImgBufT {
        public:
            Param key;
            uint8_t stale = 1;
            refsT<heapT<unsigned char>> planes{0, 100};
            // The entry's own copy of a stored plane that a shared slot holds (a frame read from
            // disk on demand), so that its reader keeps the plane while other readers move the slot.
            heapT<unsigned char> heldPlane;
            virtual ~ImgBufT() {}
        };

        BioImage* owner;
        double dx = 0;       // global shift, pixels
        double dy = 0;
        double angle = 0;    // global rotation, radians in [0, 2pi)
        matT<ShiftRotate> shifts;               // per frame (columns) and z slice (rows)
        refsT<ImgBufT> buffers{0, 100};         // the slot list of frameData
        refsT<refsT<ImgBufT>> bufferSets{0, 100};  // channel results: per frame, per channel
        // The same for planes read as background frames (their own key): readers of a frame and
        // of the same frame as another frame's background never reset each other's results.
        refsT<refsT<ImgBufT>> backgroundFrameSets{0, 100};
        // One lock per record, never shared; guards both result caches. Declared last so that it is
        // released first; then the buffer sets (each last to first), the buffers (last to
        // first) and the shift matrix go, in reverse order of declaration.
        std::unique_ptr<std::mutex> lock;

        explicit DeformCorrectT(BioImage* image) : owner(image), lock(std::make_unique<std::mutex>()) {}
        DeformCorrectT(const DeformCorrectT&) = delete;
        DeformCorrectT& operator=(const DeformCorrectT&) = delete;
        ~DeformCorrectT() {}

        // The table exists: at least one row and column and storage.
        bool hasTable() const { return shifts.w_ >= 1 && shifts.h_ >= 1 && shifts.data() != nullptr; }
        // Frees the table and every cache entry; the global shift and angle stay.
        void clear();
        // Frees every cache entry and keeps the table: planes are corrected anew, with the same
        // shifts, the next time they are asked for.
        void clearCaches();
        // After the image's data were (re)read: clear(), then for an image of several frames or
        // slices the table of its parameter file's correction entry. The entry's status (256
        // without one), or 0 when nothing was to be read.
        statusT reset();
        // The table rebuilt empty (frames × z slices, zeroed); an image of one plane only clears.
        void update();
        // Every slot entry must recompute on its next use.
        void markStale();
        // Fills a request for (frame, z, channel) from the image's settings.
        static void setupParam(Param& request, BioImage* image, int64_t frame, int64_t z, int64_t channel,
                               int64_t filterMode);
        // The record that rotation edits: the table entry of the current frame and z slice when
        // the table covers them, else the global one.
        ShiftRotate currentRecord() const;
        void setCurrentRecord(const ShiftRotate& r);
        // Rotates about the window centre (radians; snapped to quarter turns within
        // snapFactor × 2 degrees), then propagates and refreshes; redraws when asked.
        void setRotation(bool redraw, double angle);
        void rotateAboutViewCentre(double angle, double snapFactor);
        // Copies the current record to the other frames (all, or with Command the following
        // ones, none with Command and Option) and refreshes the image on the main thread.
        void propagateAndRefresh();

        // Appends one fresh entry to a list; null, nothing kept, when the list cannot grow.
        static ImgBufT* appendParam(refsT<ImgBufT>& list);
        // Grows or trims a list of entries to n; 0, or 256 when an entry cannot be appended.
        static statusT resizeParams(refsT<ImgBufT>& list, int64_t n);

        // The corrected plane (frame, channel, z) of the request: into one of e's buffers, the
        // stored plane when nothing applies, or null without stored data.
        const void* correctFrame(ImgBufT& e, const Param& r, int64_t z);

        // The stored drift correction. The image parameter record holds the global shift and
        // angle of a single image (whole pixels; the angle in units of 2pi/65535), entry 3 of
        // the parameter entries holds the global record or the whole table as float records
        // of dx, dy and angle. `sameOrder` false: the stored values are byte-reversed.
        static constexpr int kRecordDx = 770, kRecordDy = 772, kRecordAngle = 866;
        static constexpr uint32_t kParamEntryId = 3;
        void writeParam(uint8_t* record, bool sameOrder) const;
        statusT readParam(const uint8_t* record, bool sameOrder);
        // Entry 3 (length word, id word, records) appended to `out`; nothing when there is
        // nothing to store (a sequence without table, a single image without correction).
        void paramEntryBytes(std::vector<uint8_t>& out) const;
        // The same written to an open file: 0, or the first failing write's status.
        statusT writeParamEntry(fileT& file) const;
        // Reads the records of entry 3 (without its length and id words). 0, or 256 when the
        // length fits no stored form or the data end early.
        statusT readParamEntry(const uint8_t* data, int64_t length, bool sameOrder);

        // Refuses the pipeline's scratch copies while it answers true: tests reach the paths
        // taken when memory runs out through it. Unset in the program.
        static std::function<bool()>& scratchRefused();

        // Modifier keys read by rotation and propagation; the window layer installs a reader.
        enum Modifier : unsigned { kControl = 1, kCommand = 2, kOption = 4 };
        static std::function<unsigned()>& modifierKeys();

        // Set once a crosstalk matrix could not be inverted: the planes pass unmixed and the
        // failure is told once, not for every plane.
        bool unmixFailureReported = false;
        // Expires with the state: a refresh queued from another thread is dropped when the image
        // has gone before the main thread runs it.
        std::shared_ptr<int> liveness = std::make_shared<int>(0);
    };
    BioImage();
    // A copy gets a correction record of its own (owned by the copy) and copies
    // of the code list and frame state.
    BioImage(const BioImage& o);
    BioImage& operator=(const BioImage&) = delete;
    virtual ~BioImage();

    int pixelType = kPixelU16;
    int64_t currentFrame = 0;
    // The second code list; starts as 9, 7, 8, 11, 10, 12, 111.
    listT<long> codeList2;
    DeformCorrectT deformCorrect;
    // The image's mask: one bit plane per sub-region (a copy starts without planes).
    BioImageMask mask{this};
    // ROI measurements leave masked pixels out while this is set.
    bool excludeMaskedPixels = false;
    // Settings kept outside the data packet (the mask) changed since they were read.
    bool paramsChanged = false;

    // ---- corrected frame access (frameCorrection.cpp) ----
    // The correction settings that are not part of the stored record (which holds the mirror,
    // gap, crosstalk, outlier and line-averaging settings).
    struct CorrectionSettings {
        int64_t filterMode = 0;        // frame filter: 0 off, 1-7
        bool zBatchMax = false;        // z batches take the maximum, else the average
        int64_t zBatchN = 1;           // planes combined per z batch (1: off)
        bool unmix = false;            // crosstalk correction between the channels
        float bleachTau = 0, bleachOffset = 0;
        float depthLength[3] = {0, 0, 0}, depthOffset[3] = {0, 0, 0};
    };
    CorrectionSettings correction;
    // The last ROI's mean is each channel's background: bit 1 of the frame layout, which the
    // stored record keeps, so that an image opened again subtracts it everywhere it did before
    // (display, corrected frames, time courses and their plots).
    static constexpr uint16_t kBackgroundRoiLayoutBit = 0x2;
    bool backgroundFromLastRoi() const { return (stored.frameLayoutFlags & kBackgroundRoiLayoutBit) != 0; }
    void setBackgroundFromLastRoi(bool on)
    {
        stored.frameLayoutFlags = uint16_t(on ? stored.frameLayoutFlags | kBackgroundRoiLayoutBit
                                              : stored.frameLayoutFlags & ~kBackgroundRoiLayoutBit);
    }

    // The stored pixels of plane (frame, channel, z), null when they are not loaded or the
    // plane lies outside the image. The image document alone holds none.
    virtual void* rawDataPtr(int64_t frame, int64_t channel, int64_t z);
    // Copies `bytes` bytes of plane (frame, channel, z) into `destination` (sized to them) when the
    // image keeps that plane in a slot other readers reuse (frames read from disk on demand),
    // holding the slot while it copies; false, with nothing copied, when the plane has a place of
    // its own or no memory could be had for the copy.
    virtual bool copyPlaneFromSharedSlot(int64_t frame, int64_t channel, int64_t z, heapT<unsigned char>& destination,
                                         int64_t bytes)
    {
        (void)frame, (void)channel, (void)z, (void)destination, (void)bytes;
        return false;
    }
    // Pixels of one plane (all sub-regions); 0 here.
    virtual int64_t imageTotalPixelCount() const { return 0; }
    // Sub-regions of a plane and their rectangles in binned pixels (one empty region here).
    virtual int64_t subregionCount() const { return 1; }
    virtual rectT<int> subregionRect(int64_t k) const;
    // The union of every sub-region's rectangle (binned pixels).
    rectT<int> subregionsBounds() const;
    // The sub-region holding binned image position `p`, -1 for none. The edges belong to a
    // rectangle on both sides, so on a shared edge (or in an overlap) the highest index wins.
    virtual int64_t subregionAt(vec2<double> p) const;
    // Binned image position `p` inside sub-region `k`: `p` less the rectangle's top-left corner
    // (a negative size extends the rectangle to the left or upward from its origin).
    vec2<double> posInSubregion(int64_t k, vec2<double> p) const;
    // The current z slice (0 here).
    virtual int64_t currentZSlice() const { return 0; }
    // The mean of the image's background ROI (its last ROI) over `data`, the pixels of one
    // channel's plane of `frame` in `pixelType`: false when the image has no ROI (here: never).
    virtual bool backgroundRoiMean(int64_t frame, int32_t channel, int64_t subregion, const void* data, int pixelType,
                                   double* mean);
    // A word that changes whenever the background ROI (which ROI is last, its shapes and where
    // they lie) changes, so that planes corrected with its mean are made again: 0 without one.
    virtual uint64_t backgroundRoiKey() const;
    // Whether the image is an image sequence, where the crosstalk correction applies.
    virtual bool isSequenceImage() const { return false; }
    // Centre of the window's visible part in binned image pixels, the pivot of interactive
    // rotation; without a window the centre of sub-region 0.
    virtual vec2<double> viewCentreInImage();
    // After a change of the correction: the cached display freed, the modified flag set, the
    // window redrawn and the data change told. Main thread. Nothing here.
    virtual void correctionChanged() {}

    // The pixels of sub-region `subregion` of plane (frame, channel, z) with the image's
    // corrections applied (z < 0: the current slice). Read-only; valid until the entry that
    // served the call serves another, the corrections are cleared or the data reloaded. Calls
    // without an entry use the slot list (one thread at a time); parallel work passes its own.
    const void* frameData(int64_t frame, int64_t channel, int64_t subregion, int64_t z, int64_t slot,
                          bool skipFilter, DeformCorrectT::ImgBufT* entry);
    // Byte offset of sub-region k in a plane, and bytes of one z slice of frame f (all planes).
    int64_t subregionByteOffset(int64_t k) const;
    int64_t zSliceByteSize(int64_t f) const;
    // Pixel-wise mean of the corrected frames first … first + count − 1 (clipped to the image)
    // of one sub-region and channel, excluded frames left out (every frame excluded: zeros).
    // 0; 256 without data, a sub-region outside the image or an empty range; -108 without
    // memory for the output.
    statusT averageFrames(int32_t subregion, int64_t first, int64_t count, heapT<float>& out, int32_t channel);

    // ---- background work on the frames ----
    // Computations that read the frames on other threads while the user goes on (ROI tracking,
    // the event search) hold the gate while they run and end early once a stop is requested.
    // Clearing, replacing or destroying the frames request the stop and wait, without a time
    // limit, until every such computation has let go, so that no frame goes while it is read.
    class FrameWorkGate {
    public:
        FrameWorkGate() = default;
        // A copy of an image starts with a gate of its own.
        FrameWorkGate(const FrameWorkGate&) : FrameWorkGate() {}
        FrameWorkGate& operator=(const FrameWorkGate&) = delete;
        // One more computation holds the gate (never waits); the first one after a stop starts
        // with no stop requested.
        void hold();
        void release();
        bool held() const;
        bool stopRequested() const { return stop_.load(std::memory_order_acquire); }
        // Requests the stop and waits until no computation holds the gate (at once when none).
        void waitUntilIdle();

    private:
        mutable std::mutex m_;
        std::condition_variable freed_;
        int64_t holders_ = 0;
        std::atomic<bool> stop_{false};
    };
    FrameWorkGate frameWork;

    // The image's lifetime data, or none.
    std::shared_ptr<FlimPhotonSource> flim;
    // The lifetime histograms the side panel showed last, each with its fit: emptied before the
    // panel draws again, read by the copy and export actions that follow a drawing.
    std::vector<std::shared_ptr<FlimHist>> flimHistograms;
    void clearFlimHistograms() { flimHistograms.clear(); }
    // The ROI the user selected, or -1 (the image document alone has no ROIs).
    virtual int32_t selectedRoiIndex() const { return -1; }

    // The grid laid over the image (the option menu's "Grid..."), or none; stored settings keep
    // it as its keyed archive. A copy of the image starts without one.
    std::unique_ptr<BioImageGridObject> grid;
    // The five extra-parameter pairs (first and second value), one per channel, set in the side
    // panel; stored settings keep them while any first value is not 0.
    std::array<std::array<float, 2>, 5> extraParams{};
    // Objects kept with the image in its stored settings as their keyed archive. The image does
    // not read them; it keeps them so that the next save writes them again. A copy of the image
    // starts without them.
    QVariantList archivedObjects;
    // Set for images whose frames come at a steady interval (sequence acquisition): the Igor
    // export of their plots then gives the value waves the points' interval as x scaling.
    bool waveScaling = false;
    void setWaveScaling(bool on) { waveScaling = on; }

    // ---- smoothed reference frame of the ratio display (smoothForDisplay.cpp) ----
    // The last smoothings of one frame, one plane per channel, with the request they answer.
    // Renderers and ROI means call smoothForDisplay from several threads: the lock guards it.
    struct SmoothCache {
        uint8_t lowestMode = 0;
        int64_t timeSec = 0;
        uint16_t timeFrac = 0;
        int64_t frame = 0;
        int64_t z = 0;
        int32_t window[2] = {0, 0};
        int32_t lowestN = 0;
        heapT<float> planes;
        uint32_t channelMask = 0;
        // The correction each channel's plane was smoothed from (a shift, mirror, filter or any
        // other correction changed since is another request).
        std::vector<DeformCorrectT::Param> requests;
        std::unique_ptr<std::mutex> lock = std::make_unique<std::mutex>();

        SmoothCache() = default;
        // A copy of an image starts with an empty cache.
        SmoothCache(const SmoothCache&) : SmoothCache() {}
        SmoothCache& operator=(const SmoothCache&) = delete;
        // Frees the planes: the next call recomputes (frame, slice or data changed).
        void empty();
    };
    SmoothCache smoothCache;
    // The smoothed copy of plane (frame, channel) at the current z slice, all sub-regions one
    // after another as floats: each pixel the mean of its window (kx × ky, clamped to the
    // sub-region) or, with lowestN > 0, the mean of the lowestN lowest values in it. Served from
    // the cache when the same frame, window, lowestN, record time and correction were asked
    // before. A
    // negative frame is the current one. 0; -108 when `out` or the cache cannot be had; 256 for
    // a channel outside the frame's planes (or beyond 31). Any thread.
    statusT smoothForDisplay(int64_t frame, int32_t channel, heapT<float>& out, vec2<int> window, int32_t lowestN);

    // ---- data file and record ----
    fileT file;                        // the data file
    uint32_t formatCode = 0;           // 0 the program's own format, 1 Bio-Rad, 11 ratio image, 17 movie, ...
    bool isElopFormatFile_ = true;     // the file is in the program's own data-file format
    char dataID[11] = {};
    uint32_t recordTimeSec = 0;        // record time: whole seconds since 1970
    uint16_t recordTimeFraction = 0;   // and the fraction in 1/65535 s
    bool fromFile = false;             // a packet was read from the file
    // Whether the image's data came from a packet of its file (`fromFile`; an image made of
    // another file's packets answers for that file).
    virtual bool isReadFromFile() const { return fromFile; }
    fileT explicitParamFile;           // the external parameter file while it is set explicitly
    bool hasExplicitParamFile = false;
    bool dataLoaded = false;
    // Set while the image moves to another z slice (until the render showing it has told the
    // windows) and while the user drags the side panel's colour-table belt: views that show
    // every slice at once keep their render through these frame broadcasts.
    bool zSliceChanging = false;
    bool dispRangeDragging = false;
    // Set while a view steps the image through its packets to read them (a 3-D stack of the
    // file's packets): the image's own window and views keep what they show meanwhile.
    bool updateSuppressed = false;

    // ---- geometry and time ----
    float pixelSizeUm = 0.0f;          // µm per pixel; 0 while the image is not calibrated
    float scaleLength = 100.0f;        // scale-bar length
    double timeUnitMs = 1.0;           // milliseconds per unit of the stored frame times
    int64_t lapseInterval = 1;         // frame interval in time units (at least 1)
    bool lapseIntervalSet = false;     // set by the user or a reader: it replaces stored times
    double timeOffsetMs = 0;
    double cursorTimeSec = 0;          // the line-scan time under the pointer, set by the status line
    int64_t zCount = 1;
    std::vector<uint32_t> timeStamps;  // stored frame times in time units (empty: none)

    char comment[128] = {};            // the record's comment, NUL-terminated (at most 127 bytes)
    std::unique_ptr<BioImagePacketSource> packetSource;  // set by the reader of a multi-packet file

    // Display record of one view: display, colour-table and data range, colour-table number and
    // the inverted flag.
    using DispLutRec = DispLutRecord;
    // Views in the order of their inverted bits in the stored parameter record.
    enum View : int { kViewF1 = 0, kViewF2, kViewF3, kViewRatio, kViewRatioF2, kViewF4, kViewRatioF3, kViewRatioF4, kViewCount };

    // The settings the stored parameter record carries for parts of the image that keep them
    // here until those parts have classes of their own (ratio, scale bar, camera, sequence).
    struct StoredSettings {
        DispLutRec views[kViewCount];
        uint16_t frameLayoutFlags = 0;    // the frame-layout flags (darkBack); bit 1 background from the last ROI
        bool firstF2 = false;
        int lastF2 = 0;
        bool fixedBackgroundOn = false;
        bool backgroundSwitchA = false;   // bit 1 of the frame-layout flags when settings are kept
        bool backgroundSwitchB = false;
        bool flagA = false;
        // The fixed background of channels 1 to 3 (the background dialog edits all three; the
        // parameter record stores the first two), and two more kept with the image.
        double backgroundValue[5] = {0, 0, 0, 0, 0};
        bool tiled = false;
        int tileColumns = 0, tileRows = 0, tileOverlapX = 0, tileOverlapY = 0;
        bool hasExtraRect = false;
        int extraRect[4] = {0, 0, 0, 0};  // top, left, bottom, right as stored
        float subrectRotateDegree = 0;
        uint32_t linescanLineN = 0;
        uint32_t sparsePixN = 0;
        uint32_t sparseParam = 0;
        int32_t durationUnit = 0;
        int32_t intervalUnit = 0;
        bool smoothing = true;            // continuous display smoothing: on for a new image
        int secondSmoothing = 0;
        int16_t yRatio = 0;
        int userRectOfsV = 0, userRectOfsH = 0;
        uint32_t cameraType = 0;
        uint8_t cameraBytes[108] = {};
        bool cameraLittleEndian = true;   // the byte order of the packet the camera bytes came from
        uint8_t seqParam[348] = {};
        uint8_t highImageParam[24] = {};
        bool mirrorImage = false;
        bool channelHidden[3] = {false, false, false};
        char linkedAdDataId[11] = {};
        int averageDispN = 1;
        double gapCorrectX = 0, gapCorrectY = 0;
        float zIntervalUm = -1.0f;     // µm between z slices; -1 while no interval is set
        float crosstalk[12] = {};
        int outlierPix[3] = {0, 0, 0};
        float outlierThres[3] = {0, 0, 0};
        uint8_t scaleParams[6] = {};
        int16_t deformCorrectDx = 0, deformCorrectDy = 0;
        uint16_t deformCorrectAngle = 0;
    };
    StoredSettings stored;

    // The ratio and calcium settings of the image.
    using RatioBase = BioImageRatioBase;
    using Ratio = BioImageRatio;
    Ratio ratio{this};
    // Auto-mask thresholds; the first four belong to channels 1-4.
    float autoMaskThres[5] = {10.0f, 10.0f, 10.0f, 10.0f, 10.0f};
    // The external F0 image of the ratio display (not owned; null: none loaded).
    BioImage* f0Image = nullptr;

    // The number of channels of a frame (the image document alone: 1).
    virtual int64_t channelCount() const { return 1; }
    // The channel the display shows, the one a lifetime histogram of the frame describes (the
    // image document alone: 0).
    virtual int64_t shownChannel() const { return 0; }
    // The number of stored frames, extra frames included (the image document alone: 1).
    virtual int64_t storedFrameCount() const { return 1; }
    // The frame table of the current data segment: 8 bytes per frame, a non-zero first byte
    // marking the frame as skipped. `mode` 0 selects the current segment first, 1 reuses it.
    // `entries` receives the number of frames the table holds. Null when there is none (the
    // image document alone has none; with a packet source, the source's table).
    virtual const uint8_t* frameTable(int mode, int64_t* entries);
    // The frames the user left out of the current data segment, one flag a frame (1: left out)
    // read from frameTable's first bytes; empty when the segment holds no table (no frame is
    // left out). `keep` false selects the current segment first, true reuses it.
    std::vector<uint8_t> ignoredFrameList(bool keep = false);
    // Whether frame f is left out, read from the table in place: for a caller asking frame by
    // frame (a whole list for each would cost the frame count every time).
    bool isFrameIgnored(int64_t f, bool keep = true);
    // Applies entry `id` of the image's parameter file (every entry for −1): 0, or 256 when
    // there is no file or no such entry (the image document alone has none).
    virtual statusT loadExternalPrefFile(int id);

    // The stored parameter record (868 bytes; native order, or big-endian when `native` is
    // false). The image document alone has no frame geometry: the file-backed sequence
    // overrides these. get: fills the record; 0 (here: the record zeroed, 256). set: applies it;
    // 0, or 256 when its last-F2 field is 2 or more (here: 256).
    static constexpr int kParamRecordSize = 868;
    virtual statusT getParamRecord(uint8_t* record, bool native);
    virtual statusT setParamRecord(const uint8_t* record, bool keepLayout, bool native);

    // ---- the history of the parameter record (paramUndo.cpp) ----
    // Snapshots of the whole record, oldest first, at most kParamUndoDepth; the position names
    // the snapshot that matches the image's settings.
    static constexpr int kParamUndoDepth = 19;
    std::deque<std::array<uint8_t, kParamRecordSize>> paramUndoList;
    int32_t paramUndoPos = 0;
    // A snapshot of the settings after the current position (the later ones are dropped, then
    // the oldest beyond the depth): 0; 274 when they equal the snapshot at the position.
    statusT pushParamUndo();
    // Back one snapshot (the current settings pushed first): the status of applying it; 256 at
    // the first snapshot or without history, nothing changed then.
    statusT undoParam();
    // Forward one snapshot: the status of applying it; 256 at the last one or without history.
    statusT redoParam();
    // Applies a snapshot as the image's record (native order). The document redraws.
    virtual statusT applyUndoRecord(const uint8_t* record);

    // ---- the information text (memoOut.cpp) ----
    // What the information text reads of a document's frames, pixel layout and display.
    struct InfoLayout {
        int64_t frameCount = 1;
        int64_t channelCount = 1;
        int dispMode = 0;                  // display mode code: 5 Merge, 8 RGB, ...
        vec2<int> binning{1, 1};
        rectT<int> frameRect{0, 0, 0, 0};  // the whole frame in unbinned pixels
        // The sub-rectangles in unbinned pixels (a tiled layout: its first tile; the tile
        // layout itself is in `stored`).
        std::vector<rectT<int>> subRects;
        DispLutRec raw[3];                 // display records of channels 1 to 3
        DispLutRec inForce;                // the display record in force
    };
    // Fills `layout` and answers whether the document has a pixel layout. The image document
    // alone has none: one frame of one channel, display mode 0, the stored F1 to F3 views with
    // F1 in force; false. Documents that hold frames answer theirs.
    virtual bool infoLayout(InfoLayout* layout);
    // Whether the information text shows the binning and the sub-regions (true here).
    virtual bool showsBinning() { return true; }
    virtual bool showsSubRegions() { return true; }
    // The camera or scanner settings of the image for the information text: the camera record
    // as text, the short summary or (longForm) every recorded detail, its items separated by
    // `separator`. Readers of other formats answer their own description.
    virtual QString cameraSettingsText(bool longForm, const QString& separator);
    // The camera record's text in either form with the caller's separator.
    QString cameraSettingsTextOf(bool longForm, const QString& separator) const;
    // ns per bin of the image's lifetime histograms, from its camera record (flimBinWidthOf).
    double flimBinWidth() const;

    // "data id: " followed by the data ID, or "" without one.
    virtual QString dataIdText() const;
    // The recorded frame interval in time units: the stored interval unit when above 0, else
    // the duration unit (a recording whose frames follow one another without pause stores only
    // the exposure).
    int64_t frameMultiplier() const { return stored.intervalUnit > 0 ? stored.intervalUnit : stored.durationUnit; }
    // The frame interval in time units: the interval set by the user or a reader, else the
    // recorded one (`frameMultiplier`).
    int64_t frameIntervalTicks() const;
    // The information text of the current frame: the items `options` chooses (null: every item
    // but the acquisition variant, ',' as separator), each after the separator. Items whose
    // settings the document does not keep are left out.
    virtual QString infoText(const MemoOutOption* options);
    // The information text with the global record, then the comment as "<sep>comment: ..."
    // when the record's comment flag is set and the comment is not empty.
    virtual QString memoText();
    // The background-subtraction text: "fixVal(v0[ v1])", "lastROI", "darkFrame", "firstFrame"
    // or "none". The separator is not used by the image document.
    virtual QString backgroundText(char separator);
    // The fixed background value of channel c (0-4; 0 for any other) that displays and
    // measurements subtract while the fixed-background switch is on. An image whose frames are
    // computed with the background already taken off answers 0.
    virtual double fixedBackgroundValue(int c) const { return c >= 0 && c < 5 ? stored.backgroundValue[c] : 0.0; }
    // The memo output options dialog: edits the global MemoOutOption record, which changes only
    // when the user ends with OK. Main thread. Window code: defined by the image tools
    // (image/tools), which every program that shows images links.
    static void memoOutDialog();
    // What command 30062 ("Log format...") runs: memoOutDialog, installed with the image tools
    // at start-up; the command answers 270 while nothing is installed.
    static std::function<void()>& memoOutDialogRunner();

    // The global "Keep params among segments" switches (image option menus): what is carried
    // over when another packet of a file is read into an image that already shows one.
    struct KeepParamSwitches {
        bool master = false;          // "Keep params among segments": nothing is kept when off
        bool all = false;             // "   All parameters"
        bool rois = false;            // "   ROIs"
        bool displayRange = false;    // "   Display range"
        bool windowPosition = false;  // "   Window position"
        bool mask = false;            // "   Mask"
        bool background = false;      // "   Background, ratio & [Ca] param."
    };
    static KeepParamSwitches keepParams;

    // Whether the image's data are compressed when it is saved: the program-wide image setting
    // here; camera images answer the switch of their save panel.
    static bool compressOnSaveSetting;
    virtual bool compressOnSave() const { return compressOnSaveSetting; }

    // The comment as text (UTF-8; empty when there is none) and setting it (at most 127 bytes).
    QString commentText() const;
    void setComment(const char* text);

    // Command records the image document answers itself: 30059 (0 when the data are loaded, else
    // 256), 30060 (the memo text, UTF-8, into the cstring whose address is `value1`; 0, or 256
    // without a cstring), 30061 (0: "Log format..." is always offered) and 30062 (the memo
    // output options dialog; 0). Any other code 270 (not handled).
    virtual statusT doMenuCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer);

    // ---- the discard question ----
    // Whether the image holds changes that its window's Save As would save (the image document
    // alone: none; a camera image: its unsaved frame or run).
    virtual bool holdsUnsavedChanges() { return false; }
    // The title of the image's window, by which the question names the image ("" here).
    virtual QString shownWindowTitle() const { return QString(); }
    // A command record (`code`, no arguments) to the image's window, routed as the window's own
    // records are: the answer; 270 when no window takes it (here).
    virtual statusT commandToWindow(int64_t code);
    // Before the image's unsaved changes go: the critical alert "Discard <window title>?" with
    // Ok and Cancel; Ok sends Save As (30008) to the window. 0 without unsaved changes (nothing
    // asked), after Cancel, and after a Save As that saved. A Save As that did not save (its
    // panel cancelled, its write failed, or no window took it) answers its status, shown unless
    // cancelled, so that a caller keeps what was not saved.
    statusT confirmDiscard();

    // ---- in use ----
    // Whether the image is in use: windows that depend on it are open, or results of its
    // tools are kept with it. `dependentsOpen`, when given, is set (never cleared) when one of
    // the dependent windows that its Window submenu lists is open; the image window's entry in
    // the Window menu then carries that submenu. Neither here: the sequence classes extend it.
    virtual bool isActive(bool* dependentsOpen);

    static BioImageFileReaders& fileReaders();

    // Expires when the image is destroyed: work queued for later (a movie export that runs after
    // its dialog closed) holds this instead of trusting the image to outlive it. Copies get their
    // own.
    std::weak_ptr<const void> lifeToken() const { return lifeToken_; }

    // Makes frame `frame` the current one. Returns a status (0).
    virtual int selectFrame(int64_t frame, bool flag);

    // The side panel shows this image: the image fills the panel's display controls (nothing
    // here), and hears a control the panel does not handle itself (false: not handled).
    virtual void fillUtilPanel(UtilPanelControls& panel) { (void)panel; }
    virtual bool doUtilDialogEvent(int64_t tag, UtilPanelControls& panel)
    {
        (void)tag;
        (void)panel;
        return false;
    }
    // The side panel follows this image: it becomes the panel's image, or, when it is already,
    // the panel is filled again only with `force`. Any thread: the window layer does the work on
    // the main queue. Nothing happens without a window layer.
    void updateUtilPanel(bool force);
    // Fills the side panel from this image: 0, or 256 when the panel does not show it (or there
    // is no window layer).
    virtual statusT refreshUtilPanel();
    // The side panel of the window layer as images reach it (a null member: no panel).
    struct UtilPanelHooks {
        std::function<void(BioImage*, bool force)> follow;
        std::function<statusT(BioImage*)> refresh;
        // Compares addresses only: an image being destroyed may call it.
        std::function<void(const BioImage*)> detach;
    };
    static UtilPanelHooks& utilPanelHooks();

    // Whether the side panel's frame-step buttons (previous, next) act: both here.
    virtual void frameStepEnables(bool* previous, bool* next) const;
    // The frames that can be shown from frame n on: the frames held from n on, at least 1.
    virtual int64_t framesAvailableFrom(int64_t n) const;
    // The frames the image holds now (the stored frames here; a live image counts its run).
    virtual int64_t acquiredFrameCount() const { return storedFrameCount(); }
    // The enabled state of an option-menu item of the image by its tag: the export items 4000 to
    // 4003, 4005, 4006 and 4008 to 4010 act on loaded data, 4004 always, 4007 (the 3-D view) not
    // without data; any other tag leaves `enabled` as it is.
    virtual void doLocalOptionMenu(int64_t tag, bool* enabled) const;
    // Milliseconds per exposure or interval count of the image's camera type.
    virtual double exposureTimeUnit() const { return exposureTimeUnitFor(stored.cameraType, cameraUnitMs); }
    // The unit of a camera type: 33.3333333 for type 9, 0.01 for 16, 0.1 for 18 to 20, 0.001
    // for 22, for 21 the unit stored with the image (`storedUnitMs`) when above 0, else 1.0;
    // 1.0 for every other type.
    static double exposureTimeUnitFor(uint32_t cameraType, double storedUnitMs);
    // The unit a type-21 camera stored with the image (ms; 0: none).
    double cameraUnitMs = 0;

    // Settings of the image that only the side panel shows and edits.
    struct PanelSettings {
        bool segmentAnimation = false;
        // While on, each step of the segment animation also moves to the next z slice.
        bool zSwitch = false;
        // Slices combined for each z-combination choice (0 average, 1 maximum); the choice in
        // force is correction.zBatchMax and its count correction.zBatchN.
        int64_t zCombineCount[2] = {1, 1};
        double channelPairs[2][2] = {{0, 0}, {0, 0}};   // per-channel value pairs, channels 1 and 2
        double globalPair[2] = {0, 0};
    };
    PanelSettings panelSettings;
    // The range of a side-panel number field as an edit starts: false for fields the image
    // does not range.
    virtual bool utilFieldRange(int64_t tag, double& low, double& high)
    {
        (void)tag;
        (void)low;
        (void)high;
        return false;
    }

    // The display mode in force (0 here), and a new render of the shown frame with a redraw of
    // its window, as a change of the lifetime settings asks (nothing here).
    virtual int shownDisplayMode() const { return 0; }
    virtual void redisplayFrame() {}

    // The side panel's colour-table belt moved a limit of the record in force: the image notes
    // the change and draws again (nothing here).
    virtual void dispRangeDragged(UtilPanelControls& panel) { (void)panel; }
    // The histogram of the plane whose record the panel edits, drawn beside the belt; null when
    // the image keeps none.
    virtual const histo256T* lutHistogram() const { return nullptr; }

    // Gives the image its file; the loaded flag is cleared when the file differs.
    void setFile(const fileT& f);
    // What the window adds to the image's title: "" while the image's file can be written (or
    // the image has none), "🔓" for a file that cannot be: one on a read-only volume,
    // or one that grants nobody write permission.
    virtual QString titleSuffix();
    // The data ID from the text (at most 10 characters); with `build` and an empty text it is
    // made from the record time.
    void setDataID(const char* text, bool build);
    QString dataIDString() const;

    // Reads the request's file into the image through the installed readers (the program's own
    // image files, IPLab, ".tim" and ".pcx"); 270 for any other file or when none are
    // installed. Foreign-format documents override it with their reader.
    virtual statusT openDataFile(PacketLocation* request, bool show);
    // The display name of the file format, by the format code: 0 "QVRN format", 3 "IPLab
    // format", 5 "LSR format", 6 "Dovek Lab format (seq)", 7 "Dovek Lab format (full)", 8 "PCX
    // format", any other code "unknown format". Readers of foreign formats answer their own.
    virtual QString formatName();
    // That name for a format code.
    static QString formatNameOfCode(uint32_t code);

    // Makes this image a copy of `other`: its settings (the stored parameter record and the
    // record's identity: data ID, record time, comment, frame times, calibration), its whole
    // pixel data and sparse-pixel table, its file and packet index; marked loaded and
    // unmodified. The copy only names the file: it reads no packet of it and never writes into
    // it (its header is not writable, so a save of the copy goes to another file). 0; 256 when
    // `other` holds no data (or only part of them, frames left on disk) or the data sizes
    // differ after the settings are applied; the failing step's status otherwise. The image
    // document alone holds no data: 256.
    virtual statusT copyParamsFrom(BioImage& other);

    // Packet navigation (the side panel's packet field and its previous/next buttons): through
    // the packet source when a reader set one, else one packet, which cannot be left.
    virtual int64_t packetIndex();
    virtual int64_t packetCount();
    // Where the packet shown starts in the data file (-1 without a packet source that reads one),
    // and the write-back of the image's changed header into that packet (the packet source's;
    // 0 without one).
    int64_t packetPosition();
    statusT saveBackHeader();
    virtual statusT goToPacket(int64_t index, bool show);
    virtual statusT stepPacket(bool forward, bool show);
    // The packet chooser: the user picks one packet of the file's packet list (the shown one
    // chosen at the start) and the image reads it. 0, 257 when cancelled, 270 without a packet
    // list or chooser, else the read's status.
    statusT choosePacket(bool show);
    // The chooser dialog of the window layer: shows the rows with `currentRow` chosen (-1: none)
    // and answers 0 with the chosen row, or 257.
    using PacketChooser =
        std::function<statusT(const std::vector<BioImagePacketRow>& rows, int64_t currentRow, int64_t* chosenRow)>;
    static void setPacketChooser(PacketChooser chooser);

    // Line scans: the ratio settings' F0 mode 2 makes every row of a frame one time point.
    bool isLineScanImage() const { return ratio.f0mode == 2; }
    // Line-scan mode, the one rule that line averaging, the filter's result and the side panel
    // follow: a line-scan image, unless a class knows better (a camera panel's sequence follows
    // its own scan settings).
    virtual bool isLineScanMode() const { return isLineScanImage(); }
    // Milliseconds from one scan line to the next: the time unit x the exposure count
    // (`stored.durationUnit`) / the lines per frame (`stored.linescanLineN`); 1000 when the
    // unit x count is 0 or below or the line count is 0.
    double lineScanLineMs() const;

    // Frame times: the stored time stamp of frame n (null when there is none), whether the
    // image has none, and the time of frame n in milliseconds (time stamp times the time unit
    // plus the offset; a lapse interval set by the user or a reader replaces the time stamps).
    // On a line scan n counts lines: n x `lineScanLineMs`. With stamps, a frame before the first
    // is at 0 and one past the last stamped frame at that frame's time.
    virtual uint32_t* frameTimeStamp(int64_t n);
    virtual bool lacksTimeStamps();
    double frameTimeSec(int64_t n);
    // frameTimeSec of frames first .. last into out[0 .. last - first], the same doubles: the
    // rule that places the frames is chosen once for the block, not once a frame.
    void frameTimesMs(int64_t first, int64_t last, double* out);
    // Whether the frames have times of their own: a line scan's, stored time stamps, or a frame
    // interval set by the user or a reader. Without, frameTimeSec spaces them one time unit
    // apart, a time base that is nowhere in the file: the time-course plots count frames then.
    bool hasFrameTimes();
    // The time-stamp text of the current frame: null unless the program-wide time-stamp record
    // shows it, the image holds two frames or more and its data are loaded.
    virtual QString timeStampText();
    // The frame interval in time units; values below 1 become 1.
    virtual void setLapseInterval(int64_t interval);

    // Adds `count` pixels of type code `type` (1-7) to the histogram's bins and
    // recomputes its peak; `range` gives the values of the first and last bins.
    // No pixel is skipped by value. Any other code fills nothing.
    static void fillHistogramOfType(histo256T& histogram, int type, const void* pixels, uint64_t count,
                                    const double range[2]);

private:
    std::shared_ptr<const void> lifeToken_ = std::make_shared<int>(0);
};
