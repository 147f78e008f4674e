#pragma once
// Pictures decoded through the platform's image readers (the window library's image plugins),
// bounded before any pixel is decoded: the size the header announces is checked against a limit
// and, for the formats that store their pixels without compression, against what the file can
// hold, so that a picture file of a few bytes never makes the reader allocate a large image.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

class QImageReader;

// The most pixels a decoded picture may have (8192 x 4096): beyond the largest camera
// photographs, and small enough that the copies the program makes of it stay modest.
inline constexpr int64_t kMaxPicturePixels = int64_t(1) << 25;
// The readers' own allocation limit, in MiB: such a picture in the widest form the program keeps
// (four 16-bit samples a pixel).
inline constexpr int kPictureAllocationLimitMiB = int(kMaxPicturePixels * 8 >> 20);

// Sets the platform readers' allocation limit (every decode of the program, the clipboard's
// included); the bounded reads below make sure of it themselves.
void installPictureReaderLimits();

// Whether a picture of `size` pixels, in the format `format` (the reader's name of it) whose
// first bytes are `head`, can be held in `fileBytes` bytes and is within kMaxPicturePixels.
// No size (a reader that reports none before decoding) passes; its decoded picture is checked
// instead.
bool pictureSizeAcceptable(const QSize& size, const QByteArray& format, const QByteArray& head, int64_t fileBytes);

// Decodes the picture of `reader`, whose device holds `fileBytes` bytes beginning with `head`
// (a few dozen suffice); a null image when it does not decode or its size is refused.
QImage readPictureBounded(QImageReader& reader, const QByteArray& head, int64_t fileBytes);
// The same for a picture file, and for picture bytes held in memory.
QImage readPictureFile(const QString& path);
QImage readPictureData(const QByteArray& bytes);
