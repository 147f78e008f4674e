// Line FRAP of a line scan: one frame whose rows are the scan's lines, written by tifffile. The
// user sets its pixel size to 0.2 µm in the Scale sheet, draws a ROI across the line and runs
// Analyze > line FRAP analysis; the dialog offers the line scan, the user types a binning of 2
// into it, takes the bleach tau the field offers (the file has no line time to estimate it from)
// and clicks OK. The line image "fit from (scan.tif)" must read at the scan's 0.2 µm a pixel and
// hold the scan's rows, unbinned; the dialog opened again offers a binning of 1.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyMovieRoi.h"
#include "tests/app/main/journeySteps.h"

#include "app/ResultWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVector>

#include <cmath>

using namespace journey;
using namespace journeyMovie;

namespace qvj_journeysLineFrapLineScan {

namespace lineFrapLineScanJourney {

// The ROI across columns 12 to 52 of the scan, dragged through the window's magnification, then
// Analyze › line FRAP analysis from the image window (a line scan's side panel has its title
// too); gives the Log's length before the analysis.
qsizetype roiAndLineFrapDialog(const QString& title, const QString& dialog)
{
    const double zoom = onMain([] {
        const SeqImageOnDisk* im = movieOfFrames(1);
        return im && im->magnification > 0 ? im->magnification / 100.0 : 1.0;
    });
    journeySteps::drawFirstRoi(title, QPoint(int(12 * zoom), int(4 * zoom)), QPoint(int(52 * zoom), int(28 * zoom)));

    journeySteps::bringImageWindowToFront(title);
    const qsizetype before = onMain([] { return ResultWindow::shared().logPlainText().size(); });
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), dialog});
    waitWindow(dialog);
    return before;
}

// Whether the dialog offers to estimate the bleach tau (1 or 0), and the first and last lines
// the estimate is offered over (-1 where a field is missing).
QVector<int> bleachEstimateOffered(const QString& dialog)
{
    return onMain([dialog] {
        auto* estimate = qobject_cast<QAbstractButton*>(control(dialog, 31));
        auto* from = qobject_cast<QSpinBox*>(control(dialog, 8));
        auto* to = qobject_cast<QSpinBox*>(control(dialog, 9));
        return QVector<int>{estimate && estimate->isChecked() ? 1 : 0, from ? from->value() : -1, to ? to->value() : -1};
    });
}

// The lines the dialog offers for the bleach estimate, checked: the estimate chosen, the first
// line from 1 on, the last at least `span` lines further on and within the scan's `lines`. The
// first and last line in [1] and [2].
QVector<int> estimateLinesOffered(const QString& dialog, int lines, int span = 1)
{
    const QVector<int> offered = bleachEstimateOffered(dialog);
    check(offered[0] == 1, QStringLiteral("the dialog offers to estimate the bleach tau"));
    check(offered[1] >= 1 && offered[2] >= offered[1] + span && offered[2] <= lines,
          QStringLiteral("the estimate's lines offered: %1 to %2").arg(offered[1]).arg(offered[2]));
    return offered;
}

// scipy's time constant of the whole lines offered of the TIFF at `path` (one second apart),
// fitted a exp(b t).
double scipyBleachTau(const QString& path, const QVector<int>& offered)
{
    return python(QStringLiteral("import sys, numpy, tifffile\n"
                                 "from scipy.optimize import curve_fit\n"
                                 "s = tifffile.imread(sys.argv[1]).astype(float)[int(sys.argv[2]) - 1:int(sys.argv[3])].sum(axis=1)\n"
                                 "t = numpy.arange(len(s)) * 1.0\n"
                                 "p, _ = curve_fit(lambda t, a, b: a * numpy.exp(b * t), t, s, p0=(s[0], -1.0 / len(s)))\n"
                                 "print(repr(-1 / p[1]))\n"),
                  {path, QString::number(offered[1]), QString::number(offered[2])})
        .trimmed()
        .toDouble();
}

// OK in the dialog, then the wait until the fit's Log line is written past `before` (or the
// analysis fails or alerts); an alert fails the journey with its text.
void okAndWaitForTheFit(const QString& dialog, qsizetype before)
{
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the line FRAP analysis answering"), [before] {
        const QString added = ResultWindow::shared().logPlainText().mid(before);
        return (added.contains(QRegularExpression(QStringLiteral("Fit line FRAP file name[^\n]*\n[^\n]*\n"))) &&
                programIdle()) ||
               added.contains(QStringLiteral("fit line FRAP failed")) ||
               qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    }, 600000);
    if (onMain([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }))
        check(false, QStringLiteral("the analysis ran without an alert: ") + answerAlert());
}

// The tab-separated fields of the fit's line the Log added past `before`, checked to be there
// with six fields at least.
QStringList fitLogFields(qsizetype before)
{
    const QString added = onMain([before] { return ResultWindow::shared().logPlainText().mid(before); });
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Fit line FRAP file name[^\n]*\n([^\n]*)\n")).match(added);
    check(m.hasMatch(), QStringLiteral("the fit's Log line: ") + added);
    const QStringList fields = m.captured(1).split(QLatin1Char('\t'));
    check(fields.size() >= 6, QStringLiteral("the fit's Log line: ") + m.captured(1));
    return fields;
}

} // namespace lineFrapLineScanJourney

// The ImageJ scan of the journey of an ImageJ line scan below, analysed with the dialog's
// defaults: the dialog opened again offers as its bleach tau the time constant the estimate found
// (scipy's fit of the same lines, one second apart), and "use bleach tau" with that value fits
// with it, as the Log shows. The estimate was once kept for the run only, and the dialog offered
// its 1.000 again.
JOURNEY(line_frap_offers_the_bleach_tau_it_estimated_for_the_next_fit)
{
    const QString path = folder() + QStringLiteral("/scan.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:32, 0:64].astype(float)\n"
                          "t = numpy.maximum(y - 2, 0)\n"
                          "w2 = 9.0 + 4 * 0.3 * t\n"
                          "dip = numpy.where(y >= 2, 0.6 * numpy.sqrt(9.0 / w2) * numpy.exp(-(x + 0.5 - 32) ** 2 / w2), 0)\n"
                          "a = numpy.rint(1000 * numpy.exp(-y / 60) * (1 - dip)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], a, imagej=True, resolution=(1 / 0.2, 1 / 0.2), metadata={'unit': 'um'})\n"),
           {path});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    const QString title = QStringLiteral("scan.tif");
    waitWindow(title);
    const QString dialog = QStringLiteral("line FRAP analysis");
    const qsizetype before = lineFrapLineScanJourney::roiAndLineFrapDialog(title, dialog);
    const QVector<int> offered = lineFrapLineScanJourney::estimateLinesOffered(dialog, 32);
    lineFrapLineScanJourney::okAndWaitForTheFit(dialog, before);
    const double scipyTau = lineFrapLineScanJourney::scipyBleachTau(path, offered);
    check(scipyTau > 0, QStringLiteral("scipy fits a time constant: %1").arg(scipyTau));

    // Opened again from the same item: field 7 holds the estimate, to the field's three decimals.
    bringToFront(title);
    const qsizetype again = onMain([] { return ResultWindow::shared().logPlainText().size(); });
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), dialog});
    waitWindow(dialog);
    const QString field = onMain([dialog] {
        auto* edit = qobject_cast<QLineEdit*>(control(dialog, 7));
        return edit ? edit->text() : QString();
    });
    step(QStringLiteral("the dialog offers a bleach tau of %1 s, scipy fits %2 s").arg(field).arg(scipyTau));
    check(std::abs(field.toDouble() - scipyTau) < 0.0005 + 1e-3 * scipyTau,
          QStringLiteral("the bleach tau offered %1 s, scipy %2 s").arg(field).arg(scipyTau));
    click(dialog, 30);
    lineFrapLineScanJourney::okAndWaitForTheFit(dialog, again);
    const double used = lineFrapLineScanJourney::fitLogFields(again)[5].toDouble();
    check(std::abs(used - field.toDouble()) < 1e-6 * std::max(1.0, used),
          QStringLiteral("the second fit's bleach tau %1 s, the field's %2 s").arg(used).arg(field));
    quit();
}

// A colour line scan (one RGB page written by tifffile, opened as three channels) whose red
// channel is dark and whose green and blue channels hold the fading scan of the journeys below,
// analysed with the dialog's defaults. The channels are prepared from the last: blue and green
// estimate their bleaching, red gives none to estimate, which the alert says; blue and green are
// fitted all the same, each Log row with the time constant scipy fits to that channel's lines,
// and their result images show. Red's failure once threw the other channels away and only the
// alert came up.
JOURNEY(line_frap_of_a_scan_with_a_dark_channel_still_fits_the_other_channels)
{
    const QString path = folder() + QStringLiteral("/pair.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:32, 0:64].astype(float)\n"
                          "t = numpy.maximum(y - 2, 0)\n"
                          "w2 = 9.0 + 4 * 0.3 * t\n"
                          "dip = numpy.where(y >= 2, 0.6 * numpy.sqrt(9.0 / w2) * numpy.exp(-(x + 0.5 - 32) ** 2 / w2), 0)\n"
                          "a = numpy.zeros((32, 64, 3), numpy.uint16)\n"
                          "a[:, :, 1] = numpy.rint(1000 * numpy.exp(-y / 60) * (1 - dip))\n"
                          "a[:, :, 2] = numpy.rint(800 * numpy.exp(-y / 40) * (1 - dip))\n"
                          "tifffile.imwrite(sys.argv[1], a, photometric='rgb')\n"),
           {path});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    const QString title = QStringLiteral("pair.tif");
    waitWindow(title);
    waitFor(QStringLiteral("a scan of three channels"), [] {
        const SeqImageOnDisk* im = movieOfFrames(1);
        return im && im->chanN == 3;
    });
    const QString dialog = QStringLiteral("line FRAP analysis");
    const qsizetype before = lineFrapLineScanJourney::roiAndLineFrapDialog(title, dialog);
    const QVector<int> offered = lineFrapLineScanJourney::estimateLinesOffered(dialog, 32);
    click(dialog, QStringLiteral("OK"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the analysis's alert"),
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 600000);
    const QString said = answerAlert();
    step(QStringLiteral("the alert: %1").arg(said));
    check(said.contains(QStringLiteral("general error")), QStringLiteral("the alert says: ") + said);

    // Each channel's whole lines of the offered range, one second apart, fitted a exp(b t).
    const QStringList scipy =
        python(QStringLiteral("import sys, numpy, tifffile\n"
                              "from scipy.optimize import curve_fit\n"
                              "a = tifffile.imread(sys.argv[1]).astype(float)\n"
                              "for c in (2, 1):\n"
                              "    s = a[int(sys.argv[2]) - 1:int(sys.argv[3]), :, c].sum(axis=1)\n"
                              "    t = numpy.arange(len(s)) * 1.0\n"
                              "    p, _ = curve_fit(lambda t, a, b: a * numpy.exp(b * t), t, s, p0=(s[0], -1.0 / len(s)))\n"
                              "    print(repr(-1 / p[1]))\n"),
               {path, QString::number(offered[1]), QString::number(offered[2])})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(scipy.size() == 2, QStringLiteral("scipy fits both channels: ") + scipy.join(QLatin1Char(' ')));
    const QString added = onMain([before] { return ResultWindow::shared().logPlainText().mid(before); });
    QRegularExpressionMatchIterator rows =
        QRegularExpression(QStringLiteral("Fit line FRAP file name[^\n]*\n([^\n]*)\n")).globalMatch(added);
    QStringList names;
    const QStringList want{QStringLiteral("F3-pair"), QStringLiteral("F2-pair")};
    while (rows.hasNext()) {
        const QStringList fields = rows.next().captured(1).split(QLatin1Char('\t'));
        check(fields.size() >= 6, QStringLiteral("a fit's Log row: ") + fields.join(QLatin1Char(' ')));
        const qsizetype k = want.indexOf(fields[0]);
        check(k >= 0, QStringLiteral("a row of a lit channel: ") + fields[0]);
        const double tau = fields[5].toDouble(), ref = scipy[k].toDouble();
        step(QStringLiteral("%1: bleach tau %2 s, scipy %3 s").arg(fields[0]).arg(tau).arg(ref));
        check(ref > 0 && std::abs(tau - ref) < 1e-3 * ref,
              QStringLiteral("%1's bleach tau %2 s, scipy %3 s").arg(fields[0]).arg(tau).arg(ref));
        names << fields[0];
    }
    check(names == want, QStringLiteral("the Log rows of channels 3 and 2: ") + names.join(QLatin1Char(' ')));
    waitWindow(QStringLiteral("fit result(F3-pair)"));
    waitWindow(QStringLiteral("fit result(F2-pair)"));
    quit();
}


JOURNEY(line_frap_of_a_line_scan_reads_it_at_its_pixel_size_and_sets_the_binning_back)
{
    const QString path = folder() + QStringLiteral("/scan.tif");
    // 32 lines of 64 pixels: lines 0 and 1 at 1000 counts, from line 2 a Gaussian dip at x = 32
    // that spreads, all fading a little; every value printed as tifffile reads it back.
    const QStringList rows = python(QStringLiteral("import sys, numpy, tifffile\n"
                                                   "y, x = numpy.mgrid[0:32, 0:64].astype(float)\n"
                                                   "t = numpy.maximum(y - 2, 0)\n"
                                                   "w2 = 9.0 + 4 * 0.3 * t\n"
                                                   "dip = numpy.where(y >= 2, 0.6 * numpy.sqrt(9.0 / w2) * numpy.exp(-(x + 0.5 - 32) ** 2 / w2), 0)\n"
                                                   "tifffile.imwrite(sys.argv[1], numpy.rint(1000 * numpy.exp(-y / 60) * (1 - dip)).astype(numpy.uint16))\n"
                                                   "for r in tifffile.imread(sys.argv[1]):\n"
                                                   "    print(' '.join(str(int(v)) for v in r))\n"),
                                    {path})
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(rows.size() == 32, QStringLiteral("tifffile reads 32 lines"));
    const QString title = QStringLiteral("scan.tif");
    openMovie(path, title, 1);
    // The scan's pixel size as the user sets it: ImageOption(each image) › Scale..., 0.2 typed.
    bringToFront(title);
    const QString scale = QStringLiteral("Scale");
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Scale...")});
    waitDialogTakesInput(scale);
    type(scale, 6, QStringLiteral("0.2"));
    key(scale, Qt::Key_Tab);
    click(scale, 1);
    waitWindowGone(scale);
    const QString source = onMain([] { return QString::asprintf("%g", double(movieOfFrames(1)->pixelSizeUm)); });
    check(source == QStringLiteral("0.2"), QStringLiteral("the scan at 0.2 µm a pixel: ") + source);
    const QString dialog = QStringLiteral("line FRAP analysis");
    const qsizetype before = lineFrapLineScanJourney::roiAndLineFrapDialog(title, dialog);
    check(onMain([dialog] {
              auto* scan = qobject_cast<QAbstractButton*>(control(dialog, 202));
              return scan && scan->isChecked() && !scan->isEnabled();
          }),
          QStringLiteral("a one-frame image is offered as a line scan"));
    typeNumber(dialog, 4, 2, 0);
    // A TIFF holds no line time to estimate the scan's bleaching over: the bleach tau as offered.
    click(dialog, 30);
    lineFrapLineScanJourney::okAndWaitForTheFit(dialog, before);

    const QString lineTitle = QStringLiteral("fit from (scan.tif)");
    waitWindow(lineTitle);
    const QString verdict = onMain([lineTitle, &rows]() -> QString {
        const SeqImageOnDisk* line = imageTitled(lineTitle);
        if (!line)
            return QStringLiteral("no line image");
        if (QString::asprintf("%g", double(line->pixelSizeUm)) != QStringLiteral("0.2"))
            return QStringLiteral("%1 µm a pixel, not the scan's 0.2").arg(double(line->pixelSizeUm));
        const int w = std::abs(line->fullRect.s.x) / std::max(1, line->binning.x);
        const int h = std::abs(line->fullRect.s.y) / std::max(1, line->binning.y);
        if (h != 31 || w < 30 || w > 64 || line->pixelType != 2)
            return QStringLiteral("%1 x %2 pixels of type %3").arg(w).arg(h).arg(line->pixelType);
        const auto* px = static_cast<const uint16_t*>(const_cast<SeqImageOnDisk*>(line)->rawDataPtr(0, 0, 0));
        if (!px)
            return QStringLiteral("no data");
        // Line 0 is the pre-bleach line 2, then lines 3 to 32, across the ROI's columns.
        for (int at = 0; at + w <= 64; ++at) {
            bool all = true;
            for (int r = 0; r < h && all; ++r) {
                const QStringList want = rows[r == 0 ? 1 : r + 1].split(QLatin1Char(' '));
                for (int c = 0; c < w && all; ++c)
                    all = int(px[r * w + c]) == want.value(at + c).toInt();
            }
            if (all)
                return QString();
        }
        return QStringLiteral("the rows are not the scan's lines");
    });
    check(verdict.isEmpty(), QStringLiteral("the line image: ") + verdict);

    bringToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), dialog});
    waitWindow(dialog);
    const int binning = onMain([dialog] {
        auto* b = qobject_cast<QSpinBox*>(control(dialog, 4));
        return b ? b->value() : -1;
    });
    check(binning == 1, QStringLiteral("the dialog offers a binning of 1 after the line scan: %1").arg(binning));
    click(dialog, QStringLiteral("Cancel"));
    waitWindowGone(dialog);
    quit();
}

// The same kind of scan as ImageJ users save it, written by tifffile with its pixel size of
// 0.2 µm, opened with File › Open and analysed with the dialog's defaults: the scan reads at the
// pixel size tifffile reads from it, and the bleach estimate offered (over the lines the dialog
// offers, one second apart: the file holds no line time) gives the time constant scipy fits to
// the same lines, close to the 60 lines the scan fades with.
JOURNEY(line_frap_of_an_imagej_line_scan_estimates_its_bleaching_at_the_files_pixel_size)
{
    const QString path = folder() + QStringLiteral("/scan.tif");
    const QStringList rows = python(QStringLiteral("import sys, numpy, tifffile\n"
                                                   "y, x = numpy.mgrid[0:32, 0:64].astype(float)\n"
                                                   "t = numpy.maximum(y - 2, 0)\n"
                                                   "w2 = 9.0 + 4 * 0.3 * t\n"
                                                   "dip = numpy.where(y >= 2, 0.6 * numpy.sqrt(9.0 / w2) * numpy.exp(-(x + 0.5 - 32) ** 2 / w2), 0)\n"
                                                   "a = numpy.rint(1000 * numpy.exp(-y / 60) * (1 - dip)).astype(numpy.uint16)\n"
                                                   "tifffile.imwrite(sys.argv[1], a, imagej=True, resolution=(1 / 0.2, 1 / 0.2), metadata={'unit': 'um'})\n"
                                                   "f = tifffile.TiffFile(sys.argv[1]); r = f.pages[0].tags['XResolution'].value\n"
                                                   "print(f.imagej_metadata['unit'], repr(r[1] / r[0]))\n"
                                                   "for r in f.asarray():\n"
                                                   "    print(' '.join(str(int(v)) for v in r))\n"),
                                    {path})
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check(rows.size() == 33, QStringLiteral("tifffile reads the unit and 32 lines"));
    const QStringList unit = rows[0].split(QLatin1Char(' '));
    check(unit.size() == 2 && unit[0] == QStringLiteral("um"), QStringLiteral("tifffile reads micrometres: ") + rows[0]);
    const double fileUm = unit[1].toDouble();

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    const QString title = QStringLiteral("scan.tif");
    waitWindow(title);
    check(onMain([] { return movieOfFrames(1) != nullptr; }), QStringLiteral("the scan opened as one frame"));
    const double sourceUm = onMain([] { return double(movieOfFrames(1)->pixelSizeUm); });
    check(std::abs(sourceUm - fileUm) < 1e-6 * fileUm,
          QStringLiteral("the scan at %1 µm a pixel, tifffile reads %2").arg(sourceUm).arg(fileUm));
    const QString dialog = QStringLiteral("line FRAP analysis");
    const qsizetype before = lineFrapLineScanJourney::roiAndLineFrapDialog(title, dialog);
    const QVector<int> offered = lineFrapLineScanJourney::estimateLinesOffered(dialog, 32);
    lineFrapLineScanJourney::okAndWaitForTheFit(dialog, before);

    // The whole lines of the offered range (the image has one ROI, so the estimate's region is
    // the whole frame), one second apart, fitted a exp(b t) by scipy.
    const double scipyTau = lineFrapLineScanJourney::scipyBleachTau(path, offered);
    const QStringList fields = lineFrapLineScanJourney::fitLogFields(before);
    const double tau = fields[5].toDouble();
    step(QStringLiteral("the Log's bleach tau %1 s, scipy's %2 s").arg(tau).arg(scipyTau));
    check(scipyTau > 0 && std::abs(tau - scipyTau) < 1e-3 * scipyTau,
          QStringLiteral("bleach tau %1 s, scipy %2 s").arg(tau).arg(scipyTau));
    check(std::abs(tau - 60) < 0.05 * 60, QStringLiteral("bleach tau %1 s, the scan fades over 60 lines").arg(tau));

    const QString lineTitle = QStringLiteral("fit from (scan.tif)");
    waitWindow(lineTitle);
    const double lineUm = onMain([lineTitle] {
        const SeqImageOnDisk* line = imageTitled(lineTitle);
        return line ? double(line->pixelSizeUm) : -1.0;
    });
    check(std::abs(lineUm - fileUm) < 1e-6 * fileUm, QStringLiteral("the line image at %1 µm a pixel").arg(lineUm));
    quit();
}

// A Prairie line scan of 48 lines 20 ms apart (its XML names the line period, and each line is a
// file written by tifffile) opened with File › Open and analysed with the dialog's defaults. The
// lines fade with a time constant of 2 s and a dip spreads in them with D = 15 pix^2/s (0.3 pix^2
// a line). The bleach estimate offered (the whole lines: the scan has one ROI) must give the 2 s,
// and the constant scipy fits to the same lines at the file's line period; the fit the D per
// second. The estimate spaced the lines by the scan's frame interval, the 960 ms of its whole
// frame of lines, and reported 96 s.
JOURNEY(line_frap_of_a_prairie_line_scan_estimates_its_bleaching_over_its_line_time)
{
    const QString dir = folder();
    python(QStringLiteral("import sys, os, numpy, tifffile\n"
                          "d = sys.argv[1]\n"
                          "frames = []\n"
                          "x = numpy.arange(64.0)\n"
                          "for j in range(48):\n"
                          "    name = 'line_%03d.tif' % j\n"
                          "    t = max(j - 2, 0) * 0.020\n"
                          "    w2 = 9.0 + 4 * 15.0 * t\n"
                          "    dip = 0.6 * numpy.sqrt(9.0 / w2) * numpy.exp(-(x + 0.5 - 32) ** 2 / w2) if j >= 2 else 0 * x\n"
                          "    line = numpy.rint(1000 * numpy.exp(-j * 0.020 / 2.0) * (1 - dip)).astype(numpy.uint16)\n"
                          "    tifffile.imwrite(os.path.join(d, name), line.reshape(1, 64))\n"
                          "    frames.append('<Frame absoluteTime=\"%.4f\"><File filename=\"%s\"/><PVStateShard>'\n"
                          "                  '<Key key=\"framePeriod\" value=\"0.020\"/></PVStateShard></Frame>' % (j * 0.020, name))\n"
                          "open(os.path.join(d, 'scan.xml'), 'w').write('<PVScan><Sequence type=\"Linescan\">' + ''.join(frames)"
                          " + '</Sequence></PVScan>')\n"),
           {dir});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({dir + QStringLiteral("/scan.xml")});
    const QString title = QStringLiteral("scan");
    waitWindow(title);
    waitFor(QStringLiteral("the scan opened as a line scan"), [] {
        SeqImageOnDisk* im = movieOfFrames(1);
        return im && im->isLineScanMode();
    });
    waitFor(QStringLiteral("the scan's view"), [title] { return journeySteps::imageViewport(title) != nullptr; });
    const QString dialog = QStringLiteral("line FRAP analysis");
    const qsizetype before = lineFrapLineScanJourney::roiAndLineFrapDialog(title, dialog);
    const QVector<int> offered = lineFrapLineScanJourney::estimateLinesOffered(dialog, 48, 21);
    lineFrapLineScanJourney::okAndWaitForTheFit(dialog, before);

    // The whole lines of the offered range as tifffile reads them, at the file's 20 ms a line,
    // fitted a exp(b t) by scipy.
    const double scipyTau =
        python(QStringLiteral("import sys, os, numpy, tifffile\n"
                              "from scipy.optimize import curve_fit\n"
                              "d, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
                              "s = numpy.array([tifffile.imread(os.path.join(d, 'line_%03d.tif' % j)).astype(float).sum()"
                              " for j in range(first - 1, last)])\n"
                              "t = numpy.arange(len(s)) * 0.020\n"
                              "p, _ = curve_fit(lambda t, a, b: a * numpy.exp(b * t), t, s, p0=(s[0], -1.0))\n"
                              "print(repr(-1 / p[1]))\n"),
               {dir, QString::number(offered[1]), QString::number(offered[2])})
            .trimmed()
            .toDouble();
    const QStringList fields = lineFrapLineScanJourney::fitLogFields(before);
    const double tau = fields[5].toDouble(), d = fields[2].toDouble();
    step(QStringLiteral("the Log's bleach tau %1 s (scipy's %2 s), D %3 pix^2/s").arg(tau).arg(scipyTau).arg(d));
    check(scipyTau > 0 && std::abs(tau - scipyTau) < 1e-3 * scipyTau,
          QStringLiteral("bleach tau %1 s, scipy %2 s").arg(tau).arg(scipyTau));
    check(std::abs(tau - 2) < 0.02 * 2, QStringLiteral("bleach tau %1 s, the scan fades with 2 s").arg(tau));
    check(std::abs(d - 15) < 0.05 * 15, QStringLiteral("D %1 pix^2/s, the dip spreads with 15").arg(d));
    quit();
}

} // namespace qvj_journeysLineFrapLineScan
