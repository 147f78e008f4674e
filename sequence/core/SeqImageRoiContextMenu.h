#pragma once
// The ROI part of a sequence image's context menu: which items the ROI under the mouse offers
// (turn into a polygon, add or remove a vertex, make it the last ROI, remove it, its colour,
// expand it to the full frame, the profile along its upper edge) and what each does. The hit
// test is the ROI editor's; the window builds the menu from these items and shows the colour
// picker.

#include "sequence/core/SeqImage.h"
#include "sequence/core/SeqImageRoiEditor.h"
#include "core/qvStatus.h"
#include "core/rgbColor.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

enum RoiContextTag : int32_t {
    kRoiMenuToPolygon = 4157,
    kRoiMenuAddVertex = 4158,
    kRoiMenuRemoveVertex = 4159,
    kRoiMenuSetLast = 4160,
    kRoiMenuRemove = 4161,
    kRoiMenuColour = 4162,
    kRoiMenuFullFrame = 4163,
    kRoiMenuProfile = 4164,
};

struct RoiContextItem {
    int32_t tag = 0;  // 0: a separator
    QString title;
    bool enabled = true;
};

// The ROI items for the editor's last hit test, in menu order, with a separator after the
// shape items when any was added. Empty when no ROI is under the mouse. `ratioDisplay`: the
// display mode is a ratio mode (the profile is then disabled).
std::vector<RoiContextItem> roiContextItems(const SeqImage* seq, const SeqImageRoiEditor& hit, bool ratioDisplay);

// What the actions need of the window.
struct RoiContextHost {
    // The colour picker: true with the colour chosen, false on Cancel.
    std::function<bool(const RGBColor& current, RGBColor* chosen)> pickColour;
    std::function<void()> redrawImage;
    std::function<void(int64_t code)> postToWindows;
    std::function<void()> dataChanged;  // default: the image's roisChanged
    bool ratioDisplay = false;
};

// Runs item `tag` on the ROI of the editor's last hit test (ROI max(hitRoi, 0)). 0 when the
// action ran; 270 when the tag is not a ROI action or its condition failed (the caller passes it
// on to the option-menu handling); 266 with "Igor Pro is not available on this system" for the
// profile, whose receiver does not exist here.
statusT roiContextAction(SeqImage* seq, const SeqImageRoiEditor& hit, int32_t tag, const RoiContextHost& host);

// The name of the profile wave of a ROI: "%s_%d_%d_%d" of the first 10 characters of the image
// name, the left, the top and the width of the ROI's integer rectangle.
QString roiProfileWaveName(const QString& imageName, const rectT<int>& r);
