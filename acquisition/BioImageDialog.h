#pragma once
// BioImageDialog: a camera panel (index 0 or 1), made at launch and deleted at quit. It keeps
// every setting of one camera, moves them to and from its 2,766-byte settings record
// (preference records 2201 and 2215), answers the quit question and the spoken words, and
// presses its controls by tag. The panel itself has no window code: a window layer attaches
// one through `windowFactory` (none attached: the panel runs without a window).
//
// The camera is reached through the live images' back-end hooks (the "dummy camera" unless a
// back-end is attached). A take or focus run works on a global dispatch queue; a sequence run is
// one block on a global queue beside a display worker; their ends come back on the main queue.
//
// The status word, the program-wide stop request and the frame counters are atomics: they are
// written by the main thread and by the acquisition threads.

#include <QString>
#include <QUrl>
#include <QVariant>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "acquisition/BioImageDialogParam.h"
#include "acquisition/BioImageOnline.h"
#include "devices/FocusControl.h"
#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageRoiEditor.h"
#include "devices/SerialPort.h"
#include "core/roiT.h"
#include "core/trackingRectT.h"

class ExpsetT;
namespace qv::scanfcs {
struct ScanningFcsStream;
struct ScanningFcsGraph;
}
class PrefRecordOwner;
class SeqImageOffline;
class UtilPanelControls;
struct RoiContextHost;
struct messageT;
struct dispatch_group_s;

// An item of a panel pop-up. The pop-ups are rebuilt from these lists each time they open; every
// item sends its tag back to the panel.
struct PanelMenuItem {
    QString title;
    int tag = 0;
    bool marked = false;
    bool enabled = true;
    bool separator = false;
    // Shown in bold: the commands of the parameter-set pop-up, told apart from the sets.
    bool emphasized = false;

    static PanelMenuItem make(const QString& title, int tag, bool marked = false, bool enabled = true)
    {
        PanelMenuItem item;
        item.title = title;
        item.tag = tag;
        item.marked = marked;
        item.enabled = enabled;
        return item;
    }
};

class BioImageDialog {
public:
    // The panel's sequence image: an image sequence that is also a camera image.
    //
    // SeqImage is named first on purpose: bases are destroyed in the reverse order, so taking
    // one down runs, in turn, the release of its own members, the camera-image part, the
    // sequence part and, last, the shared BioImage base.
    class SeqImageT : public SeqImage, public BioImageOnline {
    public:
        SeqImageT();
        SeqImageT(const SeqImageT&) = delete;
        SeqImageT& operator=(const SeqImageT&) = delete;
        ~SeqImageT() override;

        // A platform object the sequence holds one reference to; the reference is given up
        // when the sequence is destroyed (before any base part goes).
        std::shared_ptr<void> retainedObject;

        // "BioImageDialog_<panel>_seq".
        QString backupName() const override;

        // ---- run settings and state ----
        int64_t requestedFrameN = 10;     // frames of a run, extra planes included
        bool darkFrame = false;           // a leading dark plane (plane-flag bit 0)
        bool useAltInterval = false;
        bool isFocusInDiscont = false;    // full frames between frames while the interval lasts
        bool isSegmentsAutoRun = false;
        bool isSegmentsAutoSave = false;
        int32_t saveEvery = 0;
        int32_t saveCounter = 0;
        std::atomic<bool> isAcquiring{false};
        std::atomic<int64_t> runStatus{0};
        std::atomic<int64_t> displayedCount{0};
        bool hasUnsavedRun = false;
        bool skipConfirmSave = false;
        // Frames released are no run to save: Save and the unsaved-run question go with them.
        void releaseData() override;
        // Folder of the backup file written while a run goes on (empty: the Desktop).
        QString backupFolder;
        QString backupPath() const;
        // Wakes the run block when it pauses or waits between frames.
        std::mutex frameReadyLock;
        std::condition_variable frameReady;
        void signalFrameReady();
        // The panel's run finished (its end step ran on the main queue).
        std::atomic<int> runsEnded{0};
        // The camera / A-D link was active when the run started: its frames are timed from the
        // start of the linked A/D sweep (startTime as the start left it), not from the block's.
        bool linkTimesFrames = false;
        BioImageDialog* panel = nullptr;

        // ---- the discard question ----
        // Its unsaved changes are a run held that is not saved, unless the confirm-save is
        // switched off (as the confirm-save decides); its window's title names it. A record for
        // its window goes to the window first and, when the window leaves it, to the sequence
        // image itself (which saves no run through Save As).
        bool holdsUnsavedChanges() override;
        QString shownWindowTitle() const override;
        statusT commandToWindow(int64_t code) override;
        int64_t routeWindowRecord(messageT& m);

        // ---- line scan, ROI plots and on-line correlation of a run ----
        // Line-scan mode: one frame whose rows are the lines of the run.
        bool lineScanMode = false;
        bool isLineScanMode() const override { return lineScanMode; }
        // The time-course plots rescale while frames arrive.
        bool plotAutoGain = true;
        // The correlation window of the raw time-course plot is on: the run correlates its new
        // frames on line (at most 30 selected pixels) instead of updating the ROI plots. The
        // window writes it on the main thread while the run's threads read it.
        std::atomic<bool> correlationOn{false};
        // Bit 5 of the sparse-pixel options (stored.sparseParam): a run of selected pixels
        // opens its correlation window set to correlate when it opens its plot windows.
        static constexpr uint32_t kSparseCorrelationBit = 0x20;
        bool correlatesSparsePixels() const { return (stored.sparseParam & kSparseCorrelationBit) != 0; }
        // Opens the correlation window of the run's stream, or shows it again set to correlate
        // (the window layer installs it; unset: no window, the run does not correlate).
        static std::function<void(SeqImageT&)>& correlationWindowOpener();
        // A run that opens its plot windows: with selected pixels and the correlation bit, the
        // correlation window opens (main thread).
        void openCorrelationWindowForRun();
        // The image's own stream; a run correlates into correlationStream().
        std::unique_ptr<qv::scanfcs::ScanningFcsStream> correlation;
        // The correlation part of the image's sparse-pixel time-course plot: its stream and the
        // hook that redraws its correlation window (either null when there is none).
        struct PlotCorrelation {
            qv::scanfcs::ScanningFcsStream* stream = nullptr;
            std::function<void()>* plotsChanged = nullptr;
        };
        // The way to it, installed by the program (unset: none).
        static std::function<PlotCorrelation(SeqImageT&)>& plotCorrelation();
        // The stream a run correlates into and its correlation window shows: the plot's
        // correlation part when there is one, else the image's own stream.
        qv::scanfcs::ScanningFcsStream* correlationStream();
        // A run that correlates: a stream not yet laid out for its selected pixels and channels
        // gets one point per pixel, a unit per channel (and their cross unit), the lags the
        // plots' correlation takes up to a tenth of the run, one frame interval apart. A stream
        // laid out for them keeps its lags.
        void layOutCorrelationForRun(qv::scanfcs::ScanningFcsStream& stream);
        // What the correlation window's scanning-FCS graph shows after the last step.
        std::unique_ptr<qv::scanfcs::ScanningFcsGraph> correlationGraph;
        // The correlation window rebuilds its plots (after every on-line step).
        std::function<void()> correlationPlotsChanged;
        // Frames and z slice the display or correlation handled.
        std::atomic<int64_t> displayedZ{0};

        // ---- display and side panel ----
        // The display mode of the sequence (displayMode, 0 raw); a settings load sets it back
        // to 0.
        int shownDisplayMode() const override { return displayMode; }
        // The channel ranges are the records the sequence is drawn with.
        DispLutRecord* displayRecord(int64_t channel) override;
        // The newest frame of the run is the one shown.
        int64_t displayedFrame() const override;
        // The side panel's sequence controls: 17 (file plot) while a file of the program's own
        // format holds two or more records of this image, 31 (make ROI shapes uniform) while
        // a ROI changes its shape between frames.
        void fillUtilPanel(UtilPanelControls& panel) override;

        // ---- segment series and regions of a run ----
        // Starts of the current series (an interleaved A/D sweep alone counts too).
        int32_t segmentCount = 0;
        // When the current segment started (seconds of BioImageOnline::now()).
        double segmentStartTime = 0;
        double segmentElapsedMs() const;
        bool isSegmentsSeq = false;
        bool isSegmentsTrain = false;
        int32_t segmentsTrainN = 10;
        int32_t segmentsIntervalMsec = 2000;
        // The run's time-course plots also go to a file, rescaling as they grow.
        bool isFilePlot = false;
        bool isFilePlotAutoGain = true;
        // Seconds between autofocus searches while full frames run between frames.
        int32_t autofocusIntervalSec = 0;
        // The point a saved run adds to the image's file plot: per ROI, mean minus background of
        // the first regular frame in the first channel (F1) and, for an image with F2 data, of
        // its F2 plane (F2, else empty). 0, or the failure of the ROI values.
        statusT filePlotValues(std::vector<float>* f1, std::vector<float>* f2);
        // Hands a point (record time in seconds, F1 and F2 per ROI) to the image's file plot;
        // installed by the application, which owns the plots: 0, or 270 while none is installed.
        using FilePlotSink = std::function<statusT(SeqImage&, double, const std::vector<float>&, const std::vector<float>&)>;
        static FilePlotSink& filePlotSink();
        statusT addFilePlotPoint();
        // The ROI code measures the run's frames as they are held: whole planes of width x
        // height binned pixels, every frame of the data (none without data).
        bool frameGeometry(SeqFrameGeometry* g) const override;
        const void* frameChannelData(int64_t frame, int64_t channel, int64_t z,
                                     DeformCorrectT::ImgBufT* entry = nullptr) override;
        // A run measures its ROIs as it starts, once its data are prepared (zeroed) but before it
        // marks them loaded: prepared data are measured as loaded ones.
        statusT calcRoiTimeCourses() override;
        // When the last autofocus of a run ended (seconds of BioImageOnline::now()).
        double lastAutofocusTime = BioImageOnline::now();
        // A saved run is compressed (always on after a settings load).
        bool compressSave = true;
        bool compressOnSave() const override { return compressSave; }
        // The sequence's fields of a panel settings record (after its parameter record went
        // through setParamRecord): the run switches, the fast-continuous arming, the camera type
        // of the stored settings, the segment and plot settings and the line-scan timing.
        void loadPanelParams(const uint8_t* record);
        // Writes the same fields into a panel settings record.
        void storePanelParams(uint8_t* record) const;
        // The next run starts a new series (its frames replace the ones held).
        bool seriesRestart = false;
        // The focus position a z-stack run started at (readFocusPosition); the run's end moves
        // the drive back there. NaN: none was read.
        double startFocusUm = std::numeric_limits<double>::quiet_NaN();
        // Sub-regions of a run in binned pixels (at most kMaxSubregions); empty: the whole frame.
        static constexpr int64_t kMaxSubregions = 7;
        std::vector<rectT<int>> subregions;
        // Sub-region n becomes r (chip pixels) cut to the frame and divided by the binning: 0;
        // 256 (nothing changes) for n outside the list. With W-View on, r is first narrowed to
        // the part whose second image stays on the chip, as the camera maps it.
        statusT setSubregionRect(int64_t n, const rectT<int>& r);
        // The number of sub-regions: lines x sparse pixels for a tiled image (a count of 0 counts
        // as 1), else the sub-rectangles held.
        int64_t regionCount() const;
        // Empties the region list (sparse pixels too) and appends r (binned pixels), cut to the
        // frame: 0, or 256 when nothing could be appended.
        statusT setSingleBinnedRegion(const rectT<int>& r);
        // Sub-region k, scaled by the binning, covers the frame rounded down to whole binned pixels.
        bool isWholeFrameRegion(int64_t k) const;
        // Sub-region k in binned pixels: with a line or sparse-pixel count, tile k laid out from
        // the first sub-rectangle (tileColumns tiles per row, all in one row without a column
        // count; the overlaps in sensor pixels); else sub-rectangle k; else the whole frame.
        rectT<int> regionRect(int64_t k) const;
        // Sparse pixels painted on the full frame (x, y and a flag, 0 for a painted pixel).
        std::vector<std::array<uint16_t, 3>> sparsePixelList;
        // A new binning: the sub-regions and the selected pixels keep their place on the chip
        // (truncating; pixels that fall together are kept once).
        void rescaleRegions(int32_t ox, int32_t oy, int32_t nx, int32_t ny) override;
        // The scan line of a line-scan run in binned pixels: x0, y0, x1, y1.
        std::array<int32_t, 4> scanLine{0, 0, 0, 0};
        // The regions were edited: the next run scrolls its window to them and fits them.
        bool regionsEdited = false;
        // The scan line in sensor pixels.
        std::array<double, 4> nonbinScanLine() const;
        // ---- line-scan geometry and display ----
        float linescanDurationSec = 0;     // how long a line scan runs
        float linescanDwellLineMsec = 0;   // milliseconds per line
        // Lines of a line scan: duration / dwell + 1, truncated.
        int64_t linescanLines = 0;
        // Sizes the image for a line scan: lines of the scan line's length (its pixels at the
        // sequence binning, plus one) in frames of at most 32,767 lines, binning 1, and one
        // exposure lasting the whole duration. 0; 256 (nothing changed) for a duration or
        // dwell time that is not above 0, or a scan longer than 2^31 lines.
        statusT applyLinescanGeometry();
        // The display range follows each new frame (record field isSeqAutoGain): the live
        // image's automatic range, on until a stored panel record says otherwise, as the full
        // image's is.
        bool isSeqAutoGain = true;
        // With isSeqAutoGain: each channel's display and colour-table range become the minimum
        // and maximum of the newest frame over the sub-regions (a line scan: of every acquired
        // line). A channel without a spread keeps its range. True when a range was set.
        bool seqAutoDisplayRange();
        // The window showing the sequence draws its newest frame again (main thread).
        void redrawShownFrame();
        // The sequence's image view is the panel's sequence window: a redraw asked of the
        // sequence (new ROI colours, another active ROI) draws that window again (main thread).
        void markViewForRedraw() override { redrawShownFrame(); }
        // The image side panel's controls while the panel shows `image`, else null (the window
        // layer installs it). When it shows this image, a new auto range redraws its colour
        // table and writes its range text (fields 13 and 12), on the main thread.
        static std::function<UtilPanelControls*(const BioImage*)>& sidePanelShowing();
        void showRangeInSidePanel();
        // The display record of each channel, as seqAutoDisplayRange leaves it.
        std::vector<DispLutRecord> channelRanges;
        // The record keeps the channel ranges and the sub-regions.
        std::vector<DispLutRecord> paramDisplayRecords() const override;
        void takeParamDisplayRecords(const std::vector<DispLutRecord>& records) override;
        // The live image's record, its sequence settings (byte 270) as the sequence holds them
        // now: its ROIs at the current frame, their colours, the plots' time span and switches,
        // so that a saved run, the panel record and a parameter set carry the ROIs drawn.
        statusT getParamRecord(uint8_t* record, bool native) override;
        std::vector<rectT<int>> paramRegions() const override;
        void takeParamRegions(const std::vector<rectT<int>>& regions) override;
    };

    // The panel's live full-frame image.
    class FullImageT : public BioImageOnline {
    public:
        explicit FullImageT(BioImageDialog* owner);
        BioImageDialog* panel;

        // ---- the discard question ----
        // Its unsaved changes are a frame held that is not the one last saved (its window's
        // Save As is enabled); its window's title names it. A record for its window goes to the
        // full image first, as its window hands them on, then to the window.
        bool holdsUnsavedChanges() override;
        QString shownWindowTitle() const override;
        statusT commandToWindow(int64_t code) override;
        // Status of the last take or focus step; 0 = success.
        std::atomic<int64_t> lastResult{0};
        // The z slice shown: a take built slice by slice makes each slice the current one as it
        // is taken and leaves the last; a focus run has one slice.
        int64_t currentZSlice() const override;
        std::atomic<int64_t> shownZSlice{0};

        float snapDurMsec = 100.0f;
        float focusDurMsec = 100.0f;
        // Plane kinds a take exposes: 0 (dark), 1 (F1), 2 (F2), 4, 5, 6. None at first: a take
        // then exposes one plane, dark when the filter drive is connected.
        std::array<bool, 6> takePlaneSw{false, false, false, false, false, false};
        int32_t focusFilterKind = 1;
        uint32_t fullAverageN = 1;
        // Every exposure is flat-field corrected by the matching background.
        bool isSubBack = false;

        // ---- automatic display range ----
        // On until a stored panel record says otherwise.
        bool isAutoGain = true;
        // Cut-offs in percent of the value range, measured from its minimum.
        int32_t autoGainMinCut = 0, autoGainMaxCut = 100;
        // The display record of each channel (grown on demand), the channel whose colour table
        // is shown, and the record the side panel edits.
        std::vector<DispLutRecord> channelRecords;
        DispLutRecord& channelRecord(int64_t channel);
        // The record keeps the display record of each channel.
        std::vector<DispLutRecord> paramDisplayRecords() const override;
        void takeParamDisplayRecords(const std::vector<DispLutRecord>& records) override;
        // The record the side panel edits (of currentLutChannel, or the ratio record in force in
        // a ratio mode); displayMode 3 shows ratios, whose range the ratio rendering gives.
        DispLutRecord currentRecord;
        void recordInForceGivenBack(const DispLutRecord& record) override { currentRecord = record; }
        // A channel drawn before it has a record is shown over its plane's own range (a record
        // made then would keep the pixel type of that moment).
        DispLutRecord* displayRecord(int64_t channel) override
        {
            return channel >= 0 && channel < int64_t(channelRecords.size()) ? &channelRecords[size_t(channel)] : nullptr;
        }
        // The side panel shows the full frame as any image: no file plot (17), no ROI shape
        // control (31). While a stream runs the panel is left alone (its frames come too fast).
        void fillUtilPanel(UtilPanelControls& panel) override;
        statusT refreshUtilPanel() override;
        // After every displayed frame (main thread): the background correction when it is on,
        // the value range of every channel over all z slices of frame 0 (of a corrected plane, its
        // corrected values) and, with isAutoGain, each channel's display range as the band of
        // its value range between the cut-offs (crossed cut-offs: the band in order, drawn
        // inverted for as long as they stay crossed).
        void autoDisplayRange();
        // Frames averaged: fullAverageN while averaging is on, else 1.
        uint32_t averageCount() const override { return isAverage ? std::max<uint32_t>(1, fullAverageN) : 1; }

        // The mask and the corrected-frame readers see the frame as one region covering the
        // whole plane, as its data hold it.
        int64_t subregionCount() const override { return 1; }
        rectT<int> subregionRect(int64_t k) const override;
        int64_t imageTotalPixelCount() const override { return pixelCount(); }
        // Display zoom of the full frame's window in percent: a new binning scales it so that
        // the field of view keeps its size on the screen.
        double magnification = 100.0;

        // ---- settings of the panel record ----
        // The running average starts off.
        bool isAverage = false;
        // A saved frame is compressed (always on after a settings load).
        bool compressSave = true;
        bool compressOnSave() const override { return compressSave; }
        int32_t bin = 1;
        bool isAreaLimited = false;
        // Applies the full-image fields of a panel settings record.
        void loadPanelParam(const uint8_t* record);
        // Writes them into a record the caller zeroed (switches that are off leave their bits).
        void storePanelParam(uint8_t* record) const;
        // The image-parameter part of a record (868 bytes) names a camera in its 112-byte hardware
        // part: when that is not `type`, the part is cleared and takes `type`.
        static void fitHardwarePart(uint8_t* imageParam, uint32_t type);

        // ---- regions ----
        // The full image's own regions (its binned pixels): the whole frame, or the sequence's
        // regions while the area is limited.
        std::vector<rectT<int>> regions;
        // Sub-region 0 of the sequence image in sensor pixels, as the region editor left it.
        rectT<int> firstRegionRect;
        // Rebuilds `regions` (whole frame; the sequence's regions; or firstRegionRect in line-scan
        // mode) and stores the switch.
        void setAreaLimited(bool limited);
        // View points per sequence-binned pixel at the display zoom and aspect (percent).
        vec2<double> seqViewScale(double magnification, double yRatio) const;
        // The union of the sequence's sub-regions in view coordinates; `inherited` without any.
        rectT<double> regionBounds(double magnification, double yRatio, const rectT<double>& inherited) const;
        // Sets the sequence's scan line from two end points in sensor pixels (each coordinate held
        // in the full frame).
        void setNonbinPos(const vec2<double>& p0, const vec2<double>& p1);
        // Whether the line-scan knob takes the mouse: the sequence is in line-scan mode and no
        // sequence is prepared or running.
        bool linescanKnobAvailable() const;
        // The line-scan knob over the full frame: the scan line's two ends in full-frame pixels,
        // the end (0 or 1) within `reach` pixels of a point (-1: none, or the knob unavailable),
        // and an end dragged to a point (the scan line set through setNonbinPos).
        std::array<vec2<double>, 2> scanKnobEnds() const;
        int scanKnobHit(const vec2<double>& p, double reach) const;
        void scanKnobDrag(int end, const vec2<double>& p);

        // ---- drawing the sequence's regions over the full frame ----
        // Whether they are drawn: never in line-scan mode; during a streaming focus run only from
        // 10 regions on, else from 1.
        bool regionsDrawn() const;
        // The outline of each region to draw, last region first, in view points of a view that
        // shows one full-frame pixel as `zoom` points, relative to the panel it is drawn in (the
        // window draws them in every panel of the display mode): the region (the live rectangle
        // while the editor drags it) grown by one point on every side.
        std::vector<rectT<double>> regionOutlines(double zoom) const;
        // The sequence's ROIs as the full frame shows them, in full-frame pixels (ROI shapes are
        // in sensor pixels), at the sequence's current frame: a polygon ROI as its polygon, any
        // other as its rectangle, an oval when the sequence measures ovals; each in its ROI
        // colour (red past the colour list), the active one marked.
        struct RoiOutline {
            std::vector<vec2<double>> polygon;
            rectT<double> rect;
            bool oval = false;
            RGBColor colour{0xF000, 0, 0};
            bool active = false;
        };
        std::vector<RoiOutline> roiOutlines() const;
        // The same outlines for a view of the sequence's ROIs at binning (bx, by).
        static std::vector<RoiOutline> roiOutlinesAt(const SeqImageT& seq, int bx, int by);

        // ---- commands ----
        // Save and save as (30005 / 30007 validate, 30006 / 30008 run), duplicate (30055
        // validate): 0 enabled or done, 256 without a frame; a saved frame cannot be saved again.
        // Any other code: 270, left to the image's own handling.
        int64_t doFullCommand(int64_t code);
        // Appends the frame as a new record to the native image file at `path` (made when
        // missing), the panel's ROI colours in its settings; writes the Log line on success.
        statusT fullSaveTo(const QString& path);
        // The frame held is the one last saved.
        bool frameIsStored = false;
        // A running stream is stopped before the data it grabs into are cleared or released.
        statusT clearData() override;
        void releaseData() override;
        // The full frame's pixel size changed (its scale settings): the sequence takes it (the
        // panel's setSeqPixelSize).
        void pixelSizeChanged();
        // ROI colour k as a saved image's settings hold it: 20 entries, missing ones red.
        static void storeRoiColors(uint8_t* seqParam, const std::vector<RGBColor>& colors);

        // ---- the window's command routing ----
        // What the routing needs of the window layer. An unset entry counts as "not handled"
        // (270) or, for the Shift key, as not held.
        struct CommandHost {
            std::function<bool()> shiftHeld;
            // The sequence image's picture-options dialog for this image: 0 after OK, else its
            // status.
            std::function<int64_t(BioImageDialog&)> seqPictureOptions;
            // A command record for the full image's own window, and for the sequence image (its
            // window answers the option items 31029 / 31030): 0 when handled, 270 when not.
            std::function<int64_t(BioImageDialog&, messageT&)> fullWindowCommand;
            std::function<int64_t(BioImageDialog&, messageT&)> seqWindowCommand;
            // The image option menus of the full image and of the sequence image: 270 for a tag
            // the menu does not handle.
            std::function<int64_t(BioImageDialog&, int64_t tag)> fullOptionMenu;
            std::function<int64_t(BioImageDialog&, int64_t tag)> seqOptionMenu;
            // The full image's own context-menu items (appended to the list).
            std::function<void(BioImageDialog&, std::vector<PanelMenuItem>*)> imageContextMenu;
            // What the ROI context actions need (colour picker, redraws).
            std::function<RoiContextHost(BioImageDialog&)> roiContextHost;
            // Opens the window of a duplicate; on 0 the window owns the image (the pointer is
            // moved out), on a failure the caller deletes it.
            std::function<int64_t(std::unique_ptr<SeqImageOffline>&)> openDuplicate;
            // The full image's window is to come to the front.
            std::function<void(BioImageDialog&)> selectFullWindow;
            // The application's cursor stack: the cursor now shown pushed over itself, and the
            // last push taken away (main thread).
            std::function<void()> pushCursor;
            std::function<void()> popCursor;
            // Shows the program's cursor of the id (over the last push; main thread).
            std::function<void(int64_t id)> showCursor;
        };
        static CommandHost& commandHost();

        // The image's command entry (the window's too): 30004 stops a running stream first;
        // 30005-30008, 30055 as doFullCommand; 30056 duplicates; 31029 / 31030 with one of the
        // sequence's option tags go to the sequence image (31030 with 4031: its picture
        // options); 31035 goes to the sequence image when Shift agrees with the selection mode;
        // 31059 for the panel's sequence image redraws; everything else as a live image.
        int64_t doCommand(messageT& m) override;
        // The sequence image's option tags that its window answers for the full image.
        static bool isSeqOptionTag(int64_t tag);
        // A copy of the frame in a new image window: 0; 256 without a frame; the failing status
        // (the copy deleted).
        statusT duplicate();
        // The option menu: the image's own handling, after which 4065 refreshes both panels.
        int64_t doOptionMenu(int64_t tag);
        // A menu command: the window's handling, the option menu, then the sequence's ROI
        // context commands, its window and its option menu. True when handled; a failure is
        // shown and counts as handled.
        bool runMenuCommand(int64_t code);
        // The context menu: nothing with a nonzero flag; else the image's own items followed by
        // the ROI items for the point of the last press. True.
        bool buildContextMenu(int flag, std::vector<PanelMenuItem>* items);
        // The sequence's ROI editor working on the full frame (made on first use).
        SeqImageRoiEditor& roiEditor();
        ~FullImageT() override;

        // ---- mouse editing of the sequence's regions on the full frame ----
        // A mouse event as the full image's window reports it.
        struct RegionMouse {
            vec2<double> pos;              // view coordinates
            bool keyWindow = true;
            bool shift = false;
            double magnification = 100;    // display zoom, percent
            double yRatio = 100;           // display aspect, percent
            int panelUnderMouse = 0;       // multi-panel display modes
            int panelsShown = 1;
            double viewHeight = 0;
            unsigned roiModifiers = 0;     // RoiEditorMouse modifier bits besides Shift
            int32_t fullBinning = 1;       // the full frame's binning as the view shows it
        };
        // Region editing: a press inside a region moves it, at its edge resizes it, near its
        // rotation knob rotates the regions, elsewhere draws a new one; in sparse mode the mouse
        // paints or erases pixels. True when the press was used. A press that is no region edit
        // sets pressForRoiEditor: the window hands it to the sequence's ROI editor.
        // The cursor over the full frame, by id (CursorNS): the sequence's ROI editor's
        // cursor where the mouse edits ROIs (mode 1 with Shift, mode 0 without); -1 (the cursor
        // stays) outside the view's visible rectangle; the cross over a whole-frame region or an
        // unusable scan line, else by the region under the mouse: its rotation knob the rotate
        // cursor, inside the open hand, an edge the cross, a corner the rectangle cross;
        // elsewhere the cross.
        int64_t mouseOverCursor(const RegionMouse& m, const rectT<double>& visible);
        // The status line for a point of the full frame (its binned pixels, as the window shows
        // them, the planes of the display mode one below the other): "(x,y)" in the plane, then
        // "/(X,Y) " in sensor pixels when binned, then the value of the plane's pixel (float frames
        // and ratios with 4 decimals below 10, else 2; others whole). Empty without data or
        // outside the planes shown.
        QString statusLineText(const vec2<double>& pixel);
        static constexpr int64_t kCursorArrow = 0, kCursorOpenHand = 8003, kCursorRotate = 8040,
                                 kCursorRectCross = 18004, kCursorCross = 18006;
        bool mouseDownInImage(const RegionMouse& m);
        bool mouseDraggedInImage(const RegionMouse& m);
        void mouseUpInImage();
        // A sequence run holds the sequence's frames, regions and pixels.
        bool runHoldsSequence() const;
        bool pressForRoiEditor = false;
        // A press went to the ROI editor and its drag is still in progress.
        bool roiDragInProgress() const;

        bool regionEditing = false;
        vec2<double> mouseDownPos;
        int32_t regionIndex = -1;
        // Follows the mouse in view points, held inside the sequence frame and stepping by whole
        // sequence pixels.
        roiBinT<double> regionTracker;
        vec2<double> viewScale{1, 1};
        rectT<double> rectAtMouseDown;
        vec2<double> panelOffset;
        bool isMovingRegion = false;
        bool isRotatingRegion = false;
        double rotationStartAngle = 0;
        double rotationStartDegree = 0;
        vec2<double> regionCentre;
        bool isPaintingSparse = false;
        int32_t sparsePaintMode = -1;   // -1 undecided, 0 erase, 1 add
        // Sub-region k of the sequence in view coordinates.
        rectT<double> regionViewRect(int64_t k) const;
        // The rotation knob of a view rectangle: its top-right corner turned about its centre.
        static vec2<double> rotationKnob(const rectT<double>& r, double degrees);

    private:
        std::unique_ptr<SeqImageRoiEditor> roiEditor_;
        RoiEditorMouse lastRoiMouse_;
        void roiEditorMouse(const RegionMouse& m, int phase);
        void clearRegionEditing();
        void paintSparse(const vec2<double>& pos);
        void commitRegionEdit();

    public:

        // Starts a take (focus false) or a focus run on a global queue: 0 when launched; 256 while
        // either panel holds the camera; the code of a failed preparation. `completion` runs on
        // the main queue after a take.
        int64_t startExposure(bool focus, std::function<void()> completion);
        // Tests only (null in the program): answering true makes the allocation of a take's
        // z-stack buffer fail, as memory that cannot be had beside the frame data would.
        static std::function<bool(int64_t bytes)>& zStackBufferFails();
        void setupFocusPlanes(int32_t kind);
        int64_t exposeChannel(int64_t channel, int64_t z, int32_t position, float factor);
        // One live frame; the result is in lastResult.
        void focusStep();
        // Exposes and reads plane (frame 0, channel 0) inside an open exposure: 0, the camera's
        // failure, 257 on a stop request or 268 when the camera runs three times its exposure.
        // The autofocus leaves the stop request standing (`consumeStop` off) so that the take or
        // the sequence it runs inside ends too.
        statusT exposeFrameZero(bool consumeStop = true);
        // Ends an exposure that failed or was stopped without reading it.
        void abortFrame();

        // ---- the focus run of a streaming camera ----
        std::atomic<bool> streamRunning{false};
        std::atomic<bool> streamStopRequest{false};
        bool streamOnQueue = false;
        // Milliseconds between the last two frames shown; more grabbed frames wait behind the one
        // shown (the display range is then left alone); the next frame shown is the run's first.
        float displayIntervalMs = 0;
        bool framesPending = false;
        bool firstStreamFrame = false;
        // The camera is stopped and started again without ending the run.
        std::atomic<bool> streamRestart{false};
        // Frames the stream showed so far (over every run).
        std::atomic<int64_t> streamFramesShown{0};
        // The stream: a grab worker takes frames back to back at the pace of the exposure time and
        // each new frame is shown on the main thread, until a stop, Command-period, the end of the
        // window (start time in seconds of the machine's clock and duration in seconds; null:
        // none) or a failed grab, whose code it answers. It returns only once the worker has
        // left; a worker that has not left 10 s after being told is reported (268) meanwhile.
        statusT streamRun(const double* window);
        // Asks a running stream to stop and waits (the main queue running) until it has ended.
        void stopStream();
        // Takes and focus runs ended so far (their end steps ran on the main queue).
        std::atomic<int> runsEnded{0};

        // ---- exposure history ----
        struct HistoryT {
            float snapDurMsec = 0;
            float focusDurMsec = 0;
            int32_t bin = 1;
            bool isAutoGain = false;
            int32_t autoGainMinCut = 0;
            int32_t autoGainMaxCut = 0;
            int32_t focusFilterKind = 1;
            // Every field equal; the times by ordered comparison (a NaN time matches nothing).
            bool operator==(const HistoryT& o) const;
        };
        static constexpr size_t kHistoryLimit = 15;
        // Newest first, no two entries equal, at most kHistoryLimit entries.
        std::vector<HistoryT> history;
        // The entry the present settings make; its plane kind comes from the plane flags.
        HistoryT currentHistoryEntry() const;
        bool matchesHistory(const HistoryT& entry) const { return entry == currentHistoryEntry(); }
        // Puts the present settings at the front of the history (main thread, as a run starts).
        // Beyond the limit the entry at the last-but-one place goes: the oldest one stays.
        void recordHistory();
        // The live part of the owning panel's sequence image; null without an owner.
        BioImageOnline* panelSeqImage() const;

    private:
        void takeRun(std::function<void()> completion);
        // A take's frame once it is taken (main thread): into the running average, its display
        // range, and onto the screen in the full frame's window.
        void showTakenFrame();
        // A slice of a take's software z stack once it is taken (main thread): with auto gain
        // over its own range, onto the screen as the current slice.
        void showTakenSlice();
        void focusRun();
        // Per channel record: whether its inverted bit holds the flip of crossed cut-offs, so
        // that the next frame with them crossed leaves it as it is (autoDisplayRange).
        std::vector<bool> crossedCutoffFlip_;
    };

    // Bits of the status word.
    enum : uint16_t {
        kBusy = 0x0001,
        kTake = 0x0002,
        kFocus = 0x0004,
        kFocusStream = 0x0008,
        kFocusStop = 0x0010,
        kSeq = 0x0100,
        kSeqWait = 0x1000,
    };

    // What spoken words bring forward ("ccd", "full", "seq").
    enum class Part { Panel, FullImage, Sequence };

    // The window side of a panel, attached by the window layer.
    class Window {
    public:
        virtual ~Window();
        virtual bool isOpen() const = 0;
        virtual bool isVisible() const = 0;
        // The panel window's content rectangle on screen: origin and size (the size may be negative).
        virtual void frame(double* x, double* y, double* w, double* h) const = 0;
        // Shows the part's window and brings it to the front.
        virtual void bringToFront(Part part) = 0;
        // Shows the part's image window (made when it is not there yet) without bringing it to
        // the front: the live frames of a focus run are drawn there as they come.
        virtual void showImageWindow(Part /*part*/) {}
        // The panel's state changed: refresh the controls (and the full-frame image).
        virtual void refresh() = 0;
        // Shows the image side panel again when it was made and then closed (a take or focus
        // brings it back for the frames it shows).
        virtual void showSidePanel() {}
        // Shows or hides the panel window.
        virtual void setPanelVisible(bool /*on*/) {}
        // Shows background k (0 to 7) in its own window ("back<k + 1>"), or closes that window.
        virtual void showBackground(int /*k*/, bool /*on*/) {}
        // The period of the panel's idle timer (50 ms; 10 ms while a segment series starts); 0
        // stops it.
        virtual void setIdleInterval(double /*ms*/) {}
        // Shows again (on) or hides the panel's image windows that are open: the full frame's,
        // the sequence's and the backgrounds'.
        virtual void showImageWindows(bool /*on*/) {}
        // The text of a control (132 the seconds to the next segment, 4010 to the next auto-run
        // exposure) and whether a control is enabled.
        virtual void setControlText(int /*tag*/, const QString& /*text*/) {}
        // The text of a readout in the warning colour (red) or the normal one.
        virtual void setControlWarning(int /*tag*/, bool /*warning*/) {}
        virtual void setControlEnabled(int /*tag*/, bool /*on*/) {}
        // Draws a button pressed (on) or released at once, without waiting for the event loop:
        // focus 34 stays pressed while an Option-click's autofocus holds the main thread.
        virtual void setControlHighlighted(int /*tag*/, bool /*on*/) {}
        // The run controls of this panel for a busy or an idle camera: take 28 and focus 34
        // (also while its sequence is paused), stop 40 and pause 21 shown while busy, start 1
        // and save 2 while idle, mark 52 enabled while busy.
        virtual void enableRunControls(bool /*busy*/) {}
        // The same for the other panel while this one's camera is busy or idle: take, focus and
        // the locked controls as above, but of the run controls only start 1 (enabled while
        // idle), since the run, its stop, pause and mark are this panel's.
        virtual void enableOtherPanelRunControls(bool /*busy*/) {}
        // The window that sheets of the panel open on; null without one.
        virtual QObject* sheetParent() const { return nullptr; }
    };
    // Makes the window side of a panel; empty while no window layer is linked in.
    static std::function<std::unique_ptr<Window>(BioImageDialog&)>& windowFactory();

    explicit BioImageDialog(int panelIndex);
    BioImageDialog(const BioImageDialog&) = delete;
    BioImageDialog& operator=(const BioImageDialog&) = delete;
    virtual ~BioImageDialog();

    // The two panels, or null while a panel does not exist.
    static BioImageDialog* panel(int index);
    // The other panel: panel 0 for a panel whose index is not 0, panel 1 for panel 0.
    BioImageDialog* otherDialog() const;

    int panelIndex() const { return index_; }
    // The title of a part's window: "CCD" for panel 0, "CCD 2" for the other, followed for the
    // full image by " full frame" and for the sequence by " sequence".
    QString partTitle(Part part) const;
    // What the Log is told when a take or focus starts while no camera is attached (the program's
    // own back-end leaves every frame as it was: black).
    static constexpr const char* kNoCameraText =
        "No camera is connected: the frames are blank (every pixel reads 0).";
    void tellWhenNoCamera() const;

    // True (after the alert "Cannot quit now. Camera is recording.") while the panel records;
    // a streaming focus run does not hold the quit.
    virtual bool refuseQuit();
    // The session ends (no question, no refusal): a run or focus still going ends with the
    // panel at the quit; a run not saved is in its backup file, which the Log names (or, without
    // one, it is saved into the sequence's file when one was chosen).
    void keepAtSessionEnd();
    // False for a control locked while a sequence runs; tags 28 and 34 are allowed during a
    // sequence only while it is paused. Every tag is allowed while no sequence runs.
    bool isControlAllowed(int tag) const;

    // Spoken words.
    virtual void bringToFront(Part part);
    virtual bool isWindowVisible() const;
    // Presses the panel's control `tag` (28 take, 34 focus); true when the tag was handled.
    // A locked tag beeps and changes nothing.
    virtual bool action(int tag);
    // The manual page of a help button (57, 59, 75, 79, 91, 93); empty for another tag.
    static QString manualAnchorOf(int tag);

    // Shows the panel: its window, the full frame and the sequence starting empty (the
    // sequence's next run a new series), its image windows again, the idle timer at 50 ms, and
    // both panels refreshed. Nothing without a window or while the window is shown.
    void showPanel();
    // Hides the panel after asking about unsaved frames (false, nothing changed, when that is
    // cancelled): the window and its image windows go, the full frame's, the sequence's and the
    // backgrounds' data are released, and the idle timer stops. Refused with a beep (false)
    // while a run or a take holds the camera; a focus stream ends with the release.
    bool hidePanel();

    // Control 63 (the whole-frame box): while it is off the full frame reads only the
    // sequence's regions. The full frame's data are cleared and redrawn; a running focus run is
    // stopped and started again with the new regions.
    void areaLimitControl(bool checked);
    // Control 111 (the link box): the camera / A-D link switch, with the link dialog shown and
    // brought forward when on, hidden when off.
    void linkBoxControl(bool on);

    // Starts a take (focus false) or a focus run: 256 while either panel holds the camera.
    int64_t startExposure(bool focus);
    // Stops a running focus run (it ends on its own thread); false when none ran.
    bool stopFocus();

    // Controls that set one setting from their on/off state or number (`value`), the toggles of
    // the segment settings (49, 60, 70, 73 flip theirs) and the train choice (83 off, 99 on);
    // 8 is the segment interval in whole seconds. True when the tag is one of them.
    bool settingAction(int tag, int32_t value);

    // The sequence's number fields and boxes that change its frames: 17 frames (a line scan:
    // lines), 19 duration in seconds, 22 exposure in ms (a line scan: line dwell), 55 frame
    // interval in ms, 64 x and y binning tied, 118 remove every ROI, 1001 clear the selected
    // pixels, 24 / 56 continuous runs armed / not armed (one channel unless the camera takes
    // them together), 3 back to frame-by-frame runs (24 aside, refused with a beep while a panel
    // holds the camera: 256); the extra planes: 14 dark, 10, 20, 48 extra 1 to 3, 43 first and
    // 44 last F2 (either one takes one channel), 15 a background as the dark plane; the channel
    // boxes 33, 88 and 97 (checked: 2, 3 or 4 channels, unchecked: 1); 25 resets the area (one
    // region over the whole frame, no selected pixels, no ROIs; a limited full frame follows and
    // is cleared), refused with a beep while a panel holds the camera (256); 65 switches the
    // filter drive's use off (disconnecting it) or on (connecting it). A change
    // that replaces the
    // frames held asks first (seqConfirmSave) and then clears the sequence buffer. 0; 274 when
    // nothing changes; 257 when the question was cancelled; 256 for a duration without a frame
    // interval; 270 for another tag.
    int64_t seqValueAction(int tag, double value);

    // The full frame's number fields and boxes: 9 binning (1 to 64; the chip's frame stays, the
    // binned frame, its regions and the display zoom follow; the data are cleared), 41 take and
    // 81 focus exposure in ms (whole time units; the setting keeps what the camera took), 98
    // averaging on or off, 106 frames to average (below 1: 1). A running focus run is stopped for
    // the change and started again. 0; 274 when nothing changes; 270 for another tag.
    int64_t fullValueAction(int tag, double value);
    // The rules of the panel's sliding number fields: the sequence image sets those of 8, 11,
    // 12, 17, 19, 22, 35, 55, 82 and 127, the full frame those of 9, 41, 81, 90, 106, 113, 114 and
    // 117 (BioImageOnline::slideTextLimits). False when neither sets the field's rules.
    bool slideTextLimits(int tag, BioImageOnline::SlideLimits* out) const;
    // An entry of the exposure history (pop-up 62, items 1, 2, ... for entries 0, 1, ...) brings
    // back its binning (as field 9 sets it), take and focus exposures, auto gain with its
    // cut-offs (only when auto gain is on) and focus plane kind; a focus run is restarted with
    // them. 0; 274 for an item that names no entry.
    int64_t applyHistoryEntry(int item);
    // Control 54: the sequence's file is chosen in a save panel (with the compression choice);
    // the chosen file becomes the sequence's file, nothing is written. 0; the panel's status.
    int64_t chooseSeqFile();
    // The save panel of control 54, as fullSavePanel; unset: 257.
    static std::function<int64_t(BioImageDialog&, QString* path, bool* compress)>& seqFilePanel();
    // The exposure of field 41 or 81 as the field shows it: the image's duration format.
    QString fullExposureText(int tag) const;
    // Control 3006: the full frame's mask (edited through its option item 4065) becomes the
    // sequence's selected pixels: mode 2 is selected (asking first when frames would go) and
    // every pixel the mask leaves clear is selected, in the sequence's binned pixels (several
    // full-frame pixels of one binned pixel select it once). 0; 274 without a valid mask (also
    // when the editor was cancelled on a frame without one); 257 when the mode change was
    // cancelled.
    int64_t sparsePixelsFromMask();
    // Command records of the panel window: 31029 / 31030 with one of the sequence's option tags
    // go to the sequence image (its window, then its live-image handling); 31071 (an objective
    // of the objective device was chosen: value1 the device) sets the sequence's pixel size from
    // the objective list; 31005 stops runs. 270 for what the window itself handles (31071 and
    // 31005 too, after their step).
    int64_t doCommand(messageT& m);
    // The objective named `name` was chosen: its entry of the objective list gives the
    // sequence's pixel size, the sequence is redrawn and 31070 goes to every window. False when
    // the list has no such entry (nothing changes).
    bool objectiveChosen(const QString& name);
    // An entry of the objective list is in use: its pixel size becomes the sequence's, the
    // panel is refreshed and 31070 goes to every window (not while quitting).
    void useObjectiveEntry(const QVariant& entry);
    // The sequence's pixel size (micrometres) is `um`: the panel is refreshed and 31070 goes to
    // every window (not while quitting), whose fields of view follow.
    void setSeqPixelSize(float um);

    // The mouse selection mode (radios 104, 66, 1000 and 1500 for 0 to 3; another value is 1).
    // Between 0 and 1 only the mode changes; a change to or from 2 (sparse pixels) or 3 (line
    // scan) asks first (seqConfirmSave, Cancel keeps the mode), forgets the selected pixels,
    // leaves line-scan mode when 3 is left (the sequence takes the full frame's binning) and
    // clears the sequence buffer.
    void setMouseSelectMode(int32_t mode);
    // Readouts of the panel window: 31 the run's frames (and, in an each-frame run, those taken
    // so far), 50 the full frame's measured duration, 51 its display range ("min/max - / -"
    // without a frame), 38 the sequence's timing text (red when it warns), 74 the
    // values a sequence frame should read after the full frame (its value range scaled by the
    // binned pixel areas and exposure times; unchanged without a usable full frame), 86 the free space of the disk that holds the sequence's file,
    // 87 the bytes of one sequence frame and of a whole run (in sparse-pixel mode 3005 also shows
    // the selected pixel count). Other tags change nothing.
    void updateReadout(int tag);

    // ---- the idle step and the segment series ----
    // The panel's periodic step (its window's idle timer, main thread): a pending auto-run
    // exposure is finished first; with both panels idle the segment series goes on (the next
    // segment starts when it is due, a stop request ends the series); then the auto-run step;
    // failures become dated Log lines; an idle camera lets the filter drive do its idle work.
    void idle();
    // Segment series on/off (control 39): off runs the idle timer at 50 ms again; on (after
    // the auto-save question when segments are saved without auto-save) resets the series
    // counts, marks the next run as a new series and runs the idle timer at 10 ms.
    void segmentSeriesControl();
    // "DialogBioImageDialogConfirmAutoSave": 2 switches auto-save on and goes on, 3 cancels;
    // unset: 3.
    static std::function<int(BioImageDialog&)>& confirmAutoSaveDialog();
    // Shared by both panels: 1 while the full frame a linked segment took waits to be saved
    // and followed by the segment's sequence, else 0; the countdown last shown in control 132
    // (-1: none).
    static int segmentPhase;
    static int64_t lastCountdownShown;
    // The run controls for a busy or idle camera on both panels (the caller's stop, pause,
    // start, save and mark), then command 31068 (busy) or 31069 (idle) with this panel to every
    // window; when idle the alternative interval is switched off.
    void enableControls(bool busy);

    // ---- sequence runs ----
    // Starts a run of the sequence image: 0 launched; 256 while a panel is busy; 266 with the
    // message stored for bad settings; a preparation's code.
    int64_t seqAcquisitionStart(bool isRepeat);
    // Shows the sequence's window (made when missing), where a run's frames are drawn.
    void showSequenceWindow();
    // Stop: the run ends before its next frame (and the full frames taken between frames end).
    void seqStop();
    // Pause / resume the running sequence before its next frame.
    void seqPause(bool pause);
    // The pause button reads "resume" and the stop button "pausing" (greyed) while a pause is
    // asked for, else "pause" and "stop".
    void showPauseState();
    // Every worker of this panel's takes, focus runs and sequence runs is a member: the panel is
    // taken down only after they all ended.
    dispatch_group_s* runGroup() const { return runGroup_.get(); }
    void runOnGlobalQueue(std::function<void()> block);
    // The regular frames a run of the sequence image makes (its requested frames less the
    // leading extra planes and, with one channel, the F2 planes).
    int64_t seqPlannedFrameCount() const;
    // How long that run lasts in seconds: the time of its last frame, else interval x frames.
    double seqPlannedDurationSec() const;
    // The mean count rate of every selected pixel and channel of the sequence's regular frames
    // in kHz, tab-separated ("[pixel]" or "[pixel-channel]" before each rate), ending "\t[kHz]".
    QString seqCountRateText() const;
    // Writes that text to the Log (the correlation worker's end).
    void seqCountRateReport() const;
    // The on-line correlation of the frames recorded since the last step (main thread): the
    // frames from displayedCount up to frameCount go to the scanning-FCS analysis, and
    // displayedCount becomes that frame count in every case.
    void seqCorrelationStep();
    // Saves the sequence image into its file (seqImageURL) as a new packet: 0; 256 without data.
    int64_t seqImageSave();
    // Asks before unsaved frames are replaced: 2 nothing to save; 1 saved or discarded; 0
    // cancelled or the save failed (the frames stay).
    int seqConfirmSave();
    // The sequence binning fields, x (tag 11) or y (12), took `value`: after the confirm-save
    // question, both ways while isBinXEqBinY is set, else the one; the frames held go and the
    // windows are refreshed. 0; 274 when the value is the binning in force; 257 when the
    // question was cancelled (the field shows the old binning again); 270 for another tag.
    int64_t seqBinningField(int64_t tag, int32_t value);
    // The confirm-save dialog's answer: 1 discard, 2 save, 6 cancel (item numbers of its window).
    // Without a window layer the run is kept (6).
    static std::function<int(BioImageDialog&)>& confirmSaveDialog();
    // Starts the linked A/D sweep of a linked run; 0 or its failure. Empty: no A/D link.
    static std::function<int64_t(BioImageDialog&)>& linkedSweepStart();

    // ---- pop-ups of the panel window ----
    // The options pop-up (tag 95).
    std::vector<PanelMenuItem> buildOptionsMenu() const;
    // The channel pop-up (tag 67): false (items left as they are) while the filter drive is not
    // connected. *selected receives the tag of the item to select (the focus plane kind).
    bool buildChannelMenu(std::vector<PanelMenuItem>* items, int* selected) const;
    // The exposure-history pop-up (tag 62): "hist", then one item per entry (tags 1, 2, ...),
    // disabled when it matches the present settings.
    std::vector<PanelMenuItem> buildHistoryMenu() const;
    // Whether the history pop-up has an entry to offer: two or more, or one that differs from
    // the present settings (the camera being free is the caller's test).
    bool historyOffersAnEntry() const;
    // The parameter-set pop-up (tag 5).
    std::vector<PanelMenuItem> buildExpsetMenu() const;
    // The title of the current parameter set (control 129); empty while none is current.
    QString currentExpsetTitle() const;
    void optionsAction(int tag);
    // A channel item: a tag of 0 or more becomes the plane kind of focus runs.
    void channelAction(int tag);
    // A parameter-set item: -1 update, -2 new, -3 remove, 1.. recall set number tag.
    void expsetAction(int tag);
    // Applies the groups of a set that its mask selects, then restarts the sequence image.
    void recallExpset(const ExpsetT& set);
    // Prepares the sequence image, the full-frame image and the background images again
    // (withGeometry) and clears plane flags of extra positions the filter drive cannot reach:
    // 0 or the first failing preparation.
    statusT reprepareImages(bool withGeometry);
    // Command 31064 (W-View settings changed): every live image of the panel that uses W-View
    // prepares itself again.
    void sendCommandToImages(int64_t code, int64_t argument);
    // Applies the settings of the mark-command dialog: the text, and the switch, which opens the
    // second port of the USB-serial adaptor (and stays off when it cannot) or closes the port.
    void setMarkCommand(const QString& text, bool on);

    // Dims every screen (a black window over each) or brings them back; the window layer
    // installs it, and it runs on the main thread. Unset: nothing is dimmed.
    static std::function<void(bool dim)>& screenDimmer();
    // While it lives the screens are dimmed, when the panel asks for it (dimmScreenOnExposure)
    // and a dimmer is installed: one exposure. Any thread.
    class DimmedScreens {
    public:
        explicit DimmedScreens(const BioImageDialog* panel);
        ~DimmedScreens();
        DimmedScreens(const DimmedScreens&) = delete;
        DimmedScreens& operator=(const DimmedScreens&) = delete;

    private:
        bool dimmed_ = false;
    };

    // Dialogs and option pages the window layer installs; unset: nothing is shown and the
    // action does nothing (a prompt or dialog counts as cancelled).
    // The sequence image's option pages: 4036 background subtraction, 4037 ratio and calcium
    // parameters, 4053 ROI colours.
    static std::function<void(BioImageDialog&, int)>& seqOptionPage();
    // The W-View parameter dialog: true when confirmed.
    static std::function<bool(BioImageDialog&)>& wviewParamDialog();
    // The mark-command dialog (it calls setMarkCommand when confirmed).
    static std::function<void(BioImageDialog&)>& markCommandDialog();
    // The movie recorder (options item 112): opens the program's recorder window, made the first
    // time with a camera image of its own.
    static std::function<void(BioImageDialog&)>& movieRecorderWindow();
    // The numeric auto-gain cut-off dialog, opened with the full image's cut-offs: true with the
    // pair typed after OK.
    static std::function<bool(BioImageDialog&, int32_t* low, int32_t* high)>& cutoffDialog();
    // The cut-off button's click (tag 126), only while the full image's auto gain is on: the pair
    // typed in the dialog (ordered low to high) becomes the cut-offs; Cancel keeps them. True
    // when they were set.
    bool editAutoGainCutoffs();
    // The background dialog (control 78), run modally; unset: nothing opens.
    static std::function<void(BioImageDialog&)>& backgroundDialog();
    // "Title of the new parameter?": true with the text when confirmed.
    static std::function<bool(BioImageDialog&, QString*)>& expsetTitlePrompt();
    // The parameter-set dialog, opened with the check boxes of *mask: true with the new mask
    // when confirmed.
    static std::function<bool(BioImageDialog&, uint32_t*)>& expsetMaskDialog();
    // The save panel of a full save: 0 with the chosen file's path and the compression switch
    // (handed in as held), else the panel's status; unset: 257.
    static std::function<int64_t(BioImageDialog&, QString* path, bool* compress)>& fullSavePanel();
    // Auto-run control 4008: the full-frame image's file is chosen in the full save panel; the
    // chosen file becomes fullImageURL, nothing is written. 0; the panel's status.
    int64_t chooseFullImageFile();
    // The file chooser both controls share: the panel proposes the file of `url` and the
    // compression switch; a choice replaces both. 0; the panel's status (257 for none or an empty
    // answer).
    int64_t chooseFileInPanel(const std::function<int64_t(BioImageDialog&, QString*, bool*)>& panel, QUrl* url,
                              bool* compressSave);

    // The filter-drive part of a settings record: the drive takes the records of its own unit
    // (its use switch on only when they are accepted and the record says so) and its exposure
    // factors (1 for a factor not above 0); otherwise its use is switched off and it loads its
    // own stored settings.
    void loadFilterDriveParam(const uint8_t* record);
    // The settings record: fill (every byte that is no field is zero) and apply.
    void storeParam(uint8_t* record);
    void loadParam(const uint8_t* record);
    // Applies the eight background units of a record's `back` part. Answers 0.
    int loadBackgroundParam(const uint8_t* back);

    // The panel's window, when one was made.
    Window* window() const { return window_.get(); }
    // Makes the window side when a window layer is linked in; true when the panel has one.
    bool ensureWindow();

    // Writes the status word among the settings that live until quit
    // ("BioImageDialog_<index>_ccdStat").
    void storeCcdStat();

    // ---- members ----
    bool isInitiallyVisible = false;
    double savedX = 50, savedY = 50, savedW = 412, savedH = 312;
    bool useBackAsFirstFrame = false;
    bool isBinXEqBinY = false;
    bool isSegmentsLog = false;
    bool isFullLinkWithSeq = false;
    bool isFullAutoSaveWhenLinked = false;
    bool dimmScreenOnExposure = false;
    int32_t altIntervalMsec = 0;
    int64_t expsetIndex = -1;
    uint32_t expsetMask = 0;
    bool sendCmdWithMark = false;
    QString externalCmdWithMarkStr;
    // The port the mark command goes out on (closed until the external-command settings open it).
    SerialPort markPort;
    // How long the reply to a mark command is read before the mark goes on: a device that keeps
    // talking must not hold the main thread.
    static constexpr double kMarkReplyMs = 100.0;
    // Mark (while a sequence runs): with `sendCommand` and sendCmdWithMark on, writes the mark
    // command and a newline to markPort and discards the reply; records the mark at the sequence's
    // frame count and the seconds since its start; writes the mark line to the Log. False when
    // no sequence runs.
    bool seqMark(bool sendCommand);
    // The mark button pressed with the right mouse button: the mark with its command, as with
    // Control held; refused with a beep while the mark control is not allowed.
    void markWithCommand();
    // Whether the Control key is held; the window layer installs the reader (none: never).
    static std::function<bool()>& controlKeyHeld();
    // Whether the Option (Alt) key is held: Start then starts without asking about unsaved
    // frames. The window layer installs the reader (none: never).
    static std::function<bool()>& optionKeyHeld();
    std::atomic<uint16_t> status{0};
    std::atomic<bool> pauseRequested{false};   // the running sequence is paused
    // Status word operations: OR bits in, AND a mask in; each publishes the word on the main queue.
    void statusOr(uint16_t bits);
    void statusAnd(uint16_t mask);
    int32_t mouseSelectMode = 0;
    bool focusControlExposeAdjustSw = false;

    // What the panel's focus control asks of it: the status word (0x100 swallows its actions),
    // button 50 toggling focusControlExposeAdjustSw, and 31066 to the live image after a move.
    class FocusPanel : public FocusControl::Panel {
    public:
        explicit FocusPanel(BioImageDialog& owner) : panel(owner) {}
        uint32_t acquisitionState() const override;
        void toggleSetting() override;
        void focusMoved() override;
        BioImageDialog& panel;
    };
    FocusPanel focusPanel{*this};
    // The panel's focus control; its window is opened and closed by the panel's window layer.
    FocusControl focusControl{&focusPanel};
    // Before an acquisition of the live full-frame image or of the sequence image: the focus
    // series the focus control plans (one slice without a series) becomes the image's z slices,
    // current slice and z interval.
    void applyFocusSeries(BioImageOnline& image, FocusControl::SeriesImage kind);
    int32_t sparsePixPenThickness = 1;

    struct BackgroundUnit {
        // A background is a live camera image: 100 time units until the user sets another.
        int32_t exposureCount = 100;
        int32_t binX = 1, binY = 1;
        int32_t averageN = 1;
    };
    std::array<bool, 8> backgroundFlags{};
    std::array<BackgroundUnit, 8> backgrounds{};
    // The background images themselves: the settings above are given to image k when it is taken.
    std::array<BioImageOnline, 8> backgroundImages;
    // Mean pixel value of channels 0 to 4 of each background, kept by its take.
    std::array<std::array<double, 5>, 8> backgroundMeans{};
    // The display record each background's window shows it with: a take sets its display range
    // to the smallest and largest value of the background's first plane.
    std::array<DispLutRecord, 8> backgroundRecords{};
    // The first background in use that holds data of the image's pixel type and binning; -1: none.
    int matchingBackground(const BioImageOnline& image) const;
    // Takes every background in use, in index order, through the full-frame image's camera, at
    // the full frame's size in camera pixels divided by each background's binning: 0; the first
    // failing code (257 when stopped); 266 with the message stored.
    int64_t takeBackgrounds();
    // ---- the background dialog: row k has the controls 7 (k + 1) + 0 .. 6 ----
    struct BackgroundRow {
        bool inUse = false;
        int32_t binX = 1, binY = 1;
        QString exposureMs;   // in the exposure format of the camera's time unit
        int32_t averageN = 1;
        QString range;        // "min/max/mean" of a taken background, else empty
    };
    BackgroundRow backgroundRow(int k) const;
    // A control of a row changed to `value`: column 0 the in-use box, 1 and 3 the binnings (a
    // taken background of another binning is released), 4 the exposure in ms, 5 the frames to
    // average (below 2: 1). False for an item that is no row control.
    bool backgroundDialogItem(int item, double value);
    // The eight units as stored (the `back` part of the settings record, 420 bytes).
    void storeBackgroundParam(uint8_t* back) const;
    // The matching background, scaled to the sequence's exposure time, as the sequence's leading
    // dark frame (when the sequence has data and useBackAsFirstFrame is on).
    void fillSeqDarkFrame();
    // Flat-field correction of the full-frame image by the matching background: true when it ran.
    // Each corrected plane's value range becomes that of its corrected values where the
    // background is not 0; `rangedPlanes` (may be null) is true for the planes so measured.
    bool correctFullImageByBackground(std::vector<bool>* rangedPlanes = nullptr);

    struct AutoRunT {
        bool on = false;
        // An exposure auto-run started has not been handled yet.
        bool pending = false;
        int32_t intervalSec = 10;
        int32_t trainN = 5;
        int32_t count = 0;
        bool autoSave = false;
        bool isFreerun = true;
        double startTime = 0;
        double interval = 0;
        // A control of the auto-run group (4002 to 4011) changed; `valueOf` answers a control's
        // value. True when the tag belongs to the group's actions.
        bool action(BioImageDialog& panel, int tag, const std::function<int32_t(int)>& valueOf);
        // After an auto-run take: false when none is pending; true while the take runs, and once
        // it ended (a good frame saved with autoSave into the full image's file, then counted;
        // the low five status bits cleared).
        bool finishPending(BioImageDialog& panel);
        // Takes the next exposure when it is due and allowed; control 4010 shows the whole
        // seconds left, 4011 is enabled while time is left. The take's status (0 without one).
        int64_t step(BioImageDialog& panel);
        // Whether auto-run holds the camera between sequence frames: on, not a linked segment
        // series, and free-running or still within its train.
        bool holds(const BioImageDialog& panel) const;
    } autoRun;

    struct AutofocusState {
        double afSearchMinUm = 0.4;
        double afSearchMaxUm = 10.0;
        int32_t afArea = 1;
        bool enabled = false;
    } autofocus;
    // The image-based autofocus searches with frames of the live full image, focused through
    // its focus plane kind.
    class AutofocusCamera : public Autofocus::Camera {
    public:
        explicit AutofocusCamera(BioImageDialog& owner) : panel(owner) {}
        statusT prepare() override;
        statusT beginExposure() override;
        statusT capture() override;
        statusT endExposure() override;
        void abortCapture() override;
        FocusFrame frame() const override;
        void showWindow() override;
        void redisplay() override;
        statusT restFilter() override;
        BioImageDialog& panel;
    };
    AutofocusCamera autofocusCamera{*this};
    // The panel's autofocus, built at its first run (it needs the focus drive).
    std::unique_ptr<Autofocus> autofocusRunner;
    // A focus drive exists: only then can the panel's autofocus run.
    static bool autofocusAvailable();
    // Runs the autofocus with the panel's search settings and waits for it to end (force off):
    // false, doing nothing, without a focus drive.
    bool runAutofocus();
    // Autofocus runs started by the panel (the Option-click, takes and sequences).
    std::atomic<int> autofocusRunsStarted{0};
    // The sequence image's autofocus switch (bit 0 of `autofocusFlags`).
    bool seqAutofocusInRun = false;

    // File references of the full image and of the sequence, kept in the preference dictionary
    // for panel 0 ("BioImageDialogFullImagePath", "BioImageDialogSeqImagePath").
    QUrl fullImageURL;
    QUrl seqImageURL;

    SeqImageT seqImage;
    FullImageT fullImage;

    // Program-wide values shared by both panels. The stop request of command 31005 (and of
    // older callers) is program-wide; a panel's own Stop sets `stopRequested` of that panel
    // only, so that it never ends the other panel's run.
    static std::atomic<bool> seqStopRequested;
    std::atomic<bool> stopRequested{false};
    // Takes a pending stop request (this panel's or the program-wide one) or Command-period:
    // true when there was one; both requests are cleared.
    bool takeStopRequest();
    // Whether a stop request or Command-period is pending; nothing is cleared.
    bool stopPending() const;
    static bool shutterUse;
    static int32_t wviewMode;
    static int32_t wviewOfsX, wviewOfsY;

private:
    class RecordOwner;
    class PathOwner;

    int index_;
    // Fields of the record that belong to the images' own settings; carried from the last
    // record applied so that storing gives them back unchanged.
    std::vector<uint8_t> imageFields_;
    std::unique_ptr<RecordOwner> recordOwner_;
    std::unique_ptr<PrefRecordOwner> legacyExpsetOwner_;
    std::unique_ptr<PathOwner> fullPathOwner_, seqPathOwner_;
    std::unique_ptr<Window> window_;
    std::shared_ptr<dispatch_group_s> runGroup_;
};
