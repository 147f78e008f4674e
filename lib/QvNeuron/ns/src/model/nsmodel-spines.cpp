#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"

#include <algorithm>
#include <cmath>
#include <new>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsmodel-spines"

namespace {

struct SpineColours {
    uint32_t table[1024] = {};
    uint64_t count = 1;
    bool regenerate = true;
};

SpineColours& colours()
{
    static SpineColours c;
    return c;
}

using SpineList = std::list<std::unique_ptr<NsSpine>>;

SpineList& spinesOf(NsModel* m) { return m->spines->list; }

// Moves s to its place in ascending id: after the last spine (walking back from the end) whose
// id is smaller, at the front when none is.
void placeById(SpineList& list, NsSpinePos s)
{
    auto pos = list.begin();
    for (auto it = list.end(); it != list.begin();) {
        --it;
        if (it != s && (*it)->id < (*s)->id) {
            pos = std::next(it);
            break;
        }
    }
    list.splice(pos, list, s);
}

// The first number after the run of consecutive ids that starts at s.
uint32_t afterRun(SpineList& list, NsSpinePos s)
{
    uint32_t id = (*s)->id;
    for (auto it = std::next(s); it != list.end() && (*it)->id == id + 1; ++it)
        ++id;
    return id + 1;
}

std::unique_ptr<NsSpine> newSpine(NsSpines* spines)
{
    auto s = std::make_unique<NsSpine>();
    s->spines = spines;
    return s;
}

template <typename Touch>
NsError toggleSpines(NsModel* model, Touch&& touches)
{
    std::vector<NsSpine*> hit;
    try {
        for (auto& s : spinesOf(model))
            if (!s->is_hidden && touches(*s))
                hit.push_back(s.get());
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    const bool any = std::any_of(hit.begin(), hit.end(), [](const NsSpine* s) { return s->is_selected != 0; });
    for (NsSpine* s : hit)
        s->is_selected = !any;
    return 0;
}

} // namespace

const char* ns_spine_type_to_string(uint32_t type)
{
    static const char* const names[] = {"invalid", "stubby", "thin", "mushroom", "other"};
    return type < 5 ? names[type] : nullptr;
}

NsError ns_model_new_spines(NsModel* model)
{
    auto* s = new (std::nothrow) NsSpines;
    if (!s)
        return ns_error_nomem();
    const NsError e = ns_voxel_table_construct(&s->voxel_table, nullptr);
    if (ns_error_is_failure(e)) {
        delete s;
        return e;
    }
    s->model = model;
    model->spines = s;
    return 0;
}

void ns_model_delete_spines(NsModel* model)
{
    if (!model->spines)
        return;
    model->spines->list.clear();
    ns_voxel_table_destruct(&model->spines->voxel_table);
    delete model->spines;
    model->spines = nullptr;
}

NsSpinePos ns_model_begin_spines(NsModel* model) { return spinesOf(model).begin(); }
NsSpinePos ns_model_end_spines(NsModel* model) { return spinesOf(model).end(); }
uint64_t ns_model_num_spines(const NsModel* model) { return model->spines ? model->spines->list.size() : 0; }

uint32_t ns_spine_get_id(NsSpinePos s) { return (*s)->id; }
uint32_t ns_spine_get_type(NsSpinePos s) { return (*s)->type; }
int32_t ns_spine_get_is_auto(NsSpinePos s) { return (*s)->is_auto; }
double ns_spine_get_head_diameter(NsSpinePos s) { return (*s)->head_diameter; }
double ns_spine_get_xyplane_angle(NsSpinePos s) { return (*s)->xyplane_angle; }
float ns_spine_get_sholl_distance(NsSpinePos s) { return (*s)->sholl_distance; }
void ns_spine_get_position(NsSpinePos s, NsVector3f* out) { *out = (*s)->position; }
void ns_spine_get_attach_point(NsSpinePos s, NsVector3f* out) { *out = (*s)->attach_point; }
void ns_spine_get_bounds(NsSpinePos s, NsAABBox3d* out) { *out = (*s)->bounds; }
void ns_spine_set_bounds(NsSpinePos s, const NsAABBox3d* box) { (*s)->bounds = *box; }
void ns_spine_set_x(NsSpinePos s, float x) { (*s)->position.x = x; }
void ns_spine_set_y(NsSpinePos s, float y) { (*s)->position.y = y; }
void ns_spine_set_z(NsSpinePos s, float z) { (*s)->position.z = z; }
void ns_spine_set_position(NsSpinePos s, float x, float y, float z) { (*s)->position = {x, y, z}; }
void ns_spine_set_is_auto(NsSpinePos s, int32_t value) { (*s)->is_auto = value; }
void ns_spine_set_head_diameter(NsSpinePos s, double d) { (*s)->head_diameter = d; }
void ns_spine_set_is_selected(NsSpinePos s, int32_t value) { (*s)->is_selected = value; }
void ns_spine_set_sholl_distance(NsSpinePos s, float d) { (*s)->sholl_distance = d; }

namespace {

// A new spine at the end of the list, knowing its own place; the caller holds the lock.
NsError appendNew(NsSpines* sp, NsSpinePos* out)
{
    try {
        sp->list.push_back(newSpine(sp));
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    *out = std::prev(sp->list.end());
    (**out)->node = *out;
    return 0;
}

} // namespace

NsError ns_model_add_spine(NsModel* model, NsSpinePos* out)
{
    NsModelLocker lock(model);
    NsSpines* sp = model->spines;
    NsSpinePos s;
    const NsError e = appendNew(sp, &s);
    if (ns_error_is_failure(e))
        return e;
    (*s)->type = NS_SPINE_OTHER;
    if (sp->saved_id >= 0) {
        (*s)->id = uint32_t(sp->saved_id);
        (*s)->type = sp->saved_type;
        placeById(sp->list, s);
        sp->saved_id = -1;
        sp->saved_type = uint32_t(-1);
    } else {
        (*s)->id = sp->next_id;
        placeById(sp->list, s);
        sp->next_id = afterRun(sp->list, s);
    }
    if (colours().regenerate)
        ns_spines_make_colors();
    if (out)
        *out = s;
    return 0;
}

NsError ns_model_append_spine(NsModel* model, NsSpinePos* out)
{
    NsModelLocker lock(model);
    NsSpinePos s;
    const NsError e = appendNew(model->spines, &s);
    if (!ns_error_is_failure(e) && out)
        *out = s;
    return e;
}

void ns_model_remember_spine(NsModel* model, NsSpinePos s)
{
    model->spines->saved_id = int32_t((*s)->id);
    model->spines->saved_type = (*s)->type;
}

namespace {

void removeUnlocked(NsModel* model, NsSpinePos s)
{
    NsSpines* sp = model->spines;
    sp->list.erase(s);
    if (sp->list.empty())
        sp->next_id = sp->id_offset = 0;
}

} // namespace

void ns_model_remove_spine(NsModel* model, NsSpinePos s)
{
    NsModelLocker lock(model);
    removeUnlocked(model, s);
}

void ns_model_remove_selected_spines(NsModel* model)
{
    NsModelLocker lock(model);
    SpineList& list = spinesOf(model);
    for (auto it = list.begin(); it != list.end();) {
        auto next = std::next(it);
        if ((*it)->is_selected)
            removeUnlocked(model, it);
        it = next;
    }
}

void ns_model_clear_spines(NsModel* model, const NsVector3f* voxel_size, const NsBox3s* region)
{
    NsModelLocker lock(model);
    NsSpines* sp = model->spines;
    if (region) {
        NsAABBox3d box;
        ns_model_box_from_voxels(&region->c1, &region->c2, voxel_size, &box);
        for (auto it = sp->list.begin(); it != sp->list.end();) {
            const NsAABBox3d& b = (*it)->bounds;
            const bool bad = std::isnan(b.O.x) || std::isnan(b.O.y) || std::isnan(b.O.z);
            it = bad || ns_aabbox3d_intersects_aabbox(&b, &box) ? sp->list.erase(it) : std::next(it);
        }
    } else {
        sp->list.clear();
    }
    ns_voxel_table_clear(&sp->voxel_table);
    // The spines a region leaves pointed into the table just emptied: they keep their measures,
    // not voxels that are gone.
    for (auto& s : sp->list) {
        s->voxels.clear();
        s->seed_voxel = s->max_dts_voxel = s->min_dts_voxel = nullptr;
    }
    if (sp->list.empty())
        sp->next_id = sp->id_offset = 0;
}

void ns_model_renumber_selected_spine(NsModel* model, bool upwards)
{
    NsSpinePos s;
    if (ns_model_count_selected_spines(model, &s) != 1)
        return;
    SpineList& list = model->spines->list;
    if (!upwards) {
        uint32_t smallest = (*s)->id;
        for (auto it = s; it != list.begin();) {
            --it;
            if ((*it)->id + 1 != smallest)
                break;
            smallest = (*it)->id;
        }
        if (smallest < 1)
            return;
        (*s)->id = smallest - 1;
    } else {
        uint32_t largest = (*s)->id;
        for (auto it = std::next(s); it != list.end() && (*it)->id == largest + 1; ++it)
            largest = (*it)->id;
        (*s)->id = largest + 1;
    }
    placeById(list, s);
    model->spines->next_id = afterRun(list, s);
}

uint64_t ns_model_count_selected_spines(NsModel* model, NsSpinePos* last)
{
    uint64_t n = 0;
    SpineList& list = spinesOf(model);
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->is_selected) {
            ++n;
            if (last)
                *last = it;
        }
    return n;
}

void ns_model_select_all_spines(NsModel* model, int32_t value)
{
    for (auto& s : spinesOf(model))
        if (!s->is_hidden)
            s->is_selected = value;
}

void ns_model_select_spines_by_type(NsModel* model, uint32_t type)
{
    for (auto& s : spinesOf(model))
        if (!s->is_hidden)
            s->is_selected = s->type == type;
}

void ns_model_select_bad_surface_spines(NsModel* model)
{
    for (auto& s : spinesOf(model))
        if (!s->is_hidden)
            s->is_selected = s->attach_sa > s->non_attach_sa;
}

void ns_model_hide_selected_spines(NsModel* model, int32_t value)
{
    for (auto& s : spinesOf(model))
        if (s->is_selected) {
            s->is_hidden = value;
            s->is_selected = 0;
        }
}

void ns_model_hide_all_spines(NsModel* model, int32_t value)
{
    for (auto& s : spinesOf(model))
        s->is_hidden = value;
}

void ns_model_set_selected_spines_type(NsModel* model, uint32_t type)
{
    for (auto& s : spinesOf(model))
        if (s->is_selected)
            s->type = type;
}

void ns_model_scale_selected_head_diameters(NsModel* model, float percent, float min_radius)
{
    for (auto& s : spinesOf(model))
        if (s->is_selected)
            s->head_diameter = 2.0 * std::max(double(min_radius), s->head_diameter * 0.5 * percent / 100.0);
}

int32_t ns_model_any_selected_auto_invalid(NsModel* model)
{
    for (auto& s : spinesOf(model))
        if (s->is_auto && s->is_selected && s->type == 0)
            return 1;
    return 0;
}

NsSpinePos ns_model_last_manual_spine(NsModel* model)
{
    SpineList& list = spinesOf(model);
    for (auto it = list.end(); it != list.begin();) {
        --it;
        if (!(*it)->is_auto)
            return it;
    }
    return list.end();
}

NsError ns_model_collect_selected_spines(NsModel* model, NsList* list)
{
    for (auto& s : spinesOf(model))
        if (s->is_selected) {
            const NsError e = ns_list_push_back(list, s.get());
            if (ns_error_is_failure(e))
                return e;
        }
    return 0;
}

NsError ns_model_select_spines_in_box(NsModel* model, const NsAABBox3d* box)
{
    return toggleSpines(model, [box](const NsSpine& s) { return ns_aabbox3d_intersects_aabbox(&s.bounds, box); });
}

NsError ns_model_select_spines_in_view_rect(NsModel* model, const int32_t* rect, const NsProjector* view, int32_t style)
{
    return toggleSpines(model, [&](const NsSpine& s) {
        double r = 0;
        if (style >= 3 && style <= 6)
            r = s.head_diameter * 0.5;
        else if (style == 1 || style == 2)
            r = s.type == NS_SPINE_THIN ? 0.135 : s.type == NS_SPINE_MUSHROOM ? 0.165 : 0.15;
        const NsSphered sphere = {{s.position.x, s.position.y, s.position.z}, r};
        return ns_projector_sphere_intersects_rect(&sphere, rect, view);
    });
}

NsVoxelTable* ns_model_spines_voxel_table(NsModel* model) { return &model->spines->voxel_table; }
bool ns_model_spines_is_running(const NsModel* model) { return model->spines && model->spines->is_running; }

void ns_spines_make_colors()
{
    SpineColours& c = colours();
    if (!c.regenerate)
        return;
    ns_println("GENERATING SPINE RANDOM COLORS!");
    c.count = 1024;
    for (uint32_t& colour : c.table) {
        uint32_t r = uint32_t(ns_rand()) & 0xff, g = uint32_t(ns_rand()) & 0xff, b = uint32_t(ns_rand()) & 0xff;
        if (std::max({r, g, b}) < 128) {
            uint32_t* smaller = r <= g ? &r : &g;
            if (*smaller <= b)
                *smaller = (uint32_t(ns_rand()) & 0xff) | 0x80;
            else
                b = (uint32_t(ns_rand()) & 0xff) | 0x80;
        }
        colour = r | g << 8 | b << 16 | 255u << 24;
    }
}

uint64_t ns_spines_color_count() { return colours().count; }
const uint32_t* ns_spines_colors() { return colours().table; }
void ns_spines_set_regenerate_colors(bool flag) { colours().regenerate = flag; }
