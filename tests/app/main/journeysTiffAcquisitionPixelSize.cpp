// A scanner's TIFF whose acquisition record (tag 34412) gives the pixel size, written with the
// 72 dots per inch that writers put in every file, opens calibrated by the record: the side
// panel's information text tells the record's pixel size.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/WindowNS.h"

#include <QString>
#include <QTextEdit>

using namespace journey;

namespace qvj_journeysTiffAcquisitionPixelSize {

namespace tiffAcquisitionPixelSizeJourney {

QString infoText()
{
    WindowNS* panel = BioImageUtilDlg::shared().window();
    auto* info = panel ? panel->findChild<QTextEdit*>(QStringLiteral("infoTE")) : nullptr;
    return info && info->isVisible() ? info->toPlainText() : QString();
}

} // namespace tiffAcquisitionPixelSizeJourney

using namespace tiffAcquisitionPixelSizeJourney;

JOURNEY(tiff_acquisition_record_calibrates_the_image)
{
    const QString tif = folder() + QStringLiteral("/scan.tif");
    // The record: 416 bytes, flag bit 5 clear, so its first pixel-size field (offset 32) holds
    // the size; tifffile reads the 72 dpi back as 352.78 micrometres a pixel.
    const QString resolutionUm = python(
        QStringLiteral("import sys, struct, numpy, tifffile\n"
                       "record = bytearray(416)\n"
                       "struct.pack_into('<f', record, 32, 0.25)\n"
                       "tifffile.imwrite(sys.argv[1], numpy.arange(64, dtype=numpy.uint8).reshape(8, 8),\n"
                       "                 resolution=(72, 72), resolutionunit='INCH',\n"
                       "                 extratags=[(34412, 1, len(record), bytes(record), False)])\n"
                       // The tag number is also that of Zeiss LSM files: read as a plain TIFF.
                       "p = tifffile.TiffFile(sys.argv[1], is_lsm=False).pages[0]\n"
                       "print('%.2f' % (25400 / p.tags['XResolution'].value[0]))\n"),
        {tif}).trimmed();
    check(resolutionUm == QStringLiteral("352.78"),
          QStringLiteral("tifffile reads the resolution tag as 352.78 micrometres a pixel, not %1").arg(resolutionUm));
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("scan.tif"));
    journeySteps::bringImageWindowToFront(QStringLiteral("scan.tif"));
    waitFor(QStringLiteral("the side panel's information text"), [] { return !infoText().isEmpty(); });
    const QString text = onMain(infoText);
    check(text.contains(QStringLiteral("pixSize 0.25\u00B5m")),
          QStringLiteral("the information text tells the record's pixel size of 0.25 \u00B5m: %1").arg(text));
    quit();
}

} // namespace qvj_journeysTiffAcquisitionPixelSize
