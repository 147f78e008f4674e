// Block 11 of the image's parameter file, "frame show/not show flags": the frames the user left
// out of a packet of a native file (its segment record's summary) are written with the file and
// applied once when the packet's parameter file is read.
#include "ephys/data/ElOp.h"
#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/ImageParamFile.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A native file of one 3-frame packet, opened into `image`.
void openThreeFramePacket(const QString& path, SeqImageOffline& image)
{
    if (!QFile::exists(path)) {
        SeqImageOffline written(1);
        ASSERT_EQ(written.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 4, 4, 1, 3, 1,
                                        [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0),
                  0);
        written.setDataID("F0001", false);
        written.timeStamps = {0, 40, 100};
        written.stored.durationUnit = 10;
        ASSERT_EQ(appendNativeImagePacket(&written, fileT(QUrl::fromLocalFile(path))), 0);
    }
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(openImageDataFile(&image, &loc, false), 0);
}

uint8_t* frameSummaryOf(SeqImageOffline& image)
{
    ElOp* eo = image.packetSource ? image.packetSource->packetRecord() : nullptr;
    return eo && eo->seglist()->count() == 1 ? eo->seglist()->elementAt(0)->extra.data() : nullptr;
}

ExternalPrefFile frameBlocksOf(SeqImageOffline& image, const QString& path)
{
    EXPECT_EQ(writeImageParamFile(image, fileT(QUrl::fromLocalFile(path))), 0);
    ExternalPrefFile pf;
    pf.read(QUrl::fromLocalFile(path));
    return pf;
}

const ExternalPrefFile::Param* frameBlockWithTag(const ExternalPrefFile& pf, uint32_t tag, size_t* index)
{
    for (size_t i = 0; i < pf.params.size(); ++i)
        if (pf.params[i].tag == tag) {
            *index = i;
            return &pf.params[i];
        }
    return nullptr;
}

} // namespace

TEST(ImageParamFrameShown, FramesLeftOutAreWrittenAndAppliedOnce)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("frames.dts"));
    SeqImageOffline image(1);
    openThreeFramePacket(data, image);
    uint8_t* x = frameSummaryOf(image);
    ASSERT_NE(x, nullptr);
    EXPECT_FALSE(imageHasExternalParams(image)) << "nothing left out, nothing to keep";
    x[56 + 8] = 1;
    EXPECT_TRUE(imageHasExternalParams(image)) << "a frame left out makes the parameter file";
    const ExternalPrefFile pf = frameBlocksOf(image, dir.filePath(QStringLiteral("frames.qvprm")));
    size_t index = 0;
    const ExternalPrefFile::Param* block = frameBlockWithTag(pf, imageparam::kFrameShown, &index);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->payload(), (std::vector<uint8_t>{0, 1, 0}));

    SeqImageOffline back(1);
    openThreeFramePacket(data, back);
    ASSERT_EQ(applyImageParamBlock(back, pf, index), 0);
    int64_t entries = 0;
    const uint8_t* table = back.frameTable(1, &entries);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(entries, 3);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[8], 1);
    EXPECT_EQ(table[16], 0);
    // Applied once: the user's later choice is not overwritten by the file read again.
    uint8_t* y = frameSummaryOf(back);
    y[56 + 8] = 0;
    ASSERT_EQ(applyImageParamBlock(back, pf, index), 0);
    EXPECT_EQ(table[8], 0);
}

TEST(ImageParamFrameShown, ABlockOfAnotherFrameCountOrAnImageWithoutSummaryIsIgnored)
{
    QTemporaryDir dir;
    SeqImageOffline image(1);
    openThreeFramePacket(dir.filePath(QStringLiteral("frames.dts")), image);
    for (const std::vector<uint8_t>& payload : {std::vector<uint8_t>{1, 1}, std::vector<uint8_t>{1, 1, 1, 1}}) {
        ExternalPrefFile pf;
        ExternalPrefFile::Param p;
        p.tag = imageparam::kFrameShown;
        p.id = int16_t(imageparam::kFrameShown);
        p.littleEndian = true;
        p.blocks.push_back(ExternalPrefFile::Block{payload, 0});
        pf.params.push_back(p);
        ASSERT_EQ(applyImageParamBlock(image, pf, 0), 0);
        int64_t entries = 0;
        const uint8_t* table = image.frameTable(1, &entries);
        ASSERT_NE(table, nullptr);
        for (int64_t f = 0; f < entries; ++f)
            EXPECT_EQ(table[8 * f], 0) << f;
        // An image read from no file has no summary: the block is passed over.
        SeqImageOffline plain(1);
        ASSERT_EQ(plain.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 4, 4, 1, 2, 1, nullptr, nullptr, 0), 0);
        EXPECT_EQ(applyImageParamBlock(plain, pf, 0), 0);
    }
}

// The summary of the packet read takes its frames' times, once, and marks them present.
TEST(ImageParamFrameShown, TheShownPacketsSummaryTakesItsFrameTimes)
{
    QTemporaryDir dir;
    SeqImageOffline image(1);
    openThreeFramePacket(dir.filePath(QStringLiteral("times.dts")), image);
    uint8_t* x = frameSummaryOf(image);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x[42], 1);
    for (int64_t f = 0; f < 3; ++f) {
        float ms;
        std::memcpy(&ms, x + 56 + 8 * f + 4, 4);
        EXPECT_EQ(ms, float(image.frameTimeSec(f))) << f;
    }
    EXPECT_GT(image.frameTimeSec(2), image.frameTimeSec(1));
}
