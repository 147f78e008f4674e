#pragma once
// The small image and the file round trip the tests of the image's parameter file share: the
// image's blocks as written beside it, their tags, and a hand-made block to apply.

#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/ImageParamFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <vector>

namespace imageparamtest {

// An 8 × 6 image of 16-bit pixels, one frame of three channels, with data ID `dataID`.
inline std::unique_ptr<SeqImageOffline> paramTestImage(const char* dataID)
{
    auto im = std::make_unique<SeqImageOffline>(1);
    EXPECT_EQ(im->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 8, 6, 1, 3, 1, nullptr, nullptr, 0), 0);
    im->setDataID(dataID, false);
    return im;
}

// The blocks `image` writes to the parameter file `fileName` in `dir`, read back.
inline ExternalPrefFile writtenBlocks(SeqImageOffline& image, QTemporaryDir& dir, const QString& fileName)
{
    const QString path = dir.filePath(fileName);
    EXPECT_EQ(writeImageParamFile(image, fileT(QUrl::fromLocalFile(path))), 0);
    ExternalPrefFile pf;
    pf.read(QUrl::fromLocalFile(path));
    return pf;
}

inline std::vector<uint32_t> blockTags(const ExternalPrefFile& pf)
{
    std::vector<uint32_t> t;
    for (const auto& p : pf.params)
        t.push_back(p.tag);
    return t;
}

// One block of `payload` under `tag`, in either byte order.
inline ExternalPrefFile::Param blockEntry(uint32_t tag, std::vector<uint8_t> payload, bool littleEndian = true)
{
    ExternalPrefFile::Param p;
    p.tag = tag;
    p.id = int16_t(tag);
    p.littleEndian = littleEndian;
    p.blocks.push_back(ExternalPrefFile::Block{std::move(payload), 0});
    return p;
}

} // namespace imageparamtest
