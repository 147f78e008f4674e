#pragma once
// SeqImage: the image sequence document, with BioImage as virtual base (the
// most derived class constructs and destroys the BioImage part). It holds the
// ROI list and the ROI time courses the measurements fill, and the frame
// notifications the tracking and acquisition classes rely on.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "image/core/BioImage.h"
#include "sequence/roi/Roi.h"
#include "sequence/core/SeqPlaneOverlay.h"
#include "core/geometry.h"
#include "core/qvStatus.h"
#include "core/rgbColor.h"

#include <QString>

class ExternalPrefFile;
class fileT;
class SeqImageOnDisk;

// One ROI time-course series of a sequence (what its time-course plot shows): up to
// two per-frame value arrays, the ROI means (array 0) and the backgrounds (array 1).
// An array holds `width` values per frame (one per ROI), frame after frame. Arrays of
// a kind below kValues hold nothing.
struct TimeCourseSeries {
    static constexpr int32_t kNone = 0;
    static constexpr int32_t kValues = 4;   // 32-bit floats
    struct Values {
        int32_t kind = kNone;
        int64_t width = 0;
        std::vector<float> values;
        bool present() const { return kind >= kValues && width >= 1 && !values.empty(); }
        int64_t frames() const { return width >= 1 ? int64_t(values.size()) / width : 0; }
        // 0 outside the array.
        float at(int64_t roi, int64_t frame) const;
    };
    Values arrays[2];
    // The two results besides the values: the smallest and largest mean stored.
    double rangeMin = 0, rangeMax = 0;
    bool updated = false;

    // Sizes the arrays for `frames` x `rois` zeros (the background array only when
    // `withBackground`); no ROI or frame leaves them without values. 0 or -108.
    statusT allocate(int64_t frames, int64_t rois, bool withBackground);
};

// The frame geometry the measurements read of a sequence.
struct SeqFrameGeometry {
    int64_t frameCount = 0;
    int64_t channels = 0;
    int64_t zCount = 1;
    int pixelType = 0;
    vec2<int> binning{1, 1};
    // The stored sub-regions of a frame in binned pixels, one after another in the
    // frame's data, each row-major (one covering the whole frame when there are none).
    std::vector<rectT<int>> subregions;
    int64_t pixelsPerFrame = 0;
    // A sparse-pixel image: its listed pixels (binned x, y and a third value each), of which
    // the first pixelsPerFrame are stored in every plane. Null for a raster image.
    const std::vector<uint16_t>* sparsePixels = nullptr;
};

// Command posted with the image to every window when the active ROI may have changed.
constexpr int64_t kActiveRoiMayHaveChangedCommand = 31058;

// One time-course plot of a sequence with its window, as the installed factory makes it (the plot
// classes and their windows live above the sequence library). The image owns its plots; a plot
// whose kind has no window yet stays closed and answers as closed.
// The regression line of a ROI and channel from the Analyze report: through `origin` along
// `direction`, with the integer segment x0, y0, x1, y1 kept with it; binned frame pixels.
struct SeqImageLineBound {
    vec2<double> origin{0, 0};
    vec2<double> direction{0, 0};
    int32_t segment[4] = {0, 0, 0, 0};
};

// What the image draws of its last Analyze run while both of its show switches are on.
// What the measurements keep with an image beyond the results it draws (the particle time
// courses' plot windows and per-frame particle planes); made by them, gone with the image.
class SeqAnalysisCompanion {
public:
    virtual ~SeqAnalysisCompanion() = default;
};

struct SeqAnalysisResults {
    // Channel slots: 0 F1, 1 F2, 2 F3, 3 F4, 4 ratio.
    static constexpr int kSlots = 5;
    // ROI count x 5: the line of ROI r and slot c at c x roiCount + r.
    int64_t roiCount = 0;
    std::vector<SeqImageLineBound> lines;
    // Per slot, one map per ROI at the frame reported: 0 on the counted particles' pixels and
    // 64 elsewhere, width x height bytes whose first lies at `origin` (binned frame pixels).
    struct ParticleMap {
        vec2<int> origin{0, 0};
        int width = 0, height = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<ParticleMap> particleMaps[kSlots];
    // The run's choices that the drawing follows: the slots analysed, and whether the lines,
    // their segments and the particles are shown.
    bool channelSlots[kSlots] = {};
    bool drawLines = false, drawSegments = false, drawParticles = false;
    // The particle time courses of the last Analyze run that made them (null before).
    std::unique_ptr<SeqAnalysisCompanion> particleTimeCourses;
};
// The channel slot of a display mode: Raw and F1 0, F2 1, F3 2, F4 3, ratio 4; -1 for others.
int seqAnalysisSlotOfDispMode(int dispMode);
// The counted particles of a channel slot's maps on the binned frame of `width` x `height`
// pixels: one byte per pixel (x fastest), 1 on a particle pixel of any ROI's map at the ROI's
// place, 0 elsewhere. Empty, with both sizes 0, when the slot holds no map (no particle analysis
// of that slot yet) or the frame has no pixels.
// The maps lie in binned sensor pixels; `frameOrigin` is where the frame's first pixel lies there
// (a camera sub-region's corner; (0, 0) for the sensor's whole frame).
std::vector<uint8_t> seqAnalysisParticleOverlay(const SeqAnalysisResults& results, int slot, int frameWidth,
                                                int frameHeight, int64_t* width, int64_t* height,
                                                vec2<int> frameOrigin = vec2<int>(0, 0));
// The overlay of a channel slot that the mask editor's particle buttons lay on plane 0 of the
// image's mask, one byte for each of that plane's bits: over the image's first stored sub-region,
// the frame that plane covers (for a stack recorded from a camera sub-region, narrower than the
// sensor and placed where the sub-region lies). Empty as above, and for a sparse-pixel image.
std::vector<uint8_t> seqMaskParticleOverlay(const SeqImageOnDisk& image, int slot, int64_t* width, int64_t* height);

class SeqImagePlotEntry {
public:
    explicit SeqImagePlotEntry(int32_t kind) : kind_(kind) {}
    virtual ~SeqImagePlotEntry() = default;
    SeqImagePlotEntry(const SeqImagePlotEntry&) = delete;
    SeqImagePlotEntry& operator=(const SeqImagePlotEntry&) = delete;

    // 1001 raw1 .. 1009 ratioF3F4, 1010 the sparse-pixel plot, 1011 the file plot.
    int32_t kind() const { return kind_; }
    // The plot holds data to show.
    virtual bool hasData() const = 0;
    virtual bool isOpen() const { return false; }
    virtual bool isVisible() const { return false; }
    // The height of the window's visible area in pixels; 0 without an open window.
    virtual double visibleHeight() const { return 0; }
    // Opens the window (shown or not); 0, else the window's failure. Without a window: 0, closed.
    virtual statusT openWindow(bool visible) { (void)visible; return 0; }
    virtual void show() {}
    virtual void closeWindow() {}
    // The window's title (empty without a window) and bringing the open window to the front.
    virtual QString title() const { return {}; }
    virtual void bringToFront() {}
    // Delivers a command record to the plot's window (nothing without one).
    virtual void command(int64_t code, int64_t a, int64_t b) { (void)code, (void)a, (void)b; }
    // The plot's first point at or after t and last point at or before t (seconds).
    virtual int64_t firstFrameAtOrAfter(float t) const = 0;
    virtual int64_t lastFrameAtOrBefore(float t) const = 0;
    // The two option bytes openPlots gave the plot.
    uint8_t flagA = 0, flagB = 0;

private:
    int32_t kind_;
};

class SeqImage : public virtual BioImage {
public:
    // Command records of a frame change, posted to the windows with the image
    // (its BioImage address) as first argument word and 0 as the second.
    static constexpr int64_t kFrameChangedCommand = 31044;
    static constexpr int64_t kFrameDataChangedCommand = 31052;
    // Child-window commands of the time courses.
    static constexpr int64_t kRoiListChangedCommand = 31048;
    static constexpr int64_t kTimeCoursesRecomputingCommand = 31049;
    static constexpr int64_t kRoiValuesChangedCommand = 31053;
    static constexpr int64_t kTimeCoursesRecomputedCommand = 31054;
    // The image's data, or the frames its record browser leaves out, changed (the image as first
    // argument word): passed on to its plots, which drop their filtered values and redraw.
    static constexpr int64_t kDataChangedCommand = 31055;
    // A packet of the file is about to be read (to the plots and their child windows), and the
    // stored settings of the packet read were applied.
    static constexpr int64_t kPacketAboutToBeReadCommand = 31045, kPacketSettingsAppliedCommand = 31046;

    // The nine series, in this order: "raw1" .. "raw4", "ratio", "ratioF2", "ratioF3",
    // "ratioF4", "ratioF3F4".
    static constexpr int kSeriesCount = 9;
    static const char* seriesName(int index);

    SeqImage();
    ~SeqImage() override;

    // Makes the frame current through BioImage's frame selection, posts the
    // frame-change command to the windows (and, in line-scan mode, the
    // frame-data-changed command after it) and returns the status of the
    // BioImage step. Main thread.
    int selectFrame(int64_t frame, bool flag) override;

    // Whether a frame change also changes the data shown (line-scan images, whose
    // "frames" are windows on one scan): BioImage's rule, unless a class knows better (a camera
    // panel's sequence follows its own scan settings).
    bool isLineScanMode() const override { return isLineScanImage(); }

    // The show step, run after a packet of the record was read and whenever the window is opened
    // or refreshed: the window shown (opened, or refreshed when open; file-backed images only),
    // the time courses brought up to date (roisChanged), the plot windows opened (openPlots(true,
    // false, 0, 0)) and told 31052. Each step runs only when the one before answered 0; the plots
    // and the file plot get 31047 in every case. An image without ROIs (and not sparse) has
    // nothing to plot: its plot list is not made for this, and plots made before (for ROIs since
    // gone) close. The first non-zero status, else 0.
    // `word` is the window's show word, passed on for the images that show differently.
    virtual statusT setFrame(int64_t word);
    // The external F0 image: the user picks one, and its window follows the ratio settings
    // (nothing here). Only file-backed sequences can hold one and offer their file panel: every
    // other sequence answers 256 and keeps its F0 source, so the ratio dialog says so rather than
    // taking an F0 image that never comes.
    virtual statusT chooseF0Image() { return kErrGeneral; }
    virtual void updateF0Window() {}

    // ---- ROIs ----
    refsT<Roi> roiList{0, 100};
    int32_t activeRoi = -1;
    bool ovalRois = false;            // rectangles are measured as their inscribed ovals
    bool ignoreMaskedPixels = false;  // pixels set in the image mask are left out
    // One colour per ROI index (a new image takes the program-wide table); ROIs beyond the list
    // are drawn red (61440, 0, 0).
    std::vector<RGBColor> roiColors;
    // The background settings the measurements read besides the image's own: the mode-5 switch
    // is the last-ROI bit of the frame layout (backgroundFromLastRoi), mode 6 the
    // image's fixed background (stored.fixedBackgroundOn with stored.backgroundValue), which the
    // display, the crosstalk correction and the stored record read as well.
    struct BackgroundPrefs {
        bool mode4 = false;                     // derived by the measurements
        bool ignoreDividingUnderThreshold = false;
        bool ignoreUnderDisplayRange = false;
    };
    BackgroundPrefs backgroundPrefs;
    bool plotUpdatePending = false;   // a change the time-course plots have not shown yet
    // The semaphore a background task holds while it works on the image's data (a reader that
    // loads its frames behind the window); null when the image has none.
    virtual std::shared_ptr<struct dispatch_semaphore_s> dataSemaphore() const { return {}; }
    bool haltPlotUpdate = false;      // ROI changes do not recompute the time-course plots
    bool saveBackHeaderNeeded = false;  // changed parameters go back with the data file
    bool roiMovedDuringDrag = false;  // the time courses followed a ROI drag live
    bool plotsShown = false;          // the time-course plot windows are shown
    // "tiled plots/T": the plot windows stand in columns beside the image window (switch bit 3 of
    // the stored sequence settings).
    bool tiledPlots = false;
    // What the overlay drawing shows: the particle results, and the analysis results (the
    // overlay switch, tool-panel control 100; the watershed particles are drawn while it is on).
    bool showParticleResults = false;
    bool showAnalysisResults = true;
    SeqAnalysisResults analysisResults;
    // The plane overlay (off and empty until something fits a plane): drawn over the frame with
    // the ROIs and in the 3-D view.
    SeqPlaneOverlay planeOverlay;

    // The ROI highlighted from a time-course plot (-1 none) and the switch that keeps the blink
    // tick from the plots.
    int32_t highlightedRoi = -1;
    bool blinkSuppressed = false;

    // ---- window commands and keys ----
    // Modifier bits of key events and the arrow characters.
    static constexpr uint64_t kShiftKey = 1u << 17, kCommandKey = 1u << 20;
    static constexpr char16_t kLeftArrowKey = 0xF702, kRightArrowKey = 0xF703;
    // Commands to the windows and plots: active ROI changed, flash the active ROI in the plots.
    static constexpr int64_t kActiveRoiChangedCommand = 31058, kFlashActiveRoiCommand = 31057;
    // The sequence's menu commands and notifications (validation codes are one below); the rest
    // goes to the image document. 0 handled; else the status of what ran.
    statusT doMenuCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer) override;
    // Command-F, -R and -T choose option-menu commands; Shift with an arrow steps the active ROI
    // through the list (wrapping). True when the key was used.
    virtual bool keyDown(uint64_t modifiers, char16_t key);
    // The Delete key: removes the active ROI; false when there is none.
    bool deleteSelection();
    // Copy: the ROI clipboard and the parameter record the paste commands use.
    void copyRoisAndParams();
    // The view is marked for drawing again (the file-backed documents redraw their view).
    virtual void markViewForRedraw() {}
    // The active ROI when it names one of the ROIs, else -1.
    int32_t activeRoiIndex() const;
    // The selected ROI is the active one (-1 when none is), for every sequence, file-backed or not.
    int32_t selectedRoiIndex() const override { return activeRoiIndex(); }

    // The record's header changed and should be written back into its packet.
    bool headerNeedsSaving = false;

    // ---- time courses ----
    TimeCourseSeries series[kSeriesCount];
    bool timeCoursesStale = true;     // the time courses need recomputing
    bool firstComputation = false;    // cleared by the first completed computation
    bool notifyRoiValues = false;     // the next whole computation sends 31053
    double lastCalcMs = 0;            // duration of the last whole computation
    statusT timeCourseStatus = 0;     // the first failure of the last whole computation's passes

    // The time range (seconds) all time-course plots of the image show: 0-10 s until a packet,
    // a paste, a camera run, the first ROI drawn or the whole-image ROI sets it.
    double plotTimeRange[2] = {0, 10};
    // The unit its plots show times in: -4 ps, -3 ns, -2 us, -1 ms, 0 s, 1 min, 2 h, 3 d.
    int32_t plotTimeUnit = 0;
    // The switches the image's plots share: "Show Mean", "Show Stdev", "Hide Each Plot", "Show
    // Only Active ROI in plots" (and haltPlotUpdate above, "halt automatic plot update").
    bool plotShowMean = false;
    bool plotShowStdev = false;
    bool plotHideEach = false;
    bool plotOnlyActive = false;
    // The plot unit under the mouse in one of its plots (-1 none); the curves highlight it.
    int32_t hoveredPlotUnit = -1;
    // 2 while the sequence is being acquired: its plots then show no current-frame marker.
    int32_t acquisitionState = 0;

    // The image whose frames this one measures (a background computation's image takes
    // its frames from its movie); null: its own.
    SeqImage* frameSource = nullptr;

    // The frame geometry of the sequence; false when the sequence holds no frames
    // (the plain sequence document has no pixel layout of its own).
    virtual bool frameGeometry(SeqFrameGeometry* g) const;
    // The channel's corrected data of frame `frame` (all sub-regions; the frame filter is not
    // applied to measurements), or null. Work inside parallel loops passes a cache entry of its
    // own, which must outlive the use of the result; without one the slot list serves.
    virtual const void* frameChannelData(int64_t frame, int64_t channel, int64_t z,
                                         DeformCorrectT::ImgBufT* entry = nullptr);
    // The display minimum of a channel (0 F1 .. 3 F4): the dim-pixel threshold.
    double channelDisplayMin(int channel) const;
    // Its display maximum (0 for a channel outside 0 .. 3).
    double channelDisplayMax(int channel) const;
    // The channel count of the frames measured (that of the frame source when one is set).
    int64_t channelCount() const override;
    // The mean of the last ROI over a channel's plane (the installed measurement, else the plain
    // mean of the ROI's rectangle in the frame); false without ROIs or when the ROI lies outside.
    bool backgroundRoiMean(int64_t frame, int32_t channel, int64_t subregion, const void* data, int pixelType,
                           double* mean) override;
    // The last ROI's place in the list, its shapes' kinds, start frames, rectangles and outlines.
    uint64_t backgroundRoiKey() const override;
    // The image's information text with the sequence's items: the external F0 image, the ROI
    // header with its note on ignored pixels, and per ROI (unless plot updates are halted) its
    // number, rectangle and mean intensities at the current frame, as the options choose.
    QString infoText(const MemoOutOption* options) override;
    // Sequences are where the crosstalk correction between channels applies.
    bool isSequenceImage() const override { return true; }

    // Computes the ROI mean time courses over all frames: 256 (nothing sent) when the
    // image's data are not loaded; else sends 31049, runs the installed computation,
    // clears the stale flag, sends 31053 when the notify flag is set (and clears it),
    // then 31054, and returns 0.
    virtual statusT calcRoiTimeCourses();
    // The first frame whose values the time-course plot of `series` (SeqImage::seriesName) fits
    // its value axis to (frames before it, such as dark frames before a shutter opened, are
    // drawn but do not widen it).
    virtual int64_t firstPlotRangeFrame(int series) const
    {
        (void)series;
        return 0;
    }
    // The end of a whole computation: clears the stale flag, sends 31053 when the notify flag
    // is set or it was the first (clearing both), then 31054.
    void timeCoursesComputed();
    // Measures one frame into the time courses (the raw means, then the derived series) during
    // acquisition. Computes nothing and answers 0 when the "raw1" series has no values or
    // `frame` lies outside its frames; else the status of the installed computation. With
    // `notify`, sends 31053 afterwards (also when nothing was computed).
    statusT updateRoiMeansAtFrame(int64_t frame, bool notify);
    // Measures lines first .. last of a line-scan image into the time courses (the installed
    // computation; 0 without one or without lines).
    statusT lineScanRoiMeans(int64_t first, int64_t last);
    // After a ROI change: sends 31048 to the child windows and, when there are ROIs,
    // recomputes the time courses; the status of the computation (0 with no ROI left,
    // whose series are then emptied).
    statusT roisChanged();
    // Sends a window command record to every child window of the image (through the
    // installed sender; nothing without one).
    void sendToChildWindows(int64_t code, int64_t a = 0, int64_t b = 0, int64_t c = 0, bool flag = false);
    // Opens or hides the image's time-course plot windows (through the installed hook; nothing
    // without one).
    void showPlotWindows(bool show);
    // Copies the image's ROI header (oval and mask switches, active ROI) and its ROI
    // list into another sequence image, whose own ROIs are replaced and whose time
    // courses become stale. 0, -108 when the copy cannot be made (the other image
    // keeps its ROIs), 256 for no other image.
    statusT copyParamsTo(SeqImage* other) const;
    // Copies the settings record (laid over the other image's own frame layout), the per-frame
    // shift and rotation table and, into another image, every ROI with all its shapes (replacing
    // the other's; a copy that cannot be made ends the list there). 0.
    statusT copySettingsTo(SeqImage* other);
    // At the current frame, from the last ROI to the first: a ROI that meets no sub-region goes,
    // one that reaches beyond its first sub-region becomes the rectangle of the part inside it.
    // When anything changed, roisChanged and dataChanged follow.
    void clipRoisToSubregions();

    // Locates ROI `roi` in frame `frame` (-1 the current frame): the sub-region that holds
    // it, the ROI's binned rectangle clipped to it, the offset of its first pixel in the
    // sub-region's block and the block's row length. 0; 256 when no sub-region meets the
    // ROI (subregion is then -1). A ROI number outside the list gives sub-region 0 whole.
    statusT locateRoiInFrame(int32_t roi, int64_t frame, int32_t* subregion, int32_t* firstPixelOffset,
                             rectT<int>* rect, int32_t* rowLength, listT<int>* sparsePoints = nullptr,
                             const double* enlarge = nullptr);
    // Whether a ROI changes its shape between frames (has more than one shape), and the side
    // panel's control that then makes every ROI keep its first shape for all frames (true when
    // anything changed). The panel is refreshed when the first answer changes with the ROIs.
    static constexpr int64_t kUniformRoiShapesControl = 31;
    bool roiShapesVary() const;
    bool makeRoiShapesUniform();
    // The first sub-region whose unbinned rectangle meets the ROI's at the frame; -1 none.
    int32_t subregionOfRoi(int32_t roi, int64_t frame);

    // The image's frames or data changed. With the image window open the plots get 31052, the
    // time courses become stale and the view redraws (rendering the frame again when its
    // background is the last ROI's mean); then always: the header is marked for
    // saving, the particle results and the overlay switch's control are hidden, the plots and
    // the file plot get 31047, every window gets 31059 with the image (unless plot updates are
    // halted or the program quits) and the watershed window analyses again. Any thread: the
    // view, the controls and the broadcast then go through the main queue.
    void dataChanged();
    // Deletes every ROI (the active ROI becomes -1), tells every window (31058) unless the program
    // quits, tells the plots (31048), closes them without tiling in between, then dataChanged.
    void removeAllRois();
    // The frames the plots show: (0, frame count - 1), narrowed by the first visible plot to the
    // display time range: from the first point at or after its start to the first point at or
    // after its end.
    std::pair<int64_t, int64_t> displayedFrameRange();
    // Whether another image has exactly this image's pixel layout (pixel type, binning, frame
    // rectangle, sub-region count and each sub-region's rectangle); false for none.
    bool isSameFormat(BioImage* other);
    // The text drawn instead of the frame of a ratio display that needs an external F0 image it
    // cannot use ("External F0 image is not Loaded!", "... format Incompatible!"); empty when the
    // frame is drawn.
    QString externalF0Notice();

    // ---- the image's plots ----
    static constexpr int32_t kSparsePlotKind = 1010, kFilePlotKind = 1011;
    // The plot list: raw1 .. ratioF3F4 and the sparse-pixel plot in the order they were made,
    // through the installed factory on first use (nothing without one); owned by the image.
    const std::vector<std::unique_ptr<SeqImagePlotEntry>>& plotList();
    // The file plot (not in the plot list), or null.
    SeqImagePlotEntry* filePlot();
    // The plot of a kind, or null.
    SeqImagePlotEntry* plotOfKind(int32_t kind);
    // Every plot goes with its window (the image or its window is going); made again on next use.
    void releasePlots();
    // In use while a window of its own is open: a time-course plot, its 3-D view or its
    // shining-dot view (as the window layer tells); each of them is listed in its Window
    // submenu, so any of them sets `dependentsOpen`.
    bool isActive(bool* dependentsOpen) override;
    // Opens, shows or closes the plot windows: with `show` a plot with data (every plot with
    // `all`) is opened visibly or shown; without `show` a closed one opens hidden and open ones
    // stay. Without data (and not `all`) a window closes. Each plot opened, shown or left open
    // takes the option bytes. Tiling is held off meanwhile and the windows are arranged once at
    // the end. The first failure's status (the rest left as they were), else 0.
    statusT openPlots(bool show, bool all, uint8_t flagA, uint8_t flagB);
    // Before the image's first ROI: the plots' time range becomes the whole recording (from 0 to
    // the last point's time; from frame 1 to the last frame when the frames have no times), as
    // every way of adding a first ROI starts it.
    void spanPlotTimeRange();
    // The time points of the image's plots: in line mode (a line scan) the lines of its frame,
    // whose time courses hold one value a line; else its frames. -1 without a frame layout.
    int64_t plotPointCount() const;
    // Where the time-course plots place frame n: its time in seconds, or, when the frames have
    // no times (hasFrameTimes), its number as the image window shows it (n + 1).
    double plotTimeOfFrame(int64_t n);
    // plotTimeOfFrame of frames first .. last into out[0 .. last - first], the same doubles.
    void plotTimesOfFrames(int64_t first, int64_t last, double* out);

    // ---- the sequence's entries of a parameter file ----
    // Entry ids: per-frame ROI rectangles (20 a frame), uniform ROI rectangles, per-frame
    // rectangles of any count (older files), ROI colours, the shining-dot view's settings and
    // every ROI with all its shapes.
    static constexpr uint32_t kRoiRectsPerFrameEntry = 2, kRoiRectsEntry = 7, kRoiRectsObsoleteEntry = 8,
                              kRoiColorEntry = 9, kShiningDotEntry = 20, kRoiShapesEntry = 25,
                              kTrackerResultsEntry = 13;
    // The image-parameters entry that the sequence settings ride in.
    static constexpr uint32_t kImageParamsEntry = 1;
    // Plot window commands: "do you store anything" (argument: bool*), "append your entries"
    // (argument: fileT*), "apply this entry if it is yours" (arguments: the entry, bool* handled).
    static constexpr int64_t kPlotHasEntriesCommand = 31041, kPlotWriteEntriesCommand = 31042,
                             kPlotReadEntryCommand = 31043;
    // The settings record holds 20 single-shape rectangle ROIs; anything beyond needs the
    // "ROI shapes" entry.
    bool needsRoiShapesEntry() const;
    // Whether a parameter file would hold anything of the sequence.
    virtual bool hasExternalParams();
    // Appends the sequence's entries (length, id, payload) to the open file: "ROI shapes" when
    // needed, the ROI colours with 21 or more ROIs, the plots' own entries, the shining-dot
    // settings while that view shows. The first failing write's status.
    virtual statusT writeElements(fileT* f);
    // The "ROI shapes" payload as written (its 8-byte head included).
    std::vector<uint8_t> roiShapesPayload() const;
    // Adds, under the image-parameters entry, the ROI parts it carries that the user may skip.
    void externalParamList(ExternalPrefFile* pf, bool littleEndian);
    // The name of an entry id; empty when neither the sequence nor its plots know it.
    virtual QString elementName(int32_t id);
    // Applies entry `index` of the file. 0; 256 for a payload shorter than its layout (the ROIs
    // and colours stay as they were); -108 when memory runs out.
    virtual statusT readElement(const ExternalPrefFile& pf, size_t index);
    // The same for a payload in hand, read in the given byte order where the id has one.
    statusT applyElement(uint32_t id, const uint8_t* payload, size_t length, bool littleEndian);

    // What the sequence measurements and the window layer install.
    struct Hooks {
        // The passes of a whole computation (over all frames).
        std::function<void(SeqImage*)> computeTimeCourses;
        // Both passes for one frame; its status.
        std::function<statusT(SeqImage*, int64_t frame)> computeFrame;
        // The same for lines first .. last of a line scan.
        std::function<statusT(SeqImage*, int64_t first, int64_t last)> computeLines;
        // The mean of ROI `roi` over the plane `data` of a channel of a frame; what the sequence
        // measurements install.
        std::function<float(SeqImage*, int64_t frame, int32_t roi, int32_t channel, const void* data, int pixelType)>
            roiMeanOfFrameCore;
        // The fitted lifetime (ns) of the photons of the stored pixels `pixels` (element indexes
        // from the image's first stored pixel); 0 when the image has no photon data or the fit
        // finds none. What the lifetime analysis installs; called from several threads.
        std::function<double(SeqImage*, const std::vector<int64_t>& pixels)> roiLifetime;
        // The lifetime image the display shows in ratio mode 6: one lifetime (ns) per pixel of
        // sub-region `region` of frame `frame`, channel `channel`, row after row, into `out`
        // (sized by it). Its status: 256 without lifetime data or for indexes the image does not
        // have. What the lifetime analysis installs.
        std::function<statusT(SeqImage*, int64_t frame, int region, int channel, heapT<float>& out)> lifetimeImage;
        // Delivers a command record to the child windows of an image.
        std::function<void(SeqImage*, int64_t code, int64_t a, int64_t b, int64_t c, bool flag)> sendToChildWindows;
        // Opens (show) or hides the time-course plot windows of an image.
        std::function<void(SeqImage*, bool show)> showPlotWindows;
        // The shining-dot view's settings archive while its window shows (false: no window).
        std::function<bool(SeqImage*, std::vector<uint8_t>* archive)> shiningDotArchive;
        // The quantum-dot tracker's results entry (13) while the image has a tracker (false: none),
        // and the reader of a stored one (its status).
        std::function<bool(SeqImage*, std::vector<uint8_t>* body)> trackerResults;
        std::function<statusT(SeqImage*, const uint8_t* body, size_t length, bool littleEndian)> readTrackerResults;
        // Closes the image's shining-dot window and opens a new one with these settings.
        std::function<void(SeqImage*, const uint8_t* archive, size_t length)> openShiningDot;
        // The option-menu commands of the window (the tool layer); false when not handled.
        std::function<bool(SeqImage*, int64_t tag)> optionMenu;
        // The paste special dialog run on a record (the window layer); its status.
        std::function<statusT(SeqImage*, const uint8_t* record)> pasteSpecialDialog;
        // The data ID (at most 10 characters) of the A/D record window that sent a notification,
        // and whether the image's linked A/D record window is open.
        std::function<QString(int64_t sender)> adWindowDataId;
        std::function<bool(SeqImage*)> linkedAdWindowOpen;
        // Delivers a command record to the image's cluster-analysis window, when it has one.
        std::function<void(SeqImage*, int64_t code)> clusterAnalysisCommand;
        // Names an entry id that a plot window of the image (or a child of one) stores.
        std::function<QString(SeqImage*, int32_t id)> plotEntryName;
        // The window layer's parts of the menu commands: arranging the plot windows around the
        // image window, the Igor and spreadsheet exports and the picture-options dialog (their
        // statuses), the Copy Special submenu (built once; its address), the copy to the front
        // layout, and the sparse-pixel plot's own command handling.
        std::function<void(SeqImage*)> arrangeChildWindows;
        std::function<statusT(SeqImage*)> exportToIgor;
        std::function<statusT(SeqImage*)> exportToSpreadsheet;
        std::function<statusT(SeqImage*)> pictureOptionsDialog;
        std::function<int64_t()> copySpecialMenu;
        std::function<void(SeqImage*)> copyToLayout;
        std::function<void(SeqImage*, int64_t code, int64_t value1, int64_t value2, int64_t* result)> sparsePixelCommand;
        // Makes the image's plot of a kind with its window (null: the kind has no model).
        std::function<std::unique_ptr<SeqImagePlotEntry>(SeqImage*, int32_t kind)> makePlot;
        // Whether a plot window of the image is open, and whether its 3-D view or its
        // shining-dot window shows (the window layer and the 3-D views install them).
        std::function<bool(SeqImage*)> plotWindowsOpen;
        std::function<bool(SeqImage*)> viewWindowsOpen;
        // The image window's parts of a data change (main thread): the overlay switch's control
        // hidden with the controls laid out again, and the watershed window analysing again.
        std::function<void(SeqImage*)> hideOverlaySwitch;
        std::function<void(SeqImage*)> reanalyzeWatershed;
        // Whether the image's tomography window is open and not closing, with its section line
        // in unbinned pixels (start, end; zeros when it has none) for the information text.
        std::function<bool(SeqImage*, vec2<vec2<double>>* line)> tomographyLine;
        // The centre of the visible part of the image's window in binned image pixels (false:
        // no window shows the image); the pivot of interactive rotation.
        std::function<bool(SeqImage*, vec2<double>* centre)> viewCentre;
    };
    static Hooks& hooks();

private:
    bool roiShapesVaryNoted_ = false;   // what the side panel was last told
    std::vector<std::unique_ptr<SeqImagePlotEntry>> plots_;
    std::unique_ptr<SeqImagePlotEntry> filePlot_;
    bool plotsMade_ = false;
    void makePlots();
};

// The plot options every time-course plot window shares (kept with the sequence window
// settings); the window commands read the first two.
struct SeqPlotOptions {
    bool flashActiveRoi = false;   // the active ROI flashes in the plots
    bool showLinkedAd = true;      // the linked A/D sweep shows in the plots
    int32_t lineValue = 1;         // options field 6; stored only
    int32_t adLineWidth = 1;       // options field 4
    int32_t adBandEdge1 = 70;      // percent of the plot height (field 10)
    int32_t adBandEdge2 = 95;      // field 11
    bool switchA = false;          // check box 7, shown inverted; stored only
    bool switchB = false;          // check box 8, shown inverted; stored only
};
SeqPlotOptions& seqPlotOptions();

// The program-wide default ROI colours (preference record 2206): what new images take.
std::vector<RGBColor>& globalRoiColorTable();

// The integer rectangle of ROI `roi` at `frame` (negative: the current frame): (0, 0, 0, 0)
// for a ROI number outside the list, (-1000, -1000, 1, 1) when no element is in effect,
// else the element's bounds with each value truncated toward zero.
rectT<int> seqImageRoiRectInt(const SeqImage* seq, int32_t roi, int64_t frame);
// The bounds of the element in effect at the frame, or (-1000, -1000, 1, 1).
rectT<double> roiBoundsAtFrame(const Roi* roi, int64_t frame);
// Adds a rectangle ROI at `position` (negative: after the last) and runs roisChanged;
// when that fails the ROI is taken out again, roisChanged runs once more and the first
// status is returned.
statusT roiSetAddRect(SeqImage* seq, const rectT<double>* rect, int32_t position);
