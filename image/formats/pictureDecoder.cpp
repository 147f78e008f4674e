#include "pictureDecoder.h"

#include <utility>

namespace {
PictureDecoderFn& installed()
{
    static PictureDecoderFn decoder;
    return decoder;
}
} // namespace

void setPictureDecoder(PictureDecoderFn decoder) { installed() = std::move(decoder); }

bool decodePicture(const QByteArray& bytes, std::vector<uint8_t>* rgba, int* width, int* height, bool* gray)
{
    if (!installed() || bytes.isEmpty())
        return false;
    int w = 0, h = 0;
    bool g = false;
    std::vector<uint8_t> pixels;
    if (!installed()(bytes, &pixels, &w, &h, &g))
        return false;
    // What the decoder answers is checked before an image is made from it.
    if (w < 1 || h < 1 || pixels.size() < size_t(w) * size_t(h) * 4)
        return false;
    *rgba = std::move(pixels);
    *width = w;
    *height = h;
    *gray = g;
    return true;
}
