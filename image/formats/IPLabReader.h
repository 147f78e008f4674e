#pragma once
// The reader of IPLab image files (Mac file type 'IPLI'): frame size, pixel type, frame count
// and colour table from the 2120-byte header, then the frames that follow it.

#include "image/formats/ImageOwnColorTable.h"
#include "core/qvStatus.h"

#include <cstdint>
#include <functional>

class PacketLocation;
class SeqImageOnDisk;

// Asks the user for the frame interval of a sequence (the dialog "DialogIplabFrameInterval");
// false when nothing was entered. Installed by the application shell; without it the interval
// is left as it is.
using IPLabFrameIntervalAsker = std::function<bool(int64_t* interval)>;
void setIPLabFrameIntervalAsker(IPLabFrameIntervalAsker asker);
bool hasIPLabFrameIntervalAsker();

// The largest pixel block an IPLab header may claim before it is refused as not fitting in
// memory (-108).
constexpr int64_t kIPLabMaxDataBytes = int64_t(1) << 40;

// Reads the request's IPLab file into `image` and, with `show`, opens its window titled with
// the file's name. The header's fields are little-endian. 0; 256 for no file reference or a
// refused header (height below 2, byte 4 not 0, data type code 2, 4 or 5, width below 1);
// -108 when the frames claimed cannot be held; 257 Command-period and 260 a short read of the
// header; the file system's error. Errors while reading the pixels are not reported: the
// frames read so far remain. The file's colour table (named "iplab") goes to `colorTable`
// when it is given.
statusT readIPLab(SeqImageOnDisk* image, PacketLocation* request, bool show, ImageOwnColorTable* colorTable = nullptr);
