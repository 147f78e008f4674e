#include "framePlanes.h"

#include "ImageBase.h"
#include "renderChannelComposite.h"
#include "tileBlend.h"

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
        if (st != kNoErr)
            return st;
    }
    return kNoErr;
}
