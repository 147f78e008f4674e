#pragma once
// The picture options: which parts of an image window go into the picture that copy and export
// compose (the image alone or with its ROIs, the time-course plots, the channel planes shown).
// One 20-byte record of flags holds them for the whole program; the dialog
// ("DialogSeqImagePictPref") edits it with a live preview and gives it back exactly on Cancel.
//
// The dialog's rules live in `SeqPictureOptionsDialog`, which needs no display: the window in
// `view/` shows its controls and forwards the clicks.

#include "core/qvStatus.h"

#include <array>
#include <cstdint>

class BioImage;

using SeqPictureOptions = std::array<uint8_t, 20>;

// Bytes 0, 3, 5 and 6 set.
SeqPictureOptions seqPictureOptionsDefault();
// The program-wide record (the default until loaded).
SeqPictureOptions& seqPictureOptions();
// The record in the preference file (through the sequence-image global settings): stored as a
// string of twenty "0"/"1"; a missing or malformed value leaves the record unchanged.
void saveSeqPictureOptions();
void loadSeqPictureOptions();

// The preference that makes the picture the window exactly as shown.
extern const char* const kSeqPictureSimplyAsInWindowKey;  // "SeqImage_PictOption_simplyAsInWindow"

// What the dialog asks of the image it is opened over.
struct SeqPictureImageFacts {
    bool hasImage = false;
    bool isSequence = false;      // plot items count only for sequence images
    bool hasRois = false;
    int64_t binnedFramePixels = 0;
    int32_t displayMode = 0;
    int64_t channelsShown = 1;    // channel planes the current display shows
    bool plotHasData[9] = {};
    bool plotWindowVisible[9] = {};
    bool state17 = false;         // enables control 3: the image's 3-D view window shows
    bool state18 = false;         // enables control 23: the image is linked to another window
};
// Reads the facts off an image (null: no image). Whether a 3-D view shows is the window layer's
// to add (state17).
SeqPictureImageFacts seqPictureImageFacts(BioImage* image);

class SeqPictureOptionsDialog {
public:
    // The byte a control tag stands for; -1 for tags without one.
    static int byteOfTag(int32_t tag);
    // The control tags of the nine plot items (bytes 8 … 16).
    static const int32_t kPlotTags[9];

    // Saves the record's bytes aside.
    SeqPictureOptionsDialog(SeqPictureOptions* record, const SeqPictureImageFacts& facts);

    // One pass of bringing the controls up to date: reads the "simply as in window" preference
    // (storing false when missing); when it is clear the exclusive choice is normalised.
    void refresh();
    // A control clicked (`on`: its new state, for the exclusive choices).
    void click(int32_t tag, bool on);
    // OK (0) or Cancel (257, the record as it was).
    statusT ok();
    statusT cancel();

    bool boxEnabled() const { return !simplyAsInWindow_; }
    bool controlEnabled(int32_t tag) const;
    bool controlState(int32_t tag) const;
    const SeqPictureImageFacts& facts() const { return facts_; }
    SeqPictureOptions* record() const { return record_; }

private:
    bool plotAvailable(int index) const;
    SeqPictureOptions* record_;
    SeqPictureOptions saved_;
    SeqPictureImageFacts facts_;
    bool simplyAsInWindow_ = false;
};
