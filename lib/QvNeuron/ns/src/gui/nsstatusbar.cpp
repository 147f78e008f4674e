#include "lib/QvNeuron/ns/src/gui/nsstatusbar.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nspixels.h"
#include "lib/QvNeuron/ns/src/image/nsrayburst.h"
#include "lib/QvNeuron/ns/src/image/nssplats.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <new>

QString nsStatusBarText(const QStringList& parts)
{
    QString text = parts.value(0);
    for (int i = 1; i < kNsStatusParts; ++i)
        text += QLatin1Char(' ') + parts.value(i);
    return text;
}

void setStatusBarText(const char* text, int part)
{
    if (part < 0 || part >= kNsStatusParts)
        return;
    if (displayHooks().statusField)
        displayHooks().statusField(text ? text : "", part);
}

void setStatusBarTextf(int part, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    setStatusBarText(text, part);
}

int32_t markSwcPoints(std::vector<NsSwcPoint>& points, NsSwcBranchPoints* branches)
{
    const size_t n = points.size();
    // The children of each point, counted once: the table's parents index it from 1.
    std::vector<uint32_t> children(n + 1, 0);
    for (const NsSwcPoint& p : points)
        if (p.parent >= 1 && size_t(p.parent) <= n)
            ++children[size_t(p.parent)];
    const auto list = [branches](const NsSwcPoint& p) {
        if (!branches)
            return;
        try {
            branches->points.emplace_back(p.x, p.y);
        } catch (const std::bad_alloc&) {
            ++branches->errors;
        }
    };
    bool somaSeen = false;
    for (size_t k = 1; k <= n; ++k) {
        NsSwcPoint& p = points[k - 1];
        if (p.type == 1) {
            if (somaSeen)
                list(p);
            somaSeen = true;
            continue;
        }
        const uint32_t c = children[k];
        if (c >= 3)
            list(p);
        else if (c == 0)
            p.type = 6;
        else if (c == 2)
            p.type = 5;
    }
    return branches && branches->errors != 0 ? 256 : 0;
}

namespace {

int16_t roundedVoxel(double micrometres, float oneOverSize)
{
    const double v = std::floor(micrometres * oneOverSize + 0.5);
    if (!(v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max()))
        return std::numeric_limits<int16_t>::min();   // outside any region
    return int16_t(v);
}

} // namespace

bool unprojectRay(int32_t x, int32_t y, const double* modelView, const double* projection, const int32_t* viewport,
                  NsRay3d* rayOut)
{
    return mainRayFromWindowPoint(x, y, modelView, projection, viewport, rayOut);
}

bool unprojectRaySegment(int32_t x, int32_t y, const double* modelView, const double* projection,
                         const int32_t* viewport, NsRay3d* rayOut, NsSegment3d* segmentOut)
{
    return mainRaySegmentFromWindowPoint(x, y, modelView, projection, viewport, rayOut, segmentOut);
}

NsError pickVolumeVoxel(const NsVoxelInfo* info, const NsImage* image, const NsBox3s* region, const NsSplats* splats,
                        const NsRay3d* ray, int16_t voxelOut[3], int32_t* foundOut, NsProgress* progress)
{
    *foundOut = 0;
    if (!info || !image || !region || !splats || !ray)
        return 0;
    NsPoint3d hit;
    if (!ns_splats_pick(splats, info, ray, &hit, progress))
        return 0;
    const int16_t v[3] = {roundedVoxel(hit.x, info->one_over_size.x), roundedVoxel(hit.y, info->one_over_size.y),
                          roundedVoxel(hit.z, info->one_over_size.z)};
    if (v[0] < region->c1.x || v[0] > region->c2.x || v[1] < region->c1.y || v[1] > region->c2.y ||
        v[2] < region->c1.z || v[2] > region->c2.z)
        return 0;
    if (v[0] < 0 || v[1] < 0 || v[2] < 0 || uint64_t(v[0]) >= ns_image_width(image) ||
        uint64_t(v[1]) >= ns_image_height(image) || uint64_t(v[2]) >= ns_image_length(image))
        return 0;
    // Read straight from the voxels: the job runs beside the main thread, and the image's
    // procedure database keeps each call's arguments in a shared record.
    NsVoxelBuffer voxels;
    if (ns_error_is_failure(ns_voxel_buffer_init(&voxels, image)) || !voxels.get)
        return 0;
    const float intensity = float(ns_voxel_get(&voxels, v[0], v[1], v[2]));
    NsRayburst burst;
    if (const NsError e = ns_rayburst_construct(&burst, NS_RAYBURST_KERNEL_3D_TARGET, 0, NS_RAYBURST_INTERP_BILINEAR,
                                                image, info, nullptr);
        ns_error_is_failure(e)) {
        ns_rayburst_destruct(&burst);
        return e;
    }
    ns_rayburst_set_normal(&burst, float(ray->D.x), float(ray->D.y), float(ray->D.z));
    ns_rayburst_set_threshold(&burst, 0.999f * intensity);
    const NsPoint3f from{float(hit.x), float(hit.y), float(hit.z)};
    ns_rayburst_run(&burst, &from);
    float length = 0;
    ns_rayburst_lengths(&burst, 2, &length);
    if (length > 0) {
        // The burst's ray runs both ways from the hit; its end along the line of sight is the
        // one further along the ray's direction.
        NsPoint3f forward, backward;
        ns_rayburst_samples(&burst, 1, &forward);
        ns_rayburst_samples(&burst, 0, &backward);
        const auto along = [&](const NsPoint3f& q) {
            return (q.x - hit.x) * ray->D.x + (q.y - hit.y) * ray->D.y + (q.z - hit.z) * ray->D.z;
        };
        const NsPoint3f end = along(forward) >= along(backward) ? forward : backward;
        const double mid[3] = {(hit.x + end.x) / 2, (hit.y + end.y) / 2, (hit.z + end.z) / 2};
        voxelOut[0] = roundedVoxel(mid[0], info->one_over_size.x);
        voxelOut[1] = roundedVoxel(mid[1], info->one_over_size.y);
        voxelOut[2] = roundedVoxel(mid[2], info->one_over_size.z);
        *foundOut = 1;
    }
    ns_rayburst_destruct(&burst);
    return 0;
}
