#pragma once
// One frame of an image sequence as a float or an integer matrix, for the analyses that compute
// on frames (the quantum-dot tracker, its synapse map).

#include "core/matT.h"
#include "core/qvStatus.h"

#include <cstdint>

class SeqImageOnDisk;

// Copies plane `plane` of channel `channel` of frame `frame` (0-based) into `matrix`, reshaped
// to the frame size (the first stored sub-region, binned pixels), converting the pixel type to
// float. `flags` is reserved (0). Returns 0; 256 for a frame, channel or plane outside the image
// or a pixel type without float conversion; -108 when the matrix cannot be had. On failure the
// matrix is left empty.
statusT frameToMatrix(SeqImageOnDisk& image, matT<float>& matrix, int64_t frame, int64_t channel, int64_t plane,
                      int flags);
// The same plane as 32-bit integers: unsigned types zero-extended, signed ones sign-extended,
// floats truncated toward zero (NaN as 0, beyond the integer range clamped).
statusT frameToIntMatrix(SeqImageOnDisk& image, matT<int>& matrix, int64_t frame, int64_t channel, int64_t z);
