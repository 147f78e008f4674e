#include "image/formats/view/platformPictures.h"

#include "platform/gui/PictureReaderNS.h"
#include "sequence/core/PictureBitmap.h"

#include <QImage>

#include <cstring>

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

bool bgraRowsOfPicture(const QImage& picture, std::vector<uint8_t>& bgra, int& width, int& height)
{
    const QImage shot = picture.convertToFormat(QImage::Format_ARGB32);
    if (shot.isNull() || shot.width() < 1 || shot.height() < 1)
        return false;
    width = shot.width();
    height = shot.height();
    bgra.resize(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(bgra.data() + size_t(y) * size_t(width) * 4, shot.constScanLine(y), size_t(width) * 4);
    return true;
}
