#pragma once
// What a multi-page TIFF's own description (tag 270 of its first page) says its pages are.
// ImageJ writes "ImageJ=..." lines with the counts of channels, z slices and frames (pages
// ordered channel fastest, then slice, then frame), the frame interval ("finterval", in
// "tunit", seconds when absent), the z spacing ("spacing") and the length unit ("unit") of the
// spacing and of the resolution tags. tifffile writes a JSON object whose "axes" name the
// dimensions of "shape" (outermost first; Y, X and S are the page's own).

#include <QByteArray>

#include <cstdint>

struct TiffPageLayout {
    // What the description names; false when it names no dimension of the pages.
    bool known = false;
    int64_t channels = 1, slices = 1, frames = 1;
    // Page index = frame x frameStride + slice x sliceStride + channel x channelStride.
    int64_t frameStride = 1, sliceStride = 1, channelStride = 1;
    double frameIntervalSec = 0;   // 0 when not given
    double zSpacingUm = 0;         // 0 when not given or its unit is not a length
    // Micrometres per unit of the resolution tags' values (from "unit"); 0 when not a length.
    double unitUm = 0;

    int64_t pages() const { return channels * slices * frames; }
    // The description names more than one kind of dimension (channels with frames or slices,
    // or frames with slices): only its own layout places the pages.
    bool isHyperstack() const
    {
        return known && (channels > 1 || (slices > 1 && frames > 1));
    }
    int64_t pageOf(int64_t frame, int64_t slice, int64_t channel) const
    {
        return frame * frameStride + slice * sliceStride + channel * channelStride;
    }
};

// The layout the description gives (text up to its first NUL); `known` false when it gives
// none, when its counts are not positive, or when it names a dimension the program has no
// place for (e.g. tifffile's "Q" or "I" with more than one page).
TiffPageLayout tiffPageLayoutOfDescription(const QByteArray& description);

// Micrometres per unit of the resolution tags that ImageJ's "unit=" line names (whether or not
// the description counts its pages, as in a single image's); 0 when it names no length or the
// description is not ImageJ's.
double tiffDescriptionUnitUm(const QByteArray& description);

// The pixel size in micrometres that XResolution (pixels per unit) gives: the unit is the one
// the description names, else the one ResolutionUnit names (2 inch, 3 centimetre); a page
// whose unit is none of these, or is not named at all, gets 0.
double tiffPixelSizeUm(double xResolution, int resolutionUnit, const QByteArray& description);

// Micrometres per unit named as ImageJ and tifffile users write them ("um", "micron", "µm",
// "nm", "mm", ...); 0 for anything else.
double micrometresPerUnit(const QByteArray& unit);
