#pragma once
// The sequence histogram as one of the program's windows: its window object hosts the histogram
// view (SeqHistogramWindow) as its content, so that the menus and broadcasts reach it as they
// reach every window. It answers the Igor Pro export and its validation (30020, 30019), follows
// its image's display and data messages (31038, 31040, 31059), and deletes itself when the user
// closes it.

#include "ui/dialogT.h"

#include <functional>

class BioImage;
class SeqImage;
class SeqHistogramWindow;
class WindowNS;

class SeqHistogram : public dialogT {
public:
    static constexpr const char* kNibName = "DialogSeqImageHistogramPanel";

    // Opens the window beside `beside` (when given). `planeCount` and `ratioDisplay` as for the
    // view.
    SeqHistogram(SeqImage* seq, std::function<int64_t()> planeCount, std::function<bool()> ratioDisplay,
                 WindowNS* beside);
    ~SeqHistogram() override;

    SeqHistogramWindow* view() const { return view_; }
    SeqImage* seq() const { return seq_; }
    // Told once, when the window object goes (the image forgets it).
    std::function<void(SeqHistogram*)> gone;

    // The image's own messages (31038, 31040, 31059) naming `image`.
    bool message(int64_t code, const BioImage* image);

    int64_t doCommand(messageT* msg) override;
    void requestClose() override;
    bool hasOwnClose() override { return true; }

private:
    SeqImage* seq_;
    SeqHistogramWindow* view_ = nullptr;
};
