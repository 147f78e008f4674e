// A one-channel recording with an F2 reference frame before its three data frames and one after
// them, F1/F2 as its stored ratio: opened from its file, shown in the Ratio display and exported
// with File › Export › TIFF... and "All frames". Into one file of 32-bit floats, the file holds
// the three data frames alone, each divided by the F2 plane at its stamp (a quarter, a half and
// three quarters of the way from the first F2 frame to the last), as numpy computes it from the
// values the journey wrote; with the panel's other choices as offered (whole segments, a file
// each), the segment's one file holds its first data frame, and the window keeps the Ratio
// display. File › Export › text... and binary... leave the F2 frames out the same way, and the
// panel's note names a segment's file as it is written. The first F2 frame stopped each export
// with an alert and no file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QFileInfo>
#include <QLabel>
#include <QWidget>
#include <QStringList>
#include <QUrl>

#include <cstdint>

using namespace journey;

namespace qvj_journeysRatioF2TiffExport {

namespace f2TiffExportJourney {

// Frame 0 (the first F2 frame) holds 100 + x + 3 y, frames 1 to 3 hold 600 + 9 y + 2 x + 40 f,
// frame 4 (the last F2 frame) 300 + 4 x + 2 y; 10 x 7 pixels, stamped 0, 25, 50, 75 and 100 ms.
uint16_t f2TiffPixel(int f, int y, int x)
{
    if (f == 0)
        return uint16_t(100 + x + 3 * y);
    if (f == 4)
        return uint16_t(300 + 4 * x + 2 * y);
    return uint16_t(600 + 9 * y + 2 * x + 40 * f);
}

// Starts the program, writes the record as f2tiff.dts, opens it with File › Open and shows it in
// the Ratio display (chosen by keys from its side panel), its window in front. The window's title.
QString openF2RecordInTheRatioDisplay()
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString imagePath = folder() + QStringLiteral("/f2tiff.dts");
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 10, 7, 1, 5, 1, nullptr, nullptr, 0))
            return s;
        for (int f = 0; f < 5; ++f) {
            auto* p = static_cast<uint16_t*>(seq.rawDataPtr(f, 0, 0));
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 10; ++x)
                    p[y * 10 + x] = f2TiffPixel(f, y, x);
        }
        seq.stored.firstF2 = true;
        seq.stored.lastF2 = 1;
        seq.timeStamps = {0, 25, 50, 75, 100};
        seq.ratio.ratioMode = 5;   // F1/F2
        seq.setDataID("f2t0000001", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(imagePath));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({imagePath});
    QString title;
    waitFor(QStringLiteral("the recording's window with its F2 frames and ratio"), [&title] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == QStringLiteral("f2t0000001") && doc->windowOpen &&
                !doc->windowTitle.isEmpty() && window(doc->windowTitle) && programIdle()) {
                title = doc->windowTitle;
                return doc->frameCount == 5 && doc->stored.firstF2 && doc->stored.lastF2 != 0 &&
                       doc->ratio.ratioMode == 5;
            }
        return false;
    });
    journeySteps::chooseDisplayModeByKeys(title, QStringLiteral("Ratio"), 3);
    journeySteps::bringImageWindowToFront(title);
    return title;
}

// numpy's ratio of data frame f (1 to 3) of the record: its values over the F2 plane at its stamp,
// the first F2 frame's values plus the stamp's share of the difference to the last, in integer
// steps as the recording's integer pixels have them.
const char* const kF2TiffWant =
    "import sys, numpy, tifffile\n"
    "y, x = numpy.mgrid[0:7, 0:10].astype(numpy.int64)\n"
    "P = 100 + x + 3 * y\n"
    "Q = 300 + 4 * x + 2 * y\n"
    "stamps = [0, 25, 50, 75, 100]\n"
    "def want(f):\n"
    "    step = (Q - P) * (stamps[f] - stamps[0])\n"
    "    f2 = P + numpy.sign(step) * (numpy.abs(step) // (stamps[4] - stamps[0]))\n"
    "    return (600 + 9 * y + 2 * x + 40 * f) / f2\n";

JOURNEY(ratio_display_tiff_export_of_all_frames_writes_its_data_frames)
{
    const QString title = openF2RecordInTheRatioDisplay();
    const QString out = folder() + QStringLiteral("/ratio.tif");
    journeySteps::exportAllFramesAsFloatTiff(out);
    waitFor(QStringLiteral("the TIFF written"), [out] { return QFileInfo(out).size() > 0 && programIdle(); });

    const QString verdict = python(
        QString::fromLatin1(kF2TiffWant) +
            QStringLiteral("want = numpy.array([want(f) for f in (1, 2, 3)], dtype=numpy.float64)\n"
                           "with tifffile.TiffFile(sys.argv[1]) as t:\n"
                           "    pages = [p.asarray() for p in t.pages]\n"
                           "if len(pages) != 3 or any(p.dtype != numpy.float32 or p.shape != (7, 10) for p in pages):\n"
                           "    print('pages', len(pages), [(str(p.dtype), p.shape) for p in pages]); sys.exit()\n"
                           "a = numpy.array(pages, dtype=numpy.float64)\n"
                           "print(bool(numpy.allclose(a, want, rtol=1e-6)), float(numpy.abs(a - want).max()))\n"),
        QStringList{out})
                              .trimmed();
    step(QStringLiteral("tifffile and numpy read ") + verdict);
    check(verdict.startsWith(QStringLiteral("True ")),
          QStringLiteral("a page for each data frame, over the F2 plane at its stamp: ") + verdict);
    quit();
}

// The same export with every choice as the panel offers it but "All frames": the 16-bit row,
// whole segments, a file each. The segment's file is its first data frame, frame 2, named so: each
// value is frame 2's ratio mapped to 16 bits through the Ratio display's range as it was when the
// export was chosen, and no other file is written; the window still shows the Ratio display
// through that range afterwards.
JOURNEY(ratio_display_tiff_export_as_offered_writes_the_first_data_frame)
{
    const QString title = openF2RecordInTheRatioDisplay();
    // The range the window shows the ratio through when the export is chosen, as its display
    // settings hold it.
    const QStringList range = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im || im->dispMode != 3 || !im->curDispRecord || im->curDispRecord->inverted)
            return QStringList();
        return QStringList{QString::number(im->curDispRecord->dispMin, 'g', 17),
                           QString::number(im->curDispRecord->dispMax, 'g', 17)};
    });
    step(QStringLiteral("the Ratio display's range: ") + range.join(QStringLiteral(" to ")));
    check(range.size() == 2, QStringLiteral("the Ratio display's range, not inverted"));
    const QString out = journeySteps::exportTiffAsOffered(title, {QStringLiteral("All frames")});
    waitFor(QStringLiteral("the program idle after the export"), [] { return programIdle(); });
    // The window is left as the user had it: the Ratio display through the same range (the
    // step past the record's one packet read it back from the file, in the raw display).
    const QString after = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        if (!im || !im->curDispRecord)
            return QString();
        return QStringLiteral("%1 %2 %3")
            .arg(im->dispMode)
            .arg(QString::number(im->curDispRecord->dispMin, 'g', 17), QString::number(im->curDispRecord->dispMax, 'g', 17));
    });
    step(QStringLiteral("after the export the display mode and range are ") + after);
    check(after == QStringLiteral("3 %1 %2").arg(range.value(0), range.value(1)),
          QStringLiteral("the Ratio display kept through the export: ") + after);
    const QString verdict = python(
        QString::fromLatin1(kF2TiffWant) +
            QStringLiteral("import os\n"
                           "names = sorted(n for n in os.listdir(os.path.dirname(sys.argv[1])) if n.startswith('out'))\n"
                           "with tifffile.TiffFile(sys.argv[1]) as t:\n"
                           "    pages = [p.asarray() for p in t.pages]\n"
                           "if names != ['out.1.2.tif'] or len(pages) != 1 or pages[0].dtype != numpy.uint16 or pages[0].shape != (7, 10):\n"
                           "    print('files', names, [(str(p.dtype), p.shape) for p in pages]); sys.exit()\n"
                           "lo, hi = float(sys.argv[2]), float(sys.argv[3])\n"
                           "w = numpy.clip((want(1) - lo) * 65535.0 / (hi - lo), 0, 65535)\n"
                           "d = numpy.abs(pages[0].astype(numpy.float64) - w).max()\n"
                           "print(bool(d <= 1.0), float(d), int(pages[0].min()), int(pages[0].max()))\n"),
        QStringList{out, range.value(0), range.value(1)})
                              .trimmed();
    step(QStringLiteral("tifffile and numpy read ") + verdict);
    check(verdict.startsWith(QStringLiteral("True ")),
          QStringLiteral("one file of frame 2, its ratio through the display's range: ") + verdict);
    quit();
}

// File › Export › `item` of the record in the Ratio display, the panel's choices as offered but
// for the buttons `choices` clicked in turn, `name` in the journey's folder named in the save
// panel; the panel's note read before OK (with the offered choices, once it names the files),
// OK pressed and the panel waited out. The note.
QString exportRatioDataAsOffered(const QString& title, const QString& item, const QStringList& choices,
                                 const QString& name)
{
    journeySteps::bringImageWindowToFront(title);
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), item});
    const QString panel = QStringLiteral("Export Image data");
    waitWindow(panel);
    for (const QString& choice : choices)
        click(panel, choice);
    click(panel, QStringLiteral("Browse..."));
    answerSavePanel(folder() + QLatin1Char('/') + name);
    const auto shownNote = [panel] {
        QWidget* w = window(panel);
        auto* label = w ? w->findChild<QLabel*>(QStringLiteral("exportWrittenNote")) : nullptr;
        return label && label->isVisible() ? label->text() : QString();
    };
    if (choices.isEmpty())
        waitFor(QStringLiteral("the panel's note on the files named"),
                [shownNote, name] { return shownNote().contains(QLatin1Char('"') + name + QLatin1Char('.')); });
    const QString note = onMain(shownNote);
    step(QStringLiteral("the panel says: ") + note);
    click(panel, QStringLiteral("OK"));
    waitWindowGone(panel);
    return note;
}

// File › Export › text... with "All frames" and "Pack into one file": one text file of the three
// data frames' ratios, rows of tab-separated values, as numpy computes them; the F2 frames stopped
// the export with an alert.
JOURNEY(ratio_display_text_export_of_all_frames_writes_its_data_frames)
{
    const QString title = openF2RecordInTheRatioDisplay();
    exportRatioDataAsOffered(title, QStringLiteral("text..."),
                             {QStringLiteral("All frames"), QStringLiteral("Pack into one file")},
                             QStringLiteral("ratio.txt"));
    const QString out = folder() + QStringLiteral("/ratio.txt");
    waitFor(QStringLiteral("the text file written"), [out] { return QFileInfo(out).size() > 0 && programIdle(); });
    const QString verdict = python(
        QString::fromLatin1(kF2TiffWant) +
            QStringLiteral("want = numpy.concatenate([want(f) for f in (1, 2, 3)])\n"
                           "t = numpy.loadtxt(sys.argv[1], delimiter='\\t', ndmin=2)\n"
                           "if t.shape != want.shape:\n"
                           "    print('shape', t.shape); sys.exit()\n"
                           "print(bool(numpy.allclose(t, want, atol=2e-6)), float(numpy.abs(t - want).max()))\n"),
        QStringList{out})
                              .trimmed();
    step(QStringLiteral("numpy reads ") + verdict);
    check(verdict.startsWith(QStringLiteral("True ")),
          QStringLiteral("the three data frames' ratios, over the F2 plane at their stamps: ") + verdict);
    quit();
}

// File › Export › binary... with every choice as the panel offers it (whole segments, a file
// each): the panel names the segment's file by its first data frame, "ratio.1.2" (it said
// ".1.1"), and that file, alone, holds frame 2's ratio as 32-bit floats; the window keeps the
// Ratio display.
JOURNEY(ratio_display_binary_export_as_offered_writes_the_first_data_frame)
{
    const QString title = openF2RecordInTheRatioDisplay();
    const QString note = exportRatioDataAsOffered(title, QStringLiteral("binary..."), {}, QStringLiteral("ratio"));
    check(note.contains(QStringLiteral("\"ratio.1.2\"")), QStringLiteral("the panel names the file written: ") + note);
    const QString out = folder() + QStringLiteral("/ratio.1.2");
    waitFor(QStringLiteral("the binary file written"), [out] { return QFileInfo(out).size() > 0 && programIdle(); });
    const QString verdict = python(
        QString::fromLatin1(kF2TiffWant) +
            QStringLiteral("import os\n"
                           "names = sorted(n for n in os.listdir(os.path.dirname(sys.argv[1])) if n.startswith('ratio'))\n"
                           "b = numpy.fromfile(sys.argv[1], '<f4')\n"
                           "if names != ['ratio.1.2'] or b.size != 70:\n"
                           "    print('files', names, b.size); sys.exit()\n"
                           "print(bool(numpy.allclose(b.reshape(7, 10), want(1), rtol=1e-6)), float(numpy.abs(b.reshape(7, 10) - want(1)).max()))\n"),
        QStringList{out})
                              .trimmed();
    step(QStringLiteral("numpy reads ") + verdict);
    check(verdict.startsWith(QStringLiteral("True ")), QStringLiteral("one file of frame 2's ratio: ") + verdict);
    const int mode = onMain([] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im ? im->dispMode : -1;
    });
    check(mode == 3, QStringLiteral("the Ratio display kept through the export (%1)").arg(mode));
    quit();
}

} // namespace f2TiffExportJourney

} // namespace qvj_journeysRatioF2TiffExport
