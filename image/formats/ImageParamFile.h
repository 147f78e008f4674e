#pragma once
// The image's blocks of its external parameter file (".qvprm"): the parameter record, the
// comment, the drift correction, the user's lapse interval and the mask, then the sequence's own
// entries; what each block does when read back, the names the import shows, and the export of
// one image's parameters to a file of the user's choice.

#include "core/qvStatus.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

class ExternalPrefFile;
class SeqImageOnDisk;
class fileT;

namespace imageparam {
constexpr uint32_t kParams = 1, kDeform = 3, kComment = 4, kFrameShown = 11, kView3d = 12, kLapse = 14,
                   kExtra = 18, kMask = 22, kGrid = 23, kObjects = 24;
}

// The image's 3-D view as parameter-file block 12 keeps it (the 3-D view layer installs both;
// without them the block is neither written nor applied). `stored`: the image has a 3-D view
// whose settings are worth keeping; it then fills the 232-byte record. `apply`: hands a stored
// record to the image's 3-D view (made for it when it has none); `nativeOrder` false when the
// record's fields are in the other byte order.
struct ImageParamView3d {
    std::function<bool(SeqImageOnDisk& image, uint8_t* record)> stored;
    std::function<statusT(SeqImageOnDisk& image, uint8_t* record, bool nativeOrder)> apply;
};
ImageParamView3d& imageParamView3d();

// Whether the image has anything for a parameter file beyond its packet header: a foreign
// source, an active drift correction, a mask, a grid, kept 3-D view settings, an extra-parameter
// pair, archived objects, or the sequence's entries (ROI shapes, the shining-dot view, plot
// entries).
bool imageHasExternalParams(SeqImageOnDisk& image);

// Writes the image's blocks and then the sequence's entries to the open file. The first write
// failure.
statusT writeImageParamBlocks(SeqImageOnDisk& image, fileT* f);

// Applies entry `index`: the image's blocks here, the sequence's entries through the sequence.
// The parameter record is applied keeping the frame layout and geometry of the data read.
// 0; 256 for a lapse or 3-D view block shorter than its value; the sequence's statuses.
statusT applyImageParamBlock(SeqImageOnDisk& image, const ExternalPrefFile& pf, size_t index);

// The name the import shows for a block id; empty when unnamed.
QString imageParamBlockName(SeqImageOnDisk& image, int32_t id);

// Names the entries and adds the "pixel size" child under the image parameters, then the
// sequence's children.
void imageExternalParamList(SeqImageOnDisk& image, ExternalPrefFile* pf, bool withPreferences);

// Writes a parameter file of the image at `target` (made with creator 'qvRn' and type
// `fileType`, 'qvIp' for an image's parameters, 'qv3p' for a 3-D view's; an existing file is
// replaced only once the new one is whole): the blocks of the record of the packet shown (its
// data file, its place and its event marks), then the image's blocks. 0 or the write status.
constexpr uint32_t kImageParamFileType = 0x71764970;   // 'qvIp'
constexpr uint32_t kView3dParamFileType = 0x71763370;  // 'qv3p'
statusT writeImageParamFile(SeqImageOnDisk& image, const fileT& target, uint32_t fileType = kImageParamFileType);

// The export command: the save panel (what the window layer installs; 257 when cancelled or
// when there is none) names the file, with "%@.qvprm" of the data ID as the default name. While
// the record's header may be written back into its data file, the panel is given that name as a
// path in the data file's folder, where it starts.
statusT exportImageParamFile(SeqImageOnDisk& image, const QString& text);
// `proposed`: the default name, or a path whose folder the panel starts in and whose name it offers.
std::function<statusT(const QString& title, const QString& message, const QString& proposed, fileT* chosen)>&
imageParamSavePanel();

// Installs the parameter-file reading of file-backed images (their loadExternalPrefFile).
void installImageParamFiles();
