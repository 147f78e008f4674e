#include "tests/image/formats/exportTestImages.h"

#include <QFile>
#include <QUrl>

std::unique_ptr<SeqImageOffline> makeExportTestImage(int pixelType, int w, int h, int channels, int frames)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    if (img->setupNewImage(vec2<int>(1, 1), pixelType, w, h, channels, frames, 1, nullptr, nullptr, 0) != 0)
        return nullptr;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            void* p = img->rawDataPtr(f, c, 0);
            for (int i = 0; i < w * h; ++i) {
                const int v = f * 37 + c * 11 + i * 3;
                switch (pixelType) {
                case 1: static_cast<uint8_t*>(p)[i] = uint8_t(v & 0xff); break;
                case 7: static_cast<int8_t*>(p)[i] = int8_t((v & 0xff) - 128); break;
                case 3: static_cast<int16_t*>(p)[i] = int16_t(v * 7 - 3000); break;
                case 6: static_cast<float*>(p)[i] = float(v) * 0.25f - 10.5f; break;
                default: static_cast<uint16_t*>(p)[i] = uint16_t(v * 97); break;
                }
            }
        }
    img->recordTimeSec = 1700000000;
    img->lapseInterval = 250;
    img->lapseIntervalSet = true;
    return img;
}

fileT fileAt(const QString& path) { return fileT(QUrl::fromLocalFile(path)); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeTextFile(const QString& path, const char* text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

QByteArray storedPlane(SeqImageOffline& img, int f, int c)
{
    return QByteArray(static_cast<const char*>(img.rawDataPtr(f, c, 0)), qsizetype(img.planeBytes()));
}
