#pragma once
// One image sequence made of the frames of several packets (segments) of the program's own image
// files, in recording order, with the frame times on one common time axis: the open panel's
// "open as stack". Chosen packets contribute their own packet; chosen whole files (or packets of
// different files) contribute every packet of their file. Frames of later segments are taken
// only when their frame size equals the first segment's; the combined image keeps at most two
// channels (the first two of the first segment).

#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/qvStatus.h"

#include <memory>
#include <vector>

class SeqImageOfflineCombinedSegments : public SeqImageOffline {
public:
    SeqImageOfflineCombinedSegments();
    ~SeqImageOfflineCombinedSegments() override;

    // The image of the first accepted segment, read whole as the program opens a packet, so that
    // its header can be written back into its packet.
    std::unique_ptr<SeqImageOffline> firstSegment;
    // Regular frames of the first segment (its frames less the leading dark, background and
    // extra frames and, with one channel, the stored F2 frames); 0 or less: single-frame mode,
    // where each segment gives one stored frame of the kind below.
    int64_t framesPerSegment = 0;
    int64_t segmentFrameBytes = 0;  // bytes of one channel of one frame
    bool takesF1F2 = false, takesBackground = false, takesExtra1 = false, takesExtra2 = false;

    // Builds the combined image of `locations` (sorted here by recording time, earliest first)
    // and opens its window titled with the first segment's data ID; `*out` receives it. 0; 266
    // "No valid (F1 or F1/F2) frames in the selected file(s)."; 256 a file of the copying pass
    // that cannot be resolved; or the status of a read, the allocation or the window. On failure
    // nothing is made.
    static statusT combineSegments(std::vector<PacketLocation>& locations,
                                   std::unique_ptr<SeqImageOfflineCombinedSegments>* out);

    // The open panel's "open as stack": combineSegments of copies of the chosen requests.
    static statusT openCombinedSegments(const std::vector<std::unique_ptr<PacketLocation>>& requests,
                                        std::unique_ptr<SeqImageOfflineCombinedSegments>* out);

    // -1 when a's recording time is before b's, 1 when at or after, 0 when either header cannot
    // be read.
    static int compareSegmentTimes(const PacketLocation& a, const PacketLocation& b);

    // Takes the first segment: its header and settings, its file, its frame size. 0 or a status.
    statusT initFromFirstSegment(SeqImageOnDisk& segment, const PacketLocation& where);
    // Whether a later segment fits: same frame size, and at least one regular frame (sequence
    // mode) or the stored frame of the kind the first segment gave (single-frame mode).
    bool acceptsSegment(SeqImageOnDisk& segment) const;
    // The segment's first frame taken, and how many frames it gives the stack.
    int64_t sourceFrame(SeqImageOnDisk& segment) const;
    int64_t framesTaken(SeqImageOnDisk& segment) const;

    // The stack's file is still the first segment's (it names the first segment's file until it
    // is saved elsewhere).
    bool inFirstSegmentsFile() const;
    // While the stack's file is the first segment's, the stack holds no packet of that file: its
    // settings go into the first segment's packet instead (its header written in place, as the
    // program-wide "Save back parameters" switch allows), never a new packet; elsewhere the stack
    // is an image of its own. Closing the stack writes its changed settings back so.
    statusT saveSettingsIntoFirstSegment();
    // Not writable as a header of its own; in the first segment's file the first segment's
    // answer, so that a native save into that file is refused rather than appended.
    bool isHeaderWritable() const override;
    // In the first segment's file: whether the first segment's data were read; else whether the
    // stack itself was read from a file.
    bool isReadFromFile() const override;
};
