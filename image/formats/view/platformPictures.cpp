#include "image/formats/view/platformPictures.h"

#include "platform/gui/PictureReaderNS.h"
#include "sequence/core/PictureBitmap.h"

#include <QImage>

bool bitmapOfImage(const QImage& picture, PictureBitmap* bitmap)
{
    if (picture.isNull())
        return false;
    // The picture keeps its depth: 8 or 16 bits of grey, 16 bits or floats of colour; every
    // other form becomes 8-bit RGBA. Rows keep Qt's padding to 32-bit words.
    QImage img;
    PictureBitmap& b = *bitmap;
    b = PictureBitmap();
    const QImage::Format f = picture.format();
    const int depthPerSample = picture.pixelFormat().redSize();
    if (f == QImage::Format_Grayscale16) {
        img = picture;
        b.bitsPerSample = 16;
        b.samplesPerPixel = 1;
    } else if (picture.isGrayscale() && picture.depth() <= 8) {
        img = picture.convertToFormat(QImage::Format_Grayscale8);
        b.bitsPerSample = 8;
        b.samplesPerPixel = 1;
    } else if (picture.pixelFormat().typeInterpretation() == QPixelFormat::FloatingPoint) {
        img = picture.convertToFormat(QImage::Format_RGBA32FPx4);
        b.bitsPerSample = 32;
        b.floatSamples = true;
        b.samplesPerPixel = 4;
    } else if (depthPerSample > 8 && depthPerSample <= 16) {
        img = picture.convertToFormat(QImage::Format_RGBA64);
        b.bitsPerSample = 16;
        b.samplesPerPixel = 4;
    } else {
        img = picture.convertToFormat(QImage::Format_RGBA8888);
        b.bitsPerSample = 8;
        b.samplesPerPixel = 4;
    }
    if (img.isNull())
        return false;
    b.width = img.width();
    b.height = img.height();
    b.bytesPerRow = img.bytesPerLine();
    b.data.assign(img.constBits(), img.constBits() + size_t(img.sizeInBytes()));
    return b.consistent();
}

bool decodePictureFile(const QString& path, PictureBitmap* bitmap)
{
    return bitmapOfImage(readPictureFile(path), bitmap);
}

bool decodePictureBytes(const QByteArray& bytes, PictureBitmap* bitmap) { return bitmapOfImage(readPictureData(bytes), bitmap); }
