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
#include <memory>
#include <mutex>
#include <vector>

#include "containers.h"
#include "fileT.h"
#include "qvStatus.h"

#include <QString>

class PacketLocation;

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

    // Makes frame `frame` the current one. Returns a status (0).
    virtual int selectFrame(int64_t frame, bool flag);

    // Gives the image its file; the loaded flag is cleared when the file differs.
    void setFile(const fileT& f);
    // The data ID from the text (at most 10 characters); with `build` and an empty text it is
    // made from the record time.
    void setDataID(const char* text, bool build);
    QString dataIDString() const;

    // Reads the request's file into the image. The program's own image files, IPLab files and
    // ".tim"/".pcx" files are read by the image file formats; until those exist, and for any
    // other file, 270. Foreign-format documents override it with their reader.
    virtual statusT openDataFile(PacketLocation* request, bool show);
    // The display name of the file format ("" by default).
    virtual QString formatName();

    // Packet navigation (the side panel's packet field and its previous/next buttons): one
    // packet, which cannot be left, unless a reader says otherwise.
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
