#pragma once
// The one OpenGL surface format of the program, set before the application object is made: an
// OpenGL 2.1 compatibility profile (the 3-D views draw in immediate mode and with display
// lists, which run on every driver in it, Mesa's software renderer included) with a 24-bit
// depth buffer.

class QSurfaceFormat;

QSurfaceFormat programSurfaceFormat();
// Makes it Qt's default for every OpenGL widget and context made from now on.
void setProgramSurfaceFormat();
// Makes every OpenGL context of the program share its objects (textures, display lists) with
// every other, through Qt's global share context, made here on the first call. Called before a
// view's first context is made: made with the application object, the context would load the
// OpenGL driver at every start.
void shareProgramOpenGLContexts();
