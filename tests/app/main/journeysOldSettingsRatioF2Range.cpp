// A native image packet of an older program, whose sequence settings hold the ROI colours as whole
// 16-bit components (no room for the extra plots' frames and ranges), opened with File › Open and
// written anew with File › Save as...: the ratio plot's y-axis range of -5 to 250 stored there is
// the ratioF2 plot's too, in the plot's own place of the new settings (it kept none: 0 to 0).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "ephys/data/ElOp.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageOffline.h"

#include <QFile>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <cstring>

using namespace journey;

namespace qvj_journeysOldSettingsRatioF2Range {

namespace oldSettingsRatioF2Journey {

constexpr size_t kSettings = ElOp::kCommonHeaderSize + bip::seqparam;

// One packet of two 8-bit channels written by the program, then made an older program's: flags1
// bit 1 cleared (the colours' plain layout) and the ratio plot's range set to -5 .. 250.
void writeOldPacket(const QString& path)
{
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 64, 48, 2, 1, 1, nullptr, nullptr, 0))
            return s;
        for (int c = 0; c < 2; ++c)
            if (auto* px = static_cast<uint8_t*>(seq.rawDataPtr(0, c, 0)))
                std::memset(px, 60 + 20 * c, 64 * 48);
        seq.setDataID("old0000001", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the packet written (%1)").arg(written));
    QFile f(path);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("the packet read back"));
    QByteArray bytes = f.readAll();
    f.close();
    check(bytes.size() > qsizetype(kSettings + 348), QStringLiteral("the packet holds its settings"));
    bytes[qsizetype(ElOp::kCommonHeaderSize + bip::flags1)] =
        char(uint8_t(bytes[qsizetype(ElOp::kCommonHeaderSize + bip::flags1)]) & ~0x02);
    const float range[2] = {-5.0f, 250.0f};
    for (int k = 0; k < 2; ++k) {
        uint32_t u;
        std::memcpy(&u, &range[k], 4);
        for (int b = 0; b < 4; ++b)
            bytes[qsizetype(kSettings + 330 + 4 * size_t(k) + size_t(b))] = char(uint8_t(u >> (8 * b)));
    }
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size(),
          QStringLiteral("the older packet written"));
    f.close();
}

// Python that prints the ratio plot's range (two little-endian floats at 330 of the settings) and
// the ratioF2 plot's (the value bytes at 251, 253 / 255, 257 of the settings: bit 15 the sign,
// bits 5-14 a mantissa over 1024, bit 4 a negative power of ten, bits 0-3 its magnitude) of the
// first packet of the file given.
const char* const kStoredRanges = R"(import struct, sys
b = open(sys.argv[1], 'rb').read()
s = 156 + 270
def compact(v):
    if v == 0:
        return 0.0
    a = ((v >> 5) & 0x3FF) / 1024.0 * 10.0 ** (-(v & 15) if v & 16 else (v & 15))
    return -a if v & 0x8000 else a
ratio = struct.unpack_from('<2f', b, s + 330)
f2 = [compact(b[s + 234 + 16 + k] | b[s + 234 + 18 + k] << 8) for k in (1, 5)]
print(ratio[0], ratio[1], f2[0], f2[1])
)";

} // namespace oldSettingsRatioF2Journey

JOURNEY(older_settings_give_their_ratio_range_to_the_ratio_f2_plot)
{
    using namespace oldSettingsRatioF2Journey;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString path = folder() + QStringLiteral("/older.dts");
    writeOldPacket(path);
    const QString title = journeySteps::openAndWaitForWindowOfDataId(path, QStringLiteral("old0000001"));

    step(QStringLiteral("File › Save as... writes the image anew, its settings in today's layout"));
    bringToFront(title);
    const QString saved = folder() + QStringLiteral("/resaved.dts");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    answerSavePanel(saved);
    waitFileWritten(saved, 2 * 64 * 48);

    const QStringList ranges = python(QString::fromLatin1(kStoredRanges), {saved}).trimmed().split(QLatin1Char(' '));
    step(QStringLiteral("saved: ratio plot %1, ratioF2 plot %2").arg(ranges.mid(0, 2).join(QStringLiteral(" .. ")),
                                                                     ranges.mid(2, 2).join(QStringLiteral(" .. "))));
    check(ranges.size() == 4, QStringLiteral("Python read the saved settings"));
    check(ranges[0].toDouble() == -5 && ranges[1].toDouble() == 250, QStringLiteral("the ratio plot's range kept"));
    check(ranges[2].toDouble() == -5 && ranges[3].toDouble() == 250,
          QStringLiteral("the ratioF2 plot's range is the ratio plot's"));
    quit();
}

} // namespace qvj_journeysOldSettingsRatioF2Range
