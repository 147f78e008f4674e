#pragma once
// MemoOutOption: which items the information text of an image holds and which character
// separates them. One program-wide record holds the user's choice (the memo output dialog edits
// it, the image-window settings save and restore it); callers may build their own.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

class BioImage;

struct MemoOutOption {
    int32_t delimiter = 0;             // 0 ",", 1 space, 2 tab, 3 newline, any other value "."
    uint8_t dataId = 1;                // item: data ID
    uint8_t recordingTime = 1;         // item: time (and date) of the record
    uint8_t frame = 1;                 // items: frame kind and time, channel layout, ratio kind
    uint8_t exposure = 1;              // item: exposure and frame interval
    uint8_t pixelType = 1;             // item: bits per pixel
    uint8_t background = 1;            // item: background subtraction
    uint8_t sequenceInfo = 1;          // read by the sequence document's text only
    uint8_t fullPixel = 1;             // item: whole sensor size
    uint8_t binning = 1;               // item: binning
    uint8_t subregions = 1;            // item: line-scan line or sub-region list
    uint8_t displayRange = 1;          // item: display range
    uint8_t roiNumbers = 1;            // sequence text: ROI numbers
    uint8_t roiRects = 1;              // sequence text: ROI rectangles
    uint8_t roiMeanF1 = 1;             // sequence text: ROI means of the first channel
    uint8_t roiMeanF2 = 1;             // sequence text: ROI means of the second channel
    uint8_t comment = 1;               // memo text: the image's comment
    uint8_t acquisition = 1;           // item: acquisition settings text
    uint8_t acquisitionVariant = 0;    // passed to the acquisition settings text
    uint8_t linkedAd = 1;              // item: linked A/D record
    uint8_t adComment = 1;             // memo text: the linked A/D record's comment
    uint8_t withDate = 1;              // the recording time includes the date
};

// The record is saved byte for byte with the image-window settings: keep the layout.
static_assert(offsetof(MemoOutOption, dataId) == 4);
static_assert(offsetof(MemoOutOption, sequenceInfo) == 10);
static_assert(offsetof(MemoOutOption, displayRange) == 14);
static_assert(offsetof(MemoOutOption, roiNumbers) == 15);
static_assert(offsetof(MemoOutOption, roiMeanF2) == 18);
static_assert(offsetof(MemoOutOption, comment) == 19);
static_assert(offsetof(MemoOutOption, withDate) == 24);

// The program-wide record; it starts with the values above and lives until the program quits.
MemoOutOption& globalMemoOutOption();

// The separator character of a record: ',' for 0, ' ' for 1, '\t' for 2, '\n' for 3, '.' for
// any other value.
char delimiterChar(const MemoOutOption& option);

// The comment of the A/D record the image is linked to, "" when that record is not at hand. The
// program's start-up installs it (the records live in their windows); without it the memo text
// has no A/D comment.
std::function<QString(BioImage*)>& linkedAdCommentHook();
