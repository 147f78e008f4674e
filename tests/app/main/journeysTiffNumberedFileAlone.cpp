// One file of a numbered TIFF series opened from File › Open: the read options offer to open it
// alone, and with that box ticked OK opens the one file; the next file of the series, opened with
// the box (kept ticked) unticked, opens the whole series. The pixels are those tifffile reads.
#include "tests/app/main/journey.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

using namespace journey;

namespace qvj_journeysTiffNumberedFileAlone {

const QString kAloneReadOptions = QStringLiteral("TIFF read options");

// Whether the read options show the control (main thread); a hidden control is not found.
bool shownNow(int tag)
{
    QWidget* c = control(kAloneReadOptions, tag);
    return c && c->isVisible();
}

bool aloneOptionShown(int tag)
{
    return onMain([tag] { return shownNow(tag); });
}

// The labels the read options show now, as a user reads them (main thread).
QStringList aloneLabelsShownNow()
{
    QStringList texts;
    if (QWidget* w = window(kAloneReadOptions))
        for (const QLabel* label : w->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                texts << label->text();
    return texts;
}

// The pixel values at (0, 0) of the last image, every frame and slice in order, and its title.
QString lastImagePixels()
{
    return onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im)
            return QString();
        QStringList values;
        for (int64_t f = 0; f < im->frameCount; ++f)
            for (int64_t z = 0; z < im->zCount; ++z)
                if (const auto* p = static_cast<const uint16_t*>(im->rawDataPtr(f, 0, z)))
                    values << QString::number(p[0]);
        return values.join(QLatin1Char(' '));
    });
}

JOURNEY(tiff_numbered_file_opens_alone_or_as_its_series)
{
    // Two files of a series, each 12 x 8 pixels of its own value; what tifffile reads back.
    const QString read = python(QStringLiteral("import sys, os, numpy, tifffile\n"
                                               "for k in (7, 8):\n"
                                               "    tifffile.imwrite(os.path.join(sys.argv[1], 'cell_%03d.tif' % k),"
                                               " numpy.full((8, 12), 100 + k, numpy.uint16))\n"
                                               "print(' '.join(str(tifffile.imread(os.path.join(sys.argv[1], 'cell_%03d.tif' % k))[0, 0])"
                                               " for k in (7, 8)))\n"),
                             {folder()})
                             .trimmed();
    check(read == QStringLiteral("107 108"), QStringLiteral("tifffile reads the two files back: ") + read);
    const QStringList values = read.split(QLatin1Char(' '));

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({folder() + QStringLiteral("/cell_007.tif")});
    waitDialogTakesInput(kAloneReadOptions);
    check(aloneOptionShown(40), QStringLiteral("the read options offer to open the file alone"));
    check(aloneOptionShown(13), QStringLiteral("the series' time-lapse choice is shown"));
    setChecked(kAloneReadOptions, 40, true);
    // A single page opened alone has nothing more to choose: no field, and no label either.
    waitFor(QStringLiteral("the series' choices hidden"),
            [] { return window(kAloneReadOptions) && !shownNow(13); });
    const QStringList labels = onMain([] { return aloneLabelsShownNow(); });
    step(QStringLiteral("labels shown: ") + labels.join(QStringLiteral(", ")));
    check(labels.isEmpty() && !aloneOptionShown(16), QStringLiteral("no interval is offered, nor its label"));
    waitDialogTakesInput(kAloneReadOptions);
    click(kAloneReadOptions, 1);
    waitWindowGone(kAloneReadOptions);
    waitWindow(QStringLiteral("cell_007.tif"));
    const QString alone = lastImagePixels();
    step(QStringLiteral("opened alone: ") + alone);
    check(alone == values[0], QStringLiteral("the one file opened, as tifffile reads it"));

    bringToFront(QStringLiteral("cell_007.tif"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({folder() + QStringLiteral("/cell_008.tif")});
    waitDialogTakesInput(kAloneReadOptions);
    const bool kept = onMain([] {
        auto* b = qobject_cast<QAbstractButton*>(control(kAloneReadOptions, 40));
        return b && b->isVisible() && b->isChecked();
    });
    check(kept, QStringLiteral("the box is shown, ticked as it was left"));
    setChecked(kAloneReadOptions, 40, false);
    waitFor(QStringLiteral("the series' choices shown again"), [] { return shownNow(13); });
    waitDialogTakesInput(kAloneReadOptions);
    click(kAloneReadOptions, 1);
    waitWindowGone(kAloneReadOptions);
    waitFor(QStringLiteral("the series opened"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->frameCount * im->zCount == 2;
    });
    const QString series = lastImagePixels();
    step(QStringLiteral("opened as the series: ") + series);
    check(series == values.join(QLatin1Char(' ')), QStringLiteral("the two files in their order, as tifffile reads them"));
    quit();
}

} // namespace qvj_journeysTiffNumberedFileAlone
