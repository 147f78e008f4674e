#pragma once
// Circle outlines that face the viewer, for hollow vertex and spine spheres in the 3-D view: the
// begin takes the view's right and up directions from the current model-view matrix and fills a
// table of unit-circle segment ends; each draw emits one circle as GL lines around a centre. The
// OpenGL calls go through the render state's GL hooks (the 3-D view installs them); the tables are
// plain maths.
//
// Calling order: begin, any number of draws, end; the model-view matrix must not change between
// the begin and the draws.

#include <cstdint>
#include <vector>

// Complexity n gives 4n segments; above 16 it is held at 16, the tables' capacity.
void ns_gl_circles_begin(int32_t complexity, uint64_t line_width);
void ns_gl_circle_draw(const double* centre, const uint8_t* colour, float radius);
void ns_gl_circles_end();
// Back to the state of a program start: no segments (draws draw nothing until the next begin),
// the view's directions and the saved lighting and line width at their defaults.
void ns_gl_circle_reset();

// The segment end points one draw emits (three doubles each), for the same arguments.
std::vector<double> ns_gl_circle_points(const double* centre, float radius);
int32_t ns_gl_circles_point_count();
