#pragma once
// The platform's picture readers (the image plugins of the window library) as the program's
// readers reach them: a picture file, or picture bytes held inside another file, becomes a bitmap
// in the picture's own colour depth (8 or 16 bits of grey, 16 bits or floats of colour; every
// other form 8-bit RGBA). The shell installs them as the opener's and the readers' decoders.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class QImage;
struct PictureBitmap;

// False for no picture, or one whose bitmap would not be consistent.
bool bitmapOfImage(const QImage& image, PictureBitmap* bitmap);
bool decodePictureFile(const QString& path, PictureBitmap* bitmap);
bool decodePictureBytes(const QByteArray& bytes, PictureBitmap* bitmap);
// The picture as rows of 32-bit words in ARGB32's byte order, without padding, as a movie
// encoder takes its frames. False for no picture.
bool bgraRowsOfPicture(const QImage& picture, std::vector<uint8_t>& bgra, int& width, int& height);
