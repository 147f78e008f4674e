#pragma once
// The platform's picture decoder, as the image readers reach it. The readers are free of any
// display library, so the application shell installs the decoder (PNG, JPEG, GIF, TIFF ... as
// the platform reads them) at start-up; without one (tests, command line) no picture decodes.

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

// Decodes the bytes of a picture file into RGBA rows (4 bytes per pixel, no row padding) of
// `width` x `height` pixels and tells whether the picture is grey. False when the bytes are
// no picture the platform can read.
using PictureDecoderFn =
    std::function<bool(const QByteArray& bytes, std::vector<uint8_t>* rgba, int* width, int* height, bool* gray)>;

void setPictureDecoder(PictureDecoderFn decoder);
// Runs the installed decoder; false without one, or when it fails or answers an empty or
// inconsistent picture.
bool decodePicture(const QByteArray& bytes, std::vector<uint8_t>* rgba, int* width, int* height, bool* gray);
