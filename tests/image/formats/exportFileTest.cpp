// The file an export writes: small and large writes mixed with patches of earlier bytes (some
// still gathered in memory, some already in the file, some past its end) come out byte for byte
// as a plain model of the same writes, and a failed export leaves the old target as it was.

#include "image/formats/exportFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace exportFileTest {

// The writes of an ExportFile applied to a byte vector.
struct WriteModel {
    std::vector<uint8_t> bytes;
    int64_t pos = 0;
    void write(const void* p, size_t n)
    {
        put(pos, p, n);
        pos += int64_t(n);
    }
    void writeAt(int64_t at, const void* p, size_t n)
    {
        put(at, p, n);
        pos = std::max(pos, at + int64_t(n));
    }
    void put(int64_t at, const void* p, size_t n)
    {
        if (bytes.size() < size_t(at) + n)
            bytes.resize(size_t(at) + n, 0);
        std::memcpy(bytes.data() + at, p, n);
    }
};

std::vector<uint8_t> exportPattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return v;
}

QByteArray exportedBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ExportFile, mixedWritesAndPatchesComeOutAsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mixed.tif");
    ExportFile out;
    ASSERT_EQ(out.create(fileT(QUrl::fromLocalFile(path))), 0);
    WriteModel m;
    auto both = [&](const std::vector<uint8_t>& v) {
        out.write(v.data(), v.size());
        m.write(v.data(), v.size());
    };
    auto patch = [&](int64_t at, uint32_t v) {
        out.patch32(at, v);
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        m.writeAt(at, b, 4);
    };
    both(exportPattern(8, 1));
    // Pages of pixels between small pieces, some large enough to go out without a copy, others
    // gathered; enough in all (over 40 MB) that the disk is set writing on the way.
    const size_t sizes[] = {20, 512 * 1024, 3, 200 * 1024, 6, 70000, 1, 9 * 1024 * 1024, 12, 100, 8 << 20, 5,
                            (8 << 20) + 1, 4, 8 << 20, 2, 8 << 20, 7};
    uint32_t seed = 2;
    int64_t lastSmall = 0;
    for (const size_t n : sizes) {
        const int64_t before = m.pos;
        both(exportPattern(n, seed++));
        if (n < 64)
            lastSmall = before;
        // The link of the page before: bytes already in the file, or still gathered.
        patch(4, uint32_t(m.pos));
        patch(lastSmall, uint32_t(seed));
    }
    EXPECT_EQ(out.pos, m.pos);
    // A patch straddling the start of what is gathered, and one past the end.
    both(exportPattern(10, 99));
    patch(m.pos - 12, 0xA1B2C3D4u);
    patch(m.pos + 6, 0x01020304u);
    both(exportPattern(30, 100));
    EXPECT_EQ(out.pos, m.pos);
    ASSERT_EQ(out.status, 0);
    ASSERT_EQ(out.commit(0, 0), 0);
    const QByteArray got = exportedBytes(path);
    ASSERT_EQ(got.size(), qsizetype(m.bytes.size()));
    EXPECT_EQ(std::memcmp(got.constData(), m.bytes.data(), m.bytes.size()), 0);
}

TEST(ExportFile, anExportThatDoesNotCommitLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kept.tif");
    {
        // A small export committed first: the file the failed one must leave in place.
        ExportFile first;
        ASSERT_EQ(first.create(fileT(QUrl::fromLocalFile(path))), 0);
        first.write("old", 3);
        ASSERT_EQ(first.commit(0, 0), 0);
    }
    {
        ExportFile out;
        ASSERT_EQ(out.create(fileT(QUrl::fromLocalFile(path))), 0);
        const std::vector<uint8_t> big = exportPattern(1 << 20, 7);
        out.write(big.data(), big.size());
        out.write("new", 3);
    }
    EXPECT_EQ(exportedBytes(path), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace exportFileTest
