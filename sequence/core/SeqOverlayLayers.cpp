#include "sequence/core/SeqOverlayLayers.h"

#include "sequence/core/SeqImageOnDisk.h"
#include "core/checkedNumber.h"
#include "core/pref.h"

#include <algorithm>
#include <cstdio>

std::vector<vec2<int>> commentPixelMarks(const QString& comment)
{
    std::vector<vec2<int>> marks;
    const QByteArray text = comment.toUtf8();
    const QByteArray key("pix(");
    for (qsizetype at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
        int x = 0, y = 0;
        // A mark lies within an image's reach: a point beyond it is passed over.
        constexpr int reach = 1 << 24;
        if (checkedScan(text.constData() + at + key.size(), "%d,%d", {{&x, -reach, reach}, {&y, -reach, reach}}) == 2)
            marks.emplace_back(x, y);
    }
    return marks;
}

std::vector<rectT<int>> subregionBorders(SeqImageOnDisk& image, int minimumCount)
{
    std::vector<rectT<int>> out;
    if (image.isSparse() || image.ratio.f0mode == 2 || !image.showsSubRegions())
        return out;
    const int64_t count = image.stored.tileColumns != 0 || image.stored.tileRows != 0
                              ? int64_t(std::max(0, image.stored.tileColumns)) * std::max(0, image.stored.tileRows)
                              : int64_t(image.subRects.size());
    if (count < minimumCount || !Pref(QStringLiteral("BioImage_showSubrectBoundary")).getBool(true))
        return out;
    const int bx = std::max(1, image.binning.x), by = std::max(1, image.binning.y);
    for (int64_t k = image.subregionCount() - 1; k >= 0; --k) {
        const rectT<int> r = image.subregionRect(k);
        out.emplace_back(r.o.x * bx, r.o.y * by, r.s.x * bx, r.s.y * by);
    }
    return out;
}

std::vector<rectT<int>> pixelMarkCells(vec2<int> p)
{
    return {rectT<int>(p.x - 2, p.y, 5, 1), rectT<int>(p.x, p.y - 2, 1, 5)};
}

bool roiLayersShown(const SeqImageOnDisk& image) { return image.stored.subrectRotateDegree == 0; }

bool overlayPartInDirty(const rectT<double>& part, const rectT<double>* dirty, double reach)
{
    if (!dirty)
        return true;
    const double r = std::max(0.0, reach);
    const double pl = part.minX() - r, pr = part.maxX() + r, pt = part.minY() - r, pb = part.maxY() + r;
    const double dl = dirty->minX(), dr = dirty->maxX(), dt = dirty->minY(), db = dirty->maxY();
    // An empty refresh needs nothing.
    if (dr <= dl || db <= dt)
        return false;
    return pl < dr && dl < pr && pt < db && dt < pb;
}
