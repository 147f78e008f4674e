#pragma once
// BioImage: the image document. This holds what the container layer and the
// sequence, ROI and tracking classes rely on so far: the pixel type codes, the
// histogram objects and the per-type histogram fill, the frame deformation
// correction record, the second code list and frame selection; and what the
// document opener and its readers use: the data file and record identity, the
// format code, pixel size, time unit and frame times, the z-slice count and the
// data-loaded flag, with the virtual operations the readers override (opening a
// data file, the format name, packet navigation, frame times).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "BioImageRatio.h"
#include "DispLutRecord.h"
#include "containers.h"
#include "fileT.h"
#include "geometry.h"
#include "qvStatus.h"

#include <QString>

class PacketLocation;
class BioImage;
class cstring;
struct MemoOutOption;

// Packet navigation of an image read from a multi-packet data file. The reader of the file
// kind keeps one with the image; without one the image has a single packet.
class BioImagePacketSource {
public:
    virtual ~BioImagePacketSource();
    virtual int64_t packetIndex() = 0;
    virtual int64_t packetCount() = 0;
    virtual statusT goToPacket(int64_t index, bool show) = 0;
    virtual statusT stepPacket(bool forward, bool show) = 0;
};

// The readers of image data files, installed by the image file formats (which sit above the
// image document): `openDataFile` reads the request's file into the image and answers its
// status. Without it every file answers 270.
struct BioImageFileReaders {
    std::function<statusT(BioImage* image, PacketLocation* request, bool show)> openDataFile;
};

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

    // Frame deformation correction of an image.
    class DeformCorrectT {
    public:
        // Shift and rotation of one frame; filled by the deformation correction.
        struct ShiftRotate {
            double dx = 0;
            double dy = 0;
            double angle = 0;
        };
        // A working image buffer of the correction.
        class ImgBufT {
        public:
            heapT<float> pixels;
            virtual ~ImgBufT() {}
        };

        BioImage* owner;
        int64_t word0 = 0;
        int64_t word1 = 0;
        int64_t word2 = 0;
        matT<ShiftRotate> shifts;
        refsT<ImgBufT> buffers{0, 100};
        refsT<refsT<ImgBufT>> bufferSets{0, 100};
        // One lock per record, never shared. Declared last so that it is released
        // first; then the buffer sets (each last to first), the buffers (last to
        // first) and the shift matrix go, in reverse order of declaration.
        std::unique_ptr<std::mutex> lock;

        explicit DeformCorrectT(BioImage* image) : owner(image), lock(std::make_unique<std::mutex>()) {}
        DeformCorrectT(const DeformCorrectT&) = delete;
        DeformCorrectT& operator=(const DeformCorrectT&) = delete;
        ~DeformCorrectT() {}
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

    // ---- data file and record ----
    fileT file;                        // the data file
    uint32_t formatCode = 0;           // 0 the program's own format, 1 Bio-Rad, 11 ratio image, 17 movie, ...
    bool isElopFormatFile_ = true;     // the file is in the program's own data-file format
    char dataID[11] = {};
    uint32_t recordTimeSec = 0;        // record time: whole seconds since 1970
    uint16_t recordTimeFraction = 0;   // and the fraction in 1/65535 s
    bool fromFile = false;             // a packet was read from the file
    fileT explicitParamFile;           // the external parameter file while it is set explicitly
    bool hasExplicitParamFile = false;
    bool dataLoaded = false;

    // ---- geometry and time ----
    float pixelSizeUm = 1.0f;
    float scaleLength = 100.0f;        // scale-bar length
    double timeUnitMs = 1.0;           // milliseconds per unit of the stored frame times
    int64_t lapseInterval = 1;         // frame interval in time units (at least 1)
    bool lapseIntervalSet = false;     // set by the user or a reader: it replaces stored times
    double timeOffsetMs = 0;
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
        uint16_t frameLayoutFlags = 0;    // the frame-layout flags (darkBack); bit 1 background frame
        bool firstF2 = false;
        int lastF2 = 0;
        bool fixedBackgroundOn = false;
        bool backgroundSwitchA = false;   // bit 1 of the frame-layout flags when settings are kept
        bool backgroundSwitchB = false;
        bool flagA = false;
        double backgroundValue[2] = {0, 0};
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
        bool smoothing = false;
        int secondSmoothing = 0;
        int16_t yRatio = 0;
        int userRectOfsV = 0, userRectOfsH = 0;
        uint32_t cameraType = 0;
        uint8_t cameraBytes[108] = {};
        uint8_t seqParam[348] = {};
        uint8_t highImageParam[24] = {};
        bool mirrorImage = false;
        bool channelHidden[3] = {false, false, false};
        char linkedAdDataId[11] = {};
        int averageDispN = 1;
        double gapCorrectX = 0, gapCorrectY = 0;
        float zIntervalUm = 0;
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
    // The number of stored frames, extra frames included (the image document alone: 1).
    virtual int64_t storedFrameCount() const { return 1; }
    // The frame table of the current data segment: 8 bytes per frame, a non-zero first byte
    // marking the frame as skipped. `mode` 0 selects the current segment first, 1 reuses it.
    // `entries` receives the number of frames the table holds. Null when there is none (the
    // image document alone has none).
    virtual const uint8_t* frameTable(int mode, int64_t* entries);

    // The stored parameter record (868 bytes; native order, or big-endian when `native` is
    // false). The image document alone has no frame geometry: the file-backed sequence
    // overrides these. get: fills the record; 0 (here: the record zeroed, 256). set: applies it;
    // 0, or 256 when its last-F2 field is 2 or more (here: 256).
    static constexpr int kParamRecordSize = 868;
    virtual statusT getParamRecord(uint8_t* record, bool native);
    virtual statusT setParamRecord(const uint8_t* record, bool keepLayout, bool native);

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
    // The camera or scanner settings of the image for the information text ("" here).
    virtual QString cameraSettingsText() { return QString(""); }

    // "data id: " followed by the data ID, or "" without one.
    QString dataIdText() const;
    // The frame interval in time units: the interval set by the user or a reader, else the
    // recorded one (the stored interval unit, or the duration unit when that is 0 or less).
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
    // The memo output options dialog: edits the global MemoOutOption record, which changes only
    // when the user ends with OK. Main thread. Window code: defined by the image tools
    // (image/tools), which every program that shows images links.
    static void memoOutDialog();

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

    // The global image setting that compresses image data when they are saved.
    static bool compressOnSaveSetting;
    static bool compressOnSave() { return compressOnSaveSetting; }

    // The comment as text (UTF-8; empty when there is none) and setting it (at most 127 bytes).
    QString commentText() const;
    void setComment(const char* text);

    // Command records the image document answers itself: 30059 (0 when the data are loaded, else
    // 256) and 30060 (the memo text, UTF-8, into the cstring whose address is `value1`; 0, or 256
    // without a cstring). Any other code 270 (not handled).
    virtual statusT doMenuCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer);

    static BioImageFileReaders& fileReaders();

    // Makes frame `frame` the current one. Returns a status (0).
    virtual int selectFrame(int64_t frame, bool flag);

    // Gives the image its file; the loaded flag is cleared when the file differs.
    void setFile(const fileT& f);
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

    // Packet navigation (the side panel's packet field and its previous/next buttons): through
    // the packet source when a reader set one, else one packet, which cannot be left.
    virtual int64_t packetIndex();
    virtual int64_t packetCount();
    virtual statusT goToPacket(int64_t index, bool show);
    virtual statusT stepPacket(bool forward, bool show);

    // Frame times: the stored time stamp of frame n (null when there is none), whether the
    // image has none, and the time of frame n in milliseconds (time stamp times the time unit
    // plus the offset; a lapse interval set by the user or a reader replaces the time stamps).
    virtual uint32_t* frameTimeStamp(int64_t n);
    virtual bool lacksTimeStamps();
    double frameTimeSec(int64_t n);
    // The frame interval in time units; values below 1 become 1.
    virtual void setLapseInterval(int64_t interval);

    // Adds `count` pixels of type code `type` (1-7) to the histogram's bins and
    // recomputes its peak; `range` gives the values of the first and last bins.
    // No pixel is skipped by value. Any other code fills nothing.
    static void fillHistogramOfType(histo256T& histogram, int type, const void* pixels, uint64_t count,
                                    const double range[2]);
};
