#include "image/formats/pictureDecoder.h"

#include <utility>

namespace {
PictureDecoderFn& installed()
{
    static PictureDecoderFn decoder;
    return decoder;
}
} // namespace

void setPictureDecoder(PictureDecoderFn decoder) { installed() = std::move(decoder); }

bool decodePicture(const QByteArray& bytes, PictureBitmap* bitmap)
{
    if (!installed() || bytes.isEmpty())
        return false;
    PictureBitmap decoded;
    if (!installed()(bytes, &decoded))
        return false;
    // What the decoder answers is checked before an image is made from it.
    if (!decoded.consistent())
        return false;
    *bitmap = std::move(decoded);
    return true;
}
