#include "lib/QvNeuron/ns/src/std/nsgeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

NsPoint3d* ns_point3d_set(NsPoint3d* p, double x, double y, double z) { return &(*p = {x, y, z}); }
NsVector3f* ns_vector3f_set(NsVector3f* v, float x, float y, float z) { return &(*v = {x, y, z}); }
NsPoint2f* ns_point2f_set(NsPoint2f* p, float x, float y) { return &(*p = {x, y}); }
NsVector4f* ns_vector4f_set(NsVector4f* v, float x, float y, float z, float w) { return &(*v = {x, y, z, w}); }
NsPoint3i* ns_point3i_set(NsPoint3i* p, int32_t x, int32_t y, int32_t z) { return &(*p = {x, y, z}); }
NsPoint3s* ns_point3s_set(NsPoint3s* p, int16_t x, int16_t y, int16_t z) { return &(*p = {x, y, z, p->w}); }
NsSphered* ns_sphered_set(NsSphered* s, double x, double y, double z, double r) { return &(*s = {{x, y, z}, r}); }
NsSpheref* ns_spheref_set(NsSpheref* s, float x, float y, float z, float r) { return &(*s = {x, y, z, r}); }
NsCircle2f* ns_circle2f_set(NsCircle2f* c, float x, float y, float r) { return &(*c = {x, y, r}); }
NsAABBox3d* ns_aabbox3d_set(NsAABBox3d* b, double x, double y, double z, double width, double height, double length)
{
    return &(*b = {{x, y, z}, width, height, length});
}
NsPoint3f* ns_point2f_to_point3f(const NsPoint2f* p, NsPoint3f* out) { return &(*out = {p->x, p->y, 0.0f}); }
NsPoint2f* ns_point3f_to_point2f(const NsPoint3f* p, NsPoint2f* out) { return &(*out = {p->x, p->y}); }
NsPoint3s* ns_point2s_to_point3s(const NsPoint2s* p, NsPoint3s* out) { return &(*out = {p->x, p->y, 0, 0}); }
NsPoint2s* ns_point3s_to_point2s(const NsPoint3s* p, NsPoint2s* out) { return &(*out = {p->x, p->y}); }
NsBox3s* ns_box3s_zero(NsBox3s* b) { return &(*b = {{0, 0, 0, 0}, {0, 0, 0, 0}}); }

uint32_t ns_float_to_bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float ns_bits_to_float(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

NsVector3f* ns_vector3f_add(NsVector3f* c, const NsVector3f* a, const NsVector3f* b)
{
    return &(*c = {a->x + b->x, a->y + b->y, a->z + b->z});
}
NsVector3f* ns_vector3f_sub(NsVector3f* c, const NsVector3f* a, const NsVector3f* b)
{
    return &(*c = {a->x - b->x, a->y - b->y, a->z - b->z});
}
NsVector3f* ns_vector3f_scale(NsVector3f* c, const NsVector3f* a, float s) { return &(*c = {a->x * s, a->y * s, a->z * s}); }
NsVector3f* ns_vector3f_cross(NsVector3f* c, const NsVector3f* a, const NsVector3f* b)
{
    const NsVector3f r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    return &(*c = r);
}
float ns_vector3f_dot(const NsVector3f* a, const NsVector3f* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
float ns_vector3f_mag(const NsVector3f* a) { return std::sqrt(ns_vector3f_dot(a, a)); }
NsVector3f* ns_vector3f_normalize(NsVector3f* a)
{
    const float m = ns_vector3f_mag(a);
    if (m > 0.0f)
        ns_vector3f_scale(a, a, 1.0f / m);
    return a;
}

double ns_vector3d_angle(const NsVector3d* a, const NsVector3d* b)
{
    const double dot = a->x * b->x + a->y * b->y + a->z * b->z;
    const double ma = std::sqrt(a->x * a->x + a->y * a->y + a->z * a->z);
    const double mb = std::sqrt(b->x * b->x + b->y * b->y + b->z * b->z);
    // The rounded cosine of parallel or opposite vectors often lies just beyond +-1, where acos
    // gives no number instead of 0 or pi.
    return std::acos(std::clamp(dot / (ma * mb), -1.0, 1.0));
}

float ns_vector3f_angle(const NsVector3f* a, const NsVector3f* b)
{
    return std::acos(std::clamp(ns_vector3f_dot(a, b) / (ns_vector3f_mag(a) * ns_vector3f_mag(b)), -1.0f, 1.0f));
}

float ns_point3f_distance(const NsPoint3f* a, const NsPoint3f* b)
{
    NsVector3f d;
    ns_vector3f_sub(&d, a, b);
    return ns_vector3f_mag(&d);
}

float ns_point3f_distance_to_line3f(const NsPoint3f* p, const NsLine3f* l)
{
    NsVector3f ba, ap, c;
    ns_vector3f_sub(&ba, &l->P2, &l->P1);
    ns_vector3f_sub(&ap, &l->P1, p);
    ns_vector3f_cross(&c, &ba, &ap);
    return ns_vector3f_mag(&c) / ns_vector3f_mag(&ba);
}

float ns_point3f_project_onto_line3f(const NsPoint3f* p, const NsLine3f* l, NsPoint3f* out)
{
    NsVector3f ba, pa;
    ns_vector3f_sub(&ba, &l->P2, &l->P1);
    ns_vector3f_sub(&pa, p, &l->P1);
    const float t = ns_vector3f_dot(&pa, &ba) / ns_vector3f_dot(&ba, &ba);
    NsVector3f step;
    ns_vector3f_scale(&step, &ba, t);
    ns_vector3f_add(out, &l->P1, &step);
    return t;
}

bool ns_point3f_projects_onto_line3f(const NsPoint3f* p, const NsLine3f* l)
{
    NsVector3f ba, pa;
    ns_vector3f_sub(&ba, &l->P2, &l->P1);
    ns_vector3f_sub(&pa, p, &l->P1);
    const float d = ns_vector3f_dot(&pa, &ba);
    return 0.0f <= d && d <= ns_vector3f_dot(&ba, &ba);
}

double ns_triangle3f_area(const NsPoint3f* a, const NsPoint3f* b, const NsPoint3f* c)
{
    NsVector3f ab, ac, x;
    ns_vector3f_sub(&ab, b, a);
    ns_vector3f_sub(&ac, c, a);
    ns_vector3f_cross(&x, &ab, &ac);
    return 0.5 * double(ns_vector3f_mag(&x));
}

NsLine2f* ns_line2f_from_points(NsLine2f* l, float x1, float y1, float x2, float y2)
{
    l->m = (y2 - y1) / (x2 - x1);
    l->b = y1 - l->m * x1;
    return l;
}

NsLine2d* ns_line2d_from_points(NsLine2d* l, double x1, double y1, double x2, double y2)
{
    l->m = (y2 - y1) / (x2 - x1);
    l->b = y1 - l->m * x1;
    return l;
}

float ns_line2f_y_at(const NsLine2f* l, float x) { return l->m * x + l->b; }
double ns_line2d_y_at(const NsLine2d* l, double x) { return l->m * x + l->b; }

NsPoint2f* ns_vector2f_from_segment_angle(NsPoint2f* out, float x1, float y1, float x2, float y2, float degrees)
{
    const float dx = x2 - x1, dy = y2 - y1;
    const float len = std::sqrt(dx * dx + dy * dy);
    const float a = std::acos(dx / len) + degrees * float(0.017453292519943295);
    out->x = std::cos(a);
    out->y = std::sin(a);
    if (dy < 0.0f)
        out->y = -out->y;
    return out;
}

int32_t ns_box3s_width(const NsBox3s* b) { return std::abs(int32_t(b->c2.x) - int32_t(b->c1.x)) + 1; }
int32_t ns_box3s_height(const NsBox3s* b) { return std::abs(int32_t(b->c2.y) - int32_t(b->c1.y)) + 1; }
int32_t ns_box3s_length(const NsBox3s* b) { return std::abs(int32_t(b->c2.z) - int32_t(b->c1.z)) + 1; }

NsPoint3d* ns_aabbox3d_origin(const NsAABBox3d* b, NsPoint3d* out) { return &(*out = b->O); }
NsPoint3d* ns_aabbox3d_min(const NsAABBox3d* b, NsPoint3d* out) { return &(*out = {b->O.x, b->O.y - b->height, b->O.z - b->length}); }
NsPoint3d* ns_aabbox3d_max(const NsAABBox3d* b, NsPoint3d* out) { return &(*out = {b->O.x + b->width, b->O.y, b->O.z}); }

NsPoint3d* ns_aabbox3d_corners(const NsAABBox3d* b, NsPoint3d* c)
{
    const double x = b->O.x, y = b->O.y, z = b->O.z, w = b->width, h = b->height, l = b->length;
    c[0] = {x, y, z};
    c[1] = {x + w, y, z};
    c[2] = {x, y - h, z};
    c[3] = {x + w, y - h, z};
    c[4] = {x, y, z - l};
    c[5] = {x + w, y, z - l};
    c[6] = {x, y - h, z - l};
    c[7] = {x + w, y - h, z - l};
    return c;
}

NsAABBox3d* ns_aabbox3d_scale(NsAABBox3d* out, const NsAABBox3d* b, double s)
{
    return &(*out = {b->O, b->width * s, b->height * s, b->length * s});
}

NsAABBox3d* ns_aabbox3d_translate(NsAABBox3d* out, const NsAABBox3d* b, double dx, double dy, double dz)
{
    return &(*out = {{b->O.x + dx, b->O.y + dy, b->O.z + dz}, b->width, b->height, b->length});
}
NsAABBox3d* ns_aabbox3d_translate_x(NsAABBox3d* out, const NsAABBox3d* b, double d) { return ns_aabbox3d_translate(out, b, d, 0, 0); }
NsAABBox3d* ns_aabbox3d_translate_y(NsAABBox3d* out, const NsAABBox3d* b, double d) { return ns_aabbox3d_translate(out, b, 0, d, 0); }
NsAABBox3d* ns_aabbox3d_translate_z(NsAABBox3d* out, const NsAABBox3d* b, double d) { return ns_aabbox3d_translate(out, b, 0, 0, d); }
NsAABBox3d* ns_aabbox3d_translate_xy(NsAABBox3d* out, const NsAABBox3d* b, double dx, double dy)
{
    return ns_aabbox3d_translate(out, b, dx, dy, 0);
}
NsAABBox3d* ns_aabbox3d_translate_xz(NsAABBox3d* out, const NsAABBox3d* b, double dx, double dz)
{
    return ns_aabbox3d_translate(out, b, dx, 0, dz);
}
NsAABBox3d* ns_aabbox3d_translate_yz(NsAABBox3d* out, const NsAABBox3d* b, double dy, double dz)
{
    return ns_aabbox3d_translate(out, b, 0, dy, dz);
}

NsAABBox3d* ns_aabbox3d_expand(NsAABBox3d* b, double d)
{
    b->O.x -= d;
    b->O.y += d;
    b->O.z += d;
    b->width += 2 * d;
    b->height += 2 * d;
    b->length += 2 * d;
    return b;
}

bool ns_aabbox3d_intersects_aabbox(const NsAABBox3d* a, const NsAABBox3d* b)
{
    return a->O.x <= b->O.x + b->width && b->O.x <= a->O.x + a->width && a->O.y - a->height <= b->O.y &&
           b->O.y - b->height <= a->O.y && a->O.z - a->length <= b->O.z && b->O.z - b->length <= a->O.z;
}

void ns_aabbox3d_render_corners(const NsAABBox3d* b, NsLineFunc line, void* user)
{
    ns_aabbox3d_render_corners_ex(b, line, user, b->width * 0.25, b->height * 0.25, b->length * 0.25);
}

void ns_aabbox3d_render_corners_ex(const NsAABBox3d* b, NsLineFunc line, void* user, double tx, double ty, double tz)
{
    NsPoint3d c[8];
    ns_aabbox3d_corners(b, c);
    for (int i = 0; i < 8; ++i) {
        const double sx = (i & 1) ? -tx : tx;   // x+width side ticks toward -x
        const double sy = (i & 2) ? ty : -ty;   // y-height side ticks toward +y
        const double sz = (i & 4) ? tz : -tz;   // z-length side ticks toward +z
        NsPoint3d e = {c[i].x + sx, c[i].y, c[i].z};
        line(user, &c[i], &e);
        e = {c[i].x, c[i].y + sy, c[i].z};
        line(user, &c[i], &e);
        e = {c[i].x, c[i].y, c[i].z + sz};
        line(user, &c[i], &e);
    }
}

namespace {

inline double geomAxisGap(double v, double lo, double hi)
{
    if (v < lo)
        return (lo - v) * (lo - v);
    if (v > hi)
        return (v - hi) * (v - hi);
    return 0.0;
}

inline double geomDist2(const NsPoint3d& a, const NsPoint3d& b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

} // namespace

bool ns_sphered_intersects_aabbox(const NsSphered* s, const NsAABBox3d* b)
{
    NsPoint3d lo, hi;
    ns_aabbox3d_min(b, &lo);
    ns_aabbox3d_max(b, &hi);
    const double d = geomAxisGap(s->O.x, lo.x, hi.x) + geomAxisGap(s->O.y, lo.y, hi.y) + geomAxisGap(s->O.z, lo.z, hi.z);
    return d <= s->r * s->r;
}

bool ns_sphered_intersects_sphered(const NsSphered* a, const NsSphered* b)
{
    return (a->r + b->r) * (a->r + b->r) > geomDist2(a->O, b->O);
}

bool ns_spheref_intersects_spheref(const NsSpheref* a, const NsSpheref* b)
{
    const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return (a->r + b->r) * (a->r + b->r) > dx * dx + dy * dy + dz * dz;
}

bool ns_sphered_intersects_conical_frustumd(const NsSphered* s, const NsConicalFrustumd* f)
{
    const double R = s->r;
    const NsPoint3d& A = f->C1;
    const NsPoint3d& B = f->C2;
    const double len = std::sqrt(geomDist2(A, B));
    if (len <= double(1e-5f)) {
        const bool a = f->r1 > f->r2;
        const double r = a ? f->r1 : f->r2;
        return (r + R) * (r + R) > geomDist2(s->O, a ? A : B);
    }
    const NsPoint3d dir = {(B.x - A.x) / len, (B.y - A.y) / len, (B.z - A.z) / len};
    double t = 0.0;
    for (;;) {
        const NsPoint3d P = {A.x + t * dir.x, A.y + t * dir.y, A.z + t * dir.z};
        const double u = std::min(1.0, t / len);
        const double r = u * f->r2 + (1.0 - u) * f->r1;
        if ((1.05 * r + R) * (1.05 * r + R) > geomDist2(s->O, P))
            return true;
        if (std::fabs(r) <= double(1e-5f))
            return false;
        if (t / len >= 1.0)
            return false;
        t += r * 0.5;
    }
}

bool ns_circle2d_intersects_rect2i(const NsCircle2d* c, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const double d = geomAxisGap(c->x, x1, x2) + geomAxisGap(c->y, y1, y2);
    return c->r * c->r >= d;
}

NsMatrix44f* ns_matrix44f_identity(NsMatrix44f* m)
{
    for (int i = 0; i < 16; ++i)
        m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    return m;
}

NsMatrix44f* ns_matrix44f_mul(NsMatrix44f* c, const NsMatrix44f* a, const NsMatrix44f* b)
{
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a->m[4 * r + k] * b->m[4 * k + col];
            c->m[4 * r + col] = s;
        }
    return c;
}

NsPoint3f* ns_matrix44f_transform_point3f(NsPoint3f* out, const NsMatrix44f* m, const NsPoint3f* p)
{
    const float* e = m->m;
    const NsPoint3f r = {e[0] * p->x + e[1] * p->y + e[2] * p->z + e[3], e[4] * p->x + e[5] * p->y + e[6] * p->z + e[7],
                         e[8] * p->x + e[9] * p->y + e[10] * p->z + e[11]};
    return &(*out = r);
}

NsMatrix44f* ns_matrix44f_rotation_x(NsMatrix44f* m, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    ns_matrix44f_identity(m);
    m->m[5] = c;
    m->m[6] = -s;
    m->m[9] = s;
    m->m[10] = c;
    return m;
}

NsMatrix44f* ns_matrix44f_rotation_y(NsMatrix44f* m, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    ns_matrix44f_identity(m);
    m->m[0] = c;
    m->m[2] = s;
    m->m[8] = -s;
    m->m[10] = c;
    return m;
}

NsMatrix44f* ns_matrix44f_rotation_z(NsMatrix44f* m, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    ns_matrix44f_identity(m);
    m->m[0] = c;
    m->m[1] = -s;
    m->m[4] = s;
    m->m[5] = c;
    return m;
}
