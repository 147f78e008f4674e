#pragma once
// "List Segments info": an information text for every segment (data packet) of chosen data
// files, appended to the Log. Each file is read by a temporary document without a window: an
// A/D record for A/D data files, a file-backed image sequence for the program's own image
// files; the text of a segment is that document's answer to command record 30060, in the
// format the user chose for A/D or image information texts.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class cstring;
class fileT;

enum class SegmentFileKind { None, AdData, Image };

// Which document reads a file: type 'qvAd' the A/D record, type 'qvBI' the image; a file with
// neither type by its name: ending in ".dta" (any case) the A/D record, ending in ".dts" or
// ".dtf" (exactly so) the image; anything else is skipped.
SegmentFileKind segmentFileKind(uint32_t type, const QString& fileName);

// A temporary document that reads the segments of one file.
class SegmentReader {
public:
    virtual ~SegmentReader();
    virtual void setFile(const fileT& file) = 0;
    // Reads the header of the first packet (`next` false) or of the packet after the current
    // one; 0 on success, non-zero at the end of the file or on an error.
    virtual statusT readPacket(bool next) = 0;
    // Command record 30060: replaces the text of `text` by the information text of the current
    // packet (UTF-8); 0, or non-zero to stop this file.
    virtual statusT informationText(cstring* text) = 0;
};

// What the segment list needs of the A/D record windows and the image sequences. Without a
// maker the files of that kind are skipped.
struct SegmentListHooks {
    std::function<std::unique_ptr<SegmentReader>()> makeAdReader;
    std::function<std::unique_ptr<SegmentReader>()> makeImageReader;
    // The A/D windows' process-wide option "auto goto next packet".
    std::function<bool()> autoGotoNextPacket;
    std::function<void(bool)> setAutoGotoNextPacket;
    // The dialog that sets the format of the image information text (the chooser's
    // accessory offers it when the image windows install it).
    std::function<void()> imageNoteFormatDialog;
};
SegmentListHooks& segmentListHooks();

// Lists the files in order: every segment's non-empty text goes to `append`. The option
// "auto goto next packet" is off while the files are read and restored afterwards. An
// unreadable file ends its own list at the failing packet; nothing is reported.
void listSegments(const std::vector<fileT>& files, const std::function<void(const QString& text)>& append);
