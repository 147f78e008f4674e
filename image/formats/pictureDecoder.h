#pragma once
// The platform's picture decoder, as the image readers reach it. The readers are free of any
// display library, so the application shell installs the decoder (PNG, JPEG, GIF, TIFF ... as
// the platform reads them) at start-up; without one (tests, command line) no picture decodes.

#include "sequence/core/PictureBitmap.h"

#include <QByteArray>

#include <functional>

// Decodes the bytes of a picture file into its bitmap, in the picture's own colour depth. False
// when the bytes are no picture the platform can read.
using PictureDecoderFn = std::function<bool(const QByteArray& bytes, PictureBitmap* bitmap)>;

void setPictureDecoder(PictureDecoderFn decoder);
// Runs the installed decoder; false without one, or when it fails or answers an empty or
// inconsistent bitmap.
bool decodePicture(const QByteArray& bytes, PictureBitmap* bitmap);
