#pragma once
// The camera of the tracer's 3-D view: an accumulated rotation (column-major 4 x 4, element k is
// column k / 4, row k % 4), a translation applied in front of it, a drag mode and two speeds.
// Pointer positions are window pixels with y pointing up (the window passes x and -y). All of it
// is plain arithmetic: the rotations the fixed-function stack would form are formed here, so the
// camera needs no GL context. Also the unprojection of window points into pick rays.

#include "lib/QvNeuron/ns/src/std/nspicking.h"

#include <cstdint>

enum : int32_t {
    NS_GL_CAMERA_ROTATE = 1,
    NS_GL_CAMERA_TRANSLATE = 2,
    NS_GL_CAMERA_ZOOM = 3,
    NS_GL_CAMERA_ROLL = 4,
};

struct _Interactor {
    float rotation[16];
    int32_t width, height;
    int32_t savedMode;
    int32_t mode;
    float translateSpeed; // world units per pixel (translate, zoom)
    float rotateSpeed;    // degrees per pixel (rotate)
    float tx, ty, tz;
    int32_t lastX, lastY;
    int32_t active;
    float spare[2];
};

// Identity rotation, rotate mode, speeds 0.01 and 0.1, everything else 0; savedMode is kept.
void ns_gl_camera_init(_Interactor* camera);
void ns_gl_camera_set_translate_speed(_Interactor* camera, float speed);
void ns_gl_camera_set_rotate_speed(_Interactor* camera, float speed);
int32_t ns_gl_camera_mode(const _Interactor* camera);
void ns_gl_camera_set_mode(_Interactor* camera, int32_t mode);
void ns_gl_camera_set_size(_Interactor* camera, int32_t width, int32_t height);
// Starts a drag at (x, y) and remembers the mode, which the end restores. The window is handed to
// the capture hook (the 3-D window installs it) so the drag keeps the mouse.
void ns_gl_camera_begin(_Interactor* camera, void* window, int32_t x, int32_t y);
// One step of the drag to (x, y) in the current mode; 1 when a step was taken, 0 when no drag is
// active (nothing changes then).
int32_t ns_gl_camera_motion(_Interactor* camera, int32_t x, int32_t y);
// Ends the drag and restores the mode of its begin; the capture is left to the window.
void ns_gl_camera_end(_Interactor* camera);
// The matrix the camera multiplies onto the model-view: translation (-tx, -ty, -tz), then the
// rotation (column-major).
void ns_gl_camera_matrix(const _Interactor* camera, double out[16]);

using NsCameraCaptureHook = void (*)(void* window);
void ns_gl_camera_set_capture_hook(NsCameraCaptureHook hook);

// m := m x rotation of `degrees` about the axis (x, y, z), as glRotate forms it: the axis is
// normalised; an axis of (near) zero length leaves m unchanged.
void ns_matrix44f_post_rotate(float m[16], float degrees, float x, float y, float z);
// c := a x b for column-major matrices in double precision.
void ns_matrix44d_mul(double c[16], const double a[16], const double b[16]);
// Inverse of a column-major matrix; false when it is singular.
bool ns_matrix44d_invert(double out[16], const double m[16]);

// The object-space point under window point (wx, wy) at window depth wz (0 near, 1 far), as
// gluUnProject finds it: false when the matrices are singular or the point lies at infinity.
bool ns_unproject(double wx, double wy, double wz, const double* modelview, const double* projection,
                  const int32_t* viewport, NsPoint3d* out);

struct NsSegment3d {
    NsPoint3d P1, P2;
};
// The pick ray of a window point (x, y from the top left): unprojected at depths 0 and 1 with
// window y = viewport height - 1 - y; the origin is the near point, the direction the unit vector
// to the far point. With a segment, its ends are the near and far points. False when the
// unprojection fails or both points coincide (ray and segment are then left alone).
bool mainRaySegmentFromWindowPoint(int32_t x, int32_t y, const double* modelview, const double* projection,
                                   const int32_t* viewport, NsRay3d* ray, NsSegment3d* segment);
bool mainRayFromWindowPoint(int32_t x, int32_t y, const double* modelview, const double* projection,
                            const int32_t* viewport, NsRay3d* ray);
