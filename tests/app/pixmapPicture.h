#pragma once

#include <QImage>
#include <QPixmap>

// A button keeps its picture as a pixmap, in premultiplied pixels; there and back, a
// semi-transparent colour comes out one step off on some processors' drawing paths, so a picture
// is compared with what the same round trip makes of it.
inline QImage asHeldByAPixmap(const QImage& picture)
{
    return QPixmap::fromImage(picture).toImage().convertToFormat(picture.format());
}
