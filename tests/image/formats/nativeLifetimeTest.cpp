// The lifetime section of native image files and the image's lifetime data: written from the
// image's photon records and tables, read back into them; the start table made from the pixels
// when the file stores none; damaged sections.
#include "image/formats/ByteBlockHuffman.h"
#include "ephys/data/ElOp.h"
#include "analysis/FlimHist.h"
#include "analysis/FlimImage.h"
#include "image/formats/NativeImageFile.h"
#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOffline.h"
#include "core/fileT.h"

#include "tests/analysis/flimTestData.h"
#include "tests/support/addressSpaceCap.h"
#include "tests/support/damagedInputs.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace lifetimefix {

struct Compression {
    bool saved = BioImage::compressOnSaveSetting;
    explicit Compression(bool on) { BioImage::compressOnSaveSetting = on; }
    ~Compression() { BioImage::compressOnSaveSetting = saved; }
};

// An image of `type` whose stored values are `values` in storage order (w x h, `frames`
// frames, `z` slices, one channel).
std::unique_ptr<SeqImageOffline> imageWith(int type, int w, int h, int frames, int z, const std::vector<double>& values)
{
    auto im = std::make_unique<SeqImageOffline>(1);
    auto fill = [&](SeqImageOnDisk* img) -> statusT {
        const int64_t n = int64_t(img->data.count()) / int64_t(SeqImageOnDisk::bytesPerPixel(type));
        for (int64_t i = 0; i < n; ++i) {
            const double v = values.empty() ? 0.0 : values[size_t(i) % values.size()];
            uint8_t* p = img->data.data();
            switch (type) {
            case 1: p[i] = uint8_t(v); break;
            case 3: reinterpret_cast<int16_t*>(p)[i] = int16_t(v); break;
            case 6: reinterpret_cast<float*>(p)[i] = float(v); break;
            case 7: reinterpret_cast<int8_t*>(p)[i] = int8_t(v); break;
            default: reinterpret_cast<uint16_t*>(p)[i] = uint16_t(v); break;
            }
        }
        return 0;
    };
    EXPECT_EQ(im->setupNewImage(vec2<int>(1, 1), type, w, h, 1, frames, z, fill, nullptr, 0), 0);
    im->timeStamps.clear();
    for (int i = 0; i < frames; ++i)
        im->timeStamps.push_back(uint32_t(100 + 10 * i));
    im->stored.durationUnit = 10;
    im->setDataID("flim000001", false);
    return im;
}

int64_t storedValues(const SeqImageOnDisk& im)
{
    return int64_t(im.data.count()) / int64_t(SeqImageOnDisk::bytesPerPixel(im.pixelType));
}

// Photons of every stored pixel (its value is its count) in two records: even pixels in record
// 1, odd ones in record 2, each record's pixels one after the other.
std::shared_ptr<FlimImage> twoRecordPhotons(const SeqImageOnDisk& im, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto* counts = reinterpret_cast<const uint16_t*>(im.data.data());
    std::vector<int> record[2];
    std::vector<uint16_t> map;
    std::vector<uint32_t> first;
    for (int64_t i = 0; i < storedValues(im); ++i) {
        const int r = int(i % 2);
        map.push_back(uint16_t(r + 1));
        first.push_back(uint32_t(record[r].size()));
        for (int k = 0; k < counts[i]; ++k)
            record[r].push_back(int(rng() % 4096));
    }
    auto flim = std::make_shared<FlimImage>();
    flim->setPhotons({flimPackSamples(record[0]), flimPackSamples(record[1])}, map, first, 1);
    return flim;
}

fileT lifetimeFileAt(const QString& path) { return fileT(QUrl::fromLocalFile(path)); }

statusT openPacket(SeqImageOffline& im, const QString& path, int64_t fpos)
{
    PacketLocation loc(QUrl::fromLocalFile(path), fpos);
    return openImageDataFile(&im, &loc, false);
}

const FlimImage* lifetimeOf(const SeqImageOnDisk& im) { return dynamic_cast<const FlimImage*>(im.flim.get()); }

void appendU32(std::vector<uint8_t>& s, uint32_t v)
{
    uint8_t b[4];
    ElOp::storeU32(b, v, true);
    s.insert(s.end(), b, b + 4);
}

// One coded part as the section stores it: coded length, coded bytes.
void appendCoded(std::vector<uint8_t>& s, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> coded;
    ASSERT_EQ(encodeByteBlock(bytes.data(), bytes.size(), nullptr, &coded), 0);
    appendU32(s, uint32_t(coded.size()));
    s.insert(s.end(), coded.begin(), coded.end());
}

std::vector<uint8_t> u32Bytes(const std::vector<uint32_t>& v)
{
    std::vector<uint8_t> out;
    for (uint32_t x : v)
        appendU32(out, x);
    return out;
}

// A section written out from the layout: header, the records, then the tail given.
std::vector<uint8_t> sectionWith(uint32_t version, const std::vector<std::vector<uint8_t>>& records,
                                 const std::vector<uint8_t>& tail)
{
    std::vector<uint8_t> s;
    appendU32(s, 0);
    appendU32(s, version);
    const float one = 1.0f;
    uint32_t oneBits;
    std::memcpy(&oneBits, &one, 4);
    appendU32(s, oneBits);
    appendU32(s, uint32_t(records.size()));
    for (const auto& r : records) {
        appendU32(s, uint32_t(r.size()));
        appendCoded(s, r);
    }
    s.insert(s.end(), tail.begin(), tail.end());
    ElOp::storeU32(s.data(), uint32_t(s.size() - 4), true);
    return s;
}

// The loader's threads and buffers of a small file fit well within this.
constexpr int64_t kSmallFileBudget = int64_t(256) << 20;

QByteArray bytesOfFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace lifetimefix

using namespace lifetimefix;

// Photon records, per-pixel record numbers and start table come back as written, whatever
// the layout of the pixels, and the lifetime histogram of the read image is the original's.
TEST(NativeLifetime, photonDataRoundTripInEveryLayout)
{
    struct Case {
        bool compress;
        int z;
        uint32_t layout;
    } cases[] = {{false, 1, 1}, {true, 1, 1}, {true, 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layout);
        Compression guard(c.compress);
        QTemporaryDir dir;
        const QString path = dir.filePath("flim.dts");
        auto a = imageWith(2, 16, 12, 3, c.z, {0, 1, 3, 2, 5, 0, 4});
        auto photons = twoRecordPhotons(*a, 7);
        a->flim = photons;
        auto b = imageWith(2, 8, 4, 1, 1, {9});
        ASSERT_EQ(appendNativeImagePacket(a.get(), lifetimeFileAt(path)), 0);
        ASSERT_EQ(appendNativeImagePacket(b.get(), lifetimeFileAt(path)), 0);

        SeqImageOffline im(1);
        ASSERT_EQ(openPacket(im, path, 0), 0);
        const FlimImage* got = lifetimeOf(im);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->photonBlocks(), photons->photonBlocks());
        EXPECT_EQ(got->blockMap(), photons->blockMap());
        EXPECT_EQ(got->startTable(), photons->startTable());
        FlimHist want, read;
        im.currentFrame = a->currentFrame = 1;
        ASSERT_EQ(photons->frameHistogram(*a, want), 0);
        ASSERT_EQ(got->frameHistogram(im, read), 0);
        EXPECT_EQ(read.bins, want.bins);
        EXPECT_GT(std::accumulate(read.bins.begin(), read.bins.end(), uint64_t(0)), 0u);

        // The next packet has no lifetime data: the photons shown before are not its own.
        ASSERT_EQ(im.stepPacket(true, false), 0);
        EXPECT_EQ(im.flim, nullptr);
        EXPECT_TRUE(im.lifetimeSection.empty());
    }
}

// The lifetime data are made from the whole data: under the on-demand option a packet with a
// lifetime section is read whole, its photons and pixels as written.
TEST(NativeLifetime, aPacketWithLifetimeDataIsReadWholeUnderTheOnDiskOption)
{
    const bool savedOption = SeqImageOnDisk::keepOnDiskOption;
    SeqImageOnDisk::keepOnDiskOption = true;
    Compression guard(true);
    QTemporaryDir dir;
    const QString path = dir.filePath("flim-ondisk.dts");
    auto a = imageWith(2, 16, 12, 6, 1, {0, 1, 3, 2, 5, 0, 4});
    auto photons = twoRecordPhotons(*a, 7);
    a->flim = photons;
    ASSERT_EQ(appendNativeImagePacket(a.get(), lifetimeFileAt(path)), 0);
    SeqImageOffline im(1);
    ASSERT_EQ(openPacket(im, path, 0), 0);
    SeqImageOnDisk::keepOnDiskOption = savedOption;
    EXPECT_FALSE(im.isOnDisk);
    EXPECT_EQ(im.data.count(), a->data.count());
    EXPECT_EQ(std::memcmp(im.data.data(), a->data.data(), size_t(a->data.count())), 0);
    const FlimImage* got = lifetimeOf(im);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->photonBlocks(), photons->photonBlocks());
    EXPECT_EQ(got->startTable(), photons->startTable());
}

// With one record whose start table follows from the pixels, the file stores no table (M = 0,
// then no map): the reader makes it again as the exclusive running sums of the stored values.
TEST(NativeLifetime, derivableStartTableIsNotStoredAndComesBackAsRunningSums)
{
    struct Case {
        int type;
        std::vector<double> values;
    } cases[] = {{1, {0, 3, 250, 7, 1}},
                 {2, {0, 1, 65535, 2}},
                 {3, {5, -3, 2, -9, 4}},
                 {6, {0.75, 1.5, 2.25, 3.0}},
                 {7, {1, -2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pixel type " << c.type);
        Compression guard(false);
        QTemporaryDir dir;
        const QString path = dir.filePath("derived.dts");
        auto a = imageWith(c.type, 20, 25, 2, 1, c.values);
        auto flim = std::make_shared<FlimImage>();
        flim->setPhotons({std::vector<uint8_t>{1, 2, 3, 4, 5, 6}}, {}, {}, 1);
        flim->setStartTableDerivable(true);
        a->flim = flim;
        ASSERT_EQ(appendNativeImagePacket(a.get(), lifetimeFileAt(path)), 0);

        SeqImageOffline im(1);
        ASSERT_EQ(openPacket(im, path, 0), 0);
        const std::vector<uint8_t>& s = im.lifetimeSection;
        ASSERT_GE(s.size(), 8u);
        EXPECT_EQ(ElOp::loadU32(s.data() + 12, true), 1u);            // one record
        EXPECT_EQ(ElOp::loadU32(s.data() + s.size() - 8, true), 0u);  // M = 0
        EXPECT_EQ(ElOp::loadU32(s.data() + s.size() - 4, true), 0u);  // no map
        const FlimImage* got = lifetimeOf(im);
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(got->startTableDerivable());
        EXPECT_EQ(got->photonBlocks(), flim->photonBlocks());
        // The table written out from the rule: signed sums for the signed types, float partial
        // sums truncated after each value, never below 0.
        const int64_t n = storedValues(im);
        std::vector<uint32_t> want(static_cast<size_t>(n));
        double sum = 0;
        for (int64_t i = 0; i < n; ++i) {
            want[size_t(i)] = uint32_t(std::max(0.0, sum));
            sum = std::trunc(sum + c.values[size_t(i) % c.values.size()]);
        }
        EXPECT_EQ(got->startTable(), want);
    }
}

// Sections written out by hand from the layout, as another writer would make them.
TEST(NativeLifetime, sectionsOfTheLayoutAndDamagedSections)
{
    auto im = imageWith(2, 4, 2, 1, 1, {2, 0, 1, 3});
    const std::vector<uint8_t> r1{10, 20, 30, 40, 50, 60}, r2{7, 7, 8, 9};
    const std::vector<uint32_t> table{0, 2, 2, 3, 0, 2, 2, 3};
    std::vector<uint8_t> mapBytes;
    for (uint16_t m : {1, 2, 1, 2, 2, 1, 2, 1}) {
        mapBytes.push_back(uint8_t(m));
        mapBytes.push_back(uint8_t(m >> 8));
    }
    std::vector<uint8_t> tail;
    appendU32(tail, uint32_t(table.size()));
    appendCoded(tail, u32Bytes(table));
    appendU32(tail, 1);
    appendCoded(tail, mapBytes);
    im->lifetimeSection = sectionWith(0x00010000, {r1, r2}, tail);
    ASSERT_EQ(applyLifetimeSection(im.get()), 0);
    const FlimImage* got = lifetimeOf(*im);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->photonBlocks(), (std::vector<std::vector<uint8_t>>{r1, r2}));
    EXPECT_EQ(got->startTable(), table);
    EXPECT_EQ(got->blockMap(), (std::vector<uint16_t>{1, 2, 1, 2, 2, 1, 2, 1}));
    EXPECT_FALSE(got->startTableDerivable());
    // The data made again give the same section back.
    std::vector<uint8_t> again;
    ASSERT_EQ(lifetimeSectionOf(*got, &again), 0);
    EXPECT_EQ(again, im->lifetimeSection);

    // Map flag 2 or more: the start table is made from the pixels and there is no map.
    std::vector<uint8_t> flagTwo;
    appendU32(flagTwo, uint32_t(table.size()));
    appendCoded(flagTwo, u32Bytes(table));
    appendU32(flagTwo, 2);
    im->lifetimeSection = sectionWith(0x00010000, {r1, r2}, flagTwo);
    ASSERT_EQ(applyLifetimeSection(im.get()), 0);
    EXPECT_EQ(lifetimeOf(*im)->startTable(), (std::vector<uint32_t>{0, 2, 2, 3, 6, 8, 8, 9}));
    EXPECT_TRUE(lifetimeOf(*im)->blockMap().empty());

    // Another version: 256, and the image keeps no photons of it.
    im->lifetimeSection = sectionWith(0x00020000, {r1}, {0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(applyLifetimeSection(im.get()), 256);
    EXPECT_TRUE(lifetimeOf(*im)->photonBlocks().empty());

    // A record claiming far more bytes than its code can give is not allocated: 260.
    std::vector<uint8_t> bomb = sectionWith(0x00010000, {r1}, {0, 0, 0, 0, 0, 0, 0, 0});
    ElOp::storeU32(bomb.data() + 16, 0xfffffff0u, true);
    im->lifetimeSection = bomb;
    EXPECT_EQ(applyLifetimeSection(im.get()), 260);
    // A start table longer than the image has pixels is refused the same way.
    std::vector<uint8_t> longTable;
    appendU32(longTable, 0x40000000u);
    appendU32(longTable, 0);
    im->lifetimeSection = sectionWith(0x00010000, {r1}, longTable);
    EXPECT_EQ(applyLifetimeSection(im.get()), 260);
    // Cut anywhere, a section fails with 260 (or reads what it holds) and never leaves a map
    // without its table.
    const std::vector<uint8_t> whole = sectionWith(0x00010000, {r1, r2}, tail);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        im->lifetimeSection.assign(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        const statusT st = applyLifetimeSection(im.get());
        EXPECT_EQ(st, 260) << cut;
        const FlimImage* f = lifetimeOf(*im);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(f->blockMap().empty()) << cut;
    }
}

// A record's size was checked against eight times its coded length before that length was
// checked against the section: a 2-kilobyte file whose section claims a record of 3.5 GB coded
// in 800 MB allocated the record. The coded length is bounded by the section's bytes first;
// the file is refused as damaged (260), within a small budget of memory.
TEST(NativeLifetime, recordCodedLengthBeyondTheSectionIsRefusedBeforeAllocating)
{
    const QByteArray file = bytesOfFile(QString::fromStdString(damaged::path("native-1.bin")));
    ASSERT_EQ(file.size(), 1979);
    QTemporaryDir dir;
    const QString path = dir.filePath("claims-gigabytes.dts");
    writeBytes(path, file);
    SeqImageOffline im(1);
    statusT st = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        addressspace::Cap cap(kSmallFileBudget);
        ASSERT_TRUE(cap.ok());
        st = openPacket(im, path, 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(st, 260);
    EXPECT_LT(seconds, 2.0);
    EXPECT_TRUE(im.lifetimeSection.empty() || im.lifetimeSection.size() <= size_t(file.size()));
    if (const FlimImage* f = lifetimeOf(im)) {
        size_t held = 0;
        for (const auto& b : f->photonBlocks())
            held += b.size();
        EXPECT_LT(held, size_t(1) << 20);
    }

    // The same made by hand: each record, the start table and the map, their coded length
    // pointing past the section and their size within eight times that length.
    auto small = imageWith(2, 4, 2, 1, 1, {2, 0, 1, 3});
    const std::vector<uint8_t> r1{10, 20, 30, 40, 50, 60};
    struct Case {
        const char* what;
        std::vector<uint8_t> section;
        size_t sizeAt, lengthAt;
        uint32_t size, length;
    };
    std::vector<uint8_t> tableTail;
    appendU32(tableTail, 8);
    appendU32(tableTail, 0x40000000u);
    std::vector<uint8_t> mapTail;
    appendU32(mapTail, 0);
    appendU32(mapTail, 1);
    appendU32(mapTail, 0x40000000u);
    std::vector<uint8_t> coded;
    ASSERT_EQ(encodeByteBlock(r1.data(), r1.size(), nullptr, &coded), 0);
    const size_t second = 24 + coded.size();   // the second record's size field
    Case cases[] = {
        {"record", sectionWith(0x00010000, {r1}, {0, 0, 0, 0, 0, 0, 0, 0}), 16, 20, 0xc0000000u, 0x40000000u},
        {"second record", sectionWith(0x00010000, {r1, r1}, {0, 0, 0, 0, 0, 0, 0, 0}), second, second + 4,
         0xd0000000u, 0x7fffffffu},
        {"start table", sectionWith(0x00010000, {r1}, tableTail), 0, 0, 0, 0},
        {"map", sectionWith(0x00010000, {r1, r1}, mapTail), 0, 0, 0, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.lengthAt > 0) {
            ElOp::storeU32(c.section.data() + c.sizeAt, c.size, true);
            ElOp::storeU32(c.section.data() + c.lengthAt, c.length, true);
        }
        small->lifetimeSection = c.section;
        addressspace::Cap cap(kSmallFileBudget);
        ASSERT_TRUE(cap.ok());
        EXPECT_EQ(applyLifetimeSection(small.get()), 260);
    }
}

// The section's own length is measured against the bytes the file holds, not against a packet
// size the header claims: a section claiming 4 GB in a packet claiming terabytes is refused as
// damaged without allocating it.
TEST(NativeLifetime, sectionLengthBeyondTheFileIsRefusedBeforeAllocating)
{
    Compression guard(false);
    QTemporaryDir dir;
    const QString good = dir.filePath("flim.dts");
    auto a = imageWith(2, 16, 12, 2, 1, {0, 1, 3, 2, 5, 0, 4});
    a->flim = twoRecordPhotons(*a, 3);
    ASSERT_EQ(appendNativeImagePacket(a.get(), lifetimeFileAt(good)), 0);
    SeqImageOffline first(1);
    ASSERT_EQ(openPacket(first, good, 0), 0);
    const qsizetype sectionAt = qsizetype(QFileInfo(good).size()) - 4 - qsizetype(first.lifetimeSection.size());
    ASSERT_GT(sectionAt, 0);
    QByteArray bytes = bytesOfFile(good);
    ASSERT_EQ(ElOp::loadU32(bytes.data() + sectionAt + 4, true), 0x00010000u);
    // The packet's stored size (low word, then bits 32 to 47) and the section's length.
    ElOp::storeU32(bytes.data(), 0xfffffff0u, true);
    ElOp::storeU16(bytes.data() + 8, 0x00ff, true);
    ElOp::storeU32(bytes.data() + sectionAt, 0xfffffff0u, true);
    const QString damagedPath = dir.filePath("claims-terabytes.dts");
    writeBytes(damagedPath, bytes);
    SeqImageOffline im(1);
    statusT st = 0;
    {
        addressspace::Cap cap(kSmallFileBudget);
        ASSERT_TRUE(cap.ok());
        st = openPacket(im, damagedPath, 0);
    }
    EXPECT_EQ(st, 260);
    EXPECT_TRUE(im.lifetimeSection.empty());
}
