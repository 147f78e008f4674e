#pragma once
// The image option menus' share that needs no window: the program-wide image-window settings
// the menus toggle, the enabled state, check mark and tooltip of every item for an image, and
// the commands that only change settings of the image or of the program.
//
// Items carry tags 4000 to 4156; the window layer builds the menus, asks itemState before a menu
// opens and runs the chosen tag through the image window (dialogs) and then runSettingCommand.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>

class SeqImageOnDisk;

// Program-wide settings of image windows (kept with the image-window preferences).
struct ImageWindowSettings {
    bool saveBackParams = true;
    bool cursorShapeFixed = false;
    float animationRate = 100.0f;   // frames per second of the segment animation
};
ImageWindowSettings& imageWindowSettings();

struct OptionItemState {
    bool enabled = false;
    bool marked = false;
    QString tooltip;
};

// What the 3-D views install: the state of the image's 3-D view companion, -1 without the 3-D
// views; else its view flags (bit 0 its window open, bit 1 a scene drawn; 0 while none is made).
// The 3-D items (4007, 4088-4093) stay disabled while it answers -1 or is not installed.
std::function<int64_t(SeqImageOnDisk*)>& image3DCompanionState();

// The state of item `tag` for `image` (null: no image in front; every item disabled).
OptionItemState optionItemState(SeqImageOnDisk* image, int64_t tag);

// The commands that toggle a setting: 4015 save back, 4016 frame synchronisation, 4018
// sub-region boundaries (every window is told with 31033), 4023-4029 the keep switches, 4034
// the fixed cursor, 4038 the image's mirror (its display rendered again, its settings marked
// changed); also the trackers' items 4077, 4079 and 4156 (SeqImageOnDisk::doTrackerCommand). 0, or 270
// for any other tag.
statusT runSettingCommand(SeqImageOnDisk* image, int64_t tag);

// Whether OpenCV can be loaded: probed once per run.
bool openCvAvailable();
