#pragma once
// New images made from an image, which stays as it is: the reversed pixel values, the division
// of a one-channel frame into a left (F1) and a right (F2) half, and the cross-mask that keeps
// one channel where the other is bright. Each result has the source's settings (its stored
// parameter record over its own geometry) and frame times, and its data loaded; the caller
// shows it. On failure `out` stays empty and no partial image is left.

#include "core/qvStatus.h"

#include <QString>

#include <memory>

class SeqImageOnDisk;

// Every stored value complemented in the pixel type's width (unsigned 8-bit 255 - v, the 16-bit
// family 65535 - v, signed -1 - v); display ranges complemented alike, so the picture looks
// inverted by its values. Float images are not reversed: 0 with `out` empty.
statusT makeReversedImage(SeqImageOnDisk* src, std::unique_ptr<SeqImageOnDisk>& out);
// Two channels of half the width of sub-region 0 (an odd last column dropped): each row's first
// half into channel 1, the second half into channel 2. Only for one channel: 0 with `out` empty
// otherwise.
statusT makeF1F2Image(SeqImageOnDisk* src, std::unique_ptr<SeqImageOnDisk>& out);
// One channel: the kept channel's pixel where the mask channel's pixel is at least the
// threshold (truncated to an integer for every type), else 0. `maskIsF2`: F2 masks F1; else F1
// masks F2. Planes are read with their corrections. 256 for fewer than two channels.
statusT makeCrossMaskImage(SeqImageOnDisk* src, double threshold, bool maskIsF2, std::unique_ptr<SeqImageOnDisk>& out);
// The maximum projection of the current frame over its z slices, each slice shift and rotation
// corrected as shown: one frame of one slice in the source's layout, every sub-region or tile
// projected in its place (a single-slice image gives a copy). 256 without data, for missing
// planes or for sub-regions beyond the plane.
statusT makeZCompressedImage(SeqImageOnDisk* src, std::unique_ptr<SeqImageOnDisk>& out);
// "<file name without extension> zcompress" (the data ID without a file).
QString zCompressedImageTitle(SeqImageOnDisk* src);
