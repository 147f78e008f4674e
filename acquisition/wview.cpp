// W-View geometry of the camera images: where the second filtered image of a region lies on the
// chip, and which part of a region has its second image on the chip at all.

#include "acquisition/BioImageOnline.h"

#include "acquisition/BioImageDialog.h"
#include "acquisition/wview.h"

#include <algorithm>
#include <cstdlib>

namespace {
// The bottom edge to y, or the top edge when y lies above it (the other edge stays).
void wviewExtendToY(rectT<int>& r, int y)
{
    const int top = r.minY(), bottom = r.maxY();
    if (y >= top) {
        r.o.y = top;
        r.s.y = y - top;
    } else {
        r.o.y = y;
        r.s.y = bottom - y;
    }
    r.changed();
}
}  // namespace

int32_t BioImageOnline::validWViewMode(int32_t mode) { return mode == 1 || mode == 2 ? mode : 0; }

bool intersectIntRect(const rectT<int>& a, const rectT<int>& b, rectT<int>* out)
{
    const int64_t l = std::max<int64_t>(a.minX(), b.minX()), r = std::min<int64_t>(a.maxX(), b.maxX());
    const int64_t t = std::max<int64_t>(a.minY(), b.minY()), d = std::min<int64_t>(a.maxY(), b.maxY());
    // Rectangles that only touch (an edge of one on an edge of the other) share nothing, as with
    // the platform's rectangle intersection; a line lying inside the other rectangle still does.
    const bool apart = int64_t(a.maxX()) <= b.minX() || int64_t(b.maxX()) <= a.minX() ||
                       int64_t(a.maxY()) <= b.minY() || int64_t(b.maxY()) <= a.minY();
    rectT<int> res(0, 0, 0, 0);
    if (!apart)
        res = rectT<int>(int(l), int(t), int(r - l), int(d - t));
    if (out) {
        out->o = res.o;
        out->s = res.s;
        out->changed();
    }
    return res.s.x != 0 || res.s.y != 0;
}

rectT<int> BioImageOnline::wviewOverlapRect(const rectT<int>& r) const
{
    const rectT<int> F = frameRect();
    rectT<int> res;
    if (!intersectIntRect(r, F, &res))
        res = F;
    const int32_t mode = validWViewMode(BioImageDialog::wviewMode);
    if (usesWView() && mode != 0) {
        const int32_t fw = std::abs(F.s.x), fh = std::abs(F.s.y);
        BioImageDialog::wviewOfsX = std::clamp(BioImageDialog::wviewOfsX, -(fw - 1), fw - 1);
        BioImageDialog::wviewOfsY = std::clamp(BioImageDialog::wviewOfsY, -(fh - 1), fh - 1);
        if (BioImageDialog::wviewOfsX > 0)
            res.extendToX(std::min(F.maxX() - BioImageDialog::wviewOfsX, res.maxX()));
        if (BioImageDialog::wviewOfsY > 0)
            wviewExtendToY(res, std::min(F.maxY() - BioImageDialog::wviewOfsY, res.maxY()));
    }
    return res;
}

rectT<int> BioImageOnline::wviewSecondRect(const rectT<int>& R) const
{
    const int32_t fh = std::abs(frameRect().s.y);
    return rectT<int>(R.o.x + BioImageDialog::wviewOfsX / binningX, R.o.y + (fh + BioImageDialog::wviewOfsY) / binningY,
                      R.s.x, R.s.y);
}

rectT<int> BioImageOnline::wviewUnionRect(const rectT<int>& R) const
{
    if (!usesWView() || validWViewMode(BioImageDialog::wviewMode) != 1 || chanN < 2)
        return R;
    const rectT<int> S = wviewSecondRect(R);
    const int l = std::min(R.minX(), S.minX()), t = std::min(R.minY(), S.minY());
    return rectT<int>(l, t, std::max(R.maxX(), S.maxX()) - l, std::max(R.maxY(), S.maxY()) - t);
}
