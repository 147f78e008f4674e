#include "platform/gui/glSurfaceFormat.h"

#include <QSurfaceFormat>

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
