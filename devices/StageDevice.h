#pragma once
// The motorised XY stage: the abstract device the stage controller drives, the step sizes of the
// keys and of the pointing board, the tiling order of a mosaic and the file names of the
// location loop. Coordinates are millimetres, x to the right, y upwards.
//
// Moves go through two last-value cues (only the newest target or offset counts); a move that
// waits sleeps between looks at the device and gives up with 268 after `moveWaitLimit` seconds,
// so a stage that never reports the end of a move cannot hang its caller.

#include "devices/ArduinoMouse.h"
#include "devices/LastValueCue.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class StageDevice {
public:
    StageDevice() = default;
    StageDevice(const StageDevice&) = delete;
    StageDevice& operator=(const StageDevice&) = delete;
    virtual ~StageDevice();

    virtual bool movesRelatively() { return false; }
    virtual void moveAbsolute(vec2<double> p) = 0;
    virtual void moveRelative(vec2<double> d) { (void)d; }
    virtual statusT open() { return kNoErr; }
    // x low, x high, y low, y high.
    virtual void limitSwitches(bool out[4]) { out[0] = out[1] = out[2] = out[3] = false; }
    virtual rectT<double> range() = 0;
    virtual vec2<double> position() = 0;
    virtual bool isMoving() = 0;
    virtual bool canCalibrate() { return false; }
    virtual void calibrate() {}
    virtual bool canSetOrigin() { return false; }
    virtual void setAsOrigin() {}
    virtual void close() {}

    // Absolute move, clamped into the travel range (relative devices get the offset); unless
    // `noWait`, waits for the move to end: 0, or 268.
    statusT goTo(vec2<double> p, bool noWait);
    // Relative move; on an absolute device offsets given while a move is still under way add up
    // on the target being approached.
    statusT goBy(vec2<double> d, bool noWait);
    statusT waitStill();
    // Waits until no queued move is left to hand to the device. A device class calls it from
    // its destructor, before its own part is gone, so that no queued move reaches it after.
    void waitQueuedMoves();

    vec2<double> lastTarget() const;
    double moveWaitLimit = 120.0;

private:
    LastValueCue<vec2<double>> absoluteCue_;
    LastValueCue<vec2<double>> relativeCue_;
    mutable std::mutex targetLock_;
    vec2<double> lastTarget_;
};

// Step sizes of the keys: "StageControllerStepSettingUm", six entries in µm for 0 to 5 held keys.
QVariantList defaultKeyNfactors();
// Step in mm for n held keys; 0 when the stored array has no entry n.
double keyNfactor(int n);
// Held keys: the modifier flags Caps Lock, Shift, Control, Option, Command (bits 16 to 20) and
// the pointing board's held buttons.
int countKeyN(uint64_t modifierFlags, const ArduinoMouseEvent& previous);

// The manual moves of the stage controller: arrow keys and pointing-board motion.
class StageManualMoves {
public:
    explicit StageManualMoves(StageDevice* device) : device_(device) {}

    // Arrow keys (0xF700 up … 0xF703 right) move by the step of the held keys: true when the
    // key was one of them.
    bool keyDown(char16_t key, uint64_t modifierFlags);
    // An event of the pointing board, from any thread. Motion that comes while one move is being
    // prepared waits in the buffer and joins the next.
    void arduinoMouseEvent(const ArduinoMouseEvent& e);
    // The modifier keys changed: the indicators follow.
    void flagsChanged(uint64_t modifierFlags);
    // Held-key level shown by indicators 101 to 105 (indicator 100 + i visible when i <= level).
    int keyLevel() const { return level_; }
    std::function<void(int level)> levelChanged;
    // The modifier flags held now, wherever they were pressed: the pointing board moves the stage
    // while another window takes the keys. Unset: the flags last given to keyDown or flagsChanged.
    std::function<uint64_t()> heldModifiers;
    ArduinoMouseEvent previousEvent() const;

private:
    void applyOnMain(const ArduinoMouseEvent& e, vec2<int> b);
    // Keeps the modifier flags (no event given) or the event, and answers the held-key count.
    int remember(uint64_t flags, const ArduinoMouseEvent* event);
    void showLevel(int level);

    StageDevice* device_;
    mutable std::mutex lock_;
    ArduinoMouseEvent prev_{};
    vec2<int> motionBuf_;
    bool bufBusy_ = false;
    uint64_t modifiers_ = 0;
    int level_ = 0;
};

// The position watch of the stage controller (every 0.1 s): only when the position changed are
// the limit switches read, the position stored under "StageController_X_mm" and
// "StageController_Y_mm", and the views told.
class StagePositionWatch {
public:
    // True when the position had changed.
    bool poll(StageDevice& device);
    std::function<void(const bool limits[4])> changed;
    vec2<double> remembered;
};

// The tiles of a mosaic in serpentine order: even rows left to right, odd rows back.
struct StageTile {
    vec2<double> target;
    int32_t index;  // row × tiles per row + column
};
std::vector<StageTile> tilingOrder(vec2<int> n, vec2<double> pitchMm, vec2<double> firstMm);
// Pixels between neighbouring tiles: (field of view − pitch) / pixel size, truncated.
vec2<int32_t> tileGap(vec2<int32_t> framePixels, double pixelSizeUm, vec2<double> pitchMm);

// Copies one camera frame into its tile. The document's tile was sized when the mosaic started;
// a frame whose byte count differs (the camera's geometry changed meanwhile) is not copied and
// the tile stays empty: 270. Else 0.
statusT copyTile(void* tile, int64_t tileBytes, const void* frame, int64_t frameBytes);

// Runs a mosaic on the calling thread: moves to each tile, waits for the camera, takes a frame
// and hands it over. Ends at once when `abort` is set (between moves, before a frame): 0. A
// stage that does not come to rest at a tile ends the mosaic before that tile is taken: 268.
struct TilingHooks {
    std::function<bool()> cameraBusy;
    std::function<statusT(int32_t tile)> takeFrame;  // acquire and copy into the tile
};
statusT runTiling(StageDevice& stage, const std::vector<StageTile>& tiles, const TilingHooks& hooks,
                  const std::atomic<bool>& abort);

// A stored location of the loop.
struct StageLocation {
    QString title;
    double x = 0.0, y = 0.0;
    double z = 0.0;  // focus height, NaN when the drive gave none
};
// The title of a location: "%.1f, %.1f mm", with the focus "(…), %.0f µm" when the drive is on line.
QString locationTitle(double x, double y, double z, bool focusOnline);
// The file names of one pass: base + "%.2f_%.2f" + ("_%d" with z when the focus is on line) +
// ".dtf". A height that is not a number gets no suffix (it has no whole-number form). Locations
// whose names come out equal (closer than 0.01 mm) get "-<index>" after the numbers so that no
// two locations write into one file.
std::vector<QString> locationFileNames(const QString& base, const std::vector<StageLocation>& locs, bool focusOnline);

// The location loop: visits every location in turn, pass after pass, and takes and saves one
// frame at each (none where the stage does not come to rest: a Log line names the location and
// the loop goes on). Runs on the calling thread (a global queue) until the passes are done or
// `running` is cleared (the current pass is finished first).
struct LocationLoopHooks {
    std::function<int()> passCount;            // "StageController_loopN", read before each pass
    std::function<double()> intervalSeconds;   // "StageController_loopIntervalSec"
    std::function<void(int pass)> passStarted; // the pass label (posted to the main queue)
    std::function<bool()> focusOnline;
    std::function<void(double z)> moveFocus;   // without waiting
    std::function<bool()> panelsIdle;          // no camera panel busy
    std::function<statusT()> acquire;          // one full frame, waited for
    // The file name, or with `currentBase` the file's whole path (the name in that base's folder).
    std::function<void(const QString& fileName, int index)> save;
    // The base path (folder and base name) as it stands at each location, so that another file
    // chosen while the loop runs names the files from the next location on; without it every
    // file is named after the base given to runLocationLoop.
    std::function<QString()> currentBase;
    // The location table as it stands when a pass starts, so that locations added or removed
    // while the loop runs are visited from the next pass on; without it every pass visits the
    // locations given to runLocationLoop.
    std::function<std::vector<StageLocation>()> passLocations;
    // A Log line: a location where the stage did not come to rest (nothing taken or saved there).
    std::function<void(const QString& line)> log;
};
void runLocationLoop(StageDevice& stage, const std::vector<StageLocation>& locations, const QString& base,
                     const LocationLoopHooks& hooks, const std::atomic<bool>& running);
