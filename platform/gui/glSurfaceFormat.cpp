#include "platform/gui/glSurfaceFormat.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own setter of the application's global share context (exported by Qt GUI, declared in
// its private headers).
void qt_gl_set_global_share_context(QOpenGLContext* context);

QSurfaceFormat programSurfaceFormat()
{
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(2, 1);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setDepthBufferSize(24);
    return f;
}

void setProgramSurfaceFormat() { QSurfaceFormat::setDefaultFormat(programSurfaceFormat()); }

void shareProgramOpenGLContexts()
{
    if (QOpenGLContext::globalShareContext() || !QCoreApplication::instance())
        return;
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    // The context goes with the application object, after every window.
    qAddPostRoutine([] {
        QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        qt_gl_set_global_share_context(nullptr);
        delete shared;
    });
}
