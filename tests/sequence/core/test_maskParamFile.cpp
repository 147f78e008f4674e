// The mask stored in an image's parameter file (".qvprm" beside the data file): found by the
// data file's name and data ID, applied when the file is read, in either byte order; planes that
// do not fit the image are dropped.

#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/BioImageMask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A w x h unsigned 8-bit image of one frame and channel with its data file in `dir`.
struct FileImage : SeqImageOnDisk {
    FileImage(int w, int h, const QString& dir, const char* id)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 1, w, h, 1, 1, 1, nullptr, nullptr, 0), 0);
        setFile(fileT(QUrl::fromLocalFile(dir + "/cells.dts")));
        std::strncpy(dataID, id, 10);
    }
};

void appendWord(std::vector<uint8_t>& out, uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// A mask block as a producer of the given byte order writes it: length, id 22, version 1, the
// plane count, then each plane's size and bytes.
std::vector<uint8_t> maskBlock(const std::vector<std::vector<uint8_t>>& planes, bool bigEndian, uint32_t version = 1)
{
    std::vector<uint8_t> payload;
    appendWord(payload, version, bigEndian);
    appendWord(payload, uint32_t(planes.size()), bigEndian);
    for (const auto& p : planes) {
        appendWord(payload, uint32_t(p.size()), bigEndian);
        payload.insert(payload.end(), p.begin(), p.end());
    }
    std::vector<uint8_t> block;
    appendWord(block, uint32_t(payload.size()), bigEndian);
    appendWord(block, 22, bigEndian);
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

// Another image block (the comment) that this loader leaves alone.
std::vector<uint8_t> commentBlock()
{
    std::vector<uint8_t> b;
    appendWord(b, 3, false);
    appendWord(b, 4, false);
    b.insert(b.end(), {'a', 'b', 0});
    return b;
}

void writeFile(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

std::vector<int> maskBits(const BioImageMask& m)
{
    std::vector<int> out;
    for (int64_t i = 0; i < m.pixelCount(0); ++i)
        out.push_back(m.bit(0, i) ? 1 : 0);
    return out;
}

} // namespace

TEST(MaskParamFile, TheMaskEntryIsAppliedInEitherByteOrder)
{
    // A 10 x 3 frame: 30 / 8 + 4 = 7 bytes; pixels 0, 9 and 29 masked.
    const std::vector<uint8_t> plane = {0x01, 0x02, 0x00, 0x20, 0x00, 0x00, 0x00};
    std::vector<int> expected(30, 0);
    expected[0] = expected[9] = expected[29] = 1;
    for (bool bigEndian : {false, true}) {
        QTemporaryDir dir;
        FileImage img(10, 3, dir.path(), "AB 1");
        std::vector<uint8_t> bytes = commentBlock();
        const std::vector<uint8_t> mask = maskBlock({plane}, bigEndian);
        bytes.insert(bytes.end(), mask.begin(), mask.end());
        // Characters of the ID other than letters and digits are '_' in the name.
        writeFile(dir.path() + "/cells.dts_AB_1.qvprm", bytes);
        img.dispBufferStale = false;
        ASSERT_EQ(img.loadExternalPrefFile(-1), 0) << bigEndian;
        ASSERT_EQ(img.mask.planeCount(), 1) << bigEndian;
        EXPECT_EQ(maskBits(img.mask), expected) << bigEndian;
        EXPECT_TRUE(img.dispBufferStale) << "the display shows the new mask";
    }
}

TEST(MaskParamFile, MissingFilesEntriesAndUnfittingPlanesLeaveNoMask)
{
    QTemporaryDir dir;
    FileImage img(10, 3, dir.path(), "X");
    EXPECT_EQ(img.loadExternalPrefFile(-1), 256) << "no parameter file";
    writeFile(dir.path() + "/cells.dts_X.qvprm", commentBlock());
    EXPECT_EQ(img.loadExternalPrefFile(22), 256) << "a file without the mask entry";
    EXPECT_EQ(img.loadExternalPrefFile(-1), 0);
    EXPECT_EQ(img.mask.planeCount(), 0);

    // A plane of another frame size is dropped; a newer version is skipped.
    writeFile(dir.path() + "/cells.dts_X.qvprm", maskBlock({std::vector<uint8_t>(12, 0xff)}, false));
    EXPECT_EQ(img.loadExternalPrefFile(22), 0);
    EXPECT_EQ(img.mask.planeCount(), 0);
    writeFile(dir.path() + "/cells.dts_X.qvprm", maskBlock({std::vector<uint8_t>(7, 0xff)}, false, 2));
    EXPECT_EQ(img.loadExternalPrefFile(22), 0);
    EXPECT_EQ(img.mask.planeCount(), 0);

    // A block cut inside its plane is refused and leaves the mask as it was.
    std::vector<uint8_t> cut = maskBlock({std::vector<uint8_t>(7, 0xff)}, false);
    cut.resize(cut.size() - 3);
    cut[0] = uint8_t(cut.size() - 8);
    writeFile(dir.path() + "/cells.dts_X.qvprm", cut);
    EXPECT_EQ(img.loadExternalPrefFile(22), 256);
    EXPECT_EQ(img.mask.planeCount(), 0);
}

TEST(MaskParamFile, AnExplicitParameterFileIsReadInsteadOfTheNamedOne)
{
    QTemporaryDir dir;
    FileImage img(10, 3, dir.path(), "X");
    writeFile(dir.path() + "/other.qvprm", maskBlock({std::vector<uint8_t>(7, 0xff)}, false));
    img.explicitParamFile = fileT(QUrl::fromLocalFile(dir.path() + "/other.qvprm"));
    img.hasExplicitParamFile = true;
    ASSERT_EQ(img.loadExternalPrefFile(-1), 0);
    EXPECT_EQ(maskBits(img.mask), std::vector<int>(30, 1));
}
