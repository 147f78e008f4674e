#pragma once
// Picking in the 3-D view: a viewing ray against a box or a sphere, and a sphere projected through
// the view's matrices against a drag rectangle in window space.

#include "lib/QvNeuron/ns/src/std/nsgeometry.h"

#include <cstdint>

struct NsRay3d {
    NsPoint3d O;
    NsVector3d D;
};

struct NsProjector {
    double scale;
    int32_t viewport[4];
    const double* modelview;
    const double* projection;
};

bool ns_ray3d_intersects_aabbox3d(const NsRay3d* ray, const NsAABBox3d* box, NsPoint3d* out);
bool ns_ray3d_intersects_sphered(const NsRay3d* ray, const NsSphered* sphere, NsPoint3d* out);
// The viewport is given by the caller (what the view's context reports).
void ns_projector_init(NsProjector* projector, const double* modelview, const double* projection, const int32_t* viewport,
                       int32_t height, double near_plane, double fov);
// gluProject through column-ordered matrices; false when the point cannot be projected.
bool ns_project(double x, double y, double z, const double* modelview, const double* projection, const int32_t* viewport,
                double* wx, double* wy, double* wz);
bool ns_projector_sphere_intersects_rect(const NsSphered* sphere, const int32_t* rect, const NsProjector* projector);
