#pragma once
// Bringing the settings of a parameter file (".qvprm") into an open sequence image: the tree of
// its entries with the user's ticks (remembered per entry key path), the order in which ticked
// entries are applied, and the choice of the entries that give the ROI shapes and colours.
//
// The open panel and its outline view live in the window layer; these rules need no display.

#include "ephys/data/ExternalPrefFile.h"
#include "core/qvStatus.h"

#include <cstddef>
#include <functional>
#include <vector>

class SeqImage;

using SeqParam = ExternalPrefFile::Param;

// Removes every top-level entry without a title (last to first, each with its subtree).
void seqParamPruneUntitled(ExternalPrefFile* file);
// The row's state: 1 ticked; else -1 (mixed) when any child's state is not 0; else 0.
int seqParamDisplayState(const SeqParam& p);
// A row's box can be changed only while no ancestor is ticked.
bool seqParamBoxEnabled(const SeqParam& p);
// The box of a row clicked: the entry's choice becomes `on`. (Its descendants' boxes follow
// seqParamBoxEnabled and its ancestors' seqParamDisplayState.)
void seqParamSetChosen(SeqParam* p, bool on);

// Applies one entry; 0 when applied.
using SeqParamApply = std::function<statusT(const SeqParam& entry)>;

// Visits the top-level entries in order, depth first: each entry's choice is written to its
// preference; a ticked entry is applied and its children are not visited; an unticked one
// passes the visit on. Answers the number of entries applied.
int seqParamApplyChosen(ExternalPrefFile* file, const SeqParamApply& apply);

// The entries the ROI import takes from a file (indices into `file.params`, top level; children
// of the first image-parameters entry as child indices), in the order they are applied.
struct SeqRoiImportPlan {
    struct Step {
        size_t top = 0;
        int child = -1;   // -1: the top-level entry itself
    };
    std::vector<Step> steps;
};
// The frame count of the image an image-parameters entry describes (negative when it cannot
// be read).
using SeqParamFrameCount = std::function<int64_t(const SeqParam& imageParams)>;
// The frame count of the image that an image-parameter entry describes (-1 for an entry too
// short to be that record): what decides whether the file's per-frame rectangles fit an image.
int64_t seqParamRecordFrameCount(const SeqParam& imageParams);
// Applies the ROI shapes and colours of `file` to `seq` through `apply`: shapes from the
// per-frame entry when the file's image has this image's frame count, else the archived
// shapes, else the uniform shape; colours from the colour entry; what is still missing from the
// "ROIshape", "ROIshapes" and "ROIcolor" children of the image-parameters entry. Answers the
// number of entries applied.
int seqParamImportRois(const ExternalPrefFile& file, int64_t frameCount, const SeqParamFrameCount& fileFrames,
                       const SeqParamApply& apply);

// Applies entry `index` of a file read for an image (an entry the import's user chose): what the
// file formats install applies every block the image keeps and the record's event marks, as the
// image's own parameter file is applied; without it only the sequence's own entries apply.
std::function<statusT(SeqImage* seq, const ExternalPrefFile& file, size_t index)>& seqParamEntryApplier();

// The two menu actions on a sequence image (the entries applied with the image's own element
// reader), followed by the image's data-changed notice and the header save-back mark.
int seqImportChosenParams(SeqImage* seq, ExternalPrefFile* file);
int seqImportRoisFromParamFile(SeqImage* seq, const ExternalPrefFile& file);
