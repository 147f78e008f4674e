#pragma once
// FlimImage: the lifetime (FLIM) data of an image: the photons' arrival times packed as 12-bit
// samples in blocks, where each pixel's photons start, and the lifetime range (fit range) that
// the image shows; the lifetime histogram of the shown frame for the side panel.
#include "image/core/BioImage.h"
#include "analysis/FlimHist.h"
#include "image/filters/correctionKernels.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Bytes per stored pixel of the pixel types that hold photon counts (the seven image types); 0
// for any other type.
int64_t flimBytesPerPixel(int32_t pixelType);
// flimAccumulate over stored pixels of type `pixelType` beginning at `first` (stored pixel 0):
// unsigned 8- and 16-bit (12- and 14-bit too) as they are, signed 8- and 16-bit and float only
// above 0 (float truncated). 256 for a type that holds no counts.
statusT flimAccumulatePixels(const qvkernel::PhotonData& photons, int32_t pixelType, const void* first,
                             int64_t firstPixel, int64_t n, int64_t stride, FlimHist& hist);

class FlimImage : public FlimPhotonSource {
public:
    // The fit range from the preferences "FlimFitRangeMin" and "FlimFitRangeMax" (both stored
    // as 0 when missing; an end of 0 or below stands for 4095), clamped to the time channels
    // 0-4095 and put in order.
    FlimImage();

    // The lifetime range the image shows: inclusive time channels; marks the data changed.
    void setFitRange(int32_t low, int32_t high);
    int32_t fitLow() const { return low_; }
    int32_t fitHigh() const { return high_; }
    // Set by a new range, cleared once the corrected frames have gated the counts with it.
    bool changed() const { return changed_.load(); }

    // The side panel's edits of the fit range (a bin index; the stored index is returned, kept
    // within 0-4095 and the end not below the start): each sets the fit-needed flag and writes
    // "FlimFitRangeMin" / "FlimFitRangeMax" (a start past the end moves the end and writes both).
    int32_t setFitRangeMin(int32_t bin);
    int32_t setFitRangeMax(int32_t bin);
    // Set when the fit range changed since the lifetimes were last shown.
    bool fitNeeded() const { return fitNeeded_; }
    void setFitNeeded(bool needed) { fitNeeded_ = needed; }
    // ns per histogram bin: 50 ns over 4096 bins unless the acquisition gave its own.
    double binWidthNs() const { return binWidthNs_; }
    void setBinWidthNs(double ns);

    // The photons of the shown frame and the frame-block length's following frames (clipped to
    // the image) at the current z, all pixels of channel 1, pooled into `out` and fitted with
    // the fit range. 0; 256 without photon data or pixels, or when a frame's pixels cannot be
    // found in the photon tables.
    statusT frameHistogram(BioImage& image, FlimHist& out) const;
    // The histogram of stored point `point` of a point or line scan (a sparse image): the photons
    // of that point (channel 0, first z plane) in every frame, fitted with the fit range. 0, or
    // 256 without photons, data or such a point, or as flimAccumulate answers.
    statusT pointHistogram(BioImage& image, int64_t point, FlimHist& out) const;

    // Adds the photons of the b x b pixel block that holds the pixel at stored index `index`
    // (column x, row y of a frame `width` x `height`) into `out`, without clearing or fitting
    // it: the block starts at the multiples of b at or before (x, y) and is cut at the frame's
    // edges. Nothing is added for b below 1 or a pixel outside the frame. 0, or 256 as
    // flimAccumulate answers it (the pixels up to the failing run stay counted).
    statusT histogramOfPixelBlock(BioImage& image, int64_t index, FlimHist& out, int32_t b, int64_t x, int64_t y,
                                  int64_t width, int64_t height) const;
    // The lifetime map of one frame: the lifetime (ns) of every pixel of channel `channel` at the
    // current z plane of frame `frame`, `width` x `height` values row after row, each the fit
    // of the photons of its `binning` x `binning` pixel block (a binning below 1 counts as 1;
    // blocks at the right and bottom edges are narrower). A block that cannot be fitted gets 0.
    // Lifetimes are kept per pixel and reused while the binning, the fit method, the fit range
    // and the bin width stay as they were. 0; 256 for a frame or channel the image does not have
    // or without photon data; -108 without memory.
    statusT lifetimeMap(BioImage& image, int64_t frame, int64_t channel, int32_t binning, std::vector<float>* out,
                        int64_t* width, int64_t* height);
    // The same for sub-region `region` of the frame (its own width and height; -1: the whole
    // frame as above); 256 as well for a region the image does not have.
    statusT lifetimeMap(BioImage& image, int64_t frame, int64_t region, int64_t channel, int32_t binning,
                        std::vector<float>* out, int64_t* width, int64_t* height);
    // How many lifetimes the last lifetimeMap call fitted (the others came from the cache).
    int64_t lastMapFits() const { return lastMapFits_; }

    // The photon data: blocks of packed samples (sample s at bits 12s … 12s + 11, holding 4095
    // minus the time channel); per pixel the 1-based block number (empty: all in the first) and
    // the index of its first sample at firstSample[stride × pixel]. The lifetimes kept so far
    // go with the photons they were fitted from.
    void setPhotons(std::vector<std::vector<uint8_t>> blocks, std::vector<uint16_t> blockMap,
                    std::vector<uint32_t> firstSample, int64_t stride);

    // Whether the start table follows from the pixels (one photon record whose photons lie in
    // pixel order): a native file then stores no table, and rebuildStartTable makes it again.
    bool startTableDerivable() const { return derivable_; }
    void setStartTableDerivable(bool derivable) { derivable_ = derivable; }
    // The start table made from the stored pixel values (each pixel's photon count) of type
    // `pixelType` beginning at `pixels`: entry i is the sum of values 0 … i − 1, one entry per
    // value (int16 and int8 summed signed, float partial sums truncated; sums saturate at
    // 0 … 2^32 − 1). Blocks and map are kept.
    void rebuildStartTable(const void* pixels, int64_t count, int32_t pixelType);
    // The photon records, the per-pixel block numbers and start table, as set.
    const std::vector<std::vector<uint8_t>>& photonBlocks() const { return blocks_; }
    const std::vector<uint16_t>& blockMap() const { return blockMap_; }
    const std::vector<uint32_t>& startTable() const { return firstSample_; }

    bool photonData(qvkernel::PhotonData* out) const override;
    void gate(int32_t* low, int32_t* high) const override;
    void gateApplied() override { changed_.store(false); }

private:
    int32_t low_ = 0, high_ = 4095;
    bool fitNeeded_ = false;
    double binWidthNs_ = kFlimDefaultBinWidthNs;
    std::atomic<bool> changed_{false};
    std::vector<std::vector<uint8_t>> blocks_;
    std::vector<qvkernel::PhotonBlock> blockViews_;
    std::vector<uint16_t> blockMap_;
    std::vector<uint32_t> firstSample_;
    int64_t stride_ = 1;
    bool derivable_ = false;
    // Lifetimes computed so far, per stored pixel, and the settings they were computed with.
    struct LifetimeCache {
        int32_t binning = 0, method = -1, low = -1, high = -1;
        double binWidthNs = 0;
        std::vector<float> lifetimes;
        std::vector<uint8_t> done;
    } cache_;
    int64_t lastMapFits_ = 0;
};
