#include "image/core/framePlanes.h"

#include "image/core/DispLutRecord.h"
#include "image/core/ImageBase.h"
#include "image/core/renderChannelComposite.h"
#include "image/core/tileBlend.h"

#include <algorithm>
#include <cstdlib>

rectT<int> tileRect(const TileLayout& t, int r)
{
    if (t.nx <= 0)
        return rectT<int>(0, 0, t.w, t.h);
    const int gx = t.binX > 0 ? t.gapX / t.binX : 0, gy = t.binY > 0 ? t.gapY / t.binY : 0;
    return rectT<int>((r % t.nx) * (t.w - gx), (r / t.nx) * (t.h - gy), t.w, t.h);
}

statusT compositePlaneSubRegions(ImageBase* part, const ChannelComposite& common, int plane, int planeCount,
                                 const SubRegionPlane* regions, int64_t count, const TileLayout* tiles,
                                 bool ratioIntensity, bool* first)
{
    const int64_t H = std::abs(int64_t(part->imageRect.s.y));
    const int band = planeCount > 0 ? int((H * plane) / planeCount) : 0;
    // Each compositor call stores the data range of what it drew; the plane's range covers
    // every sub-region drawn, not only the last one.
    const bool ranged = !common.white;
    DispLutRecord* ranges[3] = {nullptr, nullptr, nullptr};
    double lo[3], hi[3];
    bool met = false;
    auto collect = [&]() {
        if (!ranged)
            return;
        if (common.composite)
            for (int k = 0; k < 3; ++k)
                ranges[k] = common.channelRecords[k];
        else
            ranges[0] = part->curDispRecord;
        for (int k = 0; k < 3; ++k) {
            if (!ranges[k])
                continue;
            lo[k] = met ? std::min(lo[k], ranges[k]->dataMin) : ranges[k]->dataMin;
            hi[k] = met ? std::max(hi[k], ranges[k]->dataMax) : ranges[k]->dataMax;
        }
        met = true;
    };
    auto store = [&]() {
        if (!met)
            return;
        for (int k = 0; k < 3; ++k)
            if (ranges[k]) {
                ranges[k]->dataMin = lo[k];
                ranges[k]->dataMax = hi[k];
            }
    };
    for (int64_t r = 0; r < count; ++r) {
        const SubRegionPlane& s = regions[r];
        if (!s.data && !common.white) {
            // Nothing to draw here; the first call still owes the render a cleared bitmap.
            if (*first) {
                const statusT st = prepareRenderOutput(part, common.output, (common.composite || ratioIntensity) ? 4 : 1);
                if (st != kNoErr)
                    return st;
                *first = false;
            }
            continue;
        }
        rectT<int> dest(s.rect.o.x, s.rect.o.y + band, s.rect.s.x, s.rect.s.y);
        rectT<int> clip = dest;
        ChannelComposite c = common;
        c.prepare = *first;
        c.region = &dest;
        c.pixels = s.data;
        c.green = s.green;
        c.blue = s.blue;
        c.intensity = s.intensity;
        c.mask = s.mask;
        if (tiles && tiles->nx > 0) {
            // The strips shared with the left and upper tiles were smoothed in those tiles.
            const int gx = tiles->binX > 0 ? tiles->gapX / tiles->binX : 0;
            const int gy = tiles->binY > 0 ? tiles->gapY / tiles->binY : 0;
            const int col = int(r % tiles->nx), row = int(r / tiles->nx);
            clip = rectT<int>(dest.minX() + (col > 0 ? gx : 0), dest.minY() + (row > 0 ? gy : 0),
                              std::abs(dest.s.x) - (col > 0 ? gx : 0), std::abs(dest.s.y) - (row > 0 ? gy : 0));
            c.clip = &clip;
        }
        const statusT st = renderChannelComposite(part, c);
        *first = false;
        if (st != kNoErr) {
            store();
            return st;
        }
        collect();
    }
    store();
    return kNoErr;
}
