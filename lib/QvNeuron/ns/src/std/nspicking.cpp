#include "lib/QvNeuron/ns/src/std/nspicking.h"

#include <cmath>

bool ns_ray3d_intersects_aabbox3d(const NsRay3d* ray, const NsAABBox3d* box, NsPoint3d* out)
{
    NsPoint3d lo, hi;
    ns_aabbox3d_min(box, &lo);
    ns_aabbox3d_max(box, &hi);
    const double o[3] = {ray->O.x, ray->O.y, ray->O.z}, d[3] = {ray->D.x, ray->D.y, ray->D.z};
    const double mn[3] = {lo.x, lo.y, lo.z}, mx[3] = {hi.x, hi.y, hi.z};
    double plane[3] = {0, 0, 0};
    bool candidate[3] = {false, false, false};
    bool inside = true;
    for (int a = 0; a < 3; ++a) {
        if (o[a] < mn[a]) {
            plane[a] = mn[a];
            candidate[a] = true;
            inside = false;
        } else if (o[a] > mx[a]) {
            plane[a] = mx[a];
            candidate[a] = true;
            inside = false;
        }
    }
    if (inside) {
        *out = ray->O;
        return true;
    }
    double t[3];
    for (int a = 0; a < 3; ++a)
        t[a] = (candidate[a] && std::fabs(d[a]) > 1e-7) ? (plane[a] - o[a]) / d[a] : -1.0;
    int which = 0;
    if (t[1] > t[which])
        which = 1;
    if (t[2] > t[0] && t[2] > t[1])
        which = 2;
    if (t[which] < 0.0)
        return false;
    double hit[3];
    for (int a = 0; a < 3; ++a) {
        if (a == which) {
            hit[a] = plane[a];
        } else {
            hit[a] = o[a] + t[which] * d[a];
            if (hit[a] < mn[a] || hit[a] > mx[a])
                return false;
        }
    }
    *out = {hit[0], hit[1], hit[2]};
    return true;
}

bool ns_ray3d_intersects_sphered(const NsRay3d* ray, const NsSphered* sphere, NsPoint3d* out)
{
    const NsVector3d d = {ray->O.x - sphere->O.x, ray->O.y - sphere->O.y, ray->O.z - sphere->O.z};
    const double b = 2.0 * (ray->D.x * d.x + ray->D.y * d.y + ray->D.z * d.z);
    const double c = d.x * d.x + d.y * d.y + d.z * d.z - sphere->r * sphere->r;
    const double disc = b * b - 4.0 * c;
    if (disc < 0.0)
        return false;
    const double root = std::sqrt(disc);
    const double t1 = (root - b) / 2.0, t2 = (-b - root) / 2.0;
    if (t1 < 0.0)
        return false;
    const double t = (t2 >= 0.0 && t2 <= t1) ? t2 : t1;
    *out = {ray->O.x + t * ray->D.x, ray->O.y + t * ray->D.y, ray->O.z + t * ray->D.z};
    return true;
}

void ns_projector_init(NsProjector* p, const double* modelview, const double* projection, const int32_t* viewport,
                       int32_t height, double near_plane, double fov)
{
    for (int i = 0; i < 4; ++i)
        p->viewport[i] = viewport[i];
    p->modelview = modelview;
    p->projection = projection;
    p->scale = double(height) / (2.0 * near_plane * std::tan(fov * M_PI / 180.0 * 0.5));
}

bool ns_project(double x, double y, double z, const double* m, const double* p, const int32_t* viewport, double* wx,
                double* wy, double* wz)
{
    const double in[4] = {x, y, z, 1.0};
    double eye[4], clip[4];
    for (int r = 0; r < 4; ++r)
        eye[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
    for (int r = 0; r < 4; ++r)
        clip[r] = p[r] * eye[0] + p[4 + r] * eye[1] + p[8 + r] * eye[2] + p[12 + r] * eye[3];
    if (clip[3] == 0.0)
        return false;
    const double nx = clip[0] / clip[3], ny = clip[1] / clip[3], nz = clip[2] / clip[3];
    *wx = double(viewport[0]) + (nx * 0.5 + 0.5) * double(viewport[2]);
    *wy = double(viewport[1]) + (ny * 0.5 + 0.5) * double(viewport[3]);
    *wz = nz * 0.5 + 0.5;
    return true;
}

bool ns_projector_sphere_intersects_rect(const NsSphered* sphere, const int32_t* rect, const NsProjector* p)
{
    double x, y, depth;
    if (!ns_project(sphere->O.x, sphere->O.y, sphere->O.z, p->modelview, p->projection, p->viewport, &x, &y, &depth))
        return false;
    if (depth < 0.0 || depth > 1.0)
        return false;
    const NsCircle2d disc = {x, double(p->viewport[3]) - y - 1.0, (1.0 - depth) * p->scale * sphere->r};
    return ns_circle2d_intersects_rect2i(&disc, rect[0], rect[1], rect[2], rect[3]);
}
