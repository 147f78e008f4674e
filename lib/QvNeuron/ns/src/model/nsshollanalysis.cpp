#include "lib/QvNeuron/ns/src/model/nsshollanalysis.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-octree.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/model/nsnumericlocale.h"
#include "lib/QvNeuron/ns/src/std/nsgeometry.h"

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <new>
#include <unordered_set>

#undef NS_MODULE
#define NS_MODULE "lib/QvNeuron/ns/src/model/nsshollanalysis"

namespace {

float distanceTo(const float a[3], const float c[3])
{
    const float dx = a[0] - c[0], dy = a[1] - c[1], dz = a[2] - c[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

struct Root {
    double t;
    bool outer;
};

// The pieces of one edge inside one shell, by the roots of the segment on its two spheres.
void measureEdge(const NsConicalFrustumd& f, const double c[3], NsShollAnnulus* a)
{
    const double A[3] = {f.C1.x, f.C1.y, f.C1.z}, B[3] = {f.C2.x, f.C2.y, f.C2.z};
    const double D[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const double AC[3] = {A[0] - c[0], A[1] - c[1], A[2] - c[2]};
    const double qa = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
    if (!(qa > 0))
        return;   // an edge of zero length adds nothing
    const double qb = 2 * (D[0] * AC[0] + D[1] * AC[1] + D[2] * AC[2]);
    const double ac2 = AC[0] * AC[0] + AC[1] * AC[1] + AC[2] * AC[2];
    Root roots[4];
    int n = 0;
    for (const bool outer : {false, true}) {
        const double R = outer ? a->end_radius : a->start_radius;
        const double qc = ac2 - R * R;
        const double disc = qb * qb - 4 * qa * qc;
        if (disc < 0)
            continue;
        const double s = std::sqrt(disc);
        roots[n++] = Root{(-qb + s) / (2 * qa), outer};
        roots[n++] = Root{(-qb - s) / (2 * qa), outer};
    }
    // At most four roots: an insertion sort.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && roots[j].t < roots[j - 1].t; --j)
            std::swap(roots[j], roots[j - 1]);
    const double len = std::sqrt(qa);
    double length = 0, volume = 0, surface = 0;
    for (int i = 0; i + 1 < n; ++i) {
        if (!roots[i].outer && !roots[i + 1].outer)
            continue;
        const double lo = roots[i].t < 0 ? 0 : roots[i].t;
        const double hi = roots[i + 1].t > 1 ? 1 : roots[i + 1].t;
        if (!(hi > lo))
            continue;
        const double h = (hi - lo) * len;
        const double r1 = (1 - lo) * f.r1 + lo * f.r2, r2 = (1 - hi) * f.r1 + hi * f.r2;
        length += h;
        volume += M_PI / 3 * h * (r1 * r1 + r1 * r2 + r2 * r2);
        surface += M_PI * (r1 + r2) * std::sqrt((r1 - r2) * (r1 - r2) + h * h);
    }
    a->dendrite_length += length;
    a->dendrite_volume += volume;
    a->dendrite_surface_area += surface;
}

// The first annulus whose end lies beyond d (annuli are contiguous and ordered).
size_t firstEndingAfter(const std::vector<NsShollAnnulus>& annuli, double d)
{
    return size_t(std::upper_bound(annuli.begin(), annuli.end(), d,
                                   [](double x, const NsShollAnnulus& a) { return x < double(a.end_radius); }) -
                  annuli.begin());
}

} // namespace

void ns_sholl_analysis_construct(NsShollAnalysis* sholl) { sholl->annuli.clear(); }
void ns_sholl_analysis_destruct(NsShollAnalysis* sholl) { sholl->annuli.clear(); }
uint64_t ns_sholl_analysis_num_annuli(const NsShollAnalysis* sholl) { return sholl->annuli.size(); }
const float* ns_sholl_analysis_center(const NsShollAnalysis* sholl) { return sholl->center; }

NsError ns_sholl_analysis_run(NsShollAnalysis* sholl, NsModel* model, NsProgress* progress, float min_radius,
                              float max_radius, float radius_delta)
{
    sholl->annuli.clear();
    // The write names the columns after the classifier of the run that made the annuli: a run
    // that makes none has no classifier, whatever the previous run had.
    sholl->classifier = nullptr;
    sholl->model = model;
    sholl->min_radius = min_radius;
    sholl->max_radius = max_radius;
    sholl->radius_delta = radius_delta;
    sholl->progress = progress;
    sholl->annulus_count = 0;
    if (model->vertices.empty() || model->origins.empty()) {
        sholl->model = nullptr;
        sholl->progress = nullptr;
        return 0;
    }
    ns_println("Sholl PASSED Min Radius   = %f", double(min_radius));
    ns_println("Sholl PASSED Max Radius   = %f", double(max_radius));
    ns_println("Sholl PASSED Radius Delta = %f", double(radius_delta));
    ns_progress_set_title(progress, "Finding Sholl analysis maximum distance...");
    const NsModelVertex* o = model->origins.front();
    std::copy(o->position, o->position + 3, sholl->center);
    float farthest = -FLT_MAX;
    for (const auto& v : model->vertices) {
        const float d = distanceTo(v->position, sholl->center);
        v->saved_function = ns_float_to_bits(d);
        farthest = std::max(farthest, d + v->radius);
    }
    for (auto sp = ns_model_begin_spines(model); sp != ns_model_end_spines(model); ++sp) {
        NsVector3f p;
        ns_spine_get_position(sp, &p);
        const float xyz[3] = {p.x, p.y, p.z};
        const float d = distanceTo(xyz, sholl->center);
        ns_spine_set_sholl_distance(sp, d);
        farthest = std::max(farthest, d);
    }
    ns_println("Sholl Max Distance = %f", double(farthest));
    float& mn = sholl->min_radius;
    float& mx = sholl->max_radius;
    float& delta = sholl->radius_delta;
    if (farthest < mx)
        mx = farthest;
    if (mn > mx)
        std::swap(mn, mx);
    const float range = mx - mn;
    if (delta > range)
        delta = range;
    ns_println("Sholl ACTUAL Min Radius   = %f", double(mn));
    ns_println("Sholl ACTUAL Max Radius   = %f", double(mx));
    ns_println("Sholl ACTUAL Radius Delta = %f", double(delta));
    const float quotient = (mx - mn) / delta;
    double count = 0;
    if (std::isfinite(quotient) && quotient > 0) {
        count = std::ceil(double(quotient));
        // A range of a whole number of deltas (0 to 18.9 by 0.3) reaches the quotient through
        // the rounding of the float radii, which can leave it a few units of the last place
        // above that number: rounded up, that made one more shell of no width at the max radius
        // (or one starting beyond it). A quotient within that rounding of a whole number is
        // that number; the last shell still ends at the max radius, so nothing is left out.
        const double whole = count - 1;
        const double rounding = 2.0 * double(FLT_EPSILON) *
                                (1.0 + (std::fabs(double(mx)) + std::fabs(double(mn))) / double(range)) *
                                double(quotient);
        if (whole >= 1 && double(quotient) - whole <= rounding)
            count = whole;
    }
    // A tiny delta over a wide range would ask for more shells than memory holds.
    if (count > double(NS_SHOLL_MAX_ANNULI)) {
        sholl->model = nullptr;
        sholl->progress = nullptr;
        return ns_error_inval();
    }
    sholl->annulus_count = uint64_t(count);
    ns_println("Sholl # of Annuli = %llu", static_cast<unsigned long long>(sholl->annulus_count));
    try {
        sholl->annuli.resize(size_t(sholl->annulus_count));
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    sholl->classifier = ns_spines_classifier_current();
    const uint64_t classes = sholl->classifier ? ns_spines_classifier_num_classes(sholl->classifier) : 0;
    float start = mn, end = mn + delta;
    for (uint64_t k = 0; k < sholl->annulus_count; ++k) {
        NsShollAnnulus& a = sholl->annuli[k];
        if (sholl->classifier)
            a.class_counts.assign(classes, 0);
        a.index = k;
        a.start_radius = start;
        a.end_radius = k + 1 == sholl->annulus_count ? mx : end;
        start += delta;
        end += delta;
    }
    ns_progress_set_title(progress, "Running Sholl analysis on spines...");
    ns_progress_num_iters(progress, sholl->annuli.size());
    ns_progress_begin(progress);
    for (NsShollAnnulus& a : sholl->annuli) {
        if (ns_progress_cancelled(progress))
            break;
        for (auto sp = ns_model_begin_spines(model); sp != ns_model_end_spines(model); ++sp) {
            const float d = ns_spine_get_sholl_distance(sp);
            if (!(a.start_radius <= d && d < a.end_radius))
                continue;
            ++a.spine_count;
            const uint32_t t = ns_spine_get_type(sp);
            if (sholl->classifier) {
                if (t >= 1 && t <= classes)
                    ++a.class_counts[t - 1];
            } else if (t <= 4) {
                ++a.type_counts[t];
            }
        }
        ns_progress_next_iter(progress);
    }
    ns_progress_end(progress);
    if (ns_progress_cancelled(progress)) {
        sholl->model = nullptr;
        sholl->progress = nullptr;
        return 0;
    }

    ns_progress_set_title(progress, "Running Sholl analysis on dendrites...");
    ns_progress_num_iters(progress, model->origins.size());
    ns_progress_begin(progress);
    const double c[3] = {sholl->center[0], sholl->center[1], sholl->center[2]};
    std::vector<NsShollAnnulus>& annuli = sholl->annuli;
    try {
        std::unordered_set<const NsModelVertex*> seen;
        for (NsModelVertex* origin : model->origins) {
            if (ns_progress_cancelled(progress))
                break;
            if (!seen.insert(origin).second)
                continue;
            struct Step {
                NsModelVertex* v;
                NsModelVertex* parent;
            };
            std::vector<Step> stack{{origin, nullptr}};
            while (!stack.empty()) {
                const Step s = stack.back();
                stack.pop_back();
                NsModelVertex* v = s.v;
                if (v->edges.size() >= 3) {
                    const float d = ns_bits_to_float(uint32_t(v->saved_function));
                    const size_t k = firstEndingAfter(annuli, d);
                    if (k < annuli.size() && annuli[k].start_radius <= d)
                        ++annuli[k].branch_points;
                }
                std::vector<Step> children;
                for (NsModelEdgeLink& e : v->edges) {
                    if (e.dest == s.parent || !seen.insert(e.dest).second)
                        continue;
                    NsConicalFrustumd f;
                    ns_model_edge_to_frustum(&e, &f);
                    // Only the shells between the segment's nearest and farthest point from
                    // the centre can hold a piece of it.
                    const double A[3] = {f.C1.x, f.C1.y, f.C1.z}, D[3] = {f.C2.x - f.C1.x, f.C2.y - f.C1.y, f.C2.z - f.C1.z};
                    const double dd = D[0] * D[0] + D[1] * D[1] + D[2] * D[2];
                    double t = dd > 0 ? ((c[0] - A[0]) * D[0] + (c[1] - A[1]) * D[1] + (c[2] - A[2]) * D[2]) / dd : 0;
                    t = std::clamp(t, 0.0, 1.0);
                    const double nx = A[0] + t * D[0] - c[0], ny = A[1] + t * D[1] - c[1], nz = A[2] + t * D[2] - c[2];
                    const double near = std::sqrt(nx * nx + ny * ny + nz * nz);
                    // The farthest point is an end; its distance is taken in doubles as the
                    // roots are: the float Sholl distance of a vertex lying just beyond a
                    // shell's inner radius can fall short of it, and a nearly tangential
                    // edge then lost its piece beyond that radius.
                    const double ax = A[0] - c[0], ay = A[1] - c[1], az = A[2] - c[2];
                    const double bx = ax + D[0], by = ay + D[1], bz = az + D[2];
                    const double far = std::sqrt(std::max(ax * ax + ay * ay + az * az, bx * bx + by * by + bz * bz));
                    // A shell's roots are found even for a tangent edge: widen by a hair.
                    for (size_t k = near > 1e-9 ? firstEndingAfter(annuli, near * (1 - 1e-9)) : 0;
                         k < annuli.size() && double(annuli[k].start_radius) <= far * (1 + 1e-9) + 1e-9; ++k)
                        measureEdge(f, c, &annuli[k]);
                    children.push_back(Step{e.dest, v});
                }
                stack.insert(stack.end(), children.rbegin(), children.rend());
            }
            ns_progress_next_iter(progress);
        }
    } catch (const std::bad_alloc&) {
        return ns_error_nomem();
    }
    ns_progress_end(progress);
    sholl->model = nullptr;
    sholl->progress = nullptr;
    return 0;
}

namespace {

// The table is the job's result, not a diagnostic: it goes to the Log window (the library's
// output routine) whether or not the library's printing is switched on, which would otherwise
// drop it while the job reports success.
__attribute__((format(printf, 1, 2))) void shollTableAppend(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    (void)ns_platform_vfprint(stdout, format, args);
    va_end(args);
}

} // namespace

NsError ns_sholl_analysis_write(const NsShollAnalysis* sholl)
{
    NsCNumericScope numeric;
    NsSpinesClassifier* sc = sholl->classifier;
    if (sc) {
        const NsError e = ns_spines_classifier_create_lookup(sc);
        if (ns_error_is_failure(e))
            return e;
    }
    shollTableAppend("START-RADIUS\tEND-RADIUS\tDEND-LENGTH\tDEND-VOLUME\tDEND-SA\tBRANCH-POINTS\tSPINE-COUNT\t");
    if (!sc) {
        shollTableAppend("STUBBY-COUNT\tTHIN-COUNT\tMUSHROOM-COUNT\tOTHER-COUNT");
    } else {
        const uint64_t n = ns_spines_classifier_num_classes(sc);
        for (uint64_t v = 1; v <= n; ++v) {
            const char* class_name = ns_spines_classifier_lookup_class_name(sc, int32_t(v));
            // The report names the check and its place as the library has always written them,
            // whatever line of this file it now stands on.
            if (ns_ascii_streq(class_name, "N/A"))
                ns_verify_handler()("! ns_ascii_streq( class_name, \"N/A\" )",
                                    "ns::" NS_MODULE "::__FUNCTION__()::683", nullptr);
            std::string upper = class_name;
            for (char& ch : upper)
                if (ch >= 'a' && ch <= 'z')
                    ch = char(ch - 'a' + 'A');
            // The name is text, never a format.
            shollTableAppend("%s%s-COUNT", v > 1 ? "\t" : "", upper.c_str());
        }
    }
    shollTableAppend("\r");
    for (const NsShollAnnulus& a : sholl->annuli) {
        shollTableAppend("%.*f\t%.*f\t%.*f\t%.*f\t%.*f\t%d\t%d\t", 4, double(a.start_radius), 4, double(a.end_radius), 4,
                 a.dendrite_length, 4, a.dendrite_volume, 4, a.dendrite_surface_area, a.branch_points, a.spine_count);
        if (!sc)
            shollTableAppend("%d\t%d\t%d\t%d", a.type_counts[1], a.type_counts[2], a.type_counts[3], a.type_counts[4]);
        else
            for (size_t k = 0; k < a.class_counts.size(); ++k)
                shollTableAppend("%s%d", k ? "\t" : "", a.class_counts[k]);
        shollTableAppend("\n");
    }
    if (sc)
        ns_spines_classifier_destroy_lookup(sc);
    return 0;
}
