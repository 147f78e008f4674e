// File › Open of TIFF files at the edges of the reader: an LZW page whose encoder writes two
// Clear codes in a row opens whole, with the pixels Pillow reads from it (the second Clear was
// taken for damage, and the page below it read as black); and a file of three bytes whose
// byte-order mark is wrong is refused as no TIFF, not as a short read.
#include "tests/app/main/journey.h"

#include "tests/app/main/journeySteps.h"
#include "tests/image/formats/tiffTestFiles.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace journey;

namespace qvj_journeysTiffReaderEdges {

constexpr int kEdgesWidth = 64;
constexpr int kEdgesHeight = 24;

JOURNEY(lzw_tiff_with_clear_codes_in_a_row_opens_whole)
{
    // Rows of a ramp and of noise, cleared every few dozen entries with two Clears each time.
    std::string plain(size_t(kEdgesWidth) * kEdgesHeight, '\0');
    uint32_t seed = 12345;
    for (size_t i = 0; i < plain.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        plain[i] = char((i / kEdgesWidth) % 2 ? (seed >> 16) & 0xff : (i % kEdgesWidth) * 4);
    }
    uint32_t clears = 7;
    tifftest::Page page;
    page.entries = {tifftest::shortTag(256, {uint32_t(kEdgesWidth)}), tifftest::shortTag(257, {uint32_t(kEdgesHeight)}),
                    tifftest::shortTag(258, {8}), tifftest::shortTag(259, {5}), tifftest::shortTag(262, {1})};
    page.strips = {tifftest::lzwEncode(
        plain, [&clears] { return 20u + (clears = clears * 69069u + 1u) % 60u; }, 2)};
    const QString tif = tifftest::writeFile(folder(), QStringLiteral("twoclears.tif"), tifftest::Writer(false).build({page}));

    step(QStringLiteral("Pillow reads the page the file was made from"));
    const QString peer = python(QStringLiteral("import sys, numpy\n"
                                               "from PIL import Image\n"
                                               "sys.stdout.write(numpy.asarray(Image.open(sys.argv[1])).tobytes().hex())\n"),
                                {tif});
    const QString made = QString::fromLatin1(QByteArray(plain.data(), qsizetype(plain.size())).toHex());
    check(peer == made, QStringLiteral("Pillow's reading of the page: ") + peer.left(80));

    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("re:twoclears"));

    step(QStringLiteral("the image holds Pillow's pixels, the rows below the doubled Clears included"));
    const QString seen = onMain([peer] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        if (!im)
            return QStringLiteral("no image");
        const rectT<int> r = im->subregionRect(0);
        if (im->channelCount() != 1 || std::abs(r.s.x) != kEdgesWidth || std::abs(r.s.y) != kEdgesHeight)
            return QStringLiteral("%1 channels, %2 × %3").arg(im->channelCount()).arg(r.s.x).arg(r.s.y);
        const auto* p = static_cast<const unsigned char*>(im->rawDataPtr(0, 0, 0));
        if (!p)
            return QStringLiteral("no data");
        const QByteArray want = QByteArray::fromHex(peer.toLatin1());
        for (int i = 0; i < kEdgesWidth * kEdgesHeight; ++i)
            if (p[i] != uint8_t(want[i]))
                return QStringLiteral("pixel %1,%2 is %3, not %4")
                    .arg(i % kEdgesWidth).arg(i / kEdgesWidth).arg(int(p[i])).arg(int(uint8_t(want[i])));
        return QStringLiteral("equal");
    });
    check(seen == QStringLiteral("equal"), QStringLiteral("the LZW page's pixels: ") + seen);
    quit();
}

JOURNEY(three_byte_tiff_with_a_wrong_mark_is_no_tiff)
{
    const QString tif = folder() + QStringLiteral("/tiny.tif");
    {
        QFile f(tif);
        check(f.open(QIODevice::WriteOnly) && f.write("IM*", 3) == 3, QStringLiteral("the three bytes written"));
    }
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    const QString said = answerAlert();
    step(QStringLiteral("the refusal: ") + said);
    check(said.contains(QStringLiteral("general error")) && !said.contains(QStringLiteral("File I/O error")),
          QStringLiteral("refused as no TIFF rather than as a short read: ") + said);
    check(onMain([] { return window(QStringLiteral("tiny.tif")) == nullptr; }), QStringLiteral("no window for the refused file"));
    quit();
}

} // namespace qvj_journeysTiffReaderEdges
