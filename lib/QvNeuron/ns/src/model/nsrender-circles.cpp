#include "lib/QvNeuron/ns/src/model/nsrender-circles.h"

#include "lib/QvNeuron/ns/src/image/nsrender.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kCircleTableCapacity = 128;
constexpr int kCircleMaxComplexity = kCircleTableCapacity / 8;

struct CircleTables {
    double cosines[kCircleTableCapacity][3];
    double sines[kCircleTableCapacity][3];
    int32_t count = 0;
    bool saved_lighting = false;
    float saved_line_width = 1.0f;
    double right[3] = {1, 0, 0};
    double up[3] = {0, 1, 0};
};

CircleTables g_circles;

void circleStore(int index, double a)
{
    for (int k = 0; k < 3; ++k) {
        g_circles.cosines[index][k] = std::cos(a) * g_circles.right[k];
        g_circles.sines[index][k] = std::sin(a) * g_circles.up[k];
    }
}

} // namespace

void ns_gl_circles_begin(int32_t complexity, uint64_t line_width)
{
    const NsRenderGlHooks* gl = ns_render_gl_hooks();
    g_circles.saved_lighting = gl->lighting_enabled ? gl->lighting_enabled() : false;
    if (gl->set_lighting)
        gl->set_lighting(false);
    g_circles.saved_line_width = gl->line_width ? gl->line_width() : 1.0f;
    if (gl->set_line_width)
        gl->set_line_width(float(line_width));

    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (gl->modelview)
        gl->modelview(m);
    const double right[3] = {m[0], m[4], m[8]}, up[3] = {m[1], m[5], m[9]};
    std::copy(right, right + 3, g_circles.right);
    std::copy(up, up + 3, g_circles.up);

    // Four segments per quarter-turn step and two table entries per segment: more than 16 steps
    // would write past the tables.
    const int32_t n = std::min(complexity, kCircleMaxComplexity);
    g_circles.count = 0;
    if (n <= 0)
        return;
    const double step = (std::numbers::pi / 2.0) / double(n);
    double a = 0;
    for (int32_t i = 0; i < 4 * n; ++i) {
        circleStore(g_circles.count, a);
        a += step;
        circleStore(g_circles.count + 1, a);
        g_circles.count += 2;
    }
}

int32_t ns_gl_circles_point_count() { return g_circles.count; }

void ns_gl_circle_reset() { g_circles = CircleTables(); }

namespace {

void circlePoints(const double* centre, float radius, double* xyz)
{
    const double r = radius;
    for (int32_t i = 0; i < g_circles.count; ++i)
        for (int k = 0; k < 3; ++k)
            xyz[size_t(i) * 3 + size_t(k)] = centre[k] + r * (g_circles.cosines[i][k] + g_circles.sines[i][k]);
}

} // namespace

std::vector<double> ns_gl_circle_points(const double* centre, float radius)
{
    std::vector<double> xyz(size_t(g_circles.count) * 3);
    circlePoints(centre, radius, xyz.data());
    return xyz;
}

void ns_gl_circle_draw(const double* centre, const uint8_t* colour, float radius)
{
    const NsRenderGlHooks* gl = ns_render_gl_hooks();
    if (!gl->lines || g_circles.count == 0)
        return;
    double xyz[kCircleTableCapacity * 3];
    circlePoints(centre, radius, xyz);
    gl->lines(xyz, uint64_t(g_circles.count), colour);
}

void ns_gl_circles_end()
{
    const NsRenderGlHooks* gl = ns_render_gl_hooks();
    if (g_circles.saved_lighting && gl->set_lighting)
        gl->set_lighting(true);
    if (gl->set_line_width)
        gl->set_line_width(g_circles.saved_line_width);
}
