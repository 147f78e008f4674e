#include "lib/QvNeuron/ns/src/gui/nsinteractor.h"

#include <cmath>
#include <cstring>

namespace {

NsCameraCaptureHook g_captureHook = nullptr;

void setIdentity(float m[16])
{
    for (int k = 0; k < 16; ++k)
        m[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

} // namespace

void ns_gl_camera_init(_Interactor* c)
{
    setIdentity(c->rotation);
    c->mode = NS_GL_CAMERA_ROTATE;
    c->translateSpeed = 0.01f;
    c->rotateSpeed = 0.1f;
    c->tx = c->ty = c->tz = 0.0f;
    c->lastX = c->lastY = 0;
    c->active = 0;
    c->width = c->height = 0;
    c->spare[0] = c->spare[1] = 0.0f;
}

void ns_gl_camera_set_translate_speed(_Interactor* c, float speed) { c->translateSpeed = speed; }
void ns_gl_camera_set_rotate_speed(_Interactor* c, float speed) { c->rotateSpeed = speed; }
int32_t ns_gl_camera_mode(const _Interactor* c) { return c->mode; }
void ns_gl_camera_set_mode(_Interactor* c, int32_t mode) { c->mode = mode; }

void ns_gl_camera_set_size(_Interactor* c, int32_t width, int32_t height)
{
    c->width = width;
    c->height = height;
}

void ns_gl_camera_set_capture_hook(NsCameraCaptureHook hook) { g_captureHook = hook; }

void ns_gl_camera_begin(_Interactor* c, void* window, int32_t x, int32_t y)
{
    c->lastX = x;
    c->lastY = y;
    c->active = 1;
    c->savedMode = c->mode;
    if (g_captureHook)
        g_captureHook(window);
}

void ns_gl_camera_end(_Interactor* c)
{
    c->active = 0;
    c->mode = c->savedMode;
}

int32_t ns_gl_camera_motion(_Interactor* c, int32_t x, int32_t y)
{
    if (!c->active)
        return 0;
    const int32_t dx = x - c->lastX, dy = y - c->lastY;
    float* m = c->rotation;
    switch (c->mode) {
    case NS_GL_CAMERA_ROTATE: {
        // Both axes are rows of the matrix before the step: the screen's horizontal and vertical
        // axes in model coordinates, so a drag turns the scene as seen, whatever it was turned to.
        const float a[3] = {m[0], m[4], m[8]}, b[3] = {m[1], m[5], m[9]};
        ns_matrix44f_post_rotate(m, -float(dy) * c->rotateSpeed, a[0], a[1], a[2]);
        ns_matrix44f_post_rotate(m, float(dx) * c->rotateSpeed, b[0], b[1], b[2]);
        break;
    }
    case NS_GL_CAMERA_TRANSLATE:
        c->tx -= c->translateSpeed * float(dx);
        c->ty -= c->translateSpeed * float(dy);
        break;
    case NS_GL_CAMERA_ZOOM:
        c->tz += c->translateSpeed * float(dy);
        break;
    case NS_GL_CAMERA_ROLL: {
        const int32_t hw = c->width / 2, hh = c->height / 2;
        float angle = 0.0f;
        if (c->lastX - hw != 0 && x != hw)
            angle = float((std::atan2(double(c->lastY + hh), double(c->lastX - hw)) -
                           std::atan2(double(y + hh), double(x - hw))) *
                          180.0 / 3.141593);
        const float axis[3] = {m[2], m[6], m[10]};
        ns_matrix44f_post_rotate(m, -angle, axis[0], axis[1], axis[2]);
        break;
    }
    default:
        break;
    }
    c->lastX = x;
    c->lastY = y;
    return 1;
}

void ns_gl_camera_matrix(const _Interactor* c, double out[16])
{
    double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -double(c->tx), -double(c->ty), -double(c->tz), 1};
    double r[16];
    for (int k = 0; k < 16; ++k)
        r[k] = double(c->rotation[k]);
    ns_matrix44d_mul(out, t, r);
}

void ns_matrix44f_post_rotate(float m[16], float degrees, float x, float y, float z)
{
    double ax = x, ay = y, az = z;
    const double mag = std::sqrt(ax * ax + ay * ay + az * az);
    // The fixed-function stack leaves the matrix alone for a degenerate axis; so do we.
    if (!(mag > 1e-4))
        return;
    ax /= mag, ay /= mag, az /= mag;
    const double rad = double(degrees) * M_PI / 180.0;
    const double s = std::sin(rad), co = std::cos(rad), k = 1.0 - co;
    // Column-major rotation about the unit axis.
    const double r[16] = {ax * ax * k + co,      ay * ax * k + az * s, az * ax * k - ay * s, 0,
                          ax * ay * k - az * s, ay * ay * k + co,      az * ay * k + ax * s, 0,
                          ax * az * k + ay * s, ay * az * k - ax * s, az * az * k + co,      0,
                          0,                    0,                     0,                    1};
    double a[16], c[16];
    for (int i = 0; i < 16; ++i)
        a[i] = m[i];
    ns_matrix44d_mul(c, a, r);
    for (int i = 0; i < 16; ++i)
        m[i] = float(c[i]);
}

void ns_matrix44d_mul(double c[16], const double a[16], const double b[16])
{
    double t[16];
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += a[k * 4 + row] * b[col * 4 + k];
            t[col * 4 + row] = s;
        }
    std::memcpy(c, t, sizeof t);
}

bool ns_matrix44d_invert(double out[16], const double m[16])
{
    // Gauss-Jordan with partial pivoting on a row-major copy [A | I].
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) {
            a[r][col] = m[col * 4 + r];
            a[r][col + 4] = (r == col) ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (!(std::fabs(a[pivot][col]) > 0.0) || !std::isfinite(a[pivot][col]))
            return false;
        if (pivot != col)
            for (int k = 0; k < 8; ++k)
                std::swap(a[pivot][k], a[col][k]);
        const double p = a[col][col];
        for (int k = 0; k < 8; ++k)
            a[col][k] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            const double f = a[r][col];
            if (f != 0.0)
                for (int k = 0; k < 8; ++k)
                    a[r][k] -= f * a[col][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            out[col * 4 + r] = a[r][col + 4];
    return true;
}

bool ns_unproject(double wx, double wy, double wz, const double* modelview, const double* projection,
                  const int32_t* viewport, NsPoint3d* out)
{
    if (viewport[2] == 0 || viewport[3] == 0)
        return false;
    double pm[16], inv[16];
    ns_matrix44d_mul(pm, projection, modelview);
    if (!ns_matrix44d_invert(inv, pm))
        return false;
    const double in[4] = {(wx - viewport[0]) / viewport[2] * 2.0 - 1.0, (wy - viewport[1]) / viewport[3] * 2.0 - 1.0,
                          wz * 2.0 - 1.0, 1.0};
    double o[4];
    for (int r = 0; r < 4; ++r)
        o[r] = inv[r] * in[0] + inv[4 + r] * in[1] + inv[8 + r] * in[2] + inv[12 + r] * in[3];
    if (o[3] == 0.0 || !std::isfinite(o[3]))
        return false;
    *out = {o[0] / o[3], o[1] / o[3], o[2] / o[3]};
    return true;
}

bool mainRaySegmentFromWindowPoint(int32_t x, int32_t y, const double* modelview, const double* projection,
                                   const int32_t* viewport, NsRay3d* ray, NsSegment3d* segment)
{
    const double wy = double(viewport[3]) - 1.0 - double(y);
    NsPoint3d nearP, farP;
    if (!ns_unproject(double(x), wy, 0.0, modelview, projection, viewport, &nearP) ||
        !ns_unproject(double(x), wy, 1.0, modelview, projection, viewport, &farP))
        return false;
    const double dx = farP.x - nearP.x, dy = farP.y - nearP.y, dz = farP.z - nearP.z;
    const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(len > 0.0) || !std::isfinite(len))
        return false;
    ray->O = nearP;
    ray->D = {dx / len, dy / len, dz / len};
    if (segment) {
        segment->P1 = nearP;
        segment->P2 = farP;
    }
    return true;
}

bool mainRayFromWindowPoint(int32_t x, int32_t y, const double* modelview, const double* projection,
                            const int32_t* viewport, NsRay3d* ray)
{
    return mainRaySegmentFromWindowPoint(x, y, modelview, projection, viewport, ray, nullptr);
}
