#pragma once
// SeqImageOnDisk: the file-backed image sequence, base of SeqImageOffline and of every
// document the opener makes from an image file. Besides the sequence it carries what these
// documents need of the image document so far: the frame geometry (channels, frames, pixel
// layout), the pixel data in memory and the colour-table choice, with raw data access and
// the display operations. The file, record identity and frame times are BioImage's.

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
    // The program-wide option under which file-backed images leave their frames on disk, and
    // whether this image was read in on-disk mode because memory was short.
    static bool keepOnDiskOption;
    bool readOnDiskForShortMemory = false;

    // ---- geometry ----
    rectT<int> fullRect;               // the pixel layout: full rectangle, binning, sub-rectangles
    vec2<int> binning{1, 1};
    std::vector<rectT<int>> subRects;
    int64_t frameCount = 1;
    int64_t storedFrameCount() const override { return frameCount; }
    int64_t chanN = 1;
    int dispMode = 0;                  // 8: RGB
    std::vector<int> channelLut;       // colour table number of each channel
    int selectedLut = 8000;
    heapT<unsigned char> data;         // the frames held in memory, frame after frame
    // A sparse-pixel image (stored sparse pixel count above 0) keeps only the listed pixels of
    // each frame: x, y and z of every pixel, three values per pixel.
    std::vector<uint16_t> sparsePixels;
    bool isSparse() const { return stored.sparsePixN > 0; }
    // The lifetime section of the packet the image was read from, kept as stored (little-endian)
    // so that a save writes it again; empty when the image has none.
    std::vector<uint8_t> lifetimeSection;

    // Pixel data. Bytes of one pixel of types 1 to 7; any other type is taken as 16-bit here,
    // while pixelTypeBytes answers 0 for it.
    static size_t bytesPerPixel(int pixelType);
    static size_t pixelTypeBytes(int pixelType);
    int64_t pixelsPerFrame() const;
    size_t planeBytes() const;
    void* rawDataPtr(int64_t frame, int64_t channel, int64_t z) override;
    // Corrected frame access: one sub-region, the whole binned frame (the stored planes hold
    // exactly its pixels).
    int64_t subregionCount() const override { return 1; }
    rectT<int> subregionRect(int64_t k) const override;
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
    // ---- the stored parameter record (868 bytes; see BioImageParam.h) ----
    // Fills the whole record from the image (all bytes zeroed first). 0.
    statusT getParamRecord(uint8_t* record, bool native) override;
    // Applies a record; with `keepLayout` the frame layout, pixel type, geometry, frame count,
    // units, line count, camera record and recording sub-second stay, and of the frame-layout
    // flags only the background switch A (bit 1) is taken. 0, or 256 when the last-F2 field is 2
    // or more (then nothing after the frame-layout fields is applied).
    statusT setParamRecord(const uint8_t* record, bool keepLayout, bool native) override;
    // Partial readers: the display records and colour-table numbers; the fixed background; the
    // display mode and hidden channels. Each 0.
    statusT readParamRecord(const uint8_t* record, bool native);
    statusT readBackgroundParam(const uint8_t* record, bool native);
    statusT readDispParamFromHeader(const uint8_t* record, bool native);
    // What the information text reads: frames, channels, display mode, binning, the frame and
    // sub-rectangles, and the window part's display range as the F1 record in force. true.
    bool infoLayout(InfoLayout* layout) override;
    // Pixels stored per frame and plane in the image's data (the binned frame).
    int64_t imageTotalPixelCount() const override { return pixelsPerFrame(); }
    // Bytes of frame `frame` in the data (all planes and z slices).
    int64_t frameByteSize(int64_t frame) const;

    // Applies the external parameter file; 256 when there is none (none is read here yet).
    virtual statusT loadExternalPrefFile(int id);
    // Sets the display range from the smallest and largest value of the data (all frames).
    void computeDisplayRange();
    // The same from frame 0 only.
    void computeFirstFrameDisplayRange();

private:
    void computeDisplayRangeOf(int64_t values);
};
