#include "lib/QvNeuron/ns/src/model/nsmodel-spines-edit.h"

#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-spines-edit"

namespace {

bool readConstant(const NsConfigDb* db, const char* key, float* out)
{
    if (!ns_config_db_has_key(db, "spines", key))
        return false;
    const uint32_t t = ns_config_db_key_type(db, "spines", key);
    if (t == NS_CONFIG_DB_DOUBLE)
        *out = float(ns_config_db_get_double(db, "spines", key));
    else if (t == NS_CONFIG_DB_INT)
        *out = float(ns_config_db_get_int(db, "spines", key));
    else
        return false;
    return true;
}

double dot(const NsVector3f& a, const NsVector3f& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
NsVector3f minus(const NsVector3f& a, const NsVector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

} // namespace

int ns_model_spines_read_merge_constants(NsSpines* spines, const char* config_file)
{
    NsConfigDb db;
    if (ns_error_is_failure(ns_config_db_construct(&db)))
        return 0;
    float value = 0, power = 0;
    const bool ok = !ns_error_is_failure(ns_config_db_read(&db, config_file, nullptr)) &&
                    ns_config_db_has_group(&db, "spines") && readConstant(&db, "merge_value", &value) &&
                    readConstant(&db, "merge_power", &power);
    ns_config_db_destruct(&db);
    if (!ok)
        return 0;
    spines->merge_value = value;
    spines->merge_power = power;
    ns_println("merge_value = %f", double(value));
    ns_println("merge_power = %f", double(power));
    return 1;
}

NsError ns_model_spines_merge(NsModel* model, const char* config_file)
{
    NsSpines* sp = model->spines;
    if (!ns_model_spines_read_merge_constants(sp, config_file))
        return ns_error_make(NS_ERROR_IO, NS_ERROR_LEVEL_RECOVERABLE);
    for (auto& s : sp->list)
        if (!s->is_hidden)
            s->is_selected = 0;
    unsigned long long count = 0;
    for (auto& a : sp->list) {
        if (a->is_attached)
            continue;
        const NsVector3f start = a->min_dts_point;
        const NsVector3f u = minus(a->axis_end, start);
        const double L2 = dot(u, u), L = std::sqrt(L2);
        const double r = a->min_dts;
        NsSpine* best = nullptr;
        double bestE = DBL_MAX;
        for (auto& b : sp->list) {
            if (!b->is_attached || b->has_neck)
                continue;
            const NsVector3f d = minus(b->max_dts_point, start);
            if (!(r >= std::sqrt(dot(d, d))))
                continue;
            const double along = dot(d, u);
            if (!(along >= 0 && along <= L2) || !(L > 0))
                continue;
            const double e = std::sqrt(std::max(0.0, dot(d, d) - along * along / L2));
            double t = along / L / r;
            t = std::clamp(t, 0.0, 1.0);
            if (double(sp->merge_value) * std::pow(t, double(sp->merge_power)) >= e && e < bestE) {
                bestE = e;
                best = b.get();
            }
        }
        if (best) {
            ++count;
            if (!best->is_hidden)
                best->is_selected = 1;
        }
    }
    ns_println("MERGE %llu spines.", count);
    return 0;
}
