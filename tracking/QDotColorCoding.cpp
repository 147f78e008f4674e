#include "tracking/QDotColorCoding.h"

#include "sequence/core/QDotTrajectories.h"

#include <algorithm>

namespace {

// The classic OpenGL materials without black plastic.
const QDotMaterial kQDotMaterials[QDotColorCodingT::kMaterials] = {
    {{0.02f, 0.02f, 0.02f, 1}, {0.01f, 0.01f, 0.01f, 1}, {0.4f, 0.4f, 0.4f, 1}, 10},                      // black rubber
    {{0.0215f, 0.1745f, 0.0215f, 1}, {0.07568f, 0.61424f, 0.07568f, 1}, {0.633f, 0.727811f, 0.633f, 1}, 76.8f},  // emerald
    {{0.135f, 0.2225f, 0.1575f, 1}, {0.54f, 0.89f, 0.63f, 1}, {0.316228f, 0.316228f, 0.316228f, 1}, 12.8f},     // jade
    {{0.05375f, 0.05f, 0.06625f, 1}, {0.18275f, 0.17f, 0.22525f, 1}, {0.332741f, 0.328634f, 0.346435f, 1}, 38.4f},  // obsidian
    {{0.25f, 0.20725f, 0.20725f, 1}, {1, 0.829f, 0.829f, 1}, {0.296648f, 0.296648f, 0.296648f, 1}, 10.24f},     // pearl
    {{0.1745f, 0.01175f, 0.01175f, 1}, {0.61424f, 0.04136f, 0.04136f, 1}, {0.727811f, 0.626959f, 0.626959f, 1}, 76.8f},  // ruby
    {{0.1f, 0.18725f, 0.1745f, 1}, {0.396f, 0.74151f, 0.69102f, 1}, {0.297254f, 0.30829f, 0.306678f, 1}, 12.8f},  // turquoise
    {{0.329412f, 0.223529f, 0.027451f, 1}, {0.780392f, 0.568627f, 0.113725f, 1}, {0.992157f, 0.941176f, 0.807843f, 1},
     27.89744f},                                                                                             // brass
    {{0.2125f, 0.1275f, 0.054f, 1}, {0.714f, 0.4284f, 0.18144f, 1}, {0.393548f, 0.271906f, 0.166721f, 1}, 25.6f},  // bronze
    {{0.25f, 0.25f, 0.25f, 1}, {0.4f, 0.4f, 0.4f, 1}, {0.774597f, 0.774597f, 0.774597f, 1}, 76.8f},             // chrome
    {{0.19125f, 0.0735f, 0.0225f, 1}, {0.7038f, 0.27048f, 0.0828f, 1}, {0.256777f, 0.137622f, 0.086014f, 1}, 12.8f},  // copper
    {{0.24725f, 0.1995f, 0.0745f, 1}, {0.75164f, 0.60648f, 0.22648f, 1}, {0.628281f, 0.555802f, 0.366065f, 1}, 51.2f},  // gold
    {{0.19225f, 0.19225f, 0.19225f, 1}, {0.50754f, 0.50754f, 0.50754f, 1}, {0.508273f, 0.508273f, 0.508273f, 1}, 51.2f},  // silver
    {{0, 0.1f, 0.06f, 1}, {0, 0.5098039f, 0.5098039f, 1}, {0.5019608f, 0.5019608f, 0.5019608f, 1}, 32},      // cyan plastic
    {{0, 0, 0, 1}, {0.1f, 0.35f, 0.1f, 1}, {0.45f, 0.55f, 0.45f, 1}, 32},                                  // green plastic
    {{0, 0, 0, 1}, {0.5f, 0, 0, 1}, {0.7f, 0.6f, 0.6f, 1}, 32},                                            // red plastic
    {{0, 0, 0, 1}, {0.55f, 0.55f, 0.55f, 1}, {0.7f, 0.7f, 0.7f, 1}, 32},                                   // white plastic
    {{0, 0, 0, 1}, {0.5f, 0.5f, 0, 1}, {0.6f, 0.6f, 0.5f, 1}, 32},                                         // yellow plastic
    {{0, 0.05f, 0.05f, 1}, {0.4f, 0.5f, 0.5f, 1}, {0.04f, 0.7f, 0.7f, 1}, 10},                             // cyan rubber
    {{0, 0.05f, 0, 1}, {0.4f, 0.5f, 0.4f, 1}, {0.04f, 0.7f, 0.04f, 1}, 10},                                // green rubber
    {{0.05f, 0, 0, 1}, {0.5f, 0.4f, 0.4f, 1}, {0.7f, 0.04f, 0.04f, 1}, 10},                                // red rubber
    {{0.05f, 0.05f, 0.05f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.7f, 0.7f, 0.7f, 1}, 10},                          // white rubber
    {{0.05f, 0.05f, 0, 1}, {0.5f, 0.5f, 0.4f, 1}, {0.7f, 0.7f, 0.04f, 1}, 10},                             // yellow rubber
};

} // namespace

const QDotMaterial& QDotColorCodingT::material(int index)
{
    return kQDotMaterials[std::clamp(index, 0, kMaterials - 1)];
}

QDotColorCodingT::QDotColorCodingT()
{
    palette = defaultQDotPalette();
}

int QDotColorCodingT::paletteSlot(int64_t spot) { return spot < 0 ? 0 : int(spot % 99) + 1; }

uint64_t QDotColorCodingT::colorOfSpot(int64_t spot) const
{
    // A material index above 21 is used as 22.
    const QDotMaterial& m = material(std::min<int>(palette[size_t(paletteSlot(spot))], 22));
    uint64_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
        const float v = std::max({m.ambient[c], m.diffuse[c], m.specular[c]});
        rgb |= uint64_t(uint16_t(std::clamp(v, 0.0f, 1.0f) * 65535.0f)) << (16 * c);
    }
    return rgb;
}
