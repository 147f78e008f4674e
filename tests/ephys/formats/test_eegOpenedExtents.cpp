// The block extents an EDF+ or BDF+ file gives as it is opened: the pyramid built from them is
// the pyramid built by reading every sample, level by level and block by block.
#include <gtest/gtest.h>

#include "ephys/formats/EDFReader.h"
#include "ephys/formats/EEGMinMaxPyramid.h"
#include "tests/ephys/formats/eegTestFiles.h"
#include "core/qvStatus.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A channel that reads through another but never offers extents: the pyramid reads samples.
class ReadingOnly : public EEGChannelProtocol {
public:
    explicit ReadingOnly(const EEGChannelProtocol& c) : c_(c) {}
    int64_t sampleN() const override { return c_.sampleN(); }
    double sampleSec() const override { return c_.sampleSec(); }
    int64_t sec2idx(double sec) const override { return c_.sec2idx(sec); }
    QString label() const override { return c_.label(); }
    QString unit() const override { return c_.unit(); }
    vec2<int32_t> digRange() const override { return c_.digRange(); }
    vec2<double> physRange() const override { return c_.physRange(); }
    void readDataAt(int64_t start, int64_t n, heapT<double>& buf) const override { c_.readDataAt(start, n, buf); }

private:
    const EEGChannelProtocol& c_;
};

// Every block of every level, bit for bit.
void expectSamePyramid(const EEGMinMaxPyramid& a, const EEGMinMaxPyramid& b, const std::string& what)
{
    ASSERT_EQ(a.bytes(), b.bytes()) << what;
    int64_t blocks = (a.sampleN() + 63) / 64;
    for (size_t level = 1; blocks > 0; ++level, blocks = blocks > 64 ? (blocks + 63) / 64 : 0)
        for (int64_t i = 0; i < blocks; ++i) {
            const EEGMinMaxPyramid::Extent x = a.levelExtent(level, i, i), y = b.levelExtent(level, i, i);
            ASSERT_EQ(x.any, y.any) << what << " level " << level << " block " << i;
            ASSERT_EQ(std::memcmp(&x.lo, &y.lo, sizeof x.lo), 0) << what << " level " << level << " block " << i;
            ASSERT_EQ(std::memcmp(&x.hi, &y.hi, sizeof x.hi), 0) << what << " level " << level << " block " << i;
        }
}

struct ExtentCase {
    bool bdf;
    int records;
    std::vector<int> samplesPerRecord;   // one ordinary signal each
    const char* digMin;
    const char* digMax;
};

} // namespace

TEST(EEGOpenedExtents, PyramidsFromTheOpeningEqualThoseReadSampleBySample)
{
    // Rates that fill blocks across record boundaries, whole blocks per record, and a signal of
    // one sample a record; digital ranges narrower than the stored values (clamped), 24-bit values.
    const ExtentCase cases[] = {
        {false, 600, {1000, 37, 64, 1}, "-32768", "32767"},
        {false, 130, {128, 100}, "-2000", "1500"},
        {true, 90, {333, 64}, "-8388608", "8388607"},
        {true, 77, {250}, "-100000", "90000"},
        {false, 3, {50}, "-32768", "32767"},   // just over two blocks
    };
    for (const ExtentCase& c : cases) {
        eegtest::Recording r;
        r.bdf = c.bdf;
        r.reserved = c.bdf ? "BDF+C" : "EDF+C";
        r.records = c.records;
        unsigned seed = 1;
        for (int spr : c.samplesPerRecord) {
            eegtest::Signal s;
            s.samplesPerRecord = spr;
            s.digMin = c.digMin;
            s.digMax = c.digMax;
            const int32_t range = c.bdf ? 8388607 : 32767;
            s.value = [seed, range](int rec, int k) {
                // A seeded hash of the place: mostly small values, now and then anything.
                uint32_t h = seed * 0x9e3779b9u ^ uint32_t(rec) * 0x85ebca6bu ^ uint32_t(k) * 0xc2b2ae35u;
                h ^= h >> 15;
                h *= 0x2c1b3c6du;
                h ^= h >> 12;
                const int32_t v = int32_t(h % (2u * unsigned(range) + 1u)) - range;
                return (h >> 29) == 0 ? v : v / 64;
            };
            r.sigs.push_back(s);
            ++seed;
        }
        r.sigs.push_back(eegtest::Recording::annotations(c.bdf ? 40 : 60));
        if (c.bdf)
        {
            r.sigs.back().label = "BDF Annotations";
            r.sigs.back().digMin = "-8388608";
            r.sigs.back().digMax = "8388607";
        }
        QTemporaryDir dir;
        EDFReader reader;
        ASSERT_EQ(reader.openFile(QUrl::fromLocalFile(eegtest::writeFile(dir, "x.edf", r.bytes()))), 0)
            << (c.bdf ? "bdf " : "edf ") << c.records << " records " << currentErrorText().toStdString();
        for (size_t k = 0; k < c.samplesPerRecord.size(); ++k) {
            const EEGChannelProtocol* ch = reader.channelAt(int64_t(k));
            ASSERT_TRUE(ch);
            const std::string what = std::string(c.bdf ? "bdf" : "edf") + " spr " +
                                     std::to_string(c.samplesPerRecord[k]) + " x " + std::to_string(c.records);
            std::vector<double> lo, hi;
            const bool expected = ch->sampleN() >= 64;
            EXPECT_EQ(ch->blockExtents(64, &lo, &hi), expected) << what;
            EXPECT_FALSE(ch->blockExtents(32, &lo, &hi)) << what;
            EEGMinMaxPyramid given, read;
            const ReadingOnly plain(*ch);
            const statusT a = given.build(*ch), b = read.build(plain);
            ASSERT_EQ(a, b) << what;
            if (a == 0)
                expectSamePyramid(given, read, what);
        }
    }
}

// A plain EDF file reads no record at opening: its pyramids are read from the samples.
TEST(EEGOpenedExtents, PlainEdfOffersNone)
{
    eegtest::Recording r;
    r.reserved = "";
    r.records = 20;
    eegtest::Signal s;
    s.samplesPerRecord = 100;
    r.sigs.push_back(s);
    QTemporaryDir dir;
    EDFReader reader;
    ASSERT_EQ(reader.openFile(QUrl::fromLocalFile(eegtest::writeFile(dir, "plain.edf", r.bytes()))), 0);
    std::vector<double> lo, hi;
    EXPECT_FALSE(reader.channelAt(0)->blockExtents(64, &lo, &hi));
    EEGMinMaxPyramid p;
    EXPECT_EQ(p.build(*reader.channelAt(0)), 0);
    EXPECT_EQ(p.levelExtent(1, 0, 0).hi, 63.0);   // record 0's first 64 samples: 100·r + k
}
