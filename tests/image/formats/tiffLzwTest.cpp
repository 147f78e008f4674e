// The LZW decoding of TIFF strips: pages that another encoder wrote (Pillow through libtiff)
// read back as the arrays they were made from, in one long strip (its runs between Clear codes
// decoded side by side) and in many strips (decoded side by side); and the side-by-side decoding
// gives the very bytes of the one-after-the-other decoding for damaged and cut strips.
#include "image/formats/Tiff.h"
#include "core/fileT.h"
#include "image/formats/tiffLzw.h"
#include "tests/image/formats/tiffTestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

bool lzwPeerRuns()
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c", "import numpy, PIL.Image, PIL.TiffImagePlugin"});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes <name>.tif (LZW, by Pillow and libtiff) and <name>.raw (the array's bytes) for each case.
bool writeLzwPeerFiles(const QString& folder)
{
    const char* script = R"(
import sys, numpy as np
from PIL import Image, TiffImagePlugin
folder = sys.argv[1]
rng = np.random.default_rng(7)
noise16 = rng.integers(0, 65536, size=(600, 500), dtype=np.uint16)
y, x = np.mgrid[0:800, 0:1000]
ramp8 = ((x // 3 + y // 5) % 256).astype(np.uint8)
ramp8[rng.random(ramp8.shape) < 0.02] = 7
half = np.zeros((1024, 1024), dtype=np.uint8)
half[:512] = rng.integers(0, 256, size=(512, 1024), dtype=np.uint8)
cases = [('noise16_one', noise16, True), ('noise16_strips', noise16, False), ('ramp8_one', ramp8, True),
         ('half8_one', half, True), ('half8_strips', half, False)]
for name, a, one in cases:
    TiffImagePlugin.STRIP_SIZE = (1 << 30) if one else 65536
    Image.fromarray(a).save(f'{folder}/{name}.tif', compression='tiff_lzw')
    open(f'{folder}/{name}.raw', 'wb').write(a.astype(a.dtype.newbyteorder('<')).tobytes())
)";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, folder});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray lzwFileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<uint8_t> decodedBy(const std::string& coded, size_t outSize, bool parallel)
{
    std::vector<uint8_t> out(outSize, 0xA5);
    tifflzw::decode(reinterpret_cast<const uint8_t*>(coded.data()), coded.size(), out.data(), out.size(), parallel);
    return out;
}

// An encoder that clears its table wherever `clearAfter` says, not only when it is full.
std::string lzwEncodeClearingAt(const std::string& in, const std::function<uint32_t()>& clearAfter)
{
    return tifftest::lzwEncode(in, clearAfter);
}

} // namespace

TEST(TiffLzw, pagesOfAnotherEncoderReadBackAsTheirArrays)
{
    if (!lzwPeerRuns())
        GTEST_SKIP() << "python3-pil with numpy is needed to write the LZW pages";
    QTemporaryDir dir;
    ASSERT_TRUE(writeLzwPeerFiles(dir.path()));
    for (const char* name : {"noise16_one", "noise16_strips", "ramp8_one", "half8_one", "half8_strips"}) {
        const QByteArray want = lzwFileBytes(dir.filePath(QString("%1.raw").arg(name)));
        ASSERT_FALSE(want.isEmpty()) << name;
        Tiff t;
        ASSERT_EQ(t.openFile(fileT(QUrl::fromLocalFile(dir.filePath(QString("%1.tif").arg(name))))), 0) << name;
        EXPECT_EQ(t.compression, 5) << name;
        std::vector<char> plane(size_t(want.size()) + 64, char(0x5A));
        ASSERT_EQ(t.readStrips(0, plane.data(), nullptr, nullptr, size_t(want.size())), 0) << name;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), plane.begin())) << name;
        EXPECT_EQ(plane[size_t(want.size())], char(0x5A)) << name << ": written past the plane";
    }
}

// The runs of a long strip decoded side by side against one after the other: whole, cut at
// many places, with damaged bits (codes not yet defined, Clear codes where none were, runs that
// end elsewhere than the scan found), without its leading Clear, and into an output too short
// or too long for it.
TEST(TiffLzw, sideBySideDecodingGivesTheSameBytesAsOneAfterTheOther)
{
    std::mt19937 rng(11);
    std::string plain(400000, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = char(i < 300000 ? rng() % 256 : (i / 1000) % 3);   // noisy, then long repeats
    const std::string coded = tifftest::lzwEncode(plain);
    ASSERT_GT(coded.size(), size_t(64 * 1024)) << "long enough to be cut into runs";
    const std::vector<uint8_t> whole = decodedBy(coded, plain.size(), true);
    EXPECT_TRUE(whole == std::vector<uint8_t>(plain.begin(), plain.end()));
    EXPECT_EQ(whole, decodedBy(coded, plain.size(), false));

    for (size_t outSize : {plain.size() - 1, plain.size() / 2 + 3, plain.size() + 100})
        EXPECT_EQ(decodedBy(coded, outSize, true), decodedBy(coded, outSize, false)) << outSize;

    for (size_t cut = 70000; cut < coded.size(); cut += 37111)
        EXPECT_EQ(decodedBy(coded.substr(0, cut), plain.size(), true), decodedBy(coded.substr(0, cut), plain.size(), false))
            << "cut at " << cut;

    for (int damage = 0; damage < 24; ++damage) {
        std::string bad = coded;
        const size_t at = 100 + rng() % (bad.size() - 200);
        bad[at] = char(bad[at] ^ (1 << (rng() % 8)));
        if (damage % 3 == 0)
            bad[at + 1] = char(0xFF);
        EXPECT_EQ(decodedBy(bad, plain.size(), true), decodedBy(bad, plain.size(), false)) << "damage at " << at;
    }

    std::string headless = coded;
    headless[0] = char(headless[0] ^ 0x80);   // the leading Clear becomes a plain byte
    const std::vector<uint8_t> none = decodedBy(headless, 1000, true);
    EXPECT_EQ(none, std::vector<uint8_t>(1000, 0));
}

// Clears now after a full table, now early, at no fixed place: the runs are found and decoded
// side by side all the same.
TEST(TiffLzw, clearsAtChangingPlacesDecodeSideBySide)
{
    std::mt19937 rng(5);
    std::string plain(300000, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = char((i / 7000) % 4 == 3 ? (i / 50) % 5 : rng() % 256);
    std::mt19937 clears(9);
    const std::string coded = lzwEncodeClearingAt(plain, [&clears] {
        const uint32_t k = clears() % 4;
        return k == 0 ? 4096u : k == 1 ? 300u + clears() % 600 : k == 2 ? 3838u : 1u + clears() % 40;
    });
    ASSERT_GT(coded.size(), size_t(64 * 1024));
    const std::vector<uint8_t> want(plain.begin(), plain.end());
    EXPECT_TRUE(decodedBy(coded, plain.size(), true) == want);
    EXPECT_TRUE(decodedBy(coded, plain.size(), false) == want);
    for (size_t cut = 65000; cut < coded.size(); cut += 29989)
        EXPECT_EQ(decodedBy(coded.substr(0, cut), plain.size(), true), decodedBy(coded.substr(0, cut), plain.size(), false))
            << "cut at " << cut;
}

// Some encoders write two Clear codes in a row, at the strip's start or where they clear the
// table: the second only clears the fresh table again, and the strip reads whole (Pillow,
// through libtiff, reads such a page so too).
TEST(TiffLzw, clearCodesInARowClearTheTableOnce)
{
    struct Case {
        const char* name;
        size_t size;
        uint32_t clearEvery;   // entries between clears; 0: only when the table is full
        int inARow;
    } cases[] = {{"two at the start", 40, 0, 2},
                 {"three at the start", 40, 0, 3},
                 {"two at every clear", 40, 5, 2},
                 {"two at every clear of a long strip", 300000, 700, 2}};
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        std::string plain(c.size, '\0');
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = char(i % 5 == 0 ? rng() % 256 : i % 7);
        std::mt19937 clears(6);
        std::function<uint32_t()> clearAfter;
        if (c.clearEvery)
            clearAfter = [&clears, &c] { return c.clearEvery + clears() % (c.clearEvery + 1); };
        const std::string coded = tifftest::lzwEncode(plain, clearAfter, c.inARow);
        const std::vector<uint8_t> want(plain.begin(), plain.end());
        EXPECT_TRUE(decodedBy(coded, plain.size(), false) == want) << c.name;
        EXPECT_TRUE(decodedBy(coded, plain.size(), true) == want) << c.name << ", side by side";
    }

    if (!lzwPeerRuns())
        return;
    // The peer reads the doubled Clears as the page it was made from.
    std::string plain(64 * 8, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = char((i * 37) % 251);
    std::mt19937 clears(2);
    tifftest::Page page;
    page.entries = {tifftest::shortTag(256, {64}), tifftest::shortTag(257, {8}), tifftest::shortTag(258, {8}),
                    tifftest::shortTag(259, {5}), tifftest::shortTag(262, {1})};
    page.strips = {tifftest::lzwEncode(plain, [&clears] { return 30u + clears() % 40; }, 2)};
    QTemporaryDir dir;
    const QString path = tifftest::writeFile(dir.path(), "twoClears.tif", tifftest::Writer(false).build({page}));
    QProcess p;
    p.start("/usr/bin/python3",
            {"-c", "import sys, numpy as np; from PIL import Image; "
                   "sys.stdout.write(np.asarray(Image.open(sys.argv[1])).tobytes().hex())",
             path});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.readAllStandardOutput().toStdString(), QByteArray(plain.data(), qsizetype(plain.size())).toHex().toStdString())
        << p.readAllStandardError().toStdString();
    Tiff t;
    ASSERT_EQ(t.openFile(fileT(QUrl::fromLocalFile(path))), 0);
    std::vector<char> pixels(plain.size(), char(0x5A));
    ASSERT_EQ(t.readStrips(0, pixels.data(), nullptr, nullptr, pixels.size()), 0);
    EXPECT_EQ(std::string(pixels.begin(), pixels.end()), plain);
}
