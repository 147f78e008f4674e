#pragma once
// SeqImageOnDisk: the file-backed image sequence, base of SeqImageOffline and of every
// document the opener makes from an image file. Besides the sequence it carries what these
// documents need of the image document so far: the frame geometry (channels, frames, pixel
// layout), the pixel data in memory and the colour-table choice, with raw data access and
// the display operations. The file, record identity and frame times are BioImage's.

// SeqImage.h first: the container headers below it use names that Qt's headers define as macros.
#include "image/core/ImageLinkRecord.h"
#include "sequence/core/OverlayLink.h"
#include "sequence/core/QDotTrajectories.h"
#include "sequence/core/SeqImage.h"
#include "image/core/ImageBase.h"
#include "sequence/core/SeqTrackerTool.h"
#include "core/arrayT.h"
#include "core/fileT.h"
#include "core/geometry.h"
#include "core/qvStatus.h"
#include "image/core/tileBlend.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class PacketLocation;
struct PictureBitmap;

class SeqImageOnDisk : public SeqImage, public ImageBase {
public:
    SeqImageOnDisk();
    ~SeqImageOnDisk() override;

    // ---- the trackers (SeqImageTrackers.cpp) ----
    // The particle tracker and the bacteria tracker open on this image (none at first), made
    // through seqTrackerFactories(); they go before anything else of the image does.
    std::unique_ptr<SeqTrackerTool> particleTracker;
    std::unique_ptr<SeqTrackerTool> bacteriaTracker;
    // The trajectories of the last tracking run, or none.
    std::unique_ptr<QDotTrackerT> tracker;
    // The tracker whose settings the quantum-dot tracker dialog previews over the frame (not
    // owned; null outside the dialog).
    QDotTrackerT* qdotPreview = nullptr;
    // Draw only the last tailFrames frames of each trajectory.
    bool showTails = false;
    int32_t tailFrames = 50;
    // Told 31040 after each render into the own bitmap, for the particle tracker that follows
    // the frame shown; set and cleared by that tracker.
    std::function<void(int64_t code)> trackerMessage;
    // "QDot tracker..." (4077) runs the quantum-dot tracker dialog (its status; 270 when it
    // cannot be made). "Particle tracker..." (4079) opens the particle tracker once (0, its opening's status, or
    // the message that OpenCV is missing); "backteria tracker" (4156) opens or closes the
    // bacteria tracker (0). 270 for other tags.
    statusT doTrackerCommand(int64_t tag);
    // Both trackers' results over panel `panel`: the particle tracker's, then the bacteria
    // tracker's, with the panel's source (image pixels) and destination (view units).
    void drawTrackerResults(QPainter& painter, int panel, const rectT<int>& source, const rectT<double>& destination);
    // Closes both trackers: the particle tracker first.
    void closeTrackers();
    // The trackers' in-use test: the sequence's answer, and in use while tracking results or a
    // tracker's window exist. When in use and no dependent window set `dependentsOpen` yet, it
    // is set while the 3-D trajectory view is open (the view is listed in the Window submenu).
    bool isActive(bool* dependentsOpen) override;

    // ---- file and record ----
    // The program-wide option under which file-backed images leave their frames on disk, and
    // whether this image was read in on-disk mode because memory was short.
    static bool keepOnDiskOption;
    bool readOnDiskForShortMemory = false;
    // What the user is told when an image was read in on-disk mode because memory was short.
    static constexpr const char* kReadOnDiskForShortMemoryText =
        "Free Memory is too short to load the data at once, so that it was read in \"ON DISK\" mode.";

    // ---- frames read on demand (on-disk mode) ----
    // The one frame slot that frames read on demand share. Testing what it holds, reading into it
    // and marking it run under one lock, so that two threads asking for different frames take
    // turns; a read that fails leaves the slot holding none, and the next request reads again.
    // An address into the slot stays valid until a request for another frame refills it.
    struct OnDemandSlot {
        std::mutex lock;
        int64_t frame = -1;   // the frame the slot holds whole (-1: none)
        // The slot holds `wanted` afterwards unless `read` fails (false then).
        bool fetch(int64_t wanted, const std::function<bool()>& read);
        void reset();
        int64_t held();
    };
    OnDemandSlot onDemandSlot;
    // On-disk mode of a long sequence: only the leading extra frames (with the first F2 frame),
    // the first regular frame, the slot and the trailing frame are in memory, one after the
    // other in `data`; every other frame is read into the slot when its pixels are asked for.
    bool isOnDisk = false;
    bool leadingFramesLoaded = false;
    // Sets (or, null, clears) what reads a frame from the file into a buffer of frameByteSize
    // bytes while the file can be read on demand; without it the regular frames answer with the
    // first regular frame. Set and used under the slot's lock.
    void setOnDiskFrameReader(std::function<bool(int64_t frame, void* destination)> reader);
    // The leading frames of the on-disk layout (extra frames and a first F2 frame).
    int64_t onDiskLeadingFrames() const;
    bool hasTrailingFrame() const { return stored.lastF2 != 0 && frameCount >= 2; }
    // Whether the layout leaves any frame on disk (more frames than those held).
    bool onDiskModeSavesFrames() const { return frameCount > onDiskLeadingFrames() + 2 + (hasTrailingFrame() ? 1 : 0); }
    // The buffer of the on-disk layout, zeroed; the slot empty. 0 or -108.
    statusT prepareOnDiskBuffer();
    // Leaves on-disk mode: no frame reader, an empty slot.
    void endOnDiskMode();
private:
    std::function<bool(int64_t frame, void* destination)> onDiskFrameReader_;
    // Bumped for each tool made, so that a close the tool reported late does not close the
    // next one.
    uint64_t particleTrackerMade_ = 0, bacteriaTrackerMade_ = 0;
    SeqTrackerFactories::Closed trackerClosed(bool particle);
public:

    // ---- geometry ----
    rectT<int> fullRect;               // the pixel layout: full rectangle, binning, sub-rectangles
    vec2<int> binning{1, 1};
    std::vector<rectT<int>> subRects;
    int64_t frameCount = 1;
    int64_t storedFrameCount() const override { return frameCount; }
    int64_t chanN = 1;
    // A pixel's height over its width (unbinned pixels), as a reader found it in the file or a
    // section through planes has it (1: square pixels); a reader that sets it gives the window
    // the matching vertical scale (setPixelAspectRatio). The TIFF export's resolution follows it.
    double pixelAspectRatio = 1;
    void setPixelAspectRatio(double ratio);
    int dispMode = 0;                  // 8: RGB
    std::vector<int> channelLut;       // colour table number a reader chose for each channel
    int selectedLut = 8000;            // the table a reader chose for the image
    heapT<unsigned char> data;         // the frames held in memory, frame after frame
    // A sparse-pixel image (stored sparse pixel count above 0) keeps only the listed pixels of
    // each frame: x, y and z of every pixel, three values per pixel.
    std::vector<uint16_t> sparsePixels;
    bool isSparse() const override { return stored.sparsePixN > 0; }
    // The lifetime section of the packet the image was read from, kept as stored (little-endian)
    // so that a save writes it again; empty when the image has none.
    std::vector<uint8_t> lifetimeSection;

    // Pixel data. Bytes of one pixel of types 1 to 7; any other type is taken as 16-bit here,
    // while pixelTypeBytes answers 0 for it.
    static size_t bytesPerPixel(int pixelType);
    static size_t pixelTypeBytes(int pixelType);
    // Pixels of one plane: the sum over its sub-regions (sparse: the listed pixels).
    int64_t pixelsPerFrame() const;
    size_t planeBytes() const;
    // A frame that a background load has not filled yet is waited for (up to the end of the
    // load: a frame whose block failed answers with the bytes it has).
    void* rawDataPtr(int64_t frame, int64_t channel, int64_t z) override;
    // The same address without waiting: for the load that fills the frames.
    void* storedDataPtr(int64_t frame, int64_t channel, int64_t z);
    // A frame of the on-disk layout that the on-demand slot serves is copied out under the slot's
    // lock, read into the slot first when the slot holds another frame.
    bool copyPlaneFromSharedSlot(int64_t frame, int64_t channel, int64_t z, heapT<unsigned char>& destination,
                                 int64_t bytes) override;
    // The frames a background load fills one after another while the window shows the first:
    // frames below `ready` are in; at the load's end `ready` is past every frame. Readers of a
    // frame above it wait for it (rawDataPtr), or for the whole load (waitForAllFrames).
    struct FrameArrival {
        std::atomic<int64_t> ready{std::numeric_limits<int64_t>::max()};
        std::mutex lock;
        std::condition_variable arrived;
        // Frames up to `count` are in (the load's end: every frame).
        void set(int64_t count);
        void waitFor(int64_t frame);
        // Told on the reader's thread when a reader is about to wait for `frame` (set it while
        // nobody waits): lets a test hold a load until somebody waits for it.
        std::function<void(int64_t frame)> onWait;
    };
    FrameArrival frameArrival;
    void waitForAllFrames() { frameArrival.waitFor(std::numeric_limits<int64_t>::max() - 1); }
    // Sub-regions of a plane, one after another in its data, in binned pixels: the tiles of a
    // tiled layout (row by row, each the size of the first sub-rectangle, neighbours overlapping
    // by the stored overlap), the listed sub-rectangles, else the whole binned frame. A sparse
    // image has one region of its listed pixels.
    bool isTiledLayout() const;
    // Whether the sub-rectangle list cuts the plane: two or more rectangles, or one of another
    // size than the frame (a camera's sub-array). One of the frame's own size is the frame.
    bool usesSubRectList() const;
    TileLayout tileLayout() const;
    // A render draws a tiled layout of at most this many tiles: the working lists of more would be
    // larger than any mosaic a microscope records (a damaged record may name more).
    static constexpr int64_t kMaxRenderedTiles = 65536;
    // Gives a tiled layout the frame of its mosaic, in sensor pixels: from (0, 0) to the far edge
    // of the last column and row of tiles, each tile whole. Called whenever the tiles or their
    // overlap change; any other layout, and a grid of more tiles than a render draws, keep the
    // frame they have.
    void fitFrameToTiles();
    int64_t subregionCount() const override;
    rectT<int> subregionRect(int64_t k) const override;
    // A tiled layout finds its tile directly (a stored record may make the grid very large).
    int64_t subregionAt(vec2<double> p) const override;
    int64_t subregionPixels(int64_t k) const;
    // The stored pixels of sub-region `region` of a plane; null when the plane is missing or the
    // region does not lie wholly inside it.
    const void* regionData(int64_t frame, int64_t channel, int64_t z, int64_t region);
    // The pixels of sub-region `region` as the window shows them: with the image's corrections
    // (shift, rotation, frame filter, outlier removal, mirroring, crosstalk, z batching), straight
    // from the stored plane when none applies. Valid until the next read through the same slot
    // recomputes: the display reads each channel through its own slot, and a ratio's F0 planes
    // and frame means through slots of their own, so the planes of one drawing stay valid together.
    const void* shownData(int64_t frame, int64_t channel, int64_t z, int64_t region, int64_t slot);
    static constexpr int64_t kShownF0Slot = 8;       // + channel: the F0 or denominator plane
    static constexpr int64_t kShownMeanSlot = 16;    // frames summed into a mean
    virtual void* channelData(int64_t frame, int64_t channel, int64_t z, bool flag);
    // The 3-D view's overlay: the plane overlay at the heights its values have in the view (x and
    // y map unbinned pixels to the scene, z the display range to heights). Always 0.
    statusT drawPlaneOverlay3D(const mapT<int64_t, double>& xMap, const mapT<int64_t, double>& yMap,
                               const mapT<double, double>& zMap, PlaneOverlay3DSink& sink) const;

    // Display.
    // Rectangles (unbinned pixels) the frame drawing outlines in red over the frame; none here.
    // A status other than 0 is the drawing's answer.
    virtual statusT frameOutlines(std::vector<rectT<double>>& bands) const
    {
        bands.clear();
        return 0;
    }
    virtual void redrawView(const rectT<double>* r);
    void setNeedsRedisplay();
    void markViewForRedraw() override { ImageBase::redrawImageView(nullptr); }
    // Sets the window magnification (held within the window's steps) and answers the one in
    // effect; with redraw, an open window zooms keeping the image's centre in view and the side
    // panel showing this image shows it.
    virtual int setMagnification(double percent, bool redraw);
    // Renders the first frame and opens the window, titled (a null title keeps the title). A
    // window not open yet opens with its content at `rect` when one is given.
    virtual statusT openWindow(int mode, const QString& title, const rectT<double>* rect, int a, int b, int c);
    // The place openWindow was given: the window's content in top-down screen points, as
    // windowT::getRect(33) gives it (and as the window keeps windowRect while it is open).
    std::optional<rectT<double>> askedWindowPlace;
    // Drops rendered display buffers (none are kept here).
    void dropRenderedDisplay() {}

    // Geometry and data.
    void setDtype(int pixelType, bool reset) override;
    void setChanN(int64_t n);
    void setFrameCount(int64_t n);
    // Display mode: 0 and 256 by the mode table; a change re-selects the record in force and
    // tells the windows (SeqImageDisplay.cpp).
    statusT setDispMode(int mode);
    // The table a reader chose: kept for the image and given to the record in force.
    void selectLut(int table, int second);
    void resetImageArea(const rectT<int>& full, const rectT<int>& sub, vec2<int> bin);
    // Another binning (each at least 1) for the same sensor area: every sub-rectangle is rescaled
    // as its binned form is, x and width by old / new binning across, y and height down, each
    // truncated (3 to 2 takes binned x = 5 to 7); nothing changes for the binning in force.
    void setBinning(vec2<int> bin);
    // Reallocates the data for the current geometry and resets the frame counters. 0 or -108.
    virtual statusT clearData();
    // A copy of another file-backed image (see BioImage::copyParamsFrom); `copiedFromFile` is
    // set once it is one: its file is the other image's, which no save of the copy writes into.
    statusT copyParamsFrom(BioImage& other) override;
    bool copiedFromFile = false;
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
    // A picture in its own colour depth becomes one frame: grey (and grey with alpha) one channel,
    // colour three channels (red, green, blue) in the RGB display. The pixel type follows the bits
    // per sample: 8 unsigned 8-bit, 12 and 14 their 16-bit types, 16 unsigned 16-bit, any other
    // 32-bit float. The image takes the bitmap's own width, whatever padding its rows carry.
    // 0; 256 for an inconsistent bitmap (the image unchanged); the set-up's status (-108).
    statusT importBitmap(const PictureBitmap& bitmap, bool show);
    // ---- the stored parameter record (868 bytes; see BioImageParam.h) ----
    // Fills the whole record from the image (all bytes zeroed first). 0.
    statusT getParamRecord(uint8_t* record, bool native) override;
    // Applies a record; with `keepLayout` the frame layout, pixel type, geometry, frame count,
    // units, line count, camera record and recording sub-second stay, and of the frame-layout
    // flags only the background switch A (bit 1) is taken. 0, or 256 when the last-F2 field is 2
    // or more (then nothing after the frame-layout fields is applied).
    statusT setParamRecord(const uint8_t* record, bool keepLayout, bool native) override;
    // Takes only the ROI rectangles (`shapes`) and the ROI colours (`colours`) of a stored
    // parameter record in the given byte order: what a parameter file keeps of them inside its
    // image parameter entry. 0; 256 for a record too short.
    statusT applyRecordRois(const std::vector<uint8_t>& record, bool littleEndian, bool shapes, bool colours);
    // An undo snapshot applied: the display rendered again, the window refreshed and the
    // settings marked changed, whatever the record's status; when it brings other ROIs, then the
    // ROI change (roisChanged), the plot windows opened, shown or closed as they have data (with a
    // window), and dataChanged.
    statusT applyUndoRecord(const uint8_t* record) override;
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

    // Applies the entries of the external parameter file (the one set explicitly, else the one
    // named after the data file and data ID) with the id, or all with a negative id: through the
    // reader the file formats install (every entry the image keeps), else the mask (entry 22)
    // alone. 0 when the file was read; 256 when there is none or it holds no entry; the first
    // failing entry's status.
    statusT loadExternalPrefFile(int id) override;
    static std::function<statusT(SeqImageOnDisk*, int id)>& externalParamLoader();
    // Whether the parameter files of the image's records lie in a folder named after the data
    // file ("<file>.qvprm") rather than beside it: one file holding many records keeps them
    // together there.
    virtual bool usesParamFolder() const { return false; }
    // One entry of a parameter file: its id, payload and whether it was stored little-endian.
    // 0 for ids not applied here.
    statusT applyParamEntry(int id, const uint8_t* payload, int64_t length, bool littleEndian);
    // Sets the display range from the smallest and largest value of the data (all frames).
    void computeDisplayRange();
    // The same from frame 0 only.
    void computeFirstFrameDisplayRange();

    // ---- display records, display modes and rendering (SeqImageDisplay.cpp) ----
    // Ten display records: raw channels 1 to 5, then ratio channels 1 to 5. The record in force
    // (curDispRecord) always points at one of them; there is no other display range.
    DispLutRecord dispLut[10];
    int lutChannel = 0;                 // the channel whose record the side panel edits
    bool dispBufferStale = true;        // the display bitmap no longer matches the data
    uint8_t channelVisible[5] = {1, 1, 1, 1, 1};  // channels drawn in Merge mode
    // Composite code of the second and later channels of Merge and of an overlay image.
    int64_t overlayBlendTag = 34;
    // The image drawn over this one and its placement; detached when the image goes.
    OverlayLink overlayLink{this};
    // The time link: this image's window moves the linked window to its frame's time.
    ImageLinkRecord seqLink{this, this};
    // The event-counter window that belongs to the image (its controller); cleared when that
    // window goes.
    QPointer<QObject> linkedEventCounter;
    // How a sparse image's pixels are drawn: 0 a cross, 1 filled.
    int sparseDisplayStyle = 0;
    // The previous frame is laid over the current one in red.
    bool overlayPreviousFrameRed = false;
    // Straight segments found by the line detection, in binned image pixels; drawn in red.
    struct LineSegment {
        vec2<double> from, to;
    };
    std::vector<LineSegment> lineList;
    refsT<BioImage::histo256T> dispHistograms{0, 10};   // one per displayed plane
    // The display bitmap expanded once per render through the colour table of each plane band:
    // one 0xffRRGGBB word per pixel, rows from the top, the size of the image rectangle.
    heapT<uint32_t> dispRgb32;

    int64_t currentZ = 0;               // the z slice shown

    // Messages to the windows: display mode changed, frame rendered into the own bitmap.
    static constexpr int64_t kDispModeChangedMessage = 31038;
    static constexpr int64_t kFrameRenderedMessage = 31040;
    // The display minimum in use changed (setDispRange), {code, image} to every window.
    static constexpr int64_t kDispRangeChangedMessage = 31037;
    // The frame data changed (display averaging of line scans).
    static constexpr int64_t kFrameDataChangedMessage = 31052;
    // A single-pixel ratio query whose pixel was cut off or masked.
    static constexpr statusT kRatioPointMasked = 9999;
    // What the window layer installs: a message {code, image} for every window.
    struct DisplayHooks {
        std::function<void(SeqImageOnDisk*, int64_t code)> tellWindows;
        // The side panel's segment-animation switch went on or off: the window starts or stops.
        std::function<void(SeqImageOnDisk*, bool on)> segmentAnimation;
        // The magnification changed with redraw (the image still carries the old one): the window
        // zooms to `percent` keeping the image's centre in view, the side panel shows it.
        std::function<void(SeqImageOnDisk*, int percent)> magnificationChanged;
        // The image's window is shown again and brought to the front as it stands: its size and
        // its plots' sizes are left as they are (a paste may just have set them).
        std::function<void(SeqImageOnDisk*)> showWindowAgain;
    };
    static DisplayHooks& displayHooks();
    // Through the installed hook; an image that no window shows may tell none.
    virtual void tellWindows(int64_t code);

    int getDispMode() const { return dispMode; }
    int shownDisplayMode() const override { return dispMode; }
    void redisplayFrame() override
    {
        dispBufferStale = true;
        redrawImageView();
    }
    // The pivot of interactive rotation: the centre of what the window shows (without a window
    // the centre of sub-region 0).
    vec2<double> viewCentreInImage() override;
    // A changed correction: the display rebuilt, the settings marked changed, the window redrawn
    // and the data change told (the time courses are computed again, the header is to be saved).
    void correctionChanged() override;
    int leadingExtraFrames() const;
    // A frame the ratio display has no ratio for: a leading extra frame (dark, background and the
    // like) or a one-channel record's stored F2 frame, which the ratios divide by (an image of one
    // frame shows it all the same). The lifetime display shows every frame.
    bool isRatioReferenceFrame(int64_t frame) const;
    // Planes stored for a frame (negative: the current one): every channel for the dark frame and
    // the regular frames, one for the other leading extra frames, the F2 frames of a one-channel
    // image and any frame past the last.
    int64_t planesInFrame(int64_t frame) const;
    // The frames the 3-D views take (first, one past the last): those of the time range the
    // raw1 plot shows; without that plot every frame after the leading extra frames.
    std::pair<int64_t, int64_t> plotFrameRange();
    int64_t currentZslice() const;
    // The slice shown, for the code that reaches the image as a BioImage (the side panel, the
    // corrected frames).
    int64_t currentZSlice() const override { return currentZslice(); }
    bool isDispModeAvailable(int mode) const;
    std::pair<int, int> dispModeChannels(int mode, int plane) const;
    // The channel the display shows; where every channel is shown side by side, the side
    // panel's channel.
    int64_t shownChannel() const override;
    // The record of `channel` in `mode` (negative: the current mode); null for Mask and codes
    // above 18.
    DispLutRecord* dispModeLutRecord(int channel, int mode);
    void setLutChannel(int channel);
    void applyDispModeLut();
    // Colour table drawn in force: RGB mode fixes 8007, 8005, 8008 by the LUT channel.
    void selectLut(int16_t n, int16_t alternative) override;
    // Planes shown for a frame in a mode (-1: current frame / current mode).
    int channelCountForMode(int64_t frame, int mode) const;
    // Panels the window shows for the current frame and mode: one in Merge, else the planes.
    int panelCountShown() const;

    // ---- the side panel's display controls (SeqImageUtilPanel.cpp) ----
    // Group boxes of the channel buttons: RGB, two, three, four and five channels.
    static constexpr int64_t kChannelGroupRgb = 1000, kChannelGroup2 = 1010, kChannelGroup3 = 1020,
                             kChannelGroup4 = 1030, kChannelGroup5 = 1040;
    void fillUtilPanel(UtilPanelControls& panel) override;
    void dispRangeDragged(UtilPanelControls& panel) override;
    bool utilFieldRange(int64_t tag, double& low, double& high) override;
    void fillSmoothingMenu(UtilPanelControls& panel);
    // Moves to z slice `z` (kept inside the stack) and draws again.
    void setZsliceFromPanel(int64_t z);
    const BioImage::histo256T* lutHistogram() const override;
    bool doUtilDialogEvent(int64_t tag, UtilPanelControls& panel) override;
    // Changes the display mode from the panel: frames without channels are left for image frames
    // in ratio modes and the window keeps the size of each panel. 0, or setDispMode's status.
    statusT switchDispMode(int mode);
    void fillDispModeMenu(UtilPanelControls& panel);
    void updateChannelButtons(UtilPanelControls& panel);
    void updateDispRangeText(UtilPanelControls& panel);
    void fillLutMenu(UtilPanelControls& panel);
    // The keep-parameters boxes 500-508 from the program-wide switches they flip.
    void updateKeepParamBoxes(UtilPanelControls& panel);
    // The current frame holds every channel (the dark frame, or a frame after the extra ones).
    bool isChannelFrameForPanel() const;
    // The colour-table number of a record, falling back to what the reader chose.
    int lutIdOfRecord(int recordIndex) const;
    // Keeps a colour table that the image file brings (256 entries of 16-bit red, green, blue)
    // with the image under `index`, replacing an earlier one of that index.
    void keepOwnColorTable(const QString& name, int index, const uint16_t* red, const uint16_t* green,
                           const uint16_t* blue);
    // The 256 0xffRRGGBB colours of a colour table (a grey ramp when no table has the number).
    void paletteOf(int lutId, uint32_t palette[256]) const;

    // Frames averaged for display from `frame` on: 1 for extra frames, line F0, or no averaging.
    int64_t displayAverageCount(int64_t frame) const;
    // The per-pixel mean of `n` frames of `channel` from `frame` on (one sub-region), into `out`,
    // frames marked as excluded left out (all 0 when every one of them is).
    statusT averageFrames(int region, int64_t frame, int64_t n, int channel, heapT<float>& out);
    // True when `mode` shows each channel less its background (Merge and RGB while the image
    // subtracts a background).
    bool showsChannelBackgrounds(int mode) const;
    // The plane of `channel` (the mean of `n` frames from `frame` on when n >= 2) of one
    // sub-region less the frame's background for that channel, as floats, into `out`.
    statusT channelLessBackground(int64_t frame, int channel, int64_t region, int64_t n, heapT<float>& out);
    // Ratio values of one plane of a frame (every pixel of the region, or one point).
    // 0; 256 refused; -108 no memory; 9999 the queried point was cut off or masked.
    // An image whose display divides by another F0 than its plots do renders through its own.
    virtual statusT renderDisplayBuffer(int mode, int64_t frame, int region, int plane, heapT<float>& out,
                                        const int* point, float* valueOut);
    // Ratio mode 6: the lifetimes of the channel the mode shows, as the installed lifetime
    // analysis maps them (256 without it).
    statusT lifetimeDisplayBuffer(int mode, int64_t frame, int region, int plane, heapT<float>& out,
                                  const int* point, float* valueOut);
    // The data a display mode shows for one plane: a pointer into the data or into `floatBuf`.
    // The channel modes give the corrected plane, or with `corrected` false the stored one;
    // the ratio modes give the ratio the display computes either way.
    statusT copyDispModeFrame(int mode, int64_t frame, int region, int plane, const void** dataOut,
                              heapT<float>& floatBuf, int* pixelTypeOut, bool corrected = true);
    // Smallest and largest value of a channel plane of a frame (-1: current) and sub-region; in
    // robust mode the brightest pixels (up to 100, at most the region's width) do not set the
    // maximum. `data`: the caller's plane of channel 0 laid out as the frame (null: the image's).
    // (0, 0) for a refused frame, channel, region, missing data or a failed robust scan.
    vec2<double> frameMinMax(int64_t frame, int channel, int region, bool robust, const void* data = nullptr);
    // ---- what lies under the mouse ----
    // Channel label of a panel: "f2" (Raw, channel 2), "r12" (ratio of channels 1 and 2), "R",
    // "G", "B" in RGB, "f%d" in Merge.
    QString channelLabel(int index) const;
    // The value of one pixel (binned position in the sub-region) of a frame, channel and z (-1:
    // the current one): 0, or 256 outside the image or its data, or for a channel the frame holds
    // no plane of. Sparse images take the nearest stored pixel within 5 pixels.
    statusT valueAtPos(double* value, int x, int y, int region, int64_t frame, int channel, int64_t z = -1);
    // The value of the pixel at an image position in unbinned pixels (frame, channel, z slice):
    // taken in the first sub-region whose binned rectangle holds the binned position, edges
    // included. 0, or 256 outside every sub-region and its data.
    statusT pixelValueAtImagePos(vec2<int> position, double* value, int64_t frame, int64_t channel, int64_t z);
    // The ratio value shown at a pixel of the current frame; 0 when it cannot be computed, with
    // `dimmed` set when the pixel was cut off or masked.
    float ratioValueAt(int mode, int x, int y, int region, int panel, bool* dimmed);
    // The picture's size on screen: the frame in binned pixels (as the view draws it) at the
    // magnification and vertical ratio, truncated to whole points; its height holds every panel
    // of the display mode (one in Merge). An image without pixels answers its window rectangle.
    rectT<double> displayRect() const;
    // The status line of a pixel position of a panel: position, channel label and value (none
    // between sub-regions).
    QString statusText(vec2<double> pixel, int panel);
    // Display range reset to the values the last render met (RGB: each colour's; 8-bit RGB: the
    // full byte range); marks the bitmap stale and redraws.
    void resetDispRangeToLut();
    // The display range as the image's own setters keep it; when the first channel's display
    // minimum moves while dim pixels are cut off, the ratio values and ROI time courses that
    // depend on it are computed again (redraw, 31052 to the child windows).
    statusT setDispMin(double v) override;
    statusT setDispRange(vec2<double>& range) override;
    // The side panel's belt moves the maximum through the same setter, so that a maximum dragged
    // below the minimum (the two swap) is heard of as a new minimum.
    statusT setLutBoxDispMax(double v) override;
    // The data the current mode shows for plane 0 of a frame (-1: the current one): 0, the ratio
    // values' status, or 256 for a mode that shows no channel (Mask).
    statusT getDispModeFrame(const void** dataOut, int* pixelTypeOut, heapT<float>& floatBuf, int region,
                             int64_t frame);
    // The image mask's bits of sub-region r (a set bit blanks the pixel), null when the mask has
    // no plane for it.
    const uint64_t* maskBitsOfRegion(int64_t r) const;
    // Renders a frame (-1: the current one) into the display bitmap, or into `destination`.
    statusT renderFrame(int64_t frame, heapT<unsigned char>* destination);
    // renderFrame for a frame the trajectories are drawn over: while the quantum-dot tracker
    // colours them by D in the Ratio mode (3), the frame renders in Raw (0) and the Ratio display
    // range colours the trajectories instead.
    statusT renderFrameForTracks(int64_t frame, heapT<unsigned char>* destination);
    // Float (6) while a ratio record is in force (the ratio and ratio-intensity displays colour
    // ratios) and while that D colouring uses the Ratio range, so the range shows its decimals.
    int displayPixelType() const override;
    // Expands the display bitmap into dispRgb32 through each band's colour table.
    statusT expandDisplayBitmap();
    statusT resizeDispHistograms(int64_t count);
    // Makes a frame current and marks the bitmap stale (the window redraws on its next paint).
    // (The one-word setFrame is the sequence's show step.)
    using SeqImage::setFrame;
    void setFrame(int64_t frame, bool redraw);
    // Every way to another frame (the side panel's steps, the window's keys and buttons) leaves
    // the bitmap of the frame before stale, so that the window draws the new one.
    int selectFrame(int64_t frame, bool flag) override;
    // The frame shown at a time (seconds within the segment): the last frame before it, or the
    // next one when that is nearer (ties keep the earlier); frame 0 when none lies before.
    int64_t frameAtSec(double sec);
    // Moves to a time: relative to the current segment, or absolute (sec + unixSec) when unixSec
    // is above 0, which needs the start times of the segments: 256 when the time lies outside
    // them (an image of one segment has no later segment start to bound it). 0 otherwise.
    statusT seekToSec(double sec, double unixSec);

private:
    // The render's hand-over of a ratio plane made block by block (see renderFrame).
    struct RatioBlocks;
    void computeDisplayRangeOf(int64_t values);
    int renderedPlanes_ = 1;            // planes of the last render into the own bitmap
    RatioBlocks* ratioBlocks_ = nullptr; // set while renderFrame draws a ratio plane as it is made
    bool windowTypeOnly_ = false;       // while rendering, setDtype sets the window part's type only
};
