// The scanning FCS image of a recorded line-scan stream as a user sets it up: the A/D data file
// (laid out byte by byte by the peer) opened, its time correlation switched to scanning FCS with
// 3125 lines typed (32 samples a line at 0.02 ms) and a line offset of 0, and the image shown.
// Every column holds the sums of its own lines, each line from the sample 32 times its number:
// numpy's reshape of the record into lines of 32 samples gives the same picture.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/ScanningFCSimage.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <vector>

using namespace journey;

namespace qvj_journeysScanningFcsImageLines {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace scanningImageLinesJourney {

ScanningFCSimage* shownImage()
{
    for (const auto& d : ImageDocumentList::shared().documents())
        if (auto* f = dynamic_cast<ScanningFCSimage*>(d.get()))
            return f;
    return nullptr;
}

// The image's pixels row by row, when it is `width` x `height`; empty otherwise.
std::vector<int16_t> pixelsOf(int width, int height)
{
    std::vector<int16_t> out;
    ScanningFCSimage* img = shownImage();
    if (!img)
        return out;
    const rectT<int> r = img->subregionRect(0);
    if (std::abs(r.s.x) != width || std::abs(r.s.y) != height)
        return out;
    const auto* px = static_cast<const int16_t*>(img->rawDataPtr(0, 0, 0));
    if (!px)
        return out;
    out.assign(px, px + size_t(width) * size_t(height));
    return out;
}

} // namespace scanningImageLinesJourney

namespace SI = scanningImageLinesJourney;

JOURNEY(scanning_fcs_image_columns_hold_their_own_lines_from_their_first_sample)
{
    const QString dta = journeySteps::writeScanStream();
    start();
    waitWindow(QStringLiteral("Log"));
    const QString correlation = journeySteps::openScanStreamCorrelation(dta);
    waitFor(QStringLiteral("the scanning-FCS box"), [correlation] { return control(correlation, 1047) != nullptr; });
    type(correlation, 1048, QStringLiteral("3125"));
    key(correlation, Qt::Key_Return);
    type(correlation, 1061, QStringLiteral("0"));
    key(correlation, Qt::Key_Return);
    setChecked(correlation, 1047, true);
    setChecked(correlation, 1060, true);
    waitWindow(QStringLiteral("scanning FCS"));
    // 3125 lines: 6 lines a column, 520 columns of the 32 samples of a line.
    waitFor(QStringLiteral("the image of 520 columns and 32 rows"), [] {
        return !onMain([] { return SI::pixelsOf(520, 32); }).empty();
    });
    const std::vector<int16_t> pixels = onMain([] { return SI::pixelsOf(520, 32); });
    const QString raw = QDir(folder()).filePath(QStringLiteral("image.raw"));
    QFile f(raw);
    check(f.open(QIODevice::WriteOnly) &&
              f.write(reinterpret_cast<const char*>(pixels.data()), qint64(pixels.size() * sizeof(int16_t))) ==
                  qint64(pixels.size() * sizeof(int16_t)),
          QStringLiteral("the image's pixels written"));
    f.close();
    const QString wrong = python(QStringLiteral("import sys, numpy\n"
                                                "d = numpy.fromfile(sys.argv[1], dtype='<i2', offset=692, count=100000)\n"
                                                "lines = d[:520 * 6 * 32].astype(numpy.int64).reshape(520, 6, 32)\n"
                                                "want = lines.sum(axis=1).T\n"
                                                "got = numpy.fromfile(sys.argv[2], dtype='<i2').reshape(32, 520)\n"
                                                "print(int((got != want).sum()))\n"),
                                 {dta, raw})
                              .trimmed();
    step(QStringLiteral("pixels unlike numpy's lines of 32 samples: ") + wrong);
    check(wrong == QStringLiteral("0"), QStringLiteral("every column holds its own lines from their first sample"));
    quit();
}

} // namespace qvj_journeysScanningFcsImageLines
