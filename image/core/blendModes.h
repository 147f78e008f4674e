#pragma once
// Blend modes of frame drawing. A composite code picks the mode: a negative code is a graphics
// blend-mode number negated (0 normal ... 27 plus-lighter, in the order of the enumeration
// below); 32 to 39 pick overlay, screen, plus-lighter, normal, normal, difference, normal, screen;
// any other code draws normally. The painter composes the modes it knows; hue, saturation,
// color, luminosity and plus-darker are blended here, pixel by pixel, from their standard
// definitions (W3C compositing and blending), on premultiplied 0xAARRGGBB pixels.

#include <cstdint>

enum class BlendMode : int {
    Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, SoftLight, HardLight, Difference,
    Exclusion, Hue, Saturation, Color, Luminosity, Clear, Copy, SourceIn, SourceOut, SourceAtop, DestinationOver,
    DestinationIn, DestinationOut, DestinationAtop, Xor, PlusDarker, PlusLighter,
};

BlendMode blendModeOfCompositeCode(int64_t code);
// The modes blended here rather than by the painter.
bool isOwnBlendMode(BlendMode mode);
// Blends `n` source pixels onto the destination pixels in place by one of the own modes (any
// other mode leaves the destination as it is). Pixels are premultiplied 0xAARRGGBB.
void blendPixels(BlendMode mode, const uint32_t* source, uint32_t* destination, int64_t n);
