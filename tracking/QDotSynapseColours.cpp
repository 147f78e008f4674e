#include "tracking/QDotSynapseColours.h"

#include <algorithm>
#include <cmath>

void qdotSetDefaultSynColours(QDotTrackerDisplay::SynCol& c)
{
    const QDotTrackerDisplay::SynCol defaults;
    std::copy(&defaults.colours[0][0], &defaults.colours[0][0] + 12, &c.colours[0][0]);
}

int qdotSynColClickIndex(double x, double y, double x0, double y0, double w, double h)
{
    if (w < 0) {
        x0 += w;
        w = -w;
    }
    if (h < 0) {
        y0 += h;
        h = -h;
    }
    auto cell = [](double v, double origin, double size, double cells) {
        if (size == 0)
            return 0.0;
        const double c = std::trunc((v - origin) * cells / size);
        return std::isfinite(c) ? std::clamp(c, -1e6, 1e6) : 0.0;
    };
    const double index = cell(x, x0, w, 32) + 32 * cell(y, y0, h, 8);
    return int(std::clamp(index, 0.0, 255.0));
}

bool qdotSynColSetSlot(QDotTrackerDisplay::SynCol& c, int word, int index)
{
    if (word < 1 || word > 6 || index < 0 || index > 255)
        return false;
    for (int k = 1; k <= 6; ++k)
        if (k != word && c.words[k] == index)
            return false;
    c.words[word] = uint16_t(index);
    return true;
}
