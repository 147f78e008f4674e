#pragma once
// Images and file helpers shared by the export tests (TIFF, data, movie and outside-application
// exports).

#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"

#include <QByteArray>
#include <QString>

#include <memory>

// An image of `frames` frames of w x h pixels; sample i of channel c of frame f holds
// (f * 37 + c * 11 + i * 3) in the value range of the pixel type. Record time 1700000000, frames
// 250 ms apart.
std::unique_ptr<SeqImageOffline> makeExportTestImage(int pixelType, int w, int h, int channels, int frames);

fileT fileAt(const QString& path);
QByteArray readAll(const QString& path);
void writeTextFile(const QString& path, const char* text);
// The bytes of channel c, frame f as stored.
QByteArray storedPlane(SeqImageOffline& img, int f, int c);
