#pragma once
// "Fourier Transform filter...": the dialog of the 3-D FFT band filter. It edits the filter's
// settings, shows the transform lengths that will result and previews the filter (always with
// power-of-two lengths) on one plane of the image in a window "FFT filtered" beside it. OK
// stores the settings in the process's record (lastFFT3DParam) and answers 0; Cancel leaves
// the record as it was and answers 257; a sparse-pixel image is refused with 270.
//
// Controls by tag (a = 0, 1, 2 for x, y, z): 3 ROI only; 4 power-of-two (cell 1) or exact
// (cell 2) lengths; 12+6a/14+6a band 1 from/to in percent with 13+6a between them; 15+6a/17+6a
// band 2 from/to with 16+6a; 30-32 transform lengths; 34+a pad; 39+2a band 1 on; 40+2a band 2
// on; 48 y uses x's band 1; 49 spectrum; 50 y uses x's band 2; 51 current plane (cell 1) or
// volume (cell 2). OK 1, Cancel 2.

#include "core/qvStatus.h"

#include <functional>

class dialogT;
class SeqImageOnDisk;

// Runs the dialog; `pass` waits for the next item hit (1 OK, 2 Cancel, or a control's tag).
statusT fft3DFilterDialogWith(SeqImageOnDisk& image, const std::function<int64_t(dialogT&)>& pass);
// The same with the dialog's own modal loop.
statusT fft3DFilterDialog(SeqImageOnDisk& image);
