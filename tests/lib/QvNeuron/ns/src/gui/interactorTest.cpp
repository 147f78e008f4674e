// The 3-D camera's steps and the pick-ray unprojection, against numpy transcriptions of the
// fixed-function products (glRotate, glTranslate, gluPerspective, gluUnProject).

#include "lib/QvNeuron/ns/src/gui/nsinteractor.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

namespace {

_Interactor freshCamera()
{
    _Interactor c;
    std::memset(&c, 0x5a, sizeof c);
    ns_gl_camera_init(&c);
    return c;
}

// The numpy side: the same steps on float64 matrices, column-major as GL stores them.
const char* const kCameraPeer = R"PY(# Everything in one function, so the C++ tools see no top-level names here.
def main():

    import sys, math
    import numpy as np

    def rot(deg, axis):
        a = np.array(axis, dtype=np.float64)
        n = np.linalg.norm(a)
        if not n > 1e-4:
            return np.eye(4)
        x, y, z = a / n
        c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
        k = 1 - c
        r = np.eye(4)
        r[:3, :3] = [[x*x*k + c, x*y*k - z*s, x*z*k + y*s],
                     [y*x*k + z*s, y*y*k + c, y*z*k - x*s],
                     [z*x*k - y*s, z*y*k + x*s, z*z*k + c]]
        return r

    w, h = 600, 400
    M = np.eye(4)          # row-major here; GL's element k is M[k % 4, k // 4]
    t = np.zeros(3)
    mode, last = 1, (0, 0)
    out = []
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if f[0] == 'mode':
            mode = int(f[1]); continue
        if f[0] == 'begin':
            last = (int(f[1]), int(f[2])); continue
        x, y = int(f[1]), int(f[2])
        dx, dy = x - last[0], y - last[1]
        if mode == 1:
            a, b = M[0, :3].copy(), M[1, :3].copy()
            M = M @ rot(-dy * 0.1, a) @ rot(dx * 0.1, b)
        elif mode == 2:
            t[0] -= 0.01 * dx; t[1] -= 0.01 * dy
        elif mode == 3:
            t[2] += 0.01 * dy
        elif mode == 4:
            hw, hh = w // 2, h // 2
            ang = 0.0
            if last[0] - hw != 0 and x != hw:
                ang = (math.atan2(last[1] + hh, last[0] - hw) - math.atan2(y + hh, x - hw)) * 180 / 3.141593
            M = M @ rot(-ang, M[2, :3].copy())
        last = (x, y)
    T = np.eye(4); T[:3, 3] = -t
    A = T @ M
    print(' '.join('%.9g' % v for v in M.T.reshape(16)))
    print(' '.join('%.9g' % v for v in t))
    print(' '.join('%.9g' % v for v in A.T.reshape(16)))

main()
)PY";

std::vector<double> numbers(const std::string& line)
{
    std::istringstream in(line);
    std::vector<double> v;
    double d;
    while (in >> d)
        v.push_back(d);
    return v;
}

} // namespace

TEST(Camera, InitialisationSetsTheDocumentedValuesAndKeepsSavedMode)
{
    _Interactor c;
    std::memset(&c, 0x5a, sizeof c);
    const int32_t saved = c.savedMode;
    ns_gl_camera_init(&c);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(c.rotation[k], (k % 5 == 0) ? 1.0f : 0.0f) << k;
    EXPECT_EQ(c.mode, 1);
    EXPECT_FLOAT_EQ(c.translateSpeed, 0.01f);
    EXPECT_FLOAT_EQ(c.rotateSpeed, 0.1f);
    EXPECT_EQ(c.tx, 0.0f);
    EXPECT_EQ(c.tz, 0.0f);
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.active, 0);
    EXPECT_EQ(c.lastX, 0);
    EXPECT_EQ(c.savedMode, saved);
}

TEST(Camera, MotionBeforeAnyBeginChangesNothing)
{
    _Interactor c = freshCamera();
    const _Interactor before = c;
    EXPECT_EQ(ns_gl_camera_motion(&c, 40, -17), 0);
    EXPECT_EQ(std::memcmp(&c, &before, sizeof c), 0);
}

TEST(Camera, TranslateAndZoomFollowTheSpeeds)
{
    _Interactor c = freshCamera();
    ns_gl_camera_set_mode(&c, NS_GL_CAMERA_TRANSLATE);
    ns_gl_camera_begin(&c, nullptr, 0, 0);
    EXPECT_EQ(ns_gl_camera_motion(&c, 10, -5), 1);
    EXPECT_FLOAT_EQ(c.tx, -0.1f);
    EXPECT_FLOAT_EQ(c.ty, 0.05f);
    EXPECT_EQ(c.lastX, 10);
    EXPECT_EQ(c.lastY, -5);
    ns_gl_camera_end(&c);

    ns_gl_camera_set_mode(&c, NS_GL_CAMERA_ZOOM);
    ns_gl_camera_begin(&c, nullptr, 3, 4);
    ASSERT_EQ(ns_gl_camera_motion(&c, 3, 12), 1);
    EXPECT_FLOAT_EQ(c.tz, 0.08f);
    ns_gl_camera_end(&c);
}

TEST(Camera, RotationStepsTurnAboutTheScreenAxes)
{
    // Ten pixels across turn one degree about the screen's vertical axis (y), ten down minus one
    // degree about the horizontal one (x).
    struct Case {
        int x, y;
        double angleDeg;
        int axis;
    } cases[] = {{10, 0, 1.0, 1}, {0, 10, -1.0, 0}, {-30, 0, -3.0, 1}};
    for (const Case& k : cases) {
        _Interactor c = freshCamera();
        ns_gl_camera_begin(&c, nullptr, 0, 0);
        ASSERT_EQ(ns_gl_camera_motion(&c, k.x, k.y), 1);
        const double a = k.angleDeg * M_PI / 180.0;
        const float* m = c.rotation;
        if (k.axis == 1) {
            EXPECT_NEAR(m[0], std::cos(a), 1e-6);
            EXPECT_NEAR(m[8], std::sin(a), 1e-6);  // column 2, row 0
            EXPECT_NEAR(m[2], -std::sin(a), 1e-6); // column 0, row 2
            EXPECT_NEAR(m[5], 1.0, 1e-7);
        } else {
            EXPECT_NEAR(m[5], std::cos(a), 1e-6);
            EXPECT_NEAR(m[6], std::sin(a), 1e-6);  // column 1, row 2
            EXPECT_NEAR(m[9], -std::sin(a), 1e-6); // column 2, row 1
            EXPECT_NEAR(m[0], 1.0, 1e-7);
        }
    }
}

TEST(Camera, RollIsZeroWhenThePreviousPositionIsOnTheCentreColumn)
{
    _Interactor c = freshCamera();
    ns_gl_camera_set_size(&c, 600, 400);
    ns_gl_camera_set_mode(&c, NS_GL_CAMERA_ROLL);
    ns_gl_camera_begin(&c, nullptr, 300, -50);
    const _Interactor before = c;
    ASSERT_EQ(ns_gl_camera_motion(&c, 420, -120), 1);
    EXPECT_EQ(std::memcmp(c.rotation, before.rotation, sizeof c.rotation), 0);
    // A new position on the centre column gives no roll either.
    ASSERT_EQ(ns_gl_camera_motion(&c, 300, -10), 1);
    EXPECT_EQ(std::memcmp(c.rotation, before.rotation, sizeof c.rotation), 0);
    // Away from it: from 45 to 135 degrees about the centre (y up, measured from -height / 2)
    // rolls the scene by 90 degrees about the view axis.
    ASSERT_EQ(ns_gl_camera_motion(&c, 300 + 100, -200 + 100), 1);
    ASSERT_EQ(ns_gl_camera_motion(&c, 300 - 100, -200 + 100), 1);
    EXPECT_NEAR(c.rotation[10], 1.0, 1e-6);
    EXPECT_NEAR(c.rotation[0], 0.0, 1e-6);
    EXPECT_NEAR(c.rotation[1], 1.0, 1e-6);
    EXPECT_NEAR(c.rotation[4], -1.0, 1e-6);
}

TEST(Camera, AModeSetDuringADragLastsOnlyForThatDrag)
{
    _Interactor c = freshCamera();
    ns_gl_camera_set_mode(&c, NS_GL_CAMERA_TRANSLATE);
    ns_gl_camera_begin(&c, nullptr, 5, 5);
    ns_gl_camera_set_mode(&c, NS_GL_CAMERA_ZOOM);
    ASSERT_EQ(ns_gl_camera_motion(&c, 5, 15), 1);
    EXPECT_FLOAT_EQ(c.tz, 0.1f);
    EXPECT_EQ(c.tx, 0.0f);
    ns_gl_camera_end(&c);
    EXPECT_EQ(ns_gl_camera_mode(&c), NS_GL_CAMERA_TRANSLATE);
    EXPECT_EQ(c.active, 0);
    // An unknown mode only advances the position.
    ns_gl_camera_set_mode(&c, 9);
    ns_gl_camera_begin(&c, nullptr, 0, 0);
    const float tz = c.tz;
    EXPECT_EQ(ns_gl_camera_motion(&c, 7, 8), 1);
    EXPECT_EQ(c.tz, tz);
    EXPECT_EQ(c.lastX, 7);
}

TEST(Camera, BeginHandsTheWindowToTheCaptureHook)
{
    static void* captured = nullptr;
    ns_gl_camera_set_capture_hook([](void* w) { captured = w; });
    _Interactor c = freshCamera();
    int window = 0;
    ns_gl_camera_begin(&c, &window, 1, 2);
    EXPECT_EQ(captured, &window);
    ns_gl_camera_set_capture_hook(nullptr);
}

TEST(Camera, LongDragsInEveryModeMatchNumpy)
{
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> step(-40, 40);
    std::ostringstream script;
    _Interactor c = freshCamera();
    ns_gl_camera_set_size(&c, 600, 400);
    for (int drag = 0; drag < 24; ++drag) {
        const int mode = 1 + drag % 4;
        int x = 300 + step(rng) * 3, y = -200 + step(rng) * 3;
        ns_gl_camera_set_mode(&c, mode);
        ns_gl_camera_begin(&c, nullptr, x, y);
        script << "mode " << mode << "\nbegin " << x << ' ' << y << '\n';
        for (int i = 0; i < 15; ++i) {
            x += step(rng), y += step(rng);
            ASSERT_EQ(ns_gl_camera_motion(&c, x, y), 1);
            script << "move " << x << ' ' << y << '\n';
        }
        ns_gl_camera_end(&c);
    }
    std::string out;
    ASSERT_TRUE(runPythonScript(kCameraPeer, script.str(), "", &out)) << out;
    std::istringstream lines(out);
    std::string rotLine, tLine, applyLine;
    std::getline(lines, rotLine);
    std::getline(lines, tLine);
    std::getline(lines, applyLine);
    const std::vector<double> r = numbers(rotLine), t = numbers(tLine), a = numbers(applyLine);
    ASSERT_EQ(r.size(), 16u);
    ASSERT_EQ(a.size(), 16u);
    // 360 float steps accumulate rounding; the numpy reference is exact to 1e-15.
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(c.rotation[k], r[k], 2e-4) << k;
    EXPECT_NEAR(c.tx, t[0], 1e-4);
    EXPECT_NEAR(c.ty, t[1], 1e-4);
    EXPECT_NEAR(c.tz, t[2], 1e-4);
    double applied[16];
    ns_gl_camera_matrix(&c, applied);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(applied[k], a[k], 3e-4) << k;
}

namespace {

void perspective(double m[16], double fovy, double aspect, double zn, double zf)
{
    const double f = 1.0 / std::tan(fovy * M_PI / 360.0);
    std::memset(m, 0, 16 * sizeof(double));
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zf + zn) / (zn - zf);
    m[11] = -1.0;
    m[14] = 2.0 * zf * zn / (zn - zf);
}

const char* const kUnprojectPeer = R"PY(# Everything in one function, so the C++ tools see no top-level names here.
def main():

    import sys
    import numpy as np
    vals = [float(v) for v in sys.stdin.read().split()]
    mv = np.array(vals[0:16]).reshape(4, 4).T
    pr = np.array(vals[16:32]).reshape(4, 4).T
    vp = vals[32:36]
    inv = np.linalg.inv(pr @ mv)
    pts = vals[36:]
    for i in range(0, len(pts), 2):
        x, y = pts[i], vp[3] - 1 - pts[i + 1]
        ends = []
        for z in (0.0, 1.0):
            v = np.array([(x - vp[0]) / vp[2] * 2 - 1, (y - vp[1]) / vp[3] * 2 - 1, 2 * z - 1, 1.0])
            o = inv @ v
            ends.append(o[:3] / o[3])
        d = ends[1] - ends[0]
        d = d / np.linalg.norm(d)
        print(' '.join('%.17g' % v for v in list(ends[0]) + list(d) + list(ends[1])))

main()
)PY";

} // namespace

TEST(PickRay, UnprojectionMatchesNumpyThroughATurnedCamera)
{
    _Interactor c = freshCamera();
    ns_gl_camera_begin(&c, nullptr, 0, 0);
    ns_gl_camera_motion(&c, 230, -140);
    ns_gl_camera_set_mode(&c, NS_GL_CAMERA_TRANSLATE);
    ns_gl_camera_motion(&c, 180, -100);
    ns_gl_camera_end(&c);
    // The model-view of a frame: the scene pulled back from the eye, then the camera.
    double back[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -120, 1}, cam[16], mv[16], pr[16];
    ns_gl_camera_matrix(&c, cam);
    ns_matrix44d_mul(mv, back, cam);
    perspective(pr, 45.0, 640.0 / 480.0, 1.0, 1024.0);
    const int32_t vp[4] = {0, 0, 640, 480};
    const int32_t pts[][2] = {{0, 0}, {639, 479}, {320, 240}, {17, 401}, {600, 3}};

    std::ostringstream in;
    in.precision(17);
    for (double v : mv)
        in << v << ' ';
    for (double v : pr)
        in << v << ' ';
    for (int v : vp)
        in << v << ' ';
    for (const auto& p : pts)
        in << p[0] << ' ' << p[1] << ' ';
    std::string out;
    ASSERT_TRUE(runPythonScript(kUnprojectPeer, in.str(), "", &out)) << out;
    std::istringstream lines(out);
    for (const auto& p : pts) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        const std::vector<double> ref = numbers(line);
        ASSERT_EQ(ref.size(), 9u);
        NsRay3d ray;
        NsSegment3d seg;
        ASSERT_TRUE(mainRaySegmentFromWindowPoint(p[0], p[1], mv, pr, vp, &ray, &seg));
        // Far points lie 1024 units out: compare relative to that scale.
        EXPECT_NEAR(ray.O.x, ref[0], 1e-9);
        EXPECT_NEAR(ray.O.y, ref[1], 1e-9);
        EXPECT_NEAR(ray.O.z, ref[2], 1e-9);
        EXPECT_NEAR(ray.D.x, ref[3], 1e-9);
        EXPECT_NEAR(ray.D.y, ref[4], 1e-9);
        EXPECT_NEAR(ray.D.z, ref[5], 1e-9);
        EXPECT_NEAR(seg.P2.x, ref[6], 1e-7);
        EXPECT_NEAR(seg.P2.z, ref[8], 1e-7);
        // And back: the near point projects onto the pixel it came from.
        double wx, wy, wz;
        ASSERT_TRUE(ns_project(ray.O.x, ray.O.y, ray.O.z, mv, pr, vp, &wx, &wy, &wz));
        EXPECT_NEAR(wx, p[0], 1e-7);
        EXPECT_NEAR(wy, 479 - p[1], 1e-7);
        EXPECT_NEAR(wz, 0.0, 1e-9);
    }
}

TEST(PickRay, SingularMatricesOrAnEmptyViewportGiveNoRay)
{
    double mv[16] = {0}, pr[16];
    perspective(pr, 45.0, 1.0, 1.0, 100.0);
    const int32_t vp[4] = {0, 0, 100, 100}, empty[4] = {0, 0, 0, 0};
    NsRay3d ray = {{7, 7, 7}, {1, 0, 0}};
    EXPECT_FALSE(mainRayFromWindowPoint(10, 10, mv, pr, vp, &ray));
    EXPECT_EQ(ray.O.x, 7.0);
    double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_FALSE(mainRayFromWindowPoint(10, 10, id, pr, empty, &ray));
    EXPECT_TRUE(mainRayFromWindowPoint(10, 10, id, pr, vp, &ray));
    EXPECT_NEAR(std::hypot(ray.D.x, std::hypot(ray.D.y, ray.D.z)), 1.0, 1e-12);
}
