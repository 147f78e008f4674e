#pragma once
// The stage controller window: the stage map fitted into its area with the travel range's
// aspect ratio (and a magnified map of the map's zoom rectangle beside it), the coordinate
// fields, the field-of-view size, the limit-switch lamps, the held-key level, the option menu
// (set as origin, calibration, step setting), the arrow keys and the pointing board moving the
// stage, and the position watch every 0.1 s. It talks to the stage only through StageDevice.
//
// Controls by tag: 201/202 x and y (mm), 210 field-of-view text, 101–105 held-key indicators,
// 111–114 limit lamps (x low, x high, y low, y high), 300 option button, 301 centres the zoom
// rectangle on the field of view, 400 the tabs (location,
// tiling), 500 the area of the stage map, 501 the magnified map's area; on the location tab
// 600 the table of stored locations, 601 add, 602 go to, 603 remove, 604 clear, 610 the base
// file name, 611 choose the file, 612 start/stop the loop, 613 the running pass; on the tiling
// tab 700/701 the tile pitch (mm), 702/703 the tile counts, 704/705 the first tile (mm), 706 set
// the first tile to the current position, 707 start the mosaic, 708 abort it.

#include "devices/ArduinoMouse.h"
#include "platform/dispatch/qvDispatch.h"
#include "devices/StageDevice.h"
#include "devices/StageView.h"
#include "devices/view/StageViewWidget.h"
#include "ui/windowT.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>


// What the location loop and the mosaic need of the camera panels, installed by the program.
// The acquisitions may be asked for from a worker thread and wait for their frame.
struct StageCameraLink {
    std::function<bool()> panelsIdle;          // no panel busy: state word 0 or bit 0x1000
    std::function<bool()> panelBusy;           // panel 0's state word is not 0
    // One full frame on panel 0. The wait for its end gives up (0, the frame left to the camera)
    // once `abort` is set, so a camera that never finishes cannot hold the mosaic; null: no abort.
    std::function<statusT(const std::atomic<bool>* abort)> acquireFullFrame;
    std::function<QString()> liveImagePath;    // the live image's file (made when missing)
    // Main thread: the live image saved as `path` and shown (the `index`-th location's window).
    std::function<void(const QString& path, int index)> saveLiveImage;
    // Main thread: the "tiling" document of n tiles `gap` pixels apart; 0 when it is open.
    std::function<statusT(vec2<int> n, vec2<int32_t> gap)> beginMosaic;
    // The live frame copied into a tile of that document.
    std::function<statusT(int32_t tile)> copyToTile;
};

class StageController : public windowT, public StageViewHost, public ArduinoMouseReceiver {
public:
    // Opens the device and shows the window; null (nothing shown, the device not kept) when the
    // device does not answer 0 to open. `mouse` (may be null) is the pointing-board watcher.
    static std::unique_ptr<StageController> initWithStageDevice(StageDevice* device, ArduinoMouse* mouse);
    ~StageController() override;

    // The live full-frame image of camera panel 0: its frame in pixels and its pixel size (µm);
    // false while there is none. Installed by the program; unset: no field of view.
    static std::function<bool(int32_t* width, int32_t* height, double* pixelUm)>& cameraFrame();
    // The field of view in mm of a frame of w × h pixels at `pixelUm` (1 when not above 0).
    static vec2<double> fieldOfViewOf(int32_t w, int32_t h, double pixelUm);
    // The largest size of the range's aspect ratio inside `area`.
    static vec2<double> fittedMapSize(vec2<double> area, const rectT<double>& range);

    // ---- StageViewHost ----
    StageDevice* stageDevice() override { return device_; }
    vec2<double> fieldOfViewMM() override { return fov_; }
    bool isTilingMode() override;
    bool busy() override { return duringLoop || tiling; }
    void updateStageViews() override;

    // ---- windowT ----
    bool keyDown(const EventNS& event) override;
    int64_t doCommand(messageT* msg) override;
    bool isAppearInWindowMenu(QString* title, bool* bold, bool* hasSubmenu) override;
    bool action(int64_t tag) override;
    // The window closes: the watch stops, the pointing board is left, the device is closed
    // and forgotten.
    void close() override;
    // The window's close box closes it as above.
    void requestClose() override { close(); }

    void arduinoMouseEvent(const ArduinoMouseEvent& event) override;
    // The modifier keys changed (the window's controller forwards them).
    void flagsChanged(uint64_t modifierFlags);

    static StageCameraLink& cameraLink();
    // Stands in for the save panel (tests): the chosen path for a folder, empty on Cancel.
    static std::function<QString(const QString& folder)>& savePanel();

    // Field of view from the camera, shown as "field of view size %.2f x %.2f mm".
    void updateFovSize();
    // One tick of the position watch.
    void positionWatch();
    // The option menu's items (title, enabled) in order, and choosing one.
    std::vector<std::pair<QString, bool>> optionMenuItems() const;
    // ---- the stored locations ----
    // The position with the focus height (relative, NaN when the drive gave none; 0 without a
    // drive on line) becomes a new location, titled as locationTitle makes it; start is enabled
    // unless a loop runs or finishes its pass.
    void addToList();
    // The stage (without waiting) and the focus (waiting) go to the first selected location.
    void gotoLoc();
    // The selected locations go (Delete in the table does the same), or all of them.
    void removeInLocTable();
    void clearAllLoopLoc();
    const std::vector<StageLocation>& loopLocs() const { return locs_; }
    // Selects the location in the table (its first when -1 ... none).
    void selectLocation(int row);
    std::vector<vec2<double>> locations() override;
    void optionMenuChosen(int index);

    // ---- the location loop ----
    // The live image's file without its extension; empty without a live image.
    QString defaultURLBase() const;
    // The save panel for the base name (preset to the live image's); on OK the base name is
    // shown, and the loop starts when it was waiting for a name.
    void selectFile();
    // Starts the loop (asking for a base name first when there is none), or stops it after its
    // current pass.
    void startStopLoop();
    const QString& urlBase() const { return urlBase_; }
    void setUrlBase(const QString& base) { urlBase_ = base; }
    // Waits (running the main queue) until no loop worker is left.
    void waitLoopFinished();

    // ---- the mosaic ----
    // The first tile becomes the current position.
    void setToCurrentPos();
    // Starts a mosaic: 0, or 256 without a camera or while one runs, or the document's status.
    statusT doTiling();
    void abortTiling() { tilingAbort_ = true; }
    // Waits (running the main queue) until the mosaic's worker has ended.
    void waitTilingFinished();
    // Stops the location loop, the mosaic and the position watch, and waits for the workers.
    void stopWorkers();
    // "Be sure that the device can move all the capable ranges." with OK and Cancel; on OK the
    // device calibrates.
    void doCalibration();
    // The step-setting sheet (fields 10–15, OK, Cancel, 3 the defaults): after OK the six values
    // are the new "StageControllerStepSettingUm"; after Cancel nothing changes.
    statusT stepSettingDialog();

    StageView* stageView() const { return map_.get(); }
    StageView* zoominMap() const { return zoomMap_.get(); }
    StageViewWidget* stageViewWidget() const { return mapWidget_; }
    int keyLevel() const { return manual_.keyLevel(); }

    bool duringLoop = false;
    bool tiling = false;

private:
    StageController(StageDevice* device, ArduinoMouse* mouse);
    void showKeyLevel(int level);
    void showPosition(vec2<double> p);
    void showLocations();
    void showTilingSettings();
    void tilingFieldChanged(int64_t tag);
    void loopEnded();

    StageDevice* device_;
    ArduinoMouse* mouse_;
    StageManualMoves manual_;
    StagePositionWatch watch_;
    std::unique_ptr<StageView> map_, zoomMap_;
    // Children of the window, which may go before this object (closed, deleted later).
    QPointer<StageViewWidget> mapWidget_;
    QPointer<StageViewWidget> zoomWidget_;
    QPointer<QTimer> watchTimer_;
    vec2<double> fov_{0, 0};
    std::vector<StageLocation> locs_;

    QString urlBase_;
    bool startLoopFlag_ = false;
    // Held by a running loop worker (count 1); the flag tells it to end after its pass.
    dispatch_semaphore_t loopFinishSema_ = dispatch_semaphore_create(1);
    std::atomic<bool> loopRunning_{false};
    // From a loop's start until its end is shown (main thread): the start button is the loop's.
    bool loopActive_ = false;
    // Held by a running mosaic worker.
    dispatch_semaphore_t tilingSema_ = dispatch_semaphore_create(1);
    std::atomic<bool> tilingAbort_{false};
};
