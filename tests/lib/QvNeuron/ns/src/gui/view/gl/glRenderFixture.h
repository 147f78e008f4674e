#pragma once
// An OpenGL widget in the program's surface format whose paint runs a test's drawing under an
// orthographic camera over world x and y from -10 to 10, read back as pixels with
// grabFramebuffer (200 x 200: 10 pixels per micrometre).

#include "platform/gui/glSurfaceFormat.h"

#include <QImage>
#include <QOpenGLWidget>
#include <QTest>

#include <GL/gl.h>

#include <functional>

class GlRenderTestWidget : public QOpenGLWidget {
public:
    GlRenderTestWidget()
    {
        setFormat(programSurfaceFormat());
        resize(200, 200);
    }

    QImage draw(std::function<void()> fn)
    {
        paint_ = std::move(fn);
        return grabFramebuffer();
    }

    std::function<void()> paint_;

protected:
    void paintGL() override
    {
        glViewport(0, 0, width(), height());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-10, 10, -10, 10, -100, 100);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (paint_)
            paint_();
    }
};

// World (x, y) to the pixel of the 200 x 200 picture.
inline QPoint glTestPixel(double x, double y) { return QPoint(int((x + 10) * 10), int((10 - y) * 10)); }

inline bool glTestLit(const QImage& img, double x, double y)
{
    const QPoint p = glTestPixel(x, y);
    return qGray(img.pixel(p)) > 40;
}

// The lit height (pixels) of the column at world x.
inline int glTestLitColumn(const QImage& img, double x)
{
    const int px = glTestPixel(x, 0).x();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        n += qGray(img.pixel(px, y)) > 40 ? 1 : 0;
    return n;
}

inline int glTestLitPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qGray(img.pixel(x, y)) > 40 ? 1 : 0;
    return n;
}
