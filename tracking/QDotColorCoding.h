#pragma once
// The colours of trajectories: a palette of 23 OpenGL materials, one palette slot per
// trajectory (slot 0 for the garbage trajectory, spot -1). A trajectory's colour is, per
// channel, the largest of its material's ambient, diffuse and specular values.

#include <array>
#include <cstdint>

struct QDotMaterial {
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float shininess;
};

class QDotColorCodingT {
public:
    static constexpr int kMaterials = 23;
    static constexpr int kPaletteSlots = 100;
    static const QDotMaterial& material(int index);

    // 0: a palette material per trajectory.
    int32_t mode = 0;
    // Material index per palette slot: slot 0 is 0, slot s is ((s - 1) mod 22) + 1.
    std::array<uint8_t, kPaletteSlots> palette{};

    QDotColorCodingT();

    // Palette slot of a trajectory: 0 for -1, else (spot mod 99) + 1.
    static int paletteSlot(int64_t spot);
    // The 16-bit colour of a trajectory, red in bits 0-15, green in 16-31, blue in 32-47.
    uint64_t colorOfSpot(int64_t spot) const;
};
