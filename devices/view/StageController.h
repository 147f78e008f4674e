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
// 600 the table of stored locations, 601 add, 602 go to, 603 remove, 604 clear.

#include "ArduinoMouse.h"
#include "StageDevice.h"
#include "StageView.h"
#include "StageViewWidget.h"
#include "windowT.h"

#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>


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

    // Field of view from the camera, shown as "field of view size %.2f x %.2f mm".
    void updateFovSize();
    // One tick of the position watch.
    void positionWatch();
    // The option menu's items (title, enabled) in order, and choosing one.
    std::vector<std::pair<QString, bool>> optionMenuItems() const;
    // ---- the stored locations ----
    // The position with the focus height (relative, NaN when the drive gave none; 0 without a
    // drive on line) becomes a new location, titled as locationTitle makes it.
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
};
