// The ABF 1.8 writer and its file table: sizes and header fields of written files, the error
// codes of the table, a write that runs out of space, and the files as two independent ABF
// readers (Stimfit's stfio and neo's AxonIO) see them.

#include "ephys/data/AdConv.h"
#include "ephys/formats/abfFile.h"
#include "ephys/formats/abfWriter.h"
#include "tests/ephys/formats/abfPeerValues.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path dir;
    TempDir() : dir(fs::temp_directory_path() / ("qv-abf-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++)))
    {
        fs::create_directories(dir);
    }
    ~TempDir()
    {
        if (!std::getenv("QV_KEEP_TMP"))
            fs::remove_all(dir);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    static int& counter()
    {
        static int n = 0;
        return n;
    }
};

std::vector<unsigned char> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

AbfHeaderRec twoChannelHeader()
{
    AbfHeaderRec h;
    abfHeaderInit(&h);
    abfSetInt16(&h, kAbfChannelCount, 2);
    abfSetInt16(&h, kAbfADCChannelCount, 2);
    abfSetExportChannel(&h, 0, "mV", 0.01);
    abfSetExportChannel(&h, 1, "pA", 0.5);
    return h;
}

// An A/D record of board 7 (1 µs interval step): `channels` channels of `points` samples at
// `intervalUnits` µs; sample t of channel c is f(t, c).
template <class F>
std::unique_ptr<AdConv> abfRecord(int channels, int points, int intervalUnits, F f)
{
    auto r = std::make_unique<AdConv>(7);
    r->channel_num = channels;
    r->interval_unit = intervalUnits;
    r->sampling_num = points;
    EXPECT_EQ(0, r->clearData());
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < points; ++t)
            *(r->samples.at(0, c) + t) = short(f(t, c));
    return r;
}

} // namespace

TEST(AbfWriter, ThreeAppendsMakeOneGapFreeEpisode)
{
    TempDir tmp;
    abfResetTable();
    AbfHeaderRec h = twoChannelHeader();
    int file = -1, error = 0;
    ASSERT_TRUE(abfCreate(tmp.file("a.abf"), &file, 0, &h, &error));
    std::vector<int16_t> block(2000, 7);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(abfAppend(file, &h, 2, block.data(), 0, uint32_t(block.size()), &error));
    EXPECT_EQ(6000, abfGetInt32(&h, 10));
    EXPECT_EQ(1, abfGetInt32(&h, 16));
    ASSERT_TRUE(abfFinish(file, &h, &error));
    ASSERT_TRUE(abfClose(file, &error));
    abfCloseAll();

    const auto bytes = readAll(tmp.file("a.abf"));
    ASSERT_EQ(6144u + 3u * 2000u * 2u, bytes.size());
    AbfHeaderRec stored;
    std::copy(bytes.begin(), bytes.begin() + 6144, stored.bytes);
    EXPECT_EQ(6000, abfGetInt32(&stored, 10));
    EXPECT_EQ(12, abfGetInt32(&stored, 16)); // 6,000 / 512 rounded up
    EXPECT_EQ(12, abfGetInt32(&stored, kAbfDataSectionBlock));
    EXPECT_EQ(1, abfGetInt32(&stored, 150));
    EXPECT_EQ(0, std::memcmp(stored.bytes, "ABF ", 4));
    EXPECT_EQ(12, abfGetInt32(&h, 16));
}

TEST(AbfWriter, FinishLeavesAFinishedHeaderAlone)
{
    TempDir tmp;
    abfResetTable();
    AbfHeaderRec h = twoChannelHeader();
    int file = -1, error = 0;
    ASSERT_TRUE(abfCreate(tmp.file("b.abf"), &file, 0, &h, &error));
    std::vector<int16_t> block(100, 1);
    ASSERT_TRUE(abfAppend(file, &h, 2, block.data(), 0, 100, &error));
    abfSetInt32(&h, 44, 99);
    const AbfHeaderRec before = h;
    ASSERT_TRUE(abfFinish(file, &h, &error));
    EXPECT_EQ(0, std::memcmp(before.bytes, h.bytes, kAbfHeaderSize));
    abfCloseAll();
    // The file's own header was not rewritten: its episode count is still 0.
    const auto bytes = readAll(tmp.file("b.abf"));
    AbfHeaderRec stored;
    std::copy(bytes.begin(), bytes.begin() + 6144, stored.bytes);
    EXPECT_EQ(0, abfGetInt32(&stored, 16));
}

TEST(AbfWriter, ThreeChannelsKeepTheUnusedSequenceAndNames)
{
    AbfHeaderRec h;
    abfHeaderInit(&h);
    for (int n = 0; n < 3; ++n)
        abfSetExportChannel(&h, n, "mV", 1.0);
    for (int i = 3; i < 16; ++i)
        EXPECT_EQ(-1, abfGetInt16(&h, kAbfSamplingSequence + 2 * size_t(i))) << i;
    EXPECT_EQ(2, abfGetInt16(&h, kAbfSamplingSequence + 4));
    EXPECT_EQ(0, std::memcmp(h.bytes + kAbfADCChannelName + 50, "AI #5     ", 10));
}

TEST(AbfFileTable, NumbersErrorsAndTheFullTable)
{
    TempDir tmp;
    abfResetTable();
    int error = 0;
    EXPECT_FALSE(abfClose(64, &error));
    EXPECT_EQ(kAbfErrBadFileNumber, error);
    error = 0;
    EXPECT_FALSE(abfClose(3, &error));
    EXPECT_EQ(kAbfErrBadFileNumber, error);
    std::vector<int16_t> one(1, 0);
    AbfHeaderRec h = twoChannelHeader();
    error = 0;
    EXPECT_FALSE(abfAppend(5, &h, 2, one.data(), 0, 1, &error));
    EXPECT_EQ(kAbfErrBadFileNumber, error);

    for (int i = 0; i < 64; ++i) {
        int file = -1;
        AbfHeaderRec hi = twoChannelHeader();
        char name[32];
        std::snprintf(name, sizeof name, "f%d.abf", i);
        ASSERT_TRUE(abfCreate(tmp.file(name), &file, 0, &hi, &error));
        EXPECT_EQ(i, file);
    }
    int file = -1;
    error = 0;
    EXPECT_FALSE(abfCreate(tmp.file("f64.abf"), &file, 0, &h, &error));
    EXPECT_EQ(kAbfErrTooManyFiles, error);
    EXPECT_FALSE(fs::exists(tmp.file("f64.abf")));
    // A closed slot is the next one taken.
    ASSERT_TRUE(abfClose(17, &error));
    ASSERT_TRUE(abfCreate(tmp.file("g.abf"), &file, 0, &h, &error));
    EXPECT_EQ(17, file);
    abfCloseAll();
}

TEST(AbfFileTable, OpeningAnExistingFileForWritingEmptiesIt)
{
    TempDir tmp;
    const std::string path = tmp.file("old.abf");
    std::ofstream(path) << std::string(10000, 'x');
    forkFileT f;
    ASSERT_TRUE(f.open(path, false));
    EXPECT_EQ(0, f.size());
    f.close();
    EXPECT_EQ(0u, fs::file_size(path));
    EXPECT_FALSE(f.open(tmp.file("missing.abf"), true));
}

// A path longer than the table's 259 characters used to be cut there, so the file landed at
// another name; such a path is refused now and nothing is written anywhere.
TEST(AbfFileTable, LongPathIsRefusedNotCut)
{
    TempDir tmp;
    std::string dir = tmp.dir.string();
    while (dir.size() < 250)
        dir += "/dddddddddddddddddddddddddddddd";
    fs::create_directories(dir);
    const std::string path = dir + "/a-rather-long-file-name.abf";
    ASSERT_GT(path.size(), kAbfMaxPath);
    abfResetTable();
    AbfHeaderRec h = twoChannelHeader();
    int file = -1, error = 0;
    EXPECT_FALSE(abfCreate(path, &file, 0, &h, &error));
    EXPECT_EQ(kAbfErrCannotOpen, error);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.substr(0, kAbfMaxPath)));
    // The slot was given back.
    ASSERT_TRUE(abfCreate(tmp.file("short.abf"), &file, 0, &h, &error));
    EXPECT_EQ(0, file);
    abfCloseAll();
}

// A write that runs out of space leaves the file where that write began (the file-size limit
// of the process stands in for a full disk).
TEST(AbfFileTable, ShortWriteIsCutBack)
{
    TempDir tmp;
    abfResetTable();
    AbfHeaderRec h = twoChannelHeader();
    int file = -1, error = 0;
    ASSERT_TRUE(abfCreate(tmp.file("full.abf"), &file, 0, &h, &error));
    std::vector<int16_t> small(1000, 3), big(100000, 4);
    ASSERT_TRUE(abfAppend(file, &h, 2, small.data(), 0, 1000, &error));

    rlimit old{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 6144 + 2000 + 50000;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limited));
    const bool ok = abfAppend(file, &h, 2, big.data(), 0, uint32_t(big.size()), &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(kAbfErrDiskFull, error);
    EXPECT_EQ(1000, abfGetInt32(&h, 10));
    abfCloseAll();
    EXPECT_EQ(6144u + 2000u, fs::file_size(tmp.file("full.abf")));
}

// Files of the export as Stimfit (stfio) and neo (AxonIO) read them: the same channels, units,
// sampling interval and physical values, also for a channel whose zero level is not 0.
TEST(AbfWriter, StfioAndNeoReadTheExportAlike)
{
    QV_REQUIRE_PYTHON_MODULES("stfio, neo, numpy");
    TempDir tmp;
    auto a = abfRecord(2, 1000, 100, [](int t, int c) { return c == 0 ? t - 500 : 3 * t - 1500; });
    a->channels[0].scale = 0.01;
    a->channels[0].scale0 = 0;
    a->channels[0].setUnit("mV");
    a->channels[1].scale = 0.5;
    a->channels[1].scale0 = -200;
    a->channels[1].setUnit("pA");
    auto b = abfRecord(2, 1000, 100, [](int t, int c) { return c == 0 ? 1000 - t : t; });
    b->channels[0] = a->channels[0];
    b->channels[1] = a->channels[1];
    int error = 0;
    const std::string path = tmp.file("export.abf");
    ASSERT_TRUE(abfExportAdRecords(path, {a.get(), b.get()}, {0, 1}, &error)) << error;

    // Expected physical values: scale x (count - zero).
    std::vector<double> expect0, expect1;
    for (AdConv* r : {a.get(), b.get()})
        for (int t = 0; t < 1000; ++t) {
            expect0.push_back(0.01 * (*(r->samples.at(0, 0) + t) - 0));
            expect1.push_back(0.5 * (*(r->samples.at(0, 1) + t) + 200));
        }
    const QString script = QStringLiteral(
        "import sys, numpy as np, stfio, neo\n"
        "r = stfio.read(sys.argv[1], 'abf')\n"
        "s = [np.concatenate([np.asarray(sec) for sec in r[c]]) for c in range(len(r))]\n"
        "print('stfio', len(r), round(r.dt, 6), r[0].yunits, r[1].yunits)\n"
        "blk = neo.io.AxonIO(sys.argv[1]).read_block(lazy=False)\n"
        "sigs = blk.segments[0].analogsignals\n"
        "n = np.hstack([np.asarray(a.magnitude) for a in sigs])\n"
        "print('neo', n.shape[1], round(float(sigs[0].sampling_period.rescale('ms').magnitude), 6),\n"
        "      ' '.join(a.units.dimensionality.string for a in sigs))\n"
        "e0 = np.array([float(x) for x in sys.argv[2].split(',')])\n"
        "e1 = np.array([float(x) for x in sys.argv[3].split(',')])\n"
        "print('values', len(s[0]), n.shape[0], np.abs(s[0]-e0).max() < 1e-4, np.abs(s[1]-e1).max() < 1e-3,\n"
        "      np.abs(n[:,0]-e0).max() < 1e-4, np.abs(n[:,1]-e1).max() < 1e-3)\n");
    auto join = [](const std::vector<double>& v) {
        QStringList l;
        for (double x : v)
            l << QString::number(x, 'g', 10);
        return l.join(',');
    };
    const QString out = pypeer::run(script, {QString::fromStdString(path), join(expect0), join(expect1)});
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(3, lines.size()) << out.toStdString();
    EXPECT_EQ("stfio 2 0.1 mV pA", lines[0].toStdString());
    EXPECT_EQ("neo 2 0.1 mV pA", lines[1].toStdString());
    EXPECT_EQ("values 2000 2000 True True True True", lines[2].toStdString());
}

// Physical values of channel c of the records, one record after the other: scale x (count - zero).
std::vector<double> abfPhysical(const std::vector<AdConv*>& records, int c)
{
    std::vector<double> v;
    for (AdConv* r : records)
        for (int64_t t = 0; t < r->samples.w_; ++t)
            v.push_back(r->channels[c].scale * (*(r->samples.at(0, c) + t) - r->channels[c].scale0));
    return v;
}

// The file has one scale per channel for all its records: a second record of another scale used
// to be stored at the first one's, so a record of twice the scale read back at half its values.
TEST(AbfWriter, GapFreeRecordOfAnotherScaleReadsBackAtItsOwnValues)
{
    QV_REQUIRE_PYTHON_MODULES("stfio, neo, numpy");
    TempDir tmp;
    auto a = abfRecord(1, 500, 100, [](int t, int) { return t - 250; });
    a->channels[0].scale = 0.01;
    a->channels[0].setUnit("mV");
    auto b = abfRecord(1, 500, 100, [](int t, int) { return 3 * t - 700; });
    b->channels[0].scale = 0.02;
    b->channels[0].scale0 = 10;
    b->channels[0].setUnit("mV");
    auto c = abfRecord(1, 500, 100, [](int t, int) { return 1200 - 4 * t; });
    c->channels[0].scale = 0.005; // finer than the first: the file takes this one
    c->channels[0].setUnit("mV");
    const std::vector<AdConv*> records{a.get(), b.get(), c.get()};
    int error = 0;
    const std::string path = tmp.file("scales.abf");
    ASSERT_TRUE(abfExportAdRecords(path, records, {0}, &error)) << error;

    const auto bytes = readAll(path);
    AbfHeaderRec stored;
    std::copy(bytes.begin(), bytes.begin() + 6144, stored.bytes);
    EXPECT_FLOAT_EQ(200.0f, abfGetFloat(&stored, kAbfInstrumentScale)); // counts per mV

    const AbfPeerDifference d = abfPeerDifference(QString::fromStdString(path), {abfPhysical(records, 0)});
    ASSERT_TRUE(d.read) << d.output.toStdString();
    EXPECT_LT(d.stfio, 1e-4) << d.output.toStdString();
    EXPECT_LT(d.neo, 1e-4) << d.output.toStdString();
}

// Counts moved by the zero level beyond -32768 .. 32767 used to be clipped without a word; the
// channel now gets a scale at which they fit, so every value reads back within half a count.
TEST(AbfWriter, ShiftedCountsBeyondSixteenBitsAreNotClipped)
{
    QV_REQUIRE_PYTHON_MODULES("stfio, neo, numpy");
    TempDir tmp;
    // Channel 0 runs up to 32767 above a zero level of -2000, channel 1 down to -32768 below +3000.
    auto r = abfRecord(2, 1000, 50, [](int t, int c) { return c == 0 ? 32767 - 60 * t : -32768 + 50 * t; });
    r->channels[0].scale = 0.5;
    r->channels[0].scale0 = -2000;
    r->channels[0].setUnit("pA");
    r->channels[1].scale = 0.1;
    r->channels[1].scale0 = 3000;
    r->channels[1].setUnit("mV");
    int error = 0;
    const std::string path = tmp.file("wide.abf");
    ASSERT_TRUE(abfExportAdRecords(path, {r.get()}, {0, 1}, &error)) << error;

    const double s0 = abfExportScale({r.get()}, 0), s1 = abfExportScale({r.get()}, 1);
    EXPECT_NEAR(0.5 * 34767 / 32766, s0, 1e-12);
    EXPECT_NEAR(0.1 * 35768 / 32766, s1, 1e-12);
    const AbfPeerDifference d = abfPeerDifference(QString::fromStdString(path),
                                                  {abfPhysical({r.get()}, 0), abfPhysical({r.get()}, 1)});
    ASSERT_TRUE(d.read) << d.output.toStdString();
    EXPECT_LT(d.stfio, 0.5 * s0 + 1e-3) << d.output.toStdString();
    EXPECT_LT(d.neo, 0.5 * s0 + 1e-3) << d.output.toStdString();
}

TEST(AbfWriter, ExportScaleOfSeveralRecords)
{
    auto rec = [](double scale, int zero, int low, int high) {
        auto r = abfRecord(1, 2, 100, [=](int t, int) { return t == 0 ? low : high; });
        r->channels[0].scale = scale;
        r->channels[0].scale0 = int16_t(zero);
        return r;
    };
    auto fine = rec(0.01, 0, -100, 100), coarse = rec(0.02, 5, -100, 100), negative = rec(-0.04, 0, -10, 10);
    auto unscaled = rec(0, 0, -10, 10), full = rec(1.0, -1, 0, 32767), edge = rec(1.0, 0, -32768, 32767);
    auto deep = rec(0.02, 0, -16384, 0); // -32768 at 0.01, a saturation mark for Stimfit
    auto empty = std::make_unique<AdConv>(7); // no samples: its scale plays no part
    empty->channels[0].scale = 1e-6;
    struct Case {
        const char* what;
        std::vector<AdConv*> records;
        double scale;
    } cases[] = {
        {"one scale that fits is kept", {fine.get(), fine.get()}, 0.01},
        {"the finest of two", {coarse.get(), fine.get()}, 0.01},
        {"the first record's sign", {negative.get(), fine.get()}, -0.01},
        {"a scale of 0 counts as 1", {unscaled.get()}, 1.0},
        {"a count beyond 16 bits", {full.get()}, 32768.0 / 32766.0},
        {"rescaled counts within ±32766", {fine.get(), deep.get()}, 0.02 * 16384 / 32766},
        {"the full range fits as it is", {edge.get()}, 1.0},
        {"a record without samples", {coarse.get(), empty.get()}, 0.02},
        {"no records", {}, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.scale, abfExportScale(c.records, 0)) << c.what;
    // Only the samples that are written count.
    EXPECT_DOUBLE_EQ(1.0, abfExportScale({full.get()}, 0, 1));

    EXPECT_EQ(200, abfExportSample(100, 0, 0.02, 0.01));
    EXPECT_EQ(-5, abfExportSample(-3, 0, 0.015, 0.01)); // -4.5 rounds away from 0
    EXPECT_EQ(-102, abfExportSample(-100, 2, 0.01, 0.01));
    EXPECT_EQ(-7, abfExportSample(-7, 0, 0, 1.0));
    EXPECT_EQ(32766, abfExportSample(32767, -1, 1.0, 32768.0 / 32766.0));
    EXPECT_EQ(-32768, abfExportSample(-32768, 0, 1.0, 1.0));
}
