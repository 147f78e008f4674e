#pragma once
// SeqImageOnDisk: the file-backed image sequence, base of SeqImageOffline and of every
// document the opener makes from an image file. Besides the sequence it carries what these
// documents need of the image document so far: the file and record identity, the frame
// geometry (channels, frames, z slices, pixel layout), the pixel data in memory, the frame
// times and the colour-table choice, and the virtual operations the readers override
// (opening a data file, packet navigation, frame times, raw data access).

// SeqImage.h first: the container headers below it use names that Qt's headers define as macros.
#include "SeqImage.h"
#include "ImageBase.h"
#include "arrayT.h"
#include "fileT.h"
#include "geometry.h"
#include "qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class PacketLocation;

class SeqImageOnDisk : public SeqImage, public ImageBase {
public:
    SeqImageOnDisk();
    ~SeqImageOnDisk() override;

    // ---- file and record ----
    fileT file;                        // the data file
    uint32_t formatCode = 0;           // 0 the program's own format, 1 Bio-Rad, 17 movie, ...
    bool isElopFormatFile_ = true;     // the file is in the program's own data-file format
    char dataID[11] = {};
    uint32_t recordTimeSec = 0;        // record time: whole seconds since 1970
    uint16_t recordTimeFraction = 0;   // and the fraction in 1/65535 s
    bool fromFile = false;
    fileT explicitParamFile;           // the external parameter file while it is set explicitly
    bool hasExplicitParamFile = false;
    // The program-wide option under which file-backed images leave their frames on disk, and
    // whether this image was read in on-disk mode because memory was short.
    static bool keepOnDiskOption;
    bool readOnDiskForShortMemory = false;

    // ---- geometry and time ----
    float pixelSizeUm = 1.0f;
    float scaleLength = 100.0f;        // scale-bar length
    double timeUnitMs = 1.0;           // milliseconds per unit of the stored frame times
    int64_t lapseInterval = 1;         // frame interval in time units (at least 1)
    bool lapseIntervalSet = false;     // set by the user or a reader: it replaces stored times
    double timeOffsetMs = 0;
    rectT<int> fullRect;               // the pixel layout: full rectangle, binning, sub-rectangles
    vec2<int> binning{1, 1};
    std::vector<rectT<int>> subRects;
    int64_t frameCount = 1;
    int64_t chanN = 1;
    int64_t zCount = 1;
    int dispMode = 0;                  // 8: RGB
    std::vector<int> channelLut;       // colour table number of each channel
    int selectedLut = 8000;
    bool dataLoaded = false;
    heapT<unsigned char> data;         // the frames held in memory, frame after frame
    std::vector<uint32_t> timeStamps;  // stored frame times in time units (empty: none)

    // Gives the document its file; the loaded flag is cleared when the file differs.
    void setFile(const fileT& f);
    // The data ID from the text (at most 10 characters); with `build` and an empty text it is
    // made from the record time.
    void setDataID(const char* text, bool build);
    QString dataIDString() const;

    // Reads the request's file into the image. The program's own image files, IPLab files and
    // ".tim"/".pcx" files are read by the image file formats; until those exist, and for any
    // other file, 270.
    virtual statusT openDataFile(PacketLocation* request, bool show);
    // The display name of the file format ("" by default).
    virtual QString formatName();

    // Packet navigation (the side panel's packet field and its previous/next buttons).
    virtual int64_t packetIndex();
    virtual int64_t packetCount();
    virtual statusT goToPacket(int64_t index, bool show);
    virtual statusT stepPacket(bool forward, bool show);

    // Frame times.
    virtual uint32_t* frameTimeStamp(int64_t n);
    virtual bool lacksTimeStamps();
    // The time of frame n in milliseconds.
    double frameTimeSec(int64_t n);
    virtual void setLapseInterval(int64_t interval);

    // Pixel data.
    static size_t bytesPerPixel(int pixelType);
    int64_t pixelsPerFrame() const;
    size_t planeBytes() const;
    virtual void* rawDataPtr(int64_t frame, int64_t channel, int64_t z);
    virtual void* channelData(int64_t frame, int64_t channel, int64_t z, bool flag);

    // Display.
    virtual void redrawView(const rectT<double>* r);
    void setNeedsRedisplay();
    virtual statusT setMagnification(double percent, bool resizeWindow);
    // Renders the first frame and opens the window, titled (a null title keeps the title).
    virtual statusT openWindow(int mode, const QString& title, const rectT<double>* rect, int a, int b, int c);
    // Drops rendered display buffers (none are kept here).
    void dropRenderedDisplay() {}

    // Geometry and data.
    void setDtype(int pixelType, bool reset) override;
    void setChanN(int64_t n);
    void setFrameCount(int64_t n);
    statusT setDispMode(int mode);
    void selectLut(int table, int second);
    void resetImageArea(const rectT<int>& full, const rectT<int>& sub, vec2<int> bin);
    // Reallocates the data for the current geometry and resets the frame counters. 0 or -108.
    virtual statusT clearData();
    void setDataLoaded(bool loaded);
    // A new image: size, type, counts (each at least 1), data allocated and filled by `fill`
    // (its non-zero status is returned at once, the image not shown), display range computed,
    // and with a title the window opened. 0 or a status.
    statusT setupNewImage(vec2<int> bin, int pixelType, int width, int height, int64_t channels, int64_t frames,
                          int64_t zSlices, const std::function<statusT(SeqImageOnDisk*)>& fill, const QString* title,
                          int extra);
    // A picture from the platform's image decoder: RGBA rows (4 bytes per pixel) become an
    // 8-bit RGB image of three channels (one channel when `gray`). Shown with the title
    // "nsimage" when `show`. 256 for an empty picture.
    statusT importPicture(const std::vector<uint8_t>& rgba, int width, int height, bool gray, bool show);
    // Applies the external parameter file; 256 when there is none (none is read here yet).
    virtual statusT loadExternalPrefFile(int id);

protected:
    void computeDisplayRange();
};
