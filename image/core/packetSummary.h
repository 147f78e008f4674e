#pragma once
// The summary that the reader of an image's packets keeps for the packet shown: its segment's
// summary record (56 bytes, then 8 bytes a frame: a first byte that marks the frame as not
// shown, 3 bytes 0 and the frame's time as float32 milliseconds; byte 41 notes that the frame
// flags of a parameter file were applied, byte 42 that the frame times were filled in). The image
// file formats, which sit above the image document, install the reader; without one no image has
// a summary.

#include <cstdint>
#include <functional>

class BioImage;

constexpr int64_t kPacketSummaryHead = 56;
constexpr int64_t kPacketSummaryFlagsApplied = 41;
constexpr int64_t kPacketSummaryTimesFilled = 42;

// The summary of the packet `image` shows and its frame count, or null (frames 0).
using PacketSummaryReader = std::function<uint8_t*(BioImage& image, int64_t* frames)>;
void setPacketSummaryReader(PacketSummaryReader reader);
uint8_t* packetSummaryOf(BioImage& image, int64_t* frames);
