#pragma once
// The ratio settings of an image (BioImage::Ratio): how a pair of intensities (F1, F2, where
// F2 is the image's second wavelength or the baseline F0) becomes the number that is
// displayed, plotted and exported, with the optional calcium conversion and its presentation.
// The record is plain data owned by its image; `image` points back at the owner.

#include <QString>

#include <cstdint>

#include "core/qvStatus.h"

class BioImage;

// The nested value types of the ratio record (BioImage::RatioBase).
struct BioImageRatioBase {
    // Smoothing of the F0 sources 4 and 5: n x n pixels and the lowest-N count.
    struct Ut_ {
        int32_t nxn = 1;
        int32_t lowestN = 1;
    };
    // The line band of F0 source 2: first line (0-based) and number of lines.
    struct Ut0_ {
        int32_t from = 0;
        int32_t averageN = 0;
    };
    // Two-wavelength dye calibration.
    struct Ut1_ {
        double Kd = 135.0;
        double Rmin = 0.5;
        double Rmax = 10.0;
        double beta = 10.0;
        double visc = 1.0;
    };
    // Single-wavelength dye calibration: the apparent dissociation constant and the
    // fluorescence of the calcium-bound dye over that of the free dye.
    struct SingleWaveDye {
        double Kapp = 100.0;
        double FmaxFmin = 1.0;
    };
    // The initial calibrations, in nM like the two-wavelength Kd. Fmax/Fmin 1 would describe a
    // dye that does not respond, whose conversion gives -Kapp whatever the fluorescence: fluo-3
    // (Kd 390 nM, about 40 times brighter bound; Minta, Kao and Tsien 1989) and furaptra (Kd
    // 44 uM in the cytoplasm, Konishi et al. 1991; excited near 380 nm the bound dye gives about
    // a tenth of the free dye's fluorescence).
    static constexpr SingleWaveDye kFluoInitial{390.0, 40.0};
    static constexpr SingleWaveDye kFuraptraInitial{44000.0, 0.1};
};

class BioImageRatio : public BioImageRatioBase {
public:
    // How R is formed from (F1, F2): 0 F1, 1 F1/F2 (F/F0), 2 (F1-F2)/F2, 3 F1-F2, 4 F1/F2,
    // 5 F2/F1, 6 F1/F2 never converted (lifetime). Other values act as 4.
    int32_t ratioMode = 0;
    // Source of F0 while F0 is in use: 0 frame average, 1 previous frame, 2 line band,
    // 3 external F0 image, 4 smoothed frame, 5 smoothed frame with lowest-N.
    int32_t f0mode = 0;
    // Calcium conversion: 0 none, 1 two-wavelength dye (`fura`), 2 `fluo`, 3 `furaptra`.
    int32_t calcium = 0;
    bool cutoffDimmPixel = false;   // pixels below the display minimum are left out
    bool autoMask = false;
    bool minusDisp = false;         // negate the final value
    int32_t logOrPercent = 0;       // 0 plain, 1 log10, 2 percent
    bool calcF3ratio = false;
    bool calcF4ratio = false;
    int32_t calcF3F4 = 0;           // 0 none, 1 F3/F4, 2 F4/F3
    int64_t f0Frame_ = 0;           // first stored frame of the F0 average (extra frames counted)
    int64_t f0AverageFrameN_ = 1;   // frames averaged for F0
    Ut_ f0Smooth;
    Ut0_ f0Line;
    Ut1_ fura;
    SingleWaveDye fluo = kFluoInitial;
    SingleWaveDye furaptra = kFuraptraInitial;
    // The line a line scan records: start x, start y, end x, end y in binned pixels.
    int32_t scanLine[4] = {0, 0, 0, 0};
    BioImage* image = nullptr;      // the owner; never copied between records

    explicit BioImageRatio(BioImage* owner = nullptr) : image(owner) {}
    BioImageRatio(const BioImageRatio&) = default;
    // Takes the other record's settings; this record keeps its own image.
    BioImageRatio& operator=(const BioImageRatio& o);

    // The displayed value of the pair (F1, F2) in double precision: R by `ratioMode` (an
    // exactly zero divisor gives 0; NaN propagates), the calcium conversion when it applies,
    // then log10 or percent, then the sign. Never fails.
    double value(double f1, double f2) const;
    // Whether `value` applies a dye conversion.
    bool showsCalcium() const;
    // The ratio kind as the information text and the plots name it: "ratio:[Ca]" while a dye
    // conversion applies, else by `ratioMode` ("ratio:no divide", "ratio:F/Fbase", ...).
    QString kindText() const;
    // The image carries its own second wavelength: 2 or more channels, or an F2 frame stored
    // first or last. False without an image.
    bool isTwoWavelength() const;
    // F0 is in use: `ratioMode` 1 to 3, or 4 and above on an image that is not two-wavelength.
    bool f0InUse() const;
    // The valid F0 frame window for data frames lo .. hi: the first frame (`f0Frame_` clamped
    // into [min(lo, hi), max(lo, hi)]) and the frame count (`f0AverageFrameN_` clamped into
    // [min(1, n), max(1, n)] with n = hi + 1 - first).
    void f0FrameRange(int64_t lo, int64_t hi, int64_t* first, int64_t* count) const;
    // The data frames of the owner (stored-frame indices): lo counts the leading extra frames,
    // hi is the last frame less a trailing F2 frame of a one-channel image. Without an image
    // both are 0.
    void dataFrameWindow(int64_t* lo, int64_t* hi) const;
    // F0 is in use, `f0mode` is 3 and the owner has an external F0 image loaded.
    bool usesExternalF0() const;

    // The settings in the old fixed image-parameter record (`header`, BioImage::kParamRecordSize
    // bytes; its multi-byte fields in host order when `native`, else big-endian).
    // setFromHeader resets the record, reads the ratio, F0 and calcium fields and the owner's
    // auto-mask thresholds of channels 1-4; unknown ratio codes read as 5, unknown F0 codes as 0.
    // A NaN calibration value keeps its initial value and a NaN threshold keeps the image's.
    // storeToHeader writes them back, the F0 frame window clamped to the owner's data frames.
    // Both return 0 (256 for a null header).
    statusT setFromHeader(const uint8_t* header, bool native);
    statusT storeToHeader(uint8_t* header, bool native) const;
};
