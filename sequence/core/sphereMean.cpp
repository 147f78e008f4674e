#include "sequence/core/sphereMean.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <algorithm>
#include <cmath>

double sphereMeanIntensity(SeqImageOnDisk& image, int64_t frame, int channel, float x, float y, float z,
                           double radiusUm)
{
    const double r = radiusUm;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(r) || r < 0)
        return 0;
    const int64_t slices = std::max<int64_t>(1, image.zCount);
    const double zi = image.stored.zIntervalUm;
    const double zs = slices >= 2 && zi > 0 ? zi : 1.0;
    const double ps = image.pixelSizeUm > 0 ? double(image.pixelSizeUm) : 1.0;
    const int bx = std::max(1, image.binning.x), by = std::max(1, image.binning.y);
    const double zc = z / zs, rz = r / zs;
    const double cx = x / ps / bx, cy = y / ps / by, rp = r / ps;
    // A stored (binned) pixel covers `binning` pixels of the pixel size: the voxels' centres and
    // cut points lie where the box above looks for them.
    const double px = ps * bx, py = ps * by;
    const double h = 0.5 * std::sqrt(px * px + py * py + zs * zs);
    const double inner = h < r ? (r - h) * (r - h) : 0.0, outer = (r + h) * (r + h);

    // The box around the centre, within sub-region 0 and the slices (clipped before any value
    // becomes an integer, so a huge radius costs no more than the whole region).
    const rectT<int> region = image.subregionRect(0);
    const double rx0 = double(region.o.x) + std::min(region.s.x, 0), ry0 = double(region.o.y) + std::min(region.s.y, 0);
    const double rw = std::abs(double(region.s.x)), rh = std::abs(double(region.s.y));
    auto span = [](double lo, double hi, double first, double count, int64_t* a, int64_t* b) {
        lo = std::max(std::trunc(lo), first);
        hi = std::min(hi, first + count - 1);
        *a = int64_t(lo);
        *b = hi >= lo ? int64_t(std::floor(hi)) : *a - 1;
    };
    int64_t i0, i1, j0, j1, k0, k1;
    span(cx - rp - 1, cx + rp + 1, rx0, rw, &i0, &i1);
    span(cy - rp - 1, cy + rp + 1, ry0, rh, &j0, &j1);
    span(zc - rz - 1, zc + rz + 1, 0, double(slices), &k0, &k1);

    auto visit = [&](auto&& each) {
        for (int64_t k = k0; k <= k1; ++k)
            for (int64_t j = j0; j <= j1; ++j)
                for (int64_t i = i0; i <= i1; ++i) {
                    double v = 0;
                    if (image.valueAtPos(&v, int(i - int64_t(rx0)), int(j - int64_t(ry0)), 0, frame, channel, k) != 0)
                        continue;
                    const double ox = double(i) * px, oy = double(j) * py, oz = double(k) * zs;
                    const double dx = ox + px / 2 - x, dy = oy + py / 2 - y, dz = oz + zs / 2 - z;
                    each(ox, oy, oz, dx * dx + dy * dy + dz * dz, v);
                }
    };
    double sum = 0, weight = 0;
    visit([&](double, double, double, double d2, double v) {
        if (d2 < inner) {
            sum += v;
            weight += 1;
        }
    });
    if (weight > 10)
        return sum / weight;

    bool haveNearest = false;
    double nearestD2 = 0, nearest = 0;
    const double r2 = r * r;
    visit([&](double ox, double oy, double oz, double d2, double v) {
        // A voxel right at the centre stays the nearest (no later voxel replaces a distance of 0).
        if (!haveNearest || d2 < nearestD2) {
            haveNearest = true;
            nearestD2 = d2;
            nearest = v;
        }
        if (d2 < inner || d2 > outer)
            return;
        int n = 0;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                for (int c = 0; c < 3; ++c) {
                    const double qx = ox + a * px / 3 - x, qy = oy + b * py / 3 - y, qz = oz + c * zs / 3 - z;
                    n += qx * qx + qy * qy + qz * qz <= r2;
                }
        sum += v * n / 27.0;
        weight += n / 27.0;
    });
    if (weight > 0)
        return sum / weight;
    return haveNearest ? nearest : 0.0;
}

double sphereMeanIntensityAtVoxel(SeqImageOnDisk& image, int64_t frame, int channel, double vx, double vy, double vz,
                                  double radiusUm)
{
    const double ps = image.pixelSizeUm > 0 ? double(image.pixelSizeUm) : 1.0;
    const double zi = image.stored.zIntervalUm;
    const double zs = std::max<int64_t>(1, image.zCount) >= 2 && zi > 0 ? zi : 1.0;
    const double px = ps * std::max(1, image.binning.x), py = ps * std::max(1, image.binning.y);
    return sphereMeanIntensity(image, frame, channel, float((vx + 0.5) * px), float((vy + 0.5) * py),
                               float((vz + 0.5) * zs), radiusUm);
}
