#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"

#include "lib/QvNeuron/ns/src/image/nsprofile.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-thresholds"

namespace {

struct GraftingParams {
    bool use_2d = false;
    float aabbox_scalar = 3.0f;
    int32_t min_window = 7;
    float size_ratio = 0.4f;
    bool do_filter = true;
    bool valid = false;
    int64_t mtime = 0;
};

GraftingParams& params()
{
    static GraftingParams p;
    return p;
}

void reportParams()
{
    const GraftingParams& p = params();
    ns_println("grafting::use_2d_sampling = %s", p.use_2d ? "true" : "false");
    ns_println("grafting::aabbox_scalar   = %f", double(p.aabbox_scalar));
    ns_println("grafting::min_window      = %d", p.min_window);
    ns_println("grafting::size_ratio      = %f", double(p.size_ratio));
    ns_println("grafting::do_filter       = %d", int(p.do_filter));
}

// Voxel coordinates are signed 16-bit: points far outside the volume saturate instead of wrapping
// round to the other side.
int16_t toVoxel(float client, float reciprocal)
{
    const float v = std::floor(client * reciprocal + 0.5f);
    if (!(v > -32768.0f))
        return -32768;
    return v >= 32767.0f ? int16_t(32767) : int16_t(v);
}

int16_t clampAxis(int32_t v, int16_t limit) { return int16_t(std::clamp<int32_t>(v, 0, std::max<int16_t>(limit, 0))); }

// A double or an int key as a number; false when missing or of another type.
bool readNumber(const NsConfigDb* db, const char* key, double* out)
{
    if (!ns_config_db_has_key(db, "thresholding", key))
        return false;
    const uint32_t t = ns_config_db_key_type(db, "thresholding", key);
    if (t == NS_CONFIG_DB_DOUBLE)
        *out = ns_config_db_get_double(db, "thresholding", key);
    else if (t == NS_CONFIG_DB_INT)
        *out = ns_config_db_get_int(db, "thresholding", key);
    else
        return false;
    return true;
}

bool readBoolean(const NsConfigDb* db, const char* key, bool* out)
{
    if (!ns_config_db_has_key(db, "thresholding", key) ||
        ns_config_db_key_type(db, "thresholding", key) != NS_CONFIG_DB_BOOLEAN)
        return false;
    *out = ns_config_db_get_boolean(db, "thresholding", key);
    return true;
}

} // namespace

NsError ns_grafting_read_params(const char* path, bool* use_2d, float* aabbox_scalar, int32_t* min_window)
{
    GraftingParams& p = params();
    NsStat st{};
    const bool stated = !ns_error_is_failure(ns_stat(path, &st));
    if (!(stated && p.valid && st.mtime == p.mtime)) {
        p.mtime = stated ? st.mtime : 0;
        p.valid = true;
        NsConfigDb db;
        NsError e = ns_config_db_construct(&db);
        if (ns_error_is_failure(e))
            return e;
        e = ns_config_db_read(&db, path, nullptr);
        if (ns_error_is_failure(e)) {
            ns_config_db_destruct(&db);
            return e;
        }
        bool is2d = false;
        double scalar = 0, window = 0;
        if (!ns_config_db_has_group(&db, "thresholding") || !readBoolean(&db, "is_2d", &is2d) ||
            !readNumber(&db, "aabbox_scalar", &scalar) || !readNumber(&db, "min_window", &window)) {
            ns_config_db_destruct(&db);
            return ns_error_make(NS_ERROR_NOIMP, NS_ERROR_LEVEL_RECOVERABLE);
        }
        p.use_2d = is2d;
        p.aabbox_scalar = float(scalar);
        // A window wider than any 16-bit axis is the whole axis, one below 1 none: the stored
        // number is held there before it becomes an int (a huge one, or none, would not fit).
        p.min_window = std::isnan(window) ? 0 : int32_t(std::clamp(window, 0.0, 65536.0));
        double ratio = 0;
        if (readNumber(&db, "size_ratio", &ratio))
            p.size_ratio = float(ratio);
        readBoolean(&db, "do_filter", &p.do_filter);
        ns_config_db_destruct(&db);
    }
    *use_2d = p.use_2d;
    *aabbox_scalar = p.aabbox_scalar;
    *min_window = p.min_window;
    reportParams();
    return 0;
}

bool ns_grafting_do_filter() { return params().do_filter; }
void ns_grafting_reset_params() { params() = GraftingParams{}; }

void ns_grafting_window(const NsVoxelInfo* info, const NsPoint3f* centre, const NsPoint3s* limits, bool use_2d,
                        int32_t min_window, NsPoint3f* a, NsPoint3f* b, NsPoint3s* minimum, NsPoint3s* maximum)
{
    for (float* v : {&a->x, &a->y, &a->z, &b->x, &b->y, &b->z})
        *v = std::max(*v, 0.0f);
    const float* inv = &info->one_over_size.x;
    const float ca[3] = {a->x, a->y, a->z}, cb[3] = {b->x, b->y, b->z}, cc[3] = {centre->x, centre->y, centre->z};
    const int16_t lim[3] = {limits->x, limits->y, limits->z};
    int16_t* lo[3] = {&minimum->x, &minimum->y, &minimum->z};
    int16_t* hi[3] = {&maximum->x, &maximum->y, &maximum->z};
    for (int k = 0; k < 3; ++k) {
        int32_t mn = toVoxel(ca[k], inv[k]), mx = toVoxel(cb[k], inv[k]);
        const int32_t c = toVoxel(cc[k], inv[k]);
        const int32_t d1 = std::abs(mn - c), d2 = std::abs(mx - c);
        if (d1 < d2)
            mn -= d2 - d1;
        else if (d1 > d2)
            mx += d1 - d2;
        if ((k < 2 || !use_2d) && mx - mn + 1 < min_window) {
            const int32_t h = min_window / 2;
            mn = mn + std::abs(mn - c) - h;
            mx = mx - std::abs(mx - c) + h;
        }
        *lo[k] = clampAxis(mn, lim[k]);
        *hi[k] = clampAxis(mx, lim[k]);
    }
    minimum->w = maximum->w = 0;
}

void ns_grafting_window_around(const NsVoxelInfo* info, const NsPoint3f* centre, const NsPoint3s* limits, bool use_2d,
                               int32_t min_window, float radius, float scalar, NsPoint3s* minimum, NsPoint3s* maximum)
{
    const float r = radius * scalar, rz = use_2d ? 0.0f : r;
    NsPoint3f a = {centre->x - r, centre->y - r, centre->z - rz};
    NsPoint3f b = {centre->x + r, centre->y + r, centre->z + rz};
    ns_grafting_window(info, centre, limits, use_2d, min_window, &a, &b, minimum, maximum);
}

void ns_grafting_window_values(const NsVoxelBuffer* voxels, float* out, const NsPoint3s* minimum, const NsPoint3s* maximum)
{
    uint64_t i = 0;
    for (int32_t z = minimum->z; z <= maximum->z; ++z)
        for (int32_t y = minimum->y; y <= maximum->y; ++y)
            for (int32_t x = minimum->x; x <= maximum->x; ++x)
                out[i++] = float(ns_voxel_get(voxels, x, y, z));
}

NsError ns_threshold_window_around(const NsVoxelBuffer* voxels, const NsVoxelInfo* info, const NsPoint3f* centre,
                                   const NsPoint3s* limits, bool use_2d, int32_t min_window, float radius, float scalar,
                                   const NsAABBox3d* roi_box, std::vector<float>* values, bool* inside, float* threshold,
                                   float* contrast)
{
    NsPoint3s lo, hi;
    ns_grafting_window_around(info, centre, limits, use_2d, min_window, radius, scalar, &lo, &hi);
    *inside = true;
    if (roi_box) {
        NsAABBox3d window;
        ns_model_box_from_voxels(&lo, &hi, &info->size, &window);
        if (!(*inside = ns_aabbox3d_intersects_aabbox(&window, roi_box)))
            return 0;
    }
    const uint64_t n = uint64_t(hi.x - lo.x + 1) * uint64_t(hi.y - lo.y + 1) * uint64_t(hi.z - lo.z + 1);
    try {
        if (values->size() < n)
            values->resize(n);
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    ns_grafting_window_values(voxels, values->data(), &lo, &hi);
    NsThresholdStats stats;
    floatTwoClassThreshold(values->data(), n, &stats, 1, double(voxels->max_value));
    *threshold = stats.threshold;
    *contrast = stats.half_separation;
    return 0;
}

NsError ns_model_establish_thresholds(const NsSettings* settings, const NsImage* image, const NsBox3s* roi, bool use_2d,
                                      int32_t min_window, float aabbox_scalar, NsModel* model, NsProgress* progress)
{
    if (model->thresholds_set != 0)
        return 0;
    ns_progress_set_title(progress, "Establishing vertex thresholds and contrasts...");
    ns_progress_num_iters(progress, model->vertices.size());
    ns_progress_begin(progress);
    NsAABBox3d roiBox{};
    if (roi)
        ns_model_box_from_voxels(&roi->c1, &roi->c2, &settings->voxel_info.size, &roiBox);
    NsVoxelBuffer voxels;
    NsError error = 0;
    if (!settings->threshold.use_fixed && ns_error_is_failure(error = ns_voxel_buffer_init(&voxels, image)))
        return error;
    const NsPoint3s limits = {int16_t(ns_image_width(image) - 1), int16_t(ns_image_height(image) - 1),
                              int16_t(ns_image_length(image) - 1), 0};
    const NsVoxelInfo* info = &settings->voxel_info;
    std::vector<float> values;
    for (const auto& p : model->vertices) {
        NsModelVertex* v = p.get();
        ns_progress_next_iter(progress);
        if (settings->threshold.use_fixed) {
            v->threshold = v->contrast = settings->threshold.fixed_value;
            continue;
        }
        const int32_t vx = toVoxel(v->position[0], info->one_over_size.x);
        const int32_t vy = toVoxel(v->position[1], info->one_over_size.y);
        const int32_t vz = toVoxel(v->position[2], info->one_over_size.z);
        if (vx < 0 || vy < 0 || vz < 0 || uint64_t(vx) >= ns_image_width(image) || uint64_t(vy) >= ns_image_height(image) ||
            uint64_t(vz) >= ns_image_length(image)) {
            v->threshold = FLT_MAX;
            v->contrast = 0;
            continue;
        }
        const NsPoint3f centre = {v->position[0], v->position[1], v->position[2]};
        bool inside = true;
        if (ns_error_is_failure(error = ns_threshold_window_around(&voxels, info, &centre, &limits, use_2d, min_window, v->radius,
                                                                   aabbox_scalar, roi ? &roiBox : nullptr, &values, &inside,
                                                                   &v->threshold, &v->contrast)))
            return error;
    }
    ns_progress_end(progress);
    ++model->thresholds_set;
    return 0;
}
