// Igor Pro waves: the descriptor and its limits, binary wave files written and read (checked
// with python3-igor and with the sample files of other programs), packed experiment records,
// the transfer commands (through a stand-in for Igor Pro) and the command buffer.

#include "ephys/formats/IgorWave.h"
#include "core/fileT.h"
#include "ephys/formats/igorCommandBuffer.h"
#include "ephys/formats/igorHost.h"
#include "tests/ephys/formats/fakeIgor.h"
#include "tests/support/pythonPeer.h"
#include "scripting/tempFile.h"

#include "scripting/igorText.h"
#include "tests/support/itxReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// Unit texts as python3-igor gives them (bytes, or arrays of single characters).
#define TXT                                                                                       \
    "import numpy\n"                                                                             \
    "def txt(x):\n"                                                                              \
    "    return (x if isinstance(x, bytes) else b''.join(numpy.asarray(x).ravel())).decode()\n"

QString samples() { return QString::fromUtf8(QV_SAMPLES_DIR) + "/igor/"; }

std::vector<unsigned char> fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::vector<unsigned char>(b.begin(), b.end());
}

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t igorLe32(const unsigned char* p) { return le16(p) | (uint32_t(le16(p + 2)) << 16); }

QString tempWavePath()
{
    fileT f;
    setupTempFile(kIgorTempWaveFile, &f);
    return f.url.toLocalFile();
}

// A version-2 file as older Igor Pro versions save it (fields placed by hand).
std::vector<unsigned char> version2File(int16_t type, int32_t points, const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> b(126, 0);
    b[0] = 2;
    auto put = [&](size_t at, const void* v, size_t n) { std::memcpy(b.data() + at, v, n); };
    const size_t w = 16;
    put(w + 0, &type, 2);
    put(w + 34, "mV", 2);
    put(w + 38, "sec", 3);
    put(w + 42, &points, 4);
    const double delta = 0.25, offset = -1.5, top = 9.0, bottom = -9.0;
    const int16_t valid = 1;
    put(w + 48, &delta, 8);
    put(w + 56, &offset, 8);
    put(w + 68, &valid, 2);
    put(w + 70, &top, 8);
    put(w + 78, &bottom, 8);
    b.resize(126 + data.size());
    std::copy(data.begin(), data.end(), b.begin() + 126);
    return b;
}

} // namespace

TEST(IgorWave, NamesUnitsAndThePointLimit)
{
    IgorWave w(std::string(40, 'x').c_str(), kIgorFloat32, 3, "msec", "seconds", 1, 0, false, 0, 1);
    EXPECT_EQ(std::string(31, 'x'), w.name.text());
    EXPECT_STREQ("msec", w.dataUnits);
    EXPECT_STREQ("seconds", w.xUnits);
    ASSERT_EQ(0, w.set("x", kIgorFloat32, 3, std::string(60, 'u').c_str(), "", 1, 0, false, 0, 1));
    EXPECT_EQ(std::string(kIgorMaxUnitChars, 'u'), w.dataUnits);
    ASSERT_EQ(0, w.set("1st trace", kIgorFloat32, 3, "", "", 1, 0, false, 0, 1));
    EXPECT_STREQ("a1st_trace", w.name.text());
    ASSERT_EQ(0, w.set("", kIgorFloat32, 3, "", "", 1, 0, false, 0, 1));
    EXPECT_STREQ("a", w.name.text());
    EXPECT_EQ(0, w.set(nullptr, kIgorFloat64, 19999999, "", "", 1, 0, false, 0, 1));
    EXPECT_STREQ("a", w.name.text());
    EXPECT_EQ(266, w.set("b", kIgorInt8, 20000000, "V", "", 2, 0, true, 0, 1));
    EXPECT_EQ("Data points must be less than 20000000 for Igor", errorMessageStore().toStdString());
    EXPECT_EQ(19999999, w.pointCount);
    EXPECT_EQ(kIgorFloat64, w.numberType);

    const int sizes[][2] = {{kIgorFloat32, 4}, {kIgorFloat64, 8}, {kIgorInt8 | kIgorUnsigned, 1},
                            {kIgorInt16, 2},   {kIgorInt32, 4},   {0, 0}};
    for (const auto& s : sizes)
        EXPECT_EQ(s[1], igorElementSizeOfType(s[0])) << s[0];
}

// The set-ups give each type its code, make the name legal, start from an empty buffer, and
// answer the refusal of a too-long wave (the typed wave's constructor swallows it).
TEST(IgorWave, SetUpsAnswerTheirTypeAndRefusal)
{
    IgorDoubleWave d;
    IgorU8Wave b;
    IgorIntWave i;
    IgorFloatWave f;
    ASSERT_EQ(0, d.data.resize(5));
    EXPECT_EQ(0, igorWaveInitDouble(&d, "2 x", 5, "mV", "s", 0.5, 1, true, -1, 1));
    EXPECT_EQ(kIgorFloat64, d.wave.numberType);
    EXPECT_STREQ("a2_x", d.wave.name.text());
    EXPECT_EQ(0, d.data.count());
    EXPECT_EQ(5, d.wave.pointCount);
    EXPECT_EQ(0.5, d.wave.xDelta);
    EXPECT_TRUE(d.wave.fullScaleValid);
    EXPECT_EQ(0, igorWaveInitU8(&b, "img", 7, "", "", 1, 0, false, 0, 1));
    EXPECT_EQ(kIgorInt8, b.wave.numberType);
    EXPECT_EQ(0, igorWaveInitInt(&i, "lapse", 3, "sec", "", 1, 0, false, 0, 1));
    EXPECT_EQ(kIgorInt32, i.wave.numberType);
    EXPECT_EQ(0, igorWaveInit(&f, "f", 3, "", "", 1, 0, false, 0, 1));
    EXPECT_EQ(kIgorFloat32, f.wave.numberType);

    EXPECT_EQ(266, igorWaveInitInt(&i, "lapse", kIgorMaxPoints, "sec", "", 1, 0, false, 0, 1));
    EXPECT_EQ("Data points must be less than 20000000 for Igor", errorMessageStore().toStdString());
    EXPECT_EQ(0, i.wave.pointCount);   // a fresh description, nothing stored
    EXPECT_EQ(266, igorWaveInitDouble(&d, "d", kIgorMaxPoints + 5, "", "", 1, 0, false, 0, 1));
    EXPECT_EQ(266, igorWaveInitU8(&b, "b", kIgorMaxPoints, "", "", 1, 0, false, 0, 1));
}

TEST(IgorWave, HeadersChecksumAndSizes)
{
    IgorDoubleWave w("ten", 10, "pA", "ms", 0.5, 2, true, -1, 1);
    ASSERT_EQ(0, w.data.resize(10));
    for (int i = 0; i < 10; ++i)
        w.data.data()[i] = i;
    QTemporaryDir dir;
    fileT f(QUrl::fromLocalFile(dir.filePath("ten.ibw")));
    ASSERT_EQ(0, igorWriteWaveFile(w.wave, &f, w.data.data()));
    const auto b = fileBytes(dir.filePath("ten.ibw"));
    ASSERT_EQ(464u, b.size());
    EXPECT_EQ(5, le16(b.data()));
    EXPECT_EQ(400u, igorLe32(b.data() + 4));
    uint16_t sum = 0;
    for (int i = 0; i < 384; i += 2)
        sum = uint16_t(sum + le16(b.data() + i));
    EXPECT_EQ(0, sum);

    // An unnamed wave leaves the name field empty.
    IgorWave unnamed(nullptr, kIgorFloat32, 0, "", "", 1, 0, false, 0, 1);
    unsigned char bin[64], wh[320];
    igorFillBinaryWaveHeaders(unnamed, bin, wh);
    EXPECT_EQ(0, wh[28]);

    // As a packed experiment record: the record header says 464 bytes follow.
    IgorPackedFile p(fileT(QUrl::fromLocalFile(dir.filePath("p.pxp"))));
    ASSERT_EQ(0, p.create(0, 0));
    ASSERT_EQ(0, p.openDataFork());
    ASSERT_EQ(0, igorWritePackedWaveRecord(&p, w.wave, w.data.data()));
    p.close();
    const auto r = fileBytes(dir.filePath("p.pxp"));
    ASSERT_EQ(472u, r.size());
    EXPECT_EQ(3, le16(r.data()));
    EXPECT_EQ(464u, igorLe32(r.data() + 4));
}

// python3-igor reads a written wave file and a packed file of two waves: names, scaling,
// units, full scale and values.
TEST(IgorWave, PythonIgorReadsWrittenFiles)
{
    QV_REQUIRE_PYTHON_MODULES("igor, numpy");
    QTemporaryDir dir;
    IgorFloatWave a("trace 1", 5, "pA", "ms", 0.1, 5, true, -20, 40);
    ASSERT_EQ(0, a.data.resize(5));
    for (int i = 0; i < 5; ++i)
        a.data.data()[i] = 1.5f * float(i) - 2;
    IgorU16Wave b("counts", 3, "", "s", 2, 0, false, 0, 1);
    ASSERT_EQ(0, b.data.resize(3));
    b.data.data()[0] = 1;
    b.data.data()[1] = 65535;
    b.data.data()[2] = 7;
    fileT f(QUrl::fromLocalFile(dir.filePath("a.ibw")));
    ASSERT_EQ(0, igorWriteWaveFile(a.wave, &f, a.data.data()));
    IgorPackedFile p(fileT(QUrl::fromLocalFile(dir.filePath("b.pxp"))));
    ASSERT_EQ(0, p.create(0, 0));
    ASSERT_EQ(0, p.openDataFork());
    ASSERT_EQ(0, igorWritePackedWaveRecord(&p, a.wave, a.data.data()));
    ASSERT_EQ(0, igorWritePackedWaveRecord(&p, b.wave, b.data.data()));
    p.close();

    const QString out = pypeer::run(
        QStringLiteral("import sys\nfrom igor import binarywave, packed\n" TXT
                       "d = binarywave.load(sys.argv[1])\n"
                       "h = d['wave']['wave_header']\n"
                       "print(d['version'], h['bname'].decode(), h['npnts'], round(h['sfA'][0], 6), h['sfB'][0],\n"
                       "      txt(h['dataUnits']), txt(h['dimUnits'][0]), h['fsValid'], h['botFullScale'],\n"
                       "      h['topFullScale'], list(d['wave']['wData']))\n"
                       "recs, fs = packed.load(sys.argv[2])\n"
                       "for k in sorted(fs['root']):\n"
                       "    w = fs['root'][k].wave['wave']\n"
                       "    print(k.decode(), w['wData'].dtype, list(w['wData']))\n"),
        {dir.filePath("a.ibw"), dir.filePath("b.pxp")});
    EXPECT_EQ("5 trace_1 5 0.1 5.0 pA ms 1 -20.0 40.0 [-2.0, -0.5, 1.0, 2.5, 4.0]\n"
              "counts int16 [1, -1, 7]\n"
              "trace_1 float32 [-2.0, -0.5, 1.0, 2.5, 4.0]\n",
              out.toStdString());
}

// The sample files of other programs, read as python3-igor reads them: type, count, scaling,
// units and values. Files of the other (big-endian) byte order report their swapped version.
TEST(IgorWave, SampleFilesAgreeWithPythonIgor)
{
    QV_REQUIRE_PYTHON_MODULES("igor, numpy");
    const char* names[] = {"win-version2.ibw", "win-version5.ibw", "win-double.ibw", "win-zeroPointWave.ibw",
                           "win-textWave.ibw", "afmformats_fmt-igor-fd_SiN_FD_plot.ibw",
                           "afmformats_fmt-igor-fd_U3_3_p10004.ibw"};
    const QString script = QStringLiteral(
        "import sys, numpy as np\nfrom igor import binarywave\n" TXT
        "d = binarywave.load(sys.argv[1])\nh = d['wave']['wave_header']\n"
        "v2 = d['version'] == 2\n"
        "a = h['hsA'] if v2 else h['sfA'][0]\nb = h['hsB'] if v2 else h['sfB'][0]\n"
        "xu = txt(h['xUnits'] if v2 else h['dimUnits'][0])\n"
        "w = np.asarray(d['wave']['wData'])\n"
        "s = float(np.asarray(w, dtype=float).sum()) if w.dtype.kind in 'fiu' else 0.0\n"
        "print(h['type'], h['npnts'], repr(float(a)), repr(float(b)), txt(h['dataUnits']) or '-', xu or '-', repr(s))\n");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const auto bytes = fileBytes(samples() + name);
        ASSERT_FALSE(bytes.empty());
        IgorWave w;
        heapT<unsigned char> buf;
        ASSERT_EQ(0, igorReadBinaryWaveBytes(bytes.data(), int64_t(bytes.size()), &w, &buf));
        double sum = 0;
        const int64_t n = w.pointCount;
        for (int64_t i = 0; i < n && igorWaveElementSize(w) > 0; ++i) {
            const unsigned char* p = buf.data() + i * igorWaveElementSize(w);
            if (w.numberType == kIgorFloat32) {
                float v;
                std::memcpy(&v, p, 4);
                sum += v;
            } else if (w.numberType == kIgorFloat64) {
                double v;
                std::memcpy(&v, p, 8);
                sum += v;
            }
        }
        ASSERT_EQ(n * igorWaveElementSize(w), buf.count());
        // The file route gives the same.
        fileT f(QUrl::fromLocalFile(samples() + name));
        IgorWave wf;
        heapT<unsigned char> bf;
        ASSERT_EQ(0, igorReadBinaryWaveFile(&f, &wf, &bf));
        EXPECT_EQ(w.pointCount, wf.pointCount);
        EXPECT_EQ(buf.count(), bf.count());
        EXPECT_EQ(0, buf.count() ? std::memcmp(buf.data(), bf.data(), size_t(buf.count())) : 0);

        const QStringList py = pypeer::run(script, {samples() + name}).trimmed().split(' ');
        ASSERT_EQ(7, py.size()) << py.join(' ').toStdString();
        EXPECT_EQ(py[0].toInt(), w.numberType);
        EXPECT_EQ(py[1].toLongLong(), w.pointCount);
        EXPECT_DOUBLE_EQ(py[2].toDouble(), w.xDelta);
        EXPECT_DOUBLE_EQ(py[3].toDouble(), w.xOffset);
        EXPECT_EQ(py[4] == "-" ? "" : py[4].left(3).toStdString(), w.dataUnits);
        EXPECT_EQ(py[5] == "-" ? "" : py[5].left(3).toStdString(), w.xUnits);
        EXPECT_NEAR(py[6].toDouble(), sum, 1e-6 * (1 + std::abs(sum)));
    }
    const std::pair<const char*, int> other[] = {{"mac-version2.ibw", 512}, {"mac-version5.ibw", 1280}};
    for (const auto& [name, version] : other) {
        const auto bytes = fileBytes(samples() + name);
        IgorWave w;
        heapT<unsigned char> buf;
        EXPECT_EQ(266, igorReadBinaryWaveBytes(bytes.data(), int64_t(bytes.size()), &w, &buf)) << name;
        EXPECT_EQ(QString("Unreadable Igor binary file format (version %1).").arg(version), errorMessageStore());
    }
}

TEST(IgorWave, Version2HeaderFieldsAndData)
{
    std::vector<unsigned char> data(12);
    const float v[3] = {1, 2, 3};
    std::memcpy(data.data(), v, 12);
    const auto file = version2File(kIgorFloat32, 3, data);
    IgorWave w("keep", kIgorFloat64, 0, "", "", 1, 0, false, 0, 1);
    heapT<unsigned char> buf;
    ASSERT_EQ(0, igorReadBinaryWaveBytes(file.data(), int64_t(file.size()), &w, &buf));
    EXPECT_STREQ("keep", w.name.text());
    EXPECT_EQ(kIgorFloat32, w.numberType);
    EXPECT_EQ(3, w.pointCount);
    EXPECT_STREQ("mV", w.dataUnits);
    EXPECT_STREQ("sec", w.xUnits);
    EXPECT_EQ(0.25, w.xDelta);
    EXPECT_EQ(-1.5, w.xOffset);
    EXPECT_TRUE(w.fullScaleValid);
    EXPECT_EQ(9.0, w.fullScaleTop);
    EXPECT_EQ(-9.0, w.fullScaleBottom);
    ASSERT_EQ(12, buf.count());
    EXPECT_EQ(0, std::memcmp(buf.data(), v, 12));
}

// A header that announces more points than the file holds used to size the buffer from the
// header alone; the count is now bounded by the file, and the descriptor stays as it was.
TEST(IgorWave, PointCountBoundedByFileSize)
{
    auto file = version2File(kIgorFloat64, 0x7fffffff, std::vector<unsigned char>(16));
    IgorWave w("keep", kIgorInt16, 4, "", "", 1, 0, false, 0, 1);
    heapT<unsigned char> buf;
    EXPECT_EQ(260, igorReadBinaryWaveBytes(file.data(), int64_t(file.size()), &w, &buf));
    EXPECT_EQ(4, w.pointCount);
    EXPECT_EQ(0, buf.count());
    file = version2File(kIgorFloat32, -5, {});
    EXPECT_EQ(260, igorReadBinaryWaveBytes(file.data(), int64_t(file.size()), &w, &buf));
    // The same through the file route.
    QTemporaryDir dir;
    QFile out(dir.filePath("big.ibw"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    file = version2File(kIgorFloat64, 0x7fffffff, std::vector<unsigned char>(16));
    out.write(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    out.close();
    fileT f(QUrl::fromLocalFile(dir.filePath("big.ibw")));
    EXPECT_EQ(260, igorReadBinaryWaveFile(&f, &w, &buf));
    EXPECT_EQ(0, f.refnum);
}

// Every cut of a written file and random damage to its header either read or fail with a status.
TEST(IgorWave, DamagedFilesNeverCrash)
{
    IgorFloatWave a("w", 50, "", "", 1, 0, false, 0, 1);
    ASSERT_EQ(0, a.data.resize(50, true));
    QTemporaryDir dir;
    fileT f(QUrl::fromLocalFile(dir.filePath("w.ibw")));
    ASSERT_EQ(0, igorWriteWaveFile(a.wave, &f, a.data.data()));
    const auto whole = fileBytes(dir.filePath("w.ibw"));
    for (size_t n = 0; n < whole.size(); ++n) {
        IgorWave w;
        heapT<unsigned char> buf;
        EXPECT_NE(0, igorReadBinaryWaveBytes(whole.data(), int64_t(n), &w, &buf)) << n;
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        auto b = whole;
        for (int k = 0; k < 4; ++k)
            b[rng() % 384] = uint8_t(rng());
        IgorWave w;
        heapT<unsigned char> buf;
        const statusT st = igorReadBinaryWaveBytes(b.data(), int64_t(b.size()), &w, &buf);
        if (st == 0) {
            EXPECT_LE(buf.count(), int64_t(b.size()));
        }
    }
}

// The units of each written wave as python3-igor reads them: the header's data, x and y fields,
// then the extended data, x and y units ("-" for none), one line per file. python3-igor hands
// the dimensions' extended units over as one text; the bin header's sizes divide it.
QStringList pythonIgorUnits(const QStringList& files)
{
    const QString out = pypeer::run(
        QStringLiteral("import sys\nfrom igor import binarywave\n" TXT
                       "def ext(w, k):\n"
                       "    sizes = [int(n) for n in w['bin_header']['dimEUnitsSize']]\n"
                       "    if not sizes[k]: return '-'\n"
                       "    at = sum(sizes[:k])\n"
                       "    return bytes(w['dimension_units'])[at:at + sizes[k]].decode()\n"
                       "for f in sys.argv[1:]:\n"
                       "    w = binarywave.load(f)['wave']\n"
                       "    h = w['wave_header']\n"
                       "    print('|'.join([txt(h['dataUnits']) or '-', txt(h['dimUnits'][0]) or '-',\n"
                       "                    txt(h['dimUnits'][1]) or '-', w['data_units'].decode() or '-',\n"
                       "                    ext(w, 0), ext(w, 1)]))\n"),
        files);
    return out.trimmed().split('\n');
}

// Units used to be cut to the 3 characters of the header's fields ("msec" became "mse", "mmHg"
// "mmH"). Longer units now go into the wave's extended units, whole, and read back whole.
TEST(IgorWave, LongUnitsAreNotCutToThreeCharacters)
{
    QV_REQUIRE_PYTHON_MODULES("igor, numpy");
    const std::string longest(kIgorMaxUnitChars, 'k');
    const struct {
        const char *data, *x, *y;  // y: a 2-D wave; null for 1-D
        const char *wantData, *wantX, *wantY;
    } cases[] = {
        {"", "", nullptr, "", "", ""},
        {"V", "s", nullptr, "V", "s", ""},
        {"mmH", "ms", nullptr, "mmH", "ms", ""},
        {"mmHg", "msec", nullptr, "mmHg", "msec", ""},
        {"pA", "seconds", nullptr, "pA", "seconds", ""},
        {"degrees Celsius", "s", nullptr, "degrees Celsius", "s", ""},
        {"\xc2\xb5m", "\xc2\xb5sec", nullptr, "\xc2\xb5m", "\xc2\xb5sec", ""}, // µm fits in 3 bytes
        {longest.c_str(), "", nullptr, longest.c_str(), "", ""},
        {"counts", "um", "microns", "counts", "um", "microns"},
        {"", "pixels", "um", "", "pixels", "um"},
    };
    QTemporaryDir dir;
    QStringList files;
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(k);
        IgorFloatWave w("u", 6, c.data, c.x, 0.5, 0, false, 0, 1);
        if (c.y) {
            ASSERT_EQ(0, w.wave.setImageSize(3, 2, 2.0, 0, c.y));
        }
        ASSERT_EQ(0, w.data.resize(6, true));
        const QString path = dir.filePath(QString("u%1.ibw").arg(k++));
        fileT f(QUrl::fromLocalFile(path));
        ASSERT_EQ(0, igorWriteWaveFile(w.wave, &f, w.data.data()));
        files << path;
        // Our reader, from memory and from the file.
        const auto bytes = fileBytes(path);
        IgorWave back, fromFile;
        heapT<unsigned char> buf, fileBuf;
        ASSERT_EQ(0, igorReadBinaryWaveBytes(bytes.data(), int64_t(bytes.size()), &back, &buf));
        ASSERT_EQ(0, igorReadBinaryWaveFile(&f, &fromFile, &fileBuf));
        for (const IgorWave* r : {&back, &fromFile}) {
            EXPECT_STREQ(c.wantData, r->dataUnits);
            EXPECT_STREQ(c.wantX, r->xUnits);
            EXPECT_STREQ(c.wantY, r->yUnits);
            EXPECT_EQ(6, r->pointCount);
        }
        ASSERT_EQ(24, buf.count());
    }
    // python3-igor: units of 1 to 3 bytes in the header's fields, longer ones only extended.
    auto field = [](const char* unit, bool extended) {
        const bool isLong = std::strlen(unit) > 3;
        return QString::fromUtf8(!*unit || isLong != extended ? "-" : unit);
    };
    const QStringList py = pythonIgorUnits(files);
    ASSERT_EQ(py.size(), int(std::size(cases))) << py.join('\n').toStdString();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const char* y = c.y ? c.y : "";
        const QStringList want{field(c.data, false), field(c.x, false), field(y, false),
                               field(c.data, true),  field(c.x, true),  field(y, true)};
        EXPECT_EQ(want.join('|').toStdString(), py[qsizetype(i)].toStdString()) << i;
    }
}

namespace {

// A version-5 file with a formula, a note and extended units after its points, as Igor Pro
// writes one: `sizes` are the bin header's formula, note, data and x units sizes.
std::vector<unsigned char> fileWithSections(const std::vector<std::string>& sections, const int32_t sizes[4])
{
    IgorFloatWave w("sect", 2, "mV", "ms", 1, 0, false, 0, 1);
    EXPECT_EQ(0, w.data.resize(2, true));
    std::vector<unsigned char> b(384 + 8);
    igorFillBinaryWaveHeaders(w.wave, b.data(), b.data() + 64);
    for (const std::string& t : sections)
        b.insert(b.end(), t.begin(), t.end());
    for (int k = 0; k < 4; ++k)
        std::memcpy(b.data() + 8 + 4 * k, &sizes[k], 4);
    b[2] = b[3] = 0;
    uint16_t sum = 0;
    for (int i = 0; i < 384; i += 2)
        sum = uint16_t(sum + le16(b.data() + i));
    const uint16_t check = uint16_t(-sum);
    std::memcpy(b.data() + 2, &check, 2);
    return b;
}

} // namespace

// The extended units come after the formula and the note, in that order; sections that cannot
// be in the file are passed over and leave the header's units.
TEST(IgorWave, ExtendedUnitsAreReadAfterTheFormulaAndTheNote)
{
    QV_REQUIRE_PYTHON_MODULES("igor, numpy");
    const std::vector<std::string> sections{"x*2", "a note of the wave", "millivolts", "milliseconds"};
    const int32_t whole[4] = {3, 18, 10, 12};
    const auto file = fileWithSections(sections, whole);
    QTemporaryDir dir;
    const QString path = dir.filePath("sect.ibw");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    out.close();
    EXPECT_EQ("mV|ms|-|millivolts|milliseconds|-", pythonIgorUnits({path}).join('\n').toStdString());
    IgorWave w;
    heapT<unsigned char> buf;
    ASSERT_EQ(0, igorReadBinaryWaveBytes(file.data(), int64_t(file.size()), &w, &buf));
    EXPECT_STREQ("millivolts", w.dataUnits);
    EXPECT_STREQ("milliseconds", w.xUnits);
    fileT f(QUrl::fromLocalFile(path));
    IgorWave wf;
    ASSERT_EQ(0, igorReadBinaryWaveFile(&f, &wf, &buf));
    EXPECT_STREQ("millivolts", wf.dataUnits);
    EXPECT_STREQ("milliseconds", wf.xUnits);
    EXPECT_EQ(8, buf.count());

    // A section past the end or of a negative size: the wave still reads, with its header's units.
    const struct {
        const char* what;
        int32_t sizes[4];
        const char *data, *x;
    } damaged[] = {
        {"x units past the end", {3, 18, 10, 13}, "millivolts", "ms"},
        {"a note past the end", {3, 1000, 10, 12}, "mV", "ms"},
        {"a negative formula", {-3, 18, 10, 12}, "mV", "ms"},
        {"negative data units", {3, 18, -10, 12}, "mV", "ms"},
        {"no extended units", {3, 18, 0, 0}, "mV", "ms"},
    };
    for (const auto& d : damaged) {
        const auto b = fileWithSections(sections, d.sizes);
        IgorWave r;
        ASSERT_EQ(0, igorReadBinaryWaveBytes(b.data(), int64_t(b.size()), &r, &buf)) << d.what;
        EXPECT_STREQ(d.data, r.dataUnits) << d.what;
        EXPECT_STREQ(d.x, r.xUnits) << d.what;
    }
}

TEST(IgorTransfer, CommandTexts)
{
    EXPECT_EQ("LoadWave/H/A/W/Q/O\"tmp:qvrn temporal wave.bwav\"",
              igorLoadWaveCommand("tmp:qvrn temporal wave.bwav", true).toStdString());
    EXPECT_EQ("LoadWave/H/A/W/Q\"a:b\"", igorLoadWaveCommand("a:b", false).toStdString());
    EXPECT_EQ("Save/C/O w1 as \"tmp:x.bwav\"", igorSaveWaveCommand("w1", "tmp:x.bwav").toStdString());
    EXPECT_EQ("LoadData /O \"tmp:p.pxp\"", igorLoadDataCommand("tmp:p.pxp", true).toStdString());
    EXPECT_EQ("LoadData  \"tmp:p.pxp\"", igorLoadDataCommand("tmp:p.pxp", false).toStdString());
    EXPECT_EQ("Redimension /B/U w", igorRedimensionUnsignedCommand('B', "w").toStdString());
    // Inside the script's string the command's quotes arrive escaped.
    EXPECT_EQ("LoadWave/H/A/W/Q\\\"a:b\\\"", appleScriptQuoted(igorLoadWaveCommand("a:b", false)).toStdString());

    fileT f;
    setupTempFile(kIgorTempWaveFile, &f);
    const QString colon = igorFilePath(&f, ':');
    EXPECT_TRUE(colon.endsWith(":qvrn temporal wave.bwav")) << colon.toStdString();
    EXPECT_FALSE(colon.startsWith(":"));
    EXPECT_EQ(tempWavePath(), igorFilePath(&f, '/'));
    EXPECT_EQ("", igorFilePath(&f, '\\').toStdString());
}

// Without Igor Pro every transfer goes into one Igor Text hand-over: waves as blocks of their
// type (unsigned bytes as unsigned, without the Redimension line), the packed file's waves as
// blocks, commands as X lines; no temporary file is left. Reading a wave back needs Igor Pro.
TEST(IgorTransfer, WithoutIgorProTransfersBecomeIgorText)
{
    HandOverFolders folders;
    const IgorWave w("w", kIgorFloat32, 2, "mV", "ms", 0.5, 1, false, 0, 1);
    const float v[2] = {1.25f, -3};
    IgorWave bytes("mask", kIgorInt8, 3, "", "", 1, 0, false, 0, 1);
    const unsigned char b[3] = {0, 200, 255};
    IgorWave image("img", kIgorInt16, 0, "", "", 1, 0, false, 0, 1);
    ASSERT_EQ(0, image.setImageSize(3, 2, 1, 0, ""));
    const int16_t pixels[6] = {1, 2, 3, 4, 5, -6};
    const IgorWave packedWave("fromPacked", kIgorFloat32, 1, "", "", 1, 0, false, 0, 1);
    const float one = 7;
    char commands[400] = "";
    IgorPackedFile p;
    QString path;
    {
        IgorHandOverScope scope(QStringLiteral("transfers"));
        EXPECT_EQ(0, sendWavesToIgor(w, v, false));
        EXPECT_EQ(0, igorWaveSendUnsigned(bytes, b, true));
        EXPECT_EQ(0, sendWavesToIgor(image, pixels, true));
        EXPECT_EQ(0, addIgorCommand(commands, true, "Display w"));
        EXPECT_EQ(0, flushIgorCommands(commands));
        ASSERT_EQ(0, igorOpenTempPackedFile(&p));
        ASSERT_EQ(0, igorWritePackedWaveRecord(&p, packedWave, &one));
        EXPECT_EQ(0, igorLoadPackedFile(&p, true));
        heapT<unsigned char> buf;
        IgorWave r("w", kIgorFloat32, 0, "", "", 1, 0, false, 0, 1);
        errorMessageText("");
        EXPECT_EQ(266, readIgorBinaryWave(&r, &buf));
        EXPECT_EQ("Igor Pro is not found in this computer.", errorMessageStore().toStdString());
        ASSERT_EQ(0, scope.finish(&path));
    }
    EXPECT_FALSE(QFile::exists(tempWavePath()));
    EXPECT_FALSE(QFile::exists(p.url.toLocalFile()));
    const ItxFile f = readItxFile(path);
    ASSERT_TRUE(f.valid) << f.error;
    ASSERT_EQ(f.waves.size(), 4u);
    EXPECT_EQ(f.waves[0].name, "w");
    EXPECT_EQ(f.waves[0].flags, "/S/N=(2)");
    EXPECT_EQ(f.waves[0].values, (std::vector<double>{1.25, -3}));
    EXPECT_EQ(f.waves[1].name, "mask");
    EXPECT_EQ(f.waves[1].flags, "/U/B/O/N=(3)");
    EXPECT_EQ(f.waves[1].values, (std::vector<double>{0, 200, 255}));
    EXPECT_EQ(f.waves[2].dims, (std::vector<long long>{3, 2}));
    EXPECT_EQ(f.waves[2].values, (std::vector<double>{1, 2, 3, 4, 5, -6}));
    EXPECT_EQ(f.waves[3].name, "fromPacked");
    EXPECT_EQ(f.waves[3].values, std::vector<double>{7});
    EXPECT_EQ(f.commands, (std::vector<std::string>{"SetScale/P x 1,0.5,\"ms\", w; SetScale d 0,0,\"mV\", w",
                                                    "SetScale/P x 0,1,\"\", mask",
                                                    "SetScale/P x 0,1,\"\", img; SetScale/P y 0,1,\"\", img",
                                                    "Display w", "SetScale/P x 0,1,\"\", fromPacked"}));
    EXPECT_STREQ("", commands);
}

// A packed file whose record claims more bytes than the file holds adds nothing past the last
// whole record and answers 260.
TEST(IgorTransfer, TruncatedPackedRecordsAreRefused)
{
    HandOverFolders folders;
    const IgorWave w("whole", kIgorFloat32, 2, "", "", 1, 0, false, 0, 1);
    const float v[2] = {1, 2};
    IgorPackedFile p;
    ASSERT_EQ(0, igorOpenTempPackedFile(&p));
    ASSERT_EQ(0, igorWritePackedWaveRecord(&p, w, v));
    const IgorWave cut("cut", kIgorFloat32, 2, "", "", 1, 0, false, 0, 1);
    ASSERT_EQ(0, igorWritePackedWaveRecord(&p, cut, v));
    p.close();
    QFile f(p.url.toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    p.deleteFile();
    QString path;
    {
        IgorHandOverScope scope(QStringLiteral("packed"));
        EXPECT_EQ(260, igorTextWavesOfPackedBytes(bytes.left(bytes.size() - 3), true));
        EXPECT_EQ(0, igorTextWavesOfPackedBytes(bytes.left(5), true));  // not even a record header
        ASSERT_EQ(0, scope.finish(&path));
    }
    const ItxFile itx = readItxFile(path);
    ASSERT_TRUE(itx.valid) << itx.error;
    ASSERT_EQ(itx.waves.size(), 1u);
    EXPECT_EQ(itx.waves[0].name, "whole");
    EXPECT_EQ(itx.waves[0].values, (std::vector<double>{1, 2}));
}

TEST(IgorTransfer, SendWritesTheFileIgorLoadsAndRemovesIt)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    IgorFloatWave a("sweep", 3, "mV", "ms", 0.1, 0, true, -1, 1);
    ASSERT_EQ(0, a.data.resize(3));
    a.data.data()[0] = 1;
    a.data.data()[1] = 2;
    a.data.data()[2] = 3;
    int loaded = 0;
    igor.onLoad = [&](const QString& path) {
        EXPECT_EQ(tempWavePath(), path);
        fileT f(QUrl::fromLocalFile(path));
        IgorWave w;
        heapT<unsigned char> buf;
        ASSERT_EQ(0, igorReadBinaryWaveFile(&f, &w, &buf));
        EXPECT_EQ(3, w.pointCount);
        EXPECT_STREQ("mV", w.dataUnits);
        EXPECT_EQ(0, std::memcmp(buf.data(), a.data.data(), 12));
        ++loaded;
    };
    ASSERT_EQ(0, sendWavesToIgor(a.wave, a.data.data(), true));
    EXPECT_EQ(1, loaded);
    ASSERT_EQ(1, igor.commands.size());
    EXPECT_TRUE(igor.commands[0].startsWith("LoadWave/H/A/W/Q/O\""));
    EXPECT_FALSE(QFile::exists(tempWavePath()));

    // A failed load starts Igor Pro and tries once more.
    igor.failLoads = 1;
    ASSERT_EQ(0, sendWavesToIgor(a.wave, a.data.data(), false));
    EXPECT_EQ(1, igor.launches);
    EXPECT_EQ(3, loaded);
    igor.failLoads = 2;
    EXPECT_EQ(300, sendWavesToIgor(a.wave, a.data.data(), false));
    EXPECT_FALSE(QFile::exists(tempWavePath()));

    // Unsigned bytes: the Redimension follows only for a named wave.
    igor.onLoad = nullptr;
    igor.commands.clear();
    IgorU8Wave b("bytes", 2, "", "", 1, 0, false, 0, 1);
    ASSERT_EQ(0, b.data.resize(2, true));
    ASSERT_EQ(0, igorWaveSendUnsigned(b.wave, b.data.data(), false));
    ASSERT_EQ(2, igor.commands.size());
    EXPECT_EQ("Redimension /B/U bytes", igor.commands[1].toStdString());
    // A 16-bit wave (a colour table of 0-65535 entries) stays 16-bit: it was cut to bytes.
    igor.commands.clear();
    IgorWave words("lut", kIgorInt16, 2, "", "", 1, 0, false, 0, 1);
    const uint16_t wordValues[2] = {0, 65535};
    ASSERT_EQ(0, igorWaveSendUnsigned(words, wordValues, false));
    ASSERT_EQ(2, igor.commands.size());
    EXPECT_EQ("Redimension /W/U lut", igor.commands[1].toStdString());
    igor.commands.clear();
    IgorWave unnamed(nullptr, kIgorInt8, 2, "", "", 1, 0, false, 0, 1);
    ASSERT_EQ(0, igorWaveSendUnsigned(unnamed, b.data.data(), false));
    EXPECT_EQ(1, igor.commands.size());
}

// An image goes out as a 2-D wave: python3-igor reads the file the stand-in was told to load as
// rows = width, columns = height, each pixel where the image has it, with both axes' scaling.
TEST(IgorTransfer, ImageSentAsATwoDimensionalWave)
{
    QV_REQUIRE_PYTHON_MODULES("igor, numpy");
    FakeIgor igor;
    HostGuard guard(&igor);
    QTemporaryDir dir;
    const QString copy = dir.filePath("image.ibw");
    igor.onLoad = [&](const QString& path) { QFile::copy(path, copy); };
    constexpr int64_t w = 5, h = 3;
    uint16_t pixels[w * h];
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            pixels[y * w + x] = uint16_t(1000 * y + x + (y == 2 && x == 4 ? 60000 : 0));
    ASSERT_EQ(0, igorSendImageWave("cell 1_3_img", kIgorInt16 | kIgorUnsigned, w, h, pixels, 0.25, "um"));
    ASSERT_EQ(2, igor.commands.size());
    EXPECT_EQ("Redimension /W/U cell_1_3_img", igor.commands[1].toStdString());

    fileT f(QUrl::fromLocalFile(copy));
    IgorWave back;
    heapT<unsigned char> buf;
    ASSERT_EQ(0, igorReadBinaryWaveFile(&f, &back, &buf));
    EXPECT_EQ(w * h, back.pointCount);
    EXPECT_EQ(h, back.columnCount);
    EXPECT_EQ(w, back.rowCount());
    EXPECT_DOUBLE_EQ(0.25, back.yDelta);
    EXPECT_STREQ("um", back.yUnits);

    const QString out = pypeer::run(
        QStringLiteral("import sys\nfrom igor import binarywave\n" TXT
                       "d = binarywave.load(sys.argv[1])\n"
                       "h = d['wave']['wave_header']\n"
                       "a = d['wave']['wData'].astype('uint16')\n"
                       "print(h['bname'].decode(), list(h['nDim']), list(h['sfA'][:2]), txt(h['dimUnits'][1]),\n"
                       "      a.shape, a[0, 0], a[4, 0], a[0, 1], a[3, 2], a[4, 2])\n"),
        {copy});
    EXPECT_EQ("cell_1_3_img [5, 3, 0, 0] [0.25, 0.25] um (5, 3) 0 4 1000 2003 62004\n", out.toStdString());

    // Sizes Igor Pro cannot take are refused before anything is written.
    igor.commands.clear();
    EXPECT_EQ(266, igorSendImageWave("big", kIgorInt8, 5000, 4000, pixels, 1, ""));
    EXPECT_EQ(256, igorSendImageWave("none", kIgorInt8, 0, 4, pixels, 1, ""));
    EXPECT_TRUE(igor.commands.isEmpty());
}

TEST(IgorTransfer, ReadBackFillsTheDescriptorAndRemovesTheFile)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    const int16_t v[2] = {-3, 4};
    igor.toSave = version2File(kIgorInt16, 2, std::vector<unsigned char>((const unsigned char*)v, (const unsigned char*)v + 4));
    IgorWave w("adwave", kIgorFloat32, 0, "", "", 1, 0, false, 0, 1);
    heapT<unsigned char> buf;
    ASSERT_EQ(0, readIgorBinaryWave(&w, &buf));
    EXPECT_EQ(QString("Save/C/O adwave as \"%1\"").arg(igorFilePath(nullptr ? nullptr : [] {
                  static fileT f;
                  setupTempFile(kIgorTempWaveFile, &f);
                  return &f;
              }(), ':')),
              igor.commands[0]);
    EXPECT_STREQ("adwave", w.name.text());
    EXPECT_EQ(kIgorInt16, w.numberType);
    ASSERT_EQ(4, buf.count());
    EXPECT_EQ(0, std::memcmp(buf.data(), v, 4));
    EXPECT_FALSE(QFile::exists(tempWavePath()));
    // Igor Pro wrote nothing: 256.
    igor.toSave.clear();
    EXPECT_EQ(256, readIgorBinaryWave(&w, &buf));
}

TEST(IgorTransfer, PackedFileLoadsAndIsRemoved)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    IgorPackedFile p;
    ASSERT_EQ(0, igorOpenTempPackedFile(&p));
    const IgorWave w("w", kIgorFloat32, 1, "", "", 1, 0, false, 0, 1);
    const float v = 2;
    ASSERT_EQ(0, igorWritePackedWaveRecord(&p, w, &v));
    const QString path = p.url.toLocalFile();
    ASSERT_EQ(0, igorLoadPackedFile(&p, true));
    ASSERT_EQ(1, igor.commands.size());
    EXPECT_EQ(igorLoadDataCommand(igorFilePath(&p, ':'), true).left(9), igor.commands[0].left(9));
    EXPECT_TRUE(igor.commands[0].endsWith(":qvrn temporal wave.pxp\""));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(IgorCommandBuffer, JoiningSendingAndLimits)
{
    FakeIgor igor;
    HostGuard guard(&igor);
    char b[400] = "";
    ASSERT_EQ(0, addIgorCommandf(b, "A"));
    ASSERT_EQ(0, addIgorCommandf(b, "B"));
    EXPECT_STREQ("A;B", b);
    std::strcpy(b, "A;");
    ASSERT_EQ(0, addIgorCommandf(b, "C"));
    EXPECT_STREQ("A;C", b);
    std::strcpy(b, "A");
    ASSERT_EQ(0, addIgorCommandRawf(b, ",%s", "x"));
    EXPECT_STREQ("A,x", b);
    EXPECT_TRUE(igor.commands.isEmpty());

    // 300 held + 99 more reaches 399: the 300 go first.
    std::string s300(300, 'a'), s99(99, 'b'), s98(98, 'c');
    std::strcpy(b, s300.c_str());
    ASSERT_EQ(0, addIgorCommand(b, true, s99.c_str()));
    ASSERT_EQ(1, igor.commands.size());
    EXPECT_EQ(s300, igor.commands[0].toStdString());
    EXPECT_EQ(s99, std::string(b));
    // 300 + 98 stay together, joined by ";": 399 characters.
    std::strcpy(b, s300.c_str());
    ASSERT_EQ(0, addIgorCommand(b, true, s98.c_str()));
    EXPECT_EQ(399u, std::strlen(b));
    EXPECT_EQ(1, igor.commands.size());
    // 399 characters into an empty buffer: kept, nothing sent.
    b[0] = 0;
    ASSERT_EQ(0, addIgorCommand(b, true, std::string(399, 'd').c_str()));
    EXPECT_EQ(1, igor.commands.size());
    // 400 characters: refused, the buffer unchanged.
    EXPECT_EQ(266, addIgorCommand(b, true, std::string(400, 'e').c_str()));
    EXPECT_EQ("Error! Command length too long.", errorMessageStore().toStdString());
    EXPECT_EQ(399u, std::strlen(b));
    ASSERT_EQ(0, flushIgorCommands(b));
    EXPECT_EQ(2, igor.commands.size());
    EXPECT_STREQ("", b);
    ASSERT_EQ(0, flushIgorCommands(b));
    EXPECT_EQ(2, igor.commands.size());
}

// The Igor Text of a wave cut its units to three characters ("msec" came out "mse"), for waves
// sent alone and for those loaded from a packed file alike.
TEST(IgorTransfer, IgorTextKeepsUnitsLongerThanThreeCharacters)
{
    HandOverFolders folders;
    const IgorWave alone("alone", kIgorFloat32, 2, "Volts", "msec", 0.5, 0.5, false, 0, 1);
    const IgorWave packed("packed", kIgorFloat32, 2, "counts", "msec", 2, 2, false, 0, 1);
    const float v[2] = {1, 2};
    QString path;
    {
        IgorHandOverScope scope(QStringLiteral("units"));
        ASSERT_EQ(0, sendWavesToIgor(alone, v, true));
        IgorPackedFile p;
        ASSERT_EQ(0, igorOpenTempPackedFile(&p));
        ASSERT_EQ(0, igorWritePackedWaveRecord(&p, packed, v));
        ASSERT_EQ(0, igorLoadPackedFile(&p, true));
        ASSERT_EQ(0, scope.finish(&path));
    }
    const ItxFile f = readItxFile(path);
    ASSERT_TRUE(f.valid) << f.error;
    auto has = [&](const std::string& command) {
        return std::find(f.commands.begin(), f.commands.end(), command) != f.commands.end();
    };
    EXPECT_TRUE(has("SetScale/P x 0.5,0.5,\"msec\", alone; SetScale d 0,0,\"Volts\", alone"))
        << testing::PrintToString(f.commands);
    EXPECT_TRUE(has("SetScale/P x 2,2,\"msec\", packed; SetScale d 0,0,\"counts\", packed"))
        << testing::PrintToString(f.commands);
}
