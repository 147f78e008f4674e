// A sparse-pixel image of a 12-bit camera saved compressed is kept as one coded block of all its
// frames. Opened from File › Open it shows every value as it was saved, the saturated ones too.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QByteArray>
#include <QFile>
#include <QUrl>

#include <cstdint>
#include <cstring>

using namespace journey;

namespace qvj_journeysSparseSingleBlockOpens {

namespace {

constexpr int kPixels = 40;
constexpr int kFrames = 3;

// The value of listed pixel i in frame f: a 12-bit level, with two pixels at the top of the
// 16-bit words the camera saturates to.
uint16_t sparseValue(int f, int i)
{
    if ((f == 0 && i == 3) || (f == 2 && i == 7))
        return 65535;
    if (f == 1 && i == 11)
        return 64513;
    return uint16_t((300 + 37 * i + 5 * f) & 0x0fff);
}

// Writes the sparse image to `name` in the journey's folder, compressed; its path.
QString writeSparseImage(const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixel12Bit, 400, 1, 1, kFrames, 1,
                                                [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0))
            return s;
        seq.stored.sparsePixN = uint32_t(kPixels);
        if (const statusT s = seq.clearData())
            return s;
        auto* v = reinterpret_cast<uint16_t*>(seq.data.data());
        for (int f = 0; f < kFrames; ++f)
            for (int i = 0; i < kPixels; ++i)
                v[f * kPixels + i] = sparseValue(f, i);
        for (int i = 0; i < kPixels; ++i)
            seq.sparsePixels.insert(seq.sparsePixels.end(), {uint16_t(i), uint16_t(0), uint16_t(0)});
        seq.stored.durationUnit = 10;
        seq.timeStamps = {100, 110, 120};
        seq.setDataID("sparse12", false);
        const bool compressed = BioImage::compressOnSaveSetting;
        BioImage::compressOnSaveSetting = true;
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        const statusT s = appendNativeImagePacket(&seq, file);
        BioImage::compressOnSaveSetting = compressed;
        return s;
    });
    check(st == 0, QStringLiteral("%1 written (%2)").arg(name).arg(st));
    QFile f(path);
    check(f.open(QIODevice::ReadOnly), QStringLiteral("%1 readable").arg(name));
    const QByteArray head = f.read(1038);
    check(head.size() == 1038 && std::memcmp(head.constData() + 1024, "newformat", 10) == 0 &&
              uint8_t(head[1034]) == 2,
          QStringLiteral("%1 holds one coded block of all frames").arg(name));
    return path;
}

} // namespace

JOURNEY(sparse_single_block_opens_with_its_saturated_values)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString path = writeSparseImage(QStringLiteral("sparse twelve.dts"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the sparse image open"), [] {
        SeqImageOnDisk* image = journeySteps::lastImage();
        return image && image->dataIDString() == QStringLiteral("sparse12") && image->frameCount == kFrames &&
               image->windowOpen && programIdle();
    });
    step(QStringLiteral("every listed pixel against the values saved"));
    const QString differing = onMain([] {
        SeqImageOnDisk* image = journeySteps::lastImage();
        QString d;
        if (int64_t(image->data.count()) < int64_t(kFrames) * kPixels * 2)
            return QStringLiteral("too few pixels");
        const auto* v = reinterpret_cast<const uint16_t*>(image->data.data());
        for (int f = 0; f < kFrames; ++f)
            for (int i = 0; i < kPixels; ++i)
                if (v[f * kPixels + i] != sparseValue(f, i))
                    d += QStringLiteral(" frame %1 pixel %2: %3").arg(f).arg(i).arg(v[f * kPixels + i]);
        return d;
    });
    check(differing.isEmpty(), QStringLiteral("pixels differ from the values saved:") + differing);
    quit();
}

} // namespace qvj_journeysSparseSingleBlockOpens
