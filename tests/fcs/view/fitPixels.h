#pragma once
// The pixels of a picture in the colour the correlation plot draws a total fit in
// (65535, 39168, 65535), allowing for the screen's rounding.

#include <QColor>
#include <QImage>

inline int fitColourPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 240 && c.blue() > 240 && c.green() > 130 && c.green() < 170)
                ++n;
        }
    return n;
}
