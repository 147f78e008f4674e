#pragma once
// "Filter/Math...": the digital filter dialog of an image window. The user picks one of the
// eighteen filter kinds, its parameters, the depth of the temporal average and the frames to
// filter; every change is previewed by filtering the current frame into a preview image, which
// the first preview opens in a window and later previews fill again. OK filters the chosen
// frames into that same image and keeps it; Cancel deletes it (closing its window). The settings
// of the last OK start the next opening in the same run; the edge-detection and wavelet
// parameters are preferences.
//
// Controls by tag: 5/7 sizeX/sizeY, 11 temporal average pop-up (item n averages n frames),
// radio buttons 14 13 15 16 19 23 24 25 (kinds 0-7), 20 21 22 (8-10), 26 (11 function), 32 (12),
// 34 35 (13, 14), 101 100 102 (15 Sobel, 16 Laplacian, 17 Canny); 27 formula, 28 formula error
// mark, 29 takes the formula; 30 frames from the current one, 31 their count, 33 all frames;
// wavelet: 43 family, 44 low/high/band, 38 size label, 39 size, 40/41 pass width (band only),
// 42 member; edge detection: 111 Sobel dx, 112 dy, 113 kernel size, 114 Laplacian aperture,
// 115/116 Canny thresholds, 117 Canny aperture. OK 1, Cancel 2.

#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class dialogT;
class SeqImageOnDisk;

// Whether OpenCV's library can be loaded: probed once per run (the first caller that needs it);
// tests may set the answer (1 installed, 2 not installed, 0 probe again).
bool filterDialogOpenCvInstalled();
void setFilterDialogOpenCvState(int state);

// Runs the dialog for the image; `pass` waits for the next item hit (1 OK, 2 Cancel, or a
// control's tag). 257 cancelled (the preview image is deleted), else the status of the
// confirmed run into the preview image, which then belongs to its window (also given in
// *previewOut when asked).
statusT bioImageFilterDialogWith(SeqImageOnDisk* image, const std::function<int64_t(dialogT&)>& pass,
                                 SeqImageOnDisk** previewOut = nullptr);

// The command itself, with the dialog's own modal loop; the image's window and the image side
// panel stay usable while it runs.
statusT bioImageFilterDialog(SeqImageOnDisk* image);
