// The Dovek lab's image sets: ".pic" and ".elc" files written by Python from the lab layout, read
// back against numpy.fromfile; the computed frames (background, runs, fixed autofluorescence,
// 1stLast bleach) against numpy; the header and A/D checks that guard the divisions.
#include "core/qvStatus.h"
#include "ephys/data/AdConv.h"
#include "ephys/data/PacketLocation.h"
#include "ephys/data/aliasRecord.h"
#include "image/core/memoOut.h"
#include "image/formats/DovekImage.h"
#include "image/formats/ImageParamFile.h"
#include "platform/files/appleDouble.h"
#include "platform/files/commandPeriod.h"
#include "platform/resources/ResourceFork.h"
#include "ratio/DovekSet.h"
#include "sequence/roi/Roi.h"
#include "tests/support/pythonPeer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

namespace {

// Writes <dir>/<name>.pic (and .elc unless elc_words is negative), then prints what numpy reads.
// Arguments: dir name runs frame_ms shutter_ms frames width height gain elc_channels elc_words
// trailer. Pixel (f, y, x) holds 200 + 3 x + 5 y + 40 f + 7 (f % 3), a bleach of 0.5 % per frame
// on top; the row before each frame holds 9999.
const char* kDovekWriter = R"PY(
import sys, struct, numpy as np
d, name = sys.argv[1], sys.argv[2]
runs, frame_ms, shutter_ms, frames, w, h, gain, elc_ch, elc_words, trailer = map(int, sys.argv[3:13])
text = ('%s*%d*5*%d*%d' % ('cellrun', runs, frame_ms, shutter_ms)).encode().ljust(99, b'\0') + b'@'
head = bytearray(160)
head[:100] = text
struct.pack_into('<HHHHHH', head, 116, 3, 4, w, frames * (h + 1), 1, 1)
struct.pack_into('<HH', head, 138, h + 1, gain)
f, y, x = np.meshgrid(np.arange(frames), np.arange(h), np.arange(w), indexing='ij')
pix = (200 + 3 * x + 5 * y + 40 * f + 7 * (f % 3)) * (1 - 0.005 * f)
pix = np.round(pix).astype('<u2')
skipped = np.full((frames, 1, w), 9999, '<u2')
body = np.concatenate([skipped, pix], axis=1).tobytes()
open('%s/%s.pic' % (d, name), 'wb').write(bytes(head) + bytes(body))
if elc_words >= 0:
    words = (np.arange(elc_words) * 37 % 2001 - 1000).astype('<i2')
    if elc_words > 0:
        words[0] = elc_ch
    data = words.tobytes() + (b'@\0' if trailer else b'')
    open('%s/%s.elc' % (d, name), 'wb').write(data)
    back = np.fromfile('%s/%s.elc' % (d, name), dtype='<i2')
    print(' '.join(str(int(v)) for v in back))
print(' '.join(str(int(v)) for v in np.fromfile('%s/%s.pic' % (d, name), dtype='<u2')[80:80 + 3]))
)PY";

struct DovekFiles {
    QTemporaryDir dir;
    std::vector<int> elcWords;
    bool write(const QString& name, int runs, int frameMs, int shutterMs, int frames, int w, int h, int gain,
               int elcChannels, int elcWords, bool trailer)
    {
        std::ostringstream a;
        a << "'" << dir.path().toStdString() << "' " << name.toStdString() << ' ' << runs << ' ' << frameMs << ' '
          << shutterMs << ' ' << frames << ' ' << w << ' ' << h << ' ' << gain << ' ' << elcChannels << ' ' << elcWords
          << ' ' << (trailer ? 1 : 0);
        std::string out;
        if (!runPythonScript(kDovekWriter, "", a.str(), &out))
            return false;
        this->elcWords.clear();
        if (elcWords >= 0) {
            std::istringstream lines(out);
            std::string first;
            std::getline(lines, first);
            std::istringstream words(first);
            int v;
            while (words >> v)
                this->elcWords.push_back(v);
        }
        return true;
    }
    QString path(const QString& file) const { return dir.filePath(file); }
    // The runs most tests use: 1 run of 30 frames of 100 ms, the shutter at 400 ms (shutterFrame
    // 4, background frames 1 and 2, first analysed frame 5), 6 x 5 pixels, one A/D channel.
    bool writeRun(const QString& name, int elcWords = 100)
    {
        return write(name, 1, 100, 400, 30, 6, 5, 1, 1, elcWords, false);
    }
};

double dovekExpected(int64_t f, int y, int x)
{
    return std::round((200 + 3 * x + 5 * y + 40 * f + 7 * (f % 3)) * (1 - 0.005 * double(f)));
}

} // namespace

TEST(DovekElc, TwoChannelsGainsAndTimesAsTheLayoutSays)
{
    DovekFiles files;
    // 2 runs of a two-channel file: 2 x 600 words and the trailer: 599 samples per channel.
    ASSERT_TRUE(files.write(QStringLiteral("cell001"), 2, 50, 0, 12, 8, 6, 5, 2, 1200, true));
    ASSERT_EQ(files.elcWords.size(), size_t(1201));
    DovekHeader h;
    ASSERT_EQ(readDovekHeader(files.path(QStringLiteral("cell001.pic")), &h), 0);
    EXPECT_EQ(h.runs, 2);
    EXPECT_EQ(h.frameIntervalMs, 50);
    EXPECT_EQ(h.frameCount, 12);
    EXPECT_EQ(h.width, 8);
    EXPECT_EQ(h.height, 6);
    EXPECT_EQ(h.gainCode, 5);
    EXPECT_EQ(classifyDovekFile(files.path(QStringLiteral("cell001.pic"))), 2);
    AdConv rec(0);
    ASSERT_EQ(readElcFile(&rec, files.path(QStringLiteral("cell001.elc")), h), 0);
    EXPECT_EQ(rec.board, 5);
    ASSERT_EQ(rec.channel_num, 2);
    const int64_t n = 599;
    ASSERT_EQ(rec.sampleCount(), n);
    for (int64_t i : {int64_t(0), int64_t(1), n - 1}) {
        EXPECT_EQ(rec.samples.data()[i], files.elcWords[size_t(i)]) << i;
        EXPECT_EQ(rec.samples.data()[n + i], files.elcWords[size_t(n + i)]) << i;
    }
    // 600 ms over 599 samples: 1001 us each.
    EXPECT_EQ(rec.interval_unit, 1001);
    EXPECT_NEAR(rec.duration, 599 * 1001e-6, 1e-9);
    EXPECT_DOUBLE_EQ(rec.channels[1].scale, 0.0152587890625);
    EXPECT_DOUBLE_EQ(rec.channels[0].scale, 0.0152587890625 / 3.1623);
    EXPECT_EQ(rec.dataIDString(), QStringLiteral("cell001"));
}

TEST(DovekElc, RegressionShortFilesAndRunlessHeadersAreRefusedBeforeAnyDivision)
{
    DovekFiles files;
    ASSERT_TRUE(files.write(QStringLiteral("a"), 1, 50, 0, 4, 4, 4, 1, 1, 0, false));   // empty .elc
    ASSERT_TRUE(files.write(QStringLiteral("b"), 1, 50, 0, 4, 4, 4, 1, 1, 1, false));   // one word
    ASSERT_TRUE(files.write(QStringLiteral("c"), 1, 50, 0, 4, 4, 4, 1, 2, 40, false));  // two channels, one run
    DovekHeader h;
    ASSERT_EQ(readDovekHeader(files.path(QStringLiteral("a.pic")), &h), 0);
    struct Case {
        const char* file;
        int runs;
        statusT want;
    };
    for (const Case& k : {Case{"a.elc", 1, 256}, Case{"b.elc", 0, 256}, Case{"c.elc", 0, 256}, Case{"c.elc", 1, 260},
                          Case{"missing.elc", 1, 256}}) {
        DovekHeader hk = h;
        hk.runs = k.runs;
        AdConv rec(0);
        EXPECT_EQ(readElcFile(&rec, files.path(QString::fromLatin1(k.file)), hk), k.want) << k.file << " runs " << k.runs;
        EXPECT_FALSE(rec.databuf_valid) << k.file;
    }
    // A long run: interval times frames passes the int32 range and is worked out in 64 bits.
    DovekHeader longRun = h;
    longRun.frameIntervalMs = 100000;
    longRun.frameCount = 30000;
    longRun.runs = 2;
    AdConv rec(0);
    ASSERT_EQ(readElcFile(&rec, files.path(QStringLiteral("c.elc")), longRun), 0);
    EXPECT_EQ(rec.sampleCount(), 20);
    EXPECT_EQ(rec.interval_unit, 2147483647) << "3e9 ms over 20 samples, at the board's limit";
}

// A record class whose board refuses the one sample count the file gives.
struct BoardRefusingACount : AdConv {
    int64_t refused = -1;
    BoardRefusingACount() : AdConv(5) {}
    bool isSampleCountAllowed(int64_t n) const override { return n != refused && AdConv::isSampleCountAllowed(n); }
};

// A sample count the board refuses once failed the whole read; the count the interval gave
// stands and the samples are read at that count.
TEST(DovekElc, RegressionARefusedSampleCountLeavesTheReadGoingOn)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("run007")));   // 100 one-channel words, 30 x 100 ms
    DovekHeader h;
    ASSERT_EQ(readDovekHeader(files.path(QStringLiteral("run007.pic")), &h), 0);
    BoardRefusingACount rec;
    rec.refused = 100;
    // 3 s over 100 samples: 30 ms each; over the record's 1.5 s that is 50 samples.
    rec.duration = 1.5;
    ASSERT_EQ(readElcFile(&rec, files.path(QStringLiteral("run007.elc")), h), 0);
    EXPECT_EQ(rec.interval_unit, 30000);
    ASSERT_EQ(rec.sampleCount(), 50);
    EXPECT_DOUBLE_EQ(rec.duration, 1.5) << "no duration was taken";
    EXPECT_TRUE(rec.databuf_valid);
    for (int64_t i : {int64_t(1), int64_t(49)})
        EXPECT_EQ(rec.samples.data()[i], files.elcWords[size_t(i)]) << i;
    // Over a record of 6 s the count is 200: more samples than the file holds, a short read.
    BoardRefusingACount longer;
    longer.refused = 100;
    longer.duration = 6;
    EXPECT_EQ(readElcFile(&longer, files.path(QStringLiteral("run007.elc")), h), 260);
    EXPECT_FALSE(longer.databuf_valid);
    EXPECT_EQ(longer.samples.count(), 0);
}

TEST(DovekHeaderChecks, BioRadFilesAndImpossibleSizesAreNotLabFiles)
{
    DovekFiles files;
    ASSERT_TRUE(files.write(QStringLiteral("good"), 1, 50, 0, 4, 4, 4, 1, 1, 10, false));
    const QString good = files.path(QStringLiteral("good.pic"));
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    in.close();
    auto variant = [&](const QString& name, const std::function<void(QByteArray&)>& edit) {
        QByteArray b = bytes;
        edit(b);
        QFile out(files.path(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(b);
        return files.path(name);
    };
    auto put16 = [](QByteArray& b, int at, int v) {
        b[at] = char(v & 0xff);
        b[at + 1] = char((v >> 8) & 0xff);
    };
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> edit;
    };
    const Case cases[] = {
        {"biorad.pic", [&](QByteArray& b) { put16(b, 54, 12345); }},
        {"nowidth.pic", [&](QByteArray& b) { put16(b, 120, 0); }},
        {"onerow.pic", [&](QByteArray& b) { put16(b, 122, 4); put16(b, 138, 1); }},
        {"pastend.pic", [&](QByteArray& b) { put16(b, 122, 500); put16(b, 138, 5); }},
        {"short.pic", [&](QByteArray& b) { b.truncate(150); }},
    };
    DovekHeader h;
    EXPECT_EQ(readDovekHeader(good, &h), 0);
    for (const Case& k : cases)
        EXPECT_EQ(readDovekHeader(variant(QString::fromLatin1(k.name), k.edit), &h), 256) << k.name;
    EXPECT_EQ(classifyDovekFile(files.path(QStringLiteral("biorad.pic"))), 1) << "no .elc beside it";
}

TEST(DovekSet, FramesLessBackgroundAndFixedAutofluorescence)
{
    DovekFiles files;
    // Shutter at 400 ms of 100 ms frames: shutterFrame 4, background = mean of frames 1 and 2,
    // first analysed frame 5.
    ASSERT_TRUE(files.writeRun(QStringLiteral("run001")));
    DovekImage set;
    set.settings.baselineMode = 0;
    set.settings.autoflSource = 2;
    set.settings.autoflFixedValue = 10;
    ASSERT_EQ(set.loadSeries(files.path(QStringLiteral("run001.pic"))), 0);
    EXPECT_EQ(set.raw.header.shutterFrame, 4);
    EXPECT_EQ(set.raw.header.firstFrame, 5);
    ASSERT_NE(set.adRecord, nullptr);
    ASSERT_EQ(set.correctBaseline(), 0);
    EXPECT_EQ(set.pixelType, 6);
    for (int64_t f : {0, 5, 29})
        for (int p : {0, 13, 29}) {
            const int x = p % 6, y = p / 6;
            const double bg = (dovekExpected(1, y, x) + dovekExpected(2, y, x)) / 2;
            EXPECT_NEAR(static_cast<const float*>(set.rawDataPtr(f, 0, 0))[p], dovekExpected(f, y, x) - bg - 10, 1e-3)
                << f << " " << p;
        }
    // The F0 image: frames f0First .. + f0Count - 1 (0-3 by default), divided by in the display.
    ASSERT_NE(set.BioImage::f0Image, nullptr);
    ASSERT_NE(set.f0Frame, nullptr);
    const double f0 = (dovekExpected(0, 0, 0) + dovekExpected(1, 0, 0) + dovekExpected(2, 0, 0) + dovekExpected(3, 0, 0)) / 4 -
                      (dovekExpected(1, 0, 0) + dovekExpected(2, 0, 0)) / 2 - 10;
    EXPECT_NEAR(static_cast<const float*>(set.f0Frame->rawDataPtr(0, 0, 0))[0], f0, 1e-3);
    EXPECT_EQ(set.ratio.ratioMode, 2);
    EXPECT_TRUE(set.ratio.minusDisp);
    EXPECT_TRUE(set.infoText(nullptr).endsWith(QStringLiteral(
        ",ratio plot(F/F0) image(raw)single run,shutter interval 400[ms],baseline:none,autofluorescence:fix val(10.000)")))
        << set.infoText(nullptr).toStdString();
}

TEST(DovekSet, FirstLastLinearBleachAgainstTheLayoutFormulaAndRegressionNoFramesForTheSlope)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("run002")));
    DovekImage set;
    set.settings.baselineMode = 1;
    set.settings.autoflSource = 0;
    set.settings.f0Count = 4;
    ASSERT_EQ(set.loadSeries(files.path(QStringLiteral("run002.pic"))), 0);
    ASSERT_EQ(set.correctBaseline(), 0);
    // numpy-free check of the layout's formula on one pixel: F1 from frames 5-8, F2 from 26-29,
    // slope over N - k - s0 = 21 frames, u = f - 5 - 2.
    const int x = 2, y = 3, p = y * 6 + x;
    const double bg = (dovekExpected(1, y, x) + dovekExpected(2, y, x)) / 2;
    auto d = [&](int64_t f) { return dovekExpected(f, y, x) - bg; };
    const double F1 = (d(5) + d(6) + d(7) + d(8)) / 4, F2 = (d(26) + d(27) + d(28) + d(29)) / 4;
    const double s = (F2 - F1) / 21;
    for (int64_t f : {5, 12, 29}) {
        const double u = double(f - 7), B = F1 + s * u;
        EXPECT_NEAR(static_cast<const float*>(set.rawDataPtr(f, 0, 0))[p], (d(f) - s * u) * F1 / B, 1e-2) << f;
    }
    // f0Count reaching the first analysed frame leaves no frame for the slope: refused.
    set.settings.f0Count = 25;
    EXPECT_EQ(set.correctBaseline(), 256);
}

namespace {

// The settings record packed by the layout (290 bytes, little-endian) and the line numpy.polyfit
// puts through the background-subtracted frames of pixel (x, y) of the writer's run from the
// first analysed frame on. Arguments: baselineMode frame_ms shutter_ms frames width height x y.
const char* kDovekSettingsPeer = R"PY(
import sys, struct, numpy as np
mode, C, D, N, w, h, px, py = map(int, sys.argv[1:9])
rec = struct.pack('<9h2f4h256x', mode, 0, 4, 0, 1, 0, 1, 0, 1, 1.0, 1000.0, 0, 0, 0, 1)
assert len(rec) == 290
f, y, x = np.meshgrid(np.arange(N), np.arange(h), np.arange(w), indexing='ij')
pix = np.round((200 + 3 * x + 5 * y + 40 * f + 7 * (f % 3)) * (1 - 0.005 * f))
sf = D // C
ff = 2 if D == 0 else max(sf + 1, (D + 150) // C)
if D != 0 and C * N >= 501 and ff >= N // 4:
    ff = N // 4
cnt = max(3, sf) - 2
data = pix - pix[1:1 + cnt].mean(axis=0)
t = np.arange(N) * C / 1000.0
b, a = np.polyfit(t[ff:], data[ff:, py, px], 1)
print(rec.hex())
print(ff, repr(a), repr(b))
)PY";

// Gives the ".pic" file at `picPath` a settings resource ('qvhd' 2000) holding `payload`, in its
// AppleDouble companion as a Linux copy of a lab file keeps it. True when written.
bool writeDovekSettingsResource(const QString& picPath, const QByteArray& payload)
{
    ResourceFork fork;
    std::vector<uint8_t> forkBytes;
    if (fork.add(fourCharCode("qvhd"), 2000, std::vector<uint8_t>(payload.begin(), payload.end())) != 0 ||
        fork.serialize(forkBytes) != 0)
        return false;
    AppleDouble companion;
    companion.setResourceFork(forkBytes);
    return writeAppleDoubleCompanion(picPath.toStdString(), companion) == 0;
}

} // namespace

// The settings resource: 290 bytes of settings, then up to three blocks (an int32 length and an
// alias record) for the full frame, baseline and autofluorescence files, read while they fit.
TEST(DovekSet, StoredSettingsResourceBlocksAreReadWhileTheyFit)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("cell001")));
    const QString raw = files.path(QStringLiteral("cell001.pic"));
    DovekSettings stored;
    stored.baselineMode = 2;
    stored.f0Count = 7;
    stored.autoflFactor = 0.5f;
    QByteArray record(int(DovekSettings::kBytes), '\0');
    stored.write(reinterpret_cast<uint8_t*>(record.data()));
    const auto block = [](int32_t n, const QByteArray& bytes) {
        QByteArray b(4, '\0');
        std::memcpy(b.data(), &n, 4);
        return b + bytes;
    };
    const QByteArray old("old"), a("AAAA"), b("BB"), c("C");
    struct Case {
        const char* what;
        QByteArray payload;
        statusT status;
        QByteArray full, base, autofl;
    } cases[] = {
        {"settings only", record, 0, old, old, old},
        {"one byte short", record.left(289), 256, old, old, old},
        {"all three blocks", record + block(4, a) + block(2, b) + block(1, c), 0, a, b, c},
        {"an empty block keeps its alias", record + block(0, {}) + block(2, b) + block(-5, {}), 0, old, b, old},
        {"the first block claims more than remains", record + block(9, a), 0, old, old, old},
        {"the second block cut short", record + block(4, a) + block(2, "B"), 0, a, old, old},
        {"a length word cut short", record + block(4, a) + QByteArray(3, '\1'), 0, a, old, old},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(writeDovekSettingsResource(raw, k.payload));
        DovekImage set;
        ASSERT_EQ(set.loadSeries(raw), 0);
        set.fullFrameAlias = set.baselineAlias = set.autoflAlias = old;
        set.settings.f0Count = 3;
        EXPECT_EQ(set.readStoredSettings(), k.status);
        EXPECT_EQ(set.settings.f0Count, k.status == 0 ? 7 : 3);
        EXPECT_EQ(set.fullFrameAlias, k.full);
        EXPECT_EQ(set.baselineAlias, k.base);
        EXPECT_EQ(set.autoflAlias, k.autofl);
        if (k.status == 0) {
            EXPECT_EQ(set.settings.baselineMode, 2);
            EXPECT_EQ(DovekSettings::last().autoflFactor, 0.5f);
        }
    }
    DovekSettings::last() = DovekSettings();
}

TEST(DovekSet, StoredSettingsAndTheirBaselineImageFitAsPolyfitDoes)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("run003")));
    ASSERT_TRUE(files.writeRun(QStringLiteral("base003"), -1));
    const QString raw = files.path(QStringLiteral("run003.pic")), base = files.path(QStringLiteral("base003.pic"));
    std::string out;
    ASSERT_TRUE(runPythonScript(kDovekSettingsPeer, "", "4 100 400 30 6 5 2 3", &out)) << out;
    std::istringstream lines(out);
    std::string hex;
    int64_t firstFrame = 0;
    double a = 0, b = 0;
    lines >> hex >> firstFrame >> a >> b;
    const QByteArray record = QByteArray::fromHex(QByteArray::fromStdString(hex));
    ASSERT_EQ(record.size(), 290);
    const QByteArray alias = aliasRecordOf(base, raw);
    ASSERT_FALSE(alias.isEmpty());
    auto int32Bytes = [](int32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    struct Case {
        const char* name;
        int32_t claimed;   // the baseline alias block's length
        bool baselineRead;
    };
    for (const Case& k : {Case{"whole", int32_t(alias.size()), true}, Case{"block past the end", 100000, false}}) {
        const QByteArray payload = record + int32Bytes(0) + int32Bytes(k.claimed) + alias + int32Bytes(0);
        ASSERT_TRUE(writeDovekSettingsResource(raw, payload));
        DovekImage set;
        set.settings.baselineMode = 0;
        PacketLocation req(QUrl::fromLocalFile(raw), 0);
        ASSERT_EQ(set.openDataFile(&req, false), 0) << k.name;
        EXPECT_EQ(set.settings.baselineMode, 4) << k.name;
        EXPECT_EQ(set.settings.f0Count, 4) << k.name;
        EXPECT_FLOAT_EQ(set.settings.autoflFixedValue, 1000.0f) << k.name;
        ASSERT_EQ(set.baselineImage != nullptr, k.baselineRead) << k.name;
        if (!k.baselineRead)
            continue;
        ASSERT_EQ(set.baselineImage->fitModel, 4);
        EXPECT_EQ(set.raw.header.firstFrame, firstFrame);
        const int p = 3 * 6 + 2;
        EXPECT_NEAR(set.baselineImage->fitA[size_t(p)], a, 1e-3 * std::fabs(a));
        EXPECT_NEAR(set.baselineImage->fitB[size_t(p)], b, 1e-3 * std::fabs(b) + 1e-3);
        // Every frame after the first analysed one is scaled by B(t(s0)) / B(t(f)).
        const double bg = (dovekExpected(1, 3, 2) + dovekExpected(2, 3, 2)) / 2;
        const double fa = set.baselineImage->fitA[size_t(p)], fb = set.baselineImage->fitB[size_t(p)];
        for (int64_t f : {firstFrame + 1, int64_t(29)}) {
            const double B0 = fa + fb * 0.1 * double(firstFrame), B = fa + fb * 0.1 * double(f);
            EXPECT_NEAR(static_cast<const float*>(set.rawDataPtr(f, 0, 0))[p], (dovekExpected(f, 3, 2) - bg) * B0 / B, 1e-2)
                << f;
        }
    }
}

TEST(DovekSet, RegressionNegativeFrameFieldsOfStoredSettingsAreKeptWithinTheFrames)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("run004")));
    DovekImage set;
    set.settings.baselineMode = 1;
    set.settings.autoflSource = 0;
    set.settings.f0First = -5;
    set.settings.f0Count = -3;
    ASSERT_EQ(set.loadSeries(files.path(QStringLiteral("run004.pic"))), 0);
    ASSERT_EQ(set.correctBaseline(), 0);
    // One frame at each end (k = 1), the F0 image frame 0 alone.
    ASSERT_NE(set.f0Frame, nullptr);
    EXPECT_FLOAT_EQ(static_cast<const float*>(set.f0Frame->rawDataPtr(0, 0, 0))[0],
                    static_cast<const float*>(set.rawDataPtr(0, 0, 0))[0]);
    for (int64_t f : {0, 29})
        EXPECT_TRUE(std::isfinite(static_cast<const float*>(set.rawDataPtr(f, 0, 0))[7])) << f;
}

TEST(DovekSet, SteppingThroughTheSeriesPassesLonePicturesAndStopsAtItsEnd)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("cell001")));
    ASSERT_TRUE(files.writeRun(QStringLiteral("cell002"), -1));
    ASSERT_TRUE(files.writeRun(QStringLiteral("cell003"), 60));
    DovekImage set;
    set.settings.baselineMode = 0;
    PacketLocation req(QUrl::fromLocalFile(files.path(QStringLiteral("cell001.pic"))), 0);
    ASSERT_EQ(set.openDataFile(&req, false), 0);
    EXPECT_EQ(set.packetIndex(), 0);
    EXPECT_EQ(set.packetCount(), 2);
    ASSERT_EQ(set.stepPacket(true, false), 0);
    EXPECT_EQ(set.packetIndex(), 2) << "cell002 has no .elc";
    EXPECT_EQ(set.dataIDString(), QStringLiteral("cell003"));
    ASSERT_NE(set.adRecord, nullptr);
    EXPECT_EQ(set.adRecord->sampleCount(), 60);
    EXPECT_EQ(set.stepPacket(true, false), 261);
    EXPECT_EQ(set.packetIndex(), 2);
    ASSERT_EQ(set.stepPacket(false, false), 0);
    EXPECT_EQ(set.packetIndex(), 0);
    EXPECT_EQ(set.adRecord->sampleCount(), 100);
}

// The info text after the image's own: the ratio kind, the runs averaged (a separator before
// the fourth name of every six), the shutter interval, the baseline and autofluorescence.
TEST(DovekSet, InfoTextNamesTheRunsAndTheCorrections)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("cell001")));
    ASSERT_TRUE(files.writeRun(QStringLiteral("base001"), -1));
    ASSERT_TRUE(files.writeRun(QStringLiteral("af001"), -1));
    DovekImage set;
    ASSERT_EQ(set.loadSeries(files.path(QStringLiteral("cell001.pic"))), 0);
    ASSERT_EQ(set.loadBaselineImage(files.path(QStringLiteral("base001.pic"))), 0);
    ASSERT_EQ(set.loadAutoflImage(files.path(QStringLiteral("af001.pic"))), 0);
    struct Case {
        const char* what;
        std::function<void(DovekImage&)> prepare;
        const char* tail;   // after the image's own text, with the separator ";" (delimiter 4 is ".")
    } cases[] = {
        {"three files of four runs", [&](DovekImage& d) {
             d.averagedFiles = {files.path(QStringLiteral("x002.pic")), files.path(QStringLiteral("x003.pic"))};
             d.runCount = 12;
             d.settings.baselineMode = 0;
             d.settings.autoflSource = 0;
         },
         ".ratio plot(F/F0) image(raw).averaging 12 runs 3 files: cell001 x002 x003.shutter interval 400[ms]"
         ".baseline:none.autofluorescence:none"},
        {"eight averaged files", [&](DovekImage& d) {
             d.averagedFiles.clear();
             for (int k = 0; k < 8; ++k)
                 d.averagedFiles << files.path(QStringLiteral("a%1.pic").arg(k));
             d.settings.baselineMode = 4;
             d.settings.autoflSource = 1;
             d.settings.autoflFactor = 0.25f;
         },
         ".ratio plot(F/F0) image(raw).averaging 12 runs 9 files: cell001 a0 a1 a2. a3 a4 a5 a6 a7"
         ".shutter interval 400[ms].baseline:fit line(base001).autofluorescence:af001(factor:0.25)"},
        {"single run, square 1stLast, fixed value", [&](DovekImage& d) {
             d.averagedFiles.clear();
             d.settings.baselineMode = 2;
             d.settings.base1stLastSqFr0 = 6;
             d.settings.base1stLastSqFr1 = 20;
             d.settings.autoflSource = 2;
             d.settings.autoflFixedValue = 12.5f;
             d.ratio.ratioMode = 3;
         },
         ".ratio plot(F-F0) image(raw)single run.shutter interval 400[ms].baseline:1stLast(sq;5-5,21-29)"
         ".autofluorescence:fix val(12.500)"},
        {"exp fit without a baseline image", [&](DovekImage& d) {
             d.baselineImage.reset();
             d.settings.baselineMode = 6;
             d.settings.autoflSource = 1;
             d.autoflImage.reset();
             d.ratio.ratioMode = 2;
         },
         ".ratio plot(F/F0) image(raw)single run.shutter interval 400[ms].baseline:none.autofluorescence:"},
    };
    MemoOutOption o;
    o.delimiter = 4;
    for (const Case& c : cases) {
        c.prepare(set);
        const QString base = set.SeqImageOfflineHeaderInResource::infoText(&o);
        const QString all = set.infoText(&o);
        ASSERT_TRUE(all.startsWith(base)) << c.what;
        EXPECT_EQ(all.mid(base.size()).toStdString(), std::string(c.tail)) << c.what;
    }
}

TEST(DovekSet, TheDisplayDividesByTheSecondF0RangeAndThePlotsKeepTheFirst)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("run005")));
    DovekImage set;
    set.settings.baselineMode = 0;
    ASSERT_EQ(set.loadSeries(files.path(QStringLiteral("run005.pic"))), 0);
    ASSERT_EQ(set.correctBaseline(), 0);
    const float firstRangeF0 = static_cast<const float*>(set.f0Frame->rawDataPtr(0, 0, 0))[4];
    auto render = [&set](int64_t frame) {
        heapT<float> out;
        EXPECT_EQ(set.renderDisplayBuffer(3, frame, 0, 0, out, nullptr, nullptr), 0);
        return std::vector<float>(out.data(), out.data() + 30);
    };
    // What the display shows with the second range equals a render with that range as the first.
    set.settings.f0First = 12;
    set.settings.f0Count = 3;
    ASSERT_EQ(set.makeF0Image(false), 0);
    const std::vector<float> asFirst = render(20);
    set.settings.f0First = 0;
    set.settings.f0Count = 4;
    ASSERT_EQ(set.makeF0Image(false), 0);
    const std::vector<float> plain = render(20);
    set.settings.useF0Range2 = 1;
    set.settings.showDifference = 0;
    set.settings.f0Range2First = 12;
    set.settings.f0Range2Count = 3;
    const std::vector<float> second = render(20);
    EXPECT_EQ(second, asFirst);
    EXPECT_NE(second, plain);
    // Afterwards the F0 image is the first range's again, and the ratio kind as it was.
    EXPECT_FLOAT_EQ(static_cast<const float*>(set.f0Frame->rawDataPtr(0, 0, 0))[4], firstRangeF0);
    set.settings.showDifference = 1;
    (void)render(20);
    EXPECT_EQ(set.ratio.ratioMode, 2);
}

TEST(DovekElc, CommandPeriodStopsTheReadAndLeavesNoSamples)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("run006")));
    DovekHeader h;
    ASSERT_EQ(readDovekHeader(files.path(QStringLiteral("run006.pic")), &h), 0);
    AdConv rec(0);
    setCommandPeriodDown(true);
    const statusT st = readElcFile(&rec, files.path(QStringLiteral("run006.elc")), h);
    setCommandPeriodDown(false);
    EXPECT_EQ(st, 257);
    EXPECT_FALSE(rec.databuf_valid);
    DovekImage set;
    setCommandPeriodDown(true);
    EXPECT_EQ(set.loadSeries(files.path(QStringLiteral("run006.pic"))), 266);
    setCommandPeriodDown(false);
    EXPECT_EQ(set.adRecord, nullptr);
    EXPECT_EQ(currentErrorText(), QStringLiteral("Failed loading an .ELC file."));
}

TEST(DovekSet, AFullFrameImageBecomesTheReferenceImage)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("run007")));
    // A lone picture of one frame.
    ASSERT_TRUE(files.write(QStringLiteral("chip"), 1, 100, 0, 1, 8, 6, 1, 1, -1, false));
    EXPECT_EQ(classifyDovekFile(files.path(QStringLiteral("chip.pic"))), 1);
    DovekImage set;
    ASSERT_EQ(set.loadSeries(files.path(QStringLiteral("run007.pic"))), 0);
    ASSERT_EQ(set.loadFullFrame(files.path(QStringLiteral("chip.pic"))), 0);
    SeqImageOffline::RefImage* full = set.referenceImageIfMade();
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->dataLoaded);
    EXPECT_EQ(full->formatCode, 7u);
    EXPECT_EQ(full->frameCount, 1);
    EXPECT_EQ(static_cast<const uint16_t*>(full->rawDataPtr(0, 0, 0))[9], uint16_t(dovekExpected(0, 1, 1)));
    EXPECT_FALSE(set.fullFrameAlias.isEmpty());
    EXPECT_EQ(set.loadFullFrame(files.path(QStringLiteral("missing.pic"))), 266);
}

// The full frame picture shows with the display settings its own parameter file keeps (made
// when it was looked at alone); they were left unread, and it showed as a fresh read of the file.
TEST(DovekSet, RegressionAFullFrameImageShowsWithTheSettingsOfItsOwnParameterFile)
{
    installImageParamFiles();
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("run007")));
    ASSERT_TRUE(files.write(QStringLiteral("chip"), 1, 100, 0, 1, 8, 6, 1, 1, -1, false));
    const QString chip = files.path(QStringLiteral("chip.pic"));
    // The display range of the picture read alone, and the one its parameter file keeps.
    const auto rangeOf = [](SeqImageOnDisk& im) {
        return std::array<double, 2>{im.dispLut[0].dispMin, im.dispLut[0].dispMax};
    };
    const std::array<double, 2> kept{123, 4567};
    {
        SeqImageOffline alone(1);
        PacketLocation at(QUrl::fromLocalFile(chip), 0);
        ASSERT_EQ(readDovekLabFile(&alone, &at, true, false), 0);
        ASSERT_NE(rangeOf(alone), kept);
        vec2<double> range(kept[0], kept[1]);
        ASSERT_EQ(alone.setDispRange(range), 0);
        ASSERT_EQ(rangeOf(alone), kept);
        ASSERT_EQ(writeImageParamFile(alone, fileT(QUrl::fromLocalFile(files.path(QStringLiteral("chip.pic_chip.qvprm"))))), 0);
    }
    {
        // The file is the picture's: read alone, it brings the range back.
        SeqImageOffline alone(1);
        PacketLocation at(QUrl::fromLocalFile(chip), 0);
        ASSERT_EQ(readDovekLabFile(&alone, &at, true, false), 0);
        ASSERT_EQ(alone.loadExternalPrefFile(-1), 0);
        ASSERT_EQ(rangeOf(alone), kept);
    }
    DovekImage set;
    ASSERT_EQ(set.loadSeries(files.path(QStringLiteral("run007.pic"))), 0);
    ASSERT_EQ(set.loadFullFrame(chip), 0);
    SeqImageOffline::RefImage* full = set.referenceImageIfMade();
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(rangeOf(*full), kept);
    EXPECT_EQ(full->formatCode, 7u);
    EXPECT_EQ(full->frameCount, 1);
    EXPECT_EQ(static_cast<const uint16_t*>(full->rawDataPtr(0, 0, 0))[9], uint16_t(dovekExpected(0, 1, 1)));
}

namespace {

// A set of run cell001 with the baseline run base001 and the autofluorescence run af001, fitted
// once with a line baseline and a fitted autofluorescence image.
struct FittedDovekSet {
    DovekFiles files;
    DovekImage set;
    QString raw, base, autofl;
    bool make()
    {
        if (!files.writeRun(QStringLiteral("cell001")) || !files.writeRun(QStringLiteral("cell002")) ||
            !files.writeRun(QStringLiteral("base001"), -1) || !files.writeRun(QStringLiteral("af001"), -1) ||
            !files.writeRun(QStringLiteral("af002"), -1))
            return false;
        raw = files.path(QStringLiteral("cell001.pic"));
        base = files.path(QStringLiteral("base001.pic"));
        autofl = files.path(QStringLiteral("af001.pic"));
        set.settings.baselineMode = 4;
        set.settings.autoflSource = 1;
        set.settings.autoflFitted = 1;
        set.settings.autoflFactor = 0.25f;
        return set.loadSeries(raw) == 0 && set.loadBaselineImage(base) == 0 && set.loadAutoflImage(autofl) == 0;
    }
    statusT compute()
    {
        const statusT st = set.fitAutofluorescence();
        return st != 0 ? st : set.correctBaseline();
    }
    float at(int64_t f, int p) { return static_cast<const float*>(set.rawDataPtr(f, 0, 0))[p]; }
};

} // namespace

TEST(DovekBaselineFit, ComputingAgainReusesTheStoredFit)
{
    FittedDovekSet s;
    ASSERT_TRUE(s.make());
    ASSERT_EQ(s.compute(), 0);
    ASSERT_EQ(s.set.baselineFitsMade, 1);
    const int p = 13;
    const float fitted = s.at(20, p);
    // The stored line is what corrects the frames: a steeper one, left in place, changes them
    // as B(t(s0)) / B(t(f)) says, and a new computation does not fit it away.
    DovekImageBaseline& b = *s.set.baselineImage;
    const double a0 = b.fitA[size_t(p)], b0 = b.fitB[size_t(p)];
    b.fitB[size_t(p)] = float(2 * b0 + 10);
    s.set.settings.f0Count = 3;   // a change that needs a new computation but not a new fit
    ASSERT_EQ(s.compute(), 0);
    EXPECT_EQ(s.set.baselineFitsMade, 1);
    const double s0t = 0.1 * double(s.set.raw.header.firstFrame), ft = 0.1 * 20;
    const double uncorrected = double(fitted) * (a0 + b0 * ft) / (a0 + b0 * s0t);
    const double bSteep = double(b.fitB[size_t(p)]);
    EXPECT_NEAR(s.at(20, p), uncorrected * (a0 + bSteep * s0t) / (a0 + bSteep * ft), 1e-3 * std::fabs(uncorrected));
}

TEST(DovekBaselineFit, SettingsThatShapeTheFitRefitAndTheOthersDoNot)
{
    FittedDovekSet s;
    ASSERT_TRUE(s.make());
    const DovekSettings start = s.set.settings;
    const QString linked = s.files.path(QStringLiteral("linkToAf001.pic"));
    ASSERT_TRUE(QFile::link(s.autofl, linked));
    struct Case {
        const char* name;
        std::function<void(DovekImage&)> prepare, change;
        bool refits;
    };
    auto none = [](DovekImage&) {};
    const QString otherAutofl = s.files.path(QStringLiteral("af002.pic"));
    const Case cases[] = {
        {"the first F0 frame", none, [](DovekImage& d) { d.settings.f0First = 2; }, false},
        {"the F0 frame count", none, [](DovekImage& d) { d.settings.f0Count = 2; }, false},
        {"the second F0 range", none, [](DovekImage& d) { d.settings.useF0Range2 = 1; }, false},
        {"marking failed baseline pixels", none, [](DovekImage& d) { d.settings.markFailedBaselinePixels = 1; }, false},
        {"the same autofluorescence file through a link", none,
         [&](DovekImage& d) { EXPECT_EQ(d.loadAutoflImage(linked), 0); }, false},
        {"a square baseline", none, [](DovekImage& d) { d.settings.baselineMode = 5; }, true},
        {"an exponential baseline", none, [](DovekImage& d) { d.settings.baselineMode = 6; }, true},
        {"no autofluorescence", none, [](DovekImage& d) { d.settings.autoflSource = 0; }, true},
        {"a fixed autofluorescence value", none, [](DovekImage& d) { d.settings.autoflSource = 2; }, true},
        {"another fixed value", [](DovekImage& d) { d.settings.autoflSource = 2; },
         [](DovekImage& d) { d.settings.autoflFixedValue = 999.5f; }, true},
        {"the same fixed value", [](DovekImage& d) { d.settings.autoflSource = 2; },
         [](DovekImage& d) { d.settings.autoflFactor = 3; }, false},
        {"the autofluorescence factor", none, [](DovekImage& d) { d.settings.autoflFactor = 0.5f; }, true},
        {"the raw autofluorescence image", none, [](DovekImage& d) { d.settings.autoflFitted = 0; }, true},
        {"marking unfitted autofluorescence pixels", none,
         [](DovekImage& d) { d.settings.markUnfittedAutoflPixels = 1; }, true},
        {"another autofluorescence file", none, [&](DovekImage& d) { EXPECT_EQ(d.loadAutoflImage(otherAutofl), 0); },
         true},
    };
    for (const Case& k : cases) {
        s.set.settings = start;
        ASSERT_EQ(s.set.loadAutoflImage(s.autofl), 0) << k.name;
        k.prepare(s.set);
        ASSERT_EQ(s.compute(), 0) << k.name;
        const int64_t before = s.set.baselineFitsMade;
        ASSERT_EQ(s.compute(), 0) << k.name;
        EXPECT_EQ(s.set.baselineFitsMade, before) << k.name << ": unchanged settings";
        k.change(s.set);
        ASSERT_EQ(s.compute(), 0) << k.name;
        EXPECT_EQ(s.set.baselineFitsMade, before + (k.refits ? 1 : 0)) << k.name;
        EXPECT_EQ(s.set.baselineImage->fitModel, s.set.settings.baselineMode) << k.name;
    }
}

TEST(DovekBaselineFit, SteppingThroughTheSeriesKeepsTheBaselineRunAndItsFit)
{
    FittedDovekSet s;
    ASSERT_TRUE(s.make());
    s.set.baselineAlias = aliasRecordOf(s.base, s.raw);
    s.set.autoflAlias = aliasRecordOf(s.autofl, s.raw);
    ASSERT_EQ(s.compute(), 0);
    const DovekImageBaseline* base = s.set.baselineImage.get();
    const DovekImageSimple* autofl = s.set.autoflImage.get();
    ASSERT_EQ(s.set.stepPacket(true, false), 0);
    EXPECT_EQ(s.set.dataIDString(), QStringLiteral("cell002"));
    EXPECT_EQ(s.set.baselineImage.get(), base);
    EXPECT_EQ(s.set.autoflImage.get(), autofl);
    ASSERT_EQ(s.set.stepPacket(false, false), 0);
    EXPECT_EQ(s.set.baselineFitsMade, 1);
    // A new baseline file starts without a fit.
    ASSERT_EQ(s.set.loadBaselineImage(s.files.path(QStringLiteral("af002.pic"))), 0);
    EXPECT_EQ(s.set.baselineImage->fitModel, 0);
    EXPECT_EQ(s.set.baselineImage->fittedSettings.autoflFactor, 0.0f);
    ASSERT_EQ(s.compute(), 0);
    EXPECT_EQ(s.set.baselineFitsMade, 2);
}

TEST(DovekBaselineFit, AFitMadeWithAnAutofluorescenceImageThatIsGoneComputesNothing)
{
    FittedDovekSet s;
    ASSERT_TRUE(s.make());
    ASSERT_EQ(s.compute(), 0);
    s.set.autoflImage.reset();
    float* frame5 = static_cast<float*>(s.set.rawDataPtr(5, 0, 0));
    frame5[7] = -12345.0f;
    EXPECT_EQ(s.set.correctBaseline(), 256);
    EXPECT_EQ(frame5[7], -12345.0f) << "nothing is computed";
    EXPECT_EQ(s.set.baselineFitsMade, 1);
    // A fit made with another source is not that case: the baseline run is fitted anew.
    s.set.settings.autoflSource = 0;
    ASSERT_EQ(s.set.correctBaseline(), 0);
    s.set.settings.autoflSource = 1;
    EXPECT_EQ(s.set.correctBaseline(), 0);
    EXPECT_EQ(s.set.baselineFitsMade, 3);
}

// Stepping to the next run of a series kept the settings of the run before even when the next
// run stores its own: they are read unless "Keep params among segments" keeps all parameters.
TEST(DovekSet, RegressionSteppingReadsTheSettingsTheNextRunStores)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("cell001")));
    ASSERT_TRUE(files.writeRun(QStringLiteral("cell002")));
    const QString second = files.path(QStringLiteral("cell002.pic"));
    std::string out;
    // The record with a 1stLast linear baseline (mode 1), packed by the layout.
    ASSERT_TRUE(runPythonScript(kDovekSettingsPeer, "", "1 100 400 30 6 5 2 3", &out)) << out;
    std::istringstream lines(out);
    std::string hex;
    lines >> hex;
    const QByteArray record = QByteArray::fromHex(QByteArray::fromStdString(hex));
    ASSERT_EQ(record.size(), 290);
    ASSERT_TRUE(writeDovekSettingsResource(second, record));
    // The second run opened on its own: its frames by its stored settings.
    DovekImage alone;
    alone.settings.baselineMode = 0;
    PacketLocation at(QUrl::fromLocalFile(second), 0);
    ASSERT_EQ(alone.openDataFile(&at, false), 0);
    ASSERT_EQ(alone.settings.baselineMode, 1);

    const BioImage::KeepParamSwitches savedKeep = BioImage::keepParams;
    struct Case {
        const char* name;
        bool keepAll;
        int16_t modeAfterStep;
    };
    for (const Case& k : {Case{"settings read", false, 1}, Case{"all parameters kept", true, 0}}) {
        SCOPED_TRACE(k.name);
        BioImage::keepParams.master = k.keepAll;
        BioImage::keepParams.all = k.keepAll;
        DovekImage set;
        set.settings.baselineMode = 0;
        PacketLocation req(QUrl::fromLocalFile(files.path(QStringLiteral("cell001.pic"))), 0);
        ASSERT_EQ(set.openDataFile(&req, false), 0);
        ASSERT_EQ(set.settings.baselineMode, 0);
        ASSERT_EQ(set.stepPacket(true, false), 0);
        ASSERT_EQ(set.dataIDString(), QStringLiteral("cell002"));
        EXPECT_EQ(set.settings.baselineMode, k.modeAfterStep);
        if (!k.keepAll) {
            for (int64_t f : {5, 17, 29})
                for (int p : {0, 13, 29})
                    EXPECT_FLOAT_EQ(static_cast<const float*>(set.rawDataPtr(f, 0, 0))[p],
                                    static_cast<const float*>(alone.rawDataPtr(f, 0, 0))[p])
                        << "frame " << f << " pixel " << p;
        }
        // A run without stored settings keeps those in use.
        ASSERT_EQ(set.stepPacket(false, false), 0);
        EXPECT_EQ(set.settings.baselineMode, k.modeAfterStep);
    }
    BioImage::keepParams = savedKeep;
}

// The set never named its run's A/D record as its linked A/D record: the plots' "Show linked AD
// sweep", found by that data id, drew nothing under a Dovek set's curves.
TEST(DovekSet, RegressionTheRunsOwnAdRecordIsItsLinkedAdRecordAlongTheSeries)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("cell001")));
    ASSERT_TRUE(files.writeRun(QStringLiteral("cell002"), 60));
    DovekImage set;
    set.settings.baselineMode = 0;
    PacketLocation req(QUrl::fromLocalFile(files.path(QStringLiteral("cell001.pic"))), 0);
    ASSERT_EQ(set.openDataFile(&req, false), 0);
    ASSERT_NE(set.adRecord, nullptr);
    const auto linked = [&set] { return QString::fromLatin1(set.stored.linkedAdDataId, int(strnlen(set.stored.linkedAdDataId, 10))); };
    EXPECT_EQ(linked(), QStringLiteral("cell001"));
    EXPECT_EQ(set.adRecord->dataIDString(), QStringLiteral("cell001"));
    ASSERT_EQ(set.stepPacket(true, false), 0);
    EXPECT_EQ(linked(), QStringLiteral("cell002"));
    EXPECT_EQ(set.adRecord->sampleCount(), 60);
}

// A set's own parameter file ("cell001.pic_cell001.qvprm" beside the run) was never read: the
// ROIs kept in it did not come back on opening, nor on stepping to a run that has one.
TEST(DovekSet, RegressionTheRunsParameterFileBringsBackItsRois)
{
    installImageParamFiles();
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("cell001")));
    ASSERT_TRUE(files.writeRun(QStringLiteral("cell002")));
    const struct {
        const char* run;
        rectT<double> roi;
    } kept[] = {{"cell001", rectT<double>(1, 1, 3, 2)}, {"cell002", rectT<double>(2, 0, 4, 4)}};
    for (const auto& k : kept) {
        DovekImage writer;
        writer.settings.baselineMode = 0;
        const QString run = QString::fromLatin1(k.run);
        PacketLocation at(QUrl::fromLocalFile(files.path(run + QStringLiteral(".pic"))), 0);
        ASSERT_EQ(writer.openDataFile(&at, false), 0) << k.run;
        writer.roiList.add(Roi(k.roi));
        const QString params = files.path(run + QStringLiteral(".pic_") + run + QStringLiteral(".qvprm"));
        ASSERT_EQ(writeImageParamFile(writer, fileT(QUrl::fromLocalFile(params))), 0) << k.run;
    }
    // The one ROI's rectangle as origin and size; all -1 without exactly one ROI.
    const auto roiRect = [](DovekImage& set) {
        Roi* r = set.roiList.count() == 1 ? set.roiList.elementAt(0) : nullptr;
        Roi::Element* e = r ? r->elementAt(0) : nullptr;
        return e ? std::array<double, 4>{e->rect.o.x, e->rect.o.y, e->rect.s.x, e->rect.s.y}
                 : std::array<double, 4>{-1, -1, -1, -1};
    };
    const auto asArray = [](const rectT<double>& r) { return std::array<double, 4>{r.o.x, r.o.y, r.s.x, r.s.y}; };
    DovekImage set;
    set.settings.baselineMode = 0;
    PacketLocation req(QUrl::fromLocalFile(files.path(QStringLiteral("cell001.pic"))), 0);
    ASSERT_EQ(set.openDataFile(&req, false), 0);
    EXPECT_EQ(roiRect(set), asArray(kept[0].roi));
    ASSERT_EQ(set.stepPacket(true, false), 0);
    EXPECT_EQ(roiRect(set), asArray(kept[1].roi));
}

namespace {

// Writes <dir>/<name>.pic and .elc of one run of a scene fixed on the camera chip, recorded
// through the region at binned chip position (x0, y0) of w x h binned pixels: pixel (f, X, Y) at
// chip position (X, Y) holds 200 + 3 X + 5 Y + (X + 2 Y) f. Arguments: dir name x0 y0 w h bin;
// 30 frames of 100 ms, the shutter at 400 ms.
const char* kDovekSceneWriter = R"PY(
import sys, struct, numpy as np
d, name = sys.argv[1], sys.argv[2]
x0, y0, w, h, b = map(int, sys.argv[3:8])
frames = 30
text = b'scene*1*5*100*400'.ljust(99, b'\0') + b'@'
head = bytearray(160)
head[:100] = text
# The header counts the region's origin in chip pixels; its first stored row is no image row.
struct.pack_into('<HHHHHH', head, 116, x0 * b, (y0 - 1) * b, w, frames * (h + 1), b, b)
struct.pack_into('<HH', head, 138, h + 1, 1)
f, Y, X = np.meshgrid(np.arange(frames), y0 + np.arange(h), x0 + np.arange(w), indexing='ij')
pix = (200 + 3 * X + 5 * Y + (X + 2 * Y) * f).astype('<u2')
skipped = np.full((frames, 1, w), 9999, '<u2')
open('%s/%s.pic' % (d, name), 'wb').write(bytes(head) + np.concatenate([skipped, pix], axis=1).tobytes())
words = (np.arange(100) * 37 % 2001 - 1000).astype('<i2')
words[0] = 1
open('%s/%s.elc' % (d, name), 'wb').write(words.tobytes())
)PY";

bool writeDovekScene(const QTemporaryDir& dir, const char* name, int x0, int y0, int w, int h, int bin)
{
    std::ostringstream a;
    a << "'" << dir.path().toStdString() << "' " << name << ' ' << x0 << ' ' << y0 << ' ' << w << ' ' << h << ' ' << bin;
    std::string out;
    return runPythonScript(kDovekSceneWriter, "", a.str(), &out);
}

} // namespace

// The autofluorescence image is taken off at the same place on the chip: an autofluorescence
// run of the same scene through a smaller region leaves nothing where the regions overlap, and
// the pixels outside its region take its nearest edge pixel. It was matched by the place within
// each region, which took another pixel of the scene wherever the two origins differ.
TEST(DovekSet, RegressionAutofluorescenceOfAnotherRegionIsMatchedOnTheChip)
{
    for (int bin : {1, 2}) {
        QTemporaryDir dir;
        // The run covers chip columns 3-8 and rows 4-8, the autofluorescence run columns 5-7
        // and rows 5-7.
        ASSERT_TRUE(writeDovekScene(dir, "run001", 3, 4, 6, 5, bin));
        ASSERT_TRUE(writeDovekScene(dir, "af001", 5, 5, 3, 3, bin));
        DovekImage set;
        set.settings.baselineMode = 0;
        set.settings.autoflSource = 1;
        set.settings.autoflFitted = 0;
        set.settings.autoflFactor = 1;
        ASSERT_EQ(set.loadSeries(dir.filePath(QStringLiteral("run001.pic"))), 0);
        ASSERT_EQ(set.loadAutoflImage(dir.filePath(QStringLiteral("af001.pic"))), 0);
        ASSERT_EQ(set.correctBaseline(), 0);
        for (int64_t f : {0, 7, 29})
            for (int p = 0; p < 30; ++p) {
                const int X = 3 + p % 6, Y = 4 + p / 6;
                const int Xa = std::clamp(X, 5, 7), Ya = std::clamp(Y, 5, 7);
                // Each less its background (the mean of frames 1 and 2): what differs is the
                // frame-dependent part of the two chip positions.
                const double want = double((X + 2 * Y) - (Xa + 2 * Ya)) * (double(f) - 1.5);
                EXPECT_NEAR(static_cast<const float*>(set.rawDataPtr(f, 0, 0))[p], want, 1e-3)
                    << "binning " << bin << ", frame " << f << ", chip (" << X << ", " << Y << ")";
            }
    }
}

// Stepping to the next run checks the baseline and autofluorescence images the set goes on with
// against that run, whether their stored names were found again or the images in use were kept:
// a baseline image of any other format, or an autofluorescence image of another binning, is
// dropped with its correction and the frames are left for the settings dialog. A kept image was
// not checked, so a baseline of another part of the chip failed the computation without a word
// and an autofluorescence image of another binning did too.
TEST(DovekSet, RegressionSteppingDropsCompanionsThatNoLongerFitTheRunWhereverTheyCameFrom)
{
    struct Case {
        const char* what;
        bool baseline;                // the companion is a baseline image (else autofluorescence)
        int x0, y0, w, h, bin;        // its region on the chip
        bool namedAgain;              // its stored name is found from the next run
        bool dropped;
    } cases[] = {
        {"baseline of another origin, kept", true, 4, 4, 6, 5, 1, false, true},
        {"baseline of another origin, found again", true, 4, 4, 6, 5, 1, true, true},
        {"baseline of the same region, kept", true, 3, 4, 6, 5, 1, false, false},
        {"autofluorescence of another origin, kept", false, 5, 5, 3, 3, 1, false, false},
        {"autofluorescence of another binning, kept", false, 3, 4, 6, 5, 2, false, true},
        {"autofluorescence of another binning, found again", false, 3, 4, 6, 5, 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(writeDovekScene(dir, "run001", 3, 4, 6, 5, 1));
        ASSERT_TRUE(writeDovekScene(dir, "run002", 3, 4, 6, 5, 1));
        ASSERT_TRUE(writeDovekScene(dir, "other", c.x0, c.y0, c.w, c.h, c.bin));
        const QString raw = dir.filePath(QStringLiteral("run001.pic")), other = dir.filePath(QStringLiteral("other.pic"));
        DovekImage set;
        set.settings.baselineMode = c.baseline ? 4 : 0;
        set.settings.autoflSource = c.baseline ? 0 : 1;
        set.settings.autoflFitted = 0;
        ASSERT_EQ(set.loadSeries(raw), 0);
        ASSERT_EQ(c.baseline ? set.loadBaselineImage(other) : set.loadAutoflImage(other), 0);
        if (c.namedAgain)
            (c.baseline ? set.baselineAlias : set.autoflAlias) = aliasRecordOf(other, raw);
        errorMessageText(QString());
        const statusT st = set.stepPacket(true, false);
        EXPECT_EQ(set.packetIndex(), 1);
        const bool gone = c.baseline ? !set.baselineImage : !set.autoflImage;
        EXPECT_EQ(gone, c.dropped);
        if (c.dropped) {
            EXPECT_EQ(st, 266);
            EXPECT_EQ(currentErrorText(),
                      QStringLiteral("Format incompatible. Baseline and/or autofluorescence information was detouched."));
            EXPECT_EQ(c.baseline ? set.settings.baselineMode : set.settings.autoflSource, 0);
        } else {
            EXPECT_EQ(st, 0);
            EXPECT_EQ(c.baseline ? set.settings.baselineMode : set.settings.autoflSource, c.baseline ? 4 : 1);
        }
    }
}

// Runs averaged with the raw run are summed and divided by every run they hold once the
// background of the sums is taken off: three copies of one scene recorded with 5, 4 and 3 runs
// give three times the scene's change over 12 runs.
TEST(DovekSet, AveragedRunsAreSummedAndDividedByAllTheirRuns)
{
    DovekFiles files;
    ASSERT_TRUE(files.write(QStringLiteral("run010"), 5, 100, 400, 30, 6, 5, 1, 1, 100, false));
    ASSERT_TRUE(files.write(QStringLiteral("av010"), 4, 100, 400, 30, 6, 5, 1, 1, 100, false));
    ASSERT_TRUE(files.write(QStringLiteral("av011"), 3, 100, 400, 30, 6, 5, 1, 1, 100, false));
    DovekImage set;
    set.settings.baselineMode = 0;
    set.settings.autoflSource = 0;
    ASSERT_EQ(set.loadSeries(files.path(QStringLiteral("run010.pic"))), 0);
    set.averagedFiles = {files.path(QStringLiteral("av010.pic")), files.path(QStringLiteral("av011.pic"))};
    ASSERT_EQ(set.correctBaseline(), 0);
    EXPECT_EQ(set.runCount, 12);
    // The writer's pixels as numpy rounds them (halves to even).
    auto scene = [](int64_t f, int y, int x) {
        return std::nearbyint((200 + 3 * x + 5 * y + 40 * f + 7 * (f % 3)) * (1 - 0.005 * double(f)));
    };
    for (int64_t f : {0, 7, 29})
        for (int p : {0, 13, 29}) {
            const int x = p % 6, y = p / 6;
            const double bg = (scene(1, y, x) + scene(2, y, x)) / 2;
            EXPECT_NEAR(static_cast<const float*>(set.rawDataPtr(f, 0, 0))[p], 3 * (scene(f, y, x) - bg) / 12, 1e-3)
                << f << " " << p;
        }
}

// An averaged run recorded with another frame size, interval or frame count is refused with its
// name ("Format incompatible ("<file>")!", 266) before any of its samples is added.
TEST(DovekSet, AnAveragedRunOfAnotherFormatIsRefusedByName)
{
    struct Case {
        const char* what;
        int frameMs, frames, w;
    } cases[] = {{"another width", 100, 30, 7}, {"another interval", 120, 30, 6}, {"another frame count", 100, 31, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DovekFiles files;
        ASSERT_TRUE(files.write(QStringLiteral("run020"), 2, 100, 400, 30, 6, 5, 1, 1, 100, false));
        ASSERT_TRUE(files.write(QStringLiteral("av020"), 2, 100, 400, 30, 6, 5, 1, 1, 100, false));
        ASSERT_TRUE(files.write(QStringLiteral("av021"), 2, c.frameMs, 400, c.frames, c.w, 5, 1, 1, 100, false));
        DovekImage set;
        set.settings.baselineMode = 0;
        set.settings.autoflSource = 0;
        ASSERT_EQ(set.loadSeries(files.path(QStringLiteral("run020.pic"))), 0);
        set.averagedFiles = {files.path(QStringLiteral("av020.pic")), files.path(QStringLiteral("av021.pic"))};
        errorMessageText(QString());
        EXPECT_EQ(set.correctBaseline(), 266);
        EXPECT_EQ(currentErrorText(), QStringLiteral("Format incompatible (\"av021.pic\")!"));
    }
}

namespace {

// numpy's frames of the writer's run (one run of 30 frames of 100 ms, shutter at 400 ms, 6 x 5
// pixels) for pixel p, after one correction. Arguments: what p. "square lo hi s0": the 1stLast
// square bleach, a degree-2 polyfit against the frame index over the frames s0 .. 29 outside
// lo .. hi, each frame after s0 times B(s0) / B(f). "autofl scale runs s0 factor": less the
// autofluorescence run (the writer's scene at `scale` tenths, `runs` runs, first analysed frame
// s0) fitted by a degree-2 polyfit over its times from s0 on, less its background, times factor
// over its runs.
const char* kDovekCorrectionPeer = R"PY(
import sys, numpy as np
what, p = sys.argv[1], int(sys.argv[2])
N = 30
def scene(scale, runs):
    f, y, x = np.meshgrid(np.arange(N), np.arange(5), np.arange(6), indexing='ij')
    v = np.round((200 + 3 * x + 5 * y + 40 * f + 7 * (f % 3)) * (1 - 0.005 * f) * scale / 10.0)
    return (v + (32000 if runs >= 2 else 0)).reshape(N, -1)[:, p]
raw = scene(10, 1)
data = raw - raw[1:3].mean()
if what == 'square':
    lo, hi, s0 = map(int, sys.argv[3:6])
    ref = [f for f in range(s0, N) if f < lo or f > hi]
    c2, c1, c0 = np.polyfit(np.array(ref, float), data[ref], 2)
    B = c0 + c1 * np.arange(N) + c2 * np.arange(N) ** 2
    data[s0 + 1:] = data[s0 + 1:] * B[s0] / B[s0 + 1:]
else:
    scale, runs, s0 = map(int, sys.argv[3:6])
    factor = float(sys.argv[6])
    A = scene(scale, runs)
    t = np.arange(N) * 0.1
    c2, c1, c0 = np.polyfit(t[s0:], A[s0:], 2)
    data = data - (c0 + c1 * t + c2 * t * t - A[1:3].mean()) * factor / runs
print(' '.join(repr(float(v)) for v in data))
)PY";

std::vector<double> dovekCorrectionPeer(const std::string& args)
{
    std::string out;
    if (!runPythonScript(kDovekCorrectionPeer, "", args, &out))
        return {};
    std::istringstream in(out);
    std::vector<double> v;
    for (double x = 0; in >> x;)
        v.push_back(x);
    return v;
}

} // namespace

// The 1stLast square bleach fits the frames outside the two settings' frames (in either order)
// against the frame index; a fitted autofluorescence run is its pixels' square over its times.
// Both as numpy's polyfit makes them.
TEST(DovekSet, SquareBleachAndFittedAutofluorescenceAsPolyfitMakesThem)
{
    DovekFiles files;
    ASSERT_TRUE(files.writeRun(QStringLiteral("run011")));
    for (const auto& [fr0, fr1] : {std::pair{10, 20}, std::pair{20, 10}}) {
        DovekImage set;
        set.settings.baselineMode = 2;
        set.settings.autoflSource = 0;
        set.settings.base1stLastSqFr0 = int16_t(fr0);
        set.settings.base1stLastSqFr1 = int16_t(fr1);
        ASSERT_EQ(set.loadSeries(files.path(QStringLiteral("run011.pic"))), 0);
        ASSERT_EQ(set.correctBaseline(), 0);
        const int64_t s0 = set.raw.header.firstFrame;
        for (int p : {0, 13}) {
            const std::vector<double> want = dovekCorrectionPeer("square " + std::to_string(p) + " 10 20 " + std::to_string(s0));
            ASSERT_EQ(want.size(), 30u);
            for (int64_t f = 0; f < 30; ++f)
                EXPECT_NEAR(static_cast<const float*>(set.rawDataPtr(f, 0, 0))[p], want[size_t(f)],
                            1e-3 * std::fabs(want[size_t(f)]) + 1e-3)
                    << fr0 << "-" << fr1 << ", frame " << f << ", pixel " << p;
        }
    }
    ASSERT_TRUE(files.write(QStringLiteral("af011"), 2, 100, 400, 30, 6, 5, 1, 1, -1, false));
    DovekImage set;
    set.settings.baselineMode = 0;
    set.settings.autoflSource = 1;
    set.settings.autoflFitted = 1;
    set.settings.autoflFactor = 2;
    ASSERT_EQ(set.loadSeries(files.path(QStringLiteral("run011.pic"))), 0);
    ASSERT_EQ(set.loadAutoflImage(files.path(QStringLiteral("af011.pic"))), 0);
    ASSERT_EQ(set.fitAutofluorescence(), 0);
    ASSERT_EQ(set.correctBaseline(), 0);
    const int64_t sA = set.autoflImage->header.firstFrame;
    for (int p : {0, 13}) {
        const std::vector<double> want = dovekCorrectionPeer("autofl " + std::to_string(p) + " 10 2 " + std::to_string(sA) + " 2");
        ASSERT_EQ(want.size(), 30u);
        for (int64_t f = 0; f < 30; ++f)
            EXPECT_NEAR(static_cast<const float*>(set.rawDataPtr(f, 0, 0))[p], want[size_t(f)], 2e-2)
                << "frame " << f << ", pixel " << p;
    }
}
