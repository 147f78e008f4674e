#pragma once
// Loading stored image sweeps of an off-line ratio sequence as float planes: a sweep and the
// sweeps averaged with it, checked against one another by their geometry.

#include "core/qvStatus.h"
#include "ratio/SweepElement.h"

#include <cstdint>
#include <memory>
#include <vector>

class SeqImageOnDisk;
class SeqImageOffline;

// Geometry difference bits of two images: 16 one is missing (nothing else compared); 8 the
// binning; 4 the channel count; 2 the timing or frame layout (frame count, frame interval,
// leading extra frames, the F2 frames of a one-channel image, dark frame); 1 the region.
enum : int { kGeomMissing = 16, kGeomBinning = 8, kGeomChannels = 4, kGeomTiming = 2, kGeomRegion = 1 };
int compareImageGeometry(SeqImageOnDisk* a, SeqImageOnDisk* b);

// The planes of an image as floats, frame after frame, channel after channel.
struct SweepPlanes {
    int64_t frames = 0, chans = 0, pixels = 0;
    std::vector<float> v;
    float* plane(int64_t f, int64_t c) { return v.data() + (f * chans + c) * pixels; }
    const float* plane(int64_t f, int64_t c) const { return v.data() + (f * chans + c) * pixels; }
    bool empty() const { return v.empty(); }
};

// Stores (add false) or adds the image's planes as floats, less its flagged dark frame (frame 0)
// when the image subtracts it (background-frame switch on, no fixed values, no last-ROI
// background).
// 256 when the sizes differ from the planes already there; -108.
statusT accumulateSweepPlanes(SeqImageOnDisk& image, SweepPlanes* planes, bool add);

// Images of the EEV37 chip on the PXL camera hold no data in their first 2 rows and first column
// (their data are offset): those pixels of every plane are set to 0.
void clearCameraEdges(SeqImageOnDisk& image, SweepPlanes* planes);

// Opens the stored record `ref` names into a new image without a window; its data id (10
// characters) replaces the one of `ref`. 256 for a reference without a file; the read's status.
statusT openSweepRecord(SweepRef* ref, std::unique_ptr<SeqImageOffline>* image);

// Reads only the header of the stored record `ref` names into `image` (its geometry, times and
// data id, with what its parameter file sets; no frames), so that a record is compared by its
// format even where its frames cannot be read. Its data id (10 characters) replaces the one of
// `ref`. 256 for no image or a reference without a file; the read's status.
statusT readSweepHeader(SweepRef* ref, SeqImageOnDisk* image);

// Whether the header of the stored record `ref` names reads (its file there, a record header at
// its position).
bool sweepHeaderReadable(const SweepRef& ref);

// Adds the records of `list` (last to first) to `sum`, each of the geometry of `like`. At the
// first whose header cannot be read (its file missing included) the averaging stops and the list
// stays; at the first of another geometry or whose frames cannot be read the list is emptied
// and the averaging stops. The number of records added.
int64_t addAveragedSweeps(std::vector<SweepRef>* list, SeqImageOnDisk& like, SweepPlanes* sum);

// A sweep location as the float mean of its record and its averaged ones; `*image` keeps the
// record (its geometry and times). When the record cannot be read the location is emptied and
// the status returned.
statusT loadSweepInto(SweepLocation* loc, SweepPlanes* out, std::unique_ptr<SeqImageOffline>* image);
