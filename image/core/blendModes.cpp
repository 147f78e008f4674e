#include "image/core/blendModes.h"

#include <algorithm>
#include <cmath>

BlendMode blendModeOfCompositeCode(int64_t code)
{
    if (code < 0)   // compared before negating: the most negative code has no positive
        return code >= -int64_t(BlendMode::PlusLighter) ? BlendMode(int(-code)) : BlendMode::Normal;
    switch (code) {
    case 32: return BlendMode::Overlay;
    case 33: case 39: return BlendMode::Screen;
    case 34: return BlendMode::PlusLighter;
    case 37: return BlendMode::Difference;
    default: return BlendMode::Normal;
    }
}

bool isOwnBlendMode(BlendMode m)
{
    return m == BlendMode::Hue || m == BlendMode::Saturation || m == BlendMode::Color || m == BlendMode::Luminosity ||
           m == BlendMode::PlusDarker;
}

namespace {

struct Rgb {
    double r, g, b;
};

double lum(const Rgb& c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }

Rgb clipColor(Rgb c)
{
    const double l = lum(c);
    const double n = std::min({c.r, c.g, c.b});
    const double x = std::max({c.r, c.g, c.b});
    auto scale = [&](double f) {
        c.r = l + (c.r - l) * f;
        c.g = l + (c.g - l) * f;
        c.b = l + (c.b - l) * f;
    };
    if (n < 0 && l - n != 0)
        scale(l / (l - n));
    if (x > 1 && x - l != 0)
        scale((1 - l) / (x - l));
    return c;
}

Rgb setLum(Rgb c, double l)
{
    const double d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}

double sat(const Rgb& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

Rgb setSat(Rgb c, double s)
{
    double* v[3] = {&c.r, &c.g, &c.b};
    std::sort(v, v + 3, [](const double* a, const double* b) { return *a < *b; });
    double &mn = *v[0], &mid = *v[1], &mx = *v[2];
    if (mx > mn) {
        mid = (mid - mn) * s / (mx - mn);
        mx = s;
    } else {
        mid = mx = 0;
    }
    mn = 0;
    return c;
}

Rgb blendNonSeparable(BlendMode m, const Rgb& cb, const Rgb& cs)
{
    switch (m) {
    case BlendMode::Hue: return setLum(setSat(cs, sat(cb)), lum(cb));
    case BlendMode::Saturation: return setLum(setSat(cb, sat(cs)), lum(cb));
    case BlendMode::Color: return setLum(cs, lum(cb));
    default: return setLum(cb, lum(cs));   // luminosity
    }
}

uint32_t toByte(double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

} // namespace

void blendPixels(BlendMode mode, const uint32_t* source, uint32_t* destination, int64_t n)
{
    if (!isOwnBlendMode(mode))
        return;
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t s = source[i], d = destination[i];
        const double as = double(s >> 24) / 255.0, ab = double(d >> 24) / 255.0;
        // Premultiplied components.
        const Rgb ps{double((s >> 16) & 255) / 255.0, double((s >> 8) & 255) / 255.0, double(s & 255) / 255.0};
        const Rgb pb{double((d >> 16) & 255) / 255.0, double((d >> 8) & 255) / 255.0, double(d & 255) / 255.0};
        Rgb o;
        double ao;
        if (mode == BlendMode::PlusDarker) {
            // Both layers add up and are darkened by one full layer: max(0, s + d - 1) for
            // opaque pixels.
            ao = std::min(1.0, as + ab);
            o = {std::max(0.0, ps.r + pb.r - ao), std::max(0.0, ps.g + pb.g - ao), std::max(0.0, ps.b + pb.b - ao)};
        } else {
            ao = as + ab * (1 - as);
            const Rgb cs = as > 0 ? Rgb{ps.r / as, ps.g / as, ps.b / as} : Rgb{0, 0, 0};
            const Rgb cb = ab > 0 ? Rgb{pb.r / ab, pb.g / ab, pb.b / ab} : Rgb{0, 0, 0};
            const Rgb B = blendNonSeparable(mode, cb, cs);
            const double k = as * ab;
            o = {ps.r * (1 - ab) + pb.r * (1 - as) + k * B.r, ps.g * (1 - ab) + pb.g * (1 - as) + k * B.g,
                 ps.b * (1 - ab) + pb.b * (1 - as) + k * B.b};
        }
        destination[i] = toByte(ao) << 24 | toByte(o.r) << 16 | toByte(o.g) << 8 | toByte(o.b);
    }
}
