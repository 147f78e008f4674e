#include "sequence/core/RotatedImage.h"

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/dispParamsCopy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// A quarter turn from x toward y, the way the free rotation turns at +90 degrees: source pixel
// (x, y) of a w x h plane lands at (h - 1 - y, x) of the h x w plane. Exchanging x and y alone
// would mirror the picture.
template <class T>
void rotQuarter(const void* in, void* out, int64_t w, int64_t h)
{
    const T* s = static_cast<const T*>(in);
    T* d = static_cast<T*>(out);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            d[x * h + (h - 1 - y)] = s[y * w + x];
}

void rotQuarterBytes(size_t px, const void* in, void* out, int64_t w, int64_t h)
{
    switch (px) {
    case 1: rotQuarter<uint8_t>(in, out, w, h); break;
    case 2: rotQuarter<uint16_t>(in, out, w, h); break;
    case 4: rotQuarter<float>(in, out, w, h); break;   // the only 4-byte type is float
    default: break;
    }
}

rectT<int> rotSwapped(const rectT<int>& r)
{
    return rectT<int>(r.o.x, r.o.y, std::abs(r.s.y), std::abs(r.s.x));
}

// An edge x = m * y + c through two corners; a level edge keeps slope 0 and runs through the
// first corner.
struct RotEdge {
    double m = 0, c = 0;
    bool level = false;
};

RotEdge rotEdge(double ax, double ay, double bx, double by)
{
    RotEdge e;
    // Corners a rounding error apart in y count as level: their slope would be enormous.
    if (std::abs(ay - by) < 1e-9) {
        e.level = true;
        e.c = ax;
        return e;
    }
    e.m = (bx - ax) / (by - ay);
    e.c = ax - e.m * ay;
    return e;
}

// The columns of row y between two edges, ends included; the whole row when either edge is
// level or runs straight down (slope 0).
void rotSpan(const RotEdge& a, const RotEdge& b, double y, int width, double* from, double* to)
{
    if (a.m == 0 || b.m == 0) {
        *from = 0;
        *to = width;
        return;
    }
    // Taken at the row's centre, where the pixel centres are; a pixel reaches the span when its
    // centre does.
    const double xa = a.m * (y + 0.5) + a.c, xb = b.m * (y + 0.5) + b.c;
    *from = std::floor(std::min(xa, xb)) - 1;
    *to = std::ceil(std::max(xa, xb));
}

template <class T>
void rotFree(const void* in, void* out, const rectT<int>& src, const FreeRotationGeometry& g, int degrees)
{
    const T* s = static_cast<const T*>(in);
    T* d = static_cast<T*>(out);
    const double th = degrees * std::numbers::pi / 180.0, ct = std::cos(th), st = std::sin(th);
    const double left = src.o.x, top = src.o.y, right = left + src.s.x, bottom = top + src.s.y;
    auto turnX = [&](double x, double y) { return x * ct - y * st - g.x0; };
    auto turnY = [&](double x, double y) { return x * st + y * ct - g.y0; };
    const double ltx = turnX(left, top), lty = turnY(left, top), rtx = turnX(right, top), rty = turnY(right, top);
    const double lbx = turnX(left, bottom), lby = turnY(left, bottom), rbx = turnX(right, bottom),
                 rby = turnY(right, bottom);
    const RotEdge side1 = rotEdge(ltx, lty, lbx, lby), side2 = rotEdge(rtx, rty, rbx, rby);
    const RotEdge end1 = rotEdge(ltx, lty, rtx, rty), end2 = rotEdge(lbx, lby, rbx, rby);
    const int64_t rowLength = src.s.x;
    for (int Y = 0; Y < g.height; ++Y) {
        double a0, a1, b0, b1;
        rotSpan(side1, side2, Y, g.width, &a0, &a1);
        rotSpan(end1, end2, Y, g.width, &b0, &b1);
        T* row = d + int64_t(Y) * g.width;
        for (int X = 0; X < g.width; ++X) {
            T v = T(0);
            if (X >= a0 && X <= a1 && X >= b0 && X <= b1) {
                // The pixel's centre is mapped back: its corner sat on the border of the source
                // pixels at quarter turns, so that truncation lost an edge row to rounding.
                const double px = X + 0.5 + g.x0, py = Y + 0.5 + g.y0;
                const double u = std::floor(ct * px + st * py), w = std::floor(-st * px + ct * py);
                if (u >= left && u < right && w >= top && w < bottom)
                    v = s[int64_t(w - top) * rowLength + int64_t(u - left)];
            }
            row[X] = v;
        }
    }
}

} // namespace

statusT makeQuarterTurnImage(SeqImageOnDisk* src, std::unique_ptr<SeqImageOnDisk>& out)
{
    out.reset();
    if (!src || src->data.count() == 0 || src->isSparse())
        return kErrGeneral;
    auto img = std::make_unique<SeqImageOffline>(1);
    const vec2<int> bin = src->binning;
    const rectT<int> F = src->fullRect;
    if (const statusT st = img->setupNewImage(bin, src->pixelType, std::max(1, std::abs(F.s.y) / std::max(1, bin.x)),
                                              std::max(1, std::abs(F.s.x) / std::max(1, bin.y)), src->chanN,
                                              src->frameCount, src->zCount, nullptr, nullptr, 0);
        st != 0)
        return st;
    uint8_t record[BioImage::kParamRecordSize] = {};
    if (src->getParamRecord(record, true) == 0)
        img->setParamRecord(record, true, true);
    // The stored layout (extra frames, tiles, sparse counts) is the source's: each sub-region
    // is turned where it lies.
    img->stored = src->stored;
    img->formatCode = 0;
    img->resetImageArea(rotSwapped(F), rotSwapped(src->subRects.empty() ? F : src->subRects.front()), bin);
    img->subRects.clear();
    for (const rectT<int>& r : src->subRects)
        img->subRects.push_back(rotSwapped(r));
    if (img->subRects.empty())
        img->subRects.push_back(rotSwapped(F));
    if (const statusT st = img->clearData(); st != 0)
        return st;
    if (img->data.count() != src->data.count())
        return kErrGeneral;
    img->timeStamps = src->timeStamps;
    img->pixelSizeUm = src->pixelSizeUm;
    img->scaleLength = src->scaleLength;
    img->timeUnitMs = src->timeUnitMs;
    img->recordTimeSec = src->recordTimeSec;
    img->recordTimeFraction = src->recordTimeFraction;
    img->dispMode = src->dispMode;
    copyDispParamsTo(*src, *img);
    const size_t px = SeqImageOnDisk::bytesPerPixel(src->pixelType);
    const int64_t regions = src->subregionCount();
    for (int64_t f = 0; f < src->frameCount; ++f)
        for (int64_t z = 0; z < src->zCount; ++z)
            for (int64_t c = 0; c < src->chanN; ++c) {
                auto* dst = static_cast<uint8_t*>(img->channelData(f, c, z, true));
                if (!dst || !src->rawDataPtr(f, c, z))
                    continue;   // an extra frame holds fewer planes than channels
                int64_t at = 0;
                for (int64_t k = 0; k < regions; ++k) {
                    const rectT<int> R = src->subregionRect(k);
                    const int64_t w = std::abs(int64_t(R.s.x)), h = std::abs(int64_t(R.s.y));
                    const void* in = src->regionData(f, c, z, k);
                    if (in)
                        rotQuarterBytes(px, in, dst + at * int64_t(px), w, h);
                    at += w * h;
                }
            }
    img->setDataID("", true);
    img->setDataLoaded(true);
    out = std::move(img);
    return 0;
}

FreeRotationGeometry freeRotationGeometry(int left, int top, int width, int height, int degrees)
{
    const double th = degrees * std::numbers::pi / 180.0, ct = std::cos(th), st = std::sin(th);
    const double xs[4] = {double(left), double(left) + width, double(left), double(left) + width};
    const double ys[4] = {double(top), double(top), double(top) + height, double(top) + height};
    double tx[4], ty[4];
    for (int i = 0; i < 4; ++i) {
        tx[i] = xs[i] * ct - ys[i] * st;
        ty[i] = xs[i] * st + ys[i] * ct;
    }
    FreeRotationGeometry g;
    g.x0 = int(std::trunc(*std::min_element(tx, tx + 4)));
    g.y0 = int(std::trunc(*std::min_element(ty, ty + 4)));
    g.width = int(std::trunc(*std::max_element(tx, tx + 4) - g.x0));
    g.height = int(std::trunc(*std::max_element(ty, ty + 4) - g.y0));
    return g;
}

statusT makeFreeRotationImage(SeqImageOnDisk* src, int region, int degrees, std::unique_ptr<SeqImageOnDisk>& out)
{
    out.reset();
    if (!src || region < 0 || region >= src->subregionCount())
        return kErrGeneral;
    rectT<int> R = src->subregionRect(region);
    // Normalised: a negative extent counts from the other side.
    if (R.s.x < 0) {
        R.o.x += R.s.x;
        R.s.x = -R.s.x;
    }
    if (R.s.y < 0) {
        R.o.y += R.s.y;
        R.s.y = -R.s.y;
    }
    const FreeRotationGeometry g = freeRotationGeometry(R.o.x, R.o.y, R.s.x, R.s.y, degrees);
    if (std::abs(g.width) < 2 || std::abs(g.height) < 2)
        return kErrGeneral;
    const void* data = nullptr;
    int type = 0;
    heapT<float> floatBuf;
    if (const statusT st = src->getDispModeFrame(&data, &type, floatBuf, region, -1); st != 0)
        return st;
    if (!data)
        return kErrGeneral;
    auto img = std::make_unique<SeqImageOffline>(1);
    const statusT st = img->setupNewImage(src->binning, type, g.width, g.height, 1, 1, 1,
                                          [&](SeqImageOnDisk* n) -> statusT {
                                              void* o = n->rawDataPtr(0, 0, 0);
                                              if (!o)
                                                  return kErrGeneral;
                                              switch (SeqImageOnDisk::bytesPerPixel(type)) {
                                              case 1: rotFree<uint8_t>(data, o, R, g, degrees); break;
                                              case 2: rotFree<uint16_t>(data, o, R, g, degrees); break;
                                              default: rotFree<float>(data, o, R, g, degrees); break;
                                              }
                                              return 0;
                                          },
                                          nullptr, 0);
    if (st != 0)
        return st;
    // The display settings of what was shown: the record in force becomes the copy's own.
    if (src->curDispRecord)
        img->dispLut[0] = *src->curDispRecord;
    img->applyDispModeLut();
    const QByteArray id = src->dataIDString().left(10).toLatin1();
    img->setDataID(id.constData(), false);
    img->magnification = src->magnification;
    img->timeUnitMs = src->timeUnitMs;
    img->pixelSizeUm = src->pixelSizeUm;
    img->scaleLength = src->scaleLength;
    out = std::move(img);
    return 0;
}

QString rotatedImageTitle(SeqImageOnDisk* src, double degrees)
{
    const QString name = src ? src->dataIDString().left(11) : QString();
    return QStringLiteral("%1 (%2deg)").arg(name, QString::number(degrees, 'f', 1));
}
