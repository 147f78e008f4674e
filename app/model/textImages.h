#pragma once
// The text image import ("image data as text"): one or more float images in a text file.

#include <QString>

#include <cstdint>

// Reads the text image import format ("%d,%d,%d %lf,%lf,%lf," headers with unit lines) from a
// file: one image per complete header. The status of the last image's set-up; 256 for an
// unreadable file or an incomplete first header, and for an image whose header asks more values
// than the rest of the file can hold.
int64_t importTextImages(const QString& path);
