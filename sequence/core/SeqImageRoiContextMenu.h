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
// on to the option-menu handling); for the profile the status of its sending.
statusT roiContextAction(SeqImage* seq, const SeqImageRoiEditor& hit, int32_t tag, const RoiContextHost& host);

// The intensity profile along a ROI's upper edge: the values of the displayed channel of the
// current frame from the ROI's top-left pixel to its top-right one.
struct RoiProfile {
    QString name;                  // roiProfileWaveName of the image's data ID
    int32_t pixelType = 0;         // of the samples, as the image stores them
    int64_t points = 0;
    std::vector<uint8_t> samples;  // points values of pixelType, one after another
};
// The profile of ROI `roi` at the current frame, read from the channel that display panel
// `panel` shows. 0; 270 when the ROI has no element there or an end of its upper edge lies in
// no sub-region (nothing to profile); 256 without the frame's data.
statusT roiUpperEdgeProfile(SeqImage* seq, int32_t roi, int32_t panel, RoiProfile* out);
// What sends a profile to Igor Pro and has it displayed (installed at start-up).
std::function<statusT(const RoiProfile&)>& roiProfileSender();

// The name of the profile wave of a ROI: "%s_%d_%d_%d" of the first 10 characters of the image
// name, the left, the top and the width of the ROI's integer rectangle.
QString roiProfileWaveName(const QString& imageName, const rectT<int>& r);
