#pragma once
// The one OpenGL surface format of the program, set before the application object is made: an
// OpenGL 2.1 compatibility profile (the 3-D views draw in immediate mode and with display
// lists, which run on every driver in it, Mesa's software renderer included) with a 24-bit
// depth buffer.

class QSurfaceFormat;

QSurfaceFormat programSurfaceFormat();
// Makes it Qt's default for every OpenGL widget and context made from now on.
void setProgramSurfaceFormat();
