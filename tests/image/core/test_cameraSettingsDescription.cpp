// The readable text of a Princeton camera's stored settings: names by code at and beyond the
// ends of each table, and the readout line in both byte orders.

#include "core/byteOrder.h"
#include "image/core/cameraSettingsDescription.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// A settings block written big-endian (`swap`) or natively.
struct CsBlock {
    std::array<uint8_t, 48> b{};
    bool bigEndian;
    explicit CsBlock(bool be) : bigEndian(be) {}
    void put16(size_t off, int16_t v)
    {
        uint16_t u = uint16_t(v);
        if (bigEndian)
            u = swap16(u);
        std::memcpy(b.data() + off, &u, 2);
    }
    void put32(size_t off, uint32_t v)
    {
        if (bigEndian)
            v = swap32(v);
        std::memcpy(b.data() + off, &v, 4);
    }
};

} // namespace

TEST(CameraSettingsDescription, NamesByCode)
{
    const std::pair<int32_t, const char*> controllers[] = {{0, "no-controller"}, {15, "ST133"}, {16, "ST133"},
                                                           {17, "ST133"},        {18, "Micormax(5MHz)"},
                                                           {19, "no-write"},     {21, "Photometrics"},
                                                           {22, "unknown"},      {-1, "unknown"}};
    for (const auto& [code, name] : controllers)
        EXPECT_EQ(cameraControllerName(code), QString::fromLatin1(name)) << code;
    const std::pair<int32_t, const char*> sensors[] = {{-2, "unknown"}, {-1, "custom"}, {0, "no-ccd-sensor"},
                                                       {27, ""},        {39, ""},       {40, "TEK512x512D-backillm"},
                                                       {68, "Sony 1030x1300 interline"},
                                                       {105, "EEV400x1340-back-frametransfer"}, {106, "unknown"}};
    for (const auto& [code, name] : sensors)
        EXPECT_EQ(ccdSensorName(code), QString::fromLatin1(name)) << code;
    const std::pair<int32_t, const char*> speeds[] = {{0, "20"}, {3, "2.5"}, {4, "--"}, {-1, "--"}};
    for (const auto& [code, name] : speeds)
        EXPECT_STREQ(readoutSpeedName(code), name) << code;
}

TEST(CameraSettingsDescription, ReadoutLineInBothByteOrders)
{
    for (bool be : {true, false}) {
        CsBlock k(be);
        k.put16(8, 5);      // PentaMax: polarity and disabled state, no set temperature
        k.put16(16, 2);     // frame-transfer
        k.put16(18, 1);
        k.put16(20, 5);
        k.put16(22, 1);
        k.put16(24, 0);
        k.put16(26, 1);
        k.put16(28, 26);
        k.put16(30, 3);
        k.put16(32, 512);
        k.put16(34, 0);
        k.put32(36, 70000);
        k.put32(40, 2);
        k.put16(44, 1);
        k.put16(46, -40);
        EXPECT_EQ(cameraSettingsDescription(k.b.data(), k.b.size(), !be),
                  QStringLiteral(" scanmode:frame-transfer edge-trigger-polarity:1 shutter:electronic shutter-preopen:yes"
                                 " internal-shutter:enabled shutter-disabled-open cooling:LN timing:sync-backplane(PTG)"
                                 " clean#:3 linesize-for-one-clean:512 continuous-cleaning:no dcmpMinBlk:70000"
                                 " dcmpNumMinBlk:2"))
            << be;
        // Controller 10 adds the set temperature; out-of-table codes get their fallbacks.
        k.put16(8, 10);
        k.put16(16, 9);
        k.put16(20, 0);
        k.put16(28, 27);
        k.put16(44, 2);
        EXPECT_EQ(cameraSettingsDescription(k.b.data(), k.b.size(), !be),
                  QStringLiteral(" scanmode:not-used edge-trigger-polarity:1 shutter:unknown shutter-preopen:yes"
                                 " internal-shutter:enabled shutter-disabled-open cooling:TE timing:unknown"
                                 " clean#:3 linesize-for-one-clean:512 continuous-cleaning:no dcmpMinBlk:70000"
                                 " dcmpNumMinBlk:2 set-temp:-40"))
            << be;
        // Controller 1: none of the three.
        k.put16(8, 1);
        const QString plain = cameraSettingsDescription(k.b.data(), k.b.size(), !be);
        EXPECT_FALSE(plain.contains(QStringLiteral("polarity")));
        EXPECT_FALSE(plain.contains(QStringLiteral("set-temp")));
        EXPECT_FALSE(plain.contains(QStringLiteral("shutter-disabled")));
    }
    // A block too short for its fields gives nothing (no read past it).
    const uint8_t shortBlock[47] = {};
    EXPECT_TRUE(cameraSettingsDescription(shortBlock, sizeof shortBlock, true).isEmpty());
}
