#include "sequence/plots/SeqFlimRoiHistogram.h"

#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/measure/roiPixelMask.h"

#include <algorithm>
#include <cstdlib>

statusT seqFlimRoiHistogram(SeqImageOnDisk& image, int32_t roi, FlimHist& out)
{
    out.clear();
    auto* flim = dynamic_cast<FlimImage*>(image.flim.get());
    if (!flim || roi < 0 || roi >= int32_t(image.roiList.count()))
        return kErrGeneral;
    SeqFrameGeometry g;
    if (!image.frameGeometry(&g) || g.subregions.empty())
        return kErrGeneral;
    const int64_t bytes = g.pixelType == 6 ? 4 : (g.pixelType == 1 || g.pixelType == 7) ? 1 : 2;
    const auto* first = static_cast<const uint8_t*>(image.rawDataPtr(0, 0, 0));
    if (!first)
        return kErrGeneral;
    const int64_t z = image.currentZSlice();
    const int64_t channel = image.shownChannel();
    const int64_t shown = std::max<int64_t>(1, image.displayAverageCount(image.currentFrame));
    for (int64_t k = 0; k < shown; ++k) {
        const int64_t frame = image.currentFrame + k;
        if (frame >= g.frameCount)
            break;
        const int32_t sub = image.subregionOfRoi(roi, frame);
        Roi::Element* e = image.roiList.elementAt(roi)->elementAt(frame);
        const auto* plane = static_cast<const uint8_t*>(image.rawDataPtr(frame, channel, z));
        if (sub < 0 || sub >= int32_t(g.subregions.size()) || !e || !plane)
            continue;
        // The sub-regions lie one after another in the frame's data.
        int64_t base = (plane - first) / bytes;
        for (int32_t s = 0; s < sub; ++s)
            base += int64_t(std::abs(g.subregions[size_t(s)].s.x)) * std::abs(g.subregions[size_t(s)].s.y);
        const rectT<int>& rect = g.subregions[size_t(sub)];
        const int64_t w = std::abs(int64_t(rect.s.x)), h = std::abs(int64_t(rect.s.y));
        const listT<int>* pixels = roiPixelMaskCached(e, image.ovalRois, &g.binning, &rect, nullptr);
        if (!pixels)
            continue;
        for (int64_t i = 0; i < pixels->count(); ++i) {
            const int64_t p = pixels->data()[i];
            if (p < 0 || p >= w * h)
                continue;
            if (const statusT st = flim->histogramOfPixelBlock(image, base + p, out, 1, p % w, p / w, w, h); st != 0)
                return st;
        }
    }
    return 0;
}
