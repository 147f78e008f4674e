#pragma once
// Points, vectors, boxes, spheres, lines and 4x4 matrices in voxel and client space, with the
// tests and measures the ray bursts, the sampler and the picking use. Nothing allocates or fails;
// the set functions fill their first argument and return it.

#include <cstdint>

struct NsPoint3d { double x, y, z; };
using NsVector3d = NsPoint3d;
struct NsPoint3f { float x, y, z; };
using NsVector3f = NsPoint3f;
struct NsVector4f { float x, y, z, w; };
struct NsPoint2f { float x, y; };
struct NsPoint3i { int32_t x, y, z; };
struct NsPoint3s { int16_t x, y, z, w; };
struct NsPoint2s { int16_t x, y; };
struct NsBox3s { NsPoint3s c1, c2; };
struct NsAABBox3d { NsPoint3d O; double width, height, length; };
struct NsSphered { NsPoint3d O; double r; };
struct NsSpheref { float x, y, z, r; };
struct NsConicalFrustumd { NsPoint3d C1, C2; double r1, r2; };
struct NsLine3f { NsPoint3f P1, P2; };
struct NsLine2f { float m, b; };
struct NsLine2d { double m, b; };
struct NsMatrix44f { float m[16]; };
struct NsCircle2d { double x, y, r; };
struct NsCircle2f { float x, y, r; };

NsPoint3d* ns_point3d_set(NsPoint3d* p, double x, double y, double z);
NsVector3f* ns_vector3f_set(NsVector3f* v, float x, float y, float z);
NsPoint2f* ns_point2f_set(NsPoint2f* p, float x, float y);
NsVector4f* ns_vector4f_set(NsVector4f* v, float x, float y, float z, float w);
NsPoint3i* ns_point3i_set(NsPoint3i* p, int32_t x, int32_t y, int32_t z);
NsPoint3s* ns_point3s_set(NsPoint3s* p, int16_t x, int16_t y, int16_t z);
NsSphered* ns_sphered_set(NsSphered* s, double x, double y, double z, double r);
NsSpheref* ns_spheref_set(NsSpheref* s, float x, float y, float z, float r);
NsCircle2f* ns_circle2f_set(NsCircle2f* c, float x, float y, float r);
NsAABBox3d* ns_aabbox3d_set(NsAABBox3d* b, double x, double y, double z, double width, double height, double length);
NsPoint3f* ns_point2f_to_point3f(const NsPoint2f* p, NsPoint3f* out);
NsPoint2f* ns_point3f_to_point2f(const NsPoint3f* p, NsPoint2f* out);
NsPoint3s* ns_point2s_to_point3s(const NsPoint2s* p, NsPoint3s* out);
NsPoint2s* ns_point3s_to_point2s(const NsPoint3s* p, NsPoint2s* out);
NsBox3s* ns_box3s_zero(NsBox3s* b);
uint32_t ns_float_to_bits(float f);
float ns_bits_to_float(uint32_t bits);

// Vector arithmetic of the single-precision records.
NsVector3f* ns_vector3f_add(NsVector3f* c, const NsVector3f* a, const NsVector3f* b);
NsVector3f* ns_vector3f_sub(NsVector3f* c, const NsVector3f* a, const NsVector3f* b);
NsVector3f* ns_vector3f_scale(NsVector3f* c, const NsVector3f* a, float s);
NsVector3f* ns_vector3f_cross(NsVector3f* c, const NsVector3f* a, const NsVector3f* b);
float ns_vector3f_dot(const NsVector3f* a, const NsVector3f* b);
float ns_vector3f_mag(const NsVector3f* a);
NsVector3f* ns_vector3f_normalize(NsVector3f* a);

double ns_vector3d_angle(const NsVector3d* a, const NsVector3d* b);
float ns_vector3f_angle(const NsVector3f* a, const NsVector3f* b);
float ns_point3f_distance(const NsPoint3f* a, const NsPoint3f* b);
float ns_point3f_distance_to_line3f(const NsPoint3f* p, const NsLine3f* l);
float ns_point3f_project_onto_line3f(const NsPoint3f* p, const NsLine3f* l, NsPoint3f* out);
bool ns_point3f_projects_onto_line3f(const NsPoint3f* p, const NsLine3f* l);
double ns_triangle3f_area(const NsPoint3f* a, const NsPoint3f* b, const NsPoint3f* c);
NsLine2f* ns_line2f_from_points(NsLine2f* l, float x1, float y1, float x2, float y2);
NsLine2d* ns_line2d_from_points(NsLine2d* l, double x1, double y1, double x2, double y2);
float ns_line2f_y_at(const NsLine2f* l, float x);
double ns_line2d_y_at(const NsLine2d* l, double x);
NsPoint2f* ns_vector2f_from_segment_angle(NsPoint2f* out, float x1, float y1, float x2, float y2, float degrees);

int32_t ns_box3s_width(const NsBox3s* b);
int32_t ns_box3s_height(const NsBox3s* b);
int32_t ns_box3s_length(const NsBox3s* b);
NsPoint3d* ns_aabbox3d_origin(const NsAABBox3d* b, NsPoint3d* out);
NsPoint3d* ns_aabbox3d_min(const NsAABBox3d* b, NsPoint3d* out);
NsPoint3d* ns_aabbox3d_max(const NsAABBox3d* b, NsPoint3d* out);
NsPoint3d* ns_aabbox3d_corners(const NsAABBox3d* b, NsPoint3d* corners);
NsAABBox3d* ns_aabbox3d_scale(NsAABBox3d* out, const NsAABBox3d* b, double s);
NsAABBox3d* ns_aabbox3d_translate(NsAABBox3d* out, const NsAABBox3d* b, double dx, double dy, double dz);
NsAABBox3d* ns_aabbox3d_translate_x(NsAABBox3d* out, const NsAABBox3d* b, double d);
NsAABBox3d* ns_aabbox3d_translate_y(NsAABBox3d* out, const NsAABBox3d* b, double d);
NsAABBox3d* ns_aabbox3d_translate_z(NsAABBox3d* out, const NsAABBox3d* b, double d);
NsAABBox3d* ns_aabbox3d_translate_xy(NsAABBox3d* out, const NsAABBox3d* b, double dx, double dy);
NsAABBox3d* ns_aabbox3d_translate_xz(NsAABBox3d* out, const NsAABBox3d* b, double dx, double dz);
NsAABBox3d* ns_aabbox3d_translate_yz(NsAABBox3d* out, const NsAABBox3d* b, double dy, double dz);
NsAABBox3d* ns_aabbox3d_expand(NsAABBox3d* b, double d);
bool ns_aabbox3d_intersects_aabbox(const NsAABBox3d* a, const NsAABBox3d* b);
using NsLineFunc = void (*)(void* user, const NsPoint3d* from, const NsPoint3d* to);
void ns_aabbox3d_render_corners(const NsAABBox3d* b, NsLineFunc line, void* user);
void ns_aabbox3d_render_corners_ex(const NsAABBox3d* b, NsLineFunc line, void* user, double tx, double ty, double tz);

bool ns_sphered_intersects_aabbox(const NsSphered* s, const NsAABBox3d* b);
bool ns_sphered_intersects_sphered(const NsSphered* a, const NsSphered* b);
bool ns_spheref_intersects_spheref(const NsSpheref* a, const NsSpheref* b);
bool ns_sphered_intersects_conical_frustumd(const NsSphered* s, const NsConicalFrustumd* f);
bool ns_circle2d_intersects_rect2i(const NsCircle2d* c, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

NsMatrix44f* ns_matrix44f_identity(NsMatrix44f* m);
NsMatrix44f* ns_matrix44f_mul(NsMatrix44f* c, const NsMatrix44f* a, const NsMatrix44f* b);
NsPoint3f* ns_matrix44f_transform_point3f(NsPoint3f* out, const NsMatrix44f* m, const NsPoint3f* p);
NsMatrix44f* ns_matrix44f_rotation_x(NsMatrix44f* m, float angle);
NsMatrix44f* ns_matrix44f_rotation_y(NsMatrix44f* m, float angle);
NsMatrix44f* ns_matrix44f_rotation_z(NsMatrix44f* m, float angle);
