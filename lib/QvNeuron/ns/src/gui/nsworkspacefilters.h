#pragma once
// The tracer's image filters on the workspace volume: brightness and contrast, dynamic range,
// gamma, noise, blur, blur more, flips, the multi-processor filters, resize and subsample. Each run
// function asks for its parameters (a dialog, through WorkspaceFilterDialogs, or the tracing
// parameter file) and runs a job that stops the projection thread, applies the library's pixel
// procedure over the projected region with the progress sheet, records the filter in the history
// and starts the projections again. Resize and subsample also rescale the voxel sizes and every
// stored voxel coordinate.
//
// The dialogs' control logic lives here as plain records (tested without a display); the dialog
// windows bind their controls to them.

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <cstdint>
#include <string>

// The tracing parameter file ("config" in the tracer's support folder), set at start-up.
void workspaceSetParameterFile(const char* path);
std::string workspaceParameterFile();

// Asks for the parameters of the dialog filters; each answers false when cancelled. Installed by
// the tracer's window side at start-up.
struct WorkspaceFilterDialogs {
    bool (*brightnessContrast)(GuiWindow window, double* brightness, double* contrast) = nullptr;
    bool (*dynamicRange)(GuiWindow window, float* minimum, float* maximum) = nullptr;
    bool (*subsample)(GuiWindow window, const NsImage* volume, double percent[3]) = nullptr;
};
void workspaceSetFilterDialogs(const WorkspaceFilterDialogs* dialogs);

uint32_t workspaceRunBrightnessContrast(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunDynamicRange(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunGamma(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunNoise(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunBlur(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunBlurMore(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunFlip(GuiWindow window, _WorkspaceResource* ws, int axis);
uint32_t workspaceRunMpFilter(GuiWindow window, _WorkspaceResource* ws, int32_t type, uint64_t cpuCount);
uint32_t workspaceRunResize(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunSubsample(GuiWindow window, _WorkspaceResource* ws);
uint32_t workspaceRunProjections(GuiWindow window, _WorkspaceResource* ws);
// The multi-processor filter titles ("Blur - MP" ... "12 to 16 - MP"), null for other types.
const char* workspaceMpFilterTitle(int32_t type);

// Applies a resize or subsample result: the volume takes the image's pixels, the projections are
// allocated again, the voxel sizes and stored coordinates rescaled with the effective percentages.
// 0 or the application error 1.
uint32_t workspaceReplaceVolume(_WorkspaceResource* ws, NsImage* result);
// Scales the voxel sizes and coordinates for per-axis percentages (new size / old size x 100).
void workspaceRescale(_WorkspaceResource* ws, const double percent[3]);

// --- Dialog records ---------------------------------------------------------------------------

// "BRIGHTNESS_CONTRAST": sliders 1151 and 1152 (0..200), texts 1126 and 1153.
struct BrightnessContrastDialog {
    double brightness = 0, contrast = 0;
    int brightnessSlider = 100, contrastSlider = 100;
    std::string brightnessText = "0", contrastText = "0";
    bool cancelled = false;
    void sliderMoved(int tag, int position);
    // A text edit (event 768): clamps to -100..100 (rewriting the text when outside) and moves the slider.
    void textEdited(int tag, const std::string& text);
    // OK clamps the values.
    void ok();
};

// "DYNAMIC_RANGE": sliders 1155 and 1157, texts 1154 and 1156, values 0..255.
struct DynamicRangeDialog {
    int minimum = 0, maximum = 255;
    std::string minimumText = "0", maximumText = "255";
    bool cancelled = false;
    void sliderMoved(int tag, int position);
    void textEdited(int tag, const std::string& text);
    // OK clamps to 0..255 and orders the two values.
    void ok();
};

// "SUBSAMPLE": new sizes 1010/1012/1014, percentages 1011/1013/1015, locks 1020 (x and y) and 1022 (all).
struct SubsampleDialog {
    uint32_t sourceWidth = 0, sourceHeight = 0, sourceLength = 0, bits = 8;
    double percent[3] = {100, 100, 100};
    uint32_t newSize[3] = {0, 0, 0};
    bool cancelled = false;
    // The texts of the controls, by tag (1007..1017).
    std::string text[32];
    bool lockXY = false, lockAll = false;   // the dialog's copies, stored back on OK
    bool lockXYEnabled = true;
    bool markerXY = false, markerAll = false;
    void open(const NsImage* volume);
    void sizeEdited(int tag, const std::string& value);
    void percentEdited(int tag, const std::string& value);
    void toggleLockXY();
    void toggleLockAll();
    void ok();
    // Rewrites every text but the one of `except` (0 for none).
    void refresh(int except);
    std::string& textOf(int tag) { return text[tag - 1000]; }

private:
    void apply(int axis, double p);
    void rebuild();
};
struct SubsampleLocks {
    bool lockXY = false, lockAll = false;
};
SubsampleLocks& subsampleLocks();
// "%.1f" with " KB", " MB" or " GB" (1024-based) and the exact count in brackets ("52,428,800");
// smaller counts as grouped digits.
std::string workspaceFormatByteSize(uint64_t bytes, bool exact);
