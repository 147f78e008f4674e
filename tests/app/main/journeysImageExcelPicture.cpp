// Export › to Excel of an image window larger than the window can show: the workbook's first sheet
// holds the picture of the whole frame at the window's zoom, as the window's Copy makes it, not
// the part of it the window shows.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/SeqImageOnDisk.h"

#include <QDir>

#include <cmath>

using namespace journey;

namespace qvj_journeysImageExcelPicture {

JOURNEY(image_excel_workbook_pictures_the_whole_frame)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString name = QStringLiteral("wide field.tif");
    constexpr int kWidth = 1500, kHeight = 1100;
    // Five frames of a diagonal ramp (three pages would open as three channels).
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:%1, 0:%2]\n"
                          "f = ((x + y) % 256).astype(numpy.uint8)\n"
                          "tifffile.imwrite(sys.argv[1], numpy.stack([f] * 5), metadata={'axes': 'TYX'})\n")
               .arg(kHeight)
               .arg(kWidth),
           {folder() + QLatin1Char('/') + name});
    journeySteps::openWrittenTimeLapse(name);
    waitFor(QStringLiteral("the image shown"), [] { return programIdle(); });
    const QSize shown = onMain([name] {
        QWidget* v = journeySteps::imageViewport(name);
        return v ? v->size() : QSize();
    });
    const auto [magnification, yRatio] = onMain([] {
        SeqImageOnDisk* im = journeySteps::lastImage();
        return std::pair<double, double>(im ? im->magnification : 0, im && im->stored.yRatio > 0 ? im->stored.yRatio : 100);
    });
    const int expectedW = int(std::trunc(kWidth * magnification / 100));
    const int expectedH = int(std::trunc(kHeight * magnification * yRatio / 10000));
    step(QStringLiteral("the window shows %1 x %2 of the frame's %3 x %4 at %5 %")
             .arg(shown.width())
             .arg(shown.height())
             .arg(expectedW)
             .arg(expectedH)
             .arg(magnification));
    check(shown.width() < expectedW || shown.height() < expectedH,
          QStringLiteral("the window shows only part of the frame"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("to Excel")});
    const QString excel = folder() + QStringLiteral("/excel");
    QDir().mkpath(excel);
    const auto workbooks = [excel] { return QDir(excel).entryList({QStringLiteral("*.xlsx")}); };
    // Asked for the workbooks' folder the first time.
    waitFor(QStringLiteral("the folder asked for"),
            [] { return window(QStringLiteral("Choose the folder for Excel workbooks")) != nullptr; });
    answerFolderPanel(QStringLiteral("Choose the folder for Excel workbooks"), excel);
    waitFor(QStringLiteral("the workbook written"), [workbooks] { return !workbooks().isEmpty(); });
    const QString path = excel + QLatin1Char('/') + workbooks().first();
    waitFileWritten(path);
    waitFor(QStringLiteral("the export ended"), [] { return programIdle(); });

    const QString dump = python(QStringLiteral("import sys, io, re, zipfile\n"
                                               "from PIL import Image\n"
                                               "z = zipfile.ZipFile(sys.argv[1])\n"
                                               "media = sorted(n for n in z.namelist() if n.startswith('xl/media/'))\n"
                                               "for n in media:\n"
                                               "    im = Image.open(io.BytesIO(z.read(n))).convert('L')\n"
                                               "    print(im.size[0], im.size[1], len(set(im.getdata())))\n"),
                                {path})
                             .trimmed();
    step(QStringLiteral("the workbook's pictures: ") + dump);
    const QStringList lines = dump.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(lines.size() == 1, QStringLiteral("one picture on the first sheet"));
    const QStringList fields = lines.first().split(QLatin1Char(' '));
    check(fields.size() == 3, QStringLiteral("the picture's size and colours read"));
    check(fields[0].toInt() == expectedW && fields[1].toInt() == expectedH,
          QStringLiteral("the picture is the whole frame at the window's zoom (%1 x %2, expected %3 x %4)")
              .arg(fields[0], fields[1])
              .arg(expectedW)
              .arg(expectedH));
    check(fields[2].toInt() > 16, QStringLiteral("the picture shows the ramp (%1 grey levels)").arg(fields[2]));
    quit();
}

} // namespace qvj_journeysImageExcelPicture
