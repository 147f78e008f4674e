// The not-shown flags of a native packet's frames: kept in the summary of the packet shown, read
// by every user of the image's frame table, written to the packet's parameter file and applied
// from it once.
#include "ExternalPrefFile.h"
#include "ImageParamFile.h"
#include "NativeImageFile.h"
#include "PacketLocation.h"
#include "SeqImageOffline.h"
#include "fileT.h"
#include "packetSummary.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <cstring>
#include <memory>
#include <vector>

namespace framesfix {

struct Plain {
    bool saved = BioImage::compressOnSaveSetting;
    Plain() { BioImage::compressOnSaveSetting = false; }
    ~Plain() { BioImage::compressOnSaveSetting = saved; }
};

std::unique_ptr<SeqImageOffline> framesImage(int frames)
{
    auto im = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(im->setupNewImage(vec2<int>(1, 1), 1, 8, 6, 1, frames, 1, nullptr, nullptr, 0), 0);
    im->timeStamps.clear();
    for (int i = 0; i < frames; ++i)
        im->timeStamps.push_back(uint32_t(40 * i));
    im->setDataID("skip000001", false);
    return im;
}

statusT openNative(SeqImageOffline& im, const QString& path)
{
    installImageFileReaders();
    PacketLocation loc(QUrl::fromLocalFile(path), 0);
    return openImageDataFile(&im, &loc, false);
}

std::vector<uint8_t> shownFlags(SeqImageOffline& im)
{
    int64_t n = 0;
    const uint8_t* t = im.frameTable(0, &n);
    std::vector<uint8_t> out;
    for (int64_t i = 0; t && i < n; ++i)
        out.push_back(t[8 * i]);
    return out;
}

ExternalPrefFile::Param frameFlagsBlock(std::vector<uint8_t> bytes)
{
    ExternalPrefFile::Param p;
    p.tag = imageparam::kFrameShown;
    p.id = int16_t(p.tag);
    p.littleEndian = true;
    p.blocks.push_back(ExternalPrefFile::Block{std::move(bytes), 0});
    return p;
}

} // namespace framesfix

using namespace framesfix;

// A frame marked as not shown stays so in a copy of the packet saved elsewhere: the flags go into
// the copy's parameter file and come back from it when the copy is opened.
TEST(NativeFrameFlags, flagsTravelWithThePacketsParameterFile)
{
    Plain plain;
    QTemporaryDir dir;
    const QString first = dir.filePath("first.dts"), copy = dir.filePath("copy.dts");
    auto a = framesImage(4);
    ASSERT_EQ(appendNativeImagePacket(a.get(), fileT(QUrl::fromLocalFile(first))), 0);

    SeqImageOffline im(1);
    ASSERT_EQ(openNative(im, first), 0);
    EXPECT_EQ(shownFlags(im), (std::vector<uint8_t>{0, 0, 0, 0}));
    // The summary's frame times are the image's, in milliseconds.
    int64_t frames = 0;
    uint8_t* summary = packetSummaryOf(im, &frames);
    ASSERT_NE(summary, nullptr);
    ASSERT_EQ(frames, 4);
    for (int64_t f = 0; f < frames; ++f) {
        float ms = 0;
        std::memcpy(&ms, summary + kPacketSummaryHead + 8 * f + 4, 4);
        EXPECT_FLOAT_EQ(ms, float(im.frameTimeSec(f))) << f;
    }
    EXPECT_FALSE(imageHasExternalParams(im)) << "nothing beyond the packet yet";
    summary[kPacketSummaryHead + 8 * 2] = 1;
    EXPECT_TRUE(imageHasExternalParams(im));

    ASSERT_EQ(saveImageIntoDataFile(&im, fileT(QUrl::fromLocalFile(copy)), false), 0);
    SeqImageOffline back(1);
    ASSERT_EQ(openNative(back, copy), 0);
    EXPECT_EQ(shownFlags(back), (std::vector<uint8_t>{0, 0, 1, 0}));
}

// The block is applied once, and only when it has one byte for each of the packet's frames.
TEST(NativeFrameFlags, theBlockAppliesOnceAndOnlyWithOneByteAFrame)
{
    Plain plain;
    QTemporaryDir dir;
    const QString path = dir.filePath("three.dts");
    auto a = framesImage(3);
    ASSERT_EQ(appendNativeImagePacket(a.get(), fileT(QUrl::fromLocalFile(path))), 0);
    SeqImageOffline im(1);
    ASSERT_EQ(openNative(im, path), 0);

    ExternalPrefFile pf;
    pf.params.push_back(frameFlagsBlock({1, 0}));
    pf.params.push_back(frameFlagsBlock({1, 0, 0, 1}));
    pf.params.push_back(frameFlagsBlock({0, 7, 1}));
    pf.params.push_back(frameFlagsBlock({1, 1, 1}));
    EXPECT_EQ(applyImageParamBlock(im, pf, 0), 0);
    EXPECT_EQ(applyImageParamBlock(im, pf, 1), 0);
    EXPECT_EQ(shownFlags(im), (std::vector<uint8_t>{0, 0, 0})) << "wrong byte counts are ignored";
    EXPECT_EQ(applyImageParamBlock(im, pf, 2), 0);
    EXPECT_EQ(shownFlags(im), (std::vector<uint8_t>{0, 1, 1}));
    EXPECT_EQ(applyImageParamBlock(im, pf, 3), 0);
    EXPECT_EQ(shownFlags(im), (std::vector<uint8_t>{0, 1, 1})) << "flags once applied stay";

    // An image read from no packet file has no frame table.
    auto loose = framesImage(3);
    int64_t n = -1;
    EXPECT_EQ(loose->frameTable(0, &n), nullptr);
    EXPECT_EQ(n, 0);
}
