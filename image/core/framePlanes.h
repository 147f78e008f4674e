#pragma once
// Compositing one display plane of a frame, sub-region by sub-region, into the plane's band of
// the display bitmap: plane p of P lies in rows p x H / P to (p + 1) x H / P. The document
// gathers each sub-region's values (stored plane, corrected plane, frame mean or ratio values);
// this hands them to the channel compositor.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <cstdint>

class ImageBase;
struct ChannelComposite;
struct TileLayout;

// One sub-region as gathering left it.
struct SubRegionPlane {
    rectT<int> rect;                 // its rectangle in the plane, in display pixels
    const void* data = nullptr;      // null: nothing was gathered (a failed ratio computation)
    const void* green = nullptr;     // RGB: the second and third colour
    const void* blue = nullptr;
    const void* intensity = nullptr; // ratio-intensity: the intensity plane
    const uint64_t* mask = nullptr;  // the image mask's bits for this sub-region, if any
};

// The rectangle of tile r in its plane: origin ((r mod nx) (w - gapX / binX), (r div nx)
// (h - gapY / binY)), size (w, h).
rectT<int> tileRect(const TileLayout& tiles, int r);

// Composites sub-regions 0 to count - 1 of plane `plane` of `planeCount` with the settings of
// `common` (its region, pixels, mask and prepare fields are set per sub-region). `*first` says
// whether the next compositor call is the render's first (which sizes and clears the output);
// it is cleared once the output is prepared. A sub-region without data is skipped: what a
// failed ratio computation left in its plane is not drawn. In a tiled layout (`tiles` not null)
// a tile leaves alone the strips it shares with the tiles before it, so every overlap shows the
// smoothed transition of the earlier tile. Mask mode (`common.white`) needs no data. Returns 0
// or the first failing compositor status.
statusT compositePlaneSubRegions(ImageBase* part, const ChannelComposite& common, int plane, int planeCount,
                                 const SubRegionPlane* regions, int64_t count, const TileLayout* tiles,
                                 bool ratioIntensity, bool* first);
